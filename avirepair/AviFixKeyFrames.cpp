#include "avirepair/AviFix.h"

#include "avirepair/KeyFrames.h"
#include "avirepair/VideoDecompressor.h"

// The key-frame rules: which chunks are frames and which of them are key frames, by the
// codec's own frame headers where it can be read, by the first-byte rule otherwise.

bool TAviFix::IsValidChunkId(const char* Id) {
    return Id[0] == '0' && Id[1] >= '0' && Id[1] <= '3' && (Id[2] == 'd' || Id[2] == 'w') &&
           (Id[3] == 'b' || Id[3] == 'c');
}

int TAviFix::CodecKeyFrame(const char* Id, quint32 Size, const uchar* Data, int DataSize) const {
    if (Id[2] != 'd' || (Id[3] != 'c' && Id[3] != 'b') || !FKeyFrames)
        return -1;
    if (Size == 0)
        return 0;
    return FKeyFrames->KeyFrame(Data, DataSize);
}

quint32 TAviFix::KeyFrameFlags(const char* Id, quint32 Size, const uchar* Data,
                               int DataSize) const {
    const char a = Id[2], b = Id[3];
    // An empty chunk is a dropped frame or holds no sound: never a key frame.
    if (Size == 0)
        return 0;
    if (a == 'w' && b == 'b')
        return 16;
    const int key = CodecKeyFrame(Id, Size, Data, DataSize);
    if (key >= 0)
        return key ? 16 : 0;
    return FirstByteFlags(Id, Data, DataSize);
}

// The first-byte rule, for codecs known neither here nor to libavcodec.
quint32 TAviFix::FirstByteFlags(const char* Id, const uchar* Data, int DataSize) const {
    const char a = Id[2], b = Id[3];
    if (a == 'd' && b == 'c')
        return IsInterleaved() && DataSize > 0 && (Data[0] & 0x40) == 0 ? 16 : 0;
    if (a == 'd' && b == 'b')
        return !IsInterleaved() || (DataSize > 0 && Data[0] == 0x1F) ? 16 : 0;
    return 0;
}

// The codecs whose frame headers this engine reads itself, without loading FFmpeg; any
// other codec as libavcodec knows it, when it does.
void TAviFix::ChooseKeyRule() {
    FKeyFrames = CreateFrameHeaderKeyRule(FVideoFormat);
    if (!FKeyFrames)
        FKeyFrames = TKeyFrameParser::Create(FVideoFormat);
}

bool TAviFix::IsOdmlIndexChunk(const char* Id) const {
    return Id[0] == 'i' && Id[1] == 'x' && Id[2] >= '0' && Id[2] <= '9' && Id[3] >= '0' &&
           Id[3] <= '9';
}

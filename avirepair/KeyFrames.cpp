#include "avirepair/KeyFrames.h"

#include <QtGlobal>

#include <cstring>

namespace {

quint32 Le32(const uchar* P) {
    return quint32(P[0]) | quint32(P[1]) << 8 | quint32(P[2]) << 16 | quint32(P[3]) << 24;
}

// Whether FourCC is one of Tags, letters in either case.
template <size_t N>
bool FourCCAmong(quint32 FourCC, const char* const (&Tags)[N]) {
    char c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = char(FourCC >> (8 * i));
    for (const char* t : Tags)
        if (t && qstrnicmp(c, t, 4) == 0)
            return true;
    return false;
}

// Reads bits from the most significant on; reading past the end gives zeros and sets
// Overrun.
class TBits {
public:
    TBits(const uchar* Data, int Size) : FData(Data), FSize(Size) {}
    quint32 Get(int N) {
        quint32 v = 0;
        for (int i = 0; i < N; ++i) {
            const int byte = FPos >> 3;
            int bit = 0;
            if (byte < FSize)
                bit = (FData[byte] >> (7 - (FPos & 7))) & 1;
            else
                Overrun = true;
            v = v << 1 | quint32(bit);
            ++FPos;
        }
        return v;
    }
    bool Overrun = false;

private:
    const uchar* FData;
    int FSize;
    int FPos = 0;
};

// MPEG-4 part 2: a frame is a key frame when its (first) VOP is intra coded and coded at
// all. A VOP that is not coded (the "N-VOP" that B-frame encoders such as XviD and DivX
// write as a placeholder) repeats the picture before it: no key frame. Whether a VOP is
// coded follows its time increment, whose width the video object layer header gives; it
// comes in the codec data or in a frame before.
class TMpeg4Part2Rule final : public TKeyFrameParser {
public:
    explicit TMpeg4Part2Rule(const QByteArray& CodecData) {
        Scan(reinterpret_cast<const uchar*>(CodecData.constData()), int(CodecData.size()), false);
    }
    int KeyFrame(const uchar* Data, int Size) override { return Scan(Data, Size, true); }
    // A VOP header comes first in most frames; a key frame's follows the sequence and
    // layer headers and any user data.
    int BytesNeeded() const override { return 64; }
    int MoreBytesNeeded() const override { return 4096; }

private:
    int FTimeIncrementBits = -1;  // unknown until a VOL header was seen

    int Scan(const uchar* Data, int Size, bool Frame) {
        for (int i = 0; i + 4 < Size; ++i) {
            if (Data[i] != 0 || Data[i + 1] != 0 || Data[i + 2] != 1)
                continue;
            const uchar code = Data[i + 3];
            if (code >= 0x20 && code <= 0x2F)
                ReadVol(Data + i + 4, Size - i - 4);
            else if (code == 0xB6 && Frame)
                return VopIsKey(Data + i + 4, Size - i - 4);
        }
        return -1;
    }

    void ReadVol(const uchar* Data, int Size) {
        TBits b(Data, Size);
        b.Get(1);  // random_accessible_vol
        b.Get(8);  // video_object_type_indication
        int verid = 1;
        if (b.Get(1)) {  // is_object_layer_identifier
            verid = int(b.Get(4));
            b.Get(3);
        }
        if (b.Get(4) == 15)  // aspect_ratio_info: extended
            b.Get(16);
        if (b.Get(1)) {  // vol_control_parameters
            b.Get(3);    // chroma_format, low_delay
            if (b.Get(1))
                b.Get(79);  // vbv_parameters
        }
        const quint32 shape = b.Get(2);
        if (shape == 3 && verid != 1)
            b.Get(4);
        if (!b.Get(1))
            return;  // marker missing: not a header this rule understands
        const quint32 resolution = b.Get(16);
        if (b.Overrun || resolution == 0 || !b.Get(1))
            return;
        int bits = 1;
        while ((quint32(1) << bits) < resolution)
            ++bits;
        FTimeIncrementBits = bits;
    }

    int VopIsKey(const uchar* Data, int Size) {
        TBits b(Data, Size);
        const quint32 type = b.Get(2);
        if (type != 0)
            return b.Overrun ? -1 : 0;
        if (FTimeIncrementBits < 0)
            return b.Overrun ? -1 : 1;
        int guard = 0;
        while (b.Get(1) && ++guard < 64) {  // modulo_time_base
        }
        b.Get(1);  // marker
        b.Get(FTimeIncrementBits);
        b.Get(1);  // marker
        const quint32 coded = b.Get(1);
        if (b.Overrun)
            return 1;
        return coded ? 1 : 0;
    }
};

// Codecs whose frame header alone tells, without state from frame to frame: each rule
// gives 1, 0 or -1 from the first bytes of a frame (Size of them, Size > 0).

// Microsoft MPEG-4 v2 and v3: the picture type is in the first two bits (0 = intra).
int MsMpeg4Key(const uchar* Data, int) { return (Data[0] >> 6) == 0 ? 1 : 0; }

// FFV1: the first bit of the range-coded frame says key frame; a frame that is not one
// goes on from the coder states of the frames before it. The range coder starts with
// range 0xFF00 and reads the first two bytes; with the state 128 the bit is 1 when they
// are at least half the range.
int Ffv1Key(const uchar* Data, int Size) {
    if (Size < 2)
        return -1;
    return (quint32(Data[0]) << 8 | Data[1]) >= 0x7F80 ? 1 : 0;
}

// Cinepak: a frame whose first strip is intra coded (strip type 0x10) stands alone; 0x11
// strips update the picture before.
int CinepakKey(const uchar* Data, int Size) {
    if (Size < 12)
        return -1;
    const int strips = Data[8] << 8 | Data[9];
    if (strips == 0)
        return (Data[0] & 1) == 0 ? 1 : 0;
    return Data[10] == 0x10 ? 1 : 0;
}

// VP8: bit 0 of the frame tag is 0 for a key frame.
int Vp8Key(const uchar* Data, int Size) { return Size >= 3 ? ((Data[0] & 1) == 0 ? 1 : 0) : -1; }

// VP9: the uncompressed header of the (first) frame: frame marker, profile, and unless
// it only shows an earlier frame, the frame type (0 = key frame).
int Vp9Key(const uchar* Data, int Size) {
    TBits b(Data, Size);
    if (b.Get(2) != 2)
        return -1;
    const quint32 profile = b.Get(1) | b.Get(1) << 1;
    if (profile == 3)
        b.Get(1);
    if (b.Get(1))
        return 0;  // show_existing_frame
    const quint32 type = b.Get(1);
    return b.Overrun ? -1 : (type == 0 ? 1 : 0);
}

// H.265 in Annex B form: a frame whose first picture slice is an intra random access
// point (IDR, CRA or BLA) is a key frame. Parameter sets and SEI may come first.
int HevcKey(const uchar* Data, int Size) {
    for (int i = 0; i + 4 < Size; ++i) {
        if (Data[i] != 0 || Data[i + 1] != 0 || Data[i + 2] != 1)
            continue;
        const int type = (Data[i + 3] >> 1) & 0x3F;
        if (type < 32)
            return type >= 16 && type <= 23 ? 1 : 0;
        i += 3;
    }
    return -1;
}

class THeaderRule final : public TKeyFrameParser {
public:
    THeaderRule(int (*Rule)(const uchar*, int), int Bytes, int MoreBytes)
        : FRule(Rule), FBytes(Bytes), FMoreBytes(MoreBytes) {}
    int KeyFrame(const uchar* Data, int Size) override { return Size > 0 ? FRule(Data, Size) : 0; }
    int BytesNeeded() const override { return FBytes; }
    int MoreBytesNeeded() const override { return FMoreBytes; }

private:
    int (*FRule)(const uchar*, int);
    int FBytes, FMoreBytes;
};

struct THeaderRuleRow {
    const char* Tags[5];  // FOURCCs, letters in either case
    int (*Rule)(const uchar*, int);
    int Bytes;            // how many leading bytes the rule reads first
    int MoreBytes;        // and in a second try, when those did not tell
};

const THeaderRuleRow HeaderRules[] = {
    {{"DIV3", "DIV4", "MP43", "MPG3", "DVX3"}, MsMpeg4Key, 1, 0},
    {{"AP41", "COL1", "3IVD", "MP42", "DIV2"}, MsMpeg4Key, 1, 0},
    {{"FFV1"}, Ffv1Key, 2, 0},
    {{"cvid"}, CinepakKey, 12, 0},
    {{"VP80"}, Vp8Key, 3, 0},
    {{"VP90"}, Vp9Key, 2, 0},
    // Parameter sets and SEI (x265 writes its settings there) lead a key frame.
    {{"HEVC", "H265", "HVC1", "HEV1", "X265"}, HevcKey, 64, 64 * 1024},
};

} // namespace

std::unique_ptr<TKeyFrameParser> CreateFrameHeaderKeyRule(const QByteArray& Format) {
    if (Format.size() < 40)
        return nullptr;
    const quint32 fourcc = Le32(reinterpret_cast<const uchar*>(Format.constData()) + 16);
    static const char* const Mpeg4[] = {"XVID", "DIVX", "DX50", "FMP4", "MP4V", "MP4S", "M4S2",
                                        "DIV5", "DIV6", "3IV2", "BLZ0", "DXGM", "RMP4", "SMP4"};
    if (FourCCAmong(fourcc, Mpeg4))
        return std::make_unique<TMpeg4Part2Rule>(Format.mid(40));
    for (const THeaderRuleRow& row : HeaderRules)
        if (FourCCAmong(fourcc, row.Tags))
            return std::make_unique<THeaderRule>(row.Rule, row.Bytes, row.MoreBytes);
    return nullptr;
}

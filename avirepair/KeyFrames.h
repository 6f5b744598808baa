#pragma once
// Key frames told from the frame headers of the codecs whose headers say it plainly, read
// here without FFmpeg (loading its libraries costs more than a whole repair of such a
// film): MPEG-4 part 2 (XviD, DivX 4/5, ...) by the VOP type and whether the VOP is coded
// at all, Microsoft MPEG-4 v2/v3 (DivX 3) by the picture type, FFV1 by its key-frame bit,
// Cinepak by its strip type, VP8 and VP9 by the frame type, H.265 by the type of its
// first picture slice (libavcodec's parser reports a key frame too often). Other codecs
// are left to libavcodec (TKeyFrameParser::Create). Used by one thread at a time.
#include "avirepair/VideoDecompressor.h"

#include <QByteArray>

#include <memory>

// The rule for the video stream whose BITMAPINFOHEADER (with codec data behind its 40
// bytes) is Format, or nullptr when its codec is none of the above.
std::unique_ptr<TKeyFrameParser> CreateFrameHeaderKeyRule(const QByteArray& Format);

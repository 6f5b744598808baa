#pragma once
// The video decoder that the repair's test decoding uses: one compressed frame in, a
// verdict out. The back end (ffmpeg/) is the only part of the repair that includes
// FFmpeg. Used by one thread at a time.
#include <QByteArray>
#include <QtGlobal>

#include <memory>

class TVideoDecompressor {
public:
    virtual ~TVideoDecompressor() = default;
    // Decodes one frame (Size > 0 bytes). Gives 0 when a picture came out for it
    // without errors, otherwise a non-zero code (an AVERROR, or the frame's error flags).
    virtual int Decompress(const uchar* Data, int Size, bool KeyFrame) = 0;

    // A decoder for the video stream whose BITMAPINFOHEADER (with any codec data
    // behind its 40 bytes) is Format, or nullptr when none is available.
    static std::unique_ptr<TVideoDecompressor> Create(const QByteArray& Format);
};

// Tells the key frames of a video codec from the frames' data, by what libavcodec knows
// of the codec: every frame of an intra-only codec (its descriptor's INTRA_ONLY
// property: MJPEG, HuffYUV, raw video, DV, ...), or what the codec's parser says (H.264:
// IDR and recovery-point access units; MPEG-2: I pictures). The codecs whose frame
// headers KeyFrames.h reads (FFV1 among them, which the descriptor calls intra-only
// although its frames can depend on the key frame before) never come here. Keeps the
// parser's state from frame to frame, so frames are given in file order. Used by one
// thread at a time.
class TKeyFrameParser {
public:
    virtual ~TKeyFrameParser() = default;
    // 1 for a key frame, 0 for another frame, -1 when the data does not tell. Data holds
    // the first Size bytes of the frame (at most BytesNeeded(); Size 0 is an empty frame).
    virtual int KeyFrame(const uchar* Data, int Size) = 0;
    // How many leading bytes of a frame KeyFrame wants to see.
    virtual int BytesNeeded() const = 0;
    // When KeyFrame could not tell from BytesNeeded() bytes of a longer frame, how many
    // it wants to see in a second try (0: none), given the same frame again. The first
    // try stays short, so that the walk reads no more than its read window holds for
    // most frames.
    virtual int MoreBytesNeeded() const { return 0; }

    // The parser for the video stream whose BITMAPINFOHEADER is Format, or nullptr when
    // libavcodec knows neither an intra-only codec nor a parser for it.
    static std::unique_ptr<TKeyFrameParser> Create(const QByteArray& Format);
};

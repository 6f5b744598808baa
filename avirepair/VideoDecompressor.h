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

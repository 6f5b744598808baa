// TVideoDecompressor on libavcodec. The FOURCC of the bitmap header picks the codec
// through FFmpeg's RIFF tag table, as an AVI demuxer does.
//
// FFmpeg is loaded with dlopen on first use: its libraries pull in some hundred shared
// objects whose loading costs more than a whole repair without test decoding. The
// headers are those of the installed version, whose sonames are loaded.
#include "avirepair/VideoDecompressor.h"

#include "base/LogCategories.h"

#include <cstdarg>
#include <cstring>
#include <vector>
#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

#define ZORVI_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

// The FFmpeg functions the decoder uses, resolved once; the libraries stay loaded for
// the life of the process. Thread-safe through the static initialisation.
struct TFFmpeg;
const TFFmpeg& FF();

struct TFFmpeg {
#define ZORVI_FN(name) decltype(&::name) name = nullptr
    ZORVI_FN(avformat_get_riff_video_tags);
    ZORVI_FN(av_codec_get_id);
    ZORVI_FN(avcodec_find_decoder);
    ZORVI_FN(avcodec_alloc_context3);
    ZORVI_FN(avcodec_free_context);
    ZORVI_FN(avcodec_open2);
    ZORVI_FN(avcodec_send_packet);
    ZORVI_FN(avcodec_receive_frame);
    ZORVI_FN(av_packet_alloc);
    ZORVI_FN(av_packet_free);
    ZORVI_FN(av_packet_unref);
    ZORVI_FN(av_new_packet);
    ZORVI_FN(av_frame_alloc);
    ZORVI_FN(av_frame_free);
    ZORVI_FN(av_frame_unref);
    ZORVI_FN(av_mallocz);
    ZORVI_FN(av_log_set_callback);
    ZORVI_FN(av_log_format_line2);
    ZORVI_FN(avcodec_descriptor_get);
    ZORVI_FN(av_parser_init);
    ZORVI_FN(av_parser_parse2);
    ZORVI_FN(av_parser_close);
#undef ZORVI_FN
    bool Loaded = false;

    static void LogMessage(void* Avcl, int Level, const char* Format, va_list Args);

    TFFmpeg() {
        void* util = dlopen(ZORVI_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* codec = dlopen(ZORVI_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* format = dlopen(ZORVI_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (!util || !codec || !format)
            return;
        bool ok = true;
        auto get = [&ok](void* Lib, auto& Fn, const char* Name) {
            Fn = reinterpret_cast<std::remove_reference_t<decltype(Fn)>>(dlsym(Lib, Name));
            ok = ok && Fn;
        };
        get(format, avformat_get_riff_video_tags, "avformat_get_riff_video_tags");
        get(format, av_codec_get_id, "av_codec_get_id");
        get(codec, avcodec_find_decoder, "avcodec_find_decoder");
        get(codec, avcodec_alloc_context3, "avcodec_alloc_context3");
        get(codec, avcodec_free_context, "avcodec_free_context");
        get(codec, avcodec_open2, "avcodec_open2");
        get(codec, avcodec_send_packet, "avcodec_send_packet");
        get(codec, avcodec_receive_frame, "avcodec_receive_frame");
        get(codec, av_packet_alloc, "av_packet_alloc");
        get(codec, av_packet_free, "av_packet_free");
        get(codec, av_packet_unref, "av_packet_unref");
        get(codec, av_new_packet, "av_new_packet");
        get(util, av_frame_alloc, "av_frame_alloc");
        get(util, av_frame_free, "av_frame_free");
        get(util, av_frame_unref, "av_frame_unref");
        get(util, av_mallocz, "av_mallocz");
        get(util, av_log_set_callback, "av_log_set_callback");
        get(util, av_log_format_line2, "av_log_format_line2");
        get(codec, avcodec_descriptor_get, "avcodec_descriptor_get");
        get(codec, av_parser_init, "av_parser_init");
        get(codec, av_parser_parse2, "av_parser_parse2");
        get(codec, av_parser_close, "av_parser_close");
        Loaded = ok;
        // libavcodec's own messages ("[mpeg4 @ 0x...] Error at MB: ...") go to the
        // repair's logging category, which is off by default, not to stderr.
        if (ok)
            av_log_set_callback(&TFFmpeg::LogMessage);
    }
};

void TFFmpeg::LogMessage(void* Avcl, int Level, const char* Format, va_list Args) {
    if (Level > AV_LOG_INFO || !lcAviRepair().isDebugEnabled())
        return;
    char line[1024];
    int prefix = 1;
    va_list copy;
    va_copy(copy, Args);
    FF().av_log_format_line2(Avcl, Level, Format, copy, line, sizeof line, &prefix);
    va_end(copy);
    qCDebug(lcAviRepair).noquote() << QString::fromUtf8(line).trimmed();
}

const TFFmpeg& FF() {
    static const TFFmpeg ff;
    return ff;
}

struct TCodecContextDeleter {
    void operator()(AVCodecContext* C) const { FF().avcodec_free_context(&C); }
};
struct TFrameDeleter {
    void operator()(AVFrame* F) const { FF().av_frame_free(&F); }
};
struct TPacketDeleter {
    void operator()(AVPacket* P) const { FF().av_packet_free(&P); }
};

quint32 Le32(const QByteArray& B, int At) {
    const auto* p = reinterpret_cast<const uchar*>(B.constData()) + At;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// The codec of a video stream by its FOURCC, as an AVI demuxer picks it.
AVCodecID CodecOf(const QByteArray& Format) {
    const TFFmpeg& ff = FF();
    if (!ff.Loaded || Format.size() < 40)
        return AV_CODEC_ID_NONE;
    const quint32 fourcc = Le32(Format, 16);
    const AVCodecTag* const tags[] = {ff.avformat_get_riff_video_tags(), nullptr};
    AVCodecID id = ff.av_codec_get_id(tags, fourcc);
    if (id == AV_CODEC_ID_NONE && fourcc == 0)
        id = AV_CODEC_ID_RAWVIDEO;  // BI_RGB
    return id;
}

class TFFmpegDecompressor final : public TVideoDecompressor {
public:
    bool Open(const QByteArray& Format) {
        const TFFmpeg& ff = FF();
        const AVCodecID id = CodecOf(Format);
        if (id == AV_CODEC_ID_NONE)
            return false;
        const quint32 fourcc = Le32(Format, 16);
        const AVCodec* codec = ff.avcodec_find_decoder(id);
        if (!codec)
            return false;
        FContext.reset(ff.avcodec_alloc_context3(codec));
        FFrame.reset(ff.av_frame_alloc());
        FPacket.reset(ff.av_packet_alloc());
        if (!FContext || !FFrame || !FPacket)
            return false;
        AVCodecContext* c = FContext.get();
        c->width = int(qint32(Le32(Format, 4)));
        c->height = int(qint32(Le32(Format, 8)));
        if (c->height < 0)
            c->height = -c->height;
        c->bits_per_coded_sample = uchar(Format[14]) | uchar(Format[15]) << 8;
        c->codec_tag = fourcc;
        // One thread: every frame must come out for its own packet, in order.
        c->thread_count = 1;
        // Damage shows as decode_error_flags on the frame it belongs to (a decoder told
        // to fail on errors instead leaves the flags on the frame after it).
        const int extra = Format.size() - 40;
        if (extra > 0) {
            c->extradata = static_cast<uint8_t*>(ff.av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!c->extradata)
                return false;
            std::memcpy(c->extradata, Format.constData() + 40, extra);
            c->extradata_size = extra;
        }
        return ff.avcodec_open2(c, codec, nullptr) >= 0;
    }

    int Decompress(const uchar* Data, int Size, bool KeyFrame) override {
        const TFFmpeg& ff = FF();
        // libavcodec reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the data.
        if (ff.av_new_packet(FPacket.get(), Size) < 0)
            return AVERROR(ENOMEM);
        std::memcpy(FPacket->data, Data, Size);
        if (KeyFrame)
            FPacket->flags |= AV_PKT_FLAG_KEY;
        int ret = ff.avcodec_send_packet(FContext.get(), FPacket.get());
        ff.av_packet_unref(FPacket.get());
        if (ret < 0)
            return ret;
        int result = AVERROR(EAGAIN);
        for (;;) {
            ret = ff.avcodec_receive_frame(FContext.get(), FFrame.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                break;
            if (ret < 0)
                return ret;
            if (result == AVERROR(EAGAIN) || result == 0)
                result = FFrame->decode_error_flags ? FFrame->decode_error_flags : 0;
            ff.av_frame_unref(FFrame.get());
        }
        // A decoder that holds frames back for reordering gives no frame for some
        // packets of a healthy stream; only a decoder without such delay is judged by it.
        if (result == AVERROR(EAGAIN) && FContext->has_b_frames > 0)
            return 0;
        return result;
    }

private:
    std::unique_ptr<AVCodecContext, TCodecContextDeleter> FContext;
    std::unique_ptr<AVFrame, TFrameDeleter> FFrame;
    std::unique_ptr<AVPacket, TPacketDeleter> FPacket;
};

struct TParserDeleter {
    void operator()(AVCodecParserContext* P) const { FF().av_parser_close(P); }
};

class TIntraOnlyParser final : public TKeyFrameParser {
public:
    int KeyFrame(const uchar*, int Size) override { return Size > 0 ? 1 : 0; }
    int BytesNeeded() const override { return 0; }
};

// The codec's libavcodec parser, fed one whole frame at a time.
class TCodecParser final : public TKeyFrameParser {
public:
    bool Open(AVCodecID Id, const QByteArray& Format) {
        const TFFmpeg& ff = FF();
        FParser.reset(ff.av_parser_init(int(Id)));
        FContext.reset(ff.avcodec_alloc_context3(nullptr));
        if (!FParser || !FContext)
            return false;
        FParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        FContext->codec_type = AVMEDIA_TYPE_VIDEO;
        FContext->codec_id = Id;
        const int extra = Format.size() - 40;
        if (extra > 0) {
            FContext->extradata =
                static_cast<uint8_t*>(ff.av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!FContext->extradata)
                return false;
            std::memcpy(FContext->extradata, Format.constData() + 40, extra);
            FContext->extradata_size = extra;
        }
        return true;
    }

    int KeyFrame(const uchar* Data, int Size) override {
        if (Size <= 0)
            return 0;
        // The parser may read up to the padding size past the data.
        FBuffer.assign(size_t(Size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(FBuffer.data(), Data, size_t(Size));
        uint8_t* out = nullptr;
        int outSize = 0;
        FParser->key_frame = -1;
        FParser->pict_type = AV_PICTURE_TYPE_NONE;
        FF().av_parser_parse2(FParser.get(), FContext.get(), &out, &outSize, FBuffer.data(), Size,
                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (FParser->key_frame == 1)
            return 1;
        if (FParser->key_frame == 0)
            return 0;
        // Parsers that give only the picture type: an I picture starts a group, as
        // libavformat counts it.
        if (FParser->pict_type == AV_PICTURE_TYPE_I)
            return 1;
        return FParser->pict_type == AV_PICTURE_TYPE_NONE ? -1 : 0;
    }

    // Parameter sets, SEI and the first slice header lead a frame; the rest is slice data.
    int BytesNeeded() const override { return 64 * 1024; }

private:
    std::unique_ptr<AVCodecParserContext, TParserDeleter> FParser;
    std::unique_ptr<AVCodecContext, TCodecContextDeleter> FContext;
    std::vector<uint8_t> FBuffer;
};

} // namespace

std::unique_ptr<TKeyFrameParser> TKeyFrameParser::Create(const QByteArray& Format) {
    const AVCodecID id = CodecOf(Format);
    if (id == AV_CODEC_ID_NONE)
        return nullptr;
    const AVCodecDescriptor* d = FF().avcodec_descriptor_get(id);
    if (d && (d->props & AV_CODEC_PROP_INTRA_ONLY))
        return std::make_unique<TIntraOnlyParser>();
    auto p = std::make_unique<TCodecParser>();
    if (!p->Open(id, Format))
        return nullptr;
    return p;
}

std::unique_ptr<TVideoDecompressor> TVideoDecompressor::Create(const QByteArray& Format) {
    auto d = std::make_unique<TFFmpegDecompressor>();
    if (!d->Open(Format))
        return nullptr;
    return d;
}

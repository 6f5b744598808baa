// Speech detection with GStreamer:
//   filesrc → parsebin → decodebin (first sound stream only; the other streams end in
//   fake sinks undecoded) → audioconvert → audioresample
//   → mono S16 at 8 kHz → webrtcdsp (noise suppression, voice detection) → fakesink without
//   clock sync,
// so the sound is analysed as fast as it decodes. webrtcdsp judges 10 ms frames and
// reports the changes of its verdict on the bus; those reports make the signal.
#include "analysis/SpeechDetector.h"

#include "gstreamer/GstHandles.h"
#include "gstreamer/GstSidePass.h"

#include <gst/gst.h>

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace GstHandles;

namespace {

constexpr int AnalysisRate = 8000; // Hz; the detector's own rate, the cheapest it takes
constexpr GstClockTime StepNs = GstClockTime(TSpeechSignal::StepSeconds * GST_SECOND);

// Shared by the calling thread and the streaming threads of one analysis.
struct TAnalysis {
    GstElement* Pipeline = nullptr; // not owned
    // The analysis chain in a bin of its own, added to the pipeline with the first sound
    // stream: a sink that never gets data would keep the pipeline from ending.
    TGstPtr<GstElement> Chain;
    std::mutex Lock;            // guards Voice, Speaking and AudioLinked
    std::vector<uint8_t> Voice; // verdicts up to the last change
    uint8_t Speaking = 0;       // verdict since the last change
    bool AudioLinked = false;
    bool AudioSeen = false;               // a sound stream, decodable or not, went to the decoder
    std::atomic<GstClockTime> Reached{0}; // stream time analysed so far, ns
};

GstElement* Make(const char* Factory, QString& Missing) {
    GstElement* Element = gst_element_factory_make(Factory, nullptr);
    if (!Element && Missing.isEmpty())
        Missing = QString::fromLatin1(Factory);
    return Element;
}

void Discard(TAnalysis* A, GstPad* Pad) {
    GstElement* Sink = gst_element_factory_make("fakesink", nullptr);
    if (!Sink)
        return;
    g_object_set(Sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(A->Pipeline), Sink);
    gst_element_sync_state_with_parent(Sink);
    TGstPtr<GstPad> SinkPad(gst_element_get_static_pad(Sink, "sink"));
    gst_pad_link(Pad, SinkPad.get());
}

const char* CapsName(GstPad* Pad, TCapsPtr& Caps) {
    Caps.reset(gst_pad_get_current_caps(Pad));
    if (!Caps)
        Caps.reset(gst_pad_query_caps(Pad, nullptr));
    return Caps && !gst_caps_is_empty(Caps.get())
               ? gst_structure_get_name(gst_caps_get_structure(Caps.get(), 0))
               : "";
}

// Streaming thread of the decoder: its decoded sound goes to the analysis chain.
void OnDecodedPad(GstElement*, GstPad* Pad, gpointer Data) {
    auto* A = static_cast<TAnalysis*>(Data);
    TCapsPtr Caps;
    if (g_str_has_prefix(CapsName(Pad, Caps), "audio/x-raw")) {
        std::lock_guard<std::mutex> Guard(A->Lock);
        if (!A->AudioLinked && gst_bin_add(GST_BIN(A->Pipeline), A->Chain.get())) {
            gst_element_sync_state_with_parent(A->Chain.get());
            TGstPtr<GstPad> Sink(gst_element_get_static_pad(A->Chain.get(), "sink"));
            A->AudioLinked = gst_pad_link(Pad, Sink.get()) == GST_PAD_LINK_OK;
            return;
        }
    }
    Discard(A, Pad);
}

// Streaming thread of the demuxer: the first sound stream is decoded (a decodebin of its
// own); every other stream (pictures, more sound tracks, subtitles) stays as the demuxer
// gives it and ends in a fake sink, so that it neither costs decoding nor stalls the
// demuxer. (One decodebin over the whole file would queue every stream through its
// multiqueue, which makes the analysis several times slower.)
void OnParsedPad(GstElement*, GstPad* Pad, gpointer Data) {
    auto* A = static_cast<TAnalysis*>(Data);
    TCapsPtr Caps;
    if (g_str_has_prefix(CapsName(Pad, Caps), "audio/")) {
        std::lock_guard<std::mutex> Guard(A->Lock);
        if (!A->AudioSeen) {
            A->AudioSeen = true;
            GstElement* Decoder = gst_element_factory_make("decodebin", nullptr);
            if (Decoder) {
                g_signal_connect(Decoder, "pad-added", G_CALLBACK(OnDecodedPad), A);
                gst_bin_add(GST_BIN(A->Pipeline), Decoder);
                gst_element_sync_state_with_parent(Decoder);
                TGstPtr<GstPad> Sink(gst_element_get_static_pad(Decoder, "sink"));
                if (gst_pad_link(Pad, Sink.get()) == GST_PAD_LINK_OK)
                    return;
            }
        }
    }
    Discard(A, Pad);
}

// Streaming thread of the analysis chain: how far the analysis has come, for progress.
GstPadProbeReturn OnAnalysed(GstPad*, GstPadProbeInfo* Info, gpointer Data) {
    auto* A = static_cast<TAnalysis*>(Data);
    GstBuffer* Buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    if (Buffer && GST_BUFFER_PTS_IS_VALID(Buffer))
        A->Reached.store(GST_BUFFER_PTS(Buffer));
    return GST_PAD_PROBE_OK;
}

// Streaming thread of the analysis chain (a bus sync handler): webrtcdsp posts a
// "voice-activity" message each time its verdict changes, stamped with the stream time of
// the 10 ms frame where it changed. The verdict holds until the next message.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* Message, gpointer Data) {
    if (GST_MESSAGE_TYPE(Message) != GST_MESSAGE_ELEMENT)
        return GST_BUS_PASS;
    const GstStructure* S = gst_message_get_structure(Message);
    guint64 Time = 0;
    gboolean Voice = FALSE;
    if (!S || !gst_structure_has_name(S, "voice-activity") ||
        !gst_structure_get_uint64(S, "stream-time", &Time) ||
        !gst_structure_get_boolean(S, "stream-has-voice", &Voice))
        return GST_BUS_PASS;
    auto* A = static_cast<TAnalysis*>(Data);
    const size_t Step = size_t((Time + StepNs / 2) / StepNs);
    std::lock_guard<std::mutex> Guard(A->Lock);
    if (A->Voice.size() < Step)
        A->Voice.resize(Step, A->Speaking);
    A->Speaking = Voice ? 1 : 0;
    gst_message_unref(Message);
    return GST_BUS_DROP;
}

QString ErrorText(const GstSidePass::TFailure& Failure, const QString& FileName, TAnalysis& A) {
    // decodebin reports a film with nothing to decode into sound as a missing decoder.
    const bool NoDecoder =
        (Failure.Domain == GST_CORE_ERROR && Failure.Code == GST_CORE_ERROR_MISSING_PLUGIN) ||
        (Failure.Domain == GST_STREAM_ERROR && Failure.Code == GST_STREAM_ERROR_CODEC_NOT_FOUND);
    std::lock_guard<std::mutex> Guard(A.Lock);
    if (NoDecoder && !A.AudioSeen)
        return QStringLiteral("%1: the film has no sound track").arg(FileName);
    const QString Said = Failure.Message.isEmpty() ? QStringLiteral("error") : Failure.Message;
    return QStringLiteral("%1: %2").arg(FileName, Failure.Element.isEmpty()
                                                      ? Said
                                                      : Failure.Element + QStringLiteral(": ") + Said);
}

bool InitGst(QString& Error) {
    if (gst_is_initialized())
        return true;
    GError* Raw = nullptr;
    if (gst_init_check(nullptr, nullptr, &Raw))
        return true;
    TErrorPtr Failure(Raw);
    Error = QString::fromUtf8(Failure ? Failure->message : "GStreamer cannot start");
    return false;
}

// Builds the pipeline into A; the missing element's name when one cannot be made.
TGstPtr<GstElement> BuildPipeline(const QString& FileName, TAnalysis& A, QString& Missing) {
    TGstPtr<GstElement> Pipeline(gst_pipeline_new("speech-detection"));
    GstElement* Source = Make("filesrc", Missing);
    GstElement* Parser = Make("parsebin", Missing);
    GstElement* Convert = Make("audioconvert", Missing);
    GstElement* Resample = Make("audioresample", Missing);
    GstElement* Filter = Make("capsfilter", Missing);
    GstElement* Detector = Make("webrtcdsp", Missing);
    GstElement* Sink = Make("fakesink", Missing);
    GstElement* Parts[] = {Source, Parser, Convert, Resample, Filter, Detector, Sink};
    if (!Missing.isEmpty()) {
        for (GstElement* Part : Parts)
            if (Part)
                gst_object_unref(gst_object_ref_sink(Part));
        return nullptr;
    }
    A.Chain.reset(GST_ELEMENT(gst_object_ref_sink(gst_bin_new("analysis"))));
    gst_bin_add_many(GST_BIN(Pipeline.get()), Source, Parser, nullptr);
    gst_bin_add_many(GST_BIN(A.Chain.get()), Convert, Resample, Filter, Detector, Sink, nullptr);
    TGstPtr<GstPad> In(gst_element_get_static_pad(Convert, "sink"));
    gst_element_add_pad(A.Chain.get(), gst_ghost_pad_new("sink", In.get()));

    g_object_set(Source, "location", QFile::encodeName(FileName).constData(), nullptr);
    TCapsPtr Mono(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                                      G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT,
                                      AnalysisRate, "channels", G_TYPE_INT, 1, nullptr));
    g_object_set(Filter, "caps", Mono.get(), nullptr);
    // Noise suppression ahead of the detector: without it steady noise and hum (a fan,
    // held music notes) count as voice throughout. Gain control would change the level the
    // detector judges, and echo cancelling needs a playback probe; both are off.
    g_object_set(Detector, "echo-cancel", FALSE, "gain-control", FALSE, "noise-suppression", TRUE,
                 "high-pass-filter", TRUE, "voice-detection", TRUE, "voice-detection-frame-size-ms",
                 10, nullptr);
    gst_util_set_object_arg(G_OBJECT(Detector), "noise-suppression-level", "high");
    g_object_set(Sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_element_link(Source, Parser);
    gst_element_link_many(Convert, Resample, Filter, Detector, Sink, nullptr);

    A.Pipeline = Pipeline.get();
    g_signal_connect(Parser, "pad-added", G_CALLBACK(OnParsedPad), &A);
    TGstPtr<GstPad> Out(gst_element_get_static_pad(Detector, "src"));
    gst_pad_add_probe(Out.get(), GST_PAD_PROBE_TYPE_BUFFER, OnAnalysed, &A, nullptr);
    TGstPtr<GstBus> Bus(gst_element_get_bus(Pipeline.get()));
    gst_bus_set_sync_handler(Bus.get(), OnBusMessage, &A, nullptr);
    return Pipeline;
}

// Calling thread: waits for the end of the stream, an error or a cancel.
TSpeechResult Run(GstElement* Pipeline, TAnalysis& A, const QString& FileName, QString& Error,
                  const TSpeechProgress& Progress) {
    gint64 Duration = -1;
    // Progress is told first thing, then after every wait that brought no end.
    GstSidePass::TOptions Options;
    Options.PollMs = 100;
    Options.Progress = [&] {
        if (Duration <= 0 && !gst_element_query_duration(Pipeline, GST_FORMAT_TIME, &Duration))
            Duration = -1;
        const double Fraction =
            Duration > 0 ? std::min(1.0, double(A.Reached.load()) / double(Duration)) : 0.0;
        return !Progress || Progress(Fraction);
    };
    GstSidePass::TFailure Failure;
    switch (GstSidePass::WaitForEnd(Pipeline, Options, &Failure)) {
    case GstSidePass::TEnd::Done: break;
    case GstSidePass::TEnd::Failed:
        Error = ErrorText(Failure, FileName, A);
        return TSpeechResult::Failed;
    case GstSidePass::TEnd::Cancelled:
    case GstSidePass::TEnd::TimedOut: return TSpeechResult::Cancelled;
    }
    std::lock_guard<std::mutex> Guard(A.Lock);
    if (!A.AudioLinked) { // the streams ended, none of them sound
        Error = QStringLiteral("%1: the film has no sound track").arg(FileName);
        return TSpeechResult::Failed;
    }
    if (Duration <= 0 && !gst_element_query_duration(Pipeline, GST_FORMAT_TIME, &Duration))
        Duration = -1;
    const size_t Steps = Duration > 0 ? size_t(GstClockTime(Duration) / StepNs) : 0;
    A.Voice.resize(std::max(Steps, A.Voice.size()), A.Speaking);
    if (Progress)
        Progress(1.0);
    return TSpeechResult::Done;
}

} // namespace

TSpeechResult DetectSpeech(const QString& FileName, TSpeechSignal& Signal, QString& Error,
                           const TSpeechProgress& Progress) {
    Error.clear();
    if (!InitGst(Error))
        return TSpeechResult::Failed;
    if (!QFileInfo(FileName).isFile()) {
        Error = QStringLiteral("%1: no such file").arg(FileName);
        return TSpeechResult::Failed;
    }
    TAnalysis A;
    QString Missing;
    TGstPtr<GstElement> Pipeline = BuildPipeline(FileName, A, Missing);
    if (!Pipeline) {
        Error = QStringLiteral("the GStreamer element %1 is not installed").arg(Missing);
        return TSpeechResult::Failed;
    }
    TSpeechResult Result;
    if (gst_element_set_state(Pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The reason is on the bus as an error message.
        TGstPtr<GstBus> Bus(gst_element_get_bus(Pipeline.get()));
        TMessagePtr Message(gst_bus_pop_filtered(Bus.get(), GST_MESSAGE_ERROR));
        Error = Message ? ErrorText(GstSidePass::FailureOf(Message.get()), FileName, A)
                        : QStringLiteral("%1: cannot be decoded").arg(FileName);
        Result = TSpeechResult::Failed;
    } else {
        Result = Run(Pipeline.get(), A, FileName, Error, Progress);
    }
    // Stops every streaming thread before A goes away.
    gst_element_set_state(Pipeline.get(), GST_STATE_NULL);
    if (Result == TSpeechResult::Done)
        Signal.Voice = std::move(A.Voice);
    return Result;
}

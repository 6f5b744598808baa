// Speech detection with GStreamer:
//   filesrc → parsebin → decodebin (first sound stream only; the other streams end in
//   fake sinks undecoded) → audioconvert → audioresample → float at 8 kHz, the decoder's
//   channels → fakesink without clock sync,
// so the sound is analysed as fast as it decodes. A probe on the sink's pad hands every
// buffer to the detector (analysis/SpeechActivity.h): the centre channel where the sound
// has one (dialogue lives there, the music and effects mostly beside it), else the mix of
// all channels.
//
// A long film is cut into parts analysed side by side, one pipeline each seeking to its
// part (a few seconds before it, so that the detector has settled when the part begins);
// a film that cannot seek is analysed in one piece.
#include "analysis/SpeechDetector.h"

#include "analysis/SpeechActivity.h"
#include "gstreamer/GstHandles.h"
#include "gstreamer/GstSidePass.h"
#include "base/LogCategories.h"
#include "settings/Languages.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

using namespace GstHandles;

namespace {

constexpr int AnalysisRate = TSpeechActivity::Rate;
constexpr GstClockTime StepNs = GstClockTime(TSpeechSignal::StepSeconds * GST_SECOND);
// Parts of a film analysed side by side: at least this long, and no more of them than
// this (each costs a decoder's memory and a core).
constexpr GstClockTime ShortestPart = 8 * 60 * GST_SECOND;
constexpr unsigned MostParts = 4;
// Each part but the first starts this early; the steps before its own part are left to
// the part before it.
constexpr GstClockTime Settle = 4 * GST_SECOND;

// Shared by the calling thread and the streaming threads of one pipeline.
struct TAnalysis {
    TAnalysis() { gst_segment_init(&Segment, GST_FORMAT_TIME); }
    GstElement* Pipeline = nullptr; // not owned
    // The analysis chain in a bin of its own, added to the pipeline with the first sound
    // stream: a sink that never gets data would keep the pipeline from ending.
    TGstPtr<GstElement> Chain;
    std::mutex Lock; // guards AudioLinked and AudioSeen
    bool AudioLinked = false;
    bool AudioSeen = false; // a sound stream, decodable or not, went to the decoder
    std::atomic<GstClockTime> Reached{0}; // stream time analysed so far, ns
    GstClockTime Begin = 0;               // where this pipeline's part starts, ns
    // Owned by the sink's streaming thread until the pipeline stops.
    TSpeechActivity Detector;
    std::atomic<GstClockTime> Stop{GST_CLOCK_TIME_NONE}; // where this part ends, ns
    std::atomic<bool> Ended{false}; // the part reached Stop
    std::atomic<bool> Seeking{false}; // the part's seek was sent; its segment is to come
    GstSegment Segment{};          // of the sound fed
    int Channels = 0, Centre = -1; // of the sound fed; Centre the index of the centre channel
    bool Started = false;
    long long First = 0;       // step of the detector's first sample
    long long NextSample = 0;  // sound sample (at AnalysisRate) the detector expects next
    std::vector<float> Mono;   // the buffer's samples as fed, reused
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

// Streaming thread of the sink: the channel layout of the sound to come.
void TakeCaps(TAnalysis* A, GstCaps* Caps) {
    GstAudioInfo Info;
    if (!Caps || !gst_audio_info_from_caps(&Info, Caps))
        return;
    A->Channels = GST_AUDIO_INFO_CHANNELS(&Info);

    A->Centre = -1;
    if (A->Channels > 2)
        for (int C = 0; C < A->Channels; ++C)
            if (Info.position[C] == GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER)
                A->Centre = C;
}

// Streaming thread of the sink: every buffer of sound goes to the detector, placed by its
// time stamp on the grid of steps.
GstPadProbeReturn OnAnalysed(GstPad*, GstPadProbeInfo* Info, gpointer Data) {
    auto* A = static_cast<TAnalysis*>(Data);
    if (GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* Event = GST_PAD_PROBE_INFO_EVENT(Info);
        if (GST_EVENT_TYPE(Event) == GST_EVENT_CAPS) {
            GstCaps* Caps = nullptr;
            gst_event_parse_caps(Event, &Caps);
            TakeCaps(A, Caps);
        } else if (GST_EVENT_TYPE(Event) == GST_EVENT_SEGMENT) {
            gst_event_copy_segment(Event, &A->Segment);
            // The segment of the part's seek: what was analysed before it (the sound that
            // prerolled) is not the part's; the part starts with the sound after it.
            if (A->Seeking.exchange(false)) {
                A->Detector = TSpeechActivity();
                A->Started = false;
            }
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* Buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    if (!Buffer || A->Channels <= 0)
        return GST_PAD_PROBE_OK;
    GstMapInfo Map;
    if (!gst_buffer_map(Buffer, &Map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    const auto* Samples = reinterpret_cast<const float*>(Map.data);
    const size_t Frames = Map.size / (sizeof(float) * size_t(A->Channels));
    A->Mono.resize(Frames);
    for (size_t I = 0; I < Frames; ++I) {
        const float* Frame = Samples + I * size_t(A->Channels);
        if (A->Centre >= 0) {
            A->Mono[I] = Frame[A->Centre];
        } else {
            float Sum = 0.0f;
            for (int C = 0; C < A->Channels; ++C)
                Sum += Frame[C];
            A->Mono[I] = Sum / float(A->Channels);
        }
    }
    gst_buffer_unmap(Buffer, &Map);

    size_t Skip = 0;
    if (GST_BUFFER_PTS_IS_VALID(Buffer)) {
        // The film's time of the buffer: an MP4's edit list, for one, starts the sound's
        // segment after the decoder's priming samples, which are not the film's.
        const GstClockTime Pts =
            gst_segment_to_stream_time(&A->Segment, GST_FORMAT_TIME, GST_BUFFER_PTS(Buffer));
        if (!GST_CLOCK_TIME_IS_VALID(Pts))
            return GST_PAD_PROBE_OK;
        const auto Sample = (long long)gst_util_uint64_scale_round(Pts, AnalysisRate, GST_SECOND);
        if (!A->Started) {
            // The detector's steps lie on the film's grid of steps.
            A->First = (Sample + TSpeechActivity::StepSamples - 1) / TSpeechActivity::StepSamples;
            A->NextSample = A->First * TSpeechActivity::StepSamples;
            A->Started = true;
        }
        // A gap in the time stamps is silence; sound stamped before what was analysed
        // (an overlap) is left out.
        static const std::vector<float> Silence(AnalysisRate, 0.0f);
        while (Sample > A->NextSample) {
            const size_t Count = size_t(std::min<long long>(Sample - A->NextSample, AnalysisRate));
            A->Detector.Feed(Silence.data(), Count);
            A->NextSample += (long long)Count;
        }
        Skip = size_t(std::clamp<long long>(A->NextSample - Sample, 0, (long long)Frames));
        A->Reached.store(Pts);
        if (Pts >= A->Stop.load()) { // the part is done; the next part analyses the rest
            A->Ended.store(true);
            return GST_PAD_PROBE_DROP;
        }
    } else {
        A->Started = true;
    }
    A->Detector.Feed(A->Mono.data() + Skip, Frames - Skip);
    A->NextSample += (long long)(Frames - Skip);
    return GST_PAD_PROBE_OK;
}

QString ErrorText(const GstSidePass::TFailure& Failure, const QString& FileName, TAnalysis& A) {
    // decodebin reports a film with nothing to decode into sound as a missing decoder.
    const bool NoDecoder =
        (Failure.Domain == GST_CORE_ERROR && Failure.Code == GST_CORE_ERROR_MISSING_PLUGIN) ||
        (Failure.Domain == GST_STREAM_ERROR && Failure.Code == GST_STREAM_ERROR_CODEC_NOT_FOUND);
    std::lock_guard<std::mutex> Guard(A.Lock);
    if (NoDecoder && !A.AudioSeen)
        return LangFormat(4019, FileName);
    // GStreamer's own words, naming the element, go to the log; the user reads ours.
    qCWarning(lcSubtitles).noquote() << FileName << Failure.LogText();
    return LangFormat(4020, FileName, LangText(Failure.TextNumber() ? Failure.TextNumber() : 4012));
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
    GstElement* Sink = Make("fakesink", Missing);
    GstElement* Parts[] = {Source, Parser, Convert, Resample, Filter, Sink};
    if (!Missing.isEmpty()) {
        for (GstElement* Part : Parts)
            if (Part)
                gst_object_unref(gst_object_ref_sink(Part));
        return nullptr;
    }
    A.Chain.reset(GST_ELEMENT(gst_object_ref_sink(gst_bin_new("analysis"))));
    gst_bin_add_many(GST_BIN(Pipeline.get()), Source, Parser, nullptr);
    gst_bin_add_many(GST_BIN(A.Chain.get()), Convert, Resample, Filter, Sink, nullptr);
    TGstPtr<GstPad> In(gst_element_get_static_pad(Convert, "sink"));
    gst_element_add_pad(A.Chain.get(), gst_ghost_pad_new("sink", In.get()));

    g_object_set(Source, "location", QFile::encodeName(FileName).constData(), nullptr);
    // The decoder's channels stay apart, so that the probe can pick the centre one.
    TCapsPtr Float(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout",
                                       G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT,
                                       AnalysisRate, nullptr));
    g_object_set(Filter, "caps", Float.get(), nullptr);
    g_object_set(Sink, "sync", FALSE, nullptr);
    gst_element_link(Source, Parser);
    gst_element_link_many(Convert, Resample, Filter, Sink, nullptr);

    A.Pipeline = Pipeline.get();
    g_signal_connect(Parser, "pad-added", G_CALLBACK(OnParsedPad), &A);
    TGstPtr<GstPad> Fed(gst_element_get_static_pad(Sink, "sink"));
    gst_pad_add_probe(Fed.get(),
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      OnAnalysed, &A, nullptr);
    return Pipeline;
}

// One pipeline analysing one part of the film.
struct TPart {
    enum TState { Prerolling, Running, Finished } State = Prerolling;
    TAnalysis A;
    TGstPtr<GstElement> Pipeline;
    TGstPtr<GstBus> Bus;
    GstClockTime Length = 0; // of its own part, ns (for progress)
};

// The film's length, ns; 0 while unknown.
GstClockTime Duration(GstElement* Pipeline) {
    gint64 Value = -1;
    return gst_element_query_duration(Pipeline, GST_FORMAT_TIME, &Value) && Value > 0
               ? GstClockTime(Value)
               : 0;
}

class TDetection {
public:
    TDetection(const QString& FileName, QString& Error) : FFileName(FileName), FError(Error) {}
    ~TDetection() {
        // Stops every streaming thread before the analyses go away.
        for (auto& P : FParts)
            gst_element_set_state(P->Pipeline.get(), GST_STATE_NULL);
    }
    TSpeechResult Run(const TSpeechProgress& Progress, TSpeechSignal& Signal);

private:
    TPart* Start(GstClockTime Begin, GstClockTime Stop, GstState State);
    bool Poll(TPart& P);
    void Split(GstClockTime Length);
    bool Failed(GstMessage* Message, TPart& P) {
        FError = ErrorText(GstSidePass::FailureOf(Message), FFileName, P.A);
        return false;
    }

    const QString& FFileName;
    QString& FError;
    std::vector<std::unique_ptr<TPart>> FParts;
    GstClockTime FLength = 0;
    bool FSplit = false;
};

TPart* TDetection::Start(GstClockTime Begin, GstClockTime Stop, GstState State) {
    auto Part = std::make_unique<TPart>();
    QString Missing;
    Part->Pipeline = BuildPipeline(FFileName, Part->A, Missing);
    if (!Part->Pipeline) {
        FError = LangFormat(4016, Missing);
        return nullptr;
    }
    Part->A.Begin = Begin;
    Part->A.Stop.store(Stop);
    Part->Bus.reset(gst_element_get_bus(Part->Pipeline.get()));
    if (gst_element_set_state(Part->Pipeline.get(), State) == GST_STATE_CHANGE_FAILURE) {
        // The reason is on the bus as an error message.
        TMessagePtr Message(gst_bus_pop_filtered(Part->Bus.get(), GST_MESSAGE_ERROR));
        FError = Message ? ErrorText(GstSidePass::FailureOf(Message.get()), FFileName, Part->A)
                         : LangFormat(4020, FFileName, LangText(4003));
        gst_element_set_state(Part->Pipeline.get(), GST_STATE_NULL);
        return nullptr;
    }
    Part->State = State == GST_STATE_PLAYING ? TPart::Running : TPart::Prerolling;
    FParts.push_back(std::move(Part));
    return FParts.back().get();
}

// Once the film's length is known: parts for the cores the machine has, each one decoder.
void TDetection::Split(GstClockTime Length) {
    FSplit = true;
    FLength = Length;
    const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned Count =
        unsigned(std::clamp<GstClockTime>(Length / ShortestPart, 1, std::min(MostParts, Cores)));
    FParts[0]->Length = Length;
    if (Count < 2)
        return;
    const GstClockTime Each = Length / Count;
    FParts[0]->A.Stop.store(Each + Settle);
    FParts[0]->Length = Each;
    for (unsigned K = 1; K < Count; ++K) {
        const GstClockTime Begin = Each * K;
        TPart* Part = Start(Begin, K + 1 < Count ? Begin + Each + Settle : GST_CLOCK_TIME_NONE,
                            GST_STATE_PAUSED);
        if (!Part) { // the first part analyses the whole film after all
            FError.clear();
            FParts[0]->A.Stop.store(GST_CLOCK_TIME_NONE);
            FParts[0]->Length = Length;
            return;
        }
        Part->Length = K + 1 < Count ? Each : Length - Begin;
    }
}

// Calling thread: advances one part; false on an error (FError says which).
bool TDetection::Poll(TPart& P) {
    while (TMessagePtr Message{gst_bus_pop_filtered(
               P.Bus.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR |
                                            GST_MESSAGE_ASYNC_DONE))}) {
        switch (GST_MESSAGE_TYPE(Message.get())) {
        case GST_MESSAGE_ERROR:
            return Failed(Message.get(), P);
        case GST_MESSAGE_EOS:
            P.State = TPart::Finished;
            break;
        case GST_MESSAGE_ASYNC_DONE:
            if (P.State == TPart::Prerolling) {
                // A few seconds early, so that the detector has settled where the part
                // begins; the sound's own time stamps place what comes.
                const GstClockTime From = P.A.Begin > Settle ? P.A.Begin - Settle : 0;
                P.A.Seeking.store(true);
                const bool Sought = gst_element_seek(
                    P.Pipeline.get(), 1.0, GST_FORMAT_TIME,
                    GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT |
                                 GST_SEEK_FLAG_SNAP_BEFORE),
                    GST_SEEK_TYPE_SET, gint64(From), GST_SEEK_TYPE_NONE, -1);
                if (!Sought) {
                    // A film that cannot seek: the part before it goes on instead.
                    for (auto& Other : FParts)
                        if (Other.get() != &P && Other->A.Stop.load() == P.A.Begin + Settle &&
                            Other->State != TPart::Finished)
                            Other->A.Stop.store(P.A.Stop.load());
                    P.State = TPart::Finished;
                    gst_element_set_state(P.Pipeline.get(), GST_STATE_NULL);
                    P.A.Started = false; // its sound is not used
                    return true;
                }
                P.State = TPart::Running;
                gst_element_set_state(P.Pipeline.get(), GST_STATE_PLAYING);
            }
            break;
        default:
            break;
        }
    }
    if (P.A.Ended.load() && P.State == TPart::Running) {
        P.State = TPart::Finished;
        gst_element_set_state(P.Pipeline.get(), GST_STATE_NULL);
    }
    return true;
}

TSpeechResult TDetection::Run(const TSpeechProgress& Progress, TSpeechSignal& Signal) {
    if (!Start(0, GST_CLOCK_TIME_NONE, GST_STATE_PLAYING))
        return TSpeechResult::Failed;
    // Progress is told first thing, then every tenth of a second until every part ended.
    for (;;) {
        if (!FSplit)
            if (const GstClockTime Length = Duration(FParts[0]->Pipeline.get()))
                Split(Length);
        double Done = 0.0;
        bool Running = false;
        for (auto& P : FParts) {
            if (P->State == TPart::Finished)
                Done += double(P->Length);
            else if (P->A.Reached.load() > P->A.Begin)
                Done += double(std::min(P->Length, P->A.Reached.load() - P->A.Begin));
            Running |= P->State != TPart::Finished;
        }
        if (!Running)
            break;
        if (Progress && !Progress(FLength > 0 ? std::min(1.0, Done / double(FLength)) : 0.0))
            return TSpeechResult::Cancelled;
        for (auto& P : FParts)
            if (P->State != TPart::Finished && !Poll(*P))
                return TSpeechResult::Failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    {
        std::lock_guard<std::mutex> Guard(FParts[0]->A.Lock);
        if (!FParts[0]->A.AudioLinked) { // the streams ended, none of them sound
            FError = LangFormat(4019, FFileName);
            return TSpeechResult::Failed;
        }
    }
    if (!FLength)
        FLength = Duration(FParts[0]->Pipeline.get());
    std::vector<TSpeechPart> Raw;
    long long Steps = (long long)(FLength / StepNs);
    for (auto& P : FParts) {
        gst_element_set_state(P->Pipeline.get(), GST_STATE_NULL);
        if (!P->A.Started)
            continue;
        Raw.push_back({P->A.First, P->A.Detector.Finish()});
        Steps = std::max(Steps, Raw.back().First + (long long)Raw.back().Raw.size());
    }
    Signal.Voice = JoinSpeechParts(Raw, size_t(std::max(0LL, Steps)),
                                   (long long)(Settle / StepNs));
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
        Error = LangFormat(4020, FileName, LangText(3302));
        return TSpeechResult::Failed;
    }
    TDetection Detection(FileName, Error);
    return Detection.Run(Progress, Signal);
}

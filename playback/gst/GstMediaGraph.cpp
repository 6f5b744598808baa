// The media graph on GStreamer's playbin: one pipeline plays one file.
//
// Threads: the graph is called on the UI thread. The bus sync handler runs on
// GStreamer's streaming threads; it never touches Qt widgets. It answers the video
// sink's request for a window handle, records what Open needs (the first error, missing
// decoders) and queues the end of the stream, errors, warnings and missing plug-ins as
// events, which it hands to the UI thread to deliver. FLock guards everything the two
// sides share.
#include "playback/MediaGraph.h"

#include "base/LogCategories.h"
#include "playback/gst/GstFilters.h"
#include "gstreamer/GstHandles.h"
#include "gstreamer/GstSidePass.h"
#include "playback/gst/GstTracks.h"

#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <numeric>
#include <utility>

using namespace GstHandles;

namespace GstGraph {

namespace {

constexpr GstClockTime RenderTimeout = 20 * GST_SECOND;
constexpr guint NativeVideoFlag = 1u << 6; // playbin: no conversion in front of the sink

void EnsureInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
    });
}

// Opens a sink on the display to see whether it works here: xvimagesink needs the X video
// extension (absent under Xvfb and on some drivers), ximagesink only an X display.
bool SinkOpens(const char* Factory) {
    GstElement* e = gst_element_factory_make(Factory, nullptr);
    if (!e)
        return false;
    gst_object_ref_sink(e);
    TGstPtr<GstElement> sink(e);
    const bool ok = gst_element_set_state(e, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(e, GST_STATE_NULL);
    return ok;
}

// The video sink for this process, chosen once. ZORVI_VIDEO_SINK names another factory.
QByteArray VideoSinkFactory() {
    static const QByteArray chosen = [] {
        const QByteArray forced = qgetenv("ZORVI_VIDEO_SINK");
        if (!forced.isEmpty())
            return forced;
        if (SinkOpens("xvimagesink"))
            return QByteArray("xvimagesink");
        // ximagesink needs nothing beyond the display itself.
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            return QByteArray("ximagesink");
        return QByteArray("fakesink");
    }();
    return chosen;
}

TFilterState MapState(GstState State) {
    switch (State) {
    case GST_STATE_PLAYING: return State_Running;
    case GST_STATE_PAUSED: return State_Paused;
    default: return State_Stopped;
    }
}

QString FromUtf8(const gchar* Text) { return Text ? QString::fromUtf8(Text) : QString(); }

// The event a bus message stands for; false for messages that are no event.
bool EventOf(GstMessage* Message, TGraphEvent& Event) {
    switch (GST_MESSAGE_TYPE(Message)) {
    case GST_MESSAGE_EOS: Event = {TGraphEvent::EndOfStream, {}, {}}; return true;
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING: break;
    case GST_MESSAGE_ELEMENT:
        if (gst_is_missing_plugin_message(Message)) {
            TCharPtr what(gst_missing_plugin_message_get_description(Message));
            Event = {TGraphEvent::MissingPlugin, FromUtf8(what.get()), {}};
            return true;
        }
        return false;
    default: return false;
    }
    const GstSidePass::TFailure Failure = GstSidePass::FailureOf(Message);
    Event.Kind = GST_MESSAGE_TYPE(Message) == GST_MESSAGE_ERROR ? TGraphEvent::Error
                                                                : TGraphEvent::Warning;
    Event.Message = Failure.Message;
    // The element that said it, with GStreamer's details, for the log.
    Event.Debug = Failure.Element.isEmpty() ? Failure.Debug
                                            : Failure.Element + QStringLiteral(": ") + Failure.Debug;
    Event.Text = Failure.TextNumber();
    return true;
}

THResult MapChange(GstStateChangeReturn R) {
    switch (R) {
    case GST_STATE_CHANGE_SUCCESS:
    case GST_STATE_CHANGE_NO_PREROLL: return S_OK;
    case GST_STATE_CHANGE_ASYNC: return S_FALSE;
    default: return E_FAIL;
    }
}

class TGstGraph final : public IMediaGraph, public std::enable_shared_from_this<TGstGraph> {
public:
    bool Create();
    ~TGstGraph() override;

    THResult Open(const QString& FileName) override;
    // Starts opening FileName without waiting for it (any thread, before the graph is in
    // use): the file is read and its decoders set up, while the picture is held at the
    // video sink's door. The Open of the same file that follows lets the picture through
    // and finishes the opening; the Open of another file starts anew.
    void StartOpen(const QString& FileName);
    TGraphEvent LastError() const override { return FLastError; }

    THResult Run() override { return MapChange(gst_element_set_state(Pipe(), GST_STATE_PLAYING)); }
    THResult Pause() override { return MapChange(gst_element_set_state(Pipe(), GST_STATE_PAUSED)); }
    // Stopped is READY: the devices are released and the next run starts from the top.
    THResult Stop() override { return MapChange(gst_element_set_state(Pipe(), GST_STATE_READY)); }
    THResult StopWhenReady() override { return Stop(); }
    THResult GetState(int32_t TimeoutMs, TFilterState* State) override;

    THResult GetPosition(double* Seconds) override;
    THResult SetPosition(double Seconds, TSeekAccuracy Accuracy) override;
    THResult GetDuration(double* Seconds) override;
    THResult GetFrameRate(double* FramesPerSecond) override;
    THResult GetRate(double* Rate) override {
        *Rate = FRate;
        return S_OK;
    }
    THResult SetRate(double Rate) override;

    bool HasAudio() const override { return FHasAudio; }
    THResult SetVolume(int32_t Volume) override;
    THResult GetVolume(int32_t* Volume) override {
        *Volume = FVolume;
        return S_OK;
    }
    THResult GetAudioDevices(QList<TAudioDevice>* Devices) override {
        return ListAudioDevices(Devices);
    }
    THResult SetAudioDevice(const QString& Name) override;

    bool HasVideo() const override { return FHasVideo; }
    THResult GetVideoSize(int32_t* Width, int32_t* Height) override {
        if (FWidth <= 0 || FHeight <= 0)
            return E_FAIL;
        *Width = FWidth;
        *Height = FHeight;
        return S_OK;
    }
    THResult GetAspectRatio(int32_t* AspectX, int32_t* AspectY) override;
    THResult SetVideoWindow(WId Owner) override;
    THResult GetVideoWindow(WId* Owner) override {
        *Owner = FOwner;
        return S_OK;
    }
    THResult SetVideoVisible(bool Visible) override {
        FVisible = Visible;
        return S_OK;
    }
    THResult SetVideoRectangle(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override;
    THResult GetFullScreenMode(bool* FullScreen) override {
        *FullScreen = false;
        return S_OK;
    }
    THResult HideCursor(bool Hide) override {
        FCursorHidden = Hide;
        return S_OK;
    }
    THResult IsCursorHidden(bool* Hidden) override {
        *Hidden = FCursorHidden;
        return S_OK;
    }
    THResult Expose() override;

    THResult GetFilters(QList<TFilterInfo>* Filters) override;
    THResult FindFilter(const QString& Name, TFilterInfo* Filter) override;
    THResult GetFilterProperties(const QString& Filter, QList<TFilterProperty>* Properties) override;
    THResult SetFilterProperty(const QString& Filter, const QString& Property,
                               const QVariant& Value) override;

    std::shared_ptr<IMediaTracks> MediaTracks() override;

    void SetEventHandler(std::function<void(const TGraphEvent& Event)> Handler) override;

private:
    GstElement* Pipe() const { return FPipeline.get(); }
    static GstBusSyncReply SyncHandler(GstBus* Bus, GstMessage* Message, gpointer Self);
    void OnBusMessage(GstMessage* Message); // streaming threads
    void ScheduleDelivery();                // with FLock held
    void DeliverEvents();                   // UI thread
    void ReadStreams();
    // Open's first half: false (with FLastError) when the file cannot be opened at all.
    bool BeginOpen(const QFileInfo& Info, GstStateChangeReturn* Change);
    // What the video sink's pad holds back until the opening film may show its picture.
    static GstPadProbeReturn HoldPicture(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }
    void ReleasePicture();
    bool Seek(double Rate, gint64 Position, GstSeekFlags Flags);
    // The element shown as Name in the filter list, or null.
    GstHandles::TGstPtr<GstElement> FindElement(const QString& Name) const;

    TGstPtr<GstElement> FPipeline;
    TGstPtr<GstElement> FVideoSink;  // what playbin was given
    TGstPtr<GstElement> FRenderer;   // the element that draws, inside the bin
    TGstPtr<GstElement> FSizeFilter; // the picture size asked of the scaler, or null
    int FScaledWidth = 0, FScaledHeight = 0;

    mutable std::mutex FLock; // guards the fields up to FOpening
    std::deque<TGraphEvent> FEvents;
    bool FDeliveryPosted = false;
    TGstPtr<GstElement> FOverlay; // the sink that asked for a window handle
    // While Open runs: what it reports instead of events.
    bool FOpening = false;
    TGraphEvent FOpenError;
    bool FErrorSeen = false;
    bool FMissingPlugin = false;

    std::atomic<WId> FOwner{0};

    // UI thread only.
    std::function<void(const TGraphEvent&)> FHandler;
    TGraphEvent FLastError;
    bool FHasVideo = false;
    bool FHasAudio = false;
    int FWidth = 0, FHeight = 0;
    int FParN = 1, FParD = 1;
    int FFpsN = 0, FFpsD = 1;
    double FRate = 1.0;
    int32_t FVolume = 0;
    bool FVisible = true;
    bool FCursorHidden = false;
    QString FFileName;                     // of the last Open
    // A film StartOpen began opening: its name, what its change to paused returned, and
    // the probe holding back its picture (0: none).
    QString FStartedFile;
    GstStateChangeReturn FStartedChange = GST_STATE_CHANGE_FAILURE;
    gulong FPictureHold = 0;
    std::shared_ptr<IMediaTracks> FTracks; // of that file, made when first asked for
};

bool TGstGraph::Create() {
    GstElement* playbin = gst_element_factory_make("playbin", "playbin");
    if (!playbin)
        return false;
    gst_object_ref_sink(playbin);
    FPipeline.reset(playbin);

    GstElement* video = gst_element_factory_make(VideoSinkFactory().constData(), "videosink");
    if (video) {
        GObjectClass* cls = G_OBJECT_GET_CLASS(video);
        // The frame shapes the window to the wanted aspect; the picture fills it.
        if (g_object_class_find_property(cls, "force-aspect-ratio"))
            g_object_set(video, "force-aspect-ratio", FALSE, nullptr);
        // handle-events stays on: the sink follows the window's size from its configure
        // events, next to Qt (which keeps the button presses).
        if (g_object_class_find_property(cls, "sync"))
            g_object_set(video, "sync", TRUE, nullptr);
        if (VideoSinkFactory() == "ximagesink") {
            // ximagesink draws pictures at their own size. A scaler that adds no borders
            // stretches them to the size the filter asks for: the window's, set by
            // SetWindowPosition (xvimagesink stretches by itself).
            // playbin's own converter would keep the aspect with black borders, so the
            // bin converts and scales itself (playbin flag native-video).
            GstElement* bin = gst_bin_new("videosink");
            // One element converts and scales each picture in a single pass; where it is
            // missing, a converter and a scaler do it in two.
            GstElement* scale = gst_element_factory_make("videoconvertscale", "videoscale");
            GstElement* convert = nullptr;
            if (!scale) {
                convert = gst_element_factory_make("videoconvert", "videoconvert");
                scale = gst_element_factory_make("videoscale", "videoscale");
            }
            GstElement* size = gst_element_factory_make("capsfilter", "videosize");
            GstElement* first = convert ? convert : scale;
            if (first && scale && size) {
                g_object_set(scale, "add-borders", FALSE, nullptr);
                // A new size must not fail a picture already on its way in the old one.
                gst_util_set_object_arg(G_OBJECT(size), "caps-change-mode", "delayed");
                gst_object_set_name(GST_OBJECT(video), "ximagesink");
                if (convert)
                    gst_bin_add(GST_BIN(bin), convert);
                gst_bin_add_many(GST_BIN(bin), scale, size, video, nullptr);
                if (convert)
                    gst_element_link(convert, scale);
                gst_element_link_many(scale, size, video, nullptr);
                TGstPtr<GstPad> target(gst_element_get_static_pad(first, "sink"));
                gst_element_add_pad(bin, gst_ghost_pad_new("sink", target.get()));
                FSizeFilter.reset(Ref(size));
                FRenderer.reset(Ref(video));
                video = bin;
                guint flags = 0;
                g_object_get(playbin, "flags", &flags, nullptr);
                g_object_set(playbin, "flags", flags | NativeVideoFlag, nullptr);
            } else {
                for (GstElement* e : {bin, convert, scale, size})
                    if (e)
                        gst_object_unref(gst_object_ref_sink(e));
            }
        }
        gst_object_ref_sink(video);
        FVideoSink.reset(video);
        g_object_set(playbin, "video-sink", video, nullptr);
    }
    // The sound goes to the system's default output: playbin makes its autoaudiosink
    // once the film's streams are known (which falls back to a synchronised fake sink,
    // with a warning, when no device opens). Made here, its probing of the devices would
    // delay the start of reading the film.

    // Text subtitle tracks are read out and shown by the program itself; GStreamer draws
    // only the picture tracks the user chooses (IMediaTracks::ShowEngineSubtitles).
    guint flags = 0;
    g_object_get(playbin, "flags", &flags, nullptr);
    g_object_set(playbin, "flags", flags & ~GstTracks::TextFlag, nullptr);

    TGstPtr<GstBus> bus(gst_element_get_bus(playbin));
    gst_bus_set_sync_handler(bus.get(), &TGstGraph::SyncHandler, this, nullptr);
    return true;
}

TGstGraph::~TGstGraph() {
    if (!FPipeline)
        return;
    // Joins the streaming threads, so the sync handler is not running afterwards.
    gst_element_set_state(Pipe(), GST_STATE_NULL);
    TGstPtr<GstBus> bus(gst_element_get_bus(Pipe()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(FLock);
    FEvents.clear();
    FOverlay.reset();
}

GstBusSyncReply TGstGraph::SyncHandler(GstBus*, GstMessage* Message, gpointer Self) {
    static_cast<TGstGraph*>(Self)->OnBusMessage(Message);
    return GST_BUS_DROP;
}

void TGstGraph::OnBusMessage(GstMessage* Message) {
    if (GST_MESSAGE_TYPE(Message) == GST_MESSAGE_ELEMENT &&
        gst_is_video_overlay_prepare_window_handle_message(Message)) {
        GstElement* sink = GST_ELEMENT(GST_MESSAGE_SRC(Message));
        {
            std::lock_guard<std::mutex> lock(FLock);
            FOverlay.reset(Ref(sink));
        }
        if (const WId handle = FOwner.load())
            gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), handle);
        return;
    }
    TGraphEvent event;
    if (!EventOf(Message, event))
        return;
    std::lock_guard<std::mutex> lock(FLock);
    if (FOpening) {
        // What the opening met is answered by Open itself; the first error is the cause,
        // the ones after it its consequences.
        if (event.Kind == TGraphEvent::Error && !FErrorSeen) {
            FErrorSeen = true;
            if (!FMissingPlugin)
                FOpenError = event;
        } else if (event.Kind == TGraphEvent::MissingPlugin && !FMissingPlugin) {
            FMissingPlugin = true;
            FOpenError = event;
        }
        return;
    }
    FEvents.push_back(std::move(event));
    ScheduleDelivery();
}

void TGstGraph::ScheduleDelivery() {
    if (FDeliveryPosted || FEvents.empty() || !FHandler || !QCoreApplication::instance())
        return;
    FDeliveryPosted = true;
    // Delivered by the UI thread's event loop; a graph released by then gets nothing.
    std::weak_ptr<TGstGraph> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (auto graph = weak.lock())
                graph->DeliverEvents();
        },
        Qt::QueuedConnection);
}

void TGstGraph::DeliverEvents() {
    for (;;) {
        TGraphEvent event;
        {
            std::lock_guard<std::mutex> lock(FLock);
            FDeliveryPosted = false;
            if (FEvents.empty() || !FHandler)
                return;
            event = std::move(FEvents.front());
            FEvents.pop_front();
        }
        // The handler may clear itself or release the graph's last owner elsewhere; the
        // copy keeps the callable alive while it runs.
        auto handler = FHandler;
        handler(event);
    }
}

void TGstGraph::SetEventHandler(std::function<void(const TGraphEvent& Event)> Handler) {
    std::lock_guard<std::mutex> lock(FLock);
    FHandler = std::move(Handler);
    ScheduleDelivery();
}

bool TGstGraph::BeginOpen(const QFileInfo& Info, GstStateChangeReturn* Change) {
    FLastError = TGraphEvent{TGraphEvent::Error, {}, {}};
    if (!Info.isFile())
        return false;
    GError* raw = nullptr;
    TCharPtr uri(gst_filename_to_uri(Info.absoluteFilePath().toUtf8().constData(), &raw));
    TErrorPtr error(raw);
    if (!uri) {
        FLastError.Message = error ? FromUtf8(error->message) : QString();
        FLastError.Text = 4006;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOpening = true;
        FErrorSeen = false;
        FMissingPlugin = false;
        FOpenError = TGraphEvent{TGraphEvent::Error, {}, {}};
        FEvents.clear();
    }
    gst_element_set_state(Pipe(), GST_STATE_NULL);
    FTracks.reset();
    FFileName = Info.absoluteFilePath();
    g_object_set(Pipe(), "uri", uri.get(), nullptr);
    *Change = gst_element_set_state(Pipe(), GST_STATE_PAUSED);
    return true;
}

void TGstGraph::StartOpen(const QString& FileName) {
    const QFileInfo info(FileName);
    // The picture waits at the entrance of the video sink (before any conversion), so
    // that it is scaled to the window the frame gives and drawn only into that window.
    if (!FPictureHold && FVideoSink) {
        TGstPtr<GstPad> pad(gst_element_get_static_pad(FVideoSink.get(), "sink"));
        if (pad)
            FPictureHold = gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
                                             &TGstGraph::HoldPicture, nullptr, nullptr);
    }
    GstStateChangeReturn change = GST_STATE_CHANGE_FAILURE;
    if (BeginOpen(info, &change)) {
        FStartedFile = info.absoluteFilePath();
        FStartedChange = change;
    } else {
        // Open tells why, as for any file that cannot be opened.
        ReleasePicture();
        FStartedFile.clear();
    }
}

void TGstGraph::ReleasePicture() {
    if (!FPictureHold || !FVideoSink)
        return;
    TGstPtr<GstPad> pad(gst_element_get_static_pad(FVideoSink.get(), "sink"));
    if (pad)
        gst_pad_remove_probe(pad.get(), FPictureHold);
    FPictureHold = 0;
}

THResult TGstGraph::Open(const QString& FileName) {
    const QFileInfo info(FileName);
    GstStateChangeReturn r = GST_STATE_CHANGE_FAILURE;
    const QString started = std::exchange(FStartedFile, QString());
    if (!started.isEmpty() && started == info.absoluteFilePath() && info.isFile()) {
        // The film is already opening: its picture may now go to the window given.
        FLastError = TGraphEvent{TGraphEvent::Error, {}, {}};
        r = FStartedChange;
        ReleasePicture();
    } else {
        if (FPictureHold) {
            // Another film: the one started goes (the held thread is let go by the
            // flush), without a picture ever reaching the window.
            gst_element_set_state(Pipe(), GST_STATE_NULL);
            ReleasePicture();
        }
        if (!BeginOpen(info, &r))
            return E_FAIL;
    }
    if (r == GST_STATE_CHANGE_ASYNC)
        r = gst_element_get_state(Pipe(), nullptr, nullptr, RenderTimeout);
    bool failed = r == GST_STATE_CHANGE_FAILURE || r == GST_STATE_CHANGE_ASYNC;
    if (r == GST_STATE_CHANGE_FAILURE) {
        // A bin fails its state change before it forwards the error that caused it to the
        // pipeline's bus: the cause reaches the bus handler a moment after.
        for (int waited = 0; waited < 500; waited += 5) {
            {
                std::lock_guard<std::mutex> lock(FLock);
                if (FErrorSeen || FMissingPlugin)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    bool partial = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOpening = false;
        failed = failed || FErrorSeen;
        partial = FMissingPlugin;
        FLastError = FOpenError;
    }
    if (!failed)
        ReadStreams();
    if (!failed && !FHasVideo && !FHasAudio)
        failed = true;
    if (failed || partial) {
        gst_element_set_state(Pipe(), GST_STATE_NULL);
        FHasVideo = FHasAudio = false;
        qCWarning(lcPlayback).noquote() << "open failed:" << FileName << FLastError.Message
                                        << FLastError.Debug;
        return failed ? E_FAIL : VFW_S_PARTIAL_RENDER;
    }
    return S_OK;
}

GstHandles::TGstPtr<GstElement> TGstGraph::FindElement(const QString& Name) const {
    for (auto& e : CollectElements(Pipe()))
        if (e.Info.Name == Name)
            return std::move(e.Element);
    return nullptr;
}

THResult TGstGraph::GetFilters(QList<TFilterInfo>* Filters) {
    Filters->clear();
    for (const auto& e : CollectElements(Pipe()))
        Filters->append(e.Info);
    return S_OK;
}

THResult TGstGraph::FindFilter(const QString& Name, TFilterInfo* Filter) {
    for (const auto& e : CollectElements(Pipe()))
        if (e.Info.Name == Name) {
            *Filter = e.Info;
            return S_OK;
        }
    return E_FAIL;
}

THResult TGstGraph::GetFilterProperties(const QString& Filter, QList<TFilterProperty>* Properties) {
    const auto element = FindElement(Filter);
    if (!element)
        return E_FAIL;
    *Properties = ElementProperties(element.get());
    return S_OK;
}

THResult TGstGraph::SetFilterProperty(const QString& Filter, const QString& Property,
                                      const QVariant& Value) {
    const auto element = FindElement(Filter);
    return element ? SetElementProperty(element.get(), Property, Value) : E_FAIL;
}

THResult TGstGraph::SetAudioDevice(const QString& Name) {
    TGstPtr<GstElement> sink(Name.isEmpty() ? gst_element_factory_make("autoaudiosink", "audiosink")
                                            : MakeAudioDeviceSink(Name));
    if (!sink)
        return E_FAIL;
    if (Name.isEmpty())
        gst_object_ref_sink(sink.get());
    // playbin takes a new sink only while it is not prerolled: the film goes back to READY
    // and is paused again at the same place.
    gint64 position = 0;
    if (!gst_element_query_position(Pipe(), GST_FORMAT_TIME, &position) || position < 0)
        position = 0;
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(Pipe(), &state, nullptr, 0);
    gst_element_set_state(Pipe(), GST_STATE_READY);
    g_object_set(Pipe(), "audio-sink", sink.get(), nullptr);
    GstStateChangeReturn r = gst_element_set_state(Pipe(), GST_STATE_PAUSED);
    if (r == GST_STATE_CHANGE_ASYNC)
        r = gst_element_get_state(Pipe(), nullptr, nullptr, RenderTimeout);
    if (r == GST_STATE_CHANGE_FAILURE || r == GST_STATE_CHANGE_ASYNC)
        return E_FAIL;
    if (position > 0)
        Seek(FRate, position, GST_SEEK_FLAG_ACCURATE);
    if (state == GST_STATE_PLAYING)
        gst_element_set_state(Pipe(), GST_STATE_PLAYING);
    return S_OK;
}

std::shared_ptr<IMediaTracks> TGstGraph::MediaTracks() {
    if (!FHasVideo && !FHasAudio)
        return nullptr;
    if (!FTracks) {
        std::weak_ptr<TGstGraph> self = shared_from_this();
        FTracks = GstTracks::CreateMediaTracks(Pipe(), FFileName, [self] {
            const auto graph = self.lock();
            return graph ? graph->FRate : 1.0;
        });
    }
    return FTracks;
}

THResult TGstGraph::GetPosition(double* Seconds) {
    gint64 pos = 0;
    if (!gst_element_query_position(Pipe(), GST_FORMAT_TIME, &pos) || pos < 0)
        return E_FAIL;
    *Seconds = static_cast<double>(pos) / GST_SECOND;
    return S_OK;
}

THResult TGstGraph::SetPosition(double Seconds, TSeekAccuracy Accuracy) {
    // A time before the start means the start.
    const gint64 ns = Seconds > 0 ? static_cast<gint64>(std::llround(Seconds * GST_SECOND)) : 0;
    const GstSeekFlags flags = Accuracy == TSeekAccuracy::Precise
                                   ? GST_SEEK_FLAG_ACCURATE
                                   : GstSeekFlags(GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST);
    return Seek(FRate, ns, flags) ? S_OK : E_FAIL;
}

THResult TGstGraph::GetDuration(double* Seconds) {
    gint64 d = 0;
    if (!gst_element_query_duration(Pipe(), GST_FORMAT_TIME, &d) || d < 0)
        return E_FAIL;
    *Seconds = static_cast<double>(d) / GST_SECOND;
    return S_OK;
}

THResult TGstGraph::GetFrameRate(double* FramesPerSecond) {
    if (!FHasVideo)
        return E_FAIL;
    // The rate in the video caps describes the picture itself; the pipeline's duration is
    // that of its longest stream (often the sound), so a frame count divided by it would
    // be slightly off.
    if (FFpsN > 0) {
        *FramesPerSecond = static_cast<double>(FFpsN) / FFpsD;
        return S_OK;
    }
    // Without a rate in the caps (variable rate): the demuxer's frame count over the time.
    gint64 frames = 0, ns = 0;
    if (FVideoSink && gst_element_query_duration(FVideoSink.get(), GST_FORMAT_DEFAULT, &frames) &&
        frames > 0 && gst_element_query_duration(Pipe(), GST_FORMAT_TIME, &ns) && ns > 0) {
        *FramesPerSecond = static_cast<double>(frames) * GST_SECOND / static_cast<double>(ns);
        return S_OK;
    }
    return E_FAIL;
}

THResult TGstGraph::SetRate(double Rate) {
    // Backward and absurd rates are not played.
    if (!(Rate > 0.0) || Rate > 64.0)
        return E_FAIL;
    gint64 pos = 0;
    if (!gst_element_query_position(Pipe(), GST_FORMAT_TIME, &pos) || pos < 0)
        pos = 0;
    if (!Seek(Rate, pos, GST_SEEK_FLAG_ACCURATE))
        return E_FAIL;
    FRate = Rate;
    return S_OK;
}

void TGstGraph::ReadStreams() {
    gint nVideo = 0, nAudio = 0;
    g_object_get(Pipe(), "n-video", &nVideo, "n-audio", &nAudio, nullptr);
    FHasVideo = nVideo > 0;
    FHasAudio = nAudio > 0;
    FWidth = FHeight = 0;
    FFpsN = 0;
    FFpsD = 1;
    if (!FHasVideo)
        return;
    GstPad* raw = nullptr;
    g_signal_emit_by_name(Pipe(), "get-video-pad", 0, &raw);
    TGstPtr<GstPad> pad(raw);
    if (!pad)
        return;
    TCapsPtr caps(gst_pad_get_current_caps(pad.get()));
    GstVideoInfo vi;
    if (!caps || !gst_video_info_from_caps(&vi, caps.get()))
        return;
    FWidth = GST_VIDEO_INFO_WIDTH(&vi);
    FHeight = GST_VIDEO_INFO_HEIGHT(&vi);
    FParN = GST_VIDEO_INFO_PAR_N(&vi) > 0 ? GST_VIDEO_INFO_PAR_N(&vi) : 1;
    FParD = GST_VIDEO_INFO_PAR_D(&vi) > 0 ? GST_VIDEO_INFO_PAR_D(&vi) : 1;
    FFpsN = GST_VIDEO_INFO_FPS_N(&vi);
    FFpsD = GST_VIDEO_INFO_FPS_D(&vi) > 0 ? GST_VIDEO_INFO_FPS_D(&vi) : 1;
}

THResult TGstGraph::GetState(int32_t TimeoutMs, TFilterState* State) {
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn r = gst_element_get_state(
        Pipe(), &current, &pending, static_cast<GstClockTime>(std::max(TimeoutMs, 0)) * GST_MSECOND);
    switch (r) {
    case GST_STATE_CHANGE_SUCCESS:
    case GST_STATE_CHANGE_NO_PREROLL: *State = MapState(current); return S_OK;
    case GST_STATE_CHANGE_ASYNC:
        *State = MapState(pending != GST_STATE_VOID_PENDING ? pending : current);
        return VFW_S_STATE_INTERMEDIATE;
    default: *State = MapState(current); return E_FAIL;
    }
}

bool TGstGraph::Seek(double Rate, gint64 Position, GstSeekFlags Flags) {
    return gst_element_seek(Pipe(), Rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | Flags),
                            GST_SEEK_TYPE_SET, Position, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
}

THResult TGstGraph::SetVolume(int32_t Volume) {
    if (Volume < -10000 || Volume > 0)
        return E_FAIL;
    // Hundredths of a decibel to a linear amplitude factor; the bottom of the scale is
    // silence rather than -100 dB.
    const double linear = Volume <= -10000 ? 0.0 : std::pow(10.0, Volume / 2000.0);
    g_object_set(Pipe(), "volume", linear, nullptr);
    FVolume = Volume;
    return S_OK;
}

THResult TGstGraph::SetVideoWindow(WId Owner) {
    FOwner = Owner;
    if (!Owner)
        return S_OK; // the sink keeps drawing nowhere until the graph is released
    TGstPtr<GstElement> overlay;
    {
        std::lock_guard<std::mutex> lock(FLock);
        overlay.reset(Ref(FOverlay.get()));
    }
    if (overlay)
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(overlay.get()), Owner);
    return S_OK;
}

THResult TGstGraph::Expose() {
    TGstPtr<GstElement> overlay;
    {
        std::lock_guard<std::mutex> lock(FLock);
        overlay.reset(Ref(FOverlay.get()));
    }
    if (overlay && FOwner && FVisible)
        gst_video_overlay_expose(GST_VIDEO_OVERLAY(overlay.get()));
    return S_OK;
}

THResult TGstGraph::SetVideoRectangle(int32_t, int32_t, int32_t Width, int32_t Height) {
    if (!FSizeFilter || Width <= 0 || Height <= 0 ||
        (Width == FScaledWidth && Height == FScaledHeight))
        return Expose();
    FScaledWidth = Width;
    FScaledHeight = Height;
    TCapsPtr caps(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, Width, "height",
                                      G_TYPE_INT, Height, "pixel-aspect-ratio", GST_TYPE_FRACTION,
                                      1, 1, nullptr));
    g_object_set(FSizeFilter.get(), "caps", caps.get(), nullptr);
    TGstPtr<GstPad> pad(gst_element_get_static_pad(FRenderer.get(), "sink"));
    if (pad)
        gst_pad_push_event(pad.get(), gst_event_new_reconfigure());

    // While paused no new picture flows: decode the shown one again at the new size.
    int shownWidth = 0, shownHeight = 0;
    if (TCapsPtr shown{pad ? gst_pad_get_current_caps(pad.get()) : nullptr}) {
        const GstStructure* st = gst_caps_get_structure(shown.get(), 0);
        gst_structure_get_int(st, "width", &shownWidth);
        gst_structure_get_int(st, "height", &shownHeight);
    }
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    if (shownWidth > 0 && (shownWidth != Width || shownHeight != Height) &&
        gst_element_get_state(Pipe(), &current, &pending, 0) == GST_STATE_CHANGE_SUCCESS &&
        current == GST_STATE_PAUSED) {
        gint64 pos = 0;
        if (gst_element_query_position(Pipe(), GST_FORMAT_TIME, &pos) && pos >= 0)
            Seek(FRate, pos, GST_SEEK_FLAG_ACCURATE);
    }
    return Expose();
}

THResult TGstGraph::GetAspectRatio(int32_t* AspectX, int32_t* AspectY) {
    if (FWidth <= 0 || FHeight <= 0)
        return E_FAIL;
    int64_t x = static_cast<int64_t>(FWidth) * FParN;
    int64_t y = static_cast<int64_t>(FHeight) * FParD;
    const int64_t g = std::gcd(x, y);
    *AspectX = static_cast<int32_t>(x / g);
    *AspectY = static_cast<int32_t>(y / g);
    return S_OK;
}

using TStartedGraph = std::shared_future<std::shared_ptr<TGstGraph>>;

// Builds a graph and starts opening FileName on it (the thread that runs it waits for
// GStreamer's set-up, if that is still under way).
std::shared_ptr<TGstGraph> StartGraph(const QString& FileName) {
    EnsureInit();
    VideoSinkFactory();
    auto graph = std::make_shared<TGstGraph>();
    if (!graph->Create())
        return nullptr;
    graph->StartOpen(FileName);
    return graph;
}

// The film PrepareGstEngine started opening, until the first factory takes it over.
struct TEarlyStart {
    std::mutex Lock;
    QString File; // absolute
    TStartedGraph Graph;
};

TEarlyStart& EarlyStart() {
    // Never destroyed: a graph nobody took is not torn down while the process ends.
    static auto* early = new TEarlyStart;
    return *early;
}

class TGstFactory final : public IMediaGraphFactory {
public:
    TGstFactory() {
        TEarlyStart& early = EarlyStart();
        std::lock_guard<std::mutex> lock(early.Lock);
        FStarted = std::exchange(early.Graph, {});
        FStartedFile = std::exchange(early.File, {});
    }
    ~TGstFactory() override {
        // A graph started for a film nobody opened goes with the factory.
        if (FStarted.valid())
            FStarted.get();
    }
    THResult CreateGraph(std::shared_ptr<IMediaGraph>* Graph) override {
        if (FStarted.valid()) {
            auto started = std::exchange(FStarted, {}).get();
            FStartedFile.clear();
            if (started) {
                *Graph = std::move(started);
                return S_OK;
            }
        }
        EnsureInit();
        auto graph = std::make_shared<TGstGraph>();
        if (!graph->Create())
            return E_FAIL;
        *Graph = graph;
        return S_OK;
    }
    void PrepareOpen(const QString& FileName) override {
        const QString file = QFileInfo(FileName).absoluteFilePath();
        if (FStarted.valid() && file == FStartedFile)
            return; // already under way
        if (FStarted.valid())
            FStarted.get(); // the other film goes
        // Loading the plug-ins, building the pipeline and starting its change to paused
        // take tens of milliseconds: they are done on a thread of their own, and the next
        // CreateGraph waits for them only if they are not done yet.
        FStarted = std::async(std::launch::async, [FileName] { return StartGraph(FileName); }).share();
        FStartedFile = file;
    }

private:
    TStartedGraph FStarted; // the graph PrepareOpen started, for the next CreateGraph
    QString FStartedFile;
};

} // namespace

} // namespace GstGraph

std::shared_ptr<IMediaGraphFactory> CreateGstMediaGraphFactory() {
    // The engine is made ready with the frame, so that opening the first film does not
    // also pay for loading GStreamer's registry and trying the video sinks.
    GstGraph::EnsureInit();
    GstGraph::VideoSinkFactory();
    return std::make_shared<GstGraph::TGstFactory>();
}

void PrepareGstEngine(const QString& FilmToOpen) {
    // Both set-up steps are once per process and thread-safe: whoever comes second waits
    // for the first. The thread is done within tens of milliseconds, or, with a film,
    // once its opening is under way.
    if (FilmToOpen.isEmpty()) {
        std::thread([] {
            GstGraph::EnsureInit();
            GstGraph::VideoSinkFactory();
        }).detach();
        return;
    }
    std::packaged_task<std::shared_ptr<GstGraph::TGstGraph>()> task(
        [FilmToOpen] { return GstGraph::StartGraph(FilmToOpen); });
    {
        GstGraph::TEarlyStart& early = GstGraph::EarlyStart();
        std::lock_guard<std::mutex> lock(early.Lock);
        early.File = QFileInfo(FilmToOpen).absoluteFilePath();
        early.Graph = task.get_future().share();
    }
    std::thread(std::move(task)).detach();
}

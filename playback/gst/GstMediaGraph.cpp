// The media graph on GStreamer's playbin: one pipeline plays one file.
//
// Threads: the interfaces are called on the UI thread. The bus sync handler runs on
// GStreamer's streaming threads; it never touches Qt widgets. It answers the video
// sink's request for a window handle, records what RenderFile needs (errors, missing
// decoders) and queues the end-of-stream and error messages for GetEvent, posting the
// notification event to the frame. FLock guards everything the two sides share.
#include "playback/MediaGraph.h"
#include "playback/gst/GstFilters.h"
#include "playback/gst/GstHandles.h"
#include "playback/gst/GstTracks.h"

#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <numeric>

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

THResult MapChange(GstStateChangeReturn R) {
    switch (R) {
    case GST_STATE_CHANGE_SUCCESS:
    case GST_STATE_CHANGE_NO_PREROLL: return S_OK;
    case GST_STATE_CHANGE_ASYNC: return S_FALSE;
    default: return E_FAIL;
    }
}

class TGstGraph final : public IGraphBuilder,
                        public IMediaControl,
                        public IMediaEventEx,
                        public IMediaPosition,
                        public IMediaSeeking,
                        public IBasicAudio,
                        public IVideoWindow,
                        public IBasicVideo2,
                        public std::enable_shared_from_this<TGstGraph> {
public:
    bool Create();
    ~TGstGraph() override;

    // ---- IGraphBuilder ----
    std::shared_ptr<IMediaControl> QueryMediaControl() override { return Share<IMediaControl>(); }
    std::shared_ptr<IMediaEventEx> QueryMediaEvent() override { return Share<IMediaEventEx>(); }
    std::shared_ptr<IMediaPosition> QueryMediaPosition() override {
        return Share<IMediaPosition>();
    }
    std::shared_ptr<IMediaSeeking> QueryMediaSeeking() override { return Share<IMediaSeeking>(); }
    std::shared_ptr<IBasicAudio> QueryBasicAudio() override {
        return FHasAudio ? Share<IBasicAudio>() : nullptr;
    }
    std::shared_ptr<IVideoWindow> QueryVideoWindow() override {
        return FHasVideo ? Share<IVideoWindow>() : nullptr;
    }
    std::shared_ptr<IBasicVideo> QueryBasicVideo() override {
        return FHasVideo ? Share<IBasicVideo2>() : nullptr;
    }
    std::shared_ptr<IBasicVideo2> QueryBasicVideo2() override {
        return FHasVideo ? Share<IBasicVideo2>() : nullptr;
    }
    std::shared_ptr<IMediaTracks> QueryMediaTracks() override;
    void SetVideoWindowHint(WId Owner) override { FHint = Owner; }
    THResult RenderFile(const QString& FileName) override;
    THResult EnumFilters(std::shared_ptr<IEnumFilters>* Filters) override;
    THResult FindFilterByName(const QString& Name, std::shared_ptr<IBaseFilter>* Filter) override;
    // A playbin chooses and links its renderers itself; the graph is not edited by hand.
    THResult AddFilter(const std::shared_ptr<IBaseFilter>&, const QString&) override {
        return E_NOTIMPL;
    }
    THResult RemoveFilter(const std::shared_ptr<IBaseFilter>&) override { return E_NOTIMPL; }
    THResult Disconnect(const std::shared_ptr<IPin>&) override { return E_NOTIMPL; }
    THResult ConnectDirect(const std::shared_ptr<IPin>&, const std::shared_ptr<IPin>&) override {
        return E_NOTIMPL;
    }

    // ---- IMediaControl ----
    THResult Run() override { return MapChange(gst_element_set_state(Pipe(), GST_STATE_PLAYING)); }
    THResult Pause() override { return MapChange(gst_element_set_state(Pipe(), GST_STATE_PAUSED)); }
    // Stopped is READY: the devices are released and the next run starts from the top.
    THResult Stop() override { return MapChange(gst_element_set_state(Pipe(), GST_STATE_READY)); }
    THResult StopWhenReady() override { return Stop(); }
    THResult GetState(int32_t TimeoutMs, TFilterState* State) override;

    // ---- IMediaEventEx ----
    THResult SetNotifyWindow(QObject* Window, int Message, intptr_t) override;
    THResult GetEvent(int32_t* EventCode, intptr_t* Param1, intptr_t* Param2,
                      int32_t TimeoutMs) override;
    THResult FreeEventParams(int32_t, intptr_t, intptr_t) override { return S_OK; }

    // ---- IMediaPosition ----
    THResult get_CurrentPosition(double* Seconds) override;
    THResult put_CurrentPosition(double Seconds, TSeekAccuracy Accuracy) override;
    THResult get_Duration(double* Seconds) override;
    THResult get_Rate(double* Rate) override {
        if (!Rate)
            return E_POINTER;
        *Rate = FRate;
        return S_OK;
    }
    THResult put_Rate(double Rate) override;

    // ---- IMediaSeeking ----
    THResult IsFormatSupported(TTimeFormat Format) override;
    THResult SetTimeFormat(TTimeFormat Format) override {
        if (IsFormatSupported(Format) != S_OK)
            return E_INVALIDARG;
        FTimeFormat = Format;
        return S_OK;
    }
    THResult GetDuration(int64_t* Duration) override;

    // ---- IBasicAudio ----
    THResult put_Volume(int32_t Volume) override;
    THResult get_Volume(int32_t* Volume) override {
        if (!Volume)
            return E_POINTER;
        *Volume = FVolume;
        return S_OK;
    }

    // ---- IVideoWindow ----
    THResult put_Owner(WId Owner) override;
    THResult get_Owner(WId* Owner) override {
        if (!Owner)
            return E_POINTER;
        *Owner = FOwner;
        return S_OK;
    }
    THResult put_WindowStyle(int32_t) override { return S_OK; }
    THResult put_Visible(bool Visible) override {
        FVisible = Visible;
        return S_OK;
    }
    THResult SetWindowPosition(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override;
    THResult get_FullScreenMode(bool* FullScreen) override {
        if (!FullScreen)
            return E_POINTER;
        *FullScreen = false;
        return S_OK;
    }
    THResult HideCursor(bool Hide) override {
        FCursorHidden = Hide;
        return S_OK;
    }
    THResult IsCursorHidden(bool* Hidden) override {
        if (!Hidden)
            return E_POINTER;
        *Hidden = FCursorHidden;
        return S_OK;
    }
    THResult Expose() override;

    // ---- IBasicVideo2 ----
    THResult get_SourceWidth(int32_t* Width) override { return GiveSize(Width, FWidth); }
    THResult get_SourceHeight(int32_t* Height) override { return GiveSize(Height, FHeight); }
    THResult GetPreferredAspectRatio(int32_t* AspectX, int32_t* AspectY) override;

private:
    template <typename TInterface> std::shared_ptr<TInterface> Share() {
        return std::shared_ptr<TInterface>(shared_from_this(), static_cast<TInterface*>(this));
    }
    static THResult GiveSize(int32_t* Out, int Value) {
        if (!Out)
            return E_POINTER;
        if (Value <= 0)
            return E_FAIL;
        *Out = Value;
        return S_OK;
    }
    GstElement* Pipe() const { return FPipeline.get(); }
    static GstBusSyncReply SyncHandler(GstBus* Bus, GstMessage* Message, gpointer Self);
    void OnBusMessage(GstMessage* Message); // streaming threads
    void ReadStreams();
    bool Seek(double Rate, gint64 Position, GstSeekFlags Flags);

    TGstPtr<GstElement> FPipeline;
    TGstPtr<GstElement> FVideoSink;  // what playbin was given
    TGstPtr<GstElement> FRenderer;   // the element that draws, inside the bin
    TGstPtr<GstElement> FSizeFilter; // the picture size asked of the scaler, or null
    int FScaledWidth = 0, FScaledHeight = 0;

    std::mutex FLock; // guards the fields up to FMissingPlugin
    std::deque<TMessagePtr> FEvents;
    QObject* FNotifyWindow = nullptr;
    int FNotifyMessage = 0;
    TGstPtr<GstElement> FOverlay; // the sink that asked for a window handle
    bool FErrorSeen = false;
    bool FMissingPlugin = false;

    std::atomic<WId> FOwner{0};
    std::atomic<WId> FHint{0};

    // UI thread only.
    bool FHasVideo = false;
    bool FHasAudio = false;
    int FWidth = 0, FHeight = 0;
    int FParN = 1, FParD = 1;
    int FFpsN = 0, FFpsD = 1;
    double FRate = 1.0;
    TTimeFormat FTimeFormat = TTimeFormat::MediaTime;
    int32_t FVolume = 0;
    bool FVisible = true;
    bool FCursorHidden = false;
    QString FFileName;                    // of the last RenderFile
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
            GstElement* convert = gst_element_factory_make("videoconvert", "videoconvert");
            GstElement* scale = gst_element_factory_make("videoscale", "videoscale");
            GstElement* size = gst_element_factory_make("capsfilter", "videosize");
            if (convert && scale && size) {
                g_object_set(scale, "add-borders", FALSE, nullptr);
                // A new size must not fail a picture already on its way in the old one.
                gst_util_set_object_arg(G_OBJECT(size), "caps-change-mode", "delayed");
                gst_object_set_name(GST_OBJECT(video), "ximagesink");
                gst_bin_add_many(GST_BIN(bin), convert, scale, size, video, nullptr);
                gst_element_link_many(convert, scale, size, video, nullptr);
                TGstPtr<GstPad> target(gst_element_get_static_pad(convert, "sink"));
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
    // Falls back to a synchronised fake sink (with a warning) when no device opens.
    if (GstElement* audio = gst_element_factory_make("autoaudiosink", "audiosink"))
        g_object_set(playbin, "audio-sink", audio, nullptr);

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
    FNotifyWindow = nullptr;
}

GstBusSyncReply TGstGraph::SyncHandler(GstBus*, GstMessage* Message, gpointer Self) {
    static_cast<TGstGraph*>(Self)->OnBusMessage(Message);
    return GST_BUS_DROP;
}

void TGstGraph::OnBusMessage(GstMessage* Message) {
    switch (GST_MESSAGE_TYPE(Message)) {
    case GST_MESSAGE_ELEMENT:
        if (gst_is_video_overlay_prepare_window_handle_message(Message)) {
            GstElement* sink = GST_ELEMENT(GST_MESSAGE_SRC(Message));
            WId handle = FOwner.load();
            if (!handle)
                handle = FHint.load();
            {
                std::lock_guard<std::mutex> lock(FLock);
                FOverlay.reset(Ref(sink));
            }
            if (handle)
                gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), handle);
        } else if (gst_is_missing_plugin_message(Message)) {
            std::lock_guard<std::mutex> lock(FLock);
            FMissingPlugin = true;
        }
        break;
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_EOS: {
        std::lock_guard<std::mutex> lock(FLock);
        if (GST_MESSAGE_TYPE(Message) == GST_MESSAGE_ERROR)
            FErrorSeen = true;
        FEvents.emplace_back(gst_message_ref(Message));
        // Posted under the lock, so SetNotifyWindow(nullptr) cannot race with it.
        if (FNotifyWindow)
            QCoreApplication::postEvent(FNotifyWindow,
                                        new QEvent(static_cast<QEvent::Type>(FNotifyMessage)));
        break;
    }
    default: break; // warnings (a missing sound device) and the rest are not events
    }
}

THResult TGstGraph::RenderFile(const QString& FileName) {
    const QFileInfo info(FileName);
    if (!info.isFile())
        return VFW_E_NOT_FOUND;
    GError* raw = nullptr;
    TCharPtr uri(gst_filename_to_uri(info.absoluteFilePath().toUtf8().constData(), &raw));
    TErrorPtr error(raw);
    if (!uri)
        return VFW_E_NOT_FOUND;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FErrorSeen = false;
        FMissingPlugin = false;
        FEvents.clear();
    }
    gst_element_set_state(Pipe(), GST_STATE_NULL);
    FTracks.reset();
    FFileName = info.absoluteFilePath();
    g_object_set(Pipe(), "uri", uri.get(), nullptr);
    GstStateChangeReturn r = gst_element_set_state(Pipe(), GST_STATE_PAUSED);
    if (r == GST_STATE_CHANGE_ASYNC)
        r = gst_element_get_state(Pipe(), nullptr, nullptr, RenderTimeout);
    bool failed = r == GST_STATE_CHANGE_FAILURE || r == GST_STATE_CHANGE_ASYNC;
    bool partial = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        failed = failed || FErrorSeen;
        partial = FMissingPlugin;
        FEvents.clear(); // what the build reported is answered here, not as events
    }
    if (!failed)
        ReadStreams();
    if (!failed && !FHasVideo && !FHasAudio)
        failed = true;
    if (failed || partial) {
        gst_element_set_state(Pipe(), GST_STATE_NULL);
        FHasVideo = FHasAudio = false;
        return failed ? VFW_E_CANNOT_RENDER : VFW_S_PARTIAL_RENDER;
    }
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

std::shared_ptr<IMediaTracks> TGstGraph::QueryMediaTracks() {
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

THResult TGstGraph::EnumFilters(std::shared_ptr<IEnumFilters>* Filters) {
    if (!Filters)
        return E_POINTER;
    *Filters = std::make_shared<TGstEnumFilters>(CollectElements(Pipe()));
    return S_OK;
}

THResult TGstGraph::FindFilterByName(const QString& Name, std::shared_ptr<IBaseFilter>* Filter) {
    if (!Filter)
        return E_POINTER;
    Filter->reset();
    for (const auto& f : CollectElements(Pipe())) {
        TFilterInfo info;
        if (f->QueryFilterInfo(&info) == S_OK && info.Name == Name) {
            *Filter = f;
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

THResult TGstGraph::GetState(int32_t TimeoutMs, TFilterState* State) {
    if (!State)
        return E_POINTER;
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

THResult TGstGraph::SetNotifyWindow(QObject* Window, int Message, intptr_t) {
    std::lock_guard<std::mutex> lock(FLock);
    FNotifyWindow = Window;
    FNotifyMessage = Message;
    if (FNotifyWindow && !FEvents.empty())
        QCoreApplication::postEvent(FNotifyWindow,
                                    new QEvent(static_cast<QEvent::Type>(FNotifyMessage)));
    return S_OK;
}

THResult TGstGraph::GetEvent(int32_t* EventCode, intptr_t* Param1, intptr_t* Param2, int32_t) {
    if (!EventCode || !Param1 || !Param2)
        return E_POINTER;
    TMessagePtr message;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FEvents.empty())
            return VFW_E_NOT_FOUND;
        message = std::move(FEvents.front());
        FEvents.pop_front();
    }
    *Param1 = 0;
    *Param2 = 0;
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) {
        *EventCode = EC_COMPLETE;
    } else {
        *EventCode = EC_ERRORABORT;
        *Param1 = E_FAIL;
    }
    return S_OK;
}

THResult TGstGraph::get_CurrentPosition(double* Seconds) {
    if (!Seconds)
        return E_POINTER;
    gint64 pos = 0;
    if (!gst_element_query_position(Pipe(), GST_FORMAT_TIME, &pos) || pos < 0)
        return E_FAIL;
    *Seconds = static_cast<double>(pos) / GST_SECOND;
    return S_OK;
}

bool TGstGraph::Seek(double Rate, gint64 Position, GstSeekFlags Flags) {
    return gst_element_seek(Pipe(), Rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | Flags),
                            GST_SEEK_TYPE_SET, Position, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
}

THResult TGstGraph::put_CurrentPosition(double Seconds, TSeekAccuracy Accuracy) {
    // A time before the start means the start.
    const gint64 ns = Seconds > 0 ? static_cast<gint64>(std::llround(Seconds * GST_SECOND)) : 0;
    const GstSeekFlags flags = Accuracy == TSeekAccuracy::Precise
                                   ? GST_SEEK_FLAG_ACCURATE
                                   : GstSeekFlags(GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST);
    return Seek(FRate, ns, flags) ? S_OK : E_FAIL;
}

THResult TGstGraph::get_Duration(double* Seconds) {
    if (!Seconds)
        return E_POINTER;
    gint64 d = 0;
    if (!gst_element_query_duration(Pipe(), GST_FORMAT_TIME, &d) || d < 0)
        return E_FAIL;
    *Seconds = static_cast<double>(d) / GST_SECOND;
    return S_OK;
}

THResult TGstGraph::put_Rate(double Rate) {
    // Backward and absurd rates are not played.
    if (!(Rate > 0.0) || Rate > 64.0)
        return E_INVALIDARG;
    gint64 pos = 0;
    if (!gst_element_query_position(Pipe(), GST_FORMAT_TIME, &pos) || pos < 0)
        pos = 0;
    if (!Seek(Rate, pos, GST_SEEK_FLAG_ACCURATE))
        return E_FAIL;
    FRate = Rate;
    return S_OK;
}

THResult TGstGraph::IsFormatSupported(TTimeFormat Format) {
    if (Format == TTimeFormat::MediaTime)
        return S_OK;
    if (FHasVideo && FFpsN > 0)
        return S_OK;
    gint64 frames = 0;
    if (FVideoSink && gst_element_query_duration(FVideoSink.get(), GST_FORMAT_DEFAULT, &frames) &&
        frames > 0)
        return S_OK;
    return S_FALSE;
}

THResult TGstGraph::GetDuration(int64_t* Duration) {
    if (!Duration)
        return E_POINTER;
    gint64 ns = 0;
    const bool haveTime = gst_element_query_duration(Pipe(), GST_FORMAT_TIME, &ns) && ns >= 0;
    // With a frame rate in the video caps both durations describe the picture: the
    // frames of the pipeline's duration, and the time those frames take at that rate.
    // The pipeline's own duration is that of its longest stream (often the sound), so
    // dividing a frame count by it would give a rate slightly off the real one.
    if (haveTime && FFpsN > 0) {
        const int64_t frames =
            std::llround(static_cast<double>(ns) * FFpsN / (static_cast<double>(FFpsD) * GST_SECOND));
        if (FTimeFormat == TTimeFormat::Frame)
            *Duration = frames;
        else
            *Duration = std::llround(static_cast<double>(frames) * FFpsD * 10000000.0 / FFpsN);
        return S_OK;
    }
    if (FTimeFormat == TTimeFormat::MediaTime) {
        if (!haveTime)
            return E_FAIL;
        *Duration = ns / 100;
        return S_OK;
    }
    // Frames without a rate in the caps (variable rate): the demuxer's frame count.
    gint64 frames = 0;
    if (FVideoSink && gst_element_query_duration(FVideoSink.get(), GST_FORMAT_DEFAULT, &frames) &&
        frames > 0) {
        *Duration = frames;
        return S_OK;
    }
    return E_FAIL;
}

THResult TGstGraph::put_Volume(int32_t Volume) {
    if (Volume < -10000 || Volume > 0)
        return E_INVALIDARG;
    // Hundredths of a decibel to a linear amplitude factor; the bottom of the scale is
    // silence rather than -100 dB.
    const double linear = Volume <= -10000 ? 0.0 : std::pow(10.0, Volume / 2000.0);
    g_object_set(Pipe(), "volume", linear, nullptr);
    FVolume = Volume;
    return S_OK;
}

THResult TGstGraph::put_Owner(WId Owner) {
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

THResult TGstGraph::SetWindowPosition(int32_t, int32_t, int32_t Width, int32_t Height) {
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

THResult TGstGraph::GetPreferredAspectRatio(int32_t* AspectX, int32_t* AspectY) {
    if (!AspectX || !AspectY)
        return E_POINTER;
    if (FWidth <= 0 || FHeight <= 0)
        return E_FAIL;
    int64_t x = static_cast<int64_t>(FWidth) * FParN;
    int64_t y = static_cast<int64_t>(FHeight) * FParD;
    const int64_t g = std::gcd(x, y);
    *AspectX = static_cast<int32_t>(x / g);
    *AspectY = static_cast<int32_t>(y / g);
    return S_OK;
}

class TGstFactory final : public IMediaGraphFactory {
public:
    THResult CreateFilterGraph(std::shared_ptr<IGraphBuilder>* Graph) override {
        if (!Graph)
            return E_POINTER;
        EnsureInit();
        auto graph = std::make_shared<TGstGraph>();
        if (!graph->Create())
            return E_FAIL;
        *Graph = graph;
        return S_OK;
    }
    THResult CreateSystemDeviceEnum(std::shared_ptr<ICreateDevEnum>* Enum) override {
        if (!Enum)
            return E_POINTER;
        EnsureInit();
        *Enum = std::make_shared<TGstDevEnum>();
        return S_OK;
    }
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

#pragma once
// The program's own media graph: the operations and result codes the playback frame
// relies on, modelled on a filter graph (one graph plays one file). The frame's state
// logic is written only against these interfaces; playback/gst/ implements them on
// GStreamer's playbin and tests/support/FakeMediaGraph scripts them.
//
// Threads: every call is made on the UI thread. A graph may produce events on its own
// threads; it then posts the notification event given to IMediaEventEx::SetNotifyWindow
// and keeps the events queued until GetEvent takes them on the UI thread.
//
// Ownership: objects are handed out as std::shared_ptr ("references"). A companion
// interface of a graph (IMediaControl, IVideoWindow, ...) shares the graph's lifetime:
// holding any of them keeps the graph alive, releasing the last one frees it.
#include "playback/MediaTracks.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <memory>

// Result codes: zero and positive values are successes, negative values failures.
using THResult = int32_t;
constexpr THResult S_OK = 0;
constexpr THResult S_FALSE = 1;
// A state transition (or the seek that needs one) is still under way.
constexpr THResult VFW_S_STATE_INTERMEDIATE = 0x00040237;
// RenderFile built a graph but could not render every stream of the file.
constexpr THResult VFW_S_PARTIAL_RENDER = 0x00040242;
constexpr THResult E_FAIL = static_cast<THResult>(0x80004005u);
constexpr THResult E_NOTIMPL = static_cast<THResult>(0x80004001u);
constexpr THResult E_NOINTERFACE = static_cast<THResult>(0x80004002u);
constexpr THResult E_POINTER = static_cast<THResult>(0x80004003u);
constexpr THResult E_UNEXPECTED = static_cast<THResult>(0x8000FFFFu);
constexpr THResult E_INVALIDARG = static_cast<THResult>(0x80070057u);
constexpr THResult VFW_E_NOT_CONNECTED = static_cast<THResult>(0x80040209u);
constexpr THResult VFW_E_NOT_FOUND = static_cast<THResult>(0x80040216u);
constexpr THResult VFW_E_CANNOT_CONNECT = static_cast<THResult>(0x80040217u);
constexpr THResult VFW_E_CANNOT_RENDER = static_cast<THResult>(0x80040218u);
constexpr THResult VFW_E_UNSUPPORTED_STREAM = static_cast<THResult>(0x80040265u);

inline bool Succeeded(THResult Hr) { return Hr >= 0; }
inline bool Failed(THResult Hr) { return Hr < 0; }

// State reported by IMediaControl::GetState.
enum TFilterState : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

// Pin directions (the values are fixed: input 0, output 1).
enum TPinDirection : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Event codes of IMediaEventEx::GetEvent.
constexpr int32_t EC_COMPLETE = 1;   // every stream reached its end
constexpr int32_t EC_USERABORT = 2;
constexpr int32_t EC_ERRORABORT = 3; // the graph stopped on an error; Param1 is a THResult

// Time formats of IMediaSeeking.
enum class TTimeFormat { Frame, MediaTime }; // frames of the video, or 100 ns units

// How precisely IMediaPosition::put_CurrentPosition places the position.
enum class TSeekAccuracy {
    Precise, // exactly the requested time (decodes from the previous key frame)
    Fast     // the nearest key frame; used while the position slider is dragged
};

class IBaseFilter;
class IPin;

// Run, pause, stop and the state of the graph.
class IMediaControl {
public:
    virtual ~IMediaControl() = default;
    // S_OK when the graph is running at return, S_FALSE while it is still changing state
    // (GetState then reports VFW_S_STATE_INTERMEDIATE), a failure otherwise.
    virtual THResult Run() = 0;
    virtual THResult Pause() = 0;  // same result convention as Run
    virtual THResult Stop() = 0;   // same result convention as Run
    // Pauses, then stops once the graph has settled.
    virtual THResult StopWhenReady() = 0;
    // Waits up to TimeoutMs for a pending transition. VFW_S_STATE_INTERMEDIATE while a
    // transition is still under way (State then holds the target), S_OK with the settled
    // state, a failure when the last transition failed.
    virtual THResult GetState(int32_t TimeoutMs, TFilterState* State) = 0;
};

// Graph events (the end of the file, errors).
class IMediaEventEx {
public:
    virtual ~IMediaEventEx() = default;
    // Whenever events are queued, the graph posts a QEvent of type Message to Window
    // (QCoreApplication::postEvent, from any thread). A null Window stops notification.
    virtual THResult SetNotifyWindow(QObject* Window, int Message, intptr_t InstanceData) = 0;
    // Takes the oldest queued event: S_OK with its code and parameters, a failure
    // (E_ABORT-like, here VFW_E_NOT_FOUND) when none is queued within TimeoutMs.
    virtual THResult GetEvent(int32_t* EventCode, intptr_t* Param1, intptr_t* Param2,
                              int32_t TimeoutMs) = 0;
    virtual THResult FreeEventParams(int32_t EventCode, intptr_t Param1, intptr_t Param2) = 0;
};

// Position, duration and rate; times in seconds.
class IMediaPosition {
public:
    virtual ~IMediaPosition() = default;
    virtual THResult get_CurrentPosition(double* Seconds) = 0;
    // Starts the seek; GetState reports VFW_S_STATE_INTERMEDIATE until it has finished.
    // No clamping: the graph decides what a position outside the file means.
    virtual THResult put_CurrentPosition(double Seconds,
                                         TSeekAccuracy Accuracy = TSeekAccuracy::Precise) = 0;
    virtual THResult get_Duration(double* Seconds) = 0;
    virtual THResult get_Rate(double* Rate) = 0;
    virtual THResult put_Rate(double Rate) = 0; // rejects rates the graph cannot play
};

// Only used for the frame rate: the duration in frames and in 100 ns units.
class IMediaSeeking {
public:
    virtual ~IMediaSeeking() = default;
    virtual THResult IsFormatSupported(TTimeFormat Format) = 0; // S_OK or S_FALSE
    virtual THResult SetTimeFormat(TTimeFormat Format) = 0;
    virtual THResult GetDuration(int64_t* Duration) = 0; // in the current time format
};

// Volume in hundredths of a decibel: 0 is full volume, -10000 silence; values outside
// -10000..0 are rejected with E_INVALIDARG.
class IBasicAudio {
public:
    virtual ~IBasicAudio() = default;
    virtual THResult put_Volume(int32_t Volume) = 0;
    virtual THResult get_Volume(int32_t* Volume) = 0;
};

// The video's size and preferred aspect ratio, in pixels.
class IBasicVideo {
public:
    virtual ~IBasicVideo() = default;
    virtual THResult get_SourceWidth(int32_t* Width) = 0;
    virtual THResult get_SourceHeight(int32_t* Height) = 0;
};
class IBasicVideo2 : public IBasicVideo {
public:
    virtual THResult GetPreferredAspectRatio(int32_t* AspectX, int32_t* AspectY) = 0;
};

// The picture's window. Owner is the native window the picture is drawn into (the
// frame's video child widget); SetWindowPosition is the picture's rectangle inside it.
// The graph never touches Qt widgets: the frame moves and shows its own child.
class IVideoWindow {
public:
    virtual ~IVideoWindow() = default;
    virtual THResult put_Owner(WId Owner) = 0;   // 0 detaches the picture
    virtual THResult get_Owner(WId* Owner) = 0;
    virtual THResult put_WindowStyle(int32_t Style) = 0; // kept for the record only
    virtual THResult put_Visible(bool Visible) = 0;
    virtual THResult SetWindowPosition(int32_t Left, int32_t Top, int32_t Width,
                                       int32_t Height) = 0;
    virtual THResult get_FullScreenMode(bool* FullScreen) = 0;
    virtual THResult HideCursor(bool Hide) = 0;
    virtual THResult IsCursorHidden(bool* Hidden) = 0;
    // Redraws the last picture (after the owner was exposed or resized while paused).
    virtual THResult Expose() = 0;
};

// One property of a filter (a GObject property of a pipeline element), as plain data.
struct TFilterProperty {
    QString Name;        // the property's name ("volume")
    QString Nick;        // short human name
    QString Blurb;       // one-line description
    QString TypeName;    // the property's value type ("gdouble", "GstStreamVolumeFormat")
    QVariant Value;      // current value (bool, int, qlonglong, double, QString...);
                         // invalid when it could not be read
    QVariant Minimum, Maximum, Default; // numeric ranges when the type has them
    // Enumerations and flags: value and nick of each choice; Value then holds the int.
    QList<QPair<qlonglong, QString>> Choices;
    bool IsFlags = false;
    bool Readable = false;
    bool Writable = false;
    bool ConstructOnly = false; // can be set only while the element is created
};

// What the graph tells about one filter.
struct TFilterInfo {
    QString Name;        // the element's name in the pipeline, unique in the graph
    QString FactoryName; // the factory that made it ("avdec_h264"), empty for plain bins
    QString ClassName;   // factory class ("Codec/Decoder/Video") or the GType name
    QString LongName;    // factory long name, when known
    QString ParentName;  // name of the bin holding it, empty for the top of the graph
    int Depth = 0;       // 0 for the top element, 1 for its children, ...
    bool IsSource = false;
    bool IsSink = false;
    bool IsAudioRenderer = false;
};

// One stream connector of a filter.
struct TPinInfo {
    std::shared_ptr<IBaseFilter> Filter; // the filter owning the pin
    TPinDirection Direction = PINDIR_INPUT;
    QString Name;
};

class IPin {
public:
    virtual ~IPin() = default;
    virtual THResult QueryPinInfo(TPinInfo* Info) = 0;
    // The pin this one is connected to, VFW_E_NOT_CONNECTED when it is not connected.
    virtual THResult ConnectedTo(std::shared_ptr<IPin>* Pin) = 0;
};

// Enumerators hand out one object per Next: S_OK while there are more, S_FALSE at the
// end, a failure when the next object cannot be taken.
class IEnumPins {
public:
    virtual ~IEnumPins() = default;
    virtual THResult Reset() = 0;
    virtual THResult Next(std::shared_ptr<IPin>* Pin) = 0;
};

class IBaseFilter {
public:
    virtual ~IBaseFilter() = default;
    virtual THResult QueryFilterInfo(TFilterInfo* Info) = 0;
    virtual THResult EnumPins(std::shared_ptr<IEnumPins>* Pins) = 0;
    // Property pages: Count is the number of pages the filter offers (GStreamer: 1 when
    // the element has properties of its own beyond name and parent, else 0);
    // E_NOINTERFACE when it has none to show.
    virtual THResult GetPages(int* Count) = 0;
    // The filter's properties as plain data, and a setter for one of them (S_OK, or
    // E_INVALIDARG for an unknown, read-only or construct-only property or a value that
    // does not convert).
    virtual THResult GetProperties(QList<TFilterProperty>* Properties) = 0;
    virtual THResult SetProperty(const QString& Name, const QVariant& Value) = 0;
};

class IEnumFilters {
public:
    virtual ~IEnumFilters() = default;
    virtual THResult Reset() = 0;
    virtual THResult Next(std::shared_ptr<IBaseFilter>* Filter) = 0;
};

// The graph itself. The frame asks it for the companion interfaces; each Query gives
// nullptr when the graph does not offer that interface. IBasicAudio, IVideoWindow and
// IBasicVideo(2) are offered only once a file has been rendered with an audio or a video
// stream respectively (a GStreamer pipeline knows its streams only then).
class IGraphBuilder {
public:
    virtual ~IGraphBuilder() = default;

    virtual std::shared_ptr<IMediaControl> QueryMediaControl() = 0;
    virtual std::shared_ptr<IMediaEventEx> QueryMediaEvent() = 0;
    virtual std::shared_ptr<IMediaPosition> QueryMediaPosition() = 0;
    virtual std::shared_ptr<IMediaSeeking> QueryMediaSeeking() = 0;
    virtual std::shared_ptr<IBasicAudio> QueryBasicAudio() = 0;
    virtual std::shared_ptr<IVideoWindow> QueryVideoWindow() = 0;
    virtual std::shared_ptr<IBasicVideo> QueryBasicVideo() = 0;
    virtual std::shared_ptr<IBasicVideo2> QueryBasicVideo2() = 0;
    // The sound and subtitle tracks of the rendered file; nullptr when the graph cannot
    // tell them.
    virtual std::shared_ptr<IMediaTracks> QueryMediaTracks() { return nullptr; }

    // The native window the picture will be drawn into. A graph whose video renderer
    // needs its window while the file is being rendered (GStreamer asks for it during
    // preroll) takes it from here; put_Owner later confirms or changes it.
    virtual void SetVideoWindowHint(WId Owner) = 0;

    // Builds the graph for FileName and leaves it stopped. S_OK only when every stream
    // of the file can be played; VFW_S_PARTIAL_RENDER when some stream cannot; a
    // failure when the file cannot be opened or played at all. Blocks the caller.
    virtual THResult RenderFile(const QString& FileName) = 0;

    // Filters of the graph, in the graph's order (GStreamer: the pipeline's elements,
    // recursively, parents before their children).
    virtual THResult EnumFilters(std::shared_ptr<IEnumFilters>* Filters) = 0;
    // VFW_E_NOT_FOUND when no filter has that name.
    virtual THResult FindFilterByName(const QString& Name,
                                      std::shared_ptr<IBaseFilter>* Filter) = 0;

    // Graph editing. A GStreamer graph does not re-route its renderers and answers
    // E_NOTIMPL where it cannot edit.
    virtual THResult AddFilter(const std::shared_ptr<IBaseFilter>& Filter,
                               const QString& Name) = 0;
    virtual THResult RemoveFilter(const std::shared_ptr<IBaseFilter>& Filter) = 0;
    virtual THResult Disconnect(const std::shared_ptr<IPin>& Pin) = 0;
    virtual THResult ConnectDirect(const std::shared_ptr<IPin>& Out,
                                   const std::shared_ptr<IPin>& In) = 0;
};

// One audio renderer device (an entry of the system's audio output devices).
class IMoniker {
public:
    virtual ~IMoniker() = default;
    // Opens the device's description (its "property bag"); a failure when unreadable.
    virtual THResult BindToStorage() = 0;
    // The device's display name; only after BindToStorage succeeded.
    virtual THResult ReadFriendlyName(QString* Name) = 0;
    // Creates a renderer filter for the device.
    virtual THResult BindToObject(std::shared_ptr<IBaseFilter>* Filter) = 0;
};

class IEnumMoniker {
public:
    virtual ~IEnumMoniker() = default;
    virtual THResult Reset() = 0;
    virtual THResult Next(std::shared_ptr<IMoniker>* Moniker) = 0;
};

enum class TDeviceCategory { AudioRenderer };

// The system's device enumerator (GStreamer: a device monitor on Audio/Sink).
class ICreateDevEnum {
public:
    virtual ~ICreateDevEnum() = default;
    // S_OK with an enumerator, S_FALSE (and no enumerator) when the category is empty.
    virtual THResult CreateClassEnumerator(TDeviceCategory Category,
                                           std::shared_ptr<IEnumMoniker>* Enum) = 0;
};

// Creates graphs and device enumerators. The frame takes one at construction so that
// tests can substitute a scripted graph.
class IMediaGraphFactory {
public:
    virtual ~IMediaGraphFactory() = default;
    virtual THResult CreateFilterGraph(std::shared_ptr<IGraphBuilder>* Graph) = 0;
    virtual THResult CreateSystemDeviceEnum(std::shared_ptr<ICreateDevEnum>* Enum) = 0;
};

// The GStreamer factory (playback/gst). Initialises GStreamer (once per process) and
// chooses the video sink when it is created: xvimagesink when it opens on this display,
// else ximagesink behind a scaler (ZORVI_VIDEO_SINK names another factory).
std::shared_ptr<IMediaGraphFactory> CreateGstMediaGraphFactory();

// A short text for a result code, for messages and traces ("0x80004005").
QString ResultText(THResult Hr);

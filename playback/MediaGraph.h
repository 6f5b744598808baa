#pragma once
// The media engine the playback frame drives, in the shape of a media player back end:
// one graph opens and plays one file. The frame's state logic is written only against
// this interface; playback/gst/ implements it on GStreamer's playbin and
// tests/support/FakeMediaGraph scripts it.
//
// Threads: every call is made on the UI thread, and the event handler is called there
// too. A graph may notice events on its own threads; it queues them to the UI thread and
// drops them once the graph is released or the handler is cleared.
//
// Results: zero and positive values are successes, negative values failures. The frame's
// logic tells apart only the codes below.
#include "playback/MediaTracks.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

using THResult = int32_t;
constexpr THResult S_OK = 0;
// A transition (or the seek that needs one) started and is still under way; an empty
// list.
constexpr THResult S_FALSE = 1;
// GetState: the graph is still changing state; State holds the target.
constexpr THResult VFW_S_STATE_INTERMEDIATE = 0x00040237;
// Open: the file opened, but not every stream of it can be played.
constexpr THResult VFW_S_PARTIAL_RENDER = 0x00040242;
constexpr THResult E_FAIL = static_cast<THResult>(0x80004005u);

inline bool Succeeded(THResult Hr) { return Hr >= 0; }
inline bool Failed(THResult Hr) { return Hr < 0; }

// State reported by GetState.
enum TFilterState : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

// How precisely SetPosition places the position.
enum class TSeekAccuracy {
    Precise, // exactly the requested time (decodes from the previous key frame)
    Fast     // the nearest key frame; used while the position slider is dragged
};

// What a graph tells its owner: the end of the film, an error that stopped it, a
// warning that did not, or a plug-in the film needs and the system lacks.
struct TGraphEvent {
    enum TKind { EndOfStream, Error, Warning, MissingPlugin };
    TKind Kind = EndOfStream;
    // Error and Warning: the engine's own message ("Failed to parse YUV4MPEG frame");
    // MissingPlugin: what is missing ("Windows Media Video 9 decoder").
    QString Message;
    // The engine's debug text (which element, where), for the log; may be empty.
    QString Debug;
    // Error and Warning: the number of the language text that says what went wrong, in
    // the user's words, in place of Message (which is the engine's own English and goes
    // to the log); 0 when Message is all there is.
    int Text = 0;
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
    // Property pages the filter offers (GStreamer: 1 when the element has properties of
    // its own beyond name and parent, else 0).
    int Pages = 0;
};

// One audio output device of the system.
struct TAudioDevice {
    QString Name; // the device's display name, also what SetAudioDevice takes
};

class IMediaGraph {
public:
    virtual ~IMediaGraph() = default;

    // ---- Opening -------------------------------------------------------------------------
    // Builds the graph for FileName and leaves it paused on the first picture (not
    // running). S_OK when every stream can be played; VFW_S_PARTIAL_RENDER when some
    // stream cannot; a failure when the file cannot be opened or played at all. Blocks
    // the caller. LastError tells why whenever the result is not S_OK.
    virtual THResult Open(const QString& FileName) = 0;
    // The reason of the last Open that was not S_OK: a MissingPlugin event naming what is
    // missing, or an Error with the engine's words (empty Message: no reason known).
    virtual TGraphEvent LastError() const = 0;

    // ---- Transport -----------------------------------------------------------------------
    // S_OK when the graph is in the new state at return, S_FALSE while it is still
    // changing state (GetState then reports VFW_S_STATE_INTERMEDIATE), a failure
    // otherwise.
    virtual THResult Run() = 0;
    virtual THResult Pause() = 0;
    virtual THResult Stop() = 0;
    // Pauses, then stops once the graph has settled.
    virtual THResult StopWhenReady() = 0;
    // Waits up to TimeoutMs for a pending transition. VFW_S_STATE_INTERMEDIATE while a
    // transition is still under way (State then holds the target), S_OK with the settled
    // state, a failure when the last transition failed.
    virtual THResult GetState(int32_t TimeoutMs, TFilterState* State) = 0;

    // ---- Position, duration, rate (seconds) ----------------------------------------------
    virtual THResult GetPosition(double* Seconds) = 0;
    // Starts the seek; GetState reports VFW_S_STATE_INTERMEDIATE until it has finished.
    // No clamping: the graph decides what a position outside the file means.
    virtual THResult SetPosition(double Seconds, TSeekAccuracy Accuracy) = 0;
    virtual THResult GetDuration(double* Seconds) = 0;
    // Pictures per second of the video; a failure when the film has none or it is unknown.
    virtual THResult GetFrameRate(double* FramesPerSecond) = 0;
    virtual THResult GetRate(double* Rate) = 0;
    virtual THResult SetRate(double Rate) = 0; // rejects rates the graph cannot play

    // ---- Sound ---------------------------------------------------------------------------
    // Known once a file is open.
    virtual bool HasAudio() const = 0;
    // Volume in hundredths of a decibel: 0 is full volume, -10000 silence; values outside
    // -10000..0 are rejected.
    virtual THResult SetVolume(int32_t Volume) = 0;
    virtual THResult GetVolume(int32_t* Volume) = 0;
    // The system's audio output devices (GStreamer: a device monitor on Audio/Sink):
    // S_OK with the list, S_FALSE with an empty list, a failure when they cannot be
    // listed.
    virtual THResult GetAudioDevices(QList<TAudioDevice>* Devices) = 0;
    // Plays the sound of the open film on the device of that name from now on (GStreamer:
    // playbin's audio-sink); an empty name is the system's default output.
    virtual THResult SetAudioDevice(const QString& Name) = 0;

    // ---- Picture -------------------------------------------------------------------------
    virtual bool HasVideo() const = 0;
    // The video's size and preferred aspect ratio, in pixels.
    virtual THResult GetVideoSize(int32_t* Width, int32_t* Height) = 0;
    virtual THResult GetAspectRatio(int32_t* AspectX, int32_t* AspectY) = 0;
    // The native window the picture is drawn into (the frame's video child). Given before
    // Open it is used while the file opens (GStreamer asks for it during preroll); 0
    // detaches the picture. The graph never touches Qt widgets.
    virtual THResult SetVideoWindow(WId Owner) = 0;
    virtual THResult GetVideoWindow(WId* Owner) = 0;
    virtual THResult SetVideoVisible(bool Visible) = 0;
    // The picture's rectangle inside its window.
    virtual THResult SetVideoRectangle(int32_t Left, int32_t Top, int32_t Width,
                                       int32_t Height) = 0;
    virtual THResult GetFullScreenMode(bool* FullScreen) = 0;
    virtual THResult HideCursor(bool Hide) = 0;
    virtual THResult IsCursorHidden(bool* Hidden) = 0;
    // Redraws the last picture (after the window was exposed or resized while paused).
    virtual THResult Expose() = 0;

    // ---- Filters -------------------------------------------------------------------------
    // The graph's filters in its order (GStreamer: the pipeline's elements, recursively,
    // parents before their children).
    virtual THResult GetFilters(QList<TFilterInfo>* Filters) = 0;
    // The filter of that name; a failure when there is none.
    virtual THResult FindFilter(const QString& Name, TFilterInfo* Filter) = 0;
    virtual THResult GetFilterProperties(const QString& Filter,
                                         QList<TFilterProperty>* Properties) = 0;
    // A failure for an unknown filter, an unknown, read-only or construct-only property,
    // or a value that does not convert.
    virtual THResult SetFilterProperty(const QString& Filter, const QString& Property,
                                       const QVariant& Value) = 0;

    // ---- Tracks --------------------------------------------------------------------------
    // The film's sound and subtitle tracks, with what the main window's menus need
    // (default flags, picture or text subtitles, reading a text track out of the film);
    // nullptr when no film is open or the graph cannot tell them. Shares the graph's open film: valid until the next
    // Open or the graph's release.
    virtual std::shared_ptr<IMediaTracks> MediaTracks() { return nullptr; }

    // ---- Events --------------------------------------------------------------------------
    // Handler gets every event from now on, on the UI thread, in the order the graph saw
    // them; events the graph had already seen since Open come first. An empty Handler
    // stops the events.
    virtual void SetEventHandler(std::function<void(const TGraphEvent& Event)> Handler) = 0;
};

// Creates graphs. The frame takes one at construction so that tests can substitute a
// scripted graph.
class IMediaGraphFactory {
public:
    virtual ~IMediaGraphFactory() = default;
    virtual THResult CreateGraph(std::shared_ptr<IMediaGraph>* Graph) = 0;
    // Starts opening FileName at once, without waiting for it, on the graph the next
    // CreateGraph returns: that graph's Open of the same file then finishes the opening
    // instead of starting it, and nothing of the film is drawn before that Open (which
    // follows SetVideoWindow). Its Open of another file starts anew. A factory that
    // cannot do it ahead does nothing here.
    virtual void PrepareOpen(const QString& FileName) { (void)FileName; }
};

// The GStreamer factory (playback/gst). Initialises GStreamer (once per process) and
// chooses the video sink when it is created: xvimagesink when it opens on this display,
// else ximagesink behind a scaler (ZORVI_VIDEO_SINK names another factory).
std::shared_ptr<IMediaGraphFactory> CreateGstMediaGraphFactory();

// Starts that one-time set-up on a thread of its own, so that it overlaps the start of
// the program's windows; the first factory then finds it done (or waits for the rest).
// With FilmToOpen, that film starts opening too, as the first factory's PrepareOpen of it
// would (the factory takes it over).
void PrepareGstEngine(const QString& FilmToOpen = QString());

// A short text for a result code, for messages and the log ("0x80004005").
QString ResultText(THResult Hr);

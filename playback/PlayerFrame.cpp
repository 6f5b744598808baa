/*
 * Plays one film at a time by driving a media graph obtained from a factory and showing its
 * picture in a native child window. PlayMovieInWindow closes the old film, creates a graph, gives
 * it the window, opens the file and then sets up size, sound and events; CloseMovie stops the
 * graph and ReleaseGraph lets go of it. Transport calls give the graph an order and set FState
 * once it confirms, usually by polling through GraphWait. The end of the film or an error comes
 * back through OnGraphEvent, which releases the graph and then calls EndPlaying. Geometry runs
 * from the frame's size, less the text band, to the picture's rectangle.
 */
#include "playback/PlayerFrame.h"

#include "base/LogCategories.h"
#include "playback/FrameGeometry.h"

#include "dialogs/UserDialogs.h"
#include "settings/Languages.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QThread>

#include <chrono>
#include <cmath>

namespace {

// Time-out handed to each GetState call. The limit below is tested between calls, so a poll begun
// at 9900 ms that uses its whole time-out ends the wait at 10400 ms.
constexpr int GraphWaitPollMs = 500;
constexpr uint32_t GraphWaitLimitMs = 10000;
const char* const AudioDecoderName = "InterVideo Audio Decoder";

// The steady clock does not follow changes of the system time, so these cannot stretch or cut a
// wait. The cast keeps the low 32 bits, which wrap after about 49.7 days; compare two ticks only
// by their unsigned difference.
uint32_t SteadyTickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Shows the hourglass cursor for its lifetime.
class TWaitCursor {
public:
    // Override cursors need a GUI application, so without one nothing is pushed. FShown remembers
    // that, and the destructor pops exactly what was pushed; Qt stacks these cursors, so nested
    // instances work.
    explicit TWaitCursor(bool Show) : FShown(Show && qobject_cast<QGuiApplication*>(qApp)) {
        if (FShown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TWaitCursor() {
        if (FShown)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and pop somebody else's entry.
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool FShown;
};

// The native child the picture is drawn into. Qt must not paint over it; an expose asks
// the graph to redraw its last picture.
class TVideoHost final : public QWidget {
public:
    explicit TVideoHost(QWidget* Parent) : QWidget(Parent) {
        // Set before the native window is asked for, so that Qt gives a window to this widget
        // alone and leaves its ancestors as they are.
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_NativeWindow);
        // Goes together with the null paintEngine below: Qt then neither buffers this widget nor
        // paints on it.
        setAttribute(Qt::WA_PaintOnScreen);
        // Qt would otherwise erase the area before each paint event and the picture would flicker.
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, moves arrive only while a button is held down, and OnMouseMove would
        // miss the rest.
        setMouseTracking(true);
    }
    std::function<void()> OnExpose;
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (OnExpose)
            OnExpose();
    }
};

} // namespace

TDShowPlayerFrame::TDShowPlayerFrame(QWidget* Parent, std::shared_ptr<IMediaGraphFactory> Factory)
    : QWidget(Parent), FFactory(std::move(Factory)), FTickCount(SteadyTickCount) {
    if (!FFactory)
        FFactory = CreateGstMediaGraphFactory();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setMouseTracking(true);

    auto* host = new TVideoHost(this);
    // FHasVideo stays false until a file has been opened, so an expose during opening does not
    // reach the graph.
    host->OnExpose = [this] {
        if (FGraph && FHasVideo)
            FGraph->Expose();
    };
    // Brings the host's mouse moves and window changes to eventFilter, since the host covers the
    // frame and receives them first.
    host->installEventFilter(this);
    host->hide();
    FVideoHost = host;

    FlaText = new QLabel(this);
    FlaText->setAlignment(Qt::AlignCenter);
    // Subtitle text is shown as it is: markup-like text and "&" are not interpreted.
    FlaText->setTextFormat(Qt::PlainText);
    FlaText->setWordWrap(true);
    // The label sits on the frame's black band below the picture. It paints that black
    // itself: once the picture's native window exists, the label is a native window of
    // its own too, and a see-through native child would show whatever the screen held
    // there before (stale pixels of other windows) instead of the frame's background.
    FlaText->setAutoFillBackground(true);
    QPalette lp = FlaText->palette();
    lp.setColor(QPalette::Window, Qt::black);
    lp.setColor(QPalette::WindowText, Qt::white);
    FlaText->setPalette(lp);
    FlaText->setMouseTracking(true);
    // FTextLineHeight is read from this height a few lines below, so one text line starts out as
    // 32 pixels.
    FlaText->resize(FlaText->width(), 32);
    FlaText->setText(QString());
    FlaText->hide();
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(20);
    FlaText->setFont(font);
    FTextLinesCount = 1;
    FTextLineHeight = FlaText->height();
    FVolume = 100;
}

// Closing comes first, while the members and handlers that CloseMovie uses still exist. Removing a
// filter that was never installed does no harm.
TDShowPlayerFrame::~TDShowPlayerFrame() {
    CloseMovie();
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
}

// An empty function brings the steady clock back, so FTickCount can be called without a check.
void TDShowPlayerFrame::SetTickCount(std::function<uint32_t()> TickCount) {
    FTickCount = TickCount ? std::move(TickCount) : std::function<uint32_t()>(SteadyTickCount);
}

// ---- State -------------------------------------------------------------------------------

void TDShowPlayerFrame::SetState(TState Value) {
    // Stored before the handler runs, so a handler that asks for State() reads the new value.
    FState = Value;
    if (ChangedState)
        ChangedState(this);
}

// Returns the last answer of the graph. When the time runs out, Hr is still
// VFW_S_STATE_INTERMEDIATE, which is a success code; callers therefore compare with S_OK instead
// of using Succeeded.
TDShowPlayerFrame::TWaitResult TDShowPlayerFrame::GraphWait(int64_t StartTick) {
    TWaitResult r;
    // Without a graph the defaults go back: E_FAIL and State_Stopped.
    if (!FGraph)
        return r;
    // The 64-bit parameter leaves the negative range free to mean "now" while every 32-bit tick
    // stays a valid start. The difference taken below survives a wrap: from 4294967000 to 200 it
    // gives 496 ms.
    const uint32_t start = StartTick < 0 ? FTickCount() : static_cast<uint32_t>(StartTick);
    // The graph is asked at least once, even when a start shared with an earlier wait has already
    // used up the limit.
    do {
        TFilterState st = State_Stopped;
        r.Hr = FGraph->GetState(GraphWaitPollMs, &st);
        r.GraphState = st;
    } while (r.Hr == VFW_S_STATE_INTERMEDIATE &&
             static_cast<uint32_t>(FTickCount() - start) <= GraphWaitLimitMs);
    return r;
}

// ---- Opening and closing -----------------------------------------------------------------

bool TDShowPlayerFrame::SelectFiles(QStringList& List) {
    // Qt's filter form: the description, then the patterns in one bracket, separated
    // by blanks; the bracket is what the dialog shows and matches (whatever the case of
    // the names). "*" is every file, with or without an extension. The first row holds
    // every format the engine plays; each has a row of its own as well.
    struct TRow {
        // Number of the description, looked up with LangText when the filter string is built.
        int Id;
        const char* Patterns;
    };
    static const TRow rows[] = {
        {170, "*.MPG *.MPEG *.AVI *.MOV *.DAT *.ASF *.MKV *.MP4 *.M4V *.WEBM *.OGV *.TS *.M2TS "
              "*.MTS *.FLV *.WMV"},
        {171, "*.MPG *.MPEG"},
        {172, "*.AVI"},
        {173, "*.MOV"},
        {174, "*.DAT"},
        {175, "*.ASF"},
        {4401, "*.MKV"},
        {4402, "*.MP4 *.M4V"},
        {4403, "*.WEBM"},
        {4404, "*.OGV"},
        {4405, "*.TS *.M2TS *.MTS"},
        {4406, "*.FLV"},
        {4407, "*.WMV"},
        {176, "*"},
    };
    QStringList filters;
    for (const TRow& row : rows)
        filters << QStringLiteral("%1 (%2)").arg(LangText(row.Id), QString::fromLatin1(row.Patterns));
    // The folder of the films last opened, else that of the film open now.
    const QString dir = DialogStartFolder(
        {FLinkSettings ? FLinkSettings->FFilmPath : QString(),
         File_Name().isEmpty() ? QString() : QFileInfo(File_Name()).absolutePath()});
    const QStringList chosen =
        UserDialogs().OpenFileNames(this, QString(), dir, filters.join(QStringLiteral(";;")), true);
    // A cancelled dialog leaves both List and the stored film folder as they were.
    if (chosen.isEmpty())
        return false;
    List.clear();
    // Chosen files a, b, c become c, b, a. File_Name() takes the first entry, so the last one of
    // the dialog is the film that opens.
    for (auto it = chosen.crbegin(); it != chosen.crend(); ++it)
        List.append(QFileInfo(*it).absoluteFilePath());
    if (List.isEmpty())
        return false;
    const QString folder = QFileInfo(List.first()).absolutePath();
    // The folder is stored with a closing slash; a root such as "/" has one already and gets no
    // second.
    if (FLinkSettings && !folder.isEmpty())
        FLinkSettings->SetFilmPath(folder.endsWith(QLatin1Char('/')) ? folder
                                                                      : folder + QLatin1Char('/'));
    return true;
}

// Cancelling returns before CloseMovie, so the film that is open plays on. A confirmed choice is
// written straight into FFileNames, from where File_Name() reads it.
bool TDShowPlayerFrame::OpenFiles(int Mode) {
    if (!SelectFiles(FFileNames))
        return false;
    CloseMovie();
    return PlayMovieInWindow(File_Name(), Mode, true);
}

// Opens the first entry of FFileNames, which the owner can fill through FileNames().
bool TDShowPlayerFrame::LoadFile(int Mode) {
    CloseMovie();
    return PlayMovieInWindow(File_Name(), Mode, true);
}

// Leaves the frame's own graph and state untouched; only the factory hears of the file.
void TDShowPlayerFrame::PrepareFile(const QString& FileName) {
    // The same name PlayMovieInWindow opens.
    if (!FileName.isEmpty())
        FFactory->PrepareOpen(FileName.left(518));
}

namespace {

// Why a film could not be opened, for the user: a missing file says so, a missing
// plug-in names what is missing, anything else gives the engine's own words.
QString OpenFailureReason(const QString& FileName, const TGraphEvent& Error) {
    // Asked first, so that a missing file is named as such whatever the graph reported about it.
    if (!QFileInfo(FileName).isFile())
        return LangText(3302);
    // A missing plug-in without a message falls through to the more general reasons below.
    if (Error.Kind == TGraphEvent::MissingPlugin && !Error.Message.isEmpty())
        return LangText(3301).arg(Error.Message);
    // A text number that is not zero wins over the raw message; text 3306 is left for an error
    // that carries neither.
    if (Error.Text != 0)
        return LangText(Error.Text);
    if (!Error.Message.isEmpty())
        return Error.Message;
    return LangText(3306);
}

} // namespace

// Success with a picture does not mean that the film is running: the caller has to look at the
// state for that.
bool TDShowPlayerFrame::PlayMovieInWindow(const QString& FileName, int Mode, bool Hourglass) {
    CloseMovie();
    // Shown for the whole build whatever Hourglass says; that argument goes only to RunGraph.
    TWaitCursor cursor(true);
    SetState(stUninitialized);
    if (FLinkSettings && BeforeBuildGraph)
        BeforeBuildGraph();
    // Cut to the same length as in PrepareFile, so that both calls pass the graph side an
    // identical name.
    const QString name = FileName.left(518);

    std::shared_ptr<IMediaGraph> graph;
    if (Failed(FFactory->CreateGraph(&graph)) || !graph) {
        if (!name.isEmpty())
            ReportFilmError(name, LangText(3305), true);
        return false;
    }
    // Assigned before the file is opened, but FHasVideo is still false, so the ApplyVideoPosition
    // below only moves the host widget.
    FGraph = graph;

    // The picture's window is mapped before the file is opened, so that the first
    // picture, drawn while the graph prerolls, is seen at once.
    ApplyVideoPosition(GetVideoRect());
    FVideoHost->show();
    FlaText->raise(); // the label stays above the picture's native window
    graph->SetVideoWindow(FVideoHost->winId());
    // An empty name counts as not rendered: the graph exists, False is returned and no film error
    // is reported.
    const bool rendered = !name.isEmpty() && graph->Open(name) == S_OK;
    // A GStreamer pipeline knows whether it has audio and video only once it is open.
    FHasAudio = rendered && graph->HasAudio();
    FHasVideo = rendered && graph->HasVideo();
    FVideoWidth = 0;
    FVideoHeight = 0;
    // A film with sound only, or a failed one, must not leave an empty native window over the
    // frame.
    if (!rendered || !FHasVideo)
        FVideoHost->hide();
    if (!rendered) {
        if (!name.isEmpty())
            ReportFilmError(name, OpenFailureReason(name, graph->LastError()), true);
        return false;
    }

    // If the size cannot be read, it stays 0 by 0 and opening goes on.
    if (FHasVideo) {
        int32_t w = 0, h = 0;
        if (Succeeded(graph->GetVideoSize(&w, &h))) {
            FVideoWidth = w;
            FVideoHeight = h;
        }
    }
    FAspectX = 0;
    FAspectY = 0;
    int32_t x = 0, y = 0;
    if (FHasVideo && Succeeded(graph->GetAspectRatio(&x, &y))) {
        FAspectX = x;
        FAspectY = y;
    }

    // ReleaseGraph left FAudioDecoder empty, so it is set only if this graph holds the decoder.
    // Failing to move the sound to a WaveOut device is shown to the user but does not stop the
    // opening.
    if (FLinkSettings && FLinkSettings->FDetectAC3) {
        TFilterInfo decoder;
        if (Succeeded(graph->FindFilter(QString::fromLatin1(AudioDecoderName), &decoder)))
            FAudioDecoder = decoder.Name;
        if (!FAudioDecoder.isEmpty() && !ConnectInterVideoAudioDecoderToWaveOut())
            ShowEngineError(this, QStringLiteral("ConnectInterVideoAudioDecoderToWaveOut failed!!!"));
    }

    // The volume outlives the film, so each new graph has to be given it again. A film without
    // sound also ends up in the log line here and opens all the same.
    if (!SetAudioVolume(FVolume))
        qCDebug(lcPlayback) << "volume control disabled: the film's volume cannot be set";

    // The end of the file must reach the frame also for a film without a picture, or an
    // audio-only film would never end; so the events do not depend on the video.
    std::weak_ptr<IMediaGraph> weak = graph;
    // The handler captures a weak reference because the graph holds the handler: a shared one
    // would let the graph keep itself alive. It is set after the file is open, so failures of
    // opening are reported by the code above and not through OnGraphEvent.
    graph->SetEventHandler([this, weak](const TGraphEvent& Event) {
        // Events of a graph already released are stale.
        if (auto g = weak.lock(); g && g == FGraph)
            OnGraphEvent(Event);
    });
    // FHasVideo is now known, so this time the rectangle reaches the graph and not just the host
    // widget.
    if (FHasVideo) {
        graph->SetVideoWindow(FVideoHost->winId());
        ApplyVideoPosition(GetVideoRect());
        UpdateFilterList();
    }

    // Comes before RunGraph, so the owner sees the film as initialized first and then as playing.
    SetState(stInitialized);
    bool result = false;
    if (Mode == 0)
        result = true;
    else if (Mode == 1)
        result = RunGraph(Hourglass);
    // A film with a picture counts as opened even if it could not be started; it then stays
    // stInitialized and Play can try again. Without a picture, mode 1 returns what RunGraph
    // returned.
    if (FHasVideo)
        result = true;
    return result;
}

// Lets go of the graph without stopping it, waiting for it or changing FState; the callers do
// that. The picture size and aspect ratio also stay, and CloseMovie clears them.
void TDShowPlayerFrame::ReleaseGraph() {
    // The picture is detached while the graph still exists, so the graph no longer draws into a
    // window that is being hidden.
    if (FGraph && FHasVideo) {
        FGraph->SetVideoVisible(false);
        FGraph->SetVideoWindow(0);
    }
    FVideoHost->hide();
    FVideoHost->unsetCursor();
    // The picture's window and the label are native windows: where they were, the
    // screen keeps their last pixels (picture and subtitle fragments) until the frame
    // paints its black area again. The subtitle of the released film goes with it (the
    // main window's subtitle timer stops once nothing is loaded).
    SetText(QString());
    update();
    if (FlaText->isVisibleTo(this))
        FlaText->update();
    FFilterList.clear();
    // Others may hold the graph through Graph(), so it can outlive the reset below; without its
    // handler it no longer calls into this frame.
    if (FGraph)
        FGraph->SetEventHandler(nullptr);
    FGraph.reset();
    FHasVideo = false;
    FHasAudio = false;
    FAudioDecoder.clear();
    FWaveOutRenderer.clear();
}

// Works without a graph too and reports the state even then. The result of the wait is not used: a
// graph that fails to stop in time is released all the same.
void TDShowPlayerFrame::CloseMovie() {
    FFilterList.clear();
    if (FGraph) {
        FGraph->StopWhenReady();
        GraphWait();
    }
    ReleaseGraph();
    FVideoWidth = 0;
    FVideoHeight = 0;
    FAspectX = 0;
    FAspectY = 0;
    SetState(stUninitialized);
}

void TDShowPlayerFrame::ReportFilmError(const QString& FileName, const QString& Reason,
                                        bool Opening) {
    // Logged whether or not FilmError is set, so a failure leaves a trace without an owner.
    qCWarning(lcPlayback).noquote() << (Opening ? "cannot open" : "stopped by an error:")
                                    << FileName << "-" << Reason;
    if (FilmError)
        FilmError(this, FileName, Reason, Opening);
}

// Warnings and missing plug-ins are only logged and the film plays on. An error and the end of the
// stream share the path below the switch.
void TDShowPlayerFrame::OnGraphEvent(const TGraphEvent& Event) {
    switch (Event.Kind) {
    case TGraphEvent::Warning:
    case TGraphEvent::MissingPlugin:
        qCDebug(lcPlayback).noquote() << "engine:" << Event.Message << Event.Debug;
        return;
    case TGraphEvent::Error:
        // A graph that stopped on an error plays no further: it ends like a completed
        // film instead of leaving the frame "playing" a frozen picture, and the user is
        // told why.
        // GStreamer's own words stay in the log; the user reads ours.
        qCWarning(lcPlayback).noquote() << "engine error:" << Event.Message << Event.Debug;
        // The reason is chosen as in OpenFailureReason: the numbered text, else the graph's
        // message, else text 3306.
        ReportFilmError(File_Name(),
                        Event.Text != 0          ? LangText(Event.Text)
                        : Event.Message.isEmpty() ? LangText(3306)
                                                  : Event.Message,
                        false);
        break;
    case TGraphEvent::EndOfStream: break;
    }
    // The owner is told twice: stStopped while the graph is still there, then stUninitialized once
    // it is gone.
    SetState(stStopped);
    ReleaseGraph();
    SetState(stUninitialized);
    // The handler may open the next film; events of this graph are dropped from now on.
    if (EndPlaying)
        EndPlaying(this);
}

// ---- Transport ---------------------------------------------------------------------------

bool TDShowPlayerFrame::Play() {
    // A loaded film goes on from where it is. After its end the graph is gone, so Play opens
    // File_Name() afresh.
    if (FState != stUninitialized && FGraph)
        return RunGraph(true);
    return PlayMovieInWindow(File_Name(), 1, true);
}

bool TDShowPlayerFrame::Pause() {
    if (FState == stUninitialized || !FGraph)
        return false;
    // The answer to the order itself is not used; what counts is the state the graph settles in.
    // If that is not paused, FState keeps its old value.
    FGraph->Pause();
    const TWaitResult w = GraphWait();
    if (w.Hr == S_OK && w.GraphState == State_Paused) {
        SetState(stPaused);
        return true;
    }
    return false;
}

bool TDShowPlayerFrame::Stop(int StopMode) {
    if (FState == stUninitialized || !FGraph)
        return true;
    // The seek is sent even when pausing failed, but the result depends on the pause alone: w is
    // taken before SetPosition, which does a wait of its own.
    if (StopMode == smRewind) {
        FGraph->Pause();
        const TWaitResult w = GraphWait();
        SetPosition(false, 0.0);
        if (w.Hr == S_OK && w.GraphState == State_Paused) {
            SetState(stPaused);
            return true;
        }
        return false;
    }
    if (StopMode == smStop) {
        FGraph->Stop();
        if (GraphWait().Hr == S_OK) {
            SetState(stStopped);
            return true;
        }
        return false;
    }
    return false;
}

// Only stPlaying leads to a pause; from initialized, stopped or paused the graph is run. FState
// then follows what the graph reports, not what was asked of it.
bool TDShowPlayerFrame::PlayPause() {
    if (FState == stUninitialized || !FGraph)
        return false;
    if (FState == stPlaying)
        FGraph->Pause();
    else
        FGraph->Run();
    const TWaitResult w = GraphWait();
    if (w.Hr != S_OK)
        return false;
    if (w.GraphState == State_Running) {
        SetState(stPlaying);
        return true;
    }
    if (w.GraphState == State_Paused) {
        SetState(stPaused);
        return true;
    }
    return false;
}

// S_OK means the graph is running already. S_FALSE means the change is still under way, so the
// outcome is waited for. With any other answer FState stays as it was.
bool TDShowPlayerFrame::RunGraph(bool Hourglass) {
    if (!FGraph)
        return false;
    TWaitCursor cursor(Hourglass);
    const THResult hr = FGraph->Run();
    if (hr == S_OK) {
        SetState(stPlaying);
        return true;
    }
    if (hr == S_FALSE) {
        const TWaitResult w = GraphWait();
        if (w.Hr == S_OK && w.GraphState == State_Running) {
            SetState(stPlaying);
            return true;
        }
    }
    return false;
}

// With no graph there is nothing to wait for, which counts as settled.
bool TDShowPlayerFrame::WaitForGraphState(bool Hourglass) {
    if (!FGraph)
        return true;
    TWaitCursor cursor(Hourglass);
    return GraphWait().Hr == S_OK;
}

// Answers True whenever full screen cannot be established: nothing loaded, no picture or a failing
// query.
bool TDShowPlayerFrame::IsNotFullScreenMode() const {
    if (!IsLoaded() || !FGraph || !FHasVideo)
        return true;
    bool full = false;
    if (Failed(FGraph->GetFullScreenMode(&full)))
        return true;
    return !full;
}

// The host's cursor changes only after the graph has accepted, so a refusal leaves the pointer
// over the picture as it was.
bool TDShowPlayerFrame::HideCursor(bool Hide) {
    if (!FGraph || !FHasVideo)
        return false;
    if (FGraph->HideCursor(Hide) != S_OK)
        return false;
    if (Hide)
        FVideoHost->setCursor(Qt::BlankCursor);
    else
        FVideoHost->unsetCursor();
    return true;
}

bool TDShowPlayerFrame::IsCursorHidden() const {
    bool hidden = false;
    return FGraph && FHasVideo && FGraph->IsCursorHidden(&hidden) == S_OK && hidden;
}

// A click does nothing while no film is loaded, although Play itself would open File_Name() in
// that state.
void TDShowPlayerFrame::FrameClick() {
    switch (FState) {
    case stInitialized:
    case stStopped:
    case stPaused: Play(); break;
    case stPlaying: Pause(); break;
    case stUninitialized: break;
    }
}

// ---- Position, duration, rate, volume ----------------------------------------------------

double TDShowPlayerFrame::FilePosition() const {
    double s = 0.0;
    if (!IsLoaded() || !FGraph || Failed(FGraph->GetPosition(&s)))
        return 0.0;
    return s;
}

void TDShowPlayerFrame::SetFilePosition(double Seconds) { SetPosition(false, Seconds); }

void TDShowPlayerFrame::SetFilePositionFast(double Seconds) { SetPosition(true, Seconds); }

// The fast form asks for the state with a time-out of 0 and accepts a seek still under way, which
// suits dragging a slider. The precise form blocks until the graph has settled or the wait limit
// has passed.
bool TDShowPlayerFrame::SetPosition(bool Fast, double Seconds) {
    if (!IsLoaded() || !FGraph)
        return false;
    FGraph->SetPosition(Seconds, Fast ? TSeekAccuracy::Fast : TSeekAccuracy::Precise);
    if (Fast) {
        TFilterState st = State_Stopped;
        const THResult hr = FGraph->GetState(0, &st);
        return hr == S_OK || hr == VFW_S_STATE_INTERMEDIATE;
    }
    return GraphWait().Hr == S_OK;
}

// The sum is passed on without limits: at 3 s, a Delta of -10 asks the graph for -7 s.
void TDShowPlayerFrame::Seek(double Delta) { SetPosition(false, FilePosition() + Delta); }

// Position is written in either case. FLastPosition starts at -1.0, so the first call reports a
// change even at 0.0.
bool TDShowPlayerFrame::PositionChanged(double& Position) {
    Position = FilePosition();
    if (Position != FLastPosition) {
        FLastPosition = Position;
        return true;
    }
    return false;
}

double TDShowPlayerFrame::FileDuration() const {
    double s = 0.0;
    if (!IsLoaded() || !FGraph || Failed(FGraph->GetDuration(&s)))
        return 0.0;
    return s;
}

double TDShowPlayerFrame::FrameRate() const {
    double rate = 0.0;
    // Written as a negation so that NaN, which fails every comparison, is also turned into -1.0.
    if (!FGraph || Failed(FGraph->GetFrameRate(&rate)) || !(rate > 0.0))
        return -1.0;
    return rate;
}

double TDShowPlayerFrame::FrameSpeed() const {
    double rate = -1.0;
    if (!IsLoaded() || !FGraph || !FHasVideo || Failed(FGraph->GetRate(&rate)))
        return -1.0;
    return rate;
}

// A running graph is paused around the change of rate and then run again. FState is not touched,
// so ChangedState does not fire for this pause.
void TDShowPlayerFrame::SetFrameSpeed(double Value) {
    if (!IsLoaded() || !FGraph || !FHasVideo)
        return;
    // Both waits share one start, so together they last at most the wait limit.
    const uint32_t start = FTickCount();
    // The tick is unsigned, so in the 64-bit parameter it is never negative and is not mistaken
    // for "now".
    TWaitResult w = GraphWait(start);
    bool wasRunning = false;
    if (w.Hr == S_OK && w.GraphState == State_Running) {
        FGraph->Pause();
        GraphWait(start);
        wasRunning = true;
    }
    FGraph->SetRate(Value);
    if (wasRunning)
        FGraph->Run();
}

bool TDShowPlayerFrame::SetAudioVolume(int Percent) {
    if (Percent > 100)
        Percent = 100;
    // Kept before the graph is asked, so a volume set with no film open is applied by the next
    // PlayMovieInWindow.
    FVolume = Percent;
    if (!HasAudio())
        return false;
    // 100 gives 0, 75 gives -2500 (25 dB quieter) and 0 gives -10000.
    const int32_t value = -100 * (100 - Percent);
    if (FGraph->SetVolume(value) != S_OK)
        return false;
    qCDebug(lcPlayback) << "volume" << Percent << "%," << value << "hundredths of a dB";
    return true;
}

// ---- Events ------------------------------------------------------------------------------

bool TDShowPlayerFrame::event(QEvent* Event) {
    // The base class handles the event first, so ApplyAlign has the last word on the geometry.
    const bool handled = QWidget::event(Event);
    // At this moment parentWidget() is still the old parent; at ParentChange it is the new one.
    // The filter thus moves along with the frame.
    if (Event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    if (Event->type() == QEvent::ParentChange && FAlign == alClient) {
        if (parentWidget())
            parentWidget()->installEventFilter(this);
        ApplyAlign();
    }
    return handled;
}

// Watches two objects, the picture's host and, under client alignment, the parent. It only
// observes: the event is passed on to the base class in each case.
bool TDShowPlayerFrame::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FVideoHost) {
        if (Event->type() == QEvent::MouseMove && OnMouseMove) {
            const auto* me = static_cast<QMouseEvent*>(Event);
            // The host reports positions in its own coordinates, while OnMouseMove promises those
            // of the frame.
            const QPoint p = FVideoHost->mapTo(this, me->position().toPoint());
            OnMouseMove(this, p.x(), p.y());
        } else if (Event->type() == QEvent::WinIdChange && FGraph && FHasVideo) {
            // The picture's window was recreated: give the graph the new one.
            FGraph->SetVideoWindow(FVideoHost->winId());
        }
    } else if (Watched == parentWidget() && Event->type() == QEvent::Resize &&
               FAlign == alClient) {
        ApplyAlign();
    }
    return QWidget::eventFilter(Watched, Event);
}

// The picture is placed first because PlaceTextLabel, called by FrameResize, then places the label
// for the same new size.
void TDShowPlayerFrame::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    ApplyVideoPosition(GetVideoRect());
    FrameResize();
}

void TDShowPlayerFrame::mousePressEvent(QMouseEvent* Event) {
    FPressed = Event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(Event);
}

// A click needs the left button pressed on the frame and released inside it; dragging out before
// letting go cancels it.
void TDShowPlayerFrame::mouseReleaseEvent(QMouseEvent* Event) {
    const bool click = FPressed && Event->button() == Qt::LeftButton &&
                       rect().contains(Event->position().toPoint());
    // Cleared before FrameClick, whose handlers may run for a while or open another film.
    FPressed = false;
    if (click)
        FrameClick();
    QWidget::mouseReleaseEvent(Event);
}

void TDShowPlayerFrame::mouseMoveEvent(QMouseEvent* Event) {
    if (OnMouseMove) {
        const QPoint p = Event->position().toPoint();
        OnMouseMove(this, p.x(), p.y());
    }
    QWidget::mouseMoveEvent(Event);
}

void TDShowPlayerFrame::FrameResize() { PlaceTextLabel(false); }

// ---- Geometry ----------------------------------------------------------------------------

int TDShowPlayerFrame::TextBandHeight() const {
    // isVisibleTo also answers True while the frame itself is still hidden, so the band is
    // reserved before the window is first shown.
    if (!FlaText->isVisibleTo(this))
        return 0;
    // At least one line is reserved: counts of 0 and 1 both give 32 pixels at a line height of 32,
    // and 2 gives 64.
    return std::max(FTextLinesCount, 1) * FTextLineHeight;
}

void TDShowPlayerFrame::GetVideoRect(QRect& Rect) const {
    Rect = VideoRectAbove(ClientRect(), TextBandHeight());
}

QRect TDShowPlayerFrame::GetVideoRect() const {
    QRect r;
    GetVideoRect(r);
    return r;
}

void TDShowPlayerFrame::ApplyVideoPosition(const QRect& Rect) {
    // The host takes the rectangle in frame coordinates; the graph draws inside the host, so its
    // own rectangle starts at 0, 0.
    FVideoHost->setGeometry(Rect);
    if (FGraph && FHasVideo)
        FGraph->SetVideoRectangle(0, 0, Rect.width(), Rect.height());
}

// The window is handed over again only if the graph names a different one; the position is applied
// in either case.
void TDShowPlayerFrame::UpdateOnwerHandle() {
    const QRect r = GetVideoRect();
    if (FGraph && FHasVideo) {
        WId owner = 0;
        if (Succeeded(FGraph->GetVideoWindow(&owner)) && owner != FVideoHost->winId())
            FGraph->SetVideoWindow(FVideoHost->winId());
    }
    ApplyVideoPosition(r);
}

QRect TDShowPlayerFrame::ParentClientRect() const {
    if (AlignClientRect)
        return AlignClientRect();
    return parentWidget() ? parentWidget()->rect() : geometry();
}

// Only alClient moves the frame; the other alignments leave its geometry alone.
void TDShowPlayerFrame::ApplyAlign() {
    if (FAlign == alClient && parentWidget())
        setGeometry(ParentClientRect());
}

void TDShowPlayerFrame::SetAlign(TAlign Value) {
    // The filter is installed or removed only when alClient is entered or left, so setting the
    // same alignment twice changes nothing here.
    if (parentWidget()) {
        if (Value == alClient && FAlign != alClient)
            parentWidget()->installEventFilter(this);
        else if (Value != alClient && FAlign == alClient)
            parentWidget()->removeEventFilter(this);
    }
    // Must come before ApplyAlign, which reads FAlign.
    FAlign = Value;
    ApplyAlign();
}

void TDShowPlayerFrame::SetVideoBounds(int Left, int Top, int Width, int Height) {
    // Without this, the next resize of the parent would overwrite the explicit bounds.
    if (FAlign != alNone)
        SetAlign(alNone);
    if (FlaText->isVisibleTo(this)) {
        FTextAlign = alNone;
        SetText(QString());
    }
    setGeometry(Left, Top, Width, Height);
}

// A frame that starts at or right of the parent's left edge has its label docked at the bottom.
// One that sticks out to the left, or a forced call, gets computed bounds instead, since its own
// bottom band may lie partly outside the parent.
void TDShowPlayerFrame::PlaceTextLabel(bool Force) {
    if (x() >= 0 && !Force) {
        FTextAlign = alBottom;
        LayoutTextLabel();
        return;
    }
    FTextAlign = alNone;
    FlaText->setGeometry(TextLabelBounds(geometry(), GetVideoRect(), ClientRect()));
}

// The label keeps its height and takes the full width: in a frame 480 high, a label of 32 starts
// at y = 448.
void TDShowPlayerFrame::LayoutTextLabel() {
    if (FTextAlign != alBottom)
        return;
    const int h = FlaText->height();
    FlaText->setGeometry(0, height() - h, width(), h);
}

void TDShowPlayerFrame::ApplyZoom(const std::optional<QRect>& Bounds) {
    // Without bounds the frame stays as the caller left it, which after SetZoomMode or
    // SetZoomPercent means filling the parent.
    if (Bounds)
        SetVideoBounds(Bounds->x(), Bounds->y(), Bounds->width(), Bounds->height());
}

void TDShowPlayerFrame::SetZoomMode(int Mode) {
    const QSize video(FVideoWidth, FVideoHeight);
    // The frame first fills its parent, so that its client area is the box to fit.
    SetAlign(alClient);
    if (IsZoomModeApplied(Mode, video))
        ApplyZoom(ZoomModeBounds(Mode, video, ClientRect(), GetVideoRect()));
}

void TDShowPlayerFrame::SetZoomPercent(int Percent) {
    const QSize video(FVideoWidth, FVideoHeight);
    SetAlign(alClient);
    if (IsZoomPercentApplied(Percent, video))
        ApplyZoom(ZoomPercentBounds(Percent, video, ClientRect(), GetVideoRect()));
}

// An applied step starts from the present geometry, so the frame is not made to fill the parent
// first, unlike in the two methods above. A step that does not apply falls back to client
// alignment.
void TDShowPlayerFrame::ZoomBy(int Delta) {
    if (!IsZoomStepApplied(Delta, QSize(FVideoWidth, FVideoHeight))) {
        SetAlign(alClient);
        return;
    }
    ApplyZoom(ZoomByBounds(Delta, geometry()));
}

// ---- Audio renderer selection ------------------------------------------------------------

bool TDShowPlayerFrame::ContainsWaveOut(const QString& Name) {
    static const char Wanted[] = "WAVEOUT";
    const int n = 7;
    if (Name.size() < n)
        return false;
    // The bound keeps Name[i + k] inside the string: a name of 9 characters is tried from
    // positions 0, 1 and 2.
    for (int i = 0; i + n <= Name.size(); ++i) {
        int k = 0;
        while (k < n) {
            QChar c = Name[i + k];
            char16_t u = c.unicode();
            // Only a to z are folded, so the result does not depend on the locale.
            if (u >= 'a' && u <= 'z')
                u = static_cast<char16_t>(u - 'a' + 'A');
            if (u != static_cast<char16_t>(Wanted[k]))
                break;
            ++k;
        }
        if (k == n)
            return true;
    }
    return false;
}

// Only picks a name and stores it; the caller hands it to the graph. A device chosen earlier is
// kept until ReleaseGraph or a failed connection clears it.
bool TDShowPlayerFrame::CreateWaveOutRenderer() {
    if (!FWaveOutRenderer.isEmpty())
        return true;
    if (!FGraph)
        return false;
    QList<TAudioDevice> devices;
    if (FGraph->GetAudioDevices(&devices) != S_OK) {
        ShowEngineError(this, QStringLiteral("Cannot create enumerator of AudioRebderCategory"));
        return false;
    }
    for (const TAudioDevice& device : devices)
        if (ContainsWaveOut(device.Name)) {
            FWaveOutRenderer = device.Name;
            break;
        }
    if (FWaveOutRenderer.isEmpty()) {
        ShowEngineError(this, QStringLiteral("Cannot create Wave Audio filter!"));
        return false;
    }
    return true;
}

bool TDShowPlayerFrame::ConnectInterVideoAudioDecoderToWaveOut() {
    if (!FGraph || FAudioDecoder.isEmpty())
        return false;
    // A stored device means an earlier call connected it or CreateWaveOutRenderer chose it; the
    // graph is not asked again.
    if (!FWaveOutRenderer.isEmpty())
        return true;
    CreateWaveOutRenderer();
    if (FWaveOutRenderer.isEmpty())
        return false;
    if (FGraph->SetAudioDevice(FWaveOutRenderer) == S_OK)
        return true;
    ShowEngineError(this, QStringLiteral("Cannot connect Wave Audio renderer"));
    // Cleared so that IsDecoderOnWaveOut does not claim a connection and a later call can try
    // again.
    FWaveOutRenderer.clear();
    return false;
}

// ---- Filter list and property pages ------------------------------------------------------

bool TDShowPlayerFrame::UpdateFilterList() {
    // Emptied first, so a failure leaves an empty list and not the filters of an earlier graph.
    FFilterList.clear();
    if (!FGraph)
        return false;
    QList<TFilterInfo> filters;
    const THResult hr = FGraph->GetFilters(&filters);
    if (Failed(hr)) {
        qCDebug(lcPlayback) << "the filters cannot be listed:" << ResultText(hr);
        return false;
    }
    // Names are cut to 128 characters and a negative page count is stored as 0.
    for (const TFilterInfo& info : filters)
        FFilterList.append({info.Name.left(128), std::max(info.Pages, 0)});
    return true;
}

bool TDShowPlayerFrame::ShowFilterProperties(const QString& FilterName, QWidget* OwnerWindow) {
    if (!FGraph)
        return false;
    TFilterInfo filter;
    if (Failed(FGraph->FindFilter(FilterName.left(1023), &filter)))
        return false;
    if (filter.Pages <= 0) {
        qCDebug(lcPlayback) << "the filter" << FilterName << "has no property pages";
        return false;
    }
    // The hook gets the name as the graph reported it, while the caption shows the name the caller
    // asked for.
    if (ShowPropertyFrame)
        ShowPropertyFrame(FGraph, filter.Name, QStringLiteral("Własności: ") + FilterName,
                          OwnerWindow);
    return false;
}

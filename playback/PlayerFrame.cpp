#include "playback/PlayerFrame.h"

#include "controls/UserDialogs.h"
#include "settings/Languages.h"
#include "shell/TraceUnit.h"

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

constexpr int GraphWaitPollMs = 500;
constexpr uint32_t GraphWaitLimitMs = 10000;
const char* const AudioDecoderName = "InterVideo Audio Decoder";

// Rounds to the nearest integer, halves to the even neighbour.
int Round(double X) { return static_cast<int>(std::lrint(X)); }

uint32_t SteadyTickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Shows the hourglass cursor for its lifetime.
class TWaitCursor {
public:
    explicit TWaitCursor(bool Show) : FShown(Show && qobject_cast<QGuiApplication*>(qApp)) {
        if (FShown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TWaitCursor() {
        if (FShown)
            QGuiApplication::restoreOverrideCursor();
    }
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
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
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
    host->OnExpose = [this] {
        if (FVideoWindow)
            FVideoWindow->Expose();
    };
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

TDShowPlayerFrame::~TDShowPlayerFrame() {
    CloseMovie();
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
}

void TDShowPlayerFrame::SetTickCount(std::function<uint32_t()> TickCount) {
    FTickCount = TickCount ? std::move(TickCount) : std::function<uint32_t()>(SteadyTickCount);
}

// ---- State -------------------------------------------------------------------------------

void TDShowPlayerFrame::SetState(TState Value) {
    FState = Value;
    if (ChangedState)
        ChangedState(this);
}

TDShowPlayerFrame::TWaitResult TDShowPlayerFrame::GraphWait(int64_t StartTick) {
    TWaitResult r;
    if (!FMediaControl)
        return r;
    const uint32_t start = StartTick < 0 ? FTickCount() : static_cast<uint32_t>(StartTick);
    do {
        TFilterState st = State_Stopped;
        r.Hr = FMediaControl->GetState(GraphWaitPollMs, &st);
        r.GraphState = st;
    } while (r.Hr == VFW_S_STATE_INTERMEDIATE &&
             static_cast<uint32_t>(FTickCount() - start) <= GraphWaitLimitMs);
    return r;
}

// ---- Opening and closing -----------------------------------------------------------------

bool TDShowPlayerFrame::SelectFiles(QStringList& List) {
    // Qt's filter form: the description, then the patterns in one bracket, separated
    // by blanks; the bracket is what the dialog shows and matches (whatever the case of
    // the names). "*" is every file, with or without an extension.
    struct TRow {
        int Id;
        const char* Patterns;
    };
    static const TRow rows[] = {
        {170, "*.MPG *.MPEG *.AVI *.MOV *.DAT *.ASF"},
        {171, "*.MPG *.MPEG"},
        {172, "*.AVI"},
        {173, "*.MOV"},
        {174, "*.DAT"},
        {175, "*.ASF"},
        {176, "*"},
    };
    QStringList filters;
    for (const TRow& row : rows)
        filters << QStringLiteral("%1 (%2)").arg(LangText(row.Id), QString::fromLatin1(row.Patterns));
    const QString dir = FLinkSettings ? FLinkSettings->FFilmPath : QString();
    const QStringList chosen =
        UserDialogs().OpenFileNames(this, QString(), dir, filters.join(QStringLiteral(";;")), true);
    if (chosen.isEmpty())
        return false;
    List.clear();
    for (auto it = chosen.crbegin(); it != chosen.crend(); ++it)
        List.append(QFileInfo(*it).absoluteFilePath());
    if (List.isEmpty())
        return false;
    const QString folder = QFileInfo(List.first()).absolutePath();
    if (FLinkSettings && !folder.isEmpty())
        FLinkSettings->SetFilmPath(folder.endsWith(QLatin1Char('/')) ? folder
                                                                      : folder + QLatin1Char('/'));
    return true;
}

bool TDShowPlayerFrame::OpenFiles(int Mode) {
    if (!SelectFiles(FFileNames))
        return false;
    CloseMovie();
    return PlayMovieInWindow(File_Name(), Mode, true);
}

bool TDShowPlayerFrame::LoadFile(int Mode) {
    CloseMovie();
    return PlayMovieInWindow(File_Name(), Mode, true);
}

bool TDShowPlayerFrame::PlayMovieInWindow(const QString& FileName, int Mode, bool Hourglass) {
    CloseMovie();
    TWaitCursor cursor(true);
    SetState(stUninitialized);
    if (FLinkSettings && BeforeBuildGraph)
        BeforeBuildGraph();
    const QString name = FileName.left(518);

    std::shared_ptr<IGraphBuilder> graph;
    if (Failed(FFactory->CreateFilterGraph(&graph)) || !graph)
        return false;
    FGraphBuilder = graph;
    FMediaControl = graph->QueryMediaControl();
    FMediaEvent = graph->QueryMediaEvent();
    FMediaPosition = graph->QueryMediaPosition();
    FMediaSeeking = graph->QueryMediaSeeking();

    // The picture's window is mapped before the file is rendered, so that the first
    // picture, drawn while the graph prerolls, is seen at once.
    ApplyVideoPosition(GetVideoRect());
    FVideoHost->show();
    FlaText->raise(); // the label stays above the picture's native window
    graph->SetVideoWindowHint(FVideoHost->winId());
    const bool rendered = !name.isEmpty() && graph->RenderFile(name) == S_OK;
    // A GStreamer pipeline knows whether it has audio and video only once it is rendered.
    FBasicAudio = graph->QueryBasicAudio();
    FVideoWindow = graph->QueryVideoWindow();
    FVideoWidth = 0;
    FVideoHeight = 0;
    if (!rendered || !FVideoWindow)
        FVideoHost->hide();
    if (!rendered)
        return false;

    if (auto video = graph->QueryBasicVideo()) {
        int32_t v = 0;
        if (Succeeded(video->get_SourceWidth(&v)))
            FVideoWidth = v;
        if (Succeeded(video->get_SourceHeight(&v)))
            FVideoHeight = v;
    }
    FAspectX = 0;
    FAspectY = 0;
    if (auto video2 = graph->QueryBasicVideo2()) {
        int32_t x = 0, y = 0;
        if (Succeeded(video2->GetPreferredAspectRatio(&x, &y))) {
            FAspectX = x;
            FAspectY = y;
        }
    }

    if (FLinkSettings && FLinkSettings->FDetectAC3) {
        std::shared_ptr<IBaseFilter> decoder;
        if (Succeeded(graph->FindFilterByName(QString::fromLatin1(AudioDecoderName), &decoder)))
            FAudioDecoder = decoder;
        if (FAudioDecoder && !ConnectInterVideoAudioDecoderToWaveOut())
            ShowEngineError(this, QStringLiteral("ConnectInterVideoAudioDecoderToWaveOut failed!!!"));
    }

    if (!SetAudioVolume(FVolume))
        Trace::Text("[TDShowPlayerFrame.PlayMovieInWindow] DirectSound volume control disabled "
                    "(SetAudioVolume failed)");

    // The end of the file must reach the frame also for a film without a picture, or an
    // audio-only film would never end; so notification does not depend on the video.
    if (FMediaEvent)
        FMediaEvent->SetNotifyWindow(this, WM_GRAPHNOTIFY, 0);
    if (FVideoWindow) {
        FVideoWindow->put_Owner(FVideoHost->winId());
        FVideoWindow->put_WindowStyle(WS_CHILD_CLIPSIBLINGS_CLIPCHILDREN);
        ApplyVideoPosition(GetVideoRect());
        UpdateFilterList();
    }

    SetState(stInitialized);
    bool result = false;
    if (Mode == 0)
        result = true;
    else if (Mode == 1)
        result = RunGraph(Hourglass);
    if (FVideoWindow)
        result = true;
    return result;
}

void TDShowPlayerFrame::ReleaseGraph() {
    if (FVideoWindow) {
        FVideoWindow->put_Visible(false);
        FVideoWindow->put_Owner(0);
        FVideoWindow.reset();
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
    if (FMediaEvent)
        FMediaEvent->SetNotifyWindow(nullptr, 0, 0);
    FBasicAudio.reset();
    FMediaSeeking.reset();
    FMediaPosition.reset();
    FGraphBuilder.reset();
    FMediaControl.reset();
    FMediaEvent.reset();
    FAudioDecoder.reset();
    FWaveOutRenderer.reset();
}

void TDShowPlayerFrame::CloseMovie() {
    FFilterList.clear();
    if (FMediaControl) {
        FMediaControl->StopWhenReady();
        GraphWait();
    }
    ReleaseGraph();
    FVideoWidth = 0;
    FVideoHeight = 0;
    FAspectX = 0;
    FAspectY = 0;
    SetState(stUninitialized);
}

void TDShowPlayerFrame::OnGraphNotify() {
    while (FMediaEvent) {
        int32_t code = 0;
        intptr_t p1 = 0, p2 = 0;
        if (FMediaEvent->GetEvent(&code, &p1, &p2, 0) != S_OK)
            break;
        FMediaEvent->FreeEventParams(code, p1, p2);
        // A graph that stopped on an error plays no further: it ends like a completed
        // film instead of leaving the frame "playing" a frozen picture.
        if (code == EC_ERRORABORT)
            Trace::Format("[TDShowPlayerFrame.WndProc] EC_ERRORABORT %x", static_cast<unsigned>(p1));
        else if (code != EC_COMPLETE)
            continue;
        SetState(stStopped);
        ReleaseGraph();
        SetState(stUninitialized);
        if (EndPlaying)
            EndPlaying(this);
        // The handler may already have opened the next film; its events get their own
        // notification.
        break;
    }
}

// ---- Transport ---------------------------------------------------------------------------

bool TDShowPlayerFrame::Play() {
    if (FState != stUninitialized && FMediaControl)
        return RunGraph(true);
    return PlayMovieInWindow(File_Name(), 1, true);
}

bool TDShowPlayerFrame::Pause() {
    if (FState == stUninitialized || !FMediaControl)
        return false;
    FMediaControl->Pause();
    const TWaitResult w = GraphWait();
    if (w.Hr == S_OK && w.GraphState == State_Paused) {
        SetState(stPaused);
        return true;
    }
    return false;
}

bool TDShowPlayerFrame::Stop(int StopMode) {
    if (FState == stUninitialized || !FMediaControl)
        return true;
    if (StopMode == smRewind) {
        FMediaControl->Pause();
        const TWaitResult w = GraphWait();
        SetPosition(false, 0.0);
        if (w.Hr == S_OK && w.GraphState == State_Paused) {
            SetState(stPaused);
            return true;
        }
        return false;
    }
    if (StopMode == smStop) {
        FMediaControl->Stop();
        if (GraphWait().Hr == S_OK) {
            SetState(stStopped);
            return true;
        }
        return false;
    }
    return false;
}

bool TDShowPlayerFrame::PlayPause() {
    if (FState == stUninitialized || !FMediaControl)
        return false;
    if (FState == stPlaying)
        FMediaControl->Pause();
    else
        FMediaControl->Run();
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

bool TDShowPlayerFrame::RunGraph(bool Hourglass) {
    if (!FMediaControl)
        return false;
    TWaitCursor cursor(Hourglass);
    const THResult hr = FMediaControl->Run();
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

bool TDShowPlayerFrame::WaitForGraphState(bool Hourglass) {
    if (!FMediaControl)
        return true;
    TWaitCursor cursor(Hourglass);
    return GraphWait().Hr == S_OK;
}

bool TDShowPlayerFrame::IsNotFullScreenMode() const {
    if (!IsLoaded() || !FVideoWindow)
        return true;
    bool full = false;
    if (Failed(FVideoWindow->get_FullScreenMode(&full)))
        return true;
    return !full;
}

bool TDShowPlayerFrame::HideCursor(bool Hide) {
    if (!FVideoWindow)
        return false;
    if (FVideoWindow->HideCursor(Hide) != S_OK)
        return false;
    if (Hide)
        FVideoHost->setCursor(Qt::BlankCursor);
    else
        FVideoHost->unsetCursor();
    return true;
}

bool TDShowPlayerFrame::IsCursorHidden() const {
    bool hidden = false;
    return FVideoWindow && FVideoWindow->IsCursorHidden(&hidden) == S_OK && hidden;
}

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
    if (!IsLoaded() || !FMediaPosition || Failed(FMediaPosition->get_CurrentPosition(&s)))
        return 0.0;
    return s;
}

void TDShowPlayerFrame::SetFilePosition(double Seconds) { SetPosition(false, Seconds); }

void TDShowPlayerFrame::SetFilePositionFast(double Seconds) { SetPosition(true, Seconds); }

bool TDShowPlayerFrame::SetPosition(bool Fast, double Seconds) {
    if (!IsLoaded() || !FMediaPosition)
        return false;
    FMediaPosition->put_CurrentPosition(Seconds,
                                        Fast ? TSeekAccuracy::Fast : TSeekAccuracy::Precise);
    if (Fast) {
        if (!FMediaControl)
            return false;
        TFilterState st = State_Stopped;
        const THResult hr = FMediaControl->GetState(0, &st);
        return hr == S_OK || hr == VFW_S_STATE_INTERMEDIATE;
    }
    return GraphWait().Hr == S_OK;
}

void TDShowPlayerFrame::Seek(double Delta) { SetPosition(false, FilePosition() + Delta); }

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
    if (!IsLoaded() || !FMediaPosition || Failed(FMediaPosition->get_Duration(&s)))
        return 0.0;
    return s;
}

double TDShowPlayerFrame::FrameRate() const {
    if (!FMediaSeeking)
        return -1.0;
    IMediaSeeking& s = *FMediaSeeking;
    int64_t frames = 0, mediaTime = 0;
    if (s.IsFormatSupported(TTimeFormat::Frame) != S_OK ||
        s.IsFormatSupported(TTimeFormat::MediaTime) != S_OK ||
        s.SetTimeFormat(TTimeFormat::Frame) != S_OK || s.GetDuration(&frames) != S_OK ||
        s.SetTimeFormat(TTimeFormat::MediaTime) != S_OK || s.GetDuration(&mediaTime) != S_OK)
        return -1.0;
    if (mediaTime == 0)
        return -1.0;
    return static_cast<double>(frames) / static_cast<double>(mediaTime) * 10000000.0;
}

double TDShowPlayerFrame::FrameSpeed() const {
    double rate = -1.0;
    if (!IsLoaded() || !FVideoWindow || !FMediaPosition || Failed(FMediaPosition->get_Rate(&rate)))
        return -1.0;
    return rate;
}

void TDShowPlayerFrame::SetFrameSpeed(double Value) {
    if (!IsLoaded() || !FVideoWindow || !FMediaControl || !FMediaPosition)
        return;
    // Both waits share one start, so together they last at most the wait limit.
    const uint32_t start = FTickCount();
    TWaitResult w = GraphWait(start);
    bool wasRunning = false;
    if (w.Hr == S_OK && w.GraphState == State_Running) {
        FMediaControl->Pause();
        GraphWait(start);
        wasRunning = true;
    }
    FMediaPosition->put_Rate(Value);
    if (wasRunning)
        FMediaControl->Run();
}

bool TDShowPlayerFrame::SetAudioVolume(int Percent) {
    if (Percent > 100)
        Percent = 100;
    FVolume = Percent;
    if (!FBasicAudio)
        return false;
    const int32_t value = -100 * (100 - Percent);
    if (FBasicAudio->put_Volume(value) != S_OK)
        return false;
    Trace::Format("[TDShowPlayerFrame.SetAudioVolume] Current Volume = %d (%d)", Percent, value);
    return true;
}

// ---- Events ------------------------------------------------------------------------------

bool TDShowPlayerFrame::event(QEvent* Event) {
    const bool handled = QWidget::event(Event);
    if (Event->type() == static_cast<QEvent::Type>(WM_GRAPHNOTIFY)) {
        OnGraphNotify();
        return true;
    }
    if (Event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    if (Event->type() == QEvent::ParentChange && FAlign == alClient) {
        if (parentWidget())
            parentWidget()->installEventFilter(this);
        ApplyAlign();
    }
    return handled;
}

bool TDShowPlayerFrame::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FVideoHost) {
        if (Event->type() == QEvent::MouseMove && OnMouseMove) {
            const auto* me = static_cast<QMouseEvent*>(Event);
            const QPoint p = FVideoHost->mapTo(this, me->position().toPoint());
            OnMouseMove(this, p.x(), p.y());
        } else if (Event->type() == QEvent::WinIdChange && FVideoWindow) {
            // The picture's window was recreated: give the graph the new one.
            FVideoWindow->put_Owner(FVideoHost->winId());
        }
    } else if (Watched == parentWidget() && Event->type() == QEvent::Resize &&
               FAlign == alClient) {
        ApplyAlign();
    }
    return QWidget::eventFilter(Watched, Event);
}

void TDShowPlayerFrame::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    ApplyVideoPosition(GetVideoRect());
    FrameResize();
}

void TDShowPlayerFrame::mousePressEvent(QMouseEvent* Event) {
    FPressed = Event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(Event);
}

void TDShowPlayerFrame::mouseReleaseEvent(QMouseEvent* Event) {
    const bool click = FPressed && Event->button() == Qt::LeftButton &&
                       rect().contains(Event->position().toPoint());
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
    if (!FlaText->isVisibleTo(this))
        return 0;
    return std::max(FTextLinesCount, 1) * FTextLineHeight;
}

void TDShowPlayerFrame::GetVideoRect(QRect& Rect) const {
    const QRect c = ClientRect();
    Rect = c;
    Rect.setHeight(c.height() - TextBandHeight());
    if (Rect.height() <= 0)
        Rect = c;
}

QRect TDShowPlayerFrame::GetVideoRect() const {
    QRect r;
    GetVideoRect(r);
    return r;
}

void TDShowPlayerFrame::ApplyVideoPosition(const QRect& Rect) {
    FVideoHost->setGeometry(Rect);
    if (FVideoWindow)
        FVideoWindow->SetWindowPosition(0, 0, Rect.width(), Rect.height());
}

void TDShowPlayerFrame::UpdateOnwerHandle() {
    const QRect r = GetVideoRect();
    if (FVideoWindow) {
        WId owner = 0;
        if (Succeeded(FVideoWindow->get_Owner(&owner)) && owner != FVideoHost->winId())
            FVideoWindow->put_Owner(FVideoHost->winId());
    }
    ApplyVideoPosition(r);
}

QRect TDShowPlayerFrame::ParentClientRect() const {
    if (AlignClientRect)
        return AlignClientRect();
    return parentWidget() ? parentWidget()->rect() : geometry();
}

void TDShowPlayerFrame::ApplyAlign() {
    if (FAlign == alClient && parentWidget())
        setGeometry(ParentClientRect());
}

void TDShowPlayerFrame::SetAlign(TAlign Value) {
    if (parentWidget()) {
        if (Value == alClient && FAlign != alClient)
            parentWidget()->installEventFilter(this);
        else if (Value != alClient && FAlign == alClient)
            parentWidget()->removeEventFilter(this);
    }
    FAlign = Value;
    ApplyAlign();
}

void TDShowPlayerFrame::SetVideoBounds(int Left, int Top, int Width, int Height) {
    if (FAlign != alNone)
        SetAlign(alNone);
    if (FlaText->isVisibleTo(this)) {
        FTextAlign = alNone;
        SetText(QString());
    }
    setGeometry(Left, Top, Width, Height);
}

void TDShowPlayerFrame::PlaceTextLabel(bool Force) {
    if (x() >= 0 && !Force) {
        FTextAlign = alBottom;
        LayoutTextLabel();
        return;
    }
    FTextAlign = alNone;
    const QRect v = GetVideoRect();
    const QRect c = ClientRect();
    FlaText->setGeometry(-x(), v.height() + 1, width() + 2 * x(), c.height() - v.height());
}

void TDShowPlayerFrame::LayoutTextLabel() {
    if (FTextAlign != alBottom)
        return;
    const int h = FlaText->height();
    FlaText->setGeometry(0, height() - h, width(), h);
}

bool TDShowPlayerFrame::ZoomBox(QRect& B, int& Band, int& Bw, int& Bh, double& BoxAspect) {
    SetAlign(alClient);
    B = GetVideoRect();
    if (B.height() <= 0 || B.width() <= 0)
        return false;
    const QRect c = ClientRect();
    Band = c.height() - B.height();
    Bw = B.width();
    Bh = B.height();
    BoxAspect = static_cast<double>(Bw) / Bh;
    return true;
}

void TDShowPlayerFrame::FinishZoom(QRect N) {
    const QRect c = ClientRect();
    const int bottom = N.y() + N.height();
    if (bottom > c.height())
        N.translate(0, -(bottom - c.height()));
    SetVideoBounds(N.x(), N.y(), N.width(), N.height());
}

void TDShowPlayerFrame::SetZoomMode(int Mode) {
    if (Mode <= 0 || Mode > 7 || FVideoWidth == 0 || FVideoHeight == 0) {
        SetAlign(alClient);
        return;
    }
    QRect b;
    int band = 0, bw = 0, bh = 0;
    double boxAspect = 0;
    if (!ZoomBox(b, band, bw, bh, boxAspect))
        return;
    const double own = static_cast<double>(FVideoWidth) / FVideoHeight;
    double aspect = own;
    if (Mode == 3 || Mode == 4)
        aspect = 16.0 / 9.0;
    else if (Mode == 5 || Mode == 6)
        aspect = 4.0 / 3.0;
    // Fit puts the picture inside the box; fill (mode 7) covers it and lets it overflow.
    const bool fullWidth = (Mode == 7) ? !(aspect > boxAspect) : (aspect > boxAspect);
    QRect n;
    if (fullWidth) {
        const int h = Round(bw / aspect);
        n = QRect(0, band + (bh - h) / 2, bw, h);
    } else {
        const int w = Round(bh * aspect);
        n = QRect((bw - w) / 2, band, w, bh);
    }
    if (Mode == 2 || Mode == 4 || Mode == 6) {
        const int w = n.width(), h = n.height();
        const int w2 = Round(w * 1.1), h2 = Round(h * 1.1);
        n = QRect(n.x() - (w2 - w) / 2, n.y() - (h2 - h) / 2, w2, h2);
    }
    FinishZoom(n);
}

void TDShowPlayerFrame::SetZoomPercent(int Percent) {
    if (Percent < 10 || Percent > 190 || FVideoWidth == 0 || FVideoHeight == 0) {
        SetAlign(alClient);
        return;
    }
    QRect b;
    int band = 0, bw = 0, bh = 0;
    double boxAspect = 0;
    if (!ZoomBox(b, band, bw, bh, boxAspect))
        return;
    const double aspect = static_cast<double>(FVideoWidth) / FVideoHeight;
    int w = 0, h = 0;
    if (aspect > boxAspect) {
        w = FVideoWidth;
        h = Round(FVideoWidth / aspect);
    } else {
        w = Round(FVideoHeight * aspect);
        h = FVideoHeight;
    }
    const QRect n((bw - w) / 2, band + (bh - h) / 2, w, h);
    const double scale = Percent / 100.0;
    const int w2 = Round(w * scale), h2 = Round(h * scale);
    FinishZoom(QRect(n.x() - (w2 - w) / 2, n.y() - (h2 - h) / 2, w2, h2));
}

void TDShowPlayerFrame::ZoomBy(int Delta) {
    if (Delta == 0 || Delta > 2000 || FVideoWidth == 0 || FVideoHeight == 0) {
        SetAlign(alClient);
        return;
    }
    const QRect r = geometry();
    if (r.height() == 0 || r.width() == 0)
        return;
    const double ratio = static_cast<double>(r.width()) / r.height();
    const int w = r.width() + Delta;
    if (w < 50 || w > 2000)
        return;
    const int h = Round(w / ratio);
    SetVideoBounds(r.x() - Delta / 2, r.y() - Round((Delta / 2) / ratio), w, h);
}

// ---- Text label --------------------------------------------------------------------------

bool TDShowPlayerFrame::TextVisible() const { return FlaText->isVisibleTo(this); }

void TDShowPlayerFrame::SetTextVisible(bool Value) {
    FlaText->setVisible(Value);
    UpdateOnwerHandle();
    if (Value) {
        // The frame may have been resized while the label was hidden; and the picture's
        // native window must not cover the label where the band overlaps it.
        PlaceTextLabel(false);
        FlaText->raise();
    } else {
        update(); // the band the label leaves is the frame's black again
    }
}

QString TDShowPlayerFrame::Text() const { return FCaption; }

void TDShowPlayerFrame::SetStyledText(const QString& Value, const QString& Html) {
    FCaption = Value;
    FCaptionHtml = Html;
    FlaText->setTextFormat(Qt::RichText);
    FlaText->setText(Html);
}

void TDShowPlayerFrame::SetText(const QString& Value) {
    FCaption = Value;
    FCaptionHtml.clear();
    FlaText->setTextFormat(Qt::PlainText);
    // Subtitle lines are separated by carriage returns.
    QString shown = Value;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FlaText->setText(shown);
}

QString TDShowPlayerFrame::TextFontName() const { return FlaText->font().family(); }

void TDShowPlayerFrame::SetTextFontName(const QString& Value) {
    QFont f = FlaText->font();
    f.setFamily(Value);
    FlaText->setFont(f);
}

QColor TDShowPlayerFrame::TextFontColor() const {
    return FlaText->palette().color(QPalette::WindowText);
}

void TDShowPlayerFrame::SetTextFontColor(const QColor& Value) {
    QPalette p = FlaText->palette();
    p.setColor(QPalette::WindowText, Value);
    FlaText->setPalette(p);
}

int TDShowPlayerFrame::TextFontHeight() const { return FlaText->font().pointSize(); }

void TDShowPlayerFrame::SetTextFontHeight(int Size) {
    Size = std::clamp(Size, 4, 50);
    QFont f = FlaText->font();
    f.setPointSize(Size);
    FlaText->setFont(f);
    const QString kept = FCaption;
    const QString keptHtml = FCaptionHtml;
    FTextAlign = alBottom;
    FlaText->setText(QStringLiteral("   "));
    // Automatic sizing of a one-line label: the height of one line of its font.
    FTextLineHeight = QFontMetrics(f).height();
    FlaText->resize(FlaText->width(), std::max(FTextLinesCount, 1) * FTextLineHeight);
    PlaceTextLabel(false);
    if (keptHtml.isEmpty())
        SetText(kept);
    else
        SetStyledText(kept, keptHtml);
    UpdateOnwerHandle();
}

void TDShowPlayerFrame::SetTextLinesCount(int Count) {
    if (Count == FTextLinesCount)
        return;
    FTextLinesCount = Count;
    if (!FlaText->isVisibleTo(this))
        return;
    if (FTextLinesCount < 1)
        FTextLinesCount = 1;
    if (FTextLinesCount * FTextLineHeight > FlaText->height())
        FlaText->resize(FlaText->width(), FTextLinesCount * FTextLineHeight);
    UpdateOnwerHandle();
    PlaceTextLabel(true);
    PlaceTextLabel(false);
}

bool TDShowPlayerFrame::TextWordWrap() const { return FlaText->wordWrap(); }

void TDShowPlayerFrame::SetTextWordWrap(bool Value) { FlaText->setWordWrap(Value); }

// ---- Audio renderer selection ------------------------------------------------------------

bool TDShowPlayerFrame::ContainsWaveOut(const QString& Name) {
    static const char Wanted[] = "WAVEOUT";
    const int n = 7;
    if (Name.size() < n)
        return false;
    for (int i = 0; i + n <= Name.size(); ++i) {
        int k = 0;
        while (k < n) {
            QChar c = Name[i + k];
            char16_t u = c.unicode();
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

THResult TDShowPlayerFrame::FindPin(const std::shared_ptr<IBaseFilter>& Filter, int Index,
                                    TPinDirection Direction, std::shared_ptr<IPin>& Pin) {
    Pin.reset();
    if (!Filter)
        return E_POINTER;
    std::shared_ptr<IEnumPins> pins;
    THResult hr = Filter->EnumPins(&pins);
    if (Failed(hr))
        return hr;
    if (!pins)
        return E_POINTER;
    pins->Reset();
    int count = 0;
    hr = S_OK;
    while (hr == S_OK && !Pin) {
        std::shared_ptr<IPin> pin;
        hr = pins->Next(&pin);
        if (hr != S_OK || !pin)
            break;
        TPinInfo info;
        hr = pin->QueryPinInfo(&info);
        if (Failed(hr))
            break;
        if (info.Direction == Direction) {
            if (count == Index)
                Pin = pin;
            ++count;
        }
    }
    return Pin ? S_OK : hr;
}

bool TDShowPlayerFrame::CreateWaveOutRenderer() {
    if (FWaveOutRenderer)
        return true;
    std::shared_ptr<ICreateDevEnum> devices;
    if (Failed(FFactory->CreateSystemDeviceEnum(&devices)) || !devices)
        return false;
    std::shared_ptr<IEnumMoniker> monikers;
    const THResult hr = devices->CreateClassEnumerator(TDeviceCategory::AudioRenderer, &monikers);
    devices.reset();
    if (hr != S_OK || !monikers) {
        ShowEngineError(this, QStringLiteral("Cannot create enumerator of AudioRebderCategory"));
        return false;
    }
    monikers->Reset();
    THResult last = S_OK;
    std::shared_ptr<IMoniker> moniker;
    while (last == S_OK && monikers->Next(&moniker) == S_OK && moniker) {
        last = moniker->BindToStorage();
        if (Succeeded(last)) {
            QString name;
            last = moniker->ReadFriendlyName(&name);
            if (Succeeded(last) && ContainsWaveOut(name)) {
                std::shared_ptr<IBaseFilter> filter;
                last = moniker->BindToObject(&filter);
                if (Succeeded(last))
                    FWaveOutRenderer = filter;
            }
        }
        moniker.reset();
        if (FWaveOutRenderer)
            break;
    }
    monikers.reset();
    if (!FWaveOutRenderer) {
        ShowEngineError(this, QStringLiteral("Cannot create Wave Audio filter!"));
        return false;
    }
    return true;
}

bool TDShowPlayerFrame::ConnectInterVideoAudioDecoderToWaveOut() {
    if (!FGraphBuilder || !FAudioDecoder)
        return false;
    if (FWaveOutRenderer)
        return true;
    CreateWaveOutRenderer();
    if (!FWaveOutRenderer)
        return false;
    bool result = false;
    std::shared_ptr<IPin> decoderOut, downstream, rendererIn;
    if (FindPin(FAudioDecoder, 0, PINDIR_OUTPUT, decoderOut) == S_OK &&
        Succeeded(decoderOut->ConnectedTo(&downstream)) && downstream) {
        TPinInfo info;
        const THResult hr = downstream->QueryPinInfo(&info);
        bool ok = false;
        if (Succeeded(hr) && info.Filter) {
            FGraphBuilder->Disconnect(downstream);
            FGraphBuilder->Disconnect(decoderOut);
            ok = FGraphBuilder->RemoveFilter(info.Filter) == S_OK;
        } else {
            ok = Succeeded(hr);
        }
        info.Filter.reset();
        if (ok && FindPin(FWaveOutRenderer, 0, PINDIR_INPUT, rendererIn) == S_OK) {
            FGraphBuilder->AddFilter(FWaveOutRenderer, QStringLiteral("WaveOut"));
            if (FGraphBuilder->ConnectDirect(decoderOut, rendererIn) == S_OK)
                result = true;
            else
                ShowEngineError(this, QStringLiteral("Cannot connect Wave Audio renderer"));
        }
    }
    if (!result)
        FWaveOutRenderer.reset();
    return result;
}

// ---- Filter list and property pages ------------------------------------------------------

bool TDShowPlayerFrame::UpdateFilterList() {
    FFilterList.clear();
    if (!FGraphBuilder)
        return false;
    std::shared_ptr<IEnumFilters> filters;
    const THResult hr = FGraphBuilder->EnumFilters(&filters);
    if (Failed(hr)) {
        Trace::Format("[TDShowPlayerFrame.UpdateFilterList] Error: pigb.EnumFilters returned %.8x",
                      static_cast<unsigned>(hr));
        return false;
    }
    if (!filters) {
        Trace::Text("[TDShowPlayerFrame.UpdateFilterList] Error: unexpected pEF = nil");
        return false;
    }
    filters->Reset();
    std::shared_ptr<IBaseFilter> filter;
    while (filters->Next(&filter) == S_OK && filter) {
        TFilterInfo info;
        if (Failed(filter->QueryFilterInfo(&info)))
            continue;
        int pages = 0, count = 0;
        if (filter->GetPages(&count) == S_OK)
            pages = count;
        FFilterList.append({info.Name.left(128), pages});
    }
    return true;
}

bool TDShowPlayerFrame::ShowFilterProperties(const QString& FilterName, QWidget* OwnerWindow) {
    if (!FGraphBuilder)
        return false;
    std::shared_ptr<IBaseFilter> filter;
    if (Failed(FGraphBuilder->FindFilterByName(FilterName.left(1023), &filter)) || !filter)
        return false;
    int count = 0;
    const THResult hr = filter->GetPages(&count);
    if (hr != S_OK) {
        Trace::Format("[TDShowPlayerFrame.ShowFilterProperties] Error = %x",
                      static_cast<unsigned>(hr));
        return false;
    }
    if (ShowPropertyFrame)
        ShowPropertyFrame(filter, QStringLiteral("Własności: ") + FilterName, OwnerWindow);
    return false;
}

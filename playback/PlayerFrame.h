#pragma once
// TDShowPlayerFrame: the playback engine. A child widget of the main window that builds
// one media graph (playback/MediaGraph.h) for one movie file, drives it, hosts its
// picture in a native child window, reports every state change through ChangedState
// and tears the graph down when the movie ends or another file is opened.
//
// Thread: UI thread only. Transport calls block the UI thread until the graph has
// settled (at most 10 s each) without processing events; graph events arrive through the
// graph's event handler, on the UI thread.
#include "playback/MediaGraph.h"

#include "settings/Settings.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QObject;

// Playback state; stored in one byte.
enum TState : uint8_t {
    stUninitialized = 0, // no graph; nothing loaded
    stInitialized = 1,   // the file is rendered into a graph that has not been run yet
    stStopped = 2,       // the graph was stopped
    stPaused = 3,        // the graph is paused (also the result of the rewinding stop)
    stPlaying = 4        // the graph is running
};

// Stop: smRewind pauses and returns to the start (ends in stPaused), smStop stops the
// graph (ends in stStopped).
enum TStopMode : int { smRewind = 0, smStop = 1 };

// Alignment of the frame inside its parent (and of the text label inside the frame):
// alClient fills the parent's client area and follows its size, alNone keeps explicit
// bounds.
enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

// One entry of the filter list: the filter's name and how many property pages it offers.
struct TFilterListEntry {
    QString Name;
    int Pages = 0;
};

class TDShowPlayerFrame : public QWidget {
    Q_OBJECT
public:
    // Factory: where graphs and device enumerators come from; nullptr means GStreamer.
    explicit TDShowPlayerFrame(QWidget* Parent = nullptr,
                               std::shared_ptr<IMediaGraphFactory> Factory = nullptr);
    // CloseMovie (fires ChangedState when a handler is set), then frees everything.
    ~TDShowPlayerFrame() override;

    // ---- Events (first argument: the sender, this frame) -------------------------------
    // After every assignment of FState, even when the value does not change.
    std::function<void(QObject* Sender)> ChangedState;
    // Once, after the graph reported the end of the file (or that it stopped on an error)
    // and has been released.
    std::function<void(QObject* Sender)> EndPlaying;
    // Mouse moves over the frame or its picture (frame coordinates).
    std::function<void(QObject* Sender, int X, int Y)> OnMouseMove;
    // A film that cannot be opened (Opening) or that an error stopped while it played:
    // the file and the reason in the engine's words (for a missing plug-in, what is
    // missing). Called before the frame reports the state change of the end.
    std::function<void(QObject* Sender, const QString& FileName, const QString& Reason,
                       bool Opening)> FilmError;

    // ---- Hooks set by the owner --------------------------------------------------------
    // Runs at the start of every graph build (after the previous graph was closed, before
    // the new one is created) while LinkSettings is assigned. The main window sets it to
    // write the settings' decoder values (AC3 channels and voices) to the registry store.
    std::function<void()> BeforeBuildGraph;
    // Shows the property pages of one filter, modally, owned by Owner; Caption is
    // "Własności: " and the filter's name. Unset: ShowFilterProperties shows nothing.
    std::function<void(const std::shared_ptr<IMediaGraph>& Graph, const QString& FilterName,
                       const QString& Caption, QWidget* Owner)> ShowPropertyFrame;
    // The area that client alignment fills, in the parent's coordinates; unset: the
    // parent's whole rectangle. The main window sets it when other children (the control
    // panel) take part of its client area.
    std::function<QRect()> AlignClientRect;

    // The millisecond tick counter used by the graph wait; tests replace it.
    void SetTickCount(std::function<uint32_t()> TickCount);

    // ---- Opening and closing -------------------------------------------------------------
    // File dialog (several files; starts in the settings' film directory). Confirmed:
    // List := the chosen files with absolute paths in reverse dialog order, the film
    // directory := the directory of entry 0; True when List is not empty. Cancelled:
    // List untouched, False.
    bool SelectFiles(QStringList& List);
    bool OpenFiles(int Mode);   // SelectFiles(FileNames), CloseMovie, PlayMovieInWindow
    bool LoadFile(int Mode);    // CloseMovie, PlayMovieInWindow(File_Name, Mode, true)
    // Starts opening FileName ahead of the PlayMovieInWindow that will open it (the
    // command line's film while the window is still being made); its picture waits for
    // that call.
    void PrepareFile(const QString& FileName);
    // Builds the graph for FileName. Mode 0 leaves it stInitialized, mode 1 runs it.
    // False (state stUninitialized) when the file cannot be rendered completely; a file
    // name that is not empty is then reported through FilmError.
    bool PlayMovieInWindow(const QString& FileName, int Mode, bool Hourglass);
    void CloseMovie();          // always ends in stUninitialized

    // ---- Transport -----------------------------------------------------------------------
    bool Play();                // runs the graph, or opens File_Name and runs it
    bool Pause();
    bool Stop(int StopMode);    // TStopMode; True without a graph
    bool PlayPause();
    bool RunGraph(bool Hourglass);
    bool WaitForGraphState(bool Hourglass);

    // ---- Predicates ----------------------------------------------------------------------
    bool IsLoaded() const { return FState != stUninitialized; }
    bool IsPlaying() const { return FState == stPlaying; }
    bool IsPaused() const { return FState == stPaused; }
    bool IsStopped() const { return FState == stStopped; }
    bool IsPlayingOrPaused() const { return FState == stPlaying || FState == stPaused; }
    bool CanPause() const { return FState == stInitialized || FState == stPlaying; }
    bool IsNotFullScreenMode() const;
    bool HasAudio() const { return FGraph && FHasAudio; }
    bool IsDecoderOnWaveOut() const {
        return !FAudioDecoder.isEmpty() && !FWaveOutRenderer.isEmpty();
    }

    // Cursor over the picture.
    bool HideCursor(bool Hide);
    bool IsCursorHidden() const;

    // ---- Properties ----------------------------------------------------------------------
    QString File_Name() const { return FFileNames.isEmpty() ? QString() : FFileNames.first(); }
    QStringList& FileNames() { return FFileNames; }
    const QStringList& FileNames() const { return FFileNames; }
    TState State() const { return FState; }
    TSettings* LinkSettings() const { return FLinkSettings; }
    void LinkSettings(TSettings* Settings) { FLinkSettings = Settings; }
    void SetLinkSettings(TSettings* Settings) { FLinkSettings = Settings; }
    int FrameWidth() const { return FVideoWidth; }
    int FrameHeight() const { return FVideoHeight; }
    int AspectX() const { return FAspectX; }
    int AspectY() const { return FAspectY; }

    // ---- Position, duration, rate, volume (seconds) ------------------------------------
    double FilePosition() const;            // 0.0 when nothing to read
    void SetFilePosition(double Seconds);   // precise seek
    double FilePositionFast() const { return FilePosition(); }
    void SetFilePositionFast(double Seconds); // fast seek, does not wait
    bool SetPosition(bool Fast, double Seconds);
    void Seek(double Delta);                // precise seek to FilePosition + Delta
    bool PositionChanged(double& Position); // True when it differs from the last one
    double FileDuration() const;            // 0.0 when nothing to read
    double FrameRate() const;               // frames per second, -1.0 when unknown
    double FrameSpeed() const;              // playback rate, -1.0 when unknown
    void SetFrameSpeed(double Value);
    // Percent above 100 counts as 100; scale: -100 x (100 - Percent) hundredths of a dB.
    bool SetAudioVolume(int Percent);
    int Volume() const { return FVolume; }

    // ---- Picture geometry and the text label --------------------------------------------
    // The client rectangle with its bottom raised by the text band (the whole client
    // rectangle when that would leave no height).
    void GetVideoRect(QRect& Rect) const;
    QRect GetVideoRect() const;
    void UpdateOnwerHandle();
    // Drops client alignment and gives the frame explicit bounds in its parent.
    void SetVideoBounds(int Left, int Top, int Width, int Height);
    void PlaceTextLabel(bool Force);
    void SetZoomMode(int Mode);      // 0..7, see the zoom table; others: client alignment
    void SetZoomPercent(int Percent); // 10..190 % of the video's own size
    void ZoomBy(int Delta);          // width change in pixels, proportions kept
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);

    bool TextVisible() const;
    void SetTextVisible(bool Value);
    QString Text() const;               // as given; lines separated by "\r"
    void SetText(const QString& Value); // shown as plain text, "\r" breaks the line
    // Value (what Text() gives) drawn as the rich text Html: styled subtitles.
    void SetStyledText(const QString& Value, const QString& Html);
    QString TextFontName() const;
    void SetTextFontName(const QString& Value);
    QColor TextFontColor() const;
    void SetTextFontColor(const QColor& Value);
    int TextFontHeight() const;       // points
    void SetTextFontHeight(int Size); // clamped to 4..50
    int TextLinesCount() const { return FTextLinesCount; }
    // The lines the label's text takes at the label's width, its breaks included.
    int TextLinesShown() const;
    void SetTextLinesCount(int Count);
    bool TextWordWrap() const;
    void SetTextWordWrap(bool Value);
    int TextLineHeight() const { return FTextLineHeight; }
    QLabel* laText() const { return FlaText; }
    // The native child the picture is drawn into.
    QWidget* VideoWindowHost() const { return FVideoHost; }

    // ---- Audio renderer selection ------------------------------------------------------
    // Plays the sound of the graph's "InterVideo Audio Decoder" on a WaveOut device.
    bool ConnectInterVideoAudioDecoderToWaveOut();
    // Chooses the first audio device whose name contains WAVEOUT.
    bool CreateWaveOutRenderer();
    // True when Name contains WAVEOUT in any letter case.
    static bool ContainsWaveOut(const QString& Name);

    // ---- Filter list and property pages -------------------------------------------------
    bool UpdateFilterList();
    const QList<TFilterListEntry>& FilterList() const { return FFilterList; }
    // Opens the pages of the named filter through ShowPropertyFrame; always False.
    bool ShowFilterProperties(const QString& FilterName, QWidget* OwnerWindow);
    // The graph of the open file (nullptr when none), for the filter list dialog.
    std::shared_ptr<IMediaGraph> Graph() const { return FGraph; }
    // The sound and subtitle tracks of the open file (nullptr when none is open).
    std::shared_ptr<IMediaTracks> MediaTracks() const { return FGraph ? FGraph->MediaTracks() : nullptr; }
    // Where graphs come from.
    std::shared_ptr<IMediaGraphFactory> Factory() const { return FFactory; }
    // The decoder's filter name and the chosen WaveOut device; empty when none.
    QString AudioDecoder() const { return FAudioDecoder; }
    QString WaveOutRenderer() const { return FWaveOutRenderer; }

    // ---- Handlers ------------------------------------------------------------------------
    void FrameClick();   // Play when loaded and not playing, Pause while playing
    void FrameResize();  // PlaceTextLabel(false)

protected:
    bool event(QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TWaitResult {
        THResult Hr = E_FAIL;
        TFilterState GraphState = State_Stopped;
    };
    // Polls GetState(500 ms) while the transition is under way, at most 10,000 ms from
    // StartTick; with StartTick < 0 the start is taken now.
    TWaitResult GraphWait(int64_t StartTick = -1);
    void SetState(TState Value);
    void OnGraphEvent(const TGraphEvent& Event);
    // Logs the failure and hands it to FilmError.
    void ReportFilmError(const QString& FileName, const QString& Reason, bool Opening);
    void ReleaseGraph();
    void ApplyVideoPosition(const QRect& Rect);
    void ApplyAlign();
    void LayoutTextLabel();
    int TextBandHeight() const;
    QRect ClientRect() const { return rect(); }
    QRect ParentClientRect() const;
    // Gives the frame the bounds of a zoom operation; none: nothing changes.
    void ApplyZoom(const std::optional<QRect>& Bounds);

    std::shared_ptr<IMediaGraphFactory> FFactory;
    std::function<uint32_t()> FTickCount;

    // The graph of the open file; FHasVideo and FHasAudio tell what it found in the file
    // (they stay false until it has opened one).
    std::shared_ptr<IMediaGraph> FGraph;
    bool FHasVideo = false;
    bool FHasAudio = false;
    QString FAudioDecoder;
    QString FWaveOutRenderer;
    QList<TFilterListEntry> FFilterList;
    int32_t FVideoWidth = 0;
    int32_t FVideoHeight = 0;
    int32_t FAspectX = 0;
    int32_t FAspectY = 0;
    QStringList FFileNames;
    TState FState = stUninitialized;
    double FLastPosition = -1.0;
    int32_t FTextLinesCount = 1;
    bool FTextWordWrap = true; // the setting; the label breaks long lines whatever it says
    int32_t FTextLineHeight = 32;
    int32_t FVolume = 100;
    TSettings* FLinkSettings = nullptr;

    QLabel* FlaText = nullptr;
    QString FCaption; // the label's text as given (line breaks as carriage returns)
    QString FCaptionHtml; // its rich-text form when SetStyledText gave one
    QWidget* FVideoHost = nullptr;
    TAlign FAlign = alNone;
    TAlign FTextAlign = alBottom;
    bool FPressed = false;
};

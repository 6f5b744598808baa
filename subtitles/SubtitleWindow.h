#pragma once
// The subtitle overlay: a borderless native window whose shape (X SHAPE mask) is the
// rendered text, so only the letters cover the film; and the thread that keeps it in
// step with the film position.
//
// Placement: give the form the main window as parent with SetParentWindow; it then is a
// native child of the main window (client coordinates), a sibling raised above the video
// frame, as the video sinks paint into their own native child windows. Without a parent
// it is a frameless tool window that stays on top (screen coordinates).
// The form never takes input: it is transparent for the mouse, takes no focus and is
// disabled.
#include "base/SuspendableThread.h"
#include "base/SyncCaller.h"
#include "subtitles/CaptionBitmap.h"
#include "subtitles/CaptionStyle.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>

class TSubtitleForm : public QWidget {
    Q_OBJECT
public:
    // Hidden; bounds 0, 0, 100, 10; black; the blank caption rendered at once.
    explicit TSubtitleForm(QWidget* Parent = nullptr);
    ~TSubtitleForm() override;

    // Makes Parent the form's parent window (or a top-level tool window for none) and
    // keeps the form's window attributes, raised above its siblings. A plain setParent
    // works as well.
    void SetParentWindow(QWidget* Parent);

    // Shows Caption (none: the blank caption). A change from one subtitle straight to
    // another blanks first; the next call with the new subtitle shows it. A subtitle
    // without a region yet is shown as blank until a later call finds its region ready;
    // a later call after the subtitle was rendered again (a new font) shows the new
    // rendering. Otherwise a repeated call changes nothing. Owner is ignored. UI thread
    // only.
    void SetFilmCaption(TFilmCaptionData* Caption, QObject* Owner = nullptr);
    // Horizontal offset added to the centred position (FScreenWidth - width) / 2.
    void SetLeftOffset(int Offset);
    // Where subtitles go. BottomTop is the top of a subtitle along the bottom (the main
    // window's vertical position), Picture the picture in the parent's coordinates. A
    // subtitle whose codes ask for the middle or the top of the picture, a corner or a
    // point on it ({\an8}, {\pos(x,y)}, see CaptionPlacement), or whose file form puts it
    // there (TFilmCaptionData::FFormPlacement), is placed there instead;
    // without a picture every subtitle is centred at BottomTop. A bitmap its drawing
    // placed (TDIB::FPlacement, an ASS/SSA script) is laid on the picture, its frame
    // centred there.
    void SetPlacementArea(int BottomTop, const QRect& Picture);
    void SetLinesCount(int N) { FLinesCount = N; }

    // The window's current shape (what the last given region made it).
    const QRegion& WindowRegion() const { return FWindowRgn; }
    // True when Caption is what the window shows, with its current rendering (a
    // subtitle shown blank while it has no region yet does not count).
    bool Shows(TFilmCaptionData* Caption) const;

    // Fields (public for the main window and tests; UI thread only).
    TRegionHandle FTmpRgn;
    TRegionHandle FOldRgn;
    int32_t FLinesCount = 0;
    TRegion* FPendingRgn = nullptr; // points at FTmpRgn's region when set; not owned
    TMyDIB* FActiveDIB = nullptr;   // FCaptionDIB once set
    int32_t FScreenWidth = 0;
    TFilmCaptionData* FCaption = nullptr; // not owned
    std::unique_ptr<TFilmCaptionData> FBlankCaption;
    std::unique_ptr<TMyDIB> FCaptionDIB;
    int32_t FLeftOffset = 0;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    // A new parent (also through a plain setParent) re-applies the window attributes.
    void changeEvent(QEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    // The window's top left for a W x H bitmap of the subtitle shown (FPlacement).
    QPoint CaptionPosition(int W, int H) const;
    int FBottomTop = -1;         // -1: none given, the window's own top counts
    QRect FPicture;
    TCaptionPlacement FPlacement; // of the subtitle on screen
    // True when Caption (== FCaption) should be put on screen again: it was shown blank
    // and its region is ready now, or it has been rendered anew since it was shown.
    bool CaptionChanged(TFilmCaptionData* Caption) const;
    // The bitmap of FCaption that is on screen (shared with FCaptionDIB, so it stays
    // alive and unique while set); none while FCaption is shown blank or is none.
    const QImage* FShownImage = nullptr;
    bool FApplying = false;
    void ApplyWindowRgn(TRegionHandle Region); // SetWindowRgn: the window owns the region
    // Has the parent repaint what the window no longer covers (a smaller shape, a move,
    // hiding): the window system does not always repaint a native sibling there, and
    // the letters would stay on screen.
    void RepaintUncovered();
    QRegion FCoveredInParent; // the shape as last shown, in the parent's coordinates
    void ApplyAttributes();
    QRegion FWindowRgn;
};

// Keeps the overlay in step: while it has a list it wakes every FPeriod ms and, through
// a synchronised call on the UI thread, shows the subtitle due at FPosition. Once
// IdleUpdates updates in a row found nothing to do (the position did not move, the due
// subtitle is on screen as rendered, no new font waits) it suspends itself, so a paused
// or stopped film costs no processor time; the next Wake (SetTime with Wake) resumes it.
// Lives (as a QObject) on the UI thread that creates it; its loop runs on its own
// std::thread one step below normal priority, started at the first Wake.
// With FFreeOnTerminate (the default) it deletes itself on the UI thread once its loop
// has ended after Stop; otherwise its owner deletes it (the destructor stops and joins,
// and never deadlocks: a pending synchronised call is cancelled).
class TSubtitleThread : public QObject {
    Q_OBJECT
public:
    TSubtitleThread(TSubtitleForm* Form, int Period = 111);
    ~TSubtitleThread() override;

    // Detaches the list first (HideAndPause) when running; True when the thread was
    // woken (List and Wake), else the negation of Wake.
    bool SetList(TFilmCaptionList* List, bool Wake);
    // Stores the position (seconds); with Wake the result of Wake(), else True.
    bool SetTime(bool Wake, double Position);
    // Resumes a suspended thread: True; True when it runs; False when it has ended.
    bool Wake();
    // True when suspended (nothing else); False when ended; otherwise asks the thread to
    // blank the window and suspend at its next step and returns False at once.
    bool HideAndPause();
    // Asks the loop to end; never waits.
    void Stop();
    // UI thread: shows FindCaption(FPosition) of the list on the form. A due subtitle
    // that was never rendered (the region thread prepares only the entries after it) or
    // that waits for a new font is rendered here first, so it shows at once. True when
    // there was nothing to do: the same position as the update before, and the due
    // subtitle already on screen as rendered.
    bool UpdateFilmCaption();
    static constexpr int IdleUpdates = 3;

    bool Suspended() const;
    bool Finished() const { return !FRunning.load(); }

    QPointer<TSubtitleForm> FLinkSubtitleForm;
    QPointer<TFilmCaptionList> FLinkFCL;
    int32_t FPeriod;
    std::atomic<bool> FStopRequested{false};
    std::atomic<bool> FRunning{true};
    std::atomic<bool> FHideRequested{false};
    double FPosition = 0.0; // UI thread only
    bool FFreeOnTerminate = true;

private:
    void Execute();
    std::atomic<bool> FHasList{false}; // FLinkFCL is set; read by the loop
    std::atomic<uint64_t> FWakes{0};   // positions given so far: a new one after an idle decision keeps the loop going
    double FLastPosition = -1.0;       // position of the last update (UI thread only)
    TSyncCaller FSync{this};
    // Last, so that it is joined before anything the loop uses goes.
    TSuspendableThread FThread{[this] { Execute(); }, [this] { return FStopRequested.load(); }};
};

// The shaped subtitle overlay window and its synchronisation thread.
#include "subtitles/SubtitleWindow.h"

#include "base/LogCategories.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScopedValueRollback>
#include <QResizeEvent>
#include <QScreen>

#include <sys/resource.h>
#include <unistd.h>

namespace {
QRegion ToQRegion(const TRegion& Region) {
    std::vector<QRect> Rects;
    Rects.reserve(Region.Rects.size());
    for (const TRgnRect& R : Region.Rects)
        Rects.emplace_back(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
    QRegion Result;
    // Row runs are already banded (sorted by row, then by x, not overlapping).
    Result.setRects(Rects.data(), int(Rects.size()));
    return Result;
}
} // namespace

// ---------------------------------------------------------------- TSubtitleForm

TSubtitleForm::TSubtitleForm(QWidget* Parent) : QWidget(Parent) {
    ApplyAttributes();
    setGeometry(0, 0, 100, 10);
    if (QScreen* Screen = QGuiApplication::primaryScreen()) {
        FScreenWidth = Screen->size().width();
        TMyDIB::SetScreenSizeHint(Screen->size().width(), Screen->size().height());
    }
    FCaptionDIB = std::make_unique<TMyDIB>();
    FCaptionDIB->SetSize(width(), height(), 16);
    FBlankCaption = std::make_unique<TFilmCaptionData>(QString(), 0.0);
    FBlankCaption->RenderCaption(true, nullptr);
}

TSubtitleForm::~TSubtitleForm() {
    FPendingRgn = nullptr;
    FActiveDIB = nullptr;
}

void TSubtitleForm::ApplyAttributes() {
    const QScopedValueRollback Guard(FApplying, true);
    if (parentWidget()) {
        // A native child of the main window, a sibling stacked above the video frame.
        setWindowFlags(Qt::Widget);
        setAttribute(Qt::WA_NativeWindow);
    } else {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                       Qt::NoDropShadowWindowHint);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The window paints every pixel it shows; no background erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setEnabled(false);
    QPalette Palette = palette();
    Palette.setColor(QPalette::Window, Qt::black);
    setPalette(Palette);
}

void TSubtitleForm::SetParentWindow(QWidget* Parent) {
    const bool WasVisible = isVisible();
    const QRect Bounds = geometry();
    setParent(Parent); // re-applies the attributes (changeEvent)
    setGeometry(Bounds);
    // A child that was never hidden explicitly would appear with its parent, unshaped;
    // the window shows itself when it gets its first subtitle.
    if (WasVisible)
        show();
    else
        hide();
    raise();
}

void TSubtitleForm::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::ParentChange && !FApplying) {
        ApplyAttributes();
        if (!FWindowRgn.isEmpty() || FActiveDIB)
            setMask(FWindowRgn.isEmpty() ? QRegion(-2, -2, 1, 1) : FWindowRgn);
    }
    QWidget::changeEvent(Event);
}

void TSubtitleForm::ApplyWindowRgn(TRegionHandle Region) {
    // The window owns the region from now on (SetWindowRgn).
    FWindowRgn = Region ? ToQRegion(*Region) : QRegion();
    // An empty mask would mean "no mask" (the whole window); a region outside the
    // window makes nothing visible instead.
    setMask(FWindowRgn.isEmpty() ? QRegion(-2, -2, 1, 1) : FWindowRgn);
    RepaintUncovered();
}

void TSubtitleForm::RepaintUncovered() {
    QWidget* Parent = parentWidget();
    const QRegion Now = Parent && !isHidden() ? FWindowRgn.translated(pos()) : QRegion();
    const QRegion Gone = FCoveredInParent.subtracted(Now);
    FCoveredInParent = Now;
    if (!Parent || Gone.isEmpty())
        return;
    Parent->update(Gone);
    // Native siblings (the film frame) are repainted on their own.
    for (QObject* Child : Parent->children()) {
        auto* Sibling = qobject_cast<QWidget*>(Child);
        if (Sibling && Sibling != this && !Sibling->isWindow() && Sibling->isVisible() &&
            Gone.intersects(Sibling->geometry()))
            Sibling->update(Gone.translated(-Sibling->pos()));
    }
}

void TSubtitleForm::moveEvent(QMoveEvent* Event) {
    RepaintUncovered();
    QWidget::moveEvent(Event);
}

void TSubtitleForm::showEvent(QShowEvent* Event) {
    RepaintUncovered(); // from now on the shape covers the parent
    QWidget::showEvent(Event);
}

void TSubtitleForm::hideEvent(QHideEvent* Event) {
    RepaintUncovered();
    QWidget::hideEvent(Event);
}

bool TSubtitleForm::CaptionChanged(TFilmCaptionData* Caption) const {
    // A rendering in progress or one without region data keeps what is on screen.
    if (!Caption->GetRegion())
        return false;
    if (!FShownImage)
        return true; // shown blank until now
    TMyDIB Current;
    Caption->CopyBitmapTo(Current); // shares the entry's image, no pixel copy
    return Current.Image() != FShownImage;
}

bool TSubtitleForm::Shows(TFilmCaptionData* Caption) const {
    if (Caption != FCaption)
        return false;
    return !Caption || (FShownImage && !CaptionChanged(Caption));
}

void TSubtitleForm::SetFilmCaption(TFilmCaptionData* Caption, QObject* Owner) {
    Q_UNUSED(Owner);
    bool Again = false; // the subtitle on screen once more, now ready or rendered anew
    if (Caption == FCaption) {
        if (!Caption || !CaptionChanged(Caption))
            return;
        Again = true;
    }
    FPendingRgn = nullptr;
    FShownImage = nullptr;
    bool Switching;
    if (FCaption && Caption && !Again) {
        // Between two subtitles the window is blanked first; the new one follows at the
        // next update, when FCaption is none.
        Switching = true;
        Caption = nullptr;
        FCaption = nullptr;
    } else {
        Switching = false;
        FCaption = Caption;
    }
    FOldRgn = std::move(FTmpRgn);
    TFilmCaptionData* Source = Caption;
    if (!Source || !Source->GetRegion()) {
        FBlankCaption->ReleaseRegions();
        Source = FBlankCaption.get();
        if (!Source->GetRegion() || !Source->FBitmap)
            return;
    }
    FTmpRgn = Source->NewRegion();
    if (!FTmpRgn) {
        qCDebug(lcSubtitles, "[TSubtitleForm.SetFilmCaption] unexpected FTmpRgn = 0. goto Quit");
        return;
    }
    if (Switching && isVisible()) {
        ApplyWindowRgn(std::move(FTmpRgn));
        FPendingRgn = nullptr;
        return;
    }
    Source->CopyBitmapTo(*FCaptionDIB);
    FActiveDIB = FCaptionDIB.get();
    if (Source == Caption)
        FShownImage = FCaptionDIB->Image();
    FPendingRgn = FTmpRgn.get();
    int W = FActiveDIB->Width();
    const int H = FActiveDIB->Height();
    if (W <= 0 || H <= 0) {
        qCDebug(lcSubtitles, "[TSubtitleForm.SetFilmCaption] FActiveDIB = nil ??? or Width or Height = 0 ???");
        return;
    }
    // A bitmap placed by its drawing (an ASS/SSA script) has its codes applied already.
    FPlacement = TCaptionPlacement();
    if (Source == Caption && !FActiveDIB->FPlacement.Placed) {
        FPlacement = CaptionPlacement(Caption->FText);
        if (FPlacement == TCaptionPlacement())
            FPlacement = Caption->FFormPlacement;
    }
    const QPoint At = CaptionPosition(W, H);
    const int Left = At.x(), Top = At.y();
    if (isVisible()) {
        // The size always changes, so that the resize hands the new shape over.
        if (geometry() == QRect(Left, Top, W, H))
            ++W;
        setGeometry(Left, Top, W, H);
        if (FPendingRgn) { // no resize event came through (size kept by the system)
            FPendingRgn = nullptr;
            ApplyWindowRgn(std::move(FTmpRgn));
            update();
        }
        // Stays above a video window that was created or restacked meanwhile.
        raise();
    } else {
        qCDebug(lcSubtitles, "[TSubtitleForm.SetFilmCaption] Visible was False. Now is True.");
        // The shape is given before the window appears, so it never flashes unshaped.
        FPendingRgn = nullptr;
        setGeometry(Left, Top, W, H);
        ApplyWindowRgn(std::move(FTmpRgn));
        show();
        raise();
        update();
    }
}

void TSubtitleForm::SetLeftOffset(int Offset) {
    if (Offset == FLeftOffset)
        return;
    FLeftOffset = Offset;
    if (FActiveDIB)
        move(CaptionPosition(FActiveDIB->Width(), FActiveDIB->Height()));
}

void TSubtitleForm::SetPlacementArea(int BottomTop, const QRect& Picture) {
    FBottomTop = BottomTop;
    FPicture = Picture;
    if (FActiveDIB && (FPlacement != TCaptionPlacement() || FActiveDIB->FPlacement.Placed))
        move(CaptionPosition(FActiveDIB->Width(), FActiveDIB->Height()));
    else
        move(x(), BottomTop);
}

QPoint TSubtitleForm::CaptionPosition(int W, int H) const {
    if (FActiveDIB && FActiveDIB->FPlacement.Placed) {
        // Its frame laid centred on the picture (which it fills when drawn for its size).
        const TDIB::TPlacement& P = FActiveDIB->FPlacement;
        const QRect Picture = FPicture.isEmpty() ? QRect(0, 0, FScreenWidth, P.FrameHeight) : FPicture;
        return {Picture.x() + (Picture.width() - P.FrameWidth) / 2 + P.Left,
                Picture.y() + (Picture.height() - P.FrameHeight) / 2 + P.Top};
    }
    const int CentredLeft = (FScreenWidth - W) / 2 + FLeftOffset;
    const int BottomTop = FBottomTop >= 0 ? FBottomTop : y();
    if (FPicture.isEmpty() || FPlacement == TCaptionPlacement())
        return {CentredLeft, BottomTop};
    // Numpad positions: column 0..2 left to right, row 0 bottom, 1 middle, 2 top.
    const int Column = (FPlacement.Align - 1) % 3, Row = (FPlacement.Align - 1) / 3;
    int Left, Top;
    if (FPlacement.HasPos) {
        const int X = FPicture.left() + int(std::lround(FPlacement.X * FPicture.width() / 384.0));
        const int Y = FPicture.top() + int(std::lround(FPlacement.Y * FPicture.height() / 288.0));
        Left = X - (Column == 0 ? 0 : Column == 1 ? W / 2 : W);
        Top = Y - (Row == 0 ? H : Row == 1 ? H / 2 : 0);
    } else {
        const int Margin = std::max(4, FPicture.height() / 24);
        Left = Column == 1 ? CentredLeft
               : Column == 0 ? FPicture.left() + Margin
                             : FPicture.left() + FPicture.width() - Margin - W;
        Top = Row == 0 ? BottomTop : Row == 1 ? FPicture.top() + (FPicture.height() - H) / 2 : FPicture.top() + Margin;
    }
    // A point near an edge keeps the whole subtitle on the picture.
    if (W < FPicture.width())
        Left = std::clamp(Left, FPicture.left(), FPicture.left() + FPicture.width() - W);
    if (H < FPicture.height())
        Top = std::clamp(Top, FPicture.top(), FPicture.top() + FPicture.height() - H);
    return {Left, Top};
}

void TSubtitleForm::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    if (FActiveDIB && FActiveDIB->Image())
        Painter.drawImage(0, 0, *FActiveDIB->Image());
    else
        Painter.fillRect(rect(), Qt::yellow);
}

void TSubtitleForm::resizeEvent(QResizeEvent* Event) {
    if (FPendingRgn) {
        FPendingRgn = nullptr;
        ApplyWindowRgn(std::move(FTmpRgn));
        update();
    }
    QWidget::resizeEvent(Event);
}

// ---------------------------------------------------------------- TSubtitleThread

TSubtitleThread::TSubtitleThread(TSubtitleForm* Form, int Period)
    : FLinkSubtitleForm(Form), FPeriod(Period) {}

TSubtitleThread::~TSubtitleThread() {
    FStopRequested = true;
    FSync.Cancel();
    FThread.Terminate();
    FThread.Join();
}

bool TSubtitleThread::Suspended() const { return FThread.Suspended(); }

bool TSubtitleThread::SetList(TFilmCaptionList* List, bool Wake) {
    if (!Suspended())
        HideAndPause();
    FLinkFCL = List;
    FHasList = List != nullptr;
    if (List && Wake)
        return this->Wake();
    return !Wake;
}

bool TSubtitleThread::SetTime(bool Wake, double Position) {
    if (Position != FPosition)
        ++FWakes;
    FPosition = Position;
    return Wake ? this->Wake() : true;
}

bool TSubtitleThread::Wake() {
    if (!FRunning)
        return false;
    FThread.Resume();
    return true;
}

bool TSubtitleThread::HideAndPause() {
    if (Suspended())
        return true;
    if (!FRunning)
        return false;
    FHideRequested = true;
    return false;
}

void TSubtitleThread::Stop() {
    FStopRequested = true;
    if (!FRunning)
        return;
    if (!FThread.Started()) {
        // Never started: start it so that it ends (and frees itself) the normal way.
        FThread.Resume();
        return;
    }
    FThread.Terminate();
}

bool TSubtitleThread::UpdateFilmCaption() {
    if (!FLinkSubtitleForm || !FLinkFCL) {
        qCDebug(lcSubtitles, "[TSubtitleThread.UpdateFilmCaption] (FLinkSubtitleForm = nil) or (FLinkFCL = nil)");
        return true;
    }
    const bool Moved = FPosition != FLastPosition;
    FLastPosition = FPosition;
    const bool Refresh = FLinkFCL->FForceRefresh;
    TFilmCaptionData* Caption = FLinkFCL->FindCaption(FPosition);
    // The region thread works on the entries after the due one: after a jump, a new
    // list or a font change the due subtitle itself may have no (current) rendering.
    // An entry whose region data was too large to keep (a size but no data) is not
    // drawn again on every update.
    if (Caption && (Caption->IsDirty() || Caption->RegionDataSize() == 0)) {
        int Height = -1;
        {
            std::lock_guard Guard(FLinkFCL->ListLock()); // the region thread may be drawing it
            if (Caption->IsDirty() || Caption->RegionDataSize() == 0) {
                Caption->RenderCaption(true, &FLinkFCL->FFont, FLinkFCL->PixelPool());
                Height = Caption->BitmapHeight();
            }
        }
        // As after a rendering by the region thread: a taller subtitle moves the overlay
        // up (the main window places it by the list's caption height).
        if (FLinkFCL->RaiseMaxHeight(Height)) {
            if (FLinkFCL->OnHeightChanged)
                FLinkFCL->OnHeightChanged(FLinkFCL.data());
        }
    }
    FLinkSubtitleForm->SetFilmCaption(Caption);
    // A refresh the search has just handed to the region thread (a new font) counts as
    // work; one left pending (no region thread) changes nothing on the next update.
    const bool Refreshed = Refresh && !FLinkFCL->FForceRefresh;
    return !Moved && !Refreshed && FLinkSubtitleForm->Shows(Caption) && !(Caption && Caption->IsDirty());
}

void TSubtitleThread::Execute() {
    // One step below normal priority (a nice value one higher for this thread).
    const pid_t Tid = gettid();
    errno = 0;
    const int Nice = getpriority(PRIO_PROCESS, id_t(Tid));
    if (errno == 0)
        setpriority(PRIO_PROCESS, id_t(Tid), Nice + 1);
    int Idle = 0; // updates in a row with nothing to do
    while (!FStopRequested) {
        if (FHideRequested) {
            FSync.Call([this] {
                if (FLinkSubtitleForm)
                    FLinkSubtitleForm->SetFilmCaption(nullptr);
            });
            FHideRequested = false;
            FThread.SuspendSelf();
        } else if (!FHasList) {
            FThread.SuspendSelf();
        } else {
            const uint64_t Wakes = FWakes.load();
            bool Nothing = false;
            FSync.Call([this, &Nothing] { Nothing = UpdateFilmCaption(); });
            if (FStopRequested)
                break;
            Idle = Nothing ? Idle + 1 : 0;
            if (Idle >= IdleUpdates && FWakes.load() == Wakes) {
                // Nothing moves: sleep until the main window gives a position again (one
                // given since the update keeps the loop going).
                Idle = 0;
                FThread.SuspendSelf([this, Wakes] { return FWakes.load() != Wakes; });
            } else {
                FThread.Pause(FPeriod);
            }
        }
        if (FThread.Terminated())
            break;
    }
    FRunning = false;
    // Ends on the UI thread: the object that owns the std::thread joins and deletes
    // itself there. An owner that deletes it first drops this call with the object.
    QMetaObject::invokeMethod(
        this, [this] {
            if (FFreeOnTerminate)
                deleteLater();
        },
        Qt::QueuedConnection);
}

// TPlayerForm: the layout of the frame, the control panel and the subtitle overlay, the
// window in the film's shape, full screen, the mouse cursor, and the zoom and
// picture-size commands.
#include "shell/PlayerWindow.h"

#include "controls/MarkInOutSliderGraphic.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <mutex>

// Arranges the player window as two stacked parts, the frame and the control panel, with the
// subtitle overlay placed to match. Size changes arrive at FormResize, which runs in a windowed or
// a full-screen form depending on FFullScreen. SetFullScreen saves the window's flags and
// placement on the way in, restores them on the way out, and relies on FormResize for the common
// layout. The zoom and picture-size commands hand FPlayerFrame a mode, a percentage or a
// rectangle, and the first two then release the frame's alignment in overlay mode. Overlay
// placement comes after the frame is placed, because the subtitle wrap width is read from the
// frame's geometry.
void TPlayerForm::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    FormResize();
}

// ---------------------------------------------------------------------------------------
// Layout, full screen and zoom

QRect TPlayerForm::PanelFreeRect() const {
    QRect R = rect();
    // isVisibleTo tells whether the panel would show once this window does, so its height is
    // deducted even while the window is still hidden. In full screen nothing is deducted, as the
    // panel lies over the picture there.
    if (ControlsPanel && ControlsPanel->isVisibleTo(const_cast<TPlayerForm*>(this)) && !FFullScreen)
        R.setHeight(std::max(0, R.height() - ControlsPanel->height()));
    return R;
}

void TPlayerForm::FrameAlignNoneInOverlayMode() {
    if (OverlayMode() && FPlayerFrame)
        FPlayerFrame->SetAlign(alNone);
}

void TPlayerForm::FormResize() {
    // Moving the frame or the panel below may lead back here; the flag turns such a nested call
    // into nothing, so a layout runs to its end once.
    if (FResizing)
        return;
    FResizing = true;
    if (FPlayerFrame) {
        ClearSubtitleOverlay();
        const QRect C = rect();
        if (!FFullScreen) {
            // H goes negative when the window is lower than the panel. The frame's height is then
            // held at 0, while the panel uses H as it is and keeps its bottom edge on the
            // window's: a 40-pixel window with a 60-pixel panel puts the panel at -20.
            const int H = C.height() - ControlsPanel->height();
            FPlayerFrame->SetVideoBounds(C.left(), C.top(), C.width(), std::max(0, H));
            PositionSubtitleOverlay();
            ControlsPanel->setGeometry(C.left(), C.top() + H, C.width(), ControlsPanel->height());
        } else {
            FPlayerFrame->SetAlign(alClient);
            // QRect::bottom() is the last row inside the rectangle, hence the + 1: in a 600-pixel
            // window it is 599, and a 32-pixel panel starts at 568. The frame keeps the whole area
            // and the panel overlaps it.
            ControlsPanel->setGeometry(C.left(), C.bottom() + 1 - ControlsPanel->height(), C.width(),
                                       ControlsPanel->height());
            FrameAlignNoneInOverlayMode();
            PositionSubtitleOverlay();
        }
    }
    FResizing = false;
}

void TPlayerForm::AdjustSliderWidth() {
    // Every button takes the width of the widest caption (70 pixels at least).
    int ButtonWidth = 70;
    for (QToolButton* B : {tbPlay, tbPause, tbStop, tbLoadFilm, tbLoadText, tbFullScreen}) {
        const int TextWidth = B->fontMetrics().horizontalAdvance(B->text()) + 12;
        ButtonWidth = std::max(ButtonWidth, TextWidth);
    }
    // A second pass is needed because the widest caption is known only after all six have been
    // measured.
    for (QToolButton* B : {tbPlay, tbPause, tbStop, tbLoadFilm, tbLoadText, tbFullScreen})
        B->setFixedSize(ButtonWidth, 54);
    // Activating both layouts applies the new button sizes now instead of at the next event.
    ToolBar->layout()->activate();
    ControlsPanel->layout()->activate();
    // Right edge of the last button: six buttons and the 8-pixel separator, from the
    // panel's left margin.
    const int Left = ControlsPanel->layout()->contentsMargins().left();
    // With 70-pixel buttons and a left margin of 9 this is 9 + 420 + 8 = 437, so the slider gets
    // at least 435 pixels and the window at least 443. The window therefore cannot be made
    // narrower than its row of buttons.
    const int W = Left + 6 * ButtonWidth + 8;
    msFilmPos->setMinimumWidth(W - 2);
    setMinimumWidth(W + 6);
}

void TPlayerForm::SetFullScreen(bool Value) {
    if (FFullScreen && FSettings->FRememberFullScreenRect)
        FSettings->SetFullScreenRect(TIntRect::FromQRect(FPlayerFrame->geometry()));
    ClearSubtitleOverlay();
    if (laVolumeNote)
        laVolumeNote->hide(); // the status line takes the note again, or a new one comes
    const bool Was = FFullScreen;
    FFullScreen = Value;
    if (Value) {
        ControlsPanel->hide();
        ControlsPanel->setFixedHeight(32);
        QPalette Pal = ControlsPanel->palette();
        Pal.setColor(QPalette::Window, Qt::black);
        ControlsPanel->setPalette(Pal);
        if (!Was) {
            FWasMaximized = isMaximized();
            FWindowPlacement = FWasMaximized ? normalGeometry() : geometry();
            if (!FWindowPlacement.isValid())
                FWindowPlacement = geometry();
            FSavedStyle = windowHandle() ? windowHandle()->flags() : windowFlags();
        }
        // No caption or border, on top of other windows, covering the primary desktop.
        QRect D;
        if (QScreen* S = QGuiApplication::primaryScreen())
            D = S->geometry();
        if (windowHandle())
            windowHandle()->setFlags((FSavedStyle & ~Qt::WindowMaximizeButtonHint) |
                                     Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setWindowState((windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized)) |
                       Qt::WindowFullScreen);
        if (D.isValid())
            setGeometry(D);
        show();
        raise();
        FormResize();

        const TIntRect R = FSettings->GetFullScreenRect();
        if (FSettings->IsFullScreenRectValid() && qint64(R.Left) + 50 < R.Right &&
            qint64(R.Top) + 50 < R.Bottom) {
            FPlayerFrame->SetVideoBounds(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
        } else {
            if (FSettings->FFullZoom)
                FPlayerFrame->SetZoomMode(7);
            else
                FPlayerFrame->SetAlign(alClient);
            FrameAlignNoneInOverlayMode();
        }
        PositionSubtitleOverlay();
        update();
        FPlayerFrame->UpdateOnwerHandle();
        FCursorCountdown = 5;
        WakeTimer();
    } else {
        ControlsPanel->show();
        if (windowHandle())
            windowHandle()->setFlags(FSavedStyle);
        // A window maximised before comes back as a normal window at its restored place.
        setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized));
        if (FWindowPlacement.isValid())
            setGeometry(FWindowPlacement);
        show();
        ControlsPanel->setFixedHeight(FPanelHeight);
        ControlsPanel->setPalette(QPalette());
        FPlayerFrame->SetAlign(alClient);
        FrameAlignNoneInOverlayMode();
        PositionSubtitleOverlay();
        FormResize();
        update();
        FCursorCountdown = -2;
        SetCursorHidden(false, false);
    }
    UpdateMenuItems();
}

void TPlayerForm::bbFullScreenClick() {
    SetFullScreen(!FFullScreen);
    // Runs after either direction of the switch, so leaving full screen through this button also
    // starts a film that is not playing.
    if (!FPlayerFrame->IsLoaded() || !FPlayerFrame->IsPlaying())
        FPlayerFrame->Play();
}

void TPlayerForm::MenuFullScreenClick() { ToggleFullScreen(); }

void TPlayerForm::ToggleFullScreen() {
    // The button's enabled state governs the menu command as well, for entering and for leaving.
    // Entering goes through the button's handler and so may start playback; leaving only changes
    // the window.
    if (!tbFullScreen->isEnabled())
        return;
    if (!FFullScreen)
        bbFullScreenClick();
    else
        SetFullScreen(false);
}

void TPlayerForm::SetCursorHidden(bool Hide, bool RestartCountdown) {
    if (Hide != FCursorHidden) {
        if (Hide)
            QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        else
            QGuiApplication::restoreOverrideCursor();
        FCursorHidden = Hide;
    }
    if (FPlayerFrame)
        FPlayerFrame->HideCursor(Hide);
    if (RestartCountdown) {
        FCursorCountdown = 5;
        WakeTimer();
    }
}

void TPlayerForm::FormMouseMove() {
    if (FFullScreen)
        SetCursorHidden(false, true);
}

void TPlayerForm::OnFrameMouseMove(QObject*, int, int) {
    if (FFullScreen)
        SetCursorHidden(false, true);
}

QRect TPlayerForm::SubtitlePictureRect() const {
    if (!FPlayerFrame)
        return rect();
    // The picture as it lies in the window (a zoomed one may reach past its edges).
    QRect Picture = FPlayerFrame->geometry();
    if (FPlayerFrame->IsLoaded() && FPlayerFrame->VideoWindowHost() &&
        FPlayerFrame->VideoWindowHost()->isVisibleTo(FPlayerFrame))
        Picture = FPlayerFrame->VideoWindowHost()->geometry().translated(FPlayerFrame->pos());
    return Picture.intersected(rect());
}

int TPlayerForm::SubtitleWrapWidth() const {
    const QSize Screen = screen() ? screen()->geometry().size() : size();
    if (FFullScreen || !FPlayerFrame)
        return Screen.width();
    // The picture as it lies in the window (a zoomed one may reach past its edges).
    QRect Picture = FPlayerFrame->geometry();
    // The host's geometry is relative to the frame; adding the frame's position brings it into
    // window coordinates, the ones rect() uses.
    if (FPlayerFrame->IsLoaded() && FPlayerFrame->VideoWindowHost() &&
        FPlayerFrame->VideoWindowHost()->isVisibleTo(FPlayerFrame))
        Picture = FPlayerFrame->VideoWindowHost()->geometry().translated(FPlayerFrame->pos());
    // Only the part inside the window counts: a picture from -100 to 900 in an 800-pixel window
    // gives 800. A frame with no visible width gives 0, which is raised to 64.
    const int Width = Picture.intersected(rect()).width();
    return std::clamp(Width, 64, Screen.width());
}

void TPlayerForm::ApplySubtitleWrapWidth() {
    const int Width = SubtitleWrapWidth();
    // Bitmaps made from now on (a new list, an inserted entry) take the width too; the
    // overlay's own construction sets the screen's.
    const QSize Screen = screen() ? screen()->geometry().size() : size();
    TMyDIB::SetScreenSizeHint(Width, Screen.height());
    // ASS/SSA scripts fill the picture as far as it is inside the window.
    const QSize Picture = SubtitlePictureRect().size();
    TMyDIB::SetPictureSizeHint(Picture.width(), Picture.height());
    if (!FCaptionList || (Width == FSubtitleWrapWidth && FCaptionList == FSubtitleWrapList &&
                          FCaptionList->Count() == FSubtitleWrapCount && Picture == FSubtitlePictureSize))
        return;
    FSubtitleWrapWidth = Width;
    FSubtitlePictureSize = Picture;
    FSubtitleWrapList = FCaptionList;
    FSubtitleWrapCount = FCaptionList->Count();
    {
        std::lock_guard Guard(FCaptionList->ListLock());
        for (int I = 0; I < FCaptionList->Count(); ++I) {
            FCaptionList->Items(I)->SetWrapWidth(Width);
            FCaptionList->Items(I)->SetPictureSize(Picture.width(), Picture.height());
        }
    }
    // Drawn again as after a font change: the one on screen at once, the rest ahead.
    FCaptionList->RequestRefresh();
}

void TPlayerForm::PositionSubtitleOverlay() {
    if (!FSubtitleForm)
        return;
    ApplySubtitleWrapWidth();
    // Subtitles whose codes ask for the top or a point of the picture go there.
    FSubtitleForm->SetPlacementArea(SubtitleOverlayTop(), SubtitlePictureRect());
    int Offset = 0;
    if (!FFullScreen) {
        const int ScreenWidth = screen() ? screen()->geometry().width() : width();
        const int Half = (width() - ScreenWidth) / 2;
        Offset = Half <= 0 ? Half : 0;
    }
    FSubtitleForm->SetLeftOffset(Offset);
}

int TPlayerForm::SubtitleOverlayTop() const {
    int H;
    if (FFullScreen)
        H = screen() ? screen()->geometry().height() : height();
    else
        H = height() - FPanelHeight - 10;
    // In 64 bits and with the percentage held to 0..100, no stored value can overflow the
    // product; the result lies between the top and the height.
    const qint64 Pos = std::clamp(FSettings ? FSettings->FSubtitleVerticalPos : 100, 0, 100);
    const qint64 Height = FCaptionList ? FCaptionList->CaptionHeight()
                                       : (FSettings ? FSettings->FSubtitleFontSize : 24);
    // The percentage applies to the room left above the caption: with H 480, a caption 30 high and
    // 90 percent, the top is 450 * 90 / 100 = 405. A caption higher than H gives a negative top,
    // held at -H.
    return int(std::clamp<qint64>((qint64(H) - Height) * Pos / 100, -qint64(H), qint64(H)));
}

// ---------------------------------------------------------------------------------------
// The window in the film's shape

QSize FilmWindowClientSize(QSize Display, int PanelHeight, QSize Room, QSize Minimum) {
    if (Display.isEmpty())
        return QSize();
    const double W = Display.width(), H = Display.height();
    const double RoomW = std::max(1, Room.width());
    const double RoomH = std::max(1, Room.height() - PanelHeight);
    const double Fit = std::min(RoomW / W, RoomH / H);
    double Scale = std::min(1.0, Fit);
    // A picture smaller than the window's minimum grows to it, as far as the screen has
    // room.
    const double Least = std::max(Minimum.width() / W, (Minimum.height() - PanelHeight) / H);
    if (Scale < Least)
        Scale = std::min(Least, Fit);
    const int ClientW = std::max(Minimum.width(), int(std::lround(W * Scale)));
    const int ClientH = std::max(Minimum.height(), int(std::lround(H * Scale)) + PanelHeight);
    return QSize(ClientW, ClientH);
}

void TPlayerForm::FitWindowToFilm() {
    if (!FSettings || !FSettings->FFitWindowToFilm || !FPlayerFrame || !FPlayerFrame->IsLoaded())
        return;
    if (FFullScreen || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen |
                                         Qt::WindowMinimized)))
        return;
    const int W = FPlayerFrame->FrameWidth(), H = FPlayerFrame->FrameHeight();
    if (W <= 0 || H <= 0)
        return;  // sound only: the window stays as it is
    // The display shape: the frame's aspect ratio holds the pixel aspect (720 x 576 at
    // 4:3 is shown 768 pixels wide); the height stays the film's own.
    QSize Display(W, H);
    const int AX = FPlayerFrame->AspectX(), AY = FPlayerFrame->AspectY();
    if (AX > 0 && AY > 0)
        Display.setWidth(std::max<qint64>(1, std::llround(double(H) * AX / AY)));
    const QString Film = FPlayerFrame->File_Name();
    if (Film == FFittedFilm && Display == FFittedSize)
        return;
    FFittedFilm = Film;
    FFittedSize = Display;

    QScreen* S = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!S)
        return;
    const QRect Work = S->availableGeometry();
    // The window manager's frame (caption and borders) around the client area.
    const QRect Outer = frameGeometry(), Inner = geometry();
    const QSize Frame(std::max(0, Outer.width() - Inner.width()),
                      std::max(0, Outer.height() - Inner.height()));
    const QSize Client = FilmWindowClientSize(Display, ControlsPanel->height(),
                                              Work.size() - Frame, minimumSize());
    if (Client.isEmpty())
        return;
    // The window keeps its place unless it would then reach past the work area.
    QRect Placed(Outer.topLeft(), Client + Frame);
    if (Placed.right() > Work.right())
        Placed.moveRight(Work.right());
    if (Placed.bottom() > Work.bottom())
        Placed.moveBottom(Work.bottom());
    Placed.moveLeft(std::max(Placed.left(), Work.left()));
    Placed.moveTop(std::max(Placed.top(), Work.top()));
    resize(Client);
    move(Placed.topLeft());
}

void TPlayerForm::MenuDopasujOknoDoFilmuClick() {
    FSettings->FFitWindowToFilm = !FSettings->FFitWindowToFilm;
    FFittedFilm.clear();
    FitWindowToFilm();
    UpdateMenuItems();
}

void TPlayerForm::MenuDopasujDoEkranuClick() {
    FPlayerFrame->SetAlign(alClient);
    FrameAlignNoneInOverlayMode();
}

void TPlayerForm::ApplyZoomMode(int Mode) {
    FPlayerFrame->SetZoomMode(Mode);
    FrameAlignNoneInOverlayMode();
}

void TPlayerForm::ApplyZoomPercent(int Percent) {
    FPlayerFrame->SetZoomPercent(Percent);
    FrameAlignNoneInOverlayMode();
}

// The numbers follow the order 1:1, 16:9, 4:3, each with its Plus form next, and 7 for full zoom.
// The menu lists 4:3 before 16:9, so a row's position does not give its mode.
void TPlayerForm::MenuZoomFullZoomClick() { ApplyZoomMode(7); }
void TPlayerForm::MenuZoom1To1Click() { ApplyZoomMode(1); }
void TPlayerForm::MenuZoom1To1PlusClick() { ApplyZoomMode(2); }
void TPlayerForm::MenuZoom16To9Click() { ApplyZoomMode(3); }
void TPlayerForm::MenuZoom16To9PlusClick() { ApplyZoomMode(4); }
void TPlayerForm::MenuZoom4To3Click() { ApplyZoomMode(5); }
void TPlayerForm::MenuZoom4To3PlusClick() { ApplyZoomMode(6); }
void TPlayerForm::MenuPowiekszenie75Click() { ApplyZoomPercent(75); }
void TPlayerForm::MenuPowiekszenie90Click() { ApplyZoomPercent(90); }
void TPlayerForm::MenuPowiekszenie100Click() { ApplyZoomPercent(100); }
void TPlayerForm::MenuPowiekszenie110Click() { ApplyZoomPercent(110); }
void TPlayerForm::MenuPowiekszenie125Click() { ApplyZoomPercent(125); }

void TPlayerForm::MenuZoomZoomInClick() {
    FPlayerFrame->ZoomBy(30);
    FrameAlignNoneInOverlayMode();
}

void TPlayerForm::MenuZoomZoomOutClick() {
    FPlayerFrame->ZoomBy(-30);
    FrameAlignNoneInOverlayMode();
}

void TPlayerForm::Zwikszszerokoobrazu1Click() {
    if (!FPlayerFrame)
        return;
    const QRect R = FPlayerFrame->geometry();
    // Each step moves the left edge out by 25 and adds 50 to the width, which keeps the centre in
    // place: 0 and 800 become -25 and 850. The last step allowed starts at -225 and ends at -250.
    if (R.left() >= -225)
        FPlayerFrame->SetVideoBounds(R.left() - 25, R.top(), R.width() + 50, R.height());
}

void TPlayerForm::Zmniejszszerokoobrazu1Click() {
    if (!FPlayerFrame)
        return;
    const QRect R = FPlayerFrame->geometry();
    if (R.width() > 100)
        FPlayerFrame->SetVideoBounds(R.left() + 25, R.top(), R.width() - 50, R.height());
}

void TPlayerForm::Zwikszwysokoobrazu1Click() {
    if (!FPlayerFrame)
        return;
    const QRect R = FPlayerFrame->geometry();
    // In overlay mode the picture grows evenly up and down until its top reaches -500. Otherwise
    // that holds only while there are 25 pixels above it; after that it grows upwards alone, so
    // top 10 and height 400 become -15 and 425, with the bottom still at 410.
    if (OverlayMode()) {
        if (R.top() > -500)
            FPlayerFrame->SetVideoBounds(R.left(), R.top() - 25, R.width(), R.height() + 50);
    } else if (R.top() >= 25) {
        FPlayerFrame->SetVideoBounds(R.left(), R.top() - 25, R.width(), R.height() + 50);
    } else if (R.top() > -500) {
        // The bottom edge with the subtitle band stays where it is.
        FPlayerFrame->SetVideoBounds(R.left(), R.top() - 25, R.width(), R.height() + 25);
    }
}

void TPlayerForm::Zmniejszwysokoobrazu1Click() {
    if (!FPlayerFrame)
        return;
    const QRect R = FPlayerFrame->geometry();
    if (R.height() <= 100)
        return;
    // Undoes the upward-only growth: top -15 and height 425 go back to 10 and 400. In the other
    // cases both edges move in by 25.
    if (!OverlayMode() && R.top() < 0)
        FPlayerFrame->SetVideoBounds(R.left(), R.top() + 25, R.width(), R.height() - 25);
    else
        FPlayerFrame->SetVideoBounds(R.left(), R.top() + 25, R.width(), R.height() - 50);
}

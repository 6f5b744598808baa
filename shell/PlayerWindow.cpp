/*
 * Runs the player's main window: it builds the controls and the popup menu, opens films and
 * subtitles, and keeps buttons, menu, slider and status text in step with the playback frame. User
 * input from buttons, menu items, keys, drops and the remote control ends in the same handlers,
 * which act on the frame; its callbacks then lead to UpdateControls and from there to
 * UpdateMenuItems. A timer feeds the film position to the subtitles and the status line. FBusy
 * marks changes made by the program, so that moving the slider from code does not seek.
 */
#include "shell/PlayerWindow.h"

#include "controls/MarkInOutSliderGraphic.h"
#include "controls/UserDialogs.h"
#include "playback/FilterGraphProperitesWindow.h"
#include "remote/ActionTable.h"
#include "remote/IrcCommandList.h"
#include "settings/Languages.h"
#include "shell/PlayerIcons.h"
#include "shell/TraceUnit.h"
#include "shell/WinSysTools.h"

#if defined(ZORVI_WITH_AVIREPAIR)
#include "avirepair/AviFixWindow.h"
#endif
#if defined(ZORVI_WITH_INTEGRATION)
#include "integration/FileAssociation.h"
#include "integration/InterVideoAudioDecoderWindow.h"
#endif
#if __has_include("subtitles/TextEditorWindow.h")
#include "subtitles/TextEditorWindow.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

// The slider's unit is 1/100 s; positions are taken to the nearest integer (halves to
// the even neighbour).
int ToSliderUnits(double Seconds) {
    // Exact halves show the rounding: 0.125 s is 12.5 units and gives 12, while 0.375 s is 37.5
    // and gives 38. NaN and infinity become 0, and values outside the int range are clamped,
    // because casting such a double to int is undefined.
    const double V = std::nearbyint(Seconds * 100.0);
    if (!std::isfinite(V))
        return 0;
    return V > 2147483647.0 ? INT32_MAX : V < -2147483648.0 ? INT32_MIN : static_cast<int>(V);
}

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The top byte is
// ignored. BgrFromColor is the inverse for the three colour bytes, so a settings colour survives
// the way to the label and back.
QColor ColorFromBgr(uint32_t Bgr) {
    return QColor(int(Bgr & 0xFF), int((Bgr >> 8) & 0xFF), int((Bgr >> 16) & 0xFF));
}

uint32_t BgrFromColor(const QColor& Color) {
    return uint32_t(Color.red()) | (uint32_t(Color.green()) << 8) |
           (uint32_t(Color.blue()) << 16);
}

// The key of a key event as the shortcut tables name it: the digit row keeps its digit
// with Shift held (a US layout gives "!" for Shift+1) and the keypad Enter is Enter.
int NormalizedKey(int Key, Qt::KeyboardModifiers Modifiers) {
    if (Key == Qt::Key_Enter)
        return Qt::Key_Return;
    // Ctrl+Shift+1 may arrive as "!" with Shift held; mapped back to 1 it matches the shortcut
    // that stores the first bookmark. Other shifted keys pass through unchanged.
    if (Modifiers & Qt::ShiftModifier) {
        switch (Key) {
        case Qt::Key_Exclam: return Qt::Key_1;
        case Qt::Key_At: return Qt::Key_2;
        case Qt::Key_NumberSign: return Qt::Key_3;
        case Qt::Key_Dollar: return Qt::Key_4;
        case Qt::Key_Percent: return Qt::Key_5;
        case Qt::Key_AsciiCircum: return Qt::Key_6;
        case Qt::Key_Ampersand: return Qt::Key_7;
        case Qt::Key_Asterisk: return Qt::Key_8;
        case Qt::Key_ParenLeft: return Qt::Key_9;
        case Qt::Key_ParenRight: return Qt::Key_0;
        default: break;
        }
    }
    return Key;
}

// Masking with these three drops other modifier flags, such as the one Qt sets for keypad keys,
// which would otherwise keep a keypad arrow from matching a shortcut.
constexpr Qt::KeyboardModifiers ShortcutModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// Every action of Menu and its submenus, depth first, in display order.
void CollectActions(const QMenu* Menu, QList<QAction*>& Out) {
    // The action that opens a submenu is listed just before the items of that submenu. Code that
    // wants commands alone must skip actions with a menu() as well as separators.
    for (QAction* A : Menu->actions()) {
        Out.append(A);
        if (A->menu())
            CollectActions(A->menu(), Out);
    }
}

} // namespace

QString ProgramTitle() { return QStringLiteral("Zorvi Film Player %1").arg(ProgramVersion); }

// ---------------------------------------------------------------------------------------
// TShapeCircle

TShapeCircle::TShapeCircle(QWidget* Parent) : QWidget(Parent) {
    setFixedSize(9, 9);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShapeCircle::SetBrushColor(const QColor& Color) {
    // An unchanged colour causes no repaint.
    if (FBrushColor == Color)
        return;
    FBrushColor = Color;
    update();
}

void TShapeCircle::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(Qt::black);
    P.setBrush(FBrushColor);
    // The rectangle is one pixel smaller than the widget so that the outline on the right and
    // bottom edges is not cut off.
    P.drawEllipse(rect().adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------------------------------
// Construction and destruction

TPlayerForm::TPlayerForm(std::shared_ptr<IMediaGraphFactory> Factory, const QString& IniFileName,
                         QWidget* Parent)
    : QWidget(Parent) {
    // 1. The form and its controls.
    CreateControls();
    CreateMenu();
    // 2. The media back end initialises itself on first use (no COM here).
    // 3.
    FResizing = false;
    // Tells showEvent to centre the window and start the first-run timer once; later show() calls,
    // such as those in SetFullScreen, must do neither.
    FFirstShow = true;

    // 4. The playback frame, filling the area above the control panel.
    FPlayerFrame = new TDShowPlayerFrame(this, std::move(Factory));
    // The frame asks for its client area through this callback, so alClient means the space above
    // the panel in a window and the whole window in full screen.
    FPlayerFrame->AlignClientRect = [this] { return PanelFreeRect(); };
    FPlayerFrame->SetAlign(alClient);
    // The frame goes to the bottom of the stacking order so that it cannot cover the control
    // panel.
    FPlayerFrame->lower();
    FPlayerFrame->ChangedState = [this](QObject* Sender) { OnFrameStateChanged(Sender); };
    FPlayerFrame->EndPlaying = [this](QObject* Sender) { OnFrameEndPlaying(Sender); };
    FPlayerFrame->OnMouseMove = [this](QObject* Sender, int X, int Y) {
        OnFrameMouseMove(Sender, X, Y);
    };

    // 5. The overlay: a native child of this window above the frame, never taking input.
    FSubtitleForm = new TSubtitleForm(nullptr);
    FSubtitleForm->SetParentWindow(this);
    FSubtitleForm->setGeometry(0, 0, 100, 10);
    FSubtitleForm->setEnabled(false);

    // 6. An empty list with the (still default) font record.
    FCaptionList = new TFilmCaptionList(&FFontData);
    ConnectCaptionList(FCaptionList);

    // 7.
    FLastFilmName.clear();
    FSubtitleFiles.clear();
    FAviFileName.clear();
    FBusy = false;
    FFullScreen = false;

    // 8. The settings, read once.
    FSettings = new TSettings(IniFileName);
    FSettings->Load();

    // 9. The overlay font from the settings.
    FFontData.Name = FSettings->FSubtitleFontName;
    FFontData.Size = FSettings->FSubtitleFontSize;
    FFontData.Color = FSettings->FSubtitleFontColor;
    FFontData.Style = FSettings->FSubtitleFontStyle;

    // 10. The synchronisation thread starts suspended.
    FSubtitleThread = new TSubtitleThread(FSubtitleForm, 111);

    // 11.
    PositionSubtitleOverlay();

    // 12. The remote-control client with the stored assignments.
    FInfraredControl = new TInfraredControl(FSettings->FWinLircSupport,
                                            TInfraredControl::DefaultPort, this);
    FInfraredControl->OnAction = [this](QObject* Sender, int Code) { ExecuteAction(Sender, Code); };
    // A connection that cannot be made (no server on the port) or that broke is told to
    // the user; the client has already cleared its active flag, so the check mark follows.
    FInfraredControl->OnError = [this](QObject*, const QString& Message) {
        ShowEngineError(this, Message);
        UpdateMenuItems();
    };
    {
        TRemoteAssignmentList Stored;
        FSettings->LoadRemoteAssignments(&Stored);
        // The stored assignments replace whatever the client's action list held; they are not
        // merged into it.
        FInfraredControl->FActions.Clear();
        for (const TRemoteAssignment& A : Stored)
            FInfraredControl->FActions.Add(A.ButtonName, A.ActionCode);
    }

    // 13. The language menu.
    CreateLanguageItems();

    // 14. The frame's settings and its text label's font.
    FPlayerFrame->SetLinkSettings(FSettings);
#if defined(ZORVI_WITH_INTEGRATION)
    // The decoder values of the settings are written before every graph is built.
    InstallDecoderOptionsHook(FPlayerFrame);
#endif
    // A filter's property page is the sheet of its element's properties.
    InstallFilterPropertySheet(FPlayerFrame);
    FPlayerFrame->SetTextFontHeight(FSettings->FSubtitleFontSize);
    FPlayerFrame->SetTextFontName(FSettings->FSubtitleFontName);
    FPlayerFrame->SetTextFontColor(ColorFromBgr(FSettings->FSubtitleFontColor));
    FPlayerFrame->SetTextWordWrap(FSettings->FSubtitleWordWrap);
    // The label needs some font name; an empty one in the settings falls back to Arial.
    if (FPlayerFrame->TextFontName().isEmpty())
        FPlayerFrame->SetTextFontName(QStringLiteral("Arial"));

    // 15. Language, captions, bookmarks.
    SetLanguage(FSettings->FLanguage);
    TranslateCaptions();
    UpdateBookmarkMenus();

    // 16.
    FBusy = true;  // the slider must not seek while it is reset
    msFilmPos->SetPosition(0);
    FBusy = false;
    FVolume = 0;
    FVolumeEnabled = false;
    FCursorCountdown = -2;
    // Remembers the normal panel height, since full screen shrinks the panel to 32 pixels and
    // leaving it has to restore this value. SubtitleOverlayTop also reckons with it.
    FPanelHeight = ControlsPanel->height();

    // 17.
    FCaptionList->SetMakeRegions(FSettings->FTransparentSubtitles);

    // 18.
    FVolume = 100;
    FVolumeEnabled = true;
    // Clamping comes before the narrowing cast. A stored 40000 would otherwise wrap to -25536 and
    // mute the film; clamped to 32767, it becomes 100 in SetVolume.
    SetVolume(static_cast<int16_t>(std::clamp(FSettings->FVolume, -32768, 32767)));

    // 19.
    UpdateControls();
    UpdateFilmInfo(true);
    RefreshStatus();

    // 20.
    if (OverlayMode())
        FPlayerFrame->SetAlign(alNone);

    // 21.
    Timer->setInterval(std::clamp(FSettings->FSubtitleSensitivity, 22, 222));

    // 22.
    AdjustSliderWidth();

#if defined(ZORVI_WITH_AVIREPAIR)
    // A repair that a crash interrupted is undone before anything opens its file: the
    // files of the command line and the folder of the last repair are looked at.
    QStringList RepairCandidates = QCoreApplication::arguments().mid(1);
    if (!FSettings->FAviFixPath.isEmpty())
        RepairCandidates.append(FSettings->FAviFixPath);
    RecoverInterruptedRepairs(RepairCandidates);
#endif

    FInhibitor = new TPowerInhibitor(this);
    // Keys and the context menu are looked at before any child of this window sees them.
    qApp->installEventFilter(this);
    setAcceptDrops(true);
}

TPlayerForm::~TPlayerForm() {
    // The filter reads the menu and the playback frame, so it goes before anything is torn down.
    qApp->removeEventFilter(this);
    // 1. No tick may arrive during shutdown.
    Timer->disconnect();
    Timer->stop();
    TimerFirstRun->disconnect();
    TimerFirstRun->stop();

    // 2. The thread lets go of the list and ends on its own.
    if (FSubtitleThread) {
        // The thread is detached from the caption list before the list is deleted in step 5. The
        // pointer is cleared without a delete because the thread object is not freed here after
        // Stop().
        FSubtitleThread->SetList(nullptr, false);
        FSubtitleThread->Stop();
        FSubtitleThread = nullptr;
    }

    // 3. The live values back into the settings, then save.
    if (FSettings) {
        // The live font is kept in one of two places: in FFontData when subtitles are drawn by the
        // overlay, or in the frame's text label otherwise. Word wrap exists for the label alone,
        // so overlay mode leaves that setting as it was.
        if (OverlayMode()) {
            FSettings->FSubtitleFontName = FFontData.Name;
            FSettings->FSubtitleFontSize = FFontData.Size;
            FSettings->FSubtitleFontColor = FFontData.Color;
            FSettings->FSubtitleFontStyle = FFontData.Style;
        } else if (FPlayerFrame) {
            FSettings->FSubtitleFontName = FPlayerFrame->TextFontName();
            FSettings->FSubtitleFontSize = FPlayerFrame->TextFontHeight();
            FSettings->FSubtitleFontColor = BgrFromColor(FPlayerFrame->TextFontColor());
            FSettings->FSubtitleWordWrap = FPlayerFrame->TextWordWrap();
        }
        FSettings->FVolume = FVolume;
        if (FInfraredControl) {
            TRemoteAssignmentList List;
            // The assignments are read back from the client, which may have been edited while the
            // program ran, and so have to be saved before the client is deleted.
            for (const auto& E : FInfraredControl->FActions.Entries())
                List.append({E.Name, E.Action});
            FSettings->SaveRemoteAssignments(&List);
        }
        FSettings->Save();
        delete FSettings;
        // From here on OverlayMode() answers false, since it looks at this pointer first. The mode
        // test above therefore has to come before the settings are deleted.
        FSettings = nullptr;
    }

    // 4.
    delete FInfraredControl;
    FInfraredControl = nullptr;

    // 5. The overlay forgets the entry it shows before the list goes.
    if (FSubtitleForm)
        FSubtitleForm->SetFilmCaption(nullptr);
    delete FCaptionList;
    FCaptionList = nullptr;

    // 6.
    if (FPlayerFrame) {
        // The callbacks capture this window. They are cleared first so that a state change during
        // the frame's own shutdown cannot call into a half-destroyed form.
        FPlayerFrame->ChangedState = nullptr;
        FPlayerFrame->OnMouseMove = nullptr;
        FPlayerFrame->EndPlaying = nullptr;
        delete FPlayerFrame;
        FPlayerFrame = nullptr;
    }

    // 7., 8.
    FSubtitleFiles.clear();
#if __has_include("subtitles/TextEditorWindow.h")
    FreeSubtitleEditor();
#endif
    FreeLanguages();
    // An override cursor belongs to the whole application and would outlive this window, so a
    // pending one is taken back.
    if (FCursorHidden)
        QGuiApplication::restoreOverrideCursor();
    // 10. The overlay goes with this window as its child.
}

void TPlayerForm::CreateControls() {
    setObjectName(QStringLiteral("PlayerForm"));
    resize(439, 352);
    setMinimumSize(434, 300);
    // The window's own background is black (painted, so that the panel keeps the
    // standard colours).
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends mouse moves only while a button is held, and a plain move could
    // not bring back the hidden cursor in full screen.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    ControlsPanel = new QWidget(this);
    ControlsPanel->setObjectName(QStringLiteral("ControlsPanel"));
    ControlsPanel->setAutoFillBackground(true);
    ControlsPanel->setMouseTracking(true);
    auto* Column = new QVBoxLayout(ControlsPanel);
    Column->setContentsMargins(2, 0, 2, 1);
    Column->setSpacing(1);

    Bevel = new QFrame(ControlsPanel);
    Bevel->setObjectName(QStringLiteral("Bevel"));
    Bevel->setFrameShape(QFrame::HLine);
    Bevel->setFrameShadow(QFrame::Raised);
    Column->addWidget(Bevel);

    auto* Row = new QHBoxLayout;
    Row->setSpacing(8);
    // The texts of these labels last only until the constructor calls UpdateFilmInfo, which writes
    // the real state and clears the video information when no film is loaded.
    laState = new QLabel(QStringLiteral("Status: nie załadowany"), ControlsPanel);
    laState->setObjectName(QStringLiteral("laState"));
    laVideoInfo = new QLabel(QStringLiteral("720 x 300, 25 klatek/sek"), ControlsPanel);
    laVideoInfo->setObjectName(QStringLiteral("laVideoInfo"));
    laAC3 = new QLabel(QStringLiteral("AC3"), ControlsPanel);
    laAC3->setObjectName(QStringLiteral("laAC3"));
    QFont Bold = laAC3->font();
    Bold.setBold(true);
    laAC3->setFont(Bold);
    laAC3->hide();
    ShapeTextsThread = new TShapeCircle(ControlsPanel);
    ShapeTextsThread->setObjectName(QStringLiteral("ShapeTextsThread"));
    ShapeTextsThread->hide();
    laTime = new QLabel(QStringLiteral("0:00"), ControlsPanel);
    laTime->setObjectName(QStringLiteral("laTime"));
    laTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Row->addWidget(laState);
    Row->addWidget(laVideoInfo);
    Row->addWidget(laAC3);
    Row->addWidget(ShapeTextsThread, 0, Qt::AlignVCenter);
    Row->addStretch(1);
    Row->addWidget(laTime);
    Column->addLayout(Row);

    msFilmPos = new TMarkInOutSlider(ControlsPanel);
    msFilmPos->setObjectName(QStringLiteral("msFilmPos"));
    // The mark positions are initial values in slider units; the slider's range is set later, in
    // UpdateFilmInfo.
    msFilmPos->SetMarkAreaColor(QColor(0, 255, 0));
    msFilmPos->SetMarkInPosition(0);
    msFilmPos->SetMarkOutPosition(100);
    msFilmPos->setFixedHeight(12);
    msFilmPos->setFocusPolicy(Qt::NoFocus);
    msFilmPos->OnMoveSlider = [this](QObject* Sender) { msFilmPosMoveSlider(Sender); };
    msFilmPos->OnMoveSliderEnd = [this](QObject* Sender) { msFilmPosMoveSliderEnd(Sender); };
    Column->addWidget(msFilmPos);

    ToolBar = new QWidget(ControlsPanel);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    auto* Buttons = new QHBoxLayout(ToolBar);
    Buttons->setContentsMargins(0, 0, 0, 0);
    Buttons->setSpacing(0);
    // Builds one tool button and ties its click to a member function. Other code starts the same
    // command with tbLoadText->click() or tbFullScreen->click(), which does nothing while the
    // button is disabled.
    auto MakeButton = [&](const char* Name, int Image, void (TPlayerForm::*Handler)()) {
        auto* B = new QToolButton(ToolBar);
        B->setObjectName(QString::fromLatin1(Name));
        B->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        B->setAutoRaise(true);
        B->setIcon(ToolBarImage(Image));
        B->setIconSize(QSize(24, 24));
        B->setFixedSize(70, 54);
        // Buttons take no focus, so the window keeps the keyboard after a click and Space does not
        // press the button last used.
        B->setFocusPolicy(Qt::NoFocus);
        connect(B, &QToolButton::clicked, this, [this, Handler] { (this->*Handler)(); });
        Buttons->addWidget(B);
        return B;
    };
    tbPlay = MakeButton("tbPlay", 0, &TPlayerForm::sbPlayClick);
    tbPause = MakeButton("tbPause", 1, &TPlayerForm::sbPauseClick);
    tbStop = MakeButton("tbStop", 2, &TPlayerForm::sbStopClick);
    Buttons->addSpacing(8);
    tbLoadFilm = MakeButton("tbLoadFilm", 3, &TPlayerForm::bbLoadFilmClick);
    tbLoadText = MakeButton("tbLoadText", 4, &TPlayerForm::bbLoadTextClick);
    tbFullScreen = MakeButton("tbFullScreen", 5, &TPlayerForm::bbFullScreenClick);
    Buttons->addStretch(1);
    Column->addWidget(ToolBar);

    // The constructor copies this height into FPanelHeight; the 89 in the geometry below has to
    // stay the same number.
    ControlsPanel->setFixedHeight(89);
    ControlsPanel->setGeometry(0, height() - 89, width(), 89);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // A starting value that the constructor replaces with the one from the settings. The timer is
    // not started here: UpdateControls runs it while a film is loaded.
    Timer->setInterval(166);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    TimerFirstRun = new QTimer(this);
    TimerFirstRun->setObjectName(QStringLiteral("TimerFirstRun"));
    // The timer repeats by nature, but its handler stops it on the first tick, so it acts as a
    // single delay of a third of a second.
    TimerFirstRun->setInterval(333);
    connect(TimerFirstRun, &QTimer::timeout, this, [this] { TimerFirstRunTimer(); });
}

// Creates a menu command. The object name matters, because FindMenuItem looks commands up by it
// for the remote control; a negative Image leaves the item without an icon.
QAction* TPlayerForm::AddItem(QMenu* Menu, const char* Name, int Image) {
    auto* A = new QAction(this);
    A->setObjectName(QString::fromLatin1(Name));
    if (Image >= 0)
        A->setIcon(MenuImage(Image));
    // Shortcuts are matched by this window itself (eventFilter); the menu only shows them
    // and uses them while it is open.
    A->setShortcutContext(Qt::WidgetShortcut);
    Menu->addAction(A);
    return A;
}

QMenu* TPlayerForm::AddSubMenu(QMenu* Menu, const char* Name, QAction** Item) {
    // The new menu must be a child of the menu that holds it, because HandleMenuShortcut climbs
    // through parent() to check whether the submenus above an item are enabled.
    auto* Sub = new QMenu(Menu);
    Sub->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Menu"));
    QAction* A = Menu->addMenu(Sub);
    A->setObjectName(QString::fromLatin1(Name));
    *Item = A;
    return Sub;
}

void TPlayerForm::CreateMenu() {
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // States are recomputed just before the menu opens, so it also shows changes that did not pass
    // through UpdateControls.
    connect(PopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuChange(); });
    auto Bind = [this](QAction* A, void (TPlayerForm::*Handler)()) {
        connect(A, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
    };
    auto Key = [](QAction* A, QKeyCombination K) { A->setShortcut(QKeySequence(K)); };
    QMenu* M = PopupMenu;

    MenuPlay = AddItem(M, "MenuPlay", 6);
    Key(MenuPlay, Qt::Key_F2);
    Bind(MenuPlay, &TPlayerForm::MenuPlayClick);
    MenuPause = AddItem(M, "MenuPause", 7);
    Key(MenuPause, Qt::Key_F3);
    Bind(MenuPause, &TPlayerForm::MenuPauseClick);
    MenuStop = AddItem(M, "MenuStop", 5);
    Key(MenuStop, Qt::Key_F4);
    Bind(MenuStop, &TPlayerForm::MenuStopClick);
    M->addSeparator();
    MenuZaladujfilm = AddItem(M, "MenuZaladujfilm", 2);
    Key(MenuZaladujfilm, Qt::Key_F6);
    Bind(MenuZaladujfilm, &TPlayerForm::bbLoadFilmClick);
    MenuZaladujTekst = AddItem(M, "MenuZaladujTekst", 3);
    Key(MenuZaladujTekst, Qt::CTRL | Qt::Key_F6);
    Bind(MenuZaladujTekst, &TPlayerForm::bbLoadTextClick);
    MenuFullScreen = AddItem(M, "MenuFullScreen", 4);
    Key(MenuFullScreen, Qt::Key_F5);
    Bind(MenuFullScreen, &TPlayerForm::MenuFullScreenClick);
    M->addSeparator();

    static const Qt::Key Digits[10] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5,
                                       Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9, Qt::Key_0};
    QMenu* Load = AddSubMenu(M, "MenuLoadFromBookmark", &MenuLoadFromBookmark);
    for (int I = 0; I < 10; ++I) {
        const QByteArray Name = "SubMenuLadujUstawienie" + QByteArray::number(I + 1);
        QAction* A = AddItem(Load, Name.constData());
        Key(A, Qt::CTRL | Digits[I]);
        connect(A, &QAction::triggered, this, [this, A] { SubMenuLadujUstawienie1Click(A); });
        SubMenuLadujUstawienie[I] = A;
    }
    QMenu* Save = AddSubMenu(M, "MenuSaveToBookmark", &MenuSaveToBookmark);
    // Built in the same order as the load submenu, so the same place means the same slot. The
    // extra Shift relies on NormalizedKey to turn shifted symbols back into digits.
    for (int I = 0; I < 10; ++I) {
        const QByteArray Name = "SubMenuUstawienie" + QByteArray::number(I + 1);
        QAction* A = AddItem(Save, Name.constData());
        Key(A, Qt::CTRL | Qt::SHIFT | Digits[I]);
        connect(A, &QAction::triggered, this, [this, A] { SubMenuUstawienie1Click(A); });
        SubMenuUstawienie[I] = A;
    }
    M->addSeparator();
    MenuLauder = AddItem(M, "MenuLauder", 10);
    Key(MenuLauder, Qt::Key_F8);
    Bind(MenuLauder, &TPlayerForm::MenuLauderClick);
    MenuNoLaud = AddItem(M, "MenuNoLaud", 12);
    Key(MenuNoLaud, Qt::Key_F7);
    Bind(MenuNoLaud, &TPlayerForm::MenuNoLaudClick);
    HiddenSeparator = M->addSeparator();
    HiddenSeparator->setObjectName(QStringLiteral("HiddenSeparator"));
    HiddenSeparator->setVisible(false);

    QMenu* Zoom = AddSubMenu(M, "MenuPowiekszenie", &MenuPowiekszenie);
    MenuDopasujDoEkranu = AddItem(Zoom, "MenuDopasujDoEkranu");
    Key(MenuDopasujDoEkranu, Qt::CTRL | Qt::Key_F4);
    Bind(MenuDopasujDoEkranu, &TPlayerForm::MenuDopasujDoEkranuClick);
    MenuZoomFullZoom = AddItem(Zoom, "MenuZoomFullZoom");
    Key(MenuZoomFullZoom, Qt::CTRL | Qt::Key_F5);
    Bind(MenuZoomFullZoom, &TPlayerForm::MenuZoomFullZoomClick);
    Zoom->addSeparator();
    MenuZoomZoomIn = AddItem(Zoom, "MenuZoomZoomIn");
    Key(MenuZoomZoomIn, Qt::CTRL | Qt::Key_PageUp);
    Bind(MenuZoomZoomIn, &TPlayerForm::MenuZoomZoomInClick);
    MenuZoomZoomOut = AddItem(Zoom, "MenuZoomZoomOut");
    Key(MenuZoomZoomOut, Qt::CTRL | Qt::Key_PageDown);
    Bind(MenuZoomZoomOut, &TPlayerForm::MenuZoomZoomOutClick);
    Zoom->addSeparator();
    MenuZoom1To1 = AddItem(Zoom, "MenuZoom1To1");
    Bind(MenuZoom1To1, &TPlayerForm::MenuZoom1To1Click);
    MenuZoom1To1Plus = AddItem(Zoom, "MenuZoom1To1Plus");
    Bind(MenuZoom1To1Plus, &TPlayerForm::MenuZoom1To1PlusClick);
    MenuZoom4To3 = AddItem(Zoom, "MenuZoom4To3");
    Bind(MenuZoom4To3, &TPlayerForm::MenuZoom4To3Click);
    MenuZoom4To3Plus = AddItem(Zoom, "MenuZoom4To3Plus");
    Bind(MenuZoom4To3Plus, &TPlayerForm::MenuZoom4To3PlusClick);
    MenuZoom16To9 = AddItem(Zoom, "MenuZoom16To9");
    Bind(MenuZoom16To9, &TPlayerForm::MenuZoom16To9Click);
    MenuZoom16To9Plus = AddItem(Zoom, "MenuZoom16To9Plus");
    Bind(MenuZoom16To9Plus, &TPlayerForm::MenuZoom16To9PlusClick);
    Zoom->addSeparator();
    MenuPowiekszenie75 = AddItem(Zoom, "MenuPowiekszenie75");
    Bind(MenuPowiekszenie75, &TPlayerForm::MenuPowiekszenie75Click);
    MenuPowiekszenie90 = AddItem(Zoom, "MenuPowiekszenie90");
    Bind(MenuPowiekszenie90, &TPlayerForm::MenuPowiekszenie90Click);
    MenuPowiekszenie100 = AddItem(Zoom, "MenuPowiekszenie100");
    Bind(MenuPowiekszenie100, &TPlayerForm::MenuPowiekszenie100Click);
    MenuPowiekszenie110 = AddItem(Zoom, "MenuPowiekszenie110");
    Bind(MenuPowiekszenie110, &TPlayerForm::MenuPowiekszenie110Click);
    MenuPowiekszenie125 = AddItem(Zoom, "MenuPowiekszenie125");
    Bind(MenuPowiekszenie125, &TPlayerForm::MenuPowiekszenie125Click);

    QMenu* Width = AddSubMenu(M, "MenuSzerokoscObrazu", &MenuSzerokoscObrazu);
    Zwikszszerokoobrazu1 = AddItem(Width, "Zwikszszerokoobrazu1");
    Key(Zwikszszerokoobrazu1, Qt::CTRL | Qt::Key_Right);
    Bind(Zwikszszerokoobrazu1, &TPlayerForm::Zwikszszerokoobrazu1Click);
    Zmniejszszerokoobrazu1 = AddItem(Width, "Zmniejszszerokoobrazu1");
    Key(Zmniejszszerokoobrazu1, Qt::CTRL | Qt::Key_Left);
    Bind(Zmniejszszerokoobrazu1, &TPlayerForm::Zmniejszszerokoobrazu1Click);
    QMenu* Height = AddSubMenu(M, "MenuWysokoscObrazu", &MenuWysokoscObrazu);
    Zwikszwysokoobrazu1 = AddItem(Height, "Zwikszwysokoobrazu1");
    Key(Zwikszwysokoobrazu1, Qt::CTRL | Qt::Key_Up);
    Bind(Zwikszwysokoobrazu1, &TPlayerForm::Zwikszwysokoobrazu1Click);
    Zmniejszwysokoobrazu1 = AddItem(Height, "Zmniejszwysokoobrazu1");
    Key(Zmniejszwysokoobrazu1, Qt::CTRL | Qt::Key_Down);
    Bind(Zmniejszwysokoobrazu1, &TPlayerForm::Zmniejszwysokoobrazu1Click);
    M->addSeparator();

    MenuOdswiezpozycje = AddItem(M, "MenuOdswiezpozycje", 13);
    // The keypad Enter works too, because NormalizedKey turns it into Return. Alt+Return does not
    // match this shortcut and goes on to FormKeyDown, which toggles full screen.
    Key(MenuOdswiezpozycje, Qt::Key_Return);
    Bind(MenuOdswiezpozycje, &TPlayerForm::MenuOdswiezpozycjeClick);
    QMenu* Wind = AddSubMenu(M, "MenuSubPrzewin", &MenuSubPrzewin);
    MenuPrzewinWstecz = AddItem(Wind, "MenuPrzewinWstecz", 14);
    Key(MenuPrzewinWstecz, Qt::Key_PageUp);
    Bind(MenuPrzewinWstecz, &TPlayerForm::MenuPrzewinWsteczClick);
    MenuPrzewinWsteczSmall = AddItem(Wind, "MenuPrzewinWsteczSmall");
    Key(MenuPrzewinWsteczSmall, Qt::Key_Left);
    Bind(MenuPrzewinWsteczSmall, &TPlayerForm::MenuPrzewinWsteczSmallClick);
    MenuPrzewinDoPrzoduSmall = AddItem(Wind, "MenuPrzewinDoPrzoduSmall");
    Key(MenuPrzewinDoPrzoduSmall, Qt::Key_Right);
    Bind(MenuPrzewinDoPrzoduSmall, &TPlayerForm::MenuPrzewinDoPrzoduSmallClick);
    MenuPrzewindoprzodu = AddItem(Wind, "MenuPrzewindoprzodu", 15);
    Key(MenuPrzewindoprzodu, Qt::Key_PageDown);
    Bind(MenuPrzewindoprzodu, &TPlayerForm::MenuPrzewindoprzoduClick);
    QMenu* Speed = AddSubMenu(M, "MenuOdtwarzanaSzybkosc", &MenuOdtwarzanaSzybkosc);
    MenuWiekszaSzybkosc = AddItem(Speed, "MenuWiekszaSzybkosc");
    Key(MenuWiekszaSzybkosc, Qt::CTRL | Qt::ALT | Qt::Key_Right);
    Bind(MenuWiekszaSzybkosc, &TPlayerForm::MenuWiekszaSzybkoscClick);
    MenuNormalnaszybkosc = AddItem(Speed, "MenuNormalnaszybkosc");
    Key(MenuNormalnaszybkosc, Qt::CTRL | Qt::ALT | Qt::Key_Down);
    Bind(MenuNormalnaszybkosc, &TPlayerForm::MenuNormalnaszybkoscClick);
    MenuMniejszaSzybkosc = AddItem(Speed, "MenuMniejszaSzybkosc");
    Key(MenuMniejszaSzybkosc, Qt::CTRL | Qt::ALT | Qt::Key_Left);
    Bind(MenuMniejszaSzybkosc, &TPlayerForm::MenuMniejszaSzybkoscClick);
    M->addSeparator();

    QMenu* Font = AddSubMenu(M, "MenuRozmiarCzcionki", &MenuRozmiarCzcionki);
    Wikszaczcionka1 = AddItem(Font, "Wikszaczcionka1");
    Key(Wikszaczcionka1, Qt::SHIFT | Qt::Key_Up);
    Bind(Wikszaczcionka1, &TPlayerForm::Wikszaczcionka1Click);
    Mniejszaczcionka1 = AddItem(Font, "Mniejszaczcionka1");
    Key(Mniejszaczcionka1, Qt::SHIFT | Qt::Key_Down);
    Bind(Mniejszaczcionka1, &TPlayerForm::Mniejszaczcionka1Click);
    QMenu* Subs = AddSubMenu(M, "MenuNapisy", &MenuNapisy);
    MenuSubtitleYPosUp = AddItem(Subs, "MenuSubtitleYPosUp");
    Key(MenuSubtitleYPosUp, Qt::ALT | Qt::Key_Up);
    Bind(MenuSubtitleYPosUp, &TPlayerForm::MenuSubtitleYPosUpClick);
    MenuSubtitleYPosDown = AddItem(Subs, "MenuSubtitleYPosDown");
    Key(MenuSubtitleYPosDown, Qt::ALT | Qt::Key_Down);
    Bind(MenuSubtitleYPosDown, &TPlayerForm::MenuSubtitleYPosDownClick);
    Subs->addSeparator();
    // The two bracket keys (VK_OEM_6 and VK_OEM_4 of a US keyboard).
    MenuSubtitleTimePlus = AddItem(Subs, "MenuSubtitleTimePlus");
    Key(MenuSubtitleTimePlus, Qt::CTRL | Qt::Key_BracketRight);
    Bind(MenuSubtitleTimePlus, &TPlayerForm::MenuSubtitleTimePlusClick);
    MenuSubtitleTimeMinus = AddItem(Subs, "MenuSubtitleTimeMinus");
    Key(MenuSubtitleTimeMinus, Qt::CTRL | Qt::Key_BracketLeft);
    Bind(MenuSubtitleTimeMinus, &TPlayerForm::MenuSubtitleTimeMinusClick);
    Subs->addSeparator();
    MenuEdytujtekst = AddItem(Subs, "MenuEdytujtekst");
    Bind(MenuEdytujtekst, &TPlayerForm::MenuEdytujtekstClick);
    MenuCzyscTekst = AddItem(Subs, "MenuCzyscTekst", 1);
    Bind(MenuCzyscTekst, &TPlayerForm::MenuCzyscTekstClick);
    M->addSeparator();

    MenuNaprawPlikAvi = AddItem(M, "MenuNaprawPlikAvi", 0);
    Bind(MenuNaprawPlikAvi, &TPlayerForm::MenuNaprawPlikAviClick);
    M->addSeparator();

    QMenu* Remote = AddSubMenu(M, "MenuInfraredControl", &MenuInfraredControl);
    MenuWinLIRConnect = AddItem(Remote, "MenuWinLIRConnect");
    MenuWinLIRConnect->setCheckable(true);
    Bind(MenuWinLIRConnect, &TPlayerForm::MenuWinLIRConnectClick);
    MenuInfraredActionDefinition = AddItem(Remote, "MenuInfraredActionDefinition");
    Bind(MenuInfraredActionDefinition, &TPlayerForm::MenuInfraredActionDefinitionClick);
    QMenu* Options = AddSubMenu(M, "MenuOptions", &MenuOptions);
    MenuOptionsFilterInUse = AddItem(Options, "MenuOptionsFilterInUse");
    Bind(MenuOptionsFilterInUse, &TPlayerForm::MenuOptionsFilterInUseClick);
    MenuOptionsAC3Settings = AddItem(Options, "MenuOptionsAC3Settings");
    Bind(MenuOptionsAC3Settings, &TPlayerForm::MenuOptionsAC3SettingsClick);
    Options->addSeparator();
    MenuOptionsRegisterExtentions = AddItem(Options, "MenuOptionsRegisterExtentions");
    Bind(MenuOptionsRegisterExtentions, &TPlayerForm::MenuOptionsRegisterExtentionsClick);
    AddSubMenu(M, "MenuLanguage", &MenuLanguage);
    // Stays hidden until CreateLanguageItems finds more than one language.
    MenuLanguage->setVisible(false);
    MenuAbout = AddItem(M, "MenuAbout");
    Bind(MenuAbout, &TPlayerForm::MenuAboutClick);

    // Checkable items show the state check marks of UpdateMenuItems.
    for (QAction* A : {MenuPlay, MenuPause, MenuStop, MenuFullScreen})
        A->setCheckable(true);
#if !defined(ZORVI_WITH_AVIREPAIR)
    // UpdateMenuItems leaves this item alone in a build without the repair code, so it stays
    // disabled for good.
    MenuNaprawPlikAvi->setEnabled(false);
#endif
#if !defined(ZORVI_WITH_INTEGRATION)
    // No later code enables these two items again in such a build.
    MenuOptionsAC3Settings->setEnabled(false);
    MenuOptionsRegisterExtentions->setEnabled(false);
#endif
}

// A caption list reports back only after it has been connected here, so each replacement made by
// LoadSubtitles has to pass through this method. A change of the caption height moves the overlay,
// because its top is worked out from that height.
void TPlayerForm::ConnectCaptionList(TFilmCaptionList* List) {
    List->OnRegionReady = [](QObject*, int) {};
    List->OnThreadActivity = [this](QObject* Sender, bool Active) {
        OnRegionThreadActivity(Sender, Active);
    };
    List->OnHeightChanged = [this](QObject*) { PositionSubtitleOverlay(); };
}

void TPlayerForm::CreateLanguageItems() {
    QMenu* Menu = MenuLanguage->menu();
    // With a single language there is nothing to choose: the submenu stays hidden, and
    // LanguageItems stays empty, which the loop in UpdateMenuItems accepts.
    MenuLanguage->setVisible(FSettings->LanguageCount() > 1);
    if (!MenuLanguage->isVisible())
        return;
    for (int I = 0; I < FSettings->LanguageCount(); ++I) {
        auto* A = new QAction(FSettings->LanguageName(I), this);
        A->setObjectName(QStringLiteral("MenuLanguageItem%1").arg(I + 1));
        A->setCheckable(true);
        connect(A, &QAction::triggered, this, [this, A] { OnLanguageClick(A); });
        Menu->addAction(A);
        LanguageItems.append(A);
    }
}

// Searches the whole menu tree at each call and returns the first match in display order, or
// nullptr when the name is unknown. Submenu entries can be found by name as well.
QAction* TPlayerForm::FindMenuItem(const QString& Name) const {
    QList<QAction*> All;
    CollectActions(PopupMenu, All);
    for (QAction* A : All)
        if (A->objectName() == Name)
            return A;
    return nullptr;
}

// Tells whether subtitles go to the separate overlay or to the frame's text label. It is false
// while no settings exist, which is the case early in the constructor and late in the destructor.
bool TPlayerForm::OverlayMode() const { return FSettings && FSettings->FTransparentSubtitles; }

bool TPlayerForm::InhibitorWanted() const { return FInhibitor && FInhibitor->Wanted(); }

// ---------------------------------------------------------------------------------------
// Window events

void TPlayerForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // SetFullScreen calls show() again, and that must neither centre the window nor open the
    // command-line files a second time.
    if (!FFirstShow)
        return;
    FFirstShow = false;
    if (QScreen* S = screen()) {
        // The available area leaves out task bars and docks, so the window is centred in the space
        // that can really be seen.
        const QRect Desk = S->availableGeometry();
        move(Desk.center() - QPoint(width() / 2, height() / 2));
    }
    // The command line is handled a moment later, when the window is already on the screen.
    TimerFirstRun->start();
}

void TPlayerForm::TimerFirstRunTimer() {
    TimerFirstRun->stop();
    // Slot -1 makes OpenBookmark take its data from the command line instead of a stored bookmark.
    OpenBookmark(-1);
}

void TPlayerForm::closeEvent(QCloseEvent* Event) {
    if (FPlayerFrame && FPlayerFrame->IsLoaded())
        FPlayerFrame->Stop(smStop);
    FInhibitor->Release();
    Event->accept();
    // Closed() goes out once, even if the window is closed, shown and closed again.
    if (!FClosing) {
        FClosing = true;
        emit Closed();
    }
}

namespace {
// The local files of a drag, or nothing when anything else is dragged.
QStringList DroppedFiles(const QMimeData* Data) {
    QStringList Files;
    if (!Data || !Data->hasUrls())
        return Files;
    for (const QUrl& Url : Data->urls()) {
        // A single folder, missing file or remote address makes the whole drag unusable, even if
        // the other entries are fine.
        if (!Url.isLocalFile() || !QFileInfo(Url.toLocalFile()).isFile())
            return {};
        Files.append(Url.toLocalFile());
    }
    return Files;
}

// The extensions the command line takes for subtitle files.
bool IsSubtitleFileName(const QString& Name) {
    static const QStringList Extensions{"txt", "srt", "sub", "dks", "mpl", "pl"};
    // The part after the last dot decides, in any case: "Film.pl.SRT" counts as srt.
    return Extensions.contains(QFileInfo(Name).suffix().toLower());
}
} // namespace

void TPlayerForm::dragEnterEvent(QDragEnterEvent* Event) {
    if (!DroppedFiles(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
}

void TPlayerForm::dropEvent(QDropEvent* Event) {
    const QStringList Files = DroppedFiles(Event->mimeData());
    if (Files.isEmpty())
        return;
    Event->acceptProposedAction();
    QStringList Films, Subtitles;
    for (const QString& File : Files)
        (IsSubtitleFileName(File) ? Subtitles : Films).append(File);
    // Films open as the film command opens them, when that command is available; then
    // subtitle files dropped with them (or alone, while a film is loaded) load as the
    // subtitle command loads them.
    if (!Films.isEmpty()) {
        // While a film plays, the command is disabled and the drop is ignored as a whole,
        // including subtitle files that came with the films.
        if (!MenuZaladujfilm->isEnabled())
            return;
        OpenFilms(Films);
    }
    // The frame is asked after OpenFilms, so subtitles dropped together with a film see that film
    // as loaded. They replace those that auto-loading may just have found beside it.
    if (!Subtitles.isEmpty() && FPlayerFrame->IsLoaded() && MenuZaladujTekst->isEnabled()) {
        OpenSubtitleFiles(Subtitles);
        UpdateControls();
    }
}

void TPlayerForm::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    if (Event->type() != QEvent::ActivationChange)
        return;
    // The screen saver, monitor power-down and suspend stay off while this window is the
    // active one.
    if (isActiveWindow())
        FInhibitor->Acquire();
    else
        FInhibitor->Release();
}

void TPlayerForm::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    FormResize();
}

void TPlayerForm::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.fillRect(rect(), Qt::black);
}

// Looks at events on their way to any widget of this window. Returning true ends the event here,
// and false lets it go on to the widget.
bool TPlayerForm::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type Type = Event->type();
    if (Type != QEvent::KeyPress && Type != QEvent::KeyRelease && Type != QEvent::ShortcutOverride &&
        Type != QEvent::ContextMenu && Type != QEvent::MouseMove)
        return false;
    auto* W = qobject_cast<QWidget*>(Watched);
    // Dialogs and the open popup menu are windows of their own, so their keys and context menus
    // are left to them.
    if (!W || W->window() != this)
        return false;
    switch (Type) {
    case QEvent::ContextMenu: {
        auto* E = static_cast<QContextMenuEvent*>(Event);
        PopupMenu->popup(E->globalPos());
        return true;
    }
    case QEvent::MouseMove:
        // Moves over the frame arrive through its OnMouseMove callback, so they are left out here.
        if (W != FPlayerFrame && !FPlayerFrame->isAncestorOf(W))
            FormMouseMove();
        return false;
    case QEvent::ShortcutOverride: {
        // A key that belongs to a menu item must reach the KeyPress below, whatever other
        // shortcut a child may have registered.
        auto* E = static_cast<QKeyEvent*>(Event);
        const auto Mods = E->modifiers() & ShortcutModifiers;
        // Built in the same way as in HandleMenuShortcut; both must agree, or a key would be
        // claimed here and then find no item on KeyPress. Disabled items are claimed too, since
        // the later step also uses up their keys.
        const QKeyCombination Combo(Mods, Qt::Key(NormalizedKey(E->key(), E->modifiers())));
        QList<QAction*> All;
        CollectActions(PopupMenu, All);
        for (QAction* A : All)
            if (!A->menu() && !A->isSeparator() && !A->shortcut().isEmpty() &&
                A->shortcut()[0] == Combo) {
                E->accept();
                return true;
            }
        return false;
    }
    case QEvent::KeyRelease:
        FLastKeyEvent = nullptr;
        return false;
    case QEvent::KeyPress: {
        auto* E = static_cast<QKeyEvent*>(Event);
        // The application filter sees the event again for every parent it propagates to;
        // it is looked at once.
        if (FLastKeyEvent == E && FLastKey == E->key() && FLastModifiers == E->modifiers())
            return false;
        // Key and modifiers are remembered besides the address, because a different event can be
        // created at an address that has just become free.
        FLastKeyEvent = E;
        FLastKey = E->key();
        FLastModifiers = E->modifiers();
        // Its propagation is over once the event loop runs again; a later press may reuse
        // the same address (for instance after a dialog took the key release).
        QTimer::singleShot(0, this, [this] { FLastKeyEvent = nullptr; });
        // A handled key is kept from the focused widget; an unhandled one continues on its normal
        // way.
        return HandleKeyPress(E);
    }
    default:
        return false;
    }
}

// Offers a key to three handlers in turn and stops at the first that takes it: the menu shortcuts,
// then FormKeyDown for key codes, then FormKeyPress for typed characters. F2, for instance, is
// taken by the Play item, while Ctrl+F2 matches no item and reaches FormKeyDown, which shifts the
// subtitles.
bool TPlayerForm::HandleKeyPress(QKeyEvent* Event) {
    if (HandleMenuShortcut(Event->key(), Event->modifiers()))
        return true;
    bool Handled = false;
    FormKeyDown(Event->key(), Event->modifiers(), Handled);
    if (Handled)
        return true;
    QString Character = Event->text();
    // Escape is always passed on as character 27, whatever text the event carries, because
    // FormKeyPress compares characters and not key codes.
    if (Event->key() == Qt::Key_Escape)
        Character = QString(QChar(27));
    FormKeyPress(Character, Handled);
    return Handled;
}

bool TPlayerForm::HandleMenuShortcut(int Key, Qt::KeyboardModifiers Modifiers) {
    const QKeyCombination Combo(Modifiers & ShortcutModifiers,
                                Qt::Key(NormalizedKey(Key, Modifiers)));
    QList<QAction*> All;
    CollectActions(PopupMenu, All);
    for (QAction* A : All) {
        if (A->menu() || A->isSeparator() || A->shortcut().isEmpty() || A->shortcut()[0] != Combo)
            continue;
        // The key is used up by the menu; the command runs only when the item and every
        // submenu above it are enabled.
        bool Enabled = A->isEnabled();
        QList<QObject*> Owners = A->associatedObjects();
        for (QObject* O : Owners) {
            auto* Menu = qobject_cast<QMenu*>(O);
            // Climbs from the menu that holds the item up to PopupMenu. For an item in the wind
            // submenu it checks the action of that submenu and then stops; one disabled level is
            // enough to block the command. A parent that is not a menu ends the loop as well.
            while (Menu && Menu != PopupMenu) {
                if (!Menu->menuAction()->isEnabled())
                    Enabled = false;
                Menu = qobject_cast<QMenu*>(Menu->parent());
            }
        }
        if (Enabled)
            A->trigger();
        // A matching key counts as handled even when its command is disabled. The Left key without
        // a film, for example, does nothing and is not offered to the handlers after the menu.
        return true;
    }
    return false;
}

void TPlayerForm::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers, bool& Handled) {
    const bool Ctrl = Modifiers & Qt::ControlModifier;
    const bool Alt = Modifiers & Qt::AltModifier;
    if (Key == Qt::Key_Space && !Ctrl && !Alt) {
        // Handled stays false, so Space still travels on to the focused widget. The check for
        // repeated events in eventFilter keeps this travelling event from toggling playback twice.
        if (FPlayerFrame)
            FPlayerFrame->PlayPause();
        return;  // passed on
    }
    // Both Enter keys are tested because Key comes here as it was typed, without NormalizedKey.
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && Alt && !Ctrl) {
        ToggleFullScreen();
        Handled = true;
        return;
    }
    if ((Key == Qt::Key_F1 || Key == Qt::Key_F2) && Ctrl && !Alt) {
        // Moves the subtitles sideways until the next re-layout.
        if (FSubtitleForm)
            FSubtitleForm->SetLeftOffset(FSubtitleForm->FLeftOffset + (Key == Qt::Key_F1 ? -10 : 10));
        Handled = true;
    }
}

void TPlayerForm::FormKeyPress(const QString& Character, bool& Handled) {
    // Escape leaves full screen and counts as handled in a normal window too, where it does
    // nothing.
    if (Character == QString(QChar(27))) {
        if (FFullScreen)
            SetFullScreen(false);
        Handled = true;
    } else if (Character == QLatin1String("+")) {
        // The typed character is compared, so the plus of the keypad and that of the main keys
        // both work. The volume is changed directly, without asking whether the menu item is
        // enabled.
        VolumeUp();
        Handled = true;
    } else if (Character == QLatin1String("-")) {
        VolumeDown();
        Handled = true;
    }
}

// ---------------------------------------------------------------------------------------
// Frame events and commands

void TPlayerForm::OnFrameStateChanged(QObject*) {
    // UpdateControls returns at once while FBusy is set, but the signal below still goes out, so
    // listeners hear of each state change the frame reports.
    UpdateControls();
    emit PlaybackChanged();
}

void TPlayerForm::MenuPlayClick() {
    // Like the tool-bar button: playing a film that was not loaded (the end of the film
    // released it) opens it again, and its video information returns to the status bar.
    if (!FPlayerFrame)
        return;
    const bool WasLoaded = FPlayerFrame->IsLoaded();
    FPlayerFrame->Play();
    if (!WasLoaded)
        UpdateFilmInfo(true);
}

void TPlayerForm::MenuPauseClick() {
    if (FPlayerFrame)
        FPlayerFrame->Pause();
}

void TPlayerForm::MenuStopClick() {
    if (FPlayerFrame)
        FPlayerFrame->Stop(smRewind);
    // The menu command also leaves full screen; the tool-bar version, sbStopClick, stops the film
    // and nothing more.
    if (FFullScreen)
        SetFullScreen(false);
}

void TPlayerForm::sbPlayClick() {
    if (!FPlayerFrame)
        return;
    const bool WasLoaded = FPlayerFrame->IsLoaded();
    FPlayerFrame->Play();
    if (!WasLoaded)
        UpdateFilmInfo(true);
}

void TPlayerForm::sbPauseClick() { MenuPauseClick(); }

void TPlayerForm::sbStopClick() {
    if (FPlayerFrame)
        FPlayerFrame->Stop(smRewind);
}

void TPlayerForm::MenuLauderClick() { VolumeUp(); }
void TPlayerForm::MenuNoLaudClick() { VolumeDown(); }

void TPlayerForm::MenuOdswiezpozycjeClick() {
    if (FPlayerFrame)
        FPlayerFrame->Seek(FSettings->GetRefreshTime());
}

namespace {
// Winds relative to the current position and does not clamp the target: at 3 s, going back 15 asks
// the frame for -12. The callers refresh the status themselves, so the slider moves without
// waiting for a tick.
void Wind(TDShowPlayerFrame* Frame, double Delta) {
    if (Frame)
        Frame->SetFilePositionFast(Frame->FilePosition() + Delta);
}
} // namespace

void TPlayerForm::MenuPrzewinWsteczClick() {
    Wind(FPlayerFrame, -15);
    RefreshStatus();
}
void TPlayerForm::MenuPrzewindoprzoduClick() {
    Wind(FPlayerFrame, 15);
    RefreshStatus();
}
void TPlayerForm::MenuPrzewinWsteczSmallClick() {
    Wind(FPlayerFrame, -5);
    RefreshStatus();
}
void TPlayerForm::MenuPrzewinDoPrzoduSmallClick() {
    Wind(FPlayerFrame, 5);
    RefreshStatus();
}

// Three steps come close to doubling or halving the rate.
constexpr double SpeedFactor = 1.259921;

// Speed changes multiply, so steps up and down by the same number cancel out: from 1.0 three steps
// give about 1.26, 1.59 and 2.0, and three steps back return to about 1.0.
void TPlayerForm::MenuWiekszaSzybkoscClick() {
    if (FPlayerFrame)
        FPlayerFrame->SetFrameSpeed(FPlayerFrame->FrameSpeed() * SpeedFactor);
}
void TPlayerForm::MenuMniejszaSzybkoscClick() {
    if (FPlayerFrame)
        FPlayerFrame->SetFrameSpeed(FPlayerFrame->FrameSpeed() / SpeedFactor);
}
void TPlayerForm::MenuNormalnaszybkoscClick() {
    if (FPlayerFrame)
        FPlayerFrame->SetFrameSpeed(1.0);
}

void TPlayerForm::Wikszaczcionka1Click() {
    if (OverlayMode()) {
        if (!FCaptionList)
            return;
        // The size in overlay mode runs from 16 to 40. The label used otherwise goes down to 8 but
        // has the same upper limit.
        if (FFontData.Size < 40) {
            ++FFontData.Size;
            FSettings->FSubtitleFontSize = FFontData.Size;
            // The list is given the changed record and then told to refresh, so that the new size
            // also reaches captions that are already on show.
            FCaptionList->SetFont(&FFontData);
            FCaptionList->FForceRefresh = true;
        }
    } else if (FPlayerFrame && FPlayerFrame->TextFontHeight() < 40) {
        // In label mode the label itself holds the size; the destructor copies it into the
        // settings.
        FPlayerFrame->SetTextFontHeight(FPlayerFrame->TextFontHeight() + 1);
    }
}

void TPlayerForm::Mniejszaczcionka1Click() {
    if (OverlayMode()) {
        if (!FCaptionList)
            return;
        if (FFontData.Size > 16) {
            --FFontData.Size;
            FSettings->FSubtitleFontSize = FFontData.Size;
            FCaptionList->SetFont(&FFontData);
            FCaptionList->FForceRefresh = true;
        }
    } else if (FPlayerFrame && FPlayerFrame->TextFontHeight() > 8) {
        FPlayerFrame->SetTextFontHeight(FPlayerFrame->TextFontHeight() - 1);
    }
}

void TPlayerForm::MenuSubtitleYPosUpClick() {
    // The position is a percentage of the free height, as SubtitleOverlayTop shows: a lower value
    // means higher on the picture. One step is three percent.
    FSettings->SetSubtitleVerticalPos(FSettings->FSubtitleVerticalPos - 3);
    PositionSubtitleOverlay();
}

void TPlayerForm::MenuSubtitleYPosDownClick() {
    FSettings->SetSubtitleVerticalPos(FSettings->FSubtitleVerticalPos + 3);
    PositionSubtitleOverlay();
}

void TPlayerForm::MenuSubtitleTimePlusClick() {
    if (!FCaptionList)
        return;
    // Shifting keeps the same list object, so an open editor needs just a refresh. After
    // LoadSubtitles it must be handed the new list instead.
    FCaptionList->Shift(1.0);
#if __has_include("subtitles/TextEditorWindow.h")
    if (SubtitleEditorVisible())
        RefreshSubtitleEditor();
#endif
}

void TPlayerForm::MenuSubtitleTimeMinusClick() {
    if (!FCaptionList)
        return;
    FCaptionList->Shift(-1.0);
#if __has_include("subtitles/TextEditorWindow.h")
    if (SubtitleEditorVisible())
        RefreshSubtitleEditor();
#endif
}

void TPlayerForm::MenuCzyscTekstClick() {
    if (FCaptionList) {
        // Empties the list but keeps the object, which the editor and the thread may still point
        // to.
        FCaptionList->Clear();
        if (SubtitleEditorVisible())
            HandEditorList();
    }
    if (FPlayerFrame)
        FPlayerFrame->SetTextVisible(false);
    // Ends in UpdateMenuItems, which disables the clear command now that the list is empty.
    UpdateControls();
}

// Answers false in a build without the editor, so that callers can ask without a condition of
// their own.
bool TPlayerForm::SubtitleEditorVisible() const {
#if __has_include("subtitles/TextEditorWindow.h")
    return IsSubtitleEditorVisible();
#else
    return false;
#endif
}

void TPlayerForm::HandEditorList() {
#if __has_include("subtitles/TextEditorWindow.h")
    // Gives the editor the current list along with two ways back into the player: loading another
    // file and playing from a chosen time. Because it passes a plain pointer, it has to be called
    // again whenever FCaptionList is replaced.
    OpenSubtitleEditor(FCaptionList, [this](QObject*) { tbLoadText->click(); },
                       [this](QObject*, double Seconds) { PlayFromPosition(Seconds); });
#endif
}

void TPlayerForm::MenuEdytujtekstClick() {
#if __has_include("subtitles/TextEditorWindow.h")
    HandEditorList();
#endif
}

void TPlayerForm::PlayFromPosition(double Seconds) {
    if (!FPlayerFrame)
        return;
    // A loaded film is moved first and then started, so nothing from the old position is played.
    // Without a loaded film the order is reversed, because Play() has to open the film before
    // there is a position to set.
    if (FPlayerFrame->IsLoaded()) {
        FPlayerFrame->SetFilePosition(Seconds);
        if (!FPlayerFrame->IsPlaying())
            FPlayerFrame->Play();
    } else {
        FPlayerFrame->Play();
        FPlayerFrame->SetFilePosition(Seconds);
    }
}

void TPlayerForm::MenuAboutClick() {
    // The box lives on the stack and exec() blocks until it closes; the labels and layouts are its
    // children and go with it.
    QDialog Box(this);
    Box.setObjectName(QStringLiteral("AboutBox"));
    Box.setWindowTitle(LangText(701));
    auto* Layout = new QVBoxLayout(&Box);
    auto* Top = new QHBoxLayout;
    auto* Picture = new QLabel(&Box);
    Picture->setPixmap(AboutPicture());
    Top->addWidget(Picture);
    auto* Texts = new QVBoxLayout;
    auto* Name = new QLabel(QStringLiteral("<b>Zorvi Film Player</b>"), &Box);
    auto* Version = new QLabel(LangText(700) + QLatin1Char(' ') + QLatin1String(ProgramVersion), &Box);
    Version->setObjectName(QStringLiteral("laVersion"));
    Texts->addWidget(Name);
    Texts->addWidget(Version);
    // The maker's contact labels open their address through the desktop and close the box.
    auto AddContact = [&](const char* ObjectName, const QString& Text, const QString& Url) {
        // Text is escaped but Url goes into the markup as it is, so Url must not contain quotes or
        // other markup characters. The callers pass fixed strings.
        auto* L = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(Url, Text.toHtmlEscaped()), &Box);
        L->setObjectName(QString::fromLatin1(ObjectName));
        L->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(L, &QLabel::linkActivated, &Box, [&Box](const QString& Link) {
            QDesktopServices::openUrl(QUrl(Link));
            Box.accept();
        });
        Texts->addWidget(L);
    };
    AddContact("laEmail", QStringLiteral("zorvi@example.org"),
               QStringLiteral("mailto:zorvi@example.org"));
    AddContact("laWebPage", QStringLiteral("www.example.org/zorvi"),
               QStringLiteral("https://www.example.org/zorvi"));
    Top->addLayout(Texts);
    Layout->addLayout(Top);
    auto* Close = new QPushButton(LangText(702), &Box);
    Close->setObjectName(QStringLiteral("btClose"));
    connect(Close, &QPushButton::clicked, &Box, &QDialog::accept);
    Layout->addWidget(Close, 0, Qt::AlignHCenter);
    Box.adjustSize();
    // The width follows the texts but is at least 300, while the height is fixed at 170. This
    // comes before the move, which needs the final size to centre the box.
    Box.resize(std::max(Box.width(), 300), 170);
    if (QScreen* S = screen())
        Box.move(S->geometry().center() - QPoint(Box.width() / 2, Box.height() / 2));
    Box.exec();
}

void TPlayerForm::MenuNaprawPlikAviClick() {
#if defined(ZORVI_WITH_AVIREPAIR)
    // The repair code does not know this window's class; it gets what it needs as values and
    // callbacks. The film name is empty when none is loaded.
    TAviFixCommand Command;
    Command.Parent = this;
    Command.AviFixPath = FSettings->FAviFixPath;
    Command.CurrentFilm = FPlayerFrame->IsLoaded() ? FPlayerFrame->File_Name() : QString();
    Command.CloseFilm = [this] { CloseFilm(); };
    Command.SetAviFixPath = [this](const QString& Folder) { FSettings->SetAviFixPath(Folder); };
    Command.LoadRepairedFilm = [this](const QString& FileName) {
        CloseFilm();
        // FileNames() hands out the frame's own list, so this assignment replaces the whole play
        // list with the repaired file.
        FPlayerFrame->FileNames() = QStringList{FileName};
        // The name is remembered only after a successful load, because it is what allows Play when
        // no film is loaded.
        if (FPlayerFrame->LoadFile(0))
            FLastFilmName = FPlayerFrame->File_Name();
        UpdateFilmInfo(true);
        UpdateControls();
    };
    ::MenuNaprawPlikAviClick(Command, FAviFileName);
    UpdateControls();
#endif
}

void TPlayerForm::MenuWinLIRConnectClick() {
    if (!FInfraredControl)
        return;
    if (FInfraredControl->FActive)
        FInfraredControl->Disconnect();
    else
        FInfraredControl->Connect();
    // The click has already flipped the check mark, whether or not a connection came about, so the
    // mark is set again from FActive.
    UpdateMenuItems();
}

void TPlayerForm::MenuInfraredActionDefinitionClick() {
    if (FInfraredControl)
        FInfraredControl->EditAssignments(this);
}

// The leading :: picks the free function; the member of the same name would hide it otherwise.
void TPlayerForm::MenuOptionsFilterInUseClick() { ::MenuOptionsFilterInUseClick(FPlayerFrame, this); }

void TPlayerForm::MenuOptionsAC3SettingsClick() {
#if defined(ZORVI_WITH_INTEGRATION)
    TAC3SettingsCommand Command;
    Command.Parent = this;
    Command.Settings = FSettings;
    Command.Frame = FPlayerFrame;
    Command.FilmReloaded = [this](const QString& FileName) { FLastFilmName = FileName; };
    Command.RefreshFilm = [this] {
        UpdateFilmInfo(true);
        UpdateControls();
    };
    ::MenuOptionsAC3SettingsClick(Command);
#endif
}

void TPlayerForm::MenuOptionsRegisterExtentionsClick() {
#if defined(ZORVI_WITH_INTEGRATION)
    ::MenuOptionsRegisterExtentionsClick();
#endif
}

void TPlayerForm::PopupMenuChange() { UpdateMenuItems(); }

void TPlayerForm::OnLanguageClick(QObject* Sender) {
    auto* Item = qobject_cast<QAction*>(Sender);
    if (!Item)
        return;
    // Menu texts can carry an "&" that marks the shortcut letter. It is removed both here and
    // where UpdateMenuItems compares, so that the current language is found and ticked.
    FSettings->FLanguage = StripAccelerators(Item->text());
    SetLanguage(FSettings->FLanguage);
    TranslateCaptions();
    // New captions can be wider or narrower, so the buttons are measured again. The status text is
    // built from language texts too and is rewritten last.
    AdjustSliderWidth();
    RefreshStatus();
}

void TPlayerForm::ExecuteAction(QObject*, int Code) {
    // Code 0 toggles play and pause directly, as no single menu item does that. Other codes are
    // turned into the name of a menu item and obey its enabled flag; unknown codes are ignored.
    if (Code == 0) {
        if (FPlayerFrame)
            FPlayerFrame->PlayPause();
        return;
    }
    const char* Name = ActionMenuItem(Code);
    if (!Name)
        return;
    // The enabled flags are those left by the last UpdateControls/UpdateMenuItems.
    QAction* Item = FindMenuItem(QString::fromLatin1(Name));
    if (Item && Item->isEnabled())
        Item->trigger();
}

void TPlayerForm::SetVolume(int16_t Value) {
    // The one place that bounds the volume to 0 to 100. The parameter is signed and wider than the
    // field so that callers may overshoot: at volume 3, VolumeDown passes -7, which becomes 0.
    FVolume = static_cast<uint8_t>(std::clamp<int>(Value, 0, 100));
    if (FPlayerFrame)
        FPlayerFrame->SetAudioVolume(FVolume);
    // Volume is part of what listeners show, so they are told here although the playback state is
    // the same.
    emit PlaybackChanged();
}

void TPlayerForm::VolumeUp() {
    // The step shrinks as the volume grows: 10 from volume 0, 5 from 50 and 1 from 95. At 100 it
    // is 0, so the volume stays there.
    const int Step = 10 - FVolume / 10;
    SetVolume(static_cast<int16_t>(FVolume + Step));
}

void TPlayerForm::VolumeDown() {
    int Step = 10 - FVolume / 10;
    // At 100 the formula gives 0, and the volume could never come down again. The minimum of 1
    // leads to 99, from where the formula gives 1 and more.
    if (Step == 0)
        Step = 1;
    SetVolume(static_cast<int16_t>(FVolume - Step));
}

void TPlayerForm::UpdateControls() {
    // Changing controls can lead back here through callbacks; such nested calls are dropped while
    // FBusy is set.
    if (!FPlayerFrame || FBusy)
        return;
    FBusy = true;
    TDShowPlayerFrame* F = FPlayerFrame;
    const TState S = F->State();
    // Play is also offered when nothing is loaded but a film was opened before, since Play() can
    // open that film again.
    tbPlay->setEnabled(S == stInitialized || S == stStopped || S == stPaused ||
                       (S == stUninitialized && !FLastFilmName.isEmpty()));
    tbPause->setEnabled(F->CanPause());
    tbStop->setEnabled(F->IsPlayingOrPaused());
    // The slider works only while the film plays or is paused; a stopped film cannot be moved.
    msFilmPos->setEnabled(F->IsLoaded() && !F->IsStopped());
    tbLoadFilm->setEnabled(!F->IsPlaying());
    tbLoadText->setEnabled(F->IsLoaded());
    tbFullScreen->setEnabled(F->IsLoaded() && F->IsNotFullScreenMode());
    // Ticks are needed just while a film is loaded. The check for a running timer matters because
    // start() would begin the interval anew, and frequent updates could hold back the tick.
    if (F->IsLoaded()) {
        if (!Timer->isActive())
            Timer->start();
    } else {
        Timer->stop();
    }
    laAC3->setVisible(F->IsDecoderOnWaveOut());
    // A film with a volume control makes the volume commands available again after one
    // without.
    if (F->IsLoaded())
        FVolumeEnabled = F->HasAudio();
    // Released before the menu is updated; UpdateMenuItems does not look at the flag itself.
    FBusy = false;
    UpdateMenuItems();
}

void TPlayerForm::UpdateMenuItems() {
    if (!FPlayerFrame)
        return;
    TDShowPlayerFrame* F = FPlayerFrame;
    // Several items copy the state of their tool button, so the buttons have to be up to date
    // before this runs, and a new rule for them belongs in UpdateControls.
    MenuPlay->setEnabled(tbPlay->isEnabled());
    MenuPlay->setChecked(F->IsPlaying());
    MenuPause->setEnabled(tbPause->isEnabled());
    MenuPause->setChecked(F->IsPaused());
    MenuStop->setEnabled(tbStop->isEnabled());
    MenuStop->setChecked(F->IsStopped());
    MenuZaladujfilm->setEnabled(!F->IsPlaying());
    MenuZaladujTekst->setEnabled(F->IsLoaded());
    MenuLauder->setEnabled(FVolumeEnabled);
    MenuNoLaud->setEnabled(FVolumeEnabled);
    MenuFullScreen->setEnabled(tbFullScreen->isEnabled());
    MenuFullScreen->setChecked(FFullScreen);
    MenuCzyscTekst->setEnabled(FCaptionList && FCaptionList->Count() > 0);
    // Editing is closed in full screen, where the editor window would have to compete with a
    // window that stays on top.
    MenuEdytujtekst->setEnabled(F->IsLoaded() && !FFullScreen);
    MenuAbout->setEnabled(!FFullScreen);
    const bool PlayingOrPaused = F->IsPlaying() || F->IsPaused();
    // Winding, speed and position refresh need a running or paused film.
    for (QAction* A : {MenuOdswiezpozycje, MenuMniejszaSzybkosc, MenuNormalnaszybkosc,
                       MenuWiekszaSzybkosc, MenuPrzewinWstecz, MenuPrzewindoprzodu,
                       MenuPrzewinWsteczSmall, MenuPrzewinDoPrzoduSmall})
        A->setEnabled(PlayingOrPaused);
#if defined(ZORVI_WITH_AVIREPAIR)
    // Repair is offered when the film is not playing, so a paused film still allows it.
    MenuNaprawPlikAvi->setEnabled(!F->IsLoaded() || F->IsStopped() || F->IsPaused());
#endif
    // These sizes are for full screen alone; in a normal window they are disabled.
    for (QAction* A : {MenuZoom1To1Plus, MenuZoom4To3Plus, MenuZoom16To9Plus,
                       MenuPowiekszenie100, MenuPowiekszenie110, MenuPowiekszenie125})
        A->setEnabled(FFullScreen);
    for (int I = 0; I < 10; ++I) {
        // An empty slot cannot be opened. Storing depends on whether the settings can be saved at
        // all, so the ten store items change together.
        SubMenuLadujUstawienie[I]->setEnabled(FSettings->IsBookmarkValid(I));
        SubMenuUstawienie[I]->setEnabled(FSettings->CanSave());
    }
    for (QAction* A : LanguageItems)
        A->setChecked(StripAccelerators(A->text()) == FSettings->FLanguage);
    MenuWinLIRConnect->setChecked(FInfraredControl && FInfraredControl->FActive);
    // MenuAbout was set above to "not in full screen", and its flag is reused here for that
    // condition. The editor for assignments also needs a client that is ready.
    MenuInfraredActionDefinition->setEnabled(FInfraredControl && FInfraredControl->FReady &&
                                             MenuAbout->isEnabled());
}

void TPlayerForm::TranslateCaptions() {
    struct TCaption {
        QAction* Item;
        int Text;
    };
    // Pairs each item with the number of its text for LangText. The table is built at each call
    // from the member pointers, so CreateMenu must have filled them first. A new menu item needs
    // an entry here or an own setText below, otherwise it has no caption.
    const TCaption Items[] = {
        {MenuPlay, 1}, {MenuPause, 2}, {MenuStop, 3}, {MenuZaladujfilm, 4},
        {MenuZaladujTekst, 5}, {MenuFullScreen, 6}, {MenuLoadFromBookmark, 7},
        {MenuSaveToBookmark, 18}, {MenuLauder, 20}, {MenuNoLaud, 21},
        {MenuPowiekszenie, 22}, {MenuDopasujDoEkranu, 23}, {MenuZoomFullZoom, 1023},
        {MenuZoomZoomIn, 1024}, {MenuZoomZoomOut, 1025}, {MenuZoom1To1, 24},
        {MenuZoom1To1Plus, 25}, {MenuZoom4To3, 26}, {MenuZoom4To3Plus, 27},
        {MenuZoom16To9, 28}, {MenuZoom16To9Plus, 29}, {MenuPowiekszenie75, 30},
        {MenuPowiekszenie90, 31}, {MenuPowiekszenie100, 32}, {MenuPowiekszenie110, 33},
        {MenuPowiekszenie125, 34}, {MenuSzerokoscObrazu, 40}, {Zwikszszerokoobrazu1, 41},
        {Zmniejszszerokoobrazu1, 42}, {MenuWysokoscObrazu, 43}, {Zwikszwysokoobrazu1, 44},
        {Zmniejszwysokoobrazu1, 45}, {MenuOdswiezpozycje, 62}, {MenuSubPrzewin, 1062},
        {MenuPrzewinWstecz, 60}, {MenuPrzewinWsteczSmall, 1060},
        {MenuPrzewinDoPrzoduSmall, 1061}, {MenuPrzewindoprzodu, 61},
        {MenuOdtwarzanaSzybkosc, 50}, {MenuWiekszaSzybkosc, 53}, {MenuNormalnaszybkosc, 52},
        {MenuMniejszaSzybkosc, 51}, {MenuRozmiarCzcionki, 70}, {Wikszaczcionka1, 71},
        {Mniejszaczcionka1, 72}, {MenuNapisy, 73}, {MenuSubtitleYPosUp, 1073},
        {MenuSubtitleYPosDown, 1074}, {MenuSubtitleTimePlus, 1075},
        {MenuSubtitleTimeMinus, 1076}, {MenuEdytujtekst, 74}, {MenuCzyscTekst, 75},
        {MenuNaprawPlikAvi, 76}, {MenuAbout, 77}};
    for (const TCaption& C : Items)
        C.Item->setText(LangText(C.Text));
    UpdateBookmarkMenus();
    if (MenuLanguage->isVisible())
        MenuLanguage->setText(LangText(78));
    const std::pair<QToolButton*, int> Buttons[] = {{tbPlay, 100},    {tbPause, 101},
                                                    {tbStop, 102},    {tbLoadFilm, 103},
                                                    {tbLoadText, 104}, {tbFullScreen, 105}};
    // Tool buttons show their text without the "&" of the menu texts. Whoever calls this later
    // must also call AdjustSliderWidth, because the text widths change.
    for (const auto& [Button, Text] : Buttons)
        Button->setText(StripAccelerators(LangText(Text)));
#if __has_include("subtitles/TextEditorWindow.h")
    TranslateSubtitleEditor();
#endif
    MenuInfraredControl->setText(LangText(810));
    MenuWinLIRConnect->setText(LangText(811));
    MenuInfraredActionDefinition->setText(LangText(812));
    MenuOptions->setText(LangText(1070));
    MenuOptionsFilterInUse->setText(LangText(1077));
    MenuOptionsAC3Settings->setText(LangText(1078));
    MenuOptionsRegisterExtentions->setText(LangText(1079));
}

// ---------------------------------------------------------------------------------------
// Layout, full screen and zoom

QRect TPlayerForm::PanelFreeRect() const {
    QRect R = rect();
    // isVisibleTo asks whether the panel would show if this window did, so the answer is right
    // before the first show() as well. With a window 352 high and a panel of 89, the free height
    // is 263.
    if (ControlsPanel && ControlsPanel->isVisibleTo(const_cast<TPlayerForm*>(this)) && !FFullScreen)
        R.setHeight(std::max(0, R.height() - ControlsPanel->height()));
    return R;
}

void TPlayerForm::FrameAlignNoneInOverlayMode() {
    // Callers first let a zoom or alClient place the picture and then call this, which leaves the
    // frame without an alignment while the overlay is in use.
    if (OverlayMode() && FPlayerFrame)
        FPlayerFrame->SetAlign(alNone);
}

void TPlayerForm::FormResize() {
    // Placing the frame and the panel can trigger further resize events; the flag keeps them from
    // starting the layout again in the middle.
    if (FResizing)
        return;
    FResizing = true;
    if (FPlayerFrame) {
        // The shown caption is taken away before the picture moves, so that it does not stay
        // behind at the old place.
        ClearSubtitleOverlay();
        const QRect C = rect();
        if (!FFullScreen) {
            // H becomes negative in a window lower than the panel. The picture is then held at
            // height 0, while the panel keeps its full height and stays aligned with the lower
            // edge.
            const int H = C.height() - ControlsPanel->height();
            FPlayerFrame->SetVideoBounds(C.left(), C.top(), C.width(), std::max(0, H));
            PositionSubtitleOverlay();
            ControlsPanel->setGeometry(C.left(), C.top() + H, C.width(), ControlsPanel->height());
        } else {
            FPlayerFrame->SetAlign(alClient);
            // QRect::bottom() is the last row inside the rectangle, hence the + 1: at a height of
            // 1080 it is 1079, and a 32-pixel panel starts at 1048.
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
        // The 12 pixels leave some room on both sides of the text.
        const int TextWidth = B->fontMetrics().horizontalAdvance(B->text()) + 12;
        ButtonWidth = std::max(ButtonWidth, TextWidth);
    }
    for (QToolButton* B : {tbPlay, tbPause, tbStop, tbLoadFilm, tbLoadText, tbFullScreen})
        B->setFixedSize(ButtonWidth, 54);
    // The layouts are made to take in the new button sizes at once instead of at the next event.
    ToolBar->layout()->activate();
    ControlsPanel->layout()->activate();
    // Right edge of the last button: six buttons and the 8-pixel separator, from the
    // panel's left margin.
    const int Left = ControlsPanel->layout()->contentsMargins().left();
    // With a margin of 2 and buttons of 70 this gives 2 + 420 + 8 = 430, so the slider is at least
    // 428 and the window at least 436 wide. Six is the number of buttons made in CreateControls
    // and must change with it.
    const int W = Left + 6 * ButtonWidth + 8;
    msFilmPos->setMinimumWidth(W - 2);
    setMinimumWidth(W + 6);
}

// Switches between window and full screen, and can be called with the mode already in force. The
// old mode's data is saved first, then the window is changed, then the picture and the subtitles
// are placed, and the menu follows at the end.
void TPlayerForm::SetFullScreen(bool Value) {
    // The user may have resized the picture in full screen. Its rectangle is stored before
    // anything below moves the frame.
    if (FFullScreen && FSettings->FRememberFullScreenRect)
        FSettings->SetFullScreenRect(TIntRect::FromQRect(FPlayerFrame->geometry()));
    ClearSubtitleOverlay();
    const bool Was = FFullScreen;
    FFullScreen = Value;
    if (Value) {
        ControlsPanel->hide();
        ControlsPanel->setFixedHeight(32);
        QPalette Pal = ControlsPanel->palette();
        Pal.setColor(QPalette::Window, Qt::black);
        ControlsPanel->setPalette(Pal);
        // Only a real change of mode saves the window's place and style. A second call with true
        // would otherwise store the full-screen geometry as the place to return to.
        if (!Was) {
            FWasMaximized = isMaximized();
            // For a maximised window the restored geometry is kept, since the current one would
            // fill the screen.
            FWindowPlacement = FWasMaximized ? normalGeometry() : geometry();
            if (!FWindowPlacement.isValid())
                FWindowPlacement = geometry();
            FSavedStyle = windowHandle() ? windowHandle()->flags() : windowFlags();
        }
        // No caption or border, on top of other windows, covering the primary desktop.
        QRect D;
        if (QScreen* S = QGuiApplication::primaryScreen())
            D = S->geometry();
        // The flags are changed on the native window. QWidget::setWindowFlags would hide this
        // window and could create it anew.
        if (windowHandle())
            windowHandle()->setFlags((FSavedStyle & ~Qt::WindowMaximizeButtonHint) |
                                     Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setWindowState((windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized)) |
                       Qt::WindowFullScreen);
        if (D.isValid())
            setGeometry(D);
        show();
        raise();
        // Lays out the hidden panel and the frame for the new size before a remembered or zoomed
        // picture size is applied on top.
        FormResize();

        const TIntRect R = FSettings->GetFullScreenRect();
        // A remembered rectangle counts only if it is more than 50 pixels wide and high: 0 to 50
        // fails, 0 to 51 passes. Otherwise the picture gets the full zoom from the settings or
        // fills the client area.
        if (FSettings->IsFullScreenRectValid() && R.Left + 50 < R.Right && R.Top + 50 < R.Bottom) {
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
        // The cursor hides after five timer ticks without a move, which is 110 ms to 1.1 s with
        // the interval limits of 22 and 222.
        FCursorCountdown = 5;
    } else {
        ControlsPanel->show();
        if (windowHandle())
            windowHandle()->setFlags(FSavedStyle);
        // A window maximised before comes back as a normal window at its restored place.
        setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized));
        if (FWindowPlacement.isValid())
            setGeometry(FWindowPlacement);
        show();
        // The panel gets its normal height back before the final FormResize, because the earlier
        // geometry change may already have laid out the window with the 32-pixel panel.
        ControlsPanel->setFixedHeight(FPanelHeight);
        ControlsPanel->setPalette(QPalette());
        FPlayerFrame->SetAlign(alClient);
        FrameAlignNoneInOverlayMode();
        PositionSubtitleOverlay();
        FormResize();
        update();
        // TimerTimer counts only values above zero, so -2 switches the hiding of the cursor off;
        // the next line brings back a cursor that is already hidden.
        FCursorCountdown = -2;
        SetCursorHidden(false, false);
    }
    UpdateMenuItems();
}

void TPlayerForm::bbFullScreenClick() {
    // Besides switching the mode, this starts a film that is not playing. Opening with automatic
    // full screen relies on it: OpenChosenFilms clicks the button and does not call Play() itself.
    SetFullScreen(!FFullScreen);
    if (!FPlayerFrame->IsLoaded() || !FPlayerFrame->IsPlaying())
        FPlayerFrame->Play();
}

void TPlayerForm::MenuFullScreenClick() { ToggleFullScreen(); }

void TPlayerForm::ToggleFullScreen() {
    // The button's enabled flag guards both directions, for the menu item as well as for
    // Alt+Enter.
    if (!tbFullScreen->isEnabled())
        return;
    // Entering goes through the button handler, which also starts playback. Leaving goes straight
    // to SetFullScreen, so a paused film stays paused.
    if (!FFullScreen)
        bbFullScreenClick();
    else
        SetFullScreen(false);
}

void TPlayerForm::SetCursorHidden(bool Hide, bool RestartCountdown) {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Acting only on
    // a change keeps the two in balance, however often this is called.
    if (Hide != FCursorHidden) {
        if (Hide)
            QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        else
            QGuiApplication::restoreOverrideCursor();
        FCursorHidden = Hide;
    }
    // The frame is told at each call, because it handles the cursor over its own area separately.
    if (FPlayerFrame)
        FPlayerFrame->HideCursor(Hide);
    if (RestartCountdown)
        FCursorCountdown = 5;
}

void TPlayerForm::FormMouseMove() {
    // A move shows the cursor again and restarts the five-tick countdown; in a normal window the
    // cursor is never hidden, so nothing has to be done.
    if (FFullScreen)
        SetCursorHidden(false, true);
}

void TPlayerForm::OnFrameMouseMove(QObject*, int, int) {
    if (FFullScreen)
        SetCursorHidden(false, true);
}

void TPlayerForm::PositionSubtitleOverlay() {
    if (!FSubtitleForm)
        return;
    FSubtitleForm->move(FSubtitleForm->x(), SubtitleOverlayTop());
    int Offset = 0;
    if (!FFullScreen) {
        // Centres a screen-wide strip on the narrower window: 640 on a 1920-pixel screen gives
        // (640 - 1920) / 2 = -640. A window wider than the screen gets 0, as full screen does.
        // This also undoes a sideways shift made with Ctrl+F1 or Ctrl+F2.
        const int ScreenWidth = screen() ? screen()->geometry().width() : width();
        const int Half = (width() - ScreenWidth) / 2;
        Offset = Half <= 0 ? Half : 0;
    }
    FSubtitleForm->SetLeftOffset(Offset);
}

// Places the caption at a percentage of the height that is left beside it, so 100 puts its lower
// edge at the end of the area. In a window 352 high, H is 352 - 89 - 10 = 253; with a caption
// height of 53 and a setting of 90 the top is 200 * 90 / 100 = 180. Multiplying before dividing
// keeps the integer result exact to the pixel.
int TPlayerForm::SubtitleOverlayTop() const {
    int H;
    if (FFullScreen)
        H = screen() ? screen()->geometry().height() : height();
    else
        H = height() - FPanelHeight - 10;
    const int Pos = FSettings ? FSettings->FSubtitleVerticalPos : 100;
    if (FCaptionList)
        return (H - FCaptionList->CaptionHeight()) * Pos / 100;
    // Without a list the font size stands in for the caption height.
    return (H - (FSettings ? FSettings->FSubtitleFontSize : 24)) * Pos / 100;
}

void TPlayerForm::MenuDopasujDoEkranuClick() {
    FPlayerFrame->SetAlign(alClient);
    FrameAlignNoneInOverlayMode();
}

// Full zoom is mode 7. Modes 2, 4 and 6 are the enlarged forms of 1, 3 and 5, and their menu items
// are enabled in full screen only. The modes do not follow the menu order: 16 to 9 is 3 and 4 to 3
// is 5.
void TPlayerForm::ApplyZoomMode(int Mode) {
    FPlayerFrame->SetZoomMode(Mode);
    FrameAlignNoneInOverlayMode();
}

void TPlayerForm::ApplyZoomPercent(int Percent) {
    FPlayerFrame->SetZoomPercent(Percent);
    FrameAlignNoneInOverlayMode();
}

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
    // Moving the left edge by 25 and adding 50 to the width keeps the picture centred. The last
    // step is taken at -225 and ends at -250, which limits the growth.
    if (R.left() >= -225)
        FPlayerFrame->SetVideoBounds(R.left() - 25, R.top(), R.width() + 50, R.height());
}

void TPlayerForm::Zmniejszszerokoobrazu1Click() {
    if (!FPlayerFrame)
        return;
    const QRect R = FPlayerFrame->geometry();
    // The width before the step is tested, so the result can fall below 100: 120 still becomes 70.
    if (R.width() > 100)
        FPlayerFrame->SetVideoBounds(R.left() + 25, R.top(), R.width() - 50, R.height());
}

void TPlayerForm::Zwikszwysokoobrazu1Click() {
    if (!FPlayerFrame)
        return;
    const QRect R = FPlayerFrame->geometry();
    if (OverlayMode()) {
        // The overlay does not depend on the picture's lower edge, so the picture may grow evenly
        // on both sides, until its top has reached -500.
        if (R.top() > -500)
            FPlayerFrame->SetVideoBounds(R.left(), R.top() - 25, R.width(), R.height() + 50);
    } else if (R.top() >= 25) {
        // In label mode the picture grows evenly while there is room above it. After that just the
        // top edge moves up: top 10 and height 263 become -15 and 288, and the bottom stays at
        // 273.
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
    // Reverses the one-sided growth: with the label and a top above the window, -15 and 288 go
    // back to 10 and 263. In the other cases the height shrinks evenly around the centre.
    if (!OverlayMode() && R.top() < 0)
        FPlayerFrame->SetVideoBounds(R.left(), R.top() + 25, R.width(), R.height() - 25);
    else
        FPlayerFrame->SetVideoBounds(R.left(), R.top() + 25, R.width(), R.height() - 50);
}

// ---------------------------------------------------------------------------------------
// Status timer

void TPlayerForm::TimerTimer() {
    // Subtitles are served on each tick, in full screen too, whereas the status text below is
    // skipped there because its panel is hidden.
    UpdateSubtitles();
    if (FCursorCountdown > 0) {
        --FCursorCountdown;
        // Acts on the step from 1 to 0, so the cursor is hidden once and the counter then rests at
        // 0 until a mouse move sets it again.
        if (FCursorCountdown == 0)
            SetCursorHidden(true, false);
    }
    if (!FFullScreen && FPlayerFrame && FPlayerFrame->IsLoaded()) {
        double Position = 0;
        // The labels and the slider are rewritten only when the frame reports a new position, so a
        // paused film causes no needless work.
        if (FPlayerFrame->PositionChanged(Position))
            UpdateStatus();
    }
}

void TPlayerForm::UpdateSubtitles() {
    if (!FPlayerFrame)
        return;
    // The overlay has its own thread, which just gets the film time. The label is filled here
    // directly.
    if (OverlayMode()) {
        if (FSubtitleThread)
            FSubtitleThread->SetTime(true, FPlayerFrame->FilePosition());
    } else if (FCaptionList) {
        // The label breaks lines at LF; subtitle texts keep them as CR.
        QString Text = FCaptionList->GetTextAt(FPlayerFrame->FilePosition());
        Text.replace(QChar(13), QChar(10));
        // Setting an unchanged text on each tick would be wasted work, so it is compared after the
        // line ends have been converted, in the form in which the label holds it.
        if (Text != FPlayerFrame->Text())
            FPlayerFrame->SetText(Text);
    }
}

void TPlayerForm::UpdateStatus() {
    if (FBusy || !FPlayerFrame)
        return;
    // Moving the slider calls msFilmPosMoveSlider, which seeks unless FBusy is set. Without the
    // flag each status update would make the film jump to its rounded position.
    FBusy = true;
    msFilmPos->SetPosition(ToSliderUnits(FPlayerFrame->FilePosition()));
    laState->setText(LangText(80) + StateText(FPlayerFrame->State()));
    if (FPlayerFrame->State() == stUninitialized)
        laTime->clear();
    else
        laTime->setText(QStringLiteral("%1 / %2").arg(FormatTime(FPlayerFrame->FilePosition()),
                                                      FormatTime(FPlayerFrame->FileDuration())));
    FBusy = false;
}

void TPlayerForm::RefreshStatus() {
    if (!FPlayerFrame)
        return;
    double Position = 0;
    // The answer is not used: unlike the timer, this writes the status whether or not the position
    // has changed.
    FPlayerFrame->PositionChanged(Position);
    UpdateStatus();
}

void TPlayerForm::UpdateFilmInfo(bool ResetRange) {
    if (!FPlayerFrame)
        return;
    // Changing the range may move the value; that must not seek.
    const bool WasBusy = FBusy;
    FBusy = true;
    msFilmPos->SetMinPos(0);
    // Callers pass false after a film has ended or was closed, which leaves the slider's maximum
    // as it was.
    if (ResetRange)
        msFilmPos->SetMaxPos(ToSliderUnits(FPlayerFrame->FileDuration()));
    FBusy = WasBusy;
    RefreshStatus();
    if (!FPlayerFrame->IsLoaded()) {
        laVideoInfo->clear();
        return;
    }
    const double R = FPlayerFrame->FrameRate();
    // Decides whether the rate is shown as a whole number. 23.976 rounds to 24.0 and lies 0.024
    // away, so it gets three decimals. 24.9996 rounds to 25.0 and lies 0.0004 away, so it is shown
    // as 25; cutting it off without rounding would give 24 and a false distance.
    const double N = std::trunc(std::nearbyint(R * 10.0) / 10.0);
    const int Decimals = std::fabs(R - N) < 0.001 ? 0 : 3;
    laVideoInfo->setText(QStringLiteral("%1 x %2, %3 ")
                             .arg(FPlayerFrame->FrameWidth())
                             .arg(FPlayerFrame->FrameHeight())
                             .arg(QLocale::system().toString(R, 'f', Decimals)) +
                         LangText(90));
}

QString TPlayerForm::StateText(TState State) {
    const int S = static_cast<int>(State);
    // States 0 to 4 have the texts 81 to 85, so the order of the enum's values must match the
    // language texts. Another value gives an empty text.
    return S >= 0 && S <= 4 ? LangText(81 + S) : QString();
}

void TPlayerForm::OnRegionThreadActivity(QObject*, bool Active) {
    ShapeTextsThread->setVisible(FCaptionList && FCaptionList->Count() > 0);
    // The lamp is red while regions are being made and green when that work is done. This changes
    // widgets, so it has to be called on the GUI thread.
    ShapeTextsThread->SetBrushColor(Active ? QColor(255, 0, 0) : QColor(0, 255, 0));
}

void TPlayerForm::msFilmPosMoveSlider(QObject*) {
    // Slider units are hundredths of a second, so 1234 means 12.34 s. Moves made by the program
    // are recognised by FBusy and do not seek.
    if (!FBusy && FPlayerFrame)
        FPlayerFrame->SetFilePositionFast(msFilmPos->Position() / 100.0);
}

void TPlayerForm::msFilmPosMoveSliderEnd(QObject*) {
    // Dragging sends a row of fast seeks; at its end the frame is given the chance to settle
    // before work goes on.
    if (FPlayerFrame)
        FPlayerFrame->WaitForGraphState(true);
}

// ---------------------------------------------------------------------------------------
// Films, subtitles and bookmarks

QString TPlayerForm::FirstSubtitleFile() const {
    return FSubtitleFiles.isEmpty() ? QString() : FSubtitleFiles.first();
}

namespace {
// The subtitle file beside a film: the film's name without its extension (from the last
// dot of the file name on; a name without a dot stays whole) with ".txt". When there is
// none, a SubRip file of that name (".srt"), which is what most subtitles come as today.
// Names differing only in case count ("Film.TXT"). Empty when neither exists.
QString SubtitleFileBeside(const QString& Film) {
    const QFileInfo Info(Film);
    const QString Name = Info.fileName();
    // The last dot counts: "holiday.part1.avi" looks for "holiday.part1.txt" and then
    // "holiday.part1.srt".
    const int Dot = Name.lastIndexOf(QLatin1Char('.'));
    const QString Base = Info.dir().filePath(Dot >= 0 ? Name.left(Dot) : Name);
    for (const char* Extension : {".txt", ".srt"}) {
        const QFileInfo Candidate(ExistingNameIgnoringCase(Base + QLatin1String(Extension)));
        if (Candidate.isFile())
            return Candidate.absoluteFilePath();
    }
    return QString();
}
} // namespace

void TPlayerForm::bbLoadFilmClick() {
    // A cancelled dialog leaves everything as it was.
    if (!FPlayerFrame->SelectFiles(FPlayerFrame->FileNames()))
        return;
    // The chosen names have to be in the frame's own list at this point, because OpenChosenFilms
    // reads them from there and not from a parameter.
    OpenChosenFilms();
}

void TPlayerForm::OpenFilms(const QStringList& Films) {
    // A reference to the frame's list, so clearing and filling it changes the play list directly.
    // An empty Films therefore leaves an empty play list and nothing is loaded.
    QStringList& Names = FPlayerFrame->FileNames();
    Names.clear();
    // Absolute paths keep the names valid in a stored bookmark, which may be opened from a
    // different working directory.
    for (const QString& Film : Films)
        Names.append(QFileInfo(Film).absoluteFilePath());
    if (Names.isEmpty())
        return;
    FSettings->SetFilmPath(QFileInfo(Names.first()).absolutePath() + QLatin1Char('/'));
    OpenChosenFilms();
}

// The common end of the file dialog and of OpenFilms: loads the first film, finds subtitles,
// starts or pauses playback and refreshes the display. The film must be loaded before the
// subtitles, because their loader is given its frame rate.
void TPlayerForm::OpenChosenFilms() {
    if (FPlayerFrame->LoadFile(0)) {
        FLastFilmName = FPlayerFrame->File_Name();
    } else if (!FPlayerFrame->File_Name().isEmpty()) {
        // The engine says nothing when a file cannot be played; the user who chose it
        // is told, instead of finding the player silently empty.
        ShowEngineError(this, QStringLiteral("The file cannot be played:\n%1")
                                  .arg(QDir::toNativeSeparators(FPlayerFrame->File_Name())));
    }
    UpdateFilmInfo(true);
    const QStringList& Films = FPlayerFrame->FileNames();
    if (FSettings->FAutoLoadSubtitles && !Films.isEmpty()) {
        ClearSubtitleOverlay();
        // The files of the previous film are forgotten, even if none is found for the new one; one
        // search is made for each film in the list.
        FSubtitleFiles.clear();
        for (const QString& Film : Films) {
            const QString Candidate = SubtitleFileBeside(Film);
            if (!Candidate.isEmpty())
                FSubtitleFiles.append(Candidate);
        }
        LoadSubtitles(FirstSubtitleFile(), FPlayerFrame->FrameRate());
    }
    if (!Films.isEmpty()) {
        if (FSettings->FAutoPlay) {
            if (!FSettings->FAutoFullScreen)
                FPlayerFrame->Play();
            else
                tbFullScreen->click();
        } else {
            // Without automatic play the film is left paused at its start, ready for the play
            // command.
            FPlayerFrame->Pause();
        }
    }
    UpdateControls();
    UpdateStatus();
    // A new film can leave the playback state the same as before, so listeners are told here as
    // well.
    emit PlaybackChanged();
}

void TPlayerForm::bbLoadTextClick() { LoadSubtitlesDialog(); }

void TPlayerForm::LoadSubtitlesDialog() {
    // Playback rests while the dialog is open and goes on afterwards, also when the dialog was
    // cancelled and no file was chosen.
    const bool WasPlaying = FPlayerFrame->IsPlaying();
    if (WasPlaying)
        FPlayerFrame->Pause();
    // The text row also lists the other subtitle files the list reads (Qt's dialog
    // matches the patterns whatever their case).
    const QString Filter = QStringLiteral("%1 (*.TXT *.SRT *.SUB *.MPL);;%2 (*.*)")
                               .arg(LangText(120), LangText(121));
    const QStringList Chosen = UserDialogs().OpenFileNames(this, QString(), FSettings->GetSubtitlePath(),
                                                           Filter, true);
    OpenSubtitleFiles(Chosen);
    if (WasPlaying)
        FPlayerFrame->Play();
    UpdateControls();
}

// Takes the names of existing files and loads the first one of the resulting list. An empty
// choice, or one with no existing file, leaves the current subtitles as they are.
void TPlayerForm::OpenSubtitleFiles(const QStringList& Chosen) {
    QStringList Existing;
    for (const QString& F : Chosen)
        if (QFileInfo::exists(F))
            Existing.append(F);
    if (!Existing.isEmpty()) {
        if (FSubtitleForm)
            FSubtitleForm->SetFilmCaption(nullptr);
        const QStringList Previous = FSubtitleFiles;
        FSubtitleFiles.clear();
        // The order is turned round: a choice of a, b and c is stored as c, b, a, and c is loaded
        // now. The others follow as films end.
        for (int I = Existing.size() - 1; I >= 0; --I)
            FSubtitleFiles.append(QFileInfo(Existing[I]).absoluteFilePath());
        LoadSubtitles(FirstSubtitleFile(), FPlayerFrame->FrameRate());
        // Asks for the failure flag and not for the result of LoadSubtitles: the flag is set when
        // the reader threw an exception, in which case the old list is still in use and the old
        // names have to match it.
        if (FSubtitleLoadFailed)
            FSubtitleFiles = Previous;  // the unreadable file changes nothing
        else
            FSettings->SetSubtitlePath(QFileInfo(FirstSubtitleFile()).absolutePath() +
                                       QLatin1Char('/'));
    }
}

// Replaces the caption list by one read from FileName, or keeps the old one when reading throws.
// The new list is built completely beside the old, so a failure part-way loses nothing. Thread,
// overlay and editor all hold pointers to the list and have to be moved over before the old one is
// freed.
bool TPlayerForm::LoadSubtitles(const QString& FileName, double FrameRate) {
    // 1., 2. The thread must not read the list that is about to go.
    if (FSubtitleThread)
        FSubtitleThread->SetList(nullptr, false);
    ClearSubtitleOverlay();

    // 3.
    auto* List = new TFilmCaptionList(&FFontData);
    ConnectCaptionList(List);
    // Regions are for the overlay; the label shows plain text and does not need them.
    List->SetMakeRegions(OverlayMode());

    // 4.
    bool Result = false;
    // Reset at each call, so the flag describes this attempt alone.
    FSubtitleLoadFailed = false;
    try {
        Result = List->LoadFromFile(FileName, true, FrameRate);
    } catch (const std::exception& Error) {
        // The previous list stays in use, attached to the thread again.
        delete List;
        FSubtitleLoadFailed = true;
        // The thread was detached at the start and would otherwise stay without a list, although
        // the old captions remain in use.
        if (OverlayMode() && FSubtitleThread)
            FSubtitleThread->SetList(FCaptionList, false);
        UserDialogs().MessageBox(this, QString::fromUtf8(Error.what()),
                                 QGuiApplication::applicationDisplayName(), QMessageBox::Ok,
                                 TDialogIcon::Error);
        return false;
    }

    // 5. Swap the new list in; the editor follows; then free the old one.
    TFilmCaptionList* Old = FCaptionList;
    FCaptionList = List;
    // An open editor still points to the old list and must get the new one before the delete
    // below.
    if (SubtitleEditorVisible())
        HandEditorList();
    delete Old;

    if (OverlayMode()) {
        // 6.
        FPlayerFrame->SetTextVisible(false);
        FPlayerFrame->SetTextLinesCount(0);
        FSubtitleForm->SetLinesCount(FCaptionList->FMaxLines);
        if (FSubtitleThread)
            FSubtitleThread->SetList(FCaptionList, false);
    } else {
        // 7.
        FPlayerFrame->SetTextVisible(FCaptionList->Count() > 0);
        FPlayerFrame->SetTextLinesCount(FCaptionList->FMaxLines);
        FSubtitleForm->hide();
        FSubtitleForm->SetLinesCount(0);
    }
    // Comes last, because the overlay's top depends on the caption height of the new list.
    PositionSubtitleOverlay();
    return Result;
}

void TPlayerForm::ClearSubtitleOverlay() {
    // The thread is paused before the caption is taken away, so that it does not put one back.
    if (FSubtitleThread)
        FSubtitleThread->HideAndPause();
    if (FSubtitleForm)
        FSubtitleForm->SetFilmCaption(nullptr);
}

void TPlayerForm::OnFrameEndPlaying(QObject*) {
    QStringList& Films = FPlayerFrame->FileNames();
    bool HasNext = false;
    // The finished film leaves the list only if another follows: A and B become B, while a single
    // film stays, so that it can be played again and stored in a bookmark.
    if (Films.size() >= 2) {
        Films.removeFirst();
        HasNext = true;
    }
    // Subtitle files advance in step with the films, but the last one is kept and serves the films
    // that remain.
    if (FSubtitleFiles.size() > 1)
        FSubtitleFiles.removeFirst();
    if (HasNext) {
        FPlayerFrame->LoadFile(0);
        UpdateFilmInfo(true);
        // The new film is already loaded here, so its own frame rate goes to the subtitle reader.
        LoadSubtitles(FirstSubtitleFile(), FPlayerFrame->FrameRate());
        FPlayerFrame->Play();
    } else {
        // Nothing plays any more: the last subtitle must not stay over the picture.
        ClearSubtitleOverlay();
        if (FFullScreen)
            SetFullScreen(false);
        // The slider keeps its range, as there is no new film whose length could replace it.
        UpdateFilmInfo(false);
        RefreshStatus();
        UpdateControls();
    }
}

void TPlayerForm::UpdateBookmarkMenus() {
    // The load and the store submenu show the same captions, so they are written together. The
    // digit after "&" is the slot number and serves as the key while the submenu is open.
    for (const auto* Items : {&SubMenuLadujUstawienie, &SubMenuUstawienie}) {
        for (int I = 0; I < 10; ++I) {
            const QString Title = FSettings ? FSettings->BookmarkTitle(I) : QString();
            // The title is put in last, so a "%1" inside it is not taken for a placeholder.
            const QString Caption = !Title.isEmpty()
                                        ? QStringLiteral(" &%1 - %2").arg(I).arg(Title)
                                        : QStringLiteral(" &%1 %2").arg(I).arg(LangText(130));
            (*Items)[I]->setText(Caption);
        }
    }
}

namespace {
int PositionInSubmenu(QAction* Item) {
    // The place in the submenu is the slot number, which is why both submenus may hold just the
    // ten slot items in their order. An item that is in no menu gives -1, and the callers then do
    // nothing.
    for (QObject* O : Item->associatedObjects())
        if (auto* Menu = qobject_cast<QMenu*>(O))
            return int(Menu->actions().indexOf(Item));
    return -1;
}
} // namespace

void TPlayerForm::SubMenuUstawienie1Click(QObject* Sender) {
    if (auto* Item = qobject_cast<QAction*>(Sender)) {
        const int Slot = PositionInSubmenu(Item);
        if (Slot >= 0)
            StoreBookmark(Slot);
    }
}

void TPlayerForm::SubMenuLadujUstawienie1Click(QObject* Sender) {
    if (auto* Item = qobject_cast<QAction*>(Sender)) {
        const int Slot = PositionInSubmenu(Item);
        if (Slot >= 0)
            OpenBookmark(Slot);
    }
}

namespace {
QString ListText(const QStringList& List) {
    QString Text;
    // Each name ends with a line break, the last one too: a and b give "a\r\nb\r\n". An empty list
    // gives an empty text, which StoreBookmark uses to see that there is no film.
    for (const QString& S : List)
        Text += S + QStringLiteral("\r\n");
    return Text;
}
} // namespace

void TPlayerForm::StoreBookmark(int Slot) {
    TBookmarkData Data;
    Data.Films = ListText(FPlayerFrame->FileNames());
    Data.Subtitles = ListText(FSubtitleFiles);
    Data.AutoFullScreen = FFullScreen;
    Data.AutoPlay = !Data.Films.isEmpty();
    // The rectangle is that of the picture and not of the window; OpenBookmark applies it in full
    // screen only.
    Data.Window = TIntRect::FromQRect(FPlayerFrame->geometry());
    Data.Position = FPlayerFrame->FilePosition();
    // When saving fails, the menus keep showing what the slot held before.
    if (FSettings->SaveBookmark(Slot, Data)) {
        UpdateBookmarkMenus();
        // The slot can be opened at once, also by its shortcut.
        UpdateMenuItems();
    }
}

// Restores a whole session from a bookmark or, for a negative slot, from the command line. Without
// valid data it returns before anything has changed. The order is to clear the old film and
// subtitles, load the new ones, choose the screen mode, and then set the position and start.
void TPlayerForm::OpenBookmark(int Slot) {
    TBookmarkData Data;
    const bool Got = Slot >= 0 ? FSettings->GetBookmark(Slot, Data) : FSettings->ParseCommandLine(Data);
    if (!Got)
        return;
    FPlayerFrame->Stop(smStop);
    QThread::msleep(11);
    // The old captions go before the new film is loaded, so they are not shown over it if its
    // subtitles cannot be read.
    MenuCzyscTekstClick();
    FPlayerFrame->FileNames() = SplitFileList(Data.Films);
    FSubtitleFiles.clear();
    // The stored name may differ from the file on disk in upper and lower case, so each name is
    // looked up without regard to case.
    for (const QString& Name : SplitFileList(Data.Subtitles))
        FSubtitleFiles.append(ExistingNameIgnoringCase(Name));
    if (FPlayerFrame->LoadFile(0))
        FLastFilmName = FPlayerFrame->File_Name();
    UpdateFilmInfo(true);
    LoadSubtitles(FirstSubtitleFile(), FPlayerFrame->FrameRate());
    if (Data.AutoFullScreen) {
        // A rectangle remembered from earlier is dropped, so that SetFullScreen uses its normal
        // placement and the rectangle of the bookmark can be applied below.
        FSettings->ClearFullScreenRect();
        if (!FFullScreen) {
            bbFullScreenClick();
            FPlayerFrame->HideCursor(false);
            FCursorCountdown = 5;
        }
    }
    UpdateControls();
    if (FFullScreen) {
        FPlayerFrame->HideCursor(true);
        const TIntRect& W = Data.Window;
        // The same limit as in SetFullScreen: a rectangle of 50 pixels or less in either direction
        // is not applied, and the picture keeps the placement it has.
        if (Data.AutoFullScreen && W.Left + 50 < W.Right && W.Top + 50 < W.Bottom)
            FPlayerFrame->SetVideoBounds(W.Left, W.Top, W.Right - W.Left, W.Bottom - W.Top);
#if __has_include("subtitles/TextEditorWindow.h")
        // The editor is not usable in full screen and is hidden; in a normal window it is handed
        // the list that has just been loaded.
        if (SubtitleEditorVisible())
            HideSubtitleEditor();
#endif
    } else if (SubtitleEditorVisible()) {
        HandEditorList();
    }
    // The position is set after the film is loaded and before the final play or pause, so the film
    // goes on from the stored place. Full screen always plays, even if the bookmark does not ask
    // for it.
    FPlayerFrame->SetFilePosition(Data.Position);
    if (Data.AutoPlay || FFullScreen)
        FPlayerFrame->Play();
    else
        FPlayerFrame->Pause();
}

// Stops and releases the film, then clears the subtitles and brings buttons and status up to date.
// The repair command uses it as a callback, and again before it loads the repaired file.
void TPlayerForm::CloseFilm() {
    FPlayerFrame->Stop(smStop);
    FPlayerFrame->CloseMovie();
    // The overlay lets go of its subtitle before the list may be cleared, and shows
    // nothing while no film is loaded.
    ClearSubtitleOverlay();
    // The item was enabled by the last UpdateMenuItems if the list held captions, so an empty list
    // is not cleared again.
    if (MenuCzyscTekst->isEnabled())
        MenuCzyscTekstClick();
    UpdateControls();
    // The status bar says that nothing is loaded any more.
    UpdateFilmInfo(false);
    RefreshStatus();
}

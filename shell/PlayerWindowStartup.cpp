// TPlayerForm: construction, destruction, the window's controls and the window events of
// its lifecycle (first show, activation, close).
#include "shell/PlayerWindow.h"

#include "controls/MarkInOutSliderGraphic.h"
#include "dialogs/UserDialogs.h"
#include "playback/FilterGraphProperitesWindow.h"
#include "remote/IrcCommandList.h"
#include "settings/Languages.h"
#include "shell/PlayerIcons.h"
#include "shell/StatusLabel.h"
#include "shell/WinSysTools.h"
#include "base/LogCategories.h"

#include "avirepair/AviFix.h"
#include "avirepair/AviFixWindow.h"
#include "integration/FileAssociation.h"
#include "integration/InterVideoAudioDecoderWindow.h"
#include "subtitles/TextEditorWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

namespace {

QColor ColorFromBgr(uint32_t Bgr) {
    return QColor(int(Bgr & 0xFF), int((Bgr >> 8) & 0xFF), int((Bgr >> 16) & 0xFF));
}

uint32_t BgrFromColor(const QColor& Color) {
    return uint32_t(Color.red()) | (uint32_t(Color.green()) << 8) |
           (uint32_t(Color.blue()) << 16);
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
    if (FBrushColor == Color)
        return;
    FBrushColor = Color;
    update();
}

namespace {

// Calls Done once, when the watched window is first exposed (mapped and visible), then
// goes away.
class TFirstExposeWatch : public QObject {
public:
    TFirstExposeWatch(QWindow* Window, std::function<void()> Done)
        : QObject(Window), FDone(std::move(Done)) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        auto* Window = qobject_cast<QWindow*>(Watched);
        if (Event->type() == QEvent::Expose && Window && Window->isExposed() && FDone) {
            auto Done = std::move(FDone);
            FDone = nullptr;
            deleteLater();
            Done();
        }
        return false;
    }

private:
    std::function<void()> FDone;
};

// The film of the command line starts opening while the window is still being made: its
// file is read and its decoders set up meanwhile, and its picture waits until the window
// is on screen and opens the film as before (which then finds that work done). The film
// is the one OpenCommandLine will open: main started it already unless only the settings
// name it (a bookmark switch); this keeps that start or replaces it. One that a crashed
// repair left a journal for is not touched before the user has decided about it.
void PrepareCommandLineFilm(const TSettings* Settings, TDShowPlayerFrame* Frame) {
    TBookmarkData Data;
    if (!Settings->ParseCommandLine(QCoreApplication::arguments().mid(1), Data))
        return;
    const QStringList Films = SplitFileList(Data.Films);
    if (Films.isEmpty())
        return;
    if (HasRepairJournal(Films.first()))
        return;
    Frame->PrepareFile(Films.first());
}

} // namespace

void TShapeCircle::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(Qt::black);
    P.setBrush(FBrushColor);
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
    FFirstShow = true;

    // 4. The playback frame, filling the area above the control panel.
    FPlayerFrame = new TDShowPlayerFrame(this, std::move(Factory));
    FPlayerFrame->AlignClientRect = [this] { return PanelFreeRect(); };
    FPlayerFrame->SetAlign(alClient);
    FPlayerFrame->lower();
    FPlayerFrame->ChangedState = [this](QObject* Sender) { OnFrameStateChanged(Sender); };
    FPlayerFrame->EndPlaying = [this](QObject* Sender) { OnFrameEndPlaying(Sender); };
    FPlayerFrame->OnMouseMove = [this](QObject* Sender, int X, int Y) {
        OnFrameMouseMove(Sender, X, Y);
    };
    FPlayerFrame->FilmError = [this](QObject*, const QString& FileName, const QString& Reason,
                                     bool Opening) { ShowFilmError(FileName, Reason, Opening); };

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
    PrepareCommandLineFilm(FSettings, FPlayerFrame);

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
    // the user in the interface's language; the client has already cleared its active
    // flag, so the check mark follows.
    FInfraredControl->OnError = [this](QObject*, const QString& Message) {
        ShowErrorMessage(this, Message);
        UpdateMenuItems();
    };
    {
        TRemoteAssignmentList Stored;
        FSettings->LoadRemoteAssignments(&Stored);
        FInfraredControl->FActions.Clear();
        for (const TRemoteAssignment& A : Stored)
            FInfraredControl->FActions.Add(A.ButtonName, A.ActionCode);
    }

    // 13. The language menu.
    CreateLanguageItems();

    // 14. The frame's settings and its text label's font.
    FPlayerFrame->SetLinkSettings(FSettings);
    // The decoder values of the settings are written before every graph is built.
    InstallDecoderOptionsHook(FPlayerFrame);
    // A filter's property page is the sheet of its element's properties.
    InstallFilterPropertySheet(FPlayerFrame);
    FPlayerFrame->SetTextFontHeight(FSettings->FSubtitleFontSize);
    FPlayerFrame->SetTextFontName(FSettings->FSubtitleFontName);
    FPlayerFrame->SetTextFontColor(ColorFromBgr(FSettings->FSubtitleFontColor));
    FPlayerFrame->SetTextWordWrap(FSettings->FSubtitleWordWrap);
    if (FPlayerFrame->TextFontName().isEmpty())
        FPlayerFrame->SetTextFontName(QStringLiteral("Arial"));

    // 15. Language, captions, bookmarks.
    SetLanguage(FSettings->FLanguage);
    FLanguageError = LanguageFileError();
    TranslateCaptions();
    UpdateBookmarkMenus();

    // 16.
    FBusy = true;  // the slider must not seek while it is reset
    msFilmPos->SetPosition(0);
    FBusy = false;
    FVolume = 0;
    FVolumeEnabled = false;
    FCursorCountdown = -2;
    FPanelHeight = ControlsPanel->height();

    // 17.
    FCaptionList->SetMakeRegions(FSettings->FTransparentSubtitles);

    // 18.
    FVolume = 100;
    FVolumeEnabled = true;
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

    // A repair that a crash interrupted is offered to be undone before anything opens its
    // file: the files of the command line and the folder of the last repair are looked
    // at. The user decides (Yes/No) before a film is changed; journals that are not the
    // film's own are only set aside, and the user is told.
    QStringList RepairCandidates = QCoreApplication::arguments().mid(1);
    if (!FSettings->FAviFixPath.isEmpty())
        RepairCandidates.append(FSettings->FAviFixPath);
    const TRecoveryReport Recovered = RecoverInterruptedRepairs(
        RepairCandidates, [this](const QString& File) {
            return UserDialogs().MessageBox(this,
                                            LangFormat(3001, File) + QChar('\n') + LangText(3007),
                                            LangText(150), QMessageBox::Yes | QMessageBox::No,
                                            TDialogIcon::Question) == QMessageBox::Yes;
        });
    if (!Recovered.Messages.isEmpty())
        UserDialogs().MessageBox(this, Recovered.Messages.join(QChar('\n')), LangText(150),
                                 QMessageBox::Ok, TDialogIcon::Information);

    FInhibitor = new TPowerInhibitor(this);
    // Keys and the context menu are looked at before any child of this window sees them.
    qApp->installEventFilter(this);
    setAcceptDrops(true);
}

TPlayerForm::~TPlayerForm() {
    qApp->removeEventFilter(this);
    // 1. No tick may arrive during shutdown.
    Timer->disconnect();
    Timer->stop();
    TimerFirstRun->disconnect();
    TimerFirstRun->stop();

    // 2. The thread lets go of the list and ends on its own.
    if (FSubtitleThread) {
        FSubtitleThread->SetList(nullptr, false);
        FSubtitleThread->Stop();
        FSubtitleThread = nullptr;
    }

    // 3. The live values back into the settings, then save (unless the close did).
    if (FSettings) {
        if (!FSettingsSaved)
            SaveSettingsForExit();
        delete FSettings;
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
        FPlayerFrame->ChangedState = nullptr;
        FPlayerFrame->OnMouseMove = nullptr;
        FPlayerFrame->EndPlaying = nullptr;
        FPlayerFrame->FilmError = nullptr;
        delete FPlayerFrame;
        FPlayerFrame = nullptr;
    }

    // 7., 8.
    FSubtitleFiles.clear();
    FreeSubtitleEditor();
    FreeLanguages();
    if (FCursorHidden)
        QGuiApplication::restoreOverrideCursor();
    // 10. The overlay goes with this window as its child.
}

bool TPlayerForm::SaveSettingsForExit() {
    FSettingsSaved = true;
    if (!FSettings)
        return true;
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
    // A file that cannot take writes (read-only, or unreadable at start-up) is left alone
    // as always; only a write that was tried and failed (a full disk) is a failure.
    if (!FSettings->CanSave())
        return true;
    bool Saved = true;
    if (FInfraredControl) {
        TRemoteAssignmentList List;
        for (const auto& E : FInfraredControl->FActions.Entries())
            List.append({E.Name, E.Action});
        Saved = FSettings->SaveRemoteAssignments(&List);
    }
    Saved = FSettings->Save() && Saved;
    if (!Saved)
        qCWarning(lcShell) << "The settings could not be saved to" << FSettings->FIniFileName;
    return Saved;
}

void TPlayerForm::CloseBySignal() {
    FClosingBySignal = true;
    close();
}

void TPlayerForm::CreateControls() {
    setObjectName(QStringLiteral("PlayerForm"));
    resize(439, 352);
    setMinimumSize(434, 300);
    // The window's own background is black (painted, so that the panel keeps the
    // standard colours).
    setAttribute(Qt::WA_OpaquePaintEvent);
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
    // The state and the film's line give way, cut short, when the window is narrow;
    // the time beside them keeps its room.
    laState = new TStatusLabel(QStringLiteral("Status: nie załadowany"), ControlsPanel);
    laState->setObjectName(QStringLiteral("laState"));
    laVideoInfo = new TStatusLabel(QStringLiteral("720 x 300, 25 klatek/sek"), ControlsPanel);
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
    auto MakeButton = [&](const char* Name, int Image, void (TPlayerForm::*Handler)()) {
        auto* B = new QToolButton(ToolBar);
        B->setObjectName(QString::fromLatin1(Name));
        B->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        B->setAutoRaise(true);
        B->setIcon(ToolBarImage(Image));
        B->setIconSize(QSize(24, 24));
        B->setFixedSize(70, 54);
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

    ControlsPanel->setFixedHeight(89);
    ControlsPanel->setGeometry(0, height() - 89, width(), 89);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(166);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    TimerFirstRun = new QTimer(this);
    TimerFirstRun->setObjectName(QStringLiteral("TimerFirstRun"));
    // The command line's film is opened as soon as the window is on screen (see
    // showEvent; it started opening ahead, see PrepareCommandLineFilm); 333 ms after the
    // first show at the latest, should the window system not say so.
    TimerFirstRun->setInterval(333);
    connect(TimerFirstRun, &QTimer::timeout, this, [this] { TimerFirstRunTimer(); });
    VolumeNoteTimer = new QTimer(this);
    VolumeNoteTimer->setObjectName(QStringLiteral("VolumeNoteTimer"));
    VolumeNoteTimer->setSingleShot(true);
    VolumeNoteTimer->setInterval(2000);
    connect(VolumeNoteTimer, &QTimer::timeout, this, [this] {
        laVolumeNote->hide();
        UpdateStatus();
    });
    // A native window of its own, so that it stands above the picture's native window.
    laVolumeNote = new QLabel(this);
    laVolumeNote->setObjectName(QStringLiteral("laVolumeNote"));
    laVolumeNote->setAttribute(Qt::WA_NativeWindow);
    laVolumeNote->setAutoFillBackground(true);
    laVolumeNote->setMargin(6);
    QPalette NotePalette = laVolumeNote->palette();
    NotePalette.setColor(QPalette::Window, Qt::black);
    NotePalette.setColor(QPalette::WindowText, Qt::white);
    laVolumeNote->setPalette(NotePalette);
    QFont NoteFont = laVolumeNote->font();
    NoteFont.setPointSize(NoteFont.pointSize() * 2);
    laVolumeNote->setFont(NoteFont);
    laVolumeNote->hide();
}

void TPlayerForm::ConnectCaptionList(TFilmCaptionList* List) {
    List->OnRegionReady = [](QObject*, int) {};
    List->OnThreadActivity = [this](QObject* Sender, bool Active) {
        OnRegionThreadActivity(Sender, Active);
    };
    List->OnHeightChanged = [this](QObject*) { PositionSubtitleOverlay(); };
}

bool TPlayerForm::OverlayMode() const { return FSettings && FSettings->FTransparentSubtitles; }

bool TPlayerForm::InhibitorWanted() const { return FInhibitor && FInhibitor->Wanted(); }

// ---------------------------------------------------------------------------------------
// Window events

void TPlayerForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (!FFirstShow)
        return;
    FFirstShow = false;
    if (QScreen* S = screen()) {
        const QRect Desk = S->availableGeometry();
        move(Desk.center() - QPoint(width() / 2, height() / 2));
    }
    TimerFirstRun->start();
    if (QWindow* Window = windowHandle())
        Window->installEventFilter(new TFirstExposeWatch(Window, [this] {
            // The window is on screen and its first drawing is under way: the command
            // line's film is opened right after it, with no further wait (its reading
            // began at program start; its picture waited for this window).
            if (TimerFirstRun->isActive()) {
                TimerFirstRun->setInterval(0);
                TimerFirstRun->start();
            }
        }));
}

void TPlayerForm::TimerFirstRunTimer() {
    TimerFirstRun->stop();
    // Files that could not be read at start-up are told once the window is up.
    if (!FSettings->ReadError().isEmpty())
        ShowErrorMessage(this, LangFormat(3200, QDir::toNativeSeparators(FSettings->FIniFileName),
                                          FSettings->ReadError()));
    if (!FLanguageError.isEmpty())
        ShowErrorMessage(this, LangFormat(3201, QDir::toNativeSeparators(LanguageFileName()),
                                          FLanguageError));
    OpenCommandLine(QCoreApplication::arguments().mid(1));
    emit StartUpDone();
}

void TPlayerForm::closeEvent(QCloseEvent* Event) {
    if (FPlayerFrame && FPlayerFrame->IsLoaded())
        FPlayerFrame->Stop(smStop);
    FInhibitor->Release();
    // The settings are saved while the window is still up, so that a failed save can be
    // told; the destructor saves only when the window was never closed.
    if (!FSettingsSaved && !SaveSettingsForExit() && !FClosingBySignal)
        ShowErrorMessage(this, LangFormat(3202, QDir::toNativeSeparators(FSettings->FIniFileName)));
    Event->accept();
    if (!FClosing) {
        FClosing = true;
        emit Closed();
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

void TPlayerForm::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.fillRect(rect(), Qt::black);
}

// TPlayerForm: the commands of the menu, the tool bar and the remote control, and the
// volume.
#include "shell/PlayerWindow.h"

#include "dialogs/UserDialogs.h"
#include "playback/FilterGraphProperitesWindow.h"
#include "remote/ActionAssignmentsWindow.h"
#include "remote/ActionTable.h"
#include "remote/IrcCommandList.h"
#include "settings/Languages.h"
#include "shell/PlayerIcons.h"

#include "avirepair/AviFixWindow.h"
#include "integration/FileAssociation.h"
#include "integration/InterVideoAudioDecoderWindow.h"
#include "subtitles/TextEditorWindow.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------
// Frame events and commands

void TPlayerForm::OnFrameStateChanged(QObject*) {
    // A file has just been opened: its size is known now, whichever way it came.
    if (FPlayerFrame && FPlayerFrame->State() == stInitialized)
        FitWindowToFilm();
    // The window is fitted and the controls are refreshed before PlaybackChanged goes out, so its
    // listeners find the form already up to date.
    UpdateControls();
    emit PlaybackChanged();
}

void TPlayerForm::MenuPlayClick() {
    // Like the tool-bar button: playing a film that was not loaded (the end of the film
    // released it) opens it again, and its video information returns to the status bar.
    if (!FPlayerFrame)
        return;
    // Read before Play, because Play itself loads a released film; asked afterwards, the frame
    // could no longer tell whether the information needs renewing.
    const bool WasLoaded = FPlayerFrame->IsLoaded();
    FPlayerFrame->Play();
    if (!WasLoaded)
        UpdateFilmInfo(true);
}

void TPlayerForm::MenuPauseClick() {
    if (FPlayerFrame)
        FPlayerFrame->Pause();
}

// Unlike the tool-bar stop, the menu command also leaves full screen, and it does so even when
// there is no frame to stop.
void TPlayerForm::MenuStopClick() {
    if (FPlayerFrame)
        FPlayerFrame->Stop(smRewind);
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
// Moves relative to the frame's current position. A missing frame makes this do nothing, so the
// four callers need no check of their own and refresh the status either way.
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

// Each step starts from the rate the frame reports, not from the last one requested, so a refused
// rate does not add up over several presses. From 1.0, three accepted steps show 126, 159 and 200
// percent.
void TPlayerForm::MenuWiekszaSzybkoscClick() {
    if (FPlayerFrame)
        ChangeSpeed(FPlayerFrame->FrameSpeed() * SpeedFactor);
}
void TPlayerForm::MenuMniejszaSzybkoscClick() {
    if (FPlayerFrame)
        ChangeSpeed(FPlayerFrame->FrameSpeed() / SpeedFactor);
}
void TPlayerForm::MenuNormalnaszybkoscClick() { ChangeSpeed(1.0); }

void TPlayerForm::ChangeSpeed(double Speed) {
    if (!FPlayerFrame)
        return;
    FPlayerFrame->SetFrameSpeed(Speed);
    // The rate the engine took (it may refuse one it cannot play).
    const double Now = FPlayerFrame->FrameSpeed();
    // A reported rate of zero or less gives no note. Otherwise the factor is rounded to whole
    // percent: 1.259921 becomes 126.
    if (Now > 0)
        ShowStatusNote(LangFormat(4411, int(std::lround(Now * 100))));
}

// Two separate sizes are in play. In overlay mode the form's own font grows, is stored in the
// settings and is handed to the caption list; otherwise only the frame's text height changes. Both
// stop at 40. In overlay mode without a list nothing changes, the stored size included.
void TPlayerForm::Wikszaczcionka1Click() {
    if (OverlayMode()) {
        if (!FCaptionList)
            return;
        if (FFontData.Size < 40) {
            ++FFontData.Size;
            FSettings->FSubtitleFontSize = FFontData.Size;
            FCaptionList->SetFont(&FFontData);
            FCaptionList->RequestRefresh();
        }
    } else if (FPlayerFrame && FPlayerFrame->TextFontHeight() < 40) {
        FPlayerFrame->SetTextFontHeight(FPlayerFrame->TextFontHeight() + 1);
    }
}

// The counterpart of Wikszaczcionka1Click, with a different lower limit for each mode: 16 for the
// overlay font and 8 for the frame's own text.
void TPlayerForm::Mniejszaczcionka1Click() {
    if (OverlayMode()) {
        if (!FCaptionList)
            return;
        if (FFontData.Size > 16) {
            --FFontData.Size;
            FSettings->FSubtitleFontSize = FFontData.Size;
            FCaptionList->SetFont(&FFontData);
            FCaptionList->RequestRefresh();
        }
    } else if (FPlayerFrame && FPlayerFrame->TextFontHeight() > 8) {
        FPlayerFrame->SetTextFontHeight(FPlayerFrame->TextFontHeight() - 1);
    }
}

// The position is a percentage that SubtitleOverlayTop holds to 0..100, where a smaller value lies
// higher. With a full-screen height of 600 and captions 100 high, going from 50 to 47 moves the
// top from 250 to 235. The overlay moves only through the PositionSubtitleOverlay call that
// follows.
void TPlayerForm::MenuSubtitleYPosUpClick() {
    FSettings->SetSubtitleVerticalPos(FSettings->FSubtitleVerticalPos - 3);
    PositionSubtitleOverlay();
}

void TPlayerForm::MenuSubtitleYPosDownClick() {
    FSettings->SetSubtitleVerticalPos(FSettings->FSubtitleVerticalPos + 3);
    PositionSubtitleOverlay();
}

void TPlayerForm::MenuSubtitleTimePlusClick() { ShiftSubtitles(1); }
void TPlayerForm::MenuSubtitleTimeMinusClick() { ShiftSubtitles(-1); }

// Moves the current list by whole seconds and keeps a running total for the note. Without a list
// nothing is shifted and no note appears.
void TPlayerForm::ShiftSubtitles(int Seconds) {
    if (!FCaptionList)
        return;
    FCaptionList->Shift(Seconds);
    if (SubtitleEditorVisible())
        RefreshSubtitleEditor();
    // The note gives the whole correction of the subtitles shown, which a new list
    // starts again from nothing.
    if (FShiftedList != FCaptionList) {
        // The total belongs to one list, recognised by its pointer, and must be reset before the
        // new shift is added. Shifts of +1, +1 and -1 show 1; a first -1 on another list then
        // shows -1, not 0.
        FShiftedList = FCaptionList;
        FSubtitleShift = 0;
    }
    FSubtitleShift += Seconds;
    ShowStatusNote(LangFormat(4410, FSubtitleShift));
}

void TPlayerForm::MenuCzyscTekstClick() {
    ForgetSubtitleTrack();
    // Subtitles drawn by the engine are independent of the caption list, so they are switched off
    // separately; a frame without a track object skips this.
    if (const auto Tracks = FPlayerFrame ? FPlayerFrame->MediaTracks() : nullptr)
        Tracks->ShowEngineSubtitles(-1);
    if (FCaptionList) {
        // The list is emptied but stays in place, so an open editor is handed the same list again
        // and shows it empty.
        FCaptionList->Clear();
        if (SubtitleEditorVisible())
            HandEditorList();
    }
    if (FPlayerFrame)
        FPlayerFrame->SetTextVisible(false);
    UpdateControls();
}

bool TPlayerForm::SubtitleEditorVisible() const {
    return IsSubtitleEditorVisible();
}

void TPlayerForm::HandEditorList() {
    // The callbacks capture the form, not the frame or the film, so each one works with whatever
    // is open when it runs rather than when the editor was opened.
    OpenSubtitleEditor(FCaptionList, [this](QObject*) { tbLoadText->click(); },
                       [this](QObject*, double Seconds) { PlayFromPosition(Seconds); },
                       [this] { return FPlayerFrame->FileNames(); });
    // Subtitles matched to the speech differ from their file: "Zapisz" can save them.
    if (FCaptionList && FMatchedList == FCaptionList)
        RefreshSubtitleEditor(true);
}

void TPlayerForm::MenuEdytujtekstClick() {
    HandEditorList();
}

// The order of the two calls depends on the state. A loaded film is positioned first, so that it
// does not start from its old place, and one already playing just jumps. A released film must be
// started first, because Play is what opens it, and only then can it be positioned.
void TPlayerForm::PlayFromPosition(double Seconds) {
    if (!FPlayerFrame)
        return;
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
        auto* L = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(Url, Text.toHtmlEscaped()), &Box);
        L->setObjectName(QString::fromLatin1(ObjectName));
        L->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        // Capturing the box by reference holds because the box lives on the stack until exec
        // returns, and the label, its child, cannot outlive it. The label reports the link here
        // instead of opening it itself, as external links are not turned on for it.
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
    // The width follows the contents but is at least 300, while the height is always 170: a
    // natural width of 260 becomes 300, one of 340 stays. Centring comes after this because it
    // uses the final size.
    Box.resize(std::max(Box.width(), 300), 170);
    if (QScreen* S = screen())
        Box.move(S->geometry().center() - QPoint(Box.width() / 2, Box.height() / 2));
    Box.exec();
}

// Collects what the repair command needs, with callbacks for the steps only the form can do, and
// passes it to the free function of the same name. The leading :: on that call is essential:
// without it the name would mean this method.
void TPlayerForm::MenuNaprawPlikAviClick() {
    TAviFixCommand Command;
    Command.Parent = this;
    Command.AviFixPath = FSettings->FAviFixPath;
    Command.CurrentFilm = FPlayerFrame->IsLoaded() ? FPlayerFrame->File_Name() : QString();
    Command.CloseFilm = [this] { CloseFilm(); };
    Command.SetAviFixPath = [this](const QString& Folder) { FSettings->SetAviFixPath(Folder); };
    Command.LoadRepairedFilm = [this](const QString& FileName) { OpenRepairedFilm(FileName); };
    ::MenuNaprawPlikAviClick(Command, FAviFileName);
    // The command's callbacks may have closed the film or opened a repaired one, so the controls
    // are brought back in line.
    UpdateControls();
}

void TPlayerForm::MenuWinLIRConnectClick() {
    if (!FInfraredControl)
        return;
    if (FInfraredControl->FActive)
        FInfraredControl->Disconnect();
    else
        FInfraredControl->Connect();
    // Done after either branch, so that the menu reflects the connection state as it is now.
    UpdateMenuItems();
}

void TPlayerForm::MenuInfraredActionDefinitionClick() {
    if (FInfraredControl)
        ShowAssignmentsDialog(FInfraredControl->FActions, this);
}

void TPlayerForm::MenuOptionsFilterInUseClick() { ::MenuOptionsFilterInUseClick(FPlayerFrame, this); }

void TPlayerForm::MenuOptionsAC3SettingsClick() {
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
}

void TPlayerForm::MenuOptionsRegisterExtentionsClick() {
    ::MenuOptionsRegisterExtentionsClick();
}

void TPlayerForm::PopupMenuChange() {
    UpdateMenuItems();
    FillTrackMenus();
}

void TPlayerForm::OnLanguageClick(QObject* Sender) {
    auto* Item = qobject_cast<QAction*>(Sender);
    if (!Item)
        return;
    FSettings->FLanguage = StripAccelerators(Item->text());
    SetLanguage(FSettings->FLanguage);
    ApplyToolkitLanguage(FSettings->FLanguage);
    // The captions are translated only after SetLanguage has switched the texts, and
    // AdjustSliderWidth has to follow because it measures the new button captions.
    TranslateCaptions();
    AdjustSliderWidth();
    // The status line speaks the new language at once, the film's line too.
    UpdateFilmInfo(false);
}

// Gives Qt's own texts, such as those of standard dialogs, a matching language. Every choice other
// than English, in any letter case, gets the Polish translation; English needs none, being built
// into Qt.
void ApplyToolkitLanguage(const QString& Language) {
    static QTranslator* Polish = nullptr;
    const bool Wanted = Language.compare(QLatin1String("English"), Qt::CaseInsensitive) != 0;
    // A non-null pointer means the translator is installed. If that already matches the wish there
    // is nothing to do, so going from one non-English language to another never installs a second
    // one.
    if (Wanted == (Polish != nullptr))
        return;
    if (!Wanted) {
        QCoreApplication::removeTranslator(Polish);
        delete Polish;
        Polish = nullptr;
        return;
    }
    auto* Texts = new QTranslator(QCoreApplication::instance());
    if (Texts->load(QLocale(QLocale::Polish), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(Texts);
        Polish = Texts;
    } else {
        // After a failed load the pointer stays null and Qt keeps its English texts, so the next
        // change to a non-English language tries again.
        delete Texts;
    }
}

// Code 0 toggles playback directly, whatever the state of the menu. Other codes are turned into a
// menu item's name and go through RunCommand, so a disabled item also blocks the remote control; a
// code without a name is ignored.
void TPlayerForm::ExecuteAction(QObject*, int Code) {
    if (Code == 0) {
        if (FPlayerFrame)
            FPlayerFrame->PlayPause();
        return;
    }
    const char* Name = ActionMenuItem(Code);
    if (!Name)
        return;
    // The enabled flags are those left by the last UpdateControls/UpdateMenuItems.
    RunCommand(QString::fromLatin1(Name));
}

// True means the item was found, enabled and triggered; it says nothing about whether the command
// had any effect.
bool TPlayerForm::RunCommand(const QString& Name) {
    QAction* Item = FindMenuItem(Name);
    if (!Item || !Item->isEnabled())
        return false;
    Item->trigger();
    return true;
}

void TPlayerForm::SetVolume(int16_t Value) {
    // The clamp must come before the narrowing cast. Volume 3 lowered by a step of 10 arrives as
    // -7 and becomes 0; cast first, it would be 249 and end up as 100.
    FVolume = static_cast<uint8_t>(std::clamp<int>(Value, 0, 100));
    if (FPlayerFrame)
        FPlayerFrame->SetAudioVolume(FVolume);
    ShowStatusNote(LangFormat(3403, int(FVolume)));
    emit PlaybackChanged();
}

void TPlayerForm::ShowStatusNote(const QString& Text) {
    // A change the user can see: the note stands in the status line for two seconds
    // (not for the volume restored while the window is being built).
    if (!isVisible() || !VolumeNoteTimer)
        return;
    FVolumeNote = Text;
    VolumeNoteTimer->start();
    UpdateStatus();
    // In full screen the control panel is hidden, so the note is also laid over the picture. The
    // label is resized after its text is set, and raised so that no sibling covers it.
    if (FFullScreen && laVolumeNote) {
        laVolumeNote->setText(FVolumeNote);
        laVolumeNote->adjustSize();
        laVolumeNote->move(24, 24);
        laVolumeNote->show();
        laVolumeNote->raise();
    } else if (laVolumeNote) {
        laVolumeNote->hide();
    }
}

// The design's step, 10 - volume / 10 percent, shrinks to 1 % near full volume; a key
// press moves 2 % at least there, so that it is heard.
int TPlayerForm::VolumeStep() const { return std::max(2, 10 - FVolume / 10); }

// At 50 the step is 5, giving 55; at 95 it is the minimum of 2, giving 97; at 99 the sum of 101 is
// cut to 100 by SetVolume.
void TPlayerForm::VolumeUp() { SetVolume(static_cast<int16_t>(FVolume + VolumeStep())); }

// The step comes from the present level, so down does not always undo up: 78 rises by 3 to 81,
// then falls by 2 to 79.
void TPlayerForm::VolumeDown() { SetVolume(static_cast<int16_t>(FVolume - VolumeStep())); }

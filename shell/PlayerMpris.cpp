#include "shell/PlayerMpris.h"

#include "controls/MarkInOutSliderGraphic.h"
#include "playback/PlayerFrame.h"
#include "shell/PlayerWindow.h"

#include <QAction>
#include <QTimer>

namespace {
// Runs Item's command when the item is enabled, as a click in the menu would.
void Click(QAction* Item) {
    if (Item && Item->isEnabled())
        Item->trigger();
}
} // namespace

void TPlayerMpris::MprisPlay() { Click(FForm->MenuPlay); }
void TPlayerMpris::MprisPause() { Click(FForm->MenuPause); }
void TPlayerMpris::MprisStop() { Click(FForm->MenuStop); }

void TPlayerMpris::MprisPlayPause() {
    Click(FForm->PlayerFrame()->IsPlaying() ? FForm->MenuPause : FForm->MenuPlay);
}

void TPlayerMpris::MprisSetPosition(double Seconds) {
    // Seeking is what the position slider offers; it is enabled exactly when seeking is.
    if (!MprisCanSeek())
        return;
    FForm->PlayerFrame()->SetFilePosition(Seconds);
    FForm->RefreshStatus();
}

void TPlayerMpris::MprisOpenFile(const QString& FileName) {
    if (FForm->MenuZaladujfilm->isEnabled())
        FForm->OpenFilms({FileName});
}

void TPlayerMpris::MprisRaise() {
    FForm->show();
    FForm->raise();
    FForm->activateWindow();
}

void TPlayerMpris::MprisQuit() { FForm->close(); }

void TPlayerMpris::MprisSetVolume(int Percent) {
    if (FForm->MenuLauder->isEnabled() || FForm->MenuNoLaud->isEnabled())
        FForm->SetVolume(static_cast<int16_t>(Percent));
}

QString TPlayerMpris::MprisPlaybackStatus() const {
    const TDShowPlayerFrame* Frame = FForm->PlayerFrame();
    if (Frame->IsPlaying())
        return QStringLiteral("Playing");
    if (Frame->IsPaused())
        return QStringLiteral("Paused");
    return QStringLiteral("Stopped");
}

double TPlayerMpris::MprisPosition() const {
    return FForm->PlayerFrame()->IsLoaded() ? FForm->PlayerFrame()->FilePosition() : 0.0;
}

double TPlayerMpris::MprisDuration() const {
    return FForm->PlayerFrame()->IsLoaded() ? FForm->PlayerFrame()->FileDuration() : 0.0;
}

QString TPlayerMpris::MprisFileName() const {
    return FForm->PlayerFrame()->IsLoaded() ? FForm->PlayerFrame()->File_Name() : QString();
}

int TPlayerMpris::MprisVolume() const { return FForm->Volume(); }

double TPlayerMpris::MprisRate() const {
    const double Rate = FForm->PlayerFrame()->IsLoaded() ? FForm->PlayerFrame()->FrameSpeed() : 1.0;
    return Rate > 0 ? Rate : 1.0;
}
bool TPlayerMpris::MprisCanPlay() const { return FForm->MenuPlay->isEnabled(); }
bool TPlayerMpris::MprisCanPause() const { return FForm->MenuPause->isEnabled(); }
bool TPlayerMpris::MprisCanSeek() const { return FForm->msFilmPos->isEnabled(); }

TMprisService* StartPlayerMpris(TPlayerForm* Form, const QString& BusAddress) {
    auto* Player = new TPlayerMpris(Form);
    auto* Service = new TMprisService(Player, Form);
    QObject::connect(Service, &QObject::destroyed, [Player] { delete Player; });
    if (!Service->Start(BusAddress)) {
        delete Service;
        return nullptr;
    }
    QObject::connect(Form, &TPlayerForm::PlaybackChanged, Service, &TMprisService::NotifyChanged);
    // Enabled states also change without a state change of the frame (a subtitle load,
    // full screen); a slow poll catches those.
    auto* Poll = new QTimer(Service);
    QObject::connect(Poll, &QTimer::timeout, Service, &TMprisService::NotifyChanged);
    Poll->start(1000);
    return Service;
}

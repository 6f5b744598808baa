/*
 * Translates media-player requests into operations on the player window and reports the film's
 * state back. Play, pause and stop go through RunCommand under the name of a menu item, while
 * seeking, opening a file and changing the volume first ask CommandStates whether they are
 * allowed. The queries read the playback frame at the moment of the call, so the adapter keeps no
 * state except the window pointer. StartPlayerMpris joins adapter, service and window and passes
 * the window's change signals on to the service.
 */
#include "shell/PlayerMpris.h"

#include "playback/PlayerFrame.h"
#include "shell/PlayerWindow.h"

void TPlayerMpris::MprisPlay() { FForm->RunCommand(QStringLiteral("MenuPlay")); }
void TPlayerMpris::MprisPause() { FForm->RunCommand(QStringLiteral("MenuPause")); }
void TPlayerMpris::MprisStop() { FForm->RunCommand(QStringLiteral("MenuStop")); }

void TPlayerMpris::MprisPlayPause() {
    FForm->RunCommand(FForm->PlayerFrame()->IsPlaying() ? QStringLiteral("MenuPause")
                                                        : QStringLiteral("MenuPlay"));
}

void TPlayerMpris::MprisSetPosition(double Seconds) {
    // Seeking is what the position slider offers; it is enabled exactly when seeking is.
    if (!MprisCanSeek())
        return;
    // The status is refreshed at once so that the slider and the time label follow the jump
    // without waiting for a timer tick.
    FForm->PlayerFrame()->SetFilePosition(Seconds);
    FForm->RefreshStatus();
}

void TPlayerMpris::MprisOpenFile(const QString& FileName) {
    if (FForm->CommandStates().CanOpenFilm)
        FForm->OpenFilms({FileName});
}

void TPlayerMpris::MprisRaise() {
    FForm->show();
    FForm->raise();
    FForm->activateWindow();
}

void TPlayerMpris::MprisQuit() { FForm->close(); }

void TPlayerMpris::MprisSetVolume(int Percent) {
    if (FForm->CommandStates().CanChangeVolume)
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
    // With no film loaded, position and duration are reported as 0 and the frame is not asked for
    // them.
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
    // A rate of zero or below is reported as normal speed.
    return Rate > 0 ? Rate : 1.0;
}
bool TPlayerMpris::MprisCanPlay() const { return FForm->CommandStates().CanPlay; }
bool TPlayerMpris::MprisCanPause() const { return FForm->CommandStates().CanPause; }
bool TPlayerMpris::MprisCanSeek() const { return FForm->CommandStates().CanSeek; }

TMprisService* StartPlayerMpris(TPlayerForm* Form, const QString& BusAddress) {
    auto* Player = new TPlayerMpris(Form);
    auto* Service = new TMprisService(Player, Form);
    // The adapter is not a QObject and has no parent, so its life is tied to the service. This
    // also covers the failed start below, where deleting the service deletes the adapter too.
    QObject::connect(Service, &QObject::destroyed, [Player] { delete Player; });
    if (!Service->Start(BusAddress)) {
        delete Service;
        return nullptr;
    }
    QObject::connect(Form, &TPlayerForm::PlaybackChanged, Service, &TMprisService::NotifyChanged);
    // Enabled states also change without a state change of the frame (a subtitle load,
    // full screen): the window says so when it computes them.
    QObject::connect(Form, &TPlayerForm::CommandStatesChanged, Service,
                     &TMprisService::NotifyChanged);
    return Service;
}

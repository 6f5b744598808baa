#pragma once
// The main window as an MPRIS player: every command runs the handler of its menu item
// and does nothing while that item is disabled, so a desktop shell or a media key can
// do exactly what the menu allows at that moment.
#include "shell/Mpris.h"

class TPlayerForm;

class TPlayerMpris final : public IMprisPlayer {
public:
    explicit TPlayerMpris(TPlayerForm* Form) : FForm(Form) {}

    void MprisPlay() override;
    void MprisPause() override;
    void MprisPlayPause() override;
    void MprisStop() override;
    void MprisSetPosition(double Seconds) override;
    void MprisOpenFile(const QString& FileName) override;
    void MprisRaise() override;
    void MprisQuit() override;
    void MprisSetVolume(int Percent) override;
    QString MprisPlaybackStatus() const override;
    double MprisPosition() const override;
    double MprisDuration() const override;
    QString MprisFileName() const override;
    int MprisVolume() const override;
    double MprisRate() const override;
    bool MprisCanPlay() const override;
    bool MprisCanPause() const override;
    bool MprisCanSeek() const override;

private:
    TPlayerForm* FForm;
};

// Puts the window on the session bus (or on BusAddress, for tests) and keeps the bus
// informed of its state; the service lives as long as the window. Gives the service,
// or nullptr when there is no bus: the player then runs without MPRIS.
TMprisService* StartPlayerMpris(TPlayerForm* Form, const QString& BusAddress = QString());

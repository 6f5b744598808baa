#pragma once
// MPRIS 2 on the session bus (org.mpris.MediaPlayer2.zorvi_film_player), so that media
// keys and desktop shells can drive the player. The player side is IMprisPlayer: every
// method runs the same handler as the menu item of that command and does nothing while
// that item is disabled. A missing session bus is not an error: Start gives false and
// the player runs on without MPRIS. UI thread only.
#include <QObject>
#include <QString>
#include <QVariantMap>

class IMprisPlayer {
public:
    virtual ~IMprisPlayer() = default;
    // Commands; each one is the menu item's handler, run only when that item is enabled.
    virtual void MprisPlay() = 0;
    virtual void MprisPause() = 0;
    virtual void MprisPlayPause() = 0;
    virtual void MprisStop() = 0;
    // Seeks to Seconds from the start of the film (precise seek).
    virtual void MprisSetPosition(double Seconds) = 0;
    // Opens a film file as the film command does (with its automatic subtitles).
    virtual void MprisOpenFile(const QString& FileName) = 0;
    virtual void MprisRaise() = 0;
    virtual void MprisQuit() = 0;
    virtual void MprisSetVolume(int Percent) = 0;
    // State.
    virtual QString MprisPlaybackStatus() const = 0;  // "Playing", "Paused" or "Stopped"
    virtual double MprisPosition() const = 0;         // seconds
    virtual double MprisDuration() const = 0;         // seconds, 0 when unknown
    virtual QString MprisFileName() const = 0;        // the film in use, empty when none
    virtual int MprisVolume() const = 0;              // percent 0..100
    virtual double MprisRate() const = 0;             // playback speed, 1.0 normal
    virtual bool MprisCanPlay() const = 0;
    virtual bool MprisCanPause() const = 0;
    virtual bool MprisCanSeek() const = 0;
};

class TMprisService : public QObject {
    Q_OBJECT
public:
    explicit TMprisService(IMprisPlayer* Player, QObject* Parent = nullptr);
    ~TMprisService() override;

    // Registers the service on the session bus (or on the bus named by BusAddress, for
    // tests); false when there is no bus or the name is taken.
    bool Start(const QString& BusAddress = QString());
    bool Active() const { return FActive; }

    // Tells listeners what changed since the last call; the main window calls it after
    // every state change and on its status timer (cheap when nothing changed).
    void NotifyChanged();
    // A jump in position (seek) is also signalled as Seeked.
    void NotifySeeked();

    IMprisPlayer* Player() const { return FPlayer; }
    QVariantMap Metadata() const;

private:
    IMprisPlayer* FPlayer;
    bool FActive = false;
    QString FConnectionName;
    QVariantMap FLastPlayer;  // the Player properties last signalled
    class TMprisRootAdaptor* FRoot = nullptr;
    class TMprisPlayerAdaptor* FPlayerAdaptor = nullptr;
    QVariantMap PlayerProperties() const;
    void Signal(const QString& Interface, const QVariantMap& Changed);
    friend class TMprisPlayerAdaptor;
};

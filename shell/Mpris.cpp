/*
 * Lets other D-Bus programs watch and control the film player through MPRIS. Two adaptors,
 * children of TMprisService, receive the calls and pass them to the IMprisPlayer given to the
 * constructor; the playback state is read from that player on demand. Nothing is exported or
 * signalled until Start succeeds. After a command, NotifyChanged compares a fresh snapshot of the
 * properties with the last one and signals just the differences, while jumps in position are
 * announced separately through NotifySeeked.
 */
#include "shell/Mpris.h"

#include "base/LogCategories.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const char* const ServiceName = "org.mpris.MediaPlayer2.zorvi_film_player";
const char* const ObjectPath = "/org/mpris/MediaPlayer2";
const char* const PlayerInterface = "org.mpris.MediaPlayer2.Player";
// MPRIS positions are microseconds.
constexpr double MicrosecondsPerSecond = 1e6;

// The id depends on the name alone, so SetPosition can recompute it and compare. The name is
// hashed because a D-Bus object path allows only letters, digits, underscores and slashes.
QDBusObjectPath TrackId(const QString& FileName) {
    if (FileName.isEmpty())
        return QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    return QDBusObjectPath(QStringLiteral("/org/zorvi/track/%1").arg(qHash(FileName)));
}

} // namespace

// The root interface: fixed facts about the program, plus Raise and Quit, which go straight to the
// player. Qt serves the Q_PROPERTY entries as D-Bus properties.
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    TMprisRootAdaptor(TMprisService* Service, QObject* Object)
        : QDBusAbstractAdaptor(Object), FService(Service) {}
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Zorvi Film Player"); }
    QString DesktopEntry() const { return QStringLiteral("zorvi-film-player"); }
    // Agrees with OpenUri, which ignores a URI with any other scheme.
    QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList SupportedMimeTypes() const {
        return {"video/x-msvideo", "video/mpeg", "video/quicktime", "video/x-ms-asf",
                "video/mp4", "video/x-matroska"};
    }
public slots:
    void Raise() { FService->Player()->MprisRaise(); }
    void Quit() { FService->Player()->MprisQuit(); }

private:
    TMprisService* FService;
};

// The playback interface. Times cross the bus as whole microseconds and volume as 0..1, whereas
// the player works in seconds and percent; the conversions are made here.
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ MinimumRate)
    Q_PROPERTY(double MaximumRate READ MaximumRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ False)
    Q_PROPERTY(bool CanGoPrevious READ False)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ True)
public:
    TMprisPlayerAdaptor(TMprisService* Service, QObject* Object)
        : QDBusAbstractAdaptor(Object), FService(Service) {}
    // Not checked for null, so the service needs a valid player for as long as calls can arrive.
    IMprisPlayer* P() const { return FService->Player(); }
    QString PlaybackStatus() const { return P()->MprisPlaybackStatus(); }
    // The speed commands multiply the rate step by step; a rate asked for over MPRIS has
    // no menu item of its own, so it is not taken.
    double Rate() const { return P()->MprisRate(); }
    void SetRate(double) {}
    // The reported range stretches to hold both 1.0 and the current rate: at rate 2.0 it is
    // 1.0..2.0, at rate 0.5 it is 0.5..1.0.
    double MinimumRate() const { return std::min(1.0, Rate()); }
    double MaximumRate() const { return std::max(1.0, Rate()); }
    QVariantMap Metadata() const { return FService->Metadata(); }
    double Volume() const { return P()->MprisVolume() / 100.0; }
    void SetVolume(double Value) {
        // Held to 0..1 before it is rounded: 1e9 or inf must not overflow into silence.
        if (std::isnan(Value))
            return;
        // Rounded to a whole percent: 0.256 sets 26, and Volume then reads back through the
        // player's own value.
        P()->MprisSetVolume(int(std::lround(std::clamp(Value, 0.0, 1.0) * 100.0)));
        FService->NotifyChanged();
    }
    qlonglong Position() const {
        return static_cast<qlonglong>(P()->MprisPosition() * MicrosecondsPerSecond);
    }
    bool False() const { return false; }
    bool True() const { return true; }
    bool CanPlay() const { return P()->MprisCanPlay(); }
    bool CanPause() const { return P()->MprisCanPause(); }
    bool CanSeek() const { return P()->MprisCanSeek(); }

public slots:
    void Next() {}
    void Previous() {}
    void Play() { Run([this] { P()->MprisPlay(); }); }
    void Pause() { Run([this] { P()->MprisPause(); }); }
    void PlayPause() { Run([this] { P()->MprisPlayPause(); }); }
    void Stop() { Run([this] { P()->MprisStop(); }); }
    // Offset is relative and may be negative. At 3 s an Offset of -5000000 gives -2 s, which
    // becomes 0. With a duration of 0 there is no end to check against.
    void Seek(qlonglong Offset) {
        if (!P()->MprisCanSeek())
            return;
        double target = P()->MprisPosition() + Offset / MicrosecondsPerSecond;
        if (target < 0)
            target = 0;
        double length = P()->MprisDuration();
        // Past the end MPRIS asks for the next track; there is none, so stay put.
        if (length > 0 && target > length)
            return;
        P()->MprisSetPosition(target);
        FService->NotifySeeked();
    }
    // Track must name the film now open, so a late request meant for the previous film is dropped.
    // Unlike Seek, a negative position is ignored and not moved to 0.
    void SetPosition(const QDBusObjectPath& Track, qlonglong Position) {
        if (!P()->MprisCanSeek() || Track != TrackId(P()->MprisFileName()) || Position < 0)
            return;
        double target = Position / MicrosecondsPerSecond;
        double length = P()->MprisDuration();
        if (length > 0 && target > length)
            return;
        P()->MprisSetPosition(target);
        FService->NotifySeeked();
    }
    void OpenUri(const QString& Uri) {
        QUrl url(Uri);
        QString file = url.isLocalFile() ? url.toLocalFile() : QString();
        if (url.scheme().isEmpty())
            file = Uri;
        if (file.isEmpty())
            return;
        // "%00" would cut the name short, and another file would open.
        if (file.contains(QChar(0))) {
            qCWarning(lcShell) << "OpenUri refused: the name holds a NUL character:" << Uri;
            return;
        }
        // Opened once this call has been answered: a film that cannot be played is told
        // to the user by the player, as from its own dialog, and the caller must not wait
        // for that message to be closed.
        QMetaObject::invokeMethod(
            FService, [this, file] { Run([this, file] { P()->MprisOpenFile(file); }); },
            Qt::QueuedConnection);
    }

signals:
    void Seeked(qlonglong Position);

private:
    TMprisService* FService;
    // Notifies after Action returns, so the signal carries the state the command produced. A
    // change the player makes later needs another NotifyChanged call.
    template <typename F> void Run(F Action) {
        Action();
        FService->NotifyChanged();
    }
    friend class TMprisService;
};

TMprisService::TMprisService(IMprisPlayer* Player, QObject* Parent)
    : QObject(Parent), FPlayer(Player) {}

// FActive is set only once both registrations have succeeded, so otherwise there is nothing to
// withdraw. A private connection is closed too; the session bus is shared by the whole process and
// stays open.
TMprisService::~TMprisService() {
    if (FActive) {
        QDBusConnection bus = FConnectionName.isEmpty()
                                  ? QDBusConnection::sessionBus()
                                  : QDBusConnection(FConnectionName);
        bus.unregisterObject(ObjectPath);
        bus.unregisterService(ServiceName);
        if (!FConnectionName.isEmpty())
            QDBusConnection::disconnectFromBus(FConnectionName);
    }
}

// An empty BusAddress means the session bus; any other address gets a private connection. Returns
// true at once when already active.
bool TMprisService::Start(const QString& BusAddress) {
    if (FActive)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!BusAddress.isEmpty()) {
        // The object's address keeps the name distinct among live services, so closing one
        // connection cannot close another's.
        FConnectionName = QStringLiteral("zorvi-mpris-%1").arg(reinterpret_cast<quintptr>(this));
        bus = QDBusConnection::connectToBus(BusAddress, FConnectionName);
    }
    if (!bus.isConnected())
        return false;
    // Both adaptors exist before the object is registered, and the object before the service name,
    // so a client that sees the name appear finds the interfaces ready.
    FRoot = new TMprisRootAdaptor(this, this);
    FPlayerAdaptor = new TMprisPlayerAdaptor(this, this);
    if (!bus.registerObject(ObjectPath, this))
        return false;
    // Fails when another process, such as a second running player, already owns the name; the
    // object is then withdrawn again.
    if (!bus.registerService(ServiceName)) {
        bus.unregisterObject(ObjectPath);
        return false;
    }
    FActive = true;
    // The starting snapshot, so the first NotifyChanged reports only what changed since Start.
    FLastPlayer = PlayerProperties();
    return true;
}

// With no film open, only the track id is present, with its NoTrack value.
QVariantMap TMprisService::Metadata() const {
    QVariantMap m;
    QString file = FPlayer->MprisFileName();
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId(file)));
    if (file.isEmpty())
        return m;
    // Only the last extension is removed: "a.b.avi" gives "a.b".
    m.insert(QStringLiteral("xesam:title"), QFileInfo(file).completeBaseName());
    m.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(file).toString());
    double length = FPlayer->MprisDuration();
    // An unknown length is left out instead of being sent as 0. The cast makes it a 64-bit integer
    // on the bus, as MPRIS requires; 90.5 s becomes 90500000.
    if (length > 0)
        m.insert(QStringLiteral("mpris:length"),
                 static_cast<qlonglong>(length * MicrosecondsPerSecond));
    return m;
}

// Keys and units must match the adaptor's properties, since clients take these values in place of
// reading them. A property missing here is never announced by NotifyChanged.
QVariantMap TMprisService::PlayerProperties() const {
    // Position is left out on purpose: MPRIS clients poll it, it is never signalled.
    return {{"PlaybackStatus", FPlayer->MprisPlaybackStatus()},
            {"Metadata", Metadata()},
            {"Volume", FPlayer->MprisVolume() / 100.0},
            {"Rate", FPlayer->MprisRate()},
            {"CanPlay", FPlayer->MprisCanPlay()},
            {"CanPause", FPlayer->MprisCanPause()},
            {"CanSeek", FPlayer->MprisCanSeek()}};
}

void TMprisService::NotifyChanged() {
    if (!FActive)
        return;
    QVariantMap now = PlayerProperties();
    QVariantMap changed;
    // Metadata is compared as one value, so a new title or length resends the whole map. If only
    // the volume went from 50 to 80, the signal holds just Volume 0.8.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (FLastPlayer.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    FLastPlayer = now;
    if (!changed.isEmpty())
        Signal(PlayerInterface, changed);
}

// Sends the position read back from the player, not the one requested, so callers set the position
// first.
void TMprisService::NotifySeeked() {
    if (FActive && FPlayerAdaptor)
        emit FPlayerAdaptor->Seeked(FPlayerAdaptor->Position());
}

void TMprisService::Signal(const QString& Interface, const QVariantMap& Changed) {
    QDBusMessage msg = QDBusMessage::createSignal(
        ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The standard signal takes the interface, the changed values and the names of invalidated
    // properties; that last list is empty because new values are always sent.
    msg << Interface << Changed << QStringList();
    QDBusConnection bus = FConnectionName.isEmpty() ? QDBusConnection::sessionBus()
                                                    : QDBusConnection(FConnectionName);
    bus.send(msg);
}

#include "Mpris.moc"

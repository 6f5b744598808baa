// MPRIS on a private session bus (dbus-daemon started by the test), driven with gdbus as a
// desktop shell would: the methods run the menu items' handlers only while those items
// are enabled, the properties follow the player, and changes are signalled.
#include "ShellTestSupport.h"

#include "settings/Languages.h"
#include "remote/IrcCommandList.h"
#include "shell/PlayerMpris.h"
#include "shell/WinSysTools.h"
#include "support/LircFloodPeer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>

#include <cmath>
#include <csignal>
#include <limits>

namespace {

const char* const Service = "org.mpris.MediaPlayer2.zorvi_film_player";
const char* const Path = "/org/mpris/MediaPlayer2";
const char* const Player = "org.mpris.MediaPlayer2.Player";

// Collects the PropertiesChanged signals of the player.
class TChangeWatcher : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> Changes;
public slots:
    void Changed(const QString&, const QVariantMap& Properties, const QStringList&) {
        Changes.append(Properties);
    }
};

class ShellMpris : public TShellFixture {
protected:
    QProcess Bus;
    QString Address;

    void SetUp() override {
        // The bus's socket lies in the test's own folder, which goes with the test.
        Bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1",
                                  "--address=unix:dir=" + Dir.path()});
        if (!Bus.waitForStarted(5000))
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(TestUtil::WaitFor([&] { return Bus.canReadLine(); }, 5000));
        Address = QString::fromUtf8(Bus.readLine().trimmed());
        Make();
        ASSERT_NE(StartPlayerMpris(Form.get(), Address), nullptr);
    }
    void TearDown() override {
        // The connection of Timed belongs to this test's bus.
        QDBusConnection::disconnectFromBus("mpris-client");
        TShellFixture::TearDown();
        // Stopped, not killed: the daemon removes its socket as it ends.
        Bus.terminate();
        if (!Bus.waitForFinished(3000)) {
            Bus.kill();
            Bus.waitForFinished();
        }
    }

    // gdbus runs while this process keeps serving the bus; gives its output.
    QString Gdbus(const QStringList& Arguments) {
        QProcess P;
        P.start("gdbus", QStringList{"call", "--address", Address, "--dest", Service,
                                     "--object-path", Path} + Arguments);
        EXPECT_TRUE(TestUtil::WaitFor([&] { return P.state() == QProcess::NotRunning; }, 10000));
        return QString::fromUtf8(P.readAllStandardOutput()).trimmed();
    }
    QString Call(const QString& Method, const QStringList& Args = {}) {
        return Gdbus(QStringList{"--method", QStringLiteral("%1.%2").arg(Player, Method)} + Args);
    }
    QString Property(const QString& Name) {
        return Gdbus({"--method", "org.freedesktop.DBus.Properties.Get", Player, Name});
    }
    // A property call over a connection of this process, answered while this thread keeps
    // serving the bus; milliseconds until the answer, -1 without one within 5 s.
    qint64 Timed(const QString& Method, const QVariantList& Arguments) {
        QDBusConnection Client = QDBusConnection::connectToBus(Address, "mpris-client");
        QDBusMessage Call = QDBusMessage::createMethodCall(
            Service, Path, "org.freedesktop.DBus.Properties", Method);
        Call.setArguments(Arguments);
        QElapsedTimer Clock;
        Clock.start();
        QDBusPendingCallWatcher Watcher(Client.asyncCall(Call, 5000));
        if (!TestUtil::WaitFor([&] { return Watcher.isFinished(); }, 6000) || Watcher.isError())
            return -1;
        return Clock.elapsed();
    }
    qint64 SetVolume(double Value) {
        return Timed("Set", {Player, "Volume", QVariant::fromValue(QDBusVariant(Value))});
    }
};

TEST_F(ShellMpris, MethodsRunTheMenuCommandsOnlyWhileTheyAreEnabled) {
    // Nothing loaded: Play is disabled, so nothing happens.
    Call("Play");
    EXPECT_FALSE(Frame()->IsLoaded());
    EXPECT_EQ(Property("PlaybackStatus"), "(<'Stopped'>,)");
    EXPECT_EQ(Property("CanPlay"), "(<false>,)");

    const QString Film = this->Film("film.avi");
    Call("OpenUri", {QUrl::fromLocalFile(Film).toString()});
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Frame()->IsPlaying(); }));
    EXPECT_EQ(Property("PlaybackStatus"), "(<'Playing'>,)");
    EXPECT_TRUE(Property("Metadata").contains("'xesam:title': <'film'>"))
        << Property("Metadata").toStdString();

    Call("PlayPause");
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Frame()->IsPaused(); }));
    Call("PlayPause");
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Frame()->IsPlaying(); }));

    // Seek is relative, in microseconds; SetPosition names the track.
    Call("Seek", {"3000000"});
    EXPECT_NEAR(Frame()->FilePosition(), 3.0, 0.5);
    const QString Meta = Property("Metadata");
    const int At = Meta.indexOf("objectpath '") + 12;
    const QString Track = Meta.mid(At, Meta.indexOf('\'', At) - At);
    Call("SetPosition", {Track, "1000000"});
    EXPECT_NEAR(Frame()->FilePosition(), 1.0, 0.5);

    // While playing, the film command is disabled: OpenUri does nothing.
    const QString Other = this->Film("other.avi");
    Call("OpenUri", {QUrl::fromLocalFile(Other).toString()});
    EXPECT_EQ(Frame()->File_Name(), QFileInfo(Film).absoluteFilePath());

    Call("Stop");
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !Frame()->IsPlaying(); }));
}

TEST_F(ShellMpris, OpenUriOfAFilmThatCannotBePlayedIsReported) {
    const QString Gone = Dir.filePath("gone.avi");
    Factory->Configure = [Gone](TFakeMediaGraph& G) { G.FailingFiles = {Gone}; };
    Call("OpenUri", {QUrl::fromLocalFile(Gone).toString()});
    EXPECT_FALSE(Frame()->IsLoaded());
    ASSERT_EQ(Dialogs.Messages.size(), 1);
    EXPECT_EQ(Dialogs.Messages[0].Text, LangText(3300).arg(Gone, LangText(3302)));
}

// OpenUri answers at once; the error of a film that cannot be played is shown after the
// answer, so the caller does not wait for the message to be closed.
TEST_F(ShellMpris, OpenUriAnswersBeforeItsErrorIsShown) {
    const QString Gone = Dir.filePath("gone.avi");
    Factory->Configure = [Gone](TFakeMediaGraph& G) { G.FailingFiles = {Gone}; };
    QProcess P;
    bool AnsweredFirst = false;
    Dialogs.WhileShown = [&] {
        AnsweredFirst = TestUtil::WaitFor([&] { return P.state() == QProcess::NotRunning; }, 3000);
    };
    P.start("gdbus", {"call", "--address", Address, "--dest", Service, "--object-path", Path, "--method",
                      QStringLiteral("%1.OpenUri").arg(Player), QUrl::fromLocalFile(Gone).toString()});
    EXPECT_TRUE(TestUtil::WaitFor([&] { return !Dialogs.Messages.isEmpty(); }, 10000));
    Dialogs.WhileShown = nullptr;
    EXPECT_TRUE(AnsweredFirst) << "the call was answered only after the message was closed";
    ASSERT_EQ(Dialogs.Messages.size(), 1);
    EXPECT_EQ(Dialogs.Messages[0].Text, LangText(3300).arg(Gone, LangText(3302)));
    P.waitForFinished(5000);
}

// A NUL in the name ("%00") would cut it short and open another file: refused.
TEST_F(ShellMpris, OpenUriWithANulCharacterIsRefused) {
    const QString Cut = Film("film.avi");
    Call("OpenUri", {QUrl::fromLocalFile(Cut).toString() + "%00.txt"});
    QCoreApplication::processEvents();
    EXPECT_FALSE(Frame()->IsLoaded());
    EXPECT_TRUE(Dialogs.Messages.isEmpty());
}

TEST_F(ShellMpris, VolumeMapsOntoThePercentAndChangesAreSignalled) {
    TChangeWatcher Watcher;
    QDBusConnection Listener = QDBusConnection::connectToBus(Address, "mpris-listener");
    ASSERT_TRUE(Listener.connect(Service, Path, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged", &Watcher,
                                 SLOT(Changed(QString, QVariantMap, QStringList))));
    LoadFilms({Film("film.avi")});
    Gdbus({"--method", "org.freedesktop.DBus.Properties.Set", Player, "Volume", "<0.5>"});
    EXPECT_EQ(Form->Volume(), 50);
    EXPECT_EQ(Property("Volume"), "(<0.5>,)");
    EXPECT_TRUE(TestUtil::WaitFor([&] {
        for (const QVariantMap& C : Watcher.Changes)
            if (C.contains("Volume") && qFuzzyCompare(C.value("Volume").toDouble(), 0.5))
                return true;
        return false;
    }));
    EXPECT_TRUE(TestUtil::WaitFor([&] {
        for (const QVariantMap& C : Watcher.Changes)
            if (C.value("PlaybackStatus") == "Playing")
                return true;
        return false;
    }));
    // The speed commands show in Rate.
    Form->FindMenuItem("MenuWiekszaSzybkosc")->trigger();
    Form->FindMenuItem("MenuWiekszaSzybkosc")->trigger();
    EXPECT_TRUE(Property("Rate").startsWith("(<1.587")) << Property("Rate").toStdString();
    QDBusConnection::disconnectFromBus("mpris-listener");
}

// Volume is held to 0..1 before it becomes a percentage: huge or infinite values do not
// overflow into silence, and NaN changes nothing.
TEST_F(ShellMpris, VolumeOutOfRangeIsHeldAndNaNIgnored) {
    LoadFilms({Film("film.avi")});
    const struct {
        double Value;
        int Percent;
    } Rows[] = {
        {0.5, 50},    {1e9, 100},
        {0.25, 25},   {1e308, 100},
        {0.3, 30},    {std::numeric_limits<double>::infinity(), 100},
        {0.7, 70},    {-2.0, 0},
        {0.4, 40},    {-std::numeric_limits<double>::infinity(), 0},
        {0.6, 60},    {std::numeric_limits<double>::quiet_NaN(), 60},
    };
    for (const auto& R : Rows) {
        ASSERT_GE(SetVolume(R.Value), 0) << R.Value;
        EXPECT_EQ(Form->Volume(), R.Percent) << R.Value;
    }
}

// A LIRC server flooding the player with 100,000 lines a second of a held volume button:
// MPRIS keeps answering within 200 ms, and SIGTERM closes the window within a second.
TEST_F(ShellMpris, ALircFloodLeavesMprisAnsweringAndSigtermClosing) {
    LoadFilms({Film("film.avi")});
    TFloodPeer Peer(100000, 4000);
    ASSERT_NE(Peer.Port(), 0);
    TInfraredControl* Control = Form->InfraredControl();
    Control->FActions.Clear();
    Control->FActions.Add("vol+", 20);
    Control->SetPort(Peer.Port());
    ASSERT_TRUE(Control->Connect());
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Peer.LinesSent() > 20000; }, 5000));
    qint64 Slowest = 0;
    for (int i = 0; i < 10; ++i) {
        const qint64 Ms = Timed("Get", {Player, "Volume"});
        ASSERT_GE(Ms, 0) << "no answer during the flood; lines sent " << Peer.LinesSent()
                         << ", volume " << Form->Volume() << ", events waiting "
                         << Control->PendingEvents() << ", unread " << Control->UnreadBytes();
        Slowest = std::max(Slowest, Ms);
        TestUtil::WaitFor([] { return false; }, 50);
    }
    EXPECT_LT(Slowest, 200);

    bool Closed = false;
    QObject::connect(Form.get(), &TPlayerForm::Closed, [&] { Closed = true; });
    TSignalCloser Closer([&](int) { Form->CloseBySignal(); });
    QElapsedTimer Clock;
    Clock.start();
    ::raise(SIGTERM);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Closed; }, 3000));
    const qint64 CloseMs = Clock.elapsed();
    std::printf("slowest MPRIS answer during the flood %lld ms, SIGTERM to closed %lld ms, "
                "lines sent %lld\n",
                (long long)Slowest, (long long)CloseMs, (long long)Peer.LinesSent());
    EXPECT_LT(CloseMs, 1000);
    EXPECT_FALSE(Peer.Done()) << "the flood ended before the measurements";
    Control->Disconnect();
}

} // namespace

#include "MprisTest.moc"

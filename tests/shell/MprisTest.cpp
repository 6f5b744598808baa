// MPRIS on a private session bus (dbus-daemon started by the test), driven with gdbus as a
// desktop shell would: the methods run the menu items' handlers only while those items
// are enabled, the properties follow the player, and changes are signalled.
#include "ShellTestSupport.h"

#include "settings/Languages.h"
#include "shell/PlayerMpris.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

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
        Bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!Bus.waitForStarted(5000))
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(TestUtil::WaitFor([&] { return Bus.canReadLine(); }, 5000));
        Address = QString::fromUtf8(Bus.readLine().trimmed());
        Make();
        ASSERT_NE(StartPlayerMpris(Form.get(), Address), nullptr);
    }
    void TearDown() override {
        TShellFixture::TearDown();
        Bus.kill();
        Bus.waitForFinished();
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
    Form->MenuWiekszaSzybkosc->trigger();
    Form->MenuWiekszaSzybkosc->trigger();
    EXPECT_TRUE(Property("Rate").startsWith("(<1.587")) << Property("Rate").toStdString();
    QDBusConnection::disconnectFromBus("mpris-listener");
}

} // namespace

#include "MprisTest.moc"

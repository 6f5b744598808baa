// The helpers of shell/WinSysTools: time formatting, file size and date, the millisecond
// clock, the power inhibitor against a scripted D-Bus service, and SIGTERM handling.
#include "shell/WinSysTools.h"

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct TFormatTimeRow {
    double Seconds;
    const char* Expected;
};

TEST(ShellFileNames, DerivedSubtitleNameFindsTheFileWhateverItsCase) {
    QTemporaryDir Dir;
    ASSERT_TRUE(TestUtil::WriteFile(Dir.filePath("film.txt"), "0:00:01:a\r\n"));
    ASSERT_TRUE(TestUtil::WriteFile(Dir.filePath("Other.TXT"), "0:00:01:b\r\n"));
    EXPECT_EQ(ExistingNameIgnoringCase(Dir.filePath("film.TXT")), Dir.filePath("film.txt"));
    EXPECT_EQ(ExistingNameIgnoringCase(Dir.filePath("other.txt")), Dir.filePath("Other.TXT"));
    // An existing name and a name with no match anywhere stay as they are.
    EXPECT_EQ(ExistingNameIgnoringCase(Dir.filePath("film.txt")), Dir.filePath("film.txt"));
    EXPECT_EQ(ExistingNameIgnoringCase(Dir.filePath("none.TXT")), Dir.filePath("none.TXT"));
}

TEST(ShellFormatTime, Rows) {
    const TFormatTimeRow Rows[] = {
        {0.0, "00:00"},
        {309.0, "05:09"},
        {3909.0, "1:05:09"},
        {3725.4, "1:02:05"},     // rounded down
        {5400.0, "1:30:00"},
        {59.5, "01:00"},         // halves go to the even neighbour: 60
        {58.5, "00:58"},         // ... and 58
        {59.49, "00:59"},
        {86400.0, "00:00"},      // a film of exactly 24 hours
        {90000.0, "1:00:00"},    // 25 hours show as 1 hour
        {36000.0, "10:00:00"},
    };
    for (const auto& Row : Rows)
        EXPECT_EQ(FormatTime(Row.Seconds).toStdString(), Row.Expected) << "seconds " << Row.Seconds;
}

TEST(ShellFormatTime, NonFiniteInputShowsZero) {
    EXPECT_EQ(FormatTime(std::nan("")).toStdString(), "00:00");
    EXPECT_EQ(FormatTime(1e300).size() > 0, true);
}

TEST(ShellFileInfoHelpers, SizeOfFilesFoldersAndMissingNames) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Small = Dir.filePath("three_bytes.bin");
    ASSERT_TRUE(TestUtil::WriteFile(Small, "abc"));
    EXPECT_EQ(GetFileSize(Small), 3);
    EXPECT_EQ(GetFileSize(Dir.filePath("missing.avi")), -1);
    EXPECT_EQ(GetFileSize(QString()), -1);
    EXPECT_EQ(GetFileSize(Dir.path()), 0);  // a folder's entry counts as 0 bytes

    // A relative name is expanded against the current folder.
    const QString Saved = QDir::currentPath();
    QDir::setCurrent(Dir.path());
    EXPECT_EQ(GetFileSize("three_bytes.bin"), 3);
    QDir::setCurrent(Saved);
}

TEST(ShellFileInfoHelpers, FilesOfTwoGibibytesAndMoreReportTheirTrueSize) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Big = Dir.filePath("sparse_3gib.avi");
    QFile File(Big);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    const qint64 Size = (3LL << 30) + 5;  // sparse: takes no disk space
    if (!File.resize(Size))
        GTEST_SKIP() << "the temporary folder cannot hold a sparse 3 GiB file";
    File.close();
    EXPECT_EQ(GetFileSize(Big), Size);
}

TEST(ShellFileInfoHelpers, DateIsTheLocalLastWriteTimeAsADayCount) {
    QTemporaryDir Dir;
    const QString Name = Dir.filePath("dated.txt");
    ASSERT_TRUE(TestUtil::WriteFile(Name, "x"));
    QFile File(Name);
    ASSERT_TRUE(File.open(QIODevice::ReadWrite));
    const QDateTime When(QDate(2001, 4, 9), QTime(19, 21, 27), Qt::LocalTime);
    ASSERT_TRUE(File.setFileTime(When, QFileDevice::FileModificationTime));
    File.close();
    // 2001-04-09 is day 36990 of the day count that starts on 1899-12-30.
    const double Expected = 36990.0 + (19 * 3600 + 21 * 60 + 27) / 86400.0;
    EXPECT_NEAR(GetFileDate(Name), Expected, 1.0 / 86400.0 / 10);
    EXPECT_EQ(GetFileDate(Dir.filePath("missing")), 0.0);
}

TEST(ShellMilliseconds, ClockAdvancesInMilliseconds) {
    const int32_t Start = GetMilliseconds();
    QThread::msleep(60);
    const int32_t Passed = static_cast<int32_t>(static_cast<uint32_t>(GetMilliseconds()) -
                                                static_cast<uint32_t>(Start));
    EXPECT_GE(Passed, 55);
    EXPECT_LT(Passed, 10000);
}

// A stand-in for the desktop's screen-saver service.
class TFakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList Calls;
    uint NextCookie = 41;

public slots:
    uint Inhibit(const QString& Application, const QString& Reason) {
        Calls << QStringLiteral("Inhibit %1").arg(Application);
        Q_UNUSED(Reason);
        return ++NextCookie;
    }
    void UnInhibit(uint Cookie) { Calls << QStringLiteral("UnInhibit %1").arg(Cookie); }
};

// Starts a private session bus for the test process; stops it at the end.
class TPrivateSessionBus {
public:
    TPrivateSessionBus() {
        // Its socket in a folder of its own, gone with it whatever the daemon leaves.
        FDaemon.start("dbus-daemon", {"--session", "--nofork", "--print-address",
                                      "--address=unix:dir=" + FFolder.path()});
        if (!FDaemon.waitForStarted(5000) || !FDaemon.waitForReadyRead(5000))
            return;
        FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    }
    ~TPrivateSessionBus() {
        FDaemon.terminate();
        FDaemon.waitForFinished(3000);
    }
    QString Address() const { return FAddress; }

private:
    QTemporaryDir FFolder;
    QProcess FDaemon;
    QString FAddress;
};

TEST(ShellPowerInhibitor, InhibitsTheScreenSaverAndGivesTheCookieBack) {
    TPrivateSessionBus Bus;
    if (Bus.Address().isEmpty())
        GTEST_SKIP() << "dbus-daemon could not be started";
    // The inhibitor uses the process's session bus; point it at the private one first.
    qputenv("DBUS_SESSION_BUS_ADDRESS", Bus.Address().toUtf8());
    QDBusConnection Service = QDBusConnection::connectToBus(Bus.Address(), "fake-screensaver");
    ASSERT_TRUE(Service.isConnected());
    TFakeScreenSaver Fake;
    ASSERT_TRUE(Service.registerObject("/org/freedesktop/ScreenSaver", &Fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(Service.registerService("org.freedesktop.ScreenSaver"));

    TPowerInhibitor Inhibitor;
    Inhibitor.Acquire();
    Inhibitor.Acquire();  // a second activation holds nothing twice
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Inhibitor.HoldsScreenSaver(); }, 5000));
    EXPECT_EQ(Fake.Calls, QStringList{"Inhibit zorvi-film-player"});
    Inhibitor.Release();
    EXPECT_FALSE(Inhibitor.HoldsScreenSaver());
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Fake.Calls.size() == 2; }, 5000));
    EXPECT_EQ(Fake.Calls.last(), QStringLiteral("UnInhibit 42"));

    // Released before the answer came: the late cookie is given back at once.
    Inhibitor.Acquire();
    Inhibitor.Release();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Fake.Calls.size() == 4; }, 5000));
    EXPECT_EQ(Fake.Calls[3], QStringLiteral("UnInhibit 43"));
    EXPECT_FALSE(Inhibitor.HoldsScreenSaver());
    QDBusConnection::disconnectFromBus("fake-screensaver");
}

TEST(ShellPowerInhibitor, MissingBusOrServiceIsNoError) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorvi-bus");
    TPowerInhibitor Inhibitor;
    Inhibitor.Acquire();
    EXPECT_TRUE(Inhibitor.Wanted());
    QCoreApplication::processEvents();
    Inhibitor.Release();
    EXPECT_FALSE(Inhibitor.Wanted());
    EXPECT_FALSE(Inhibitor.HoldsScreenSaver());
    EXPECT_FALSE(Inhibitor.HoldsSleep());
}

TEST(ShellSignalCloser, TerminationSignalsReachTheEventLoop) {
    QList<int> Seen;
    TSignalCloser Closer([&](int Signal) { Seen << Signal; });
    ::kill(::getpid(), SIGTERM);
    ::kill(::getpid(), SIGINT);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Seen.size() == 2; }, 5000));
    EXPECT_EQ(Seen, (QList<int>{SIGTERM, SIGINT}));
}

} // namespace

#include "SysToolsTest.moc"

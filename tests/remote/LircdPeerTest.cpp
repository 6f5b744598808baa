// The client against a real lircd (LIRC's daemon speaks the WinLIRC line protocol on its
// TCP listener). lircd runs with the file driver and takes simulated button events from
// irsend; it is started and stopped by pid and killed with this process if that dies.
#include "RemoteTestSupport.h"
#include "remote/IrcCommandList.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

namespace {

using TestUtil::WaitFor;

const char* LircdConf = R"(begin remote
  name  myremote
  bits  16
  flags SPACE_ENC|CONST_LENGTH
  eps   30
  aeps  100
  header 9000 4500
  one    560 1690
  zero   560  560
  ptrail 560
  gap    108000
  begin codes
    KEY_PLAY         0x0001
    KEY_STOP         0x0002
    KEY_VOLUMEUP     0x0003
    KEY_FASTFORWARD  0x0004
  end codes
end remote
)";

QString FindTool(const QString& Name) {
    QString path = QStandardPaths::findExecutable(Name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(Name, {"/usr/sbin", "/sbin", "/usr/local/sbin"});
    return path;
}

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class TLircd {
public:
    TLircd() { FDir.setAutoRemove(true); }
    ~TLircd() { Kill(); }

    QString Dir() const { return FDir.path(); }
    QString Log() const { return QString::fromUtf8(TestUtil::ReadFile(Dir() + "/lircd.log")); }

    // Starts lircd on Port and waits until it is ready; Error tells why it is not.
    bool Start(quint16 Port, QString& Error) {
        const QString lircd = FindTool("lircd");
        if (lircd.isEmpty() || FindTool("irsend").isEmpty()) {
            Error = "lircd or irsend is not installed";
            return false;
        }
        if (!FDir.isValid() || !TestUtil::WriteFile(Dir() + "/lircd.conf", LircdConf)) {
            Error = "cannot write lircd.conf";
            return false;
        }
        QFile::remove(Dir() + "/lircd.log");
        FProcess = std::make_unique<QProcess>();
        FProcess->setProcessChannelMode(QProcess::MergedChannels);
        // The daemon must not outlive a test that crashes.
        FProcess->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        FProcess->start(lircd,
                        {"--nodaemon", "--driver=file", "--device=/dev/null", "--allow-simulate",
                         QString("--listen=127.0.0.1:%1").arg(Port),
                         "--output=" + Dir() + "/lircd.sock", "--pidfile=" + Dir() + "/lircd.pid",
                         "--logfile=" + Dir() + "/lircd.log", Dir() + "/lircd.conf"});
        if (!FProcess->waitForStarted(5000)) {
            Error = "lircd does not start: " + FProcess->errorString();
            return false;
        }
        if (!WaitFor(
                [&] { return Log().contains("ready") || FProcess->state() != QProcess::Running; },
                10000) ||
            FProcess->state() != QProcess::Running) {
            Error = "lircd did not become ready: " + Log() + FProcess->readAll();
            Kill();
            return false;
        }
        return true;
    }

    qint64 Pid() const { return FProcess ? FProcess->processId() : 0; }

    void Signal(int Number) {
        if (Pid() > 0)
            ::kill(pid_t(Pid()), Number);
    }

    // SIGTERM by pid and wait for the end.
    bool Stop() {
        if (!FProcess || FProcess->state() == QProcess::NotRunning)
            return true;
        Signal(SIGTERM);
        bool stopped = FProcess->waitForFinished(5000);
        Kill();
        return stopped;
    }

    void Kill() {
        if (FProcess && FProcess->state() != QProcess::NotRunning) {
            Signal(SIGKILL);
            FProcess->waitForFinished(5000);
        }
        FProcess.reset();
    }

    // A simulated button event: code, two-digit hexadecimal repeat count, button, remote.
    bool Press(const char* Button, int Repeat) {
        const QString event = QString("0000000000000001 %1 %2 myremote")
                                  .arg(Repeat, 2, 16, QLatin1Char('0'))
                                  .arg(Button);
        return TestUtil::RunProgram(FindTool("irsend"),
                                    {"-d", Dir() + "/lircd.sock", "SIMULATE", event}) == 0;
    }

private:
    QTemporaryDir FDir;
    std::unique_ptr<QProcess> FProcess;
};

class RemoteLircdPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // Another program may take the free port before lircd binds it: try a few.
        QString error;
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            Port = FreePort();
            started = Lircd.Start(Port, error);
        }
        if (!started)
            GTEST_SKIP() << "lircd cannot run here: " << error.toStdString();
        Control = std::make_unique<TInfraredControl>(false, Port);
        Bind(Control->FActions,
             {{"KEY_PLAY", 1}, {"KEY_STOP", 3}, {"KEY_VOLUMEUP", 20}, {"KEY_FASTFORWARD", 61}});
        Recorder.Attach(*Control);
        Control->OnConnect = [this](QObject*) { ++Connects; };
        Control->OnDisconnect = [this](QObject*, QTcpSocket*) { ++Disconnects; };
    }

    // Connects and waits until lircd has taken the client (events before that are lost).
    void ConnectToLircd() {
        const int accepted = Lircd.Log().count("accepted new client from 127.0.0.1");
        const int connects = Connects;
        ASSERT_TRUE(Control->Connect());
        ASSERT_TRUE(WaitFor([&] { return Connects > connects; }));
        ASSERT_TRUE(WaitFor(
            [&] { return Lircd.Log().count("accepted new client from 127.0.0.1") > accepted; }));
    }

    void Press(const char* Button, int Repeat) { ASSERT_TRUE(Lircd.Press(Button, Repeat)); }

    TLircd Lircd;
    quint16 Port = 0;
    std::unique_ptr<TInfraredControl> Control;
    TActionRecorder Recorder;
    int Connects = 0, Disconnects = 0;
};

TEST_F(RemoteLircdPeer, SimulatedButtonsRunTheirActions) {
    ConnectToLircd();
    Press("KEY_VOLUMEUP", 0);
    ASSERT_TRUE(WaitFor([&] { return Recorder.Actions.size() >= 4; }));
    EXPECT_EQ(Recorder.Actions, Times(20, 4));

    Press("KEY_PLAY", 0);
    Press("KEY_PLAY", 1); // auto-repeat of a non-repeatable action
    for (int repeat : {0, 9, 10, 11})
        Press("KEY_FASTFORWARD", repeat); // held: 00, 09, 0a, 0b all wind on
    // A reload notice (BEGIN / SIGHUP / END) in between changes nothing.
    Lircd.Signal(SIGHUP);
    ASSERT_TRUE(WaitFor([&] { return Lircd.Log().count("Using remote: myremote") >= 2; }));
    Press("KEY_STOP", 0);
    ASSERT_TRUE(
        WaitFor([&] { return !Recorder.Actions.isEmpty() && Recorder.Actions.last() == 3; }));
    EXPECT_EQ(Recorder.Actions, Concat({Times(20, 4), {1}, Times(61, 4), {3}}));
    EXPECT_TRUE(Control->FActive);
}

TEST_F(RemoteLircdPeer, ServerRestartLeavesTheClientInactiveAndAbleToReconnect) {
    ConnectToLircd();
    Press("KEY_PLAY", 0);
    ASSERT_TRUE(WaitFor([&] { return Recorder.Actions.size() == 1; }));

    ASSERT_TRUE(Lircd.Stop());
    ASSERT_TRUE(WaitFor([&] { return !Control->FActive; }));
    EXPECT_EQ(Disconnects, 1);
    EXPECT_TRUE(Control->FReady);

    // Nobody listens now: the attempt is refused and the client stays usable.
    EXPECT_TRUE(Control->Connect());
    ASSERT_TRUE(WaitFor([&] { return !Control->FActive; }));

    QString error;
    ASSERT_TRUE(Lircd.Start(Port, error)) << error.toStdString();
    ConnectToLircd();
    Press("KEY_STOP", 0);
    ASSERT_TRUE(WaitFor([&] { return Recorder.Actions.size() == 2; }));
    EXPECT_EQ(Recorder.Actions, (QList<int>{1, 3}));
}

} // namespace

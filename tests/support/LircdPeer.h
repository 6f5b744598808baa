#pragma once
// A real lircd for peer tests (LIRC's daemon speaks the WinLIRC line protocol on its TCP
// listener). It runs with the file driver and takes simulated button events from irsend;
// it is started and stopped by pid and killed with the test process if that dies.
#include "support/TestUtil.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>

namespace LircdPeer {

using TestUtil::WaitFor;

inline const char* LircdConf = R"(begin remote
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

inline QString FindTool(const QString& Name) {
    QString path = QStandardPaths::findExecutable(Name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(Name, {"/usr/sbin", "/sbin", "/usr/local/sbin"});
    return path;
}

inline quint16 FreePort() {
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

} // namespace LircdPeer

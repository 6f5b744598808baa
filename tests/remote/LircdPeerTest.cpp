// The client against a real lircd (support/LircdPeer.h).
#include "RemoteTestSupport.h"
#include "remote/IrcCommandList.h"
#include "support/LircdPeer.h"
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

using namespace LircdPeer;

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

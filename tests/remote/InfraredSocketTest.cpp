// The client over a real loopback connection to an in-process server: connecting,
// refused and closed connections, reads cut anywhere, and actions that re-enter the event
// loop or delete the client.
#include "RemoteTestSupport.h"
#include "remote/IrcCommandList.h"
#include "support/LircFloodPeer.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using TestUtil::WaitFor;

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class RemoteInfraredSocket : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Server.listen(QHostAddress::LocalHost, 0));
        Control = std::make_unique<TInfraredControl>(false, Server.serverPort());
        Bind(Control->FActions, {{"play", 1}, {"vol+", 20}, {"ff", 61}, {"stop", 3}});
        Recorder.Attach(*Control);
        Control->OnConnect = [this](QObject* Sender) {
            EXPECT_EQ(Sender, Control.get());
            ++Connects;
        };
        Control->OnDisconnect = [this](QObject*, QTcpSocket*) { ++Disconnects; };
        Control->OnError = [this](QObject*, const QString& Message) { Errors.append(Message); };
    }

    // Connects and waits until the server holds the accepted connection.
    void ConnectClient() {
        ASSERT_TRUE(Control->Connect());
        EXPECT_TRUE(Control->FActive);
        EXPECT_TRUE(Control->FReady);
        ASSERT_TRUE(WaitFor([&] { return Server.hasPendingConnections() && Connects > 0; }));
        Peer = Server.nextPendingConnection();
    }

    void Send(const QByteArray& Data) {
        Peer->write(Data);
        Peer->flush();
    }

    QTcpServer Server;
    std::unique_ptr<TInfraredControl> Control;
    TActionRecorder Recorder;
    QPointer<QTcpSocket> Peer;
    int Connects = 0, Disconnects = 0;
    QStringList Errors;
};

TEST_F(RemoteInfraredSocket, LinesCutAcrossReadsAreJoinedBeforeParsing) {
    ConnectClient();
    Send("000000037ff07bef 00 vo");
    ASSERT_TRUE(WaitFor([&] { return Control->Reader().BufferedBytes() == 22; }));
    Send("l+ myremote\r");
    Send("\n000000037ff07bef 0a ff myremote\n000000037ff07bef 00 play");
    ASSERT_TRUE(WaitFor([&] { return Control->Reader().BufferedBytes() > 0; }));
    Send(" myremote\n000000037ff07bef 00 stop myremote\n");
    ASSERT_TRUE(WaitFor([&] { return Recorder.Actions.size() == 7; }));
    EXPECT_EQ(Recorder.Actions, Concat({Times(20, 4), {61, 1, 3}}));
}

TEST_F(RemoteInfraredSocket, ServerClosingLeavesTheClientInactiveAndAbleToConnectAgain) {
    ConnectClient();
    Send("000000037ff07bef 00 play myremote\n");
    ASSERT_TRUE(WaitFor([&] { return Recorder.Actions.size() == 1; }));
    Peer->close();
    ASSERT_TRUE(WaitFor([&] { return !Control->FActive; }));
    EXPECT_EQ(Disconnects, 1);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith(
        QStringLiteral("Połączenie z serwerem WinLIRC 127.0.0.1:%1 zostało przerwane\n")
            .arg(Server.serverPort())))
        << Errors[0].toStdString();
    EXPECT_TRUE(Control->FReady);

    ConnectClient();
    EXPECT_EQ(Connects, 2);
    // The repeat filter's memory survives the reconnection: 01 is a repeat of play.
    Send("000000037ff07bef 01 play myremote\n000000037ff07bef 00 stop myremote\n");
    ASSERT_TRUE(WaitFor([&] { return Recorder.Actions.size() == 2; }));
    EXPECT_EQ(Recorder.Actions, (QList<int>{1, 3}));

    EXPECT_TRUE(Control->Disconnect());
    EXPECT_FALSE(Control->FActive);
    EXPECT_TRUE(Control->Disconnect());
}

TEST_F(RemoteInfraredSocket, RefusedConnectionClearsActiveAndReportsOnce) {
    const quint16 port = FreePort();
    Control->SetPort(port);
    EXPECT_TRUE(Control->Connect()); // the attempt has started
    ASSERT_TRUE(WaitFor([&] { return !Control->FActive; }));
    ASSERT_EQ(Errors.size(), 1);
    // The message names the server it could not reach.
    EXPECT_TRUE(Errors[0].startsWith(
        QStringLiteral("Nie można połączyć się z serwerem WinLIRC 127.0.0.1:%1\n").arg(port)))
        << Errors[0].toStdString();
    EXPECT_EQ(Connects, 0);

    Control->SetPort(Server.serverPort());
    ConnectClient();
    EXPECT_TRUE(Control->FActive);
}

TEST_F(RemoteInfraredSocket, ConnectWhileActiveKeepsTheConnection) {
    ConnectClient();
    EXPECT_TRUE(Control->Connect());
    Send("000000037ff07bef 00 play myremote\n");
    ASSERT_TRUE(WaitFor([&] { return Recorder.Actions.size() == 1; }));
    EXPECT_FALSE(Server.hasPendingConnections());
}

TEST_F(RemoteInfraredSocket, DataArrivingDuringAnActionWaitsForItsTurn) {
    ConnectClient();
    QStringList order;
    Control->OnAction = [&](QObject*, int Action) {
        order.append(QStringLiteral("start %1").arg(Action));
        if (Action == 1) {
            // An action with a modal dialog runs a nested event loop; what arrives then
            // must be handled afterwards although no more data follows.
            Send("000000037ff07bef 00 stop myremote\n");
            EXPECT_TRUE(WaitFor([&] { return Control->UnreadBytes() > 0; }));
        }
        order.append(QStringLiteral("end %1").arg(Action));
    };
    Send("000000037ff07bef 00 play myremote\n");
    ASSERT_TRUE(WaitFor([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (QStringList{"start 1", "end 1", "start 3", "end 3"}));
}

TEST_F(RemoteInfraredSocket, AnActionMayDeleteTheClient) {
    ConnectClient();
    int calls = 0;
    Control->OnAction = [&](QObject*, int) {
        ++calls;
        Control.reset();
    };
    Send("000000037ff07bef 00 vol+ myremote\n000000037ff07bef 00 play myremote\n");
    ASSERT_TRUE(WaitFor([&] { return !Control; }));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(WaitFor([&] { return !Peer || Peer->state() != QAbstractSocket::ConnectedState; }));
}

// 100,000 lines a second of a held volume button, each action taking 50 us: the event
// loop is never away for long (so the window, MPRIS and signals are served), the client
// holds a bounded number of events, and when the flood stops the actions stop with it
// instead of working off the backlog of out-of-date repeats.
TEST(RemoteFlood, TheEventLoopStaysServedAndTheBacklogCollapses) {
    TFloodPeer Peer(100000, 2000);
    ASSERT_NE(Peer.Port(), 0);
    TInfraredControl Control(false, Peer.Port());
    Bind(Control.FActions, {{"vol+", 20}});
    qint64 Actions = 0;
    std::chrono::steady_clock::time_point LastAction;
    Control.OnAction = [&](QObject*, int) {
        ++Actions;
        LastAction = std::chrono::steady_clock::now();
        QElapsedTimer Busy;
        Busy.start();
        while (Busy.nsecsElapsed() < 50000) {
        }
    };
    int MaxPending = 0;
    qint64 MaxGapMs = 0;
    QElapsedTimer SinceTick;
    QTimer Ticker;
    Ticker.setInterval(5);
    QObject::connect(&Ticker, &QTimer::timeout, [&] {
        MaxGapMs = std::max(MaxGapMs, SinceTick.restart());
        MaxPending = std::max(MaxPending, Control.PendingEvents());
    });
    ASSERT_TRUE(Control.Connect());
    SinceTick.start();
    Ticker.start();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Peer.Done(); }, 20000));
    TestUtil::WaitFor([] { return false; }, 1000); // what the client still does afterwards
    Ticker.stop();
    const auto TailMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(LastAction - Peer.EndTime()).count();
    std::printf("lines %lld, actions %lld, longest time away from the event loop %lld ms, "
                "actions after the flood %lld ms, most events held %d\n",
                (long long)Peer.LinesSent(), (long long)Actions, (long long)MaxGapMs,
                (long long)TailMs, MaxPending);
    EXPECT_GT(Actions, 0);
    EXPECT_LT(MaxGapMs, 200);
    EXPECT_LT(TailMs, 500);
    EXPECT_LE(MaxPending, TInfraredControl::BacklogEvents + 2); // a held button collapses
}

} // namespace

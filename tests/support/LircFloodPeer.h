#pragma once
// A LIRC server that floods its one client from a thread of its own: the lines of a held
// button (code, rising hexadecimal repeat count, Button, "myremote") at LinesPerSecond for
// DurationMs, sent every 10 ms (fewer when the client does not keep up: the sends then
// wait), then it closes the connection. Listens on 127.0.0.1 at a free port.
#include <QByteArray>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class TFloodPeer {
public:
    TFloodPeer(int LinesPerSecond, int DurationMs, QByteArray Button = "vol+")
        : FButton(std::move(Button)) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Len = sizeof A;
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&A), Len) == 0 && ::listen(FListen, 1) == 0 &&
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&A), &Len) == 0)
            FPort = ntohs(A.sin_port);
        FThread = std::thread([=, this] { Run(LinesPerSecond, DurationMs); });
    }
    ~TFloodPeer() {
        // Wakes an accept that no client answered and a send that no client reads.
        FStop = true;
        ::shutdown(FListen, SHUT_RDWR);
        if (const int Fd = FClient; Fd >= 0)
            ::shutdown(Fd, SHUT_RDWR);
        if (FThread.joinable())
            FThread.join();
        ::close(FListen);
    }
    quint16 Port() const { return FPort; }
    bool Done() const { return FDone; }
    qint64 LinesSent() const { return FLines; }
    std::chrono::steady_clock::time_point EndTime() const { return FEnd; }

private:
    void Run(int LinesPerSecond, int DurationMs) {
        const int Fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        FClient = Fd;
        if (FStop && Fd >= 0)
            ::shutdown(Fd, SHUT_RDWR);
        const auto Start = std::chrono::steady_clock::now();
        const int PerTick = LinesPerSecond / 100; // every 10 ms
        int Repeat = 0;
        bool Broken = Fd < 0 || FStop;
        for (int Tick = 0; !Broken; ++Tick) {
            const auto Due = Start + std::chrono::milliseconds(10 * Tick);
            if (Due - Start >= std::chrono::milliseconds(DurationMs))
                break;
            std::this_thread::sleep_until(Due);
            QByteArray Block;
            for (int i = 0; i < PerTick; ++i)
                Block += "000000037ff07bef " + QByteArray::number(Repeat++, 16) + " " + FButton + " myremote\n";
            for (qsizetype Done = 0; Done < Block.size();) {
                const ssize_t N = ::send(Fd, Block.constData() + Done, Block.size() - Done, MSG_NOSIGNAL);
                if (N <= 0) {
                    Broken = true; // the client went away
                    break;
                }
                Done += N;
            }
            FLines += PerTick;
        }
        FEnd = std::chrono::steady_clock::now();
        if (Fd >= 0) {
            FClient = -1;
            ::close(Fd);
        }
        FDone = true;
    }

    QByteArray FButton;
    int FListen = -1;
    quint16 FPort = 0;
    std::thread FThread;
    std::atomic<bool> FDone{false};
    std::atomic<bool> FStop{false};
    std::atomic<int> FClient{-1};
    std::atomic<qint64> FLines{0};
    std::chrono::steady_clock::time_point FEnd;
};


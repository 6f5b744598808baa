// GoogleTest entry for tests that need a window manager, which places, frames and stacks
// windows as on a user's desktop. They get an X display of their own (Xvfb, started
// here) managed by Openbox, so that the manager touches no window of the tests that run
// beside them on the shared display. Both are stopped, and their sockets gone, at the end.
#include "support/WindowManager.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t XServer = -1, Manager = -1;
std::string Problem = "not started";

// Starts Program with Arguments, its output to /dev/null (Keep stays open in the child).
pid_t Start(const char* Program, std::initializer_list<const char*> Arguments, int Keep = -1) {
    std::vector<char*> Argv{const_cast<char*>(Program)};
    for (const char* A : Arguments)
        Argv.push_back(const_cast<char*>(A));
    Argv.push_back(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        const int Null = open("/dev/null", O_RDWR);
        dup2(Null, 0);
        dup2(Null, 1);
        dup2(Null, 2);
        for (int Fd = 3; Fd < 256; ++Fd)
            if (Fd != Keep)
                close(Fd);
        execvp(Program, Argv.data());
        _exit(127);
    }
    return Child;
}

void Stop(pid_t& Child) {
    if (Child <= 0)
        return;
    kill(Child, SIGTERM);
    int Status = 0;
    for (int I = 0; I < 100 && waitpid(Child, &Status, WNOHANG) == 0; ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(Child, &Status, WNOHANG) == 0) {
        kill(Child, SIGKILL);
        waitpid(Child, &Status, 0);
    }
    Child = -1;
}

// Xvfb on a free display, which it names on a pipe; DISPLAY then points at it.
bool StartXServer() {
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return false;
    const std::string Fd = std::to_string(Pipe[1]);
    XServer = Start("Xvfb", {"-displayfd", Fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                             "tcp"},
                    Pipe[1]);
    close(Pipe[1]);
    std::string Number;
    pollfd P{Pipe[0], POLLIN, 0};
    char C = 0;
    while (poll(&P, 1, 10000) > 0 && read(Pipe[0], &C, 1) == 1 && C != '\n')
        Number += C;
    close(Pipe[0]);
    if (Number.empty()) {
        Problem = "Xvfb did not start";
        return false;
    }
    setenv("DISPLAY", (":" + Number).c_str(), 1);
    unsetenv("XAUTHORITY");  // this server asks for no cookie
    return true;
}

// Openbox, once it has said on the root window that it manages the display.
bool StartManager() {
    Manager = Start("openbox", {"--sm-disable"});
    for (int I = 0; I < 250; ++I) {
        if (FILE* Out = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r")) {
            char Line[256] = {};
            const bool Managed = fgets(Line, sizeof Line, Out) && std::strstr(Line, "window id");
            pclose(Out);
            if (Managed)
                return true;
        }
        int Status = 0;
        if (waitpid(Manager, &Status, WNOHANG) == Manager) {
            Manager = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Problem = "openbox did not start (is it installed?)";
    return false;
}

} // namespace

namespace TestUtil {
bool WindowManagerRunning() { return Manager > 0; }
QString WindowManagerProblem() { return QString::fromStdString(Problem); }
} // namespace TestUtil

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (StartXServer() && StartManager())
        Problem.clear();
    int Result = 1;
    {
        QApplication App(argc, argv);
        Result = RUN_ALL_TESTS();
    }
    Stop(Manager);
    Stop(XServer);
    return Result;
}

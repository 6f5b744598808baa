// Playback benchmark: the frame against gst-play-1.0 on the same film, in the same run.
//
//   playback_bench [FILM] [--runs N] [--seconds S]      (needs an X display, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" playback_bench)
//
// Each run starts the player as a child process, watches the screen until the first
// picture appears (strongly coloured pixels; the screen is grey or black before), lets the
// film play S seconds more and then ends the child; wait4 gives its CPU time and peak
// resident memory. Our side is the frame in a small Qt program (this executable with
// --child); the peer is gst-play-1.0 given the same video sink. First-frame time is
// measured from the call of PlayMovieInWindow (mode 1) for our side and from the start of
// the process for the peer (which has no such call; its figure includes its start-up).
#include "playback/PlayerFrame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- The child: the frame playing one film ---------------------------------------------

int RunChild(int argc, char** argv, const QString& Film, int Seconds) {
    QApplication app(argc, argv);
    TDShowPlayerFrame frame;
    frame.setGeometry(0, 0, 720, 576);
    frame.show();
    // Let the window be mapped before the film is opened.
    for (int i = 0; i < 20; ++i)
        app.processEvents();
    std::printf("T0 %lld\n", static_cast<long long>(NowNs()));
    std::fflush(stdout);
    frame.FileNames() = QStringList{Film};
    const bool ok = frame.PlayMovieInWindow(Film, 1, false);
    QString sink;
    // The sink is "videosink", or "ximagesink" inside the scaling bin of that name.
    for (const char* name : {"ximagesink", "videosink"}) {
        TFilterInfo info;
        if (sink.isEmpty() && frame.Graph() &&
            frame.Graph()->FindFilter(QString::fromLatin1(name), &info) == S_OK)
            sink = info.FactoryName;
    }
    std::printf("T1 %lld OPENED %d SINK %s\n", static_cast<long long>(NowNs()), ok ? 1 : 0,
                sink.toUtf8().constData());
    std::fflush(stdout);
    if (!ok)
        return 2;
    QTimer::singleShot(Seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}

// ---- The parent: runs and measures -------------------------------------------------------

struct TChild {
    pid_t Pid = -1;
    int Out = -1; // the child's stdout, non-blocking
    std::string Buffer;
};

TChild Spawn(const std::vector<std::string>& Args) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& a : Args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    TChild c;
    c.Pid = pid;
    c.Out = fds[0];
    return c;
}

void ReadAvailable(TChild& C) {
    char buf[512];
    for (;;) {
        const ssize_t n = read(C.Out, buf, sizeof buf);
        if (n <= 0)
            break;
        C.Buffer.append(buf, size_t(n));
    }
}

// The value after Key on the child's output, or empty.
std::string Field(const TChild& C, const std::string& Key) {
    const size_t at = C.Buffer.find(Key + " ");
    if (at == std::string::npos)
        return {};
    const size_t start = at + Key.size() + 1;
    const size_t end = C.Buffer.find_first_of(" \n", start);
    return C.Buffer.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Share of strongly coloured pixels on the whole screen (sampled).
bool PictureOnScreen() {
    const QImage img = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    int coloured = 0, total = 0;
    for (int y = 0; y < img.height(); y += 8)
        for (int x = 0; x < img.width(); x += 8) {
            const QRgb p = img.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            coloured += std::max({r, g, b}) - std::min({r, g, b}) > 60 ? 1 : 0;
            ++total;
        }
    return total && coloured * 50 > total; // more than 2 % of the screen
}

struct TResult {
    double FirstFrameMs = -1;  // from PlayMovieInWindow (ours) or process start (peer)
    double FromSpawnMs = -1;   // from process start, both sides
    double CpuSeconds = 0;
    long PeakKiB = 0;
    std::string Sink;
    double OpenMs = -1; // how long PlayMovieInWindow took (ours)
};

TResult Measure(const std::vector<std::string>& Args, bool Ours, int Seconds) {
    TResult r;
    const int64_t spawned = NowNs();
    TChild c = Spawn(Args);
    if (c.Pid < 0)
        return r;
    int64_t firstFrame = -1;
    const int64_t giveUp = spawned + int64_t(Seconds + 10) * 1000000000;
    while (firstFrame < 0 && NowNs() < giveUp) {
        ReadAvailable(c);
        if (PictureOnScreen())
            firstFrame = NowNs();
        else
            usleep(2000);
        int status = 0;
        if (waitpid(c.Pid, &status, WNOHANG) == c.Pid) { // ended early: failed
            c.Pid = -1;
            break;
        }
    }
    if (firstFrame >= 0) {
        const std::string t0 = Field(c, "T0");
        const int64_t origin = Ours && !t0.empty() ? std::stoll(t0) : spawned;
        r.FirstFrameMs = double(firstFrame - origin) / 1e6;
        r.FromSpawnMs = double(firstFrame - spawned) / 1e6;
        // Play on for the measured span after the first picture.
        const int64_t end = firstFrame + int64_t(Seconds) * 1000000000;
        while (NowNs() < end)
            usleep(20000);
    }
    ReadAvailable(c);
    r.Sink = Field(c, "SINK");
    if (Ours && !Field(c, "T0").empty() && !Field(c, "T1").empty())
        r.OpenMs = double(std::stoll(Field(c, "T1")) - std::stoll(Field(c, "T0"))) / 1e6;
    if (c.Pid > 0) {
        kill(c.Pid, SIGTERM);
        int status = 0;
        rusage use{};
        while (wait4(c.Pid, &status, 0, &use) < 0 && errno == EINTR) {
        }
        r.CpuSeconds = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                       double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
        r.PeakKiB = use.ru_maxrss;
    }
    close(c.Out);
    return r;
}

double Median(std::vector<double> V) {
    if (V.empty())
        return -1;
    std::sort(V.begin(), V.end());
    return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));

    std::string film = ZORVI_DEMO_FILM;
    int runs = 3, seconds = 20;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else
            film = argv[i];
    }
    if (access(film.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "Film not found: %s (build the target demo)\n", film.c_str());
        return 1;
    }
    QGuiApplication app(argc, argv); // for the screen grabs only
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;

    std::printf("film %s, %d runs, %d s of playing each\n", film.c_str(), runs, seconds);
    std::vector<double> ffOurs, ffPeer, spawnOurs, cpuOurs, cpuPeer, memOurs, memPeer;
    std::string sink = "ximagesink";
    for (int i = 0; i < runs; ++i) {
        const TResult ours = Measure({self, "--child", film, std::to_string(seconds + 5)}, true, seconds);
        if (!ours.Sink.empty())
            sink = ours.Sink;
        const TResult peer = Measure({"gst-play-1.0", "--no-interactive", "-q",
                                      "--videosink=" + sink, film},
                                     false, seconds);
        std::printf("run %d: ours first frame %.1f ms (opening %.1f ms; %.1f ms from process "
                    "start), CPU %.2f s, peak %ld KiB | gst-play-1.0 first frame %.1f ms, CPU "
                    "%.2f s, peak %ld KiB\n",
                    i + 1, ours.FirstFrameMs, ours.OpenMs, ours.FromSpawnMs, ours.CpuSeconds,
                    ours.PeakKiB,
                    peer.FirstFrameMs, peer.CpuSeconds, peer.PeakKiB);
        std::fflush(stdout);
        if (ours.FirstFrameMs < 0 || peer.FirstFrameMs < 0) {
            std::fprintf(stderr, "run %d: no picture seen on the screen\n", i + 1);
            continue;
        }
        ffOurs.push_back(ours.FirstFrameMs);
        spawnOurs.push_back(ours.FromSpawnMs);
        ffPeer.push_back(peer.FirstFrameMs);
        cpuOurs.push_back(ours.CpuSeconds);
        cpuPeer.push_back(peer.CpuSeconds);
        memOurs.push_back(double(ours.PeakKiB));
        memPeer.push_back(double(peer.PeakKiB));
    }
    if (ffOurs.empty())
        return 1;
    const double ff = Median(ffOurs) / Median(ffPeer);
    const double cpu = Median(cpuOurs) / Median(cpuPeer);
    const double mem = Median(memOurs) / Median(memPeer);
    std::printf("video sink %s (both sides)\n", sink.c_str());
    std::printf("first frame: ours %.1f ms (%.1f ms from process start), gst-play-1.0 %.1f ms: "
                "ratio %.2f (goal <= 1.10)\n",
                Median(ffOurs), Median(spawnOurs), Median(ffPeer), ff);
    std::printf("CPU time:    ours %.2f s, gst-play-1.0 %.2f s: ratio %.2f (goal <= 1.10)\n",
                Median(cpuOurs), Median(cpuPeer), cpu);
    std::printf("peak memory: ours %.0f KiB, gst-play-1.0 %.0f KiB: ratio %.2f (goal <= 1.20)\n",
                Median(memOurs), Median(memPeer), mem);
    return 0;
}

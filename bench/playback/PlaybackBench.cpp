// Playback benchmark: the real player against gst-play-1.0 and mpv on the same film, in
// the same run, under the same X display (run it under Xvfb):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" playback_bench [FILM] [--runs N] [--seconds S]
//
// Every program is started as a process of its own with the film on its command line;
// the rounds are interleaved (the order rotates from round to round). For each start:
//  - first picture: from the process start until the film's picture is on the screen,
//    found the same way for all three: the screen is grabbed every few milliseconds and
//    the picture is there once strongly coloured pixels cover more than 2 % of it (the
//    screen is black or grey before; the film is ffmpeg's colour-bar test picture);
//  - CPU while playing: user + system time of the process during the S seconds after
//    the first picture (from /proc/PID/stat);
//  - paused: the pause key sent to the program's windows (xdotool: F3 for the player,
//    p for mpv; gst-play-1.0 has no window keys), then the CPU time over 15 s, given
//    per minute;
//  - peak memory: the process's peak resident size (wait4) after S seconds of playing.
// The player is run from a fresh copy of its folder each time (its settings file lives
// beside it), so that every start is a first start with the default settings. The peers
// get a window the size of the player's video window (asked of xdotool in the first
// round): gst-play-1.0 through a scaling sink bin into ximagesink, mpv through
// --geometry with its X11 output. All decode the sound and send it to no device.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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

pid_t Spawn(const std::vector<std::string>& Args, const std::vector<std::string>& Env) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        for (const auto& e : Env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : Args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Whether strongly coloured pixels (sampled every 4 pixels) cover more than 2 % of the
// screen.
bool PictureOnScreen() {
    const QImage img = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    int coloured = 0, total = 0;
    for (int y = 0; y < img.height(); y += 4) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); x += 4) {
            const QRgb p = line[x];
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            coloured += std::max({r, g, b}) - std::min({r, g, b}) > 60 ? 1 : 0;
            ++total;
        }
    }
    return total && coloured * 50 > total;
}

// The size of the player's video window: of the windows of Pid, the largest one after
// the main window itself. Empty when xdotool finds none.
QSize VideoWindow(pid_t Pid) {
    std::vector<QSize> sizes;
    const std::string list = "xdotool search --pid " + std::to_string(Pid) + " 2>/dev/null";
    if (FILE* ids = popen(list.c_str(), "r")) {
        char id[64];
        while (std::fgets(id, sizeof id, ids)) {
            const std::string query = "xdotool getwindowgeometry " + std::string(id, std::strcspn(id, "\n"));
            if (FILE* geo = popen(query.c_str(), "r")) {
                char line[256];
                int w = 0, h = 0;
                while (std::fgets(line, sizeof line, geo))
                    if (std::sscanf(line, " Geometry: %dx%d", &w, &h) == 2)
                        sizes.emplace_back(w, h);
                pclose(geo);
            }
        }
        pclose(ids);
    }
    std::sort(sizes.begin(), sizes.end(),
              [](QSize a, QSize b) { return a.width() * a.height() > b.width() * b.height(); });
    return sizes.size() >= 2 ? sizes[1] : QSize();
}

// User + system CPU seconds of a running process.
double CpuSeconds(pid_t Pid) {
    std::ifstream in("/proc/" + std::to_string(Pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stod(f);
        if (i == 15)
            stime = std::stod(f);
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Sends Key to every window of Pid.
void SendKey(pid_t Pid, const char* Key) {
    const std::string Command = "for w in $(xdotool search --pid " + std::to_string(Pid) +
                                " 2>/dev/null); do xdotool key --window $w " + Key + " 2>/dev/null; done";
    if (std::system(Command.c_str()) != 0)
        std::fprintf(stderr, "xdotool failed\n");
}

constexpr int PausedSeconds = 15;

struct TResult {
    bool Ok = false;
    double FirstPictureMs = 0;
    double PausedPerMinute = -1; // CPU seconds a minute while paused; none: -1
    double CpuSeconds = 0; // while playing
    double PeakMiB = 0;
    QSize Window; // the video window (the player only)
};

TResult Measure(const std::vector<std::string>& Args, const std::vector<std::string>& Env, int Seconds,
                bool FindWindow, const char* PauseKey) {
    TResult r;
    // Nothing of an earlier program may still be on the screen.
    for (int i = 0; i < 500 && PictureOnScreen(); ++i)
        usleep(10000);
    const int64_t start = NowNs();
    const pid_t pid = Spawn(Args, Env);
    if (pid < 0)
        return r;
    int64_t first = -1;
    const int64_t giveUp = start + 20 * int64_t(1000000000);
    int status = 0;
    bool ended = false;
    while (NowNs() < giveUp) {
        if (PictureOnScreen()) {
            first = NowNs();
            break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        usleep(2000);
    }
    if (first >= 0) {
        const double cpu0 = CpuSeconds(pid);
        const int64_t end = first + int64_t(Seconds) * 1000000000;
        while (NowNs() < end)
            usleep(20000);
        const double cpu1 = CpuSeconds(pid);
        if (FindWindow)
            r.Window = VideoWindow(pid);
        r.FirstPictureMs = double(first - start) / 1e6;
        r.CpuSeconds = cpu1 - cpu0;
        r.Ok = cpu0 >= 0 && cpu1 >= 0;
        if (PauseKey) {
            SendKey(pid, PauseKey);
            usleep(1000000); // what the pause itself costs is not counted
            const double p0 = CpuSeconds(pid);
            usleep(PausedSeconds * 1000000);
            const double p1 = CpuSeconds(pid);
            if (p0 >= 0 && p1 >= 0)
                r.PausedPerMinute = (p1 - p0) * 60.0 / PausedSeconds;
        }
    }
    if (!ended) {
        kill(pid, SIGTERM);
        rusage use{};
        const int64_t hard = NowNs() + 5 * int64_t(1000000000);
        for (;;) {
            const pid_t w = wait4(pid, &status, WNOHANG, &use);
            if (w == pid)
                break;
            if (NowNs() > hard)
                kill(pid, SIGKILL);
            usleep(10000);
        }
        r.PeakMiB = double(use.ru_maxrss) / 1024.0;
    }
    return r;
}

double Median(std::vector<double> V) {
    if (V.empty())
        return -1;
    std::sort(V.begin(), V.end());
    return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

std::string TempFolder() {
    char name[] = "/tmp/zorvi-playback-bench-XXXXXX";
    return mkdtemp(name) ? name : std::string();
}

bool CopyFile(const std::string& From, const std::string& To, mode_t Mode) {
    std::ifstream in(From, std::ios::binary);
    std::ofstream out(To, std::ios::binary);
    out << in.rdbuf();
    out.close();
    return in && out && chmod(To.c_str(), Mode) == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string film = ZORVI_DEMO_FILM;
    int runs = 5, seconds = 10;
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
    if (access(ZORVI_PLAYER, X_OK) != 0) {
        std::fprintf(stderr, "Player not found: %s (build the target zorvi-film-player)\n", ZORVI_PLAYER);
        return 1;
    }
    QGuiApplication app(argc, argv); // for the screen grabs only
    const std::string work = TempFolder();
    if (work.empty())
        return 1;

    enum { Ours, GstPlay, Mpv, Programs };
    const char* names[Programs] = {"zorvi-film-player", "gst-play-1.0", "mpv"};
    std::vector<double> first[Programs], cpu[Programs], mem[Programs], paused[Programs];
    QSize window(562, 263);
    bool windowKnown = false;
    std::printf("film %s, %d rounds, %d s of playing each\n", film.c_str(), runs, seconds);
    for (int round = 0; round < runs; ++round) {
        for (int k = 0; k < Programs; ++k) {
            // Ours first in the first round (its picture gives the peers' window size),
            // then the order rotates.
            const int p = (k + round) % Programs;
            const std::string home = work + "/round" + std::to_string(round) + "-" + names[p];
            mkdir(home.c_str(), 0700);
            mkdir((home + "/config").c_str(), 0700);
            mkdir((home + "/runtime").c_str(), 0700);
            const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + home + "/config",
                                                  "XDG_RUNTIME_DIR=" + home + "/runtime", "QT_QPA_PLATFORM=xcb"};
            std::vector<std::string> args;
            const std::string w = std::to_string(window.width()), h = std::to_string(window.height());
            if (p == Ours) {
                const std::string prog = home + "/zorvi-film-player";
                if (!CopyFile(ZORVI_PLAYER, prog, 0755) ||
                    !CopyFile(ZORVI_LANGUAGE_FILE, home + "/zorvi-film-player.lng", 0644)) {
                    std::fprintf(stderr, "Cannot copy the player into %s\n", home.c_str());
                    return 1;
                }
                args = {prog, film};
            } else if (p == GstPlay) {
                if (!windowKnown)
                    continue;
                args = {"gst-play-1.0", "--no-interactive", "-q",
                        "--videosink=videoscale ! video/x-raw,width=" + w + ",height=" + h + " ! ximagesink", film};
            } else {
                if (!windowKnown)
                    continue;
                args = {"mpv", "--no-config", "--really-quiet", "--vo=x11", "--ao=null", "--no-border",
                        "--geometry=" + w + "x" + h + "+0+0", film};
            }
            const TResult r = Measure(args, env, seconds, p == Ours && !windowKnown,
                                      p == Ours ? "F3" : p == Mpv ? "p" : nullptr);
            if (!r.Ok) {
                std::fprintf(stderr, "round %d: %s showed no picture\n", round + 1, names[p]);
                continue;
            }
            if (p == Ours && !windowKnown) {
                if (r.Window.isValid())
                    window = r.Window;
                windowKnown = true;
                std::printf("the player's video window: %dx%d; the peers get that window\n", window.width(),
                            window.height());
            }
            std::printf("round %d %-18s first picture %7.1f ms  CPU %5.2f s  paused %5.3f s/min  peak %6.1f MiB\n",
                        round + 1, names[p], r.FirstPictureMs, r.CpuSeconds, r.PausedPerMinute, r.PeakMiB);
            std::fflush(stdout);
            first[p].push_back(r.FirstPictureMs);
            cpu[p].push_back(r.CpuSeconds);
            mem[p].push_back(r.PeakMiB);
            if (r.PausedPerMinute >= 0)
                paused[p].push_back(r.PausedPerMinute);
        }
    }
    std::string rm = "rm -rf '" + work + "'";
    if (std::system(rm.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", work.c_str());

    // A ratio only where the peer's figure is one (no peer, or a peer at zero: "-").
    auto Ratio = [](double o, double p) {
        char b[32] = "       -";
        if (p > 0)
            std::snprintf(b, sizeof b, "%8.2f", o / p);
        return std::string(b);
    };
    auto Row = [&](const char* what, const char* unit, std::vector<double>* v) {
        const double o = Median(v[Ours]), g = Median(v[GstPlay]), m = Median(v[Mpv]);
        std::printf("| %-28s | %9.3f %-5s | %9.3f %-5s | %9.3f %-5s | %s | %s |\n", what, o, unit, g, unit, m, unit,
                    Ratio(o, g).c_str(), Ratio(o, m).c_str());
    };
    std::printf("\nmedians of %d interleaved rounds, window %dx%d, %d s of playing\n", runs, window.width(),
                window.height(), seconds);
    std::printf("| %-28s | %15s | %15s | %15s | %8s | %8s |\n", "", "ours", "gst-play-1.0", "mpv", "ours/gst",
                "ours/mpv");
    std::printf("|------------------------------|-----------------|-----------------|-----------------|----------|----------|\n");
    Row("process start to picture", "ms", first);
    Row("CPU while playing", "s", cpu);
    Row("CPU while paused", "s/min", paused);
    Row("peak memory", "MiB", mem);
    // For bench/run_benchmarks.py, which gathers the ratios of every benchmark.
    const char* film_name = std::strrchr(film.c_str(), '/') ? std::strrchr(film.c_str(), '/') + 1 : film.c_str();
    auto Line = [&](const char* what, std::vector<double>* v, const char* goal) {
        for (const int peer : {Mpv, GstPlay}) {
            const double o = Median(v[Ours]), p = Median(v[peer]);
            if (o >= 0 && p > 0)
                std::printf("ratio|%s (%s)|%s|%.3f|%s\n", what, film_name, names[peer], o / p, goal);
        }
    };
    std::printf("\n");
    Line("process start to picture", first, "");
    Line("CPU while playing", cpu, "");
    Line("peak memory", mem, "at most 1.0 of mpv");
    if (!paused[Ours].empty())
        std::printf("ratio|CPU while paused, s/min (%s)|none|%.3f|at most 0.02 (mpv %.3f)\n", film_name,
                    Median(paused[Ours]), Median(paused[Mpv]));
    return 0;
}

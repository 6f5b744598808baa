// Subtitle rendering, loading and memory against the programs users would pick instead,
// measured the way the player runs them: every measurement is a fresh process of its own
// (this program started again with --child), with no allocator settings and no warm-up
// the player does not have; the rounds alternate ours and the peer's process; the table
// gives medians, the spread (lowest to highest) and the memory beside the time.
//  1. rendering a new two-line subtitle, blurred and turned into its window shape,
//     against libass rendering the same text as a new event in the same font, size,
//     colour and frame (1920 x 1080, bold, no border or shadow, its 3 x 3 blur \be1):
//     400 entries of one list with the same text, with a new second line (a number at
//     its end) or with both lines new; the first rendering of a process (which loads the
//     font) in a row of its own, the mean of the others in the rows of the three forms. Ours renders them as the region thread does
//     (into the list's pixel pool, letting go of what lies behind); libass renders each
//     as a new event. Memory: the process's peak resident size above what it held
//     before the first rendering;
//  2. loading MicroDVD files of 5,000, 50,000 and 500,000 lines (read, parsed, sorted)
//     against FFmpeg's MicroDVD reader (libavformat opening the file and handing out
//     every subtitle), each load a new process;
//  3. ten minutes of playing a film with a subtitle every 3 s on a fake clock, a tick
//     every 111 ms: ours through the subtitle thread's update and the region thread,
//     libass rendering the frame of every tick; the anonymous memory after 10 minutes
//     less that after 1 minute (the goal: within 5 MiB);
//  4. the search per timer tick over 10,000 entries during forward play (no peer).
//
//   subtitles_bench [--rounds N] [--only render|load|play|search]
#include "subtitles/CaptionBitmap.h"
#include "subtitles/SubtitleWindow.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QThread>

extern "C" {
#include <ass/ass.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

double Seconds(Clock::time_point From) {
    return std::chrono::duration<double>(Clock::now() - From).count();
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM, RssAnon).
double StatusKiB(const char* Field) {
    std::ifstream In("/proc/self/status");
    std::string Line;
    const size_t N = std::strlen(Field);
    while (std::getline(In, Line))
        if (Line.compare(0, N, Field) == 0 && Line.size() > N && Line[N] == ':')
            return std::atof(Line.c_str() + N + 1);
    return -1;
}

// ---------------------------------------------------------------- child processes

// What a child prints: the seconds of one operation, the MiB of memory it took and, for
// the renderings, the seconds of the first (the font is loaded then).
struct TMeasure {
    double Time = -1, MiB = -1, First = -1;
};

std::string Self;

TMeasure RunChild(const std::vector<std::string>& Args) {
    std::string Command = "'" + Self + "' --child";
    for (const std::string& A : Args)
        Command += " '" + A + "'";
    Command += " 2>/dev/null";
    TMeasure M;
    if (FILE* Out = popen(Command.c_str(), "r")) {
        if (std::fscanf(Out, "%lf %lf %lf", &M.Time, &M.MiB, &M.First) != 3)
            M = {};
        pclose(Out);
    }
    return M;
}

struct TRow {
    std::string Case, Unit, PeerName;
    double Scale = 1;
    std::vector<TMeasure> Ours, Peer; // no peer: Peer empty
};
std::vector<TRow> Rows;

// Rounds of our child and the peer's, alternating which goes first.
void Compare(const std::string& Case, const std::string& PeerName, int Rounds, const std::string& Unit, double Scale,
             const std::function<std::vector<std::string>(int Round)>& Ours,
             const std::function<std::vector<std::string>(int Round)>& Peer) {
    TRow Row{Case, Unit, PeerName, Scale, {}, {}};
    for (int R = 0; R < Rounds; ++R) {
        if (R % 2) {
            Row.Peer.push_back(RunChild(Peer(R)));
            Row.Ours.push_back(RunChild(Ours(R)));
        } else {
            Row.Ours.push_back(RunChild(Ours(R)));
            Row.Peer.push_back(RunChild(Peer(R)));
        }
    }
    Rows.push_back(std::move(Row));
    std::fprintf(stderr, "%s: done\n", Case.c_str());
}

// ---------------------------------------------------------------- rendering

const char* const TwoLines[2] = {"Nie wiem, o czym mówisz.", "To była zupełnie inna historia, przyjacielu."};

struct TLibass {
    ASS_Library* Library = nullptr;
    ASS_Renderer* Renderer = nullptr;
    ASS_Track* Track = nullptr;
    long long Time = 0;

    explicit TLibass(double FontSize) {
        Library = ass_library_init();
        ass_set_message_cb(Library, [](int, const char*, va_list, void*) {}, nullptr);
        Renderer = ass_renderer_init(Library);
        ass_set_frame_size(Renderer, 1920, 1080);
        ass_set_storage_size(Renderer, 1920, 1080);
        ass_set_fonts(Renderer, nullptr, "Arial", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
        // Yellow (&H00BBGGRR), bold, no outline, no shadow, bottom centre, no margins.
        char Script[2048];
        std::snprintf(Script, sizeof Script,
                      "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nWrapStyle: 0\n"
                      "ScaledBorderAndShadow: yes\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, "
                      "PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, "
                      "StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
                      "MarginL, MarginR, MarginV, Encoding\nStyle: Default,Arial,%.3f,&H0000FFFF,&H0000FFFF,"
                      "&H00000000,&H00000000,-1,0,0,0,100,100,0,0,1,0,0,2,0,0,0,1\n\n[Events]\nFormat: Layer, "
                      "Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n",
                      FontSize);
        Track = ass_read_memory(Library, Script, std::strlen(Script), nullptr);
    }
    ~TLibass() {
        ass_free_track(Track);
        ass_renderer_done(Renderer);
        ass_library_done(Library);
    }
    // A new event with Text, rendered at its start; gives the box of its images.
    QRect Render(const std::string& Text) {
        ass_flush_events(Track);
        const int E = ass_alloc_event(Track);
        ASS_Event& Event = Track->events[E];
        Time += 1000;
        Event.Start = Time;
        Event.Duration = 900;
        Event.Style = Track->n_styles - 1;
        Event.ReadOrder = E;
        Event.Text = strdup(("{\\be1}" + Text).c_str());
        int Change = 0;
        QRect Box;
        for (ASS_Image* I = ass_render_frame(Renderer, Track, Time + 10, &Change); I; I = I->next)
            Box |= QRect(I->dst_x, I->dst_y, I->w, I->h);
        return Box;
    }
};

// The texts of a rendering child: Mode "same" (one text), "new" (a number at the end of
// the second line) or "both" (at the end of both lines); Serial makes each round's new.
QString OursText(const std::string& Mode, int I) {
    if (Mode == "same")
        return QString::fromUtf8(TwoLines[0]) + u'\r' + QString::fromUtf8(TwoLines[1]);
    const QString N = QStringLiteral(" %1").arg(I);
    return QString::fromUtf8(TwoLines[0]) + (Mode == "both" ? N : QString()) + u'\r' + QString::fromUtf8(TwoLines[1]) +
           N;
}
std::string AssText(const std::string& Mode, int I) {
    if (Mode == "same")
        return std::string(TwoLines[0]) + "\\N" + TwoLines[1];
    const std::string N = " " + std::to_string(I);
    return std::string(TwoLines[0]) + (Mode == "both" ? N : std::string()) + "\\N" + TwoLines[1] + N;
}

constexpr int RenderEntries = 400;

double AssFontSize(const TFilmCaptionFontData& Font) {
    QFont QtFont(Font.Name);
    QtFont.setPixelSize((Font.Size * 96 + 36) / 72);
    QtFont.setBold(true);
    // libass sizes a font by its ascent plus descent, Qt by its em: the same glyphs.
    const QFontMetricsF Metrics(QtFont);
    return Metrics.ascent() + Metrics.descent();
}

// One list of RenderEntries entries rendered as the region thread renders them, front to
// back; gives the seconds per entry.
TMeasure ChildRenderOurs(const std::string& Mode, int Serial) {
    TMyDIB::SetScreenSizeHint(1920, 1080);
    const TFilmCaptionFontData Font; // Arial, 24 points (32 pixels), yellow, bold
    TFilmCaptionList List(&Font);
    // As in the player, whose window has laid out its texts before the first subtitle
    // (and as the peer's process, which sizes libass's font with it).
    AssFontSize(Font);
    for (int I = 0; I < RenderEntries; ++I) {
        TFilmCaptionData E(OursText(Mode, Serial + I), I * 3.0);
        List.InsertCopy(I, &E);
    }
    const double Before = StatusKiB("VmRSS");
    const auto T0 = Clock::now();
    double First = 0;
    for (int I = 0; I < RenderEntries; ++I) {
        List.RenderItem(I, true);
        std::lock_guard Guard(List.ListLock());
        List.ReleaseAround(I, false);
        if (I == 0)
            First = Seconds(T0);
    }
    const double T = (Seconds(T0) - First) / (RenderEntries - 1);
    return {T, (StatusKiB("VmHWM") - Before) / 1024, First};
}

TMeasure ChildRenderAss(const std::string& Mode, int Serial) {
    TLibass Ass(AssFontSize(TFilmCaptionFontData()));
    std::vector<std::string> Texts;
    for (int I = 0; I < RenderEntries; ++I)
        Texts.push_back(AssText(Mode, Serial + I));
    const double Before = StatusKiB("VmRSS");
    const auto T0 = Clock::now();
    double First = 0;
    for (const std::string& Text : Texts) {
        Ass.Render(Text);
        if (First == 0)
            First = Seconds(T0);
    }
    const double T = (Seconds(T0) - First) / (RenderEntries - 1);
    return {T, (StatusKiB("VmHWM") - Before) / 1024, First};
}

void BenchRender(int Rounds) {
    for (const char* Mode : {"same", "new", "both"}) {
        const std::string Name = std::string("render 2 lines, ") +
                                 (std::strcmp(Mode, "same") == 0  ? "same text"
                                  : std::strcmp(Mode, "new") == 0 ? "new text"
                                                                  : "both lines new");
        auto Args = [Mode](const char* Side) {
            return [Mode, Side](int Round) {
                return std::vector<std::string>{Side, Mode, std::to_string(Round * RenderEntries)};
            };
        };
        Compare(Name, "libass", Rounds, "us", 1e6, Args("render-ours"), Args("render-ass"));
        if (std::strcmp(Mode, "new") == 0) {
            // The first rendering of each process: font and glyphs loaded, nothing cached.
            TRow First = Rows.back();
            First.Case = "render: first subtitle (loads font)";
            for (auto* Side : {&First.Ours, &First.Peer})
                for (TMeasure& M : *Side)
                    M.Time = M.First;
            First.Unit = "ms";
            First.Scale = 1e3;
            Rows.push_back(First);
        }
    }
}

// ---------------------------------------------------------------- loading

QByteArray MicroDvd(int Lines) {
    QByteArray Text;
    Text.reserve(qsizetype(Lines) * 48);
    for (int I = 0; I < Lines; ++I) {
        const int Start = I * 50;
        Text += '{' + QByteArray::number(Start) + "}{" + QByteArray::number(Start + 40) + '}';
        Text += I % 3 ? "Zażółć gęślą jaźń, linia " + QByteArray::number(I) + "|i druga"
                      : "Napis numer " + QByteArray::number(I);
        Text += "\r\n";
    }
    return Text;
}

int FfmpegRead(const std::string& Path) {
    const AVInputFormat* Format = av_find_input_format("microdvd");
    AVFormatContext* Context = nullptr;
    if (avformat_open_input(&Context, Path.c_str(), Format, nullptr) < 0)
        return -1;
    AVPacket* Packet = av_packet_alloc();
    int Count = 0;
    while (av_read_frame(Context, Packet) >= 0) {
        ++Count;
        av_packet_unref(Packet);
    }
    av_packet_free(&Packet);
    avformat_close_input(&Context);
    return Count;
}

TMeasure ChildLoadOurs(const std::string& Path, int Lines) {
    const double Before = StatusKiB("VmRSS");
    const auto T0 = Clock::now();
    TFilmCaptionList List;
    List.LoadFromFile(QString::fromStdString(Path), true, 25);
    const double T = Seconds(T0);
    if (List.Count() != Lines)
        std::fprintf(stderr, "ours read %d entries of %d\n", List.Count(), Lines);
    return {T, (StatusKiB("VmHWM") - Before) / 1024};
}

TMeasure ChildLoadFfmpeg(const std::string& Path, int Lines) {
    av_log_set_level(AV_LOG_QUIET);
    const double Before = StatusKiB("VmRSS");
    const auto T0 = Clock::now();
    const int Count = FfmpegRead(Path);
    const double T = Seconds(T0);
    if (Count != Lines)
        std::fprintf(stderr, "FFmpeg read %d entries of %d\n", Count, Lines);
    return {T, (StatusKiB("VmHWM") - Before) / 1024};
}

void BenchLoad(int Rounds) {
    QTemporaryDir Dir;
    for (const int Lines : {5000, 50000, 500000}) {
        const QString Path = Dir.filePath(QStringLiteral("film%1.sub").arg(Lines));
        QFile F(Path);
        if (!F.open(QIODevice::WriteOnly) || F.write(MicroDvd(Lines)) < 0)
            return;
        F.close();
        // Written just now: the file is in the page cache for both readers.
        const std::string Native = Path.toStdString(), Count = std::to_string(Lines);
        Compare("load " + std::to_string(Lines / 1000) + "k MicroDVD lines, sorted", "FFmpeg", Rounds, "ms", 1e3,
                [&](int) { return std::vector<std::string>{"load-ours", Native, Count}; },
                [&](int) { return std::vector<std::string>{"load-ffmpeg", Native, Count}; });
    }
}

// ---------------------------------------------------------------- playing

constexpr double TickSeconds = 0.111, SubtitleEvery = 3.0;
constexpr int PlayMinutes = 10;

// Ten minutes of ticks on a fake clock; gives the seconds of work per tick and the
// anonymous memory after 10 minutes less that after 1 minute.
TMeasure ChildPlayOurs() {
    TMyDIB::SetScreenSizeHint(1920, 1080);
    TSubtitleForm Form;
    const TFilmCaptionFontData Font;
    TFilmCaptionList List(&Font);
    const int Count = int(PlayMinutes * 60 / SubtitleEvery) + 20;
    for (int I = 0; I < Count; ++I) {
        TFilmCaptionData E(OursText("new", I), I * SubtitleEvery);
        E.FStopTime = I * SubtitleEvery + 2.5;
        List.InsertCopy(I, &E);
    }
    // The region thread's pauses only spread its work over time; the clock here is fake.
    List.FPauses = {0, 0, 0};
    List.SetMakeRegions(true);
    auto* Thread = new TSubtitleThread(&Form, 111);
    Thread->FFreeOnTerminate = false;
    Thread->SetList(&List, false);
    double AtOneMinute = -1, Work = 0;
    long Ticks = 0;
    for (double T = 0; T <= PlayMinutes * 60; T += TickSeconds, ++Ticks) {
        const auto T0 = Clock::now();
        Thread->SetTime(false, T);
        Thread->UpdateFilmCaption();
        Work += Seconds(T0);
        // The region thread's synchronised calls run here, as the UI thread's event loop
        // runs them between ticks.
        QCoreApplication::processEvents();
        while (List.FRegionThread && !List.FRegionThread->Suspended()) {
            QCoreApplication::processEvents();
            QThread::usleep(200);
        }
        if (AtOneMinute < 0 && T >= 60)
            AtOneMinute = StatusKiB("RssAnon");
    }
    const double Growth = (StatusKiB("RssAnon") - AtOneMinute) / 1024;
    Thread->SetList(nullptr, false);
    delete Thread;
    return {Work / double(Ticks), Growth};
}

TMeasure ChildPlayAss() {
    TLibass Ass(AssFontSize(TFilmCaptionFontData()));
    for (int I = 0; I < int(PlayMinutes * 60 / SubtitleEvery) + 20; ++I) {
        const int E = ass_alloc_event(Ass.Track);
        ASS_Event& Event = Ass.Track->events[E];
        Event.Start = (long long)(I * SubtitleEvery * 1000);
        Event.Duration = 2500;
        Event.Style = Ass.Track->n_styles - 1;
        Event.ReadOrder = E;
        Event.Text = strdup(("{\\be1}" + AssText("new", I)).c_str());
    }
    double AtOneMinute = -1, Work = 0;
    long Ticks = 0;
    for (double T = 0; T <= PlayMinutes * 60; T += TickSeconds, ++Ticks) {
        const auto T0 = Clock::now();
        int Change = 0;
        ass_render_frame(Ass.Renderer, Ass.Track, (long long)(T * 1000), &Change);
        Work += Seconds(T0);
        if (AtOneMinute < 0 && T >= 60)
            AtOneMinute = StatusKiB("RssAnon");
    }
    return {Work / double(Ticks), (StatusKiB("RssAnon") - AtOneMinute) / 1024};
}

void BenchPlay(int Rounds) {
    Compare("10 min playing: work per tick", "libass", Rounds, "us", 1e6,
            [](int) { return std::vector<std::string>{"play-ours"}; },
            [](int) { return std::vector<std::string>{"play-ass"}; });
}

// ---------------------------------------------------------------- search

void BenchSearch(int Rounds) {
    TFilmCaptionList List;
    QByteArray Text;
    for (int I = 0; I < 10000; ++I) {
        const int S = I * 3;
        Text += QByteArray::number(S / 3600) + ':' + QByteArray::number(S / 60 % 60).rightJustified(2, '0') + ':' +
                QByteArray::number(S % 60).rightJustified(2, '0') + ":Napis numer " + QByteArray::number(I) +
                "|druga linia\r\n";
    }
    List.LoadFromBytes(Text, true, 25);
    const double End = List.Items(List.Count() - 1)->FStartTime + 5;
    std::vector<double> Times;
    for (int R = 0; R < Rounds; ++R) {
        long Ticks = 0;
        const auto T0 = Clock::now();
        for (double T = 0; T < End; T += 0.111, ++Ticks)
            List.FindCaption(T);
        Times.push_back(Seconds(T0) / double(Ticks));
    }
    TRow Row{"search per tick, 10k entries", "ns", "", 1e9, {}, {}};
    for (const double T : Times)
        Row.Ours.push_back({T, 0});
    Rows.push_back(std::move(Row));
}

} // namespace

int Child(int argc, char** argv) {
    const std::string Kind = argc > 2 ? argv[2] : "";
    auto Arg = [&](int I) { return std::string(argc > I ? argv[I] : ""); };
    TMeasure M;
    if (Kind == "render-ours" || Kind == "play-ours") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
        QApplication App(argc, argv);
        InstallCaptionDrawing(); // as the player does at start-up
        M = Kind == "play-ours" ? ChildPlayOurs() : ChildRenderOurs(Arg(3), std::atoi(Arg(4).c_str()));
    } else if (Kind == "render-ass") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication App(argc, argv); // for the font metrics that size libass's font
        M = ChildRenderAss(Arg(3), std::atoi(Arg(4).c_str()));
    } else if (Kind == "play-ass") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication App(argc, argv);
        M = ChildPlayAss();
    } else if (Kind == "load-ours") {
        QCoreApplication App(argc, argv);
        M = ChildLoadOurs(Arg(3), std::atoi(Arg(4).c_str()));
    } else if (Kind == "load-ffmpeg") {
        M = ChildLoadFfmpeg(Arg(3), std::atoi(Arg(4).c_str()));
    } else {
        return 2;
    }
    std::printf("%.9f %.3f %.9f\n", M.Time, M.MiB, M.First);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && !std::strcmp(argv[1], "--child"))
        return Child(argc, argv);
    char Path[4096];
    const ssize_t N = readlink("/proc/self/exe", Path, sizeof Path - 1);
    Self = N > 0 ? std::string(Path, size_t(N)) : std::string(argv[0]);
    int Rounds = 7;
    std::string Only; // render, load, play or search: that part alone
    for (int I = 1; I + 1 < argc; ++I) {
        if (!std::strcmp(argv[I], "--rounds"))
            Rounds = std::max(1, std::atoi(argv[++I]));
        else if (!std::strcmp(argv[I], "--only"))
            Only = argv[++I];
    }
    if (Only.empty() || Only == "render")
        BenchRender(Rounds);
    if (Only.empty() || Only == "load")
        BenchLoad(Rounds);
    if (Only.empty() || Only == "play")
        BenchPlay(Rounds);
    if (Only.empty() || Only == "search") {
        QCoreApplication App(argc, argv);
        BenchSearch(Rounds);
    }
    std::vector<std::string> Ratios;
    std::printf("\nmedians of interleaved rounds, each a fresh process; spread: lowest-highest; memory: MiB "
                "taken by the work (play: anonymous memory after 10 min less after 1 min)\n");
    std::printf("| %-38s | %-24s | %-7s | %-24s | %9s | %7s | %7s | %9s |\n", "", "ours (spread)", "peer",
                "peer's (spread)", "ours/peer", "MiB", "peer's", "MiB ratio");
    std::printf("|----------------------------------------|--------------------------|---------|--------------------------|"
                "-----------|---------|---------|-----------|\n");
    for (const TRow& R : Rows) {
        auto Times = [&](const std::vector<TMeasure>& V) {
            std::vector<double> T, M;
            for (const TMeasure& X : V)
                if (X.Time >= 0) {
                    T.push_back(X.Time * R.Scale);
                    M.push_back(X.MiB);
                }
            return std::pair(T, M);
        };
        auto [OT, OM] = Times(R.Ours);
        if (OT.empty()) {
            std::printf("| %-38s | failed\n", R.Case.c_str());
            continue;
        }
        char Ours[64];
        std::snprintf(Ours, sizeof Ours, "%7.2f (%.1f-%.1f) %s", Median(OT), *std::min_element(OT.begin(), OT.end()),
                      *std::max_element(OT.begin(), OT.end()), R.Unit.c_str());
        if (R.Peer.empty()) {
            std::printf("| %-38s | %-24s | %-7s | %-24s | %9s | %7s | %7s | %9s |\n", R.Case.c_str(), Ours, "none",
                        "", "", "", "", "");
            continue;
        }
        auto [PT, PM] = Times(R.Peer);
        if (PT.empty()) {
            std::printf("| %-38s | %-24s | %-7s | failed\n", R.Case.c_str(), Ours, R.PeerName.c_str());
            continue;
        }
        char Peer[64];
        std::snprintf(Peer, sizeof Peer, "%7.2f (%.1f-%.1f) %s", Median(PT), *std::min_element(PT.begin(), PT.end()),
                      *std::max_element(PT.begin(), PT.end()), R.Unit.c_str());
        const double Om = Median(OM), Pm = Median(PM);
        char MemRatio[32] = "";
        if (Pm > 0.5)
            std::snprintf(MemRatio, sizeof MemRatio, "%.2f", Om / Pm);
        std::printf("| %-38s | %-24s | %-7s | %-24s | %9.2f | %7.1f | %7.1f | %9s |\n", R.Case.c_str(), Ours,
                    R.PeerName.c_str(), Peer, Median(OT) / Median(PT), Om, Pm, MemRatio);
        // For bench/run_benchmarks.py, which gathers the ratios of every benchmark.
        if (R.Case.rfind("render 2 lines", 0) == 0)
            Ratios.push_back("ratio|" + R.Case + "|" + R.PeerName + "|" + std::to_string(Median(OT) / Median(PT)) +
                             "|at most 1.0");
        else if (R.Case.rfind("10 min", 0) == 0)
            Ratios.push_back("ratio|memory after 10 min of playing less after 1 min (MiB)|none|" +
                             std::to_string(Om) + "|at most 5");
        else
            Ratios.push_back("ratio|" + R.Case + "|" + R.PeerName + "|" + std::to_string(Median(OT) / Median(PT)) + "|");
    }
    std::printf("\n");
    for (const std::string& Line : Ratios)
        std::printf("%s\n", Line.c_str());
    return 0;
}

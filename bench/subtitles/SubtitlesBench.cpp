// Subtitle speed against the programs users would pick instead, in the same run, on the
// same input, medians of interleaved rounds:
//  1. a new two-line subtitle rendered, blurred and turned into its window shape, against
//     libass rendering the same text as a new event in the same font, size, colour and
//     frame (1920 x 1080, bold, no border or shadow, its 3 x 3 blur \be1); once with the
//     same text in every event, once with a new second line (a number at its end) in
//     every event and once with both lines new. Both keep what
//     they drew before: libass its glyph bitmaps and blurred composites, ours its line
//     layouts, glyph coverages and a text's drawn glyphs before the blur (each new entry
//     is blurred and shaped again); a new text is laid out and its glyphs laid over anew
//     on both sides. The entries of a round stay alive until it ends, as a subtitle list
//     keeps them;
//  2. loading MicroDVD files of 5,000, 50,000 and 500,000 lines (read, parsed, sorted)
//     against FFmpeg's MicroDVD reader in this process (libavformat opening the file and
//     handing out every subtitle);
//  3. the search per timer tick over 10,000 entries during forward play (no peer).
//
//   subtitles_bench [--rounds N] [--only render|load|search]
#include "subtitles/CaptionBitmap.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QTemporaryDir>

extern "C" {
#include <ass/ass.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <malloc.h>
#include <chrono>
#include <cstdio>
#include <cstring>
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

struct TRow {
    std::string Case, Unit;
    double Ours = 0, Peer = -1; // Peer < 0: none
    std::string PeerName;
};
std::vector<TRow> Rows;

// Rounds of Ours and Peer, alternating which goes first; each gives the time of one
// operation. The medians go into the table.
void Compare(const std::string& Case, const std::string& PeerName, int Rounds, const std::string& Unit, double Scale,
             const std::function<double()>& Ours, const std::function<double()>& Peer) {
    std::vector<double> A, B;
    for (int R = 0; R < Rounds; ++R) {
        if (R % 2) {
            B.push_back(Peer());
            A.push_back(Ours());
        } else {
            A.push_back(Ours());
            B.push_back(Peer());
        }
    }
    Rows.push_back({Case, Unit, Median(A) * Scale, Median(B) * Scale, PeerName});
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

void BenchRender(int Rounds) {
    TMyDIB::SetScreenSizeHint(1920, 1080);
    const TFilmCaptionFontData Font; // Arial, 24 points (32 pixels), yellow, bold
    QFont QtFont(Font.Name);
    QtFont.setPixelSize((Font.Size * 96 + 36) / 72);
    QtFont.setBold(true);
    // libass sizes a font by its ascent plus descent, Qt by its em: the same glyphs.
    const QFontMetricsF Metrics(QtFont);
    TLibass Ass(Metrics.ascent() + Metrics.descent());

    // I < 0: the same text; else a new number at the end of the second line, or (Both)
    // of both lines.
    auto OursText = [](int I, bool Both = false) {
        if (I < 0)
            return QString::fromUtf8(TwoLines[0]) + u'\r' + QString::fromUtf8(TwoLines[1]);
        const QString N = QStringLiteral(" %1").arg(I);
        return QString::fromUtf8(TwoLines[0]) + (Both ? N : QString()) + u'\r' + QString::fromUtf8(TwoLines[1]) + N;
    };
    auto AssText = [](int I, bool Both = false) {
        if (I < 0)
            return std::string(TwoLines[0]) + "\\N" + TwoLines[1];
        const std::string N = " " + std::to_string(I);
        return std::string(TwoLines[0]) + (Both ? N : std::string()) + "\\N" + TwoLines[1] + N;
    };
    std::vector<std::unique_ptr<TFilmCaptionData>> Entries; // a round's entries
    auto OursOnce = [&](const QString& Text) {
        Entries.push_back(std::make_unique<TFilmCaptionData>(Text, 0)); // a new entry
        TFilmCaptionData& E = *Entries.back();
        E.FBitmap->FScreenWidth = 1920;
        E.FBitmap->FScreenHeight = 1080;
        E.RenderCaption(true, &Font);
        return QSize(E.BitmapWidth(), E.BitmapHeight());
    };
    const QSize OurBox = OursOnce(OursText(-1));
    const QRect AssBox = Ass.Render(AssText(-1));
    std::printf("rendered size: ours %dx%d bitmap (with the blur's border), libass %dx%d of images\n",
                OurBox.width(), OurBox.height(), AssBox.width(), AssBox.height());

    const int N = 400;
    Compare("render 2 lines, same text", "libass", Rounds, "us", 1e6,
            [&] {
                const QString Text = OursText(-1);
                Entries.clear();
                Entries.reserve(N);
                const auto T0 = Clock::now();
                for (int I = 0; I < N; ++I)
                    OursOnce(Text);
                const double T = Seconds(T0) / N;
                Entries.clear();
                return T;
            },
            [&] {
                const std::string Text = AssText(-1);
                const auto T0 = Clock::now();
                for (int I = 0; I < N; ++I)
                    Ass.Render(Text);
                return Seconds(T0) / N;
            });
    int Serial = 0;
    for (const bool Both : {false, true})
        Compare(Both ? "render 2 lines, both lines new" : "render 2 lines, new text", "libass", Rounds, "us", 1e6,
                [&] {
                    const int First = Serial;
                    std::vector<QString> Texts;
                    for (int I = 0; I < N / 4; ++I)
                        Texts.push_back(OursText(First + I, Both));
                    Entries.clear();
                    Entries.reserve(N);
                    const auto T0 = Clock::now();
                    for (const QString& Text : Texts)
                        OursOnce(Text);
                    const double T = Seconds(T0) / (N / 4);
                    Entries.clear();
                    return T;
                },
                [&] {
                    const int First = Serial;
                    std::vector<std::string> Texts;
                    for (int I = 0; I < N / 4; ++I)
                        Texts.push_back(AssText(First + I, Both));
                    const auto T0 = Clock::now();
                    for (const std::string& Text : Texts)
                        Ass.Render(Text);
                    Serial += N / 4; // the next round has new texts on both sides
                    return Seconds(T0) / (N / 4);
                });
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

void BenchLoad(int Rounds) {
    av_log_set_level(AV_LOG_QUIET);
    QTemporaryDir Dir;
    for (const int Lines : {5000, 50000, 500000}) {
        const QString Path = Dir.filePath(QStringLiteral("film%1.sub").arg(Lines));
        QFile F(Path);
        if (!F.open(QIODevice::WriteOnly) || F.write(MicroDvd(Lines)) < 0)
            return;
        F.close();
        const std::string Native = Path.toStdString();
        int Ours = 0, Peer = 0;
        // Both readers once before timing: the file is in the page cache for both.
        {
            TFilmCaptionList List;
            List.LoadFromFile(Path, true, 25);
            Ours = List.Count();
        }
        Peer = FfmpegRead(Native);
        if (Ours != Lines || Peer != Lines)
            std::fprintf(stderr, "load %d lines: ours read %d entries, FFmpeg %d\n", Lines, Ours, Peer);
        Compare("load " + std::to_string(Lines / 1000) + "k MicroDVD lines, sorted", "FFmpeg",
                Lines >= 500000 ? std::max(3, Rounds / 2) : Rounds, "ms", 1e3,
                [&] {
                    const auto T0 = Clock::now();
                    TFilmCaptionList List;
                    List.LoadFromFile(Path, true, 25);
                    List.Clear();
                    return Seconds(T0);
                },
                [&] {
                    const auto T0 = Clock::now();
                    FfmpegRead(Native);
                    return Seconds(T0);
                });
    }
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
    Rows.push_back({"search per tick, 10k entries", "ns", Median(Times) * 1e9, -1, ""});
}

} // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process for both sides: the figures are the work of
    // rendering and reading, not the kernel handing out fresh zeroed pages (which a
    // rendering that keeps its output pays and libass, reusing its buffers, does not).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    InstallCaptionDrawing();
    int Rounds = 7;
    std::string Only; // render, load or search: that part alone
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
    if (Only.empty() || Only == "search")
        BenchSearch(Rounds);
    std::printf("\nmedians of %d interleaved rounds\n", Rounds);
    std::printf("| %-34s | %12s | %-7s | %12s | %9s |\n", "", "ours", "peer", "peer's", "ours/peer");
    std::printf("|------------------------------------|--------------|---------|--------------|-----------|\n");
    for (const TRow& R : Rows) {
        if (R.Peer < 0)
            std::printf("| %-34s | %9.2f %-2s | %-7s | %12s | %9s |\n", R.Case.c_str(), R.Ours, R.Unit.c_str(), "none",
                        "", "");
        else
            std::printf("| %-34s | %9.2f %-2s | %-7s | %9.2f %-2s | %9.2f |\n", R.Case.c_str(), R.Ours,
                        R.Unit.c_str(), R.PeerName.c_str(), R.Peer, R.Unit.c_str(), R.Ours / R.Peer);
    }
    return 0;
}

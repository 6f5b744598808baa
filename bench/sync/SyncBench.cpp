// Subtitle matching benchmark: `zorvi-subtitles sync` on long films against the audio
// decoding any such tool has to do, in the same run, on the same files.
//
//   sync_bench [--minutes M] [--rounds N] [--ten-hours]
//
// The film (made once, kept in the build folder): M minutes (120 unless given) of 160x120
// video at 10 frames per second with 48 kHz stereo AAC sound, in which espeak-ng speaks
// Polish sentences at pseudo-random times; its subtitles are written as another release
// would have them, timed for 25 frames per second while the film runs at 23.976 and 4.2 s
// late. Two more films are made from it: the same with music (struck and held chords) 20 dB
// under the speech and subtitles timed by a person (each time up to 0.25 s off), and the
// same with 5 s of sound cut out at 30 % of the film (a scene the release has).
// In N interleaved rounds (5 unless given) each film is matched by
//   ours   zorvi-subtitles sync FILM RELEASE.srt OUT.srt (decode, speech detection, match,
//          write), its answer checked line by line against the truth;
// and decoded by the peer
//   peer   ffmpeg -i FILM -vn -ac 1 -ar 8000 -f null -   (the sound alone decoded to the
//          detector's rate and thrown away: the least any speech-based matcher does).
// Printed: the median and the spread (least to most) of wall time and peak memory of
// each, their ratio, and the share of lines within 0.05, 0.1 and 0.2 s of their speech.
// --ten-hours also matches a 10-hour film (a tone, a few lines, one at 19:59:00) for the
// memory a far subtitle costs.
// ffsubsync, the usual tool for this, is a Python package; the benchmark runs it on the
// same film when it is installed and says so when it is not.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char* const Sentences[] = {
    "Dzień dobry, jak się masz?",
    "Wczoraj padał deszcz przez cały dzień.",
    "Nie wiem, gdzie są moje klucze.",
    "Pociąg odjeżdża o siódmej rano.",
    "Kto zostawił otwarte okno?",
    "Musimy porozmawiać o jutrze.",
    "To była bardzo długa noc.",
    "Zadzwoń do mnie po obiedzie.",
    "Kawa jest już zimna.",
    "Czy słyszysz ten dźwięk?",
    "Idziemy razem do kina.",
    "Ten film trwa dwie godziny.",
};
constexpr int SpeechRate = 22050; // espeak-ng's own rate
constexpr double ReleaseScale = 23.976 / 25.0, ReleaseShift = 4.2;
constexpr double TrueRatio = 25.0 / 23.976;

struct TRun {
    double WallS = 0.0, CpuS = 0.0;
    double PeakMiB = 0.0; // the child's peak resident memory
    int Code = -1;
    QByteArray Output;
};

// Runs Program with Args, its output (both channels) kept; the child's own time and peak
// memory from wait4.
TRun Run(const QString& Program, const QStringList& Args) {
    TRun R;
    QTemporaryFile Out;
    if (!Out.open())
        return R;
    std::vector<QByteArray> Words{QFile::encodeName(Program)};
    for (const QString& A : Args)
        Words.push_back(QFile::encodeName(A));
    std::vector<char*> Argv;
    for (QByteArray& W : Words)
        Argv.push_back(W.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Out.handle(), 1);
    posix_spawn_file_actions_adddup2(&Actions, Out.handle(), 2);
    QElapsedTimer T;
    T.start();
    pid_t Pid = 0;
    const int Failed = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Failed)
        return R;
    int Status = 0;
    rusage U{};
    if (wait4(Pid, &Status, 0, &U) != Pid)
        return R;
    R.WallS = double(T.nsecsElapsed()) / 1e9;
    R.CpuS = double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
             double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
    R.PeakMiB = double(U.ru_maxrss) / 1024.0;
    R.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Out.seek(0);
    R.Output = Out.readAll();
    return R;
}

std::vector<int16_t> WavSamples(const QByteArray& Wav) {
    for (qsizetype P = 12; P + 8 <= Wav.size();) {
        uint32_t Size;
        std::memcpy(&Size, Wav.constData() + P + 4, 4);
        if (Wav.mid(P, 4) == "data") {
            std::vector<int16_t> S(size_t(std::min<qsizetype>(Size, Wav.size() - P - 8) / 2));
            std::memcpy(S.data(), Wav.constData() + P + 8, S.size() * 2);
            return S;
        }
        P += 8 + qsizetype(Size) + (Size & 1);
    }
    return {};
}

bool WriteWav(const QString& Path, const std::vector<int16_t>& Samples) {
    QFile F(Path);
    if (!F.open(QIODevice::WriteOnly))
        return false;
    auto U32 = [&](uint32_t V) { F.write(reinterpret_cast<const char*>(&V), 4); };
    auto U16 = [&](uint16_t V) { F.write(reinterpret_cast<const char*>(&V), 2); };
    const uint32_t Bytes = uint32_t(Samples.size() * 2);
    F.write("RIFF");
    U32(36 + Bytes);
    F.write("WAVEfmt ");
    U32(16), U16(1), U16(1), U32(SpeechRate), U32(SpeechRate * 2), U16(2), U16(16);
    F.write("data");
    U32(Bytes);
    return F.write(reinterpret_cast<const char*>(Samples.data()), Bytes) == qint64(Bytes);
}

QString SrtTime(double T) {
    const qint64 Ms = qRound64(T * 1000.0);
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld", Ms / 3600000, Ms / 60000 % 60,
                             Ms / 1000 % 60, Ms % 1000);
}

// Makes Dir/film.mp4 and Dir/release.srt unless they are there; false on failure.
bool MakeFilm(const QString& Dir, int Minutes) {
    const QString Film = Dir + "/film.mp4", Release = Dir + "/release.srt";
    if (QFileInfo::exists(Film) && QFileInfo::exists(Release))
        return true;
    std::fprintf(stderr, "making a %d-minute film with speech in %s ...\n", Minutes,
                 qPrintable(Dir));
    QTemporaryDir Work;
    std::vector<std::vector<int16_t>> Spoken;
    for (const char* S : Sentences) {
        const QString Wav = Work.filePath("line.wav");
        if (Run("espeak-ng", {"-v", "pl", "-s", "170", "-w", Wav, QString::fromUtf8(S)}).Code != 0)
            return false;
        QFile F(Wav);
        F.open(QIODevice::ReadOnly);
        Spoken.push_back(WavSamples(F.readAll()));
    }
    const double Seconds = Minutes * 60.0;
    std::vector<int16_t> Sound(size_t(Seconds * SpeechRate), 0);
    QString Srt;
    unsigned Seed = 4242;
    int Count = 0;
    for (double T = 2.0; T < Seconds - 10.0;) {
        const std::vector<int16_t>& S = Spoken[size_t(Count) % Spoken.size()];
        const auto First = size_t(T * SpeechRate);
        for (size_t K = 0; K < S.size() && First + K < Sound.size(); ++K)
            Sound[First + K] = S[K];
        const double End = T + double(S.size()) / SpeechRate;
        ++Count;
        Srt += QStringLiteral("%1\r\n%2 --> %3\r\n%4\r\n\r\n")
                   .arg(Count)
                   .arg(SrtTime(T * ReleaseScale + ReleaseShift),
                        SrtTime(End * ReleaseScale + ReleaseShift),
                        QString::fromUtf8(Sentences[size_t(Count - 1) % std::size(Sentences)]));
        Seed = Seed * 1103515245u + 12345u;
        T = End + 0.4 + double((Seed >> 16) % 4000) / 1000.0; // pauses of 0.4 to 4.4 s
    }
    const QString Wav = Work.filePath("sound.wav");
    if (!WriteWav(Wav, Sound))
        return false;
    const QString Part = Dir + "/film.part.mp4";
    const TRun Made =
        Run("ffmpeg", {"-y",
                       "-v",
                       "error",
                       "-f",
                       "lavfi",
                       "-i",
                       QStringLiteral("testsrc2=size=160x120:rate=10:duration=%1").arg(Seconds),
                       "-i",
                       Wav,
                       "-c:v",
                       "mpeg4",
                       "-c:a",
                       "aac",
                       "-ar",
                       "48000",
                       "-ac",
                       "2",
                       "-b:a",
                       "128k",
                       "-shortest",
                       Part});
    if (Made.Code != 0) {
        std::fprintf(stderr, "%s", Made.Output.constData());
        return false;
    }
    QFile R(Release);
    return R.open(QIODevice::WriteOnly) && R.write(Srt.toUtf8()) > 0 && QFile::rename(Part, Film);
}

struct TLine {
    double Start = 0.0, End = 0.0;
    QString Text;
};

double SrtSeconds(const QString& T) {
    const QStringList P = T.split(QRegularExpression("[:,]"));
    return P.size() == 4 ? P[0].toInt() * 3600.0 + P[1].toInt() * 60.0 + P[2].toInt() +
                               P[3].toInt() / 1000.0
                         : NAN;
}

std::vector<TLine> ReadSrt(const QString& Path) {
    QFile F(Path);
    std::vector<TLine> Lines;
    if (!F.open(QIODevice::ReadOnly))
        return Lines;
    static const QRegularExpression Times(
        "(\\d+:\\d+:\\d+,\\d+) --> (\\d+:\\d+:\\d+,\\d+)\\r?\\n([^\\r\\n]*)");
    const QString Text = QString::fromUtf8(F.readAll());
    for (auto M = Times.globalMatch(Text); M.hasNext();) {
        const auto Match = M.next();
        Lines.push_back({SrtSeconds(Match.captured(1)), SrtSeconds(Match.captured(2)),
                         Match.captured(3)});
    }
    return Lines;
}

bool WriteSrt(const QString& Path, const std::vector<TLine>& Lines) {
    QString Srt;
    for (size_t I = 0; I < Lines.size(); ++I)
        Srt += QStringLiteral("%1\r\n%2 --> %3\r\n%4\r\n\r\n")
                   .arg(I + 1)
                   .arg(SrtTime(Lines[I].Start), SrtTime(Lines[I].End), Lines[I].Text);
    QFile F(Path);
    return F.open(QIODevice::WriteOnly) && F.write(Srt.toUtf8()) > 0;
}

// One kind of film: its file, the release's subtitles, and where each line's speech is.
struct TKind {
    QString Name, Film, Release;
    std::vector<double> Truth; // film time of each release line; NaN for lines cut away
};

bool Ffmpeg(const QStringList& Args) {
    const TRun R = Run("ffmpeg", QStringList{"-y", "-v", "error"} + Args);
    if (R.Code != 0)
        std::fprintf(stderr, "%s", R.Output.constData());
    return R.Code == 0;
}

// The kinds made from the film in Dir: as made, with music and human timing, with a cut.
std::vector<TKind> MakeKinds(const QString& Dir, int Minutes) {
    const QString Film = Dir + "/film.mp4", Release = Dir + "/release.srt";
    const std::vector<TLine> Lines = ReadSrt(Release);
    auto TruthOf = [](const std::vector<TLine>& L, double CutAt, double Cut) {
        std::vector<double> T;
        for (const TLine& Line : L) {
            const double At = (Line.Start - ReleaseShift) / ReleaseScale;
            T.push_back(At < CutAt ? At : At >= CutAt + Cut + 0.5 ? At - Cut : NAN);
        }
        return T;
    };
    std::vector<TKind> Kinds{{"speech alone", Film, Release, TruthOf(Lines, HUGE_VAL, 0.0)}};

    const QString Music = Dir + "/music.mp4", Human = Dir + "/human.srt";
    std::vector<TLine> Timed = Lines;
    std::mt19937 Random(11);
    for (TLine& L : Timed) {
        L.Start += std::uniform_real_distribution<>(-0.2, 0.3)(Random);
        L.End += std::uniform_real_distribution<>(-0.2, 0.3)(Random);
    }
    const QString Chords = QStringLiteral(
        "aevalsrc='st(0,220*pow(2,mod(floor(t/0.8)*7,12)/12));st(1,0.6+0.4*exp(-4*mod(t,0.8)));"
        "ld(1)*(sin(2*PI*t*ld(0))+0.5*sin(4*PI*t*ld(0))+0.25*sin(6*PI*t*ld(0))"
        "+sin(2*PI*t*ld(0)*1.26)+0.5*sin(4*PI*t*ld(0)*1.26)"
        "+sin(2*PI*t*ld(0)*1.498)+0.5*sin(4*PI*t*ld(0)*1.498))':s=22050:d=%1")
                               .arg(Minutes * 60);
    if ((QFileInfo::exists(Music) ||
         (Ffmpeg({"-i", Film, "-f", "lavfi", "-i", Chords, "-filter_complex",
                 "[1]volume=0.011[m];[0:a][m]amix=inputs=2:normalize=0[a]", "-map", "0:v", "-map",
                 "[a]", "-c:v", "copy", "-c:a", "aac", "-ar", "48000", "-ac", "2", "-b:a", "128k",
                 Dir + "/music.part.mp4"}) &&
          QFile::rename(Dir + "/music.part.mp4", Music))) &&
        WriteSrt(Human, Timed))
        Kinds.push_back({"music under it, human timing", Music, Human, TruthOf(Timed, HUGE_VAL, 0.0)});

    const QString Cut = Dir + "/cut.mp4";
    const double CutAt = Minutes * 60.0 * 0.3;
    if (QFileInfo::exists(Cut) ||
        (Ffmpeg({"-i", Film, "-filter_complex",
                 QStringLiteral("[0:a]aselect='not(between(t,%1,%2))',asetpts=N/SR/TB[a]")
                     .arg(CutAt)
                     .arg(CutAt + 5.0),
                 "-map", "0:v", "-map", "[a]", "-c:v", "copy", "-c:a", "aac", "-ar", "48000", "-ac",
                 "2", "-b:a", "128k", Dir + "/cut.part.mp4"}) &&
         QFile::rename(Dir + "/cut.part.mp4", Cut)))
        Kinds.push_back({"5 s cut at 30 %", Cut, Release, TruthOf(Lines, CutAt, 5.0)});
    return Kinds;
}

struct TSpread {
    double Median = 0.0, Least = 0.0, Most = 0.0;
};

TSpread Spread(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V.empty() ? TSpread{} : TSpread{V[V.size() / 2], V.front(), V.back()};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    int Minutes = 120, Rounds = 5;
    bool TenHours = false;
    const QStringList Args = App.arguments();
    for (int I = 1; I < Args.size(); ++I) {
        if (Args[I] == "--minutes" && I + 1 < Args.size())
            Minutes = std::max(1, Args[I + 1].toInt());
        if ((Args[I] == "--rounds" || Args[I] == "--runs") && I + 1 < Args.size())
            Rounds = std::max(1, Args[I + 1].toInt());
        TenHours |= Args[I] == "--ten-hours";
    }
    const QString Dir = QStringLiteral(ZORVI_BINARY_DIR "/bench-media/sync-%1min").arg(Minutes);
    QDir().mkpath(Dir);
    if (!MakeFilm(Dir, Minutes)) {
        std::fprintf(stderr, "sync_bench: the film could not be made\n");
        return 1;
    }
    const std::vector<TKind> Kinds = MakeKinds(Dir, Minutes);
    QTemporaryDir Out;
    const QString Matched = Out.filePath("matched.srt");

    struct TRows {
        std::vector<double> Wall, Peak, PeerWall, PeerPeak;
        TRun Last;
    };
    std::vector<TRows> Rows(Kinds.size());
    // Interleaved: every round runs ours and the peer on every film, so that a busy moment
    // of the machine falls on both.
    for (int R = 0; R < Rounds; ++R)
        for (size_t K = 0; K < Kinds.size(); ++K) {
            const TRun Ours = Run(QStringLiteral(ZORVI_SUBTITLES_TOOL),
                                  {"sync", Kinds[K].Film, Kinds[K].Release, Matched});
            const TRun Peer = Run("ffmpeg", {"-v", "error", "-i", Kinds[K].Film, "-vn", "-ac", "1",
                                             "-ar", "8000", "-f", "null", "-"});
            Rows[K].Wall.push_back(Ours.WallS);
            Rows[K].Peak.push_back(Ours.PeakMiB);
            Rows[K].PeerWall.push_back(Peer.WallS);
            Rows[K].PeerPeak.push_back(Peer.PeakMiB);
            if (R == Rounds - 1) {
                Rows[K].Last = Ours;
                QFile::copy(Matched, Out.filePath(QStringLiteral("matched-%1.srt").arg(K)));
            }
            QFile::remove(Matched);
        }

    std::printf("film: %d min, 160x120 mpeg4 10 fps + AAC 48 kHz stereo, in %s\n", Minutes,
                qPrintable(Dir));
    std::printf("%d interleaved rounds; median [least-most]; peer: ffmpeg -vn -ac 1 -ar 8000 -f "
                "null\n",
                Rounds);
    std::printf("%-30s %22s %22s %22s %22s %7s %7s\n", "film", "sync wall s", "peer wall s",
                "sync peak MiB", "peer peak MiB", "time x", "mem x");
    for (size_t K = 0; K < Kinds.size(); ++K) {
        const TSpread W = Spread(Rows[K].Wall), PW = Spread(Rows[K].PeerWall);
        const TSpread M = Spread(Rows[K].Peak), PM = Spread(Rows[K].PeerPeak);
        std::printf("%-30s %7.2f [%5.2f-%5.2f] %7.2f [%5.2f-%5.2f] %7.1f [%5.1f-%5.1f] %7.1f "
                    "[%5.1f-%5.1f] %7.2f %7.2f\n",
                    qPrintable(Kinds[K].Name), W.Median, W.Least, W.Most, PW.Median, PW.Least,
                    PW.Most, M.Median, M.Least, M.Most, PM.Median, PM.Least, PM.Most,
                    W.Median / PW.Median, M.Median / PM.Median);
    }
    std::printf("answers (last round):\n");
    for (size_t K = 0; K < Kinds.size(); ++K) {
        const TRun& Ours = Rows[K].Last;
        const QByteArray First = Ours.Output.split('\n').value(0);
        const std::vector<TLine> Got = ReadSrt(Out.filePath(QStringLiteral("matched-%1.srt").arg(K)));
        int Within[3] = {0, 0, 0}, Counted = 0;
        double Worst = 0.0;
        if (Got.size() == Kinds[K].Truth.size())
            for (size_t I = 0; I < Got.size(); ++I) {
                if (std::isnan(Kinds[K].Truth[I]))
                    continue;
                const double Error = std::fabs(Got[I].Start - Kinds[K].Truth[I]);
                ++Counted;
                Worst = std::max(Worst, Error);
                Within[0] += Error <= 0.05;
                Within[1] += Error <= 0.1;
                Within[2] += Error <= 0.2;
            }
        std::printf("  %-28s exit %d, %s\n", qPrintable(Kinds[K].Name), Ours.Code, First.constData());
        if (Counted)
            std::printf("  %-28s lines within 0.05 / 0.1 / 0.2 s of their place: %.1f / %.1f / "
                        "%.1f %%, worst %.3f s\n",
                        "", 100.0 * Within[0] / Counted, 100.0 * Within[1] / Counted,
                        100.0 * Within[2] / Counted, Worst);
    }

    if (TenHours) {
        // A tone for 10 hours, a few lines, one of them at 19:59:00 (twice the film's length).
        const QString Long = Dir + "/../ten-hours.m4a", Far = Dir + "/../far.srt";
        if (!QFileInfo::exists(Long))
            Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=36000", "-c:a", "aac", "-b:a", "16k",
                    Long});
        WriteSrt(Far, {{10.0, 12.0, "Raz"}, {600.0, 602.0, "Dwa"}, {71940.0, 71942.0, "Daleko"}});
        const TRun Ours = Run(QStringLiteral(ZORVI_SUBTITLES_TOOL),
                              {"sync", Long, Far, Out.filePath("far.srt")});
        std::printf("10-hour film, a subtitle at 19:59:00: %.2f s, peak %.1f MiB, exit %d\n",
                    Ours.WallS, Ours.PeakMiB, Ours.Code);
    }

    const QString FfSubSync = QStandardPaths::findExecutable("ffsubsync");
    if (FfSubSync.isEmpty()) {
        std::printf("ffsubsync: not installed (a PyPI package; PyPI cannot be reached from this "
                    "machine), so no comparison with it\n");
    } else {
        const TRun Peer = Run(FfSubSync, {Kinds[0].Film, "-i", Kinds[0].Release, "-o",
                                          Out.filePath("ffsubsync.srt")});
        std::printf("ffsubsync on the first film: %.2f s, peak %.1f MiB (exit %d)\n", Peer.WallS,
                    Peer.PeakMiB, Peer.Code);
    }
    return Rows.empty() || Rows[0].Last.Code == 0 ? 0 : 1;
}

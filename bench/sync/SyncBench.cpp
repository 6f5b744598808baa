// Subtitle matching benchmark: `zorvi-subtitles sync` on an hour of film against the audio
// decoding any such tool has to do, in the same run, on the same file.
//
//   sync_bench [--minutes M] [--runs N]
//
// The film (made once, kept in the build folder): M minutes (60 unless given) of 160x120
// video at 10 frames per second with 48 kHz stereo AAC sound, in which espeak-ng speaks
// Polish sentences at pseudo-random times; its subtitles are written as another release
// would have them, timed for 25 frames per second while the film runs at 23.976 and 4.2 s
// late. Measured, each as the median of N runs (3 unless given), wall and CPU time:
//   ours   zorvi-subtitles sync FILM RELEASE.srt OUT.srt (decode, speech detection, match
//          over nine ratios, write), and its answer against the truth;
//   peer   ffmpeg -i FILM -vn -ac 1 -ar 16000 -f null -   (the sound decoded to mono 16 kHz
//          and thrown away: the least any speech-based matcher does), and the same without
//          -vn, which decodes the pictures too.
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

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
    int Code = -1;
    QByteArray Output;
};

double ChildrenCpu() {
    rusage U{};
    getrusage(RUSAGE_CHILDREN, &U);
    return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
           double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

TRun Run(const QString& Program, const QStringList& Args) {
    TRun R;
    QProcess P;
    P.setProcessChannelMode(QProcess::MergedChannels);
    const double Cpu0 = ChildrenCpu();
    QElapsedTimer T;
    T.start();
    P.start(Program, Args);
    if (!P.waitForStarted(10000) || !P.waitForFinished(-1))
        return R;
    R.WallS = double(T.nsecsElapsed()) / 1e9;
    R.CpuS = ChildrenCpu() - Cpu0;
    R.Code = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    R.Output = P.readAll();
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

template <typename TFn> TRun Median(int Runs, TFn&& Fn) {
    std::vector<TRun> All;
    for (int I = 0; I < Runs; ++I)
        All.push_back(Fn());
    std::sort(All.begin(), All.end(),
              [](const TRun& A, const TRun& B) { return A.WallS < B.WallS; });
    return All[All.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    int Minutes = 60, Runs = 3;
    const QStringList Args = App.arguments();
    for (int I = 1; I + 1 < Args.size(); ++I) {
        if (Args[I] == "--minutes")
            Minutes = std::max(1, Args[I + 1].toInt());
        if (Args[I] == "--runs")
            Runs = std::max(1, Args[I + 1].toInt());
    }
    const QString Dir = QStringLiteral(ZORVI_BINARY_DIR "/bench-media/sync-%1min").arg(Minutes);
    QDir().mkpath(Dir);
    if (!MakeFilm(Dir, Minutes)) {
        std::fprintf(stderr, "sync_bench: the film could not be made\n");
        return 1;
    }
    const QString Film = Dir + "/film.mp4", Release = Dir + "/release.srt";
    QTemporaryDir Out;
    const QString Matched = Out.filePath("matched.srt");

    const TRun Ours = Median(Runs, [&] {
        return Run(QStringLiteral(ZORVI_SUBTITLES_TOOL), {"sync", Film, Release, Matched});
    });
    const TRun AudioPeer = Median(Runs, [&] {
        return Run("ffmpeg", {"-v", "error", "-i", Film, "-vn", "-ac", "1", "-ar", "16000", "-f",
                              "null", "-"});
    });
    const TRun FullPeer = Median(Runs, [&] {
        return Run("ffmpeg",
                   {"-v", "error", "-i", Film, "-ac", "1", "-ar", "16000", "-f", "null", "-"});
    });

    double Offset = NAN, Ratio = NAN, Confidence = NAN;
    std::sscanf(Ours.Output.constData(), "offset %lf ratio %lf confidence %lf", &Offset, &Ratio,
                &Confidence);
    const double TrueOffset = -ReleaseShift * TrueRatio;
    std::printf("film: %d min, 160x120 mpeg4 10 fps + AAC 48 kHz stereo, %s\n", Minutes,
                qPrintable(Film));
    std::printf("median of %d runs, wall / CPU seconds\n", Runs);
    std::printf("  zorvi-subtitles sync            %7.2f / %7.2f  (exit %d)\n", Ours.WallS,
                Ours.CpuS, Ours.Code);
    std::printf("  ffmpeg audio decode (-vn)       %7.2f / %7.2f\n", AudioPeer.WallS,
                AudioPeer.CpuS);
    std::printf("  ffmpeg decode, pictures too     %7.2f / %7.2f\n", FullPeer.WallS, FullPeer.CpuS);
    std::printf("  sync / ffmpeg audio decode: %.2f x wall\n", Ours.WallS / AudioPeer.WallS);
    std::printf("answer: offset %.3f (true %.3f, error %.3f s), ratio %.6f (true %.6f), "
                "confidence %.3f\n",
                Offset, TrueOffset, std::fabs(Offset - TrueOffset), Ratio, TrueRatio, Confidence);
    const QString FfSubSync = QStandardPaths::findExecutable("ffsubsync");
    if (FfSubSync.isEmpty()) {
        std::printf("ffsubsync: not installed (a PyPI package; PyPI cannot be reached from this "
                    "machine), so no comparison with it\n");
    } else {
        const TRun Peer = Median(Runs, [&] {
            return Run(FfSubSync, {Film, "-i", Release, "-o", Out.filePath("ffsubsync.srt")});
        });
        std::printf("  ffsubsync                       %7.2f / %7.2f  (exit %d)\n", Peer.WallS,
                    Peer.CpuS, Peer.Code);
        std::printf("  sync / ffsubsync: %.2f x wall\n", Ours.WallS / Peer.WallS);
    }
    return Ours.Code == 0 ? 0 : 1;
}

// The style reader on one long styled line, against FFmpeg reading the same file, in the
// same run, on a SubRip file whose first subtitle is one line of 0.2 to 12 MB of
// "<i>ab</i> <b>c</b> {y:i}d <font ...>e</font> ":
//  - ParseCaptionStyles on the whole line in this process (the reader itself, without the
//    cap a subtitle list puts on one subtitle's text);
//  - "zorvi-subtitles list FILE" (read, capped at 64 Ki characters, styles parsed, printed);
//  - "ffmpeg -i FILE -f ass -" (read, SubRip tags turned into ASS, written out), which
//    gives up on lines past a few MB ("Buffer too small for ASS event").
// The tools are whole processes writing to /dev/null; each figure is the median of the
// rounds. Time per MB that stays flat from 0.2 to 12 MB is linear time.
//
//   style_bench [--rounds N]
#include "subtitles/CaptionStyle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

// Seconds the program took, -1 when it failed.
double Run(const QString& Program, const QStringList& Args) {
    QProcess P;
    P.setStandardOutputFile(QProcess::nullDevice());
    P.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer T;
    T.start();
    P.start(Program, Args);
    if (!P.waitForFinished(30 * 60 * 1000) || P.exitStatus() != QProcess::NormalExit || P.exitCode() != 0)
        return -1;
    return T.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    int Rounds = 3;
    for (int I = 1; I + 1 < argc; ++I)
        if (std::strcmp(argv[I], "--rounds") == 0)
            Rounds = std::max(1, std::atoi(argv[I + 1]));
    const QString Ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QTemporaryDir Dir;
    std::printf("%-10s %12s %10s %14s %10s %12s %10s\n", "line", "reader s", "ms/MB", "zorvi list s", "ms/MB",
                "ffmpeg s", "ms/MB");
    for (const double Mb : {0.2, 0.4, 1.0, 4.0, 12.0}) {
        const qsizetype Size = qsizetype(Mb * (1 << 20));
        QByteArray Line;
        Line.reserve(Size + 32);
        static const char* const Pieces[] = {"<i>ab</i> ", "<b>c</b> ", "{y:i}d ", "<font color=\"red\">e</font> "};
        for (int K = 0; Line.size() < Size; ++K)
            Line += Pieces[K % 4];
        const QString Path = Dir.filePath(QStringLiteral("line.srt"));
        QFile F(Path);
        if (!F.open(QIODevice::WriteOnly))
            return 1;
        F.write("1\r\n00:00:01,000 --> 00:00:04,000\r\n" + Line + "\r\n\r\n");
        F.close();
        std::vector<double> Reader, Ours, Peer;
        const QString Text = QString::fromUtf8(Line);
        for (int R = 0; R < Rounds; ++R) {
            QElapsedTimer T;
            T.start();
            const auto Lines = ParseCaptionStyles(Text);
            Reader.push_back(Lines.empty() ? -1 : T.nsecsElapsed() / 1e9);
            Ours.push_back(Run(QStringLiteral(ZORVI_SUBTITLES_TOOL), {QStringLiteral("list"), Path}));
            if (!Ffmpeg.isEmpty())
                Peer.push_back(Run(Ffmpeg, {"-v", "error", "-i", Path, "-f", "ass", "-"}));
        }
        const double Q = Median(Reader), O = Median(Ours), P = Peer.empty() ? -1 : Median(Peer);
        auto Cell = [Mb](double S) {
            static char B[2][40];
            static int N = 0;
            char* Out = B[N++ % 2];
            if (S < 0)
                std::snprintf(Out, 40, "%12s %10s", "failed", "-");
            else
                std::snprintf(Out, 40, "%12.3f %10.1f", S, S * 1000 / Mb);
            return Out;
        };
        std::printf("%7.1f MB %s", Mb, Cell(Q));
        std::printf("  %s", Cell(O));
        std::printf(" %s\n", Cell(P));
        std::fflush(stdout);
    }
    return 0;
}

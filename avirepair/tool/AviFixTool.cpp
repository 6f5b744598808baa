// zorvi-avifix: repairs AVI files in place from the command line, with the player's
// engine. The engine's questions are answered without asking: the decision dialog keeps
// the options given here, and "continue with the file as far as it could be read?" is
// answered Yes only with --yes.
#include "avirepair/AviFix.h"
#include "settings/Languages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char* const Usage =
    "Usage: zorvi-avifix [--report] [--no-test-decode] [--keep-damaged]\n"
    "                    [--keyframe-search | --keyframe-search-video] [--yes] FILE...\n"
    "Repairs each AVI FILE in place: rebuilds its index and drops damaged chunks.\n"
    "  --report                 write AviFixInfo.Txt beside the file\n"
    "  --no-test-decode         do not test-decode the video frames\n"
    "  --keep-damaged           keep the chunk that led into a damage\n"
    "  --keyframe-search        after a damage drop chunks up to the next video key frame\n"
    "  --keyframe-search-video  the same, only when the damaged chunk was video\n"
    "  --yes                    accept a file as far as it could be read\n"
    "Exit status 0 when every file was repaired, 1 otherwise.\n";

// Each carriage return becomes a newline, since on a terminal it would send the cursor back and
// let the rest overwrite the text before it: "a\rb" prints as two lines. The flush keeps these
// lines in step with the progress on stderr, also when stdout is a pipe or a file and so is
// buffered in blocks.
void PrintLine(std::FILE* To, const QString& Text) {
    QByteArray b = Text.toUtf8();
    b.replace('\r', '\n');
    std::fprintf(To, "%s\n", b.constData());
    std::fflush(To);
}

// A progress line on stderr that is redrawn in place. The stage callback sets Stage, From and
// Count, the progress callback calls Show, and whatever prints elsewhere calls End first, or its
// text would land on the half-drawn line. One object serves all files in turn.
struct TToolProgress {
    bool Terminal = false;
    QString Stage;
    qint64 From = 0, Count = 1;
    int LastPercent = -1;

    void Show(qint64 Position) {
        if (!Terminal)
            return;
        // Position is counted from From, so From 200, Count 400 and Position 300 give 100 * 100 /
        // 400 = 25. The 64-bit type keeps the multiplication by 100 from overflowing for 32-bit
        // positions, a Count of 0 divides by 1, and positions outside the stage are held to
        // 0..100.
        const int percent = int(qBound<qint64>(qint64(0), (Position - From) * 100 / qMax<qint64>(Count, 1), qint64(100)));
        if (percent == LastPercent)
            return;
        LastPercent = percent;
        std::fprintf(stderr, "\r%s %3d %%", Stage.toUtf8().constData(), percent);
        std::fflush(stderr);
    }
    // Erases the line only if Show has drawn one since the last End, so calling it twice does no
    // harm. Resetting LastPercent to -1 makes the next Show draw even when the percentage is the
    // same as before.
    void End() {
        if (Terminal && LastPercent >= 0)
            std::fprintf(stderr, "\r\033[K");
        LastPercent = -1;
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A file size limit must make the write fail (and the file be restored), not kill us.
    std::signal(SIGXFSZ, SIG_IGN);

    // Starts from the engine's own defaults; each switch below changes one field, and the result
    // is copied to every file's repair.
    TAviFixOptions options;
    bool report = false, yes = false;
    QStringList files;
    const QStringList args = app.arguments().mid(1);
    bool optionsEnded = false;
    for (const QString& a : args) {
        // Only a leading "--" marks an option, so "-x" is taken as a file name. After a bare "--"
        // everything is a file, which allows names that begin with two dashes. Options may also
        // follow the files, because no file is touched until the whole line has been parsed.
        if (optionsEnded || !a.startsWith(QLatin1String("--"))) {
            files << a;
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("--report")) {
            report = true;
        } else if (a == QLatin1String("--no-test-decode")) {
            options.VideoAntyFreeze = false;
        } else if (a == QLatin1String("--keep-damaged")) {
            options.SkipCorruptedFrames = false;
        } else if (a == QLatin1String("--keyframe-search")) {
            options.SearchForVideoKeyFrame = true;
        } else if (a == QLatin1String("--keyframe-search-video")) {
            options.SearchForVideoKeyFrameIfCorruptedVideoFrame = true;
        } else if (a == QLatin1String("--yes")) {
            yes = true;
        } else if (a == QLatin1String("--help")) {
            std::fputs(Usage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "zorvi-avifix: unknown option %s\n%s", a.toUtf8().constData(), Usage);
            return 1;
        }
    }
    // Checked after the loop so that the order of the two switches does not matter.
    if (options.SearchForVideoKeyFrame && options.SearchForVideoKeyFrameIfCorruptedVideoFrame) {
        std::fprintf(stderr, "zorvi-avifix: --keyframe-search and --keyframe-search-video "
                             "exclude each other\n");
        return 1;
    }
    if (files.isEmpty()) {
        std::fputs(Usage, stderr);
        return 1;
    }

    // The files named here are the ones to repair: their own interrupted repairs are
    // undone without asking; journals that are not theirs are set aside and named.
    for (const QString& line : RecoverInterruptedRepairs(files).Messages)
        PrintLine(stdout, line);

    TToolProgress progress;
    // Tests stderr, not stdout: with stdout sent to a file the progress still shows on the
    // terminal, and with stderr redirected no control sequences end up in the log.
    progress.Terminal = ::isatty(STDERR_FILENO) == 1;
    bool allRepaired = true;
    for (const QString& file : files) {
        const QString path = QFileInfo(file).absoluteFilePath();
        // Declared outside the try block so that an exception thrown before Repair returns leaves
        // it false. The file is then reported as not repaired and the loop goes on with the next
        // one.
        bool repaired = false;
        try {
            TAviFix fix(path);
            fix.FOptions = options;
            fix.OnMessage = [&](TAviFix*, const QString& Text) {
                progress.End();
                PrintLine(stdout, Text);
            };
            fix.OnStage = [&](TAviFix*, const QString& Text, qint32 From, qint32 Count) {
                // Clears the old line before Stage changes, so a shorter stage name leaves no tail
                // of the longer one behind.
                progress.End();
                progress.Stage = Text;
                progress.From = From;
                progress.Count = Count;
            };
            fix.OnProgress = [&](TAviFix*, qint32 Position, bool&) { progress.Show(Position); };
            // The decision dialog is not shown: the options above stand for every damage.
            fix.OnAskRepairOptions = [](TAviFix*, TAviFixOptions& O) {
                O.FirstQuestion = false;
                return true;
            };
            fix.OnQuestion = [&](TAviFix*, const QString&, const QString& Text, TAviFixIcon) {
                progress.End();
                // The question is printed together with the answer given, so the output shows what
                // was decided without the user.
                PrintLine(stdout, Text + (yes ? QStringLiteral(" Yes") : QStringLiteral(" No")));
                return yes;
            };
            PrintLine(stdout, LangText(502));
            repaired = fix.Repair();
            progress.End();
            // Runs after a failed repair as well, but not when Repair throws.
            if (report)
                fix.WriteInfoFile();
        } catch (const std::exception& e) {
            progress.End();
            std::fprintf(stderr, "zorvi-avifix: %s\n", e.what());
        }
        PrintLine(stdout, LangText(140) + QStringLiteral(" \"") + path + QStringLiteral("\" ") +
                              LangText(repaired ? 141 : 143));
        // One failure makes the exit status 1 for the whole run, yet the remaining files are still
        // tried.
        allRepaired = allRepaired && repaired;
    }
    return allRepaired ? 0 : 1;
}

// zorvi-subtitles: lists or shifts a subtitle file from the command line.
//   zorvi-subtitles list FILE [FPS]
//   zorvi-subtitles shift SECONDS FILE [OUTFILE] [FPS]
//   zorvi-subtitles sync FILM FILE [OUTFILE]
#include "subtitles/CaptionStyle.h"
#include "subtitles/TextCaptionList.h"
#include "subtitles/tool/SyncCommand.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

// Printed to stderr, so stdout carries only results. Returns the exit code, so a command can end
// with "return Usage()"; code 2 is left to a sync match too weak to use.
int Usage() {
    std::fputs("usage: zorvi-subtitles list FILE [FPS]\n"
               "       zorvi-subtitles shift SECONDS FILE [OUTFILE] [FPS]\n"
               "       zorvi-subtitles sync FILM FILE [OUTFILE]\n"
               "  list   prints each subtitle: start in seconds, a tab, the text as shown (\"|\"\n"
               "         between lines, styling codes left out); frame numbers are converted with\n"
               "         FPS frames per second (25 unless given; a frame-rate line in the file wins)\n"
               "  shift  moves every subtitle by SECONDS (may be negative or fractional), rounded to\n"
               "         the file's own precision, and writes the result in the file's own form to\n"
               "         OUTFILE, or back to FILE; FPS as for list (a number in place of OUTFILE is\n"
               "         taken as FPS: write ./25 for a file named 25)\n"
               "  sync   finds where people speak in FILM, prints the match of the subtitles to\n"
               "         it as \"offset SECONDS ratio RATIO confidence 0..1 parts N\" (subtitle\n"
               "         time t belongs at t * RATIO + SECONDS) and, for a film cut differently\n"
               "         from the subtitles, one \"part from T offset SECONDS subtitles N\" line\n"
               "         for each part moved by its own offset; writes the matched subtitles in\n"
               "         the file's own form to OUTFILE, or back to FILE; a match too weak to\n"
               "         trust writes nothing and ends with exit code 2\n",
               stderr);
    return 1;
}

int Fail(const QString& Message) {
    std::fprintf(stderr, "zorvi-subtitles: %s\n", Message.toLocal8Bit().constData());
    return 1;
}

bool ParseNumber(const QString& Text, double& Value) {
    bool Ok = false;
    Value = Text.toDouble(&Ok);
    return Ok && std::isfinite(Value);
}

} // namespace

// Outside the unnamed namespace because SyncCommand calls it too. An empty result means List is
// loaded and usable; otherwise the text is ready for Fail.
QString LoadSubtitlesForTool(TFilmCaptionList& List, const QString& File, bool Sort, double Fps, bool ToRewrite) {
    if (!QFileInfo::exists(File))
        return QStringLiteral("%1: no such file").arg(File);
    const bool Any = List.LoadFromFile(File, Sort, Fps);
    // Tested before Any, so that a form that is not read is reported with its own reason and not
    // as a file without valid lines.
    if (!List.FUnreadForm.isEmpty())
        return QStringLiteral("%1: %2").arg(File, List.UnreadReason());
    if (!Any)
        return QStringLiteral("%1: no valid subtitle line").arg(File);
    // Written out, what the reader did not understand would be gone.
    if (ToRewrite && !List.ReadCompletely())
        return QStringLiteral("%1: %2; nothing was written").arg(File, List.UnreadReason());
    return QString();
}

namespace {

QString Load(TFilmCaptionList& List, const QString& File, bool Sort, double Fps, bool ToRewrite = false) {
    return LoadSubtitlesForTool(List, File, Sort, Fps, ToRewrite);
}

// Args[0] is the command's name, so the file is Args[1]. A partly understood file is still listed,
// as nothing gets written back.
int List(const QStringList& Args) {
    double Fps = 25.0;
    if (Args.size() == 3 && !ParseNumber(Args[2], Fps))
        return Usage();
    TFilmCaptionList List;
    if (const QString Error = Load(List, Args[1], true, Fps); !Error.isEmpty())
        return Fail(Error);
    for (int I = 0; I < List.Count(); ++I) {
        const TFilmCaptionData* E = List.Items(I);
        QString Shown = CaptionPlainText(ParseCaptionStyles(E->FText));
        // Line breaks become "|" to keep one subtitle per output line: "Hello" over "there" at
        // 12.5 s prints as 12.500, a tab, Hello|there. Text is a named variable because printf
        // needs its bytes to stay alive.
        const QByteArray Text = Shown.replace(u'\n', u'|').toUtf8();
        std::printf("%.3f\t%s\n", E->FStartTime, Text.constData());
    }
    // stdout is buffered, so a full disk or closed pipe may show only here; without the check a
    // cut-off listing could end with exit code 0.
    return std::fflush(stdout) == 0 ? 0 : Fail(QStringLiteral("cannot write the output"));
}

int Shift(const QStringList& Args) {
    double Seconds;
    if (!ParseNumber(Args[1], Seconds))
        return Usage();
    const QString Input = Args[2];
    QString Output = Input;
    double Fps = 25.0;
    // With five arguments both OUTFILE and FPS are given. With four, the last is FPS if it parses
    // as a number: "shift 2 a.srt 23.976" sets Fps in the condition itself and writes back to
    // a.srt, while "shift 2 a.srt b.srt" writes to b.srt.
    if (Args.size() == 5) {
        Output = Args[3];
        if (!ParseNumber(Args[4], Fps))
            return Usage();
    } else if (Args.size() == 4 && !ParseNumber(Args[3], Fps)) {
        Output = Args[3];
    }
    // Asked before loading, so a refused target costs no work. Input is passed as the own file,
    // not among the inputs, because writing back to it is the default.
    if (const QString Refusal = OutputRefusalText(Output, {}, Input); !Refusal.isEmpty())
        return Fail(Refusal);
    TFilmCaptionList List;
    // Unsorted, so the subtitles keep the file's order when written back; ToRewrite stops here if
    // saving would lose lines.
    if (const QString Error = Load(List, Input, false, Fps, true); !Error.isEmpty())
        return Fail(Error);
    // Seconds are first converted to the list's own units. If the shift is refused, the command
    // ends before the save and the output stays untouched.
    if (!List.Shift(List.ShiftInUnits(Seconds)))
        return Fail(QStringLiteral("the list is busy"));
    if (!List.SaveToFile(Output))
        return Fail(QStringLiteral("no output file"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    // A file size limit must make the save fail (and be reported), not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    QStringList Args = App.arguments();
    Args.removeFirst();
    // The commands index Args without checking, so the count ranges below must match what they
    // read; the counts include the command's name. An exception from a command becomes a message
    // and exit code 1.
    try {
        if (Args.size() >= 2 && Args.size() <= 3 && Args[0] == QLatin1String("list"))
            return List(Args);
        if (Args.size() >= 3 && Args.size() <= 5 && Args[0] == QLatin1String("shift"))
            return Shift(Args);
        if (Args.size() >= 3 && Args.size() <= 4 && Args[0] == QLatin1String("sync"))
            return SyncCommand(Args);
    } catch (const std::exception& Error) {
        return Fail(QString::fromLocal8Bit(Error.what()));
    }
    return Usage();
}

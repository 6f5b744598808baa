// The tool's sync command: finds where the film's speech lies, matches the subtitles to it,
// prints the match and writes the subtitles moved onto the speech.
#include "subtitles/tool/SyncCommand.h"

#include "analysis/SpeechDetector.h"
#include "subtitles/CaptionAlign.h"
#include "subtitles/TextCaptionList.h"

#include <QFileInfo>

#include <cstdio>

namespace {

int Fail(const QString& Message, int Code = 1) {
    std::fprintf(stderr, "zorvi-subtitles: %s\n", Message.toLocal8Bit().constData());
    return Code;
}

} // namespace

QString OutputRefusalText(const QString& Output, const QStringList& Inputs, const QString& OwnFile) {
    switch (SubtitleOutputRefusal(Output, Inputs, OwnFile)) {
    case TOutputRefusal::IsInput:
        return QStringLiteral("%1 is one of the command's inputs; it was not replaced").arg(Output);
    case TOutputRefusal::NotSubtitles:
        return QStringLiteral("%1 exists and is not a subtitle file; it was not replaced").arg(Output);
    case TOutputRefusal::None:
        break;
    }
    return QString();
}

int SyncCommand(const QStringList& Args) {
    const QString Film = Args[1];
    const QString Input = Args[2];
    const bool InPlace = Args.size() != 4;
    const QString Output = InPlace ? Input : Args[3];
    if (const QString Refusal = OutputRefusalText(Output, {Film}, Input); !Refusal.isEmpty())
        return Fail(Refusal);
    TFilmCaptionList List;
    // Frame numbers are converted at 25 frames per second, as the other commands do; a
    // file timed for another rate comes out with the ratio between the two.
    if (const QString Error = LoadSubtitlesForTool(List, Input, false, 25.0, true); !Error.isEmpty())
        return Fail(Error);

    TSpeechSignal Speech;
    QString Error;
    if (DetectSpeech(Film, Speech, Error) != TSpeechResult::Done)
        return Fail(Error);
    const TCaptionMatch Match =
        MatchCaptionsToSpeech(CaptionSpans(List), Speech.Voice, TSpeechSignal::StepSeconds);
    std::vector<uint8_t>().swap(Speech.Voice);
    std::printf("offset %.3f ratio %.6f confidence %.3f parts %d\n", Match.Offset, Match.Ratio,
                Match.Confidence, int(Match.Parts.size()));
    // A film cut differently: each part with the first subtitle it moves and its offset.
    if (Match.Parts.size() > 1)
        for (const TCaptionPart& P : Match.Parts)
            std::printf("part from %.3f offset %.3f subtitles %d\n", P.From, P.Offset, P.Count);
    if (std::fflush(stdout) != 0)
        return Fail(QStringLiteral("cannot write the output"));
    if (!Match.Trusted())
        return Fail(QStringLiteral("the confidence is too low to trust this match; %1 was "
                                   "not written")
                        .arg(Output),
                    2);
    if (!List.MapTimes(Match.Ratio, [&](double T) { return Match.OffsetAt(T); }))
        return Fail(QStringLiteral("the list is busy"));
    // Written in the file's own form and encoding, each time to the form's own precision.
    if (!List.SaveToFile(Output))
        return Fail(QStringLiteral("no output file"));
    return 0;
}

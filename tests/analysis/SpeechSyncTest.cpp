// Speech detection and `zorvi-subtitles sync` on films with real speech: espeak-ng speaks
// Polish subtitle texts at their times into the sound of a small clip made by ffmpeg.
#include "SpokenFilm.h"
#include "analysis/SpeechDetector.h"
#include "subtitles/CaptionAlign.h"
#include "subtitles/TextCaptionList.h"
#include "support/TestUtil.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iconv.h>

namespace {

QByteArray ToWindows1250(const QByteArray& Utf8) {
    iconv_t Cd = iconv_open("WINDOWS-1250", "UTF-8");
    // The input's length is enough room: a Windows-1250 character takes one byte and a UTF-8
    // character at least one. "ń" shrinks from two bytes to one.
    QByteArray Out(Utf8.size(), '\0');
    // iconv wants a non-const input pointer; it moves the pointer but does not write to the text.
    char* In = const_cast<char*>(Utf8.constData());
    char* To = Out.data();
    size_t InLeft = size_t(Utf8.size()), OutLeft = size_t(Out.size());
    iconv(Cd, &In, &InLeft, &To, &OutLeft);
    iconv_close(Cd);
    // iconv has reduced OutLeft to the bytes it did not use. Cutting them off leaves no trailing
    // zeros in the subtitle file.
    Out.truncate(Out.size() - qsizetype(OutLeft));
    return Out;
}

// The defaults stand for a run that printed no match: comparisons with NAN are false, so the
// EXPECT_NEAR, EXPECT_GE and EXPECT_LT checks on these fields fail instead of passing on a
// leftover number.
struct TToolRun {
    int Code = -1;
    QByteArray Output;
    double Offset = NAN, Ratio = NAN, Confidence = NAN;
};

TToolRun Sync(const QStringList& Args) {
    TToolRun Run;
    Run.Code = TestUtil::RunProgram(QStringLiteral(ZORVI_SUBTITLES_TOOL),
                                    QStringList{"sync"} + Args, &Run.Output);
    // Reads the line that SyncCommand prints, from the very start of Output, so its wording and
    // the order of its three numbers must stay in step with this format.
    std::sscanf(Run.Output.constData(), "offset %lf ratio %lf confidence %lf", &Run.Offset,
                &Run.Ratio, &Run.Confidence);
    return Run;
}

TEST(SpeechDetectTest, MarksThePhrasesSpoken) {
    const TSpokenFilm Film = SpokenFilm();
    ASSERT_FALSE(Film.Lines.empty());
    TSpeechSignal Speech;
    QString Error;
    std::vector<double> Progress;
    // The callback gets the progress as a fraction and returns true to go on; the next test
    // returns false to cancel.
    ASSERT_EQ(DetectSpeech(Film.Path, Speech, Error,
                           [&](double F) {
                               Progress.push_back(F);
                               return true;
                           }),
              TSpeechResult::Done)
        << Error.toStdString();
    EXPECT_NEAR(Speech.Duration(), 75.0, 0.1);
    ASSERT_FALSE(Progress.empty());
    // Progress may repeat a value but must not fall back, and it has to finish at exactly 1.
    EXPECT_TRUE(std::is_sorted(Progress.begin(), Progress.end()));
    EXPECT_EQ(Progress.back(), 1.0);

    // Counts the voiced steps between two film times. The index into Voice is unchecked, so the
    // range must lie within the signal.
    auto Voiced = [&](double From, double To) {
        int Count = 0;
        for (double T = From; T < To; T += TSpeechSignal::StepSeconds)
            Count += Speech.Voice[size_t(T / TSpeechSignal::StepSeconds)];
        return Count;
    };
    // Each phrase is heard from its first 0.3 s; the pauses are quiet.
    int QuietSteps = 0, WronglyVoiced = 0;
    for (size_t I = 0; I < Film.Lines.size(); ++I) {
        const double Start = Film.Lines[I].Start;
        EXPECT_GT(Voiced(Start, Start + 0.3), 10) << "phrase at " << Start;
        // The pause before the phrase, 0.2 s away from any speech.
        const double PauseFrom = I == 0 ? 0.0 : Film.Lines[I - 1].End + 0.2;
        // Gaps of 0.4 s or less between phrases have nothing left between the margins and are
        // skipped.
        if (PauseFrom < Start - 0.2) {
            QuietSteps += int((Start - 0.2 - PauseFrom) / TSpeechSignal::StepSeconds);
            WronglyVoiced += Voiced(PauseFrom, Start - 0.2);
        }
    }
    // Fewer than one quiet step in twenty may be marked: with 1000 quiet steps, at most 49. The
    // sum is taken over all pauses, so one noisy pause alone need not fail the test.
    EXPECT_LT(WronglyVoiced, QuietSteps / 20);
}

TEST(SpeechDetectTest, CancelsAndReportsWhatItCannotAnalyse) {
    const TSpokenFilm Film = SpokenFilm();
    const QString Silent = TestUtil::MakeClip(QStringLiteral("video_only_3s.mp4"), 3.0, false);
    QTemporaryDir Dir;
    const QString Text = Dir.filePath(QStringLiteral("not_a_film.mp4"));
    TestUtil::WriteFile(Text, "0:00:01:Hello\r\n");
    struct TCase {
        QString File;
        bool Cancel;
        TSpeechResult Result;
        const char* Message; // part of the error
    } Cases[] = {
        {Film.Path, true, TSpeechResult::Cancelled, ""},
        {Silent, false, TSpeechResult::Failed, "no sound track"},
        {Text, false, TSpeechResult::Failed, "not_a_film.mp4: "},
        {Dir.filePath(QStringLiteral("missing.mp4")), false, TSpeechResult::Failed, "no such file"},
    };
    for (const TCase& C : Cases) {
        TSpeechSignal Speech;
        QString Error;
        EXPECT_EQ(DetectSpeech(C.File, Speech, Error, [&](double) { return !C.Cancel; }), C.Result)
            << C.File.toStdString();
        EXPECT_TRUE(Error.contains(QLatin1String(C.Message))) << Error.toStdString();
        // Holds for cancelled and failed runs alike: no partial signal is handed out.
        EXPECT_TRUE(Speech.Voice.empty());
    }
}

// Subtitles of another release: later by 3.2 s, or timed for 25 frames per second while
// the film runs at 23.976 and 1.8 s early (and in Windows-1250), or early by 2 s in a film
// whose speech is over noise and hum. The tool finds the ratio and the offset that put
// them back, and writes them there in the file's own form and encoding, to a frame.
TEST(SyncToolTest, PutsShiftedAndRescaledSubtitlesBack) {
    const TSpokenFilm Clean = SpokenFilm(), Noisy = NoisySpokenFilm();
    ASSERT_FALSE(Clean.Lines.empty());
    ASSERT_FALSE(Noisy.Path.isEmpty());
    struct TCase {
        // A reference, so the films must be declared before the table and outlive it.
        const TSpokenFilm& Film;
        // A film time t stands in the release as t * Scale + Shift. Undoing that gives the ratio 1
        // / Scale and the offset -Shift * Ratio: in the second case 1.8 * 1.042709, about 1.877 s.
        // A phrase at 24 s is written at 21.217 s and comes back to 24 s.
        double Scale, Shift; // how the release's times differ from the film's
        double Ratio;        // the ratio that undoes the scale
        TSubtitleEncoding Encoding;
    } Cases[] = {{Clean, 1.0, 3.2, 1.0, TSubtitleEncoding::Utf8},
                 {Clean, 23.976 / 25.0, -1.8, 25.0 / 23.976, TSubtitleEncoding::Windows1250},
                 {Noisy, 1.0, -2.0, 1.0, TSubtitleEncoding::Utf8}};
    for (const TCase& C : Cases) {
        const TSpokenFilm& Film = C.Film;
        QTemporaryDir Dir;
        const QString Input = Dir.filePath(QStringLiteral("release.srt"));
        const QString Output = Dir.filePath(QStringLiteral("matched.srt"));
        const QByteArray Release = SubRip(Film.Lines, C.Scale, C.Shift);
        ASSERT_TRUE(TestUtil::WriteFile(
            Input, C.Encoding == TSubtitleEncoding::Utf8 ? Release : ToWindows1250(Release)));
        const TToolRun Run = Sync({Film.Path, Input, Output});
        ASSERT_EQ(Run.Code, 0) << Run.Output.constData();
        // The tool prints the ratio with six decimals, so rounding alone can differ by half of
        // this tolerance.
        EXPECT_NEAR(Run.Ratio, C.Ratio, 1e-6);
        EXPECT_NEAR(Run.Offset, -C.Shift * C.Ratio, 0.1);
        EXPECT_GE(Run.Confidence, MinTrustedConfidence);

        TFilmCaptionList Written;
        ASSERT_TRUE(Written.LoadFromFile(Output, false, 25.0));
        EXPECT_EQ(Written.FSourceFormat, TSubtitleFormat::SubRip);
        EXPECT_EQ(Written.FEncoding, C.Encoding);
        // Asserted, not expected, because the loop below uses the same index for Film.Lines.
        ASSERT_EQ(Written.Count(), int(Film.Lines.size()));
        for (int I = 0; I < Written.Count(); ++I) {
            const TFilmCaptionData* E = Written.Items(I);
            // 0.04 s is one frame at 25 frames per second. This is tighter than the 0.1 s allowed
            // for the offset above, so the written times are the stricter check.
            EXPECT_NEAR(E->FStartTime, Film.Lines[size_t(I)].Start, 0.04) << I;
            EXPECT_NEAR(E->FStopTime, Film.Lines[size_t(I)].End, 0.04) << I;
            EXPECT_EQ(E->FText, Film.Lines[size_t(I)].Text);
        }
    }
}

TEST(SyncToolTest, FilmWithoutSpeechChangesNothing) {
    const TSpokenFilm Film = SpokenFilm();
    const QString Tone = ToneFilm();
    ASSERT_FALSE(Tone.isEmpty());
    QTemporaryDir Dir;
    const QString Clock = Dir.filePath(QStringLiteral("clock.txt"));
    const QByteArray Lines = "0:00:02:Dzień dobry\r\n0:00:07:Kto tam?\r\n0:00:15:Nikt\r\n"
                             "0:00:24:Cisza|i spokój\r\n0:00:31:Koniec\r\n";
    ASSERT_TRUE(TestUtil::WriteFile(Clock, Lines));
    const QString Output = Dir.filePath(QStringLiteral("out.srt"));
    // The first run would write back to Clock, the second to a new file; a weak match must stop
    // both.
    for (const QStringList& Args : {QStringList{Tone, Clock}, QStringList{Tone, Clock, Output}}) {
        const TToolRun Run = Sync(Args);
        EXPECT_EQ(Run.Code, 2) << Run.Output.constData();
        // The match line is printed before the tool refuses it, so the confidence can be read even
        // from a run that ends with code 2.
        EXPECT_LT(Run.Confidence, MinTrustedConfidence);
        // This text comes from the tool's Fail, which writes to stderr, so Output has to hold that
        // stream too.
        EXPECT_TRUE(Run.Output.contains("too low")) << Run.Output.constData();
        // Compared byte for byte, so even a rewrite with equal times but other line ends or
        // encoding would fail.
        EXPECT_EQ(TestUtil::ReadFile(Clock), Lines);
        EXPECT_FALSE(QFileInfo::exists(Output));
    }
}

} // namespace

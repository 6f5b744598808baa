// Speech detection and `zorvi-subtitles sync` on films with real speech: espeak-ng speaks
// Polish subtitle texts at their times into the sound of a small clip made by ffmpeg.
#include "SpokenFilm.h"
#include "analysis/SpeechDetector.h"
#include "settings/Languages.h"
#include "subtitles/CaptionAlign.h"
#include "subtitles/TextCaptionList.h"
#include "support/TestUtil.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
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

struct TToolRun {
    int Code = -1;
    QByteArray Output;
    double Offset = NAN, Ratio = NAN, Confidence = NAN;
    int Parts = 0;
};

TToolRun Sync(const QStringList& Args) {
    TToolRun Run;
    Run.Code = TestUtil::RunProgram(QStringLiteral(ZORVI_SUBTITLES_TOOL),
                                    QStringList{"sync"} + Args, &Run.Output);
    std::sscanf(Run.Output.constData(), "offset %lf ratio %lf confidence %lf parts %d",
                &Run.Offset, &Run.Ratio, &Run.Confidence, &Run.Parts);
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
        QString Message; // part of the error
    } Cases[] = {
        {Film.Path, true, TSpeechResult::Cancelled, QString()},
        {Silent, false, TSpeechResult::Failed, LangFormat(4019, Silent)},
        {Text, false, TSpeechResult::Failed, QStringLiteral("not_a_film.mp4: ")},
        {Dir.filePath(QStringLiteral("missing.mp4")), false, TSpeechResult::Failed, LangText(3302)},
    };
    for (const TCase& C : Cases) {
        TSpeechSignal Speech;
        QString Error;
        EXPECT_EQ(DetectSpeech(C.File, Speech, Error, [&](double) { return !C.Cancel; }), C.Result)
            << C.File.toStdString();
        EXPECT_TRUE(Error.contains(C.Message)) << Error.toStdString();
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

// Subtitles as a person times them: each start and end a little off (0.05 s late on
// average, up to a quarter of a second either way), some neighbouring lines merged into
// one and some long lines split in two.
std::vector<TSpoken> HumanTimed(const std::vector<TSpoken>& Lines, unsigned Seed) {
    std::mt19937 Random(Seed);
    auto Off = [&] { return std::uniform_real_distribution<>(-0.2, 0.3)(Random); };
    std::vector<TSpoken> Timed;
    for (size_t I = 0; I < Lines.size(); ++I) {
        TSpoken L = Lines[I];
        if (I % 6 == 4 && I + 1 < Lines.size()) { // merged with the next line
            L.End = Lines[I + 1].End;
            L.Text += QLatin1Char('|') + Lines[++I].Text;
        }
        L.Start += Off();
        L.End += Off();
        if (I % 7 == 2) { // split in two
            const double Middle = (L.Start + L.End) / 2.0;
            Timed.push_back({L.Start, Middle - 0.1, L.Text});
            L.Start = Middle + 0.1 + Off() / 2.0;
        }
        Timed.push_back(L);
    }
    return Timed;
}

// Films as they come: music under the dialogue throughout, 5.1 sound with the speech in
// the centre and loud music beside it, a release with a 5-s scene the film does not have;
// the subtitles timed by a person. Every subtitle lands within 0.2 s of where it belongs,
// each part of a cut film moved by its own offset, and the match is trusted.
TEST(SyncToolTest, MatchesHumanTimedSubtitlesOnFilmsAsTheyCome) {
    const TSpokenFilm Music = MusicSpokenFilm(), Surround = SurroundSpokenFilm(),
                      Cut = CutSpokenFilm(45.0, 5.0), Long = SpokenFilm(150);
    ASSERT_FALSE(Music.Path.isEmpty());
    ASSERT_FALSE(Surround.Path.isEmpty());
    ASSERT_FALSE(Cut.Path.isEmpty());
    // The release of the cut film still has the scene: its later lines come 5 s later.
    std::vector<TSpoken> Uncut;
    for (const TSpoken& L : Long.Lines)
        if (L.End <= 45.0 || L.Start >= 50.0)
            Uncut.push_back(L);
    struct TCase {
        const char* Name;
        const TSpokenFilm& Film;
        std::vector<TSpoken> Lines; // the release's lines before its scale and shift
        double Scale, Shift;
        double Ratio;                 // the ratio that undoes the scale
        std::vector<double> Offsets;  // of each part, in order
        double Cut;                   // the film time after which the second part lies
    } Cases[] = {
        {"music", Music, Music.Lines, 1.0, 4.0, 1.0, {-4.0}, 0.0},
        {"5.1", Surround, Surround.Lines, 23.976 / 25.0, -1.8, 25.0 / 23.976,
         {1.8 * 25.0 / 23.976}, 0.0},
        {"cut", Cut, Uncut, 1.0, 2.0, 1.0, {-2.0, -7.0}, 45.0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::vector<TSpoken> Human = HumanTimed(C.Lines, 17);
        QTemporaryDir Dir;
        const QString Input = Dir.filePath(QStringLiteral("release.srt"));
        const QString Output = Dir.filePath(QStringLiteral("matched.srt"));
        ASSERT_TRUE(TestUtil::WriteFile(Input, SubRip(Human, C.Scale, C.Shift)));
        const TToolRun Run = Sync({C.Film.Path, Input, Output});
        ASSERT_EQ(Run.Code, 0) << Run.Output.constData();
        EXPECT_NEAR(Run.Ratio, C.Ratio, 1e-6);
        EXPECT_GE(Run.Confidence, MinTrustedConfidence);
        EXPECT_EQ(Run.Parts, int(C.Offsets.size())) << Run.Output.constData();

        TFilmCaptionList Written;
        ASSERT_TRUE(Written.LoadFromFile(Output, false, 25.0));
        ASSERT_EQ(Written.Count(), int(Human.size()));
        for (int I = 0; I < Written.Count(); ++I) {
            const TSpoken& L = Human[size_t(I)];
            // Where the person's line belongs on the film.
            const double Shift = C.Cut > 0.0 && L.Start > C.Cut + 2.0 ? C.Offsets.back()
                                                                     : C.Offsets.front();
            EXPECT_NEAR(Written.Items(I)->FStartTime,
                        (L.Start * C.Scale + C.Shift) * C.Ratio + Shift, 0.2)
                << I;
        }
    }
}

// Subtitles of another film, or no film's subtitles at all, are refused on a film with
// music under its speech.
TEST(SyncToolTest, RefusesSubtitlesOfAnotherFilm) {
    const TSpokenFilm Music = MusicSpokenFilm();
    ASSERT_FALSE(Music.Path.isEmpty());
    std::mt19937 Random(5);
    std::vector<TSpoken> Other;
    for (double T = 1.0; T < 70.0;) {
        const double Length = std::uniform_real_distribution<>(1.0, 3.0)(Random);
        Other.push_back({T, T + Length, QStringLiteral("Inny film")});
        T += Length + std::uniform_real_distribution<>(0.5, 4.0)(Random);
    }
    QTemporaryDir Dir;
    const QString Input = Dir.filePath(QStringLiteral("other.srt"));
    const QString Output = Dir.filePath(QStringLiteral("out.srt"));
    ASSERT_TRUE(TestUtil::WriteFile(Input, SubRip(Other)));
    const TToolRun Run = Sync({Music.Path, Input, Output});
    EXPECT_EQ(Run.Code, 2) << Run.Output.constData();
    EXPECT_LT(Run.Confidence, MinTrustedConfidence);
    EXPECT_FALSE(QFileInfo::exists(Output));
}

} // namespace

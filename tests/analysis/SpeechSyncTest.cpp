// Speech detection and `zorvi-subtitles sync` on films with real speech: espeak-ng speaks
// Polish subtitle texts at their times into the sound of a small clip made by ffmpeg.
#include "analysis/SpeechDetector.h"
#include "subtitles/CaptionAlign.h"
#include "subtitles/TextCaptionList.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

struct TSpoken {
    double Start = 0.0, End = 0.0; // seconds
    QString Text;
};

struct TSpokenFilm {
    QString Path;
    std::vector<TSpoken> Lines;
};

const char* const Sentences[] = {
    "Dzień dobry, jak się masz?",      "Wczoraj padał deszcz przez cały dzień.",
    "Nie wiem, gdzie są moje klucze.", "Pociąg odjeżdża o siódmej rano.",
    "Kto zostawił otwarte okno?",      "Musimy porozmawiać o jutrze.",
    "To była bardzo długa noc.",       "Zadzwoń do mnie po obiedzie.",
    "Kawa jest już zimna.",            "Czy słyszysz ten dźwięk?",
    "Idziemy razem do kina.",          "Ten film trwa dwie godziny.",
};

constexpr int SpeechRate = 22050; // espeak-ng's own rate

// The 16-bit samples of a WAV file espeak-ng wrote (the "data" chunk).
std::vector<int16_t> ReadWavSamples(const QByteArray& Wav) {
    for (qsizetype P = 12; P + 8 <= Wav.size();) {
        uint32_t Size;
        std::memcpy(&Size, Wav.constData() + P + 4, 4);
        if (Wav.mid(P, 4) == "data") {
            const qsizetype Bytes = std::min<qsizetype>(Size, Wav.size() - P - 8);
            std::vector<int16_t> Samples(size_t(Bytes / 2));
            std::memcpy(Samples.data(), Wav.constData() + P + 8, Samples.size() * 2);
            return Samples;
        }
        P += 8 + qsizetype(Size) + (Size & 1);
    }
    return {};
}

QByteArray WavFile(const std::vector<int16_t>& Samples) {
    auto U32 = [](uint32_t V) { return QByteArray(reinterpret_cast<const char*>(&V), 4); };
    auto U16 = [](uint16_t V) { return QByteArray(reinterpret_cast<const char*>(&V), 2); };
    const uint32_t Bytes = uint32_t(Samples.size() * 2);
    QByteArray Out = "RIFF" + U32(36 + Bytes) + "WAVEfmt " + U32(16) + U16(1) + U16(1) +
                     U32(SpeechRate) + U32(SpeechRate * 2) + U16(2) + U16(16) + "data" + U32(Bytes);
    Out.append(reinterpret_cast<const char*>(Samples.data()), Bytes);
    return Out;
}

QString SrtTime(double T) {
    const qint64 Ms = qRound64(T * 1000.0);
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld", Ms / 3600000, Ms / 60000 % 60,
                             Ms / 1000 % 60, Ms % 1000);
}

// A SubRip file of Lines with every time t written as t × Scale + Shift.
QByteArray SubRip(const std::vector<TSpoken>& Lines, double Scale = 1.0, double Shift = 0.0) {
    QString Out;
    for (size_t I = 0; I < Lines.size(); ++I)
        Out += QStringLiteral("%1\r\n%2 --> %3\r\n%4\r\n\r\n")
                   .arg(I + 1)
                   .arg(SrtTime(Lines[I].Start * Scale + Shift), SrtTime(Lines[I].End * Scale + Shift),
                        Lines[I].Text);
    return Out.toUtf8();
}

QString MediaDir() {
    QDir Dir(QStringLiteral(ZORVI_BINARY_DIR "/test-media"));
    Dir.mkpath(QStringLiteral("."));
    return Dir.path();
}

// A 75-second film (160x120, 10 frames per second, AAC sound) in which the sentences are
// spoken one after another with pauses of 0.6 to 3.5 s. Made once per build folder; the
// spoken lines are kept beside it, one "start<TAB>end<TAB>text" line each.
TSpokenFilm SpokenFilm() {
    TSpokenFilm Film;
    Film.Path = MediaDir() + QStringLiteral("/spoken_polish_75s.mp4");
    const QString Lines = Film.Path + QStringLiteral(".lines");
    QLockFile Lock(Film.Path + QStringLiteral(".lock"));
    Lock.setStaleLockTime(120000);
    Lock.lock();
    if (!QFileInfo::exists(Film.Path) || !QFileInfo::exists(Lines)) {
        QTemporaryDir Work;
        const double Seconds = 75.0;
        std::vector<int16_t> Sound(size_t(Seconds * SpeechRate), 0);
        std::vector<TSpoken> Spoken;
        unsigned Pause = 12345; // a fixed sequence of pauses
        for (int I = 0; Spoken.empty() || Spoken.back().End < Seconds - 9.0; ++I) {
            const QString Text = QString::fromUtf8(Sentences[I % std::size(Sentences)]);
            const QString Wav = Work.filePath(QStringLiteral("line.wav"));
            if (TestUtil::RunProgram(QStringLiteral("espeak-ng"),
                                     {"-v", "pl", "-s", "170", "-w", Wav, Text}) != 0)
                return {};
            const std::vector<int16_t> Samples = ReadWavSamples(TestUtil::ReadFile(Wav));
            Pause = Pause * 1103515245u + 12345u;
            const double Start = Spoken.empty() ? 2.3 : Spoken.back().End + 0.6 + (Pause >> 16) % 2900 / 1000.0;
            const auto First = size_t(Start * SpeechRate);
            for (size_t K = 0; K < Samples.size() && First + K < Sound.size(); ++K)
                Sound[First + K] = Samples[K];
            Spoken.push_back({Start, Start + double(Samples.size()) / SpeechRate, Text});
        }
        const QString Wav = Work.filePath(QStringLiteral("sound.wav"));
        const QString Part = Film.Path + QStringLiteral(".part.mp4");
        if (!TestUtil::WriteFile(Wav, WavFile(Sound)) ||
            TestUtil::RunProgram(QStringLiteral("ffmpeg"),
                                 {"-y", "-v", "error", "-f", "lavfi", "-i",
                                  QStringLiteral("testsrc2=size=160x120:rate=10:duration=%1").arg(Seconds),
                                  "-i", Wav, "-c:v", "mpeg4", "-c:a", "aac", "-shortest", Part}) != 0 ||
            !QFile::rename(Part, Film.Path))
            return {};
        QString Table;
        for (const TSpoken& L : Spoken)
            Table += QStringLiteral("%1\t%2\t%3\n").arg(L.Start, 0, 'f', 6).arg(L.End, 0, 'f', 6).arg(L.Text);
        if (!TestUtil::WriteFile(Lines, Table.toUtf8()))
            return {};
    }
    for (const QString& Line : QString::fromUtf8(TestUtil::ReadFile(Lines)).split('\n', Qt::SkipEmptyParts)) {
        const QStringList Fields = Line.split('\t');
        Film.Lines.push_back({Fields[0].toDouble(), Fields[1].toDouble(), Fields[2]});
    }
    return Film;
}

// A film of the same kind whose sound is a tone over pink noise: nobody speaks.
QString ToneFilm() {
    const QString Path = MediaDir() + QStringLiteral("/tone_and_noise_75s.mp4");
    QLockFile Lock(Path + QStringLiteral(".lock"));
    Lock.lock();
    const QString Part = Path + QStringLiteral(".part.mp4");
    if (!QFileInfo::exists(Path) &&
        (TestUtil::RunProgram(QStringLiteral("ffmpeg"),
                              {"-y", "-v", "error", "-f", "lavfi", "-i",
                               "testsrc2=size=160x120:rate=10:duration=75", "-f", "lavfi", "-i",
                               "sine=f=440:r=22050:d=75", "-f", "lavfi", "-i",
                               "anoisesrc=a=0.1:r=22050:c=pink:d=75", "-filter_complex",
                               "[1][2]amix=inputs=2", "-c:v", "mpeg4", "-c:a", "aac", Part}) != 0 ||
         !QFile::rename(Part, Path)))
        return {};
    return Path;
}

struct TToolRun {
    int Code = -1;
    QByteArray Output;
    double Offset = NAN, Ratio = NAN, Confidence = NAN;
};

TToolRun Sync(const QStringList& Args) {
    TToolRun Run;
    Run.Code = TestUtil::RunProgram(QStringLiteral(ZORVI_SUBTITLES_TOOL),
                                    QStringList{"sync"} + Args, &Run.Output);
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
    ASSERT_EQ(DetectSpeech(Film.Path, Speech, Error, [&](double F) {
                  Progress.push_back(F);
                  return true;
              }),
              TSpeechResult::Done)
        << Error.toStdString();
    EXPECT_NEAR(Speech.Duration(), 75.0, 0.1);
    ASSERT_FALSE(Progress.empty());
    EXPECT_TRUE(std::is_sorted(Progress.begin(), Progress.end()));
    EXPECT_EQ(Progress.back(), 1.0);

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
        if (PauseFrom < Start - 0.2) {
            QuietSteps += int((Start - 0.2 - PauseFrom) / TSpeechSignal::StepSeconds);
            WronglyVoiced += Voiced(PauseFrom, Start - 0.2);
        }
    }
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
        EXPECT_TRUE(Speech.Voice.empty());
    }
}

// Subtitles of another release: later by 3.2 s, or timed for 25 frames per second while
// the film runs at 23.976 and 1.8 s early. The tool finds the ratio and the offset that
// put them back and writes them there.
TEST(SyncToolTest, PutsShiftedAndRescaledSubtitlesBack) {
    const TSpokenFilm Film = SpokenFilm();
    ASSERT_FALSE(Film.Lines.empty());
    struct TCase {
        double Scale, Shift; // how the release's times differ from the film's
        double Ratio;        // the ratio that undoes the scale
    } Cases[] = {{1.0, 3.2, 1.0}, {23.976 / 25.0, -1.8, 25.0 / 23.976}};
    for (const TCase& C : Cases) {
        QTemporaryDir Dir;
        const QString Input = Dir.filePath(QStringLiteral("release.srt"));
        const QString Output = Dir.filePath(QStringLiteral("matched.srt"));
        ASSERT_TRUE(TestUtil::WriteFile(Input, SubRip(Film.Lines, C.Scale, C.Shift)));
        const TToolRun Run = Sync({Film.Path, Input, Output});
        ASSERT_EQ(Run.Code, 0) << Run.Output.constData();
        EXPECT_NEAR(Run.Ratio, C.Ratio, 1e-6);
        EXPECT_NEAR(Run.Offset, -C.Shift * C.Ratio, 0.1);
        EXPECT_GE(Run.Confidence, MinTrustedConfidence);

        TFilmCaptionList Written;
        ASSERT_TRUE(Written.LoadFromFile(Output, false, 25.0));
        ASSERT_EQ(Written.Count(), int(Film.Lines.size()));
        for (int I = 0; I < Written.Count(); ++I) {
            EXPECT_NEAR(Written.Items(I)->FStartTime, Film.Lines[size_t(I)].Start, 0.6) << I;
            EXPECT_EQ(Written.Items(I)->FText, Film.Lines[size_t(I)].Text);
        }
        // The list the player keeps in memory lines up to a frame.
        TFilmCaptionList Loaded;
        ASSERT_TRUE(Loaded.LoadFromFile(Input, false, 25.0));
        ASSERT_TRUE(ApplyCaptionMatch(Loaded, Run.Ratio, Run.Offset));
        for (int I = 0; I < Loaded.Count(); ++I)
            EXPECT_NEAR(Loaded.Items(I)->FStartTime, Film.Lines[size_t(I)].Start, 0.04) << I;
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
    for (const QStringList& Args : {QStringList{Tone, Clock}, QStringList{Tone, Clock, Output}}) {
        const TToolRun Run = Sync(Args);
        EXPECT_EQ(Run.Code, 2) << Run.Output.constData();
        EXPECT_LT(Run.Confidence, MinTrustedConfidence);
        EXPECT_TRUE(Run.Output.contains("too low")) << Run.Output.constData();
        EXPECT_EQ(TestUtil::ReadFile(Clock), Lines);
        EXPECT_FALSE(QFileInfo::exists(Output));
    }
}

} // namespace

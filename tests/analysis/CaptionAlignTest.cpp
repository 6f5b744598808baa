// Matching subtitle starts to a speech signal, on synthetic films: phrases made of words
// with short gaps, subtitles for most phrases (a little late or early, as people time
// them), a few phrases without subtitles and a few false detections.
#include "subtitles/CaptionAlign.h"
#include "subtitles/TextCaptionList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr double Step = 0.01;

struct TSyntheticFilm {
    std::vector<uint8_t> Speech; // one flag per step
    std::vector<double> Starts;  // film time of each subtitled phrase
};

void Mark(std::vector<uint8_t>& Speech, double From, double To) {
    for (auto I = size_t(From / Step); I < size_t(To / Step) && I < Speech.size(); ++I)
        Speech[I] = 1;
}

TSyntheticFilm MakeFilm(unsigned Seed, double Seconds) {
    std::mt19937 Random(Seed);
    auto Uniform = [&](double A, double B) {
        return std::uniform_real_distribution<>(A, B)(Random);
    };
    TSyntheticFilm Film;
    Film.Speech.assign(size_t(Seconds / Step), 0);
    for (double T = Uniform(1.0, 4.0); T < Seconds - 5.0;) {
        const double PhraseEnd = T + Uniform(0.8, 3.5);
        for (double W = T; W < PhraseEnd;) { // words
            const double WordEnd = W + Uniform(0.15, 0.6);
            Mark(Film.Speech, W, WordEnd);
            W = WordEnd + Uniform(0.03, 0.2);
        }
        if (Uniform(0.0, 1.0) < 0.85)
            Film.Starts.push_back(T + std::normal_distribution<>(0.0, 0.03)(Random));
        T = PhraseEnd + Uniform(0.4, 4.0);
    }
    for (int I = 0; I < int(Seconds / 60.0); ++I) { // a door, a cough
        const double T = Uniform(0.0, Seconds - 1.0);
        Mark(Film.Speech, T, T + 0.15);
    }
    return Film;
}

// Subtitle times that the match Ratio, Offset puts back on Film's phrases.
std::vector<double> Distorted(const std::vector<double>& Starts, double Ratio, double Offset) {
    std::vector<double> Result;
    for (double T : Starts)
        Result.push_back((T - Offset) / Ratio);
    return Result;
}

class CaptionAlignRatioTest : public testing::TestWithParam<int> {};

// Every ratio with its own offset, some of them moving the first subtitles before zero;
// a stray line at 65535 hours (how the clock form reads "-1:00:00") is among them.
TEST_P(CaptionAlignRatioTest, FindsRatioAndOffset) {
    const int R = GetParam();
    const double Ratio = CaptionRatios[R];
    const double Offset = (R % 2 ? -1.0 : 1.0) * (0.7 + 2.9 * R);
    const TSyntheticFilm Film = MakeFilm(100 + unsigned(R), 900.0);
    std::vector<double> Release = Distorted(Film.Starts, Ratio, Offset);
    Release.insert(Release.begin() + 3, 65535.0 * 3600.0);
    const TCaptionMatch Match = MatchCaptionsToSpeech(Release, Film.Speech, Step);
    EXPECT_DOUBLE_EQ(Match.Ratio, Ratio);
    EXPECT_NEAR(Match.Offset, Offset, 0.05);
    EXPECT_TRUE(Match.Trusted()) << Match.Confidence;
}

INSTANTIATE_TEST_SUITE_P(AllRatios, CaptionAlignRatioTest, testing::Range(0, 9));

// The subtitles' spans on screen: each phrase from its start for 0.8 to 3 s.
std::vector<TCaptionSpan> Spans(const std::vector<double>& Starts, unsigned Seed) {
    std::mt19937 Random(Seed);
    std::vector<TCaptionSpan> Result;
    for (double T : Starts)
        Result.push_back({T, T + std::uniform_real_distribution<>(0.8, 3.0)(Random)});
    return Result;
}

// Releases the table does not foresee: another frame-rate pair, a scene cut out, a scene
// put in. The ratio is found beside the table's, and each part of the film gets its own
// offset, with the subtitles around the change put where they belong.
TEST(CaptionAlignTest, FindsRatiosBesideTheTableAndPartsOfCutFilms) {
    const TSyntheticFilm Film = MakeFilm(21, 1200.0);
    struct TCase {
        const char* Name;
        double Ratio;
        std::vector<std::pair<double, double>> Parts; // film time from which, offset
    } Cases[] = {
        {"29.97 to 25", 29.97 / 25.0, {{0.0, 3.3}}},
        {"scene cut", 1.0, {{0.0, 1.5}, {360.0, -3.5}}},
        {"scene put in", 24.0 / 25.0, {{0.0, -20.0}, {700.0, -8.0}}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<double> Release;
        std::vector<double> Truth;
        for (double T : Film.Starts) {
            double Offset = C.Parts.front().second;
            for (const auto& [From, PartOffset] : C.Parts)
                if (T >= From)
                    Offset = PartOffset;
            Release.push_back((T - Offset) / C.Ratio);
            Truth.push_back(T);
        }
        const TCaptionMatch Match = MatchCaptionsToSpeech(Spans(Release, 3), Film.Speech, Step);
        EXPECT_TRUE(Match.Trusted()) << Match.Confidence;
        EXPECT_NEAR(Match.Ratio, C.Ratio, 2e-4);
        EXPECT_EQ(Match.Parts.size(), C.Parts.size());
        int Off = 0;
        for (size_t I = 0; I < Release.size(); ++I)
            Off += std::fabs(Match.Map(Release[I]) - Truth[I]) > 0.1;
        // Only next to a change may a subtitle go with the other part.
        EXPECT_LE(Off, 2) << "subtitles more than 0.1 s off";
        // Undone, every subtitle is back where it was.
        const TCaptionMatch Back = Match.Inverse();
        for (size_t I = 0; I < Release.size(); ++I)
            EXPECT_NEAR(Back.Map(Match.Map(Release[I])), Release[I], 1e-6) << I;
    }
}

TEST(CaptionAlignTest, NamesTheFrameRatesOfARatio) {
    struct TCase {
        double Ratio;
        bool Found;
        double From, To;
    } Cases[] = {{25.0 / 23.976, true, 25.0, 23.976}, {23.976 / 25.0, true, 23.976, 25.0},
                 {24.0 / 23.976, true, 24.0, 23.976}, {29.97 / 25.0, true, 29.97, 25.0},
                 {1.0123, false, 0.0, 0.0}};
    for (const TCase& C : Cases) {
        double From = 0.0, To = 0.0;
        EXPECT_EQ(CaptionRatePair(C.Ratio, From, To), C.Found) << C.Ratio;
        if (C.Found) {
            EXPECT_EQ(From, C.From);
            EXPECT_EQ(To, C.To);
        }
    }
}

TEST(CaptionAlignTest, NothingToMatchGivesNoConfidence) {
    const TSyntheticFilm Film = MakeFilm(7, 600.0);
    const TSyntheticFilm Other = MakeFilm(8, 600.0);
    struct TCase {
        const char* Name;
        std::vector<double> Starts;
        std::vector<uint8_t> Speech;
    } Cases[] = {
        {"silent film", Film.Starts, std::vector<uint8_t>(Film.Speech.size(), 0)},
        {"speech throughout", Film.Starts, std::vector<uint8_t>(Film.Speech.size(), 1)},
        {"no subtitles", {}, Film.Speech},
        {"subtitles of another film", Other.Starts, Film.Speech},
    };
    for (const TCase& C : Cases) {
        const TCaptionMatch Match = MatchCaptionsToSpeech(C.Starts, C.Speech, Step);
        EXPECT_FALSE(Match.Trusted()) << C.Name << ": " << Match.Confidence;
    }
}

// The list's search continues from the entry it last settled on; after a match has moved
// the entries by different amounts it must start over.
TEST(CaptionAlignTest, MapTimesMapsEveryStartAndRestartsTheSearch) {
    TFilmCaptionList List;
    for (double T : {10.0, 20.0, 30.0}) {
        TFilmCaptionData E(QStringLiteral("at %1").arg(T), T);
        List.InsertCopy(List.Count(), &E);
    }
    ASSERT_TRUE(List.FindCaption(31.0));
    ASSERT_TRUE(List.MapTimes(2.0, -1.5));
    EXPECT_EQ(CaptionStarts(List), (std::vector<double>{18.5, 38.5, 58.5}));
    const TFilmCaptionData* Shown = List.FindCaption(39.0);
    ASSERT_TRUE(Shown);
    EXPECT_EQ(Shown->FText, QStringLiteral("at 20"));

    List.Lock(); // busy throughout: nothing moves
    EXPECT_FALSE(List.MapTimes(1.0, 5.0));
    List.Unlock();
    EXPECT_EQ(CaptionStarts(List), (std::vector<double>{18.5, 38.5, 58.5}));
}

} // namespace

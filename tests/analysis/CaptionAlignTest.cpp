// Matching subtitle starts to a speech signal, on synthetic films: phrases made of words
// with short gaps, subtitles for most phrases (a little late or early, as people time
// them), a few phrases without subtitles and a few false detections.
#include "subtitles/CaptionAlign.h"
#include "subtitles/TextCaptionList.h"

#include <gtest/gtest.h>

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

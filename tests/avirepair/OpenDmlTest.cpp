// Films of several RIFF parts (OpenDML: "AVI " then "AVIX" parts, super indexes "indx" in
// the stream headers and standard indexes "ix##" in every part), written from a clip made
// by ffmpeg with a tiny part size. The in-place repair cannot rebuild their indexes: such
// a film, whole or damaged the ways downloads are, is refused and left byte for byte as
// it was, however its first part looks. One whose later parts are all lost is repaired
// as a plain AVI.
#include "AviTestFiles.h"

#include "support/TestUtil.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace AviTest;

namespace {

constexpr qint64 PartLimit = 40000;

// The packets ffprobe reads of each stream, in stream order.
std::vector<int> ProbePackets(const QString& Path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_entries",
                                        "stream=nb_read_packets", "-of", "csv=p=0", Path});
    std::vector<int> counts;
    if (!p.waitForFinished(30000))
        return counts;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            counts.push_back(line.trimmed().toInt());
    return counts;
}

class OpenDmlTest : public testing::Test {
protected:
    void SetUp() override {
        const QString source = Clip(QStringLiteral("mpeg4"));
        ASSERT_FALSE(source.isEmpty()) << "ffmpeg could not make the clip";
        Clip_ = TestUtil::ReadFile(source);
        Film = OpenDml(Clip_, PartLimit);
        ASSERT_FALSE(Film.isEmpty());
        FilmParts = Parts(Film);
    }

    QTemporaryDir Dir;
    QByteArray Clip_, Film;
    std::vector<TPart> FilmParts;
};

// The written film is what OpenDML players read: every part is found and every chunk of
// the clip plays from it.
TEST_F(OpenDmlTest, WrittenFilmPlaysWhole) {
    ASSERT_GE(FilmParts.size(), 3u);
    EXPECT_EQ(FilmParts[0].Type, QByteArray("AVI "));
    for (size_t k = 1; k < FilmParts.size(); ++k)
        EXPECT_EQ(FilmParts[k].Type, QByteArray("AVIX"));
    const QString path = Dir.filePath("odml.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, Film));
    const TLayout clip = Parse(Clip_);
    std::vector<int> expected(2, 0);
    for (const TChunk& c : clip.Chunks)
        ++expected[c.Id.at(1) == '0' ? 0 : 1];
    EXPECT_EQ(ProbePackets(path), expected);
    EXPECT_EQ(ProbeErrors(path), "");
}

struct TDamage {
    const char* Name;
    std::function<void(QByteArray&, const std::vector<TPart>&)> Apply;
};

class OpenDmlRefused : public OpenDmlTest, public testing::WithParamInterface<TDamage> {};

TEST_P(OpenDmlRefused, LeavesTheFileAsItWas) {
    QByteArray damaged = Film;
    GetParam().Apply(damaged, FilmParts);
    const QString path = Dir.filePath("odml.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, damaged));
    for (bool yes : {false, true}) {
        const TRun run = Repair(path, TAviFixOptions(), yes);
        EXPECT_FALSE(run.Result);
        EXPECT_TRUE(run.Log.join('\n').contains("więcej niż jedną część RIFF"))
            << run.Log.join('\n').toStdString();
        EXPECT_TRUE(run.Questions.isEmpty());
        EXPECT_TRUE(TestUtil::ReadFile(path) == damaged) << "the file was changed";
        EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(path)));
    }
}

// Zeros over Count bytes from At.
void Zero(QByteArray& F, qint64 At, qint64 Count) { F.replace(At, Count, QByteArray(Count, '\0')); }

// The middle chunk of part K's film data.
const TChunk& Middle(const std::vector<TPart>& P, size_t K) {
    return P[K].Chunks[P[K].Chunks.size() / 2];
}

INSTANTIATE_TEST_SUITE_P(
    Films, OpenDmlRefused,
    testing::Values(
        TDamage{"AsWritten", [](QByteArray&, const std::vector<TPart>&) {}},
        TDamage{"IndexesLost",
                [](QByteArray& F, const std::vector<TPart>& P) {
                    for (const TPart& part : P)
                        for (const TChunk& c : part.Chunks)
                            if (c.Id.startsWith("ix"))
                                Zero(F, c.Pos, 8 + c.Size);
                    const qint64 idx1 = F.indexOf("idx1", P[0].Chunks.back().Pos);
                    Zero(F, idx1, F.size() > idx1 ? qint64(8 + Le32(F, idx1 + 4)) : 0);
                    for (qint64 i = F.indexOf("indx"); i >= 0 && i < P[0].Chunks[0].Pos;
                         i = F.indexOf("indx", i + 4))
                        Zero(F, i + 8, Le32(F, i + 4));
                }},
        TDamage{"HolesInEveryPart",
                [](QByteArray& F, const std::vector<TPart>& P) {
                    for (size_t k = 0; k < P.size(); ++k)
                        Zero(F, Middle(P, k).Pos + 3, 1500);
                }},
        TDamage{"CutInsideAvix",
                [](QByteArray& F, const std::vector<TPart>& P) {
                    F.truncate(Middle(P, 2).Pos + 8 + Middle(P, 2).Size / 2);
                }},
        TDamage{"FirstRiffSizeLost", [](QByteArray& F, const std::vector<TPart>&) { PutLe32(F, 4, 0); }},
        TDamage{"FirstRiffSizeLostAndCut",
                [](QByteArray& F, const std::vector<TPart>& P) {
                    PutLe32(F, 4, 0xFFFFFFFFu);
                    F.truncate(Middle(P, 1).Pos + 8 + Middle(P, 1).Size / 2);
                }},
        TDamage{"SecondPartHeaderLost",
                [](QByteArray& F, const std::vector<TPart>& P) { Zero(F, P[1].Pos, 24); }},
        TDamage{"FirstIndexAndSecondPartHeaderLost",
                [](QByteArray& F, const std::vector<TPart>& P) {
                    const qint64 idx1 = F.indexOf("idx1", P[0].Chunks.back().Pos);
                    Zero(F, idx1, P[1].Pos + 24 - idx1);
                }}),
    [](const auto& I) { return std::string(I.param.Name); });

// A film whose later parts are all lost, at the end of its first part or inside it, is
// repaired as a plain AVI: the headers count what is left (stream lengths, the OpenDML
// total), the super indexes become JUNK, and ffprobe reads every whole chunk cleanly.
struct TLoss {
    const char* Name;
    bool InsideFirstPart;  // cut in the middle of a chunk of the first part, else behind it
};

class LaterPartsLost : public OpenDmlTest, public testing::WithParamInterface<TLoss> {};

TEST_P(LaterPartsLost, RepairedAsPlainAvi) {
    const std::vector<TChunk>& first = FilmParts[0].Chunks;
    const TChunk& cutIn = first[first.size() / 2];
    const qint64 cut = GetParam().InsideFirstPart ? cutIn.Pos + 8 + cutIn.Size / 2
                                                  : FilmParts[1].Pos;
    const QString path = Dir.filePath("odml.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, Film.left(cut)));
    const TRun run = Repair(path, TAviFixOptions(), true);
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    EXPECT_EQ(run.Questions.size(), GetParam().InsideFirstPart ? 1 : 0);

    std::vector<int> kept(2, 0);
    for (const TChunk& c : first)
        if (!c.Id.startsWith("ix") && c.Pos + 8 + qint64(c.Size) <= cut)
            ++kept[c.Id.at(1) == '0' ? 0 : 1];
    EXPECT_EQ(ProbePackets(path), kept);
    EXPECT_EQ(ProbeErrors(path), "");
    const QByteArray after = TestUtil::ReadFile(path);
    EXPECT_EQ(Parts(after).size(), 1u);
    const TLayout layout = Parse(after);
    EXPECT_EQ(Le32(after, layout.StrhPos[0] + 32), quint32(kept[0])) << "video length";
    EXPECT_EQ(Le32(after, layout.TotalFramesPos), quint32(kept[0]));
    const qint64 dmlh = after.indexOf("dmlh");
    ASSERT_GT(dmlh, 0);
    EXPECT_EQ(Le32(after, dmlh + 8), quint32(kept[0])) << "OpenDML total frames";
    for (qint64 i = Film.indexOf("indx"); i >= 0 && i < first[0].Pos; i = Film.indexOf("indx", i + 4))
        EXPECT_EQ(after.mid(i, 4), QByteArray("JUNK"));
    const std::vector<double> durations = ProbeStreamDurations(path);
    ASSERT_FALSE(durations.empty());
    EXPECT_NEAR(durations[0], kept[0] / 25.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Films, LaterPartsLost,
                         testing::Values(TLoss{"AtFirstPartEnd", false},
                                         TLoss{"InsideFirstPart", true}),
                         [](const auto& I) { return std::string(I.param.Name); });

} // namespace

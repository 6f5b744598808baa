// A repaired film repaired again: the second repair must find the film as the first left
// it. It changes no byte, asks nothing, gives back no header and meets no damage the
// first repair did not meet (the damaged stretches stay in the film data, outside the
// index). Films made by ffmpeg and damaged in code, with the options that change what a
// repair keeps; a lying size of the film data makes the walk look past its end.
#include "AviTestFiles.h"

#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace AviTest;

namespace {

struct TAgainCase {
    const char* Name;
    // Damages the film (as ffmpeg wrote it, with its layout).
    std::function<void(QByteArray& File, const TLayout& L)> Damage;
    bool KeepDamaged = false;    // SkipCorruptedFrames off
    bool KeySearch = false;      // SearchForVideoKeyFrame
    bool AnswerYes = false;      // accept a film cut off in its film data
};

int CountDamages(const QStringList& Log) {
    int n = 0;
    for (const QString& line : Log)
        n += line.startsWith(QStringLiteral("Znaleziono uszkodzoną ramkę"));
    return n;
}

// Zeros over Length bytes at Count places spread over the film data.
void Holes(QByteArray& F, const TLayout& L, int Count, qint64 Length) {
    const qint64 from = L.Chunks.front().Pos, length = L.MoviEnd - from;
    for (int i = 0; i < Count; ++i)
        F.replace(from + length * (2 * i + 1) / (2 * Count + 1), Length, QByteArray(Length, '\0'));
}

// The size field of chunk I grows by Delta (the old index keeps the right size).
void Grow(QByteArray& F, const TLayout& L, size_t I, qint64 Delta) {
    PutLe32(F, L.Chunks[I].Pos + 4, quint32(L.Chunks[I].Size + Delta));
}

// The film data's size field says it ends Short bytes before the chunk I begins, and the
// old index is gone: the walk must find the rest of the film behind the declared end.
void LyingFilmSize(QByteArray& F, const TLayout& L, size_t I, qint64 Short) {
    F.truncate(L.MoviEnd);
    PutLe32(F, L.MoviPos - 4, quint32(L.Chunks[I].Pos - Short - L.MoviPos));
}

const TAgainCase Cases[] = {
    {"HolesOfZerosWithIndex", [](QByteArray& F, const TLayout& L) { Holes(F, L, 5, 3000); }},
    {"HolesOfZerosWithoutIndex",
     [](QByteArray& F, const TLayout& L) {
         F.truncate(L.MoviEnd);
         Holes(F, L, 5, 3000);
     }},
    {"HolesOfZerosKeySearch", [](QByteArray& F, const TLayout& L) { Holes(F, L, 5, 3000); }, false, true},
    {"HolesOfZerosKeptDamaged", [](QByteArray& F, const TLayout& L) { Holes(F, L, 5, 3000); }, true},
    // A size that reaches a few bytes into the header of the next chunk, which the old
    // index names in its place; and one that reaches over the next chunk whole.
    {"SizeIntoTheNextHeader", [](QByteArray& F, const TLayout& L) { Grow(F, L, 20, 4); }},
    {"SizeOverTheNextChunk",
     [](QByteArray& F, const TLayout& L) { Grow(F, L, 20, 8 + L.Chunks[21].Size + 8); }, true},
    // Garbage over a whole chunk and the header behind it, the index naming both.
    {"GarbageOverAChunkAndTheNextHeader",
     [](QByteArray& F, const TLayout& L) {
         F.replace(L.Chunks[30].Pos, qint64(L.Chunks[31].Pos - L.Chunks[30].Pos) + 8,
                   QByteArray(int(L.Chunks[31].Pos - L.Chunks[30].Pos) + 8, '\x5A'));
     },
     false, true},
    // The film data claims to end inside a chunk whose size is damaged too: judged by
    // the declared end it is damage, by the real end it is not.
    {"LyingFilmSizeOverADamagedChunk",
     [](QByteArray& F, const TLayout& L) {
         LyingFilmSize(F, L, 41, -6);
         Grow(F, L, 40, 2);
     },
     false, true},
    {"LyingFilmSizeInsideAChunk",
     [](QByteArray& F, const TLayout& L) { LyingFilmSize(F, L, 41, -10); }},
    // Cut off inside the film data, accepted as far as it is whole.
    {"CutOffAccepted",
     [](QByteArray& F, const TLayout& L) { F.truncate(L.Chunks[60].Pos + 9); }, false, false, true},
};

class RepairAgain : public testing::TestWithParam<TAgainCase> {};

TEST_P(RepairAgain, FindsTheFilmAsTheFirstRepairLeftIt) {
    const TAgainCase& c = GetParam();
    const QString source = Clip(QStringLiteral("mpeg4"));
    ASSERT_FALSE(source.isEmpty()) << "ffmpeg could not make the clip";
    QByteArray film = TestUtil::ReadFile(source);
    const TLayout layout = Parse(film);
    ASSERT_GT(layout.Chunks.size(), 70u);
    c.Damage(film, layout);
    QTemporaryDir dir;
    const QString path = dir.filePath("film.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, film));
    TAviFixOptions options;
    options.VideoAntyFreeze = false;
    options.SkipCorruptedFrames = !c.KeepDamaged;
    options.SearchForVideoKeyFrame = c.KeySearch;

    const TRun first = Repair(path, options, c.AnswerYes);
    ASSERT_TRUE(first.Result) << first.Log.join('\n').toStdString();
    const QByteArray repaired = TestUtil::ReadFile(path);
    ASSERT_FALSE(repaired == film) << "the damage was not repaired";
    EXPECT_EQ(ProbeErrors(path), "");

    const TRun second = Repair(path, options, c.AnswerYes);
    ASSERT_TRUE(second.Result) << second.Log.join('\n').toStdString();
    EXPECT_TRUE(TestUtil::ReadFile(path) == repaired)
        << "the second repair changed the file: " << first.Entries.size() << " entries, then "
        << second.Entries.size() << "\nfirst:\n" << first.Log.join('\n').toStdString()
        << "\nsecond:\n" << second.Log.join('\n').toStdString();
    EXPECT_TRUE(second.Questions.isEmpty()) << second.Questions.join('\n').toStdString();
    EXPECT_LE(CountDamages(second.Log), CountDamages(first.Log)) << second.Log.join('\n').toStdString();
    for (const QString& line : second.Log)
        EXPECT_FALSE(line.startsWith(QStringLiteral("Odtworzono uszkodzony nagłówek"))) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Damages, RepairAgain, testing::ValuesIn(Cases),
                         [](const auto& I) { return std::string(I.param.Name); });

} // namespace

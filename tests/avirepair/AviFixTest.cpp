// The repair engine on clips made by ffmpeg and damaged in code. Each repair is checked
// against the chunks the clip really has: the new idx1 must list exactly the chunks kept,
// in file order, with the key-frame flags of the rule, and ffprobe must read the file
// through it.
#include "AviTestFiles.h"

#include "support/TestUtil.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace AviTest;

namespace {

bool IsVideo(const TChunk& C) { return C.Id.at(2) == 'd'; }

// The flags the repair must give each chunk of an unmodified clip: ffmpeg's own, whether
// the file is interleaved or not. Audio is always a key frame; video frames are judged by
// their picture type (MPEG-4 part 2 by the VOP header, MS MPEG-4 by its first bits); an
// empty chunk is a dropped frame, no key frame.
std::vector<quint32> ExpectedFlags(const TLayout& L) {
    std::vector<quint32> flags;
    for (size_t i = 0; i < L.Chunks.size(); ++i) {
        const TChunk& c = L.Chunks[i];
        if (c.Size == 0)
            flags.push_back(0);
        else if (!IsVideo(c))
            flags.push_back(16);
        else
            flags.push_back(L.Idx1.at(i).Flags & 16);
    }
    return flags;
}

std::vector<int> AllBut(const TLayout& L, const std::set<int>& Dropped) {
    std::vector<int> kept;
    for (int i = 0; i < int(L.Chunks.size()); ++i)
        if (!Dropped.count(i))
            kept.push_back(i);
    return kept;
}

std::vector<quint32> Pick(const std::vector<quint32>& All, const std::vector<int>& Kept) {
    std::vector<quint32> r;
    for (int i : Kept)
        r.push_back(All[size_t(i)]);
    return r;
}

// The n-th video chunk with data that is not a key frame, counted from the start.
int VideoPFrame(const TLayout& L, int N) {
    for (size_t i = 0; i < L.Chunks.size(); ++i)
        if (IsVideo(L.Chunks[i]) && L.Chunks[i].Size > 0 && !(L.Idx1.at(i).Flags & 16) && N-- == 0)
            return int(i);
    return -1;
}

TAviFixOptions NoTestDecoding() {
    TAviFixOptions o;
    o.VideoAntyFreeze = false;
    return o;
}

class AviFixTest : public testing::Test {
protected:
    QTemporaryDir Dir;

    QString Prepare(const QString& Codec, const std::function<void(QByteArray&, TLayout&)>& Damage = {},
                    bool Audio = true) {
        const QString source = Clip(Codec, Audio);
        EXPECT_FALSE(source.isEmpty());
        Original = TestUtil::ReadFile(source);
        Layout = Parse(Original);
        EXPECT_EQ(Layout.Chunks.size(), Layout.Idx1.size());
        QByteArray damaged = Original;
        if (Damage)
            Damage(damaged, Layout);
        const QString path = Dir.filePath("film.avi");
        TestUtil::WriteFile(path, damaged);
        Before = damaged;
        return path;
    }

    // The file after a repair: everything before the film data's end (FilmEnd, the
    // declared end unless given) as before except the 32-bit header Fields given
    // (position -> value), then the new index and nothing else.
    void ExpectIndex(const QString& Path, const std::vector<TRecord>& Expected,
                     qint64 FilmEnd = -1, const std::map<qint64, quint32>& Fields = {}) {
        if (FilmEnd < 0)
            FilmEnd = Layout.MoviEnd;
        const QByteArray after = TestUtil::ReadFile(Path);
        ASSERT_GE(after.size(), FilmEnd + 8);
        QByteArray head = Before.left(qMin<qint64>(FilmEnd, Before.size()));
        // The RIFF form always ends with the new index.
        PutLe32(head, 4, quint32(after.size() - 8));
        for (const auto& [pos, value] : Fields)
            PutLe32(head, pos, value);
        EXPECT_TRUE(after.left(qMin<qint64>(FilmEnd, Before.size())) == head)
            << "the film data or its headers differ";
        EXPECT_EQ(after.mid(FilmEnd, 4), QByteArray("idx1"));
        EXPECT_EQ(after.size(), FilmEnd + 8 + qint64(Le32(after, FilmEnd + 4)));
        // The empty entries that keep picture and sound in step (checked by the sync
        // table) stand right before the chunk they point at: they are left out here.
        std::vector<TRecord> records;
        for (qint64 r = FilmEnd + 8; r + 16 <= after.size(); r += 16) {
            const TRecord rec{after.mid(r, 4), Le32(after, r + 4), Le32(after, r + 8),
                              Le32(after, r + 12)};
            if (rec.Length == 0 && r + 32 <= after.size() && Le32(after, r + 24) == rec.Offset)
                continue;
            records.push_back(rec);
        }
        EXPECT_TRUE(records == Expected) << "records differ";
        for (size_t i = 0; i < qMin(records.size(), Expected.size()); ++i)
            if (!(records[i] == Expected[i])) {
                ADD_FAILURE() << "first difference at record " << i << ": "
                              << records[i].Id.constData() << " " << records[i].Flags << " "
                              << records[i].Offset << " " << records[i].Length << " expected "
                              << Expected[i].Id.constData() << " " << Expected[i].Flags << " "
                              << Expected[i].Offset << " " << Expected[i].Length;
                break;
            }
        EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(Path)));
    }

    void ExpectUnchanged(const QString& Path) {
        EXPECT_TRUE(TestUtil::ReadFile(Path) == Before) << "the file was changed";
        EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(Path)));
    }

    QByteArray Original, Before;
    TLayout Layout;
};

// --- Healthy files and the key-frame rule ----------------------------------------------

struct THealthyCase {
    const char* Codec;
    bool Interleaved;
};

class HealthyFile : public AviFixTest, public testing::WithParamInterface<THealthyCase> {};

TEST_P(HealthyFile, KeepsEveryChunkInOrderAndReplacesTheOldIndex) {
    const THealthyCase c = GetParam();
    const QString path = Prepare(c.Codec, [&](QByteArray& F, TLayout& L) {
        if (!c.Interleaved)
            PutLe32(F, L.AvihFlagsPos, Le32(F, L.AvihFlagsPos) & ~0x100u);
    });
    ASSERT_FALSE(Layout.Idx1.empty());
    const TRun run = Repair(path, TAviFixOptions());
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    const std::vector<int> all = AllBut(Layout, {});
    ExpectIndex(path, Records(Layout, all, ExpectedFlags(Layout)));
    EXPECT_EQ(ProbeErrors(path), "");
    EXPECT_EQ(run.OptionsAsked, 1);
    EXPECT_TRUE(run.Questions.isEmpty());
    const QStringList expectedLog{
        "Inicjalizacja dekompresora wideo pomyślna",
        c.Interleaved ? "Wykryto przeplot" : "Nie wykryto przeplotu",
        "Zakończono przeszukiwanie pliku",
        QStringLiteral(" - znalezione ramki: %1").arg(all.size()),
        " - nie pominięto żadnych ramek",
        " - brak zamrożonych ramek wideo",
        "Zakończono przeszukiwanie pliku"};
    EXPECT_EQ(run.Log, expectedLog);
}

INSTANTIATE_TEST_SUITE_P(Codecs, HealthyFile,
                         testing::Values(THealthyCase{"mpeg4", true}, THealthyCase{"mpeg4", false},
                                         THealthyCase{"msmpeg4", true},
                                         THealthyCase{"msmpeg4", false}));

TEST_F(AviFixTest, FileWithoutOldIndexGetsOne) {
    const QString path = Prepare("mpeg4", [](QByteArray& F, TLayout& L) { F.truncate(L.MoviEnd); });
    const TRun run = Repair(path, NoTestDecoding());
    ASSERT_TRUE(run.Result);
    const std::vector<int> all = AllBut(Layout, {});
    ExpectIndex(path, Records(Layout, all, ExpectedFlags(Layout)));
    EXPECT_EQ(ProbeErrors(path), "");
}

TEST_F(AviFixTest, RepairedFileIsNotWrittenAgain) {
    const QString path = Prepare("mpeg4");
    ASSERT_TRUE(Repair(path, NoTestDecoding()).Result);
    const QDateTime old(QDate(2001, 1, 20), QTime(19, 33, 48));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QByteArray before = TestUtil::ReadFile(path);
    EXPECT_TRUE(Repair(path, NoTestDecoding()).Result);
    EXPECT_EQ(QFileInfo(path).lastModified(), old);
    EXPECT_TRUE(TestUtil::ReadFile(path) == before);
}

// --- A file cut off inside its film data ---------------------------------------------

struct TCutCase {
    const char* Name;
    int Into;          // bytes of chunk K (a video frame) kept: < 12 cuts its header, more its data
    bool AnswerYes;
    bool TestDecoding;
};

class CutOffFile : public AviFixTest, public testing::WithParamInterface<TCutCase> {};

// Accepted, the file keeps its film data only as far as it is whole: the film data and
// the RIFF form end with the last chunk kept, the new index follows it, the partial chunk
// is gone, the frame counts match what is left, and a second repair finds nothing to do.
TEST_P(CutOffFile, AsksAndKeepsOnlyTheWholeChunksWhenAccepted) {
    const TCutCase c = GetParam();
    int k = 0;
    const QString path = Prepare("mpeg4", [&](QByteArray& F, TLayout& L) {
        k = int(L.Chunks.size()) / 2;
        while (!IsVideo(L.Chunks[size_t(k)]) || L.Chunks[size_t(k)].Size < 200)
            ++k;
        F.truncate(L.Chunks[size_t(k)].Pos + c.Into);
    });
    TAviFixOptions options;
    options.VideoAntyFreeze = c.TestDecoding;
    const TRun run = Repair(path, options, c.AnswerYes);
    ASSERT_EQ(run.Questions.size(), 1);
    // Case A whether the cut is in chunk K's header or in its data: K whole chunks were
    // read before it, and every one of them is kept.
    std::set<int> dropped;
    for (int i = k; i < int(Layout.Chunks.size()); ++i)
        dropped.insert(i);
    EXPECT_TRUE(run.Log.contains(QStringLiteral("Błąd odczytu ramki nr %1Dane niekompletne.").arg(k)));
    EXPECT_EQ(run.Questions.first(),
              QStringLiteral("Zastanów się|(A) Błąd podczas odczytu ramki nr %1Dane "
                             "niekompletne.\rCzy kontynuować?").arg(k));
    EXPECT_FALSE(run.Log.contains("Pominięto ramkę"));
    EXPECT_FALSE(run.Log.contains(" - nie pominięto żadnych ramek"));
    if (!c.AnswerYes) {
        EXPECT_FALSE(run.Result);
        ExpectUnchanged(path);
        return;
    }
    ASSERT_TRUE(run.Result);
    const std::vector<int> kept = AllBut(Layout, dropped);
    const qint64 filmEnd = Layout.Chunks[size_t(kept.back() + 1)].Pos;
    const quint32 frames = quint32(std::count_if(kept.begin(), kept.end(), [&](int i) {
        return IsVideo(Layout.Chunks[size_t(i)]);
    }));
    const QByteArray after = TestUtil::ReadFile(path);
    ASSERT_EQ(Layout.StrhPos.size(), 2u);
    const qint64 soundLengthPos = Layout.StrhPos[1] + 32;
    EXPECT_LT(Le32(after, soundLengthPos), Le32(Before, soundLengthPos));
    ExpectIndex(path, Records(Layout, kept, Pick(ExpectedFlags(Layout), kept)),
                filmEnd,
                {{4, quint32(filmEnd + 16 * kept.size())},
                 {Layout.MoviPos - 4, quint32(filmEnd - Layout.MoviPos)},
                 {Layout.TotalFramesPos, frames},
                 {Layout.StrhPos[0] + 32, frames},
                 {soundLengthPos, Le32(after, soundLengthPos)}});
    EXPECT_EQ(ProbeErrors(path), "");
    // Both streams last as long as the frames kept (25 per second).
    const std::vector<double> durations = ProbeStreamDurations(path);
    ASSERT_EQ(durations.size(), 2u);
    EXPECT_NEAR(durations[0], frames / 25.0, 0.001);
    EXPECT_NEAR(durations[1], frames / 25.0, 0.1);

    const TRun again = Repair(path, TAviFixOptions());
    EXPECT_TRUE(again.Result);
    EXPECT_TRUE(again.Questions.isEmpty()) << again.Questions.join('\n').toStdString();
    EXPECT_TRUE(again.Log.contains(" - nie pominięto żadnych ramek"));
    EXPECT_TRUE(again.Log.contains(" - brak zamrożonych ramek wideo"));
    EXPECT_TRUE(TestUtil::ReadFile(path) == after) << "the second repair changed the file";
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutOffFile,
                         testing::Values(TCutCase{"HeaderYes", 5, true, false},
                                         TCutCase{"HeaderNo", 5, false, false},
                                         TCutCase{"DataYes", 40, true, false},
                                         TCutCase{"DataYesTestDecoding", 40, true, true},
                                         TCutCase{"DataNo", 40, false, false}),
                         [](const auto& I) { return std::string(I.param.Name); });

// An old index that begins before the end the film-data list declares: the film data
// ends where that index begins, the new index takes its place and the list's size and
// the RIFF size are corrected; nothing is padded.
TEST_F(AviFixTest, OldIndexInsideTheDeclaredFilmDataIsReplaced) {
    const QString path = Prepare("mpeg4", [](QByteArray& F, TLayout& L) {
        PutLe32(F, L.MoviPos - 4, Le32(F, L.MoviPos - 4) + 4096);
    });
    const TRun run = Repair(path, NoTestDecoding());
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    const std::vector<int> all = AllBut(Layout, {});
    ExpectIndex(path, Records(Layout, all, ExpectedFlags(Layout)), Layout.MoviEnd,
                {{4, quint32(Layout.MoviEnd + 16 * all.size())},
                 {Layout.MoviPos - 4, quint32(Layout.MoviEnd - Layout.MoviPos)}});
    EXPECT_EQ(ProbeErrors(path), "");
}

// --- Damaged chunks inside the film data -----------------------------------------------

struct TDamageCase {
    const char* Name;
    int Kind;              // 0: the damaged chunk is a video P-frame, 1: the chunk after an audio chunk
    QByteArray NewId;      // replaces chunk J's identifier when not empty
    qint64 SizeChange;     // added to chunk J's size field
    bool SkipCorrupted;
};

class DamagedChunk : public AviFixTest, public testing::WithParamInterface<TDamageCase> {};

// A header that fails the checks at chunk H makes chunk H-1 the damaged one (its size
// led there). With a size too large by a few bytes H is the chunk behind J (whose header
// is then read 4 bytes late); otherwise H is J itself. The resynchronisation starts 8
// bytes behind the failing header and finds the next chunk behind it.
// The old index is gone as well (an intact one gives the damaged header back).
TEST_P(DamagedChunk, DropsTheChunkBeforeTheBadHeaderAndResynchronises) {
    const TDamageCase c = GetParam();
    int j = 0;
    const QString path = Prepare("mpeg4", [&](QByteArray& F, TLayout& L) {
        F.truncate(L.MoviEnd);
        j = VideoPFrame(L, 10);
        if (!c.NewId.isEmpty())
            F.replace(L.Chunks[size_t(j)].Pos, 4, c.NewId);
        PutLe32(F, L.Chunks[size_t(j)].Pos + 4, quint32(L.Chunks[size_t(j)].Size + c.SizeChange));
    });
    TAviFixOptions options = NoTestDecoding();
    options.SkipCorruptedFrames = c.SkipCorrupted;
    const TRun run = Repair(path, options);
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();

    const bool lateHeader = c.SizeChange > 0 && c.SizeChange < 100;
    // A valid header whose size runs past the film data is the damaged chunk itself.
    const bool ownSize = c.SizeChange >= 100;
    const int failing = lateHeader ? j + 1 : j;  // chunk whose header position fails
    const int damaged = ownSize ? j : failing - 1;
    std::set<int> dropped;
    if (lateHeader)
        dropped.insert(j + 1);                   // its header was never read in place
    else
        dropped.insert(j);                       // not a valid chunk
    if (c.SkipCorrupted)
        dropped.insert(damaged);
    std::vector<int> kept = AllBut(Layout, dropped);
    std::vector<TRecord> expected = Records(Layout, kept, Pick(ExpectedFlags(Layout), kept));
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i] == j)
            expected[i].Length = quint32(Layout.Chunks[size_t(j)].Size + c.SizeChange);
    ExpectIndex(path, expected);
    EXPECT_EQ(ProbeErrors(path), "");

    const QString kind = IsVideo(Layout.Chunks[size_t(damaged)]) ? "wideo" : "audio";
    EXPECT_TRUE(run.Log.contains(QStringLiteral("Znaleziono uszkodzoną ramkę %1 nr %2").arg(kind).arg(damaged + 1)))
        << run.Log.join('\n').toStdString();
    EXPECT_EQ(run.Log.contains(QStringLiteral("Pominięto ramkę nr %1").arg(damaged + 1)), c.SkipCorrupted);
    EXPECT_TRUE(run.Log.contains(" - ramki zawierające błędne informacje:1"));
    EXPECT_TRUE(run.Log.contains(c.SkipCorrupted ? QStringLiteral(" - pominięte ramki:1")
                                                 : QStringLiteral(" - nie pominięto żadnych ramek")));
    EXPECT_EQ(run.OptionsAsked, 2);  // at the start and at the damage
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedChunk,
    testing::Values(TDamageCase{"SizeFourTooLarge", 0, {}, 4, true},
                    TDamageCase{"SizeFourTooLargeKept", 0, {}, 4, false},
                    TDamageCase{"SizeBeyondFile", 0, {}, 0x7FFFFF00, true},
                    TDamageCase{"GarbageId", 0, QByteArray("\x01\x90zq", 4), 0, true},
                    TDamageCase{"GarbageIdKept", 0, QByteArray("\x01\x90zq", 4), 0, false},
                    TDamageCase{"StreamFour", 0, "04dc", 0, true},
                    TDamageCase{"LowerCaseKind", 0, "00DC", 0, true}),
    [](const auto& I) { return std::string(I.param.Name); });

// --- Key-frame searches ---------------------------------------------------------------

struct TSearchCase {
    const char* Name;
    bool Always;        // SearchForVideoKeyFrame, else ...IfCorruptedVideoFrame
    bool VideoDamaged;  // the chunk made too large is video, else audio
    bool Searches;
};

class KeyFrameSearch : public AviFixTest, public testing::WithParamInterface<TSearchCase> {};

TEST_P(KeyFrameSearch, DropsEverythingUpToTheNextVideoKeyFrame) {
    const TSearchCase c = GetParam();
    int j = 0;
    const QString path = Prepare("mpeg4", [&](QByteArray& F, TLayout& L) {
        j = VideoPFrame(L, 3);
        if (!c.VideoDamaged)
            while (IsVideo(L.Chunks[size_t(j)]))
                ++j;
        PutLe32(F, L.Chunks[size_t(j)].Pos + 4, L.Chunks[size_t(j)].Size + 4);
        // The old index names the wrong size too, so it cannot give the right one back.
        PutLe32(F, L.MoviEnd + 8 + 16 * j + 12, L.Chunks[size_t(j)].Size + 4);
    });
    TAviFixOptions options = NoTestDecoding();
    options.SearchForVideoKeyFrame = c.Always;
    options.SearchForVideoKeyFrameIfCorruptedVideoFrame = !c.Always;
    const TRun run = Repair(path, options);
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();

    // The chunk's size runs into the header of the next chunk, which the old index names
    // in its place: chunks never overlap, so the chunk itself is the damaged one, and the
    // next is found whole behind it.
    const std::vector<quint32> flags = ExpectedFlags(Layout);
    std::set<int> dropped{j};
    int searchDropped = 0;
    if (c.Searches)
        for (int i = j + 1; !(IsVideo(Layout.Chunks[size_t(i)]) && flags[size_t(i)] == 16); ++i) {
            dropped.insert(i);
            ++searchDropped;
        }
    const std::vector<int> kept = AllBut(Layout, dropped);
    ExpectIndex(path, Records(Layout, kept, Pick(flags, kept)));
    EXPECT_EQ(ProbeErrors(path), "");
    const QString start = c.Always ? "Przeszukiwanie pierwszej kluczowej ramki wideo"
                                   : "Przeszukiwanie pierwszej kluczowej ramki wideo (uszkodzona ramka wideo)";
    EXPECT_EQ(run.Log.contains(start), c.Searches);
    // The count covers the chunk dropped at the damage and those dropped by the search.
    const QString found = QStringLiteral("Znalezniono kluczową ramkę wideo (pominięto ramek: %1)").arg(1 + searchDropped);
    EXPECT_EQ(run.Log.contains(found), c.Searches) << run.Log.join('\n').toStdString();
    if (c.Searches)
        EXPECT_GT(searchDropped, 2);  // the clip's GOP leaves P-frames and sound to drop
}

INSTANTIATE_TEST_SUITE_P(Searches, KeyFrameSearch,
                         testing::Values(TSearchCase{"AlwaysAfterVideo", true, true, true},
                                         TSearchCase{"AlwaysAfterAudio", true, false, true},
                                         TSearchCase{"VideoOnlyAfterVideo", false, true, true},
                                         TSearchCase{"VideoOnlyAfterAudio", false, false, false}),
                         [](const auto& I) { return std::string(I.param.Name); });

// --- Test decoding --------------------------------------------------------------------

TEST_F(AviFixTest, UndecodableVideoFrameBecomesEmptyInItsPlace) {
    int j = 0;
    const QString path = Prepare("mpeg4", [&](QByteArray& F, TLayout& L) {
        j = VideoPFrame(L, 5);
        const TChunk& ch = L.Chunks[size_t(j)];
        // Keep the VOP start code, garble the rest of the frame.
        for (qint64 i = ch.Pos + 8 + 6; i < ch.Pos + 8 + ch.Size; ++i)
            F[i] = char(0xFF ^ (i * 37));
    });
    const TRun run = Repair(path, TAviFixOptions());
    ASSERT_TRUE(run.Result);
    const std::vector<int> all = AllBut(Layout, {});
    std::vector<TRecord> expected = Records(Layout, all, ExpectedFlags(Layout));
    expected[size_t(j)].Length = 0;
    ExpectIndex(path, expected);
    EXPECT_EQ(ProbeErrors(path), "");
    const QString prefix = QStringLiteral("Wykryto błąd dekompresji ramki wideo nr %1 (%2, ")
                               .arg(j + 1).arg(Layout.Chunks[size_t(j)].Size);
    EXPECT_EQ(run.Log.filter(QRegularExpression("^Wykryto błąd dekompresji")).size(), 1)
        << run.Log.join('\n').toStdString();
    EXPECT_TRUE(run.Log.filter(QRegularExpression("^" + QRegularExpression::escape(prefix) + "-?\\d+\\)$")).size() == 1)
        << run.Log.join('\n').toStdString();
    EXPECT_TRUE(run.Log.contains(" - ramki zamrożone (wideo): 1"));
    EXPECT_TRUE(run.Log.contains(" - odmrożono wszystkie ramki wideo"));
}

TEST_F(AviFixTest, WithoutDecoderNothingIsTested) {
    int j = 0;
    const QString path = Prepare("mpeg4", [&](QByteArray& F, TLayout& L) {
        F.replace(L.StrfPos + 16, 4, "ZZZZ");
        j = VideoPFrame(L, 5);
        const TChunk& ch = L.Chunks[size_t(j)];
        for (qint64 i = ch.Pos + 8 + 6; i < ch.Pos + 8 + ch.Size; ++i)
            F[i] = char(0xFF);
    });
    const TRun run = Repair(path, TAviFixOptions());
    ASSERT_TRUE(run.Result);
    EXPECT_EQ(run.Log.first(), "Błąd - Inicjalizacja dekompresora wideo nieudana!");
    EXPECT_TRUE(run.Log.contains(" - brak zamrożonych ramek wideo"));
    ASSERT_EQ(run.Entries.size(), Layout.Chunks.size());
    EXPECT_EQ(run.Entries[size_t(j)].Length, Layout.Chunks[size_t(j)].Size);
}

// --- Files that are refused or not repairable ------------------------------------------

struct TRefusalCase {
    const char* Name;
    std::function<void(QByteArray&, const TLayout&)> Damage;
    const char* Message;  // part of the log line; nullptr: no line at all
};

class NotRepaired : public AviFixTest, public testing::WithParamInterface<TRefusalCase> {};

TEST_P(NotRepaired, FailsAndLeavesTheFileUnchanged) {
    const TRefusalCase& c = GetParam();
    const QString path = Prepare("mpeg4", [&](QByteArray& F, TLayout& L) { c.Damage(F, L); });
    const TRun run = Repair(path, TAviFixOptions());
    EXPECT_FALSE(run.Result);
    ExpectUnchanged(path);
    EXPECT_TRUE(run.Questions.isEmpty());
    if (c.Message)
        EXPECT_TRUE(run.Log.join('\n').contains(c.Message)) << run.Log.join('\n').toStdString();
    // No summary: the walk never completed.
    EXPECT_TRUE(run.Log.filter(QRegularExpression("^ - ")).isEmpty()) << run.Log.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotRepaired,
    testing::Values(
        TRefusalCase{"NotRiff", [](QByteArray& F, const TLayout&) { F.replace(0, 4, "RIFX"); },
                     "Plik nie jest plikiem AVI"},
        TRefusalCase{"OpenDmlPartWithoutFilmData",
                     [](QByteArray& F, const TLayout&) {
                         // A second RIFF part behind the first, as OpenDML writes it, but
                         // with no film-data list in it.
                         QByteArray part("RIFF\x0c\0\0\0AVIXJUNK\x04\0\0\0junk", 24);
                         F.append(part);
                     },
                     "nie ma listy danych filmu"},
        TRefusalCase{"MoviSizeBeyondTwoGiB",
                     [](QByteArray& F, const TLayout& L) { PutLe32(F, L.MoviPos - 4, 0xFFFFFF00u); },
                     "przekraczający 2 GiB"},
        TRefusalCase{"MoviNotNearStart",
                     [](QByteArray& F, const TLayout& L) {
                         // A JUNK chunk of 30000 bytes in front of the film data.
                         QByteArray junk("JUNK", 4);
                         junk.append(QByteArray("\x30\x75\0\0", 4)).append(QByteArray(30000, 0));
                         F.insert(L.MoviPos - 8, junk);
                     },
                     nullptr},
        // Files that are something else say what they are.
        TRefusalCase{"TwoFilmsJoined", [](QByteArray& F, const TLayout&) { F.append(QByteArray(F)); },
                     "Plik składa się z kilku połączonych filmów"},
        TRefusalCase{"FirstBytesZero",
                     [](QByteArray& F, const TLayout&) { F.replace(0, 65536, QByteArray(65536, '\0')); },
                     "Początek pliku jest zniszczony"},
        TRefusalCase{"StreamHeaderZeroed",
                     [](QByteArray& F, const TLayout& L) {
                         F.replace(L.StrhPos[1] - 8, 64, QByteArray(64, '\0'));
                     },
                     "Nie można odczytać nagłówka strumienia nr 1"}),
    [](const auto& I) { return std::string(I.param.Name); });

TEST_F(AviFixTest, FileOfTwoGiBIsRefusedUnchanged) {
    const QString path = Prepare("mpeg4");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(qint64(1) << 31));  // sparse
    }
    const TRun run = Repair(path, TAviFixOptions());
    EXPECT_FALSE(run.Result);
    EXPECT_TRUE(run.Log.join('\n').contains("2 GiB lub więcej"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.size(), qint64(1) << 31);
    EXPECT_TRUE(f.read(Before.size()) == Before);
    EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(path)));
}

TEST_F(AviFixTest, MissingFileRaisesTheSystemError) {
    try {
        TAviFix fix(Dir.filePath("missing.avi"));
        FAIL() << "no error";
    } catch (const EAviFileError& e) {
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains("No such file")) << e.what();
    }
}

TEST_F(AviFixTest, CancelledDecisionEndsWithoutChange) {
    const QString path = Prepare("mpeg4", [](QByteArray& F, TLayout& L) {
        F.replace(L.Chunks[20].Pos, 4, "XXXX");
        F.truncate(L.MoviEnd);
    });
    for (int cancelAt : {1, 2}) {
        TAviFix fix(path);
        int asked = 0;
        fix.OnAskRepairOptions = [&](TAviFix*, TAviFixOptions&) { return ++asked != cancelAt; };
        EXPECT_FALSE(fix.Repair());
        EXPECT_EQ(asked, cancelAt);
    }
    ExpectUnchanged(path);
}

} // namespace

// Films of several RIFF parts (OpenDML: "AVI " then "AVIX" parts, super indexes "indx" in
// the stream headers and standard indexes "ix##" in every part), written from a clip made
// by ffmpeg with a tiny part size. The repair walks every part and writes every index
// anew in place: damaged the ways downloads are (indexes lost, holes, cut inside a later
// part, the first part's size lost), the repaired film's indexes name exactly the chunks
// kept, and ffmpeg reads every one of them and seeks to the right picture. A part whose
// headers were destroyed gets them back; a film whose parts cannot be told apart is
// refused unchanged; one whose later parts are all lost is repaired as a plain AVI.
#include "AviTestFiles.h"

#include "avirepair/RepairJournal.h"
#include "support/TestUtil.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace AviTest;

namespace {

constexpr qint64 PartLimit = 40000;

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

// The report shows every RIFF part, where it begins and its size, ahead of the index
// table, the first part as a plain AVI's.
TEST_F(OpenDmlTest, ReportListsEveryPartBeforeTheIndexTable) {
    const QString path = Dir.filePath("odml.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, Film));
    TAviFix fix(path);
    fix.FOptions.VideoAntyFreeze = false;
    ASSERT_TRUE(fix.Repair());
    ASSERT_TRUE(fix.WriteInfoFile());
    const QString report = QString::fromUtf8(TestUtil::ReadFile(TAviFix::InfoFilePath(path)));
    const qsizetype table = report.indexOf("Frame  ckid Offset");
    ASSERT_GT(table, 0);
    qsizetype at = report.indexOf("00000000   RIFF (");
    EXPECT_TRUE(at > 0 && at < table);
    for (size_t k = 1; k < FilmParts.size(); ++k) {
        const QString line = QString::asprintf("%.8llX   RIFF (%.8X) `AVIX` \r\n",
                                               qulonglong(FilmParts[k].Pos), FilmParts[k].Size);
        const qsizetype next = report.indexOf(line);
        EXPECT_TRUE(next > at && next < table) << "part " << k;
        at = next;
    }
}

// Super indexes with room for fewer parts than the film has: the log and the report say
// so, the OpenDML indexes stay as they were and only the first part's idx1 is written.
TEST_F(OpenDmlTest, SuperIndexWithoutRoomKeepsTheIdx1Path) {
    QByteArray damaged = Film;
    for (qint64 i = damaged.indexOf("indx"); i >= 0 && i < FilmParts[0].Chunks[0].Pos;
         i = damaged.indexOf("indx", i + 4)) {
        const quint32 room = Le32(damaged, i + 4);
        PutLe32(damaged, i + 4, 24 + 16 * 2);
        damaged.replace(i + 8 + 24 + 16 * 2, 8, QByteArray("JUNK\0\0\0\0", 8));
        PutLe32(damaged, i + 8 + 24 + 16 * 2 + 4, room - (24 + 16 * 2) - 8);
    }
    const qint64 idx1 = damaged.indexOf("idx1", FilmParts[0].Chunks.back().Pos);
    damaged.replace(idx1 + 8, Le32(damaged, idx1 + 4), QByteArray(Le32(damaged, idx1 + 4), '\0'));
    const QString path = Dir.filePath("odml.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, damaged));
    TAviFix fix(path);
    fix.FOptions.VideoAntyFreeze = false;
    QStringList log;
    fix.OnMessage = [&](TAviFix*, const QString& T) { log << T; };
    ASSERT_TRUE(fix.Repair()) << log.join('\n').toStdString();
    EXPECT_TRUE(log.join('\n').contains("nie ma miejsca na indeks OpenDML")) << log.join('\n').toStdString();
    ASSERT_TRUE(fix.WriteInfoFile());
    EXPECT_TRUE(TestUtil::ReadFile(TAviFix::InfoFilePath(path)).contains("nie ma miejsca na indeks OpenDML"));
    const QByteArray after = TestUtil::ReadFile(path);
    EXPECT_TRUE(after.left(idx1) == damaged.left(idx1));
    EXPECT_TRUE(after.mid(FilmParts[1].Pos) == damaged.mid(FilmParts[1].Pos));
    EXPECT_TRUE(after.mid(idx1, FilmParts[1].Pos - idx1) == Film.mid(idx1, FilmParts[1].Pos - idx1))
        << "the first part's idx1 as it was written";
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
        EXPECT_TRUE(run.Log.join('\n').contains("RIFF") &&
                    run.Log.join('\n').contains("Plik pozostawiono bez zmian"))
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
        // Nothing tells where the second part begins.
        TDamage{"FirstRiffSizeAndSecondPartHeaderLost",
                [](QByteArray& F, const std::vector<TPart>& P) {
                    PutLe32(F, 4, 0);
                    Zero(F, P[1].Pos, 24);
                }},
        // The first part's film data runs on past the end its size gives, and no idx1
        // tells so: what lies behind that end is film, not room for the new idx1.
        TDamage{"FirstFilmDataSizeTooSmallAndIndexLost",
                [](QByteArray& F, const std::vector<TPart>& P) {
                    const qint64 idx1 = F.indexOf("idx1", P[0].Chunks.back().Pos);
                    Zero(F, idx1, 8 + Le32(F, idx1 + 4));
                    const qint64 first = P[0].Chunks[0].Pos;
                    PutLe32(F, first - 8, quint32(Middle(P, 0).Pos - (first - 4)));
                }},
        // A later part whose size runs into the part behind it.
        TDamage{"PartsOverlap",
                [](QByteArray& F, const std::vector<TPart>& P) {
                    PutLe32(F, P[1].Pos + 16, P[1].Size + 4000);
                }}),
    [](const auto& I) { return std::string(I.param.Name); });

// One entry of an OpenDML standard index: the chunk it names (header position), its
// size and whether it is a key frame.
struct TOdmlEntry {
    qint64 Pos = 0;
    quint32 Size = 0;
    bool Key = false;
    bool operator==(const TOdmlEntry&) const = default;
};

quint64 Le64(const QByteArray& F, qint64 At) { return Le32(F, At) | quint64(Le32(F, At + 4)) << 32; }

// What the super indexes of File name through their standard indexes, per stream in
// stream order; Error says what does not hold together.
std::vector<std::vector<TOdmlEntry>> ReadOdmlIndex(const QByteArray& F, QString& Error) {
    std::vector<std::vector<TOdmlEntry>> streams;
    const qint64 movi = F.indexOf("movi");
    for (qint64 i = F.indexOf("indx"); i >= 0 && i < movi; i = F.indexOf("indx", i + 4)) {
        streams.emplace_back();
        const qint64 p = i + 8;
        if (F.at(p) != 4 || F.at(p + 3) != 0)
            Error += QStringLiteral("indx at %1 is no index of indexes; ").arg(i);
        const QByteArray id = F.mid(p + 8, 4);
        for (quint32 e = 0; e < Le32(F, p + 4); ++e) {
            const qint64 ix = qint64(Le64(F, p + 24 + 16 * e));
            if (ix < 0 || ix + 32 > F.size() || F.mid(ix, 2) != "ix" || F.at(ix + 11) != 1 ||
                F.mid(ix + 16, 4) != id || Le32(F, p + 24 + 16 * e + 8) != 8 + Le32(F, ix + 4)) {
                Error += QStringLiteral("super index entry %1 of stream %2 names no standard index; ")
                             .arg(e).arg(streams.size() - 1);
                continue;
            }
            const qint64 base = qint64(Le64(F, ix + 20));
            const quint32 n = Le32(F, ix + 12);
            if (32 + 8 * qint64(n) > 8 + qint64(Le32(F, ix + 4)))
                Error += QStringLiteral("ix at %1 holds fewer entries than it counts; ").arg(ix);
            for (quint32 k = 0; k < n && ix + 32 + 8 * k + 8 <= F.size(); ++k) {
                const quint32 size = Le32(F, ix + 32 + 8 * k + 4);
                streams.back().push_back(
                    {base + Le32(F, ix + 32 + 8 * k) - 8, size & 0x7FFFFFFF, (size & 0x80000000u) == 0});
            }
        }
    }
    return streams;
}

struct TRepairCase {
    const char* Name;
    // Damages the film and tells which of its chunks (by part and number in the part,
    // ix## chunks left out) the repair keeps; unset where that is not told exactly.
    std::function<void(QByteArray&, const std::vector<TPart>&)> Apply;
    std::function<bool(const std::vector<TPart>&, size_t Part, size_t Chunk)> Kept;
};

bool All(const std::vector<TPart>&, size_t, size_t) { return true; }

// Where a film cut in the middle of part K's middle chunk ends.
qint64 CutInMiddle(const std::vector<TPart>& P, size_t K) {
    const TChunk& c = P[K].Chunks[P[K].Chunks.size() / 2];
    return c.Pos + 8 + c.Size / 2;
}

bool BeforeCut(const std::vector<TPart>& P, size_t K, size_t C, size_t CutPart) {
    const TChunk& c = P[K].Chunks[C];
    return c.Pos + 8 + qint64(c.Size) <= CutInMiddle(P, CutPart);
}

class OpenDmlRepaired : public OpenDmlTest, public testing::WithParamInterface<TRepairCase> {};

TEST_P(OpenDmlRepaired, IndexesNameEveryChunkKept) {
    QByteArray damaged = Film;
    GetParam().Apply(damaged, FilmParts);
    const QString path = Dir.filePath("odml.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, damaged));
    TAviFixOptions options;
    options.VideoAntyFreeze = false;
    const TRun run = Repair(path, options, true);
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(path)));
    const QByteArray after = TestUtil::ReadFile(path);

    // The chunks kept, per stream, as the original film's indexes name them.
    QString error;
    const std::vector<std::vector<TOdmlEntry>> original = ReadOdmlIndex(Film, error);
    ASSERT_EQ(error, "");
    std::map<qint64, bool> keyAt;
    for (const auto& s : original)
        for (const TOdmlEntry& e : s)
            keyAt[e.Pos] = e.Key;
    std::vector<std::vector<TOdmlEntry>> expected(original.size());
    for (size_t k = 0; k < FilmParts.size(); ++k)
        for (size_t c = 0; c < FilmParts[k].Chunks.size(); ++c) {
            const TChunk& chunk = FilmParts[k].Chunks[c];
            if (!chunk.Id.startsWith("ix") && GetParam().Kept && GetParam().Kept(FilmParts, k, c))
                expected[size_t(chunk.Id.at(1) - '0')].push_back({chunk.Pos, chunk.Size, keyAt[chunk.Pos]});
        }
    const std::vector<std::vector<TOdmlEntry>> index = ReadOdmlIndex(after, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(index.size(), expected.size());
    std::vector<int> packets;
    for (size_t s = 0; s < index.size(); ++s) {
        if (GetParam().Kept) {
            EXPECT_EQ(index[s].size(), expected[s].size()) << "stream " << s;
            EXPECT_TRUE(index[s] == expected[s]) << "stream " << s;
        }
        // Every entry names a chunk of the film as it was, in file order; an empty one
        // (a frame lost) repeats the picture before it.
        qint64 previous = -1;
        packets.push_back(0);
        for (const TOdmlEntry& e : index[s]) {
            if (e.Size == 0)
                continue;
            ++packets.back();
            EXPECT_TRUE(keyAt.count(e.Pos) && keyAt[e.Pos] == e.Key && Le32(Film, e.Pos + 4) == e.Size &&
                        Le32(after, e.Pos + 4) == e.Size && e.Pos > previous)
                << "stream " << s << " entry at " << e.Pos;
            previous = e.Pos;
        }
    }

    // The RIFF parts hold together; the first part's idx1 names its own chunks only; the
    // OpenDML header counts every frame.
    const std::vector<TPart> parts = Parts(after);
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts.back().Pos + 8 + qint64(parts.back().Size), after.size());
    const TLayout first = Parse(after);
    std::vector<TRecord> idx1, written = first.Idx1;
    for (size_t s = 0; s < index.size(); ++s)
        for (const TOdmlEntry& e : index[s])
            if (e.Pos < parts[1].Pos)
                idx1.push_back({QByteArray(after.mid(e.Size > 0 ? e.Pos : 0, 4)), e.Key ? 16u : 0u,
                                quint32(e.Pos - first.MoviPos), e.Size});
    auto order = [](const TRecord& A, const TRecord& B) {
        return std::tie(A.Offset, A.Length, A.Flags) < std::tie(B.Offset, B.Length, B.Flags);
    };
    std::sort(idx1.begin(), idx1.end(), order);
    std::sort(written.begin(), written.end(), order);
    for (TRecord& r : idx1)
        if (r.Length == 0)
            r.Id = written.empty() ? QByteArray() : QByteArray("00dc");
    EXPECT_TRUE(written == idx1) << written.size() << " records, " << idx1.size() << " expected";
    const qint64 dmlh = after.indexOf("dmlh");
    EXPECT_EQ(Le32(after, dmlh + 8), quint32(index[0].size())) << "OpenDML total frames";
    if (GetParam().Kept)
        EXPECT_EQ(Le32(after, first.StrhPos[0] + 32), quint32(index[0].size())) << "video length";

    // ffmpeg reads every chunk kept and, where nothing was lost, seeks to the picture the
    // whole film shows there. (Around damage it reads the film data as it lies, whatever
    // the index keeps.)
    if (GetParam().Kept)
        EXPECT_EQ(ProbePackets(path), packets);
    EXPECT_EQ(ProbeErrors(path), "");
    const QString clip = Dir.filePath("clip.avi");
    ASSERT_TRUE(TestUtil::WriteFile(clip, Clip_));
    for (double at : {0.48, 1.44})
        if (GetParam().Kept && at * 25 < expected[0].size() - 1)
            EXPECT_EQ(PictureAt(path, at), PictureAt(clip, at)) << "at " << at << " s";

    // A second repair finds nothing to change.
    const TRun again = Repair(path, options, true);
    EXPECT_TRUE(again.Result);
    EXPECT_TRUE(TestUtil::ReadFile(path) == after) << "the second repair changed the film";
}

INSTANTIATE_TEST_SUITE_P(
    Films, OpenDmlRepaired,
    testing::Values(
        TRepairCase{"AsWritten", [](QByteArray&, const std::vector<TPart>&) {}, All},
        TRepairCase{"IndexesLost",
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
                    },
                    All},
        TRepairCase{"HolesInEveryPart",
                    // What is kept around the holes is the walk's to judge (sound and
                    // picture in step): only what every entry names is checked.
                    [](QByteArray& F, const std::vector<TPart>& P) {
                        for (size_t k = 0; k < P.size(); ++k)
                            Zero(F, Middle(P, k).Pos + 3, 1500);
                    },
                    nullptr},
        TRepairCase{"CutInsideAvix",
                    [](QByteArray& F, const std::vector<TPart>& P) { F.truncate(CutInMiddle(P, 2)); },
                    [](const std::vector<TPart>& P, size_t K, size_t C) { return K <= 2 && BeforeCut(P, K, C, 2); }},
        // No room is left in the second part: its indexes go to the end of the last one
        // (and are found there by the second repair).
        TRepairCase{"IndexesOfSecondPartOverwritten",
                    [](QByteArray& F, const std::vector<TPart>& P) {
                        for (const TChunk& c : P[1].Chunks)
                            if (c.Id.startsWith("ix"))
                                F.replace(c.Pos, 8 + c.Size, QByteArray(8 + c.Size, '\xEE'));
                    },
                    nullptr},
        TRepairCase{"FirstRiffSizeLost", [](QByteArray& F, const std::vector<TPart>&) { PutLe32(F, 4, 0); }, All},
        // A part whose headers were destroyed is found where the part before ends, and
        // gets them back.
        TRepairCase{"SecondPartHeaderLost",
                    [](QByteArray& F, const std::vector<TPart>& P) { Zero(F, P[1].Pos, 24); }, All},
        TRepairCase{"FirstIndexAndSecondPartHeaderLost",
                    [](QByteArray& F, const std::vector<TPart>& P) {
                        const qint64 idx1 = F.indexOf("idx1", P[0].Chunks.back().Pos);
                        Zero(F, idx1, P[1].Pos + 24 - idx1);
                    },
                    All},
        TRepairCase{"LastPartHeaderLost",
                    [](QByteArray& F, const std::vector<TPart>& P) { Zero(F, P.back().Pos, 24); }, All},
        TRepairCase{"FirstRiffSizeLostAndCut",
                    [](QByteArray& F, const std::vector<TPart>& P) {
                        PutLe32(F, 4, 0xFFFFFFFFu);
                        F.truncate(CutInMiddle(P, 1));
                    },
                    [](const std::vector<TPart>& P, size_t K, size_t C) { return K <= 1 && BeforeCut(P, K, C, 1); }}),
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

namespace {

int WritesLeft = 0;  // in the child: the writes to let through before it is killed

ssize_t KillAtWrite(int Fd, const void* Buffer, size_t Size, off_t Position) {
    if (--WritesLeft < 0)
        ::raise(SIGKILL);
    return ::pwrite(Fd, Buffer, Size, Position);
}

struct TKillCase {
    const char* Name;
    std::function<void(QByteArray&, const std::vector<TPart>&)> Apply;
};

class OpenDmlKilled : public OpenDmlTest, public testing::WithParamInterface<TKillCase> {};

// A repair killed before any one of its writes (headers, indexes in several parts, the
// sizes of a cut-off last part, the cut itself) is undone by the next start byte for byte.
TEST_P(OpenDmlKilled, AtEveryWriteIsUndoneByteForByte) {
    QByteArray damaged = Film;
    GetParam().Apply(damaged, FilmParts);
    const QString path = Dir.filePath("odml.avi");
    TAviFixOptions options;
    options.VideoAntyFreeze = false;
    int killed = 0;
    for (int n = 0; n < 200; ++n) {
        ASSERT_TRUE(TestUtil::WriteFile(path, damaged));
        const pid_t pid = ::fork();
        if (pid == 0) {
            WritesLeft = n;
            RepairJournal::PositionedIo().Pwrite = KillAtWrite;
            ::_exit(Repair(path, options, true).Result ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the repair failed after " << n << " writes";
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status));
        ++killed;
        ASSERT_TRUE(QFileInfo::exists(TAviFix::JournalPath(path))) << "killed at write " << n;
        RecoverInterruptedRepairs({path});
        EXPECT_TRUE(TestUtil::ReadFile(path) == damaged) << "killed at write " << n;
        EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(path)));
    }
    EXPECT_GE(killed, 5) << "the repair writes in several places";
}

INSTANTIATE_TEST_SUITE_P(
    Films, OpenDmlKilled,
    testing::Values(
        TKillCase{"IndexesLost",
                  [](QByteArray& F, const std::vector<TPart>& P) {
                      for (const TPart& part : P)
                          for (const TChunk& c : part.Chunks)
                              if (c.Id.startsWith("ix"))
                                  Zero(F, c.Pos, 8 + c.Size);
                      for (qint64 i = F.indexOf("indx"); i >= 0 && i < P[0].Chunks[0].Pos;
                           i = F.indexOf("indx", i + 4))
                          Zero(F, i + 8, Le32(F, i + 4));
                  }},
        TKillCase{"CutInsideAvix",
                  [](QByteArray& F, const std::vector<TPart>& P) { F.truncate(CutInMiddle(P, 2)); }}),
    [](const auto& I) { return std::string(I.param.Name); });

} // namespace

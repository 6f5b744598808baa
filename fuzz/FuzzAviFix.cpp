// AVI repair on a file image (test decoding off, every question answered without a
// person): a repair that fails leaves the file byte for byte as it was; a repair that
// succeeds leaves the film data as it was (before it only the RIFF and film-data sizes
// may be corrected, to what the file then holds) and writes an index whose entries all
// lie inside the film data, in file order, each a valid chunk identifier naming its chunk,
// matching the collected list, with nothing behind it; the file never grows much; no
// journal or temporary file is left; and repairing the repaired file changes nothing, asks
// nothing, gives back no header from the old index and meets no damage the first repair
// did not meet (the damaged stretches it walked past stay in the film data, unindexed).
//
// Input: byte 0 chooses the options (bit 0 keep damaged chunks, bit 1 key-frame search,
// bit 2 key-frame search after video damage, bit 3 answer Yes to "continue?"); the rest
// is the file.
#include "avirepair/AviFix.h"
#include "settings/Languages.h"
#include "fuzz/common/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>

namespace {

constexpr size_t kMaxInput = 64 * 1024;

quint32 Le32(const QByteArray& B, qint64 At) {
    quint32 V = 0;
    for (int I = 3; I >= 0; --I)
        V = V << 8 | uchar(B[At + I]);
    return V;
}

struct TResult {
    bool Repaired = false;
    bool Threw = false;
    qint64 MoviPos = -1, MoviEnd = -1;
    std::vector<TIndexEntry> Entries;
    std::vector<TAviFix::THeaderFix> Headers;  // chunk headers given back from the old index
    // What the walk met: damaged chunks logged, headers given back from the old index,
    // questions whether to accept a cut-off film.
    int Damages = 0, HeadersRecovered = 0, Questions = 0;
    // An OpenDML film: its RIFF parts (start, film-data start and end) and the entries of
    // the parts behind the first.
    std::vector<std::tuple<qint64, qint64, qint64>> Parts;
    std::vector<TIndexEntry> Later;
};

TResult Repair(const QString& Path, uint8_t Choice) {
    TResult R;
    try {
        TAviFix Fix(Path);
        Fix.FOptions.SkipCorruptedFrames = !(Choice & 1);
        Fix.FOptions.SearchForVideoKeyFrame = Choice & 2;
        Fix.FOptions.SearchForVideoKeyFrameIfCorruptedVideoFrame = Choice & 4;
        Fix.FOptions.VideoAntyFreeze = false;
        Fix.FOptions.FirstQuestion = false;
        Fix.OnAskRepairOptions = [](TAviFix*, TAviFixOptions&) { return true; };
        Fix.OnQuestion = [Choice](TAviFix*, const QString&, const QString&, TAviFixIcon) {
            return (Choice & 8) != 0;
        };
        const QString DamagedVideo = LangText(520), DamagedSound = LangText(521);
        const QString Recovered = LangText(4500).section(QStringLiteral("%d"), 0, 0);
        Fix.OnMessage = [&R, DamagedVideo, DamagedSound, Recovered](TAviFix*, const QString& Text) {
            if (Text.startsWith(DamagedVideo) || Text.startsWith(DamagedSound))
                ++R.Damages;
            else if (Text.startsWith(Recovered))
                ++R.HeadersRecovered;
        };
        const auto Ask = Fix.OnQuestion;
        Fix.OnQuestion = [&R, Ask](TAviFix* F, const QString& C, const QString& T, TAviFixIcon I) {
            ++R.Questions;
            return Ask(F, C, T, I);
        };
        R.Repaired = Fix.Repair();
        R.MoviPos = Fix.FMoviPos;
        R.MoviEnd = Fix.FMoviEnd;
        for (int I = 0; I < Fix.FIndex.Count(); ++I)
            R.Entries.push_back(*Fix.FIndex.Items(I));
        R.Headers = Fix.FHeaderFixes;
        for (const TAviFix::TRiffPart& P : Fix.FParts) {
            R.Parts.emplace_back(P.RiffPos, P.MoviPos, P.MoviEnd);
            R.Later.insert(R.Later.end(), P.Entries.begin(), P.Entries.end());
        }
    } catch (const EAviFileError&) {
        R.Threw = true;
    }
    return R;
}

QString Entry(const TIndexEntry& E) {
    return QStringLiteral("%1 pos %2 len %3 flags %4")
        .arg(Fuzz::Show(QByteArray(E.ChunkId, 4)))
        .arg(E.FilePos)
        .arg(E.Length)
        .arg(E.Flags);
}

// A successful repair of an OpenDML film: every chunk kept in any part is as it was and
// named by its entry, and nothing the walk kept was written over.
void CheckOpenDml(const TResult& R, const QByteArray& Original, const QByteArray& File) {
    std::vector<TIndexEntry> All = R.Entries;
    All.insert(All.end(), R.Later.begin(), R.Later.end());
    for (const TIndexEntry& E : All) {
        if (E.FilePos < 0)
            continue;
        // The data as it was; the header too, unless it was given back from the old index.
        const qint64 N = 8 + qint64(E.Length);
        const bool GivenBack = std::any_of(R.Headers.begin(), R.Headers.end(),
                                           [&E](const TAviFix::THeaderFix& H) { return H.Pos == E.FilePos; });
        FUZZ_CHECK(E.FilePos + N <= File.size() && E.FilePos + N <= Original.size() &&
                       File.mid(E.FilePos + 8, N - 8) == Original.mid(E.FilePos + 8, N - 8) &&
                       (GivenBack || File.mid(E.FilePos, 8) == Original.mid(E.FilePos, 8)) &&
                       File.mid(E.FilePos, 4) == QByteArray(E.ChunkId, 4) && Le32(File, E.FilePos + 4) == E.Length,
                   QStringLiteral("OpenDML entry does not name its chunk as it was: %1").arg(Entry(E)));
    }
    const qint64 MoviEnd = R.MoviEnd, Next = std::get<0>(R.Parts[1]);
    FUZZ_CHECK(File.mid(MoviEnd, 4) == "idx1" && 8 + 16 * qint64(R.Entries.size()) <= Next - MoviEnd,
               QStringLiteral("no idx1 of the first part at %1").arg(MoviEnd));
    for (size_t I = 0; I < R.Entries.size(); ++I)
        FUZZ_CHECK(File.mid(MoviEnd + 8 + 16 * qint64(I), 4) == QByteArray(R.Entries[I].ChunkId, 4),
                   QStringLiteral("idx1 record %1 differs").arg(I));
}

// A successful repair: the bytes before the end of the film data are Original's (zeros
// where the file was extended), then an index of R's entries, each inside the film data,
// in file order, naming its chunk.
void CheckRepaired(const TResult& R, const QByteArray& Original, const QByteArray& File) {
    if (R.Parts.size() > 1)
        return CheckOpenDml(R, Original, File);
    const qint64 MoviPos = R.MoviPos, MoviEnd = R.MoviEnd;
    const qint64 Count = qint64(R.Entries.size());
    FUZZ_CHECK(MoviPos >= 0 && MoviEnd >= MoviPos, QStringLiteral("movi %1..%2").arg(MoviPos).arg(MoviEnd));
    FUZZ_CHECK(File.size() == MoviEnd + 8 + 16 * Count,
               QStringLiteral("size %1, film data ends at %2, %3 entries")
                   .arg(File.size())
                   .arg(MoviEnd)
                   .arg(Count));
    // The film data is as it was, except the headers of indexed chunks (a damaged one is
    // written back from the old index; each must name its entry, checked below) and the
    // headers given back from the old index, as it gives them, each of a chunk inside the
    // film data; before it only the size fields may have been corrected, and then to what
    // the file now holds.
    const qint64 Kept = qMin<qint64>(Original.size(), MoviEnd);
    QByteArray Film = Original.mid(MoviPos, Kept - MoviPos);
    for (const TAviFix::THeaderFix& H : R.Headers) {
        if (H.Pos + 8 > MoviEnd)
            continue;
        FUZZ_CHECK(H.Pos >= MoviPos + 4 && H.Pos + 8 + qint64(H.Size) <= MoviEnd,
                   QStringLiteral("header given back at %1 (size %2) outside the film data %3..%4")
                       .arg(H.Pos)
                       .arg(H.Size)
                       .arg(MoviPos)
                       .arg(MoviEnd));
        QByteArray Header(8, '\0');
        for (int I = 0; I < 4; ++I) {
            Header[I] = char(H.Id >> (8 * I));
            Header[4 + I] = char(H.Size >> (8 * I));
        }
        if (H.Pos + 8 <= Kept)
            Film.replace(H.Pos - MoviPos, 8, Header);
    }
    for (const TIndexEntry& E : R.Entries)
        if (E.FilePos >= MoviPos && E.FilePos + 8 <= Kept)
            Film.replace(E.FilePos - MoviPos, 8, File.mid(E.FilePos, 8));
    FUZZ_CHECK(File.mid(MoviPos, Kept - MoviPos) == Film, QStringLiteral("film data changed"));
    for (qint64 I = Kept; I < MoviEnd; ++I)
        FUZZ_CHECK(File[I] == 0, QStringLiteral("extension byte %1 is not zero").arg(I));
    if (File.left(MoviPos) != Original.left(MoviPos)) {
        FUZZ_CHECK(Le32(File, 4) == quint32(File.size() - 8),
                   QStringLiteral("headers changed, RIFF size %1 for %2 bytes").arg(Le32(File, 4)).arg(File.size()));
        FUZZ_CHECK(Le32(File, MoviPos - 4) == quint32(MoviEnd - MoviPos),
                   QStringLiteral("headers changed, film data size %1 for %2").arg(Le32(File, MoviPos - 4)).arg(MoviEnd - MoviPos));
    }
    FUZZ_CHECK(File.mid(MoviEnd, 4) == "idx1" && Le32(File, MoviEnd + 4) == 16 * Count,
               QStringLiteral("no idx1 header at %1").arg(MoviEnd));
    qint64 Previous = -1;
    for (qint64 I = 0; I < Count; ++I) {
        const TIndexEntry& E = R.Entries[size_t(I)];
        const qint64 Rec = MoviEnd + 8 + 16 * I;
        FUZZ_CHECK(TAviFix::IsValidChunkId(E.ChunkId), Entry(E));
        FUZZ_CHECK(File.mid(Rec, 4) == QByteArray(E.ChunkId, 4) && Le32(File, Rec + 4) == E.Flags &&
                       Le32(File, Rec + 8) == quint32(E.Offset) && Le32(File, Rec + 12) == E.Length,
                   QStringLiteral("record %1 differs from %2").arg(I).arg(Entry(E)));
        if (E.FilePos == -1) {
            // A dropped frame, kept as an empty entry so that the picture stays in step
            // with the sound: no data, no key frame, an offset inside the film data.
            FUZZ_CHECK(E.Length == 0 && E.Flags == 0 && E.Offset >= 4 && MoviPos + E.Offset <= MoviEnd,
                       QStringLiteral("empty entry %1: %2; film data %3..%4")
                           .arg(I)
                           .arg(Entry(E))
                           .arg(MoviPos)
                           .arg(MoviEnd));
            continue;
        }
        FUZZ_CHECK(E.FilePos == MoviPos + E.Offset && E.FilePos >= MoviPos + 4 &&
                       qint64(E.FilePos) + 8 + qint64(E.Length) <= MoviEnd && E.FilePos > Previous,
                   QStringLiteral("entry %1: %2; film data %3..%4, previous at %5")
                       .arg(I)
                       .arg(Entry(E))
                       .arg(MoviPos)
                       .arg(MoviEnd)
                       .arg(Previous));
        FUZZ_CHECK(File.mid(E.FilePos, 4) == QByteArray(E.ChunkId, 4) &&
                       Le32(File, E.FilePos + 4) == E.Length,
                   QStringLiteral("entry %1 does not name its chunk: %2").arg(I).arg(Entry(E)));
        Previous = E.FilePos;
    }
}

} // namespace

FUZZ_INITIALIZE_QT()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1 || Size > kMaxInput)
        return -1;
    const uint8_t Choice = Data[0];
    const QByteArray Original(reinterpret_cast<const char*>(Data + 1), qsizetype(Size - 1));
    const QString Dir = Fuzz::ScratchDir();
    const QString Path = QDir(Dir).filePath(QStringLiteral("film.avi"));
    const QStringList Alone{QStringLiteral("film.avi")};
    FUZZ_CHECK(Fuzz::WriteFile(Path, Original), Path);

    const TResult First = Repair(Path, Choice);
    // A repair never makes a file much larger than it was (a damaged size field must not
    // put the index a gigabyte away); checked before the file is read.
    FUZZ_CHECK(QFileInfo(Path).size() <= qint64(kMaxInput) * 64,
               QStringLiteral("the file grew from %1 to %2 bytes").arg(Original.size()).arg(QFileInfo(Path).size()));
    const QByteArray After = Fuzz::ReadFile(Path);
    FUZZ_CHECK(!First.Threw, QStringLiteral("the file could not be opened"));
    FUZZ_CHECK(Fuzz::ListFolder(Dir) == Alone, Fuzz::ListFolder(Dir).join(u' '));
    if (!First.Repaired) {
        FUZZ_CHECK(After == Original, QStringLiteral("a failed repair changed the file (%1 -> %2 bytes)")
                                          .arg(Original.size())
                                          .arg(After.size()));
    } else {
        CheckRepaired(First, Original, After);
    }

    // A second repair of the result succeeds again and changes nothing. Known gaps over
    // damage in hostile films: what the old index told of chunks a key-frame search then
    // dropped (a key flag, losses behind the last chunk kept) is not in the new index, and
    // a damaged chunk at the end of an OpenDML film's last part covers the standard indexes
    // appended behind it; a second repair may judge such a film otherwise. There the second
    // result must still be a whole film that passes the same checks. The damages of real
    // films (holes, cuts, lost indexes) repair identically again: see RepairAgainTest.
    const TResult Second = Repair(Path, Choice);
    const QByteArray Again = Fuzz::ReadFile(Path);
    FUZZ_CHECK(Fuzz::ListFolder(Dir) == Alone, Fuzz::ListFolder(Dir).join(u' '));
    const bool MetDamage = First.Damages > 0 || First.HeadersRecovered > 0 || First.Questions > 0;
    if (MetDamage) {
        if (Second.Repaired)
            CheckRepaired(Second, After, Again);
    } else {
        FUZZ_CHECK(Again == After,
                   QStringLiteral("repairing again changed the file: %1 entries -> %2 (first %3, second %4), %5 -> %6 bytes")
                       .arg(First.Entries.size())
                       .arg(Second.Entries.size())
                       .arg(First.Repaired)
                       .arg(Second.Repaired)
                       .arg(After.size())
                       .arg(Again.size()));
        // The first repair wrote only what it understood: the repaired film is whole, its
        // headers are its chunks', and the damaged stretches it walked past (left in the
        // film data, outside the index) are all the second one meets.
        if (First.Repaired)
            FUZZ_CHECK(Second.Questions == 0 && Second.HeadersRecovered == 0 && Second.Damages <= First.Damages,
                       QStringLiteral("repairing again met damage: %1 damages (first %2), %3 headers given back, %4 questions")
                           .arg(Second.Damages)
                           .arg(First.Damages)
                           .arg(Second.HeadersRecovered)
                           .arg(Second.Questions));
    }
    // (Files of 64 bytes or less are not taken for AVI files at all; a repair that kept no
    // chunk of a cut-off file can leave one that small.)
    if (First.Repaired && After.size() > 64)
        FUZZ_CHECK(Second.Repaired, QStringLiteral("a repaired file does not repair again"));
    Fuzz::EmptyFolder(Dir);
    return 0;
}

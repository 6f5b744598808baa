#include "avirepair/AviFix.h"

#include "avirepair/AviFixInternal.h"
#include "avirepair/RepairJournal.h"
#include "settings/Languages.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace AviFixInternal;

namespace {

using RepairJournal::ReadAt;
using RepairJournal::WriteAt;

// Whether FileName still names the open file Fd (device and inode).
bool StillNamed(int Fd, const QString& FileName) {
    struct stat named {}, open {};
    return ::stat(QFile::encodeName(FileName).constData(), &named) == 0 &&
           ::fstat(Fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

} // namespace

// Journals the file before its first change: the new index Index at FMoviEnd (the file
// ends behind it) and the 32-bit Patches. False when the file changed since it was
// opened or the journal could not be made durable: the file must then stay as it is.
bool TAviFix::BeginChange(const QByteArray& Index,
                          const std::vector<std::pair<qint64, quint32>>& Patches) {
    if (FJournalActive)
        return true;
    if (!MayChange())
        return false;
    const qint64 size = FOpened.Size;
    // The headers before the film data (whose fields may be corrected) and the bytes the
    // new index overwrites; what lies behind it is cut off last and journalled by length
    // and checksum only, so that the journal is as large as the index at most.
    const qint64 headEnd = qBound(qint64(0), qint64(FMoviPos), size);
    const qint64 tail = qMin<qint64>(FMoviEnd, size);
    const qint64 overwritten = qMin<qint64>(size - tail, Index.size());
    RepairJournal::TJournalCut cut;
    cut.Length = size - tail - overwritten;
    std::vector<TJournalChange> changes(2);
    changes[0].Offset = 0;
    changes[0].Old.resize(headEnd);
    changes[1].Offset = tail;
    changes[1].Old.resize(overwritten);
    changes[1].New = Index;
    QString error;
    bool ok = ReadAt(FHandle, changes[0].Old.data(), headEnd, 0) == headEnd &&
              ReadAt(FHandle, changes[1].Old.data(), overwritten, tail) == overwritten;
    if (ok && cut.Length > 0) {
        cut.Seal = RepairJournal::Seal(FHandle, tail + overwritten, cut.Length);
        ok = !cut.Seal.isEmpty();
    }
    if (!ok)
        error = SystemError(errno);
    changes[0].New = changes[0].Old;
    for (const auto& [pos, value] : Patches) {
        TJournalChange c;
        c.Offset = pos;
        c.New.resize(4);
        PutLe32(reinterpret_cast<uchar*>(c.New.data()), value);
        if (pos + 4 <= headEnd) {
            changes[0].New.replace(pos, 4, c.New);
            continue;
        }
        c.Old.resize(4);
        ok = ok && ReadAt(FHandle, c.Old.data(), 4, pos) == 4;
        changes.push_back(c);
    }
    if (!ok || !RepairJournal::Write(FHandle, FFileName, FOpened, tail + Index.size(), changes,
                                     cut, error)) {
        Log(LangFormat(4027, JournalPath(FFileName), error));
        return false;
    }
    FJournalActive = true;
    return true;
}

// Whether the file may be changed now: as it was when opened, still under its name, and
// a journal for it can be trusted later.
bool TAviFix::MayChange() {
    TFileIdentity now;
    if (!now.Read(FHandle) || !now.SameState(FOpened)) {
        Log(LangFormat(3000, FFileName));
        return false;
    }
    // The messages and the journal name the file by its path: a file renamed or replaced
    // since it was opened is not repaired under a name that is no longer its own.
    if (!StillNamed(FHandle, FFileName)) {
        Log(LangFormat(3803, FFileName));
        return false;
    }
    if (!RepairJournal::CanJournal(FHandle)) {
        Log(LangFormat(3805, FFileName));
        return false;
    }
    return true;
}

bool TAviFix::ApplyChanges(std::vector<TJournalChange>& Changes, qint64 SizeAfter) {
    if (!MayChange())
        return false;
    const qint64 size = FOpened.Size;
    QString error;
    bool ok = true;
    for (TJournalChange& c : Changes) {
        const qint64 n = qBound<qint64>(0, size - c.Offset, c.New.size());
        c.Old.resize(n);
        ok = ok && ReadAt(FHandle, c.Old.data(), n, c.Offset) == n;
    }
    RepairJournal::TJournalCut cut;
    if (ok && SizeAfter < size) {
        cut.Length = size - SizeAfter;
        cut.Seal = RepairJournal::Seal(FHandle, SizeAfter, cut.Length);
        ok = !cut.Seal.isEmpty();
    }
    if (!ok)
        error = SystemError(errno);
    if (!ok || !RepairJournal::Write(FHandle, FFileName, FOpened, SizeAfter, Changes, cut, error)) {
        Log(LangFormat(4027, JournalPath(FFileName), error));
        return false;
    }
    FJournalActive = true;
    qint64 total = 0;
    for (const TJournalChange& c : Changes)
        total += c.New.size();
    if (OnStage)
        OnStage(this, LangText(550), 0, qint32(total / 16000));
    qint64 done = 0;
    for (const TJournalChange& c : Changes) {
        if (WriteAt(FHandle, c.New.constData(), c.New.size(), c.Offset) != c.New.size())
            return UndoChange(LangFormat(4028, SystemError(errno)));
        done += c.New.size();
        if (!Progress(qint64(done / 16000) << FProgressShift))
            return UndoChange(QString());
    }
    return CompleteChange(SizeAfter);
}

std::vector<std::pair<qint64, quint32>> TAviFix::HeaderPatches() const {
    // A hostile header can place a stream header inside the film data: nothing there is
    // ever patched, the film's chunks stay as they are.
    std::vector<std::pair<qint64, quint32>> patches = HeaderPatchesAnywhere();
    std::erase_if(patches, [this](const std::pair<qint64, quint32>& P) {
        return FMoviPos >= 0 && P.first + 4 > FMoviPos && P.first < FMoviEnd;
    });
    // Except the chunk headers the old index gave back.
    for (const THeaderFix& f : FHeaderFixes) {
        if (f.Pos + 8 > FMoviEnd)
            continue;  // cut off with the end of an incomplete file
        patches.push_back({f.Pos, f.Id});
        patches.push_back({f.Pos + 4, f.Size});
    }
    return patches;
}

std::vector<std::pair<qint64, quint32>> TAviFix::HeaderPatchesAnywhere() const {
    std::vector<std::pair<qint64, quint32>> patches;
    // An OpenDML super index would be preferred by players to the new idx1 and would
    // still name the old chunks: it becomes JUNK. The "ix##" chunks it pointed to stay in
    // the film data, where nothing refers to them any more.
    for (qint64 pos : FOdmlIndexPos)
        patches.push_back({pos, Le32(reinterpret_cast<const uchar*>("JUNK"))});
    if (FMoviPos < 0)
        return patches;
    const int entries = FIndex.Count();
    auto put = [&](qint64 Pos, quint32 Old, quint32 Value) {
        if (Pos >= 0 && Old != Value)
            patches.push_back({Pos, Value});
    };
    // The RIFF form ends with the new index, whatever its size field said.
    put(FRiffPos + 4, FRiffSize, quint32(qint64(FMoviEnd) + 8 + 16 * qint64(entries) - 8));
    // An OpenDML film whose later RIFF parts are all gone (the check at opening found
    // none): its headers still count their frames. It is repaired as a plain AVI, with
    // the lengths of what is left, as a cut-off film.
    const bool partsLost = FHdrlPos != -1 && FAvihSize >= 56 && FDmlhPos >= 0 &&
                           FDmlhFrames > FAviHeader[ahTotalFrames];
    // Film data as the header declares it: the other headers are left as they are.
    if (FMoviEnd == qint64(FMoviPos) + FMoviSize && !partsLost)
        return patches;
    put(qint64(FMoviPos) - 4, FMoviSize, quint32(FMoviEnd - FMoviPos));
    if (!FFilmDataCut && !FSizeUnknown && !partsLost)
        return patches;
    // A cut-off film: the lengths the headers claim would make players show the old
    // duration. Each stream's length becomes what its kept chunks hold (video: one frame
    // a chunk; sound: bytes / sample size, or one block a chunk when the size is 0). A
    // length is only ever lowered, except in a recording cut off before its sizes were
    // written, whose lengths are still the placeholders written at its start.
    qint64 firstVideoFrames = -1;
    for (size_t i = 0; i < FStreams.size() && i < 4; ++i) {
        const TStreamHeader& st = FStreams[i];
        const bool video = SameFourCC(st.Type, "vids"), audio = SameFourCC(st.Type, "auds");
        if (st.LengthPos < 0 || (!video && !audio))
            continue;
        qint64 chunks = 0, bytes = 0;
        for (int e = 0; e < entries; ++e) {
            const TIndexEntry& entry = *FIndex.Items(e);
            if (entry.ChunkId[0] == '0' && entry.ChunkId[1] == char('0' + i) &&
                entry.ChunkId[2] == (video ? 'd' : 'w')) {
                ++chunks;
                bytes += entry.Length;
            }
        }
        const qint64 length = video || st.SampleSize == 0 ? chunks : bytes / st.SampleSize;
        if (length < qint64(st.Length) || FSizeUnknown)
            put(st.LengthPos, st.Length, quint32(length));
        if (video && firstVideoFrames < 0)
            firstVideoFrames = chunks;
    }
    if (FHdrlPos != -1 && FAvihSize >= 56 && firstVideoFrames >= 0 &&
        (firstVideoFrames < qint64(FAviHeader[ahTotalFrames]) || FSizeUnknown))
        put(qint64(FHdrlPos) + 4 + 8 + 16, FAviHeader[ahTotalFrames], quint32(firstVideoFrames));
    if (FDmlhPos >= 0 && firstVideoFrames >= 0 &&
        (firstVideoFrames < qint64(FDmlhFrames) || FSizeUnknown))
        put(FDmlhPos, FDmlhFrames, quint32(firstVideoFrames));
    return patches;
}

// The file already ends with exactly the index that would be written and its headers
// need no correction (a healthy file): then nothing needs to change.
bool TAviFix::IndexUnchanged() {
    if (!HeaderPatches().empty())
        return false;
    const int entries = FIndex.Count();
    qint64 at = FMoviEnd;
    if (ReaderSize() != at + 8 + 16 * qint64(entries))
        return false;
    QByteArray block = Idx1Header(entries), existing;
    for (int i = 0; i <= entries; ++i) {
        if (i < entries)
            AppendRecord(block, *FIndex.Items(i));
        if (i == entries || block.size() >= 16000) {
            existing.resize(block.size());
            if (ReadAt(FHandle, existing.data(), existing.size(), at) != existing.size() ||
                existing != block)
                return false;
            at += block.size();
            block.clear();
        }
    }
    return true;
}

bool TAviFix::WriteIndex() {
    if (!FIsRiff || FMoviEnd < 0 || !FRefusal.isEmpty())
        return false;
    if (!FParts.empty())
        return WriteOpenDml();
    // The index goes right behind the film data; never behind a gap of padding.
    if (FMoviEnd > ReaderSize())
        return false;
    const int entries = FIndex.Count();
    if (!FJournalActive && IndexUnchanged()) {
        if (OnStage)
            OnStage(this, LangText(550), 0, entries / 1000);
        return true;
    }
    QByteArray index = Idx1Header(entries);
    index.reserve(8 + 16 * qsizetype(entries));
    for (int i = 0; i < entries; ++i)
        AppendRecord(index, *FIndex.Items(i));
    const auto patches = HeaderPatches();
    if (!BeginChange(index, patches))
        return false;
    auto fail = [this](const QString& Why) { return UndoChange(Why); };
    if (OnStage)
        OnStage(this, LangText(550), 0, entries / 1000);
    // Written through record 0, 1000, 2000, ..., with a progress report after each.
    qint64 done = 0;
    auto write = [&](qint64 End) {
        const qint64 n = End - done;
        if (WriteAt(FHandle, index.constData() + done, n, FMoviEnd + done) != n)
            return false;
        done = End;
        return true;
    };
    const auto writeFailed = [] { return LangFormat(4028, SystemError(errno)); };
    for (int k = 0; k < entries; k += 1000) {
        if (!write(8 + 16 * (qint64(k) + 1)))
            return fail(writeFailed());
        if (!Progress(k / 1000))
            return fail(QString());
    }
    if (!write(index.size()))
        return fail(writeFailed());
    for (const auto& [pos, value] : patches) {
        uchar v[4];
        PutLe32(v, value);
        if (WriteAt(FHandle, v, 4, pos) != 4)
            return fail(LangFormat(4029, SystemError(errno)));
    }
    return CompleteChange(FMoviEnd + index.size());
}

// Undoes a started change after a failed or aborted write, saying Why (when given).
bool TAviFix::UndoChange(const QString& Why) {
    if (!Why.isEmpty())
        Log(Why);
    if (RepairJournal::Restore(FHandle, FFileName))
        FJournalActive = false;
    ReaderInvalidate();
    return false;
}

// Ends a change whose writes are done: the file is cut at SizeAfter, made durable, and
// its journal removed.
bool TAviFix::CompleteChange(qint64 SizeAfter) {
    // Renamed or replaced while the index was written: the repair is undone rather than
    // reported under a name that is no longer this file's.
    if (!StillNamed(FHandle, FFileName))
        return UndoChange(LangFormat(3803, FFileName));
    // The cut comes last, once everything else is on disk: the journal keeps only its
    // length and checksum, so a recovery finding the file cut knows the repair complete.
    if (FileSizeOf(FHandle) > SizeAfter) {
        if (::fsync(FHandle) != 0)
            return UndoChange(LangFormat(4028, SystemError(errno)));
        if (::ftruncate(FHandle, off_t(SizeAfter)) != 0)
            return UndoChange(LangFormat(4030, SystemError(errno)));
    }
    // Done only once the new contents are on the disk. When they cannot be made durable
    // the journal stays as it is (undoing now would be as little durable), and the next
    // start offers to undo the repair.
    if (!RepairJournal::Remove(FHandle, FFileName)) {
        Log(LangFormat(4000, SystemError(errno)));
        FJournalActive = false;
        ReaderInvalidate();
        return false;
    }
    FJournalActive = false;
    ReaderInvalidate();
    return true;
}

bool TAviFix::WriteInfoFile() {
    TAviInfoFileStream stream(InfoFilePath(FFileName), *this);
    return stream.WriteReport();
}

#include "avirepair/RepairJournal.h"

#include "base/AtomicWrite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Layout (numbers 64-bit little-endian):
//   header, 128 bytes: "ZORVIJN3", device, inode, size before, mtime seconds, mtime
//   nanoseconds, size after, number of ranges, payload length, the first 16 bytes of the
//   SHA-256 of the payload, the length of the cut, the first 16 bytes of the SHA-256 of
//   the bytes cut off, 8 bytes zero, the first 8 bytes of the SHA-256 of the header's
//   first 120 bytes;
//   payload: for each range its offset, old length and new length, the old bytes, the
//   new bytes.
// Journals of earlier versions ("ZORVIJN2") have a 96-byte header that ends after the
// payload's checksum with the seal of its first 88 bytes, and no cut.
// Written by WriteFileAtomically: under a temporary name, renamed when complete.

namespace {

constexpr char Magic[8] = {'Z', 'O', 'R', 'V', 'I', 'J', 'N', '3'};
constexpr char MagicV2[8] = {'Z', 'O', 'R', 'V', 'I', 'J', 'N', '2'};
constexpr qint64 HeaderSize = 128, HeaderSizeV2 = 96;
constexpr qint64 MaxRanges = 4096;
constexpr qint64 MaxFileSize = qint64(1) << 42;  // OpenDML films run past 4 GiB
constexpr qint64 Block = 1 << 20;

// Shifting instead of copying the integer keeps the layout the same on any host byte order.
void PutLe64(uchar* P, quint64 V) {
    for (int i = 0; i < 8; ++i)
        P[i] = uchar(V >> (8 * i));
}

quint64 Le64(const uchar* P) {
    quint64 v = 0;
    // Starts at the highest byte, so each shift moves it up: the bytes 0, 1, 0, 0, 0, 0, 0, 0 give
    // 256.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | P[i];
    return v;
}

using RepairJournal::ReadAt;
using RepairJournal::WriteAt;

// A rename or unlink survives a power loss only once the folder itself is synced. This is best
// effort: a folder that cannot be opened is skipped silently.
void SyncFolderOf(const QString& Path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(Path).absolutePath());
    int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QByteArray HeaderSeal(const uchar* Header, qint64 Length) {
    return QCryptographicHash::hash(QByteArrayView(Header, Length), QCryptographicHash::Sha256)
        .left(8);
}

struct THeader {
    TFileIdentity Before;
    qint64 SizeAfter = 0, Ranges = 0, Payload = 0;
    qint64 Size = HeaderSize;  // of the header itself
    uchar PayloadSeal[16] = {};
    qint64 CutLength = 0;
    QByteArray CutSeal;
};

// Holds positions instead of the bytes themselves, so that ranges of any length can be compared
// and restored block by block.
struct TRange {
    qint64 Offset = 0, OldLength = 0, NewLength = 0;
    qint64 OldAt = 0, NewAt = 0;  // positions of the bytes in the journal
};

// An open journal; closes itself. Opened without following a link and without waiting
// for a FIFO's writer; kept only when it is a regular file.
struct TJournalFile {
    int Fd = -1;
    bool Missing = false;     // nothing at the path
    bool Unreadable = false;  // a file this user may not read: someone else's
    struct stat St {};
    explicit TJournalFile(const QString& Path) {
        const QByteArray native = QFile::encodeName(Path);
        do
            Fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        while (Fd < 0 && errno == EINTR);
        if (Fd < 0) {
            struct stat st {};
            const int error = errno;
            Missing = (error == ENOENT || error == ENOTDIR) && ::lstat(native.constData(), &st) != 0;
            Unreadable = error == EACCES || error == EPERM;
            return;
        }
        if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
            ::close(Fd);
            Fd = -1;
        }
    }
    ~TJournalFile() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// Whether a journal with the status St may be applied to the file Film: another user who
// may write the folder but not the film must not be able to plant one.
bool Trusted(const struct stat& St, const struct stat& Film) {
    const uid_t me = ::geteuid();
    return St.st_uid == Film.st_uid && (St.st_uid == me || me == 0) &&
           (St.st_mode & 07777) == 0600;
}

// Reads and checks the header of the journal Fd; nothing behind it is read.
bool ReadHeader(int Fd, THeader& H) {
    struct stat st {};
    if (::fstat(Fd, &st) != 0 || st.st_size < HeaderSizeV2)
        return false;
    uchar h[HeaderSize] = {};
    if (ReadAt(Fd, h, HeaderSizeV2, 0) != HeaderSizeV2)
        return false;
    if (std::memcmp(h, MagicV2, 8) == 0) {
        H.Size = HeaderSizeV2;
        if (HeaderSeal(h, 88) != QByteArray(reinterpret_cast<const char*>(h + 88), 8))
            return false;
    } else if (std::memcmp(h, Magic, 8) == 0) {
        H.Size = HeaderSize;
        if (st.st_size < HeaderSize || ReadAt(Fd, h, HeaderSize, 0) != HeaderSize ||
            HeaderSeal(h, 120) != QByteArray(reinterpret_cast<const char*>(h + 120), 8))
            return false;
        H.CutLength = qint64(Le64(h + 88));
        H.CutSeal = QByteArray(reinterpret_cast<const char*>(h + 96), 16);
    } else {
        return false;
    }
    H.Before.Device = Le64(h + 8);
    H.Before.Inode = Le64(h + 16);
    H.Before.Size = qint64(Le64(h + 24));
    H.Before.MtimeSec = qint64(Le64(h + 32));
    H.Before.MtimeNsec = qint64(Le64(h + 40));
    H.SizeAfter = qint64(Le64(h + 48));
    H.Ranges = qint64(Le64(h + 56));
    H.Payload = qint64(Le64(h + 64));
    std::memcpy(H.PayloadSeal, h + 72, 16);
    return H.Before.Size >= 0 && H.Before.Size < MaxFileSize && H.SizeAfter >= 0 &&
           H.SizeAfter < MaxFileSize && H.Ranges >= 0 && H.Ranges <= MaxRanges &&
           H.Payload == qint64(st.st_size) - H.Size && H.CutLength >= 0 &&
           H.CutLength < MaxFileSize;
}

bool PayloadSealed(int Fd, const THeader& H) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(int(qMin<qint64>(Block, qMax<qint64>(H.Payload, 1))), Qt::Uninitialized);
    for (qint64 at = 0; at < H.Payload;) {
        const qint64 n = qMin<qint64>(block.size(), H.Payload - at);
        if (ReadAt(Fd, block.data(), n, H.Size + at) != n)
            return false;
        hash.addData(QByteArrayView(block.constData(), n));
        at += n;
    }
    return std::memcmp(hash.result().constData(), H.PayloadSeal, 16) == 0;
}

bool ReadRanges(int Fd, const THeader& H, std::vector<TRange>& Ranges) {
    qint64 at = H.Size;
    const qint64 end = H.Size + H.Payload;
    for (qint64 i = 0; i < H.Ranges; ++i) {
        uchar r[24];
        if (at + 24 > end || ReadAt(Fd, r, 24, at) != 24)
            return false;
        TRange range;
        range.Offset = qint64(Le64(r));
        range.OldLength = qint64(Le64(r + 8));
        range.NewLength = qint64(Le64(r + 16));
        at += 24;
        if (range.Offset < 0 || range.OldLength < 0 || range.NewLength < 0 ||
            range.OldLength > end - at || range.Offset + range.OldLength > H.Before.Size)
            return false;
        range.OldAt = at;
        at += range.OldLength;
        if (range.NewLength > end - at || range.Offset + range.NewLength > H.SizeAfter)
            return false;
        range.NewAt = at;
        at += range.NewLength;
        Ranges.push_back(range);
    }
    return at == end;
}

// Whether [From, To) lies within the union of the spans.
bool Covered(std::vector<std::pair<qint64, qint64>> Spans, qint64 From, qint64 To) {
    std::sort(Spans.begin(), Spans.end());
    for (const auto& [begin, end] : Spans) {
        if (From >= To)
            break;
        if (begin > From)
            return false;
        From = qMax(From, end);
    }
    return From >= To;
}

// Whether the journal describes what a repair does to a file: something changes, every
// byte a restore would remove from the end lies in a range's new bytes, every byte it
// would put back behind the current end lies in a range's old bytes (or, after a
// complete repair, in the journalled cut), and a cut runs exactly from the size after to
// the size before. A journal sealed by someone else saying "size before 0" fails here.
bool DescribesARepair(int JournalFd, const THeader& H, const std::vector<TRange>& Ranges) {
    std::vector<std::pair<qint64, qint64>> olds, news;
    bool changes = H.SizeAfter != H.Before.Size;
    QByteArray a, b;
    for (const TRange& r : Ranges) {
        olds.emplace_back(r.Offset, r.Offset + r.OldLength);
        news.emplace_back(r.Offset, r.Offset + r.NewLength);
        if (changes)
            continue;
        if (r.OldLength != r.NewLength) {
            changes = true;
            continue;
        }
        for (qint64 at = 0; at < r.OldLength && !changes; at += Block) {
            const qint64 n = qMin<qint64>(Block, r.OldLength - at);
            a.resize(n);
            b.resize(n);
            if (ReadAt(JournalFd, a.data(), n, r.OldAt + at) != n ||
                ReadAt(JournalFd, b.data(), n, r.NewAt + at) != n)
                return false;
            changes = a != b;
        }
    }
    if (!changes)
        return false;
    if (H.CutLength != 0 && (H.CutSeal.size() != 16 || H.SizeAfter + H.CutLength != H.Before.Size))
        return false;
    return Covered(news, H.Before.Size, H.SizeAfter) &&
           Covered(olds, H.SizeAfter, H.Before.Size - H.CutLength);
}

// Every byte of the file inside a range holds its old or (unless OnlyOld) its new value.
enum class TAllowed { OldOrNew, OnlyOld, OnlyNew };

bool ConsistentWithRepair(int Fd, int JournalFd, const std::vector<TRange>& Ranges,
                          qint64 FileSize, TAllowed Allowed = TAllowed::OldOrNew) {
    QByteArray now, old, neu;
    for (const TRange& r : Ranges) {
        const qint64 length = qMax(r.OldLength, r.NewLength);
        for (qint64 at = 0; at < length && r.Offset + at < FileSize; at += Block) {
            const qint64 n = qMin(qMin<qint64>(Block, length - at), FileSize - r.Offset - at);
            now.resize(n);
            if (ReadAt(Fd, now.data(), n, r.Offset + at) != n)
                return false;
            const qint64 nOld = qBound<qint64>(0, r.OldLength - at, n);
            const qint64 nNew = qBound<qint64>(0, r.NewLength - at, n);
            old.resize(nOld);
            neu.resize(nNew);
            if (ReadAt(JournalFd, old.data(), nOld, r.OldAt + at) != nOld ||
                ReadAt(JournalFd, neu.data(), nNew, r.NewAt + at) != nNew)
                return false;
            for (qint64 i = 0; i < n; ++i) {
                const bool isOld = Allowed != TAllowed::OnlyNew && i < nOld && now[i] == old[i];
                const bool isNew = Allowed != TAllowed::OnlyOld && i < nNew && now[i] == neu[i];
                if (!isOld && !isNew)
                    return false;
            }
        }
    }
    return true;
}

RepairJournal::TVerdict Examine(int Fd, const TJournalFile& J, THeader& H,
                                std::vector<TRange>& Ranges) {
    using V = RepairJournal::TVerdict;
    if (J.Fd < 0)
        return J.Missing ? V::None : J.Unreadable ? V::NotTrusted : V::NotRegular;
    struct stat film {};
    if (::fstat(Fd, &film) != 0)
        return V::FileChanged;
    if (!Trusted(J.St, film))
        return V::NotTrusted;
    const int JournalFd = J.Fd;
    if (!ReadHeader(JournalFd, H))
        return V::NotWhole;
    TFileIdentity now;
    if (!now.Read(Fd))
        return V::FileChanged;
    if (!now.SameFile(H.Before))
        return V::OtherFile;
    if (!PayloadSealed(JournalFd, H) || !ReadRanges(JournalFd, H, Ranges))
        return V::NotWhole;
    if (!DescribesARepair(JournalFd, H, Ranges))
        return V::Inconsistent;
    // Size and modification time as before and the old bytes in place: nothing was
    // written yet. (A write within the clock's granularity keeps the time; the bytes tell.)
    if (now.SameState(H.Before) &&
        ConsistentWithRepair(Fd, JournalFd, Ranges, now.Size, TAllowed::OnlyOld))
        return V::Untouched;
    // The cut is the last step: a file cut already holds the whole repair.
    if (H.CutLength > 0 && now.Size < H.Before.Size)
        return now.Size == H.SizeAfter &&
                       ConsistentWithRepair(Fd, JournalFd, Ranges, now.Size, TAllowed::OnlyNew)
                   ? V::Complete
                   : V::FileChanged;
    // A repair only moves the end between the old and the new size.
    if (now.Size < qMin(H.Before.Size, H.SizeAfter) || now.Size > qMax(H.Before.Size, H.SizeAfter))
        return V::FileChanged;
    if (!ConsistentWithRepair(Fd, JournalFd, Ranges, now.Size))
        return V::FileChanged;
    // The bytes to be cut are those the repair saw (nothing else wrote there since).
    if (H.CutLength > 0 && RepairJournal::Seal(Fd, H.SizeAfter, H.CutLength) != H.CutSeal)
        return V::FileChanged;
    return V::Own;
}

} // namespace

// The fields are assigned only after fstat succeeded, so a failed call leaves them as they were.
bool TFileIdentity::Read(int Fd) {
    struct stat st {};
    if (::fstat(Fd, &st) != 0)
        return false;
    Device = quint64(st.st_dev);
    Inode = quint64(st.st_ino);
    Size = qint64(st.st_size);
    MtimeSec = qint64(st.st_mtim.tv_sec);
    MtimeNsec = qint64(st.st_mtim.tv_nsec);
    return true;
}

namespace RepairJournal {

TPositionedIo& PositionedIo() {
    static TPositionedIo Io{::pread, ::pwrite, ::fsync};
    return Io;
}

qint64 ReadAt(int Fd, void* Buffer, qint64 Size, qint64 Position) {
    qint64 done = 0;
    while (done < Size) {
        ssize_t n = PositionedIo().Pread(Fd, static_cast<char*>(Buffer) + done,
                                         size_t(Size - done), off_t(Position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

qint64 WriteAt(int Fd, const void* Buffer, qint64 Size, qint64 Position) {
    qint64 done = 0;
    while (done < Size) {
        ssize_t n = PositionedIo().Pwrite(Fd, static_cast<const char*>(Buffer) + done,
                                          size_t(Size - done), off_t(Position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// FileOfTemporary strips the same suffix, so the two must change together.
QString PathOf(const QString& FileName) { return FileName + QStringLiteral(".zorvi-journal"); }

QByteArray Seal(int Fd, qint64 Position, qint64 Length) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(int(qMin<qint64>(Block, qMax<qint64>(Length, 1))), Qt::Uninitialized);
    for (qint64 at = 0; at < Length;) {
        const qint64 n = qMin<qint64>(block.size(), Length - at);
        if (ReadAt(Fd, block.data(), n, Position + at) != n)
            return {};
        hash.addData(QByteArrayView(block.constData(), n));
        at += n;
    }
    return hash.result().left(16);
}

bool CanJournal(int Fd) {
    struct stat st {};
    return ::fstat(Fd, &st) == 0 && (::geteuid() == 0 || st.st_uid == ::geteuid());
}

bool Write(int Fd, const QString& FileName, const TFileIdentity& Before, qint64 SizeAfter,
           const std::vector<TJournalChange>& Changes, const TJournalCut& Cut,
           QString& Error) {
    struct stat film {};
    if (::fstat(Fd, &film) != 0) {
        Error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The header first, filled in once the payload behind it is known.
    QByteArray journal(HeaderSize, '\0');
    for (const TJournalChange& c : Changes) {
        uchar r[24];
        PutLe64(r, quint64(c.Offset));
        PutLe64(r + 8, quint64(c.Old.size()));
        PutLe64(r + 16, quint64(c.New.size()));
        journal.append(reinterpret_cast<const char*>(r), 24);
        journal += c.Old;
        journal += c.New;
    }
    const QByteArrayView payload = QByteArrayView(journal).sliced(HeaderSize);
    uchar* h = reinterpret_cast<uchar*>(journal.data());
    std::memcpy(h, Magic, 8);
    PutLe64(h + 8, Before.Device);
    PutLe64(h + 16, Before.Inode);
    PutLe64(h + 24, quint64(Before.Size));
    PutLe64(h + 32, quint64(Before.MtimeSec));
    PutLe64(h + 40, quint64(Before.MtimeNsec));
    PutLe64(h + 48, quint64(SizeAfter));
    PutLe64(h + 56, quint64(Changes.size()));
    PutLe64(h + 64, quint64(payload.size()));
    std::memcpy(h + 72, QCryptographicHash::hash(payload, QCryptographicHash::Sha256).constData(), 16);
    PutLe64(h + 88, quint64(Cut.Length));
    std::memcpy(h + 96, Cut.Seal.leftJustified(16, '\0', true).constData(), 16);
    std::memcpy(h + 120, HeaderSeal(h, 120).constData(), 8);

    // Holds film bytes: readable by the film's owner only, who alone may have it applied.
    // Whatever lies at the journal's path (a link included) is replaced, never followed,
    // and lends the journal neither its owner nor its mode.
    TAtomicWriteOptions options;
    options.NewFileMode = 0600;
    options.FollowSymlink = false;
    options.ExactMode = true;
    if (::geteuid() == 0)
        options.Owner = long(film.st_uid), options.Group = long(film.st_gid);
    const int failure = WriteFileAtomically(PathOf(FileName), journal, options);
    if (failure != 0) {
        Error = QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }
    return true;
}

QStringList Temporaries(const QString& FileName) { return AtomicTemporariesOf(PathOf(FileName)); }

void RemoveStaleTemporaries(const QString& FileName) {
    const QFileInfo journal(PathOf(FileName));
    ::RemoveStaleTemporaries(journal.absolutePath(), AtomicTemporaryPrefix(journal.fileName()),
                             QString::fromLatin1(AtomicTemporarySuffix));
}

QString FileOfTemporary(const QString& TemporaryName) {
    const QString journal = AtomicTemporaryTarget(TemporaryName);
    const QLatin1String suffix(".zorvi-journal");
    // For "a.avi.zorvi-journal" the result is "a.avi". A name made of the suffix alone names no
    // film and gives an empty string.
    if (!journal.endsWith(suffix) || journal.size() == suffix.size())
        return QString();
    return journal.chopped(suffix.size());
}

TVerdict Inspect(int Fd, const QString& FileName) {
    TJournalFile j(PathOf(FileName));
    THeader h;
    std::vector<TRange> ranges;
    return Examine(Fd, j, h, ranges);
}

bool Restore(int Fd, const QString& FileName) {
    const QString path = PathOf(FileName);
    TJournalFile j(path);
    THeader h;
    std::vector<TRange> ranges;
    const TVerdict verdict = Examine(Fd, j, h, ranges);
    if (!Applicable(verdict))
        return false;
    if (verdict == TVerdict::Own) {
        QByteArray block;
        for (const TRange& r : ranges)
            for (qint64 at = 0; at < r.OldLength; at += Block) {
                const qint64 n = qMin<qint64>(Block, r.OldLength - at);
                block.resize(n);
                if (ReadAt(j.Fd, block.data(), n, r.OldAt + at) != n ||
                    WriteAt(Fd, block.constData(), n, r.Offset + at) != n)
                    return false;
            }
        if (::ftruncate(Fd, off_t(h.Before.Size)) != 0 || ::fsync(Fd) != 0)
            return false;
        // The file is as it was, its modification time included.
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {time_t(h.Before.MtimeSec), long(h.Before.MtimeNsec)}};
        ::futimens(Fd, times);
        ::fsync(Fd);
    }
    ::unlink(QFile::encodeName(path).constData());
    SyncFolderOf(path);
    return true;
}

QStringList UnderOtherNames(int Fd, const QString& FileName) {
    TFileIdentity film;
    if (!film.Read(Fd))
        return {};
    const QFileInfo info(FileName);
    const QDir folder = info.absoluteDir();
    const QString own = QFileInfo(PathOf(FileName)).fileName();
    QStringList found;
    for (const QString& name : folder.entryList({QStringLiteral("*.zorvi-journal")},
                                                QDir::Files | QDir::Hidden | QDir::System)) {
        if (name == own)
            continue;
        TJournalFile j(folder.filePath(name));
        THeader h;
        if (j.Fd >= 0 && ReadHeader(j.Fd, h) && film.SameFile(h.Before))
            found << folder.filePath(name);
    }
    return found;
}

QString SetAside(const QString& FileName) { return SetAsidePath(PathOf(FileName)); }

QString SetAsidePath(const QString& JournalPath) {
    const QByteArray from = QFile::encodeName(JournalPath);
    for (int i = 1; i < 1000; ++i) {
        const QString target = JournalPath + (i == 1 ? QStringLiteral(".rejected")
                                                     : QStringLiteral(".rejected.%1").arg(i));
        const QByteArray to = QFile::encodeName(target);
        // Never over another rejected journal, also one set aside meanwhile.
        int done = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (done != 0 && errno == EINVAL) {  // a file system without RENAME_NOREPLACE
            struct stat st {};
            if (::lstat(to.constData(), &st) == 0)
                continue;
            done = ::rename(from.constData(), to.constData());
        }
        if (done == 0) {
            SyncFolderOf(JournalPath);
            return target;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

bool Remove(int Fd, const QString& FileName) {
    if (PositionedIo().Fsync(Fd) != 0)
        return false;
    const QString path = PathOf(FileName);
    ::unlink(QFile::encodeName(path).constData());
    SyncFolderOf(path);
    return true;
}

} // namespace RepairJournal

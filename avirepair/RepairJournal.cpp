#include "avirepair/RepairJournal.h"

#include "base/AtomicWrite.h"
#include "base/SafeRead.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Layout (numbers 64-bit little-endian):
//   header, 96 bytes: "ZORVIJN2", device, inode, size before, mtime seconds, mtime
//   nanoseconds, size after, number of ranges, payload length, the first 16 bytes of the
//   SHA-256 of the payload, the first 8 bytes of the SHA-256 of the header's first 88
//   bytes;
//   payload: for each range its offset, old length and new length, the old bytes, the
//   new bytes.
// Written by WriteFileAtomically: under a temporary name, renamed when complete.

namespace {

constexpr char Magic[8] = {'Z', 'O', 'R', 'V', 'I', 'J', 'N', '2'};
constexpr qint64 HeaderSize = 96;
constexpr qint64 MaxRanges = 4096;
constexpr qint64 MaxFileSize = qint64(1) << 31;
constexpr qint64 Block = 1 << 20;

void PutLe64(uchar* P, quint64 V) {
    for (int i = 0; i < 8; ++i)
        P[i] = uchar(V >> (8 * i));
}

quint64 Le64(const uchar* P) {
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | P[i];
    return v;
}

using RepairJournal::ReadAt;
using RepairJournal::WriteAt;

void SyncFolderOf(const QString& Path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(Path).absolutePath());
    int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QByteArray HeaderSeal(const uchar* Header) {
    return QCryptographicHash::hash(QByteArrayView(Header, 88), QCryptographicHash::Sha256)
        .left(8);
}

struct THeader {
    TFileIdentity Before;
    qint64 SizeAfter = 0, Ranges = 0, Payload = 0;
    uchar PayloadSeal[16] = {};
};

struct TRange {
    qint64 Offset = 0, OldLength = 0, NewLength = 0;
    qint64 OldAt = 0, NewAt = 0;  // positions of the bytes in the journal
};

// An open journal; closes itself.
struct TJournalFile {
    int Fd = -1;
    explicit TJournalFile(const QString& Path) {
        // Only a regular file, without blocking on a FIFO.
        SafeRead::TResult Opened;
        Fd = SafeRead::OpenRegular(Path, O_RDONLY, Opened);
    }
    ~TJournalFile() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// Reads and checks the header of the journal Fd; nothing behind it is read.
bool ReadHeader(int Fd, THeader& H) {
    struct stat st {};
    if (::fstat(Fd, &st) != 0 || st.st_size < HeaderSize)
        return false;
    uchar h[HeaderSize];
    if (ReadAt(Fd, h, HeaderSize, 0) != HeaderSize || std::memcmp(h, Magic, 8) != 0 ||
        HeaderSeal(h) != QByteArray(reinterpret_cast<const char*>(h + 88), 8))
        return false;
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
           H.Payload == qint64(st.st_size) - HeaderSize;
}

bool PayloadSealed(int Fd, const THeader& H) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(int(qMin<qint64>(Block, qMax<qint64>(H.Payload, 1))), Qt::Uninitialized);
    for (qint64 at = 0; at < H.Payload;) {
        const qint64 n = qMin<qint64>(block.size(), H.Payload - at);
        if (ReadAt(Fd, block.data(), n, HeaderSize + at) != n)
            return false;
        hash.addData(QByteArrayView(block.constData(), n));
        at += n;
    }
    return std::memcmp(hash.result().constData(), H.PayloadSeal, 16) == 0;
}

bool ReadRanges(int Fd, const THeader& H, std::vector<TRange>& Ranges) {
    qint64 at = HeaderSize;
    const qint64 end = HeaderSize + H.Payload;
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

// Every byte of the file inside a range holds its old or (unless OnlyOld) its new value.
bool ConsistentWithRepair(int Fd, int JournalFd, const std::vector<TRange>& Ranges,
                          qint64 FileSize, bool OnlyOld = false) {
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
                const bool isOld = i < nOld && now[i] == old[i];
                const bool isNew = !OnlyOld && i < nNew && now[i] == neu[i];
                if (!isOld && !isNew)
                    return false;
            }
        }
    }
    return true;
}

RepairJournal::TVerdict Examine(int Fd, int JournalFd, THeader& H, std::vector<TRange>& Ranges) {
    using V = RepairJournal::TVerdict;
    if (!ReadHeader(JournalFd, H))
        return V::NotWhole;
    TFileIdentity now;
    if (!now.Read(Fd))
        return V::FileChanged;
    if (!now.SameFile(H.Before))
        return V::OtherFile;
    if (!PayloadSealed(JournalFd, H) || !ReadRanges(JournalFd, H, Ranges))
        return V::NotWhole;
    // Size and modification time as before and the old bytes in place: nothing was
    // written yet. (A write within the clock's granularity keeps the time; the bytes tell.)
    if (now.SameState(H.Before) && ConsistentWithRepair(Fd, JournalFd, Ranges, now.Size, true))
        return V::Untouched;
    // A repair only moves the end between the old and the new size.
    if (now.Size < qMin(H.Before.Size, H.SizeAfter) || now.Size > qMax(H.Before.Size, H.SizeAfter))
        return V::FileChanged;
    if (!ConsistentWithRepair(Fd, JournalFd, Ranges, now.Size))
        return V::FileChanged;
    return V::Own;
}

} // namespace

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

QString PathOf(const QString& FileName) { return FileName + QStringLiteral(".zorvi-journal"); }

bool Write(const QString& FileName, const TFileIdentity& Before, qint64 SizeAfter,
           const std::vector<TJournalChange>& Changes, QString& Error) {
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
    std::memcpy(h + 88, HeaderSeal(h).constData(), 8);

    // Holds film bytes: readable by the owner only. Whatever lies at the journal's path
    // (a link included) is replaced, never followed.
    const int failure = WriteFileAtomically(PathOf(FileName), journal, {0600, false});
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
    if (!journal.endsWith(suffix) || journal.size() == suffix.size())
        return QString();
    return journal.chopped(suffix.size());
}

TVerdict Inspect(int Fd, const QString& FileName) {
    TJournalFile j(PathOf(FileName));
    if (j.Fd < 0)
        return TVerdict::None;
    THeader h;
    std::vector<TRange> ranges;
    return Examine(Fd, j.Fd, h, ranges);
}

bool Restore(int Fd, const QString& FileName) {
    const QString path = PathOf(FileName);
    TJournalFile j(path);
    if (j.Fd < 0)
        return false;
    THeader h;
    std::vector<TRange> ranges;
    const TVerdict verdict = Examine(Fd, j.Fd, h, ranges);
    if (verdict != TVerdict::Own && verdict != TVerdict::Untouched)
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

QString SetAside(const QString& FileName) {
    const QString path = PathOf(FileName);
    QString target = path + QStringLiteral(".rejected");
    for (int i = 2; QFileInfo::exists(target) && i < 1000; ++i)
        target = path + QStringLiteral(".rejected.%1").arg(i);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return {};
    SyncFolderOf(path);
    return target;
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

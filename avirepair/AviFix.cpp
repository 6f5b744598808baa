#include "avirepair/AviFix.h"

#include "avirepair/VideoDecompressor.h"
#include "settings/Languages.h"
#include "base/SafeRead.h"
#include "shell/TraceUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 MaxFileSize = qint64(1) << 31;  // positions are 32-bit signed
constexpr qint64 HeaderSearchLimit = 20000;

quint32 Le32(const uchar* P) {
    return quint32(P[0]) | quint32(P[1]) << 8 | quint32(P[2]) << 16 | quint32(P[3]) << 24;
}

void PutLe32(uchar* P, quint32 V) {
    P[0] = uchar(V);
    P[1] = uchar(V >> 8);
    P[2] = uchar(V >> 16);
    P[3] = uchar(V >> 24);
}

bool SameFourCC(const void* A, const char* B) {
    return qstrnicmp(static_cast<const char*>(A), B, 4) == 0;
}

QString SystemError(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// pread/pwrite to the end, retrying interrupted and partial transfers. Give the bytes
// transferred; fewer than asked means end of file or an error (errno).
qint64 ReadAt(int Fd, void* Buffer, qint64 Size, qint64 Position) {
    qint64 done = 0;
    while (done < Size) {
        ssize_t n = ::pread(Fd, static_cast<char*>(Buffer) + done, size_t(Size - done),
                            off_t(Position + done));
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
        ssize_t n = ::pwrite(Fd, static_cast<const char*>(Buffer) + done, size_t(Size - done),
                             off_t(Position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

bool SyncFolderOf(const QString& Path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(Path).absolutePath());
    int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

qint64 FileSizeOf(int Fd) {
    struct stat st {};
    return ::fstat(Fd, &st) == 0 ? qint64(st.st_size) : -1;
}

} // namespace

// Reads the file through a window of ReadWindow bytes, so that the walk costs one
// system call per window rather than one per 12-byte header; data that is skipped is
// never read. Position may lie anywhere; reads stop at the end of the file.
class TAviFix::TReader {
public:
    explicit TReader(int Fd) : FFd(Fd), FWindow(ReadWindow) { FSize = FileSizeOf(Fd); }

    qint64 Size() const { return FSize; }
    qint64 Position = 0;

    // Copies up to Count bytes from Position on and advances; gives the bytes read.
    qint64 Read(void* Buffer, qint64 Count) {
        qint64 n = Peek(Position, Buffer, Count);
        Position += n;
        return n;
    }

    // Copies up to Count bytes from At without moving.
    qint64 Peek(qint64 At, void* Buffer, qint64 Count) {
        if (At < 0 || At >= FSize || Count <= 0)
            return 0;
        Count = qMin(Count, FSize - At);
        if (At >= FStart && At + Count <= FStart + FLength) {
            std::memcpy(Buffer, FWindow.data() + (At - FStart), size_t(Count));
            return Count;
        }
        if (Count > qint64(FWindow.size()))
            return ReadAt(FFd, Buffer, Count, At);
        FStart = At;
        FLength = ReadAt(FFd, FWindow.data(), qMin<qint64>(FWindow.size(), FSize - At), At);
        const qint64 n = qMin(Count, FLength);
        std::memcpy(Buffer, FWindow.data(), size_t(qMax<qint64>(n, 0)));
        return qMax<qint64>(n, 0);
    }

    // After the file was written or resized.
    void Invalidate() {
        FLength = 0;
        FSize = FileSizeOf(FFd);
    }

private:
    int FFd;
    qint64 FSize = 0;
    std::vector<uchar> FWindow;
    qint64 FStart = 0;
    qint64 FLength = 0;
};

// The journal beside the file: "ZORVIJNL", the file's old size, the number of saved
// ranges, each range as its offset, its length and its bytes, then "ZORVIEND" (numbers
// 64-bit little-endian). The ranges are the file's head (the headers before the film
// data, whose size fields a repair may correct) and its tail from the end of the film
// data on. It is written under a temporary name and renamed when complete, so a journal
// under the final name is always whole.
namespace {

struct TJournalRange {
    qint64 Offset = 0, Length = 0;
};

class TRepairJournal {
public:
    static constexpr char Magic[] = "ZORVIJNL";
    static constexpr char EndMagic[] = "ZORVIEND";

    // Saves the given ranges (clipped to the file) and the size of the file Fd. False
    // when the journal could not be made durable; the file is then not to be touched.
    static bool Write(int Fd, const QString& FileName, std::vector<TJournalRange> Ranges,
                      QString& Error) {
        const qint64 size = FileSizeOf(Fd);
        if (size < 0) {
            Error = SystemError(errno);
            return false;
        }
        QByteArray data(Magic, 8);
        AppendLe64(data, size);
        AppendLe64(data, qint64(Ranges.size()));
        for (TJournalRange& r : Ranges) {
            r.Offset = qBound<qint64>(0, r.Offset, size);
            r.Length = qBound<qint64>(0, r.Length, size - r.Offset);
            QByteArray bytes(r.Length, Qt::Uninitialized);
            if (ReadAt(Fd, bytes.data(), bytes.size(), r.Offset) != bytes.size()) {
                Error = SystemError(errno);
                return false;
            }
            AppendLe64(data, r.Offset);
            AppendLe64(data, r.Length);
            data += bytes;
        }
        data.append(EndMagic, 8);
        const QString path = TAviFix::JournalPath(FileName);
        const QString tmp = path + QStringLiteral(".tmp");
        const QByteArray tmpName = QFile::encodeName(tmp);
        int jfd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (jfd < 0) {
            Error = SystemError(errno);
            return false;
        }
        bool ok = WriteAt(jfd, data.constData(), data.size(), 0) == data.size();
        if (!ok)
            Error = SystemError(errno);
        ok = ok && ::fsync(jfd) == 0;
        ::close(jfd);
        if (ok && ::rename(tmpName.constData(), QFile::encodeName(path).constData()) != 0) {
            Error = SystemError(errno);
            ok = false;
        }
        if (!ok) {
            ::unlink(tmpName.constData());
            return false;
        }
        SyncFolderOf(path);
        return true;
    }

    // Restores the file Fd from the journal of FileName and removes the journal.
    // Gives false (and leaves the journal) when it is not whole or a write failed.
    static bool Restore(int Fd, const QString& FileName) {
        const QString path = TAviFix::JournalPath(FileName);
        // The ranges can be no longer than the journal itself; never trust its numbers
        // for an allocation. Only a regular file is read, without blocking on a FIFO.
        QByteArray data;
        if (!SafeRead::ReadRegular(path, 2 * MaxFileSize, data).Ok())
            return false;
        if (data.size() < 32 || std::memcmp(data.constData(), Magic, 8) != 0 ||
            std::memcmp(data.constData() + data.size() - 8, EndMagic, 8) != 0)
            return false;
        const qint64 size = Le64(data, 8), count = Le64(data, 16);
        const qint64 end = data.size() - 8;
        if (size < 0 || count < 0 || count > 16 || FileSizeOf(Fd) < 0)
            return false;
        // Validate every range before the first byte is written.
        std::vector<std::pair<TJournalRange, qint64>> ranges;  // range, its bytes' position
        qint64 at = 24;
        for (qint64 i = 0; i < count; ++i) {
            if (at + 16 > end)
                return false;
            const TJournalRange r{Le64(data, at), Le64(data, at + 8)};
            at += 16;
            if (r.Offset < 0 || r.Length < 0 || r.Length > end - at || r.Offset + r.Length > size)
                return false;
            ranges.push_back({r, at});
            at += r.Length;
        }
        if (at != end)
            return false;
        for (const auto& [r, bytesAt] : ranges)
            if (WriteAt(Fd, data.constData() + bytesAt, r.Length, r.Offset) != r.Length)
                return false;
        if (::ftruncate(Fd, off_t(size)) != 0 || ::fsync(Fd) != 0)
            return false;
        ::unlink(QFile::encodeName(path).constData());
        SyncFolderOf(path);
        return true;
    }

    // The repair is complete: the file's new contents are made durable before the
    // journal that could undo them goes.
    static void Remove(int Fd, const QString& FileName) {
        ::fsync(Fd);
        const QString path = TAviFix::JournalPath(FileName);
        ::unlink(QFile::encodeName(path).constData());
        SyncFolderOf(path);
    }

private:
    static void AppendLe64(QByteArray& B, qint64 V) {
        for (int i = 0; i < 8; ++i)
            B.append(char(quint64(V) >> (8 * i)));
    }
    static qint64 Le64(const QByteArray& B, qint64 At) {
        quint64 v = 0;
        for (int i = 7; i >= 0; --i)
            v = v << 8 | uchar(B[At + i]);
        return qint64(v);
    }
};

} // namespace

// State of one film-data walk.
struct TAviFix::TWalk {
    qint32 N = 0;  // every header read in the walk, also those that fail the checks
    bool Searching = false;
    bool DamagedVideo = false;
    qint32 Damages = 0, Dropped = 0, DroppedSinceKey = 0, Frozen = 0, Unfrozen = 0;
};

namespace {

// Takes the repair lock of an open file: one repair (or recovery) at a time per file,
// also across processes.
bool LockFile(int Fd) { return ::flock(Fd, LOCK_EX | LOCK_NB) == 0; }

// Restores the file of the open, locked Fd when its journal exists.
bool RecoverLocked(int Fd, const QString& FileName) {
    ::unlink(QFile::encodeName(TAviFix::JournalPath(FileName) + QStringLiteral(".tmp")).constData());
    if (!QFileInfo::exists(TAviFix::JournalPath(FileName)))
        return false;
    return TRepairJournal::Restore(Fd, FileName);
}

} // namespace

QString TAviFix::JournalPath(const QString& FileName) {
    return FileName + QStringLiteral(".zorvi-journal");
}

QString TAviFix::InfoFilePath(const QString& FileName) {
    return QFileInfo(FileName).absoluteDir().filePath(QStringLiteral("AviFixInfo.Txt"));
}

TAviFix::TAviFix(const QString& FileName) : FFileName(FileName) {
    SafeRead::TResult opened;
    FHandle = SafeRead::OpenRegular(FileName, O_RDWR, opened);
    if (FHandle < 0)
        throw EAviFileError(QStringLiteral("Cannot open file \"%1\". %2")
                                .arg(FileName, opened.Text())
                                .toStdString());
    if (!LockFile(FHandle)) {
        ::close(FHandle);
        throw EAviFileError(
            QStringLiteral("Cannot open file \"%1\". It is being repaired by another program.")
                .arg(FileName)
                .toStdString());
    }
    if (RecoverLocked(FHandle, FFileName))
        Trace::Text("[TAviFix.Create] Interrupted repair undone.");
    if (QFileInfo::exists(JournalPath(FFileName))) {
        // A journal that cannot be applied must not be overwritten by a new one.
        ::close(FHandle);
        throw EAviFileError(QStringLiteral("The journal \"%1\" of an interrupted repair cannot "
                                           "be applied; the file was left as it is.")
                                .arg(JournalPath(FileName))
                                .toStdString());
    }
    FReader = std::make_unique<TReader>(FHandle);
    if (FReader->Size() > 64) {
        uchar header[12];
        if (FReader->Read(header, 12) == 12 && SameFourCC(header, "RIFF")) {
            FRiffPos = 0;
            FRiffSize = Le32(header + 4);
            std::memcpy(FRiffType, header + 8, 4);
            FIsRiff = true;
        }
    }
    CheckRefusal();
}

TAviFix::~TAviFix() {
    // A change that was started and not completed is undone: the file is repaired or
    // unchanged.
    if (FJournalActive)
        TRepairJournal::Restore(FHandle, FFileName);
    ::close(FHandle);
}

// Files the in-place repair cannot handle without losing data are refused up front.
bool TAviFix::CheckRefusal() {
    const qint64 size = FReader->Size();
    if (size >= MaxFileSize) {
        FRefusal = QStringLiteral("The file is 2 GiB or larger; files of this size cannot be "
                                  "repaired. The file was left unchanged.");
    } else if (FIsRiff) {
        const qint64 next = 8 + (qint64(FRiffSize) + 1) / 2 * 2;
        uchar header[12];
        if (next + 12 <= size && FReader->Peek(next, header, 12) == 12 &&
            SameFourCC(header, "RIFF"))
            FRefusal = QStringLiteral("The file has more than one RIFF part (OpenDML \"AVIX\"); "
                                      "such files cannot be repaired. The file was left "
                                      "unchanged.");
    }
    return FRefusal.isEmpty();
}

bool TAviFix::IsInterleaved() const {
    return FHdrlPos != -1 && (FAviHeader[ahFlags] & 0x100) != 0;
}

bool TAviFix::IsValidChunkId(const char* Id) {
    return Id[0] == '0' && Id[1] >= '0' && Id[1] <= '3' && (Id[2] == 'd' || Id[2] == 'w') &&
           (Id[3] == 'b' || Id[3] == 'c');
}

namespace {

// MPEG-4 part 2 frames carry their coding type in the VOP header (start code 00 00 01
// B6, then two bits: 0 = intra). Gives 1 for intra, 0 for another type, -1 when the
// header is not among the bytes given.
int Mpeg4VopIsIntra(const uchar* Data, int Size) {
    for (int i = 0; i + 4 < Size; ++i)
        if (Data[i] == 0 && Data[i + 1] == 0 && Data[i + 2] == 1 && Data[i + 3] == 0xB6)
            return (Data[i + 4] >> 6) == 0 ? 1 : 0;
    return -1;
}

bool IsMpeg4Part2FourCC(quint32 FourCC) {
    static const char* const Tags[] = {"XVID", "DIVX", "DX50", "FMP4", "MP4V", "MP4S", "M4S2",
                                       "DIV5", "DIV6", "3IV2", "BLZ0", "DXGM", "RMP4", "SMP4"};
    char c[4];
    PutLe32(reinterpret_cast<uchar*>(c), FourCC);
    for (const char* t : Tags)
        if (qstrnicmp(c, t, 4) == 0)
            return true;
    return false;
}

} // namespace

quint32 TAviFix::KeyFrameFlags(const char* Id, quint32 Size, const uchar* Data,
                               int DataSize) const {
    const char a = Id[2], b = Id[3];
    if (a == 'w' && b == 'b')
        return 16;
    if (a == 'd' && b == 'c') {
        // For MPEG-4 part 2 the VOP header tells; the first-byte rule below fits older
        // codecs (the picture type in the top bits of the first byte).
        if (FMpeg4Part2 && Size > 0) {
            const int intra = Mpeg4VopIsIntra(Data, qMin<int>(DataSize, int(qMin<quint32>(Size, 0x7FFFFFFF))));
            if (intra >= 0)
                return intra ? 16 : 0;
        }
        if (IsInterleaved())
            return DataSize > 0 && (Data[0] & 0x40) == 0 ? 16 : 0;
        return Size == 0 ? 16 : 0;
    }
    if (a == 'd' && b == 'b') {
        if (IsInterleaved())
            return DataSize > 0 && Data[0] == 0x1F ? 16 : 0;
        return 16;
    }
    return 0;
}

// Once the film data has been found, the walk reads nothing behind its end: what follows
// it (an old index, or the index a repair wrote) must not change what the walk finds, or
// a repaired file would be repaired differently the next time.
static qint64 ReadEnd(qint64 FileSize, qint32 MoviEnd) {
    return MoviEnd >= 0 ? qMin<qint64>(FileSize, MoviEnd) : FileSize;
}

bool TAviFix::ReadChunkHeader(uchar* Header, bool SkipData, bool Short) {
    const qint64 left = ReadEnd(FReader->Size(), FMoviEnd) - FReader->Position;
    const qint64 n = Short ? 8 : 12;
    // In the film data a complete 8-byte header at its very end (a chunk of 0 to 3 bytes)
    // is enough; the data bytes it lacks read as zeros and the position moves on as if
    // all 12 had been read.
    if (left < (FMoviEnd >= 0 ? 8 : 12))
        return false;
    const qint64 want = qMin(n, left);
    const qint64 start = FReader->Position;
    if (FReader->Read(Header, want) != want)
        return false;
    if (want < n) {
        std::memset(Header + want, 0, size_t(n - want));
        FReader->Position = start + n;
    }
    if (SkipData)
        return SkipBytes(qint64(Le32(Header + 4)) - (Short ? 0 : 4), true);
    return true;
}

bool TAviFix::SkipBytes(qint64 N, bool Even) {
    if (Even)
        N = (N + 1) & ~qint64(1);
    if (N > ReadEnd(FReader->Size(), FMoviEnd) - FReader->Position)
        return false;
    FReader->Position += N;
    return true;
}

void TAviFix::Log(const QString& Text) {
    if (OnMessage)
        OnMessage(this, Text);
}

bool TAviFix::Progress(qint64 Position) {
    if (!OnProgress)
        return true;
    bool abort = false;
    OnProgress(this, qint32(Position), abort);
    return !abort;
}

bool TAviFix::Repair() { return FIsRiff && Scan() && WriteIndex(); }

// The main header and the first video stream's format, from the "hdrl" list whose
// first inner chunk is at ListStart.
void TAviFix::ReadHdrl(qint64 ListStart, quint32 ListSize) {
    qint64 r = ListSize;
    uchar h[12];
    uchar avih[56];
    if (ReadChunkHeader(h, false, true)) {
        if (FReader->Read(avih, 56) == 56) {
            FHdrlPos = qint32(ListStart - 4);
            FAvihSize = Le32(h + 4);
            for (int i = 0; i < 14; ++i)
                FAviHeader[i] = Le32(avih + 4 * i);
        }
        r -= qint64(Le32(h + 4)) + 16;
    }
    while (r > 0 && ReadChunkHeader(h, false, false)) {
        r -= 12;
        if (SameFourCC(h + 8, "strl")) {
            if (!ReadChunkHeader(h, false, false))
                break;
            r -= 12;
            const qint64 size = Le32(h + 4);
            if (SameFourCC(h, "strh") && SameFourCC(h + 8, "vids")) {
                if (!SkipBytes(size - 4, true))
                    break;
                r -= size - 4 + 8;
                if (!ReadChunkHeader(h, false, true))
                    break;
                const qint64 fsize = Le32(h + 4);
                // Only a format that lies inside its header list: one whose size runs on
                // into the film data and what follows it would be read from the old index
                // and, after the repair, cut short by the new one.
                if (SameFourCC(h, "strf") && fsize >= 40 && fsize <= 1000 &&
                    FReader->Position + fsize <= ListStart - 4 + qint64(ListSize)) {
                    // The whole format is taken (codec data behind the 40-byte header
                    // is needed by decoders such as H.264's).
                    FVideoFormat = QByteArray(int(qMax<qint64>(fsize, 40)), '\0');
                    if (FReader->Read(FVideoFormat.data(), fsize) != fsize)
                        FVideoFormat.clear();
                    else
                        FMpeg4Part2 = IsMpeg4Part2FourCC(Le32(
                            reinterpret_cast<const uchar*>(FVideoFormat.constData()) + 16));
                }
                break;
            }
            if (!SkipBytes(size - 4, true))
                break;
            r -= size - 4;
        } else {
            const qint64 size = Le32(h + 4);
            if (!SkipBytes(size - 4, true))
                break;
            r -= size - 4;
        }
    }
    FReader->Position = ListStart;
    ReadStreamHeaders(ListStart, ListSize);
}

// Collects the "strh" of every "strl" in the "hdrl" list whose first inner chunk is at
// ListStart, for correcting the stream lengths of a cut-off file. Reads without moving.
void TAviFix::ReadStreamHeaders(qint64 ListStart, quint32 ListSize) {
    FStreams.clear();
    const qint64 end = qMin<qint64>(ListStart + qint64(ListSize) - 4, FReader->Size());
    uchar h[12];
    for (qint64 at = ListStart; at + 12 <= end;) {
        if (FReader->Peek(at, h, 12) != 12)
            break;
        const qint64 size = Le32(h + 4);
        if (SameFourCC(h, "LIST") && SameFourCC(h + 8, "strl")) {
            TStreamHeader s;
            uchar strh[8 + 48];
            if (FReader->Peek(at + 12, strh, sizeof strh) == qint64(sizeof strh) &&
                SameFourCC(strh, "strh") && Le32(strh + 4) >= 48) {
                std::memcpy(s.Type, strh + 8, 4);
                s.Length = Le32(strh + 8 + 32);
                s.SampleSize = Le32(strh + 8 + 44);
                s.LengthPos = at + 12 + 8 + 32;
            }
            FStreams.push_back(s);
        }
        at += 8 + (size + 1) / 2 * 2;
    }
}

bool TAviFix::SearchHeaders() {
    FReader->Position = 0;
    do {
        if (!ReadChunkHeader(FChunk, false, false))
            return false;
        const qint64 size = Le32(FChunk + 4);
        if (SameFourCC(FChunk, "LIST") && SameFourCC(FChunk + 8, "movi")) {
            FMoviPos = qint32(FReader->Position - 4);
            FMoviSize = quint32(size);
            const qint64 end = qint64(FMoviPos) + size;
            if (end >= MaxFileSize) {
                Log(QStringLiteral("The film data list claims a size beyond 2 GiB; the file "
                                   "cannot be repaired. The file was left unchanged."));
                FMoviPos = -1;
                FMoviSize = 0;
                return false;
            }
            FMoviEnd = qint32(end);
            return true;
        }
        if (SameFourCC(FChunk, "LIST") && SameFourCC(FChunk + 8, "hdrl")) {
            ReadHdrl(FReader->Position, quint32(size));
            if (!SkipBytes(size - 4, true))
                return false;
        } else if (SameFourCC(FChunk, "LIST") || SameFourCC(FChunk, "JUNK")) {
            if (!SkipBytes(size - 4, true))
                return false;
        }
    } while (FReader->Position < FReader->Size() && FReader->Position <= HeaderSearchLimit);
    return FMoviPos != -1;
}

void TAviFix::SetUpDecoder() {
    if (!FOptions.VideoAntyFreeze || FVideoFormat.isEmpty())
        return;
    FDecompressor = TVideoDecompressor::Create(FVideoFormat);
    Log(LangText(FDecompressor ? 561 : 560));
}

bool TAviFix::Scan() {
    if (!FRefusal.isEmpty()) {
        Log(FRefusal);
        return false;
    }
    if (FMoviPos == -1 && !SearchHeaders())
        return false;
    const bool ok = Walk();
    Log(LangText(541));
    FDecompressor.reset();
    FFrameData.clear();
    return ok;
}

// Journals the file before its first change. False when that failed: the file must
// then stay as it is.
bool TAviFix::BeginChange() {
    if (FJournalActive)
        return true;
    QString error;
    const qint64 size = FReader->Size();
    // The headers before the film data (whose size fields may be corrected) and
    // everything from the end of the film data on.
    const qint64 tail = qMin<qint64>(FMoviEnd, size);
    if (!TRepairJournal::Write(FHandle, FFileName,
                               {{0, qMax<qint64>(FMoviPos, 0)}, {tail, size - tail}}, error)) {
        Log(QStringLiteral("Cannot write the journal \"%1\" (%2); the file was left unchanged.")
                .arg(JournalPath(FFileName), error));
        return false;
    }
    FJournalActive = true;
    return true;
}

bool TAviFix::AskEnd(TWalk& W, char Case) {
    const QString n = QString::number(W.N);
    QString text, caption;
    TAviFixIcon icon = TAviFixIcon::Question;
    if (Case == 'A') {
        Log(LangText(506) + n + LangText(507));
        text = LangText(508) + n + LangText(507) + QChar('\r') + LangText(510);
        caption = LangText(150);
    } else if (Case == 'C') {
        text = LangText(509) + n + QChar('\r') + LangText(510);
        caption = LangText(151);
    } else {
        text = LangText(532) + n + QChar('\r') + LangText(510);
        caption = LangText(151);
        icon = TAviFixIcon::Error;
    }
    if (!OnQuestion || !OnQuestion(this, caption, text, icon))
        return false;
    // The film data is accepted as far as it is whole: it ends with the last chunk kept,
    // and the new index goes right behind it. (Extending the file to the declared end
    // instead would keep the partial chunk and pad the film with zeros, which a later
    // repair would take for a complete chunk followed by damage.)
    qint64 end = qint64(FMoviPos) + 4;
    if (FIndex.Count() > 0) {
        // The chunk's own size field: test decoding may have emptied the entry's Length.
        const TIndexEntry& last = *FIndex.Items(FIndex.Count() - 1);
        uchar h[8];
        if (FReader->Peek(last.FilePos, h, 8) != 8)
            return false;
        end = qint64(last.FilePos) + 8 + (qint64(Le32(h + 4)) + 1) / 2 * 2;
    }
    FMoviEnd = qint32(end);
    FFilmDataCut = true;
    return true;
}

void TAviFix::TestDecode(TWalk& W, TIndexEntry& Entry, qint64 ChunkStart) {
    if (Entry.Length == 0)
        return;  // nothing to decode; an empty frame repeats the previous picture
    // The size passed the skip check, so it lies within the file.
    FFrameData.resize(qsizetype(Entry.Length));
    if (ReadAt(FHandle, FFrameData.data(), Entry.Length, ChunkStart + 8) != Entry.Length) {
        ++W.Frozen;
        Log(LangText(564) + QString::asprintf(" (#%d)", W.N));
        return;
    }
    const int result = FDecompressor->Decompress(
        reinterpret_cast<const uchar*>(FFrameData.constData()), FFrameData.size(),
        (Entry.Flags & 16) != 0);
    if (result != 0) {
        ++W.Frozen;
        Log(LangFormat(563, W.N, qint32(Entry.Length), result));
        if (Entry.Length > 0) {
            Entry.Length = 0;
            ++W.Unfrozen;
        }
    }
}

bool TAviFix::Walk() {
    TAviFixOptions options = FOptions;
    if (OnAskRepairOptions && !OnAskRepairOptions(this, options))
        return false;
    FOptions = options;
    SetUpDecoder();
    if (OnStage)
        OnStage(this, LangText(503), FMoviPos, qint32(FMoviSize));
    Log(LangText(IsInterleaved() ? 504 : 505));

    TWalk w;
    FIndex.Clear();
    TReader& r = *FReader;
    r.Position = qint64(FMoviPos) + 4;
    while (r.Position < FMoviEnd) {
        const qint64 start = r.Position;
        if (!ReadChunkHeader(FChunk, false, false))
            return AskEnd(w, 'A');
        const char* id = reinterpret_cast<const char*>(FChunk);
        if (SameFourCC(id, "idx1")) {
            r.Position = start + 8;
            // An index inside the declared film data: the film data ends where it
            // begins, so the new index replaces it rather than landing behind it.
            if (r.Position <= FMoviEnd) {
                FMoviEnd = qint32(start);
                r.Position = start;
            }
            break;
        }
        ++w.N;
        const quint32 size = Le32(FChunk + 4);
        TIndexEntry entry;
        if (IsValidChunkId(id)) {
            uchar data[64];
            // The header read takes 4 bytes more; of a chunk shorter than that only its
            // own bytes count, so that its flags never depend on what follows it.
            int dataSize = int(qMin<quint32>(size, 4));
            std::memcpy(data, FChunk + 8, 4);
            if (FMpeg4Part2 && id[2] == 'd' && id[3] == 'c' && size > 4)
                dataSize = int(r.Peek(start + 8, data, qMin<qint64>(size, sizeof data)));
            entry.Flags = KeyFrameFlags(id, size, data, dataSize);
        }
        if (IsValidChunkId(id) && SkipBytes(qint64(size) - 4, true)) {
            std::memcpy(entry.ChunkId, id, 4);
            entry.Length = size;
            entry.Offset = qint32(start - FMoviPos);
            entry.FilePos = qint32(start);
            const bool videoKey = id[2] == 'd' && entry.Flags == 16;
            if (w.Searching &&
                (FOptions.SearchForVideoKeyFrame ||
                 FOptions.SearchForVideoKeyFrameIfCorruptedVideoFrame) &&
                !videoKey) {
                ++w.Dropped;
                ++w.DroppedSinceKey;
                continue;
            }
            if (FOptions.VideoAntyFreeze && !w.Searching && FDecompressor && id[2] == 'd')
                TestDecode(w, entry, start);
            if (w.Searching) {
                Log(LangText(540) + QString::asprintf(" %d)", w.DroppedSinceKey));
                w.Searching = false;
                w.DroppedSinceKey = 0;
            }
            w.DamagedVideo = false;
            FIndex.Add(entry);
            if (FIndex.Count() % 64 == 0 && !Progress(r.Position))
                return false;
            continue;
        }

        // Damage: the header at start fails the checks, so the chunk before it (whose
        // size led here) is the damaged one.
        if (!w.Searching && FIndex.Count() > 0)
            w.DamagedVideo = FIndex.Items(FIndex.Count() - 1)->ChunkId[2] == 'd';
        Log(LangText(w.DamagedVideo ? 520 : 521) + QString::number(w.N - 1));
        TAviFixOptions ask = FOptions;
        if (OnAskRepairOptions && !OnAskRepairOptions(this, ask))
            return false;
        FOptions = ask;
        ++w.Damages;
        if (!w.Searching && FIndex.Count() > 0 && FOptions.SkipCorruptedFrames) {
            Log(LangText(522) + QString::number(w.N - 1));
            FIndex.Delete(FIndex.Count() - 1);
            ++w.Dropped;
            ++w.DroppedSinceKey;
        }
        r.Position = start + 8;
        bool found = false;
        int tries = 0;
        uchar probe[8];
        while (r.Position < FMoviEnd) {
            if (!ReadChunkHeader(probe, false, true))
                return AskEnd(w, 'C');
            if (IsValidChunkId(reinterpret_cast<const char*>(probe))) {
                r.Position -= 8;
                found = true;
                break;
            }
            r.Position -= 7;
            if (++tries >= 101) {
                tries = 0;
                if (!Progress(r.Position))
                    return false;
            }
        }
        if (FOptions.SearchForVideoKeyFrame) {
            Log(LangText(530));
            w.Searching = true;
        }
        if (FOptions.SearchForVideoKeyFrameIfCorruptedVideoFrame && w.DamagedVideo) {
            Log(LangText(531));
            w.Searching = true;
        }
        if (!found)
            return AskEnd(w, 'D');
    }
    if (r.Position > FMoviEnd)
        return false;

    const int entries = FIndex.Count();
    FIdx1Size = quint32(16 * entries);
    Log(LangText(541));
    Log(LangText(542) + QString::asprintf(" %d", entries + w.Dropped));
    if (w.Dropped > 0)
        Log(LangText(543) + QString::asprintf(" %d", entries));
    if (w.Damages > 0)
        Log(LangText(544) + QString::asprintf("%d", w.Damages));
    if (w.Dropped > 0)
        Log(LangText(545) + QString::asprintf("%d", w.Dropped));
    else
        Log(LangText(546));
    if (FOptions.VideoAntyFreeze) {
        if (w.Frozen > 0) {
            Log(LangText(565) + QString::asprintf(" %d", w.Frozen));
            Log(w.Unfrozen == w.Frozen ? LangText(566)
                                       : LangText(567) + QString::number(w.Unfrozen));
        } else {
            Log(LangText(568));
        }
    }
    return true;
}

namespace {

void AppendRecord(QByteArray& Block, const TIndexEntry& E) {
    uchar rec[16];
    std::memcpy(rec, E.ChunkId, 4);
    PutLe32(rec + 4, E.Flags);
    PutLe32(rec + 8, quint32(E.Offset));
    PutLe32(rec + 12, E.Length);
    Block.append(reinterpret_cast<const char*>(rec), 16);
}

QByteArray Idx1Header(int Entries) {
    uchar h[8];
    std::memcpy(h, "idx1", 4);
    PutLe32(h + 4, quint32(16 * Entries));
    return QByteArray(reinterpret_cast<const char*>(h), 8);
}

} // namespace

std::vector<std::pair<qint64, quint32>> TAviFix::HeaderPatches() const {
    std::vector<std::pair<qint64, quint32>> patches;
    // Film data as the header declares it: the headers are left as they are.
    if (FMoviPos < 0 || FMoviEnd == qint64(FMoviPos) + FMoviSize)
        return patches;
    const int entries = FIndex.Count();
    auto put = [&](qint64 Pos, quint32 Old, quint32 Value) {
        if (Pos >= 0 && Old != Value)
            patches.push_back({Pos, Value});
    };
    put(FRiffPos + 4, FRiffSize, quint32(qint64(FMoviEnd) + 8 + 16 * qint64(entries) - 8));
    put(qint64(FMoviPos) - 4, FMoviSize, quint32(FMoviEnd - FMoviPos));
    if (!FFilmDataCut)
        return patches;
    // A cut-off film: the lengths the headers claim would make players show the old
    // duration. Each stream's length becomes what its kept chunks hold (video: one frame
    // a chunk; sound: bytes / sample size, or one block a chunk when the size is 0). A
    // length is only ever lowered.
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
        if (length < qint64(st.Length))
            put(st.LengthPos, st.Length, quint32(length));
        if (video && firstVideoFrames < 0)
            firstVideoFrames = chunks;
    }
    if (FHdrlPos != -1 && FAvihSize >= 56 && firstVideoFrames >= 0 &&
        firstVideoFrames < qint64(FAviHeader[ahTotalFrames]))
        put(qint64(FHdrlPos) + 4 + 8 + 16, FAviHeader[ahTotalFrames], quint32(firstVideoFrames));
    return patches;
}

// The file already ends with exactly the index that would be written and its headers
// need no correction (a healthy file): then nothing needs to change.
bool TAviFix::IndexUnchanged() {
    if (!HeaderPatches().empty())
        return false;
    const int entries = FIndex.Count();
    qint64 at = FMoviEnd;
    if (FReader->Size() != at + 8 + 16 * qint64(entries))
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
    // The index goes right behind the film data; never behind a gap of padding.
    if (FMoviEnd > FReader->Size())
        return false;
    const int entries = FIndex.Count();
    if (!FJournalActive && IndexUnchanged()) {
        if (OnStage)
            OnStage(this, LangText(550), 0, entries / 1000);
        return true;
    }
    if (!BeginChange())
        return false;
    auto fail = [this](const QString& Why) {
        if (!Why.isEmpty())
            Log(Why);
        if (TRepairJournal::Restore(FHandle, FFileName))
            FJournalActive = false;
        FReader->Invalidate();
        return false;
    };
    qint64 at = FMoviEnd;
    QByteArray block = Idx1Header(entries);
    block.reserve(16 * 1000 + 8);
    if (OnStage)
        OnStage(this, LangText(550), 0, entries / 1000);
    auto flush = [&]() {
        const qint64 n = WriteAt(FHandle, block.constData(), block.size(), at);
        if (n != block.size())
            return false;
        at += n;
        block.clear();
        return true;
    };
    for (int i = 0; i < entries; ++i) {
        AppendRecord(block, *FIndex.Items(i));
        if (i % 1000 == 0) {
            if (!flush())
                return fail(QStringLiteral("Writing the index failed (%1); the file was "
                                           "restored as it was.").arg(SystemError(errno)));
            if (!Progress(i / 1000))
                return fail(QString());
        }
    }
    if (!flush())
        return fail(QStringLiteral("Writing the index failed (%1); the file was restored as "
                                   "it was.").arg(SystemError(errno)));
    if (FileSizeOf(FHandle) > at && ::ftruncate(FHandle, off_t(at)) != 0)
        return fail(QStringLiteral("Shortening the file failed (%1); the file was restored as "
                                   "it was.").arg(SystemError(errno)));
    for (const auto& [pos, value] : HeaderPatches()) {
        uchar v[4];
        PutLe32(v, value);
        if (WriteAt(FHandle, v, 4, pos) != 4)
            return fail(QStringLiteral("Correcting the headers failed (%1); the file was "
                                       "restored as it was.").arg(SystemError(errno)));
    }
    TRepairJournal::Remove(FHandle, FFileName);
    FJournalActive = false;
    FReader->Invalidate();
    return true;
}

bool TAviFix::WriteInfoFile() {
    TAviInfoFileStream stream(InfoFilePath(FFileName), *this);
    return stream.WriteReport();
}

QStringList RecoverInterruptedRepairs(const QStringList& Files) {
    QStringList restored;
    QStringList candidates;
    for (const QString& f : Files) {
        QFileInfo info(f);
        if (info.isDir()) {
            const QStringList journals =
                QDir(f).entryList({QStringLiteral("*.zorvi-journal")}, QDir::Files);
            for (const QString& j : journals)
                candidates << QDir(f).filePath(j.chopped(int(strlen(".zorvi-journal"))));
        } else {
            candidates << f;
        }
    }
    for (const QString& f : candidates) {
        if (!QFileInfo::exists(TAviFix::JournalPath(f)) &&
            !QFileInfo::exists(TAviFix::JournalPath(f) + QStringLiteral(".tmp")))
            continue;
        SafeRead::TResult opened;
        int fd = SafeRead::OpenRegular(f, O_RDWR, opened);
        if (fd < 0)
            continue;
        if (LockFile(fd) && RecoverLocked(fd, f))
            restored << f;
        ::close(fd);
    }
    return restored;
}

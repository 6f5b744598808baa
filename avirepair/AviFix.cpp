#include "avirepair/AviFix.h"

#include "base/LogCategories.h"
#include "avirepair/KeyFrames.h"
#include "avirepair/RepairJournal.h"
#include "avirepair/VideoDecompressor.h"
#include "settings/Languages.h"
#include "base/SafeRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <limits>
#include <cmath>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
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

using RepairJournal::ReadAt;
using RepairJournal::WriteAt;

qint64 FileSizeOf(int Fd) {
    struct stat st {};
    return ::fstat(Fd, &st) == 0 ? qint64(st.st_size) : -1;
}

} // namespace

// Reads the file through a window of ReadWindow bytes, so that the walk costs one
// system call per window rather than one per 12-byte header, and reads a cold file in
// the kernel's sequential read-ahead. Position may lie anywhere; reads stop at the end
// of the file.
class TAviFix::TReader {
public:
    explicit TReader(int Fd) : FFd(Fd), FWindow(ReadWindow) {
        FSize = FileSizeOf(Fd);
        // The walk goes front to back: the kernel may read ahead as far as it likes.
        ::posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }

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
        FWalked.store(At, std::memory_order_relaxed);
        if (Count > qint64(FWindow.size()))
            return ReadAt(FFd, Buffer, Count, At);
        FStart = At;
        FLength = ReadAt(FFd, FWindow.data(), qMin<qint64>(FWindow.size(), FSize - At), At);
        const qint64 n = qMin(Count, FLength);
        std::memcpy(Buffer, FWindow.data(), size_t(qMax<qint64>(n, 0)));
        return qMax<qint64>(n, 0);
    }

    // The walk reads a few bytes per chunk, moving forward through [From, To). Reading
    // those pages one at a time from a cold disk would cost a seek each; so a helper
    // thread reads the film data sequentially in large blocks, a little ahead of the walk
    // (blocks already in the page cache are only looked up, through a mapping whose pages
    // are never touched).
    void StartReadAhead(qint64 From, qint64 To) {
        StopReadAhead();
        FStop = false;
        FWalked = From;
        FAhead = std::thread([this, From, To] { ReadAhead(From, qMin(To, FSize)); });
    }
    void StopReadAhead() {
        FStop = true;
        if (FAhead.joinable())
            FAhead.join();
    }
    ~TReader() { StopReadAhead(); }

    // After the file was written or resized.
    void Invalidate() {
        FLength = 0;
        FSize = FileSizeOf(FFd);
    }

private:
    static constexpr qint64 AheadBlock = qint64(4) << 20;
    static constexpr qint64 AheadLead = qint64(64) << 20;  // how far ahead of the walk

    void ReadAhead(qint64 From, qint64 To) {
        const long page = ::sysconf(_SC_PAGESIZE);
        void* map = To > 0 ? ::mmap(nullptr, size_t(To), PROT_READ, MAP_SHARED, FFd, 0) : MAP_FAILED;
        std::vector<unsigned char> resident(size_t(AheadBlock / page) + 1);
        std::vector<char> scratch;
        for (qint64 at = From / page * page; at < To && !FStop; at += AheadBlock) {
            while (!FStop && at > FWalked.load(std::memory_order_relaxed) + AheadLead)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            const qint64 n = qMin(AheadBlock, To - at);
            if (map != MAP_FAILED &&
                ::mincore(static_cast<char*>(map) + at, size_t(n), resident.data()) == 0 &&
                std::all_of(resident.begin(), resident.begin() + (n + page - 1) / page,
                            [](unsigned char R) { return (R & 1) != 0; }))
                continue;
            // Read as cat reads: sequential reads let the kernel's read-ahead grow to
            // its full size (readahead(2) would be capped at the device's window).
            if (scratch.empty())
                scratch.resize(size_t(AheadBlock));
            ReadAt(FFd, scratch.data(), n, at);
        }
        if (map != MAP_FAILED)
            ::munmap(map, size_t(To));
    }

    std::thread FAhead;
    std::atomic<bool> FStop{false};
    std::atomic<qint64> FWalked{0};  // where the walk reads; set by the walk's thread

    int FFd;
    qint64 FSize = 0;
    std::vector<uchar> FWindow;
    qint64 FStart = 0;
    qint64 FLength = 0;
};

// State of one film-data walk.
struct TAviFix::TWalk {
    qint32 N = 0;  // every header read in the walk, also those that fail the checks
    bool Searching = false;
    bool DamagedVideo = false;
    qint32 Damages = 0, Dropped = 0, DroppedSinceKey = 0, Frozen = 0, Unfrozen = 0;
    qint32 Fillers = 0;  // empty video entries added to keep picture and sound in step
};

namespace {

// Takes the repair lock of an open file: one repair (or recovery) at a time per file,
// also across processes.
bool LockFile(int Fd) { return ::flock(Fd, LOCK_EX | LOCK_NB) == 0; }

QString JournalReason(RepairJournal::TVerdict V) {
    switch (V) {
    case RepairJournal::TVerdict::OtherFile: return LangText(3004);
    case RepairJournal::TVerdict::FileChanged: return LangText(3005);
    case RepairJournal::TVerdict::NotRegular: return LangText(3800);
    case RepairJournal::TVerdict::NotTrusted: return LangText(3801);
    case RepairJournal::TVerdict::Inconsistent: return LangText(3802);
    default: return LangText(3003);
    }
}

// Something (a file, a link, a FIFO) lies at Path; links are not followed.
bool Exists(const QString& Path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(Path).constData(), &st) == 0;
}

// Whether FileName still names the open file Fd (device and inode).
bool StillNamed(int Fd, const QString& FileName) {
    struct stat named {}, open {};
    return ::stat(QFile::encodeName(FileName).constData(), &named) == 0 &&
           ::fstat(Fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Recovery of the open, locked Fd: its own whole journal is applied (after AskUndo, when
// given, agrees); any other journal is renamed aside without touching the file.
TRecoveryReport RecoverLocked(int Fd, const QString& FileName, const TAskUndo& AskUndo) {
    TRecoveryReport report;
    // A journal still under a temporary name was never complete: the file was not changed
    // yet. A writer that still runs keeps its file.
    RepairJournal::RemoveStaleTemporaries(FileName);
    // A journal written while the file had another name in this folder: the file may
    // have changed in any way since (repaired again, say), so it is never applied.
    for (const QString& j : RepairJournal::UnderOtherNames(Fd, FileName)) {
        const QString aside = RepairJournal::SetAsidePath(j);
        if (!aside.isEmpty())
            report.Messages << LangFormat(3002, j, FileName, LangText(3804), aside);
    }
    const RepairJournal::TVerdict verdict = RepairJournal::Inspect(Fd, FileName);
    switch (verdict) {
    case RepairJournal::TVerdict::None:
        break;
    case RepairJournal::TVerdict::Untouched:
    case RepairJournal::TVerdict::Complete:
        RepairJournal::Restore(Fd, FileName);  // only removes the journal
        break;
    case RepairJournal::TVerdict::Own:
        if (AskUndo && !AskUndo(FileName))
            break;
        if (RepairJournal::Restore(Fd, FileName)) {
            report.Restored << FileName;
            report.Messages << LangFormat(3006, FileName);
        }
        break;
    default: {
        const QString aside = RepairJournal::SetAside(FileName);
        if (!aside.isEmpty())
            report.Messages << LangFormat(3002, RepairJournal::PathOf(FileName), FileName,
                                          JournalReason(verdict), aside);
        qCDebug(lcAviRepair) << "journal of" << FileName << "not applied:" << int(verdict);
        break;
    }
    }
    return report;
}

} // namespace

QString TAviFix::JournalPath(const QString& FileName) { return RepairJournal::PathOf(FileName); }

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
    // The user asked to repair this file: its own interrupted repair is undone first; a
    // journal that is not its own is kept aside, unapplied, and the log says so.
    const TRecoveryReport recovered = RecoverLocked(FHandle, FFileName, {});
    FNotes = recovered.Messages;
    if (Exists(JournalPath(FFileName))) {
        ::close(FHandle);
        throw EAviFileError(QStringLiteral("The journal \"%1\" of an interrupted repair cannot "
                                           "be applied or set aside; the file was left as it is.")
                                .arg(JournalPath(FileName))
                                .toStdString());
    }
    if (!FOpened.Read(FHandle)) {
        const int error = errno;
        ::close(FHandle);
        throw EAviFileError(QStringLiteral("Cannot open file \"%1\". %2")
                                .arg(FileName, SystemError(error))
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
        RepairJournal::Restore(FHandle, FFileName);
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
            SameFourCC(header, "RIFF") && SameFourCC(header + 8, "AVI "))
            FRefusal = LangFormat(4501, qint32(next));  // two films, as `cat` joins them
        else if (next + 12 <= size && FReader->Peek(next, header, 12) == 12 &&
            SameFourCC(header, "RIFF"))
            FRefusal = OpenDmlRefusal();
    }
    return FRefusal.isEmpty();
}

QString TAviFix::OpenDmlRefusal() {
    return QStringLiteral("The file has more than one RIFF part (OpenDML \"AVIX\"); such "
                          "files cannot be repaired. The file was left unchanged.");
}

// Whether the film goes on in further RIFF parts (OpenDML) behind its first, also where
// the first part's size field or the next part's header was lost, so that the check at
// opening missed them: a RIFF "AVIX" header right behind the first part's film data or
// behind its old index, or a super index that names standard indexes behind the first
// part's film data. A new index written behind the first part would cut them off.
bool TAviFix::HasLaterParts() {
    const qint64 size = FReader->Size();
    std::vector<qint64> probes{FMoviEnd};
    uchar h[32];
    if (FOld.Pos >= 0 && FReader->Peek(FOld.Pos, h, 8) == 8)
        probes.push_back(FOld.Pos + 8 + (qint64(Le32(h + 4)) + 1) / 2 * 2);
    for (qint64 at : probes)
        if (FReader->Peek(at, h, 12) == 12 && SameFourCC(h, "RIFF") && SameFourCC(h + 8, "AVIX"))
            return true;
    for (qint64 pos : FOdmlIndexPos) {
        // An index of indexes ("AVI_INDEX_OF_INDEXES", 4 longs an entry): a 24-byte
        // header, then entries of a 64-bit position, a size and a duration.
        if (FReader->Peek(pos, h, 32) != 32 || h[8] != 4 || h[9] != 0 || h[11] != 0)
            continue;
        const qint64 room = (qint64(Le32(h + 4)) - 24) / 16;
        const qint64 entries = qMin<qint64>(Le32(h + 12), room);
        for (qint64 i = 0; i < entries; ++i) {
            uchar e[16];
            if (FReader->Peek(pos + 32 + 16 * i, e, 16) != 16)
                break;
            const qint64 at = qint64(Le32(e)) | qint64(Le32(e + 4)) << 32;
            if (at >= qint64(FMoviEnd) && at < size)
                return true;
        }
    }
    return false;
}

bool TAviFix::IsInterleaved() const {
    return FHdrlPos != -1 && (FAviHeader[ahFlags] & 0x100) != 0;
}

bool TAviFix::IsValidChunkId(const char* Id) {
    return Id[0] == '0' && Id[1] >= '0' && Id[1] <= '3' && (Id[2] == 'd' || Id[2] == 'w') &&
           (Id[3] == 'b' || Id[3] == 'c');
}

int TAviFix::CodecKeyFrame(const char* Id, quint32 Size, const uchar* Data, int DataSize) const {
    if (Id[2] != 'd' || (Id[3] != 'c' && Id[3] != 'b') || !FKeyFrames)
        return -1;
    if (Size == 0)
        return 0;
    return FKeyFrames->KeyFrame(Data, DataSize);
}

quint32 TAviFix::KeyFrameFlags(const char* Id, quint32 Size, const uchar* Data,
                               int DataSize) const {
    const char a = Id[2], b = Id[3];
    // An empty chunk is a dropped frame or holds no sound: never a key frame.
    if (Size == 0)
        return 0;
    if (a == 'w' && b == 'b')
        return 16;
    const int key = CodecKeyFrame(Id, Size, Data, DataSize);
    if (key >= 0)
        return key ? 16 : 0;
    return FirstByteFlags(Id, Data, DataSize);
}

// The first-byte rule, for codecs known neither here nor to libavcodec.
quint32 TAviFix::FirstByteFlags(const char* Id, const uchar* Data, int DataSize) const {
    const char a = Id[2], b = Id[3];
    if (a == 'd' && b == 'c')
        return IsInterleaved() && DataSize > 0 && (Data[0] & 0x40) == 0 ? 16 : 0;
    if (a == 'd' && b == 'b')
        return !IsInterleaved() || (DataSize > 0 && Data[0] == 0x1F) ? 16 : 0;
    return 0;
}

// The codecs whose frame headers this engine reads itself, without loading FFmpeg; any
// other codec as libavcodec knows it, when it does.
void TAviFix::ChooseKeyRule() {
    FKeyFrames = CreateFrameHeaderKeyRule(FVideoFormat);
    if (!FKeyFrames)
        FKeyFrames = TKeyFrameParser::Create(FVideoFormat);
}

bool TAviFix::IsOdmlIndexChunk(const char* Id) const {
    return Id[0] == 'i' && Id[1] == 'x' && Id[2] >= '0' && Id[2] <= '9' && Id[3] >= '0' &&
           Id[3] <= '9';
}

// The flags of the chunk at Start, reading as much of its data as the codec's rule needs
// (more than the 4 bytes the header read brought). Where the codec does not tell, an old
// index entry that names this very chunk keeps its flags; otherwise the first-byte rule.
quint32 TAviFix::ChunkFlags(const char* Id, quint32 Size, qint64 Start) {
    uchar head[64];
    // The header read takes 4 bytes more; of a chunk shorter than that only its own
    // bytes count, so that its flags never depend on what follows it.
    int dataSize = int(qMin<quint32>(Size, 4));
    std::memcpy(head, FChunk + 8, 4);
    const uchar* data = head;
    auto read = [&](qint64 Bytes) {
        const qint64 want = qMin<qint64>(Size, Bytes);
        if (want <= qint64(sizeof head)) {
            dataSize = int(FReader->Peek(Start + 8, head, qMax<qint64>(want, 4)));
            dataSize = qMin<int>(dataSize, int(qMax<qint64>(want, 4)));
            data = head;
        } else {
            FFrameData.resize(qsizetype(want));
            dataSize = int(FReader->Peek(Start + 8, FFrameData.data(), want));
            data = reinterpret_cast<const uchar*>(FFrameData.constData());
        }
    };
    if (Id[2] == 'd' && Size > 4 && FKeyFrames)
        read(FKeyFrames->BytesNeeded());
    if (Id[2] != 'd' || Size == 0)
        return KeyFrameFlags(Id, Size, data, dataSize);
    // The codec's rule sees each frame once, or twice when it asks for a longer look.
    int key = CodecKeyFrame(Id, Size, data, dataSize);
    if (key < 0 && FKeyFrames && FKeyFrames->MoreBytesNeeded() > dataSize && Size > quint32(dataSize)) {
        read(FKeyFrames->MoreBytesNeeded());
        key = CodecKeyFrame(Id, Size, data, dataSize);
    }
    if (key >= 0)
        return key ? 16 : 0;
    if (const TOldEntry* old = FOld.Find(Start);
        old && old->Length == Size && std::memcmp(old->Id, Id, 4) == 0)
        return old->Flags & 16;
    return FirstByteFlags(Id, data, dataSize);
}

// Once the film data has been found, the walk reads nothing behind what may belong to
// it: what follows it (an old index, or the index a repair wrote) must not change what
// the walk finds, or a repaired file would be repaired differently the next time.
qint64 TAviFix::ReadEnd() const {
    return FWalkEnd >= 0 ? qMin<qint64>(FReader->Size(), FWalkEnd) : FReader->Size();
}

bool TAviFix::ReadChunkHeader(uchar* Header, bool SkipData, bool Short) {
    const qint64 left = ReadEnd() - FReader->Position;
    const qint64 n = Short ? 8 : 12;
    // In the film data a complete 8-byte header at its very end (a chunk of 0 to 3 bytes)
    // is enough; the data bytes it lacks read as zeros and the position moves on as if
    // all 12 had been read.
    if (left < (FWalkEnd >= 0 ? 8 : 12))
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
    if (N > ReadEnd() - FReader->Position)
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

bool TAviFix::Repair() {
    if (!FIsRiff) {
        // Say what the file is: a film whose start was overwritten, or no AVI at all.
        uchar head[16] = {};
        const qint64 n = FReader->Peek(0, head, sizeof head);
        Log(LangText(n == qint64(sizeof head) &&
                             std::all_of(head, head + sizeof head, [](uchar B) { return B == 0; })
                         ? 4502
                         : 4504));
        return false;
    }
    return Scan() && WriteIndex();
}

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
                        ChooseKeyRule();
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
    FOdmlIndexPos.clear();
    FDmlhPos = -1;
    const qint64 end = qMin<qint64>(ListStart + qint64(ListSize) - 4, FReader->Size());
    uchar h[12];
    for (qint64 at = ListStart; at + 12 <= end;) {
        if (FReader->Peek(at, h, 12) != 12)
            break;
        const qint64 size = Le32(h + 4);
        if (SameFourCC(h, "LIST") && SameFourCC(h + 8, "odml")) {
            // The OpenDML header: the film's frames in all its RIFF parts.
            const qint64 listEnd = qMin<qint64>(at + 8 + size, end);
            uchar c[12];
            for (qint64 in = at + 12; in + 12 <= listEnd && FReader->Peek(in, c, 12) == 12;
                 in += 8 + (qint64(Le32(c + 4)) + 1) / 2 * 2)
                if (SameFourCC(c, "dmlh") && Le32(c + 4) >= 4) {
                    FDmlhPos = in + 8;
                    FDmlhFrames = Le32(c + 8);
                    break;
                }
        }
        if (SameFourCC(h, "LIST") && SameFourCC(h + 8, "strl")) {
            TStreamHeader s;
            uchar strh[8 + 48];
            // Only a stream header that lies inside the header list: a hostile one that
            // runs on past it would have its length corrected in the chunk that follows
            // the list.
            if (at + 12 + qint64(sizeof strh) <= end &&
                FReader->Peek(at + 12, strh, sizeof strh) == qint64(sizeof strh) &&
                SameFourCC(strh, "strh") && Le32(strh + 4) >= 48) {
                std::memcpy(s.Type, strh + 8, 4);
                s.Scale = Le32(strh + 8 + 20);
                s.Rate = Le32(strh + 8 + 24);
                s.Length = Le32(strh + 8 + 32);
                s.SampleSize = Le32(strh + 8 + 44);
                s.LengthPos = at + 12 + 8 + 32;
            }
            FStreams.push_back(s);
            // The stream's OpenDML super index, if any.
            const qint64 listEnd = qMin<qint64>(at + 8 + size, end);
            uchar c[8];
            for (qint64 in = at + 12; in + 8 <= listEnd && FReader->Peek(in, c, 8) == 8;
                 in += 8 + (qint64(Le32(c + 4)) + 1) / 2 * 2)
                if (SameFourCC(c, "indx"))
                    FOdmlIndexPos.push_back(in);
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
            // A recording cut off before its sizes were written (ffmpeg and capture
            // programs leave 0xFFFFFFFF or 0): the film data runs to the end of the file.
            FSizeUnknown = size == 0 || size == 0xFFFFFFFF;
            const qint64 end = FSizeUnknown ? FReader->Size() : qint64(FMoviPos) + size;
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

const TAviFix::TOldEntry* TAviFix::TOldIndex::Find(qint64 At) const {
    const auto after = std::upper_bound(Entries.begin(), Entries.end(), At,
                                        [](qint64 P, const TOldEntry& E) { return P < E.Pos; });
    if (after == Entries.begin() || (after - 1)->Pos != At)
        return nullptr;
    return &*(after - 1);
}

// An idx1 chunk behind From that ends where the file or its RIFF form ends, searched from
// the end of the file back (an index is the last chunk of an AVI 1.0 file); -1 when none.
qint64 TAviFix::FindIndexBehind(qint64 From) {
    const qint64 size = FReader->Size();
    const qint64 riffEnd = 8 + qint64(FRiffSize);
    constexpr qint64 Block = qint64(1) << 20;
    constexpr qint64 Reach = qint64(64) << 20;
    const qint64 lowest = qMax(From, size - Reach);
    std::vector<char> buf;
    for (qint64 to = size; to > lowest;) {
        const qint64 from = qMax(lowest, to - Block);
        const qint64 n = qMin(to + 7, size) - from;
        buf.resize(size_t(n));
        if (FReader->Peek(from, buf.data(), n) != n)
            return -1;
        for (qint64 i = qMin<qint64>(to - from, n - 8); i >= 0; --i) {
            if ((buf[size_t(i)] | 0x20) != 'i' || ((from + i) & 1) ||
                qstrnicmp(buf.data() + i, "idx1", 4) != 0)
                continue;
            const qint64 end = from + i + 8 + Le32(reinterpret_cast<const uchar*>(buf.data()) + i + 4);
            if (end == size || end == riffEnd)
                return from + i;
        }
        to = from;
    }
    return -1;
}

// Finds the film's own idx1: behind the end the film-data list declares, or, when that
// size lies, further on. Its records give the key flags where the codec does not tell,
// chunks whose header was damaged, and what was lost for keeping picture and sound in
// step. When it lies behind the declared end, the film data runs up to it.
void TAviFix::LoadOldIndex() {
    FOld = TOldIndex();
    FHeaderFixes.clear();
    FLookPast = false;
    const qint64 size = FReader->Size();
    const qint64 declared = FMoviEnd;
    uchar h[8];
    qint64 at = -1;
    if (FReader->Peek(declared, h, 8) == 8 && SameFourCC(h, "idx1"))
        at = declared;
    else if (!FSizeUnknown && declared + 8 <= size)
        at = FindIndexBehind(declared);
    if (at < 0) {
        FLookPast = !FSizeUnknown && declared < size;
        return;
    }
    if (at > declared)
        FMoviEnd = qint32(at);
    if (FReader->Peek(at, h, 8) != 8)
        return;
    const qint64 records = qMin<qint64>(Le32(h + 4), size - at - 8) / 16;
    QByteArray idx(qsizetype(qMax<qint64>(records, 0) * 16), Qt::Uninitialized);
    if (records <= 0 || FReader->Peek(at + 8, idx.data(), idx.size()) != idx.size())
        return;
    FOld.Pos = at;
    const auto* rec = reinterpret_cast<const uchar*>(idx.constData());
    // Offsets count from the "movi" characters or, in some files, from the file's start:
    // the first records whose chunks are whole tell which.
    qint64 base = -1;
    for (qint64 i = 0, tried = 0; i < records && base < 0 && tried < 16; ++i) {
        const char* id = reinterpret_cast<const char*>(rec + 16 * i);
        if (!IsValidChunkId(id))
            continue;
        ++tried;
        const qint64 offset = Le32(rec + 16 * i + 8);
        uchar c[4];
        for (qint64 b : {qint64(FMoviPos), qint64(0)})
            if (base < 0 && FReader->Peek(b + offset, c, 4) == 4 && std::memcmp(c, id, 4) == 0)
                base = b;
    }
    if (base < 0)
        return;
    for (qint64 i = 0; i < records; ++i) {
        const uchar* r = rec + 16 * i;
        if (!IsValidChunkId(reinterpret_cast<const char*>(r)))
            continue;
        TOldEntry e;
        e.Pos = base + Le32(r + 8);
        std::memcpy(e.Id, r, 4);
        e.Flags = Le32(r + 4);
        e.Length = Le32(r + 12);
        FOld.Entries.push_back(e);
    }
    std::stable_sort(FOld.Entries.begin(), FOld.Entries.end(),
                     [](const TOldEntry& A, const TOldEntry& B) { return A.Pos < B.Pos; });
}

// The end of the first chunk of the film within 1 MiB behind From that is followed by
// another chunk of it (or ends where the walk must stop reading); -1 when there is none.
qint64 TAviFix::FindFilmBehind(qint64 From) {
    constexpr qint64 Reach = qint64(1) << 20;
    const qint64 to = qMin(ReadEnd(), From + Reach);
    std::vector<uchar> buf(size_t(qMax<qint64>(to - From, 0)));
    const qint64 n = FReader->Peek(From, buf.data(), qint64(buf.size()));
    for (qint64 i = 2; i + 8 <= n; i += 2) {
        if (!IsValidChunkId(reinterpret_cast<const char*>(buf.data() + i)))
            continue;
        const qint64 end = From + i + 8 + (qint64(Le32(buf.data() + i + 4)) + 1) / 2 * 2;
        if (end <= ReadEnd()) {
            uchar h[4];
            if (end == ReadEnd() || (FReader->Peek(end, h, 4) == 4 &&
                                     (IsValidChunkId(reinterpret_cast<const char*>(h)) ||
                                      SameFourCC(h, "idx1"))))
                return end;
        }
    }
    return -1;
}

// Whether the film data can go on at At: where the walk must stop reading, or a chunk
// header of the film data or of its index.
bool TAviFix::FilmGoesOnAt(qint64 At) {
    if (At >= ReadEnd())
        return At == ReadEnd();
    uchar h[4];
    if (FReader->Peek(At, h, 4) != 4)
        return false;
    const char* id = reinterpret_cast<const char*>(h);
    return IsValidChunkId(id) || IsOdmlIndexChunk(id) || SameFourCC(id, "JUNK") ||
           SameFourCC(id, "LIST") || SameFourCC(id, "idx1");
}

// Whether the header at At, which begins in the film data and runs on behind its end,
// is one of a chunk that continues the film there (only while a size that lies is looked
// past): a chunk of the film data or a list whose end the film goes on at.
bool TAviFix::RunsOnPastEnd(qint64 At) {
    uchar h[12];
    if (!FLookPast || FReader->Peek(At, h, 12) != 12)
        return false;
    const char* id = reinterpret_cast<const char*>(h);
    if (SameFourCC(id, "LIST") && SameFourCC(h + 8, "rec "))
        return true;
    if (!IsValidChunkId(id) && !IsOdmlIndexChunk(id) && !SameFourCC(id, "JUNK") &&
        !SameFourCC(id, "LIST"))
        return false;
    const qint64 end = At + 8 + (qint64(Le32(h + 4)) + 1) / 2 * 2;
    return end <= ReadEnd() && FilmGoesOnAt(end);
}

// Whether the old index names a chunk that begins inside (Start, End), the chunk at
// Start, and finds its header there as it gives it: chunks never overlap, so the size at
// Start is damaged. (A repair's own index names every chunk it kept: a chunk found
// damaged because its size ran on past the film data's end at first, and that then
// lies inside it because the end moved, stays damaged when the film is repaired again.)
bool TAviFix::CoversIndexedChunk(qint64 Start, qint64 End) {
    auto it = std::upper_bound(FOld.Entries.begin(), FOld.Entries.end(), Start,
                               [](qint64 P, const TOldEntry& E) { return P < E.Pos; });
    for (; it != FOld.Entries.end() && it->Pos + 8 <= End; ++it) {
        uchar h[8];
        if (FReader->Peek(it->Pos, h, 8) == 8 && std::memcmp(h, it->Id, 4) == 0 &&
            Le32(h + 4) == it->Length)
            return true;
    }
    return false;
}

// Skips the data of the chunk whose 12-byte header was just read. A chunk that runs past
// the end of the film data belongs to it only when the size of the film data lies and
// the film goes on right behind the chunk; the end then moves there.
bool TAviFix::SkipChunkData(quint32 Size) {
    const qint64 from = FReader->Position;
    if (!SkipBytes(qint64(Size) - 4, true))
        return false;
    if (FReader->Position <= FMoviEnd)
        return true;
    if (FLookPast && FilmGoesOnAt(FReader->Position)) {
        FMoviEnd = qint32(FReader->Position);
        return true;
    }
    FReader->Position = from;
    return false;
}

// A chunk whose header fails the checks at ChunkStart, while the old index names a chunk
// there whose size frames the data (the film goes on right behind it): the header is
// taken from the index, into FChunk, and will be written back. The position moves behind
// the chunk.
bool TAviFix::RecoverHeader(qint64 ChunkStart) {
    const TOldEntry* old = FOld.Find(ChunkStart);
    if (!old || old->Length > quint32(std::numeric_limits<qint32>::max()))
        return false;
    const qint64 end = ChunkStart + 8 + (qint64(old->Length) + 1) / 2 * 2;
    if (end > FMoviEnd || (end < FMoviEnd && !FilmGoesOnAt(end)))
        return false;
    std::memcpy(FChunk, old->Id, 4);
    PutLe32(FChunk + 4, old->Length);
    FHeaderFixes.push_back({ChunkStart, Le32(FChunk), old->Length});
    FReader->Position = end;
    return true;
}

void TAviFix::SetUpDecoder() {
    if (!FOptions.VideoAntyFreeze || FVideoFormat.isEmpty())
        return;
    FDecompressor = TVideoDecompressor::Create(FVideoFormat);
    Log(LangText(FDecompressor ? 561 : 560));
}

bool TAviFix::Scan() {
    for (const QString& note : FNotes)
        Log(note);
    FNotes.clear();
    if (!FRefusal.isEmpty()) {
        Log(FRefusal);
        return false;
    }
    if (FMoviPos == -1 && !SearchHeaders())
        return false;
    // A stream whose header cannot be read: what its chunks hold is unknown.
    for (size_t i = 0; i < FStreams.size(); ++i)
        if (FStreams[i].LengthPos < 0 || Le32(reinterpret_cast<const uchar*>(FStreams[i].Type)) == 0) {
            Log(LangFormat(4503, qint32(i)));
            return false;
        }
    LoadOldIndex();
    if (HasLaterParts()) {
        FRefusal = OpenDmlRefusal();
        Log(FRefusal);
        return false;
    }
    const bool ok = Walk();
    FReader->StopReadAhead();
    Log(LangText(541));
    FDecompressor.reset();
    FFrameData.clear();
    return ok;
}

// Journals the file before its first change: the new index Index at FMoviEnd (the file
// ends behind it) and the 32-bit Patches. False when the file changed since it was
// opened or the journal could not be made durable: the file must then stay as it is.
bool TAviFix::BeginChange(const QByteArray& Index,
                          const std::vector<std::pair<qint64, quint32>>& Patches) {
    if (FJournalActive)
        return true;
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
    const qint64 size = now.Size;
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

// Keeps picture and sound in step across what a repair drops, timed as players time an
// AVI: video by index entries (an entry of size 0 is a dropped frame that repeats the
// picture before it), sound by bytes (a sample size) or by chunks. Lost sound cannot be
// filled, so the video is made to lose the same time: each video frame lost beyond that
// becomes an empty entry; when the sound lost more, the frames right after the loss that
// depend on lost frames (they would not decode anyway) are left out until picture and
// sound are in step again, or, when there are none, the frame right before the next key
// frame once the picture is ahead by a frame and a half. What was lost is known from the old index where it
// survives; otherwise from the chunks seen, the unreadable stretches counting as lost
// for both streams alike.
struct TAviFix::TSync {
    int Video = -1, Audio = -1;        // stream numbers
    char VideoId[4] = {'0', '0', 'd', 'c'};
    double Fps = 0;                    // video frames a second
    double AudioUnit = 0;              // seconds of one sound unit
    quint32 AudioSampleSize = 0;       // > 0: a unit is this many bytes; 0: one a chunk
    qint64 SeenVideo = 0, OutVideo = 0;     // frames met in the walk / in the new index
    qint64 SeenAudio = 0, OutAudio = 0;     // bytes (with a sample size) or chunks
    bool Lost = false;                 // something was dropped or unreadable
    // Real video frames (no empty entries) in the new index, and at the last key frame
    // met: the frames the original film had from that key frame on, and the index then.
    qint64 RealOut = 0, KeyVideo = 0, KeyRealOut = 0;
    // Where picture and sound stand in the film's interleaving: the mean of (time of a
    // video chunk - time of the end of the sound before it), seconds, over the chunks
    // before the first damage, where both times are exact.
    double OffsetSum = 0;
    qint64 OffsetCount = 0;
    // What an unreadable stretch held is unknown (no old index tells): the picture is
    // placed anew at the usual offset from the sound at the first video chunk behind
    // it that follows sound kept behind it. Correction (frames) holds that placing for
    // the chunks that follow.
    bool Unanchored = false, AudioSinceHole = false;
    double Correction = 0;

    // The old index, for the streams above: (position, 0 for an empty video entry and 1
    // otherwise) in order, and the frames and sound amounts before each.
    std::vector<std::pair<qint64, int>> OldKey;
    std::vector<qint64> OldVideoBefore, OldAudioBefore;

    // The old index tells what stood before the chunk at Pos.
    bool Covered(qint64 Pos) const { return OldKey.size() > 1 && Pos <= OldKey[OldKey.size() - 2].first; }
    void Hole(qint64 Pos) {
        if (!Covered(Pos)) {
            Unanchored = true;
            AudioSinceHole = false;
        }
    }

    bool IsVideo(const char* Id) const { return Id[2] == 'd' && Id[1] - '0' == Video; }
    bool IsAudio(const char* Id) const { return Id[2] == 'w' && Id[1] - '0' == Audio; }
    qint64 AudioAmount(quint32 Size) const { return AudioSampleSize > 0 ? qint64(Size) : 1; }
    double AudioSeconds(qint64 Amount) const {
        return (AudioSampleSize > 0 ? double(Amount) / AudioSampleSize : double(Amount)) * AudioUnit;
    }
    void See(const char* Id, quint32 Size) {
        if (IsVideo(Id)) {
            if (!Lost && SeenAudio > 0 && Fps > 0) {
                OffsetSum += double(SeenVideo) / Fps - AudioSeconds(SeenAudio);
                ++OffsetCount;
            }
            ++SeenVideo;
        } else if (IsAudio(Id))
            SeenAudio += AudioAmount(Size);
    }
    void Keep(const char* Id, quint32 Size, int Sign = 1) {
        if (IsVideo(Id)) {
            OutVideo += Sign;
            RealOut += Sign;
        }
        else if (IsAudio(Id)) {
            OutAudio += Sign * AudioAmount(Size);
            AudioSinceHole = AudioSinceHole || Sign > 0;
        }
    }
};

void TAviFix::SetUpSync(TSync& S) {
    for (size_t i = 0; i < FStreams.size() && i < 4; ++i) {
        const TStreamHeader& st = FStreams[i];
        if (st.Scale == 0 || st.Rate == 0)
            continue;
        if (S.Video < 0 && SameFourCC(st.Type, "vids")) {
            S.Video = int(i);
            S.VideoId[1] = char('0' + i);
            S.Fps = double(st.Rate) / st.Scale;
        } else if (S.Audio < 0 && SameFourCC(st.Type, "auds")) {
            S.Audio = int(i);
            S.AudioUnit = double(st.Scale) / st.Rate;
            S.AudioSampleSize = st.SampleSize;
        }
    }
    // What was lost is known best from the film's own old index.
    if (S.Video < 0 || FOld.Entries.empty())
        return;
    struct TOld {
        qint64 Pos;
        int Rank;
        bool Video;
        quint32 Size;
    };
    std::vector<TOld> old;
    for (const TOldEntry& e : FOld.Entries) {
        if (!S.IsVideo(e.Id) && !S.IsAudio(e.Id))
            continue;
        const bool video = S.IsVideo(e.Id);
        old.push_back({e.Pos, video && e.Length == 0 ? 0 : 1, video, e.Length});
    }
    std::stable_sort(old.begin(), old.end(), [](const TOld& A, const TOld& B) {
        return std::make_pair(A.Pos, A.Rank) < std::make_pair(B.Pos, B.Rank);
    });
    // An empty entry that a repair wrote for a lost frame points at the chunk after it;
    // the film's own empty chunk there has an entry just like it, the last of them. That
    // one is the chunk itself, not a frame lost before it.
    for (size_t i = 0; i < old.size(); ++i) {
        if (old[i].Rank != 0 || (i + 1 < old.size() && old[i + 1].Pos == old[i].Pos))
            continue;
        uchar at[8];
        if (FReader->Peek(old[i].Pos, at, 8) == 8 && S.IsVideo(reinterpret_cast<const char*>(at)) &&
            Le32(at + 4) == 0)
            old[i].Rank = 1;
    }
    qint64 v = 0, a = 0;
    for (const TOld& o : old) {
        S.OldKey.push_back({o.Pos, o.Rank});
        S.OldVideoBefore.push_back(v);
        S.OldAudioBefore.push_back(a);
        if (o.Video)
            ++v;
        else
            a += S.AudioAmount(o.Size);
    }
    S.OldKey.push_back({std::numeric_limits<qint64>::max(), 1});
    S.OldVideoBefore.push_back(v);
    S.OldAudioBefore.push_back(a);
}

// Before the video chunk at ChunkStart goes into the index; false when it is to be left
// out instead.
bool TAviFix::KeepInStep(TWalk& W, qint64 ChunkStart, bool KeyFrame) {
    TSync& s = *FSync;
    // Without a sound stream there is nothing to stay in step with.
    if (s.Audio < 0)
        return true;
    qint64 video = s.SeenVideo, audio = s.SeenAudio;
    const bool covered = s.Covered(ChunkStart);
    if (covered) {
        const size_t i = size_t(std::lower_bound(s.OldKey.begin(), s.OldKey.end(),
                                                 std::make_pair(ChunkStart, 1)) -
                                s.OldKey.begin());
        // What stood before this chunk is the larger of what the old index lists and what
        // the walk met: a hole of zeros hides chunks from the walk, and an index that a
        // repair wrote no longer lists the damaged chunks the walk meets again (so that
        // repairing a repaired film changes nothing).
        video = std::max(video, s.OldVideoBefore[i]);
        audio = std::max(audio, s.OldAudioBefore[i]);
    }
    double target = double(video) - s.Fps * s.AudioSeconds(audio - s.OutAudio);
    if (!covered && s.Unanchored && s.AudioSinceHole) {
        const double offset = s.OffsetCount > 0 ? s.OffsetSum / double(s.OffsetCount) : 0.0;
        s.Correction = s.Fps * (offset + s.AudioSeconds(s.OutAudio)) - target;
        s.Unanchored = false;
    }
    if (!covered)
        target += s.Correction;
    // A frame takes a chunk header at least: the film data up to here cannot have held
    // more frames than that (hostile rates in the stream headers would otherwise ask for
    // millions of empty entries).
    const qint64 room = (ChunkStart - FMoviPos) / 8;
    const qint64 n = std::llround(std::clamp(target, -double(room), double(room))) - s.OutVideo;
    // This frame depends on lost frames when fewer frames than the film had since its key
    // frame are in the new index.
    const bool broken = !KeyFrame && video - s.KeyVideo > s.RealOut - s.KeyRealOut;
    if (n > 0) {
        TIndexEntry filler;
        std::memcpy(filler.ChunkId, s.VideoId, 4);
        // Points at the chunk that follows; no data is read for an empty entry. FilePos
        // -1 tells it from the film's own chunks.
        filler.Offset = qint32(ChunkStart - FMoviPos);
        filler.FilePos = -1;
        for (qint64 i = 0; i < n; ++i)
            FIndex.Add(filler);
        W.Fillers += qint32(n);
        s.OutVideo += n;
    } else if (n <= -1 && broken) {
        ++W.Dropped;
        return false;
    } else if (n <= -2 && KeyFrame) {
        // Within a frame and a half the picture stays whole; beyond, one frame goes.
        for (int i = FIndex.Count() - 1; i >= 0 && i >= FIndex.Count() - 64; --i) {
            const TIndexEntry& e = *FIndex.Items(i);
            if (!s.IsVideo(e.ChunkId))
                continue;
            if (e.Flags & 16)
                break;
            if (e.FilePos < 0) {
                --W.Fillers;
            } else {
                ++W.Dropped;
                --s.RealOut;
            }
            FIndex.Delete(i);
            --s.OutVideo;
            break;
        }
    }
    if (KeyFrame) {
        s.KeyVideo = video;
        s.KeyRealOut = s.RealOut;
    }
    return true;
}

// The bytes in front of a failing header of zeros: when the chunk before ends with a
// byte that is not zero, the hole of zeros begins right behind it and it is whole.
static bool ZeroHoleBehindWholeChunk(
    const uchar* Header, const TIndexEntry& Last,
    const std::function<qint64(qint64 At, void* Buffer, qint64 Count)>& Peek) {
    for (int i = 0; i < 8; ++i)
        if (Header[i] != 0)
            return false;
    uchar h[8];
    if (Peek(Last.FilePos, h, 8) != 8)
        return false;
    const quint32 size = Le32(h + 4);
    uchar last = 0;
    return size > 0 && Peek(qint64(Last.FilePos) + 8 + size - 1, &last, 1) == 1 && last != 0;
}

// The walk through one part of the film data: from From (its first chunk) up to FMoviEnd,
// which moves where the part turns out to end (a size that lies, an index inside it, a
// cut-off file the user accepted). Fills FIndex.
TAviFix::TWalkEnd TAviFix::WalkFilmData(TWalk& W, qint64 From) {
    TWalk& w = W;
    TSync& sync = *FSync;
    TReader& r = *FReader;
    // The film data lies whole in the file: a damage at its end is no cut-off file.
    bool filmDataWhole = FMoviEnd <= r.Size() && !FSizeUnknown;
    FWalkEnd = FLookPast ? r.Size() : FMoviEnd;
    r.Position = From;
    r.StartReadAhead(r.Position, qMax<qint64>(FMoviEnd, FWalkEnd));
    while (r.Position < FMoviEnd || (FLookPast && r.Position < FWalkEnd)) {
        const qint64 start = r.Position;
        if (start >= FMoviEnd) {
            // Behind the declared end: what continues the film data belongs to it, and
            // nothing says how far the file holds it.
            filmDataWhole = false;
            uchar h[12];
            if (r.Peek(start, h, 12) < 8)
                break;
            const char* id = reinterpret_cast<const char*>(h);
            const qint64 end = start + 8 + (qint64(Le32(h + 4)) + 1) / 2 * 2;
            if (SameFourCC(id, "idx1"))
                break;
            if (!FilmGoesOnAt(start)) {
                // Damage behind the declared end: the film goes on when a little
                // further two of its chunks follow one another. The stretch up to there
                // belongs to it, and the damage handling below resynchronises on it.
                const qint64 next = FindFilmBehind(start);
                if (next < 0)
                    break;
                FMoviEnd = qint32(next);
                continue;
            }
            if (SameFourCC(id, "LIST") && SameFourCC(h + 8, "rec "))
                FMoviEnd = qint32(start + 12);
            else if (end <= FWalkEnd)
                FMoviEnd = qint32(end);
            else if (IsValidChunkId(id))
                FMoviEnd = qint32(FWalkEnd);  // cut off inside this chunk: asked below
            else
                break;
        }
        // Fewer bytes than a chunk header are left of film data the file holds whole, or
        // a header runs on behind its end without continuing the film there: what lies
        // behind the end (the old bytes, or the index this repair writes) must not decide
        // how the film data ends, or a repaired file would be repaired differently the
        // next time. The header is read with those bytes as zeros, and is damage at the
        // end of the film data.
        const bool tail = start < FMoviEnd && start + 8 > FMoviEnd && FMoviEnd <= r.Size() && !FSizeUnknown &&
                          !RunsOnPastEnd(start);
        if (tail) {
            std::memset(FChunk, 0, sizeof FChunk);
            r.Peek(start, FChunk, FMoviEnd - start);
            r.Position = start + 12;
        } else if (!ReadChunkHeader(FChunk, false, false)) {
            return AskEnd(w, 'A') ? TWalkEnd::Accepted : TWalkEnd::Failed;
        }
        const char* id = reinterpret_cast<const char*>(FChunk);
        if (SameFourCC(id, "idx1")) {
            r.Position = start + 8;
            // An index inside the declared film data: the film data ends where it
            // begins, so the new index replaces it rather than landing behind it.
            if (r.Position <= FMoviEnd) {
                FMoviEnd = qint32(start);
                r.Position = start;
            }
            return TWalkEnd::Complete;
        }
        quint32 size = Le32(FChunk + 4);
        // A header that the old index names otherwise, and that does not frame a chunk
        // of the film itself while the index's size does: damaged, and taken from the
        // index (a JUNK or LIST there is a damaged name too: the index never names one).
        bool recovered = false;
        if (const TOldEntry* old = FOld.Entries.empty() ? nullptr : FOld.Find(start);
            old && (std::memcmp(old->Id, id, 4) != 0 || old->Length != size) &&
            !(IsValidChunkId(id) && start + 8 + qint64(size) <= FMoviEnd &&
              FilmGoesOnAt(start + 8 + (qint64(size) + 1) / 2 * 2)) &&
            RecoverHeader(start)) {
            recovered = true;
            size = Le32(FChunk + 4);
        }
        if (!recovered && !tail && !IsValidChunkId(id)) {
            // Groups of chunks ("rec ", one frame with its sound) are walked into;
            // padding and other lists are skipped: structure of the film data, not damage.
            if (SameFourCC(id, "LIST") && SameFourCC(FChunk + 8, "rec "))
                continue;
            if ((SameFourCC(id, "JUNK") || SameFourCC(id, "LIST")) && SkipChunkData(size))
                continue;
            // An OpenDML standard index ("ix00"): not a frame and no damage.
            if (IsOdmlIndexChunk(id) && SkipChunkData(size)) {
                FOdmlChunkPos.push_back(start);
                continue;
            }
        }
        ++w.N;
        const bool validId = IsValidChunkId(id);
        const bool whole =
            recovered || (validId && !tail && SkipChunkData(size) &&
                          !CoversIndexedChunk(start, start + 8 + (qint64(size) + 1) / 2 * 2));
        if (recovered)
            Log(LangFormat(4500, w.N));
        TIndexEntry entry;
        if (validId)
            entry.Flags = ChunkFlags(id, size, start);
        if (whole) {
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
                sync.See(id, size);
                sync.Lost = true;
                continue;
            }
            if (sync.Lost && sync.IsVideo(id) && !KeepInStep(w, start, videoKey)) {
                sync.See(id, size);
                continue;
            }
            sync.See(id, size);
            if (FOptions.VideoAntyFreeze && !w.Searching && FDecompressor && id[2] == 'd')
                TestDecode(w, entry, start);
            if (w.Searching) {
                Log(LangText(540) + QString::asprintf(" %d)", w.DroppedSinceKey));
                w.Searching = false;
                w.DroppedSinceKey = 0;
            }
            w.DamagedVideo = false;
            FIndex.Add(entry);
            sync.Keep(id, size);
            if (FIndex.Count() % 64 == 0 && !Progress(r.Position))
                return TWalkEnd::Failed;
            continue;
        }

        // The file ends inside this chunk: a cut-off file, kept up to the chunk before.
        if (validId && !tail && !filmDataWhole && start + 8 + qint64(size) > r.Size()) {
            --w.N;  // numbered as when its header is cut: the chunks read before it
            return AskEnd(w, 'A') ? TWalkEnd::Accepted : TWalkEnd::Failed;
        }
        sync.Lost = true;
        sync.Hole(start);
        // A valid header whose size runs past the end of the film data is itself the
        // damaged chunk; the chunk before it, whose size led here, is whole. Otherwise
        // the header at start fails the checks, so the chunk before it (whose size led
        // here) is the damaged one.
        const bool thisChunk = validId;
        if (thisChunk) {
            if (!w.Searching)
                w.DamagedVideo = id[2] == 'd';
            sync.See(id, size);
        } else if (!w.Searching && FIndex.Count() > 0) {
            w.DamagedVideo = FIndex.Items(FIndex.Count() - 1)->ChunkId[2] == 'd';
        }
        const qint32 damaged = thisChunk ? w.N : w.N - 1;
        Log(LangText(w.DamagedVideo ? 520 : 521) + QString::number(damaged));
        TAviFixOptions ask = FOptions;
        if (OnAskRepairOptions && !OnAskRepairOptions(this, ask))
            return TWalkEnd::Failed;
        FOptions = ask;
        ++w.Damages;
        if (thisChunk) {
            Log(LangText(522) + QString::number(damaged));
            ++w.Dropped;
            ++w.DroppedSinceKey;
        } else if (!w.Searching && FIndex.Count() > 0 && FOptions.SkipCorruptedFrames &&
                   !ZeroHoleBehindWholeChunk(
                       FChunk, *FIndex.Items(FIndex.Count() - 1),
                       [&r](qint64 At, void* B, qint64 N) { return r.Peek(At, B, N); })) {
            Log(LangText(522) + QString::number(damaged));
            const TIndexEntry last = *FIndex.Items(FIndex.Count() - 1);
            sync.Keep(last.ChunkId, last.Length, -1);
            FIndex.Delete(FIndex.Count() - 1);
            ++w.Dropped;
            ++w.DroppedSinceKey;
        }
        r.Position = start + 8;
        bool found = false, unreadable = false;
        int tries = 0;
        uchar probe[8];
        while (r.Position < FMoviEnd) {
            if (!ReadChunkHeader(probe, false, true)) {
                unreadable = true;
                break;
            }
            // A chunk found across the end of the film data counts only when it continues
            // the film behind it (see the tail above).
            if (IsValidChunkId(reinterpret_cast<const char*>(probe)) &&
                (r.Position <= FMoviEnd || RunsOnPastEnd(r.Position - 8))) {
                r.Position -= 8;
                found = true;
                break;
            }
            r.Position -= 7;
            if (++tries >= 101) {
                tries = 0;
                if (!Progress(r.Position))
                    return TWalkEnd::Failed;
            }
        }
        if (!found && (filmDataWhole || tail)) {
            // Nothing valid up to the end of the film data, which is all there: the walk
            // is complete without the damaged end.
            r.Position = FMoviEnd;
            return TWalkEnd::Complete;
        }
        if (unreadable)
            return AskEnd(w, 'C') ? TWalkEnd::Accepted : TWalkEnd::Failed;
        if (FOptions.SearchForVideoKeyFrame) {
            Log(LangText(530));
            w.Searching = true;
        }
        if (FOptions.SearchForVideoKeyFrameIfCorruptedVideoFrame && w.DamagedVideo) {
            Log(LangText(531));
            w.Searching = true;
        }
        if (!found)
            return AskEnd(w, 'D') ? TWalkEnd::Accepted : TWalkEnd::Failed;
    }
    return r.Position > FMoviEnd ? TWalkEnd::Failed : TWalkEnd::Complete;
}

bool TAviFix::Walk() {
    TAviFixOptions options = FOptions;
    if (OnAskRepairOptions && !OnAskRepairOptions(this, options))
        return false;
    FOptions = options;
    SetUpDecoder();
    if (OnStage)
        OnStage(this, LangText(503), FMoviPos, qint32(qint64(FMoviEnd) - FMoviPos));
    Log(LangText(IsInterleaved() ? 504 : 505));

    TWalk w;
    FIndex.Clear();
    FOdmlChunkPos.clear();
    FSync = std::make_unique<TSync>();
    SetUpSync(*FSync);
    switch (WalkFilmData(w, qint64(FMoviPos) + 4)) {
    case TWalkEnd::Failed: return false;
    case TWalkEnd::Accepted: return true;
    case TWalkEnd::Complete: break;
    }

    FIdx1Size = quint32(16 * FIndex.Count());
    FDroppedFrames = w.Dropped;
    FEmptiedFrames = w.Unfrozen;
    // The counts are of the film's chunks; the empty entries that keep it in step are not.
    const int entries = FIndex.Count() - w.Fillers;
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
    QByteArray index = Idx1Header(entries);
    index.reserve(8 + 16 * qsizetype(entries));
    for (int i = 0; i < entries; ++i)
        AppendRecord(index, *FIndex.Items(i));
    const auto patches = HeaderPatches();
    if (!BeginChange(index, patches))
        return false;
    auto fail = [this](const QString& Why) {
        if (!Why.isEmpty())
            Log(Why);
        if (RepairJournal::Restore(FHandle, FFileName))
            FJournalActive = false;
        FReader->Invalidate();
        return false;
    };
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
    const QString writeFailed = QStringLiteral("Writing the index failed (%1); the file was "
                                               "restored as it was.");
    for (int k = 0; k < entries; k += 1000) {
        if (!write(8 + 16 * (qint64(k) + 1)))
            return fail(writeFailed.arg(SystemError(errno)));
        if (!Progress(k / 1000))
            return fail(QString());
    }
    if (!write(index.size()))
        return fail(writeFailed.arg(SystemError(errno)));
    for (const auto& [pos, value] : patches) {
        uchar v[4];
        PutLe32(v, value);
        if (WriteAt(FHandle, v, 4, pos) != 4)
            return fail(QStringLiteral("Correcting the headers failed (%1); the file was "
                                       "restored as it was.").arg(SystemError(errno)));
    }
    // Renamed or replaced while the index was written: the repair is undone rather than
    // reported under a name that is no longer this file's.
    if (!StillNamed(FHandle, FFileName))
        return fail(LangFormat(3803, FFileName));
    // The cut comes last, once everything else is on disk: the journal keeps only its
    // length and checksum, so a recovery finding the file cut knows the repair complete.
    const qint64 at = FMoviEnd + index.size();
    if (FileSizeOf(FHandle) > at) {
        if (::fsync(FHandle) != 0)
            return fail(writeFailed.arg(SystemError(errno)));
        if (::ftruncate(FHandle, off_t(at)) != 0)
            return fail(QStringLiteral("Shortening the file failed (%1); the file was "
                                       "restored as it was.").arg(SystemError(errno)));
    }
    // Done only once the new contents are on the disk. When they cannot be made durable
    // the journal stays as it is (undoing now would be as little durable), and the next
    // start offers to undo the repair.
    if (!RepairJournal::Remove(FHandle, FFileName)) {
        Log(LangFormat(4000, SystemError(errno)));
        FJournalActive = false;
        FReader->Invalidate();
        return false;
    }
    FJournalActive = false;
    FReader->Invalidate();
    return true;
}

bool TAviFix::WriteInfoFile() {
    TAviInfoFileStream stream(InfoFilePath(FFileName), *this);
    return stream.WriteReport();
}

bool HasRepairJournal(const QString& FileName) {
    return Exists(TAviFix::JournalPath(FileName)) ||
           !RepairJournal::Temporaries(FileName).isEmpty();
}

TRecoveryReport RecoverInterruptedRepairs(const QStringList& Files, const TAskUndo& AskUndo) {
    TRecoveryReport report;
    QStringList candidates;
    for (const QString& f : Files) {
        QFileInfo info(f);
        if (info.isDir()) {
            const QStringList journals =
                QDir(f).entryList({QStringLiteral("*.zorvi-journal"), QStringLiteral(".*.tmp")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
            for (const QString& j : journals) {
                const QString name = j.endsWith(QLatin1String(".zorvi-journal"))
                                         ? j.left(j.lastIndexOf(QLatin1String(".zorvi-journal")))
                                         : RepairJournal::FileOfTemporary(j);
                if (name.isEmpty())
                    continue;
                const QString film = QDir(f).filePath(name);
                if (!candidates.contains(film))
                    candidates << film;
            }
        } else {
            candidates << f;
        }
    }
    for (const QString& f : candidates) {
        if (!HasRepairJournal(f))
            continue;
        SafeRead::TResult opened;
        int fd = SafeRead::OpenRegular(f, O_RDWR, opened);
        if (fd < 0)
            continue;
        if (LockFile(fd)) {
            const TRecoveryReport one = RecoverLocked(fd, f, AskUndo);
            report.Restored += one.Restored;
            report.Messages += one.Messages;
        }
        ::close(fd);
    }
    return report;
}

#include "avirepair/AviFix.h"

#include "base/LogCategories.h"
#include "avirepair/AviFixInternal.h"
#include "avirepair/AviFixReader.h"
#include "avirepair/RepairJournal.h"
#include "avirepair/VideoDecompressor.h"
#include "settings/Languages.h"
#include "base/SafeRead.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <limits>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace AviFixInternal;

namespace {

constexpr qint64 MaxFileSize = qint64(1) << 31;  // positions are 32-bit signed
constexpr qint64 HeaderSearchLimit = 20000;

using RepairJournal::ReadAt;

} // namespace

QString TAviFix::JournalPath(const QString& FileName) { return RepairJournal::PathOf(FileName); }

QString TAviFix::InfoFilePath(const QString& FileName) {
    return QFileInfo(FileName).absoluteDir().filePath(QStringLiteral("AviFixInfo.Txt"));
}

TAviFix::TAviFix(const QString& FileName) : FFileName(FileName) {
    SafeRead::TResult opened;
    FHandle = SafeRead::OpenRegular(FileName, O_RDWR, opened);
    if (FHandle < 0)
        throw EAviFileError(LangFormat(4021, FileName, LangReadFailure(opened)).toStdString());
    if (!LockFile(FHandle)) {
        ::close(FHandle);
        throw EAviFileError(LangFormat(4022, FileName).toStdString());
    }
    // The user asked to repair this file: its own interrupted repair is undone first; a
    // journal that is not its own is kept aside, unapplied, and the log says so.
    const TRecoveryReport recovered = RecoverLocked(FHandle, FFileName, {});
    FNotes = recovered.Messages;
    if (Exists(JournalPath(FFileName))) {
        ::close(FHandle);
        throw EAviFileError(LangFormat(4023, JournalPath(FileName)).toStdString());
    }
    if (!FOpened.Read(FHandle)) {
        const int error = errno;
        ::close(FHandle);
        throw EAviFileError(LangFormat(4021, FileName, SystemError(error)).toStdString());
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
    const qint64 next = 8 + (qint64(FRiffSize) + 1) / 2 * 2;
    // An OpenDML film has 64-bit positions: only a plain AVI is bound to 2 GiB.
    const bool avix = FIsRiff && AvixAt(next);
    if (size >= MaxFileSize && !avix) {
        FRefusal = LangText(4024);
    } else if (FIsRiff && !avix) {
        uchar header[12];
        if (next + 12 <= size && FReader->Peek(next, header, 12) == 12 &&
            SameFourCC(header, "RIFF") && SameFourCC(header + 8, "AVI "))
            FRefusal = LangFormat(4501, qint32(next));  // two films, as `cat` joins them
        else if (next + 12 <= size && FReader->Peek(next, header, 12) == 12 &&
            SameFourCC(header, "RIFF"))
            FRefusal = OpenDmlRefusal();
    }
    FProgressShift = size >= MaxFileSize ? 10 : 0;
    return FRefusal.isEmpty();
}

bool TAviFix::IsInterleaved() const {
    return FHdrlPos != -1 && (FAviHeader[ahFlags] & 0x100) != 0;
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
    // Only an entry whose flags are all index flags is taken at its word: one with bits no
    // writer sets is garbage, and a key-frame search that dropped the chunk on its word
    // would leave a repair of the repaired film no entry to take the word from.
    constexpr quint32 IndexFlags = 0x0FFF0171;  // LIST, KEYFRAME, parts, NOTIME, compressor's
    if (const TOldEntry* old = FOld.Find(Start);
        old && old->Length == Size && std::memcmp(old->Id, Id, 4) == 0 && (old->Flags & ~IndexFlags) == 0)
        return old->Flags & 16;
    // Compressed data that begins with zeros (a stretch the damage wiped, behind a header
    // given back) is no picture to start from, whatever its first byte says; and once the
    // old index no longer names the chunk, only its bytes can tell.
    if (Id[3] == 'c' && dataSize > 0 &&
        std::all_of(data, data + qMin(dataSize, 16), [](uchar B) { return B == 0; }))
        return 0;
    return FirstByteFlags(Id, data, dataSize);
}

// Once the film data has been found, the walk reads nothing behind what may belong to
// it: what follows it (an old index, or the index a repair wrote) must not change what
// the walk finds, or a repaired file would be repaired differently the next time.
qint64 TAviFix::ReadEnd() const {
    return FWalkEnd >= 0 ? qMin<qint64>(FReader->Size(), FWalkEnd) : FReader->Size();
}

qint64 TAviFix::ReaderSize() const { return FReader->Size(); }

qint64 TAviFix::ReaderPeek(qint64 At, void* Buffer, qint64 Count) {
    return FReader->Peek(At, Buffer, Count);
}

void TAviFix::ReaderInvalidate() { FReader->Invalidate(); }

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
    OnProgress(this, qint32(Position >> FProgressShift), abort);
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

bool TAviFix::SearchHeaders() {
    FReader->Position = 0;
    do {
        if (!ReadChunkHeader(FChunk, false, false))
            return false;
        const qint64 size = Le32(FChunk + 4);
        if (SameFourCC(FChunk, "LIST") && SameFourCC(FChunk + 8, "movi")) {
            FMoviPos = FReader->Position - 4;
            FMoviSize = quint32(size);
            // A recording cut off before its sizes were written (ffmpeg and capture
            // programs leave 0xFFFFFFFF or 0): the film data runs to the end of the file.
            FSizeUnknown = size == 0 || size == 0xFFFFFFFF;
            const qint64 end = FSizeUnknown ? FReader->Size() : qint64(FMoviPos) + size;
            if (end >= MaxFileSize) {
                Log(LangText(4026));
                FMoviPos = -1;
                FMoviSize = 0;
                return false;
            }
            FMoviEnd = end;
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
// lies inside it because the end moved, stays damaged when the film is repaired again;
// also when only the first bytes of the kept chunk's header lie inside it.) Only a chunk
// the film goes on behind counts: one followed by damage is dropped as the chunk that
// led into it, and its entry would be missing from the index this repair writes.
bool TAviFix::CoversIndexedChunk(qint64 Start, qint64 End) {
    auto it = std::upper_bound(FOld.Entries.begin(), FOld.Entries.end(), Start,
                               [](qint64 P, const TOldEntry& E) { return P < E.Pos; });
    for (; it != FOld.Entries.end() && it->Pos < End; ++it) {
        uchar h[8];
        if (FReader->Peek(it->Pos, h, 8) == 8 && std::memcmp(h, it->Id, 4) == 0 &&
            Le32(h + 4) == it->Length && FilmGoesOnAt(it->Pos + 8 + (qint64(it->Length) + 1) / 2 * 2))
            return true;
    }
    return false;
}

// Skips the data of the chunk whose 12-byte header was just read. A chunk that runs past
// the end of the film data belongs to it only when the size of the film data lies and
// the film goes on right behind the chunk; the end then moves there. A chunk (or list,
// or padding) that covers a chunk the old index names is damaged, whichever end it had.
bool TAviFix::SkipChunkData(quint32 Size) {
    const qint64 from = FReader->Position;
    if (!SkipBytes(qint64(Size) - 4, true))
        return false;
    const qint64 end = FReader->Position;
    const bool inside = end <= FMoviEnd || (FLookPast && FilmGoesOnAt(end));
    if (inside && !CoversIndexedChunk(from - 12, end)) {
        FMoviEnd = qMax(FMoviEnd, end);
        return true;
    }
    if (!inside)
        FEndJudged = qMin<qint64>(FEndJudged, FMoviEnd);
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
    if (!LocateParts()) {
        Log(FRefusal);
        return false;
    }
    if (!FParts.empty())
        Log(LangFormat(4205, qint32(FParts.size())));
    const bool ok = Walk();
    FReader->StopReadAhead();
    Log(LangText(541));
    FDecompressor.reset();
    FFrameData.clear();
    return ok;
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
    FMoviEnd = end;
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
                FMoviEnd = next;
                continue;
            }
            if (SameFourCC(id, "LIST") && SameFourCC(h + 8, "rec "))
                FMoviEnd = start + 12;
            else if (end <= FWalkEnd)
                FMoviEnd = end;
            else if (IsValidChunkId(id))
                FMoviEnd = FWalkEnd;  // cut off inside this chunk: asked below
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
            FEndJudged = qMin<qint64>(FEndJudged, FMoviEnd);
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
                FMoviEnd = start;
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
            if ((SameFourCC(id, "JUNK") || SameFourCC(id, "LIST")) && SkipChunkData(size)) {
                if (SameFourCC(id, "JUNK"))
                    FJunkChunkPos.push_back(start);
                continue;
            }
            // An OpenDML standard index ("ix00"): not a frame and no damage.
            if (IsOdmlIndexChunk(id) && SkipChunkData(size)) {
                FOdmlChunkPos.push_back(start);
                continue;
            }
        }
        // The zeros lost standard indexes leave at the end of an OpenDML part: its end.
        if (!FParts.empty() && !recovered && OnlyZerosUpToEnd(start)) {
            r.Position = FMoviEnd;
            return TWalkEnd::Complete;
        }
        ++w.N;
        const bool validId = IsValidChunkId(id);
        const bool whole =
            recovered || (validId && !tail && SkipChunkData(size));
        if (recovered)
            Log(LangFormat(4500, w.N));
        TIndexEntry entry;
        if (validId)
            entry.Flags = ChunkFlags(id, size, start);
        if (whole) {
            w.LastWhole = start;
            std::memcpy(entry.ChunkId, id, 4);
            entry.Length = size;
            entry.Offset = qint32(start - FMoviPos);
            entry.FilePos = start;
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
                   FIndex.Items(FIndex.Count() - 1)->FilePos == w.LastWhole &&
                   !ZeroHoleBehindWholeChunk(
                       FChunk, *FIndex.Items(FIndex.Count() - 1),
                       [&r](qint64 At, void* B, qint64 N) { return r.Peek(At, B, N); })) {
            Log(LangText(522) + QString::number(damaged));
            const TIndexEntry last = *FIndex.Items(FIndex.Count() - 1);
            sync.Keep(last.ChunkId, last.Length, -1);
            FIndex.Delete(FIndex.Count() - 1);
            // The empty entries put in front of it for frames lost before it go with it:
            // the next frame kept places them anew, and none is left naming no chunk.
            while (FIndex.Count() > 0 && FIndex.Items(FIndex.Count() - 1)->FilePos < 0 &&
                   FIndex.Items(FIndex.Count() - 1)->Offset == last.Offset) {
                FIndex.Delete(FIndex.Count() - 1);
                --w.Fillers;
                --sync.OutVideo;
            }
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
            if (IsValidChunkId(reinterpret_cast<const char*>(probe))) {
                if (r.Position <= FMoviEnd || RunsOnPastEnd(r.Position - 8)) {
                    r.Position -= 8;
                    found = true;
                    break;
                }
                FEndJudged = qMin<qint64>(FEndJudged, FMoviEnd);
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
    if (OnStage) {
        const qint64 end = FParts.empty() ? FMoviEnd : FParts.back().MoviEnd;
        OnStage(this, LangText(503), qint32(FMoviPos >> FProgressShift),
                qint32((end - FMoviPos) >> FProgressShift));
    }
    Log(LangText(IsInterleaved() ? 504 : 505));

    TWalk w;
    TWalkEnd end;
    bool accepted = false;
    for (;;) {
        w = TWalk();
        FIndex.Clear();
        FOdmlChunkPos.clear();
        FJunkChunkPos.clear();
        FSync = std::make_unique<TSync>();
        SetUpSync(*FSync);
        FEndJudged = std::numeric_limits<qint64>::max();
        end = WalkFilmData(w, qint64(FMoviPos) + 4);
        // The film data ran on behind the end its size declared, after chunks had been
        // judged by an end it did not have: the walk is made again up to the end it has,
        // as the next repair of the repaired file will walk it, so that this one writes
        // what that one finds.
        // (Also when the user accepted a film cut off further on: it ends where its last
        // whole chunk ends, and the walk up to there asks nothing again.)
        // (Films of several RIFF parts end where their parts say.)
        if (end == TWalkEnd::Failed || !FLookPast || FMoviEnd <= FEndJudged || !FParts.empty())
            break;
        accepted = accepted || end == TWalkEnd::Accepted;
        Log(LangText(4061));
        FLookPast = false;
        FHeaderFixes.clear();
    }
    if (accepted && end == TWalkEnd::Complete)
        end = TWalkEnd::Accepted;
    switch (end) {
    case TWalkEnd::Failed: return false;
    case TWalkEnd::Accepted:
        if (FParts.empty())
            return true;
        return false;  // the later parts lie behind the end of the file: found no parts
    case TWalkEnd::Complete: break;
    }
    if (!FParts.empty() && !WalkLaterParts(w))
        return false;

    FIdx1Size = quint32(16 * FIndex.Count());
    FDroppedFrames = w.Dropped;
    FEmptiedFrames = w.Unfrozen;
    // The counts are of the film's chunks; the empty entries that keep it in step are not.
    qint64 all = FIndex.Count();
    for (size_t k = 1; k < FParts.size(); ++k)
        all += qint64(FParts[k].Entries.size());
    const int entries = int(all - w.Fillers);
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

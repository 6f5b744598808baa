// OpenDML films: a first RIFF form "AVI " with the headers, its film data and an idx1 for
// that part alone, then RIFF forms "AVIX" with more film data. Each stream header holds a
// super index ("indx") naming one standard index ("ix##") per part, whose entries give
// each chunk's data offset from a base (32 bits) and its size (bit 31 set: no key frame).
//
// The parts are found by their RIFF headers, chained by their sizes (the first part's size
// may be lost: the next header is then looked for behind its film data and its idx1). Each
// part's film data is walked as the first part's; then every index is written anew where
// the file already has room for it: the first part's idx1 between its film data and the
// second part, each part's standard indexes in its own old ix## or JUNK chunks or in the
// zeros that lost indexes left at the end of its film data, the rest at the end of the
// last part (whose sizes then grow), and the super indexes in the room their headers have.
// A file whose parts cannot all be told apart is refused unchanged.
#include "avirepair/AviFix.h"

#include "avirepair/AviFixInternal.h"
#include "avirepair/AviFixReader.h"
#include "avirepair/RepairJournal.h"
#include "settings/Languages.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

using namespace AviFixInternal;

namespace {

constexpr size_t MaxParts = 1000;
constexpr qint64 Riff32 = qint64(0xFFFFFFFFu);

qint64 Even(qint64 N) { return (N + 1) / 2 * 2; }

void PutLe64(uchar* P, quint64 V) {
    PutLe32(P, quint32(V));
    PutLe32(P + 4, quint32(V >> 32));
}

QByteArray Le32Bytes(quint32 V) {
    QByteArray b(4, '\0');
    PutLe32(reinterpret_cast<uchar*>(b.data()), V);
    return b;
}

QString Pos(qint64 At) { return QString::number(At); }

// A standard index of one stream in one part, before it has a place.
struct TStdIndex {
    int Stream = 0;
    size_t Part = 0;
    QByteArray Chunk;      // "ix##", size and contents
    qint64 Duration = 0;   // stream ticks the entries cover
    qint64 At = -1;        // where it is written
};

} // namespace

bool TAviFix::AvixAt(qint64 At) {
    uchar h[12];
    return At >= 12 && At % 2 == 0 && FReader->Peek(At, h, 12) == 12 && SameFourCC(h, "RIFF") &&
           SameFourCC(h + 8, "AVIX");
}

QString TAviFix::OpenDmlRefusal() {
    return LangText(4209);
}

// Whether the film goes on in further RIFF parts (OpenDML) behind its first where no
// part header was found: a super index that names standard indexes behind the first
// part's film data. A new index written behind the first part would cut them off.
bool TAviFix::HasLaterParts() {
    const qint64 size = FReader->Size();
    uchar h[32];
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
            if (at >= FMoviEnd && at < size)
                return true;
        }
    }
    return false;
}

// Whether a part whose headers (RIFF "AVIX" and LIST "movi", 24 bytes) were destroyed
// begins at At, where the part before ends: those bytes are zeros or what is left of such
// headers, and the film goes on right behind them with two chunks one after the other.
// Only in a film prepared for OpenDML (its headers have the OpenDML list).
bool TAviFix::LostPartHeaderAt(qint64 At) {
    uchar h[24];
    if (FDmlhPos < 0 || At % 2 != 0 || FReader->Peek(At, h, 24) != 24)
        return false;
    const bool zeros = std::all_of(h, h + 24, [](uchar B) { return B == 0; });
    const bool remains = SameFourCC(h, "RIFF") || SameFourCC(h + 8, "AVIX") ||
                         SameFourCC(h + 12, "LIST") || SameFourCC(h + 20, "movi");
    if (!zeros && !remains)
        return false;
    uchar c[8];
    qint64 at = At + 24;
    for (int i = 0; i < 2; ++i) {
        if (FReader->Peek(at, c, 8) != 8 || !IsValidChunkId(reinterpret_cast<const char*>(c)))
            return false;
        at += 8 + Even(Le32(c + 4));
        if (at > FReader->Size())
            return false;
    }
    return true;
}

// Where the next part begins behind the film chunks from From on (a part whose headers
// were lost): its RIFF "AVIX" header, met chunk by chunk or, behind damage, searched for;
// the end of the file when none follows.
qint64 TAviFix::NextPartBehind(qint64 From) {
    const qint64 size = FReader->Size();
    uchar c[8];
    qint64 at = From;
    while (at + 8 <= size && FReader->Peek(at, c, 8) == 8) {
        const char* id = reinterpret_cast<const char*>(c);
        if (!IsValidChunkId(id) && !IsOdmlIndexChunk(id) && !SameFourCC(id, "JUNK"))
            break;
        at += 8 + Even(Le32(c + 4));
    }
    if (at >= size)
        return size;
    if (AvixAt(at))
        return at;
    std::vector<char> buf;
    for (qint64 from = at; from < size; from += (qint64(1) << 20)) {
        const qint64 n = qMin<qint64>((qint64(1) << 20) + 12, size - from);
        buf.resize(size_t(n));
        if (FReader->Peek(from, buf.data(), n) != n)
            break;
        for (qint64 i = (from % 2); i + 12 <= n; i += 2)
            if (buf[size_t(i)] == 'R' && AvixAt(from + i))
                return from + i;
    }
    return size;
}

// Finds the RIFF parts behind the first (after the old index was loaded). True when the
// film is one RIFF form (FParts stays empty) or all its parts were found; otherwise
// FRefusal says why the file is left unchanged.
bool TAviFix::LocateParts() {
    FParts.clear();
    const qint64 size = FReader->Size();
    // The second part: behind the first as its size says; where that size was lost, right
    // behind its film data or behind its old index.
    std::vector<qint64> probes{8 + Even(FRiffSize), FMoviEnd};
    uchar h[12];
    if (FOld.Pos >= 0 && FReader->Peek(FOld.Pos, h, 8) == 8)
        probes.push_back(FOld.Pos + 8 + Even(Le32(h + 4)));
    qint64 next = -1;
    for (qint64 at : probes)
        if (next < 0 && AvixAt(at))
            next = at;
    if (next < 0 && probes[0] >= FMoviEnd && LostPartHeaderAt(probes[0]))
        next = probes[0];
    if (next < 0) {
        if (HasLaterParts())
            FRefusal = LangText(4202);
        return FRefusal.isEmpty();
    }
    if (FMoviEnd > next || FMoviPos + 4 > next) {
        FRefusal = LangFormat(4201, 0, Pos(FMoviPos - 8));
        return false;
    }
    // The old index lies inside the first part or is no index of it.
    if (FOld.Pos >= next)
        FOld = TOldIndex();
    FLookPast = false;
    TRiffPart first;
    first.RiffPos = 0;
    first.RiffSize = FRiffSize;
    std::memcpy(first.Type, FRiffType, 4);
    first.MoviPos = FMoviPos;
    first.MoviSize = FMoviSize;
    first.MoviEnd = FMoviEnd;
    FParts.push_back(first);
    for (qint64 at = next;;) {
        if (FParts.size() >= MaxParts) {
            FRefusal = LangFormat(4208, qint32(MaxParts));
            return false;
        }
        const int number = int(FParts.size());
        if (!AvixAt(at)) {
            // Its headers were lost: it runs up to the next part, or to the end.
            TRiffPart p;
            p.RiffPos = at;
            p.HeaderLost = true;
            std::memcpy(p.Type, "AVIX", 4);
            p.MoviPos = at + 20;
            const qint64 end = NextPartBehind(at + 24);
            p.MoviEnd = end;
            p.RiffSize = quint32(qMin(end - at - 8, Riff32));
            p.MoviSize = quint32(qMin(end - p.MoviPos, Riff32));
            if (end - at - 8 > Riff32) {
                FRefusal = LangFormat(4206, number);
                return false;
            }
            FParts.push_back(p);
            if (end >= size)
                break;
            at = end;
            continue;
        }
        FReader->Peek(at, h, 12);
        TRiffPart p;
        p.RiffPos = at;
        p.RiffSize = Le32(h + 4);
        std::memcpy(p.Type, h + 8, 4);
        const bool sizeUnknown = p.RiffSize == 0 || p.RiffSize == 0xFFFFFFFFu;
        const qint64 end = sizeUnknown ? size : qMin(size, at + 8 + qint64(p.RiffSize));
        // Its film data: the first list "movi", behind padding or other lists.
        for (qint64 c = at + 12; c + 12 <= end && c < at + 12 + (qint64(1) << 16);) {
            if (FReader->Peek(c, h, 12) != 12)
                break;
            if (SameFourCC(h, "LIST") && SameFourCC(h + 8, "movi")) {
                p.MoviPos = c + 8;
                p.MoviSize = Le32(h + 4);
                break;
            }
            if (!SameFourCC(h, "LIST") && !SameFourCC(h, "JUNK"))
                break;
            c += 8 + Even(Le32(h + 4));
        }
        const bool moviUnknown = p.MoviSize == 0 || p.MoviSize == 0xFFFFFFFFu;
        p.MoviEnd = moviUnknown ? end : p.MoviPos + qint64(p.MoviSize);
        // The part runs past the end of the file (a cut-off last part, or one whose sizes
        // were never written): then its film data must too, or end with the file. A
        // film-data list that runs past its part's end, or a part that goes on behind its
        // film data to the end of the file, is not understood.
        const qint64 declaredEnd = at + 8 + qint64(p.RiffSize);
        const bool cutHere = sizeUnknown || declaredEnd > size;
        if (p.MoviPos < 0 || (!sizeUnknown && p.MoviEnd > declaredEnd) ||
            (cutHere && p.MoviEnd < size)) {
            FRefusal = LangFormat(4201, number, Pos(at));
            return false;
        }
        FParts.push_back(p);
        const qint64 after = at + 8 + Even(p.RiffSize);
        if (cutHere || after >= size)
            break;
        if (!AvixAt(after) && !LostPartHeaderAt(after)) {
            FRefusal = LangFormat(4200, number, Pos(after));
            return false;
        }
        at = after;
    }
    return true;
}

// Walks the film data of every part behind the first with the walk's state W (the
// first part's walk left FIndex, the position fields and the old index as they are
// now; they are given back afterwards).
bool TAviFix::WalkLaterParts(TWalk& W) {
    TRiffPart& first = FParts[0];
    first.MoviEnd = FMoviEnd;
    first.IndexChunks = FOdmlChunkPos;
    first.JunkChunks = FJunkChunkPos;
    const qint64 moviPos = FMoviPos, moviEnd = FMoviEnd;
    const quint32 moviSize = FMoviSize;
    const bool sizeUnknown = FSizeUnknown;
    TIndexList firstIndex = std::move(FIndex);
    TOldIndex old = std::move(FOld);
    FOld = TOldIndex();
    bool ok = true;
    for (size_t k = 1; k < FParts.size() && ok; ++k) {
        TRiffPart& p = FParts[k];
        FMoviPos = p.MoviPos;
        FMoviSize = p.MoviSize;
        FMoviEnd = p.MoviEnd;
        // A last part whose headers were lost runs to the end of the file, as one whose
        // sizes were never written.
        FSizeUnknown = p.MoviSize == 0 || p.MoviSize == 0xFFFFFFFFu || (p.HeaderLost && k + 1 == FParts.size());
        FLookPast = false;
        FWalkEnd = -1;
        FIndex.Clear();
        FOdmlChunkPos.clear();
        FJunkChunkPos.clear();
        const TWalkEnd end = WalkFilmData(W, p.MoviPos + 4);
        if (end == TWalkEnd::Failed || (end == TWalkEnd::Accepted && k + 1 < FParts.size())) {
            ok = false;
            break;
        }
        p.Cut = end == TWalkEnd::Accepted;
        p.MoviEnd = FMoviEnd;
        p.Entries.clear();
        p.Entries.reserve(size_t(FIndex.Count()));
        for (int i = 0; i < FIndex.Count(); ++i)
            p.Entries.push_back(*FIndex.Items(i));
        p.IndexChunks = FOdmlChunkPos;
        p.JunkChunks = FJunkChunkPos;
    }
    FMoviPos = moviPos;
    FMoviSize = moviSize;
    FMoviEnd = moviEnd;
    FSizeUnknown = sizeUnknown;
    FIndex = std::move(firstIndex);
    FOld = std::move(old);
    FFilmDataCut = FParts.back().Cut;
    return ok;
}

// Where the zeros at the end of a part's film data begin (lost standard indexes leave
// them): behind the last chunk the walk kept or skipped; -1 when what follows is not all
// zeros up to the end of the film data.
// Whether [From, FMoviEnd) lies whole in the file and holds only zeros.
bool TAviFix::OnlyZerosUpToEnd(qint64 From) {
    if (From >= FMoviEnd || FMoviEnd > FReader->Size())
        return false;
    std::vector<char> buf(size_t(qMin<qint64>(FMoviEnd - From, qint64(1) << 20)));
    for (qint64 at = From; at < FMoviEnd;) {
        const qint64 n = qMin<qint64>(qint64(buf.size()), FMoviEnd - at);
        if (FReader->Peek(at, buf.data(), n) != n ||
            !std::all_of(buf.begin(), buf.begin() + n, [](char C) { return C == 0; }))
            return false;
        at += n;
    }
    return true;
}

qint64 TAviFix::ZeroTailStart(const TRiffPart& Part, const std::vector<TIndexEntry>& Entries) {
    qint64 from = Part.MoviPos + 4;
    uchar h[8];
    auto behind = [&](qint64 At) {
        if (At >= 0 && FReader->Peek(At, h, 8) == 8)
            from = qMax(from, At + 8 + Even(Le32(h + 4)));
    };
    for (auto e = Entries.rbegin(); e != Entries.rend(); ++e)
        if (e->FilePos >= 0) {
            behind(e->FilePos);
            break;
        }
    for (qint64 at : Part.IndexChunks)
        behind(at);
    for (qint64 at : Part.JunkChunks)
        behind(at);
    const qint64 moviEnd = FMoviEnd;
    FMoviEnd = Part.MoviEnd;
    const bool zeros = OnlyZerosUpToEnd(from);
    FMoviEnd = moviEnd;
    if (!zeros)
        return -1;
    return from;
}

bool TAviFix::WriteOpenDml() {
    const qint64 size = ReaderSize();
    std::map<qint64, QByteArray> writes;  // position -> bytes; never overlapping
    auto put = [&](qint64 At, const QByteArray& Bytes) { writes[At] = Bytes; };
    auto refuse = [this](const QString& Why) {
        FRefusal = Why;
        Log(Why);
        return false;
    };
    std::vector<TIndexEntry> firstEntries;
    firstEntries.reserve(size_t(FIndex.Count()));
    for (int i = 0; i < FIndex.Count(); ++i)
        firstEntries.push_back(*FIndex.Items(i));
    auto entriesOf = [&](size_t K) -> const std::vector<TIndexEntry>& {
        return K > 0 ? FParts[K].Entries : firstEntries;
    };
    const size_t last = FParts.size() - 1;

    // The first part's idx1 takes the room between its film data and the second part; a
    // JUNK chunk fills what it leaves (or, when that is less than a chunk header, its own
    // size covers it: readers count its 16-byte records).
    QByteArray idx1 = Idx1Header(FIndex.Count());
    for (int i = 0; i < FIndex.Count(); ++i)
        AppendRecord(idx1, *FIndex.Items(i));
    const qint64 idxRoom = FParts[1].RiffPos - FMoviEnd;
    // That room holds the old idx1 and padding, or the zeros they left: film data there
    // (the size of the film data lies) would be written over.
    for (qint64 at = FMoviEnd; at < FParts[1].RiffPos;) {
        uchar h[8];
        const qint64 end = FReader->Peek(at, h, 8) == 8 ? at + 8 + Even(Le32(h + 4)) : -1;
        if ((SameFourCC(h, "idx1") || SameFourCC(h, "JUNK")) && end > at && end <= FParts[1].RiffPos) {
            at = end;
            continue;
        }
        const qint64 moviEnd = FMoviEnd;
        FMoviEnd = FParts[1].RiffPos;
        const bool zeros = OnlyZerosUpToEnd(at);
        FMoviEnd = moviEnd;
        if (!zeros)
            return refuse(LangFormat(4210, Pos(at)));
        break;
    }
    if (idx1.size() > idxRoom)
        return refuse(LangFormat(4203, qint32(idx1.size()), Pos(idxRoom)));
    if (idxRoom - idx1.size() >= 8) {
        const quint32 junk = quint32(idxRoom - idx1.size() - 8);
        idx1.append("JUNK", 4).append(Le32Bytes(junk));
    } else {
        PutLe32(reinterpret_cast<uchar*>(idx1.data()) + 4, quint32(idxRoom - 8));
    }
    put(FMoviEnd, idx1);
    // Chunk headers given back from the old index.
    for (const THeaderFix& f : FHeaderFixes)
        if (f.Pos + 8 <= FMoviEnd)
            put(f.Pos, Le32Bytes(f.Id) + Le32Bytes(f.Size));

    // The standard indexes: one per stream and part.
    const int streams = int(qMin<size_t>(FStreams.size(), 4));
    std::vector<TStdIndex> indexes;
    std::vector<qint64> streamTotal(size_t(streams), 0), streamBytes(size_t(streams), 0);
    qint64 videoFrames = 0;
    const int video = FSync ? FSync->Video : -1;
    for (size_t k = 0; k <= last; ++k) {
        const TRiffPart& part = FParts[k];
        const std::vector<TIndexEntry>& entries = entriesOf(k);
        for (int s = 0; s < streams; ++s) {
            QByteArray body;
            quint32 n = 0;
            qint64 bytes = 0;
            char id[4] = {0, 0, 0, 0};
            for (const TIndexEntry& e : entries) {
                if (e.ChunkId[0] != '0' || e.ChunkId[1] != char('0' + s))
                    continue;
                if (n == 0)
                    std::memcpy(id, e.ChunkId, 4);
                // An empty entry that keeps picture and sound in step names no chunk of its
                // own: it points behind the header of the chunk that follows, as readers
                // that skip an entry at the place of the one before would skip that chunk.
                const qint64 at = e.FilePos >= 0 ? e.FilePos : part.MoviPos + quint32(e.Offset) + 8;
                const qint64 offset = at + 8 - part.MoviPos;
                if (offset < 0 || offset > Riff32 || e.Length >= 0x80000000u)
                    return refuse(LangFormat(4206, qint32(k)));
                uchar r[8];
                PutLe32(r, quint32(offset));
                PutLe32(r + 4, e.Length | ((e.Flags & 16) ? 0 : 0x80000000u));
                body.append(reinterpret_cast<const char*>(r), 8);
                ++n;
                bytes += e.Length;
            }
            streamTotal[size_t(s)] += n;
            streamBytes[size_t(s)] += bytes;
            if (s == video)
                videoFrames += n;
            if (n == 0)
                continue;
            uchar head[32] = {'i', 'x', '0', uchar('0' + s)};
            PutLe32(head + 4, quint32(24 + body.size()));
            head[8] = 2;   // longs an entry
            head[11] = 1;  // an index of chunks
            PutLe32(head + 12, n);
            std::memcpy(head + 16, id, 4);
            PutLe64(head + 20, quint64(part.MoviPos));
            TStdIndex ix;
            ix.Stream = s;
            ix.Part = k;
            ix.Chunk = QByteArray(reinterpret_cast<const char*>(head), 32) + body;
            const TStreamHeader& st = FStreams[size_t(s)];
            ix.Duration = SameFourCC(st.Type, "auds") && st.SampleSize > 0 ? bytes / st.SampleSize : n;
            indexes.push_back(ix);
        }
    }

    // The super indexes need room for an entry per part of their stream.
    bool odml = true;
    for (int s = 0; s < streams && odml; ++s) {
        const qint64 need = std::count_if(indexes.begin(), indexes.end(),
                                          [s](const TStdIndex& I) { return I.Stream == s; });
        const TStreamHeader& st = FStreams[size_t(s)];
        const qint64 room = st.SuperIndexPos >= 0 && st.SuperIndexPos + 8 + qint64(st.SuperIndexSize) <= FMoviPos - 8
                                ? (qint64(st.SuperIndexSize) - 24) / 16
                                : -1;
        if (need > 0 && room < need) {
            FOdmlNote = LangFormat(4204, s, qint32(need), qint32(qMax<qint64>(room, 0)));
            Log(FOdmlNote);
            odml = false;
        }
    }

    // Places in each part: its old standard indexes, its JUNK chunks and the zeros at the
    // end of its film data; what finds none goes to the end of the last part.
    QByteArray appended;
    qint64 appendAt = FParts[last].MoviEnd;
    qint64 lastTail = -1;  // where the zeros ending the last part's film data begin
    if (appendAt > size)
        return refuse(LangFormat(4206, qint32(last)));
    for (size_t k = 0; k <= last && odml; ++k) {
        const TRiffPart& part = FParts[k];
        struct TSlot {
            qint64 Pos, Length;
            bool OldIndex;
        };
        std::vector<TSlot> places;
        uchar h[8];
        for (qint64 at : part.IndexChunks)
            if (FReader->Peek(at, h, 8) == 8)
                places.push_back({at, 8 + Even(Le32(h + 4)), true});
        for (qint64 at : part.JunkChunks)
            if (FReader->Peek(at, h, 8) == 8)
                places.push_back({at, 8 + Even(Le32(h + 4)), false});
        std::erase_if(places, [&](const TSlot& S) { return S.Pos + S.Length > part.MoviEnd; });
        const qint64 tail = ZeroTailStart(part, entriesOf(k));
        if (k == last)
            lastTail = tail;
        if (tail >= 0 && (part.MoviEnd - tail) / 2 * 2 >= 8)
            places.push_back({tail, (part.MoviEnd - tail) / 2 * 2, false});
        std::sort(places.begin(), places.end(), [](const TSlot& A, const TSlot& B) { return A.Pos < B.Pos; });
        for (const TSlot& slot : places) {
            qint64 used = 0;
            TStdIndex* lastPlaced = nullptr;
            // The last part takes in what the parts before found no place for.
            for (TStdIndex& ix : indexes)
                if ((ix.Part == k || k == last) && ix.At < 0 && used + ix.Chunk.size() <= slot.Length) {
                    ix.At = slot.Pos + used;
                    used += ix.Chunk.size();
                    lastPlaced = &ix;
                }
            const qint64 left = slot.Length - used;
            if (!lastPlaced) {
                if (slot.OldIndex)
                    put(slot.Pos, QByteArray("JUNK", 4));
            } else if (left >= 8) {
                put(slot.Pos + used, QByteArray("JUNK", 4) + Le32Bytes(quint32(left - 8)));
            } else if (left > 0) {
                PutLe32(reinterpret_cast<uchar*>(lastPlaced->Chunk.data()) + 4,
                        quint32(lastPlaced->Chunk.size() - 8 + left));
            }
        }
    }
    // Zeros at the end of the last part that took no index are where the appended ones
    // begin: left in front of them, they would be damage to the next repair's walk.
    if (lastTail >= 0 && std::none_of(indexes.begin(), indexes.end(), [&](const TStdIndex& I) {
            return I.At >= lastTail && I.At < FParts[last].MoviEnd;
        }))
        appendAt = lastTail;
    for (TStdIndex& ix : indexes) {
        if (!odml)
            break;
        if (ix.At < 0) {
            ix.At = appendAt + appended.size();
            appended += ix.Chunk;
        } else {
            put(ix.At, ix.Chunk);
        }
    }
    if (!appended.isEmpty())
        put(appendAt, appended);
    // The super indexes, written over their whole room (no stale entries stay behind).
    for (int s = 0; s < streams && odml; ++s) {
        const TStreamHeader& st = FStreams[size_t(s)];
        if (st.SuperIndexPos < 0)
            continue;
        QByteArray indx(int(8 + st.SuperIndexSize), '\0');
        uchar* p = reinterpret_cast<uchar*>(indx.data());
        std::memcpy(p, "indx", 4);
        PutLe32(p + 4, st.SuperIndexSize);
        p[8] = 4;  // longs an entry; an index of indexes
        quint32 n = 0;
        for (const TStdIndex& ix : indexes) {
            if (ix.Stream != s)
                continue;
            if (n == 0)
                std::memcpy(p + 16, ix.Chunk.constData() + 16, 4);
            uchar* e = p + 32 + 16 * n;
            PutLe64(e, quint64(ix.At));
            PutLe32(e + 8, quint32(ix.Chunk.size()));
            PutLe32(e + 12, quint32(ix.Duration));
            ++n;
        }
        if (n == 0 && !SameFourCC(p, "indx"))
            continue;
        PutLe32(p + 12, n);
        put(st.SuperIndexPos, indx);
    }

    // The sizes: the first part ends where the second begins; the last ends with what it
    // keeps and what was appended to it.
    const auto size32 = [&](qint64 Pos, quint32 Old, qint64 Value) {
        if (Value < 0 || Value > Riff32)
            return false;
        if (quint32(Value) != Old)
            put(Pos, Le32Bytes(quint32(Value)));
        return true;
    };
    size32(4, FRiffSize, FParts[1].RiffPos - 8);
    size32(FMoviPos - 4, FMoviSize, FMoviEnd - FMoviPos);
    const TRiffPart& lastPart = FParts[last];
    const qint64 newEnd = appendAt + appended.size();
    // The headers of parts that lost them, with the sizes they end up with.
    for (size_t k = 1; k <= last; ++k) {
        const TRiffPart& p = FParts[k];
        if (!p.HeaderLost)
            continue;
        const qint64 end = k == last ? newEnd : FParts[k + 1].RiffPos;
        if (end - p.RiffPos - 8 > Riff32)
            return refuse(LangFormat(4206, qint32(k)));
        uchar head[24] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', 'X',
                          'L', 'I', 'S', 'T', 0, 0, 0, 0, 'm', 'o', 'v', 'i'};
        PutLe32(head + 4, quint32(end - p.RiffPos - 8));
        PutLe32(head + 16, quint32(end - p.MoviPos));
        put(p.RiffPos, QByteArray(reinterpret_cast<const char*>(head), 24));
    }
    const bool riffUnknown = lastPart.RiffSize == 0 || lastPart.RiffSize == 0xFFFFFFFFu;
    const bool moviUnknown = lastPart.MoviSize == 0 || lastPart.MoviSize == 0xFFFFFFFFu;
    if (!lastPart.HeaderLost && (lastPart.Cut || !appended.isEmpty() || riffUnknown || moviUnknown)) {
        if (!size32(lastPart.RiffPos + 4, lastPart.RiffSize, newEnd - lastPart.RiffPos - 8) ||
            !size32(lastPart.MoviPos - 4, lastPart.MoviSize, newEnd - lastPart.MoviPos))
            return refuse(LangFormat(4206, qint32(last)));
    }
    const qint64 sizeAfter = lastPart.Cut || !appended.isEmpty() ? newEnd : size;

    // The headers count what the film holds: the OpenDML total of video frames always,
    // the stream lengths where the film was cut off (only ever lowered).
    if (FDmlhPos >= 0 && video >= 0 && video < streams && quint32(videoFrames) != FDmlhFrames)
        put(FDmlhPos, Le32Bytes(quint32(videoFrames)));
    if (FFilmDataCut)
        for (int s = 0; s < streams; ++s) {
            const TStreamHeader& st = FStreams[size_t(s)];
            const bool audio = SameFourCC(st.Type, "auds");
            const qint64 length = audio && st.SampleSize > 0 ? streamBytes[size_t(s)] / st.SampleSize
                                                            : streamTotal[size_t(s)];
            if (st.LengthPos >= 0 && length < qint64(st.Length))
                put(st.LengthPos, Le32Bytes(quint32(length)));
        }

    // What already holds its bytes is left as it is.
    std::vector<TJournalChange> changes;
    qint64 previousEnd = -1;
    for (auto& [at, bytes] : writes) {
        if (at < previousEnd)
            return refuse(LangFormat(4206, 0));  // never two writes over the same bytes
        previousEnd = at + bytes.size();
        QByteArray now(bytes.size(), '\0');
        if (at + bytes.size() <= size && ReaderPeek(at, now.data(), now.size()) == now.size() &&
            now == bytes)
            continue;
        TJournalChange c;
        c.Offset = at;
        c.New = bytes;
        changes.push_back(std::move(c));
    }
    if (changes.empty() && sizeAfter == size) {
        if (OnStage)
            OnStage(this, LangText(550), 0, 0);
        return true;
    }
    return ApplyChanges(changes, sizeAfter);
}

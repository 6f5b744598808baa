#include "avirepair/AviFix.h"

#include "avirepair/AviFixInternal.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace AviFixInternal;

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
    const qint64 size = ReaderSize();
    const qint64 riffEnd = 8 + qint64(FRiffSize);
    constexpr qint64 Block = qint64(1) << 20;
    constexpr qint64 Reach = qint64(64) << 20;
    const qint64 lowest = qMax(From, size - Reach);
    std::vector<char> buf;
    for (qint64 to = size; to > lowest;) {
        const qint64 from = qMax(lowest, to - Block);
        const qint64 n = qMin(to + 7, size) - from;
        buf.resize(size_t(n));
        if (ReaderPeek(from, buf.data(), n) != n)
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
    const qint64 size = ReaderSize();
    const qint64 declared = FMoviEnd;
    uchar h[8];
    qint64 at = -1;
    if (ReaderPeek(declared, h, 8) == 8 && SameFourCC(h, "idx1"))
        at = declared;
    else if (!FSizeUnknown && declared + 8 <= size)
        at = FindIndexBehind(declared);
    if (at < 0) {
        FLookPast = !FSizeUnknown && declared < size;
        return;
    }
    if (at > declared)
        FMoviEnd = at;
    if (ReaderPeek(at, h, 8) != 8)
        return;
    const qint64 records = qMin<qint64>(Le32(h + 4), size - at - 8) / 16;
    QByteArray idx(qsizetype(qMax<qint64>(records, 0) * 16), Qt::Uninitialized);
    if (records <= 0 || ReaderPeek(at + 8, idx.data(), idx.size()) != idx.size())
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
            if (base < 0 && ReaderPeek(b + offset, c, 4) == 4 && std::memcmp(c, id, 4) == 0)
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

#include "avirepair/AviFix.h"

#include "avirepair/AviFixInternal.h"
#include "avirepair/AviFixReader.h"

#include <cstring>

using namespace AviFixInternal;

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
            // The stream's OpenDML super index, if any, and the room for one: its own
            // chunk or the largest JUNK of the list, lying whole inside the list.
            const qint64 listEnd = qMin<qint64>(at + 8 + size, end);
            uchar c[8];
            qint64 junk = -1;
            quint32 junkSize = 0;
            for (qint64 in = at + 12; in + 8 <= listEnd && FReader->Peek(in, c, 8) == 8;
                 in += 8 + (qint64(Le32(c + 4)) + 1) / 2 * 2) {
                const quint32 csize = Le32(c + 4);
                const bool inside = in + 8 + qint64(csize) <= listEnd;
                if (SameFourCC(c, "indx")) {
                    FOdmlIndexPos.push_back(in);
                    if (inside && s.SuperIndexPos < 0) {
                        s.SuperIndexPos = in;
                        s.SuperIndexSize = csize;
                    }
                } else if (SameFourCC(c, "JUNK") && inside && csize > junkSize) {
                    junk = in;
                    junkSize = csize;
                }
            }
            if (s.SuperIndexPos < 0 && junk >= 0) {
                s.SuperIndexPos = junk;
                s.SuperIndexSize = junkSize;
            }
            FStreams.push_back(s);
        }
        at += 8 + (size + 1) / 2 * 2;
    }
}


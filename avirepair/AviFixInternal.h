#pragma once
// What the files of TAviFix share; nothing outside this folder includes it. AviFix.cpp
// holds the header search and the walk (AviFixReader.h its buffered reader,
// AviFixHeaders.cpp the reading of the header list, AviFixOpenDml.cpp the RIFF parts of
// an OpenDML film and their indexes); AviFixOldIndex.cpp reads the film's
// old idx1; AviFixKeyFrames.cpp the key-frame rules; AviFixSync.cpp keeps picture and
// sound in step; AviFixWrite.cpp journals the change, corrects the headers and writes
// the new index; AviFixRecovery.cpp undoes interrupted repairs.
#include "avirepair/AviFix.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cstring>
#include <utility>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>

namespace AviFixInternal {

inline quint32 Le32(const uchar* P) {
    return quint32(P[0]) | quint32(P[1]) << 8 | quint32(P[2]) << 16 | quint32(P[3]) << 24;
}

inline void PutLe32(uchar* P, quint32 V) {
    P[0] = uchar(V);
    P[1] = uchar(V >> 8);
    P[2] = uchar(V >> 16);
    P[3] = uchar(V >> 24);
}

inline bool SameFourCC(const void* A, const char* B) {
    return qstrnicmp(static_cast<const char*>(A), B, 4) == 0;
}

inline QString SystemError(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

inline qint64 FileSizeOf(int Fd) {
    struct stat st {};
    return ::fstat(Fd, &st) == 0 ? qint64(st.st_size) : -1;
}

// The 16-byte idx1 record of E.
inline void AppendRecord(QByteArray& Block, const TIndexEntry& E) {
    uchar rec[16];
    std::memcpy(rec, E.ChunkId, 4);
    PutLe32(rec + 4, E.Flags);
    PutLe32(rec + 8, quint32(E.Offset));
    PutLe32(rec + 12, E.Length);
    Block.append(reinterpret_cast<const char*>(rec), 16);
}

inline QByteArray Idx1Header(int Entries) {
    uchar h[8];
    std::memcpy(h, "idx1", 4);
    PutLe32(h + 4, quint32(16 * Entries));
    return QByteArray(reinterpret_cast<const char*>(h), 8);
}

// Takes the repair lock of an open file: one repair (or recovery) at a time per file,
// also across processes.
inline bool LockFile(int Fd) { return ::flock(Fd, LOCK_EX | LOCK_NB) == 0; }

// Something (a file, a link, a FIFO) lies at Path; links are not followed.
inline bool Exists(const QString& Path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(Path).constData(), &st) == 0;
}

// Recovery of the open, locked Fd: its own whole journal is applied (after AskUndo, when
// given, agrees); any other journal is renamed aside without touching the file.
TRecoveryReport RecoverLocked(int Fd, const QString& FileName, const TAskUndo& AskUndo);

} // namespace AviFixInternal

// State of one film-data walk.
struct TAviFix::TWalk {
    qint32 N = 0;  // every header read in the walk, also those that fail the checks
    bool Searching = false;
    bool DamagedVideo = false;
    qint32 Damages = 0, Dropped = 0, DroppedSinceKey = 0, Frozen = 0, Unfrozen = 0;
    qint32 Fillers = 0;  // empty video entries added to keep picture and sound in step
    // The last chunk of the film met whole, kept or not: the one whose size leads into a
    // damage right behind it. When it was left out, no chunk kept before it is dropped
    // in its place.
    qint64 LastWhole = -1;
};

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

    // What the old index listed before the last chunk it covered, less what the walk met
    // before it: where the index stops covering the film, the counts go on from its own.
    qint64 VideoShift = 0, AudioShift = 0;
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

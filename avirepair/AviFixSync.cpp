#include "avirepair/AviFix.h"

#include "avirepair/AviFixInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using namespace AviFixInternal;

// Picture and sound in step: TSync (AviFixInternal.h) is filled from the stream headers
// and the old index, then consulted by the walk before each video chunk it keeps.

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
        if (ReaderPeek(old[i].Pos, at, 8) == 8 && S.IsVideo(reinterpret_cast<const char*>(at)) &&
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
    qint64 video = s.SeenVideo + s.VideoShift, audio = s.SeenAudio + s.AudioShift;
    const bool covered = s.Covered(ChunkStart);
    // A frame that is no key frame and that the old index leaves out where it lists the
    // film around it stays out: the index a repair wrote leaves out the frames that
    // depended on frames lost (the film's own index lists every frame), and without the
    // old index's account of what was lost they cannot be told again.
    if (covered && !KeyFrame) {
        // FChunk holds this chunk's header (as given back from the old index where the
        // file's was damaged).
        const TOldEntry* old = FOld.Find(ChunkStart);
        if (!old || std::memcmp(FChunk, old->Id, 4) != 0 || Le32(FChunk + 4) != old->Length) {
            ++W.Dropped;
            return false;
        }
    }
    if (covered) {
        const size_t i = size_t(std::lower_bound(s.OldKey.begin(), s.OldKey.end(),
                                                 std::make_pair(ChunkStart, 1)) -
                                s.OldKey.begin());
        // What stood before this chunk is what the old index lists, not what the walk
        // met: a hole of zeros hides chunks from the walk, and an index that a repair
        // wrote lists what that repair kept, its empty entries included, and not the
        // damaged chunks the walk meets again; reckoned from it, a repair of the
        // repaired film keeps exactly what the first kept.
        video = s.OldVideoBefore[i];
        audio = s.OldAudioBefore[i];
        s.VideoShift = video - s.SeenVideo;
        s.AudioShift = audio - s.SeenAudio;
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

// Films from today's encoders, made by ffmpeg, damaged in the ways downloads are, then
// repaired with the default options. For every codec and damage: the key-frame flag of
// every video chunk kept equals ffprobe's verdict on the undamaged film, every video
// chunk the damage did not touch is still in the index, and picture and sound, timed as
// an index-driven player times them (video by entries, sound by bytes or chunks), stay
// within 2 frames of each other along the whole film.
#include "AviTestFiles.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <random>

using namespace AviTest;

namespace {

struct TCodec {
    const char* Name;
    QStringList Video;  // ffmpeg's video options
    QStringList Audio;  // ffmpeg's audio options
};

const TCodec Codecs[] = {
    {"xvid", {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "0"}, {"-c:a", "libmp3lame"}},
    {"divx5_bframes", {"-c:v", "mpeg4", "-vtag", "DX50", "-bf", "2"}, {"-c:a", "libmp3lame"}},
    {"divx3", {"-c:v", "msmpeg4"}, {"-c:a", "pcm_s16le"}},
    {"mjpeg", {"-c:v", "mjpeg"}, {"-c:a", "pcm_s16le"}},
    {"huffyuv", {"-c:v", "huffyuv"}, {"-c:a", "ac3"}},
    {"rawvideo", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, {"-c:a", "pcm_s16le"}},
    {"h264", {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2"}, {"-c:a", "ac3"}},
};

enum TDamage { IndexLost, ZeroHoles, GarbageHoles, CutOff };
const char* const DamageNames[] = {"IndexLost", "ZeroHoles", "GarbageHoles", "CutOff"};

bool HasEncoder(const QString& Name) {
    static const QByteArray encoders = [] {
        QByteArray out;
        TestUtil::RunProgram(QStringLiteral("ffmpeg"), {"-hide_banner", "-encoders"}, &out);
        return out;
    }();
    return encoders.contains(" " + Name.toUtf8() + " ");
}

// A 2 s clip, 160x120 at 25 fps, GOP 12, with sound (cached between runs).
QString MakeClip(const TCodec& C) {
    QDir dir(QStringLiteral(ZORVI_BINARY_DIR "/test-media"));
    dir.mkpath(QStringLiteral("."));
    const QString path = dir.filePath(QStringLiteral("avirepair_table_%1.avi").arg(C.Name));
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.lock();
    if (QFileInfo(path).size() > 0)
        return path;
    const QString tmp = path + QStringLiteral(".part.avi");
    QStringList args{"-y", "-v", "error", "-f", "lavfi", "-i",
                     "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:duration=2"};
    args << C.Video << "-g" << "12" << C.Audio << tmp;
    if (TestUtil::RunProgram(QStringLiteral("ffmpeg"), args) != 0)
        return {};
    QFile::rename(tmp, path);
    return path;
}

// ffprobe's key flag of every video packet, by chunk position.
std::map<qint64, bool> ProbeVideoKeys(const QString& Path) {
    QByteArray out;
    TestUtil::RunProgram(QStringLiteral("ffprobe"),
                         {"-v", "error", "-select_streams", "v", "-show_entries",
                          "packet=pos,flags", "-of", "csv=p=0", Path},
                         &out);
    std::map<qint64, bool> keys;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() >= 2)
            keys[f[0].toLongLong() - 8] = f[1].startsWith('K');  // pos is the data's
    }
    return keys;
}

struct TTiming {
    double Fps = 0, AudioUnit = 0;
    quint32 SampleSize = 0;
};

TTiming TimingOf(const QByteArray& F, const TLayout& L) {
    TTiming t;
    const qint64 v = L.StrhPos.at(0), a = L.StrhPos.at(1);
    t.Fps = double(Le32(F, v + 24)) / Le32(F, v + 20);
    t.AudioUnit = double(Le32(F, a + 20)) / Le32(F, a + 24);
    t.SampleSize = Le32(F, a + 44);
    return t;
}

// Presentation time of each record's chunk (by position) as an index-driven player
// computes it from Records; empty entries that stand before the chunk they point at
// count as frames and are left out of the map.
std::map<qint64, double> TimesOf(const std::vector<TRecord>& Records, qint64 MoviPos,
                                 const TTiming& T) {
    std::map<qint64, double> times;
    qint64 frames = 0;
    double audio = 0;
    for (size_t i = 0; i < Records.size(); ++i) {
        const TRecord& r = Records[i];
        const bool filler = r.Length == 0 && i + 1 < Records.size() && Records[i + 1].Offset == r.Offset;
        if (r.Id.at(2) == 'd') {
            if (!filler)
                times[MoviPos + r.Offset] = frames / T.Fps;
            ++frames;
        } else if (r.Id.at(2) == 'w') {
            times[MoviPos + r.Offset] = audio;
            audio += (T.SampleSize > 0 ? double(r.Length) / T.SampleSize : 1.0) * T.AudioUnit;
        }
    }
    return times;
}

struct TRange {
    qint64 From, To;
};

// Picture and sound in step, in frames: the largest difference between each kept video
// frame's shift against its time in the original film and the shift of the sound kept
// last before it in the same undamaged stretch of the file (across a damage, the sound
// before it and the picture behind it meet only for the length of one chunk, as at any
// cut). Times are as an index-driven player computes them.
double LargestGap(const QByteArray& Original, const TLayout& Before, const TLayout& After,
                  const std::vector<TRange>& Hurt) {
    const TTiming timing = TimingOf(Original, Before);
    const std::map<qint64, double> before = TimesOf(Before.Idx1, Before.MoviPos, timing);
    const std::map<qint64, double> now = TimesOf(After.Idx1, After.MoviPos, timing);
    std::map<qint64, const TRecord*> byPos;
    for (const TRecord& r : After.Idx1)
        byPos[After.MoviPos + r.Offset] = &r;
    double worst = 0, soundShift = 0;
    bool haveSound = false;
    qint64 lastPos = 0;
    for (const auto& [pos, t] : now) {  // in file order
        const auto was = before.find(pos);
        if (was == before.end())
            continue;
        const double shift = t - was->second;
        for (const TRange& h : Hurt)
            if (h.From < pos && h.From >= lastPos)
                haveSound = false;
        lastPos = pos;
        if (byPos.at(pos)->Id.at(2) != 'd') {
            soundShift = shift;
            haveSound = true;
        } else if (haveSound) {
            worst = std::max(worst, std::abs(shift - soundShift));
        }
    }
    return worst * timing.Fps;
}

using TTableCase = std::tuple<int, int>;  // codec, damage

class CodecTable : public testing::TestWithParam<TTableCase> {};

TEST_P(CodecTable, KeyFlagsFramesAndSync) {
    const TCodec& codec = Codecs[std::get<0>(GetParam())];
    const TDamage damage = TDamage(std::get<1>(GetParam()));
    if (QString::fromLatin1(codec.Name) == "h264" && !HasEncoder("libx264"))
        GTEST_SKIP() << "ffmpeg has no libx264 here";
    const QString source = MakeClip(codec);
    ASSERT_FALSE(source.isEmpty());
    const QByteArray original = TestUtil::ReadFile(source);
    const TLayout layout = Parse(original);
    ASSERT_EQ(layout.StrhPos.size(), 2u);
    const std::map<qint64, bool> keys = ProbeVideoKeys(source);
    ASSERT_FALSE(keys.empty());

    // The damage, as byte ranges of the film data that no longer hold what they held.
    QByteArray damaged = original;
    std::vector<TRange> hurt;
    std::mt19937 random(7);
    const qint64 filmStart = layout.Chunks.front().Pos, filmLength = layout.MoviEnd - filmStart;
    const int holes = 5;
    const qint64 hole = qMax<qint64>(2048, filmLength / 60);
    bool answerYes = false;
    switch (damage) {
    case IndexLost:
        damaged.truncate(layout.MoviEnd);
        break;
    case ZeroHoles:
    case GarbageHoles:
        for (int i = 0; i < holes; ++i) {
            const qint64 at = filmStart + filmLength * (2 * i + 1) / (2 * holes + 1);
            for (qint64 b = at; b < at + hole; ++b)
                damaged[b] = damage == ZeroHoles ? '\0' : char(random());
            hurt.push_back({at, at + hole});
        }
        if (damage == GarbageHoles)
            damaged.truncate(layout.MoviEnd);  // and the old index is gone too
        break;
    case CutOff: {
        size_t k = layout.Chunks.size() * 2 / 3;
        while (layout.Chunks[k].Id.at(2) != 'd' || layout.Chunks[k].Size < 64)
            ++k;
        damaged.truncate(layout.Chunks[k].Pos + 8 + layout.Chunks[k].Size / 2);
        hurt.push_back({layout.Chunks[k].Pos, original.size()});
        answerYes = true;
        break;
    }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("film.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, damaged));
    const TRun run = Repair(path, TAviFixOptions(), answerYes);
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    const QByteArray repaired = TestUtil::ReadFile(path);
    const TLayout after = Parse(repaired);
    ASSERT_FALSE(after.Idx1.empty());

    // Key flags, and every untouched video chunk kept.
    std::map<qint64, const TRecord*> byPos;
    for (const TRecord& r : after.Idx1)
        byPos[after.MoviPos + r.Offset] = &r;
    // A frame is intact when the damage touched neither it nor a frame it depends on
    // (one since the last key frame).
    int wrongKeys = 0, video = 0, intactVideo = 0, intactKept = 0;
    bool brokenSinceKey = false;
    for (const TChunk& c : layout.Chunks) {
        if (c.Id.at(2) != 'd')
            continue;
        ++video;
        const qint64 end = c.Pos + 8 + c.Size;
        const bool untouched = std::none_of(hurt.begin(), hurt.end(), [&](const TRange& h) {
            return c.Pos < h.To && h.From < end + 8;  // the next header lies in the hole too
        });
        if (keys.count(c.Pos) && keys.at(c.Pos))
            brokenSinceKey = false;
        brokenSinceKey = brokenSinceKey || !untouched;
        const bool intact = !brokenSinceKey;
        const auto kept = byPos.find(c.Pos);
        if (intact) {
            ++intactVideo;
            intactKept += kept != byPos.end();
        }
        if (kept != byPos.end() && keys.count(c.Pos) &&
            ((kept->second->Flags & 16) != 0) != keys.at(c.Pos))
            ++wrongKeys;
    }
    EXPECT_EQ(wrongKeys, 0) << "of " << video << " video chunks";
    EXPECT_EQ(intactKept, intactVideo) << "untouched video chunks kept";

    const double gap = LargestGap(original, layout, after, hurt);
    EXPECT_LE(gap, 2.0) << "largest picture/sound gap in frames: " << gap;
    EXPECT_EQ(ProbeErrors(path), "");
}

INSTANTIATE_TEST_SUITE_P(
    Films, CodecTable,
    testing::Combine(testing::Range(0, int(std::size(Codecs))), testing::Range(0, 4)),
    [](const testing::TestParamInfo<TTableCase>& I) {
        return std::string(Codecs[std::get<0>(I.param)].Name) + "_" +
               DamageNames[std::get<1>(I.param)];
    });

// Twenty holes of 16 KiB of zeros in longer films with long groups of pictures (the
// frame that balances lost sound must not wait for the next key frame), with the old
// index and without it.
struct TSyncCase {
    const char* Name;
    QStringList Video;
    bool KeepIndex;
};

class SyncAfterHoles : public testing::TestWithParam<TSyncCase> {};

TEST_P(SyncAfterHoles, PictureAndSoundStayWithinTwoFrames) {
    const TSyncCase& c = GetParam();
    const QString source = Film(QStringLiteral("sync_%1").arg(QString::fromLatin1(c.Name).section('_', 0, 0)),
                                c.Video, {"-c:a", "libmp3lame", "-b:a", "128k"}, 20, "320x240");
    ASSERT_FALSE(source.isEmpty());
    const QByteArray original = TestUtil::ReadFile(source);
    const TLayout layout = Parse(original);
    QByteArray damaged = original;
    std::vector<TRange> hurt;
    const qint64 filmStart = layout.Chunks.front().Pos, filmLength = layout.MoviEnd - filmStart;
    for (int i = 0; i < 20; ++i) {
        const qint64 at = filmStart + filmLength * (2 * i + 1) / 41;
        damaged.replace(at, 16384, QByteArray(16384, '\0'));
        hurt.push_back({at, at + 16384});
    }
    if (!c.KeepIndex)
        damaged.truncate(layout.MoviEnd);
    QTemporaryDir dir;
    const QString path = dir.filePath("film.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, damaged));
    const TRun run = Repair(path, TAviFixOptions());
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    const double gap = LargestGap(original, layout, Parse(TestUtil::ReadFile(path)), hurt);
    RecordProperty("largest_gap_frames", std::to_string(gap));
    EXPECT_LE(gap, 2.0) << "largest picture/sound gap in frames: " << gap;
    EXPECT_EQ(ProbeErrors(path), "");
}

INSTANTIATE_TEST_SUITE_P(
    Films, SyncAfterHoles,
    testing::Values(
        TSyncCase{"xvid_index", {"-c:v", "libxvid", "-g", "50", "-b:v", "1500k"}, true},
        TSyncCase{"xvid_no_index", {"-c:v", "libxvid", "-g", "50", "-b:v", "1500k"}, false},
        TSyncCase{"h264_index", {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-b:v", "1500k"}, true},
        TSyncCase{"h264_no_index", {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-b:v", "1500k"}, false}),
    [](const testing::TestParamInfo<TSyncCase>& I) { return std::string(I.param.Name); });

// After every damage the key-frame search drops chunks up to the next video key frame;
// in MJPEG every frame is one, so every video frame the damage left whole stays.
TEST(KeyFrameSearchMjpeg, KeepsEveryIntactFrame) {
    const QString source = MakeClip(Codecs[3]);
    ASSERT_FALSE(source.isEmpty());
    QByteArray film = TestUtil::ReadFile(source);
    const TLayout layout = Parse(film);
    std::vector<TRange> hurt;
    for (int i = 1; i <= 4; ++i) {
        const qint64 at = layout.Chunks.front().Pos + (layout.MoviEnd - layout.Chunks.front().Pos) * i / 5;
        film.replace(at, 1500, QByteArray(1500, '\xA5'));
        hurt.push_back({at, at + 1500});
    }
    film.truncate(layout.MoviEnd);  // without the old index, which would frame the chunks
    QTemporaryDir dir;
    const QString path = dir.filePath("film.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, film));
    TAviFixOptions options;
    options.SearchForVideoKeyFrame = true;
    const TRun run = Repair(path, options);
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    std::set<qint32> kept;
    for (const TIndexEntry& e : run.Entries)
        kept.insert(e.Offset);
    int intact = 0, missing = 0;
    for (const TChunk& c : layout.Chunks) {
        const bool untouched = std::none_of(hurt.begin(), hurt.end(), [&](const TRange& h) {
            return c.Pos < h.To && h.From < c.Pos + 8 + c.Size + 8;
        });
        if (c.Id.at(2) != 'd' || !untouched)
            continue;
        ++intact;
        missing += !kept.count(qint32(c.Pos - layout.MoviPos));
    }
    EXPECT_EQ(missing, 0) << "of " << intact << " intact frames";
    EXPECT_EQ(run.Log.filter("Znalezniono kluczową ramkę wideo").size(), 4);
}

// An OpenDML film: a super index ("indx") in the video stream's header list pointing at a
// standard index chunk ("ix00") in the film data, whose flags here say every frame is a
// key frame. Before the repair ffprobe believes that index; afterwards the super index
// is JUNK, the ix00 chunk is no damage, every chunk stays and ffprobe reads the true key
// frames from the new idx1.
TEST(OpenDml, SuperIndexBecomesJunkAndTheNewIndexCounts) {
    // DivX 3: ffmpeg takes its key flags from the index (it has no parser for it).
    const QString source = MakeClip(Codecs[2]);
    ASSERT_FALSE(source.isEmpty());
    const QByteArray original = TestUtil::ReadFile(source);
    const TLayout layout = Parse(original);
    const std::map<qint64, bool> trueKeys = ProbeVideoKeys(source);

    // ix00: an AVISTDINDEX of every video chunk, each flagged as a key frame.
    std::vector<const TChunk*> video;
    for (const TChunk& c : layout.Chunks)
        if (c.Id == "00dc")
            video.push_back(&c);
    QByteArray ix("ix00", 4);
    ix.append(QByteArray(4, '\0'));
    auto put16 = [](QByteArray& B, quint16 V) { B.append(char(V)).append(char(V >> 8)); };
    auto put32 = [](QByteArray& B, quint32 V) { for (int i = 0; i < 4; ++i) B.append(char(V >> (8 * i))); };
    put16(ix, 2);                               // wLongsPerEntry
    ix.append('\0').append('\x01');           // bIndexSubType, bIndexType = AVI_INDEX_OF_CHUNKS
    put32(ix, quint32(video.size()));           // nEntriesInUse
    ix.append("00dc", 4);
    put32(ix, 0); put32(ix, 0);                 // qwBaseOffset = 0
    put32(ix, 0);                               // dwReserved
    for (const TChunk* c : video) {
        put32(ix, quint32(c->Pos + 8));
        put32(ix, c->Size);                     // bit 31 clear: a key frame
    }
    PutLe32(ix, 4, quint32(ix.size() - 8));
    QByteArray film = original.left(layout.MoviEnd) + ix + original.mid(layout.MoviEnd);
    const qint64 ixPos = layout.MoviEnd;
    PutLe32(film, layout.MoviPos - 4, Le32(film, layout.MoviPos - 4) + quint32(ix.size()));
    PutLe32(film, 4, Le32(film, 4) + quint32(ix.size()));
    // indx in the video stream's JUNK: an AVISUPERINDEX with one entry.
    const qint64 junk = film.indexOf("JUNK", layout.StrhPos[0]);
    ASSERT_GT(junk, 0);
    ASSERT_LT(junk, layout.StrhPos[1]);
    QByteArray indx;
    put16(indx, 4);
    indx.append('\0').append('\0');           // AVI_INDEX_OF_INDEXES
    put32(indx, 1);
    indx.append("00dc", 4);
    put32(indx, 0); put32(indx, 0); put32(indx, 0);
    put32(indx, quint32(ixPos)); put32(indx, 0);
    put32(indx, quint32(ix.size()));
    put32(indx, quint32(video.size()));
    film.replace(junk, 4, "indx");
    film.replace(junk + 8, indx.size(), indx);
    // The old idx1 is gone, as in a film that lost its end.
    film.truncate(ixPos + ix.size());
    QTemporaryDir dir;
    const QString path = dir.filePath("film.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, film));
    const std::map<qint64, bool> staleKeys = ProbeVideoKeys(path);
    ASSERT_EQ(std::count_if(staleKeys.begin(), staleKeys.end(), [](const auto& K) { return K.second; }),
              qint64(video.size()))
        << "ffprobe does not read the OpenDML index";

    const TRun run = Repair(path, TAviFixOptions());
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    EXPECT_TRUE(run.Log.contains(" - nie pominięto żadnych ramek")) << run.Log.join('\n').toStdString();
    EXPECT_EQ(run.Entries.size(), layout.Chunks.size());
    const QByteArray repaired = TestUtil::ReadFile(path);
    EXPECT_EQ(repaired.mid(junk, 4), QByteArray("JUNK"));
    EXPECT_EQ(repaired.indexOf("indx"), -1);
    EXPECT_EQ(ProbeVideoKeys(path), trueKeys);
    EXPECT_EQ(ProbeErrors(path), "");
}

} // namespace

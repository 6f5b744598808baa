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

    // Picture and sound in step: each kept video frame's shift against its time in the
    // original film, compared with the shift of the sound that played with it there.
    const TTiming timing = TimingOf(original, layout);
    const std::map<qint64, double> before = TimesOf(layout.Idx1, layout.MoviPos, timing);
    const std::map<qint64, double> now = TimesOf(after.Idx1, after.MoviPos, timing);
    std::map<double, double> soundShift;  // original time -> shift
    std::vector<std::pair<double, double>> pictureShift;
    for (const auto& [pos, t] : now) {
        const auto was = before.find(pos);
        if (was == before.end())
            continue;
        if (byPos.at(pos)->Id.at(2) == 'd')
            pictureShift.push_back({was->second, t - was->second});
        else
            soundShift[was->second] = t - was->second;
    }
    double worst = 0;
    for (const auto& [t, shift] : pictureShift) {
        auto sound = soundShift.upper_bound(t);
        if (sound == soundShift.begin())
            continue;
        worst = std::max(worst, std::abs(shift - std::prev(sound)->second));
    }
    // Sound is lost in whole chunks: the bound is 2 frames plus one sound chunk.
    double soundChunk = 0;
    for (const TChunk& c : layout.Chunks)
        if (c.Id.at(2) == 'w')
            soundChunk = std::max(soundChunk, (timing.SampleSize > 0 ? double(c.Size) / timing.SampleSize
                                                                     : 1.0) * timing.AudioUnit);
    EXPECT_LE(worst * timing.Fps, 2.0 + soundChunk * timing.Fps)
        << "largest picture/sound gap in frames: " << worst * timing.Fps;
    EXPECT_EQ(ProbeErrors(path), "");
}

INSTANTIATE_TEST_SUITE_P(
    Films, CodecTable,
    testing::Combine(testing::Range(0, int(std::size(Codecs))), testing::Range(0, 4)),
    [](const testing::TestParamInfo<TTableCase>& I) {
        return std::string(Codecs[std::get<0>(I.param)].Name) + "_" +
               DamageNames[std::get<1>(I.param)];
    });

} // namespace

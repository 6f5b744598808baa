// Healthy films of many codecs and muxer layouts must come out of a repair exactly as
// they went in, and films whose sizes lie or whose recording was killed must keep all
// the film they hold. Films are made by ffmpeg at test time; the JUNK and 'rec ' layouts
// are laid out again from them by the test helper.
#include "AviTestFiles.h"

#include "support/TestUtil.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace AviTest;

namespace {

struct TFilmCase {
    const char* Name;
    QStringList Video;
    QStringList Audio;
    double Seconds = 2;
    const char* Size = "160x120";
    int Fps = 25;
    QStringList Inputs = {};
};

const QStringList Mp3Vbr{"-c:a", "libmp3lame", "-q:a", "4"};
const QStringList Pcm16{"-c:a", "pcm_s16le"};

const TFilmCase Films[] = {
    {"mpeg2", {"-c:v", "mpeg2video", "-g", "12", "-bf", "2"}, Mp3Vbr},
    {"msmpeg4v2", {"-c:v", "msmpeg4v2", "-g", "12"}, Pcm16},
    {"divx3", {"-c:v", "msmpeg4", "-g", "12"}, Pcm16},
    {"ffv1_intra", {"-c:v", "ffv1", "-g", "1"}, Pcm16},
    {"ffv1_gop25", {"-c:v", "ffv1", "-g", "25"}, Pcm16},
    {"dv", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, Pcm16, 1, "720x576"},
    {"hevc", {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "keyint=12:log-level=error",
              "-vtag", "H265"}, Mp3Vbr},
    {"vp8", {"-c:v", "libvpx", "-g", "12", "-b:v", "200k"}, Mp3Vbr},
    {"vp9", {"-c:v", "libvpx-vp9", "-g", "12", "-b:v", "200k", "-deadline", "realtime"}, Mp3Vbr},
    {"cinepak", {"-c:v", "cinepak", "-g", "12"}, Pcm16},
    {"xvid_bframes", {"-c:v", "libxvid", "-g", "12", "-bf", "2"}, Mp3Vbr},
    {"mpeg4_bframes", {"-c:v", "mpeg4", "-vtag", "DX50", "-g", "12", "-bf", "2"}, Mp3Vbr},
    {"h264", {"-c:v", "libx264", "-preset", "ultrafast", "-g", "12", "-bf", "2"}, Mp3Vbr},
    {"mjpeg_pcm24", {"-c:v", "mjpeg"}, {"-c:a", "pcm_s24le"}},
    {"huffyuv", {"-c:v", "huffyuv"}, Pcm16},
    {"two_sound_streams", {"-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-g", "12"},
     {"-c:a:0", "libmp3lame", "-c:a:1", "pcm_s16le"}, 2, "160x120", 25,
     {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=22050:duration=2"}},
    {"one_frame", {"-c:v", "mpeg4", "-frames:v", "1"}, Pcm16, 0.04},
    {"fps60_odd_size", {"-c:v", "mpeg4", "-g", "30"}, Mp3Vbr, 2, "166x94", 60},
    {"video_only", {"-c:v", "mpeg4", "-g", "12"}, {}},
};

const TRelay Layouts[] = {TRelay::AsMade, TRelay::Junk, TRelay::Rec};
const char* const LayoutNames[] = {"as made", "JUNK", "rec"};

QString MakeFilm(const TFilmCase& C) {
    return Film(C.Name, C.Video, C.Audio, C.Seconds, C.Size, C.Fps, C.Inputs);
}

std::string Describe(const TRecord& R) {
    return R.Id.toStdString() + " flags " + std::to_string(R.Flags) + " offset " +
           std::to_string(R.Offset) + " length " + std::to_string(R.Length);
}

// The new index lists exactly the records of Expected (the film's own index), in order.
void ExpectRecords(const std::vector<TRecord>& Got, const std::vector<TRecord>& Expected) {
    EXPECT_EQ(Got.size(), Expected.size());
    for (size_t i = 0; i < qMin(Got.size(), Expected.size()); ++i)
        if (!(Got[i] == Expected[i])) {
            ADD_FAILURE() << "record " << i << ": " << Describe(Got[i]) << ", expected "
                          << Describe(Expected[i]);
            return;
        }
}

class HealthyFilm : public testing::TestWithParam<int> {};

// In every layout, with its index and without it (the key flags then come from the
// codec alone): the repair keeps every chunk with the flags ffmpeg gave it. With the
// index, the file is not even written.
TEST_P(HealthyFilm, KeepsEveryChunkAndKeyFlag) {
    const TFilmCase& film = Films[GetParam()];
    const QString source = MakeFilm(film);
    ASSERT_FALSE(source.isEmpty()) << "ffmpeg could not make the film";
    const QByteArray made = TestUtil::ReadFile(source);
    for (size_t k = 0; k < std::size(Layouts); ++k) {
        SCOPED_TRACE(LayoutNames[k]);
        const QByteArray healthy = Relay(made, Layouts[k]);
        const TLayout layout = Parse(healthy);
        ASSERT_FALSE(layout.Idx1.empty());
        for (const bool withIndex : {true, false}) {
            SCOPED_TRACE(withIndex ? "with its index" : "without its index");
            QTemporaryDir dir;
            const QString path = dir.filePath("film.avi");
            ASSERT_TRUE(TestUtil::WriteFile(path, withIndex ? healthy : healthy.left(layout.MoviEnd)));
            const TRun run = Repair(path, TAviFixOptions());
            ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
            EXPECT_TRUE(run.Log.contains(" - nie pominięto żadnych ramek"))
                << run.Log.join('\n').toStdString();
            const QByteArray after = TestUtil::ReadFile(path);
            ExpectRecords(Parse(after).Idx1, layout.Idx1);
            if (withIndex)
                EXPECT_TRUE(after == healthy) << "a healthy film was written";
            else
                EXPECT_EQ(ProbeErrors(path), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, HealthyFilm, testing::Range(0, int(std::size(Films))),
                         [](const testing::TestParamInfo<int>& I) {
                             return std::string(Films[I.param].Name);
                         });

// --- Sizes that lie and recordings that were killed ---------------------------------

// MPEG-4 with B-frames (packed) and VBR MP3 sound.
const TFilmCase& LyingFilm() { return Films[11]; }

struct TLieCase {
    const char* Name;
    std::function<void(QByteArray&, const TLayout&)> Damage;
    bool AnswerYes;
};

class LyingSize : public testing::TestWithParam<int> {};

const TChunk& LastVideo(const TLayout& L) {
    size_t i = L.Chunks.size() - 1;
    while (i > 0 && L.Chunks[i].Id.at(2) != 'd')
        --i;
    return L.Chunks[i];
}

const TLieCase Lies[] = {
    // The film data list's size halved, or 4: the film goes on behind the declared end.
    {"movi_halved",
     [](QByteArray& F, const TLayout& L) {
         PutLe32(F, L.MoviPos - 4, Le32(F, L.MoviPos - 4) / 2);
     },
     false},
    {"movi_4", [](QByteArray& F, const TLayout& L) { PutLe32(F, L.MoviPos - 4, 4); }, false},
    // The RIFF size too small as well, and the old index gone.
    {"movi_and_riff_halved_no_index",
     [](QByteArray& F, const TLayout& L) {
         F.truncate(L.MoviEnd);
         PutLe32(F, L.MoviPos - 4, Le32(F, L.MoviPos - 4) / 2);
         PutLe32(F, 4, Le32(F, 4) / 3);
     },
     false},
    // A recording killed while it was written, as ffmpeg leaves it: RIFF and film data
    // sizes 0xFFFFFFFF, no index, the stream lengths still 0, the last chunk cut.
    {"killed_recording",
     [](QByteArray& F, const TLayout& L) {
         PutLe32(F, 4, 0xFFFFFFFF);
         PutLe32(F, L.MoviPos - 4, 0xFFFFFFFF);
         PutLe32(F, L.TotalFramesPos, 0);
         for (qint64 s : L.StrhPos)
             PutLe32(F, s + 32, 0);
         F.truncate(LastVideo(L).Pos + 8 + LastVideo(L).Size / 2);
     },
     true},
    // Sizes of 0, the file ending on a chunk boundary.
    {"sizes_zero",
     [](QByteArray& F, const TLayout& L) {
         PutLe32(F, 4, 0);
         PutLe32(F, L.MoviPos - 4, 0);
         F.truncate(L.MoviEnd);
     },
     false},
};

// Every chunk of the film stays (all but the cut one of a killed recording), the sizes
// are corrected, and ffprobe reads the result without errors.
TEST_P(LyingSize, KeepsAllTheFilmTheFileHolds) {
    const TLieCase& lie = Lies[GetParam()];
    const QString source = MakeFilm(LyingFilm());
    ASSERT_FALSE(source.isEmpty());
    const QByteArray healthy = TestUtil::ReadFile(source);
    const TLayout layout = Parse(healthy);
    QByteArray damaged = healthy;
    lie.Damage(damaged, layout);
    QTemporaryDir dir;
    const QString path = dir.filePath("film.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, damaged));
    const TRun run = Repair(path, TAviFixOptions(), lie.AnswerYes);
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    const QByteArray after = TestUtil::ReadFile(path);
    const TLayout repaired = Parse(after);
    std::vector<TRecord> expected = layout.Idx1;
    const bool killed = lie.AnswerYes;
    const qint64 filmEnd = killed ? LastVideo(layout).Pos : layout.MoviEnd;
    if (killed)
        expected.resize(size_t(&LastVideo(layout) - layout.Chunks.data()));
    ExpectRecords(repaired.Idx1, expected);
    EXPECT_EQ(repaired.MoviEnd, filmEnd);
    EXPECT_EQ(Le32(after, 4), quint32(after.size() - 8));
    EXPECT_EQ(after.size(), filmEnd + 8 + 16 * qint64(expected.size()));
    if (killed) {
        // The lengths are what the film holds.
        EXPECT_EQ(Le32(after, layout.TotalFramesPos), Le32(healthy, layout.TotalFramesPos) - 1);
        EXPECT_EQ(Le32(after, layout.StrhPos[0] + 32), Le32(healthy, layout.StrhPos[0] + 32) - 1);
        EXPECT_GT(Le32(after, layout.StrhPos[1] + 32), 0u);
    }
    EXPECT_EQ(ProbeErrors(path), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, LyingSize, testing::Range(0, int(std::size(Lies))),
                         [](const testing::TestParamInfo<int>& I) {
                             return std::string(Lies[I.param].Name);
                         });

// A size that lies, no old index, and a hole of zeros behind the declared end: the walk
// goes on behind the hole, and every chunk the hole left whole stays.
TEST(LyingSizeWithHole, KeepsTheFilmBehindTheHole) {
    const QString source = MakeFilm(LyingFilm());
    ASSERT_FALSE(source.isEmpty());
    const QByteArray healthy = TestUtil::ReadFile(source);
    const TLayout layout = Parse(healthy);
    QByteArray damaged = healthy.left(layout.MoviEnd);
    PutLe32(damaged, layout.MoviPos - 4, Le32(damaged, layout.MoviPos - 4) / 2);
    const qint64 hole = layout.MoviPos + (layout.MoviEnd - layout.MoviPos) * 3 / 4;
    damaged.replace(hole, 4096, QByteArray(4096, '\0'));
    QTemporaryDir dir;
    const QString path = dir.filePath("film.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, damaged));
    const TRun run = Repair(path, TAviFixOptions());
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    const TLayout repaired = Parse(TestUtil::ReadFile(path));
    EXPECT_EQ(repaired.MoviEnd, layout.MoviEnd);
    std::set<quint32> kept;
    for (const TRecord& r : repaired.Idx1)
        kept.insert(r.Offset);
    int whole = 0, lost = 0;
    for (const TChunk& c : layout.Chunks) {
        if (c.Pos < hole + 4096 && hole < c.Pos + 8 + c.Size + 8)
            continue;  // touched by the hole, or the chunk whose size leads into it
        ++whole;
        lost += !kept.count(quint32(c.Pos - layout.MoviPos));
    }
    EXPECT_EQ(lost, 0) << "of " << whole << " chunks the hole left whole";
    EXPECT_EQ(ProbeErrors(path), "");
}

// --- Damaged chunk headers while the old index is intact ---------------------------

struct THeaderDamage {
    const char* Name;
    std::function<void(QByteArray&, const TChunk&, int)> Damage;
};

const THeaderDamage HeaderDamages[] = {
    {"flipped_bits", [](QByteArray& F, const TChunk& C, int N) { F[C.Pos + N % 4] = char(F[C.Pos + N % 4] ^ 0x41); }},
    {"renamed_junk", [](QByteArray& F, const TChunk& C, int) { F.replace(C.Pos, 4, "JUNK"); }},
    {"renamed_list", [](QByteArray& F, const TChunk& C, int) { F.replace(C.Pos, 4, "LIST"); }},
    {"upper_case", [](QByteArray& F, const TChunk& C, int) { F.replace(C.Pos, 4, C.Id.toUpper()); }},
    {"size_4_too_large", [](QByteArray& F, const TChunk& C, int) { PutLe32(F, C.Pos + 4, C.Size + 4); }},
    {"size_beyond_file", [](QByteArray& F, const TChunk& C, int) { PutLe32(F, C.Pos + 4, 0x7FFFFF00); }},
};

class DamagedHeader : public testing::TestWithParam<int> {};

// Every 7th chunk's header damaged: the old index still frames each of them, so every
// chunk stays, and its header is written back from the index: the film is as it was.
TEST_P(DamagedHeader, IsTakenFromTheIntactOldIndex) {
    const THeaderDamage& d = HeaderDamages[GetParam()];
    const QString source = MakeFilm(LyingFilm());
    ASSERT_FALSE(source.isEmpty());
    const QByteArray healthy = TestUtil::ReadFile(source);
    const TLayout layout = Parse(healthy);
    QByteArray damaged = healthy;
    int n = 0;
    for (size_t i = 3; i < layout.Chunks.size(); i += 7, ++n)
        d.Damage(damaged, layout.Chunks[i], n);
    QTemporaryDir dir;
    const QString path = dir.filePath("film.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, damaged));
    const TRun run = Repair(path, TAviFixOptions());
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    EXPECT_TRUE(run.Log.contains(" - nie pominięto żadnych ramek")) << run.Log.join('\n').toStdString();
    EXPECT_EQ(run.Log.filter("ze starego indeksu").size(), n);
    EXPECT_TRUE(TestUtil::ReadFile(path) == healthy) << "the chunk headers are not as they were";
}

INSTANTIATE_TEST_SUITE_P(Headers, DamagedHeader, testing::Range(0, int(std::size(HeaderDamages))),
                         [](const testing::TestParamInfo<int>& I) {
                             return std::string(HeaderDamages[I.param].Name);
                         });

} // namespace

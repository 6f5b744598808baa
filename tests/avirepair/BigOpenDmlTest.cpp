// A real OpenDML film as ffmpeg writes one over 1 GiB (a first RIFF "AVI " of 1 GiB with
// its idx1, then an "AVIX" part, a super index "indx" in each stream header and standard
// indexes "ix##" in each part), damaged on a copy the ways a user's film is, repaired
// with the command-line tool and then played by GStreamer and decoded by ffmpeg.
//
// The film (about 1.38 GB: 56 s of 1280x720 MPEG-4 at 25 fps, a key frame every second,
// grain over testsrc2 so that a frame weighs about 1 MB, and 16-bit PCM sound, which has
// no decode errors of its own) is made once per ctest run in the build folder and
// removed by the run's clean-up; the tests take it in turn, so that the film and one
// damaged copy are all that is on the disk at once.
#include "gstreamer/GstHandles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>

using namespace GstHandles;

namespace {

constexpr int Fps = 25;
constexpr int FilmSeconds = 56;
constexpr qint64 GB = 1000 * 1000 * 1000;

// Where the film is kept for the run (the clean-up test removes this folder).
QString FilmFolder() { return QStringLiteral(ZORVI_BINARY_DIR "/test-media/big-opendml"); }

struct TRun {
    int Exit = -1;  // -1: did not start, crashed or timed out
    QByteArray Out, Err;
};

TRun RunProgram(const QString& Program, const QStringList& Args, int TimeoutMs = 180000) {
    QProcess p;
    p.start(Program, Args);
    TRun r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(TimeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    if (p.exitStatus() == QProcess::NormalExit)
        r.Exit = p.exitCode();
    return r;
}

// The layout of the film as far as the damages and checks need it, read from the file
// chunk by chunk (the film is never held in memory).
struct TChunk {
    qint64 Pos = 0;
    QByteArray Id;
    quint32 Size = 0;
    qint64 End() const { return Pos + 8 + Size + (Size & 1); }
};
struct TPart {
    qint64 Pos = 0;
    QByteArray Type;
    quint32 Size = 0;
    std::vector<TChunk> Movi;  // the chunks of its film data, ix## included
    std::optional<TChunk> Idx1;
};
struct TLayout {
    std::vector<TPart> Parts;
    std::vector<TChunk> Indx;  // the super indexes in the stream headers
    // The video frames in file order: the chunk of frame k is Video[k].
    std::vector<TChunk> Video;
};

bool ReadHeader(QFile& F, qint64 At, TChunk& C, QByteArray* Type = nullptr) {
    if (!F.seek(At))
        return false;
    const QByteArray h = F.read(12);
    if (h.size() < 8)
        return false;
    C.Pos = At;
    C.Id = h.left(4);
    C.Size = qFromLittleEndian<quint32>(h.constData() + 4);
    if (Type)
        *Type = h.mid(8, 4);
    return true;
}

TLayout ReadLayout(const QString& Path) {
    TLayout L;
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return L;
    const qint64 size = f.size();
    TChunk riff;
    QByteArray type;
    for (qint64 at = 0; at + 12 <= size && ReadHeader(f, at, riff, &type); at = riff.End()) {
        if (riff.Id != "RIFF")
            break;
        TPart part{riff.Pos, type, riff.Size, {}, {}};
        TChunk c;
        for (qint64 p = at + 12; p + 8 <= std::min(size, riff.End()) && ReadHeader(f, p, c, &type); p = c.End()) {
            if (c.Id == "idx1")
                part.Idx1 = c;
            if (c.Id != "LIST")
                continue;
            if (type == "movi") {
                TChunk m;
                for (qint64 q = p + 12; q + 8 <= std::min(size, c.End()) && ReadHeader(f, q, m); q = m.End()) {
                    part.Movi.push_back(m);
                    if (m.Id == "00dc" || m.Id == "00db")
                        L.Video.push_back(m);
                }
            } else if (type == "hdrl") {
                // The stream lists inside the header list and the indx chunk of each.
                TChunk s;
                QByteArray listType;
                for (qint64 q = p + 12; q + 8 <= c.End() && ReadHeader(f, q, s, &listType); q = s.End()) {
                    if (s.Id != "LIST" || listType != "strl")
                        continue;
                    TChunk h;
                    for (qint64 r = q + 12; r + 8 <= s.End() && ReadHeader(f, r, h); r = h.End())
                        if (h.Id == "indx")
                            L.Indx.push_back(h);
                }
            }
        }
        L.Parts.push_back(part);
    }
    return L;
}

bool Zero(const QString& Path, qint64 At, qint64 Count) {
    QFile f(Path);
    return f.open(QIODevice::ReadWrite) && f.seek(At) && f.write(QByteArray(Count, '\0')) == Count;
}

// Video frames as GStreamer's playbin gives them after a seek: the frame number of each
// buffer and a hash of its picture.
using TFrames = std::map<qint64, QByteArray>;

class TPlayer {
public:
    explicit TPlayer(const QString& File) {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        FPlaybin.reset(GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("playbin", nullptr))));
        FSink = gst_element_factory_make("appsink", nullptr);
        // The pictures as decoded, one at a time, as fast as they come.
        g_object_set(FSink, "sync", FALSE, "max-buffers", 2, nullptr);
        GstElement* audio = gst_element_factory_make("fakesink", nullptr);
        g_object_set(audio, "sync", FALSE, nullptr);
        TCharPtr uri(gst_filename_to_uri(File.toUtf8().constData(), nullptr));
        g_object_set(FPlaybin.get(), "uri", uri.get(), "video-sink", FSink, "audio-sink", audio, nullptr);
    }
    ~TPlayer() { gst_element_set_state(FPlaybin.get(), GST_STATE_NULL); }

    bool SetState(GstState State) {
        gst_element_set_state(FPlaybin.get(), State);
        return gst_element_get_state(FPlaybin.get(), nullptr, nullptr, 60 * GST_SECOND) ==
               GST_STATE_CHANGE_SUCCESS;
    }
    // The film's length as the player gives it, in seconds; -1 when it gives none.
    double Duration() const {
        gint64 d = -1;
        return gst_element_query_duration(FPlaybin.get(), GST_FORMAT_TIME, &d) ? double(d) / GST_SECOND : -1.0;
    }
    // Seeks exactly (flushing) to Frame's time and plays Count frames from there; the
    // frames received, fewer at the end of the film.
    TFrames SeekAndPlay(qint64 Frame, int Count) {
        TFrames frames;
        // Later seeks are made while playing: pausing with the sink's queue full would
        // wait for a preroll that its blocked streaming thread cannot give. The flush of
        // the seek empties that queue.
        if (!FPlaying && !SetState(GST_STATE_PAUSED))
            return frames;
        // Just behind the frame's start (from its middle on, GStreamer gives the next one).
        const gint64 at = Frame * GST_SECOND / Fps + GST_MSECOND;
        if (!gst_element_seek_simple(FPlaybin.get(), GST_FORMAT_TIME,
                                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at) ||
            gst_element_get_state(FPlaybin.get(), nullptr, nullptr, 60 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS)
            return frames;
        gst_element_set_state(FPlaybin.get(), GST_STATE_PLAYING);
        FPlaying = true;
        PullFrames(frames, Count);
        return frames;
    }
    // Plays from the start to the end; the number of the last frame shown, -1 for none.
    qint64 PlayToEnd() {
        FHash = false;
        TFrames frames;
        if (!SetState(GST_STATE_PAUSED))
            return -1;
        gst_element_set_state(FPlaybin.get(), GST_STATE_PLAYING);
        qint64 last = -1;
        while (PullFrames(frames, 1)) {
            last = frames.rbegin()->first;
            frames.clear();
        }
        return last;
    }

private:
    // Adds what the sink gives until Frames holds Count frames; false at the end.
    bool PullFrames(TFrames& Frames, size_t Count) {
        while (Frames.size() < Count) {
            GstSample* sample = nullptr;
            g_signal_emit_by_name(FSink, "try-pull-sample", 20 * GST_SECOND, &sample);
            if (!sample)
                return false;
            Add(Frames, sample);
        }
        return true;
    }
    // Adds the frame of Sample and frees it; whether it had one.
    bool Add(TFrames& Frames, GstSample* Sample) {
        if (!Sample)
            return false;
        GstBuffer* buffer = gst_sample_get_buffer(Sample);
        GstMapInfo map;
        bool added = false;
        if (buffer && GST_BUFFER_PTS_IS_VALID(buffer) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const qint64 frame = std::llround(double(GST_BUFFER_PTS(buffer)) * Fps / GST_SECOND);
            Frames[frame] = FHash ? QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(map.data),
                                                                            qsizetype(map.size)),
                                                             QCryptographicHash::Sha1)
                                  : QByteArray();
            gst_buffer_unmap(buffer, &map);
            added = true;
        }
        gst_sample_unref(Sample);
        return added;
    }

    TGstPtr<GstElement> FPlaybin;
    GstElement* FSink = nullptr;  // owned by the playbin
    bool FHash = true;            // keep a hash of each picture
    bool FPlaying = false;
};

// Counts what libavcodec reports as errors while GStreamer decodes with it (GStreamer's
// libav plugin passes libavcodec's log on to its debug category "libav"). GStreamer's
// own printing of its log is off meanwhile: a damaged film gives hundreds of thousands
// of such lines.
class TDecoderErrors {
public:
    TDecoderErrors() {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        gst_debug_set_threshold_for_name("libav", GST_LEVEL_ERROR);
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(&Log, this, nullptr);
    }
    ~TDecoderErrors() {
        gst_debug_remove_log_function(&Log);
        gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
        gst_debug_unset_threshold_for_name("libav");
    }
    int Count() const { return FCount; }

private:
    static void Log(GstDebugCategory* Category, GstDebugLevel Level, const gchar*, const gchar*, gint, GObject*,
                    GstDebugMessage*, gpointer Self) {
        if (Level == GST_LEVEL_ERROR && std::strcmp(gst_debug_category_get_name(Category), "libav") == 0)
            ++static_cast<TDecoderErrors*>(Self)->FCount;
    }
    std::atomic<int> FCount{0};  // counted on GStreamer's streaming threads
};

// What ffmpeg makes of a film when it decodes every frame of it.
struct TDecoded {
    bool Ran = false;
    int VideoFrames = 0;
    QStringList Errors;  // the lines ffmpeg prints at log level "error"
};

TDecoded Decode(const QString& Path) {
    const TRun r = RunProgram(QStringLiteral("ffmpeg"),
                       {"-nostdin", "-v", "error", "-i", Path, "-map", "0", "-f", "framecrc", "-"});
    TDecoded d;
    d.Ran = r.Exit == 0;
    for (const QByteArray& line : r.Out.split('\n'))
        if (line.startsWith("0,"))
            ++d.VideoFrames;
    for (const QByteArray& line : r.Err.split('\n'))
        if (!line.trimmed().isEmpty())
            d.Errors << QString::fromUtf8(line);
    return d;
}

class BigOpenDmlFilm : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
            Skip = "ffmpeg is not installed";
            return;
        }
        QDir().mkpath(FilmFolder());
        Film = QDir(FilmFolder()).filePath(QStringLiteral("film.avi"));
        // Tests of this suite may run in parallel processes: one makes the film, the
        // others wait for it.
        QLockFile lock(Film + QStringLiteral(".lock"));
        lock.setStaleLockTime(0);
        lock.lock();
        const bool made = QFileInfo(Film).size() > GB;
        // The film and one damaged copy, with room to spare.
        const qint64 need = (made ? 2 : 3) * GB;
        if (QStorageInfo(FilmFolder()).bytesAvailable() < need) {
            Skip = QStringLiteral("fewer than %1 GB free in %2").arg(need / GB).arg(FilmFolder()).toStdString();
            return;
        }
        if (!made) {
            const QString part = Film + QStringLiteral(".part.avi");
            const TRun r = RunProgram(QStringLiteral("ffmpeg"),
                               {"-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                                QStringLiteral("testsrc2=size=1280x720:rate=%1").arg(Fps), "-f", "lavfi",
                                "-i", "sine=frequency=440:sample_rate=44100", "-t", QString::number(FilmSeconds),
                                "-vf", "noise=alls=40:allf=t", "-c:v", "mpeg4", "-q:v", "1", "-g",
                                QString::number(Fps), "-c:a", "pcm_s16le", "-ac", "2", part});
            if (r.Exit != 0 || !QFile::rename(part, Film)) {
                QFile::remove(part);
                Skip = "ffmpeg could not make the film: " + r.Err.toStdString();
                return;
            }
        }
        Layout = ReadLayout(Film);
    }

    void SetUp() override {
        if (!Skip.empty())
            GTEST_SKIP() << Skip;
        ASSERT_GE(Layout.Parts.size(), 2u) << "ffmpeg wrote no OpenDML film";
        ASSERT_EQ(Layout.Video.size(), size_t(Fps * FilmSeconds));
        ASSERT_TRUE(Dir.isValid());
        Copy = Dir.filePath(QStringLiteral("damaged.avi"));
        // A clone where the file system makes one, else a copy in the kernel.
        ASSERT_TRUE(QFile::copy(Film, Copy));
        ASSERT_TRUE(QFile(Copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }

    // Repairs the copy with the player's command-line tool; whether it said it did.
    static bool Repair(const QString& Path, const QStringList& Options = {}) {
        const TRun r = RunProgram(QStringLiteral(ZORVI_AVIFIX_TOOL), Options + QStringList{Path});
        EXPECT_EQ(r.Exit, 0) << "the repair failed:\n" << QString::fromUtf8(r.Out + r.Err).toStdString();
        return r.Exit == 0;
    }

    static void Report(const std::string& What, const std::string& Figure) {
        std::cout << "[ figure   ] " << What << ": " << Figure << std::endl;
        testing::Test::RecordProperty(What, Figure);
    }

    static inline std::string Skip;
    static inline QString Film;
    static inline TLayout Layout;
    // In the film's folder: on the same file system, where the copy can be a clone.
    QTemporaryDir Dir{FilmFolder() + QStringLiteral("/copy-XXXXXX")};
    QString Copy;
};

// Frames not on a key frame (a key frame every second), in both RIFF parts.
const qint64 SeekFrames[] = {133, 442, 758, 1037, 1213, 1363};
constexpr int FramesAfterSeek = 30;

// The ways a film's indexes are lost: the idx1 and ix## chunks emptied (their headers
// kept) or zeroed whole, headers included; the super indexes' entries zeroed in both.
struct TIndexLoss {
    const char* Name;
    bool Headers;  // the idx1 and ix## chunk headers zeroed too
};

class BigOpenDmlIndexLoss : public BigOpenDmlFilm, public testing::WithParamInterface<TIndexLoss> {};

// With every index lost, each exact seek of GStreamer lands on the frame asked and plays
// on from there picture for picture as it does in the film as made: no grey frames
// from a decoder started on a frame that is not a key frame.
TEST_P(BigOpenDmlIndexLoss, SeeksExactlyAfterTheRepair) {
    const qint64 header = GetParam().Headers ? 0 : 8;
    for (const TPart& part : Layout.Parts) {
        for (const TChunk& c : part.Movi)
            if (c.Id.startsWith("ix"))
                ASSERT_TRUE(Zero(Copy, c.Pos + header, 8 + c.Size - header));
        if (part.Idx1)
            ASSERT_TRUE(Zero(Copy, part.Idx1->Pos + header, 8 + part.Idx1->Size - header));
    }
    ASSERT_FALSE(Layout.Indx.empty());
    for (const TChunk& c : Layout.Indx)
        ASSERT_TRUE(Zero(Copy, c.Pos + 8, c.Size));

    std::map<qint64, TFrames> made;
    {
        TPlayer player(Film);
        for (qint64 f : SeekFrames)
            made[f] = player.SeekAndPlay(f, FramesAfterSeek);
    }
    // How many frames differ from the film as made at each seek, or whether none came.
    auto compare = [&](const QString& Path, const std::string& Name) {
        TPlayer player(Path);
        int wrong = 0, missing = 0;
        QStringList seeks;
        for (qint64 f : SeekFrames) {
            const TFrames got = player.SeekAndPlay(f, FramesAfterSeek);
            int bad = 0;
            for (const auto& [frame, hash] : made[f]) {
                const auto it = got.find(frame);
                bad += it == got.end() || it->second != hash;
            }
            if (got.empty() || got.begin()->first != f)
                ++missing;
            wrong += bad;
            seeks << QStringLiteral("%1 s: %2").arg(double(f) / Fps).arg(bad);
        }
        Report(Name, QStringLiteral("%1 of %2 frames after %3 seeks differ from the film as made (%4), %5 seeks "
                                    "did not start on the frame asked")
                         .arg(wrong).arg(FramesAfterSeek * std::size(SeekFrames)).arg(std::size(SeekFrames))
                         .arg(seeks.join(", ")).arg(missing).toStdString());
        return wrong + missing;
    };
    for (const auto& [f, frames] : made)
        ASSERT_EQ(frames.size(), size_t(FramesAfterSeek)) << "the film as made does not play at " << f;
    compare(Copy, "before the repair");

    ASSERT_TRUE(Repair(Copy));
    EXPECT_EQ(compare(Copy, "after the repair"), 0);
}

INSTANTIATE_TEST_SUITE_P(Lost, BigOpenDmlIndexLoss,
                         testing::Values(TIndexLoss{"IndexDataZeroed", false}, TIndexLoss{"IndexChunksZeroed", true}),
                         [](const auto& I) { return std::string(I.param.Name); });

// Cut at 80 % (inside the AVIX part), the film plays to the cut: every whole frame is
// decoded, GStreamer plays to the last of them and gives the length up to there.
TEST_F(BigOpenDmlFilm, PlaysToTheCutAfterACut) {
    const qint64 cut = QFileInfo(Film).size() * 8 / 10;
    ASSERT_GT(cut, Layout.Parts[1].Pos) << "the cut is not inside the AVIX part";
    ASSERT_TRUE(QFile::resize(Copy, cut));
    qint64 whole = 0;
    while (whole < qint64(Layout.Video.size()) && Layout.Video[whole].Pos + 8 + Layout.Video[whole].Size <= cut)
        ++whole;
    auto played = [&](const std::string& Name) {
        TPlayer player(Copy);
        const qint64 last = player.PlayToEnd();
        const double length = player.Duration();
        Report(Name, QStringLiteral("GStreamer plays to %1 s of %2 s whole before the cut (length %3 s)")
                         .arg(double(last + 1) / Fps).arg(double(whole) / Fps).arg(length).toStdString());
        return std::pair(last, length);
    };
    played("before the repair");

    // Test decoding has its own test below; what a cut asks of the repair is its walk.
    ASSERT_TRUE(Repair(Copy, {"--yes", "--no-test-decode"}));
    const auto [last, length] = played("after the repair");
    EXPECT_EQ(last, whole - 1) << "GStreamer stopped before the cut";
    EXPECT_GE(length, double(whole - 1) / Fps);
    const TDecoded decoded = Decode(Copy);
    EXPECT_TRUE(decoded.Ran);
    EXPECT_EQ(decoded.VideoFrames, whole);
    EXPECT_EQ(decoded.Errors.mid(0, 10).join('\n').toStdString(), "");
}

// Twenty holes (zeroed runs of 4 to 32 KB) spread over both parts, some of them over
// chunk headers: after the repair GStreamer plays the film to its last frame, through
// the rebuilt indexes, without a single decode error. ffmpeg's figure is given beside
// it: its AVI reader takes each chunk's size from the chunk's own header, not from the
// index, so it still decodes the damaged frames that the index now gives as empty.
TEST_F(BigOpenDmlFilm, PlaysWithoutDecodeErrorsAfterTwentyHoles) {
    constexpr int Holes = 20;
    int inAvix = 0;
    for (int k = 0; k < Holes; ++k) {
        // Frames spread evenly over the film, never its first or last.
        const TChunk& frame = Layout.Video[(k + 1) * Layout.Video.size() / (Holes + 1)];
        const qint64 length = 4096 * (1 + k % 8);
        // Every fourth hole begins in the chunk before the frame and takes its header.
        const qint64 at = k % 4 == 3 ? frame.Pos - 1024 : frame.Pos + 8 + (frame.Size / 3);
        ASSERT_TRUE(Zero(Copy, at, length));
        inAvix += at > Layout.Parts[1].Pos;
    }
    ASSERT_GE(inAvix, 2);
    auto played = [&](const std::string& Name) {
        qint64 last = -1;
        int errors = 0;
        {
            TDecoderErrors counted;
            TPlayer player(Copy);
            last = player.PlayToEnd();
            errors = counted.Count();
        }
        const TDecoded d = Decode(Copy);
        Report(Name, QStringLiteral("GStreamer plays to frame %1 of %2 with %3 decode errors; ffmpeg prints %4 "
                                    "error lines")
                         .arg(last + 1).arg(Layout.Video.size()).arg(errors).arg(d.Errors.size()).toStdString());
        return std::pair(last, errors);
    };
    played("before the repair");

    ASSERT_TRUE(Repair(Copy));
    const auto [last, errors] = played("after the repair");
    EXPECT_EQ(last + 1, qint64(Layout.Video.size()));
    EXPECT_EQ(errors, 0);
}

} // namespace

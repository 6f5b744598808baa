// An OpenDML film (written from a clip made by ffmpeg, with a tiny part size) whose
// indexes were all lost, after the repair, played by real GStreamer: every frame comes
// out, and an accurate seek into a later part shows the picture the clip shows there.
// Also with parts beyond 4 GiB (large JUNK chunks left sparse open two parts' film data).
#include "AviTestFiles.h"

#include "support/TestUtil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gst/gst.h>
#include <gtest/gtest.h>

using namespace AviTest;

namespace {

// What GStreamer makes of the film at Path: with At < 0 the video frames decoded from
// start to end; otherwise, after an accurate seek to At seconds, the SHA-256 of the
// picture shown (I420).
struct TGstRead {
    int Frames = 0;
    QByteArray Picture;
    QString Error;
};

void CountFrame(GstElement*, GstBuffer*, GstPad*, gpointer Count) { ++*static_cast<int*>(Count); }

TGstRead ReadWithGst(const QString& Path, double At) {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    TGstRead read;
    const QString description =
        QStringLiteral("filesrc location=\"%1\" ! avidemux name=d d.video_0 ! queue ! decodebin ! "
                       "videoconvert ! video/x-raw,format=I420 ! fakesink name=s sync=false "
                       "enable-last-sample=true signal-handoffs=true d.audio_0 ! queue ! fakesink sync=false")
            .arg(Path);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        read.Error = QString::fromUtf8(error ? error->message : "no pipeline");
        g_clear_error(&error);
        return read;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "s");
    g_signal_connect(sink, "handoff", G_CALLBACK(CountFrame), &read.Frames);
    GstBus* bus = gst_element_get_bus(pipeline);
    auto finish = [&](GstState Target) {
        gst_element_set_state(pipeline, Target);
        if (Target == GST_STATE_PAUSED) {
            if (gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS)
                read.Error = QStringLiteral("no preroll");
            return;
        }
        GstMessage* m = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!m || GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR)
            read.Error = QStringLiteral("playback did not end cleanly");
        if (m)
            gst_message_unref(m);
    };
    if (At < 0) {
        finish(GST_STATE_PLAYING);
    } else {
        finish(GST_STATE_PAUSED);
        gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                gint64(At * GST_SECOND));
        finish(GST_STATE_PAUSED);
        GstSample* sample = nullptr;
        g_object_get(sink, "last-sample", &sample, nullptr);
        GstMapInfo map;
        if (sample && gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
            read.Picture = QCryptographicHash::hash(
                QByteArrayView(reinterpret_cast<const char*>(map.data), qsizetype(map.size)),
                QCryptographicHash::Sha256);
            gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        }
        if (sample)
            gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return read;
}

// Writes the film to Path with a JUNK chunk of Gap bytes (not written: the file stays
// sparse) opening the film data of parts 1 and 2, their sizes grown to match. False when
// the file cannot be written.
bool WriteFar(const QString& Path, QByteArray Film, qint64 Gap) {
    const std::vector<TPart> parts = Parts(Film);
    std::vector<qint64> at{0};
    for (size_t k : {size_t(1), size_t(2)}) {
        PutLe32(Film, parts[k].Pos + 4, quint32(Le32(Film, parts[k].Pos + 4) + 8 + Gap));
        const qint64 first = parts[k].Chunks[0].Pos;
        PutLe32(Film, first - 8, quint32(Le32(Film, first - 8) + 8 + Gap));
        at.push_back(first);
    }
    at.push_back(Film.size());
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    qint64 shift = 0;
    for (size_t i = 0; i + 1 < at.size(); ++i) {
        if (i > 0) {
            QByteArray junk("JUNK\0\0\0\0", 8);
            PutLe32(junk, 4, quint32(Gap));
            if (!f.seek(at[i] + shift) || f.write(junk) != 8)
                return false;
            shift += 8 + Gap;
        }
        if (!f.seek(at[i] + shift) || f.write(Film.mid(at[i], at[i + 1] - at[i])) != at[i + 1] - at[i])
            return false;
    }
    return true;
}

struct TFarCase {
    const char* Name;
    qint64 Gap;  // 0: the film as it is
};

class OpenDmlGst : public testing::TestWithParam<TFarCase> {};

TEST_P(OpenDmlGst, RepairedFilmPlaysEveryFrameAndSeeksExactly) {
    QTemporaryDir dir;
    const QString source = Clip(QStringLiteral("mpeg4"));
    ASSERT_FALSE(source.isEmpty());
    const QByteArray clip = TestUtil::ReadFile(source);
    QByteArray film = OpenDml(clip, 40000);
    const std::vector<TPart> parts = Parts(film);
    ASSERT_GE(parts.size(), 4u);
    std::vector<int> packets(2, 0);
    for (const TChunk& c : Parse(clip).Chunks)
        ++packets[c.Id.at(1) == '0' ? 0 : 1];
    // Every index lost: standard indexes, the first part's idx1, the super indexes.
    for (const TPart& part : parts)
        for (const TChunk& c : part.Chunks)
            if (c.Id.startsWith("ix"))
                film.replace(c.Pos, 8 + c.Size, QByteArray(8 + c.Size, '\0'));
    const qint64 idx1 = film.indexOf("idx1", parts[0].Chunks.back().Pos);
    ASSERT_GT(idx1, 0);
    film.replace(idx1, 8 + Le32(film, idx1 + 4), QByteArray(8 + Le32(film, idx1 + 4), '\0'));
    for (qint64 i = film.indexOf("indx"); i >= 0 && i < parts[0].Chunks[0].Pos; i = film.indexOf("indx", i + 4))
        film.replace(i + 8, Le32(film, i + 4), QByteArray(Le32(film, i + 4), '\0'));
    const QString path = dir.filePath("odml.avi");
    if (GetParam().Gap > 0) {
        ASSERT_TRUE(WriteFar(path, film, GetParam().Gap));
        ASSERT_GT(QFileInfo(path).size(), qint64(1) << 32);
    } else
        ASSERT_TRUE(TestUtil::WriteFile(path, film));
    TAviFixOptions options;
    options.VideoAntyFreeze = false;
    const TRun run = Repair(path, options);
    ASSERT_TRUE(run.Result) << run.Log.join('\n').toStdString();
    EXPECT_TRUE(run.Log.contains(QStringLiteral("Film OpenDML: części RIFF: %1").arg(parts.size())))
        << run.Log.join('\n').toStdString();

    const TGstRead whole = ReadWithGst(path, -1);
    EXPECT_EQ(whole.Error, "");
    EXPECT_EQ(whole.Frames, packets[0]);
    EXPECT_EQ(ProbePackets(path), packets);
    EXPECT_EQ(ProbeErrors(path), "");
    const QString plain = dir.filePath("clip.avi");
    ASSERT_TRUE(TestUtil::WriteFile(plain, clip));
    // Into the fourth part, on a key frame and between key frames.
    for (double at : {1.44, 1.64}) {
        const TGstRead repaired = ReadWithGst(path, at), original = ReadWithGst(plain, at);
        EXPECT_EQ(repaired.Error, "") << at;
        ASSERT_FALSE(original.Picture.isEmpty()) << at;
        EXPECT_EQ(repaired.Picture, original.Picture) << "GStreamer at " << at << " s";
        EXPECT_EQ(PictureAt(path, at), PictureAt(plain, at)) << "ffmpeg at " << at << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Films, OpenDmlGst,
                         testing::Values(TFarCase{"Small", 0},
                                         // Parts beyond 2 and 4 GiB.
                                         TFarCase{"BeyondFourGiB", (qint64(2200) << 20)}),
                         [](const auto& I) { return std::string(I.param.Name); });

} // namespace

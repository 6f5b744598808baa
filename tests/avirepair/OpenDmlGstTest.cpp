// An OpenDML film (written from a clip made by ffmpeg, with a tiny part size) whose
// indexes were all lost, after the repair, played by real GStreamer: every frame comes
// out, and an accurate seek into a later part shows the picture the clip shows there.
#include "AviTestFiles.h"

#include "support/TestUtil.h"

#include <QCryptographicHash>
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

TEST(OpenDmlGst, RepairedFilmPlaysEveryFrameAndSeeksExactly) {
    QTemporaryDir dir;
    const QString source = Clip(QStringLiteral("mpeg4"));
    ASSERT_FALSE(source.isEmpty());
    const QByteArray clip = TestUtil::ReadFile(source);
    QByteArray film = OpenDml(clip, 40000);
    const std::vector<TPart> parts = Parts(film);
    ASSERT_GE(parts.size(), 3u);
    int frames = 0;
    for (const TChunk& c : Parse(clip).Chunks)
        frames += c.Id.at(1) == '0';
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
    ASSERT_TRUE(TestUtil::WriteFile(path, film));
    TAviFixOptions options;
    options.VideoAntyFreeze = false;
    ASSERT_TRUE(Repair(path, options).Result);

    const TGstRead whole = ReadWithGst(path, -1);
    EXPECT_EQ(whole.Error, "");
    EXPECT_EQ(whole.Frames, frames);
    const QString plain = dir.filePath("clip.avi");
    ASSERT_TRUE(TestUtil::WriteFile(plain, clip));
    // Into the third part, on a key frame and between key frames.
    for (double at : {1.44, 1.64}) {
        const TGstRead repaired = ReadWithGst(path, at), original = ReadWithGst(plain, at);
        EXPECT_EQ(repaired.Error, "") << at;
        ASSERT_FALSE(original.Picture.isEmpty()) << at;
        EXPECT_EQ(repaired.Picture, original.Picture) << "at " << at << " s";
    }
}

} // namespace

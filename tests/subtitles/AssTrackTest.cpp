// An ASS track inside a film made by ffmpeg: its script header comes with the track, its
// events fill the list and are drawn by their styles, and it is saved as the script.
// Real GStreamer on a generated clip; drawing on the offscreen platform.
#include "gstreamer/GstHandles.h"
#include "playback/gst/GstTracks.h"
#include "subtitles/AssRender.h"
#include "subtitles/EmbeddedCaptions.h"
#include "support/TestUtil.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace GstHandles;

namespace {

// Namespace-scope initializers run before main, so the variable is set before Qt reads it, which
// it does when an application object is created.
const bool OffscreenPlatform = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

// A sign at the top in the red "Znak" style and a line of dialogue at the bottom.
const char* const StyledScript =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,28,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,"
    "10,1\n"
    "Style: Znak,DejaVu Sans,28,&H000000FF,&H000000FF,&H00000000,&H00000000,-1,0,0,0,100,100,0,0,1,2,0,8,10,10,"
    "10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.50,0:00:03.00,Znak,,0,0,0,,Ulica Długa\n"
    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,Ala,0,0,0,,Dzień dobry\\Npanu\n";

// The clip is read twice: a paused playbin only lists its subtitle tracks, then ReadTextTrack
// takes the cues from the file itself. The track's header joins them again in
// LoadEmbeddedCaptions, and the resulting list is drawn, saved and loaded back.
TEST(AssTrack, EmbeddedAssTrackIsDrawnByItsStyles) {
    QTemporaryDir Dir;
    const QString Ass = Dir.filePath(QStringLiteral("styled.ass"));
    const QString Mkv = Dir.filePath(QStringLiteral("styled_ass_track.mkv"));
    ASSERT_TRUE(TestUtil::WriteFile(Ass, StyledScript));
    QByteArray Output;
    // Both inputs are mapped, or ffmpeg would choose the streams itself. Copying the subtitle
    // stream keeps the script's styles and events as written. Four seconds of video outlast the
    // last event, which ends at 3.00.
    ASSERT_EQ(TestUtil::RunProgram(QStringLiteral("ffmpeg"),
                                   {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4",
                                    "-i", Ass, "-map", "0", "-map", "1", "-c:v", "mpeg4", "-c:s", "copy", Mkv},
                                   &Output),
              0)
        << Output.constData();

    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // The factory returns a floating reference; sinking it gives the holder a full reference of
    // its own.
    TGstPtr<GstElement> Playbin(GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("playbin", nullptr))));
    TCharPtr Uri(gst_filename_to_uri(Mkv.toUtf8().constData(), nullptr));
    GstElement* VideoSink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(VideoSink, "sync", TRUE, nullptr);
    g_object_set(Playbin.get(), "uri", Uri.get(), "video-sink", VideoSink, nullptr);
    // PAUSED is enough: the pipeline must preroll to find its streams, but nothing has to play.
    // The change is asynchronous, so the tracks are asked for only after the wait, at most ten
    // seconds, reports success.
    gst_element_set_state(Playbin.get(), GST_STATE_PAUSED);
    ASSERT_EQ(gst_element_get_state(Playbin.get(), nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    const std::vector<TMediaTrack> Tracks = GstTracks::SubtitleTracks(Playbin.get());
    // An element has to be back in NULL before its last reference goes.
    gst_element_set_state(Playbin.get(), GST_STATE_NULL);
    ASSERT_EQ(Tracks.size(), 1u);
    EXPECT_EQ(Tracks[0].Codec, QStringLiteral("ASS"));
    // ASS colours run alpha, blue, green, red, so &H000000FF is opaque pure red.
    EXPECT_TRUE(Tracks[0].Header.contains(QStringLiteral("Style: Znak,DejaVu Sans,28,&H000000FF")))
        << Tracks[0].Header.toStdString();

    std::vector<TTextCue> Cues;
    QString Error;
    ASSERT_TRUE(GstTracks::ReadTextTrack(Mkv, Tracks[0], &Cues, &Error)) << Error.toStdString();
    std::vector<TEmbeddedCaption> Rows;
    for (const TTextCue& Cue : Cues)
        Rows.push_back({Cue.Start, Cue.End, Cue.Text});
    TFilmCaptionList List;
    // The cues carry no style definitions, so without the header "Znak" would be an unknown style
    // name.
    ASSERT_TRUE(LoadEmbeddedCaptions(List, Rows, TEmbeddedCaptionForm::Ass, Tracks[0].Header));
    EXPECT_EQ(List.FSourceFormat, TSubtitleFormat::Ass);
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List.Items(0)->FText, QStringLiteral("Ulica Długa"));
    EXPECT_EQ(List.Items(1)->FText, QStringLiteral("Dzień dobry\rpanu"));
    // Script times are in hundredths of a second; the tolerance allows one hundredth and a little
    // for rounding.
    EXPECT_NEAR(List.Items(1)->FStartTime, 1.0, 0.011);
    EXPECT_NEAR(List.Items(1)->FStopTime, 2.0, 0.011);

    // The sign, in its style's red at the top, drawn with the dialogue below it.
    List.Items(1)->FBitmap->FScreenWidth = 640;
    // Taller than the picture on purpose: the frame follows the width and the script's
    // proportions, 640 * 360 / 640 = 360, not 480.
    List.Items(1)->FBitmap->FScreenHeight = 480;
    // Entry 1 starts at 1.0, while the sign is up from 0.5 to 3.0, so one bitmap spans both: it
    // begins above row 90 and ends below row 270.
    List.RenderItem(1, true);
    TDIB Drawn;
    List.Items(1)->CopyBitmapTo(Drawn);
    ASSERT_TRUE(Drawn.FPlacement.Placed);
    EXPECT_EQ(Drawn.FPlacement.FrameHeight, 360);
    EXPECT_LT(Drawn.FPlacement.Top, 360 / 4);
    EXPECT_GT(Drawn.FPlacement.Top + Drawn.Height(), 360 * 3 / 4);
    // Full red in 5-5-5 is 31 << 10 = 0x7C00. The exact match leaves out blended edge pixels, and
    // only the bitmap's top 40 rows, where the sign is, are counted.
    int Red = 0;
    const QImage* Image = Drawn.Image();
    for (int Y = 0; Y < std::min(Image->height(), 40); ++Y)
        for (int X = 0; X < Image->width(); ++X)
            Red += reinterpret_cast<const uint16_t*>(Image->constScanLine(Y))[X] == 0x7C00;
    EXPECT_GT(Red, 50);

    // Saved under a new name as the script: its styles and both events.
    const QString Saved = QString::fromUtf8(List.SaveToBytes());
    // Neither the style nor the speaker "Ala" is in FText, and the line break there is \r, so
    // finding them with \N shows that saving keeps the script's own form.
    EXPECT_TRUE(Saved.contains(QStringLiteral("Style: Znak,DejaVu Sans,28,&H000000FF"))) << Saved.toStdString();
    EXPECT_TRUE(Saved.contains(QStringLiteral("Dialogue: 0,0:00:01.00,0:00:02.00,Default,Ala,0,0,0,,Dzień dobry\\Npanu")))
        << Saved.toStdString();
    TFilmCaptionList Back;
    ASSERT_TRUE(Back.LoadFromBytes(Saved.toUtf8(), true, 25.0));
    EXPECT_EQ(Back.Count(), 2);
}

} // namespace

// A film with a stream that cannot be played fails to open as a whole. The process hides
// both decoders of Microsoft ADPCM sound from GStreamer before it starts.
#include "playback/PlayerFrame.h"
#include "settings/Languages.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const bool NoAdpcmDecoder = [] {
    qputenv("GST_PLUGIN_FEATURE_RANK", "avdec_adpcm_ms:NONE,adpcmdec:NONE");
    return true;
}();

TEST(PlaybackGstPartialRender, FilmWithAnUnplayableStreamFailsAsAWhole) {
    QTemporaryDir dir;
    const QString film = dir.filePath(QStringLiteral("adpcm_sound.avi"));
    ASSERT_EQ(TestUtil::RunProgram(
                  QStringLiteral("ffmpeg"),
                  {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                   "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                   "sine=duration=1", "-c:v", "mpeg4", "-c:a", "adpcm_ms", "-y", film}),
              0);
    TDShowPlayerFrame frame;
    frame.resize(160, 120);
    frame.show();
    frame.FileNames() = QStringList{film};
    QStringList reasons;
    frame.FilmError = [&](QObject*, const QString& File, const QString& Reason, bool Opening) {
        EXPECT_EQ(File, film);
        EXPECT_TRUE(Opening);
        reasons << Reason;
    };
    EXPECT_FALSE(frame.PlayMovieInWindow(film, 1, false));
    EXPECT_EQ(frame.State(), stUninitialized);
    EXPECT_EQ(frame.FrameWidth(), 0);
    // The reason names what is missing, in GStreamer's words.
    ASSERT_EQ(reasons.size(), 1);
    const QString prefix = LangText(3301).arg(QString());
    EXPECT_TRUE(reasons[0].startsWith(prefix)) << reasons[0].toStdString();
    EXPECT_TRUE(reasons[0].contains("ADPCM", Qt::CaseInsensitive)) << reasons[0].toStdString();

    // The same engine plays a film whose streams it can all decode.
    const QString playable = TestUtil::MakeClip(QStringLiteral("playback_1s.avi"), 1.0, true, 320, 240, 25);
    EXPECT_TRUE(frame.PlayMovieInWindow(playable, 0, false));
    EXPECT_EQ(frame.State(), stInitialized);
}

} // namespace

// The subtitles of a film's own SubRip track on the screen: the main window on the real
// engine opens a film made by ffmpeg, and the overlay shows the track's subtitle due at
// the position. Needs an X display (xvfb-run); labelled gui, since it reads the screen.
#include "shell/PlayerWindow.h"

#include "playback/TrackClips.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ShellTrackScreen : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", Dir.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", Dir.filePath("data").toUtf8());
        Form = std::make_unique<TPlayerForm>(CreateGstMediaGraphFactory(),
                                             Dir.filePath(QStringLiteral("Player.ini")));
        Form->Settings()->FAutoPlay = false;
        Form->setGeometry(100, 100, 640, 480);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    void TearDown() override { Form.reset(); }
    // The overlay's subtitle once it shows one with Text at the film's position.
    bool Shows(const QString& Text) {
        return TestUtil::WaitFor(
            [&] {
                const TFilmCaptionData* C = Form->SubtitleForm()->FCaption;
                return C && C->FText == Text && Form->SubtitleForm()->isVisible();
            },
            5000);
    }

    QTemporaryDir Dir;
    std::unique_ptr<TPlayerForm> Form;
};

TEST_F(ShellTrackScreen, EmbeddedSubRipShowsInTheOverlayAtItsTimes) {
    const QString Film = TrackClips::TwoTonesMkv();
    ASSERT_FALSE(Film.isEmpty());
    Form->OpenFilms({Film});
    // The film's default SubRip track is read out of it on a thread of its own.
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Form->CaptionList()->Count() == 3; }, 10000));
    EXPECT_TRUE(Form->SubtitleFiles().isEmpty());

    TDShowPlayerFrame* Frame = Form->PlayerFrame();
    Frame->SetFilePosition(2.5);
    ASSERT_TRUE(Frame->WaitForGraphState(false));
    const QString Second = Form->CaptionList()->Items(1)->FText;
    ASSERT_TRUE(Shows(Second)) << Second.toStdString();

    // The glyphs of the subtitle's bitmap are on the screen where the overlay lies.
    TSubtitleForm* Overlay = Form->SubtitleForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Overlay));
    int Wrong = 0, Glyphs = 0;
    TestUtil::WaitFor(
        [&] {
            const QImage Bitmap = Overlay->FCaptionDIB->Image()->convertToFormat(QImage::Format_RGB32);
            const QPoint At = Overlay->mapToGlobal(QPoint(0, 0));
            const QImage Screen = QGuiApplication::primaryScreen()
                                      ->grabWindow(0, At.x(), At.y(), Bitmap.width(), Bitmap.height())
                                      .toImage()
                                      .convertToFormat(QImage::Format_RGB32);
            Wrong = Glyphs = 0;
            for (int Y = 0; Y < std::min(Bitmap.height(), Screen.height()); ++Y)
                for (int X = 0; X < std::min(Bitmap.width(), Screen.width()); ++X) {
                    const QRgb Want = Bitmap.pixel(X, Y);
                    if ((Want & 0xFFFFFF) == 0)
                        continue;
                    ++Glyphs;
                    Wrong += Screen.pixel(X, Y) != Want;
                }
            return Glyphs > 200 && Wrong == 0;
        },
        3000);
    EXPECT_GT(Glyphs, 200);
    EXPECT_EQ(Wrong, 0);

    // One second later by the correction command, the first subtitle is due at 2.5 s.
    Form->FindMenuItem("MenuSubtitleTimePlus")->trigger();
    Form->FindMenuItem("MenuSubtitleTimePlus")->trigger();
    EXPECT_NEAR(Form->CaptionList()->Items(0)->FStartTime, 2.5, 0.001);
    Frame->SetFilePosition(2.6);
    ASSERT_TRUE(Frame->WaitForGraphState(false));
    EXPECT_TRUE(Shows(Form->CaptionList()->Items(0)->FText));

    // The engine's own drawing of a track (what picture tracks use) switches on and off
    // while the film plays, and the film goes on.
    const auto Tracks = Frame->MediaTracks();
    ASSERT_TRUE(Tracks);
    ASSERT_TRUE(Frame->Play());
    ASSERT_TRUE(Tracks->ShowEngineSubtitles(0));
    EXPECT_EQ(Tracks->EngineSubtitleTrack(), 0);
    const double From = Frame->FilePosition();
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Frame->FilePosition() > From + 0.5; }, 5000));
    ASSERT_TRUE(Tracks->ShowEngineSubtitles(-1));
    EXPECT_EQ(Tracks->EngineSubtitleTrack(), -1);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Frame->FilePosition() > From + 1.0; }, 5000));
    EXPECT_EQ(Frame->State(), stPlaying);
}

// What a file manager runs (the film alone on the command line) shows the film's default
// track on the real engine as the film dialog does: the list holds it and the overlay
// shows its subtitle due at the position.
TEST_F(ShellTrackScreen, TheCommandLineShowsTheFilmsDefaultTrack) {
    const QString Film = TrackClips::TwoTonesMkv();
    ASSERT_FALSE(Film.isEmpty());
    Form->OpenCommandLine({Film});
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Form->CaptionList()->Count() == 3; }, 10000));
    EXPECT_EQ(Form->ShownSubtitleTrack(), 0);
    EXPECT_TRUE(Form->SubtitleFiles().isEmpty());
    TDShowPlayerFrame* Frame = Form->PlayerFrame();
    Frame->SetFilePosition(2.5);
    ASSERT_TRUE(Frame->WaitForGraphState(false));
    EXPECT_TRUE(Shows(Form->CaptionList()->Items(1)->FText));
}

} // namespace

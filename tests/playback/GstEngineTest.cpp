// The frame on the real GStreamer engine, with short generated clips (needs an X display;
// run under xvfb-run).
#include "playback/PlayerFrame.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Share of strongly coloured pixels in a window as the X server shows it (the test
// picture is colourful, an empty window black).
// Columns lets a test look at a band of the window only.
double ColourfulShare(WId Window, int FirstColumn = 0, int Columns = -1) {
    const QImage img = QGuiApplication::primaryScreen()->grabWindow(Window).toImage();
    if (img.isNull())
        return 0.0;
    const int end = Columns < 0 ? img.width() : std::min(img.width(), FirstColumn + Columns);
    int coloured = 0, total = 0;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = FirstColumn; x < end; x += 4) {
            const QColor c = img.pixelColor(x, y);
            const int hi = std::max({c.red(), c.green(), c.blue()});
            const int lo = std::min({c.red(), c.green(), c.blue()});
            coloured += hi - lo > 60 ? 1 : 0;
            ++total;
        }
    return total ? double(coloured) / total : 0.0;
}

class PlaybackGstEngine : public ::testing::Test {
protected:
    void SetUp() override {
        Frame = std::make_unique<TDShowPlayerFrame>();
        Frame->resize(320, 240);
        Frame->SetAlign(alNone);
        Frame->show();
        Frame->ChangedState = [this](QObject*) { Log << QStringLiteral("state %1").arg(int(Frame->State())); };
        Frame->EndPlaying = [this](QObject*) { Log << QStringLiteral("end"); };
    }
    void TearDown() override {
        Frame->ChangedState = nullptr;
        Frame->EndPlaying = nullptr;
        Frame.reset();
    }
    bool Open(const QString& File, int Mode = 0) {
        Frame->FileNames() = QStringList{File};
        return Frame->PlayMovieInWindow(File, Mode, false);
    }
    // A property of the pipeline's top element, the playbin.
    QVariant PipelineProperty(const QString& Name) {
        QList<TFilterProperty> props;
        if (!Frame->Graph() ||
            Frame->Graph()->GetFilterProperties(QStringLiteral("playbin"), &props) != S_OK)
            return {};
        for (const auto& p : props)
            if (p.Name == Name)
                return p.Value;
        return {};
    }
    bool Ended() const { return !Log.isEmpty() && Log.last() == QStringLiteral("end"); }

    std::unique_ptr<TDShowPlayerFrame> Frame;
    QStringList Log;
};

TEST_F(PlaybackGstEngine, OpensPlaysPausesRewindsSeeksAndStops) {
    const QString clip = TestUtil::MakeClip(QStringLiteral("playback_2s.avi"), 2.0, true, 320, 240, 25);
    ASSERT_TRUE(Open(clip, 0));
    EXPECT_EQ(Frame->State(), stInitialized);
    EXPECT_EQ(Frame->FrameWidth(), 320);
    EXPECT_EQ(Frame->FrameHeight(), 240);
    EXPECT_EQ(Frame->AspectX() * 3, Frame->AspectY() * 4);
    EXPECT_NEAR(Frame->FileDuration(), 2.0, 0.1);
    EXPECT_NEAR(Frame->FrameRate(), 25.0, 0.01);
    EXPECT_EQ(Frame->FrameSpeed(), 1.0);
    EXPECT_TRUE(Frame->HasAudio());
    EXPECT_FALSE(Frame->FilterList().isEmpty());
    EXPECT_EQ(Frame->FilterList().first().Name, QStringLiteral("playbin"));

    ASSERT_TRUE(Frame->Play());
    EXPECT_EQ(Frame->State(), stPlaying);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Frame->FilePosition() > 0.3; }, 5000));

    ASSERT_TRUE(Frame->Pause());
    EXPECT_EQ(Frame->State(), stPaused);
    // The picture is drawn into the frame's own child window.
    EXPECT_TRUE(TestUtil::WaitFor(
        [&] { return ColourfulShare(Frame->VideoWindowHost()->winId()) > 0.2; }, 3000));
    const double paused = Frame->FilePosition();
    TestUtil::WaitFor([] { return false; }, 300);
    EXPECT_NEAR(Frame->FilePosition(), paused, 0.05);

    ASSERT_TRUE(Frame->Play());
    ASSERT_TRUE(Frame->Stop(smRewind));
    EXPECT_EQ(Frame->State(), stPaused);
    EXPECT_NEAR(Frame->FilePosition(), 0.0, 0.05);

    Frame->SetFilePosition(1.0); // precise
    EXPECT_NEAR(Frame->FilePosition(), 1.0, 0.05);
    EXPECT_TRUE(Frame->WaitForGraphState(false));
    Frame->SetFilePositionFast(0.5);
    EXPECT_TRUE(Frame->WaitForGraphState(false));
    EXPECT_LE(Frame->FilePosition(), 1.0);

    ASSERT_TRUE(Frame->Stop(smStop));
    EXPECT_EQ(Frame->State(), stStopped);
    ASSERT_TRUE(Frame->Play());
    EXPECT_EQ(Frame->State(), stPlaying);
    Frame->CloseMovie();
    EXPECT_EQ(Frame->State(), stUninitialized);
}

TEST_F(PlaybackGstEngine, PictureFillsTheWindowWhateverItsSize) {
    // A 320 x 240 film in a 640 x 480 frame: drawn at its own size it would leave the
    // outer 160 columns empty; in an 800 x 300 frame it is stretched, as the zoom modes
    // that force an aspect ratio rely on.
    const QString clip = TestUtil::MakeClip(QStringLiteral("playback_2s.avi"), 2.0, true, 320, 240, 25);
    Frame->resize(640, 480);
    ASSERT_TRUE(Open(clip, 0));
    const WId window = Frame->VideoWindowHost()->winId();
    // Both outer bands coloured: stretched, neither drawn at its own size nor letterboxed.
    const auto spans = [&](int Width) {
        return ColourfulShare(window, 0, 150) > 0.6 && ColourfulShare(window, Width - 150, 150) > 0.6;
    };
    EXPECT_TRUE(TestUtil::WaitFor([&] { return spans(640); }, 3000));
    // Resized while paused, the shown picture is drawn again at the new size.
    Frame->resize(800, 300);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return spans(800); }, 3000));
    EXPECT_EQ(Frame->State(), stInitialized);

    // Resized while playing, the picture follows.
    ASSERT_TRUE(Frame->Play());
    Frame->resize(320, 240);
    Frame->resize(800, 300);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return spans(800); }, 3000));
    EXPECT_EQ(Frame->FrameWidth(), 320); // the film's own size is unchanged
}

TEST_F(PlaybackGstEngine, VolumeMapsTheDecibelScaleOntoTheLinearOne) {
    const QString clip = TestUtil::MakeClip(QStringLiteral("playback_1s.avi"), 1.0, true, 320, 240, 25);
    ASSERT_TRUE(Open(clip, 0));
    struct TRow {
        int Percent;
        double Linear;
    };
    for (const TRow& r : {TRow{100, 1.0}, TRow{50, std::pow(10.0, -2.5)}, TRow{90, std::pow(10.0, -0.5)},
                          TRow{0, 0.0}}) {
        EXPECT_TRUE(Frame->SetAudioVolume(r.Percent));
        EXPECT_NEAR(PipelineProperty(QStringLiteral("volume")).toDouble(), r.Linear, 1e-6) << r.Percent;
    }
    EXPECT_FALSE(Frame->SetAudioVolume(-1)); // below silence: rejected
}

// The sound device is changed on an open film, which stays where it was; the film's
// streams are listed as tracks.
TEST_F(PlaybackGstEngine, AudioDeviceAndTracksOfAnOpenFilm) {
    const QString clip = TestUtil::MakeClip(QStringLiteral("playback_3s.avi"), 3.0, true, 320, 240, 25);
    ASSERT_TRUE(Open(clip, 0));
    const auto graph = Frame->Graph();
    const auto tracks = graph->MediaTracks();
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->AudioTracks().size(), 1u);
    EXPECT_EQ(tracks->CurrentAudioTrack(), 0);
    EXPECT_TRUE(tracks->SubtitleTracks().empty());
    EXPECT_FALSE(tracks->SelectAudioTrack(1));

    QList<TAudioDevice> devices;
    EXPECT_TRUE(Succeeded(graph->GetAudioDevices(&devices)));
    Frame->SetFilePosition(1.0);
    ASSERT_EQ(graph->SetAudioDevice(QString()), S_OK); // the system's default output
    EXPECT_TRUE(Frame->WaitForGraphState(false));
    EXPECT_NEAR(Frame->FilePosition(), 1.0, 0.1);
    EXPECT_TRUE(Failed(graph->SetAudioDevice(QStringLiteral("no such device"))));
    ASSERT_TRUE(Frame->Play());
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Frame->FilePosition() > 1.3; }, 5000));
}

TEST_F(PlaybackGstEngine, RateTwoPlaysTwiceAsFast) {
    const QString clip = TestUtil::MakeClip(QStringLiteral("playback_3s.avi"), 3.0, true, 320, 240, 25);
    ASSERT_TRUE(Open(clip, 1));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Frame->FilePosition() > 0.1; }, 5000));
    Frame->SetFrameSpeed(2.0);
    EXPECT_EQ(Frame->FrameSpeed(), 2.0);
    EXPECT_EQ(Frame->State(), stPlaying);
    ASSERT_TRUE(Frame->WaitForGraphState(false));
    const double start = Frame->FilePosition();
    QElapsedTimer t;
    t.start();
    TestUtil::WaitFor([&] { return t.elapsed() >= 500; }, 2000);
    const double moved = Frame->FilePosition() - start;
    const double ratio = moved / (t.elapsed() / 1000.0);
    EXPECT_GT(ratio, 1.5);
    EXPECT_LT(ratio, 2.5);
}

TEST_F(PlaybackGstEngine, EndOfFilmStopsReleasesAndReports) {
    const QString clip = TestUtil::MakeClip(QStringLiteral("playback_1s.avi"), 1.0, true, 320, 240, 25);
    ASSERT_TRUE(Open(clip, 1));
    Log.clear();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Ended(); }, 8000));
    EXPECT_EQ(Log, (QStringList{"state 2", "state 0", "end"}));
    EXPECT_FALSE(Frame->IsLoaded());
    EXPECT_EQ(Frame->Graph(), nullptr);
    // Playing again reopens the file.
    ASSERT_TRUE(Frame->Play());
    EXPECT_EQ(Frame->State(), stPlaying);
}

TEST_F(PlaybackGstEngine, FilmWithoutPicture) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone_1s.wav"));
    ASSERT_EQ(TestUtil::RunProgram(QStringLiteral("ffmpeg"),
                                   {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "sine=frequency=440:duration=1", "-y", wav}),
              0);
    ASSERT_TRUE(Open(wav, 0));
    EXPECT_EQ(Frame->FrameWidth(), 0);
    EXPECT_EQ(Frame->FrameSpeed(), -1.0);
    EXPECT_EQ(Frame->FrameRate(), -1.0);
    EXPECT_TRUE(Frame->HasAudio());
    EXPECT_TRUE(Frame->VideoWindowHost()->isHidden());
    ASSERT_TRUE(Frame->Play());
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Ended(); }, 8000));
}

TEST_F(PlaybackGstEngine, FilesThatCannotBePlayedFailWithoutACrash) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.avi"));
    QByteArray bytes(64 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919 + 13) & 0xff);
    ASSERT_TRUE(TestUtil::WriteFile(garbage, bytes));
    for (const QString& file : {dir.filePath(QStringLiteral("missing.avi")), garbage, QString()}) {
        EXPECT_FALSE(Open(file, 1)) << file.toStdString();
        EXPECT_EQ(Frame->State(), stUninitialized);
        EXPECT_FALSE(Frame->Play());
    }
    Frame->CloseMovie();
}

// A film started ahead (the command line's, while the window is being made) is read and
// decoded, but its picture waits: the graph cannot settle and nothing is drawn until the
// graph is given its window and opened, and then it opens as any film.
TEST_F(PlaybackGstEngine, FilmStartedAheadShowsItsPictureOnlyOnceOpened) {
    const QString clip = TestUtil::MakeClip(QStringLiteral("playback_2s.avi"), 2.0, true, 320, 240, 25);
    const auto factory = CreateGstMediaGraphFactory();
    factory->PrepareOpen(clip);
    std::shared_ptr<IMediaGraph> graph;
    ASSERT_EQ(factory->CreateGraph(&graph), S_OK);
    TFilterState state = State_Stopped;
    EXPECT_EQ(graph->GetState(1000, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);

    QWidget window;
    window.setAttribute(Qt::WA_NativeWindow);
    window.resize(320, 240);
    window.show();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    EXPECT_LT(ColourfulShare(window.winId()), 0.01);
    graph->SetVideoWindow(window.winId());
    graph->SetVideoRectangle(0, 0, 320, 240);
    ASSERT_EQ(graph->Open(clip), S_OK);
    EXPECT_EQ(graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    int32_t w = 0, h = 0;
    EXPECT_EQ(graph->GetVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, 320);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return ColourfulShare(window.winId()) > 0.5; }, 3000));
    EXPECT_TRUE(Succeeded(graph->Run()));
    EXPECT_EQ(graph->GetState(3000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    graph.reset();

    // A factory that goes with a film started and never opened takes it along.
    const auto unused = CreateGstMediaGraphFactory();
    unused->PrepareOpen(clip);
}

// The frame opens the film it is asked to open, whatever was started ahead, and a film
// that cannot be opened is reported once, as any film that fails to open.
TEST_F(PlaybackGstEngine, FrameOpensWhatItIsAskedWhateverWasStartedAhead) {
    QTemporaryDir dir;
    const QString shorter = TestUtil::MakeClip(QStringLiteral("playback_1s.avi"), 1.0, true, 320, 240, 25);
    const QString longer = TestUtil::MakeClip(QStringLiteral("playback_2s.avi"), 2.0, true, 320, 240, 25);
    const QString missing = dir.filePath(QStringLiteral("missing.avi"));
    const QString garbage = dir.filePath(QStringLiteral("garbage.avi"));
    ASSERT_TRUE(TestUtil::WriteFile(garbage, QByteArray(64 * 1024, '\x5a')));
    QStringList reported;
    Frame->FilmError = [&](QObject*, const QString& File, const QString&, bool) { reported << File; };
    struct TRow {
        QString Started, Opened;
        double Duration; // 0: fails to open
    };
    for (const TRow& row : {TRow{shorter, shorter, 1.0}, TRow{shorter, longer, 2.0}, TRow{garbage, longer, 2.0},
                            TRow{missing, shorter, 1.0}, TRow{garbage, garbage, 0.0}, TRow{missing, missing, 0.0},
                            TRow{longer, garbage, 0.0}}) {
        const std::string what = (QFileInfo(row.Started).fileName() + " -> " + QFileInfo(row.Opened).fileName()).toStdString();
        reported.clear();
        Frame->PrepareFile(row.Started);
        const bool opened = Open(row.Opened, 0);
        EXPECT_EQ(opened, row.Duration > 0) << what;
        if (opened) {
            EXPECT_NEAR(Frame->FileDuration(), row.Duration, 0.1) << what;
            EXPECT_EQ(Frame->State(), stInitialized) << what;
            EXPECT_TRUE(reported.isEmpty()) << what;
        } else {
            EXPECT_EQ(Frame->State(), stUninitialized) << what;
            EXPECT_EQ(reported, QStringList{row.Opened}) << what;
        }
        Frame->CloseMovie();
    }
    Frame->FilmError = nullptr;
}

// A film whose sound runs longer than its picture: the rate is that of the picture,
// not a frame count divided by the (longer) duration of the whole film.
TEST_F(PlaybackGstEngine, FrameRateIsThePictureRateWhenTheSoundRunsLonger) {
    struct TRow {
        const char* Rate; // as ffmpeg takes it
        double Fps;
    };
    QTemporaryDir dir;
    for (const TRow& row : {TRow{"25", 25.0}, TRow{"30000/1001", 30000.0 / 1001.0}}) {
        const QString clip = dir.filePath(QStringLiteral("long_sound_%1.avi").arg(row.Fps));
        ASSERT_EQ(TestUtil::RunProgram(
                      QStringLiteral("ffmpeg"),
                      {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                       QStringLiteral("testsrc2=size=160x120:rate=%1:duration=2").arg(row.Rate),
                       "-f", "lavfi", "-i", "sine=duration=2.3", "-c:v", "mpeg4", "-c:a",
                       "libmp3lame", "-y", clip}),
                  0);
        ASSERT_TRUE(Open(clip, 0)) << row.Rate;
        EXPECT_GT(Frame->FileDuration(), 2.1) << row.Rate; // the film lasts as long as its sound
        EXPECT_NEAR(Frame->FrameRate(), row.Fps, 0.0005) << row.Rate;
        Frame->CloseMovie();
    }
}

} // namespace

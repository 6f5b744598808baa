// What the screen shows of a frame inside a main window on the real GStreamer engine:
// the text band below the picture and the black left when the film has gone. The frame
// fills a child area of a window at a corner of the screen, as in the main window, where
// the picture's window, the label and the frame are all native windows. Needs an X
// display (xvfb-run); labelled gui, since it reads the screen.
#include "playback/PlayerFrame.h"
#include "support/TestUtil.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The screen as the user sees it over Area of Widget (widget coordinates).
QImage ScreenOver(const QWidget* Widget, const QRect& Area) {
    const QPoint g = Widget->mapToGlobal(Area.topLeft());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, g.x(), g.y(), Area.width(), Area.height())
        .toImage();
}

struct TPixelCount {
    int Coloured = 0; // strongly coloured (picture) pixels
    int Light = 0;    // near-white (text) pixels
    int Other = 0;    // neither black nor one of the above
};

TPixelCount CountPixels(const QImage& Image) {
    TPixelCount n;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const QColor c = Image.pixelColor(x, y);
            const int hi = std::max({c.red(), c.green(), c.blue()});
            const int lo = std::min({c.red(), c.green(), c.blue()});
            if (hi - lo > 60)
                ++n.Coloured;
            else if (lo > 200)
                ++n.Light;
            else if (hi > 40)
                ++n.Other;
        }
    return n;
}

class PlaybackGstScreen : public ::testing::Test {
protected:
    void SetUp() override {
        Window.setGeometry(900, 680, 360, 320);
        Frame = std::make_unique<TDShowPlayerFrame>(&Window);
        Frame->AlignClientRect = [] { return QRect(0, 0, 360, 260); };
        Frame->SetAlign(alClient);
        Frame->lower();
        Frame->EndPlaying = [this](QObject*) { Ended = true; };
        Window.show();
        TestUtil::WaitFor([&] { return Frame->isVisible(); }, 2000);
    }
    void TearDown() override {
        Frame->EndPlaying = nullptr;
        Frame.reset();
    }
    bool Open(const QString& File, int Mode = 0) {
        Frame->FileNames() = QStringList{File};
        return Frame->PlayMovieInWindow(File, Mode, false);
    }
    // Share of strongly coloured pixels on screen over the picture's window.
    double PictureShare() {
        const QWidget* host = Frame->VideoWindowHost();
        const TPixelCount n = CountPixels(ScreenOver(host, host->rect()));
        const int all = host->width() * host->height();
        return all ? double(n.Coloured) / all : 0.0;
    }

    QWidget Window; // before Frame: the frame inside it goes first
    std::unique_ptr<TDShowPlayerFrame> Frame;
    bool Ended = false;
};

// The label band below the picture shows the text on black, over native windows too.
TEST_F(PlaybackGstScreen, LabelShowsTheTextOnBlackBelowThePicture) {
    const QString clip =
        TestUtil::MakeClip(QStringLiteral("playback_2s.avi"), 2.0, true, 320, 240, 25);
    ASSERT_TRUE(Open(clip, 0));
    ASSERT_TRUE(Frame->Pause());
    ASSERT_TRUE(TestUtil::WaitFor([&] { return PictureShare() > 0.2; }, 3000));
    // As the main window does: the text is switched on once the film is loaded.
    Frame->SetTextVisible(true);
    Frame->SetTextLinesCount(2);
    Frame->SetText(QStringLiteral("Witaj w odtwarzaczu\rDruga linia"));
    const QRect band(0, Frame->GetVideoRect().height(), Frame->width(),
                     Frame->height() - Frame->GetVideoRect().height());
    ASSERT_GT(band.height(), 20);
    EXPECT_EQ(Frame->laText()->geometry(), band);
    TPixelCount n;
    EXPECT_TRUE(TestUtil::WaitFor(
        [&] {
            n = CountPixels(ScreenOver(Frame.get(), band));
            return n.Light > 50 && n.Coloured == 0;
        },
        3000))
        << "text " << n.Light << ", coloured " << n.Coloured << ", other " << n.Other;
    // The picture keeps the area above the band.
    EXPECT_GT(PictureShare(), 0.2);
}

// Closing the film or reaching its end leaves a black frame: neither the last picture
// nor the last subtitle of a film that is no longer there.
TEST_F(PlaybackGstScreen, ReleasedGraphLeavesTheFrameBlack) {
    const QString clip =
        TestUtil::MakeClip(QStringLiteral("playback_1s.avi"), 1.0, true, 320, 240, 25);
    for (const bool close : {true, false}) {
        Frame->SetTextVisible(false);
        ASSERT_TRUE(Open(clip, 0));
        Frame->SetTextVisible(true);
        Frame->SetText(QStringLiteral("Napis"));
        ASSERT_TRUE(Frame->Pause());
        ASSERT_TRUE(TestUtil::WaitFor(
            [&] { return CountPixels(ScreenOver(Frame.get(), Frame->rect())).Coloured > 1000; },
            3000));
        Ended = false;
        if (close)
            Frame->CloseMovie();
        else
            ASSERT_TRUE(Frame->Play() && TestUtil::WaitFor([&] { return Ended; }, 8000));
        // Black with the label still shown, and once the label has gone too.
        for (const bool label : {true, false}) {
            Frame->SetTextVisible(label);
            TPixelCount n;
            EXPECT_TRUE(TestUtil::WaitFor(
                [&] {
                    n = CountPixels(ScreenOver(Frame.get(), Frame->rect()));
                    return n.Coloured == 0 && n.Light == 0 && n.Other == 0;
                },
                3000))
                << (close ? "closed" : "ended") << (label ? ", label shown: " : ", no label: ")
                << n.Coloured << " coloured, " << n.Light << " light, " << n.Other << " other";
        }
    }
}

} // namespace

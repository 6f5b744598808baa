// Placement of the picture and the text band: a 640 x 272 film in an 800 x 600 parent.
#include "FrameFixture.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace {

class PlaybackGeometry : public TFrameFixture {
protected:
    void SetUp() override {
        TFrameFixture::SetUp();
        ASSERT_TRUE(Open(0));
    }
};

struct TZoomRow {
    int Mode;
    QRect Bounds;
};
void PrintTo(const TZoomRow& Row, std::ostream* Out) { *Out << "mode " << Row.Mode; }

class PlaybackZoomMode : public PlaybackGeometry, public ::testing::WithParamInterface<TZoomRow> {};

TEST_P(PlaybackZoomMode, BoundsInTheParent) {
    Frame->SetZoomMode(GetParam().Mode);
    EXPECT_EQ(Frame->geometry(), GetParam().Bounds);
    EXPECT_EQ(Frame->Align(), alNone);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlaybackZoomMode,
    ::testing::Values(TZoomRow{1, QRect(0, 130, 800, 340)},   // own 2.35:1, fit
                      TZoomRow{2, QRect(-40, 113, 880, 374)}, // the same, 10 % larger
                      TZoomRow{3, QRect(0, 75, 800, 450)},    // 16:9 fit
                      TZoomRow{4, QRect(-40, 53, 880, 495)},
                      TZoomRow{5, QRect(0, 0, 800, 600)},     // 4:3 is the box itself
                      // 10 % larger overflows the bottom and is moved up by 30.
                      TZoomRow{6, QRect(-40, -60, 880, 660)},
                      TZoomRow{7, QRect(-306, 0, 1412, 600)}), // fill, overflow cut
    [](const auto& Info) { return "Mode" + std::to_string(Info.param.Mode); });

TEST_F(PlaybackGeometry, RequestsOutsideTheRangesFillTheParent) {
    const QRect whole(0, 0, 800, 600);
    struct TRow {
        const char* Name;
        std::function<void()> Call;
    };
    const TRow rows[] = {
        {"mode 0", [&] { Frame->SetZoomMode(0); }},
        {"mode 8", [&] { Frame->SetZoomMode(8); }},
        {"9 %", [&] { Frame->SetZoomPercent(9); }},
        {"191 %", [&] { Frame->SetZoomPercent(191); }},
        {"zoom by 0", [&] { Frame->ZoomBy(0); }},
        {"zoom by 2001", [&] { Frame->ZoomBy(2001); }},
    };
    for (const TRow& r : rows) {
        Frame->SetVideoBounds(10, 10, 100, 100);
        r.Call();
        EXPECT_EQ(Frame->Align(), alClient) << r.Name;
        EXPECT_EQ(Frame->geometry(), whole) << r.Name;
    }
    // Client alignment follows the parent.
    Parent.resize(700, 500);
    EXPECT_EQ(Frame->geometry(), QRect(0, 0, 700, 500));
}

TEST_F(PlaybackGeometry, ZoomWithoutAKnownVideoSizeFillsTheParent) {
    Factory->Configure = [](TFakeMediaGraph& G) { G.VideoStream = false; };
    ASSERT_TRUE(Open(0));
    Frame->SetVideoBounds(10, 10, 100, 100);
    Frame->SetZoomMode(3);
    EXPECT_EQ(Frame->Align(), alClient);
}

TEST_F(PlaybackGeometry, ZoomPercentScalesTheNativeSizeAboutItsCentre) {
    Frame->SetZoomPercent(100);
    EXPECT_EQ(Frame->geometry(), QRect(80, 164, 640, 272));
    Frame->SetZoomPercent(125);
    EXPECT_EQ(Frame->geometry(), QRect(0, 130, 800, 340));
}

TEST_F(PlaybackGeometry, ZoomByKeepsTheFrameProportionsAndLimits) {
    Frame->SetVideoBounds(100, 100, 300, 200);
    Frame->ZoomBy(30);
    EXPECT_EQ(Frame->geometry(), QRect(85, 90, 330, 220));
    Frame->ZoomBy(-30);
    EXPECT_EQ(Frame->geometry(), QRect(100, 100, 300, 200));

    Frame->SetVideoBounds(0, 0, 60, 40);
    Frame->ZoomBy(-30); // 30 px would be narrower than 50
    EXPECT_EQ(Frame->geometry(), QRect(0, 0, 60, 40));
    Frame->SetVideoBounds(0, 0, 1990, 40);
    Frame->ZoomBy(30); // wider than 2000
    EXPECT_EQ(Frame->geometry(), QRect(0, 0, 1990, 40));
}

TEST_F(PlaybackGeometry, TextBandTakesRoomFromThePicture) {
    EXPECT_EQ(Frame->GetVideoRect(), QRect(0, 0, 800, 600));
    Frame->SetTextLinesCount(3); // hidden: only stored
    EXPECT_EQ(Frame->TextLinesCount(), 3);
    Frame->SetTextVisible(true);
    EXPECT_EQ(Frame->GetVideoRect(), QRect(0, 0, 800, 600 - 96));
    EXPECT_EQ(Frame->VideoWindowHost()->geometry(), QRect(0, 0, 800, 504));
    EXPECT_EQ(Graph().WindowPosition, QRect(0, 0, 800, 504));

    Frame->SetTextLinesCount(0); // visible: at least one line
    EXPECT_EQ(Frame->TextLinesCount(), 1);
    EXPECT_EQ(Frame->VideoWindowHost()->height(), 568);

    // A client area lower than the band keeps the whole area for the picture.
    Frame->SetTextLinesCount(3);
    Parent.resize(800, 50);
    EXPECT_EQ(Frame->GetVideoRect(), QRect(0, 0, 800, 50));

    Frame->SetTextVisible(false);
    Parent.resize(800, 600);
    EXPECT_EQ(Frame->VideoWindowHost()->geometry(), QRect(0, 0, 800, 600));
}

TEST_F(PlaybackGeometry, LabelStaysInTheVisiblePartOfAnOverhangingFrame) {
    Frame->SetTextVisible(true);
    Frame->SetText(QStringLiteral("Napis"));
    Frame->SetZoomMode(7);
    // The box is the area above the 32 px band; the picture is lowered by the band.
    ASSERT_EQ(Frame->geometry(), QRect(-268, 32, 1336, 568));
    EXPECT_EQ(Frame->Text(), QString()); // new bounds empty the caption
    const QRect label = Frame->laText()->geometry();
    EXPECT_EQ(label.left(), 268);
    EXPECT_EQ(label.width(), 800);
    EXPECT_EQ(label.top(), 568 - 32 + 1);
    EXPECT_EQ(label.height(), 32);
}

TEST_F(PlaybackGeometry, FontHeightIsClampedAndSetsTheLineHeight) {
    Frame->SetTextVisible(true);
    Frame->SetTextLinesCount(2);
    Frame->SetText(QStringLiteral("kept"));
    for (auto [asked, got] : {std::pair{2, 4}, std::pair{80, 50}, std::pair{20, 20}}) {
        Frame->SetTextFontHeight(asked);
        EXPECT_EQ(Frame->TextFontHeight(), got);
        EXPECT_GT(Frame->TextLineHeight(), 0);
        EXPECT_EQ(Frame->laText()->height(), 2 * Frame->TextLineHeight());
        EXPECT_EQ(Frame->VideoWindowHost()->height(), 600 - 2 * Frame->TextLineHeight());
        EXPECT_EQ(Frame->Text(), QStringLiteral("kept"));
    }
    EXPECT_GT(QFontMetrics(Frame->laText()->font()).height(), 0);
}

// The label's band is painted by the label itself (black under the text): it may be a
// native window, which shows nothing of the frame's background through it.
TEST_F(PlaybackGeometry, LabelPaintsItsBandBlackUnderTheText) {
    Frame->SetTextVisible(true);
    Frame->SetTextLinesCount(2);
    Frame->SetText(QStringLiteral("Napis\rDruga linia"));
    const QRect band(0, 600 - 2 * Frame->TextLineHeight(), 800, 2 * Frame->TextLineHeight());
    EXPECT_EQ(Frame->laText()->geometry(), band);
    const QImage img = Frame->laText()->grab().toImage();
    ASSERT_EQ(img.size(), band.size());
    int white = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            ASSERT_EQ(c.alpha(), 255) << x << "," << y;
            white += c.lightness() > 200 ? 1 : 0;
        }
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(img.width() - 1, img.height() - 1), QColor(Qt::black));
    EXPECT_GT(white, 20);
    // Above the picture's window among the frame's children.
    EXPECT_GT(Frame->children().indexOf(Frame->laText()),
              Frame->children().indexOf(Frame->VideoWindowHost()));
}

TEST_F(PlaybackGeometry, TextLabelProperties) {
    Frame->SetTextFontName(QStringLiteral("DejaVu Sans"));
    Frame->SetTextFontColor(QColor(Qt::yellow));
    Frame->SetTextWordWrap(false);
    EXPECT_EQ(Frame->TextFontName(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(Frame->TextFontColor(), QColor(Qt::yellow));
    EXPECT_FALSE(Frame->TextWordWrap());

    // Subtitle lines end with carriage returns; markup is shown as typed.
    const QString caption = QStringLiteral("<i>Pierwsza</i> & linia\rDruga");
    Frame->SetText(caption);
    EXPECT_EQ(Frame->Text(), caption);
    EXPECT_EQ(Frame->laText()->text(), QStringLiteral("<i>Pierwsza</i> & linia\nDruga"));
    EXPECT_EQ(Frame->laText()->textFormat(), Qt::PlainText);
}

} // namespace

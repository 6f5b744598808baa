// The frame's geometry arithmetic on its own: the worked examples of a 640 x 272 film
// in an 800 x 600 area.
#include "playback/FrameGeometry.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QSize Film(640, 272);
const QRect Area(0, 0, 800, 600);

TEST(FrameGeometry, WorkedExamples) {
    struct TRow {
        const char* Name;
        std::function<std::optional<QRect>()> Bounds;
        std::optional<QRect> Expected;
    };
    const TRow Rows[] = {
        // 16:9 is wider than the 4:3 box: full width, centred vertically.
        {"16:9 fit", [] { return ZoomModeBounds(3, Film, Area, Area); }, QRect(0, 75, 800, 450)},
        // Fill: full height, hanging over both sides.
        {"full zoom", [] { return ZoomModeBounds(7, Film, Area, Area); }, QRect(-306, 0, 1412, 600)},
        // 10 % larger than 4:3 fit overflows the bottom and is moved up.
        {"4:3 + 10 %", [] { return ZoomModeBounds(6, Film, Area, Area); }, QRect(-40, -60, 880, 660)},
        // The band of a three-line text (96 px) lowers the box.
        {"own aspect above a text band",
         [] { return ZoomModeBounds(1, Film, Area, VideoRectAbove(Area, 96)); },
         QRect(0, 96 + 82, 800, 340)},
        // 125 % of the native size, centred where the native size would be.
        {"125 %", [] { return ZoomPercentBounds(125, Film, Area, Area); }, QRect(0, 130, 800, 340)},
        {"zoom in by 30", [] { return ZoomByBounds(30, QRect(0, 130, 800, 340)); },
         QRect(-15, 124, 830, 353)},
        {"a 60 px frame is not made 30 px", [] { return ZoomByBounds(-30, QRect(0, 0, 60, 40)); },
         std::nullopt},
        {"a box without height", [] { return ZoomModeBounds(1, Film, QRect(0, 0, 800, 0), QRect(0, 0, 800, 0)); },
         std::nullopt},
    };
    for (const TRow& Row : Rows)
        EXPECT_EQ(Row.Bounds(), Row.Expected) << Row.Name;
}

TEST(FrameGeometry, RequestsThatFillTheParentAndTheTextBand) {
    EXPECT_FALSE(IsZoomModeApplied(0, Film));
    EXPECT_FALSE(IsZoomModeApplied(8, Film));
    EXPECT_FALSE(IsZoomModeApplied(3, QSize(0, 272)));
    EXPECT_FALSE(IsZoomPercentApplied(9, Film));
    EXPECT_FALSE(IsZoomPercentApplied(191, Film));
    EXPECT_TRUE(IsZoomPercentApplied(190, Film));
    EXPECT_FALSE(IsZoomStepApplied(0, Film));
    EXPECT_FALSE(IsZoomStepApplied(2001, Film));
    EXPECT_TRUE(IsZoomStepApplied(-30, Film));

    EXPECT_EQ(VideoRectAbove(Area, 0), Area);
    EXPECT_EQ(VideoRectAbove(Area, 96), QRect(0, 0, 800, 504));
    // A client area lower than the band keeps the whole area for the picture.
    EXPECT_EQ(VideoRectAbove(QRect(0, 0, 800, 90), 96), QRect(0, 0, 800, 90));

    // The label of the full-zoom frame stays inside the part the parent shows.
    const QRect Frame(-306, 0, 1412, 600);
    EXPECT_EQ(TextLabelBounds(Frame, VideoRectAbove(QRect(0, 0, 1412, 600), 32), QRect(0, 0, 1412, 600)),
              QRect(306, 569, 800, 32));
}

} // namespace

// ASS/SSA events drawn by libass into placed subtitle bitmaps and their window shape.
// Runs on the offscreen platform: no display needed.
#include "subtitles/AssRender.h"
#include "subtitles/SubtitleWindow.h"

#include <QImage>

#include <gtest/gtest.h>

#include <map>

namespace {

const bool OffscreenPlatform = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

// A 1280 x 720 script: white text with a black outline at the bottom centre.
QByteArray Script(const QString& Events) {
    return ("[Script Info]\nScriptType: v4.00+\nPlayResX: 1280\nPlayResY: 720\nScaledBorderAndShadow: yes\n\n"
            "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
            "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
            "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
            "Style: Default,DejaVu Sans,48,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,3,0,2,"
            "20,20,20,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
            "Text\n" +
            Events)
        .toUtf8();
}

// The 5-5-5 colour most pixels of the shape have, the outline's aside.
uint16_t CommonColour(const TAssRendering& R) {
    std::map<uint16_t, int> Count;
    const QImage* Image = R.Bitmap.Image();
    for (const TRgnRect& Run : R.Rects)
        for (int X = Run.Left; X < Run.Right; ++X)
            ++Count[reinterpret_cast<const uint16_t*>(Image->constScanLine(Run.Top))[X]];
    uint16_t Best = 0;
    Count.erase(0x0421);
    for (auto [Colour, N] : Count)
        if (N > Count[Best])
            Best = Colour;
    return Best;
}

struct TPlaceCase {
    const char* Name;
    const char* Text;
    int FrameWidth;
    // Where the drawn box lies in the frame, as fractions of its size.
    double MinTop, MaxBottom, MinLeft, MaxRight;
    uint16_t Colour; // the fill's 5-5-5 colour
};

class AssRenderPlaceTest : public testing::TestWithParam<TPlaceCase> {};

// Each event lands where its position codes put it, in its colour; the frame keeps
// the script's proportions at any width.
TEST_P(AssRenderPlaceTest, DrawsTheEventWhereAndAsItsCodesSay) {
    const TPlaceCase& C = GetParam();
    TAssFrame Frame;
    Frame.Script = Script(QStringLiteral("Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,") +
                          QString::fromUtf8(C.Text) + u'\n');
    Frame.Time = 1.0;
    Frame.PlayResX = 1280;
    Frame.PlayResY = 720;
    const TAssRendering R = RenderAssFrame(Frame, C.FrameWidth);
    const TDIB::TPlacement& P = R.Bitmap.FPlacement;
    ASSERT_TRUE(P.Placed);
    ASSERT_FALSE(R.Rects.empty());
    EXPECT_EQ(P.FrameWidth, C.FrameWidth);
    EXPECT_EQ(P.FrameHeight, C.FrameWidth * 720 / 1280);
    const double W = P.FrameWidth, H = P.FrameHeight;
    EXPECT_GE(P.Top / H, C.MinTop);
    EXPECT_LE((P.Top + R.Bitmap.Height()) / H, C.MaxBottom);
    EXPECT_GE(P.Left / W, C.MinLeft);
    EXPECT_LE((P.Left + R.Bitmap.Width()) / W, C.MaxRight);
    EXPECT_EQ(CommonColour(R), C.Colour);
    // The shape is exactly the pixels that are not black, the outline among them.
    const QImage* Image = R.Bitmap.Image();
    int Shape = 0, NonBlack = 0, Outline = 0;
    for (const TRgnRect& Run : R.Rects)
        Shape += Run.Right - Run.Left;
    for (int Y = 0; Y < Image->height(); ++Y)
        for (int X = 0; X < Image->width(); ++X) {
            const uint16_t Pixel = reinterpret_cast<const uint16_t*>(Image->constScanLine(Y))[X];
            NonBlack += Pixel != 0;
            Outline += Pixel == 0x0421;
        }
    EXPECT_EQ(Shape, NonBlack);
    EXPECT_GT(Outline, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, AssRenderPlaceTest,
    testing::Values(
        TPlaceCase{"BottomCentre", "Na dole", 1280, 0.75, 1.0, 0.25, 0.75, 0x7FFF},
        TPlaceCase{"TopInRed", "{\\an8\\c&H0000FF&}Na górze", 1280, 0.0, 0.25, 0.25, 0.75, 0x7C00},
        TPlaceCase{"TopInRedSmallFrame", "{\\an8\\c&H0000FF&}Na górze", 640, 0.0, 0.25, 0.25, 0.75, 0x7C00},
        TPlaceCase{"PositionTopLeft", "{\\an7\\pos(100,100)\\1c&H00FF00&}Tutaj", 1280, 0.12, 0.3, 0.06, 0.5, 0x03E0}),
    [](const testing::TestParamInfo<TPlaceCase>& Info) { return std::string(Info.param.Name); });

// Events on screen together are drawn in one bitmap; nothing on screen draws nothing.
TEST(AssRender, DrawsEveryEventOnScreenTogether) {
    TAssFrame Frame;
    Frame.Script = Script(QStringLiteral("Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,Na dole\n"
                                         "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\\an8}Na górze\n"));
    Frame.Time = 1.0;
    Frame.PlayResX = 1280;
    Frame.PlayResY = 720;
    TAssRendering Both = RenderAssFrame(Frame, 1280);
    ASSERT_TRUE(Both.Bitmap.FPlacement.Placed);
    EXPECT_GT(Both.Bitmap.Height(), 720 * 3 / 4);

    Frame.Time = 5.0;
    TAssRendering None = RenderAssFrame(Frame, 1280);
    EXPECT_FALSE(None.Bitmap.FPlacement.Placed);
    EXPECT_TRUE(None.Rects.empty());
    EXPECT_EQ(None.Bitmap.Width(), 16);
}

// Through the list: an entry of a script is drawn by libass with the events beside it,
// and its region data covers what is drawn.
TEST(AssRender, ListEntriesOfAScriptAreDrawnPlaced) {
    TFilmCaptionList List;
    ASSERT_TRUE(List.LoadFromBytes(
        Script(QStringLiteral("Dialogue: 0,0:00:01.00,0:00:06.00,Default,,0,0,0,,{\\an8}Znak\n"
                              "Dialogue: 0,0:00:02.00,0:00:04.00,Default,,0,0,0,,Rozmowa\n")),
        true, 25.0));
    ASSERT_EQ(List.Count(), 2);
    List.Items(1)->FBitmap->FScreenWidth = 1280;
    List.Items(1)->FBitmap->FScreenHeight = 1024;
    List.RenderItem(1, true);
    TDIB Drawn;
    List.Items(1)->CopyBitmapTo(Drawn);
    EXPECT_TRUE(Drawn.FPlacement.Placed);
    EXPECT_LT(Drawn.FPlacement.Top, 720 / 4);
    EXPECT_GT(Drawn.FPlacement.Top + Drawn.Height(), 720 * 3 / 4); // the sign and the dialogue
    const TRegionHandle Region = List.Items(1)->NewRegion();
    ASSERT_TRUE(Region);
    EXPECT_FALSE(Region->IsEmpty());
    EXPECT_LE(Region->Bounds.Bottom, Drawn.Height());

    // Far behind the playing position the drawing is given back, and drawn again later.
    List.Items(1)->FreeBitmapHandle();
    EXPECT_FALSE(List.Items(1)->HasRegionData());
    EXPECT_TRUE(List.Items(1)->IsDirty());
    EXPECT_EQ(List.Items(1)->BitmapHeight(), 0);
    EXPECT_EQ(List.Items(1)->FBitmap->FScreenWidth, 1280);

    // Moved by a time the script cannot hold (a speech match's offset), it still draws.
    ASSERT_TRUE(List.Shift(0.006));
    List.RenderItem(1, true);
    List.Items(1)->CopyBitmapTo(Drawn);
    EXPECT_TRUE(Drawn.FPlacement.Placed);
    EXPECT_GT(Drawn.FPlacement.Top + Drawn.Height(), 720 * 3 / 4);
}

} // namespace

namespace {

// The overlay lays a placed bitmap on the picture, its frame centred there, and puts the
// plain subtitles back where the main window keeps them.
TEST(AssRender, OverlayLaysAPlacedBitmapOnThePicture) {
    QWidget Window;
    Window.setGeometry(0, 0, 1000, 700);
    TSubtitleForm Form;
    Form.SetParentWindow(&Window);
    // Plain subtitles at 600, the picture at (100, 50).
    Form.SetPlacementArea(600, QRect(100, 50, 800, 500));
    Window.show();

    TFilmCaptionList List;
    ASSERT_TRUE(List.LoadFromBytes(Script(QStringLiteral("Dialogue: 0,0:00:01.00,0:00:06.00,Default,,0,0,0,,"
                                                         "{\\an7\\pos(64,36)}Znak\n")),
                                   true, 25.0));
    TFilmCaptionData* Sign = List.Items(0);
    Sign->FBitmap->FScreenWidth = 640;
    Sign->FBitmap->FScreenHeight = 1024;
    List.RenderItem(0, true);
    TDIB Drawn;
    Sign->CopyBitmapTo(Drawn);
    ASSERT_TRUE(Drawn.FPlacement.Placed);
    EXPECT_EQ(Drawn.FPlacement.FrameHeight, 360);
    Form.SetFilmCaption(Sign);
    // A 640 x 360 frame centred on the 800 x 500 picture at (100, 50).
    EXPECT_EQ(Form.pos(), QPoint(100 + 80 + Drawn.FPlacement.Left, 50 + 70 + Drawn.FPlacement.Top));
    EXPECT_NEAR(Drawn.FPlacement.Left, 32, 8);  // \pos(64,36) at half the script's size
    EXPECT_NEAR(Drawn.FPlacement.Top, 18, 12);
    // The picture moves: so does the sign; the plain subtitles' new place is kept.
    Form.SetPlacementArea(620, QRect(0, 0, 640, 360));
    EXPECT_EQ(Form.pos(), QPoint(Drawn.FPlacement.Left, Drawn.FPlacement.Top));

    // Given the picture's size, the script fills the picture.
    Sign->SetPictureSize(800, 500);
    EXPECT_TRUE(Sign->IsDirty());
    List.RenderItem(0, true);
    Sign->CopyBitmapTo(Drawn);
    EXPECT_EQ(Drawn.FPlacement.FrameWidth, 800);
    EXPECT_EQ(Drawn.FPlacement.FrameHeight, 500);
    Form.SetPlacementArea(620, QRect(100, 50, 800, 500));
    Form.SetFilmCaption(nullptr);
    Form.SetFilmCaption(Sign);
    EXPECT_EQ(Form.pos(), QPoint(100 + Drawn.FPlacement.Left, 50 + Drawn.FPlacement.Top));
    EXPECT_NEAR(Drawn.FPlacement.Left, 40, 8); // \pos(64,36) in a 1280 x 720 script
    EXPECT_NEAR(Drawn.FPlacement.Top, 25, 12);

    TFilmCaptionFontData Font;
    TFilmCaptionData Plain(QStringLiteral("Zwykły"), 0.0);
    Plain.RenderCaption(true, &Font);
    Form.SetFilmCaption(nullptr);
    Form.SetFilmCaption(&Plain);
    EXPECT_EQ(Form.y(), 620);
    EXPECT_EQ(Form.x(), (Form.FScreenWidth - Plain.BitmapWidth()) / 2);
}

} // namespace

namespace {

// Scripts whose events' fields stand in another order, lack fields, or have no Format
// line (older SSA files) are drawn all the same, as their reader took them.
TEST(AssRender, EventsInEveryFieldOrderAreDrawn) {
    const char* Scripts[] = {
        "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Style, End, Start, Text\n"
        "Dialogue: Default,0:00:04.00,0:00:01.00,Odwrotnie\n",
        "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:04.00,Mało pól\n",
        "[Script Info]\nScriptType: v4.00\n\n[Events]\n"
        "Dialogue: Marked=0,0:00:01.00,0:00:04.00,Default,,0000,0000,0000,,Bez formatu\n",
    };
    for (const char* Text : Scripts) {
        TFilmCaptionList List;
        ASSERT_TRUE(List.LoadFromBytes(QByteArray(Text), true, 25.0)) << Text;
        ASSERT_EQ(List.Count(), 1) << Text;
        EXPECT_NEAR(List.Items(0)->FStartTime, 1.0, 1e-9) << Text;
        List.Items(0)->FBitmap->FScreenWidth = 1280;
        List.Items(0)->FBitmap->FScreenHeight = 1024;
        List.RenderItem(0, true);
        const TRegionHandle Region = List.Items(0)->NewRegion();
        ASSERT_TRUE(Region) << Text;
        EXPECT_FALSE(Region->IsEmpty()) << Text;
    }
}

} // namespace

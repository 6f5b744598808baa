// Styled runs drawn by the renderer: each run in its own font and colour, lines centred
// and broken within the screen width, the shape following the drawn glyphs.
#include "subtitles/CaptionRender.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

const bool OffscreenPlatform = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

uint16_t Px(const QImage& I, int X, int Y) {
    return reinterpret_cast<const uint16_t*>(I.constScanLine(Y))[X];
}

TCaptionRun MakeRun(const QString& Text) {
    TCaptionRun R;
    R.Text = Text;
    return R;
}

// Mean column of the lit pixels of rows [Y0, Y1).
double MeanX(const QImage& I, int Y0, int Y1) {
    double Sum = 0;
    int N = 0;
    for (int Y = Y0; Y < Y1; ++Y)
        for (int X = 0; X < I.width(); ++X)
            if (Px(I, X, Y) & 0x7FFF) {
                Sum += X;
                ++N;
            }
    return N ? Sum / N : -1;
}

// How far the top of the glyphs stands to the right of their foot, in pixels.
double Lean(const QImage& I) {
    int Top = -1, Bottom = -1;
    for (int Y = 0; Y < I.height(); ++Y)
        for (int X = 0; X < I.width(); ++X)
            if (Px(I, X, Y) & 0x7FFF) {
                if (Top < 0)
                    Top = Y;
                Bottom = Y;
            }
    const int Quarter = std::max(1, (Bottom - Top + 1) / 4);
    return MeanX(I, Top, Top + Quarter) - MeanX(I, Bottom + 1 - Quarter, Bottom + 1);
}

TEST(CaptionStyleRender, AnItalicRunIsDrawnSlanted) {
    TFilmCaptionFontData Font;
    Font.Style = 0;
    Font.Size = 48;
    TCaptionRun Plain = MakeRun(QStringLiteral("llll llll"));
    TCaptionRun Italic = Plain;
    Italic.Italic = true;
    const TCaptionRendering Upright = RenderCaptionLines({{Plain}}, Font, 1920, 1080);
    const TCaptionRendering Slanted = RenderCaptionLines({{Italic}}, Font, 1920, 1080);
    const QImage& A = *Upright.Bitmap.Image();
    const QImage& B = *Slanted.Bitmap.Image();
    EXPECT_NEAR(Lean(A), 0, 1.0);
    EXPECT_GT(Lean(B), 4.0);
    EXPECT_EQ(A.height(), B.height());
    // The glyph pixels differ, not just their place.
    EXPECT_NE(A, B);
}

TEST(CaptionStyleRender, ItalicCodesOfTheSubtitleFormsDrawSlantedWithoutTheCodes) {
    TFilmCaptionFontData Font;
    Font.Style = 0;
    Font.Size = 48;
    auto Render = [&](const QString& Text) {
        TFilmCaptionData E(Text, 0);
        E.FBitmap->FScreenWidth = 1920;
        E.FBitmap->FScreenHeight = 1080;
        E.RenderCaption(true, &Font);
        return *E.FBitmap->Image();
    };
    const QImage Plain = Render(QStringLiteral("llll llll"));
    const QImage Italic = RenderCaptionLines({{[] {
                                                 TCaptionRun R = MakeRun(QStringLiteral("llll llll"));
                                                 R.Italic = true;
                                                 return R;
                                             }()}},
                                             Font, 1920, 1080)
                              .Bitmap.Image()
                              ->copy();
    for (const QString& Text : {QStringLiteral("/llll llll"), QStringLiteral("{y:i}llll llll"),
                                QStringLiteral("<i>llll llll</i>")}) {
        SCOPED_TRACE(Text.toStdString());
        const QImage I = Render(Text);
        EXPECT_EQ(I, Italic); // the codes are not drawn
        EXPECT_GT(Lean(I), Lean(Plain) + 4.0);
    }
}

TEST(CaptionStyleRender, RunsKeepTheirColoursAndLinesBreakWithinTheScreen) {
    TFilmCaptionFontData Font; // yellow
    TCaptionRun Red = MakeRun(QStringLiteral("Czerwone "));
    Red.HasColor = true;
    Red.Color = 0x000000FF;
    TCaptionRun Rest = MakeRun(QStringLiteral("i żółte słowa, które tu się nie zmieszczą w jednym wierszu"));
    Rest.Bold = false;
    const TCaptionRendering R = RenderCaptionLines({{Red, Rest}}, Font, 400, 1080);
    const QImage& I = *R.Bitmap.Image();
    ASSERT_LE(I.width(), 400);
    // Broken into three lines or more, each about one line high.
    const TCaptionRendering One = RenderCaptionLines({{MakeRun(QStringLiteral("i"))}}, Font, 400, 1080);
    EXPECT_GE(I.height(), 3 * One.Bitmap.Height() - 4);
    // The first line's first word is red only; the last line is yellow only.
    int Red5 = 0, Yellow5 = 0;
    for (int Y = 0; Y < One.Bitmap.Height(); ++Y)
        for (int X = 0; X < I.width() / 3; ++X) {
            const uint16_t P = Px(I, X, Y);
            if (((P >> 10) & 31) > 20) {
                ++Red5;
                EXPECT_LE((P >> 5) & 31, 1) << X << "," << Y;
            }
        }
    for (int Y = I.height() - One.Bitmap.Height(); Y < I.height(); ++Y)
        for (int X = 0; X < I.width(); ++X) {
            const uint16_t P = Px(I, X, Y);
            if (((P >> 5) & 31) > 20) {
                ++Yellow5;
                EXPECT_GE((P >> 10) & 31, (P >> 5) & 31) << X << "," << Y;
            }
        }
    EXPECT_GT(Red5, 50);
    EXPECT_GT(Yellow5, 50);
    // The shape is the lit pixels, row run by row run.
    size_t Runs = 0;
    for (int Y = 0; Y < I.height(); ++Y)
        for (int X = 0; X < I.width(); ++X)
            Runs += (Px(I, X, Y) != 0) && (X == 0 || Px(I, X - 1, Y) == 0);
    EXPECT_EQ(R.Rects.size(), Runs);
    for (const TRgnRect& Rect : R.Rects)
        for (int X = Rect.Left; X < Rect.Right; ++X)
            ASSERT_NE(Px(I, X, Rect.Top), 0);
}

} // namespace

// Pins the bitmaps and region data of plain subtitles to the straightforward drawing:
// QPainter's drawText on a 5-5-5 bitmap, the 3 x 3 mean read pixel by pixel and the
// region read pixel by pixel. The renderer's fast path (the drawn glyphs kept per text,
// the separable blur over the lit rows, the region read in the same pass, with AVX2 and
// without) must give the same bytes.
#include "subtitles/CaptionRender.h"
#include "subtitles/TextCaptionList.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

const bool OffscreenPlatform = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

struct TGolden {
    QImage Image;
    std::vector<TRgnRect> Rects;
    bool BreaksAgain = false; // laid out in its own width, the text breaks once more
};

uint16_t Px(const QImage& I, int X, int Y) {
    return reinterpret_cast<const uint16_t*>(I.constScanLine(Y))[X];
}

QImage ReferenceBlur(const QImage& In) {
    QImage Out = In.copy();
    const int W = In.width(), H = In.height();
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            int R = 0, G = 0, B = 0, N = 0;
            for (int J = std::max(0, Y - 1); J <= std::min(H - 1, Y + 1); ++J)
                for (int I = std::max(0, X - 1); I <= std::min(W - 1, X + 1); ++I) {
                    const uint16_t P = Px(In, I, J);
                    R += (P >> 10) & 31;
                    G += (P >> 5) & 31;
                    B += P & 31;
                    ++N;
                }
            reinterpret_cast<uint16_t*>(Out.scanLine(Y))[X] = uint16_t(((R / N) << 10) | ((G / N) << 5) | (B / N));
        }
    return Out;
}

// The drawing as it has always been done: measure left-aligned within the screen, draw
// centred on black, blur, read the runs.
TGolden Reference(const QString& Text, const TFilmCaptionFontData& F, int ScreenW, int ScreenH,
                  QImage::Format Canvas = QImage::Format_RGB555) {
    QFont Font(F.Name);
    Font.setPixelSize((F.Size * 96 + 36) / 72);
    Font.setBold(F.Style & TFilmCaptionFontData::fsBold);
    Font.setItalic(F.Style & TFilmCaptionFontData::fsItalic);
    Font.setUnderline(F.Style & TFilmCaptionFontData::fsUnderline);
    QString T = Text;
    T.replace(u'\r', u'\n');
    const QFontMetrics M(Font);
    const QRect Size = M.boundingRect(QRect(0, 0, ScreenW, ScreenH),
                                      Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs | Qt::TextShowMnemonic, T);
    const int Flags = Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap | Qt::TextExpandTabs | Qt::TextShowMnemonic;
    TGolden G;
    G.Image = QImage(Size.width(), Size.height(), Canvas);
    G.Image.fill(Qt::black);
    const QRect Box(0, 0, Size.width(), Size.height());
    const int Down = (Size.height() - M.boundingRect(Box, Flags, T).height()) / 2;
    G.BreaksAgain = Down < 0;
    {
        QPainter P(&G.Image);
        P.setFont(Font);
        P.setPen(QColor(int(F.Color & 0xFF), int((F.Color >> 8) & 0xFF), int((F.Color >> 16) & 0xFF)));
        P.drawText(Box.translated(0, Down), Flags, T);
    }
    G.Image = ReferenceBlur(G.Image.convertToFormat(QImage::Format_RGB555));
    for (int Y = 0; Y < G.Image.height(); ++Y)
        for (int X = 0; X < G.Image.width();) {
            if ((Px(G.Image, X, Y) & 0x7FFF) == 0) {
                ++X;
                continue;
            }
            const int X0 = X;
            while (X < G.Image.width() && (Px(G.Image, X, Y) & 0x7FFF) != 0)
                ++X;
            G.Rects.push_back({X0, Y, X, Y + 1});
        }
    return G;
}

struct TCase {
    const char* Name;
    QString Text;
    int ScreenWidth;
    uint8_t Style;
    int Size;
    uint32_t Color;
};

TEST(CaptionGolden, PlainTextRendersAsTheStraightforwardDrawing) {
    using F = TFilmCaptionFontData;
    const TCase Cases[] = {
        {"one line", QStringLiteral("Ala ma kota"), 1920, F::fsBold, 24, 0x0000FFFF},
        {"two lines centred", QStringLiteral("Nie wiem, o czym mówisz.\rTo była zupełnie inna historia, przyjacielu."),
         1920, F::fsBold, 24, 0x0000FFFF},
        {"wrapped long line",
         QStringLiteral("Ten wiersz jest o wiele za długi, żeby zmieścić się w jednej linii na wąskim obrazie filmu."),
         480, F::fsBold, 24, 0x0000FFFF},
        {"overlapping glyphs", QStringLiteral("AVAVAV Type yjyj fffi, \"Wąż\" — ty. ŻŹĄĘ"), 1920, 0, 30, 0x00FFFFFF},
        {"italic style", QStringLiteral("Pochyłe litery: fjord, Wały"), 1920, F::fsItalic | F::fsBold, 24, 0x0000FF00},
        {"ampersands", QStringLiteral("Tom & Jerry && a&b"), 1920, F::fsBold, 24, 0x00FFFFFF},
        {"tab and spaces", QStringLiteral("  a\tb  \rc"), 1920, 0, 20, 0x00FFFFFF},
        {"blank line between", QStringLiteral("góra\r\rdół"), 1920, F::fsBold, 24, 0x00FF8040},
    };
    for (const bool Wide : {true, false})
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Name << (Wide ? "" : ", without AVX2"));
        UseWideVectors(Wide);
        TFilmCaptionFontData Font;
        Font.Style = C.Style;
        Font.Size = C.Size;
        Font.Color = C.Color;
        const TGolden G = Reference(C.Text, Font, C.ScreenWidth, 1080);
        ASSERT_GT(G.Rects.size(), 10u);
        // The first rendering of a text and a later one (laid out from the cache) alike.
        for (int Round = 0; Round < 3; ++Round) {
            TFilmCaptionData E(C.Text, 0);
            E.FBitmap->FScreenWidth = C.ScreenWidth;
            E.FBitmap->FScreenHeight = 1080;
            E.RenderCaption(true, &Font);
            ASSERT_EQ(E.FBitmap->Image()->size(), G.Image.size());
            EXPECT_EQ(*E.FBitmap->Image(), G.Image) << "round " << Round;
            EXPECT_EQ(E.RegionData(), RegionDataFromRects(G.Rects)) << "round " << Round;
        }
    }
    UseWideVectors(true);
}

// Many texts as subtitles hold them (Polish letters, punctuation, digits, spaces at the
// ends of lines, empty lines, long lines that break), in several fonts and colours: the
// renderer lays lines out from the font's tables or by Qt and lays cached glyphs over the
// canvas itself, and every one must come out as QPainter draws it.
TEST(CaptionGolden, ManyTextsInManyFontsRenderAsTheStraightforwardDrawing) {
    using F = TFilmCaptionFontData;
    std::mt19937 Random(11);
    const QString Letters = QStringLiteral("aąbcćdeęfghijklłmnńoóprsśtuwyzźżAĄBCĆDEĘFGHIJKLŁMNŃOÓPRSŚTUWYZŹŻ"
                                           "qvxQVX0123456789 ,.;:!?-—'\"()…ÄÖÜßЖЯ");
    std::vector<QString> Texts;
    for (int N = 0; N < 60; ++N) {
        QString T;
        const int Length = 1 + int(Random() % 70);
        for (int I = 0; I < Length; ++I) {
            const uint32_t Pick = Random() % 40;
            T += Pick == 0 ? QChar(u'\r') : Pick < 8 ? QChar(u' ') : Letters[qsizetype(Random() % Letters.size())];
        }
        Texts.push_back(T);
    }
    Texts.push_back(QStringLiteral("- Dokąd idziesz?\r- Do domu."));
    Texts.push_back(QStringLiteral("Wall, AVATAR, Tytus, \"Łódź\", 1/2 kg."));
    const struct {
        uint8_t Style;
        int Size;
        uint32_t Color;
        int ScreenWidth;
    } Fonts[] = {
        {F::fsBold, 24, 0x0000FFFF, 1920},           {0, 20, 0x00FFFFFF, 1920},
        {F::fsBold | F::fsItalic, 30, 0x00FF8040, 1920}, {0, 12, 0x00101820, 1920},
        {F::fsBold, 24, 0x0000FF00, 360},
    };
    int Failures = 0;
    for (const auto& Row : Fonts) {
        TFilmCaptionFontData Font;
        Font.Style = Row.Style;
        Font.Size = Row.Size;
        Font.Color = Row.Color;
        for (const QString& Text : Texts) {
            const TGolden G = Reference(Text, Font, Row.ScreenWidth, 1080, QImage::Format_RGB32);
            if (G.BreaksAgain)
                continue; // drawn in the screen's width instead, which this drawing does not do
            TFilmCaptionData E(Text, 0);
            E.FBitmap->FScreenWidth = Row.ScreenWidth;
            E.FBitmap->FScreenHeight = 1080;
            E.RenderCaption(true, &Font);
            const bool Same = E.FBitmap->Image()->size() == G.Image.size() && *E.FBitmap->Image() == G.Image &&
                              E.RegionData() == RegionDataFromRects(G.Rects);
            EXPECT_TRUE(Same) << "size " << Row.Size << " colour " << std::hex << Row.Color << std::dec << " width "
                              << Row.ScreenWidth << ": \"" << Text.toStdString() << "\"";
            if (!Same && ++Failures > 5)
                return;
        }
    }
}

TEST(CaptionGolden, BlurEqualsTheMeanReadPixelByPixel) {
    std::mt19937 Random(7);
    const QSize Sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {37, 11}, {130, 40}};
    for (const bool Wide : {true, false})
    for (const QSize S : Sizes) {
        SCOPED_TRACE(testing::Message() << S.width() << "x" << S.height() << (Wide ? "" : ", without AVX2"));
        UseWideVectors(Wide);
        TMyDIB D;
        D.SetSize(S.width(), S.height(), 16);
        QImage& C = D.Canvas();
        for (int Y = 0; Y < S.height(); ++Y)
            for (int X = 0; X < S.width(); ++X)
                // Mostly black with bright islands, as glyphs are.
                reinterpret_cast<uint16_t*>(C.scanLine(Y))[X] =
                    Random() % 3 ? 0 : uint16_t(Random() & 0x7FFF);
        const QImage Expected = ReferenceBlur(C);
        D.Blur(1);
        EXPECT_EQ(*D.Image(), Expected);
    }
    UseWideVectors(true);
}

} // namespace

// Plain text is drawn the way QPainter draws it on a 32-bit canvas, without QPainter: every
// line laid out once per font (QTextLayout, as drawText lays it out), every glyph's coverage
// at each fraction of a pixel captured once from Qt's own drawing, and the coverages laid
// over the canvas with the raster engine's arithmetic. The result is the same bytes as
// DrawCaption's; a new text with known lines and glyphs costs no layout and no painter.
#include "subtitles/CaptionRenderInternal.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace CaptionRenderInternal;

namespace {

// x * a / 255 per 8-bit channel, rounded as the raster engine's byte multiplication rounds.
inline uint32_t ByteMul(uint32_t X, uint32_t A) {
    uint32_t T = (X & 0xFF00FF) * A;
    T = ((T + ((T >> 8) & 0xFF00FF) + 0x800080) >> 8) & 0xFF00FF;
    X = ((X >> 8) & 0xFF00FF) * A;
    X = (X + ((X >> 8) & 0xFF00FF) + 0x800080) & 0xFF00FF00;
    return X | T;
}

// One 8-bit channel of ByteMul.
inline uint8_t ByteMul8(uint32_t X, uint32_t A) {
    const uint32_t T = X * A;
    return uint8_t((T + (T >> 8) + 0x80) >> 8);
}

// A glyph's coverage drawn at one fraction of a pixel: its box from the pen position's
// whole pixel (x) and baseline (y), and its pixels in the pen colour of the last use
// (32-bit, or one channel's byte).
struct TGlyphCoverage {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Stride = 0; // Width rounded up to 16, the rows padded with zeros
    std::vector<uint8_t> Alpha;
    uint32_t Color = 0;
    std::vector<uint32_t> Pixels; // ByteMul(Color, Alpha), empty until first laid over
    uint32_t Value = 0;
    std::vector<uint8_t> Values; // ByteMul8(Value, Alpha), likewise
};

// One line of text laid out within the screen width: its glyphs with their positions
// (1/64 pixel) from the line's origin, and the measures the block needs. Fits is false
// when the line breaks at the screen width (the text is then drawn by QPainter).
struct TLaidOutLine {
    struct TGlyph {
        uint32_t Font; // index into the drawer's fonts
        uint32_t Index;
        int32_t X64, Y64;
    };
    std::vector<TGlyph> Glyphs;
    qreal Natural = 0, Advance = 0, Height = 0;
    bool Fits = false;
};

class TGlyphDrawer {
public:
    // Draws Text (lines broken at LF) as DrawCaption does on a black 32-bit canvas: into
    // Plane when the colour's lit channels are equal, else cut to 5-5-5 into Image. False
    // when the text is not one this drawer serves exactly (a prefix "&", tabs, other
    // control characters, right-to-left text, underline or strike-out, a line that
    // breaks within the screen width).
    bool Draw(const QString& Text, const TFilmCaptionFontData& Font, int ScreenWidth, QImage& Image,
              TGlyphPlane& Plane);

private:
    static bool Serves(const QString& Text, const TFilmCaptionFontData& Font);
    void UseFont(const TFilmCaptionFontData& Font, int ScreenWidth);
    const TLaidOutLine& Line(const QString& Text, bool Last);
    TLaidOutLine LaidOutByQt(const QString& Text, bool Last);
    bool LaidOutFromFont(const QString& Text, TLaidOutLine& Out);
    bool Agrees(char16_t A, char16_t B);
    uint32_t FontIndex(const QRawFont& Raw);
    void FindPhases();
    TGlyphCoverage& Coverage(uint32_t Font, uint32_t Index, int Fraction);
    void DrawPlane(const std::vector<const TLaidOutLine*>& Lines, const std::vector<int>& Tops, int W, int H,
                   uint8_t Value, TGlyphPlane& Plane);
    template <typename TLay>
    void ForEachGlyph(const std::vector<const TLaidOutLine*>& Lines, const std::vector<int>& Tops, int W, TLay&& Lay);

    TFilmCaptionFontData FFont; // colour not used
    int FScreenWidth = -1;
    QFont FQFont;
    QRawFont FRawFont;
    uint32_t FRawIndex = 0;            // FRawFont among FFonts
    std::array<uint8_t, 64> FPhases{}; // see FindPhases
    qreal FLeading = 0;
    std::unordered_map<uint32_t, bool> FAgrees; // pairs of characters, see Agrees
    std::vector<QRawFont> FFonts;
    // Node-based: what Line and Coverage give stays where it is while others are added.
    std::unordered_map<QString, TLaidOutLine> FLines;
    std::unordered_map<quint64, TGlyphCoverage> FCoverages;
    // The coverages of the main font's glyphs by glyph index and fraction, for a quick look.
    std::vector<std::unique_ptr<std::array<TGlyphCoverage*, 64>>> FQuick;
    qsizetype FCoverageBytes = 0;
    std::vector<uint32_t> FCanvas; // kept black between drawings
};

bool TGlyphDrawer::Serves(const QString& Text, const TFilmCaptionFontData& Font) {
    if (Font.Style & (TFilmCaptionFontData::fsUnderline | TFilmCaptionFontData::fsStrikeOut))
        return false;
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar C = Text[I];
        if ((C.unicode() < 0x20 && C != u'\n') || C == u'&' || C == QChar::LineSeparator ||
            C == QChar::ParagraphSeparator)
            return false;
        char32_t U = C.unicode();
        if (C.isHighSurrogate() && I + 1 < Text.size() && Text[I + 1].isLowSurrogate())
            U = QChar::surrogateToUcs4(C, Text[++I]);
        switch (QChar::direction(U)) {
        case QChar::DirR: case QChar::DirAL: case QChar::DirRLE: case QChar::DirRLO: case QChar::DirLRE:
        case QChar::DirLRO: case QChar::DirPDF: case QChar::DirRLI: case QChar::DirLRI: case QChar::DirFSI:
        case QChar::DirPDI: case QChar::DirAN:
            return false;
        default:
            break;
        }
    }
    return true;
}

void TGlyphDrawer::UseFont(const TFilmCaptionFontData& Font, int ScreenWidth) {
    TFilmCaptionFontData Key = Font;
    Key.Color = 0;
    if (Key == FFont && ScreenWidth == FScreenWidth)
        return;
    FFont = Key;
    FScreenWidth = ScreenWidth;
    FQFont = MakeQFont(Font);
    FLeading = QFontMetricsF(FQFont).leading();
    FRawFont = QRawFont::fromFont(FQFont);
    FRawIndex = FontIndex(FRawFont);
    FindPhases();
    FQuick.clear();
    FLines.clear();
    FAgrees.clear();
}

uint32_t TGlyphDrawer::FontIndex(const QRawFont& Raw) {
    uint32_t F = 0;
    while (F < FFonts.size() && !(FFonts[F] == Raw))
        ++F;
    if (F == FFonts.size())
        FFonts.push_back(Raw);
    return F;
}

// Laid out by QTextLayout as drawText lays out each line of a block: the lines before the
// last end in Qt's line separator, the last in nothing.
TLaidOutLine TGlyphDrawer::LaidOutByQt(const QString& Text, bool Last) {
    const QString Key = Last ? Text : Text + QChar::LineSeparator;
    TLaidOutLine Out;
    QTextLayout Layout(Key, FQFont);
    QTextOption Option;
    Option.setWrapMode(QTextOption::WordWrap);
    Option.setTextDirection(Qt::LeftToRight);
    Layout.setTextOption(Option);
    Layout.beginLayout();
    QTextLine First = Layout.createLine();
    if (First.isValid()) {
        First.setLineWidth(std::max(0, FScreenWidth));
        First.setPosition(QPointF(0, 0));
        QTextLine Next = Layout.createLine();
        if (Next.isValid())
            Next.setLineWidth(std::max(0, FScreenWidth));
        // What follows the separator is an empty line of its own.
        Out.Fits = !Next.isValid() || Next.textStart() >= Key.size();
    }
    Layout.endLayout();
    if (Out.Fits) {
        Out.Natural = First.naturalTextWidth();
        Out.Advance = First.horizontalAdvance();
        Out.Height = First.ascent() + First.descent();
        for (const QGlyphRun& Run : First.glyphRuns()) {
            const uint32_t F = FontIndex(Run.rawFont());
            const QList<quint32> Indexes = Run.glyphIndexes();
            const QList<QPointF> Positions = Run.positions();
            for (qsizetype I = 0; I < Indexes.size(); ++I)
                Out.Glyphs.push_back({F, Indexes[I], int32_t(std::lround(Positions[I].x() * 64)),
                                      int32_t(std::lround(Positions[I].y() * 64))});
        }
    }
    return Out;
}

// Laid out from the font's own tables: its glyphs and kerned advances. QTextLayout shapes
// more than that (substitutions, mark positions, other scripts, fallback fonts), so this
// serves only lines of Latin, Greek and Cyrillic letters, digits and punctuation found in
// the font, without spaces at either end, and only when every character and every pair of
// neighbours in the line has been laid out the same both ways (checked once per pair).
bool TGlyphDrawer::LaidOutFromFont(const QString& Text, TLaidOutLine& Out) {
    if (Text.isEmpty() || Text.front().isSpace() || Text.back().isSpace())
        return false;
    for (const QChar C : Text) {
        if (C.isSurrogate() || C.isMark() || C.unicode() < 0x20)
            return false;
        switch (C.script()) {
        case QChar::Script_Common: case QChar::Script_Latin: case QChar::Script_Greek: case QChar::Script_Cyrillic:
            break;
        default:
            return false;
        }
    }
    const QList<quint32> Indexes = FRawFont.glyphIndexesForString(Text);
    if (Indexes.size() != Text.size() || std::find(Indexes.begin(), Indexes.end(), 0u) != Indexes.end())
        return false;
    for (qsizetype I = 0; I < Text.size(); ++I) {
        if (!Agrees(0, Text[I].unicode()))
            return false;
        if (I > 0 && !Agrees(Text[I - 1].unicode(), Text[I].unicode()))
            return false;
    }
    const QList<QPointF> Advances = FRawFont.advancesForGlyphIndexes(Indexes, QRawFont::KernedAdvances);
    const uint32_t F = FontIndex(FRawFont);
    const int32_t Baseline = int32_t(std::lround(FRawFont.ascent() * 64));
    int32_t X = 0;
    Out.Glyphs.reserve(size_t(Indexes.size()));
    for (qsizetype I = 0; I < Indexes.size(); ++I) {
        Out.Glyphs.push_back({F, Indexes[I], X, Baseline});
        X += int32_t(std::floor(Advances[I].x() * 64 + 0.5));
    }
    Out.Natural = Out.Advance = X / 64.0;
    Out.Height = FRawFont.ascent() + FRawFont.descent();
    // A line close to the screen width is left to QTextLayout to break or not.
    Out.Fits = Out.Natural < FScreenWidth - 1;
    return Out.Fits;
}

// Whether the character B alone (A = 0) or after A lays out from the font's tables as
// QTextLayout lays it out.
bool TGlyphDrawer::Agrees(char16_t A, char16_t B) {
    const uint32_t Key = (uint32_t(A) << 16) | B;
    if (auto It = FAgrees.find(Key); It != FAgrees.end())
        return It->second;
    QString Text;
    if (A)
        Text += QChar(A);
    Text += QChar(B);
    const TLaidOutLine ByQt = LaidOutByQt(Text, true);
    bool Same = ByQt.Fits;
    if (Same) {
        const QList<quint32> Indexes = FRawFont.glyphIndexesForString(Text);
        const QList<QPointF> Advances = FRawFont.advancesForGlyphIndexes(Indexes, QRawFont::KernedAdvances);
        Same = size_t(Indexes.size()) == ByQt.Glyphs.size();
        int32_t X = 0;
        for (qsizetype I = 0; Same && I < Indexes.size(); ++I) {
            const TLaidOutLine::TGlyph& G = ByQt.Glyphs[size_t(I)];
            Same = FFonts[G.Font] == FRawFont && G.Index == Indexes[I] && G.X64 == X &&
                   G.Y64 == int32_t(std::lround(FRawFont.ascent() * 64));
            X += int32_t(std::lround(Advances[I].x() * 64));
        }
        // A space at the end is not part of the line's width; any other last glyph is.
        Same = Same && std::abs(ByQt.Height - (FRawFont.ascent() + FRawFont.descent())) < 1e-9 &&
               (Text.back().isSpace() ||
                (std::abs(ByQt.Advance - X / 64.0) < 1e-9 && std::abs(ByQt.Natural - X / 64.0) < 1e-9));
    }
    FAgrees.emplace(Key, Same);
    return Same;
}

const TLaidOutLine& TGlyphDrawer::Line(const QString& Text, bool Last) {
    const QString Key = Last ? Text : Text + QChar::LineSeparator;
    if (auto It = FLines.find(Key); It != FLines.end())
        return It->second;
    TLaidOutLine Out;
    if (!LaidOutFromFont(Text, Out))
        Out = LaidOutByQt(Text, Last);
    return FLines.emplace(Key, std::move(Out)).first->second;
}

// One glyph drawn by Qt in white on black (which gives the coverage itself in every
// channel) with its pen at (X0 + Fraction / 64, Y0).
QImage DrawnGlyph(const QRawFont& Raw, uint32_t Index, int Fraction, int X0, int Y0, int W, int H) {
    QImage Image(W, H, QImage::Format_RGB32);
    Image.fill(0xFF000000u);
    QPainter Painter(&Image);
    Painter.setPen(Qt::white);
    QGlyphRun Run;
    Run.setRawFont(Raw);
    Run.setGlyphIndexes({Index});
    Run.setPositions({QPointF(X0 + Fraction / 64.0, Y0)});
    Painter.drawGlyphRun(QPointF(0, 0), Run);
    Painter.end();
    return Image;
}

// Qt draws a glyph at a few fractions of a pixel only: the fractions it draws alike share
// one coverage. They are found once per font by drawing a few glyphs at every fraction;
// Phases[F] is the first fraction drawn as F is.
void TGlyphDrawer::FindPhases() {
    std::array<bool, 64> Starts{};
    Starts[0] = true;
    for (const quint32 Index : FRawFont.glyphIndexesForString(QStringLiteral("eoaS"))) {
        if (Index == 0)
            continue;
        const QRectF Box = FRawFont.boundingRect(Index);
        const int Pad = 4 + int(FRawFont.pixelSize() / 4);
        const int X0 = Pad - int(std::floor(Box.left())), Y0 = Pad - int(std::floor(Box.top()));
        const int W = int(std::ceil(Box.width())) + 2 * Pad + 2, H = int(std::ceil(Box.height())) + 2 * Pad + 2;
        QImage Previous;
        for (int F = 0; F < 64; ++F) {
            QImage Image = DrawnGlyph(FRawFont, Index, F, X0, Y0, W, H);
            if (F > 0 && Image != Previous)
                Starts[size_t(F)] = true;
            Previous = std::move(Image);
        }
    }
    int Start = 0;
    for (int F = 0; F < 64; ++F) {
        if (Starts[size_t(F)])
            Start = F;
        FPhases[size_t(F)] = uint8_t(Start);
    }
}

// The coverage of a glyph at X fraction Fraction / 64, drawn once by Qt.
TGlyphCoverage& TGlyphDrawer::Coverage(uint32_t Font, uint32_t Index, int Fraction) {
    TGlyphCoverage** Quick = nullptr;
    if (Font == FRawIndex) {
        Fraction = FPhases[size_t(Fraction)];
        if (Index < 65536) {
            if (FQuick.size() <= Index)
                FQuick.resize(size_t(Index) + 1);
            if (!FQuick[Index])
                FQuick[Index] = std::make_unique<std::array<TGlyphCoverage*, 64>>();
            Quick = &(*FQuick[Index])[size_t(Fraction)];
            if (*Quick)
                return **Quick;
        }
    }
    const quint64 Key = (quint64(Font) << 40) | (quint64(Fraction) << 32) | Index;
    if (auto It = FCoverages.find(Key); It != FCoverages.end()) {
        if (Quick)
            *Quick = &It->second;
        return It->second;
    }
    const QRawFont& Raw = FFonts[Font];
    const QRectF Box = Raw.boundingRect(Index);
    TGlyphCoverage Out;
    for (int Pad = 4 + int(Raw.pixelSize() / 4);; Pad *= 2) {
        const int X0 = Pad - int(std::floor(Box.left())), Y0 = Pad - int(std::floor(Box.top()));
        const int W = int(std::ceil(Box.width())) + 2 * Pad + 2, H = int(std::ceil(Box.height())) + 2 * Pad + 2;
        const QImage Image = DrawnGlyph(Raw, Index, Fraction, X0, Y0, W, H);
        int L = W, T = H, R = -1, B = -1;
        for (int Y = 0; Y < H; ++Y) {
            const auto* Row = reinterpret_cast<const uint32_t*>(Image.constScanLine(Y));
            for (int X = 0; X < W; ++X)
                if (Row[X] & 0xFFFFFF) {
                    L = std::min(L, X);
                    R = std::max(R, X);
                    T = std::min(T, Y);
                    B = std::max(B, Y);
                }
        }
        if (R < 0)
            break; // draws nothing (a space)
        // A glyph reaching the edge of the scratch image may reach beyond it: again, larger.
        if ((L == 0 || T == 0 || R == W - 1 || B == H - 1) && Pad < 1024)
            continue;
        Out.Left = L - X0;
        Out.Top = T - Y0;
        Out.Width = R - L + 1;
        Out.Height = B - T + 1;
        Out.Stride = (Out.Width + 15) & ~15;
        Out.Alpha.assign(size_t(Out.Stride) * size_t(Out.Height), 0);
        for (int Y = 0; Y < Out.Height; ++Y) {
            const auto* Row = reinterpret_cast<const uint32_t*>(Image.constScanLine(T + Y)) + L;
            for (int X = 0; X < Out.Width; ++X)
                Out.Alpha[size_t(Y) * size_t(Out.Stride) + size_t(X)] = uint8_t(Row[X] & 0xFF);
        }
        break;
    }
    FCoverageBytes += qsizetype(Out.Alpha.size()) * 5 + 64;
    TGlyphCoverage& Kept = FCoverages.emplace(Key, std::move(Out)).first->second;
    if (Quick)
        *Quick = &Kept;
    return Kept;
}

// Lay(Coverage, Left, Top) for every glyph of Lines that covers anything, in the order
// drawText draws them, with the canvas pixel of the coverage's top left corner.
template <typename TLay>
void TGlyphDrawer::ForEachGlyph(const std::vector<const TLaidOutLine*>& Lines, const std::vector<int>& Tops, int W,
                                TLay&& Lay) {
    for (size_t N = 0; N < Lines.size(); ++N) {
        // Centred as drawText centres a line: half the room left, cut to 1/64 pixel.
        const int32_t Start64 = int32_t((W - Lines[N]->Advance) / 2 * 64);
        for (const TLaidOutLine::TGlyph& G : Lines[N]->Glyphs) {
            const int32_t X64 = Start64 + G.X64;
            TGlyphCoverage& C = Coverage(G.Font, G.Index, X64 & 63);
            if (!C.Alpha.empty())
                Lay(C, (X64 >> 6) + C.Left, ((Tops[size_t(N)] * 64 + G.Y64 + 32) >> 6) + C.Top);
        }
    }
}

bool TGlyphDrawer::Draw(const QString& Text, const TFilmCaptionFontData& Font, int ScreenWidth, QImage& Image,
                        TGlyphPlane& Plane) {
    if (Text.isEmpty() || !Serves(Text, Font))
        return false;
    UseFont(Font, ScreenWidth);
    // Bounded: the caches start again once they hold many lines or much coverage.
    if (FLines.size() >= 4096)
        FLines.clear();
    if (FCoverageBytes > (16 << 20)) {
        FCoverages.clear();
        FQuick.clear();
        FCoverageBytes = 0;
    }
    // The block as drawText measures it: lines stacked with the font's leading between
    // them, each on a whole pixel; as wide as the widest line.
    const QStringList Texts = Text.split(u'\n');
    std::vector<const TLaidOutLine*> Lines;
    std::vector<int> Tops;
    Lines.reserve(size_t(Texts.size()));
    Tops.reserve(size_t(Texts.size()));
    qreal Height = -FLeading, Width = 0;
    for (qsizetype I = 0; I < Texts.size(); ++I) {
        const TLaidOutLine& L = Line(Texts[I], I + 1 == Texts.size());
        if (!L.Fits)
            return false;
        Height += FLeading;
        Height = std::ceil(Height);
        Tops.push_back(int(Height));
        Height += L.Height;
        Width = std::max(Width, L.Natural);
        Lines.push_back(&L);
    }
    const int W = int(std::ceil(Width)), H = int(std::ceil(Height));
    if (W <= 0 || H <= 0 || qint64(W) * H > (64 << 20))
        return false;
    const size_t Pixels = size_t(W) * size_t(H);
    const uint32_t R = Font.Color & 0xFF, G = (Font.Color >> 8) & 0xFF, B = (Font.Color >> 16) & 0xFF;
    const uint32_t Lit = std::max({R, G, B});
    if ((R == 0 || R == Lit) && (G == 0 || G == Lit) && (B == 0 || B == Lit)) {
        DrawPlane(Lines, Tops, W, H, uint8_t(Lit), Plane);
        Plane.Channels = uint16_t((R ? 0x7C00 : 0) | (G ? 0x03E0 : 0) | (B ? 0x001F : 0));
        return true;
    }
    if (FCanvas.size() < Pixels)
        FCanvas.assign(Pixels, 0);
    uint32_t* Canvas = FCanvas.data();
    const uint32_t Color = (R << 16) | (G << 8) | B;
    ForEachGlyph(Lines, Tops, W, [&](TGlyphCoverage& C, int Left, int Top) {
        if (C.Pixels.empty() || C.Color != Color) {
            C.Pixels.resize(C.Alpha.size());
            for (size_t I = 0; I < C.Alpha.size(); ++I)
                C.Pixels[I] = ByteMul(Color, C.Alpha[I]);
            C.Color = Color;
        }
        const int X0 = std::max(0, -Left), X1 = std::min(C.Width, W - Left);
        const int Y0 = std::max(0, -Top), Y1 = std::min(C.Height, H - Top);
        for (int Y = Y0; Y < Y1; ++Y) {
            uint32_t* __restrict Out = Canvas + size_t(Top + Y) * size_t(W) + Left;
            const uint32_t* __restrict In = C.Pixels.data() + size_t(Y) * size_t(C.Stride);
            const uint8_t* __restrict A = C.Alpha.data() + size_t(Y) * size_t(C.Stride);
            int X = X0;
#if defined(__SSE2__)
            // Four pixels a step: where the canvas is black or the glyph does not
            // cover, the glyph's pixel or the canvas's stays; only pixels both cover
            // are blended.
            const __m128i Zero = _mm_setzero_si128();
            for (; X + 4 <= X1; X += 4) {
                const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Out + X));
                const __m128i S = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + X));
                int32_t Four;
                std::memcpy(&Four, A + X, sizeof Four);
                const __m128i Cover =
                    _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(Four), Zero), Zero);
                const int Free = _mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi32(D, Zero), _mm_cmpeq_epi32(Cover, Zero)));
                if (Free == 0xFFFF) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + X), _mm_or_si128(D, S));
                    continue;
                }
                for (int K = X; K < X + 4; ++K)
                    if (A[K])
                        Out[K] = Out[K] ? In[K] + ByteMul(Out[K], 255u - A[K]) : In[K];
            }
#endif
            for (; X < X1; ++X)
                if (A[X])
                    Out[X] = Out[X] ? In[X] + ByteMul(Out[X], 255u - A[X]) : In[X];
        }
    });
    // Cut to 5-5-5; the canvas is left black for the next drawing.
    QImage Glyphs(W, H, QImage::Format_RGB555);
    uint8_t* OutBits = Glyphs.bits();
    const qsizetype OutStride = Glyphs.bytesPerLine();
    for (int Y = 0; Y < H; ++Y) {
        uint32_t* __restrict In = Canvas + size_t(Y) * size_t(W);
        auto* __restrict Out = reinterpret_cast<uint16_t*>(OutBits + Y * OutStride);
        int X = 0;
#if defined(__SSE2__)
        const __m128i Zero = _mm_setzero_si128();
        for (; X + 8 <= W; X += 8) {
            CaptionRenderInternal::Pack555x8(In + X, Out + X);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(In + X), Zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(In + X + 4), Zero);
        }
#endif
        for (; X < W; ++X) {
            Out[X] = To555(In[X]);
            In[X] = 0;
        }
    }
    Image = std::move(Glyphs);
    return true;
}

// The same laying over for one channel's byte, into a plane of its own.
void TGlyphDrawer::DrawPlane(const std::vector<const TLaidOutLine*>& Lines, const std::vector<int>& Tops, int W,
                             int H, uint8_t Value, TGlyphPlane& Plane) {
    Plane.Width = W;
    Plane.Height = H;
    Plane.Values.assign(size_t(W) * size_t(H) + 16, 0); // slack for the last row's padding
    Plane.First.assign(size_t(H), W);
    Plane.Last.assign(size_t(H), 0);
    uint8_t* Canvas = Plane.Values.data();
    ForEachGlyph(Lines, Tops, W, [&](TGlyphCoverage& C, int Left, int Top) {
        if (C.Values.empty() || C.Value != Value) {
            C.Values.resize(C.Alpha.size());
            for (size_t I = 0; I < C.Alpha.size(); ++I)
                C.Values[I] = ByteMul8(Value, C.Alpha[I]);
            C.Value = Value;
        }
        const int X0 = std::max(0, -Left), X1 = std::min(C.Width, W - Left);
        const int Y0 = std::max(0, -Top), Y1 = std::min(C.Height, H - Top);
        if (X0 >= X1)
            return;
        // A glyph inside the canvas on the left and right is laid over in whole steps
        // of sixteen, its padding included: where the padding reaches past the row it
        // covers nothing and leaves the pixels (of the next row, or the slack after
        // the last) as they are.
        const int End = X0 == 0 && X1 == C.Width ? C.Stride : X1;
        for (int Y = Y0; Y < Y1; ++Y) {
            // Nothing lies yet right of a row's Last: a glyph that starts there (and
            // whose padding stays within the row) is copied as it is.
            const bool Clear =
                End == C.Stride && Left + C.Stride <= W && Plane.Last[size_t(Top + Y)] <= Left;
            Plane.First[size_t(Top + Y)] = std::min(Plane.First[size_t(Top + Y)], Left + X0);
            Plane.Last[size_t(Top + Y)] = std::max(Plane.Last[size_t(Top + Y)], Left + X1);
            uint8_t* __restrict Out = Canvas + size_t(Top + Y) * size_t(W) + Left;
            const uint8_t* __restrict In = C.Values.data() + size_t(Y) * size_t(C.Stride);
            const uint8_t* __restrict A = C.Alpha.data() + size_t(Y) * size_t(C.Stride);
            if (Clear) {
#if defined(__SSE2__)
                for (int K = 0; K < C.Stride; K += 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + K),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + K)));
#else
                std::memcpy(Out, In, size_t(C.Stride));
#endif
                continue;
            }
            int X = X0;
#if defined(__SSE2__)
            const __m128i Zero = _mm_setzero_si128();
            for (; X + 16 <= End; X += 16) {
                const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Out + X));
                const __m128i S = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + X));
                const __m128i Cover = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + X));
                const int Free = _mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi8(D, Zero), _mm_cmpeq_epi8(Cover, Zero)));
                if (Free == 0xFFFF) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + X), _mm_or_si128(D, S));
                    continue;
                }
                for (int K = X; K < X + 16; ++K)
                    if (A[K])
                        Out[K] = Out[K] ? uint8_t(In[K] + ByteMul8(Out[K], 255u - A[K])) : In[K];
            }
#endif
            for (; X < X1; ++X)
                if (A[X])
                    Out[X] = Out[X] ? uint8_t(In[X] + ByteMul8(Out[X], 255u - A[X])) : In[X];
        }
    });
    // Cut to five bits as the 5-5-5 bitmap holds them.
    size_t I = 0;
#if defined(__SSE2__)
    const __m128i Five = _mm_set1_epi8(0x1F);
    for (; I + 16 <= Plane.Values.size(); I += 16) {
        auto* P = reinterpret_cast<__m128i*>(Canvas + I);
        _mm_storeu_si128(P, _mm_and_si128(_mm_srli_epi16(_mm_loadu_si128(P), 3), Five));
    }
#endif
    for (; I < Plane.Values.size(); ++I)
        Canvas[I] = uint8_t(Canvas[I] >> 3);
}

thread_local TGlyphDrawer GlyphDrawer;

} // namespace

bool CaptionRenderInternal::DrawFromGlyphCache(const QString& Text, const TFilmCaptionFontData& Font,
                                               int ScreenWidth, QImage& Image, TGlyphPlane& Plane) {
    return GlyphDrawer.Draw(Text, Font, ScreenWidth, Image, Plane);
}

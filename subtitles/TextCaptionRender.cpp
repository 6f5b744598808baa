// Drawing subtitle text into 5-5-5 bitmaps (text without codes exactly as DrawTextInRect
// draws it: from cached line layouts and glyph coverages where that gives the same bytes,
// else with QPainter; styled runs each in its own font and colour), the 3 x 3 blur,
// and the window shape of a bitmap as row runs, blurred and shaped in one pass over the
// rows the glyphs touch. QPainter on a QImage is allowed off the UI thread, so the region
// thread calls RenderCaption directly.
#include "subtitles/CaptionRender.h"
#include "subtitles/CaptionBitmap.h"

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

QFont MakeQFont(const TFilmCaptionFontData& Font) {
    QFont F(Font.Name.isEmpty() ? QStringLiteral("Arial") : Font.Name);
    // Points at the 96 pixels per inch the subtitle sizes were chosen for.
    const int Points = Font.Size > 0 ? Font.Size : 24;
    F.setPixelSize(std::max(1, (Points * 96 + 36) / 72));
    F.setBold(Font.Style & TFilmCaptionFontData::fsBold);
    F.setItalic(Font.Style & TFilmCaptionFontData::fsItalic);
    F.setUnderline(Font.Style & TFilmCaptionFontData::fsUnderline);
    F.setStrikeOut(Font.Style & TFilmCaptionFontData::fsStrikeOut);
    return F;
}

QColor MakeQColor(uint32_t Color) {
    return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

int QtFlags(uint32_t Flags) {
    using namespace TextFlags;
    int Q = Qt::AlignTop;
    Q |= (Flags & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    if (Flags & DT_WORDBREAK)
        Q |= Qt::TextWordWrap;
    if (Flags & DT_EXPANDTABS)
        Q |= Qt::TextExpandTabs;
    if (!(Flags & DT_NOPREFIX))
        Q |= Qt::TextShowMnemonic;
    return Q;
}

// Subtitle text keeps CR for line breaks; Qt breaks lines at LF.
QString QtText(QString Text) {
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(u'\r', u'\n');
    return Text;
}

} // namespace

// ---------------------------------------------------------------- bounded layout

namespace {

// What Width x Height holds at most: lines of the font, characters of a quarter of the
// average width (narrow letters) per line.
struct TFitBox {
    int Width, Lines;
    qsizetype Budget, PerLine;
    TFitBox(const QFontMetrics& M, int W, int H) {
        Width = std::max(W, 16);
        Lines = std::max(1, std::max(H, 16) / std::max(1, M.lineSpacing()));
        const qsizetype Narrow = std::max(1, M.averageCharWidth() / 4);
        Budget = qsizetype(Lines) * (Width / Narrow + 2);
        // Pieces of runs that fit however wide their letters are.
        PerLine = std::max<qsizetype>(1, Width / std::max(1, M.maxWidth()));
    }
};

const QString Ellipsis = QStringLiteral("\u2026");

} // namespace

QString FitCaptionText(const QString& Text, const TFilmCaptionFontData& Font, int Width, int Height) {
    if (Text.size() <= FitTextLength)
        return Text;
    const QFont F = MakeQFont(Font);
    const QFontMetrics M(F);
    const TFitBox Box(M, Width, Height);
    bool Cut = Text.size() > Box.Budget;
    const QString Work = QtText(Text.left(Box.Budget));
    QStringList Out;
    QTextOption Option;
    Option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& Paragraph : Work.split(u'\n')) {
        if (Out.size() >= Box.Lines) {
            Cut = true;
            break;
        }
        if (Paragraph.isEmpty()) {
            Out << QString();
            continue;
        }
        QTextLayout Layout(Paragraph, F);
        Layout.setTextOption(Option);
        Layout.beginLayout();
        for (QTextLine Line = Layout.createLine(); Line.isValid(); Line = Layout.createLine()) {
            if (Out.size() >= Box.Lines) {
                Cut = true;
                break;
            }
            Line.setLineWidth(Box.Width);
            QString Piece = Paragraph.mid(Line.textStart(), Line.textLength());
            while (!Piece.isEmpty() && Piece.back().isSpace())
                Piece.chop(1);
            Out << Piece;
        }
        Layout.endLayout();
    }
    if (Cut && !Out.isEmpty())
        Out.last() = M.elidedText(Out.last() + Ellipsis, Qt::ElideRight, Box.Width);
    return Out.join(u'\n');
}

std::vector<TCaptionLine> FitCaptionLines(const std::vector<TCaptionLine>& Lines, const TFilmCaptionFontData& Font,
                                          int Width, int Height) {
    qsizetype Total = 0;
    for (const TCaptionLine& Line : Lines)
        for (const TCaptionRun& Run : Line)
            Total += Run.Text.size();
    if (Total <= FitTextLength)
        return Lines;
    const QFontMetrics M(MakeQFont(Font));
    const TFitBox Box(M, Width, Height);
    std::vector<TCaptionLine> Out;
    bool Cut = false;
    for (const TCaptionLine& Line : Lines) {
        if (qsizetype(Out.size()) >= Box.Lines) {
            Cut = true;
            break;
        }
        Out.emplace_back();
        qsizetype Used = 0;
        for (const TCaptionRun& Run : Line) {
            for (qsizetype At = 0; At < Run.Text.size() && !Cut;) {
                if (Used == Box.PerLine) {
                    if (qsizetype(Out.size()) >= Box.Lines) {
                        Cut = true;
                        break;
                    }
                    Out.emplace_back();
                    Used = 0;
                }
                const qsizetype N = std::min(Run.Text.size() - At, Box.PerLine - Used);
                TCaptionRun Piece = Run;
                Piece.Text = Run.Text.mid(At, N);
                Out.back().push_back(std::move(Piece));
                Used += N;
                At += N;
            }
            if (Cut)
                break;
        }
        if (Cut)
            break;
    }
    if (Cut && !Out.empty() && !Out.back().empty()) {
        QString& Last = Out.back().back().Text;
        Last.chop(std::min<qsizetype>(Last.size(), 1));
        Last += Ellipsis;
    }
    return Out;
}

// ---------------------------------------------------------------- TMyDIB drawing

void TMyDIB::SetSize(int W, int H, int BitCount) {
    FImage = std::make_shared<QImage>(std::max(W, 0), std::max(H, 0),
                                      BitCount == 16 ? QImage::Format_RGB555 : QImage::Format_RGB32);
    FImage->fill(Qt::black);
    FWidth = FImage->width();
    FHeight = FImage->height();
    FBitCount = BitCount;
}

QImage& TMyDIB::Canvas() {
    if (!FImage)
        SetSize(FWidth, FHeight, FBitCount);
    else if (FImage.use_count() > 1)
        FImage = std::make_shared<QImage>(FImage->copy());
    return *FImage;
}

void TMyDIB::SetCanvasFont(const TFilmCaptionFontData* Font) {
    if (Font) {
        FCanvasFont = *Font;
    } else {
        // The canvas default: white, 24, Arial, the style left as it was.
        FCanvasFont.Color = 0x00FFFFFF;
        FCanvasFont.Size = 24;
        FCanvasFont.Name = QStringLiteral("Arial");
        if (!FCanvasFontSet)
            FCanvasFont.Style = 0;
    }
    FCanvasFontSet = true;
}

void TMyDIB::DrawTextInRect(TRgnRect& Rect, uint32_t Flags, QString Text) {
    if ((Flags & TextFlags::DT_CALCRECT) && (Text.isEmpty() || Text == QStringLiteral("&")))
        Text += u' ';
    const QFont Font = MakeQFont(FCanvasFont);
    const QRect Box(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
    // Never more text than the box (or the screen it is measured for) shows.
    Text = FitCaptionText(Text, FCanvasFont, Box.width(),
                          std::max(Box.height(), FScreenHeight > 0 ? FScreenHeight : Box.height()));
    if (Flags & TextFlags::DT_CALCRECT) {
        const QFontMetrics Metrics(Font);
        const QRect Bound = Metrics.boundingRect(Box, QtFlags(Flags), QtText(Text));
        Rect.Right = Rect.Left + Bound.width();
        Rect.Bottom = Rect.Top + Bound.height();
        return;
    }
    QImage& Image = Canvas();
    QPainter Painter(&Image);
    Painter.setFont(Font);
    Painter.setPen(MakeQColor(FCanvasFont.Color));
    Painter.drawText(Box, QtFlags(Flags), QtText(Text));
}

void TMyDIB::SizeToText(const QString& Text) {
    if (Text.isEmpty()) {
        SetSize(16, 16, FBitCount);
        return;
    }
    if (FScreenWidth <= 0 || FScreenHeight <= 0)
        ScreenSize(FScreenWidth, FScreenHeight);
    TRgnRect R{0, 0, FScreenWidth, FScreenHeight};
    using namespace TextFlags;
    DrawTextInRect(R, DT_WORDBREAK | DT_EXPANDTABS | DT_CALCRECT, Text);
    SetSize(R.Right, R.Bottom, FBitCount);
}

void TMyDIB::DrawCaption(const QString& Text) {
    using namespace TextFlags;
    QImage& Image = Canvas();
    Image.fill(Qt::black);
    const uint32_t Flags = DT_WORDBREAK | DT_EXPANDTABS | DT_CENTER;
    TRgnRect R2{0, 0, FWidth, FHeight};
    TRgnRect R = R2;
    DrawTextInRect(R, Flags | DT_CALCRECT, Text);
    if (R.Bottom > FHeight && FScreenWidth > FWidth) {
        // Laid out again in the bitmap's own width, the widest line may no longer fit and
        // break once more, and the text would be cut at the top and the bottom. It is
        // then drawn in the width SizeToText measured it in, centred on the bitmap.
        const int Extra = FScreenWidth - FWidth;
        TRgnRect Wide{-Extra / 2, 0, FWidth + Extra - Extra / 2, FHeight};
        DrawTextInRect(Wide, Flags, Text);
        return;
    }
    const int Down = (FHeight - R.Bottom) / 2;
    R2.Top += Down;
    R2.Bottom += Down;
    DrawTextInRect(R2, Flags, Text);
}

// ---------------------------------------------------------------- blur and shape

namespace {

// The rows of the 5-5-5 bitmap the blur reads.
struct TSource555 {
    const uint8_t* Bits;
    qsizetype Stride;
    const uint16_t* Row(int Y) const { return reinterpret_cast<const uint16_t*>(Bits + Y * Stride); }
};


// floor(S / D) for every S up to 31 * D as (S * M) >> 16, when such an M exists.
uint32_t DivisionMultiplier(int D) {
    const uint32_t M = (65536 + uint32_t(D) - 1) / uint32_t(D);
    return M < 65536 && 31u * uint32_t(D) * (M * uint32_t(D) - 65536) < 65536 ? M : 0;
}

// A pixel's three 5-bit channels packed 10 bits apart (red at bit 20, green at 10, blue
// at 0): sums of up to 33 pixels stay inside their fields, so one 32-bit addition adds
// all three channels.
inline uint32_t Packed(uint16_t P) {
    return (uint32_t(P & 0x7C00) << 10) | (uint32_t(P & 0x03E0) << 5) | uint32_t(P & 0x001F);
}

void PackRow(const uint16_t* __restrict In, int W, uint32_t* __restrict Out) {
    int X = 0;
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128();
    const __m128i MR = _mm_set1_epi32(0x7C00), MG = _mm_set1_epi32(0x03E0), MB = _mm_set1_epi32(0x001F);
    for (; X + 8 <= W; X += 8) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + X));
        for (int Half = 0; Half < 2; ++Half) {
            const __m128i P = Half ? _mm_unpackhi_epi16(V, Zero) : _mm_unpacklo_epi16(V, Zero);
            const __m128i Q = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(P, MR), 10),
                                                         _mm_slli_epi32(_mm_and_si128(P, MG), 5)),
                                           _mm_and_si128(P, MB));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + X + 4 * Half), Q);
        }
    }
#endif
    for (; X < W; ++X)
        Out[X] = Packed(In[X]);
}


// Out := the sum of the packed rows P[0..Count) over [X0, X1).
void AddRows(const uint32_t* const* P, int Count, int X0, int X1, uint32_t* __restrict Out) {
    const uint32_t* __restrict A = P[0];
    const uint32_t* __restrict B = Count > 1 ? P[1] : nullptr;
    const uint32_t* __restrict C = Count > 2 ? P[2] : nullptr;
    if (Count == 1)
        std::memcpy(Out + X0, A + X0, size_t(X1 - X0) * sizeof(uint32_t));
    else if (Count == 2)
        for (int X = X0; X < X1; ++X)
            Out[X] = A[X] + B[X];
    else
        for (int X = X0; X < X1; ++X)
            Out[X] = A[X] + B[X] + C[X];
}

inline uint16_t Mean(uint32_t Sum, int Count) {
    const uint32_t R = (Sum >> 20) / uint32_t(Count), G = ((Sum >> 10) & 1023) / uint32_t(Count),
                   B = (Sum & 1023) / uint32_t(Count);
    return uint16_t((R << 10) | (G << 5) | B);
}

// Out[X] for X in [X0, X1): the mean of the column sums V[X - 1 .. X + 1], floor(S / D)
// taken as the high half of S * M, packed as 5-5-5.
void RowMeans(const uint32_t* __restrict V, int X0, int X1, uint16_t M, int Count, uint16_t* __restrict Out) {
    int X = X0;
#if defined(__SSE2__)
    const __m128i Mul = _mm_set1_epi16(short(M));
    const __m128i Ten = _mm_set1_epi32(1023);
    const __m128i Zero = _mm_setzero_si128();
    for (; X + 8 <= X1; X += 8) {
        auto Sum = [&](int At) {
            const auto* P = reinterpret_cast<const __m128i*>(V + At);
            return _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(V + At - 1)),
                                               _mm_loadu_si128(P)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(V + At + 1)));
        };
        const __m128i S0 = Sum(X), S1 = Sum(X + 4);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(S0, S1), Zero)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + X), Zero);
            continue;
        }
        // Fields up to 1023 fit 16-bit lanes: the signed pack keeps them.
        const __m128i R = _mm_packs_epi32(_mm_srli_epi32(S0, 20), _mm_srli_epi32(S1, 20));
        const __m128i G = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(S0, 10), Ten),
                                          _mm_and_si128(_mm_srli_epi32(S1, 10), Ten));
        const __m128i B = _mm_packs_epi32(_mm_and_si128(S0, Ten), _mm_and_si128(S1, Ten));
        const __m128i Q = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(R, Mul), 10),
                                                    _mm_slli_epi16(_mm_mulhi_epu16(G, Mul), 5)),
                                       _mm_mulhi_epu16(B, Mul));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + X), Q);
    }
#endif
    for (; X < X1; ++X)
        Out[X] = Mean(V[X - 1] + V[X] + V[X + 1], Count);
}

// Writes the runs of one row, from masks of the lit pixels of blocks and from single
// pixels, as rectangles (x0, Y, x1, Y + 1).
struct TRunWriter {
    int Y;
    TRgnRect* Out;
    bool Inside = false; // within a run, which began at Start
    int Start = 0;

    // Lit: bit I for pixel X + I of a block of Bits pixels. Runs start and end where
    // neighbouring bits differ, a start and an end in turn.
    void Block(uint64_t Lit, int Bits, int X) {
        const uint64_t All = Bits == 64 ? ~uint64_t(0) : (uint64_t(1) << Bits) - 1;
        uint64_t Changes = (Lit ^ ((Lit << 1) | (Inside ? 1u : 0u))) & All;
        if (Inside && Changes) {
            *Out++ = {Start, Y, X + __builtin_ctzll(Changes), Y + 1};
            Changes &= Changes - 1;
            Inside = false;
        }
        while (Changes) {
            const int Begin = X + __builtin_ctzll(Changes);
            Changes &= Changes - 1;
            if (!Changes) {
                Start = Begin;
                Inside = true;
                return;
            }
            *Out++ = {Begin, Y, X + __builtin_ctzll(Changes), Y + 1};
            Changes &= Changes - 1;
        }
    }
    // The pixels [X, X1) one by one, and the end of the row at X1; gives the end.
    TRgnRect* Rest(const uint16_t* Row, int X, int X1) {
        for (; X < X1; ++X) {
            const bool Lit = Row[X] != 0;
            if (Lit != Inside) {
                if (Lit)
                    Start = X;
                else
                    *Out++ = {Start, Y, X, Y + 1};
                Inside = Lit;
            }
        }
        if (Inside)
            *Out++ = {Start, Y, X1, Y + 1};
        return Out;
    }
};

// The runs of non-zero values of Row[X0, X1) as rectangles of row Y, written from Out on
// (which has room for a run per two pixels, and one more); gives the end.
TRgnRect* RowRuns(const uint16_t* Row, int X0, int X1, int Y, TRgnRect* Out) {
    TRunWriter Runs{Y, Out};
    int X = X0;
#if defined(__SSE2__)
    // Sixteen pixels at a time as a bit mask of the lit ones.
    const __m128i Zero = _mm_setzero_si128();
    for (; X + 16 <= X1; X += 16) {
        const __m128i A = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + X)), Zero);
        const __m128i B = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + X + 8)), Zero);
        Runs.Block(~uint32_t(_mm_movemask_epi8(_mm_packs_epi16(A, B))) & 0xFFFF, 16, X);
    }
#endif
    return Runs.Rest(Row, X, X1);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same four steps 16 or 32 pixels at a time, for processors with AVX2 (chosen at
// run time); the few pixels left over go through the versions above.
#define ZORVI_AVX2 __attribute__((target("avx2")))

ZORVI_AVX2 void PackRowAvx2(const uint16_t* __restrict In, int W, uint32_t* __restrict Out) {
    int X = 0;
    const __m256i MR = _mm256_set1_epi32(0x7C00), MG = _mm256_set1_epi32(0x03E0), MB = _mm256_set1_epi32(0x001F);
    for (; X + 8 <= W; X += 8) {
        const __m256i P = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(In + X)));
        const __m256i Q = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(P, MR), 10),
                                                          _mm256_slli_epi32(_mm256_and_si256(P, MG), 5)),
                                          _mm256_and_si256(P, MB));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + X), Q);
    }
    for (; X < W; ++X)
        Out[X] = Packed(In[X]);
}

ZORVI_AVX2 void AddRowsAvx2(const uint32_t* const* P, int Count, int X0, int X1, uint32_t* __restrict Out) {
    const uint32_t* __restrict A = P[0];
    const uint32_t* __restrict B = Count > 1 ? P[1] : nullptr;
    const uint32_t* __restrict C = Count > 2 ? P[2] : nullptr;
    if (Count == 1)
        std::memcpy(Out + X0, A + X0, size_t(X1 - X0) * sizeof(uint32_t));
    else if (Count == 2)
        for (int X = X0; X < X1; ++X)
            Out[X] = A[X] + B[X];
    else
        for (int X = X0; X < X1; ++X)
            Out[X] = A[X] + B[X] + C[X];
}

ZORVI_AVX2 inline __m256i Load(const uint32_t* P) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
}
ZORVI_AVX2 inline __m256i Pack(__m256i A, __m256i B) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(A, B), 0xD8);
}

ZORVI_AVX2 void RowMeansAvx2(const uint32_t* __restrict V, int X0, int X1, uint16_t M, int Count,
                             uint16_t* __restrict Out) {
    int X = X0;
    const __m256i Mul = _mm256_set1_epi16(short(M));
    const __m256i Ten = _mm256_set1_epi32(1023);
    const __m256i Zero = _mm256_setzero_si256();
    for (; X + 16 <= X1; X += 16) {
        const __m256i S0 = _mm256_add_epi32(_mm256_add_epi32(Load(V + X - 1), Load(V + X)), Load(V + X + 1));
        const __m256i S1 = _mm256_add_epi32(_mm256_add_epi32(Load(V + X + 7), Load(V + X + 8)), Load(V + X + 9));
        if (_mm256_testz_si256(_mm256_or_si256(S0, S1), _mm256_or_si256(S0, S1))) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + X), Zero);
            continue;
        }
        // Fields up to 1023 fit 16-bit lanes; the pack works per 128-bit half, the
        // permutation puts the pixels back in order.
        const __m256i R = Pack(_mm256_srli_epi32(S0, 20), _mm256_srli_epi32(S1, 20));
        const __m256i G = Pack(_mm256_and_si256(_mm256_srli_epi32(S0, 10), Ten),
                               _mm256_and_si256(_mm256_srli_epi32(S1, 10), Ten));
        const __m256i B = Pack(_mm256_and_si256(S0, Ten), _mm256_and_si256(S1, Ten));
        const __m256i Q = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epu16(R, Mul), 10),
                                                          _mm256_slli_epi16(_mm256_mulhi_epu16(G, Mul), 5)),
                                          _mm256_mulhi_epu16(B, Mul));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + X), Q);
    }
    RowMeans(V, X, X1, M, Count, Out);
}

ZORVI_AVX2 TRgnRect* RowRunsAvx2(const uint16_t* Row, int X0, int X1, int Y, TRgnRect* Out) {
    TRunWriter Runs{Y, Out};
    int X = X0;
    const __m256i Zero = _mm256_setzero_si256();
    for (; X + 32 <= X1; X += 32) {
        const __m256i A = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + X)), Zero);
        const __m256i B = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + X + 16)), Zero);
        const uint32_t Black =
            uint32_t(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(A, B), 0xD8)));
        Runs.Block(~Black, 32, X);
    }
    return Runs.Rest(Row, X, X1);
}

// For glyphs of one value (BlurPlane): V[X0, X1) := the byte sums of the rows P[0..Count);
// gives where it stopped (the rest is left to the caller).
ZORVI_AVX2 int PlaneSumsAvx2(const uint8_t* const* P, int Count, int X0, int X1, uint8_t* __restrict V) {
    int X = X0;
    for (; X + 32 <= X1; X += 32) {
        __m256i Sum = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P[0] + X));
        for (int K = 1; K < Count; ++K)
            Sum = _mm256_add_epi8(Sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P[K] + X)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(V + X), Sum);
    }
    return X;
}

// Line[X0, X1) := the means of three neighbouring column sums, (S * M) >> 16, spread into
// the lit channels; gives where it stopped.
ZORVI_AVX2 int PlaneMeansAvx2(const uint8_t* V, int X0, int X1, uint16_t M, uint16_t Channels, uint16_t* Line) {
    const __m256i Mul = _mm256_set1_epi16(int16_t(M)), Spread = _mm256_set1_epi16(0x0421),
                  Keep = _mm256_set1_epi16(int16_t(Channels));
    int X = X0;
    for (; X + 16 <= X1; X += 16) {
        const __m256i A = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(V + X - 1)));
        const __m256i B = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(V + X)));
        const __m256i C = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(V + X + 1)));
        const __m256i Mean = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(A, B), C), Mul);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Line + X),
                            _mm256_and_si256(_mm256_mullo_epi16(Mean, Spread), Keep));
    }
    return X;
}
#undef ZORVI_AVX2

// Set while static objects are made: the processor's features are read first.
bool HasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
bool HasAvx2 = false;
#endif

// The lit span [First, Last) of a packed row; First == Last for a black row.
void LitSpan(const uint32_t* Row, int W, int& First, int& Last) {
    int A = 0, B = W;
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128();
    auto Black4 = [&](int At) {
        return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + At)), Zero)) ==
               0xFFFF;
    };
    while (A + 4 <= W && Black4(A))
        A += 4;
#endif
    while (A < W && Row[A] == 0)
        ++A;
    if (A == W) {
        First = Last = 0;
        return;
    }
#if defined(__SSE2__)
    while (B - 4 >= A && Black4(B - 4))
        B -= 4;
#endif
    while (Row[B - 1] == 0)
        --B;
    First = A;
    Last = B;
}

// The runs of a rendering, gathered in a buffer of the thread's own (which has room for
// every row without checks on the way) and handed over in one vector of their exact size.
thread_local std::vector<TRgnRect> RunBuffer;

class TRunSink {
public:
    explicit TRunSink(std::vector<TRgnRect>* Out) : FOut(Out) {}
    ~TRunSink() {
        if (FOut)
            FOut->assign(RunBuffer.begin(), RunBuffer.begin() + qsizetype(FUsed));
    }
    TRunSink(const TRunSink&) = delete;
    TRunSink& operator=(const TRunSink&) = delete;
    explicit operator bool() const { return FOut != nullptr; }
    void Add(const uint16_t* Line, int X0, int X1, int Y) {
        const size_t Room = size_t(std::max(0, X1 - X0)) / 2 + 1; // a run takes a lit pixel and a gap
        if (RunBuffer.size() < FUsed + Room)
            RunBuffer.resize(std::max(RunBuffer.size() * 2, FUsed + Room));
        TRgnRect* At = RunBuffer.data() + FUsed;
#if defined(__x86_64__) && defined(__GNUC__)
        if (HasAvx2)
            At = RowRunsAvx2(Line, X0, X1, Y, At);
        else
#endif
            At = RowRuns(Line, X0, X1, Y, At);
        FUsed = size_t(At - RunBuffer.data());
    }

private:
    std::vector<TRgnRect>* FOut;
    size_t FUsed = 0;
};

// The 3 x 3 mean (fewer pixels at the edges) of Source into Out, a black 5-5-5 image of
// the same size, and the runs of non-black pixels of the result, in one pass over the
// rows. Every source row is packed once; rows whose neighbourhood holds no lit pixel
// stay black and are skipped, and within a row only the columns around the lit pixels
// of its neighbourhood are computed. The sums are separable: the rows added column by
// column, then three neighbouring columns.
template <typename TSource>
void Blur3x3(const TSource& Source, int W, int H, QImage& Out, std::vector<TRgnRect>* Runs) {
    if (W <= 0 || H <= 0)
        return;
    TRunSink Sink(Runs);
    const size_t Stride = size_t(W) + 2; // a slot of zeros either side
    // Three packed source rows (a ring: row J in slot J % 3), then the column sums.
    std::vector<uint32_t> Buffer(Stride * 4, 0);
    uint32_t* Slots[3] = {Buffer.data() + 1, Buffer.data() + Stride + 1, Buffer.data() + 2 * Stride + 1};
    uint32_t* V = Buffer.data() + 3 * Stride + 1;
    int First[3] = {}, Last[3] = {};
    int Packed = -1; // rows up to this one are in the ring
    auto* OutBits = Out.bits();
    const qsizetype OutStride = Out.bytesPerLine();
    for (int Y = 0; Y < H; ++Y) {
        const int Y0 = std::max(0, Y - 1), Y1 = std::min(H - 1, Y + 1);
        int S0 = W, S1 = 0;
        const uint32_t* Lit[3];
        int LitRows = 0;
        for (int J = Y0; J <= Y1; ++J) {
            const int Slot = J % 3;
            if (J > Packed) {
#if defined(__x86_64__) && defined(__GNUC__)
                if (HasAvx2)
                    PackRowAvx2(Source.Row(J), W, Slots[Slot]);
                else
#endif
                    PackRow(Source.Row(J), W, Slots[Slot]);
                LitSpan(Slots[Slot], W, First[Slot], Last[Slot]);
                Packed = J;
            }
            if (First[Slot] < Last[Slot]) {
                S0 = std::min(S0, First[Slot]);
                S1 = std::max(S1, Last[Slot]);
                Lit[LitRows++] = Slots[Slot];
            }
        }
        if (LitRows == 0)
            continue;
        // Output columns [O0, O1); their sums need the column sums of [V0, V1). The
        // slots just outside are zeros: black in every row, or outside the bitmap.
        const int O0 = std::max(0, S0 - 1), O1 = std::min(W, S1 + 1);
        const int V0 = std::max(0, O0 - 1), V1 = std::min(W, O1 + 1);
#if defined(__x86_64__) && defined(__GNUC__)
        if (HasAvx2)
            AddRowsAvx2(Lit, LitRows, V0, V1, V);
        else
#endif
            AddRows(Lit, LitRows, V0, V1, V);
        V[V0 - 1] = 0;
        V[V1] = 0;
        const int Rows = Y1 - Y0 + 1;
        auto* Line = reinterpret_cast<uint16_t*>(OutBits + Y * OutStride);
        auto Edge = [&](int X) {
            const int Count = Rows * (std::min(W - 1, X + 1) - std::max(0, X - 1) + 1);
            return Mean(V[X - 1] + V[X] + V[X + 1], Count);
        };
        // Interior columns share one divisor; the first and last column of the bitmap
        // have fewer neighbours.
        const int I0 = std::max(O0, 1), I1 = std::min(O1, W - 1);
        if (I0 < I1) {
            if (const uint32_t M = DivisionMultiplier(Rows * 3))
#if defined(__x86_64__) && defined(__GNUC__)
                if (HasAvx2)
                    RowMeansAvx2(V, I0, I1, uint16_t(M), Rows * 3, Line);
                else
#endif
                    RowMeans(V, I0, I1, uint16_t(M), Rows * 3, Line);
            else
                for (int X = I0; X < I1; ++X)
                    Line[X] = Edge(X);
        }
        if (O0 == 0)
            Line[0] = Edge(0);
        if (O1 == W && W > 1)
            Line[W - 1] = Edge(W - 1);
        if (Sink)
            Sink.Add(Line, O0, O1, Y);
    }
}

// Blur3x3 for glyphs whose lit channels hold one value (Values: that value cut to five
// bits, W per row; First/Last: each row's lit span, or wider): three rows add up in bytes
// (at most 93), three columns in 16-bit lanes; the means go out into the lit channels
// (Channels, 5-5-5 bits).
void BlurPlane(const uint8_t* Values, const int32_t* First, const int32_t* Last, int W, int H, uint16_t Channels,
               QImage& Out, std::vector<TRgnRect>* Runs) {
    if (W <= 0 || H <= 0)
        return;
    TRunSink Sink(Runs);
    // Column sums, with a slot either side that is set to zero for each row (a buffer of
    // the thread's own: every sum read is written first).
    thread_local std::vector<uint8_t> Buffer;
    if (Buffer.size() < size_t(W) + 32)
        Buffer.resize(size_t(W) + 32);
    uint8_t* V = Buffer.data() + 1;
    auto* OutBits = Out.bits();
    const qsizetype OutStride = Out.bytesPerLine();
    for (int Y = 0; Y < H; ++Y) {
        const int Y0 = std::max(0, Y - 1), Y1 = std::min(H - 1, Y + 1);
        int S0 = W, S1 = 0;
        const uint8_t* Lit[3];
        int LitRows = 0;
        for (int J = Y0; J <= Y1; ++J)
            if (First[J] < Last[J]) {
                S0 = std::min(S0, int(First[J]));
                S1 = std::max(S1, int(Last[J]));
                Lit[LitRows++] = Values + size_t(J) * size_t(W);
            }
        if (LitRows == 0)
            continue;
        const int O0 = std::max(0, S0 - 1), O1 = std::min(W, S1 + 1);
        const int V0 = std::max(0, O0 - 1), V1 = std::min(W, O1 + 1);
        int X = V0;
#if defined(__x86_64__) && defined(__GNUC__)
        if (HasAvx2)
            X = PlaneSumsAvx2(Lit, LitRows, X, V1, V);
#endif
#if defined(__SSE2__)
        for (; X + 16 <= V1; X += 16) {
            __m128i Sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Lit[0] + X));
            for (int K = 1; K < LitRows; ++K)
                Sum = _mm_add_epi8(Sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(Lit[K] + X)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(V + X), Sum);
        }
#endif
        for (; X < V1; ++X) {
            uint32_t Sum = 0;
            for (int K = 0; K < LitRows; ++K)
                Sum += Lit[K][X];
            V[X] = uint8_t(Sum);
        }
        V[V0 - 1] = 0;
        V[V1] = 0;
        const int Rows = Y1 - Y0 + 1;
        auto* Line = reinterpret_cast<uint16_t*>(OutBits + Y * OutStride);
        auto Put = [&](uint32_t M) { return uint16_t((M * 0x0421u) & Channels); };
        auto Edge = [&](int C) {
            const int Count = Rows * (std::min(W - 1, C + 1) - std::max(0, C - 1) + 1);
            return Put(uint32_t(V[C - 1] + V[C] + V[C + 1]) / uint32_t(Count));
        };
        const int I0 = std::max(O0, 1), I1 = std::min(O1, W - 1);
        if (I0 < I1) {
            const uint32_t M = DivisionMultiplier(Rows * 3);
            X = I0;
#if defined(__x86_64__) && defined(__GNUC__)
            if (M && HasAvx2)
                X = PlaneMeansAvx2(V, X, I1, uint16_t(M), Channels, Line);
#endif
#if defined(__SSE2__)
            if (M) {
                const __m128i Zero = _mm_setzero_si128(), Mul = _mm_set1_epi16(int16_t(uint16_t(M))),
                              Spread = _mm_set1_epi16(0x0421), Keep = _mm_set1_epi16(int16_t(Channels));
                for (; X + 16 <= I1; X += 16) {
                    const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(V + X - 1));
                    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(V + X));
                    const __m128i C = _mm_loadu_si128(reinterpret_cast<const __m128i*>(V + X + 1));
                    const __m128i Lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(A, Zero), _mm_unpacklo_epi8(B, Zero)),
                                                     _mm_unpacklo_epi8(C, Zero));
                    const __m128i Hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(A, Zero), _mm_unpackhi_epi8(B, Zero)),
                                                     _mm_unpackhi_epi8(C, Zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(Line + X),
                                     _mm_and_si128(_mm_mullo_epi16(_mm_mulhi_epu16(Lo, Mul), Spread), Keep));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(Line + X + 8),
                                     _mm_and_si128(_mm_mullo_epi16(_mm_mulhi_epu16(Hi, Mul), Spread), Keep));
                }
            }
#endif
            for (; X < I1; ++X) {
                const uint32_t Sum = uint32_t(V[X - 1] + V[X] + V[X + 1]);
                Line[X] = Put(M ? (Sum * M) >> 16 : Sum / uint32_t(Rows * 3));
            }
        }
        if (O0 == 0)
            Line[0] = Edge(0);
        if (O1 == W && W > 1)
            Line[W - 1] = Edge(W - 1);
        if (Sink)
            Sink.Add(Line, O0, O1, Y);
    }
}

void BlurGeneric(QImage& Image, int Radius) {
    const int W = Image.width(), H = Image.height();
    std::vector<uint32_t> Row(size_t(W) * H * 3);
    for (int Y = 0; Y < H; ++Y) {
        const auto* Line = reinterpret_cast<const uint16_t*>(Image.constScanLine(Y));
        for (int X = 0; X < W; ++X) {
            uint32_t R = 0, G = 0, B = 0;
            for (int I = std::max(0, X - Radius); I <= std::min(W - 1, X + Radius); ++I) {
                const uint16_t P = Line[I];
                R += (P >> 10) & 31;
                G += (P >> 5) & 31;
                B += P & 31;
            }
            uint32_t* Out = &Row[(size_t(Y) * W + X) * 3];
            Out[0] = R;
            Out[1] = G;
            Out[2] = B;
        }
    }
    for (int Y = 0; Y < H; ++Y) {
        const int Y0 = std::max(0, Y - Radius), Y1 = std::min(H - 1, Y + Radius);
        auto* Line = reinterpret_cast<uint16_t*>(Image.scanLine(Y));
        for (int X = 0; X < W; ++X) {
            const int Count = (Y1 - Y0 + 1) * (std::min(W - 1, X + Radius) - std::max(0, X - Radius) + 1);
            uint32_t R = 0, G = 0, B = 0;
            for (int J = Y0; J <= Y1; ++J) {
                const uint32_t* In = &Row[(size_t(J) * W + X) * 3];
                R += In[0];
                G += In[1];
                B += In[2];
            }
            Line[X] = uint16_t(((R / Count) << 10) | ((G / Count) << 5) | (B / Count));
        }
    }
}

} // namespace

void TMyDIB::Blur(int Radius) {
    if (!FImage || FWidth == 0 || FHeight == 0 || Radius <= 0)
        return;
    QImage& Image = Canvas();
    if (Image.format() != QImage::Format_RGB555)
        Image.convertTo(QImage::Format_RGB555);
    if (Radius != 1) {
        BlurGeneric(Image, Radius);
        return;
    }
    const QImage Source = Image.copy();
    Image.fill(0);
    Blur3x3(TSource555{Source.constBits(), Source.bytesPerLine()}, FWidth, FHeight, Image, nullptr);
}

std::vector<TRgnRect> BitmapToRegion(const TMyDIB* Bitmap) {
    std::vector<TRgnRect> Rects;
    if (!Bitmap || !Bitmap->Image() || Bitmap->Width() == 0 || Bitmap->Height() == 0)
        return Rects;
    QImage Image = *Bitmap->Image();
    if (Image.format() != QImage::Format_RGB555)
        Image = Image.convertToFormat(QImage::Format_RGB555);
    const int W = Image.width();
    for (int Y = 0; Y < Image.height(); ++Y) {
        const auto* Line = reinterpret_cast<const uint16_t*>(Image.constScanLine(Y));
        int X = 0;
        while (X < W) {
            while (X < W && (Line[X] & 0x7FFF) == 0)
                ++X;
            if (X >= W)
                break;
            const int X0 = X;
            while (X < W && (Line[X] & 0x7FFF) != 0)
                ++X;
            Rects.push_back({X0, Y, X, Y + 1});
        }
    }
    return Rects;
}

// ---------------------------------------------------------------- drawn captions

namespace {

// Glyphs in a colour whose lit channels are equal (white, yellow, cyan...): every pixel's
// lit channels hold one value, kept once per pixel, with the rows' lit spans.
struct TGlyphPlane {
    int Width = 0, Height = 0;
    uint16_t Channels = 0; // the 5-5-5 bits of the lit channels
    std::vector<uint8_t> Values; // cut to five bits, Width per row, then 16 bytes of slack
    std::vector<int32_t> First, Last; // per row: no lit pixel outside [First, Last)
    bool IsNull() const { return Values.empty(); }
};

// The glyphs of one text drawn on black, before the blur: kept per text, font and screen
// size, so that a text drawn again (a new entry with the same text, the same entry after
// its regions were dropped) is only blurred and shaped again. Text without codes is
// drawn by DrawTextInRect exactly as always; styled runs are laid out with their own
// fonts and colours.
struct TDrawnCaption {
    QString Text;
    TFilmCaptionFontData Font;
    int ScreenWidth = 0, ScreenHeight = 0;
    bool FromRuns = false; // Text names lines of runs given as they are
    QImage Glyphs;      // 5-5-5; null when nothing is drawn or Plane holds the drawing
    TGlyphPlane Plane;  // the drawing when its lit channels hold one value
    size_t Runs = 0;    // row runs of its last rendering, to size the next one
    bool IsNull() const { return Glyphs.isNull() && Plane.IsNull(); }
    qsizetype Bytes() const { return Glyphs.sizeInBytes() + qsizetype(Plane.Values.size() + 8 * Plane.First.size()); }
};

// Every thread keeps its own: images are shared copy-on-write between threads safely, but
// the fonts that drew them belong to the thread.
thread_local std::vector<std::unique_ptr<TDrawnCaption>> DrawnCache;
constexpr size_t CacheEntries = 32;
constexpr qsizetype CacheBytes = 8 << 20;

bool IsPlain(const std::vector<TCaptionLine>& Lines, const QString& Text) {
    for (const TCaptionLine& Line : Lines)
        for (const TCaptionRun& Run : Line)
            if (Run.Italic || Run.Bold || Run.Underline || Run.HasColor || !Run.FontName.isEmpty() ||
                Run.FontSize > 0)
                return false;
    return CaptionPlainText(Lines) == QtText(Text);
}

// A run's text as drawn: "&x" underlines x, "&&" is "&" (as DrawTextInRect does), a
// tab stays a tab.
QString DrawingText(const QString& Text, QList<QTextLayout::FormatRange>* Underlines) {
    QString Out;
    Out.reserve(Text.size());
    for (qsizetype I = 0; I < Text.size(); ++I) {
        QChar C = Text[I];
        if (C == u'&') {
            if (++I >= Text.size())
                break;
            C = Text[I];
            if (C != u'&' && Underlines) {
                QTextLayout::FormatRange Range;
                Range.start = int(Out.size());
                Range.length = 1;
                Range.format.setFontUnderline(true);
                Underlines->append(Range);
            }
        }
        if (C == u'\r' || C == u'\n')
            C = u' ';
        Out += C;
    }
    return Out;
}

// The run's font: the caption font with the run's additions.
QFont RunFont(const QFont& Base, const TCaptionRun& Run) {
    QFont F = Base;
    if (Run.Italic)
        F.setItalic(true);
    if (Run.Bold)
        F.setBold(true);
    if (Run.Underline)
        F.setUnderline(true);
    if (!Run.FontName.isEmpty())
        F.setFamilies({Run.FontName});
    if (Run.FontSize > 0)
        F.setPixelSize(std::max(1, (Run.FontSize * 96 + 36) / 72));
    return F;
}

uint16_t To555(uint32_t P) {
    return uint16_t(((P >> 9) & 0x7C00) | ((P >> 6) & 0x03E0) | ((P >> 3) & 0x001F));
}

// A 32-bit picture cut to 5 bits per channel as the 5-5-5 conversion does.
QImage To555Image(const QImage& Canvas) {
    const int W = Canvas.width(), H = Canvas.height();
    QImage Glyphs(W, H, QImage::Format_RGB555);
    const uint8_t* InBits = Canvas.constBits();
    const qsizetype InStride = Canvas.bytesPerLine();
    uint8_t* OutBits = Glyphs.bits();
    const qsizetype OutStride = Glyphs.bytesPerLine();
    for (int Y = 0; Y < H; ++Y) {
        const auto* __restrict In = reinterpret_cast<const uint32_t*>(InBits + Y * InStride);
        auto* __restrict Out = reinterpret_cast<uint16_t*>(OutBits + Y * OutStride);
        int X = 0;
#if defined(__SSE2__)
        // Eight pixels a step; the 15-bit results fit the signed 16-bit pack.
        const __m128i MR = _mm_set1_epi32(0x7C00), MG = _mm_set1_epi32(0x03E0), MB = _mm_set1_epi32(0x001F);
        auto Cut = [&](__m128i P) {
            return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(P, 9), MR),
                                             _mm_and_si128(_mm_srli_epi32(P, 6), MG)),
                                _mm_and_si128(_mm_srli_epi32(P, 3), MB));
        };
        for (; X + 8 <= W; X += 8) {
            const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + X));
            const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + X + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + X), _mm_packs_epi32(Cut(A), Cut(B)));
        }
#endif
        for (; X < W; ++X)
            Out[X] = To555(In[X]);
    }
    return Glyphs;
}

// ---------------------------------------------------------------- plain text from cached glyphs

// Plain text is drawn the way QPainter draws it on a 32-bit canvas, without QPainter: every
// line laid out once per font (QTextLayout, as drawText lays it out), every glyph's coverage
// at each fraction of a pixel captured once from Qt's own drawing, and the coverages laid
// over the canvas with the raster engine's arithmetic. The result is the same bytes as
// DrawCaption's; a new text with known lines and glyphs costs no layout and no painter.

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
        const __m128i MR = _mm_set1_epi32(0x7C00), MG = _mm_set1_epi32(0x03E0), MB = _mm_set1_epi32(0x001F);
        const __m128i Zero = _mm_setzero_si128();
        auto Cut = [&](__m128i P) {
            return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(P, 9), MR),
                                             _mm_and_si128(_mm_srli_epi32(P, 6), MG)),
                                _mm_and_si128(_mm_srli_epi32(P, 3), MB));
        };
        for (; X + 8 <= W; X += 8) {
            const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + X));
            const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + X + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + X), _mm_packs_epi32(Cut(A), Cut(B)));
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

// Styled lines: each run in its own font and colour, broken at word boundaries within
// the screen width, every line centred in the widest, on black; null for no text.
QImage DrawStyled(const std::vector<TCaptionLine>& Lines, const TFilmCaptionFontData& Font, int ScreenWidth) {
    const QFont Base = MakeQFont(Font);
    const QColor Pen = MakeQColor(Font.Color);
    QString Text;
    QList<QTextLayout::FormatRange> Formats;
    for (size_t I = 0; I < Lines.size(); ++I) {
        if (I > 0)
            Text += QChar::LineSeparator;
        for (const TCaptionRun& Run : Lines[I]) {
            QList<QTextLayout::FormatRange> Underlines;
            const int Start = int(Text.size());
            const QString Part = DrawingText(Run.Text, &Underlines);
            Text += Part;
            QTextLayout::FormatRange Range;
            Range.start = Start;
            Range.length = int(Part.size());
            Range.format.setFont(RunFont(Base, Run), QTextCharFormat::FontPropertiesAll);
            Range.format.setForeground(Run.HasColor ? MakeQColor(Run.Color) : Pen);
            Formats.append(Range);
            for (QTextLayout::FormatRange U : Underlines) {
                U.start += Start;
                U.format = Range.format;
                U.format.setFontUnderline(true);
                Formats.append(U);
            }
        }
    }
    if (Text.isEmpty())
        return {};
    QTextLayout Layout(Text, Base);
    Layout.setFormats(Formats);
    QTextOption Option;
    Option.setTextDirection(Qt::LeftToRight);
    Option.setAlignment(Qt::AlignLeft);
    Option.setTabStopDistance(std::round(QFontMetricsF(Base).horizontalAdvance(u'x') * 8));
    Layout.setTextOption(Option);
    // Lines stacked as DrawTextInRect stacks them: the font's leading between lines,
    // every line on a whole pixel.
    const qreal Leading = QFontMetricsF(Base).leading();
    qreal Height = -Leading, Width = 0;
    Layout.beginLayout();
    for (;;) {
        QTextLine Line = Layout.createLine();
        if (!Line.isValid())
            break;
        Line.setLineWidth(std::max(1, ScreenWidth));
        Height += Leading;
        Height = std::ceil(Height);
        Line.setPosition(QPointF(0, Height));
        Height += Line.ascent() + Line.descent();
        Width = std::max(Width, Line.naturalTextWidth());
    }
    Layout.endLayout();
    const int W = std::max(1, int(std::ceil(Width))), H = std::max(1, int(std::ceil(Height)));
    for (int I = 0; I < Layout.lineCount(); ++I) {
        QTextLine Line = Layout.lineAt(I);
        Line.setPosition(QPointF((W - Line.naturalTextWidth()) / 2, Line.position().y()));
    }
    QImage Canvas(W, H, QImage::Format_RGB32);
    Canvas.fill(0xFF000000u);
    {
        QPainter Painter(&Canvas);
        Painter.setPen(Pen);
        Layout.draw(&Painter, QPointF(0, 0));
    }
    return To555Image(Canvas);
}

// The drawing of a subtitle's text (Lines none: its codes are read on the first drawing)
// or of given lines of runs (Text then names them).
TDrawnCaption& Drawn(const QString& Text, const std::vector<TCaptionLine>* Lines, const TFilmCaptionFontData& Font,
                     int ScreenWidth, int ScreenHeight) {
    for (size_t I = 0; I < DrawnCache.size(); ++I) {
        TDrawnCaption& D = *DrawnCache[I];
        if (D.ScreenWidth == ScreenWidth && D.ScreenHeight == ScreenHeight && D.FromRuns == (Lines != nullptr) &&
            D.Font == Font && D.Text == Text) {
            // Most recently used first.
            std::rotate(DrawnCache.begin(), DrawnCache.begin() + qsizetype(I), DrawnCache.begin() + qsizetype(I) + 1);
            return *DrawnCache.front();
        }
    }
    auto D = std::make_unique<TDrawnCaption>();
    D->Text = Text;
    D->Font = Font;
    D->ScreenWidth = ScreenWidth;
    D->ScreenHeight = ScreenHeight;
    D->FromRuns = Lines != nullptr;
    std::vector<TCaptionLine> Parsed;
    // Codes start with "{", "<" or "/": a text without these is plain as it stands.
    if (!Lines && (Text.contains(u'{') || Text.contains(u'<') || Text.contains(u'/'))) {
        Parsed = ParseCaptionStyles(Text);
        if (!IsPlain(Parsed, Text))
            Lines = &Parsed;
    }
    if (Lines) {
        D->Glyphs = DrawStyled(*Lines, Font, ScreenWidth);
    } else if (GlyphDrawer.Draw(QtText(Text), Font, ScreenWidth, D->Glyphs, D->Plane)) {
    } else {
        // Drawn on a 32-bit canvas, which Qt's glyph blending serves several times faster
        // than 5-5-5 (the same pixels), then cut to 5 bits per channel.
        TMyDIB Work;
        Work.FScreenWidth = ScreenWidth;
        Work.FScreenHeight = ScreenHeight;
        Work.SetSize(16, 16, 32);
        Work.SetCanvasFont(&Font);
        Work.SizeToText(Text);
        Work.DrawCaption(Text);
        D->Glyphs = To555Image(*Work.Image());
    }
    DrawnCache.insert(DrawnCache.begin(), std::move(D));
    // Oldest out while the cache holds too many or too large images (the newest stays).
    qsizetype Bytes = 0;
    size_t Keep = 0;
    while (Keep < DrawnCache.size() && Keep < CacheEntries &&
           (Keep == 0 || Bytes + DrawnCache[Keep]->Bytes() <= CacheBytes)) {
        Bytes += DrawnCache[Keep]->Bytes();
        ++Keep;
    }
    DrawnCache.resize(Keep);
    return *DrawnCache.front();
}

TCaptionRendering Render(const QString& Text, const std::vector<TCaptionLine>* Lines, const TFilmCaptionFontData& Font,
                         int ScreenWidth, int ScreenHeight) {
    TCaptionRendering Result;
    TMyDIB& Out = Result.Bitmap;
    Out.FScreenWidth = ScreenWidth;
    Out.FScreenHeight = ScreenHeight;
    Out.SetCanvasFont(&Font);
    if (!Lines && Text.isEmpty()) {
        Out.SetSize(16, 16, 16);
        return Result;
    }
    TDrawnCaption& D = Drawn(Text, Lines, Font, ScreenWidth, ScreenHeight);
    if (D.IsNull()) {
        Out.SetSize(16, 16, 16);
        return Result;
    }
    if (!D.Plane.IsNull()) {
        const TGlyphPlane& P = D.Plane;
        Out.SetSize(P.Width, P.Height, 16);
        Result.Rects.reserve(D.Runs);
        BlurPlane(P.Values.data(), P.First.data(), P.Last.data(), P.Width, P.Height, P.Channels, Out.Canvas(),
                  &Result.Rects);
        D.Runs = Result.Rects.size();
        return Result;
    }
    const QImage Glyphs = D.Glyphs; // shared, never drawn on again
    Out.SetSize(Glyphs.width(), Glyphs.height(), 16);
    Result.Rects.reserve(D.Runs);
    Blur3x3(TSource555{Glyphs.constBits(), Glyphs.bytesPerLine()}, Glyphs.width(), Glyphs.height(), Out.Canvas(),
            &Result.Rects);
    D.Runs = Result.Rects.size();
    return Result;
}

} // namespace

bool UseWideVectors(bool Use) {
    const bool Was = HasAvx2;
#if defined(__x86_64__) && defined(__GNUC__)
    HasAvx2 = Use && __builtin_cpu_supports("avx2");
#else
    (void)Use;
#endif
    return Was;
}

TCaptionRendering RenderCaptionText(const QString& Text, const TFilmCaptionFontData& Font, int ScreenWidth,
                                    int ScreenHeight) {
    return Render(FitCaptionText(Text, Font, ScreenWidth, ScreenHeight), nullptr, Font, ScreenWidth, ScreenHeight);
}

TCaptionRendering RenderCaptionLines(const std::vector<TCaptionLine>& AnyLines, const TFilmCaptionFontData& Font,
                                     int ScreenWidth, int ScreenHeight) {
    const std::vector<TCaptionLine> Lines = FitCaptionLines(AnyLines, Font, ScreenWidth, ScreenHeight);
    // The cache knows these lines by their runs written out.
    QString Key;
    for (const TCaptionLine& Line : Lines) {
        Key += u'\n';
        for (const TCaptionRun& Run : Line)
            Key += Run.Text + u'\x1f' + QChar(u'0' + Run.Italic) + QChar(u'0' + Run.Bold) +
                   QChar(u'0' + Run.Underline) + u'\x1f' + QString::number(Run.HasColor ? qint64(Run.Color) : -1) +
                   u'\x1f' + Run.FontName + u'\x1f' + QString::number(Run.FontSize) + u'\x1e';
    }
    return Render(Key, &Lines, Font, ScreenWidth, ScreenHeight);
}

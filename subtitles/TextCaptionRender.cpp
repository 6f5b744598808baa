// Drawing subtitle text into 5-5-5 bitmaps with QPainter (text without codes exactly as
// DrawTextInRect draws it, styled runs each in its own font and colour), the 3 x 3 blur,
// and the window shape of a bitmap as row runs, blurred and shaped in one pass over the
// rows the glyphs touch. QPainter on a QImage is allowed off the UI thread, so the region
// thread calls RenderCaption directly.
#include "subtitles/CaptionRender.h"
#include "subtitles/CaptionBitmap.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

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

// Appends the runs of non-zero values of Row[X0, X1) as rectangles of row Y.
void RowRuns(const uint16_t* Row, int X0, int X1, int Y, std::vector<TRgnRect>& Runs) {
    int X = X0;
    bool Inside = false;
    int Start = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time as a bit mask of the lit ones; runs start and end where
    // neighbouring bits differ.
    const __m128i Zero = _mm_setzero_si128();
    for (; X + 16 <= X1; X += 16) {
        const __m128i A = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + X)), Zero);
        const __m128i B = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + X + 8)), Zero);
        const uint32_t Lit = ~uint32_t(_mm_movemask_epi8(_mm_packs_epi16(A, B))) & 0xFFFF;
        uint32_t Changes = (Lit ^ ((Lit << 1) | (Inside ? 1u : 0u))) & 0xFFFF;
        while (Changes) {
            const int Bit = __builtin_ctz(Changes);
            Changes &= Changes - 1;
            if (!Inside)
                Start = X + Bit;
            else
                Runs.push_back({Start, Y, X + Bit, Y + 1});
            Inside = !Inside;
        }
    }
#endif
    for (; X < X1; ++X) {
        const bool Lit = Row[X] != 0;
        if (Lit != Inside) {
            if (Lit)
                Start = X;
            else
                Runs.push_back({Start, Y, X, Y + 1});
            Inside = Lit;
        }
    }
    if (Inside)
        Runs.push_back({Start, Y, X1, Y + 1});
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

ZORVI_AVX2 void RowRunsAvx2(const uint16_t* Row, int X0, int X1, int Y, std::vector<TRgnRect>& Runs) {
    int X = X0;
    bool Inside = false;
    int Start = 0;
    const __m256i Zero = _mm256_setzero_si256();
    for (; X + 32 <= X1; X += 32) {
        const __m256i A = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + X)), Zero);
        const __m256i B = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + X + 16)), Zero);
        const uint32_t Black =
            uint32_t(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(A, B), 0xD8)));
        const uint32_t Lit = ~Black;
        uint64_t Changes = (uint64_t(Lit) ^ ((uint64_t(Lit) << 1) | (Inside ? 1u : 0u))) & 0xFFFFFFFFu;
        while (Changes) {
            const int Bit = __builtin_ctzll(Changes);
            Changes &= Changes - 1;
            if (!Inside)
                Start = X + Bit;
            else
                Runs.push_back({Start, Y, X + Bit, Y + 1});
            Inside = !Inside;
        }
    }
    for (; X < X1; ++X) {
        const bool Lit = Row[X] != 0;
        if (Lit != Inside) {
            if (Lit)
                Start = X;
            else
                Runs.push_back({Start, Y, X, Y + 1});
            Inside = Lit;
        }
    }
    if (Inside)
        Runs.push_back({Start, Y, X1, Y + 1});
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
        if (Runs) {
#if defined(__x86_64__) && defined(__GNUC__)
            if (HasAvx2)
                RowRunsAvx2(Line, O0, O1, Y, *Runs);
            else
#endif
                RowRuns(Line, O0, O1, Y, *Runs);
        }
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
    QImage Glyphs;      // 5-5-5; null when nothing is drawn
    size_t Runs = 0;    // row runs of its last rendering, to size the next one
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
    if (!Lines) {
        Parsed = ParseCaptionStyles(Text);
        if (!IsPlain(Parsed, Text))
            Lines = &Parsed;
    }
    if (Lines) {
        D->Glyphs = DrawStyled(*Lines, Font, ScreenWidth);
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
           (Keep == 0 || Bytes + DrawnCache[Keep]->Glyphs.sizeInBytes() <= CacheBytes)) {
        Bytes += DrawnCache[Keep]->Glyphs.sizeInBytes();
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
    if (D.Glyphs.isNull()) {
        Out.SetSize(16, 16, 16);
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
    return Render(Text, nullptr, Font, ScreenWidth, ScreenHeight);
}

TCaptionRendering RenderCaptionLines(const std::vector<TCaptionLine>& Lines, const TFilmCaptionFontData& Font,
                                     int ScreenWidth, int ScreenHeight) {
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

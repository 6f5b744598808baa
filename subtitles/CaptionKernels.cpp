// The 3 x 3 blur of a 5-5-5 bitmap and the window shape of a bitmap as row runs, blurred
// and shaped in one pass over the rows the glyphs touch. SSE2 serves every x86-64
// processor; the AVX2 versions are chosen at run time where the processor has it
// (UseWideVectors switches them off for tests).
#include "subtitles/CaptionRenderInternal.h"
#include "subtitles/CaptionRender.h"

#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

using namespace CaptionRenderInternal;

namespace {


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

} // namespace

namespace CaptionRenderInternal {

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

template void Blur3x3<TSource555>(const TSource555& Source, int W, int H, QImage& Out,
                                  std::vector<TRgnRect>* Runs);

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

} // namespace CaptionRenderInternal

namespace {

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

bool UseWideVectors(bool Use) {
    const bool Was = HasAvx2;
#if defined(__x86_64__) && defined(__GNUC__)
    HasAvx2 = Use && __builtin_cpu_supports("avx2");
#else
    (void)Use;
#endif
    return Was;
}

#pragma once
// What the stages of the subtitle drawing share; nothing outside this folder includes it.
// TextCaptionRender.cpp draws (fonts, layouts, styled runs, the cache of renderings);
// GlyphCache.cpp draws plain text from cached line layouts and glyph coverages;
// CaptionKernels.cpp holds the 3 x 3 blur and the window shape as row runs, with the
// choice of processor instructions (SSE2, AVX2 at run time).
#include "subtitles/CaptionBitmap.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CaptionRenderInternal {

// The caption font as Qt's: its size in points at 96 pixels per inch, Arial when none.
QFont MakeQFont(const TFilmCaptionFontData& Font);

// A 32-bit pixel cut to 5 bits per channel as the 5-5-5 conversion does.
inline uint16_t To555(uint32_t P) {
    return uint16_t(((P >> 9) & 0x7C00) | ((P >> 6) & 0x03E0) | ((P >> 3) & 0x001F));
}

// Glyphs in a colour whose lit channels are equal (white, yellow, cyan...): every pixel's
// lit channels hold one value, kept once per pixel, with the rows' lit spans.
struct TGlyphPlane {
    int Width = 0, Height = 0;
    uint16_t Channels = 0; // the 5-5-5 bits of the lit channels
    std::vector<uint8_t> Values; // cut to five bits, Width per row, then 16 bytes of slack
    std::vector<int32_t> First, Last; // per row: no lit pixel outside [First, Last)
    bool IsNull() const { return Values.empty(); }
};

// The rows of the 5-5-5 bitmap the blur reads.
struct TSource555 {
    const uint8_t* Bits;
    qsizetype Stride;
    const uint16_t* Row(int Y) const { return reinterpret_cast<const uint16_t*>(Bits + Y * Stride); }
};

// The 3 x 3 mean (fewer pixels at the edges) of Source into Out, a black 5-5-5 image of
// the same size, and the runs of non-black pixels of the result into Runs when given, in
// one pass over the rows. Made for TSource555.
template <typename TSource>
void Blur3x3(const TSource& Source, int W, int H, QImage& Out, std::vector<TRgnRect>* Runs);

// Blur3x3 for glyphs whose lit channels hold one value (Values: that value cut to five
// bits, W per row; First/Last: each row's lit span, or wider), the means going out into
// the lit channels (Channels, 5-5-5 bits).
void BlurPlane(const uint8_t* Values, const int32_t* First, const int32_t* Last, int W, int H, uint16_t Channels,
               QImage& Out, std::vector<TRgnRect>* Runs);

// Draws Text (lines broken at LF) as DrawCaption does on a black 32-bit canvas, from the
// calling thread's cache of line layouts and glyph coverages: into Plane when the
// colour's lit channels are equal, else cut to 5-5-5 into Image. False when the text is
// not one the cache serves exactly (a prefix "&", tabs, other control characters,
// right-to-left text, underline or strike-out, a line that breaks within the screen
// width); the caller then draws it with QPainter.
bool DrawFromGlyphCache(const QString& Text, const TFilmCaptionFontData& Font, int ScreenWidth, QImage& Image,
                        TGlyphPlane& Plane);

#if defined(__SSE2__)
// Eight 32-bit pixels (0x00RRGGBB) at In as eight 5-5-5 pixels at Out; the 15-bit results
// fit the signed 16-bit pack.
inline void Pack555x8(const uint32_t* In, uint16_t* Out) {
    const __m128i MR = _mm_set1_epi32(0x7C00), MG = _mm_set1_epi32(0x03E0), MB = _mm_set1_epi32(0x001F);
    auto Cut = [&](__m128i P) {
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(P, 9), MR),
                                         _mm_and_si128(_mm_srli_epi32(P, 6), MG)),
                            _mm_and_si128(_mm_srli_epi32(P, 3), MB));
    };
    const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In));
    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm_packs_epi32(Cut(A), Cut(B)));
}
#endif

} // namespace CaptionRenderInternal

// Rendering one subtitle text into its blurred 5-5-5 bitmap and the row runs of its
// window shape, in one call. Used by TFilmCaptionData::RenderCaption; tests and the
// benchmark call it directly.
#pragma once

#include "subtitles/CaptionStyle.h"
#include "subtitles/CaptionBitmap.h"

struct TCaptionRendering {
    TMyDIB Bitmap;               // 16 x 16 black for an empty text
    std::vector<TRgnRect> Rects; // one rectangle per run of non-black pixels
};

// Draws Text (line breaks CR, LF or CR LF; the styling codes of ParseCaptionStyles are
// drawn as their runs) in Font, broken at word boundaries within ScreenWidth, every
// line centred; then blurs with radius 1 and reads the runs. A text without codes
// draws exactly as DrawTextInRect does (an "&" underlines the next character).
TCaptionRendering RenderCaptionText(const QString& Text, const TFilmCaptionFontData& Font, int ScreenWidth,
                                    int ScreenHeight);
// A subtitle text of more than FitTextLength characters is first cut to what the screen
// can show (FitCaptionText), so that any length costs bounded memory and time.
inline constexpr qsizetype FitTextLength = 1024;
// Text (line breaks CR, LF or CR LF) as Width x Height can show it in Font: a text of at
// most FitTextLength characters comes back as it is; a longer one is laid out broken at
// word boundaries (a word wider than Width anywhere), its lines joined by LF, and cut
// after the last line that fits, ending with "…". The layout never sees more characters
// than the box can hold.
QString FitCaptionText(const QString& Text, const TFilmCaptionFontData& Font, int Width, int Height);
// The same for lines of runs: more than FitTextLength characters in all are cut to the
// lines the box holds, each broken into pieces no wider than Width, the last ending "…".
std::vector<TCaptionLine> FitCaptionLines(const std::vector<TCaptionLine>& Lines, const TFilmCaptionFontData& Font,
                                          int Width, int Height);
// The same for lines of runs given as they are.
TCaptionRendering RenderCaptionLines(const std::vector<TCaptionLine>& Lines, const TFilmCaptionFontData& Font,
                                     int ScreenWidth, int ScreenHeight);

// Whether the blur uses AVX2 where the processor has it (the default) or the SSE2 code
// every x86-64 processor runs; gives the previous setting. For tests of both; not to be
// called while subtitles are being rendered.
bool UseWideVectors(bool Use);

#pragma once
// The subtitle bitmap with its drawing (QImage and QPainter), the window shape of a
// bitmap, and the drawing back end this library gives the subtitle list
// (TCaptionDrawing: rendering entries, the region thread, the busy cursor of a load).
//
// Library subtitles. A program that draws subtitles installs the back end once at
// start-up (InstallCaptionDrawing), before it makes a subtitle list; the list library
// never calls into this one directly.
#include "subtitles/TextCaptionList.h"

// Text flags of DrawTextInRect, with the platform's values.
namespace TextFlags {
constexpr uint32_t DT_CENTER = 1;
constexpr uint32_t DT_WORDBREAK = 16;
constexpr uint32_t DT_EXPANDTABS = 64;
constexpr uint32_t DT_CALCRECT = 1024;
constexpr uint32_t DT_NOPREFIX = 2048;
} // namespace TextFlags

// The subtitle bitmap: TDIB's pixels with a canvas to draw on.
class TMyDIB : public TDIB {
public:
    // Resizes to W x H at BitCount bits (16 gives RGB555); content becomes black.
    void SetSize(int W, int H, int BitCount = 16);
    // Resizes to the extent of Text measured left-aligned, broken at word boundaries
    // within the screen width; 16 x 16 for an empty text.
    void SizeToText(const QString& Text);
    // Fills black and draws Text centred, every line horizontally, the block vertically.
    void DrawCaption(const QString& Text);
    // Draws (or with DT_CALCRECT measures into Rect) Text with the flags above. Without
    // DT_NOPREFIX an "&" underlines the next character and is not drawn; "&&" draws "&".
    // With DT_CALCRECT an empty text or exactly "&" measures as one space.
    void DrawTextInRect(TRgnRect& Rect, uint32_t Flags, QString Text);
    // Replaces every pixel, channel by channel, by the mean of the pixels within Radius
    // horizontally and vertically that lie inside the bitmap (radius 1: 3 x 3).
    void Blur(int Radius);
    // The canvas: the font drawing uses (set by RenderCaption) and the image to paint on.
    void SetCanvasFont(const TFilmCaptionFontData* Font);
    QImage& Canvas();

private:
    TFilmCaptionFontData FCanvasFont;
    bool FCanvasFontSet = false;
};

// Row runs of non-black pixels, one rectangle (x0, y, x1, y + 1) per run, rows top
// to bottom; empty for none or a bitmap of zero size.
std::vector<TRgnRect> BitmapToRegion(const TMyDIB* Bitmap);

// The primary screen's size into W and H, stored as the screen size hint, when called on
// the UI thread of a GUI program with a screen; 1024 x 768 otherwise.
void ScreenSize(int& W, int& H);

// Installs this library's TCaptionDrawing for the whole program (idempotent); gives True.
// On the UI thread, once the application object exists.
bool InstallCaptionDrawing();

// The drawing back end this library gives the subtitle list: entries rendered by
// RenderCaptionText, the region thread, the busy cursor of a load and the screen size.
#include "subtitles/CaptionBitmap.h"
#include "subtitles/AssRender.h"
#include "subtitles/CaptionRender.h"
#include "subtitles/MakeRegionThread.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

// Adapts the library's renderers to the plain function pointers the subtitle list calls. One
// constant table holds them, and installing it is what connects the two sides. Both drawing
// callbacks render into a temporary result, then hand its bitmap and row runs to the caller's
// objects.
void ScreenSize(int& W, int& H) {
    W = 0;
    H = 0;
    auto* App = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (App && QThread::currentThread() == App->thread())
        if (QScreen* Screen = QGuiApplication::primaryScreen()) {
            W = Screen->size().width();
            H = Screen->size().height();
            TMyDIB::SetScreenSizeHint(W, H);
        }
    // Also catches a screen reporting an empty size. The fallback is not stored as the hint.
    if (W <= 0 || H <= 0) {
        W = 1024;
        H = 768;
    }
}

namespace {

void RenderEntry(const QString& Text, const TFilmCaptionFontData& Font, int ScreenWidth, int ScreenHeight,
                 TDIB& Bitmap, std::vector<TRgnRect>& Rects) {
    TCaptionRendering Rendering = RenderCaptionText(Text, Font, ScreenWidth, ScreenHeight, Bitmap.FPool);
    Bitmap.Assign(Rendering.Bitmap);
    Rects = std::move(Rendering.Rects);
}

void RenderScript(const TAssFrame& Frame, int ScreenWidth, int PictureWidth, int PictureHeight, TDIB& Bitmap,
                  std::vector<TRgnRect>& Rects) {
    // Both sides must be positive: 1920 x 0 counts as no picture and passes ScreenWidth with
    // height 0.
    const bool Picture = PictureWidth > 0 && PictureHeight > 0;
    TAssRendering Rendering =
        RenderAssFrame(Frame, Picture ? PictureWidth : ScreenWidth, Picture ? PictureHeight : 0);
    Bitmap.Assign(Rendering.Bitmap);
    Rects = std::move(Rendering.Rects);
}

TRegionThreadBase* NewRegionThread(TFilmCaptionList* List, const TFilmCaptionFontData& Font) {
    return new TMakeRegionThread(List, &Font);
}

void BusyCursor(bool Busy) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // Qt stacks override cursors, so each True needs exactly one False.
    if (Busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

// The initialisers follow the member order of TCaptionDrawing. Static lifetime keeps the installed
// pointer valid until the program ends.
constinit const TCaptionDrawing Drawing{&RenderEntry, &ScreenSize, &NewRegionThread, &BusyCursor, &RenderScript};

} // namespace

bool InstallCaptionDrawing() {
    TCaptionDrawing::Install(&Drawing);
    return true;
}

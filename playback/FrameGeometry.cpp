/*
 * Works out picture and label rectangles in whole pixels from the rectangles passed in, keeping no
 * state. The mode and percent functions divide by the video's height unchecked, so their matching
 * checks, which refuse a zero size, belong before them. Both measure the box with BoxOf, place the
 * picture in it, scale it about its centre where needed, and lift it if it passes the client's
 * bottom. Zooming by steps needs only the frame's current rectangle.
 */
#include "playback/FrameGeometry.h"

#include <cmath>

namespace {

// Rounds to the nearest integer, halves to the even neighbour.
int Round(double X) { return static_cast<int>(std::lrint(X)); }

// Moves N up so that it does not reach below the client area.
QRect KeepAboveBottom(QRect N, const QRect& Client) {
    const int Bottom = N.y() + N.height();
    if (Bottom > Client.height())
        N.translate(0, -(Bottom - Client.height()));
    return N;
}

// N grown to Scale of its size about its centre.
QRect Scaled(const QRect& N, double Scale) {
    const int W = N.width(), H = N.height();
    const int W2 = Round(W * Scale), H2 = Round(H * Scale);
    return QRect(N.x() - (W2 - W) / 2, N.y() - (H2 - H) / 2, W2, H2);
}

// Band is the height the picture leaves free in the client area. It is added to y below, so a
// picture as tall as the box ends at the client's bottom.
struct TBox {
    int Band, Bw, Bh;
    double Aspect;
};

std::optional<TBox> BoxOf(const QRect& Client, const QRect& VideoRect) {
    if (VideoRect.height() <= 0 || VideoRect.width() <= 0)
        return std::nullopt;
    return TBox{Client.height() - VideoRect.height(), VideoRect.width(), VideoRect.height(),
                static_cast<double>(VideoRect.width()) / VideoRect.height()};
}

} // namespace

QRect VideoRectAbove(const QRect& Client, int Band) {
    QRect R = Client;
    R.setHeight(Client.height() - Band);
    return R.height() <= 0 ? Client : R;
}

bool IsZoomModeApplied(int Mode, const QSize& Video) {
    return Mode > 0 && Mode <= 7 && Video.width() != 0 && Video.height() != 0;
}

bool IsZoomPercentApplied(int Percent, const QSize& Video) {
    return Percent >= 10 && Percent <= 190 && Video.width() != 0 && Video.height() != 0;
}

bool IsZoomStepApplied(int Delta, const QSize& Video) {
    // A large negative Delta passes here; the 50 pixel minimum in ZoomByBounds stops it.
    return Delta != 0 && Delta <= 2000 && Video.width() != 0 && Video.height() != 0;
}

std::optional<QRect> ZoomModeBounds(int Mode, const QSize& Video, const QRect& Client,
                                    const QRect& VideoRect) {
    const auto Box = BoxOf(Client, VideoRect);
    if (!Box)
        return std::nullopt;
    double Aspect = static_cast<double>(Video.width()) / Video.height();
    if (Mode == 3 || Mode == 4)
        Aspect = 16.0 / 9.0;
    else if (Mode == 5 || Mode == 6)
        Aspect = 4.0 / 3.0;
    // Fit puts the picture inside the box; fill (mode 7) covers it and lets it overflow.
    const bool FullWidth = Mode == 7 ? !(Aspect > Box->Aspect) : Aspect > Box->Aspect;
    QRect N;
    if (FullWidth) {
        // A 1920x1080 video in mode 1, with an 800x600 client and an 800x560 picture, gets H = 450
        // and y = 40 + 55 = 95.
        const int H = Round(Box->Bw / Aspect);
        N = QRect(0, Box->Band + (Box->Bh - H) / 2, Box->Bw, H);
    } else {
        const int W = Round(Box->Bh * Aspect);
        N = QRect((Box->Bw - W) / 2, Box->Band, W, Box->Bh);
    }
    if (Mode == 2 || Mode == 4 || Mode == 6)
        N = Scaled(N, 1.1);
    // Modes 1, 3 and 5 stay inside the box, so only enlarged or filling pictures can be lifted.
    return KeepAboveBottom(N, Client);
}

std::optional<QRect> ZoomPercentBounds(int Percent, const QSize& Video, const QRect& Client,
                                       const QRect& VideoRect) {
    const auto Box = BoxOf(Client, VideoRect);
    if (!Box)
        return std::nullopt;
    const double Aspect = static_cast<double>(Video.width()) / Video.height();
    int W = 0, H = 0;
    if (Aspect > Box->Aspect) {
        W = Video.width();
        H = Round(Video.width() / Aspect);
    } else {
        W = Round(Video.height() * Aspect);
        H = Video.height();
    }
    const QRect N((Box->Bw - W) / 2, Box->Band + (Box->Bh - H) / 2, W, H);
    return KeepAboveBottom(Scaled(N, Percent / 100.0), Client);
}

std::optional<QRect> ZoomByBounds(int Delta, const QRect& Frame) {
    if (Frame.height() == 0 || Frame.width() == 0)
        return std::nullopt;
    const double Ratio = static_cast<double>(Frame.width()) / Frame.height();
    const int W = Frame.width() + Delta;
    if (W < 50 || W > 2000)
        return std::nullopt;
    // Delta 40 turns a 400x300 frame at (100, 100) into 440x330 at (80, 85).
    return QRect(Frame.x() - Delta / 2, Frame.y() - Round((Delta / 2) / Ratio), W,
                 Round(W / Ratio));
}

QRect TextLabelBounds(const QRect& Frame, const QRect& VideoRect, const QRect& Client) {
    // Assumes an equal overhang on both sides: x = -40 and width 880 give a label at 40, 800 wide.
    return QRect(-Frame.x(), VideoRect.height() + 1, Frame.width() + 2 * Frame.x(),
                 Client.height() - VideoRect.height());
}

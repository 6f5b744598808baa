#pragma once
// The arithmetic of the frame's picture geometry as pure functions: the picture's
// rectangle above the text band, the frame's bounds for the zoom modes, the zoom percent
// and the zoom steps, and the text label's place when the frame hangs over its parent.
// Rectangles are in pixels; halving truncates toward zero and rounding takes halves to
// the even neighbour.
#include <QRect>
#include <QSize>

#include <optional>

// The client rectangle with its bottom raised by Band (the text band, 0 when the text is
// hidden); the whole client rectangle when that would leave no height.
QRect VideoRectAbove(const QRect& Client, int Band);

// Whether a zoom mode (0..7) or percent (10..190) is carried out for a video of Video's
// size; when not, the frame fills its parent instead.
bool IsZoomModeApplied(int Mode, const QSize& Video);
bool IsZoomPercentApplied(int Percent, const QSize& Video);

// The frame's bounds for zoom mode 1..7, for a frame whose client area (filling its
// parent) is Client with the picture's rectangle VideoRect inside it. None when the box
// has no area (nothing changes).
std::optional<QRect> ZoomModeBounds(int Mode, const QSize& Video, const QRect& Client,
                                    const QRect& VideoRect);
// The same for a percent of the video's own size, centred in the box.
std::optional<QRect> ZoomPercentBounds(int Percent, const QSize& Video, const QRect& Client,
                                       const QRect& VideoRect);
// The frame's bounds after growing (or shrinking) Frame's width by Delta pixels about its
// centre, keeping its proportions. None when the frame has no area or the new width is
// outside 50..2000 (nothing changes).
std::optional<QRect> ZoomByBounds(int Delta, const QRect& Frame);
// ZoomBy's Delta is carried out (not 0, at most 2000, the video's size known).
bool IsZoomStepApplied(int Delta, const QSize& Video);

// The text label's bounds inside a frame at Frame (in its parent) that hangs over its
// parent's left edge: the part of the band below VideoRect that the parent shows.
QRect TextLabelBounds(const QRect& Frame, const QRect& VideoRect, const QRect& Client);

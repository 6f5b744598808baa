/*
 * Paints a thin value slider and turns mouse input into value changes. The value and the thumb's
 * track pixel are stored side by side: SetPosition derives the pixel from the value, SetSliderPos
 * derives the value from the pixel, and both can raise OnMoveSlider. A press chooses what is
 * dragged, and moves pass the pointer to the same public setters, which do the clamping. A change
 * of range or width keeps the value, recomputes the pixel through UpdateSliderPosFromPosition and
 * raises no event.
 */
#include "controls/MarkInOutSliderGraphic.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace {

// The thumb, 5 x 11 pixels, top row first: W white, S silver, G grey, K black.
QImage MakeThumb()
{
    static const char* const Rows[] = {"WWWWK", "WSSGK", "WSSGK", "WSSGK", "WSSGK", "WSSGK",
                                       "WSSGK", "WSSGK", "WSSGK", "WGGGK", "KKKKK"};
    QImage Image(5, 11, QImage::Format_RGB32);
    for (int Y = 0; Y < 11; ++Y) {
        for (int X = 0; X < 5; ++X) {
            QRgb Pixel = qRgb(0, 0, 0);
            switch (Rows[Y][X]) {
            case 'W': Pixel = qRgb(255, 255, 255); break;
            case 'S': Pixel = qRgb(192, 192, 192); break;
            case 'G': Pixel = qRgb(128, 128, 128); break;
            default: break;
            }
            Image.setPixel(X, Y, Pixel);
        }
    }
    return Image;
}

// Nearest integer, halves to the even neighbour (the default floating-point rounding mode).
int Nearest(double Z)
{
    // 2.5 gives 2 and 3.5 gives 4, whereas qRound would turn 2.5 into 3.
    return static_cast<int>(std::nearbyint(Z));
}

int Channel(int C)
{
    return std::clamp(C, 0, 255);
}

} // namespace

TMarkInOutSlider::TMarkInOutSlider(QWidget* Parent)
    : QWidget(Parent), FThumb(MakeThumb())
{
    SetShades(FColor, QColor(25, 184, 211));
    SetShades(FMarkAreaColor, QColor(21, 157, 181));
    SetShades(FMarkSliderColor, QColor(0, 47, 111));
    SetShades(FSliderColor, QColor(21, 157, 181));
    // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(4);
    resize(100, 9);
}

TMarkInOutSlider::~TMarkInOutSlider() = default;

// Index 0 holds the colour as given, 1 the light and 2 the dark shade. Channels saturate instead
// of wrapping: (25, 184, 211) gives light (73, 232, 255) and dark (0, 136, 163).
void TMarkInOutSlider::SetShades(QColor (&Triple)[3], const QColor& Value)
{
    Triple[0] = Value;
    Triple[1] = QColor(Channel(Value.red() + 48), Channel(Value.green() + 48),
                       Channel(Value.blue() + 48));
    Triple[2] = QColor(Channel(Value.red() - 48), Channel(Value.green() - 48),
                       Channel(Value.blue() - 48));
}

void TMarkInOutSlider::SetColor(const QColor& Value)
{
    // Comparing the base colour is enough, since both shades derive from it.
    if (Value == FColor[0])
        return;
    SetShades(FColor, Value);
    update();
}

void TMarkInOutSlider::SetMarkAreaColor(const QColor& Value)
{
    if (Value == FMarkAreaColor[0])
        return;
    SetShades(FMarkAreaColor, Value);
    update();
}

void TMarkInOutSlider::SetMarkSliderColor(const QColor& Value)
{
    if (Value == FMarkSliderColor[0])
        return;
    SetShades(FMarkSliderColor, Value);
    update();
}

void TMarkInOutSlider::SetSliderColor(const QColor& Value)
{
    if (Value == FSliderColor[0])
        return;
    SetShades(FSliderColor, Value);
    update();
}

void TMarkInOutSlider::SetSliderLength(uint8_t Value)
{
    if (Value == FSliderLength)
        return;
    FSliderLength = Value;
    update();
}

void TMarkInOutSlider::SetShowMarkArea(bool Value)
{
    if (Value == FShowMarkArea)
        return;
    FShowMarkArea = Value;
    update();
}

int TMarkInOutSlider::TrackLength() const
{
    return width() - 2 * Margin;
}

// X counts from the start of the track, so callers subtract Margin from a widget coordinate first.
// With range 0..100 and width 100 the track is 88 pixels, and pixel 44 gives 100 / 88 * 44 = 50.
// The result is not clamped; the setters do that. The early returns avoid dividing by a zero
// track.
int TMarkInOutSlider::PixelToPos(int X) const
{
    if (width() == 0)
        return 0;
    const int Track = TrackLength();
    if (Track <= 0)
        return FMinPos;
    return FMinPos + Nearest(double(FMaxPos - FMinPos) / Track * X);
}

// Inverse of PixelToPos up to rounding, also without the margin and unclamped. When the range is
// wider than the track, several values share a pixel: with 0..1000 on 88 pixels, values 0 to 5 all
// give pixel 0.
int TMarkInOutSlider::PosToPixel(int V) const
{
    if (FMinPos == FMaxPos)
        return 0;
    return Nearest(double(TrackLength()) / (FMaxPos - FMinPos) * (V - FMinPos));
}

void TMarkInOutSlider::SetPosition(int Value)
{
    // The comparison comes before the clamping: writing an out-of-range value again
    // raises OnMoveSlider again, as the program asked for a change.
    if (Value == FPosition)
        return;
    FPosition = std::clamp(Value, FMinPos, FMaxPos);
    FSliderPos = PosToPixel(FPosition);
    update();
    // Raised last, so that the handler already sees the new value and pixel.
    if (OnMoveSlider)
        OnMoveSlider(this);
}

void TMarkInOutSlider::SetSliderPos(int Value)
{
    // A widget narrower than two margins has a negative track; the inner max keeps the upper bound
    // from falling below the lower one, which std::clamp requires.
    const int P = std::clamp(Value, 0, std::max(0, TrackLength()));
    // An unmoved pixel leaves the value alone. Otherwise a click on the thumb would round away a
    // value lying between pixels, such as 3 in 0..1000.
    if (P == FSliderPos)
        return;
    FSliderPos = P;
    const int V = PixelToPos(P);
    // With a short range many pixels map to one value: in 0..10 on 88 pixels, 43 and 44 both give
    // 5. The thumb still follows the pointer, but no event is raised.
    if (V == FPosition) {
        update();
        return;
    }
    FPosition = V;
    update();
    if (OnMoveSlider)
        OnMoveSlider(this);
}

// Position may lie outside the range after SetMinPos or SetMaxPos, so the pixel is clamped here
// while the value stays as it is.
void TMarkInOutSlider::UpdateSliderPosFromPosition()
{
    FSliderPos = std::clamp(PosToPixel(FPosition), 0, std::max(0, TrackLength()));
}

void TMarkInOutSlider::SetMinPos(int Value)
{
    if (Value >= FMaxPos)
        Value = FMaxPos - 1;
    if (Value == FMinPos)
        return;
    FMinPos = Value;
    if (FMarkInPosition < FMinPos)
        FMarkInPosition = FMinPos;
    // Marks 10..20 with a new minimum of 50 become 50..51. The fields are written directly, so no
    // mark event is raised.
    if (FMarkOutPosition <= FMarkInPosition)
        FMarkOutPosition = std::min(FMarkInPosition + 1, FMaxPos);
    UpdateSliderPosFromPosition();
    update();
}

void TMarkInOutSlider::SetMaxPos(int Value)
{
    if (Value <= FMinPos)
        Value = FMinPos + 1;
    if (Value == FMaxPos)
        return;
    FMaxPos = Value;
    if (FMarkOutPosition > FMaxPos)
        FMarkOutPosition = FMaxPos;
    // Mirror of SetMinPos: marks 60..80 with a new maximum of 50 become 49..50.
    if (FMarkInPosition >= FMarkOutPosition)
        FMarkInPosition = std::max(FMarkOutPosition - 1, FMinPos);
    UpdateSliderPosFromPosition();
    update();
}

void TMarkInOutSlider::SetMarkInPosition(int Value)
{
    if (Value < FMinPos)
        Value = FMinPos;
    // This limit cannot undo the previous one: MarkOutPosition is above MinPos, so one less is
    // still within the range.
    if (Value >= FMarkOutPosition)
        Value = FMarkOutPosition - 1;
    if (Value == FMarkInPosition)
        return;
    FMarkInPosition = Value;
    update();
    if (OnMoveMarkIn)
        OnMoveMarkIn(this);
}

void TMarkInOutSlider::SetMarkOutPosition(int Value)
{
    if (Value > FMaxPos)
        Value = FMaxPos;
    if (Value <= FMarkInPosition)
        Value = FMarkInPosition + 1;
    if (Value == FMarkOutPosition)
        return;
    FMarkOutPosition = Value;
    update();
    if (OnMoveMarkOut)
        OnMoveMarkOut(this);
}

void TMarkInOutSlider::paintEvent(QPaintEvent*)
{
    // Qt's backing store is the off-screen buffer: the whole area reaches the screen at once.
    QPainter Painter(this);
    const int W = width();
    const int H = height();
    Painter.fillRect(rect(), FColor[0]);

    // Sunken groove: fill, dark top and left edges, light bottom and right edges.
    const int Top = H / 2 - 2;
    const int Bottom = H / 2 + 1;
    const int Left = Margin;
    const int Right = W - Margin;
    // A QRect built from two points includes both corners, hence the - 1.
    Painter.fillRect(QRect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1)), FMarkAreaColor[0]);
    Painter.setPen(FColor[2]);
    Painter.drawLine(Left, Top, Right - 1, Top);
    Painter.drawLine(Left, Top, Left, Bottom - 1);
    // Drawn after the dark edges, so the two shared corners get the light shade.
    Painter.setPen(FColor[1]);
    Painter.drawLine(Left, Bottom - 1, Right - 1, Bottom - 1);
    Painter.drawLine(Right - 1, Top, Right - 1, Bottom - 1);

    if (FShowMarkArea) {
        // The handles are drawn at the thumb's positions (with the margin), so that the
        // marked range lines up with the thumb.
        const int A = PosToPixel(FMarkInPosition) + Margin;
        const int B = PosToPixel(FMarkOutPosition) + Margin;
        const int L = FSliderLength;
        Painter.fillRect(QRect(QPoint(A, 1), QPoint(B - 1, H - 2)), FMarkAreaColor[0]);
        Painter.setPen(FMarkSliderColor[0]);
        Painter.setBrush(FMarkSliderColor[0]);
        Painter.drawPolygon(QPolygon({QPoint(A, 1), QPoint(A + L, H / 2), QPoint(A, H - 2)}));
        Painter.drawPolygon(QPolygon({QPoint(B, 1), QPoint(B, H - 2), QPoint(B - L, H / 2)}));
    }

    // Painted last, so the thumb covers the handles. Subtracting half its width centres it on the
    // track pixel. At height 9 it starts at y = -1, which cuts off its first and last rows.
    if (!FThumb.isNull())
        Painter.drawImage(FSliderPos + Margin - FThumb.width() / 2, (H - FThumb.height()) / 2,
                          FThumb);
}

void TMarkInOutSlider::mousePressEvent(QMouseEvent* Event)
{
    const int X = qRound(Event->position().x());
    if (Event->button() == Qt::LeftButton) {
        FDragging = true;
        const int L = FSliderLength;
        const int A = PosToPixel(FMarkInPosition) + Margin;
        const int B = PosToPixel(FMarkOutPosition) + Margin;
        // The thumb is tested first and wins where its zone overlaps a handle's.
        if (X >= FSliderPos - L - Margin && X <= FSliderPos + L + Margin) {
            FDragKind = TDragKind::Thumb;
        } else if (FShowMarkArea && X >= A - Margin && X <= A + L) {
            FDragKind = TDragKind::MarkIn;
            // The mark jumps to the pointer at once, as no grab offset is kept. With width 100 and
            // range 0..100, mark-in 20 is drawn at x = 24; a press at 27 moves it to 24.
            SetMarkInPosition(PixelToPos(X - Margin));
            return;
        } else if (FShowMarkArea && X >= B - L && X <= B + Margin) {
            FDragKind = TDragKind::MarkOut;
            SetMarkOutPosition(PixelToPos(X - Margin));
            return;
        } else {
            // A press elsewhere brings the thumb to the pointer and starts dragging it.
            FDragKind = TDragKind::Thumb;
        }
        SetSliderPos(X - Margin);
    } else if (Event->button() == Qt::RightButton) {
        FDragging = true;
    }
}

void TMarkInOutSlider::mouseMoveEvent(QMouseEvent* Event)
{
    // FInMouseMove drops a move that arrives while a handler is still running, for instance one
    // that runs its own event loop.
    if (!FDragging || FInMouseMove)
        return;
    FInMouseMove = true;
    const int X = qRound(Event->position().x());
    try {
        switch (FDragKind) {
        case TDragKind::Thumb: SetSliderPos(X - Margin); break;
        case TDragKind::MarkIn: SetMarkInPosition(PixelToPos(X - Margin)); break;
        case TDragKind::MarkOut: SetMarkOutPosition(PixelToPos(X - Margin)); break;
        case TDragKind::None: break;
        }
    } catch (...) {
        // A handler of OnMoveSlider that throws must not break the drag.
    }
    // Reached after an exception too; if the flag stayed set, every later move would be ignored.
    FInMouseMove = false;
}

void TMarkInOutSlider::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton && Event->button() != Qt::RightButton)
        return;
    FDragging = false;
    if (OnMoveSliderEnd)
        OnMoveSliderEnd(this);
}

void TMarkInOutSlider::mouseDoubleClickEvent(QMouseEvent* Event)
{
    // No double clicks: the second press acts as an ordinary press.
    mousePressEvent(Event);
}

void TMarkInOutSlider::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // The same value needs another pixel on the new track: 50 of 0..100 sits at 44 with width 100
    // and at 100 with width 212.
    UpdateSliderPosFromPosition();
}

/*
 * Draws numbers and times as rows of glyph cells and lets the mouse change them. A change of value
 * or layout goes through Recompute, where the derived class's ComputeGlyphs turns the value into
 * glyphs, and the widget is then resized and repainted. Beside the glyphs each derived class keeps
 * a parallel list of roles, which StepCell uses to turn a clicked cell into a change of value. A
 * successful step goes back through SetValue, so user and program changes take the same path and
 * raise the same events. A separate panel class supplies a coloured, bevelled surface.
 */
#include "controls/DigitDisplay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

int Clamp255(int C)
{
    return std::clamp(C, 0, 255);
}

// Moves each channel by Delta and stops at 0 and 255, so a shift cannot always be undone: (0, 255,
// 0) shifted by -100 gives (0, 155, 0), and shifting that by 100 gives (100, 255, 100). The result
// is opaque, as alpha is not carried over.
QColor Shifted(const QColor& C, int Delta)
{
    return QColor(Clamp255(C.red() + Delta), Clamp255(C.green() + Delta),
                  Clamp255(C.blue() + Delta));
}

bool IsSevenSegment(TDisplayStyle Style)
{
    return Style == ds7SegmSmall || Style == ds7SegmMiddle || Style == ds7SegmLarge;
}

// Segments a..g as bits 0..6 (a top, b top right, c bottom right, d bottom, e bottom left,
// f top left, g middle).
uint8_t SegmentsOf(TGlyph Glyph)
{
    static const uint8_t Digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    switch (Glyph) {
    case TGlyph::Blank: return 0;
    // Plus gets only the middle bar here, like Minus; DrawGlyph adds the upright stroke, which no
    // segment can supply.
    case TGlyph::Plus:
    case TGlyph::Minus: return 0x40;
    case TGlyph::AM: return 0x77;
    case TGlyph::PM: return 0x73;
    case TGlyph::Separator:
    case TGlyph::Dot: return 0;
    // Only D0 to D9 get here, and their enum values 0 to 9 are the table index. A new glyph needs
    // its own case, or it would read past the table.
    default: return Digits[static_cast<int>(Glyph)];
    }
}

// 5 x 7 dot-matrix rows, top first, bit 4 the left column.
const uint8_t* MatrixOf(TGlyph Glyph)
{
    // The tables are static because the caller gets a pointer into them and reads seven rows
    // through it after the return.
    static const uint8_t Digits[10][7] = {
        {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
        {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
        {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
        {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
        {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};
    static const uint8_t Blank[7] = {0, 0, 0, 0, 0, 0, 0};
    static const uint8_t Plus[7] = {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00};
    static const uint8_t Minus[7] = {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00};
    static const uint8_t Colon[7] = {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00};
    static const uint8_t Dot[7] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C};
    static const uint8_t A[7] = {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
    static const uint8_t P[7] = {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10};
    switch (Glyph) {
    case TGlyph::Blank: return Blank;
    case TGlyph::Plus: return Plus;
    case TGlyph::Minus: return Minus;
    case TGlyph::Separator: return Colon;
    case TGlyph::Dot: return Dot;
    case TGlyph::AM: return A;
    case TGlyph::PM: return P;
    default: return Digits[static_cast<int>(Glyph)];
    }
}

// Relies on D0 to D9 being the first enumerators of TGlyph, in order.
TGlyph DigitGlyph(int D)
{
    return static_cast<TGlyph>(std::clamp(D, 0, 9));
}

// A horizontal (Horizontal) or vertical bar with pointed ends, from A to B along its axis,
// centred on C across it, T thick.
QPolygonF Bar(bool Horizontal, double A, double B, double C, double T)
{
    // The points take up half the thickness at each end: with T = 3 the full width runs from A +
    // 1.5 to B - 1.5. A bar shorter than T would cross over itself.
    const double H = T / 2;
    QPolygonF P;
    if (Horizontal)
        P << QPointF(A, C) << QPointF(A + H, C - H) << QPointF(B - H, C - H) << QPointF(B, C)
          << QPointF(B - H, C + H) << QPointF(A + H, C + H);
    else
        P << QPointF(C, A) << QPointF(C + H, A + H) << QPointF(C + H, B - H) << QPointF(C, B)
          << QPointF(C - H, B - H) << QPointF(C - H, A + H);
    return P;
}

} // namespace

QSize GlyphSize(TDisplayStyle Style)
{
    switch (Style) {
    case ds7SegmSmall: return {6, 11};
    case ds7SegmMiddle: return {7, 13};
    case ds7SegmLarge: return {21, 37};
    case dsAlphaNumericSmall: return {7, 11};
    case dsAlphaNumericMiddle: return {9, 15};
    case dsAlphaNumericLarge: return {21, 37};
    case dsAlphaNumericCircleLarge: return {24, 35};
    }
    return {7, 13};
}

// ---------------------------------------------------------------------------------------
// TBaseDisplay

TBaseDisplay::TBaseDisplay(QWidget* Parent) : QWidget(Parent)
{
    // Strong focus lets both a click and the Tab key focus the display; mousePressEvent reads this
    // policy again before it takes the focus.
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to erase the widget before painting, so paintEvent has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FRepeatTimer.setSingleShot(false);
    connect(&FRepeatTimer, &QTimer::timeout, this, [this] { RepeatTick(); });
}

TBaseDisplay::~TBaseDisplay() = default;

void TBaseDisplay::SetDigitLightColor(const QColor& Value)
{
    // An invalid colour is stored as "none" but not shifted, since Shifted would make a valid,
    // nearly black colour of it. The partner then keeps its former value.
    FDigitLightColor = Value;
    if (FDigitAutoColor && Value.isValid())
        FDigitDarkColor = Shifted(Value, -100);
    update();
}

void TBaseDisplay::SetDigitDarkColor(const QColor& Value)
{
    FDigitDarkColor = Value;
    if (FDigitAutoColor && Value.isValid())
        FDigitLightColor = Shifted(Value, 100);
    update();
}

void TBaseDisplay::SetDigitAutoColor(bool Value)
{
    FDigitAutoColor = Value;
    // The lit colour is the one that counts when the link is switched on; a dark colour set
    // earlier is replaced. Switching it off leaves both colours as they are.
    if (Value && FDigitLightColor.isValid())
        FDigitDarkColor = Shifted(FDigitLightColor, -100);
    update();
}

void TBaseDisplay::SetFrameLightColor(const QColor& Value)
{
    FFrameLightColor = Value;
    // This replaces the pair derived from the background until SetBackgroundColor or
    // SetFrameAutoColor derives it afresh.
    if (FFrameAutoColor)
        FFrameDarkColor = Shifted(Value, -40);
    update();
}

void TBaseDisplay::SetFrameDarkColor(const QColor& Value)
{
    FFrameDarkColor = Value;
    if (FFrameAutoColor)
        FFrameLightColor = Shifted(Value, 40);
    update();
}

void TBaseDisplay::SetFrameAutoColor(bool Value)
{
    FFrameAutoColor = Value;
    if (Value && FBackgroundColor.isValid()) {
        FFrameLightColor = Shifted(FBackgroundColor, 20);
        FFrameDarkColor = Shifted(FBackgroundColor, -20);
    }
    update();
}

void TBaseDisplay::SetBackgroundColor(const QColor& Value)
{
    FBackgroundColor = Value;
    // A background of (100, 100, 100) gives frame colours of 120 and 80 per channel. While no
    // valid background has been set, the frame keeps the colours it has, even in automatic mode.
    if (FFrameAutoColor && Value.isValid()) {
        FFrameLightColor = Shifted(Value, 20);
        FFrameDarkColor = Shifted(Value, -20);
    }
    update();
}

void TBaseDisplay::SetDisplayOuter(TDisplayOuter Value)
{
    FDisplayOuter = Value;
    // The frame's width is part of the widget's fixed size, so a new frame kind needs a new size
    // and not just a repaint.
    UpdateSize();
    update();
}

void TBaseDisplay::SetDigitOffset(uint8_t Value)
{
    FDigitOffset = Value;
    UpdateSize();
    update();
}

void TBaseDisplay::SetAllowDisplay(bool Value)
{
    FAllowDisplay = Value;
    update();
}

void TBaseDisplay::SetDisplayStyle(TDisplayStyle Value)
{
    FDisplayStyle = Value;
    UpdateSize();
    update();
}

QColor TBaseDisplay::LitColor() const
{
    return FDigitLightColor.isValid() ? FDigitLightColor : QColor(0, 255, 0);
}

QColor TBaseDisplay::UnlitColor() const
{
    return FDigitDarkColor.isValid() ? FDigitDarkColor : QColor(0, 64, 0);
}

QColor TBaseDisplay::PaperColor() const
{
    return FBackgroundColor.isValid() ? FBackgroundColor : QColor(0, 0, 0);
}

QString TBaseDisplay::GlyphText() const
{
    QString Text;
    for (TGlyph G : FGlyphs) {
        switch (G) {
        case TGlyph::Blank: Text += ' '; break;
        case TGlyph::Plus: Text += '+'; break;
        case TGlyph::Minus: Text += '-'; break;
        case TGlyph::Separator: Text += ':'; break;
        case TGlyph::Dot: Text += '.'; break;
        case TGlyph::AM: Text += 'A'; break;
        case TGlyph::PM: Text += 'P'; break;
        default: Text += QChar('0' + static_cast<int>(G)); break;
        }
    }
    return Text;
}

int TBaseDisplay::FrameWidth() const
{
    switch (FDisplayOuter) {
    case doNone: return 0;
    case doLowered:
    case doRaised: return 1;
    case doDoubleLowered:
    case doDoubleRaised: return 2;
    }
    return 0;
}

int TBaseDisplay::CellLeft(int Index) const
{
    // With a one-pixel frame, an offset of 2 and cells 7 wide, cell 0 starts at 3 and cell 2 at
    // 17. Painting and hit testing both use this, so they cannot drift apart.
    return FrameWidth() + FDigitOffset + Index * GlyphSize(FDisplayStyle).width();
}

int TBaseDisplay::CellAt(int X) const
{
    const int Left = CellLeft(0);
    const int W = GlyphSize(FDisplayStyle).width();
    // The left border must be ruled out before dividing: integer division rounds towards zero, so
    // X = 2 with Left = 3 would otherwise count as cell 0.
    if (X < Left || W <= 0)
        return -1;
    const int Index = (X - Left) / W;
    return Index < FGlyphs.size() ? Index : -1;
}

void TBaseDisplay::UpdateSize()
{
    const QSize G = GlyphSize(FDisplayStyle);
    // Frame and offset count on both sides. A fresh numeric display has six cells (sign, three
    // digits, dot, one decimal) of 7 x 13 and a border of 6, which makes 48 x 19.
    const int Border = 2 * (FrameWidth() + FDigitOffset);
    setFixedSize(Border + int(FGlyphs.size()) * G.width(), Border + G.height());
}

// The order matters: the size depends on how many glyphs ComputeGlyphs produced, and OnOverflow
// comes last so that its handler finds the glyphs and size up to date. It is raised on every call
// while the value overflows, so also when just a display setting changes.
void TBaseDisplay::Recompute()
{
    ComputeGlyphs();
    UpdateSize();
    update();
    if (FOverflow && OnOverflow)
        OnOverflow(this);
}

void TBaseDisplay::ChangeValueDone()
{
    if (OnChangeValue)
        OnChangeValue(this);
}

void TBaseDisplay::DrawGlyph(QPainter& Painter, const QRect& Cell, TGlyph Glyph) const
{
    const QColor Lit = LitColor();
    const QColor Unlit = UnlitColor();
    if (IsSevenSegment(FDisplayStyle)) {
        const double W = Cell.width();
        const double H = Cell.height();
        // Stroke thickness is a seventh of the cell width, at least one pixel: 3 for a cell 21
        // wide, 1 for cells 6 or 7 wide.
        const double T = std::max(1.0, std::round(W / 7.0));
        // One pixel right of each glyph stays free as the gap to the next one.
        const double X0 = Cell.left() + T / 2 + 0.5;
        // X0 to YM are centre lines of strokes, not outer edges. For a 21 x 37 cell at the origin,
        // X0 = 2, X1 = 18, Y0 = 2, Y1 = 35 and YM = 18.5; the right strokes then end at 19.5.
        const double X1 = Cell.left() + W - 1.5 - T / 2;
        const double Y0 = Cell.top() + T / 2 + 0.5;
        const double Y1 = Cell.top() + H - 0.5 - T / 2;
        const double YM = (Y0 + Y1) / 2;
        // Shortens each bar at both ends so that neighbouring segments do not touch at the
        // corners.
        const double Gap = T >= 2 ? T / 4 : 0.5;
        // Separators and dots have no unlit segments behind them, so they are drawn on bare paper
        // and the function returns early.
        if (Glyph == TGlyph::Separator || Glyph == TGlyph::Dot) {
            const double XC = (X0 + X1) / 2;
            Painter.setBrush(Lit);
            auto DotAt = [&](double Y) {
                Painter.drawRect(QRectF(XC - T / 2 - 0.5, Y - T / 2 - 0.5, T + 1, T + 1));
            };
            if (Glyph == TGlyph::Separator) {
                DotAt((Y0 + YM) / 2);
                DotAt((YM + Y1) / 2);
            } else {
                DotAt(Y1);
            }
            return;
        }
        // The order must match the bits of SegmentsOf, a to g, because the loop below uses the
        // index as the bit number.
        const QPolygonF Segments[7] = {
            Bar(true, X0 + Gap, X1 - Gap, Y0, T),  Bar(false, Y0 + Gap, YM - Gap, X1, T),
            Bar(false, YM + Gap, Y1 - Gap, X1, T), Bar(true, X0 + Gap, X1 - Gap, Y1, T),
            Bar(false, YM + Gap, Y1 - Gap, X0, T), Bar(false, Y0 + Gap, YM - Gap, X0, T),
            Bar(true, X0 + Gap, X1 - Gap, YM, T)};
        const uint8_t On = SegmentsOf(Glyph);
        for (int S = 0; S < 7; ++S) {
            // Unlit segments are drawn as well, so a Blank shows as a dim figure and not as an
            // empty cell.
            Painter.setBrush((On >> S) & 1 ? Lit : Unlit);
            Painter.drawPolygon(Segments[S]);
        }
        if (Glyph == TGlyph::Plus) {
            Painter.setBrush(Lit);
            const double XC = (X0 + X1) / 2;
            // The upright is as long as the middle bar's span: in a 21 x 37 cell Half is 8, so it
            // runs from 10.5 to 26.5.
            const double Half = (X1 - X0) / 2;
            Painter.drawPolygon(Bar(false, YM - Half, YM + Half, XC, T));
        }
        return;
    }
    // Dot matrix, 5 x 7.
    const uint8_t* Rows = MatrixOf(Glyph);
    const double PitchX = (Cell.width() - 1) / 5.0;
    const double PitchY = (Cell.height() - 1) / 7.0;
    // Dots are sized by the tighter direction, so they stay square or round while the spacing
    // differs. A 21 x 37 cell has pitches of 4 and about 5.14, giving dots of 3.2; the lower bound
    // of 1 keeps them visible in the 7 x 11 cell, where 0.8 of the pitch is 0.96.
    const double Pitch = std::min(PitchX, PitchY);
    const double Size = std::max(1.0, Pitch * 0.8);
    const bool Round = FDisplayStyle == dsAlphaNumericCircleLarge;
    for (int R = 0; R < 7; ++R) {
        for (int C = 0; C < 5; ++C) {
            const bool On = (Rows[R] >> (4 - C)) & 1;
            // As with the seven-segment style, punctuation shows no unlit dots; other glyphs show
            // the full grid.
            if (!On && (Glyph == TGlyph::Separator || Glyph == TGlyph::Dot))
                continue;
            Painter.setBrush(On ? Lit : Unlit);
            const QRectF D(Cell.left() + C * PitchX + (PitchX - Size) / 2 + 0.5,
                           Cell.top() + R * PitchY + (PitchY - Size) / 2 + 0.5, Size, Size);
            if (Round)
                Painter.drawEllipse(D);
            else
                Painter.drawRect(D);
        }
    }
}

void TBaseDisplay::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    Painter.fillRect(rect(), PaperColor());
    const int Frame = FrameWidth();
    // Light is taken to fall from the top left: a raised frame has its light colour on the top and
    // left edges, a lowered one on the bottom and right.
    const bool Raised = FDisplayOuter == doRaised || FDisplayOuter == doDoubleRaised;
    for (int Ring = 0; Ring < Frame; ++Ring) {
        const QRect R = rect().adjusted(Ring, Ring, -Ring - 1, -Ring - 1);
        Painter.setPen(Raised ? FFrameLightColor : FFrameDarkColor);
        Painter.drawLine(R.topLeft(), R.topRight());
        Painter.drawLine(R.topLeft(), R.bottomLeft());
        Painter.setPen(Raised ? FFrameDarkColor : FFrameLightColor);
        Painter.drawLine(R.bottomLeft(), R.bottomRight());
        Painter.drawLine(R.topRight(), R.bottomRight());
    }
    // Paper and frame are already drawn by now; only the glyphs are held back.
    if (!FAllowDisplay)
        return;
    const QSize G = GlyphSize(FDisplayStyle);
    // Only the cells 21 and 24 pixels wide are smoothed; in the smaller ones, strokes about a
    // pixel wide would blur.
    const bool Smooth = G.width() >= 14;
    Painter.setRenderHint(QPainter::Antialiasing, Smooth);
    // Shapes are filled without an outline, which would thicken them and close the gaps worked out
    // in DrawGlyph.
    Painter.setPen(Qt::NoPen);
    const int Top = Frame + FDigitOffset;
    for (int I = 0; I < FGlyphs.size(); ++I)
        DrawGlyph(Painter, QRect(QPoint(CellLeft(I), Top), G), FGlyphs[I]);
}

// A repeat cell of -1 means that no repeat is running; mouseMoveEvent and RepeatTick both test for
// it, so timer and cell are reset together.
void TBaseDisplay::StopRepeat()
{
    FRepeatTimer.stop();
    FRepeatCell = -1;
}

void TBaseDisplay::RepeatTick()
{
    // Checked again on each tick, because a handler run by the last step may have disabled the
    // display or set an overflowing value.
    if (FRepeatCell < 0 || FOverflow || !isEnabled()) {
        StopRepeat();
        return;
    }
    // The timer was started with the longer first delay; from the first tick on it uses the short
    // one, so steps come at 0, 400, 550 and 700 ms. A refused step does not end the repeat.
    FRepeatTimer.setInterval(RepeatInterval);
    StepCell(FRepeatCell, FRepeatIncrease);
}

void TBaseDisplay::mousePressEvent(QMouseEvent* Event)
{
    const bool Left = Event->button() == Qt::LeftButton;
    const bool Right = Event->button() == Qt::RightButton;
    if (!Left && !Right)
        return;
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    // The button handlers run before the tests for enabled and overflow. They are therefore raised
    // even when no step follows, and a handler that disables the display prevents the step.
    if (Left && OnLButtonDown)
        OnLButtonDown(this);
    if (Right && OnRButtonDown)
        OnRButtonDown(this);
    // Ends a repeat still running from another button before the new press is looked at, so a
    // press beside the cells stops it too.
    StopRepeat();
    if (!isEnabled() || FOverflow)
        return;
    const int Cell = CellAt(qRound(Event->position().x()));
    if (Cell < 0)
        return;
    // The first step happens at once. The repeat starts only if that step was accepted, so a click
    // on a separator or at a limit leaves the timer off.
    if (StepCell(Cell, Left)) {
        FRepeatCell = Cell;
        FRepeatIncrease = Left;
        FRepeatTimer.start(FirstRepeatDelay);
    }
}

void TBaseDisplay::mouseDoubleClickEvent(QMouseEvent* Event)
{
    // A quick second click is a second step, not a different gesture.
    mousePressEvent(Event);
}

void TBaseDisplay::mouseMoveEvent(QMouseEvent* Event)
{
    if (FRepeatCell < 0)
        return;
    const QPoint P = Event->position().toPoint();
    // The repeat belongs to one cell: sliding onto another ends it, and coming back does not
    // restart it. Moving up or down within the widget is allowed, as cells are told apart by X
    // only.
    if (!rect().contains(P) || CellAt(P.x()) != FRepeatCell)
        StopRepeat();
}

void TBaseDisplay::mouseReleaseEvent(QMouseEvent* Event)
{
    StopRepeat();
    if (Event->button() == Qt::LeftButton && OnLButtonUp)
        OnLButtonUp(this);
    if (Event->button() == Qt::RightButton && OnRButtonUp)
        OnRButtonUp(this);
    // OnClick comes after the button's own event and is raised for a release of any button,
    // provided the pointer is still inside the display.
    if (rect().contains(Event->position().toPoint()) && OnClick)
        OnClick(this);
}

void TBaseDisplay::enterEvent(QEnterEvent*)
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TBaseDisplay::leaveEvent(QEvent*)
{
    StopRepeat();
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TBaseDisplay::focusOutEvent(QFocusEvent* Event)
{
    // Without the focus the display may not see the button go up, so the repeat is not left
    // running.
    StopRepeat();
    QWidget::focusOutEvent(Event);
}

void TBaseDisplay::changeEvent(QEvent* Event)
{
    // Stops the repeat at once when the display is disabled, without waiting for the next tick to
    // notice.
    if (Event->type() == QEvent::EnabledChange && !isEnabled())
        StopRepeat();
    QWidget::changeEvent(Event);
}

// ---------------------------------------------------------------------------------------
// TNumericDisplay

namespace {

long double Pow10(int N)
{
    return std::pow(10.0L, static_cast<long double>(N));
}

} // namespace

TNumericDisplay::TNumericDisplay(QWidget* Parent) : TBaseDisplay(Parent)
{
    // Must be called here and not in the base constructor, where ComputeGlyphs is still pure
    // virtual. It also gives the widget its first size.
    Recompute();
}

void TNumericDisplay::SetValue(long double NewValue)
{
    // Setting an equal value does nothing, unless the display overflows: then the events are
    // raised again. The value is stored unrounded and unclamped; only the glyphs are limited to
    // the digits available.
    if (NewValue == FValue && !FOverflow)
        return;
    FValue = NewValue;
    Recompute();
    ChangeValueDone();
}

void TNumericDisplay::SetDigitsInt(int Value)
{
    if (Value < 1 || Value >= 10)
        return;
    FDigitsInt = Value;
    // The stored value is untouched, so overflow can come and go with the setting: 1234 overflows
    // three integer digits and shows again with four.
    Recompute();
}

void TNumericDisplay::SetDigitsRest(int Value)
{
    if (Value < 0 || Value >= 10)
        return;
    FDigitsRest = Value;
    Recompute();
}

void TNumericDisplay::SetPlusDigit(bool Value)
{
    FPlusDigit = Value;
    Recompute();
}

void TNumericDisplay::SetRoundValue(bool Value)
{
    FRoundValue = Value;
    Recompute();
}

void TNumericDisplay::SetThousandSpace(bool Value)
{
    FThousandSpace = Value;
    Recompute();
}

void TNumericDisplay::SetShowZero(bool Value)
{
    FShowZero = Value;
    Recompute();
}

long double TNumericDisplay::MaxValueInt() const
{
    // Three integer digits give 10^3 - 1 = 999.
    return Pow10(FDigitsInt) - 1;
}

long double TNumericDisplay::MaxValue() const
{
    const long double Rest = Pow10(FDigitsRest);
    // The largest fraction is all nines: with one decimal, 999 + 9/10 = 999.9; with none, Rest is
    // 1 and the fraction 0.
    return MaxValueInt() + (Rest - 1) / Rest;
}

// V as shown: 0 beyond 10^13, rounded (with a nudge away from zero) or cut to DigitsRest.
long double TNumericDisplay::Shown(long double V) const
{
    if (!std::isfinite(static_cast<double>(V)) || std::fabs(V) >= 1e13L)
        return 0;
    const long double Scale = Pow10(FDigitsRest);
    if (FRoundValue) {
        const long double Nudge = V < 0 ? -1e-14L : (V > 0 ? 1e-14L : 0);
        // std::round takes halves away from zero: 1.25 with one decimal becomes 12.5, then 13, and
        // shows 1.3. Cutting gives 1.2.
        return std::round((V + Nudge) * Scale) / Scale;
    }
    return std::trunc(V * Scale) / Scale;
}

bool TNumericDisplay::IsOverflow(long double V) const
{
    // Tests the value as it will be shown, not as stored. With three integer digits and one
    // decimal, 999.96 rounds to 1000.0 and overflows, but fits when cut to 999.9. Likewise -0.04
    // rounds to zero and needs no sign place.
    const long double S = Shown(V);
    if (S < 0 && !FPlusDigit)
        return true;
    return std::floor(std::fabs(S)) > MaxValueInt();
}

void TNumericDisplay::ComputeGlyphs()
{
    const long double S = Shown(FValue);
    const long double Magnitude = std::fabs(S);
    const long double Scale = Pow10(FDigitsRest);
    long double IntPart = std::floor(Magnitude);
    long double Frac = std::round((Magnitude - IntPart) * Scale);
    // Magnitude may lie a hair below a whole number after the division in Shown. The fraction then
    // rounds up to a full Scale and is carried: 4.999... with one decimal gives 4 and 10, which
    // becomes 5 and 0.
    if (Frac >= Scale) {
        IntPart += 1;
        Frac -= Scale;
    }
    FOverflow = IsOverflow(FValue);

    FGlyphs.clear();
    FRoles.clear();
    // Glyph and role are appended together so that one cell index fits both lists. The number of
    // cells depends on the settings and not on the value, so a step does not move the cell under
    // the mouse.
    auto Add = [this](TGlyph G, TCellRole Role) {
        FGlyphs.append(G);
        FRoles.append(Role);
    };
    if (FPlusDigit)
        Add(S < 0 ? TGlyph::Minus : TGlyph::Plus, {TCellRole::Sign, 0});
    bool Leading = true;
    for (int Place = FDigitsInt - 1; Place >= 0; --Place) {
        // Picks one decimal digit: for 347 and Place 1, 347 / 10 is cut to 34, and 34 mod 10 is 4.
        const int D = static_cast<int>(std::fmod(std::floor(IntPart / Pow10(Place)), 10.0L));
        TGlyph G = DigitGlyph(D);
        // The units digit ends the leading zeros even when it is 0, so zero shows as "0" and not
        // as blanks.
        if (D != 0 || Place == 0)
            Leading = false;
        if (Leading && !FShowZero)
            G = TGlyph::Blank;
        if (FOverflow)
            G = TGlyph::Minus;
        // A blanked leading zero keeps its Digit role, so clicking the empty place still steps by
        // its power of ten.
        Add(G, {TCellRole::Digit, Place});
        // The gap follows the digits for 10^3 and 10^6. Its role is None, so clicks on it change
        // nothing.
        if (FThousandSpace && Place > 0 && Place % 3 == 0)
            Add(TGlyph::Blank, {});
    }
    if (FDigitsRest > 0) {
        Add(TGlyph::Dot, {});
        for (int Place = 1; Place <= FDigitsRest; ++Place) {
            // Frac holds the decimals as a whole number, so the first place is its highest digit:
            // 25 with two decimals gives 25 / 10 = 2, then 25 / 1 mod 10 = 5. Roles store these
            // places as negative powers, -1 for tenths.
            const int D = static_cast<int>(
                std::fmod(std::floor(Frac / Pow10(FDigitsRest - Place)), 10.0L));
            Add(FOverflow ? TGlyph::Minus : DigitGlyph(D), {TCellRole::Digit, -Place});
        }
    }
}

bool TNumericDisplay::StepCell(int Cell, bool Increase)
{
    if (Cell < 0 || Cell >= FRoles.size())
        return false;
    const TCellRole Role = FRoles[Cell];
    long double New = FValue;
    if (Role.Kind == TCellRole::Sign) {
        New = -FValue;
    } else if (Role.Kind == TCellRole::Digit) {
        const long double Step = Pow10(Role.Place);
        // Digit steps work on the magnitude: the left button takes -5 to -6, the right one to -4.
        // A decrease stops at zero and does not change the sign, so 3 less a step of 10 gives 0,
        // and at zero the right button does nothing.
        if (Increase)
            New = FValue < 0 ? FValue - Step : FValue + Step;
        else if (FValue > 0)
            New = std::max(0.0L, FValue - Step);
        else if (FValue < 0)
            New = std::min(0.0L, FValue + Step);
        // Drops digits that are not visible: 1.26 shown as 1.3 becomes 2.26 after a step of 1 and
        // is stored as 2.3.
        New = Shown(New);
    } else {
        return false;
    }
    // A step that would not fit is refused, so the mouse cannot bring about an overflow. Flipping
    // the sign of zero also ends here, as -0 equals 0.
    if (IsOverflow(New) || New == FValue)
        return false;
    SetValue(New);
    return true;
}

// ---------------------------------------------------------------------------------------
// TTimeDisplay

namespace {

// Whole seconds of a day value; a tiny allowance keeps 0:01:00 from showing as 0:00:59.
double SecondsOf(double Days)
{
    return std::floor(Days * TTimeDisplay::SecondsPerDay + 1e-6);
}

} // namespace

TTimeDisplay::TTimeDisplay(QWidget* Parent) : TBaseDisplay(Parent)
{
    Recompute();
}

void TTimeDisplay::SetValue(double NewValue)
{
    if (NewValue == FValue && !FOverflow)
        return;
    FValue = NewValue;
    Recompute();
    ChangeValueDone();
}

void TTimeDisplay::SetShowHours(bool Value)
{
    FShowHours = Value;
    Recompute();
}

void TTimeDisplay::SetShowMinutes(bool Value)
{
    FShowMinutes = Value;
    Recompute();
}

void TTimeDisplay::SetShowSeconds(bool Value)
{
    FShowSeconds = Value;
    Recompute();
}

void TTimeDisplay::SetShowAmPm(bool Value)
{
    FShowAmPm = Value;
    Recompute();
}

void TTimeDisplay::SetShowZero(bool Value)
{
    FShowZero = Value;
    Recompute();
}

void TTimeDisplay::SetShowDot(bool Value)
{
    FShowDot = Value;
    Recompute();
}

void TTimeDisplay::SetShowOnOverflow(bool Value)
{
    FShowOnOverflow = Value;
    Recompute();
}

void TTimeDisplay::SetMaxValue(double Value)
{
    FMaxValue = Value;
    // The value is not clamped to the new limit; if it now lies above it, the display goes into
    // overflow.
    Recompute();
}

void TTimeDisplay::ComputeGlyphs()
{
    const double Secs = SecondsOf(FValue);
    const double Max = SecondsOf(FMaxValue);
    // Value and limit are compared in whole seconds, so a fraction of a second above the limit
    // does not count as overflow.
    FOverflow = !std::isfinite(Secs) || Secs < 0 || Secs >= SecondsPerDay || Secs > Max;
    long long Shown = 0;
    if (std::isfinite(Secs)) {
        // Reduces an overflowing value to its time of day: 1.25 days is 108000 s and gives 21600,
        // or 6:00; -0.25 gives -21600, and adding a day makes it 18:00. Infinite or NaN values
        // stay at 0, as they cannot be converted to an integer.
        const double Wrapped = std::fmod(Secs, SecondsPerDay);
        Shown = static_cast<long long>(Wrapped < 0 ? Wrapped + SecondsPerDay : Wrapped);
    }
    const bool Dashes = FOverflow && !FShowOnOverflow;

    bool Hours = FShowHours;
    bool Minutes = FShowMinutes;
    // Works on local copies, so the properties keep what was set. Neither hours nor minutes
    // selects both, and hours with seconds brings in the minutes, since hh:ss would read as hh:mm.
    if (!Hours && !Minutes)
        Hours = Minutes = true;
    if (Hours && FShowSeconds)
        Minutes = true;

    int H = static_cast<int>(Shown / 3600);
    // Has to be taken before H is reduced to the 12-hour range. Hour 0 then becomes 12 AM, 12
    // stays 12 PM and 13 becomes 1 PM.
    const bool Pm = H >= 12;
    if (FShowAmPm) {
        H %= 12;
        if (H == 0)
            H = 12;
    }
    const int M = static_cast<int>(Shown / 60 % 60);
    const int S = static_cast<int>(Shown % 60);

    FGlyphs.clear();
    FRoles.clear();
    bool First = true;
    auto AddField = [&](int V, int UnitSeconds) {
        if (!First) {
            FGlyphs.append(FShowDot ? TGlyph::Dot : TGlyph::Separator);
            FRoles.append(TCellRole{});
        }
        TGlyph Tens = DigitGlyph(V / 10);
        // Only the first field can lose its leading zero: 9:05 shows as " 9:05", with the minutes
        // kept at two digits. The blank is still a cell that can be clicked.
        if (First && !FShowZero && V / 10 == 0)
            Tens = TGlyph::Blank;
        First = false;
        FGlyphs.append(Dashes ? TGlyph::Minus : Tens);
        // The tens digit is worth ten units of its field, so a step on the tens of the minutes is
        // 600 s.
        FRoles.append(TCellRole{TCellRole::Digit, UnitSeconds * 10});
        FGlyphs.append(Dashes ? TGlyph::Minus : DigitGlyph(V % 10));
        FRoles.append(TCellRole{TCellRole::Digit, UnitSeconds});
    };
    if (Hours)
        AddField(H, 3600);
    if (Minutes)
        AddField(M, 60);
    if (FShowSeconds)
        AddField(S, 1);
    if (FShowAmPm) {
        FGlyphs.append(Dashes ? TGlyph::Minus : (Pm ? TGlyph::PM : TGlyph::AM));
        FRoles.append(TCellRole{TCellRole::AmPm, 43200});
    }
}

bool TTimeDisplay::StepCell(int Cell, bool Increase)
{
    if (Cell < 0 || Cell >= FRoles.size())
        return false;
    const TCellRole Role = FRoles[Cell];
    double Delta = 0;
    if (Role.Kind == TCellRole::Digit)
        Delta = Increase ? Role.Seconds : -Role.Seconds;
    else if (Role.Kind == TCellRole::AmPm)
        Delta = SecondsOf(FValue) >= 43200 ? -43200 : 43200;
    else
        return false;
    // Working in seconds keeps the fraction of a second the value may carry.
    double Secs = FValue * SecondsPerDay + Delta;
    // Uses the same allowance as SecondsOf, so the range test sees the second that would be
    // displayed.
    const double Whole = std::floor(Secs + 1e-6);
    if (Whole < 0 || Whole >= SecondsPerDay || Whole > SecondsOf(FMaxValue)) {
        if (!FShowOnOverflow)
            return false;
        // One day is enough of a correction: the mouse handlers step only while the value does not
        // overflow, and the largest step is half a day. Ten minutes on 23:50 gives 86400 s, which
        // wraps to 0:00.
        if (Whole < 0)
            Secs += SecondsPerDay;
        else if (Whole >= SecondsPerDay)
            Secs -= SecondsPerDay;
    }
    SetValue(Secs / SecondsPerDay);
    return true;
}

// ---------------------------------------------------------------------------------------
// TCustomColorPanel

TCustomColorPanel::TCustomColorPanel(QWidget* Parent) : QFrame(Parent)
{
    // Makes Qt fill the panel with the palette's Window colour, which is the entry SetColor
    // changes.
    setAutoFillBackground(true);
    // The member defaults have no effect until they reach the palette and the frame, so both are
    // passed through their setters.
    SetColor(FColor);
    SetBevel(FBevel);
}

void TCustomColorPanel::SetColor(const QColor& Value)
{
    FColor = Value;
    QPalette P = palette();
    P.setColor(QPalette::Window, Value);
    setPalette(P);
}

void TCustomColorPanel::SetBevel(TPanelBevel Value)
{
    FBevel = Value;
    switch (Value) {
    case bvNone: setFrameStyle(QFrame::NoFrame); break;
    case bvLowered: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case bvRaised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    }
    setLineWidth(1);
}

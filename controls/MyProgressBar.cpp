/*
 * Draws a progress bar and estimates when the run will end. The property setters store a value and
 * request a repaint only if it changed. SetPosition also drives the estimate: reaching the minimum
 * restarts the clock, and later steps extrapolate from the time elapsed and write the result to
 * the linked label. PaintTo does all the drawing, both for the screen, by way of a pixmap, and for
 * Render.
 */
#include "controls/MyProgressBar.h"

#include "settings/Languages.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <cmath>

TMyProgressBar::TMyProgressBar(QWidget* Parent) : QWidget(Parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Taken from the palette once; a later palette change does not alter it.
    FColorToDo = palette().color(QPalette::Button);
    setMinimumSize(10, 4);
    resize(100, 20);
    // The clock must run before RestartEstimation, which reads it through Tick.
    FClock.start();
    RestartEstimation();
}

// Set TickSource before RestartEstimation; otherwise the elapsed time would be the difference of
// two unrelated counters.
qint64 TMyProgressBar::Tick() const { return TickSource ? TickSource() : FClock.elapsed(); }

namespace {
// Returns true only when the field really changed, which lets the setters skip needless repaints
// and events.
template <typename T> bool Store(T& Field, const T& Value) {
    if (Field == Value)
        return false;
    Field = Value;
    return true;
}
} // namespace

void TMyProgressBar::SetColorDone(const QColor& Value) {
    if (Store(FColorDone, Value))
        update();
}
void TMyProgressBar::SetColorToDo(const QColor& Value) {
    if (Store(FColorToDo, Value))
        update();
}
void TMyProgressBar::SetColorFrame(const QColor& Value) {
    if (Store(FColorFrame, Value))
        update();
}
void TMyProgressBar::SetBorderWidth(quint8 Value) {
    if (Store(FBorderWidth, Value))
        update();
}
void TMyProgressBar::SetShowPercentage(bool Value) {
    if (Store(FShowPercentage, Value))
        update();
}
void TMyProgressBar::SetShape(TProgressShape Value) {
    if (Store(FShape, Value))
        update();
}
void TMyProgressBar::SetStyle(TProgressStyle Value) {
    if (Store(FStyle, Value))
        update();
}
void TMyProgressBar::SetStep(qint32 Value) { FStep = Value <= 0 ? 1 : Value; }
void TMyProgressBar::SetInfoText(const QString& Value) {
    if (Store(FInfoText, Value) && FShowPercentage)
        update();
}
void TMyProgressBar::SetBarFont(const QFont& Value) {
    if (font() == Value)
        return;
    // No update here: setFont leads to changeEvent, which repaints if the caption is shown.
    setFont(Value);
}
void TMyProgressBar::SetLinkInfoLabel(QLabel* Value) {
    // The label is not owned. Pass nullptr before it is destroyed, as the pointer is used at each
    // estimate.
    FLinkInfoLabel = Value;
    UpdateEstimation();
}

void TMyProgressBar::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::FontChange && FShowPercentage)
        update();
    QWidget::changeEvent(Event);
}

void TMyProgressBar::SetMin(qint32 Value) {
    // Min may become equal to Max, whereas SetMax keeps at least one unit between them; PaintTo
    // therefore handles an empty range.
    if (Value >= FMax)
        Value = FMax;
    if (!Store(FMin, Value))
        return;
    // The position follows the limit without OnChangePosition and without a new estimate.
    if (FPosition < FMin)
        FPosition = FMin;
    update();
}

void TMyProgressBar::SetMax(qint32 Value) {
    if (Value <= FMin)
        Value = FMin + 1;
    if (!Store(FMax, Value))
        return;
    if (FPosition > FMax)
        FPosition = FMax;
    update();
}

void TMyProgressBar::SetPosition(qint32 Value) {
    Value = qBound(FMin, Value, FMax);
    // Setting the minimum again while already there stops here and does not restart the clock;
    // call RestartEstimation for that.
    if (!Store(FPosition, Value))
        return;
    // Between restarts the label is refreshed at values below 4 and at multiples of 4, so a run
    // over 0..100 updates it at 1, 2, 3, 4, 8, 12 and so on.
    if (Value == FMin)
        RestartEstimation();
    else if (Value % 4 == 0 || Value < 4)
        UpdateEstimation();
    update();
    if (OnChangePosition)
        OnChangePosition(this);
}

void TMyProgressBar::RestartEstimation() {
    FStartTime = QDateTime::currentDateTime();
    FStartTick = Tick();
    UpdateEstimation();
}

// Extrapolates the length of the whole run, not the time left, and adds it to Start. With 30 s
// elapsed at 25 of 100, the total is 30000 * 100 / 25 = 120000 ms, so the end is two minutes after
// Start.
QDateTime TMyProgressBar::ExpectedEnd(const QDateTime& Start, qint64 ElapsedMs, qint64 Range,
                                      qint64 Done) {
    qint64 total;
    if (Done == 0) {
        // Nothing to extrapolate from yet, so one second per unit is assumed; this also avoids
        // dividing by zero.
        total = Range * 1000;
    } else {
        // Rounding multiply-divide in 128 bits, so that long runs cannot overflow.
        const __int128 product = __int128(ElapsedMs) * Range;
        // Adding half the divisor, with the sign of the product, rounds to nearest: 20 ms at 3 of
        // 100 gives (2000 + 1) / 3 = 667.
        const __int128 half = (Done > 0 ? Done : -Done) / 2;
        total = qint64((product + (product >= 0 ? half : -half)) / Done);
    }
    if (total < 0)
        total = 0;
    const qint64 ms = total % 1000, seconds = total / 1000 % 60, minutes = total / 60000 % 60,
                 hours = total / 3600000 % 24, days = total / 86400000 % 31;
    return Start.addMSecs(((hours * 60 + minutes) * 60 + seconds) * 1000 + ms).addDays(days);
}

QString TMyProgressBar::FormatEstimate(const QDateTime& End) {
    if (!End.isValid())
        return QString();
    const QDate d = End.date();
    const QTime t = End.time();
    // Each arg call fills the lowest marker left, so the calls must follow the numbering. Day and
    // hour are not padded, minutes and seconds are: 9:05.07.
    return QStringLiteral("%1 %2 %3 , %4 %5:%6.%7")
        .arg(d.day())
        .arg(InterfaceLocale().standaloneMonthName(d.month()))
        .arg(d.year(), 4, 10, QChar('0'))
        .arg(LangText(160))
        .arg(t.hour())
        .arg(t.minute(), 2, 10, QChar('0'))
        .arg(t.second(), 2, 10, QChar('0'));
}

void TMyProgressBar::UpdateEstimation() {
    if (!FLinkInfoLabel)
        return;
    // Widened before subtracting, because the span of two qint32 limits may not fit in 32 bits.
    const QDateTime end = ExpectedEnd(FStartTime, Tick() - FStartTick, qint64(FMax) - FMin,
                                      qint64(FPosition) - FMin);
    // Shows the label even if it was hidden before.
    FLinkInfoLabel->setVisible(true);
    FLinkInfoLabel->setText(LangText(161) + FormatEstimate(end));
}

// Fills the whole area first, so the target may hold anything beforehand. Layers follow in order:
// done part, caption, frame.
void TMyProgressBar::PaintTo(QPainter& P, const QSize& Size) const {
    const int w = Size.width(), h = Size.height();
    P.fillRect(0, 0, w, h, FColorToDo);
    const double fraction = FMax == FMin ? 0.0 : double(qint64(FPosition) - FMin) / (qint64(FMax) - FMin);
    const int doneWidth = int(std::nearbyint(w * fraction));  // halves to even
    QRect done(0, 0, doneWidth, h);
    // The border is taken off all four sides. With width 100, height 20 and border 3, half done
    // gives 44 x 14 pixels at (3, 3); a done part no wider than 6 pixels is not drawn.
    done.adjust(FBorderWidth, FBorderWidth, -FBorderWidth, -FBorderWidth);
    if (done.width() > 0 && done.height() > 0)
        P.fillRect(done, FColorDone);
    if (FShowPercentage) {
        const QString text = FInfoText + QStringLiteral(" ") +
                             QString::number(qint64(std::nearbyint(fraction * 100))) +
                             QStringLiteral(" %");
        P.setFont(font());
        P.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics fm(font());
        const int tw = fm.horizontalAdvance(text), th = fm.height();
        // drawText expects the baseline, hence the added ascent. A caption wider than the bar gets
        // a negative x and is cut at both ends.
        P.drawText((w - tw) / 2, (h - th) / 2 + fm.ascent(), text);
    }
    // Button shadow and button highlight.
    QColor a = palette().color(QPalette::Dark);
    QColor b = palette().color(QPalette::Light);
    // From here a is the top and left colour and b the bottom and right one: dark over light looks
    // sunken, the reverse raised.
    if (FStyle == psRaised)
        std::swap(a, b);
    auto line = [&](const QColor& C, int X1, int Y1, int X2, int Y2) {
        P.setPen(QPen(C, 1));
        P.drawLine(X1, Y1, X2, Y2);
    };
    // Lines end one pixel short of their end point, as a pen move-and-line-to does.
    switch (FShape) {
    case psBox:
        line(a, 0, 0, w - 1, 0);
        line(a, 0, 0, 0, h - 1);
        // The b lines come second and so own the two corners shared with the a lines.
        line(b, w - 1, 0, w - 1, h - 1);
        line(b, 0, h - 1, w - 1, h - 1);
        break;
    case psFrame:
        P.setBrush(Qt::NoBrush);
        P.setPen(QPen(b, 1));
        // Two outlines one pixel apart diagonally form an etched frame; the second one wins where
        // they cross.
        P.drawRect(1, 1, w - 3, h - 3);  // pixels 1..w-2, as (1, 1)-(w-1, h-1) exclusive
        P.setPen(QPen(a, 1));
        P.drawRect(0, 0, w - 3, h - 3);
        break;
    case psTopLine:
        line(a, 0, 0, w - 1, 0);
        line(b, 0, 1, w - 1, 1);
        break;
    case psBottomLine:
        line(a, 0, h - 2, w - 1, h - 2);
        line(b, 0, h - 1, w - 1, h - 1);
        break;
    case psLeftLine:
        line(a, 0, 0, 0, h - 1);
        line(b, 1, 0, 1, h - 1);
        break;
    case psRightLine:
        line(a, w - 2, 0, w - 2, h - 1);
        line(b, w - 1, 0, w - 1, h - 1);
        break;
    case psSpacer:
        break;
    }
}

QImage TMyProgressBar::Render() const {
    QImage image(size(), QImage::Format_RGB32);
    QPainter p(&image);
    PaintTo(p, size());
    return image;
}

void TMyProgressBar::paintEvent(QPaintEvent*) {
    // The pixmap is reallocated only when the size changes.
    if (FBitmap.size() != size())
        FBitmap = QPixmap(size());
    {
        // The inner scope ends this painter before the pixmap is drawn to the screen.
        QPainter p(&FBitmap);
        PaintTo(p, size());
    }
    QPainter screen(this);
    screen.drawPixmap(0, 0, FBitmap);
}

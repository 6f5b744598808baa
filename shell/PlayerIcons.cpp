/*
 * Paints the player's icons from vector shapes at run time. MenuImage and ToolBarImage turn an
 * image-list index into a glyph, and MakeIcon then has Draw render that glyph once for each icon
 * state, in the colour of that state. The shapes themselves are in DrawGlyph, which the about
 * picture calls directly on its own black background. Nothing is cached, so each call paints its
 * pixmaps anew, and painting pixmaps needs a running QGuiApplication.
 */
#include "shell/PlayerIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

enum class TGlyph { None, Play, Pause, Stop, Film, Text, FullScreen, Clear, Repair, Louder,
                    Quieter, Refresh, Back, Forward };

// Draws Glyph into a square of Size pixels with the main colour Ink.
void DrawGlyph(QPainter& P, TGlyph Glyph, int Size, const QColor& Ink) {
    // Shapes are laid out on a 16 by 16 grid and scaled to Size. At 24 pixels S is 1.5, so the
    // Play triangle from x 4 to 13 covers pixels 6 to 19.5. The pen width grows by the same
    // factor.
    const double S = Size / 16.0;
    P.setRenderHint(QPainter::Antialiasing);
    P.scale(S, S);
    P.setPen(QPen(Ink, 1.2));
    P.setBrush(Ink);
    auto Triangle = [&](double X0, double Y0, double X1, double Y1, double X2, double Y2) {
        QPainterPath Path;
        Path.moveTo(X0, Y0);
        Path.lineTo(X1, Y1);
        Path.lineTo(X2, Y2);
        Path.closeSubpath();
        P.drawPath(Path);
    };
    switch (Glyph) {
    case TGlyph::None:
        break;
    case TGlyph::Play:
        Triangle(4, 2, 13, 8, 4, 14);
        break;
    case TGlyph::Pause:
        P.drawRect(QRectF(3.5, 2.5, 3, 11));
        P.drawRect(QRectF(9.5, 2.5, 3, 11));
        break;
    case TGlyph::Stop:
        P.drawRect(QRectF(3.5, 3.5, 9, 9));
        break;
    case TGlyph::Film:
        P.setBrush(Qt::NoBrush);
        P.drawRect(QRectF(2.5, 3.5, 11, 9));
        for (int I = 0; I < 4; ++I) {
            // The last hole starts at 3.5 + 3 * 2.7 = 11.6 and ends at 13.0, just inside the
            // frame's right edge at 13.5.
            P.fillRect(QRectF(3.5 + I * 2.7, 4.5, 1.4, 1.4), Ink);
            P.fillRect(QRectF(3.5 + I * 2.7, 10.2, 1.4, 1.4), Ink);
        }
        break;
    case TGlyph::Text:
        P.setBrush(Qt::NoBrush);
        P.drawLine(QPointF(3, 5), QPointF(13, 5));
        P.drawLine(QPointF(3, 8), QPointF(13, 8));
        P.drawLine(QPointF(3, 11), QPointF(10, 11));
        break;
    case TGlyph::FullScreen:
        P.setBrush(Qt::NoBrush);
        P.drawRect(QRectF(2.5, 2.5, 11, 11));
        Triangle(4, 4, 8, 4, 4, 8);
        Triangle(12, 12, 8, 12, 12, 8);
        break;
    case TGlyph::Clear:
        P.setPen(QPen(Ink, 2));
        P.drawLine(QPointF(4, 4), QPointF(12, 12));
        P.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case TGlyph::Repair:
        P.setPen(QPen(Ink, 2.2));
        P.drawLine(QPointF(4, 12), QPointF(10, 6));
        P.setBrush(Qt::NoBrush);
        P.drawEllipse(QPointF(11, 5), 2.5, 2.5);
        break;
    case TGlyph::Louder:
    case TGlyph::Quieter:
        P.drawRect(QRectF(2.5, 6, 2.5, 4));
        Triangle(5, 6, 9, 3, 9, 13);
        P.drawLine(QPointF(11, 8), QPointF(15, 8));
        // Both volume glyphs share the speaker and the horizontal stroke; the vertical stroke
        // turns the minus into a plus.
        if (Glyph == TGlyph::Louder)
            P.drawLine(QPointF(13, 6), QPointF(13, 10));
        break;
    case TGlyph::Refresh:
        P.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc runs from 30 to 310 degrees and leaves a gap of 80 degrees on the right.
        P.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 280 * 16);
        P.setBrush(Ink);
        Triangle(11, 1.5, 14, 5, 10, 6);
        break;
    case TGlyph::Back:
        Triangle(8, 3, 2, 8, 8, 13);
        Triangle(14, 3, 8, 8, 14, 13);
        break;
    case TGlyph::Forward:
        Triangle(2, 3, 8, 8, 2, 13);
        Triangle(8, 3, 14, 8, 8, 13);
        break;
    }
}

QPixmap Draw(TGlyph Glyph, int Size, const QColor& Ink) {
    QPixmap Pixmap(Size, Size);
    // A new pixmap has undefined contents, so it must be cleared before painting.
    Pixmap.fill(Qt::transparent);
    QPainter P(&Pixmap);
    DrawGlyph(P, Glyph, Size, Ink);
    return Pixmap;
}

QIcon MakeIcon(TGlyph Glyph, int Size, const QColor& Ink, const QColor& Hot) {
    if (Glyph == TGlyph::None)
        return {};
    QIcon Icon;
    Icon.addPixmap(Draw(Glyph, Size, Ink), QIcon::Normal);
    Icon.addPixmap(Draw(Glyph, Size, Hot), QIcon::Active);
    Icon.addPixmap(Draw(Glyph, Size, QColor(150, 150, 150)), QIcon::Disabled);
    return Icon;
}

} // namespace

QIcon MenuImage(int Index) {
    static const TGlyph Glyphs[16] = {
        TGlyph::Repair, TGlyph::Clear, TGlyph::Film, TGlyph::Text, TGlyph::FullScreen,
        TGlyph::Stop, TGlyph::Play, TGlyph::Pause, TGlyph::None, TGlyph::None,
        TGlyph::Louder, TGlyph::None, TGlyph::Quieter, TGlyph::Refresh, TGlyph::Back,
        TGlyph::Forward};
    // The bounds check comes before the table lookup; the None entries inside the range also end
    // as an empty icon, through MakeIcon.
    if (Index < 0 || Index >= 16)
        return {};
    return MakeIcon(Glyphs[Index], 16, QColor(20, 60, 140), QColor(20, 60, 140));
}

QIcon ToolBarImage(int Index) {
    static const TGlyph Glyphs[6] = {TGlyph::Play, TGlyph::Pause, TGlyph::Stop,
                                     TGlyph::Film, TGlyph::Text, TGlyph::FullScreen};
    if (Index < 0 || Index >= 6)
        return {};
    return MakeIcon(Glyphs[Index], 24, QColor(30, 30, 30), QColor(0, 90, 200));
}

QPixmap AboutPicture() {
    QPixmap Pixmap(64, 64);
    Pixmap.fill(Qt::black);
    QPainter P(&Pixmap);
    // The shift comes before DrawGlyph scales the painter, so it counts in pixels: 8 + 48 + 8
    // fills the 64-pixel square.
    P.translate(8, 8);
    DrawGlyph(P, TGlyph::Film, 48, QColor(255, 210, 0));
    return Pixmap;
}

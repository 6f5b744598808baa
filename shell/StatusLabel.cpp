/*
 * Painting and the tool tip both take their text from ShownText(), which cuts the stored text to
 * the present width on every call, so no shortened copy can go stale.
 */
#include "shell/StatusLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

TStatusLabel::TStatusLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Markup stays literal, so QLabel measures the same characters that paintEvent draws.
    setTextFormat(Qt::PlainText);
}

QSize TStatusLabel::minimumSizeHint() const {
    // Room for the ellipsis and a letter or two.
    const QSize Hint = QLabel::minimumSizeHint();
    // The Preferred policy lets a layout shrink the label down to this width.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("W…")), Hint.height());
}

QString TStatusLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TStatusLabel::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    style()->drawItemText(&Painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          ShownText(), foregroundRole());
}

void TStatusLabel::resizeEvent(QResizeEvent* Event) {
    QLabel::resizeEvent(Event);
    UpdateToolTip();
}

bool TStatusLabel::event(QEvent* Event) {
    const bool Result = QLabel::event(Event);
    // QLabel has no signal for a new text; its layout request follows every setText.
    if (Event->type() == QEvent::LayoutRequest || Event->type() == QEvent::FontChange)
        UpdateToolTip();
    return Result;
}

void TStatusLabel::UpdateToolTip() {
    // Text that fits comes back unchanged from elidedText and needs no tip.
    const QString Tip = ShownText() == text() ? QString() : text();
    // Setting a tip sends a ToolTipChange event back through event(), so an equal one is skipped.
    if (toolTip() != Tip)
        setToolTip(Tip);
}

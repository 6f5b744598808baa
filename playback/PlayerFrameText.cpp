// The frame's text label: the subtitles drawn on the frame itself when they do not float
// in a window of their own.
#include "playback/PlayerFrame.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

// ---- Text label --------------------------------------------------------------------------

bool TDShowPlayerFrame::TextVisible() const { return FlaText->isVisibleTo(this); }

void TDShowPlayerFrame::SetTextVisible(bool Value) {
    FlaText->setVisible(Value);
    UpdateOnwerHandle();
    if (Value) {
        // The frame may have been resized while the label was hidden; and the picture's
        // native window must not cover the label where the band overlaps it.
        PlaceTextLabel(false);
        FlaText->raise();
    } else {
        update(); // the band the label leaves is the frame's black again
    }
}

QString TDShowPlayerFrame::Text() const { return FCaption; }

namespace {

// The most characters the label lays out: more than a screen of lines of it, so a
// subtitle of megabytes costs the UI thread no more than a long one.
constexpr qsizetype MaxLabelText = 4096;

QString LabelText(const QString& Value) {
    QString Shown = Value.size() > MaxLabelText ? Value.left(MaxLabelText) + QChar(0x2026) : Value;
    Shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Shown;
}

} // namespace

void TDShowPlayerFrame::SetStyledText(const QString& Value, const QString& Html) {
    if (Value.size() > MaxLabelText) {
        // Styles of so long a text are not worth laying out in full.
        SetText(Value);
        return;
    }
    FCaption = Value;
    FCaptionHtml = Html;
    FlaText->setTextFormat(Qt::RichText);
    FlaText->setText(Html);
}

void TDShowPlayerFrame::SetText(const QString& Value) {
    FCaption = Value;
    FCaptionHtml.clear();
    FlaText->setTextFormat(Qt::PlainText);
    // Subtitle lines are separated by carriage returns.
    FlaText->setText(LabelText(Value));
}

QString TDShowPlayerFrame::TextFontName() const { return FlaText->font().family(); }

void TDShowPlayerFrame::SetTextFontName(const QString& Value) {
    QFont f = FlaText->font();
    f.setFamily(Value);
    FlaText->setFont(f);
}

QColor TDShowPlayerFrame::TextFontColor() const {
    return FlaText->palette().color(QPalette::WindowText);
}

void TDShowPlayerFrame::SetTextFontColor(const QColor& Value) {
    QPalette p = FlaText->palette();
    p.setColor(QPalette::WindowText, Value);
    FlaText->setPalette(p);
}

int TDShowPlayerFrame::TextFontHeight() const { return FlaText->font().pointSize(); }

void TDShowPlayerFrame::SetTextFontHeight(int Size) {
    Size = std::clamp(Size, 4, 50);
    QFont f = FlaText->font();
    f.setPointSize(Size);
    FlaText->setFont(f);
    const QString kept = FCaption;
    const QString keptHtml = FCaptionHtml;
    FTextAlign = alBottom;
    FlaText->setText(QStringLiteral("   "));
    // Automatic sizing of a one-line label: the height of one line of its font.
    FTextLineHeight = QFontMetrics(f).height();
    FlaText->resize(FlaText->width(), std::max(FTextLinesCount, 1) * FTextLineHeight);
    PlaceTextLabel(false);
    if (keptHtml.isEmpty())
        SetText(kept);
    else
        SetStyledText(kept, keptHtml);
    UpdateOnwerHandle();
}

void TDShowPlayerFrame::SetTextLinesCount(int Count) {
    if (Count == FTextLinesCount)
        return;
    FTextLinesCount = Count;
    if (!FlaText->isVisibleTo(this))
        return;
    if (FTextLinesCount < 1)
        FTextLinesCount = 1;
    if (FTextLinesCount * FTextLineHeight > FlaText->height())
        FlaText->resize(FlaText->width(), FTextLinesCount * FTextLineHeight);
    UpdateOnwerHandle();
    PlaceTextLabel(true);
    PlaceTextLabel(false);
}

int TDShowPlayerFrame::TextLinesShown() const {
    if (FCaption.isEmpty() || FTextLineHeight <= 0)
        return 0;
    const QString Shown = LabelText(FCaption);
    const int Width = std::max(1, FlaText->contentsRect().width());
    int Height;
    if (!FCaptionHtml.isEmpty()) {
        // Styled text is measured as the label lays it out, by the words it shows in
        // their own faces and sizes: the tags around them take no room.
        QTextDocument Document;
        Document.setDefaultFont(FlaText->font());
        Document.setDocumentMargin(0);
        Document.setHtml(FCaptionHtml);
        Document.setTextWidth(Width);
        const double Full = Document.size().height();
        int Lines = 0;
        for (QTextBlock Block = Document.begin(); Block.isValid(); Block = Block.next())
            Lines += Block.layout() ? Block.layout()->lineCount() : 1;
        // Lines in a larger size than the label's take the room of their height.
        const int Taller = int(std::ceil(Full / FTextLineHeight - 0.5));
        return std::max(Lines, Taller);
    } else {
        const int Flags = Qt::AlignHCenter | Qt::TextWordWrap;
        Height = QFontMetrics(FlaText->font()).boundingRect(QRect(0, 0, Width, 1 << 20), Flags, Shown).height();
    }
    return (Height + FTextLineHeight - 1) / FTextLineHeight;
}

// The setting is kept as it is read and written, but the label always breaks a line that
// is wider than itself at word boundaries: without it such a line was cut at both edges.
bool TDShowPlayerFrame::TextWordWrap() const { return FTextWordWrap; }

void TDShowPlayerFrame::SetTextWordWrap(bool Value) { FTextWordWrap = Value; }

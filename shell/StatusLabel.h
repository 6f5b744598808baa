#pragma once
// TStatusLabel: a label of the status line that gives way when the line is short of room.
// It asks for its text's width but takes less, and then draws as much of the text as fits
// with "…" at the end (the whole text stays its text() and its tool tip), so that its
// neighbours, the time above all, are never overdrawn. UI thread only.
#include <QLabel>

class TStatusLabel : public QLabel {
public:
    explicit TStatusLabel(const QString& Text, QWidget* Parent = nullptr);
    QSize minimumSizeHint() const override;
    // The text as drawn at the label's present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    void UpdateToolTip();
};

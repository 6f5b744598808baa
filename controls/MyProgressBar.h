#pragma once
// TMyProgressBar: a progress bar with its caption and percentage drawn over the bar, and
// a linked label kept up to date with the expected time of completion. Painted through
// one off-screen pixmap. UI thread only.
#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QLabel;

enum TProgressShape { psBox, psFrame, psTopLine, psBottomLine, psLeftLine, psRightLine, psSpacer };
enum TProgressStyle { psLowered, psRaised };

class TMyProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TMyProgressBar(QWidget* Parent = nullptr);

    QColor ColorDone() const { return FColorDone; }
    void SetColorDone(const QColor& Value);
    QColor ColorToDo() const { return FColorToDo; }
    void SetColorToDo(const QColor& Value);
    // Stored only; the frame uses the palette's shadow and highlight colours.
    QColor ColorFrame() const { return FColorFrame; }
    void SetColorFrame(const QColor& Value);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(quint8 Value);
    bool ShowPercentage() const { return FShowPercentage; }
    void SetShowPercentage(bool Value);
    qint32 Min() const { return FMin; }
    void SetMin(qint32 Value);
    qint32 Max() const { return FMax; }
    void SetMax(qint32 Value);
    qint32 Position() const { return FPosition; }
    void SetPosition(qint32 Value);
    qint32 Step() const { return FStep; }
    void SetStep(qint32 Value);  // values of 0 or less become 1
    QString InfoText() const { return FInfoText; }
    void SetInfoText(const QString& Value);
    QLabel* LinkInfoLabel() const { return FLinkInfoLabel; }
    void SetLinkInfoLabel(QLabel* Value);
    void SetBarFont(const QFont& Value);  // the caption's font (repaints with ShowPercentage)
    TProgressShape Shape() const { return FShape; }
    void SetShape(TProgressShape Value);
    TProgressStyle Style() const { return FStyle; }
    void SetStyle(TProgressStyle Value);

    // Called after Position changed.
    std::function<void(QObject* Sender)> OnChangePosition;

    // Start time = now, start tick = now, then recomputes the estimate.
    void RestartEstimation();
    // Recomputes the estimate and fills the linked label (when there is one).
    void UpdateEstimation();

    // The date text of the estimate: "20 styczeń 2001 , godz. 19:33.48" (the month's
    // name on its own in the interface language's locale, text 160 in the middle).
    static QString FormatEstimate(const QDateTime& End);
    // The expected end for a run that started at Start, Elapsed ms ago, at Done of Range.
    static QDateTime ExpectedEnd(const QDateTime& Start, qint64 ElapsedMs, qint64 Range,
                                 qint64 Done);
    // Paints the whole control into an image (what the screen receives).
    QImage Render() const;

    // Tests: replaces the millisecond tick counter.
    std::function<qint64()> TickSource;

    QSize sizeHint() const override { return {100, 20}; }
    QSize minimumSizeHint() const override { return {10, 4}; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void PaintTo(QPainter& P, const QSize& Size) const;
    qint64 Tick() const;

    QColor FColorDone{QColor::fromRgb(0x008080)};
    QColor FColorToDo;
    QColor FColorFrame;
    quint8 FBorderWidth = 0;
    bool FShowPercentage = true;
    qint32 FMin = 0, FMax = 100, FPosition = 0, FStep = 1;
    QString FInfoText;
    QLabel* FLinkInfoLabel = nullptr;
    TProgressShape FShape = psBox;
    TProgressStyle FStyle = psLowered;
    QPixmap FBitmap;
    QDateTime FStartTime;
    qint64 FStartTick = 0;
    QElapsedTimer FClock;
};

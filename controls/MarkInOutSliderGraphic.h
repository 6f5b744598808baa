#pragma once

// TMarkInOutSlider: a thin horizontal position slider painted by the program itself: a
// sunken groove, a 5x11 raised thumb and, optionally, a marked range between mark-in and
// mark-out with two triangular handles.  Values are integers in MinPos..MaxPos; the thumb
// moves in track pixels 0..TrackLength(), the track being the width less a 6-pixel margin at
// each end.  UI thread only.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

class TMarkInOutSlider : public QWidget {
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TMarkInOutSlider(QWidget* Parent = nullptr);
    ~TMarkInOutSlider() override;

    // Colours.  Each is kept with a light (+48 per channel) and a dark (-48) shade.
    QColor Color() const { return FColor[0]; }              // background, groove edges
    void SetColor(const QColor& Value);
    QColor MarkAreaColor() const { return FMarkAreaColor[0]; }  // groove fill, mark area
    void SetMarkAreaColor(const QColor& Value);
    QColor MarkSliderColor() const { return FMarkSliderColor[0]; }  // the mark handles
    void SetMarkSliderColor(const QColor& Value);
    QColor SliderColor() const { return FSliderColor[0]; }  // stored only: the thumb is fixed
    void SetSliderColor(const QColor& Value);

    // Size of the mark handles and half-width of the mouse zones around thumb and handles.
    uint8_t SliderLength() const { return FSliderLength; }
    void SetSliderLength(uint8_t Value);
    bool ShowMarkArea() const { return FShowMarkArea; }
    void SetShowMarkArea(bool Value);

    // Thumb position in track pixels (0..TrackLength()).  Writing it moves the value and
    // raises OnMoveSlider when the value changes.
    int SliderPos() const { return FSliderPos; }
    void SetSliderPos(int Value);
    int MinPos() const { return FMinPos; }
    void SetMinPos(int Value);   // kept below MaxPos; Position itself is not clamped
    int MaxPos() const { return FMaxPos; }
    void SetMaxPos(int Value);   // kept above MinPos
    // Current value.  Writing a value different from Position clamps it to MinPos..MaxPos
    // and raises OnMoveSlider, also for changes made by the program.
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    // Mark range, always MinPos <= MarkInPosition < MarkOutPosition <= MaxPos.
    int MarkInPosition() const { return FMarkInPosition; }
    void SetMarkInPosition(int Value);
    int MarkOutPosition() const { return FMarkOutPosition; }
    void SetMarkOutPosition(int Value);

    // Pixel/value mapping (nearest integer, halves to the even neighbour).
    int TrackLength() const;
    int PixelToPos(int X) const;
    int PosToPixel(int V) const;

    // True while a mouse button is held after a press on the control.
    bool Dragging() const { return FDragging; }

    TNotifyEvent OnMoveSlider;     // the value changed (program or mouse)
    TNotifyEvent OnMoveSliderEnd;  // a mouse button was released (also when nothing moved)
    TNotifyEvent OnMoveMarkIn;
    TNotifyEvent OnMoveMarkOut;

    QSize sizeHint() const override { return {100, 9}; }
    QSize minimumSizeHint() const override { return {0, 4}; }

    static constexpr int Margin = 6;  // pixels at each end of the track

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    enum class TDragKind { None, Thumb, MarkIn, MarkOut };

    static void SetShades(QColor (&Triple)[3], const QColor& Value);
    void UpdateSliderPosFromPosition();

    QColor FColor[3];
    QColor FMarkAreaColor[3];
    QColor FMarkSliderColor[3];
    QColor FSliderColor[3];
    uint8_t FSliderLength = 3;
    bool FShowMarkArea = false;
    int FSliderPos = 0;
    int FMinPos = 0;
    int FMaxPos = 100;
    int FPosition = 0;
    int FMarkInPosition = 0;
    int FMarkOutPosition = 100;
    QImage FThumb;
    bool FDragging = false;
    TDragKind FDragKind = TDragKind::None;
    bool FInMouseMove = false;
};

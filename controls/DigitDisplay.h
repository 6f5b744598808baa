#pragma once

// Seven-segment and dot-matrix displays of numbers and times that the user can also change
// with the mouse: the left button on a digit increases the value by that digit's place, the
// right button decreases it; holding the button repeats the change (first after 400 ms, then
// every 150 ms).  The glyphs are drawn by the program itself in three colours (lit segment,
// unlit segment, background) at the cell sizes of each style.  UI thread only.

#include <QColor>
#include <QFrame>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <functional>

class QPainter;

enum TDisplayOuter { doNone, doLowered, doDoubleLowered, doRaised, doDoubleRaised };

enum TDisplayStyle {
    ds7SegmSmall,               // 6 x 11
    ds7SegmMiddle,              // 7 x 13
    ds7SegmLarge,               // 21 x 37
    dsAlphaNumericSmall,        // 7 x 11, dot matrix
    dsAlphaNumericMiddle,       // 9 x 15, dot matrix
    dsAlphaNumericLarge,        // 21 x 37, dot matrix
    dsAlphaNumericCircleLarge   // 24 x 35, round dots
};

// One glyph of a display.
enum class TGlyph : uint8_t { D0, D1, D2, D3, D4, D5, D6, D7, D8, D9, Blank, Plus, Minus,
                              Separator, Dot, AM, PM };

// Glyph cell size of a style, in pixels.
QSize GlyphSize(TDisplayStyle Style);

// Common base: colours, frame, size, painting, mouse editing with repeat.
class TBaseDisplay : public QWidget {
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TBaseDisplay(QWidget* Parent = nullptr);
    ~TBaseDisplay() override;

    // Lit and unlit segment colours; an invalid QColor ("none") means the style's own.
    QColor DigitLightColor() const { return FDigitLightColor; }
    void SetDigitLightColor(const QColor& Value);
    QColor DigitDarkColor() const { return FDigitDarkColor; }
    void SetDigitDarkColor(const QColor& Value);
    // When set, the unlit colour follows the lit one (100 darker per channel) and back.
    bool DigitAutoColor() const { return FDigitAutoColor; }
    void SetDigitAutoColor(bool Value);
    QColor FrameLightColor() const { return FFrameLightColor; }
    void SetFrameLightColor(const QColor& Value);
    QColor FrameDarkColor() const { return FFrameDarkColor; }
    void SetFrameDarkColor(const QColor& Value);
    // When set, the frame colours are the background 20 lighter and 20 darker; setting one
    // frame colour then puts the other 40 apart.
    bool FrameAutoColor() const { return FFrameAutoColor; }
    void SetFrameAutoColor(bool Value);
    QColor BackgroundColor() const { return FBackgroundColor; }  // invalid: the style's own
    void SetBackgroundColor(const QColor& Value);
    TDisplayOuter DisplayOuter() const { return FDisplayOuter; }
    void SetDisplayOuter(TDisplayOuter Value);
    uint8_t DigitOffset() const { return FDigitOffset; }  // pixels between frame and glyphs
    void SetDigitOffset(uint8_t Value);
    bool AllowDisplay() const { return FAllowDisplay; }   // False: background only
    void SetAllowDisplay(bool Value);
    TDisplayStyle DisplayStyle() const { return FDisplayStyle; }
    void SetDisplayStyle(TDisplayStyle Value);
    bool Overflow() const { return FOverflow; }

    // The glyphs shown, left to right.
    const QVector<TGlyph>& Glyphs() const { return FGlyphs; }
    // Glyphs as text: digits, ' ' blank, '+', '-', ':' separator, '.' dot, 'A', 'P'.
    QString GlyphText() const;
    // Index of the glyph cell under X (control pixels), or -1.
    int CellAt(int X) const;
    // Left edge of glyph cell Index, in control pixels.
    int CellLeft(int Index) const;

    // Colours in use (the style's own where none is set).
    QColor LitColor() const;
    QColor UnlitColor() const;
    QColor PaperColor() const;

    // Mouse repeat: RepeatTimer() runs while a button is held on a digit; each of its
    // timeouts calls RepeatTick().  Public so that tests can drive the repeat directly.
    QTimer* RepeatTimer() { return &FRepeatTimer; }
    void RepeatTick();
    static constexpr int FirstRepeatDelay = 400;  // ms
    static constexpr int RepeatInterval = 150;    // ms

    TNotifyEvent OnChangeValue;  // raised by program and user changes
    TNotifyEvent OnOverflow;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnLButtonDown;
    TNotifyEvent OnLButtonUp;
    TNotifyEvent OnRButtonDown;
    TNotifyEvent OnRButtonUp;
    TNotifyEvent OnClick;

protected:
    // Derived classes rebuild FGlyphs and FOverflow from their value here.
    virtual void ComputeGlyphs() = 0;
    // One mouse step on Cell: Increase for the left button.  Returns True when the value
    // changed (the derived class then raised OnChangeValue).
    virtual bool StepCell(int Cell, bool Increase) = 0;
    // Recomputes the glyphs, resizes, repaints and raises OnOverflow when overflowing.
    void Recompute();
    void ChangeValueDone();

    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void changeEvent(QEvent* Event) override;

    QVector<TGlyph> FGlyphs;
    bool FOverflow = false;

private:
    void StopRepeat();
    void UpdateSize();
    int FrameWidth() const;
    void DrawGlyph(QPainter& Painter, const QRect& Cell, TGlyph Glyph) const;

    QColor FDigitLightColor;
    QColor FDigitDarkColor;
    bool FDigitAutoColor = false;
    QColor FFrameLightColor = QColor(0, 0, 255);
    QColor FFrameDarkColor = QColor(0, 0, 128);
    bool FFrameAutoColor = true;
    QColor FBackgroundColor;
    TDisplayOuter FDisplayOuter = doRaised;
    uint8_t FDigitOffset = 2;
    bool FAllowDisplay = true;
    TDisplayStyle FDisplayStyle = ds7SegmMiddle;

    QTimer FRepeatTimer;
    int FRepeatCell = -1;
    bool FRepeatIncrease = true;
};

// A number with DigitsInt integer and DigitsRest decimal digits and an optional sign place
// in front of the integer digits.
class TNumericDisplay : public TBaseDisplay {
    Q_OBJECT

public:
    explicit TNumericDisplay(QWidget* Parent = nullptr);

    long double Value() const { return FValue; }
    void SetValue(long double NewValue);
    int DigitsInt() const { return FDigitsInt; }
    void SetDigitsInt(int Value);    // 1..9; other values are ignored
    int DigitsRest() const { return FDigitsRest; }
    void SetDigitsRest(int Value);   // 0..9; other values are ignored
    bool PlusDigit() const { return FPlusDigit; }  // one sign place; without it < 0 overflows
    void SetPlusDigit(bool Value);
    bool RoundValue() const { return FRoundValue; }  // round, else cut, to DigitsRest
    void SetRoundValue(bool Value);
    bool ThousandSpace() const { return FThousandSpace; }  // a blank between thousands
    void SetThousandSpace(bool Value);
    bool ShowZero() const { return FShowZero; }  // leading zeros shown
    void SetShowZero(bool Value);
    long double MaxValue() const;
    long double MaxValueInt() const;

protected:
    void ComputeGlyphs() override;
    bool StepCell(int Cell, bool Increase) override;

private:
    // What a glyph cell stands for, for mouse editing.
    struct TCellRole {
        enum { None, Sign, Digit } Kind = None;
        int Place = 0;  // power of ten of the digit
    };
    bool IsOverflow(long double V) const;
    long double Shown(long double V) const;

    long double FValue = 0;
    int FDigitsInt = 3;
    int FDigitsRest = 1;
    bool FPlusDigit = true;
    bool FRoundValue = true;
    bool FThousandSpace = false;
    bool FShowZero = false;
    QVector<TCellRole> FRoles;
};

// A time of day held as a fraction of a day (0.5 is 12:00:00), shown as hh:mm[:ss].
class TTimeDisplay : public TBaseDisplay {
    Q_OBJECT

public:
    explicit TTimeDisplay(QWidget* Parent = nullptr);

    double Value() const { return FValue; }
    void SetValue(double NewValue);
    bool ShowHours() const { return FShowHours; }
    void SetShowHours(bool Value);
    bool ShowMinutes() const { return FShowMinutes; }
    void SetShowMinutes(bool Value);
    bool ShowSeconds() const { return FShowSeconds; }
    void SetShowSeconds(bool Value);
    bool ShowAmPm() const { return FShowAmPm; }  // hours 1..12 with an AM/PM mark
    void SetShowAmPm(bool Value);
    bool ShowZero() const { return FShowZero; }  // the leading zero of the first field
    void SetShowZero(bool Value);
    bool ShowDot() const { return FShowDot; }    // dots instead of colons between fields
    void SetShowDot(bool Value);
    // When set, a change that would leave the day wraps round it, and an overflowing value
    // shows its time of day; otherwise such a change is refused and the value shows dashes.
    bool ShowOnOverflow() const { return FShowOnOverflow; }
    void SetShowOnOverflow(bool Value);
    double MaxValue() const { return FMaxValue; }  // 23:59:59
    void SetMaxValue(double Value);

    static constexpr double SecondsPerDay = 86400.0;

protected:
    void ComputeGlyphs() override;
    bool StepCell(int Cell, bool Increase) override;

private:
    struct TCellRole {
        enum { None, Digit, AmPm } Kind = None;
        int Seconds = 0;  // what one step of the digit is worth
    };

    double FValue = 0;
    bool FShowHours = true;
    bool FShowMinutes = true;
    bool FShowSeconds = false;
    bool FShowAmPm = false;
    bool FShowZero = true;
    bool FShowDot = false;
    bool FShowOnOverflow = false;
    double FMaxValue = 86399.0 / 86400.0;
    QVector<TCellRole> FRoles;
};

enum TPanelBevel { bvNone, bvLowered, bvRaised };

// A plain coloured panel with a bevel, used as a frame around displays.
class TCustomColorPanel : public QFrame {
    Q_OBJECT

public:
    explicit TCustomColorPanel(QWidget* Parent = nullptr);

    QColor Color() const { return FColor; }
    void SetColor(const QColor& Value);
    TPanelBevel Bevel() const { return FBevel; }
    void SetBevel(TPanelBevel Value);

private:
    QColor FColor = QColor(192, 192, 192);
    TPanelBevel FBevel = bvRaised;
};

/*
 * Checks the time and number displays from outside: a value goes in through SetValue or a mouse
 * click and comes back as glyph text, an overflow flag, events, a widget size or rendered pixels.
 * Mouse events are sent straight to the display and aimed at one character cell, so no window has
 * to be shown. Time values are fractions of a day, which Days builds and SecondsOf turns back into
 * whole seconds. The glyph and click tables use a fresh display for each row, and click tests
 * attach their handler after the starting value, so that only the click is counted.
 */
#include "controls/DigitDisplay.h"

#include "support/TestUtil.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Time cells of hh:mm:ss: 0 1 hours, 2 separator, 3 4 minutes, 5 separator, 6 7 seconds.
enum { HoursTens = 0, HoursUnits = 1, MinutesTens = 3, MinutesUnits = 4, SecondsTens = 6,
       SecondsUnits = 7 };

// Aims one pixel inside the left edge of the cell, at half height. CellLeft is asked at the time
// of the call, so the aim follows the current layout. Delivery through sendEvent is synchronous:
// the display has reacted by the time this returns.
void SendMouse(TBaseDisplay& D, QEvent::Type Type, int Cell, Qt::MouseButton Button,
               Qt::MouseButtons Buttons)
{
    const QPointF P(D.CellLeft(Cell) + 1, D.height() / 2);
    QMouseEvent Event(Type, P, D.mapToGlobal(P), Button, Buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&D, &Event);
}

void Press(TBaseDisplay& D, int Cell, Qt::MouseButton B)
{
    SendMouse(D, QEvent::MouseButtonPress, Cell, B, B);
}

void Release(TBaseDisplay& D, int Cell, Qt::MouseButton B)
{
    // The button just released no longer belongs to the held ones, whereas in a press it does.
    SendMouse(D, QEvent::MouseButtonRelease, Cell, B, Qt::NoButton);
}

// A press alone would leave the repeat timer running, so the release is needed to get a single
// step.
void Click(TBaseDisplay& D, int Cell, Qt::MouseButton B)
{
    Press(D, Cell, B);
    Release(D, Cell, B);
}

double Days(int H, int M, int S)
{
    return (H * 3600 + M * 60 + S) / 86400.0;
}

// The small addition absorbs rounding: seconds divided by 86400 and multiplied back can fall a
// hair below the whole number, and floor would then lose a second.
int SecondsOf(const TTimeDisplay& D)
{
    return int(std::floor(D.Value() * 86400 + 1e-6));
}

} // namespace

TEST(TTimeDisplayGlyphs, ValueToGlyphs)
{
    struct TRow {
        const char* Name;
        double Value;
        bool Seconds, AmPm, Zero, Dot, ShowOnOverflow;
        const char* Glyphs;
        bool Overflow;
    };
    // Seconds are cut, not rounded, so 59.9 stays at 59. Outside the day the flag is set whether
    // or not the time is shown; ShowOnOverflow merely replaces the dashes with the time wrapped
    // into one day, so 1.5 reads 12:00:00 and five minutes before midnight reads 23:55:00.
    const TRow Rows[] = {
        {"midnight", 0, true, false, true, false, false, "00:00:00", false},
        {"one of each", Days(1, 1, 1), true, false, true, false, false, "01:01:01", false},
        {"fraction cut", (59.9) / 86400, true, false, true, false, false, "00:00:59", false},
        {"exact minute", 60.0 / 86400, true, false, true, false, false, "00:01:00", false},
        {"no seconds", Days(23, 59, 59), false, false, true, false, false, "23:59", false},
        {"blank leading zero", Days(1, 5, 0), true, false, false, false, false, " 1:05:00", false},
        {"dots", Days(10, 20, 0), false, false, true, true, false, "10.20", false},
        {"afternoon", Days(13, 5, 0), false, true, true, false, false, "01:05P", false},
        {"after midnight", Days(0, 30, 0), false, true, true, false, false, "12:30A", false},
        {"noon", Days(12, 0, 0), false, true, true, false, false, "12:00P", false},
        {"next day", 1.5, true, false, true, false, false, "--:--:--", true},
        {"before the day", -0.25, true, false, true, false, false, "--:--:--", true},
        {"next day shown", 1.5, true, false, true, false, true, "12:00:00", true},
        {"before shown", -Days(0, 5, 0), true, false, true, false, true, "23:55:00", true},
    };
    for (const TRow& Row : Rows) {
        TTimeDisplay D;
        D.SetShowSeconds(Row.Seconds);
        D.SetShowAmPm(Row.AmPm);
        D.SetShowZero(Row.Zero);
        D.SetShowDot(Row.Dot);
        D.SetShowOnOverflow(Row.ShowOnOverflow);
        D.SetValue(Row.Value);
        EXPECT_EQ(D.GlyphText().toStdString(), Row.Glyphs) << Row.Name;
        EXPECT_EQ(D.Overflow(), Row.Overflow) << Row.Name;
    }
}

TEST(TTimeDisplayGlyphs, FieldsShownAtLeastHoursAndMinutes)
{
    TTimeDisplay D;
    D.SetValue(Days(1, 2, 3));
    D.SetShowHours(false);
    EXPECT_EQ(D.GlyphText(), "02");
    // With hours already off this would leave no field at all, so the display falls back to hours
    // and minutes.
    D.SetShowMinutes(false);
    EXPECT_EQ(D.GlyphText(), "01:02");
    D.SetShowHours(true);
    D.SetShowSeconds(true);  // hours and seconds force the minutes on
    EXPECT_EQ(D.GlyphText(), "01:02:03");
}

TEST(TNumericDisplayGlyphs, ValueToGlyphs)
{
    struct TRow {
        const char* Name;
        int Int, Rest;
        bool Plus, Round, Zero, Thousands;
        long double Value;
        const char* Glyphs;
        bool Overflow;
    };
    // The glyphs are an optional sign place, the integer digits, then the point and decimals. The
    // literal 2.675 is a double slightly below its written value, so plain rounding would give
    // 2.67; the expected 2.68 needs a nudge upwards. Overflow is judged after rounding: 9.5
    // becomes 10, too wide for one digit. A minus without a sign place also overflows. The
    // thousands gap takes a cell of its own, so six digits fill seven cells.
    const TRow Rows[] = {
        {"default", 3, 1, true, true, false, false, 12.34L, "+ 12.3", false},
        {"rounds up", 3, 1, true, true, false, false, 12.35L, "+ 12.4", false},
        {"cut", 3, 1, true, false, false, false, 12.39L, "+ 12.3", false},
        {"nudged half", 1, 2, true, true, false, false, 2.675, "+2.68", false},
        {"negative", 3, 1, true, true, false, false, -7.0L, "-  7.0", false},
        {"leading zeros", 3, 1, true, true, true, false, 7.0L, "+007.0", false},
        {"zero units shown", 3, 0, true, true, false, false, 0.0L, "+  0", false},
        {"no sign place", 2, 0, false, true, false, false, 42.0L, "42", false},
        {"negative without sign", 2, 0, false, true, false, false, -1.0L, "--", true},
        {"too many digits", 3, 1, true, true, false, false, 1234.0L, "+---.-", true},
        {"rounds into overflow", 1, 0, true, true, false, false, 9.5L, "+-", true},
        {"beyond 10^13 is 0", 3, 1, true, true, false, false, 2e13L, "+  0.0", false},
        {"thousands", 6, 0, false, true, false, true, 123456.0L, "123 456", false},
        {"small thousands", 6, 0, false, true, false, true, 4567.0L, "  4 567", false},
    };
    for (const TRow& Row : Rows) {
        TNumericDisplay D;
        D.SetDigitsInt(Row.Int);
        D.SetDigitsRest(Row.Rest);
        D.SetPlusDigit(Row.Plus);
        D.SetRoundValue(Row.Round);
        D.SetShowZero(Row.Zero);
        D.SetThousandSpace(Row.Thousands);
        D.SetValue(Row.Value);
        EXPECT_EQ(D.GlyphText().toStdString(), Row.Glyphs) << Row.Name;
        EXPECT_EQ(D.Overflow(), Row.Overflow) << Row.Name;
    }
}

TEST(TNumericDisplayGlyphs, DigitCountsOutsideTheRangeAreIgnored)
{
    TNumericDisplay D;
    // Bad counts are dropped, not clamped to the nearest allowed one: the defaults of 3 and 1
    // stay, and with them the limits 999.9 and 999.
    D.SetDigitsInt(10);
    D.SetDigitsRest(-1);
    EXPECT_EQ(D.DigitsInt(), 3);
    EXPECT_EQ(D.DigitsRest(), 1);
    EXPECT_DOUBLE_EQ(double(D.MaxValue()), 999.9);
    EXPECT_DOUBLE_EQ(double(D.MaxValueInt()), 999.0);
}

TEST(TTimeDisplayMouse, ClicksCarryBorrowAndStayInTheDay)
{
    struct TRow {
        const char* Name;
        int Start;  // seconds
        int Cell;
        Qt::MouseButton Button;
        bool ShowOnOverflow;
        int Expected;  // seconds
    };
    const int Day = 86400;
    // A left click adds the weight of the cell and a right click subtracts it: 1 and 10 for
    // seconds, 60 and 600 for minutes, 3600 and 36000 for hours. The sum is taken on the whole
    // time, which gives carry and borrow, as in 55 + 10 = 65 seconds. From 300, minus 600 is -300:
    // refused without ShowOnOverflow, otherwise wrapped to 86400 - 300.
    const TRow Rows[] = {
        {"seconds carry", 59, SecondsUnits, Qt::LeftButton, false, 60},
        {"seconds tens carry", 55, SecondsTens, Qt::LeftButton, false, 65},
        {"seconds borrow", 60, SecondsUnits, Qt::RightButton, false, 59},
        {"minutes carry", 3540, MinutesUnits, Qt::LeftButton, false, 3600},
        {"hours tens", 3600, HoursTens, Qt::LeftButton, false, 11 * 3600},
        {"leaving the day refused", 300, MinutesTens, Qt::RightButton, false, 300},
        {"leaving the day wraps", 300, MinutesTens, Qt::RightButton, true, Day - 300},
        {"past midnight refused", Day - 1, SecondsUnits, Qt::LeftButton, false, Day - 1},
        {"past midnight wraps", Day - 1, SecondsUnits, Qt::LeftButton, true, 0},
        {"hours wrap down", 1800, HoursUnits, Qt::RightButton, true, Day - 1800},
        {"separator does nothing", 100, 2, Qt::LeftButton, false, 100},
    };
    for (const TRow& Row : Rows) {
        TTimeDisplay D;
        D.SetShowSeconds(true);
        D.SetShowOnOverflow(Row.ShowOnOverflow);
        D.SetValue(Row.Start / 86400.0);
        int Changes = 0;
        D.OnChangeValue = [&](QObject* Sender) {
            EXPECT_EQ(Sender, &D);
            ++Changes;
        };
        Click(D, Row.Cell, Row.Button);
        EXPECT_EQ(SecondsOf(D), Row.Expected) << Row.Name;
        // A refused click and one on a separator must be silent, not just leave the value alone.
        EXPECT_EQ(Changes, Row.Expected == Row.Start ? 0 : 1) << Row.Name;
        EXPECT_FALSE(D.Overflow()) << Row.Name;
    }
}

TEST(TTimeDisplayMouse, AmPmMarkMovesTwelveHoursAndKeepsTheFraction)
{
    TTimeDisplay D;
    D.SetShowAmPm(true);  // cells: hh : mm mark
    // The quarter second is not visible in the glyphs. It survives both clicks only if twelve
    // hours are added to the stored value instead of rebuilding it from the shown digits.
    D.SetValue((3600 + 0.25) / 86400.0);
    Click(D, 5, Qt::LeftButton);
    EXPECT_NEAR(D.Value() * 86400, 13 * 3600 + 0.25, 1e-6);
    EXPECT_EQ(D.GlyphText(), "01:00P");
    Click(D, 5, Qt::RightButton);
    EXPECT_NEAR(D.Value() * 86400, 3600 + 0.25, 1e-6);
}

TEST(TTimeDisplayMouse, OverflowingOrDisabledDisplayIgnoresClicks)
{
    TTimeDisplay D;
    D.SetShowSeconds(true);
    D.SetValue(1.5);
    Click(D, SecondsUnits, Qt::LeftButton);
    EXPECT_EQ(D.Value(), 1.5);
    D.SetValue(0);
    // The click is still delivered to the widget, so this shows that a disabled display ignores
    // it.
    D.setEnabled(false);
    Click(D, SecondsUnits, Qt::LeftButton);
    EXPECT_EQ(D.Value(), 0);
}

TEST(TNumericDisplayMouse, DigitsMoveAwayFromOrTowardsZeroAndSignNegates)
{
    struct TRow {
        const char* Name;
        int Int, Rest;
        long double Start;
        int Cell;  // cell 0 is the sign place
        Qt::MouseButton Button;
        long double Expected;
    };
    // With three integer digits and one decimal, cells 1 to 3 are hundreds, tens and units, 4 is
    // the point and 5 the tenths. Left moves away from zero and right towards it, whatever the
    // sign, so -1 goes to -2 or 0. A step towards zero cannot cross it: 0.5 minus 1 gives 0. A
    // step to 10 does not fit one digit, so 9 stays and no event is raised.
    const TRow Rows[] = {
        {"sign negates", 1, 0, 1, 0, Qt::LeftButton, -1},
        {"sign back", 1, 0, -1, 0, Qt::RightButton, 1},
        {"right towards zero", 1, 0, 1, 1, Qt::RightButton, 0},
        {"left away from zero", 1, 0, -1, 1, Qt::LeftButton, -2},
        {"right on negative", 1, 0, -1, 1, Qt::RightButton, 0},
        {"overflow undone", 1, 0, 9, 1, Qt::LeftButton, 9},
        {"towards zero stops at zero", 3, 1, 0.5L, 3, Qt::RightButton, 0},
        {"zero stays", 3, 1, 0, 3, Qt::RightButton, 0},
        {"tens digit", 3, 1, 5, 2, Qt::LeftButton, 15},
        {"hundreds digit", 3, 1, 5, 1, Qt::LeftButton, 105},
        {"decimal digit", 3, 1, 0.2L, 5, Qt::LeftButton, 0.3L},
        {"decimal point does nothing", 3, 1, 2, 4, Qt::LeftButton, 2},
    };
    for (const TRow& Row : Rows) {
        TNumericDisplay D;
        D.SetDigitsInt(Row.Int);
        D.SetDigitsRest(Row.Rest);
        D.SetValue(Row.Start);
        int Changes = 0;
        D.OnChangeValue = [&](QObject*) { ++Changes; };
        Click(D, Row.Cell, Row.Button);
        EXPECT_NEAR(double(D.Value()), double(Row.Expected), 1e-9) << Row.Name;
        EXPECT_EQ(Changes, Row.Expected == Row.Start ? 0 : 1) << Row.Name;
    }
}

TEST(TBaseDisplayValue, SameValueTwiceRaisesOnceUnlessOverflowing)
{
    TTimeDisplay Time;
    TNumericDisplay Number;
    int TimeChanges = 0, NumberChanges = 0, Overflows = 0;
    Time.OnChangeValue = [&](QObject*) { ++TimeChanges; };
    Number.OnChangeValue = [&](QObject*) { ++NumberChanges; };
    Number.OnOverflow = [&](QObject*) { ++Overflows; };
    Time.SetValue(0.25);
    Time.SetValue(0.25);
    Number.SetValue(12);
    Number.SetValue(12);
    EXPECT_EQ(TimeChanges, 1);
    EXPECT_EQ(NumberChanges, 1);
    Number.SetValue(5000);  // overflow: every write counts
    Number.SetValue(5000);
    // One event came from the first 12 and one from each 5000; the second 12 was silent.
    EXPECT_EQ(NumberChanges, 3);
    EXPECT_EQ(Overflows, 2);
    EXPECT_TRUE(Number.Overflow());
}

TEST(TBaseDisplayMouse, HeldButtonRepeatsAfterDelayThenFaster)
{
    TTimeDisplay D;
    D.SetShowSeconds(true);
    QTimer* Timer = D.RepeatTimer();
    Press(D, SecondsUnits, Qt::LeftButton);
    // The press itself makes the first step, before the timer has fired.
    EXPECT_EQ(SecondsOf(D), 1);
    ASSERT_TRUE(Timer->isActive());
    EXPECT_EQ(Timer->interval(), TBaseDisplay::FirstRepeatDelay);
    EXPECT_EQ(TBaseDisplay::FirstRepeatDelay, 400);
    EXPECT_EQ(TBaseDisplay::RepeatInterval, 150);
    // Calling the tick directly checks the switch from the long first delay to the short interval
    // without depending on real time.
    D.RepeatTick();
    EXPECT_EQ(SecondsOf(D), 2);
    EXPECT_EQ(Timer->interval(), TBaseDisplay::RepeatInterval);
    // The real timer keeps repeating while the button is held.
    EXPECT_TRUE(TestUtil::WaitFor([&] { return SecondsOf(D) >= 4; }, 5000));
    Release(D, SecondsUnits, Qt::LeftButton);
    EXPECT_FALSE(Timer->isActive());

    // Moving onto another digit stops it, and so does leaving the control.
    Press(D, MinutesUnits, Qt::LeftButton);
    ASSERT_TRUE(Timer->isActive());
    // The event loop does not run from here on, so the timer cannot fire and each press adds
    // exactly its own step.
    const int AfterPress = SecondsOf(D);
    SendMouse(D, QEvent::MouseMove, MinutesUnits, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(Timer->isActive());
    SendMouse(D, QEvent::MouseMove, SecondsTens, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(Timer->isActive());
    Release(D, SecondsTens, Qt::LeftButton);
    Press(D, SecondsUnits, Qt::LeftButton);
    ASSERT_TRUE(Timer->isActive());
    QEvent Leave(QEvent::Leave);
    QCoreApplication::sendEvent(&D, &Leave);
    EXPECT_FALSE(Timer->isActive());
    // One second from the second press and nothing else: neither stopped repeat added a step.
    EXPECT_EQ(SecondsOf(D), AfterPress + 1);
    Release(D, SecondsUnits, Qt::LeftButton);
}

TEST(TBaseDisplayLayout, SizeFollowsStyleAndFrameAndCannotBeChanged)
{
    TTimeDisplay D;
    D.SetShowSeconds(true);
    D.SetDisplayStyle(ds7SegmLarge);
    D.SetDisplayOuter(doDoubleLowered);
    // The frame takes 4 pixels on each side. Eight cells of 21 make 168, plus 8 is 176 wide; 37
    // plus 8 is 45 high.
    EXPECT_EQ(D.size(), QSize(2 * (2 + 2) + 8 * 21, 2 * (2 + 2) + 37));
    D.resize(20, 20);
    EXPECT_EQ(D.size(), QSize(176, 45));
    struct TRow {
        TDisplayStyle Style;
        QSize Glyph;
    };
    // The frame and the eight cells stay as set above, so only the glyph size varies: 6 by 11
    // gives 56 by 19.
    for (TRow Row : {TRow{ds7SegmSmall, {6, 11}}, TRow{ds7SegmMiddle, {7, 13}},
                     TRow{dsAlphaNumericSmall, {7, 11}}, TRow{dsAlphaNumericMiddle, {9, 15}},
                     TRow{dsAlphaNumericLarge, {21, 37}},
                     TRow{dsAlphaNumericCircleLarge, {24, 35}}}) {
        D.SetDisplayStyle(Row.Style);
        EXPECT_EQ(D.size(), QSize(8 + 8 * Row.Glyph.width(), 8 + Row.Glyph.height()));
    }
}

TEST(TBaseDisplayColours, AutomaticColours)
{
    TNumericDisplay D;
    D.SetDigitAutoColor(true);
    D.SetDigitLightColor(QColor(200, 50, 120));
    // The dark colour is the light one less 100 in each channel, stopped at 0, so 50 gives 0. The
    // other way adds 100 and stops at 255, so 160 gives 255.
    EXPECT_EQ(D.DigitDarkColor(), QColor(100, 0, 20));
    D.SetDigitDarkColor(QColor(10, 160, 0));
    EXPECT_EQ(D.DigitLightColor(), QColor(110, 255, 100));

    D.SetBackgroundColor(QColor(100, 10, 250));  // frame colours follow, 20 each way
    EXPECT_EQ(D.FrameLightColor(), QColor(120, 30, 255));
    EXPECT_EQ(D.FrameDarkColor(), QColor(80, 0, 230));
    D.SetFrameLightColor(QColor(90, 90, 90));
    // The light and dark frame colours lie 20 on either side of the background, so setting one
    // puts the other 40 away: 90 gives 50.
    EXPECT_EQ(D.FrameDarkColor(), QColor(50, 50, 50));
    D.SetFrameAutoColor(false);
    D.SetFrameLightColor(QColor(1, 2, 3));
    EXPECT_EQ(D.FrameDarkColor(), QColor(50, 50, 50));
}

TEST(TBaseDisplayPaint, LitUnlitAndBackgroundColours)
{
    TNumericDisplay D;
    D.SetDigitsInt(1);
    D.SetDigitsRest(0);
    D.SetPlusDigit(false);
    D.SetDisplayStyle(ds7SegmLarge);
    D.SetDisplayOuter(doNone);
    D.SetDigitOffset(0);
    D.SetDigitLightColor(QColor(255, 0, 0));
    D.SetDigitDarkColor(QColor(60, 0, 0));
    D.SetBackgroundColor(QColor(0, 0, 0));
    D.SetValue(1);
    // One digit without sign place or frame makes the widget exactly one glyph, so the pixel
    // positions below are positions within the glyph.
    ASSERT_EQ(D.size(), QSize(21, 37));
    QImage Image(D.size(), QImage::Format_RGB32);
    D.render(&Image);
    EXPECT_EQ(Image.pixel(10, 2), qRgb(60, 0, 0));   // segment a of a 1: unlit
    EXPECT_EQ(Image.pixel(18, 10), qRgb(255, 0, 0)); // segment b: lit
    EXPECT_EQ(Image.pixel(18, 27), qRgb(255, 0, 0)); // segment c: lit
    EXPECT_EQ(Image.pixel(10, 18), qRgb(60, 0, 0));  // segment g: unlit
    EXPECT_EQ(Image.pixel(10, 10), qRgb(0, 0, 0));   // inside the upper loop
    D.SetValue(8);
    D.render(&Image);
    EXPECT_EQ(Image.pixel(10, 2), qRgb(255, 0, 0));
    EXPECT_EQ(Image.pixel(10, 18), qRgb(255, 0, 0));
    // Turning the display off removes the unlit segments too: the pixel gets the background, not
    // the dark digit colour.
    D.SetAllowDisplay(false);
    D.render(&Image);
    EXPECT_EQ(Image.pixel(10, 2), qRgb(0, 0, 0));
}

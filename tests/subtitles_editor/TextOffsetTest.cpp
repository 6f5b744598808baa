/*
 * Checks the time shift dialog: when OK is allowed, how the sign and the amount combine into one
 * offset, what happens to the settings passed in, and where the two displays stand. Most tests
 * drive a form directly; the ShowOffsetDialog test meets a modal loop and so has to queue its
 * answer before the call. Offsets are fractions of a day, converted to seconds with 86400.
 */
#include "subtitles/TextOffsetWindow.h"

#include "EditorTestUtil.h"

#include "settings/Languages.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace EditorTest;

namespace {

// Sends a press and a release straight to the widget, which therefore need not be visible.
// sendEvent returns after the handling, so the new value can be read at once.
void ClickCell(TBaseDisplay& D, int Cell)
{
    // One pixel inside the cell's left edge, so that the point does not fall on the border with
    // the cell before.
    const QPointF P(D.CellLeft(Cell) + 1, D.height() / 2);
    QMouseEvent Press(QEvent::MouseButtonPress, P, D.mapToGlobal(P), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent Release(QEvent::MouseButtonRelease, P, D.mapToGlobal(P), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&D, &Press);
    QCoreApplication::sendEvent(&D, &Release);
}

} // namespace

TEST(TTextOffsetForm, OkNeedsARangeAndANonZeroAmount)
{
    TTextOffsetForm Form;
    EXPECT_EQ(Form.windowTitle(), LangText(200));
    EXPECT_EQ(Form.tgOffsetType->title(), LangText(201));
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(Form.tgOffsetItems->button(I)->text(), LangText(202 + I));
    EXPECT_EQ(Form.bbOk->text(), LangText(205));
    EXPECT_EQ(Form.bbCancel->text(), LangText(206));

    EXPECT_FALSE(Form.bbOk->isEnabled());
    // GetScope gives 0 both for the first range and for no range, so the disabled OK button is
    // what shows that none is chosen.
    EXPECT_EQ(Form.GetScope(), 0);
    Form.SetScope(1);
    EXPECT_FALSE(Form.bbOk->isEnabled());  // amount still zero
    ClickCell(*Form.TimeDisplay, 7);       // the seconds' units digit: 0:00:01
    EXPECT_NEAR(Form.GetOffset() * 86400, 1, 1e-6);
    EXPECT_TRUE(Form.bbOk->isEnabled());
    Form.SetScope(9);  // no range selected
    EXPECT_EQ(Form.GetScope(), 0);
    EXPECT_FALSE(Form.bbOk->isEnabled());
    Form.tgOffsetItems->button(2)->click();
    EXPECT_EQ(Form.GetScope(), 2);
    EXPECT_TRUE(Form.bbOk->isEnabled());
}

// The offset is the sign times the amount: -30 s is shown as -1 and 30 s. Zero counts as positive.
TEST(TTextOffsetForm, SignComesFromTheNumericDisplay)
{
    TTextOffsetForm Form;
    struct TRow {
        double Seconds;
        long double Sign;
    };
    for (TRow Row : {TRow{-30, -1}, TRow{90, 1}, TRow{0, 1}}) {
        Form.SetOffset(Row.Seconds / 86400);
        EXPECT_EQ(Form.NumericDisplay->Value(), Row.Sign) << Row.Seconds;
        EXPECT_NEAR(Form.GetOffset() * 86400, Row.Seconds, 1e-6);
    }
    Form.SetOffset(-30 / 86400.0);
    // A click here flips the sign and leaves the amount, turning -30 into 30.
    ClickCell(*Form.NumericDisplay, 0);  // the sign place
    EXPECT_NEAR(Form.GetOffset() * 86400, 30, 1e-6);
}

TEST(TTextOffsetForm, ShowOffsetDialogReturnsTheAnswerOrLeavesSettings)
{
    TOffsetSettings Settings{true, 12 / 86400.0, 2};
    int ShownScope = -1;
    double ShownOffset = 0;
    WhenOffsetDialogShows([&](TTextOffsetForm& Form) {
        ShownScope = Form.GetScope();
        ShownOffset = Form.GetOffset();
        // Changes both values before cancelling, so that a dialog which wrote to Settings too
        // early would be noticed.
        Form.SetOffset(-40 / 86400.0);
        Form.SetScope(1);
        Form.bbCancel->click();
    });
    EXPECT_FALSE(ShowOffsetDialog(Settings));
    EXPECT_EQ(ShownScope, 2);
    EXPECT_NEAR(ShownOffset * 86400, 12, 1e-6);
    EXPECT_EQ(Settings.Scope, 2);
    EXPECT_NEAR(Settings.Offset * 86400, 12, 1e-6);

    WhenOffsetDialogShows([](TTextOffsetForm& Form) {
        Form.SetOffset(-40 / 86400.0);
        Form.SetScope(1);
        Form.bbOk->click();
    });
    EXPECT_TRUE(ShowOffsetDialog(Settings));
    EXPECT_EQ(Settings.Scope, 1);
    EXPECT_NEAR(Settings.Offset * 86400, -40, 1e-6);

    // Settings that are not valid are not shown: the dialog starts without a range.
    TOffsetSettings Invalid{false, 99 / 86400.0, 1};
    WhenOffsetDialogShows([&](TTextOffsetForm& Form) {
        ShownOffset = Form.GetOffset();
        // Asks the button group, where -1 means nothing is checked; GetScope would give 0 and hide
        // the difference.
        ShownScope = Form.tgOffsetItems->checkedId();
        Form.reject();
    });
    EXPECT_FALSE(ShowOffsetDialog(Invalid));
    EXPECT_EQ(ShownOffset, 0);
    EXPECT_EQ(ShownScope, -1);
}

// The sign and the amount stand a blank digit apart, so that they read as two values.
TEST(TTextOffsetForm, SignAndAmountReadAsTwoValues)
{
    TTextOffsetForm Form;
    // The form is shown and its events are handled first, so that the layout is done before
    // positions are read.
    Form.show();
    QCoreApplication::processEvents();
    // The distance between the left edges of two neighbouring cells, used as the width of one
    // digit.
    const int Digit = Form.TimeDisplay->CellLeft(1) - Form.TimeDisplay->CellLeft(0);
    ASSERT_GT(Digit, 0);
    const int Gap = Form.TimeDisplay->x() - (Form.NumericDisplay->x() + Form.NumericDisplay->width());
    EXPECT_GE(Gap, Digit);
    // Both within the panel, side by side.
    EXPECT_EQ(Form.NumericDisplay->y(), Form.TimeDisplay->y());
    EXPECT_LE(Form.TimeDisplay->geometry().right(), Form.ColorPanel1->width());
}

// TMyProgressBar: range rules, painting, and the time estimate in its label.
#include "controls/MyProgressBar.h"
#include "settings/Languages.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// One row of the range table: Act runs on a fresh bar, whose range starts as 0 to 100, and the
// three numbers must hold afterwards. Name becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct TRangeCase {
    const char* Name;
    std::function<void(TMyProgressBar&)> Act;
    qint32 Min, Max, Position;
};

class ProgressBarRange : public testing::TestWithParam<TRangeCase> {};

TEST_P(ProgressBarRange, KeepsMinMaxAndPositionConsistent) {
    TMyProgressBar bar;
    int changes = 0;
    bar.OnChangePosition = [&](QObject* S) { changes += S == &bar; };
    GetParam().Act(bar);
    EXPECT_EQ(bar.Min(), GetParam().Min);
    EXPECT_EQ(bar.Max(), GetParam().Max);
    EXPECT_EQ(bar.Position(), GetParam().Position);
}

// The two bounds give way differently. A maximum set below the minimum lands one above it, so with
// Min 50 a Max of 20 becomes 51. A minimum set above the maximum stops at it, so 300 becomes 100
// and Min equals Max. Either setter pulls Position into the new range.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProgressBarRange,
    testing::Values(
        TRangeCase{"PositionClamped", [](TMyProgressBar& B) { B.SetPosition(500); }, 0, 100, 100},
        TRangeCase{"MaxNotAboveMin", [](TMyProgressBar& B) { B.SetMin(50); B.SetMax(20); }, 50, 51, 50},
        TRangeCase{"MinAtMaxBecomesMax", [](TMyProgressBar& B) { B.SetMin(300); }, 100, 100, 100},
        TRangeCase{"MaxLowersPosition",
                   [](TMyProgressBar& B) { B.SetPosition(90); B.SetMax(40); }, 0, 40, 40},
        TRangeCase{"MinRaisesPosition",
                   [](TMyProgressBar& B) { B.SetPosition(10); B.SetMin(30); }, 30, 100, 30}),
    [](const auto& I) { return std::string(I.param.Name); });

TEST(MyProgressBar, OnChangePositionOnlyForRealChanges) {
    TMyProgressBar bar;
    int changes = 0;
    bar.OnChangePosition = [&](QObject*) { ++changes; };
    bar.SetPosition(10);
    bar.SetPosition(10);
    bar.SetPosition(-5);  // clamped to 0
    EXPECT_EQ(changes, 2);
    bar.SetStep(0);
    EXPECT_EQ(bar.Step(), 1);
}

TEST(MyProgressBar, EstimateText) {
    EXPECT_EQ(TMyProgressBar::FormatEstimate(QDateTime(QDate(2001, 1, 20), QTime(19, 33, 48))),
              "20 styczeń 2001 , godz. 19:33.48");
    // Day and hour have no leading zero, while minutes and seconds take two digits.
    EXPECT_EQ(TMyProgressBar::FormatEstimate(QDateTime(QDate(2026, 10, 5), QTime(7, 4, 9))),
              "5 październik 2026 , godz. 7:04.09");
    // The month is named in the interface language.
    SetLanguageFileName(QStringLiteral(ZORVI_SOURCE_DIR "/resources/lang/zorvi-film-player.lng"));
    SetLanguage(QStringLiteral("English"));
    EXPECT_EQ(TMyProgressBar::FormatEstimate(QDateTime(QDate(2001, 1, 20), QTime(19, 33, 48))),
              QStringLiteral("20 January 2001 , %1 19:33.48").arg(LangText(160)));
    // The language is shared by the whole process, and the label test below expects Polish text,
    // so it is put back here.
    SetLanguage(QStringLiteral("Polski"));
    SetLanguageFileName(QString());
    // ExpectedEnd takes the start, the elapsed milliseconds, the range and the part done, and
    // scales the elapsed time by range over done. With nothing done that would divide by zero,
    // hence the separate rule for 0. The qint64 cast keeps 32 days, 2764800000 ms, from
    // overflowing an int.
    const QDateTime start(QDate(2026, 3, 1), QTime(12, 0, 0));
    // At the start the estimate is one second per unit of the range.
    EXPECT_EQ(TMyProgressBar::ExpectedEnd(start, 5000, 90, 0), start.addSecs(90));
    // 10 s for a quarter: 40 s in all.
    EXPECT_EQ(TMyProgressBar::ExpectedEnd(start, 10000, 100, 25), start.addSecs(40));
    // 32 days in all: the day count wraps at 31.
    EXPECT_EQ(TMyProgressBar::ExpectedEnd(start, qint64(32) * 86400000, 1, 1), start.addDays(1));
}

TEST(MyProgressBar, BackToMinRestartsTheEstimateInTheLabel) {
    TMyProgressBar bar;
    QLabel label;
    qint64 tick = 0;
    bar.TickSource = [&] { return tick; };
    bar.SetLinkInfoLabel(&label);
    bar.SetMax(60);
    bar.SetPosition(30);
    tick = 100000;  // 100 s on
    bar.SetPosition(0);
    // The clock is read after the label was written, so a second may have turned in between. The
    // text for 59 seconds ahead is therefore accepted beside the one for 60.
    const QDateTime now = QDateTime::currentDateTime();
    const QString prefix = "Przewidywany czas zakończenia operacji: ";
    const QStringList allowed{prefix + TMyProgressBar::FormatEstimate(now.addSecs(60)),
                              prefix + TMyProgressBar::FormatEstimate(now.addSecs(59))};
    EXPECT_TRUE(allowed.contains(label.text())) << label.text().toStdString();
    EXPECT_TRUE(label.isVisibleTo(label.parentWidget()) || !label.isHidden());
}

TEST(MyProgressBar, PaintsDonePartAndFrame) {
    TMyProgressBar bar;
    // With 100 pixels for a range of 100, one pixel is one unit: at 50 the done colour covers x 0
    // to 49.
    bar.resize(100, 20);
    bar.SetShowPercentage(false);
    bar.SetColorDone(Qt::red);
    bar.SetColorToDo(Qt::blue);
    bar.SetPosition(50);
    const QRgb dark = bar.palette().color(QPalette::Dark).rgb(), light = bar.palette().color(QPalette::Light).rgb();
    QImage img = bar.Render();
    EXPECT_EQ(img.pixel(49, 10), QColor(Qt::red).rgb());
    EXPECT_EQ(img.pixel(50, 10), QColor(Qt::blue).rgb());
    EXPECT_EQ(img.pixel(0, 10), dark);   // psBox, lowered: left edge dark
    EXPECT_EQ(img.pixel(99, 10), light); // right edge light
    bar.SetStyle(psRaised);
    img = bar.Render();
    EXPECT_EQ(img.pixel(0, 10), light);
    EXPECT_EQ(img.pixel(50, 19), dark);
    bar.SetShape(psSpacer);
    bar.SetBorderWidth(3);
    img = bar.Render();
    EXPECT_EQ(img.pixel(0, 10), QColor(Qt::blue).rgb());  // no frame; border shrinks the bar
    EXPECT_EQ(img.pixel(3, 3), QColor(Qt::red).rgb());
    EXPECT_EQ(img.pixel(47, 16), QColor(Qt::blue).rgb());
    // Position is raised to 100 as well, yet an empty range counts as nothing done rather than as
    // complete.
    bar.SetMin(100);  // Min = Max: an empty bar
    img = bar.Render();
    EXPECT_EQ(img.pixel(10, 10), QColor(Qt::blue).rgb());
}

TEST(MyProgressBar, NeverSmallerThanTenByFour) {
    TMyProgressBar bar;
    bar.resize(5, 2);
    EXPECT_EQ(bar.size(), QSize(10, 4));
}

} // namespace

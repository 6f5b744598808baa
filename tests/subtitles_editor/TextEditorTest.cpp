/*
 * Drives the subtitle editor window through its widgets and actions and checks that the bound
 * caption list, the grid and the edit fields agree after each step. The typical path binds a list,
 * selects a row, changes the text or time, and then accepts, cancels or saves the change. Edits
 * reach the list at once, so accept only moves the point that cancel returns to, and a save
 * accepts as well. Rows are counted from 1 in the editor's calls and from 0 in the list and the
 * grid items. File tests write into a temporary folder and compare whole files byte by byte, with
 * scripted answers in place of the dialogs.
 */
#include "subtitles/TextEditorWindow.h"

#include "EditorTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "support/TestUtil.h"

#include "settings/Languages.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace EditorTest;

namespace {

// The member order matters: members are destroyed in reverse, so the editor goes before the list
// it is bound to, and the folder goes last. Tests that loop over lists of their own unbind with
// BindList(nullptr, true) at the end of a pass, so each pass starts from an editor without a list.
struct TEditorFixture : ::testing::Test {
    QTemporaryDir Dir;
    TFilmCaptionList List;
    TTextEditorForm Editor;

    // Gives the list entries but no file name, which is the state in which SaveFile has nowhere to
    // write. Fill appends, so a second call in the same test would add to the entries already
    // there.
    void Bind(const std::vector<double>& Starts)
    {
        Fill(List, Starts);
        Editor.BindList(&List, true);
    }
    // The same for a list read from FileName.
    void BindFile(const std::vector<double>& Starts, const QString& FileName)
    {
        // Only the list learns the file name; nothing is created on disk, so a file found there
        // later was written by the editor.
        FillAsFile(List, Starts, FileName);
        Editor.BindList(&List, true);
    }
    QString Cell(int Row, int Column) const
    {
        QTableWidgetItem* Item = Editor.StringGrid->item(Row - 1, Column);
        return Item ? Item->text() : QStringLiteral("<none>");
    }
    // The time field holds a fraction of a day, so 43200 seconds is set as 0.5. Setting the value
    // is enough to move the selected entry; no accept is needed.
    void SetTime(double Seconds) { Editor.TimeDisplay->SetValue(Seconds / 86400.0); }
};

} // namespace

// Binding selects row 1 by itself and must leave FModified false, although a later SetCurrentRow
// does count as a change.
TEST_F(TEditorFixture, BindShowsRowsAndSelectsTheFirst)
{
    Bind({10, 20, 30});
    EXPECT_EQ(Editor.StringGrid->rowCount(), 3);
    EXPECT_EQ(Cell(2, 0), "00:00:20");
    EXPECT_EQ(Cell(3, 1), "c");
    EXPECT_EQ(Editor.StringGrid->horizontalHeaderItem(0)->text(), LangText(300) + " [hh:mm:ss]");
    EXPECT_EQ(Editor.CurrentRow(), 1);
    EXPECT_EQ(Editor.edText->text(), "a");
    EXPECT_FALSE(Editor.FModified);
    Editor.SetCurrentRow(3);
    EXPECT_EQ(Editor.laTextNumber->text(), " Pozycja 3 z 3");
    EXPECT_DOUBLE_EQ(Editor.TimeDisplay->Value() * 86400, 30);
    // The row and the index differ by one: row 3 is list index 2. FSelected holds the values of
    // the selected entry that cancel goes back to.
    EXPECT_EQ(Editor.FSelectedIndex, 2);
    EXPECT_EQ(Editor.FSelected.Text, "c");
}

TEST_F(TEditorFixture, TheTimeColumnStaysInViewAndBothHeadersShowWhole)
{
    // Enough rows for the vertical scroll bar to take its share of the width.
    std::vector<double> Times;
    for (int I = 0; I < 40; ++I)
        Times.push_back(10.0 * I);
    // Only the first entry gets the text of 300 characters, far wider than the window; the other
    // rows fall back to one character each. The long text is what would push the columns sideways
    // if its column grew to fit it.
    Fill(List, Times, {QString(300, QChar('x'))});
    Editor.BindList(&List, true);
    Editor.show();
    QTableWidget* Grid = Editor.StringGrid;
    QHeaderView* Header = Grid->horizontalHeader();
    // A click on the long text selects its row; nothing scrolls sideways.
    const QRect Cell = Grid->visualRect(Grid->model()->index(0, 1));
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell.center());
    // Asks for the long cell once more without the mouse, since both a click and scrollTo may
    // scroll a view to bring a cell into sight.
    Grid->scrollTo(Grid->model()->index(0, 1));
    EXPECT_EQ(Header->offset(), 0);
    EXPECT_EQ(Grid->horizontalScrollBar()->value(), 0);
    // The right edge of the text column has to fit in the viewport, whose width already leaves out
    // the vertical scroll bar. With that, there is nothing to scroll to and the time column cannot
    // leave the view.
    EXPECT_LE(Header->sectionPosition(1) + Header->sectionSize(1), Grid->viewport()->width());
    for (int Column : {0, 1}) {
        const QString Text = Grid->horizontalHeaderItem(Column)->text();
        EXPECT_LT(Header->fontMetrics().horizontalAdvance(Text), Header->sectionSize(Column))
            << Text.toStdString();
    }
}

// Moves the third of five entries to a new time and checks that list, grid, selection and buttons
// follow it. Each row of the table starts from a fresh list at 10 to 50 seconds.
TEST_F(TEditorFixture, TimeChangeKeepsTheListInTimeOrder)
{
    struct TRow {
        double NewTime;
        const char* Texts;
        std::vector<double> Starts;
        int Row;  // where the changed subtitle is selected
        // True unless a row says otherwise; only the row that sets the old value of 30 again
        // passes false.
        bool Changed = true;
    };
    // The entry moves no farther than the order requires. From 30 to 45 it passes the one at 40
    // and stops before 50, which makes it row 4. With equal times it stays on the side it came
    // from: going up to 40 it stops before that entry, going down to 20 it stops after it.
    const TRow Rows[] = {
        {45, "a,b,d,c,e", {10, 20, 40, 45, 50}, 4},
        {40, "a,b,c,d,e", {10, 20, 40, 40, 50}, 3},  // stays before the other one at 40 s
        {5, "c,a,b,d,e", {5, 10, 20, 40, 50}, 1},
        {60, "a,b,d,e,c", {10, 20, 40, 50, 60}, 5},
        {30, "a,b,c,d,e", {10, 20, 30, 40, 50}, 3, false},  // the same value: no change
        {20, "a,b,c,d,e", {10, 20, 20, 40, 50}, 3},  // after the one at 20 s when going down
    };
    for (const TRow& Row : Rows) {
        TFilmCaptionList L;
        Fill(L, {10, 20, 30, 40, 50});
        Editor.BindList(&L, true);
        Editor.SetCurrentRow(3);
        SetTime(Row.NewTime);
        EXPECT_EQ(Texts(L), Row.Texts) << Row.NewTime;
        // Compared exactly, so a time that went through a fraction of a day has to come back as
        // the same number of seconds.
        EXPECT_EQ(Starts(L), Row.Starts) << Row.NewTime;
        EXPECT_EQ(Editor.CurrentRow(), Row.Row) << Row.NewTime;
        EXPECT_EQ(Editor.FSelectedIndex, Row.Row - 1) << Row.NewTime;
        EXPECT_EQ(Editor.edText->text(), "c") << Row.NewTime;
        EXPECT_EQ(Editor.laTextNumber->text(), QStringLiteral(" Pozycja %1 z 5").arg(Row.Row));
        // Every row is checked, not just the moved one, because a move also shifts the rows
        // between the old place and the new one.
        for (int R = 1; R <= 5; ++R) {
            EXPECT_EQ(Cell(R, 0), FormatEditorTime(L.Items(R - 1)->FStartTime)) << R;
            EXPECT_EQ(Cell(R, 1), L.Items(R - 1)->FText) << R;
        }
        // SetCurrentRow(3) ran before this and the row with the same time still expects false:
        // selecting an entry marks the list as modified but not the entry as changed.
        EXPECT_EQ(Editor.FEntryChanged, Row.Changed) << Row.NewTime;
        EXPECT_EQ(Editor.tbAccept->isEnabled(), Row.Changed);
        EXPECT_EQ(Editor.tbCancel->isEnabled(), Row.Changed);
        Editor.BindList(nullptr, true);
    }
}

// Follows one text through its three forms: a bar in the edit field, a carriage return in the list
// and the cell, and a bar again in the saved file.
TEST_F(TEditorFixture, TextWithBarsIsStoredWithLineBreaksAndSavedWithBars)
{
    BindFile({10, 20}, Dir.filePath("film.txt"));
    Editor.SetCurrentRow(2);
    Editor.edText->setText("Hello|world");
    EXPECT_EQ(List.Items(1)->FText, "Hello\rworld");
    EXPECT_EQ(Cell(2, 1), "Hello\rworld");
    // The cell keeps the stored text and draws the break as a visible mark.
    auto* Delegate = qobject_cast<QStyledItemDelegate*>(Editor.StringGrid->itemDelegate());
    // The delegate is asserted first because the next line calls through it, and the cast gives
    // null for a delegate of another class.
    ASSERT_NE(Delegate, nullptr);
    EXPECT_EQ(Delegate->displayText(Cell(2, 1), QLocale()), QString::fromUtf8("Hello\u21B5world"));
    EXPECT_TRUE(Editor.FEntryChanged);
    EXPECT_TRUE(Editor.tbSave->isEnabled());

    EXPECT_TRUE(Editor.SaveFile());
    // The whole file is compared, so the untouched first entry, the hour without a leading zero
    // and the CR LF line ends are fixed here too.
    EXPECT_EQ(TestUtil::ReadFile(List.FFileName), QByteArray("0:00:10:a\r\n0:00:20:Hello|world\r\n"));
    EXPECT_FALSE(Editor.FModified);
    EXPECT_FALSE(Editor.tbSave->isEnabled());
    EXPECT_FALSE(Editor.FEntryChanged);  // saving accepts the entry
    // The snapshot now holds the saved text, so a cancel after the save would return to this and
    // not to the text "b".
    EXPECT_EQ(Editor.FSelected.Text, "Hello\rworld");
}

// Changes the text first and the time second, so by the time of the cancel the entry is no longer
// at its old index. Cancel has to find it in row 4, restore both values and bring it back to row
// 3.
TEST_F(TEditorFixture, CancelRestoresTextAndPlace)
{
    Bind({10, 20, 30, 40, 50});
    Editor.SetCurrentRow(3);
    Editor.edText->setText("changed|twice");
    SetTime(45);
    ASSERT_EQ(Texts(List), "a,b,d,changed\rtwice,e");
    Editor.tbCancel->trigger();
    EXPECT_EQ(Texts(List), "a,b,c,d,e");
    EXPECT_EQ(Starts(List), (std::vector<double>{10, 20, 30, 40, 50}));
    EXPECT_EQ(Editor.CurrentRow(), 3);
    EXPECT_EQ(Cell(3, 1), "c");
    // The row that the entry leaves must be redrawn as well: d, at 40 seconds, is in row 4 again.
    EXPECT_EQ(Cell(4, 0), "00:00:40");
    EXPECT_FALSE(Editor.FEntryChanged);
    EXPECT_FALSE(Editor.tbCancel->isEnabled());
    EXPECT_EQ(Editor.edText->text(), "c");
}

TEST_F(TEditorFixture, CancelPutsBackAFractionalStartExactly)
{
    Bind({1.001, 2});  // frame 24 at 23.976 frames per second
    SetTime(7);
    EXPECT_EQ(Texts(List), "b,a");
    Editor.tbCancel->trigger();
    EXPECT_EQ(Texts(List), "a,b");
    // An exact comparison on purpose. A start worked out again from the time field or from the
    // hh:mm:ss text could differ from 1.001, so cancel has to put back the stored number itself.
    EXPECT_EQ(List.Items(0)->FStartTime, 1.001);
}

// Two edits with an accept between them: a, then "new" accepted, then "newer". Cancel undoes just
// the second one and stops at "new", not at "a".
TEST_F(TEditorFixture, AcceptMakesTheChangeTheNewCancelPoint)
{
    Bind({10, 20});
    Editor.edText->setText("new");
    Editor.tbAccept->trigger();
    EXPECT_FALSE(Editor.tbAccept->isEnabled());
    Editor.edText->setText("newer");
    Editor.tbCancel->trigger();
    EXPECT_EQ(List.Items(0)->FText, "new");
}

TEST_F(TEditorFixture, DeleteSelectsTheEntryBefore)
{
    struct TRow {
        int Row;
        const char* Texts;
        int Selected;
    };
    // Normally the selection moves one row up, so deleting row 5 selects row 4. Row 1 has nothing
    // before it, so row 1 stays selected and now shows "b".
    for (TRow Row : {TRow{1, "b,c,d,e", 1}, TRow{2, "a,c,d,e", 1}, TRow{3, "a,b,d,e", 2},
                     TRow{5, "a,b,c,d", 4}}) {
        TFilmCaptionList L;
        Fill(L, {10, 20, 30, 40, 50});
        Editor.BindList(&L, true);
        Editor.SetCurrentRow(Row.Row);
        Editor.tbDelete->trigger();
        EXPECT_EQ(Texts(L), Row.Texts) << Row.Row;
        EXPECT_EQ(Editor.CurrentRow(), Row.Selected) << Row.Row;
        EXPECT_EQ(Editor.edText->text(), L.Items(Row.Selected - 1)->FText) << Row.Row;
        EXPECT_EQ(Editor.StringGrid->rowCount(), 4);
        EXPECT_TRUE(Editor.tbSave->isEnabled());
        Editor.BindList(nullptr, true);
    }
}

TEST_F(TEditorFixture, DeletingEverythingLeavesOneEmptyRowAndDisablesTheEditor)
{
    Bind({10});
    // Leaves a change pending when the entry is deleted; the insert and cancel at the end of the
    // test show whether that change leaked into the next entry.
    Editor.edText->setText("gone");
    Editor.tbDelete->trigger();
    EXPECT_EQ(List.Count(), 0);
    // With no entries the grid still keeps one row, and its cell holds an empty text rather than
    // no item. The row therefore says nothing about the number of entries; List.Count() does.
    EXPECT_EQ(Editor.StringGrid->rowCount(), 1);
    EXPECT_EQ(Cell(1, 1), "");
    EXPECT_FALSE(Editor.edText->isEnabled());
    EXPECT_FALSE(Editor.TimeDisplay->isEnabled());
    EXPECT_FALSE(Editor.tbDelete->isEnabled());
    EXPECT_FALSE(Editor.tbSort->isEnabled());
    EXPECT_FALSE(Editor.tbSetOffset->isEnabled());
    // Insert has to stay available, as it is the way to get a first entry into an empty list.
    EXPECT_TRUE(Editor.tbInsertBefore->isEnabled());
    Editor.tbDelete->trigger();  // nothing left to delete
    // A new entry does not inherit the deleted one's pending change.
    Editor.tbInsertAfter->trigger();
    Editor.tbCancel->trigger();
    EXPECT_EQ(Texts(List), "");
    // Needed beside the text check, since Texts gives an empty string both for no entries and for
    // one entry without text. It also shows that cancel empties no list: the inserted entry stays.
    EXPECT_EQ(List.Count(), 1);
}

TEST_F(TEditorFixture, InsertOnAnEmptyListMakesOneSubtitleAtZero)
{
    // With no selected entry to take a place or time from, both actions must give the same result,
    // so they share one body.
    for (QAction* Insert : {Editor.tbInsertBefore, Editor.tbInsertAfter}) {
        TFilmCaptionList L;
        Editor.BindList(&L, true);
        Insert->trigger();
        ASSERT_EQ(L.Count(), 1);
        EXPECT_EQ(L.Items(0)->FText, "");
        EXPECT_EQ(L.Items(0)->FStartTime, 0.0);
        EXPECT_EQ(Cell(1, 0), "00:00:00");
        EXPECT_TRUE(Editor.edText->isEnabled());
        EXPECT_TRUE(Editor.tbDelete->isEnabled());
        // Written as a line that ends after the third colon, which does not read back.
        const QString Path = Dir.filePath("empty.txt");
        ASSERT_TRUE(L.SaveToFile(Path));
        EXPECT_EQ(TestUtil::ReadFile(Path), QByteArray("0:00:00:\r\n"));
        TFilmCaptionList Back;
        EXPECT_FALSE(Back.LoadFromFile(Path, true, 25));
        Editor.BindList(nullptr, true);
    }
}

// A new entry takes the time of the selected one, has no text and becomes the selection. From row
// 2 at 20 seconds, inserting before puts it at row 2 and moves b to row 3.
TEST_F(TEditorFixture, InsertBeforeAndAfterTakeTheSelectedTime)
{
    Bind({10, 20, 30});
    Editor.SetCurrentRow(2);
    Editor.tbInsertBefore->trigger();
    EXPECT_EQ(Starts(List), (std::vector<double>{10, 20, 20, 30}));
    EXPECT_EQ(Texts(List), "a,,b,c");
    EXPECT_EQ(Editor.CurrentRow(), 2);
    // The list has four entries by now, so row 4 is c at 30 seconds. The entry inserted after it
    // lands in row 5 and shows in the texts as nothing behind the last comma.
    Editor.SetCurrentRow(4);
    Editor.tbInsertAfter->trigger();
    EXPECT_EQ(Starts(List), (std::vector<double>{10, 20, 20, 30, 30}));
    EXPECT_EQ(Texts(List), "a,,b,c,");
    EXPECT_EQ(Editor.CurrentRow(), 5);
    Editor.edText->setText("typed");
    EXPECT_EQ(List.Items(4)->FText, "typed");
}

// The sort is stable and the selection keeps its row number, not its entry. Times 5, 3, 5, 1
// become d, b, a, c: a stays ahead of c at 5 seconds, and row 3, which was c, is now a, so the
// edit field must be loaded again.
TEST_F(TEditorFixture, SortKeepsTheRowAndEqualTimesInOrder)
{
    Bind({5, 3, 5, 1});
    Editor.SetCurrentRow(3);
    Editor.tbSort->trigger();
    EXPECT_EQ(Texts(List), "d,b,a,c");
    EXPECT_EQ(Editor.CurrentRow(), 3);
    EXPECT_EQ(Editor.edText->text(), "a");
    EXPECT_EQ(Cell(1, 0), "00:00:01");
}

TEST_F(TEditorFixture, ShiftScopesClampAtZero)
{
    struct TRow {
        const char* Name;
        uint8_t Scope;
        int Row;
        int Seconds;
        std::vector<double> Expected;
    };
    // Scope 0 shifts every entry, 1 the entries up to and including the selected one, 2 the
    // selected one and those after it. Starts below zero become 0: with scope 2 from row 2 and
    // -30, the time 10 becomes 0, 40 becomes 10 and 100 becomes 70. The entry at 5 stays first
    // although 0 now follows it, so a shift does not sort.
    const TRow Rows[] = {
        {"down from the second", 2, 2, -30, {5, 0, 10, 70}},
        {"up from the second", 1, 2, -30, {0, 0, 40, 100}},
        {"all", 0, 3, 60, {65, 70, 100, 160}},
        {"down from the last", 2, 4, 1, {5, 10, 40, 101}},
    };
    for (const TRow& Row : Rows) {
        TFilmCaptionList L;
        Fill(L, {5, 10, 40, 100});
        Editor.BindList(&L, true);
        Editor.SetCurrentRow(Row.Row);
        // The answer must be set up before the action is triggered, because the trigger does not
        // return until the dialog closes. The offset is given as a fraction of a day, which is why
        // the results are compared with a tolerance.
        WhenOffsetDialogShows([&](TTextOffsetForm& Form) {
            Form.SetOffset(Row.Seconds / 86400.0);
            Form.SetScope(Row.Scope);
            Form.bbOk->click();
        });
        Editor.tbSetOffset->trigger();
        for (size_t I = 0; I < Row.Expected.size(); ++I)
            EXPECT_NEAR(L.Items(int(I))->FStartTime, Row.Expected[I], 1e-6) << Row.Name << I;
        EXPECT_EQ(Editor.CurrentRow(), Row.Row) << Row.Name;
        EXPECT_EQ(Cell(Row.Row, 0), FormatEditorTime(L.Items(Row.Row - 1)->FStartTime));
        // The scope chosen in the dialog is kept in the editor as the starting point of the next
        // shift.
        EXPECT_EQ(Editor.FOffsetSettings.Scope, Row.Scope) << Row.Name;
        EXPECT_TRUE(Editor.tbSave->isEnabled()) << Row.Name;
        Editor.BindList(nullptr, true);
    }
}

TEST_F(TEditorFixture, ShiftDialogStartsFromTheLastShiftAndCancelChangesNothing)
{
    Bind({10, 20});
    WhenOffsetDialogShows([](TTextOffsetForm& Form) {
        Form.SetOffset(-5 / 86400.0);
        Form.SetScope(0);
        Form.bbOk->click();
    });
    Editor.tbSetOffset->trigger();
    EXPECT_EQ(Starts(List), (std::vector<double>{5, 15}));
    // Starts at a value other than the expected -5, so the check below can pass only if the second
    // dialog really opened and was read.
    double Shown = 1;
    WhenOffsetDialogShows([&](TTextOffsetForm& Form) {
        Shown = Form.GetOffset() * 86400;
        Form.bbCancel->click();
    });
    Editor.tbSetOffset->trigger();
    EXPECT_NEAR(Shown, -5, 1e-6);
    EXPECT_EQ(Starts(List), (std::vector<double>{5, 15}));
    // Cancel leaves the remembered offset alone as well, not just the list.
    EXPECT_NEAR(Editor.FOffsetSettings.Offset * 86400, -5, 1e-6);
}

TEST_F(TEditorFixture, SaveWithoutFileNameDoesNothingAndShowsNothing)
{
    TScriptedDialogs Dialogs;
    Bind({10});
    Editor.edText->setText("x");
    ASSERT_TRUE(Editor.tbSave->isEnabled());
    Editor.tbSave->trigger();
    // The action and the direct call are both tried; a save without a name fails silently, and the
    // change stays pending so that it can still be saved under a name.
    EXPECT_FALSE(Editor.SaveFile());
    EXPECT_TRUE(Dialogs.Messages.isEmpty());
    EXPECT_TRUE(Dialogs.FileRequests.isEmpty());
    EXPECT_TRUE(Editor.FModified);
    EXPECT_TRUE(Editor.tbSave->isEnabled());
    EXPECT_TRUE(QDir(Dir.path()).isEmpty());
}

TEST_F(TEditorFixture, FailedSaveShowsMessage304AndKeepsTheOldFile)
{
    // The tests run as root, which ignores permission bits, so the targets fail in ways
    // that stop root as well: an existing file in /proc (no file can be created beside
    // it, so it cannot be replaced) and a path whose parent folder is a regular file
    // (ENOTDIR). A file without write permission is added when not running as root.
    struct TTarget {
        QString Path;
        QByteArray Before;
    };
    std::vector<TTarget> Targets;
    Targets.push_back({QStringLiteral("/proc/version"), TestUtil::ReadFile("/proc/version")});
    // An empty reading would let the later comparison pass without proving that the content was
    // kept.
    ASSERT_FALSE(Targets[0].Before.isEmpty());
    const QString NotAFolder = Dir.filePath("plain-file");
    ASSERT_TRUE(TestUtil::WriteFile(NotAFolder, "x"));
    // Nothing can exist at this path, so the expected content is empty, both before and after the
    // save.
    Targets.push_back({NotAFolder + "/film.txt", {}});
    if (geteuid() != 0) {
        const QString ReadOnly = Dir.filePath("readonly.txt");
        ASSERT_TRUE(TestUtil::WriteFile(ReadOnly, "0:00:01:old\r\n"));
        ASSERT_TRUE(QFile::setPermissions(ReadOnly, QFile::ReadOwner | QFile::ReadGroup));
        Targets.push_back({ReadOnly, TestUtil::ReadFile(ReadOnly)});
    }

    for (const TTarget& Target : Targets) {
        const std::string Name = Target.Path.toStdString();
        // Created anew for each target, so the single expected message belongs to this save alone.
        TScriptedDialogs Dialogs;
        TFilmCaptionList L;
        FillAsFile(L, {10, 20}, Target.Path);
        Editor.BindList(&L, true);
        Editor.edText->setText("edited");
        EXPECT_FALSE(Editor.SaveFile()) << Name;
        ASSERT_EQ(Dialogs.Messages.size(), 1) << Name;
        EXPECT_EQ(Dialogs.Messages[0].Text, LangText(304));
        EXPECT_EQ(Dialogs.Messages[0].Caption, LangText(151));
        // Fixes the wording itself; the check above would also pass if the language table returned
        // some other text for 151.
        EXPECT_EQ(Dialogs.Messages[0].Caption, QString::fromUtf8("Błąd"));
        EXPECT_EQ(Dialogs.Messages[0].Icon, TDialogIcon::Error);
        EXPECT_EQ(Dialogs.Messages[0].Buttons, QMessageBox::Ok);
        EXPECT_TRUE(Editor.FModified) << Name;
        EXPECT_TRUE(Editor.tbSave->isEnabled()) << Name;
        EXPECT_EQ(L.FFileName, Target.Path);
        EXPECT_EQ(Texts(L), "edited,b");  // the list stays as it was
        EXPECT_EQ(TestUtil::ReadFile(Target.Path), Target.Before) << Name;
        Editor.BindList(nullptr, true);
    }
    EXPECT_FALSE(QFileInfo::exists(NotAFolder + "/film.txt"));
}

TEST_F(TEditorFixture, SaveAsOpensInTheListsFolderOnceAndAddsTheExtension)
{
    TScriptedDialogs Dialogs;
    QDir(Dir.path()).mkdir("subs");
    BindFile({10}, Dir.filePath("subs/film.txt"));
    Editor.edText->setText("x");

    // No file name has been queued in Dialogs.Files, which the scripted dialog answers as a
    // cancel. The request is still recorded and the change stays pending.
    EXPECT_FALSE(Editor.SaveFileAs());  // cancelled
    ASSERT_EQ(Dialogs.FileRequests.size(), 1);
    EXPECT_TRUE(Dialogs.FileRequests[0].Save);
    EXPECT_EQ(Dialogs.FileRequests[0].Directory, Dir.filePath("subs"));
    EXPECT_TRUE(Dialogs.FileRequests[0].Filter.startsWith(LangText(317) + " ("));
    EXPECT_TRUE(Editor.FModified);

    // The name has no extension and lies outside "subs". The save adds ".txt" and the list takes
    // the new path as its own, so later saves go to the copy.
    Dialogs.Files.push_back({Dir.filePath("copy")});
    EXPECT_TRUE(Editor.SaveFileAs());
    EXPECT_EQ(TestUtil::ReadFile(Dir.filePath("copy.txt")), QByteArray("0:00:10:x\r\n"));
    EXPECT_EQ(List.FFileName, Dir.filePath("copy.txt"));
    EXPECT_FALSE(Editor.FModified);
    EXPECT_FALSE(Editor.tbSave->isEnabled());

    // The folder, once chosen, stays.
    EXPECT_FALSE(Editor.SaveFileAs());
    EXPECT_EQ(Dialogs.FileRequests.last().Directory, Dir.filePath("subs"));
}

// "Zapisz jako" never writes the subtitles over the film being watched (also named
// through a link) nor over another file that is not a subtitle file; it says so, and the
// file keeps every byte.
TEST_F(TEditorFixture, SaveAsRefusesTheFilmAndFilesThatAreNotSubtitles)
{
    TScriptedDialogs Dialogs;
    Bind({10});
    const QString Film = Dir.filePath("film.mkv");
    const QByteArray FilmBytes("\x1A\x45\xDF\xA3 not subtitles at all", 26);
    ASSERT_TRUE(TestUtil::WriteFile(Film, FilmBytes));
    ASSERT_TRUE(QFile::link(Film, Dir.filePath("link.mkv")));
    ASSERT_TRUE(TestUtil::WriteFile(Dir.filePath("notes.txt"), QByteArray("\x01\x02\x03", 3)));
    // Names the film by its own path only, so the choice of link.mkv is refused only if the link
    // is followed to its target.
    Editor.FilmFiles = [&] { return QStringList{Film}; };
    const struct {
        QString Name;
        int Text;
    } Rows[] = {{Film, 3806}, {Dir.filePath("link.mkv"), 3806}, {Dir.filePath("notes.txt"), 3807}};
    for (const auto& Row : Rows) {
        Editor.edText->setText("x");
        // The same dialogs object serves all three rows, so the old messages must go before one
        // message per row can be expected.
        Dialogs.Messages.clear();
        Dialogs.Files.push_back({Row.Name});
        EXPECT_FALSE(Editor.SaveFileAs()) << Row.Name.toStdString();
        ASSERT_EQ(Dialogs.Messages.size(), 1) << Row.Name.toStdString();
        // The message carries the name as it was chosen: for the link that is the link's path, not
        // the film's.
        EXPECT_EQ(Dialogs.Messages[0].Text, LangFormat(Row.Text, Row.Name));
        EXPECT_TRUE(Editor.FModified);
    }
    EXPECT_EQ(TestUtil::ReadFile(Film), FilmBytes);
    EXPECT_EQ(TestUtil::ReadFile(Dir.filePath("notes.txt")), QByteArray("\x01\x02\x03", 3));
    // A subtitle file is replaced as before.
    ASSERT_TRUE(TestUtil::WriteFile(Dir.filePath("old.txt"), "0:00:01:old\r\n"));
    Dialogs.Files.push_back({Dir.filePath("old.txt")});
    EXPECT_TRUE(Editor.SaveFileAs());
    EXPECT_EQ(TestUtil::ReadFile(Dir.filePath("old.txt")), QByteArray("0:00:10:x\r\n"));
}

TEST_F(TEditorFixture, ButtonRulesFollowListAndModified)
{
    struct TState {
        // Insert stands for both insert actions and is true only when both are enabled. The fields
        // are in the order in which State fills them.
        bool Open, Save, SaveAs, Insert, Delete, Sort, Offset;
        bool operator==(const TState&) const = default;
    };
    auto State = [this] {
        return TState{Editor.tbOpen->isEnabled(),         Editor.tbSave->isEnabled(),
                      Editor.tbSaveAs->isEnabled(),       Editor.tbInsertBefore->isEnabled() &&
                                                              Editor.tbInsertAfter->isEnabled(),
                      Editor.tbDelete->isEnabled(),       Editor.tbSort->isEnabled(),
                      Editor.tbSetOffset->isEnabled()};
    };
    // Without a list everything is off, even opening and saving under a new name. An empty list
    // then enables open, save as and insert, while delete, sort and shift need an entry.
    EXPECT_EQ(State(), (TState{false, false, false, false, false, false, false}));
    TFilmCaptionList Empty;
    Editor.BindList(&Empty, true);
    EXPECT_EQ(State(), (TState{true, false, true, true, false, false, false}));
    Bind({10, 20});
    EXPECT_EQ(State(), (TState{true, false, true, true, true, true, true}));
    Editor.SetCurrentRow(2);  // selecting another subtitle counts as a change
    EXPECT_TRUE(Editor.FModified);
    EXPECT_EQ(State(), (TState{true, true, true, true, true, true, true}));
    // Closing the window drops the modified mark but not the list, so the edit further down can
    // set the mark again.
    Editor.close();
    EXPECT_FALSE(Editor.FModified);

    int Opens = 0;
    Editor.OnOpen = [&](QObject* Sender) {
        EXPECT_EQ(Sender, &Editor);
        ++Opens;
    };
    Editor.edText->setText("x");
    ASSERT_TRUE(Editor.FModified);
    Editor.tbOpen->trigger();
    EXPECT_EQ(Opens, 1);
    // Opening another file clears the mark too, and the callback has run exactly once.
    EXPECT_FALSE(Editor.FModified);
}

TEST_F(TEditorFixture, PlayStartsJustBeforeTheSelectedSubtitle)
{
    // Out of time order on purpose: binding does not sort, so row 2 is the entry at 0.05 seconds.
    Bind({10, 0.05});
    std::vector<double> Played;
    Editor.tbPlay->trigger();  // no callback: nothing
    Editor.OnPlayFrom = [&](QObject* Sender, double Time) {
        EXPECT_EQ(Sender, &Editor);
        Played.push_back(Time);
    };
    Editor.tbPlay->trigger();
    Editor.SetCurrentRow(2);
    // A double click on the grid goes the same way as the play action. Playback starts 0.1 seconds
    // early: 10 gives 9.9, while 0.05 would give -0.05 and is held at 0.
    Editor.StringGridDblClick();
    ASSERT_EQ(Played.size(), 2u);
    EXPECT_DOUBLE_EQ(Played[0], 9.9);
    EXPECT_DOUBLE_EQ(Played[1], 0.0);  // never before the film start
}

// Uses the module functions instead of the fixture, since they share one editor for the whole run.
// The order of the steps is the test: nothing open, open, refresh, hide, list freed, open again,
// free.
TEST(TSubtitleEditorModule, OpenRefreshHideAndAListFreedMeanwhile)
{
    EXPECT_FALSE(IsSubtitleEditorVisible());
    RefreshSubtitleEditor();  // no editor yet: nothing
    auto* List = new TFilmCaptionList;
    Fill(*List, {10, 20});
    int Opens = 0;
    OpenSubtitleEditor(List, [&](QObject*) { ++Opens; }, nullptr);
    TTextEditorForm* Editor = SubtitleEditor();
    ASSERT_NE(Editor, nullptr);
    EXPECT_TRUE(IsSubtitleEditorVisible());
    EXPECT_EQ(Editor->List(), List);

    // Changes the list without going through the editor, so the grid is out of date until the
    // refresh reads it again: 10 + 1 gives 00:00:11.
    List->Shift(1.0);  // the main window's time correction
    RefreshSubtitleEditor();
    EXPECT_EQ(Editor->StringGrid->item(0, 0)->text(), "00:00:11");

    // Hiding keeps the window object alive, so the Editor pointer stays usable until
    // FreeSubtitleEditor.
    HideSubtitleEditor();
    EXPECT_FALSE(IsSubtitleEditorVisible());
    delete List;  // the main window replaced and freed the list while the editor was hidden
    // The editor must learn of the deletion by itself, because nothing is called between the
    // delete and this line. The refresh after it then has to cope with having no list.
    EXPECT_EQ(Editor->List(), nullptr);
    RefreshSubtitleEditor();
    EXPECT_FALSE(Editor->tbSave->isEnabled());
    EXPECT_FALSE(Editor->edText->isEnabled());

    TFilmCaptionList Next;
    OpenSubtitleEditor(&Next, nullptr, nullptr);
    EXPECT_EQ(SubtitleEditor(), Editor);  // one editor per run
    EXPECT_EQ(Editor->List(), &Next);
    TranslateSubtitleEditor();
    EXPECT_EQ(Editor->windowTitle(), LangText(305));
    EXPECT_EQ(Editor->tbSetOffset->text(), LangText(313));
    FreeSubtitleEditor();
    EXPECT_EQ(SubtitleEditor(), nullptr);
    EXPECT_FALSE(IsSubtitleEditorVisible());
}

TEST_F(TEditorFixture, SaveWritesASubRipFileBackUnderItsOwnNameInItsOwnForm)
{
    TScriptedDialogs Dialogs;
    const QString Source = Dir.filePath("film.srt");
    ASSERT_TRUE(TestUtil::WriteFile(
        Source, "1\r\n00:00:01,500 --> 00:00:03,250\r\n<i>Pierwszy</i>\r\n\r\n"
                "2\r\n00:00:04,000 --> 00:00:05,000\r\nDrugi\r\n\r\n"));
    ASSERT_TRUE(List.LoadFromFile(Source, true, 25.0));
    Editor.BindList(&List, true);
    Editor.edText->setText("<i>Zmieniony</i>|wiersz");
    Editor.tbAcceptClick();

    EXPECT_TRUE(Editor.SaveFile());
    EXPECT_TRUE(Dialogs.FileRequests.isEmpty());
    EXPECT_TRUE(Dialogs.Messages.isEmpty());
    // The bar becomes a line break of the file. The end time 3,250, which the test never touches,
    // and the whole second subtitle come back unchanged.
    EXPECT_EQ(TestUtil::ReadFile(Source),
              QByteArray("1\r\n00:00:01,500 --> 00:00:03,250\r\n<i>Zmieniony</i>\r\nwiersz\r\n\r\n"
                         "2\r\n00:00:04,000 --> 00:00:05,000\r\nDrugi\r\n\r\n"));
}

TEST_F(TEditorFixture, SaveWritesAnAssScriptBackWithOnlyTheEditedEventChanged)
{
    TScriptedDialogs Dialogs;
    const QByteArray Head = "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\n"
                            "Style: Default,Arial,20\nStyle: Znak,Arial,30\n\n[Events]\n"
                            "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    const QString Source = Dir.filePath("film.ass");
    // The events are not in time order: the one at 1.50 stands second in the file but is row 1
    // after loading. The save must still match it with its own line.
    ASSERT_TRUE(TestUtil::WriteFile(
        Source, Head + "Dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,Drugi\n"
                       "Dialogue: 1,0:00:01.50,0:00:03.25,Znak,Ala,0,0,0,,{\\an8}Pierwszy\\Nwiersz\n"
                       "Dialogue: 0,0:00:06.00,0:00:07.00,Default,,0,0,0,,Trzeci\n"));
    ASSERT_TRUE(List.LoadFromFile(Source, true, 25.0));
    Editor.BindList(&List, true);
    // The script's \N turns into a carriage return in the cell, while the {\an8} tag stays in the
    // text as it is.
    EXPECT_EQ(Cell(1, 1), "{\\an8}Pierwszy\rwiersz");
    // The first subtitle gets a new text and moves after the second.
    Editor.edText->setText("{\\an8}Zmieniony|tekst");
    // 4.5 lies between the events at 4.00 and 6.00, so the entry moves from row 1 to row 2.
    SetTime(4.5);
    Editor.tbAcceptClick();
    EXPECT_EQ(Cell(2, 1), "{\\an8}Zmieniony\rtekst");

    EXPECT_TRUE(Editor.SaveFile());
    EXPECT_TRUE(Dialogs.Messages.isEmpty());
    // The end moves with the start and the length of 1.75 seconds is kept: 1.50 to 3.25 becomes
    // 4.50 to 6.25. Layer, style and name of the edited event stay, as do the header and the other
    // two lines.
    EXPECT_EQ(TestUtil::ReadFile(Source),
              Head + "Dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,Drugi\n"
                     "Dialogue: 1,0:00:04.50,0:00:06.25,Znak,Ala,0,0,0,,{\\an8}Zmieniony\\Ntekst\n"
                     "Dialogue: 0,0:00:06.00,0:00:07.00,Default,,0,0,0,,Trzeci\n");
}

// A file with a line the reader did not understand is not written over: the editor says
// which line and keeps every byte.
TEST_F(TEditorFixture, SaveRefusesAFileNotReadWholeAndSaysWhichLine)
{
    TScriptedDialogs Dialogs;
    const QString Source = Dir.filePath("film.srt");
    const QByteArray Bytes = "Napisy: Jan Kowalski\n\n1\n00:00:01,500 --> 00:00:03,250\nPierwszy\n\n";
    ASSERT_TRUE(TestUtil::WriteFile(Source, Bytes));
    // Loading succeeds in spite of the first line, which belongs to no subtitle; it is the save
    // that refuses, since writing the list back would lose that line.
    ASSERT_TRUE(List.LoadFromFile(Source, true, 25.0));
    Editor.BindList(&List, true);
    Editor.edText->setText("Zmieniony");
    Editor.tbAcceptClick();

    EXPECT_FALSE(Editor.SaveFile());
    ASSERT_EQ(Dialogs.Messages.size(), 1);
    EXPECT_TRUE(Dialogs.Messages[0].Text.contains(QStringLiteral("wiersz 1"))) << Dialogs.Messages[0].Text.toStdString();
    EXPECT_EQ(TestUtil::ReadFile(Source), Bytes);
}

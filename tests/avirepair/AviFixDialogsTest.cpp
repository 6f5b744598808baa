// The decision dialog, the progress window and the menu command, with the message boxes
// and the file dialog answered by TScriptedDialogs and the decision dialog answered from
// its test hook.
#include "AviTestFiles.h"

#include "avirepair/AviFixSetupWindow.h"
#include "avirepair/AviFixWindow.h"
#include "controls/MyProgressBar.h"
#include "support/ScriptedDialogs.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace AviTest;

namespace {

// Answers every decision dialog: records the state of its boxes, lets Change set them,
// then accepts (or rejects).
struct TDecisions {
    // The boxes as the dialog came up, before Change touches them: the defaults at first, later
    // what the options carried over. The hook fills the fields by position, so their order must
    // match the list there.
    struct TSeen {
        bool VideoAntyFreeze, VideoAntyFreezeEnabled, Skip, Search, SearchVideo, ConfirmAll;
    };
    std::vector<TSeen> Seen;
    // May stay empty: the dialog is then closed with its boxes as they were.
    std::function<void(TAviFixSetupForm*)> Change;
    bool Accept = true;

    // OnShowForTest is one hook for all the forms and the lambda holds this object's address. So
    // only one TDecisions may be alive at a time, and it must not be copied or moved while dialogs
    // can appear.
    TDecisions() {
        TAviFixSetupForm::OnShowForTest = [this](TAviFixSetupForm* F) {
            Seen.push_back({F->cbVideoAntyFreeze->isChecked(), F->cbVideoAntyFreeze->isEnabled(),
                            F->cbSkipCorruptedFrames->isChecked(),
                            F->cbSearchForVideoKeyFrame->isChecked(),
                            F->cbSearchForVideoKeyFrameIfCorruptedVideoFrame->isChecked(),
                            F->cbConfirmForAllFrames->isChecked()});
            // Runs after the recording and before the closing, so Seen keeps the old state while
            // accept already finds the new one.
            if (Change)
                Change(F);
            Accept ? F->accept() : F->reject();
        };
    }
    // Without this, a form shown later would call into an object that is gone.
    ~TDecisions() { TAviFixSetupForm::OnShowForTest = nullptr; }
};

// The three calls share one TAviFixOptions, since what one call leaves in it decides whether the
// next one asks.
TEST(AskRepairOptions, ShownAtFirstAndAgainOnlyWhenNotConfirmedForAll) {
    TDecisions decisions;
    TAviFixOptions o;
    // Unticking "for all" makes the second call ask again; the search box is ticked to see whether
    // the choice comes back in that second dialog.
    decisions.Change = [](TAviFixSetupForm* F) {
        F->cbConfirmForAllFrames->setChecked(false);
        F->cbSearchForVideoKeyFrame->setChecked(true);
    };
    ASSERT_TRUE(AskRepairOptions(o));
    ASSERT_EQ(decisions.Seen.size(), 1u);
    EXPECT_TRUE(decisions.Seen[0].VideoAntyFreeze && decisions.Seen[0].VideoAntyFreezeEnabled);
    EXPECT_TRUE(decisions.Seen[0].Skip && decisions.Seen[0].ConfirmAll);
    // FirstQuestion is cleared by the first accepted dialog; from then on ConfirmForAllFrames
    // alone decides here whether to ask.
    EXPECT_FALSE(o.FirstQuestion || o.ConfirmForAllFrames);
    EXPECT_TRUE(o.SearchForVideoKeyFrame && o.SkipCorruptedFrames && o.VideoAntyFreeze);

    // Not confirmed for all: asked again, the test-decoding box disabled.
    decisions.Change = [](TAviFixSetupForm* F) { F->cbConfirmForAllFrames->setChecked(true); };
    ASSERT_TRUE(AskRepairOptions(o));
    ASSERT_EQ(decisions.Seen.size(), 2u);
    EXPECT_FALSE(decisions.Seen[1].VideoAntyFreezeEnabled);
    // The box was ticked in the first dialog, which is gone: the new one took the state from the
    // options.
    EXPECT_TRUE(decisions.Seen[1].Search);
    EXPECT_TRUE(o.ConfirmForAllFrames);

    // Confirmed for all: no dialog.
    ASSERT_TRUE(AskRepairOptions(o));
    // Still two: the call returned true without showing a dialog.
    EXPECT_EQ(decisions.Seen.size(), 2u);
}

TEST(AskRepairOptions, CancelKeepsTheOptions) {
    TDecisions decisions;
    decisions.Accept = false;
    // The box starts ticked, as the test above shows, so an option that still holds true at the
    // end proves that the rejected change was not copied.
    decisions.Change = [](TAviFixSetupForm* F) { F->cbSkipCorruptedFrames->setChecked(false); };
    TAviFixOptions o;
    EXPECT_FALSE(AskRepairOptions(o));
    EXPECT_TRUE(o.SkipCorruptedFrames);
}

TEST(TAviFixSetupForm, SearchBoxesExcludeEachOtherAndLabelsToggleThem) {
    TAviFixSetupForm f;
    f.show();
    QCheckBox* a = f.cbSearchForVideoKeyFrame;
    QCheckBox* b = f.cbSearchForVideoKeyFrameIfCorruptedVideoFrame;
    // The clicks go through the widgets as a user's would, because setChecked would not show that
    // the labels pass them on.
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(a->isChecked());
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(b->isChecked());
    EXPECT_FALSE(a->isChecked());
    QTest::mouseClick(f.laCB2, Qt::LeftButton);  // the label beside the first box
    EXPECT_TRUE(a->isChecked());
    EXPECT_FALSE(b->isChecked());
    // The second click on the same label unticks its box and leaves both search boxes clear: they
    // exclude each other, but neither has to be chosen.
    QTest::mouseClick(f.laCB2, Qt::LeftButton);
    EXPECT_FALSE(a->isChecked());
    QTest::mouseClick(f.laCB3, Qt::LeftButton);
    EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(f.windowTitle(), "Dokonaj wyboru");
    // Only the first 20 characters are compared, which is why the expected text breaks off inside
    // a word.
    EXPECT_EQ(f.cbSkipCorruptedFrames->toolTip().left(20), "Zaznacz tą opcję jeż");
}

// Every text of the decision dialog is shown whole in the font in use: the wrapped
// labels hold all their lines, the check boxes, the buttons and the group's caption
// have the room their texts need, and nothing lies outside the dialog. Also in a font
// much larger than the one the classic sizes were drawn for.
class SetupFormTexts : public testing::TestWithParam<int> {};

TEST_P(SetupFormTexts, FitTheirWidgets) {
    // The font belongs to the whole application and would reach the later tests too, so it is kept
    // here and put back at the end.
    const QFont oldFont = QApplication::font();
    QFont font = oldFont;
    // The parameter 0 stands for the font in use.
    if (GetParam() > 0)
        font.setPixelSize(GetParam());
    QApplication::setFont(font);
    {
        // Made inside its own block so that the form is gone before the old font returns.
        TAviFixSetupForm f;
        f.show();
        QApplication::processEvents();
        // Settles the sizes now; a layout still waiting to be applied would have the old geometry
        // measured.
        if (f.layout())
            f.layout()->activate();
        const QRect dialog = f.rect();
        for (QLabel* l : {f.laCB2, f.laCB3}) {
            const QRect inside = l->contentsRect();
            // Wraps the text at the label's real width with practically unlimited height, so the
            // result is the height that all the lines need. Its width exceeds the label's when a
            // single word is wider than the label.
            const QRect needed = l->fontMetrics().boundingRect(
                QRect(inside.topLeft(), QSize(inside.width(), 10000)),
                Qt::TextWordWrap | Qt::TextShowMnemonic, l->text());
            EXPECT_LE(needed.height(), inside.height()) << l->text().toStdString();
            EXPECT_LE(needed.width(), inside.width()) << l->text().toStdString();
        }
        // The two search boxes are not in the list: their texts stand in the labels checked above.
        // sizeHint counts the text in the current font together with the style's margins.
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
                 f.cbVideoAntyFreeze, f.cbSkipCorruptedFrames, f.cbConfirmForAllFrames,
                 f.btOk, f.btCancel}) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            EXPECT_GE(b->height(), b->sizeHint().height()) << b->text().toStdString();
        }
        QStyleOptionGroupBox option;
        // initFrom copies the general state, such as the rectangle and the font metrics, but not
        // what belongs to a group box, so the caption and the parts to lay out are set by hand.
        option.initFrom(f.GroupBox);
        option.text = f.GroupBox->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect caption = f.style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                        QStyle::SC_GroupBoxLabel, f.GroupBox);
        // The caption as the style lays it out with room to spare: the box must not
        // narrow it.
        option.rect.setWidth(100000);
        // The same question as for caption, now in a box 100000 pixels wide. A style narrows a
        // caption that does not fit, so equal widths mean that the real box leaves it whole.
        const QRect whole = f.style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                      QStyle::SC_GroupBoxLabel, f.GroupBox);
        EXPECT_EQ(caption.width(), whole.width());
        EXPECT_TRUE(f.GroupBox->rect().contains(caption))
            << "caption " << caption.width() << " in a box " << f.GroupBox->width();
        for (QWidget* w : f.findChildren<QWidget*>()) {
            // A widget's position is relative to its parent, so mapTo is needed to compare those
            // inside the group with the dialog. The group's direct children are checked against
            // the group as well, where geometry() can be used as it is.
            const QRect r(w->mapTo(&f, QPoint(0, 0)), w->size());
            EXPECT_TRUE(dialog.contains(r)) << w->metaObject()->className();
            if (w->parentWidget() == f.GroupBox)
                EXPECT_TRUE(f.GroupBox->rect().contains(w->geometry()))
                    << w->metaObject()->className();
        }
        // The order of the classic layout: the picture beside the group, the
        // "apply to all" box below it, the buttons at the bottom, left to right.
        EXPECT_GT(f.Image->x(), f.GroupBox->geometry().right());
        EXPECT_GT(f.cbConfirmForAllFrames->y(), f.GroupBox->geometry().bottom());
        EXPECT_GT(f.btOk->y(), f.cbConfirmForAllFrames->geometry().bottom());
        EXPECT_LT(f.btOk->x(), f.btCancel->x());
        EXPECT_LT(f.cbSkipCorruptedFrames->y(), f.laCB2->y());
        EXPECT_LT(f.laCB2->geometry().bottom(), f.laCB3->y());
    }
    // The checks above are all EXPECT, which go on after a failure, so this line is reached. An
    // ASSERT would leave the function and keep the large font for the tests that follow.
    QApplication::setFont(oldFont);
}

INSTANTIATE_TEST_SUITE_P(Fonts, SetupFormTexts, testing::Values(0, 20),
                         [](const auto& I) {
                             // Gives the names "Default" and "Pixels20"; GoogleTest accepts only
                             // letters, digits and underscores here.
                             return I.param ? "Pixels" + std::to_string(I.param)
                                            : std::string("Default");
                         });

TEST(TAviFixForm, StageSetsTheRangeExactly) {
    TAviFixForm form;
    // The last two numbers are a start and a length, not two ends: 5000 and 300 give a bar from
    // 5000 to 5300.
    form.StageStarted(nullptr, "Przeszukiwanie pliku", 5000, 300);
    EXPECT_EQ(form.MyProgressBar->Min(), 5000);
    EXPECT_EQ(form.MyProgressBar->Max(), 5300);
    EXPECT_EQ(form.MyProgressBar->InfoText(), "Przeszukiwanie pliku");
    // The second stage starts below the first one's minimum, so both ends must be replaced and not
    // merely widened.
    form.StageStarted(nullptr, "Naprawianie pliku", 0, 7);
    EXPECT_EQ(form.MyProgressBar->Min(), 0);
    EXPECT_EQ(form.MyProgressBar->Max(), 7);
    EXPECT_TRUE(form.laEstimation->text().startsWith("Przewidywany czas zakończenia operacji: "));
    // Starts as true so that the check below shows ProgressChanged writing false, rather than
    // leaving the value alone.
    bool abort = true;
    form.ProgressChanged(nullptr, 3, abort);
    EXPECT_FALSE(abort);
    EXPECT_EQ(form.MyProgressBar->Position(), 3);
    form.close();
    // A closed window stops the work by way of this flag: the next progress call answers with
    // abort set.
    form.ProgressChanged(nullptr, 4, abort);
    EXPECT_TRUE(abort);
}

// --- The menu command ------------------------------------------------------------------

class RepairCommand : public testing::Test {
protected:
    // A fresh folder for each test, removed with everything in it, so the film may be damaged and
    // the report file cannot be left from another test.
    QTemporaryDir Dir;
    TScriptedDialogs Dialogs;
    TDecisions Decisions;
    QString Path;
    // What the command asked of the player, in the order of the calls; the tests compare the order
    // as well.
    QStringList Calls;
    TAviFixCommand Command;
    QString FAviFileName;

    // Works on a copy, so that the clip itself stays whole for other tests. The three callbacks
    // only write to Calls, and one answer is queued for the file dialog: a test that wants it
    // cancelled must clear Files.
    void SetUp() override {
        Path = CopyTo(Clip(), Dir.path(), "Film.avi");
        Command.AviFixPath = Dir.path();
        Command.CloseFilm = [this] { Calls << "CloseFilm"; };
        Command.SetAviFixPath = [this](const QString& F) { Calls << "SetAviFixPath " + F; };
        Command.LoadRepairedFilm = [this](const QString& F) { Calls << "Load " + F; };
        Dialogs.Files.push_back({Path});
    }
    // RepairFailure sets this static hook. Clearing it here works even when a test stops at a
    // failed ASSERT, and keeps Ctrl from seeming held in the next one.
    void TearDown() override { TAviFixForm::CtrlHeldForTest = nullptr; }

    // Looks only at whether the file exists, not at what it says.
    QString Report() const { return QFileInfo(Dir.filePath("AviFixInfo.Txt")).exists() ? "report" : ""; }
};

TEST_F(RepairCommand, RepairsClosesThePlayingFilmAndLoadsTheResult) {
    // Paths are compared without regard to case: CloseFilm is expected below although the whole
    // path is in capitals here.
    Command.CurrentFilm = Path.toUpper();  // the same file, other case
    EXPECT_TRUE(MenuNaprawPlikAviClick(Command, FAviFileName));
    EXPECT_EQ(FAviFileName, Path);
    EXPECT_EQ(Calls, (QStringList{"CloseFilm", "SetAviFixPath " + Dir.path() + "/", "Load " + Path}));
    ASSERT_EQ(Dialogs.FileRequests.size(), 1);
    EXPECT_EQ(Dialogs.FileRequests[0].Directory, Dir.path());
    EXPECT_TRUE(Dialogs.FileRequests[0].Filter.startsWith("Pliki Avi (")) << Dialogs.FileRequests[0].Filter.toStdString();
    // The question about loading is the only box. No answer was queued, and the film is loaded all
    // the same, so an empty queue counts as Yes.
    ASSERT_EQ(Dialogs.Messages.size(), 1);
    EXPECT_EQ(Dialogs.Messages[0].Caption, "Zastanów się");
    EXPECT_EQ(Dialogs.Messages[0].Text,
              "Plik \"" + Path + "\" został pomyślnie naprawiony\n"
              "Pominięto ramek: 0, opróżniono ramek wideo: 0.\nCzy chcesz go załadować?");
    EXPECT_EQ(Decisions.Seen.size(), 1u);
    // Ctrl is not held, so a successful repair leaves no report.
    EXPECT_EQ(Report(), "");
}

TEST_F(RepairCommand, ResultSaysHowManyFramesWereLeftOut) {
    // A chunk header of garbage: the damaged frame before it is dropped (the old index,
    // which would give the header back, is gone as well).
    QByteArray f = TestUtil::ReadFile(Path);
    // The positions are taken before the edits and stay right: truncating removes only what lies
    // behind the chunks, and the replacement below has the same 4 bytes as the original.
    const TLayout L = Parse(f);
    f.truncate(L.MoviEnd);
    f.replace(L.Chunks[30].Pos, 4, "XXXX");
    TestUtil::WriteFile(Path, f);
    EXPECT_TRUE(MenuNaprawPlikAviClick(Command, FAviFileName));
    ASSERT_FALSE(Dialogs.Messages.isEmpty());
    EXPECT_TRUE(Dialogs.Messages.last().Text.contains("\nPominięto ramek: 1, opróżniono ramek wideo: 0.\n"))
        << Dialogs.Messages.last().Text.toStdString();
}

TEST(TAviFixForm, EstimateLabelHoldsTheWidestDate) {
    TAviFixForm form;
    // All twelve months are tried because the width may depend on the month. The 28th exists in
    // each of them, and 23:59:59 has two digits in every field.
    for (int Month = 1; Month <= 12; ++Month) {
        const QString Text = "Przewidywany czas zakończenia operacji: " +
                             TMyProgressBar::FormatEstimate(QDateTime(QDate(2027, Month, 28), QTime(23, 59, 59)));
        EXPECT_LE(form.laEstimation->fontMetrics().horizontalAdvance(Text), form.laEstimation->width())
            << Text.toStdString();
    }
    EXPECT_GE(form.laEstimation->height(), form.laEstimation->fontMetrics().height());
    EXPECT_LE(form.laEstimation->geometry().right(), form.width());
}

TEST_F(RepairCommand, NoToLoadingKeepsThePlayerAsItIs) {
    Dialogs.Answers.push_back(QMessageBox::No);
    Command.CurrentFilm = Dir.filePath("other.avi");
    EXPECT_TRUE(MenuNaprawPlikAviClick(Command, FAviFileName));
    // No CloseFilm, as another film is playing, and no Load after the No. The folder is remembered
    // and the command still returns true, because the repair itself succeeded.
    EXPECT_EQ(Calls, QStringList{"SetAviFixPath " + Dir.path() + "/"});
}

TEST_F(RepairCommand, CancelledFileDialogDoesNothing) {
    // With no file queued the dialog counts as cancelled; not even the folder is remembered then.
    Dialogs.Files.clear();
    EXPECT_FALSE(MenuNaprawPlikAviClick(Command, FAviFileName));
    EXPECT_TRUE(Calls.isEmpty());
    EXPECT_TRUE(Dialogs.Messages.isEmpty());
}

// Failures end in the error box; Ctrl held writes the report also then.
struct TFailureCase {
    const char* Name;
    // May be empty: the film is then left whole and the failure comes from the answers.
    std::function<void(const QString&)> Damage;
    // Called without a check, so each case must give a function, if only one that does nothing.
    std::function<void(TDecisions&, TScriptedDialogs&)> Answers;
    // How many decision dialogs the case must bring up, 0 if it fails before the first.
    int SetupDialogs;
    int Questions;  // message boxes before the error box
};

// WithParamInterface adds only the parameter. TestWithParam would bring a second testing::Test
// beside the one in RepairCommand.
class RepairFailure : public RepairCommand, public testing::WithParamInterface<TFailureCase> {};

TEST_P(RepairFailure, ShowsTheErrorAndLeavesTheFileUnchanged) {
    const TFailureCase& c = GetParam();
    if (c.Damage)
        c.Damage(Path);
    // Read after the damage: the repair must leave the file as it found it, damaged or not.
    const QByteArray before = TestUtil::ReadFile(Path);
    c.Answers(Decisions, Dialogs);
    TAviFixForm::CtrlHeldForTest = [] { return true; };
    EXPECT_FALSE(MenuNaprawPlikAviClick(Command, FAviFileName));
    // Compared inside EXPECT_TRUE, so that a failure does not print both files byte by byte.
    EXPECT_TRUE(TestUtil::ReadFile(Path) == before);
    EXPECT_EQ(int(Decisions.Seen.size()), c.SetupDialogs);
    // The error box comes on top of the questions and is the last: the cut film answered with No
    // gives 1 + 1 = 2 boxes.
    ASSERT_EQ(Dialogs.Messages.size(), c.Questions + 1);
    const auto& box = Dialogs.Messages.last();
    EXPECT_EQ(box.Caption, "Błąd");
    EXPECT_EQ(box.Icon, TDialogIcon::Error);
    EXPECT_EQ(box.Text, "Plik \"" + Path + "\" nie został naprawiony !");
    EXPECT_EQ(Report(), "report");
    // Looks for Load alone, since the other callbacks may have run before the failure.
    EXPECT_TRUE(Calls.filter("Load").isEmpty());
}

// The cases fail at successive points: before any dialog, in the decision dialog, once the
// progress window is closed, and at a question during the repair.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairFailure,
    testing::Values(
        TFailureCase{"NotRiff",
                     [](const QString& P) { TestUtil::WriteFile(P, QByteArray(200, 'x')); },
                     [](TDecisions&, TScriptedDialogs&) {}, 0, 0},
        TFailureCase{"DecisionCancelled", {},
                     [](TDecisions& D, TScriptedDialogs&) { D.Accept = false; }, 1, 0},
        TFailureCase{"ProgressWindowClosed", {},
                     [](TDecisions& D, TScriptedDialogs&) {
                         // The command makes its own progress window, so it has to be looked up
                         // among the top-level ones. It is closed while the decision dialog is
                         // open, and that dialog is then accepted, so the failure comes from the
                         // closed window and not from a refusal.
                         D.Change = [](TAviFixSetupForm*) {
                             for (QWidget* w : QApplication::topLevelWidgets())
                                 if (auto* form = qobject_cast<TAviFixForm*>(w))
                                     form->close();
                         };
                     },
                     1, 0},
        TFailureCase{"CutFileAnsweredNo",
                     [](const QString& P) {
                         QByteArray f = TestUtil::ReadFile(P);
                         // Leaves the 4-byte name of chunk 30 without the size that follows it, so
                         // the header cannot be read whole and the engine asks whether to go on.
                         f.truncate(Parse(f).Chunks[30].Pos + 4);
                         TestUtil::WriteFile(P, f);
                     },
                     [](TDecisions&, TScriptedDialogs& S) { S.Answers.push_back(QMessageBox::No); },
                     1, 1}),
    [](const auto& I) { return std::string(I.param.Name); });

TEST_F(RepairCommand, EngineQuestionGoesThroughTheDialogsWithItsLineBreak) {
    QByteArray f = TestUtil::ReadFile(Path);
    f.truncate(Parse(f).Chunks[30].Pos + 4);
    TestUtil::WriteFile(Path, f);
    EXPECT_TRUE(MenuNaprawPlikAviClick(Command, FAviFileName));  // Yes to both questions
    // The engine's question comes first, then the one about loading the result.
    ASSERT_EQ(Dialogs.Messages.size(), 2);
    EXPECT_EQ(Dialogs.Messages[0].Caption, "Zastanów się");
    EXPECT_EQ(Dialogs.Messages[0].Icon, TDialogIcon::Question);
    EXPECT_EQ(Dialogs.Messages[0].Text,
              "(A) Błąd podczas odczytu ramki nr 30Dane niekompletne.\nCzy kontynuować?");
}

TEST_F(RepairCommand, ProgressWindowShowsTheLog) {
    TAviFixForm form;
    // Runs the window without the menu command. The decision dialog still appears, and the
    // fixture's Decisions accepts it.
    EXPECT_TRUE(form.Execute(Path));
    const QStringList lines = form.Memo->toPlainText().split('\n');
    // The first and last lines are fixed to their places; the line on interleaving only has to be
    // somewhere between them.
    EXPECT_EQ(lines.first(), "Rozpoczęcie naprawy pliku avi");
    EXPECT_TRUE(lines.contains("Wykryto przeplot"));
    EXPECT_EQ(lines.last(), "Zakończono przeszukiwanie pliku");
    EXPECT_EQ(form.windowTitle(), "Naprawa piku avi");
    EXPECT_EQ(form.MyProgressBar->InfoText(), "Naprawianie pliku");
}

} // namespace

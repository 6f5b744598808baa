// The two assignment dialogs with real windows: the list dialog's add, delete, accept and
// cancel on its copy, and the new-binding dialog's action list and accept button.
#include "RemoteTestSupport.h"
#include "remote/ActionAssignmentWindow.h"
#include "remote/ActionAssignmentsWindow.h"
#include "remote/ActionTable.h"
#include "remote/IrcCommandList.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs Action on the next modal dialog of type T, from a timer of its own, so that the
// action may itself open a nested modal dialog. A dialog that never appears fails the
// test after a few seconds instead of hanging it.
template <typename T> void WhenModal(std::function<void(T*)> Action) {
    auto* timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, Action] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            Action(dialog);
        } else if (++*waited > 500) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " appeared";
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        }
    });
    timer->start();
}

// Answers the next new-binding dialog with Button and the action named ActionName, or
// cancels it when ActionName is null.
void AnswerNewBinding(const QString& Button, const char* ActionName) {
    WhenModal<TDefineActionForm>([Button, ActionName](TDefineActionForm* form) {
        form->edButtonID->setText(Button);
        if (!ActionName) {
            form->btCancel->click();
            return;
        }
        int index = form->cbAction->findText(QString::fromUtf8(ActionName));
        EXPECT_GE(index, 0) << ActionName;
        form->cbAction->setCurrentIndex(index);
        EXPECT_TRUE(form->btOK->isEnabled());
        form->btOK->click();
    });
}

QStringList Rows(const TActionAssignmentsForm& Form) {
    QStringList rows;
    for (int i = 0; i < Form.lvActions->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = Form.lvActions->topLevelItem(i);
        rows.append(item->text(0) + " = " + item->text(1));
    }
    return rows;
}

TInfraredActionList SampleList() {
    TInfraredActionList list;
    Bind(list, {{"play", 1}, {"vol+", 20}, {"lost", -1}});
    return list;
}

TEST(RemoteDefineActionForm, OffersTheTableNamesAndEnablesAcceptOnlyWhenComplete) {
    TDefineActionForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Nowe skojarzenie"));
    ASSERT_EQ(form.cbAction->count(), int(RemoteActionCount));
    QStringList expected;
    for (const TRemoteAction& a : RemoteActions())
        expected.append(ActionName(a.Code));
    QStringList offered;
    for (int i = 0; i < form.cbAction->count(); ++i)
        offered.append(form.cbAction->itemText(i));
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(offered.mid(0, 4),
              (QStringList{"Odtwarzaj", "Zatrzymaj", "Zakończ", "Odtwarzaj / Wstrzymaj"}));
    EXPECT_TRUE(offered.contains(QStringLiteral("Większa Szybkość ")));

    EXPECT_FALSE(form.btOK->isEnabled());
    form.edButtonID->setText(QStringLiteral("KEY_PLAY"));
    EXPECT_FALSE(form.btOK->isEnabled()); // no action yet
    form.cbAction->setCurrentIndex(2);
    EXPECT_TRUE(form.btOK->isEnabled());
    form.edButtonID->clear();
    EXPECT_FALSE(form.btOK->isEnabled());
}

TEST(RemoteDefineActionForm, ShowReturnsTheTypedButtonAndChosenActionOnlyOnAccept) {
    QString button = "unchanged", action = "unchanged";
    AnswerNewBinding(QStringLiteral("KEY_STOP"), "Zakończ");
    EXPECT_TRUE(ShowNewAssignmentDialog(button, action));
    EXPECT_EQ(button, QStringLiteral("KEY_STOP"));
    EXPECT_EQ(action, QStringLiteral("Zakończ"));

    button = action = "unchanged";
    AnswerNewBinding(QStringLiteral("KEY_STOP"), nullptr);
    EXPECT_FALSE(ShowNewAssignmentDialog(button, action));
    EXPECT_EQ(button, QStringLiteral("unchanged"));
}

TEST(RemoteActionAssignmentsForm, AddAndDeleteWorkOnTheCopy) {
    const TInfraredActionList original = SampleList();
    TActionAssignmentsForm form(original);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Definiowanie skojarzeń"));
    EXPECT_EQ(Rows(form), (QStringList{"play = Odtwarzaj", "vol+ = Głośniej", "lost = "}));
    EXPECT_FALSE(form.bbDelete->isEnabled());

    form.lvActions->setCurrentItem(form.lvActions->topLevelItem(1));
    EXPECT_TRUE(form.bbDelete->isEnabled());
    form.bbDelete->click();
    EXPECT_EQ(Rows(form), (QStringList{"play = Odtwarzaj", "lost = "}));
    EXPECT_FALSE(form.bbDelete->isEnabled());

    // A new button is appended with the code of the chosen name (2, not the tool-bar's
    // 102 "Zatrzymaj"); a button bound already, in any case, keeps its action.
    AnswerNewBinding(QStringLiteral("KEY_PAUSE"), "Zatrzymaj");
    form.bbAdd->click();
    AnswerNewBinding(QStringLiteral("PLAY"), "Ciszej");
    form.bbAdd->click();
    AnswerNewBinding(QStringLiteral("KEY_X"), nullptr);
    form.bbAdd->click();
    EXPECT_EQ(Rows(form), (QStringList{"play = Odtwarzaj", "lost = ", "KEY_PAUSE = Zatrzymaj"}));
    EXPECT_EQ(form.Actions().GetAction(2), 2);
    EXPECT_EQ(original.Entries(), SampleList().Entries());
}

TEST(RemoteActionAssignmentsForm, AcceptReplacesTheListAndCancelLeavesItExactly) {
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        TInfraredControl control(false);
        control.FActions = SampleList();
        WhenModal<TActionAssignmentsForm>([accept](TActionAssignmentsForm* form) {
            AnswerNewBinding(QStringLiteral("KEY_FASTFORWARD"), "Przewiń do przodu 15s");
            form->bbAdd->click();
            form->lvActions->setCurrentItem(form->lvActions->topLevelItem(0));
            form->bbDelete->click();
            (accept ? form->bbOK : form->bbCancel)->click();
        });
        EXPECT_EQ(ShowAssignmentsDialog(control.FActions), accept);
        const QList<TInfraredActionList::TEntry> edited{
            {"vol+", 20}, {"lost", -1}, {"KEY_FASTFORWARD", 61}};
        EXPECT_EQ(control.FActions.Entries(), accept ? edited : SampleList().Entries());
    }
}

} // namespace

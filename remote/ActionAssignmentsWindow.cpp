/*
 * Shows the button assignments as rows and edits them on a copy held by the form. Add and Delete
 * change FActions first and then rebuild the whole tree from it, so the rows never serve as the
 * data themselves. Selection changes only decide whether Delete is enabled. ShowAssignmentsDialog
 * writes the copy back after the form has been accepted; storing it in the settings is left to the
 * caller.
 */
#include "remote/ActionAssignmentsWindow.h"

#include "remote/ActionAssignmentWindow.h"
#include "settings/Languages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TActionAssignmentsForm::TActionAssignmentsForm(const TInfraredActionList& List, QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("ActionAssignmentsForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(LangText(800));

    lvActions = new QTreeWidget(this);
    lvActions->setObjectName(QStringLiteral("lvActions"));
    lvActions->setRootIsDecorated(false);
    lvActions->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With one row at most selected, the first selected item in bbDeleteClick is the whole
    // selection.
    lvActions->setSelectionMode(QAbstractItemView::SingleSelection);
    lvActions->setHeaderLabels({LangText(801), LangText(802)});
    lvActions->setColumnWidth(0, 200);
    lvActions->setColumnWidth(1, 180);

    bbAdd = new QPushButton(LangText(803), this);
    bbAdd->setObjectName(QStringLiteral("bbAdd"));
    bbDelete = new QPushButton(LangText(804), this);
    bbDelete->setObjectName(QStringLiteral("bbDelete"));
    bbOK = new QPushButton(LangText(805), this);
    bbOK->setObjectName(QStringLiteral("bbOK"));
    bbCancel = new QPushButton(LangText(806), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bbAdd);
    buttons->addWidget(bbDelete);
    buttons->addStretch();
    buttons->addWidget(bbOK);
    buttons->addWidget(bbCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvActions);
    layout->addLayout(buttons);
    setFixedSize(410, 277);

    connect(bbAdd, &QPushButton::clicked, this, &TActionAssignmentsForm::bbAddClick);
    connect(bbDelete, &QPushButton::clicked, this, &TActionAssignmentsForm::bbDeleteClick);
    connect(bbOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Keyboard selection changes as well as clicks decide whether Delete has a row.
    connect(lvActions, &QTreeWidget::itemSelectionChanged, this,
            &TActionAssignmentsForm::lvActionsClick);

    FActions.Assign(List);
    FillList();
    UpdateDeleteButton();
}

// Rows follow the order of the entries. A code without a built-in text gives an empty second
// column, as ActionName returns an empty string for it. The new rows start unselected, so the
// Delete button is refreshed at the end.
void TActionAssignmentsForm::FillList() {
    lvActions->clear();
    for (const TInfraredActionList::TEntry& e : FActions.Entries())
        lvActions->addTopLevelItem(new QTreeWidgetItem({e.Name, ActionName(e.Action)}));
    UpdateDeleteButton();
}

void TActionAssignmentsForm::UpdateDeleteButton() {
    bbDelete->setEnabled(!lvActions->selectedItems().isEmpty());
}

void TActionAssignmentsForm::lvActionsClick() {
    UpdateDeleteButton();
}

void TActionAssignmentsForm::bbAddClick() {
    QString buttonName, actionName;
    if (!ShowNewAssignmentDialog(buttonName, actionName, this))
        return;
    // ActionCode undoes ActionName by comparing texts in the current language. Add compares button
    // names ignoring case: with "Power" bound, adding "POWER" changes nothing, so a button must be
    // deleted before it can get another action.
    FActions.Add(buttonName, ActionCode(actionName));
    FillList();
}

void TActionAssignmentsForm::bbDeleteClick() {
    const QList<QTreeWidgetItem*> selected = lvActions->selectedItems();
    if (selected.isEmpty())
        return;
    // The name is read before FillList, whose clear destroys the items that selected points to.
    // Column 0 is enough to find the entry because button names are unique in the list.
    FActions.Delete(selected.first()->text(0));
    FillList();
}

bool ShowAssignmentsDialog(TInfraredActionList& List, QWidget* Parent) {
    TActionAssignmentsForm form(List, Parent);
    if (form.exec() != QDialog::Accepted)
        return false;
    List.Assign(form.Actions());
    return true;
}

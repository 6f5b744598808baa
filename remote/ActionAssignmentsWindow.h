#pragma once
// The dialog that lists the remote button assignments and lets the user add and delete
// them. It works on a private copy; the caller's list changes only when the user accepts.
#include "remote/IrcCommandList.h"

#include <QDialog>

class QPushButton;
class QTreeWidget;

class TActionAssignmentsForm : public QDialog {
    Q_OBJECT
public:
    // Copies List; the dialog never touches List itself.
    explicit TActionAssignmentsForm(const TInfraredActionList& List, QWidget* Parent = nullptr);

    // The edited copy.
    const TInfraredActionList& Actions() const { return FActions; }

    // Rows: button name and ActionName of its code.
    QTreeWidget* lvActions = nullptr;
    QPushButton* bbAdd = nullptr;
    QPushButton* bbDelete = nullptr;
    QPushButton* bbOK = nullptr;
    QPushButton* bbCancel = nullptr;

    // Asks for a new binding (ShowNewAssignmentDialog) and adds it to the copy; a button
    // that is bound already keeps its action.
    void bbAddClick();
    // Removes the selected row's button from the copy.
    void bbDeleteClick();
    void lvActionsClick();

private:
    void FillList();
    void UpdateDeleteButton();

    TInfraredActionList FActions;
};

// Shows TActionAssignmentsForm modally on a copy of List. When the user accepts, List is
// replaced by the copy and the result is true; otherwise List is unchanged.
bool ShowAssignmentsDialog(TInfraredActionList& List, QWidget* Parent = nullptr);

#pragma once
// The dialog that defines one new remote button binding: a button name typed as the
// server reports it, and an action chosen from the remote action table.
#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TDefineActionForm : public QDialog {
    Q_OBJECT
public:
    explicit TDefineActionForm(QWidget* Parent = nullptr);

    QLabel* laButtonID = nullptr;
    QLabel* laAction = nullptr;
    QLineEdit* edButtonID = nullptr;
    // ActionName of every code of the action table in table order, empty names left out.
    QComboBox* cbAction = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

    // btOK is enabled exactly when the button name is not empty and an action is chosen.
    void UpdateOkButton();
};

// Shows TDefineActionForm modally. True only when the user accepted with an action
// chosen; then ButtonName is the typed name and ActionName the chosen action's name.
bool ShowNewAssignmentDialog(QString& ButtonName, QString& ActionName, QWidget* Parent = nullptr);

/*
 * Asks the user for one button name and one action in a small modal dialog. The constructor fills
 * the action box from the remote action table, and edits of either field then go through
 * UpdateOkButton, which decides whether OK can be pressed. ShowNewAssignmentDialog keeps the form
 * for a single run and hands the action back as its displayed name, which the caller must turn
 * into a code.
 */
#include "remote/ActionAssignmentWindow.h"

#include "remote/ActionTable.h"
#include "remote/IrcCommandList.h"
#include "settings/Languages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TDefineActionForm::TDefineActionForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("DefineActionForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(LangText(807));

    laButtonID = new QLabel(LangText(801), this);
    laAction = new QLabel(LangText(802), this);
    laButtonID->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    laAction->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edButtonID = new QLineEdit(this);
    edButtonID->setObjectName(QStringLiteral("edButtonID"));
    cbAction = new QComboBox(this);
    cbAction->setObjectName(QStringLiteral("cbAction"));
    cbAction->setEditable(false);
    btOK = new QPushButton(LangText(805), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btCancel = new QPushButton(LangText(806), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    laButtonID->setBuddy(edButtonID);
    laAction->setBuddy(cbAction);

    // Adding to an empty combo box selects its first item, hence the reset after the loop. A
    // skipped name shifts later rows, so a box index must not be used as a table index.
    for (const TRemoteAction& action : RemoteActions()) {
        QString name = ActionName(action.Code);
        if (!name.isEmpty())
            cbAction->addItem(name);
    }
    // No action is chosen until the user picks one.
    cbAction->setCurrentIndex(-1);

    auto* grid = new QGridLayout;
    grid->addWidget(laButtonID, 0, 0);
    grid->addWidget(edButtonID, 0, 1);
    grid->addWidget(laAction, 1, 0);
    grid->addWidget(cbAction, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumSize(275, 102);

    btOK->setDefault(true);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edButtonID, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
    connect(cbAction, &QComboBox::currentIndexChanged, this, [this] { UpdateOkButton(); });
    // The signals were connected after the box was filled, so nothing has set the button yet. An
    // empty name and index -1 disable it here.
    UpdateOkButton();
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// btOK is the default button, so disabling it also keeps Enter from accepting the dialog.
void TDefineActionForm::UpdateOkButton() {
    btOK->setEnabled(!edButtonID->text().isEmpty() && cbAction->currentIndex() >= 0);
}

// On false both outputs keep their old values. Inside this function the parameter ActionName hides
// the function of that name.
bool ShowNewAssignmentDialog(QString& ButtonName, QString& ActionName, QWidget* Parent) {
    TDefineActionForm form(Parent);
    if (form.exec() != QDialog::Accepted || form.cbAction->currentIndex() < 0)
        return false;
    ButtonName = form.edButtonID->text();
    ActionName = form.cbAction->currentText();
    return true;
}

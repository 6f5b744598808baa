#pragma once
// The one seam through which the program shows message boxes and file dialogs.
// The real implementation shows Qt's dialogs; tests install a scripted one
// (tests/support/ScriptedDialogs.h) that records what was asked and answers without a
// person. Only the UI thread calls these.
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

enum class TDialogIcon { None, Information, Warning, Error, Question };

class IUserDialogs {
public:
    virtual ~IUserDialogs() = default;
    // Shows a message box and gives the button pressed (a QMessageBox::StandardButton).
    virtual QMessageBox::StandardButton MessageBox(QWidget* Parent, const QString& Text,
                                                   const QString& Caption,
                                                   QMessageBox::StandardButtons Buttons,
                                                   TDialogIcon Icon) = 0;
    // File dialogs: Filter uses Qt's "Name (*.a *.b);;Other (*)" form. An empty result
    // means the user cancelled. SelectedFilter, when given, is the filter row chosen.
    virtual QStringList OpenFileNames(QWidget* Parent, const QString& Caption,
                                      const QString& Directory, const QString& Filter,
                                      bool Multiple, QString* SelectedFilter = nullptr) = 0;
    virtual QString SaveFileName(QWidget* Parent, const QString& Caption,
                                 const QString& Directory, const QString& Filter) = 0;
};

// The dialogs in use; the real ones unless a test installed others.
IUserDialogs& UserDialogs();
// Installs Dialogs (not owned) or, with nullptr, the real ones again.
void SetUserDialogs(IUserDialogs* Dialogs);

// The folder a file dialog starts in: the first of Candidates that is an existing
// folder other than the program's own (where the settings' paths point until a folder
// has been used), else the user's home folder.
QString DialogStartFolder(const QStringList& Candidates);

// The program's usual boxes, all through UserDialogs():
// an engine error in English with the caption "Error" and the error icon;
void ShowEngineError(QWidget* Parent, const QString& Text);
// a question with the caption of text 150 ("Zastanów się"), question icon, Yes/No;
bool AskQuestion(QWidget* Parent, const QString& Text);
// an error of the repair or the editor with the caption of text 151 ("Błąd").
void ShowErrorMessage(QWidget* Parent, const QString& Text);
// a plain information box with the given caption.
void ShowInformation(QWidget* Parent, const QString& Text, const QString& Caption);

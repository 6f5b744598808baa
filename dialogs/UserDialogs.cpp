/*
 * Sends message boxes and file dialogs through one replaceable pointer, which starts at a
 * file-local object that opens Qt's own blocking dialogs. The helpers at the end fix the buttons
 * and icon, then look the pointer up on each call, so a swap takes effect from the next box. The
 * pointer is a plain global without locking.
 */
#include "dialogs/UserDialogs.h"

#include "settings/Languages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

class TRealDialogs final : public IUserDialogs {
public:
    QMessageBox::StandardButton MessageBox(QWidget* Parent, const QString& Text,
                                           const QString& Caption,
                                           QMessageBox::StandardButtons Buttons,
                                           TDialogIcon Icon) override {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (Icon) {
        case TDialogIcon::Information: icon = QMessageBox::Information; break;
        case TDialogIcon::Warning: icon = QMessageBox::Warning; break;
        case TDialogIcon::Error: icon = QMessageBox::Critical; break;
        case TDialogIcon::Question: icon = QMessageBox::Question; break;
        case TDialogIcon::None: break;
        }
        QMessageBox box(icon, Caption, Text, Buttons, Parent);
        // For a standard button, exec() returns its enum value, so the cast recovers the button
        // pressed.
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }

    QStringList OpenFileNames(QWidget* Parent, const QString& Caption, const QString& Directory,
                              const QString& Filter, bool Multiple,
                              QString* SelectedFilter) override {
        if (Multiple)
            return QFileDialog::getOpenFileNames(Parent, Caption, Directory, Filter,
                                                 SelectedFilter);
        QString one =
            QFileDialog::getOpenFileName(Parent, Caption, Directory, Filter, SelectedFilter);
        // A cancelled dialog gives an empty string; wrapping it would make a list of one entry,
        // and callers testing for an empty list would miss the cancel.
        return one.isEmpty() ? QStringList() : QStringList{one};
    }

    QString SaveFileName(QWidget* Parent, const QString& Caption, const QString& Directory,
                         const QString& Filter) override {
        return QFileDialog::getSaveFileName(Parent, Caption, Directory, Filter);
    }
};

TRealDialogs RealDialogs;
IUserDialogs* Current = &RealDialogs;

} // namespace

IUserDialogs& UserDialogs() { return *Current; }

// The installed object must outlive its use: pass nullptr before destroying it, or Current
// dangles.
void SetUserDialogs(IUserDialogs* Dialogs) { Current = Dialogs ? Dialogs : &RealDialogs; }

QString DialogStartFolder(const QStringList& Candidates) {
    // The canonical form resolves links and "..", so another spelling of the program's folder
    // still compares equal below.
    const QString Program = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    for (const QString& Folder : Candidates) {
        const QFileInfo Info(Folder);
        // A relative candidate is resolved against the working directory: "out" under /home/u
        // comes back as /home/u/out.
        if (!Folder.isEmpty() && Info.isDir() && Info.canonicalFilePath() != Program)
            return QDir::isAbsolutePath(Folder) ? Folder : Info.absoluteFilePath();
    }
    return QDir::homePath();
}

void ShowEngineError(QWidget* Parent, const QString& Text) {
    UserDialogs().MessageBox(Parent, Text, QStringLiteral("Error"), QMessageBox::Ok,
                             TDialogIcon::Error);
}

// Closing the box with Escape counts as No, Qt's escape button for a Yes/No pair, so only an
// explicit Yes gives true.
bool AskQuestion(QWidget* Parent, const QString& Text) {
    return UserDialogs().MessageBox(Parent, Text, LangText(150),
                                    QMessageBox::Yes | QMessageBox::No,
                                    TDialogIcon::Question) == QMessageBox::Yes;
}

void ShowErrorMessage(QWidget* Parent, const QString& Text) {
    UserDialogs().MessageBox(Parent, Text, LangText(151), QMessageBox::Ok, TDialogIcon::Error);
}

void ShowInformation(QWidget* Parent, const QString& Text, const QString& Caption) {
    UserDialogs().MessageBox(Parent, Text, Caption, QMessageBox::Ok, TDialogIcon::Information);
}

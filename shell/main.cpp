// The program entry: the application, its task-bar title, the main window and the
// message loop. SIGTERM and SIGINT close the main window as the user would, so the
// settings are saved.
#include "shell/PlayerWindow.h"
#include "shell/WinSysTools.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vudirevazi Diroda"));
    // The window ends the program when it closes (the overlay and dialogs do not count).
    QApplication::setQuitOnLastWindowClosed(false);

    auto* Form = new TPlayerForm();
    Form->setWindowTitle(ProgramTitle());
    QObject::connect(Form, &TPlayerForm::Closed, &App, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    TSignalCloser Closer([Form](int) { Form->close(); });

    Form->show();
    const int Result = App.exec();
    delete Form;
    return Result;
}

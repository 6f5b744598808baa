// The program entry: the application, its task-bar title, the main window and the
// message loop. SIGTERM and SIGINT close the main window as the user would, so the
// settings are saved.
#include "playback/MediaGraph.h"
#include "settings/Settings.h"
#include "shell/PlayerMpris.h"
#include "shell/PlayerWindow.h"
#include "shell/WinSysTools.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QTranslator>

int main(int argc, char** argv) {
    // GStreamer's registry and the choice of video sink load while Qt starts.
    PrepareGstEngine();
    QApplication App(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vudirevazi Diroda"));
    // The window ends the program when it closes (the overlay and dialogs do not count).
    QApplication::setQuitOnLastWindowClosed(false);

    auto* Form = new TPlayerForm();
    Form->setWindowTitle(ProgramTitle());
    // Qt's own buttons and file dialogs speak the interface's language: Polish unless
    // English was chosen (the choice takes effect for them at the next start).
    QTranslator QtTexts;
    if (Form->Settings()->FLanguage.compare(QLatin1String("English"), Qt::CaseInsensitive) != 0 &&
        QtTexts.load(QLocale(QLocale::Polish), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&QtTexts);
    QObject::connect(Form, &TPlayerForm::Closed, &App, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QPointer<TPlayerForm> Window(Form);
    TSignalCloser Closer([Window](int) {
        if (Window)
            Window->CloseBySignal();
    });

    // Media keys and desktop shells reach the player through MPRIS; without a session
    // bus the player simply runs without it.
    StartPlayerMpris(Form);

    Form->show();
    const int Result = App.exec();
    delete Form;
    // The subtitle thread ends on its own and deletes itself through the event loop; give
    // it that loop for a moment so that it is gone before the program is.
    QTimer::singleShot(300, &App, &QCoreApplication::quit);
    App.exec();
    return Result;
}

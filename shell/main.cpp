// The program entry: the application, its task-bar title, the main window and the
// message loop. SIGTERM and SIGINT close the main window as the user would, so the
// settings are saved.
#include "avirepair/AviFix.h"
#include "playback/MediaGraph.h"
#include "settings/Settings.h"
#include "shell/PlayerMpris.h"
#include "shell/PlayerWindow.h"
#include "shell/WinSysTools.h"

#include "subtitles/CaptionBitmap.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace {

// The film of the command line that can start opening before anything else is known:
// the one the window will open (unless the settings' bookmark is asked for), and not one
// that a crashed repair left a journal for, since the user decides about that first.
QString FilmToOpenEarly(int argc, char** argv) {
    QStringList Arguments;
    for (int i = 1; i < argc; ++i)
        Arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString Film = TSettings::CommandLineFilm(Arguments);
    if (Film.isEmpty())
        return QString();
    return HasRepairJournal(Film) ? QString() : Film;
}

} // namespace

int main(int argc, char** argv) {
    // GStreamer's registry and the choice of video sink load while Qt starts, and the
    // film of the command line starts opening: its file is read and its decoders are
    // set up while the window is made. Its picture waits until the window is on screen
    // and opens the film as always (which then finds that work done).
    PrepareGstEngine(FilmToOpenEarly(argc, argv));
    QApplication App(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vudirevazi Diroda"));
    // The window ends the program when it closes (the overlay and dialogs do not count).
    QApplication::setQuitOnLastWindowClosed(false);
    // The subtitle lists the window makes draw through this back end.
    InstallCaptionDrawing();

    auto* Form = new TPlayerForm();
    Form->setWindowTitle(ProgramTitle());
    // Qt's own buttons, file dialogs and key names speak the interface's language; the
    // menu's captions name their keys again in it.
    ApplyToolkitLanguage(Form->Settings()->FLanguage);
    Form->TranslateCaptions();
    QObject::connect(Form, &TPlayerForm::Closed, &App, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QPointer<TPlayerForm> Window(Form);
    TSignalCloser Closer([Window](int) {
        if (Window)
            Window->CloseBySignal();
    });

    // Media keys and desktop shells reach the player through MPRIS; without a session
    // bus the player simply runs without it. Connecting to the bus takes milliseconds
    // that the first picture does not wait for: the player registers once the start-up
    // work is done.
    QObject::connect(
        Form, &TPlayerForm::StartUpDone, Form, [Form] { StartPlayerMpris(Form); },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));

    Form->show();
    const int Result = App.exec();
    delete Form;
    // The subtitle thread ends on its own and deletes itself through the event loop; give
    // it that loop for a moment so that it is gone before the program is.
    QTimer::singleShot(300, &App, &QCoreApplication::quit);
    App.exec();
    return Result;
}

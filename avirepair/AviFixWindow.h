#pragma once
// The AVI repair command of the main window and its progress window.
//
// The main window's menu item "Napraw plik avi..." (MenuNaprawPlikAviClick) calls
// MenuNaprawPlikAviClick below with a TAviFixCommand that says what it needs from the
// main window. UI thread only.
#include "avirepair/AviFix.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QFrame;
class TMyProgressBar;

// What the repair command needs from the main window.
struct TAviFixCommand {
    QWidget* Parent = nullptr;  // the main window: parent of the boxes
    QString AviFixPath;         // the settings' FAviFixPath: the file dialog's initial folder
    QString CurrentFilm;        // the film loaded in the player now, empty when none
    // Closes the loaded film (stop, release the graph, clear subtitles) so that the
    // file can be opened for writing. Called only when the chosen file is CurrentFilm.
    std::function<void()> CloseFilm;
    // Stores the chosen file's folder (with a trailing '/') in the settings.
    std::function<void(const QString& Folder)> SetAviFixPath;
    // Called after a successful repair when the user answered Yes to loading it: close
    // the current film, make FileName the only film, open it and refresh the controls.
    std::function<void(const QString& FileName)> LoadRepairedFilm;
};

// The whole command: file dialog (through UserDialogs), closing the film when it is the
// chosen file, the repair in a TAviFixForm (which first restores the file when an
// earlier repair of it was interrupted by a crash, see RecoverInterruptedRepairs in
// AviFix.h), the result boxes, loading the repaired film through the callback.
// FAviFileName is the main window's field; it receives the chosen file's full path.
// Gives true when the file was repaired. Errors are shown, never thrown. While one
// repair runs (its window processes events) a second call returns false at once.
//
// At start the main window should also call RecoverInterruptedRepairs with the files
// of its command line, so that a film whose repair crashed is whole before it plays.
bool MenuNaprawPlikAviClick(const TAviFixCommand& Command, QString& FAviFileName);

// The progress window that lives for one repair: a progress bar with time estimate and
// a log. Closing it aborts the repair at the engine's next progress report.
class TAviFixForm : public QWidget {
    Q_OBJECT
public:
    explicit TAviFixForm(QWidget* Parent = nullptr);
    ~TAviFixForm() override;

    // Creates the engine on FileName, shows the window, runs Repair and, when Ctrl is
    // held at the end, writes the report. Throws EAviFileError when the file cannot be
    // opened or the report cannot be created.
    bool Execute(const QString& FileName);

    // The handlers bound to the engine's events.
    void StageStarted(TAviFix* Sender, const QString& Text, qint32 From, qint32 Count);
    void ProgressChanged(TAviFix* Sender, qint32 Position, bool& Abort);
    void AddMessage(TAviFix* Sender, const QString& Text);

    // Answers the engine's yes/no questions through UserDialogs.
    bool QuestionAsked(TAviFix* Sender, const QString& Caption, const QString& Text,
                       TAviFixIcon Icon);

    TMyProgressBar* MyProgressBar = nullptr;
    QLabel* laEstimation = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QFrame* Bevel = nullptr;
    bool FAbort = false;
    qint32 FProgressCalls = 0;
    // What the last Execute left out of the film (TAviFix's counts of its scan).
    qint32 FDroppedFrames = 0;
    qint32 FEmptiedFrames = 0;

    // Tests: replaces the Ctrl-key query of Execute (for every form).
    static std::function<bool()> CtrlHeldForTest;

protected:
    void closeEvent(QCloseEvent* Event) override;  // FormClose: sets FAbort
};

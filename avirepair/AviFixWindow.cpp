/*
 * Runs an AVI repair from the menu command to the final message, with a small fixed window showing
 * progress and a log. MenuNaprawPlikAviClick picks the file, has the film closed if it is the one
 * playing, and creates a TAviFixForm, whose Execute wires the events of a local TAviFix to the
 * form and calls Repair. Everything runs on the UI thread, so during the walk the window reacts
 * only when ProgressChanged processes events. Closing it sets FAbort, which the engine receives
 * through the Abort argument of its next progress report.
 */
#include "avirepair/AviFixWindow.h"

#include "avirepair/AviFixSetupWindow.h"
#include "controls/MyProgressBar.h"
#include "dialogs/UserDialogs.h"
#include "settings/Languages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <limits>

namespace {
// A Windows message box breaks lines at a carriage return; a Qt one at a line feed.
QString BoxText(QString Text) { return Text.replace(QChar('\r'), QChar('\n')); }
} // namespace

// While empty, Execute asks the real keyboard.
std::function<bool()> TAviFixForm::CtrlHeldForTest;

TAviFixForm::TAviFixForm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(LangText(500));
    setFixedSize(384, 165);

    Bevel = new QFrame(this);
    Bevel->setGeometry(0, 0, 384, 52);
    Bevel->setFrameShape(QFrame::NoFrame);
    auto* line = new QFrame(this);
    line->setGeometry(0, 51, 384, 1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    MyProgressBar = new TMyProgressBar(this);
    MyProgressBar->setGeometry(8, 8, 368, 21);
    MyProgressBar->SetColorDone(QColor(0, 223, 0));  // 57088
    MyProgressBar->SetColorToDo(QColor(0, 145, 0));  // 37120
    MyProgressBar->SetColorFrame(QColor(0, 128, 0));
    QPalette p = MyProgressBar->palette();
    p.setColor(QPalette::WindowText, Qt::yellow);
    MyProgressBar->setPalette(p);
    MyProgressBar->SetInfoText(LangText(501));

    laEstimation = new QLabel(this);
    laEstimation->setGeometry(8, 33, 367, 16);
    laEstimation->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    MyProgressBar->SetLinkInfoLabel(laEstimation);

    Memo = new QPlainTextEdit(this);
    Memo->setGeometry(0, 165 - 111, 384, 111);
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setFocusPolicy(Qt::NoFocus);
    Memo->clear();

    // Centres by the client size, without the frame: on a free area of 1920 x 1040 at 0,0 the
    // centre 959,519 less 191,82 puts the window at 768,437. With no primary screen the position
    // is left alone.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TAviFixForm::~TAviFixForm() = default;

void TAviFixForm::StageStarted(TAviFix*, const QString& Text, qint32 From, qint32 Count) {
    MyProgressBar->SetInfoText(Text);
    // Widen first, so that neither end is limited by the previous range.
    MyProgressBar->SetMin(std::numeric_limits<qint32>::min());
    MyProgressBar->SetMax(std::numeric_limits<qint32>::max());
    MyProgressBar->SetMin(From);
    // The sum is made in 64 bits and kept between From + 1 and the qint32 maximum. From 100 with
    // Count 0 gives 100 to 101, never an empty range; From 2000000000 with Count 500000000 stops
    // at 2147483647.
    MyProgressBar->SetMax(qint32(qBound(qint64(From) + 1, qint64(From) + Count,
                                        qint64(std::numeric_limits<qint32>::max()))));
    MyProgressBar->SetPosition(From);
    MyProgressBar->RestartEstimation();
    FProgressCalls = 0;
}

void TAviFixForm::ProgressChanged(TAviFix*, qint32 Position, bool& Abort) {
    MyProgressBar->SetPosition(Position);
    Abort = FAbort;
    // Events are processed on every 26th call, which limits their cost in a walk over many small
    // chunks.
    if (++FProgressCalls > 25) {
        FProgressCalls = 0;
        QCoreApplication::processEvents();
        // Read again because closeEvent may have run inside processEvents; otherwise the abort
        // would wait for the next report.
        Abort = FAbort;
    }
}

void TAviFixForm::AddMessage(TAviFix*, const QString& Text) { Memo->appendPlainText(Text); }

// Any answer but Yes, such as closing the box, counts as No.
bool TAviFixForm::QuestionAsked(TAviFix*, const QString& Caption, const QString& Text,
                                TAviFixIcon Icon) {
    return UserDialogs().MessageBox(this, BoxText(Text), Caption,
                                    QMessageBox::Yes | QMessageBox::No,
                                    Icon == TAviFixIcon::Error ? TDialogIcon::Error
                                                               : TDialogIcon::Question) ==
           QMessageBox::Yes;
}

// Nothing here sets FAbort back, so a form serves a single repair.
void TAviFixForm::closeEvent(QCloseEvent* Event) {
    FAbort = true;
    Event->accept();  // the window hides; the engine stops at its next progress report
}

bool TAviFixForm::Execute(const QString& FileName) {
    // Constructed before show(), so when the file cannot be opened the exception leaves without
    // the window appearing.
    TAviFix fix(FileName);
    show();
    fix.OnStage = [this](TAviFix* S, const QString& T, qint32 F, qint32 C) { StageStarted(S, T, F, C); };
    fix.OnProgress = [this](TAviFix* S, qint32 P, bool& A) { ProgressChanged(S, P, A); };
    fix.OnMessage = [this](TAviFix* S, const QString& T) { AddMessage(S, T); };
    fix.OnAskRepairOptions = [this](TAviFix*, TAviFixOptions& O) {
        return AskRepairOptions(O, this);
    };
    fix.OnQuestion = [this](TAviFix* S, const QString& C, const QString& T, TAviFixIcon I) {
        return QuestionAsked(S, C, T, I);
    };
    // Paints at once, since control does not return to the event loop before Repair starts.
    repaint();
    AddMessage(&fix, LangText(502));
    const bool result = fix.Repair();
    // Asks for the key state at this moment, after the repair; the state kept from the last
    // handled event could be old by now. The report is written after a failed repair too.
    const bool ctrl = CtrlHeldForTest ? CtrlHeldForTest()
                               : (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    if (ctrl)
        fix.WriteInfoFile();
    return result;
}

// Returns true only for a completed repair. FAviFileName changes as soon as an existing file is
// chosen, even if its repair then fails.
bool MenuNaprawPlikAviClick(const TAviFixCommand& Command, QString& FAviFileName) {
    // The progress window processes messages, so the menu item can be chosen again
    // while a repair runs; one repair at a time.
    static bool Busy = false;
    if (Busy)
        return false;
    const QString filter = QStringLiteral("%1 (*.Avi *.avi *.AVI);;%2 (*)")
                               .arg(LangText(122), LangText(121));
    const QStringList chosen = UserDialogs().OpenFileNames(
        Command.Parent, LangText(76).remove(QChar('&')), Command.AviFixPath, filter, false);
    if (chosen.isEmpty())
        return false;
    const QFileInfo info(chosen.first());
    if (!info.isFile()) {
        ShowErrorMessage(Command.Parent, LangText(140) + QStringLiteral(" \"") +
                                             info.filePath() + QStringLiteral("\" ") +
                                             LangText(143));
        return false;
    }
    const QString path = info.absoluteFilePath();
    FAviFileName = path;
    // The film must be closed before TAviFix opens the same file for writing. Absolute paths are
    // compared without case, so "C:/Films/a.avi" matches "c:/films/A.AVI".
    if (!Command.CurrentFilm.isEmpty() &&
        QString::compare(path, QFileInfo(Command.CurrentFilm).absoluteFilePath(),
                         Qt::CaseInsensitive) == 0 &&
        Command.CloseFilm)
        Command.CloseFilm();
    if (Command.SetAviFixPath)
        Command.SetAviFixPath(info.absolutePath() + QDir::separator());

    Busy = true;
    bool repaired = false;
    auto* form = new TAviFixForm(nullptr);
    try {
        repaired = form->Execute(path);
        const QString head = LangText(140) + QStringLiteral(" \"") + path + QStringLiteral("\" ");
        if (repaired) {
            // Execute has returned, so its TAviFix is already destroyed when the film is loaded.
            // Busy is still set, so choosing the menu item during the question or the loading does
            // nothing.
            if (AskQuestion(Command.Parent,
                            head + LangText(141) + QChar('\n') + LangText(142)) &&
                Command.LoadRepairedFilm)
                Command.LoadRepairedFilm(path);
        } else {
            // Reached for an aborted repair as well as a failed one.
            ShowErrorMessage(Command.Parent, head + LangText(143));
        }
    } catch (const std::exception& e) {
        // An exception out of Execute leaves repaired false; one thrown while asking or loading
        // leaves it true, as the file is already repaired.
        ShowErrorMessage(Command.Parent, QString::fromLocal8Bit(e.what()));
    }
    // Deleted only after the messages, so the log can still be read behind them.
    delete form;
    Busy = false;
    return repaired;
}

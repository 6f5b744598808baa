#include "avirepair/AviFixWindow.h"

#include "avirepair/AviFixSetupWindow.h"
#include "controls/MyProgressBar.h"
#include "dialogs/UserDialogs.h"
#include "settings/Languages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {
// A Windows message box breaks lines at a carriage return; a Qt one at a line feed.
QString BoxText(QString Text) { return Text.replace(QChar('\r'), QChar('\n')); }
} // namespace

// While empty, Execute asks the real keyboard.
std::function<bool()> TAviFixForm::CtrlHeldForTest;

namespace {
// The widest estimate the progress bar can write into Label ("...: 28 wrzesień 2027 ,
// godz. 23:59.59" in the month with the widest name), so that the label holds it whole.
int WidestEstimate(const QLabel* Label) {
    int Widest = 0;
    for (int Month = 1; Month <= 12; ++Month) {
        const QDateTime End(QDate(2027, Month, 28), QTime(23, 59, 59));
        const QString Text = LangText(161) + TMyProgressBar::FormatEstimate(End);
        Widest = std::max(Widest, Label->fontMetrics().horizontalAdvance(Text));
    }
    return Widest;
}
} // namespace

TAviFixForm::TAviFixForm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(LangText(500));

    laEstimation = new QLabel(this);
    laEstimation->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The design's 384 x 165, wider and the top band higher where the estimate's text
    // and font need it (never wider than the screen).
    int Width = std::max(384, WidestEstimate(laEstimation) + 24);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        Width = std::min(Width, std::max(384, screen->availableGeometry().width() - 40));
    const int LineHeight = std::max(16, laEstimation->fontMetrics().height());
    const int Band = std::max(52, 33 + LineHeight + 3);
    setFixedSize(Width, Band + 111);

    Bevel = new QFrame(this);
    Bevel->setGeometry(0, 0, Width, Band);
    Bevel->setFrameShape(QFrame::NoFrame);
    Bevel->lower();
    auto* line = new QFrame(this);
    line->setGeometry(0, Band - 1, Width, 1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    MyProgressBar = new TMyProgressBar(this);
    MyProgressBar->setGeometry(8, 8, Width - 16, 21);
    MyProgressBar->SetColorDone(QColor(0, 223, 0));  // 57088
    MyProgressBar->SetColorToDo(QColor(0, 145, 0));  // 37120
    MyProgressBar->SetColorFrame(QColor(0, 128, 0));
    QPalette p = MyProgressBar->palette();
    p.setColor(QPalette::WindowText, Qt::yellow);
    MyProgressBar->setPalette(p);
    MyProgressBar->SetInfoText(LangText(501));

    laEstimation->setGeometry(8, 33, Width - 16, LineHeight);
    MyProgressBar->SetLinkInfoLabel(laEstimation);

    Memo = new QPlainTextEdit(this);
    Memo->setGeometry(0, Band, Width, 111);
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setFocusPolicy(Qt::NoFocus);
    Memo->clear();

    // Over its owner (the player, which it stays above), else centred on the screen.
    const QWidget* Owner = Parent ? Parent->window() : nullptr;
    if (Owner && Owner->isVisible())
        move(Owner->frameGeometry().center() - rect().center());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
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
    repaint();
    AddMessage(&fix, LangText(502));
    const bool result = fix.Repair();
    FDroppedFrames = fix.FDroppedFrames;
    FEmptiedFrames = fix.FEmptiedFrames;
    const bool ctrl = CtrlHeldForTest ? CtrlHeldForTest()
                               : (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    if (ctrl)
        fix.WriteInfoFile();
    return result;
}

bool MenuNaprawPlikAviClick(const TAviFixCommand& Command, QString& FAviFileName) {
    // The progress window processes messages, so the menu item can be chosen again
    // while a repair runs; one repair at a time.
    static bool Busy = false;
    if (Busy)
        return false;
    const QString filter = QStringLiteral("%1 (*.Avi *.avi *.AVI);;%2 (*)")
                               .arg(LangText(122), LangText(121));
    // The folder of the last repair, else that of the film in the player.
    const QString folder = DialogStartFolder(
        {Command.AviFixPath,
         Command.CurrentFilm.isEmpty() ? QString() : QFileInfo(Command.CurrentFilm).absolutePath()});
    const QStringList chosen = UserDialogs().OpenFileNames(
        Command.Parent, LangText(76).remove(QChar('&')), folder, filter, false);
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
    if (!Command.CurrentFilm.isEmpty() &&
        QString::compare(path, QFileInfo(Command.CurrentFilm).absoluteFilePath(),
                         Qt::CaseInsensitive) == 0 &&
        Command.CloseFilm)
        Command.CloseFilm();
    if (Command.SetAviFixPath)
        Command.SetAviFixPath(info.absolutePath() + QDir::separator());

    Busy = true;
    bool repaired = false;
    // A window of the player's own, so that the window manager keeps it, with its log,
    // above the player; the boxes with the result are its own in turn.
    auto* form = new TAviFixForm(Command.Parent);
    try {
        repaired = form->Execute(path);
        const QString head = LangText(140) + QStringLiteral(" \"") + path + QStringLiteral("\" ");
        if (repaired) {
            const QString left = LangFormat(4414, form->FDroppedFrames, form->FEmptiedFrames);
            if (AskQuestion(form, head + LangText(141) + QChar('\n') + left + QChar('\n') +
                                      LangText(142)) &&
                Command.LoadRepairedFilm)
                Command.LoadRepairedFilm(path);
        } else {
            ShowErrorMessage(form, head + LangText(143));
        }
    } catch (const std::exception& e) {
        ShowErrorMessage(form, QString::fromLocal8Bit(e.what()));
    }
    delete form;
    Busy = false;
    return repaired;
}

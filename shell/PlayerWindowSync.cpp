// TPlayerForm: matching the loaded subtitles to the speech of the loaded film, and its undo.
#include "shell/PlayerWindow.h"

#include "analysis/SpeechDetector.h"
#include "controls/MyProgressBar.h"
#include "dialogs/UserDialogs.h"
#include "settings/Languages.h"
#include "subtitles/CaptionAlign.h"
#include "subtitles/TextEditorWindow.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

namespace {

// A modal dialog with a progress bar while the film's sound is analysed on a worker
// thread; its button, Escape or closing the window cancel the analysis. The worker only
// writes the fields below until it sets FDone; the UI thread reads them after joining it.
class TSpeechProgressDialog : public QDialog {
public:
    TSpeechProgressDialog(QWidget* Parent, const QString& Film) : QDialog(Parent) {
        setWindowTitle(LangText(3607));
        auto* Layout = new QVBoxLayout(this);
        Layout->addWidget(new QLabel(LangText(3602), this));
        FBar = new TMyProgressBar(this);
        FBar->SetMax(1000);
        FBar->SetShowPercentage(true);
        FBar->setMinimumSize(320, 22);
        Layout->addWidget(FBar);
        auto* Cancel = new QPushButton(LangText(3603), this);
        connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
        Layout->addWidget(Cancel, 0, Qt::AlignHCenter);
        auto* Poll = new QTimer(this);
        connect(Poll, &QTimer::timeout, this, [this] {
            FBar->SetPosition(FPermille.load());
            if (FDone.load())
                accept();
        });
        Poll->start(100);
        FThread = std::thread([this, Film] {
            FResult = DetectSpeech(Film, FSpeech, FError, [this](double Fraction) {
                FPermille.store(int(Fraction * 1000.0));
                return !FCancel.load();
            });
            FDone.store(true);
        });
    }
    ~TSpeechProgressDialog() override { Join(); }

    void reject() override {
        FCancel.store(true);
        QDialog::reject();
    }

    // Waits for the worker (it stops within a tenth of a second once cancelled).
    TSpeechResult Finish(TSpeechSignal& Speech, QString& Error) {
        Join();
        if (FCancel.load())
            return TSpeechResult::Cancelled;
        Speech = std::move(FSpeech);
        Error = FError;
        return FResult;
    }

private:
    void Join() {
        if (FThread.joinable()) {
            if (!FDone.load())
                FCancel.store(true);
            FThread.join();
        }
    }

    TMyProgressBar* FBar = nullptr;
    std::thread FThread;
    std::atomic<bool> FCancel{false};
    std::atomic<bool> FDone{false};
    std::atomic<int> FPermille{0};
    TSpeechResult FResult = TSpeechResult::Failed;
    TSpeechSignal FSpeech;
    QString FError;
};

QString Number(double Value, int Decimals) {
    return QString::number(Value, 'f', Decimals);
}

} // namespace

void TPlayerForm::MenuDopasujNapisyClick() {
    if (!FPlayerFrame || !FPlayerFrame->IsLoaded() || !FCaptionList || FCaptionList->Count() == 0)
        return;
    TSpeechSignal Speech;
    QString Error;
    TSpeechResult Result;
    {
        TSpeechProgressDialog Dialog(this, FPlayerFrame->File_Name());
        Dialog.exec();
        Result = Dialog.Finish(Speech, Error);
    }
    if (Result == TSpeechResult::Cancelled)
        return;
    if (Result == TSpeechResult::Failed) {
        ShowErrorMessage(this, LangFormat(3606, Error));
        return;
    }
    const TCaptionMatch Match = MatchCaptionsToSpeech(CaptionStarts(*FCaptionList), Speech.Voice,
                                                      TSpeechSignal::StepSeconds);
    const QString Confidence = Number(Match.Confidence * 100.0, 0);
    if (!Match.Trusted()) {
        ShowInformation(this, LangFormat(3605, Confidence), LangText(3607));
        return;
    }
    if (UserDialogs().MessageBox(
            this, LangFormat(3604, Number(Match.Offset, 2), Number(Match.Ratio, 6), Confidence),
            LangText(3607), QMessageBox::Yes | QMessageBox::No,
            TDialogIcon::Question) != QMessageBox::Yes)
        return;
    if (!FCaptionList->MapTimes(Match.Ratio, Match.Offset))
        return;
    FMatchedList = FCaptionList;
    FMatchRatio = Match.Ratio;
    FMatchOffset = Match.Offset;
    if (SubtitleEditorVisible())
        RefreshSubtitleEditor();
    UpdateControls();
}

void TPlayerForm::MenuCofnijDopasowanieClick() {
    if (!FCaptionList || FMatchedList != FCaptionList)
        return;
    // t' = t × Ratio + Offset back to t.
    if (!FCaptionList->MapTimes(1.0 / FMatchRatio, -FMatchOffset / FMatchRatio))
        return;
    FMatchedList = nullptr;
    if (SubtitleEditorVisible())
        RefreshSubtitleEditor();
    UpdateControls();
}

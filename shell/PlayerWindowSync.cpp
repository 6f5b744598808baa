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
    // The worker starts on the last step, when the bar and the timer exist and the fields have
    // their initial values. It must not touch a widget, so it leaves its progress in FPermille,
    // and Poll carries that to the bar every 100 ms on the UI thread.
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
            // A fraction of 0.4567 is stored as 456, on the bar's scale of 0 to 1000.
            FBar->SetPosition(FPermille.load());
            if (FDone.load())
                accept();
        });
        Poll->start(100);
        FThread = std::thread([this, Film] {
            // The callback's return value tells the detector whether to go on; false, once FCancel
            // is set, ends the analysis early.
            FResult = DetectSpeech(Film, FSpeech, FError, [this](double Fraction) {
                FPermille.store(int(Fraction * 1000.0));
                return !FCancel.load();
            });
            FDone.store(true);
        });
    }
    // A std::thread that is still joinable when destroyed ends the program, and the worker uses
    // this object's fields, so it is joined first.
    ~TSpeechProgressDialog() override { Join(); }

    void reject() override {
        FCancel.store(true);
        QDialog::reject();
    }

    // Waits for the worker (it stops within a tenth of a second once cancelled).
    TSpeechResult Finish(TSpeechSignal& Speech, QString& Error) {
        // The join also makes the worker's plain, non-atomic fields visible here. A cancel wins
        // even if the analysis had just completed, and Speech and Error then stay untouched.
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
            // A worker that has not finished is told to stop, or the join would last for the rest
            // of the analysis. After FDone the flag is left alone, so a completed result is not
            // turned into a cancelled one.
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

QString Signed(double Value) {
    return (Value > 0.0 ? QStringLiteral("+") : QString()) + Number(Value, 2);
}

// A confidence in words a user can judge, beside its percentage.
QString ConfidenceText(double Confidence) {
    const int Word = Confidence >= 0.5    ? 4106
                     : Confidence >= 0.25 ? 4107
                     : Confidence >= MinTrustedConfidence ? 4108
                                                          : 4109;
    return LangText(Word);
}

QString ClockTime(double Seconds) {
    const qint64 S = qRound64(std::max(0.0, Seconds));
    return QString::asprintf("%lld:%02lld:%02lld", S / 3600, S / 60 % 60, S % 60);
}

// The result of a trusted match: the offset, the speed as a pair of frame rates, the
// confidence, and the parts of a film cut differently; a question last.
QString MatchText(const TCaptionMatch& Match) {
    QStringList Lines{LangText(4100), LangFormat(4101, Signed(Match.Offset))};
    double From = 0.0, To = 0.0;
    if (Match.Ratio == 1.0)
        Lines << LangText(4103);
    else if (CaptionRatePair(Match.Ratio, From, To))
        Lines << LangFormat(4102, QString::number(From, 'g', 6), QString::number(To, 'g', 6));
    else
        Lines << LangFormat(4104, Number(Match.Ratio, 6));
    Lines << LangFormat(4105, ConfidenceText(Match.Confidence), Number(Match.Confidence * 100.0, 0));
    if (Match.Parts.size() > 1) {
        Lines << QString() << LangFormat(4110, QString::number(Match.Parts.size()));
        for (const TCaptionPart& P : Match.Parts)
            Lines << LangFormat(4111, ClockTime(P.From), Signed(P.Offset), QString::number(P.Count));
    }
    Lines << QString() << LangText(4112);
    return Lines.join(QLatin1Char('\n'));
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
    const TCaptionMatch Match = MatchCaptionsToSpeech(CaptionSpans(*FCaptionList), Speech.Voice,
                                                      TSpeechSignal::StepSeconds);
    if (!Match.Trusted()) {
        ShowInformation(this,
                        LangFormat(4113, ConfidenceText(Match.Confidence),
                                   Number(Match.Confidence * 100.0, 0)),
                        LangText(3607));
        return;
    }
    if (UserDialogs().MessageBox(this, MatchText(Match), LangText(3607),
                                 QMessageBox::Yes | QMessageBox::No,
                                 TDialogIcon::Question) != QMessageBox::Yes)
        return;
    if (!FCaptionList->MapTimes(Match.Ratio, [&](double T) { return Match.OffsetAt(T); }))
        return;
    FMatchedList = FCaptionList;
    FMatch = Match;
    if (SubtitleEditorVisible())
        RefreshSubtitleEditor(true);
    UpdateControls();
}

void TPlayerForm::MenuCofnijDopasowanieClick() {
    if (!FCaptionList || FMatchedList != FCaptionList)
        return;
    const TCaptionMatch Back = FMatch.Inverse();
    if (!FCaptionList->MapTimes(Back.Ratio, [&](double T) { return Back.OffsetAt(T); }))
        return;
    FMatchedList = nullptr;
    if (SubtitleEditorVisible())
        RefreshSubtitleEditor(true);
    UpdateControls();
}

// TPlayerForm: the enabled states of the tool bar and the menu, the status timer and the
// status bar (state, time, video information, the region thread's indicator, the slider).
#include "shell/PlayerWindow.h"

#include "controls/MarkInOutSliderGraphic.h"
#include "remote/IrcCommandList.h"
#include "settings/Languages.h"
#include "shell/WinSysTools.h"
#include "subtitles/AssCaptions.h"
#include "subtitles/CaptionStyle.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

// The slider's unit is 1/100 s; positions are taken to the nearest integer (halves to
// the even neighbour).
int ToSliderUnits(double Seconds) {
    const double V = std::nearbyint(Seconds * 100.0);
    if (!std::isfinite(V))
        return 0;
    return V > 2147483647.0 ? INT32_MAX : V < -2147483648.0 ? INT32_MIN : static_cast<int>(V);
}

} // namespace

void TPlayerForm::UpdateControls() {
    if (!FPlayerFrame || FBusy)
        return;
    FBusy = true;
    TDShowPlayerFrame* F = FPlayerFrame;
    const TState S = F->State();
    tbPlay->setEnabled(S == stInitialized || S == stStopped || S == stPaused ||
                       (S == stUninitialized && !FLastFilmName.isEmpty()));
    tbPause->setEnabled(F->CanPause());
    tbStop->setEnabled(F->IsPlayingOrPaused());
    msFilmPos->setEnabled(F->IsLoaded() && !F->IsStopped());
    tbLoadFilm->setEnabled(!F->IsPlaying());
    tbLoadText->setEnabled(F->IsLoaded());
    tbFullScreen->setEnabled(F->IsLoaded() && F->IsNotFullScreenMode());
    if (F->IsLoaded())
        WakeTimer();
    else
        Timer->stop();
    laAC3->setVisible(F->IsDecoderOnWaveOut());
    // A film with a volume control makes the volume commands available again after one
    // without.
    if (F->IsLoaded())
        FVolumeEnabled = F->HasAudio();
    FBusy = false;
    UpdateMenuItems();
}

void TPlayerForm::UpdateMenuItems() {
    if (!FPlayerFrame)
        return;
    TDShowPlayerFrame* F = FPlayerFrame;
    MenuPlay->setEnabled(tbPlay->isEnabled());
    MenuPlay->setChecked(F->IsPlaying());
    MenuPause->setEnabled(tbPause->isEnabled());
    MenuPause->setChecked(F->IsPaused());
    MenuStop->setEnabled(tbStop->isEnabled());
    MenuStop->setChecked(F->IsStopped());
    MenuZaladujfilm->setEnabled(!F->IsPlaying());
    MenuZaladujTekst->setEnabled(F->IsLoaded());
    MenuLauder->setEnabled(FVolumeEnabled);
    MenuNoLaud->setEnabled(FVolumeEnabled);
    MenuFullScreen->setEnabled(tbFullScreen->isEnabled());
    MenuFullScreen->setChecked(FFullScreen);
    MenuCzyscTekst->setEnabled(FCaptionList && FCaptionList->Count() > 0);
    MenuEdytujtekst->setEnabled(F->IsLoaded() && !FFullScreen);
    MenuDopasujNapisy->setEnabled(F->IsLoaded() && FCaptionList && FCaptionList->Count() > 0 &&
                                  !FFullScreen);
    MenuCofnijDopasowanie->setEnabled(FCaptionList && FMatchedList == FCaptionList);
    MenuSubtitleEncodingAuto->setChecked(FSubtitleEncoding == TSubtitleEncodingChoice::Automatic);
    MenuSubtitleEncodingUtf8->setChecked(FSubtitleEncoding == TSubtitleEncodingChoice::Utf8);
    MenuSubtitleEncodingCp1250->setChecked(FSubtitleEncoding == TSubtitleEncodingChoice::Windows1250);
    MenuSubtitleEncodingIso->setChecked(FSubtitleEncoding == TSubtitleEncodingChoice::Iso8859_2);
    MenuSubtitleEncodingCp1251->setChecked(FSubtitleEncoding == TSubtitleEncodingChoice::Windows1251);
    MenuSubtitleEncodingKoi8r->setChecked(FSubtitleEncoding == TSubtitleEncodingChoice::Koi8R);
    MenuSubtitleEncodingCp1252->setChecked(FSubtitleEncoding == TSubtitleEncodingChoice::Windows1252);
    MenuAbout->setEnabled(!FFullScreen);
    MenuDopasujOknoDoFilmu->setChecked(FSettings->FFitWindowToFilm);
    const bool PlayingOrPaused = F->IsPlaying() || F->IsPaused();
    for (QAction* A : {MenuOdswiezpozycje, MenuMniejszaSzybkosc, MenuNormalnaszybkosc,
                       MenuWiekszaSzybkosc, MenuPrzewinWstecz, MenuPrzewindoprzodu,
                       MenuPrzewinWsteczSmall, MenuPrzewinDoPrzoduSmall})
        A->setEnabled(PlayingOrPaused);
    MenuNaprawPlikAvi->setEnabled(!F->IsLoaded() || F->IsStopped() || F->IsPaused());
    for (QAction* A : {MenuZoom1To1Plus, MenuZoom4To3Plus, MenuZoom16To9Plus,
                       MenuPowiekszenie100, MenuPowiekszenie110, MenuPowiekszenie125})
        A->setEnabled(FFullScreen);
    for (int I = 0; I < 10; ++I) {
        SubMenuLadujUstawienie[I]->setEnabled(FSettings->IsBookmarkValid(I));
        SubMenuUstawienie[I]->setEnabled(FSettings->CanSave());
    }
    for (QAction* A : LanguageItems)
        A->setChecked(StripAccelerators(A->text()) == FSettings->FLanguage);
    MenuWinLIRConnect->setChecked(FInfraredControl && FInfraredControl->FActive);
    MenuInfraredActionDefinition->setEnabled(FInfraredControl && FInfraredControl->FReady &&
                                             MenuAbout->isEnabled());

    const TCommandStates States{MenuPlay->isEnabled(),       MenuPause->isEnabled(),
                                MenuStop->isEnabled(),       msFilmPos->isEnabled(),
                                MenuZaladujfilm->isEnabled(), FVolumeEnabled};
    if (States != FCommandStates) {
        FCommandStates = States;
        emit CommandStatesChanged();
    }
}

// ---------------------------------------------------------------------------------------
// Status timer

void TPlayerForm::TimerTimer() {
    UpdateSubtitles();
    ShowRegionThreadWork();
    bool Busy = FCursorCountdown > 0;
    if (FCursorCountdown > 0) {
        --FCursorCountdown;
        if (FCursorCountdown == 0)
            SetCursorHidden(true, false);
    }
    if (!FFullScreen && FPlayerFrame && FPlayerFrame->IsLoaded()) {
        double Position = 0;
        if (FPlayerFrame->PositionChanged(Position)) {
            UpdateStatus();
            Busy = true;
        }
    }
    // The timer only follows what moves: while the film is paused or stopped and nothing
    // else waits for a tick (the cursor's countdown, the region thread's indicator), it
    // stops after a few idle ticks and costs nothing; WakeTimer starts it again.
    Busy = Busy || (FPlayerFrame && FPlayerFrame->IsPlaying()) || FRegionThreadWalking;
    FIdleTicks = Busy ? 0 : FIdleTicks + 1;
    if (FIdleTicks >= IdleTicks)
        Timer->stop();
}

void TPlayerForm::WakeTimer() {
    FIdleTicks = 0;
    if (Timer && !Timer->isActive() && FPlayerFrame && FPlayerFrame->IsLoaded())
        Timer->start();
}

void TPlayerForm::UpdateSubtitles() {
    if (!FPlayerFrame)
        return;
    if (OverlayMode()) {
        // The picture may have changed its size (zoom, a film opened): lines follow it.
        ApplySubtitleWrapWidth();
        if (FSubtitleThread)
            FSubtitleThread->SetTime(true, FPlayerFrame->FilePosition());
    } else if (FCaptionList) {
        // The label breaks lines at LF; subtitle texts keep them as CR. Styling codes
        // ("/", {y:i}, <i>, ...) are drawn as styles, never shown as characters.
        QString Text = FCaptionList->GetTextAt(FPlayerFrame->FilePosition());
        Text.replace(QChar(13), QChar(10));
        if (Text != FPlayerFrame->Text()) {
            // A script's soft breaks break where its WrapStyle says so, as libass draws it.
            const bool SoftBreaks = FCaptionList->FAssScript && FCaptionList->FAssScript->WrapStyle == 2;
            const std::vector<TCaptionLine> Lines = ParseCaptionStyles(Text, SoftBreaks);
            if (CaptionHasStyles(Lines) || CaptionPlainText(Lines) != Text)
                FPlayerFrame->SetStyledText(Text, CaptionRichText(Lines));
            else
                FPlayerFrame->SetText(Text);
        }
        // A subtitle that breaks into more lines than the band holds (a long line, a
        // narrower window) widens the band for the rest of the film: no line is cut.
        const int Shown = FPlayerFrame->TextLinesShown();
        if (Shown > FPlayerFrame->TextLinesCount())
            FPlayerFrame->SetTextLinesCount(Shown);
    }
}

void TPlayerForm::UpdateStatus() {
    if (FBusy || !FPlayerFrame)
        return;
    FBusy = true;
    msFilmPos->SetPosition(ToSliderUnits(FPlayerFrame->FilePosition()));
    laState->setText(VolumeNoteTimer && VolumeNoteTimer->isActive()
                         ? FVolumeNote
                         : LangText(80) + StateText(FPlayerFrame->State()));
    if (FPlayerFrame->State() == stUninitialized)
        laTime->clear();
    else
        laTime->setText(QStringLiteral("%1 / %2").arg(FormatTime(FPlayerFrame->FilePosition()),
                                                      FormatTime(FPlayerFrame->FileDuration())));
    FBusy = false;
}

void TPlayerForm::RefreshStatus() {
    if (!FPlayerFrame)
        return;
    WakeTimer(); // the position may have moved: the subtitles follow it
    double Position = 0;
    FPlayerFrame->PositionChanged(Position);
    UpdateStatus();
}

void TPlayerForm::UpdateFilmInfo(bool ResetRange) {
    if (!FPlayerFrame)
        return;
    // Changing the range may move the value; that must not seek.
    const bool WasBusy = FBusy;
    FBusy = true;
    msFilmPos->SetMinPos(0);
    if (ResetRange)
        msFilmPos->SetMaxPos(ToSliderUnits(FPlayerFrame->FileDuration()));
    FBusy = WasBusy;
    RefreshStatus();
    if (!FPlayerFrame->IsLoaded()) {
        laVideoInfo->clear();
        return;
    }
    const double R = FPlayerFrame->FrameRate();
    const double N = std::trunc(std::nearbyint(R * 10.0) / 10.0);
    const int Decimals = std::fabs(R - N) < 0.001 ? 0 : 3;
    laVideoInfo->setText(QStringLiteral("%1 x %2, %3 ")
                             .arg(FPlayerFrame->FrameWidth())
                             .arg(FPlayerFrame->FrameHeight())
                             .arg(QLocale::system().toString(R, 'f', Decimals)) +
                         LangText(90) + TrackStatusText());
}

QString TPlayerForm::StateText(TState State) {
    const int S = static_cast<int>(State);
    return S >= 0 && S <= 4 ? LangText(81 + S) : QString();
}

void TPlayerForm::OnRegionThreadActivity(QObject*, bool Active) {
    ShapeTextsThread->setVisible(FCaptionList && FCaptionList->Count() > 0);
    // A walk of the thread is mostly pauses and regions re-made from kept bitmaps: the
    // indicator turns red for the bitmaps it draws (see ShowRegionThreadWork).
    FRegionThreadWalking = Active;
    if (Active)
        WakeTimer(); // the indicator follows the walk
    if (!Active)
        ShapeTextsThread->SetBrushColor(QColor(0, 255, 0));
}

void TPlayerForm::ShowRegionThreadWork() {
    if (!FCaptionList || !ShapeTextsThread)
        return;
    const uint32_t Renderings = FCaptionList->FRenderings.load();
    const bool Drawing = FRegionThreadWalking && Renderings != FLastRenderings;
    FLastRenderings = Renderings;
    if (Drawing)
        FRegionThreadDrawn.start();
    // Red while it draws and a moment after, so that a single bitmap is seen at all.
    const bool Red = FRegionThreadWalking && FRegionThreadDrawn.isValid() && FRegionThreadDrawn.elapsed() < 400;
    ShapeTextsThread->SetBrushColor(Red ? QColor(255, 0, 0) : QColor(0, 255, 0));
}

void TPlayerForm::msFilmPosMoveSlider(QObject*) {
    if (!FBusy && FPlayerFrame) {
        FPlayerFrame->SetFilePositionFast(msFilmPos->Position() / 100.0);
        WakeTimer();
    }
}

void TPlayerForm::msFilmPosMoveSliderEnd(QObject*) {
    if (FPlayerFrame)
        FPlayerFrame->WaitForGraphState(true);
}

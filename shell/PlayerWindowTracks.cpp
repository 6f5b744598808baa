// TPlayerForm: the film's own sound and subtitle tracks. The two submenus list them; a
// chosen sound track plays at once; a chosen text subtitle track is read out of the film
// and shown through the same subtitle list a subtitle file gives, so the overlay, the
// time correction, the font, the editor and "save as" work on it as on a file. Picture
// subtitle tracks are drawn by the engine.
#include "shell/PlayerWindow.h"

#include "dialogs/UserDialogs.h"
#include "settings/Languages.h"
#include "subtitles/EmbeddedCaptions.h"

#if __has_include("subtitles/TextEditorWindow.h")
#include "subtitles/TextEditorWindow.h"
#endif

#include <QAction>
#include <QFileInfo>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>

// Builds the text used by both the menus and the status bar. Language "pol" and title "Forced"
// give "pol: Forced"; with neither, the name is made from the track's number counted from 1. A
// picture track is always marked as such, a text track shows its codec if known, and other kinds
// get no suffix.
QString TPlayerForm::TrackName(const TMediaTrack& Track) {
    QStringList Parts;
    if (!Track.Language.isEmpty())
        Parts << Track.Language;
    if (!Track.Title.isEmpty())
        Parts << Track.Title;
    QString Name = Parts.isEmpty() ? LangFormat(3702, Track.Index + 1) : Parts.join(QStringLiteral(": "));
    if (Track.Kind == TMediaTrackKind::Picture)
        Name += Track.Codec.isEmpty() ? QStringLiteral(" (%1)").arg(LangText(3704))
                                      : QStringLiteral(" (%1, %2)").arg(Track.Codec, LangText(3704));
    else if (Track.Kind == TMediaTrackKind::Text && !Track.Codec.isEmpty())
        Name += QStringLiteral(" (%1)").arg(Track.Codec);
    return Name;
}

// A text track counts as shown from the moment it is chosen, even while its subtitles are still
// being read. Otherwise the engine is asked, which knows about picture tracks; -1 means none.
int TPlayerForm::ShownSubtitleTrack() const {
    if (FTextTrack >= 0)
        return FTextTrack;
    const auto Tracks = FPlayerFrame ? FPlayerFrame->MediaTracks() : nullptr;
    return Tracks ? Tracks->EngineSubtitleTrack() : -1;
}

// Each name starts with a comma because UpdateFilmInfo appends the result to the picture size and
// frame rate. A sole sound track is left out, since there is nothing to tell it from; a subtitle
// track is named even if it is the only one.
QString TPlayerForm::TrackStatusText() const {
    const auto Tracks = FPlayerFrame ? FPlayerFrame->MediaTracks() : nullptr;
    if (!Tracks)
        return QString();
    QString Text;
    const std::vector<TMediaTrack> Audio = Tracks->AudioTracks();
    const int Current = Tracks->CurrentAudioTrack();
    if (Audio.size() > 1)
        for (const TMediaTrack& T : Audio)
            if (T.Index == Current)
                Text += QStringLiteral(", ") + TrackName(T);
    const int Shown = ShownSubtitleTrack();
    for (const TMediaTrack& T : Tracks->SubtitleTracks())
        if (T.Index == Shown)
            Text += QStringLiteral(", ") + TrackName(T);
    return Text;
}

void TPlayerForm::FillTrackMenus() {
    if (!MenuSciezkaDzwieku || !MenuNapisyZFilmu)
        return;
    const auto Tracks = FPlayerFrame ? FPlayerFrame->MediaTracks() : nullptr;
    const std::vector<TMediaTrack> Audio = Tracks ? Tracks->AudioTracks() : std::vector<TMediaTrack>{};
    const std::vector<TMediaTrack> Subtitles =
        Tracks ? Tracks->SubtitleTracks() : std::vector<TMediaTrack>{};

    // Rebuilt every time: a film may have other tracks than the last one.
    const auto Fill = [this](QAction* Item, const std::vector<std::pair<int, QString>>& Rows, int Current,
                             void (TPlayerForm::*Choose)(int)) {
        QMenu* Menu = Item->menu();
        for (QAction* Old : Menu->actions())
            delete Old;
        auto* Group = new QActionGroup(Menu);
        for (const auto& Row : Rows) {
            const int Index = Row.first; // a plain variable: the slot below captures it
            QAction* A = Menu->addAction(Row.second);
            A->setObjectName(QStringLiteral("%1Item%2").arg(Item->objectName()).arg(Index + 1));
            A->setCheckable(true);
            A->setChecked(Index == Current);
            Group->addAction(A);
            connect(A, &QAction::triggered, this, [this, Choose, Index] { (this->*Choose)(Index); });
        }
    };

    std::vector<std::pair<int, QString>> Rows;
    for (const TMediaTrack& T : Audio)
        Rows.emplace_back(T.Index, TrackName(T));
    Fill(MenuSciezkaDzwieku, Rows, Tracks ? Tracks->CurrentAudioTrack() : -1, &TPlayerForm::ChooseAudioTrack);
    MenuSciezkaDzwieku->setEnabled(!Audio.empty());

    Rows.clear();
    if (!Subtitles.empty())
        Rows.emplace_back(-1, LangText(3703));
    for (const TMediaTrack& T : Subtitles)
        Rows.emplace_back(T.Index, TrackName(T));
    Fill(MenuNapisyZFilmu, Rows, ShownSubtitleTrack(), &TPlayerForm::ChooseSubtitleTrack);
    MenuNapisyZFilmu->setEnabled(!Subtitles.empty());
}

// The information text is rewritten only if the switch was accepted; false keeps the slider's
// maximum.
void TPlayerForm::ChooseAudioTrack(int Index) {
    const auto Tracks = FPlayerFrame ? FPlayerFrame->MediaTracks() : nullptr;
    if (Tracks && Tracks->SelectAudioTrack(Index))
        UpdateFilmInfo(false);
}

// The new serial makes the answer to a text track read still under way count as outdated, so it
// cannot replace subtitles chosen later.
void TPlayerForm::ForgetSubtitleTrack() {
    FTextTrack = -1;
    ++FTrackReadSerial;
}

// Clears the current subtitles, then either lets the engine draw a picture track or starts reading
// a text track, whose subtitles arrive later in the callback. Index -1 stops after the clearing.
void TPlayerForm::ChooseSubtitleTrack(int Index) {
    const auto Tracks = FPlayerFrame ? FPlayerFrame->MediaTracks() : nullptr;
    if (!Tracks)
        return;
    const std::vector<TMediaTrack> All = Tracks->SubtitleTracks();
    const TMediaTrack* Track = nullptr;
    for (const TMediaTrack& T : All)
        if (T.Index == Index)
            Track = &T;
    // An index that is not in the film changes nothing, while -1 passes with Track left null.
    if (Index >= 0 && !Track)
        return;
    // Whatever subtitles are shown give way to the chosen track, as to a subtitle file.
    const bool HadList = FTextTrack >= 0 || !FSubtitleFiles.isEmpty() || (FCaptionList && FCaptionList->Count() > 0);
    if (HadList) {
        FSubtitleFiles.clear();
        LoadSubtitles(QString(), FPlayerFrame->FrameRate());
    }
    // This must come after the test of FTextTrack above and before Serial is copied below. If a
    // read with serial 7 is pending, the counter becomes 8 here; the new read carries 8, and the
    // old answer is dropped.
    ForgetSubtitleTrack();
    const bool Picture = Track && Track->Kind == TMediaTrackKind::Picture;
    // For a text track or for none, the engine is told to draw nothing, or its picture subtitles
    // would appear together with the list's.
    Tracks->ShowEngineSubtitles(Picture ? Index : -1);
    if (Track && !Picture) {
        FTextTrack = Index;
        const uint64_t Serial = FTrackReadSerial;
        // Track points into the local vector All, so the callback takes a copy that outlives this
        // call.
        const TMediaTrack Chosen = *Track;
        Tracks->ReadTextTrack(Index, this,
                              [this, Serial, Index, Chosen](bool Ok, const std::vector<TTextCue>& Cues,
                                                            const QString& Error) {
                                  if (Serial != FTrackReadSerial)
                                      return; // another film, file or track came meanwhile
                                  if (Ok) {
                                      InstallFilmSubtitles(Index, Chosen, Cues);
                                      return;
                                  }
                                  FTextTrack = -1;
                                  UserDialogs().MessageBox(this, LangFormat(3705, Error),
                                                           QGuiApplication::applicationDisplayName(),
                                                           QMessageBox::Ok, TDialogIcon::Error);
                              });
    }
    UpdateFilmInfo(false);
    UpdateControls();
}

void TPlayerForm::InstallFilmSubtitles(int Index, const TMediaTrack& Track,
                                       const std::vector<TTextCue>& Cues) {
    std::vector<TEmbeddedCaption> Rows;
    Rows.reserve(Cues.size());
    for (const TTextCue& Cue : Cues)
        Rows.push_back({Cue.Start, Cue.End, Cue.Text});
    const bool Ass = Track.Codec == QLatin1String("ASS") || Track.Codec == QLatin1String("SSA");
    // The track's subtitles go where a file's go, through the same steps.
    if (!PutSubtitlesInUse([&](TFilmCaptionList& List) {
            LoadEmbeddedCaptions(List, Rows, Ass ? TEmbeddedCaptionForm::Ass : TEmbeddedCaptionForm::Text,
                                 Track.Header);
        }))
        return;
    FTextTrack = Index;
    ShowCaptionList();
    // Shown at once, not only at the next timer tick.
    UpdateSubtitles();
    UpdateControls();
}

void TPlayerForm::ShowFilmSubtitleTrack(int Wanted) {
    const auto Tracks = FPlayerFrame ? FPlayerFrame->MediaTracks() : nullptr;
    // A subtitle file in use wins; a name that leads to no file (what "/T" derives for a
    // film without one) does not count.
    if (!Tracks || QFileInfo(FirstSubtitleFile()).isFile() || Wanted == TBookmarkData::NoSubtitleTrack)
        return;
    const std::vector<TMediaTrack> All = Tracks->SubtitleTracks();
    for (const TMediaTrack& T : All)
        if (Wanted >= 0 ? T.Index == Wanted : T.Default) {
            ChooseSubtitleTrack(T.Index);
            return;
        }
}

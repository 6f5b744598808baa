// TPlayerForm: opening films (dialog, drop, command line, bookmarks, the next file of a
// film in several files), loading subtitles, and storing and opening bookmarks.
#include "shell/PlayerWindow.h"

#include "base/LogCategories.h"

#include "controls/MarkInOutSliderGraphic.h"
#include "dialogs/UserDialogs.h"
#include "settings/Languages.h"
#include "shell/WinSysTools.h"

#include "subtitles/TextEditorWindow.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <memory>

namespace {
// The local files of a drag, or nothing when anything else is dragged.
QStringList DroppedFiles(const QMimeData* Data) {
    QStringList Files;
    if (!Data || !Data->hasUrls())
        return Files;
    for (const QUrl& Url : Data->urls()) {
        if (!Url.isLocalFile() || !QFileInfo(Url.toLocalFile()).isFile())
            return {};
        Files.append(Url.toLocalFile());
    }
    return Files;
}

// The extensions the command line takes for subtitle files.
bool IsSubtitleFileName(const QString& Name) {
    const QString Suffix = QFileInfo(Name).suffix().toLower();
    return !Suffix.isEmpty() && SubtitleFileExtensions().contains(u'.' + Suffix);
}
} // namespace

void TPlayerForm::dragEnterEvent(QDragEnterEvent* Event) {
    if (!DroppedFiles(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
}

void TPlayerForm::dropEvent(QDropEvent* Event) {
    const QStringList Files = DroppedFiles(Event->mimeData());
    if (Files.isEmpty())
        return;
    Event->acceptProposedAction();
    QStringList Films, Subtitles;
    for (const QString& File : Files)
        (IsSubtitleFileName(File) ? Subtitles : Films).append(File);
    // Films open as the film command opens them, when that command is available; then
    // subtitle files dropped with them (or alone, while a film is loaded) load as the
    // subtitle command loads them.
    if (!Films.isEmpty()) {
        if (!MenuZaladujfilm->isEnabled())
            return;
        OpenFilms(Films);
    }
    if (!Subtitles.isEmpty() && FPlayerFrame->IsLoaded() && MenuZaladujTekst->isEnabled()) {
        OpenSubtitleFiles(Subtitles);
        UpdateControls();
    }
}

// ---------------------------------------------------------------------------------------
// Films, subtitles and bookmarks

QString TPlayerForm::FirstSubtitleFile() const {
    return FSubtitleFiles.isEmpty() ? QString() : FSubtitleFiles.first();
}

namespace {
// The subtitle file beside a film: the film's name without its extension (from the last
// dot of the file name on; a name without a dot stays whole) with ".txt"; when there is
// none, with the other subtitle extensions in the order of SubtitleFileExtensions
// (".srt", ".vtt", ...). Names differing only in case count ("Film.TXT"). Empty when none
// exists.
QString SubtitleFileBeside(const QString& Film) {
    const QFileInfo Info(Film);
    const QString Name = Info.fileName();
    const int Dot = Name.lastIndexOf(QLatin1Char('.'));
    const QString Base = Info.dir().filePath(Dot >= 0 ? Name.left(Dot) : Name);
    for (const QString& Extension : SubtitleFileExtensions()) {
        const QFileInfo Candidate(ExistingNameIgnoringCase(Base + Extension));
        if (Candidate.isFile())
            return Candidate.absoluteFilePath();
    }
    return QString();
}
} // namespace

void TPlayerForm::bbLoadFilmClick() {
    // A cancelled dialog leaves everything as it was.
    if (!FPlayerFrame->SelectFiles(FPlayerFrame->FileNames()))
        return;
    OpenFilm(FilmCommandRequest(FPlayerFrame->FileNames()));
}

void TPlayerForm::OpenFilms(const QStringList& Films) {
    QStringList Names;
    for (const QString& Film : Films)
        Names.append(QFileInfo(Film).absoluteFilePath());
    if (Names.isEmpty())
        return;
    FSettings->SetFilmPath(QFileInfo(Names.first()).absolutePath() + QLatin1Char('/'));
    OpenFilm(FilmCommandRequest(Names));
}

void TPlayerForm::OpenRepairedFilm(const QString& FileName) {
    // The subtitles of the film before go, also from what a bookmark would store; the
    // repaired film's own are loaded beside it.
    CloseFilm();
    MenuCzyscTekstClick();
    FSubtitleFiles.clear();
    OpenFilms({FileName});
}

TFilmRequest TPlayerForm::FilmCommandRequest(const QStringList& Films) const {
    TFilmRequest Request;
    Request.Films = Films;
    Request.SubtitleSource = FSettings->FAutoLoadSubtitles ? TFilmRequest::TSubtitleSource::Beside
                                                           : TFilmRequest::TSubtitleSource::Kept;
    Request.Layout = TFilmRequest::TLayout::Settings;
    Request.AutoPlay = FSettings->FAutoPlay;
    Request.AutoFullScreen = FSettings->FAutoFullScreen;
    return Request;
}

TFilmRequest TPlayerForm::BookmarkRequest(const TBookmarkData& Data) {
    TFilmRequest Request;
    Request.Films = SplitFileList(Data.Films);
    Request.SubtitleSource = TFilmRequest::TSubtitleSource::Named;
    Request.Subtitles = SplitFileList(Data.Subtitles);
    Request.AudioTrack = Data.AudioTrack;
    Request.SubtitleTrack = Data.SubtitleTrack;
    Request.Layout = TFilmRequest::TLayout::Bookmark;
    Request.AutoFullScreen = Data.AutoFullScreen;
    Request.AutoPlay = Data.AutoPlay;
    Request.Window = Data.Window;
    Request.Position = Data.Position;
    Request.ClearFirst = true;
    return Request;
}

bool TPlayerForm::OpenFilm(const TFilmRequest& Request) {
    using TSource = TFilmRequest::TSubtitleSource;
    using TLayout = TFilmRequest::TLayout;
    // What was there goes first: the film stops, and its subtitles are cleared. Without
    // that, only subtitles read out of the last film go, as they cannot belong to the
    // next one; a subtitle file may.
    if (Request.ClearFirst) {
        FPlayerFrame->Stop(smStop);
        QThread::msleep(11);
        MenuCzyscTekstClick();
    } else if (FTextTrack >= 0) {
        LoadSubtitles(QString(), FPlayerFrame->FrameRate());
    }

    FPlayerFrame->FileNames() = Request.Films;
    const bool Opened = FPlayerFrame->LoadFile(0);
    if (Opened)
        FLastFilmName = FPlayerFrame->File_Name();
    else if (Request.Layout == TLayout::Continue) {
        // The next file of a film could not be opened (reported): the film ends there.
        FinishFilm();
        return false;
    }
    UpdateFilmInfo(true);

    switch (Request.SubtitleSource) {
    case TSource::Beside:
        if (Request.Films.isEmpty())
            break;
        ClearSubtitleOverlay();
        FSubtitleFiles.clear();
        // Entry i belongs to film i only while every earlier film had its file.
        for (const QString& Film : Request.Films) {
            const QString Candidate = SubtitleFileBeside(Film);
            if (!Candidate.isEmpty())
                FSubtitleFiles.append(Candidate);
        }
        LoadSubtitles(FirstSubtitleFile(), FPlayerFrame->FrameRate());
        break;
    case TSource::Named:
        FSubtitleFiles.clear();
        for (const QString& Name : Request.Subtitles)
            FSubtitleFiles.append(ExistingNameIgnoringCase(Name));
        LoadSubtitles(FirstSubtitleFile(), FPlayerFrame->FrameRate());
        break;
    case TSource::Kept:
        break;
    }

    if (!Opened) {
        // Reported by the frame; neither full screen nor playing would show anything.
        UpdateControls();
        UpdateStatus();
        emit PlaybackChanged();
        return false;
    }

    // The film's own tracks; a subtitle file wins over its subtitle tracks.
    if (const auto Tracks = FPlayerFrame->MediaTracks(); Tracks && Request.AudioTrack >= 0)
        Tracks->SelectAudioTrack(Request.AudioTrack);
    ShowFilmSubtitleTrack(Request.SubtitleTrack);

    switch (Request.Layout) {
    case TLayout::Settings:
        if (!Request.AutoPlay)
            FPlayerFrame->Pause(); // shows the first picture
        else if (Request.AutoFullScreen && !FFullScreen)
            tbFullScreen->click(); // enters full screen and plays
        else
            FPlayerFrame->Play();
        break;
    case TLayout::Bookmark: {
        if (Request.AutoFullScreen) {
            FSettings->ClearFullScreenRect();
            if (!FFullScreen) {
                bbFullScreenClick();
                FPlayerFrame->HideCursor(false);
                FCursorCountdown = 5;
            }
        }
        UpdateControls();
        if (FFullScreen) {
            FPlayerFrame->HideCursor(true);
            const TIntRect& W = Request.Window;
            if (Request.AutoFullScreen && qint64(W.Left) + 50 < W.Right && qint64(W.Top) + 50 < W.Bottom)
                FPlayerFrame->SetVideoBounds(W.Left, W.Top, W.Right - W.Left, W.Bottom - W.Top);
            if (SubtitleEditorVisible())
                HideSubtitleEditor();
        } else if (SubtitleEditorVisible()) {
            HandEditorList();
        }
        FPlayerFrame->SetFilePosition(Request.Position);
        if (Request.AutoPlay || FFullScreen)
            FPlayerFrame->Play();
        else
            FPlayerFrame->Pause();
        break;
    }
    case TLayout::Continue:
        FPlayerFrame->Play();
        break;
    }
    UpdateControls();
    UpdateStatus();
    emit PlaybackChanged();
    return true;
}

void TPlayerForm::bbLoadTextClick() { LoadSubtitlesDialog(); }

void TPlayerForm::LoadSubtitlesDialog() {
    const bool WasPlaying = FPlayerFrame->IsPlaying();
    if (WasPlaying)
        FPlayerFrame->Pause();
    // The text row also lists the other subtitle files the list reads (Qt's dialog
    // matches the patterns whatever their case); "*" is every file, also one without an
    // extension.
    QStringList Patterns;
    for (const QString& Extension : SubtitleFileExtensions())
        Patterns << u'*' + Extension.toUpper();
    const QString Filter = QStringLiteral("%1 (%2);;%3 (*)").arg(LangText(120), Patterns.join(u' '), LangText(121));
    // The folder of the subtitles last opened, else the film's own.
    const QString Folder = DialogStartFolder(
        {FSettings->GetSubtitlePath(), QFileInfo(FPlayerFrame->File_Name()).absolutePath()});
    const QStringList Chosen = UserDialogs().OpenFileNames(this, QString(), Folder, Filter, true);
    OpenSubtitleFiles(Chosen);
    if (WasPlaying)
        FPlayerFrame->Play();
    UpdateControls();
}

void TPlayerForm::OpenSubtitleFiles(const QStringList& Chosen) {
    QStringList Existing;
    for (const QString& F : Chosen)
        if (QFileInfo::exists(F))
            Existing.append(F);
    if (!Existing.isEmpty()) {
        if (FSubtitleForm)
            FSubtitleForm->SetFilmCaption(nullptr);
        const QStringList Previous = FSubtitleFiles;
        FSubtitleFiles.clear();
        for (int I = Existing.size() - 1; I >= 0; --I)
            FSubtitleFiles.append(QFileInfo(Existing[I]).absoluteFilePath());
        LoadSubtitles(FirstSubtitleFile(), FPlayerFrame->FrameRate());
        if (FSubtitleLoadFailed)
            FSubtitleFiles = Previous;  // the unreadable file changes nothing
        else
            FSettings->SetSubtitlePath(QFileInfo(FirstSubtitleFile()).absolutePath() +
                                       QLatin1Char('/'));
    }
}

void TPlayerForm::MenuSubtitleEncodingAutoClick() { ChooseSubtitleEncoding(TSubtitleEncodingChoice::Automatic); }
void TPlayerForm::MenuSubtitleEncodingUtf8Click() { ChooseSubtitleEncoding(TSubtitleEncodingChoice::Utf8); }
void TPlayerForm::MenuSubtitleEncodingCp1250Click() { ChooseSubtitleEncoding(TSubtitleEncodingChoice::Windows1250); }
void TPlayerForm::MenuSubtitleEncodingIsoClick() { ChooseSubtitleEncoding(TSubtitleEncodingChoice::Iso8859_2); }
void TPlayerForm::MenuSubtitleEncodingCp1251Click() { ChooseSubtitleEncoding(TSubtitleEncodingChoice::Windows1251); }
void TPlayerForm::MenuSubtitleEncodingKoi8rClick() { ChooseSubtitleEncoding(TSubtitleEncodingChoice::Koi8R); }
void TPlayerForm::MenuSubtitleEncodingCp1252Click() { ChooseSubtitleEncoding(TSubtitleEncodingChoice::Windows1252); }

void TPlayerForm::ChooseSubtitleEncoding(TSubtitleEncodingChoice Choice) {
    FSubtitleEncoding = Choice;
    FSubtitleEncodingFile = FirstSubtitleFile();
    // The subtitles on screen are read again, so a wrong guess is put right at once; a
    // cleared list stays cleared.
    if (FCaptionList && FCaptionList->Count() > 0 && !FirstSubtitleFile().isEmpty() &&
        FPlayerFrame->IsLoaded())
        LoadSubtitles(FirstSubtitleFile(), FPlayerFrame->FrameRate());
    UpdateControls();
}

bool TPlayerForm::LoadSubtitles(const QString& FileName, double FrameRate) {
    // An encoding chosen by hand belongs to its file; every other file is detected.
    if (FileName != FSubtitleEncodingFile)
        FSubtitleEncoding = TSubtitleEncodingChoice::Automatic;
    const TSubtitleEncodingChoice Encoding = FSubtitleEncoding;
    bool Result = false;
    if (!PutSubtitlesInUse([&](TFilmCaptionList& List) {
            Result = List.LoadFromFile(FileName, true, FrameRate, Encoding);
        }))
        return false;
    // A subtitle file takes the place of the film's own subtitle track.
    ForgetSubtitleTrack();
    if (const auto Tracks = FPlayerFrame->MediaTracks())
        Tracks->ShowEngineSubtitles(-1);
    ShowCaptionList();
    // A file that was read but held nothing the list understands is not silently empty;
    // one of a form that is not read says which.
    if (!FCaptionList->FUnreadForm.isEmpty())
        ShowErrorMessage(this, LangText(3903).arg(QDir::toNativeSeparators(FileName), FCaptionList->FUnreadForm));
    else if (!Result && FCaptionList->Count() == 0 && !FileName.isEmpty() && QFileInfo(FileName).isFile())
        ShowErrorMessage(this, LangText(3304).arg(QDir::toNativeSeparators(FileName)));
    return Result;
}

bool TPlayerForm::PutSubtitlesInUse(const std::function<void(TFilmCaptionList&)>& Fill) {
    // 1., 2. The thread must not read the list that is about to go.
    if (FSubtitleThread)
        FSubtitleThread->SetList(nullptr, false);
    ClearSubtitleOverlay();

    // 3.
    auto List = std::make_unique<TFilmCaptionList>(&FFontData);
    ConnectCaptionList(List.get());
    List->SetMakeRegions(OverlayMode());

    // 4.
    FSubtitleLoadFailed = false;
    try {
        Fill(*List);
    } catch (const std::exception& Error) {
        // The previous list stays in use, attached to the thread again.
        FSubtitleLoadFailed = true;
        if (OverlayMode() && FSubtitleThread)
            FSubtitleThread->SetList(FCaptionList, false);
        const auto* FileError = dynamic_cast<const ESubtitleFileError*>(&Error);
        qCWarning(lcShell).noquote() << "subtitles not loaded:" << Error.what();
        const QString Text = FileError && !FileError->FileName.isEmpty()
                                 ? LangFormat(4018, QDir::toNativeSeparators(FileError->FileName),
                                              LangReadFailure(FileError->Read))
                                 : QString::fromUtf8(Error.what());
        UserDialogs().MessageBox(this, Text, QGuiApplication::applicationDisplayName(), QMessageBox::Ok,
                                 TDialogIcon::Error);
        return false;
    }

    // 5. Swap the new list in; the editor follows; then free the old one.
    TFilmCaptionList* Old = FCaptionList;
    FCaptionList = List.release();
    if (SubtitleEditorVisible())
        HandEditorList();
    delete Old;
    return true;
}

void TPlayerForm::ShowFilmError(const QString& FileName, const QString& Reason, bool Opening) {
    qCWarning(lcShell).noquote() << (Opening ? "cannot play" : "playback stopped:") << FileName
                                 << "-" << Reason;
    ShowErrorMessage(this, LangText(Opening ? 3300 : 3303)
                               .arg(QDir::toNativeSeparators(FileName), Reason));
}

void TPlayerForm::ClearSubtitleOverlay() {
    if (FSubtitleThread)
        FSubtitleThread->HideAndPause();
    if (FSubtitleForm)
        FSubtitleForm->SetFilmCaption(nullptr);
}

void TPlayerForm::OnFrameEndPlaying(QObject*) {
    // The file that ended goes, with its subtitle file; a single subtitle file stays in
    // use for the files after it.
    const QStringList& Films = FPlayerFrame->FileNames();
    if (FSubtitleFiles.size() > 1)
        FSubtitleFiles.removeFirst();
    if (Films.size() < 2) {
        FinishFilm();
        return;
    }
    TFilmRequest Request;
    Request.Films = Films.mid(1);
    Request.SubtitleSource = TFilmRequest::TSubtitleSource::Named;
    Request.Subtitles = FSubtitleFiles;
    Request.Layout = TFilmRequest::TLayout::Continue;
    OpenFilm(Request);
}

void TPlayerForm::FinishFilm() {
    // Nothing plays any more: the last subtitle must not stay over the picture.
    ClearSubtitleOverlay();
    if (FFullScreen)
        SetFullScreen(false);
    UpdateFilmInfo(false);
    RefreshStatus();
    UpdateControls();
}

void TPlayerForm::UpdateBookmarkMenus() {
    for (const auto* Items : {&SubMenuLadujUstawienie, &SubMenuUstawienie}) {
        for (int I = 0; I < 10; ++I) {
            const QString Title = FSettings ? FSettings->BookmarkTitle(I) : QString();
            const QString Caption = !Title.isEmpty()
                                        ? QStringLiteral(" &%1 - %2").arg(I).arg(Title)
                                        : QStringLiteral(" &%1 %2").arg(I).arg(LangText(130));
            (*Items)[I]->setText(Caption);
        }
    }
}

namespace {
int PositionInSubmenu(QAction* Item) {
    for (QObject* O : Item->associatedObjects())
        if (auto* Menu = qobject_cast<QMenu*>(O))
            return int(Menu->actions().indexOf(Item));
    return -1;
}
} // namespace

void TPlayerForm::SubMenuUstawienie1Click(QObject* Sender) {
    if (auto* Item = qobject_cast<QAction*>(Sender)) {
        const int Slot = PositionInSubmenu(Item);
        if (Slot >= 0)
            StoreBookmark(Slot);
    }
}

void TPlayerForm::SubMenuLadujUstawienie1Click(QObject* Sender) {
    if (auto* Item = qobject_cast<QAction*>(Sender)) {
        const int Slot = PositionInSubmenu(Item);
        if (Slot >= 0) {
            OpenBookmark(Slot);
            if (FPlayerFrame->IsLoaded())  // one that could not be opened was reported
                ShowStatusNote(LangFormat(4413, Slot));
        }
    }
}

namespace {
QString ListText(const QStringList& List) {
    QString Text;
    for (const QString& S : List)
        Text += S + QStringLiteral("\r\n");
    return Text;
}
} // namespace

void TPlayerForm::StoreBookmark(int Slot) {
    // A bookmark keeps one file name per line: a name holding a line break would come
    // back as two wrong names, so such a bookmark is refused, and said so.
    for (const QStringList* List : {&FPlayerFrame->FileNames(), &FSubtitleFiles})
        for (const QString& Name : *List)
            if (!TSettings::CanStoreFileName(Name)) {
                QString Shown = Name;
                Shown.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
                ShowErrorMessage(this, LangFormat(3203, QDir::toNativeSeparators(Shown)));
                return;
            }
    TBookmarkData Data;
    Data.Films = ListText(FPlayerFrame->FileNames());
    Data.Subtitles = ListText(FSubtitleFiles);
    Data.AutoFullScreen = FFullScreen;
    Data.AutoPlay = !Data.Films.isEmpty();
    Data.Window = TIntRect::FromQRect(FPlayerFrame->geometry());
    Data.Position = FPlayerFrame->FilePosition();
    if (const auto Tracks = FPlayerFrame->MediaTracks()) {
        if (Tracks->AudioTracks().size() > 1)
            Data.AudioTrack = Tracks->CurrentAudioTrack();
        Data.SubtitleTrack = ShownSubtitleTrack();
        // A film whose own subtitles were turned off opens without them again, and not
        // with its default track.
        if (Data.SubtitleTrack < 0 && !Tracks->SubtitleTracks().empty() &&
            !QFileInfo(FirstSubtitleFile()).isFile())
            Data.SubtitleTrack = TBookmarkData::NoSubtitleTrack;
    }
    if (FSettings->SaveBookmark(Slot, Data)) {
        ShowStatusNote(LangFormat(4412, Slot));
        UpdateBookmarkMenus();
        // The slot can be opened at once, also by its shortcut.
        UpdateMenuItems();
    }
}

void TPlayerForm::OpenBookmark(int Slot) {
    TBookmarkData Data;
    const bool Got = Slot >= 0 ? FSettings->GetBookmark(Slot, Data) : FSettings->ParseCommandLine(Data);
    if (Got)
        OpenFilm(BookmarkRequest(Data));
}

void TPlayerForm::OpenCommandLine(const QStringList& Arguments) {
    // An argument that is neither a file, a switch nor an option of the toolkit ("-...")
    // names a film that is not there.
    for (const QString& Argument : Arguments)
        if (!Argument.isEmpty() && !Argument.startsWith(QLatin1Char('-')) &&
            !QFileInfo(Argument).isFile() && !TSettings::IsCommandLineSwitch(Argument))
            ShowFilmError(QFileInfo(Argument).absoluteFilePath(), LangText(3302), true);
    TBookmarkData Data;
    if (FSettings->ParseCommandLine(Arguments, Data))
        OpenFilm(BookmarkRequest(Data));
}

void TPlayerForm::CloseFilm() {
    FPlayerFrame->Stop(smStop);
    FPlayerFrame->CloseMovie();
    // The overlay lets go of its subtitle before the list may be cleared, and shows
    // nothing while no film is loaded.
    ClearSubtitleOverlay();
    if (MenuCzyscTekst->isEnabled())
        MenuCzyscTekstClick();
    UpdateControls();
    // The status bar says that nothing is loaded any more.
    UpdateFilmInfo(false);
    RefreshStatus();
}

void TPlayerForm::ShowCaptionList() {
    if (OverlayMode()) {
        FPlayerFrame->SetTextVisible(false);
        FPlayerFrame->SetTextLinesCount(0);
        FSubtitleForm->SetLinesCount(FCaptionList->FMaxLines);
        if (FSubtitleThread)
            FSubtitleThread->SetList(FCaptionList, false);
    } else {
        FPlayerFrame->SetTextVisible(FCaptionList->Count() > 0);
        FPlayerFrame->SetTextLinesCount(FCaptionList->FMaxLines);
        FSubtitleForm->hide();
        FSubtitleForm->SetLinesCount(0);
    }
    PositionSubtitleOverlay();
}

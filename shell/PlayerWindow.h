#pragma once
// TPlayerForm: the player's main window. It owns every long-lived object of the program
// (the playback frame, the subtitle list, the overlay window and its thread, the settings
// and the remote-control client), holds the one popup menu, the tool bar, the keys and
// the status timer, and turns user and remote-control actions into calls on the other
// subsystems.
//
// Thread: UI thread only. The subtitle thread reaches the overlay and the list through
// its own synchronised calls; this window only hands it positions and lists.
#include "playback/PlayerFrame.h"
#include "settings/Settings.h"
#include "subtitles/CaptionAlign.h"
#include "subtitles/SubtitleWindow.h"
#include "subtitles/TextCaptionList.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TInfraredControl;
class TMarkInOutSlider;
class TPowerInhibitor;

// The program's version and its title (the main window's caption).
inline constexpr const char* ProgramVersion = "1.9";
QString ProgramTitle();

// Qt's own texts (the buttons of its boxes and file dialogs, the names of keys in the
// menu) in the interface's language: Polish unless Language is English. Called at start
// and at every change of the language; UI thread only.
void ApplyToolkitLanguage(const QString& Language);

// The client size of a windowed main window that shows a picture of Display size (the
// film's display shape, in pixels) above a control panel PanelHeight high: the picture
// at its own size, made smaller to fit Room (the client area the screen's work area
// leaves) and larger to reach the window's Minimum, its shape kept wherever both allow.
QSize FilmWindowClientSize(QSize Display, int PanelHeight, QSize Room, QSize Minimum);

// The small round indicator of the region-building thread.
class TShapeCircle : public QWidget {
public:
    explicit TShapeCircle(QWidget* Parent = nullptr);
    QColor BrushColor() const { return FBrushColor; }
    void SetBrushColor(const QColor& Color);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QColor FBrushColor = Qt::red;
};

// What one way in asks to open. Every entrance (the film dialog, a drop, MPRIS, the
// command line and the desktop entry, a bookmark, the next file of a film in several
// files, a repaired film) fills one, and TPlayerForm::OpenFilm carries it out, so the
// automatic subtitles, the film's default subtitle track and the error path are the same
// for all of them.
struct TFilmRequest {
    // The film's files; entry 0 opens, the others play after it.
    QStringList Films;
    // Where the subtitles come from: the file beside each film (what the film command
    // finds), the files named in Subtitles (a bookmark, the command line, the rest of a
    // film in several files), or the subtitle files already in use (the film command
    // with automatic loading off).
    enum class TSubtitleSource { Beside, Named, Kept };
    TSubtitleSource SubtitleSource = TSubtitleSource::Beside;
    QStringList Subtitles;
    // The film's own tracks: the sound track to play, and the subtitle track shown when
    // no subtitle file is; -1 leaves the sound to the film and shows its default track
    // (TBookmarkData::NoSubtitleTrack shows none).
    int AudioTrack = -1;
    int SubtitleTrack = -1;
    // How the film is shown: as the settings say for a film just chosen ("AutoPlay",
    // "AutoFullScreen"); as a bookmark says (the fields below); or in the layout the file
    // before it played in, playing (a film in several files goes on).
    enum class TLayout { Settings, Bookmark, Continue };
    TLayout Layout = TLayout::Settings;
    bool AutoFullScreen = false;
    bool AutoPlay = false;
    TIntRect Window;        // the frame's bounds in full screen, when larger than 50 x 50
    double Position = 0.0;  // seconds
    // Stop what plays and clear its subtitles before anything opens.
    bool ClearFirst = false;
};

// What the commands allow right now, as the menu's enabled states say (UpdateMenuItems).
struct TCommandStates {
    bool CanPlay = false;
    bool CanPause = false;
    bool CanStop = false;
    bool CanSeek = false;         // the position slider is enabled
    bool CanOpenFilm = false;
    bool CanChangeVolume = false;
    bool operator==(const TCommandStates&) const = default;
};

class TPlayerForm : public QWidget {
    Q_OBJECT

public:
    // Factory: where the frame's media graphs come from (nullptr: GStreamer).
    // IniFileName: the settings file (empty: the standard one beside the program).
    explicit TPlayerForm(std::shared_ptr<IMediaGraphFactory> Factory = nullptr,
                         const QString& IniFileName = QString(), QWidget* Parent = nullptr);
    // Stops the subtitle thread, writes the live font, word wrap, volume and remote
    // assignments back into the settings and saves them, then frees the rest.
    ~TPlayerForm() override;

    // ---- Controls of the window ---------------------------------------------------------
    QWidget* ControlsPanel = nullptr;
    QFrame* Bevel = nullptr;
    QLabel* laState = nullptr;
    QLabel* laTime = nullptr;
    QLabel* laVideoInfo = nullptr;
    QLabel* laAC3 = nullptr;
    TShapeCircle* ShapeTextsThread = nullptr;
    TMarkInOutSlider* msFilmPos = nullptr;
    QWidget* ToolBar = nullptr;
    QToolButton* tbPlay = nullptr;
    QToolButton* tbPause = nullptr;
    QToolButton* tbStop = nullptr;
    QToolButton* tbLoadFilm = nullptr;
    QToolButton* tbLoadText = nullptr;
    QToolButton* tbFullScreen = nullptr;
    QTimer* Timer = nullptr;
    QTimer* TimerFirstRun = nullptr;
    // Runs for the two seconds the volume note stays in the status line.
    QTimer* VolumeNoteTimer = nullptr;
    // The volume note over the picture in full screen, where the status line is hidden.
    QLabel* laVolumeNote = nullptr;

    // ---- The popup menu: each item's objectName is its item name ------------
    // Its items are the window's own (the menu table makes them); others find an item
    // by its name and follow CommandStatesChanged.
    QMenu* PopupMenu = nullptr;

    // The menu item named Name (submenus included), or nullptr.
    QAction* FindMenuItem(const QString& Name) const;
    // Runs the command of the menu item named Name when that item is enabled, as a click
    // would; false when it did not run.
    bool RunCommand(const QString& Name);
    const TCommandStates& CommandStates() const { return FCommandStates; }

    // ---- Start-up and lifecycle ---------------------------------------------------------
    void TimerFirstRunTimer();
    void OnFrameStateChanged(QObject* Sender);
    void OnFrameEndPlaying(QObject* Sender);

    // ---- Commands and keys --------------------------------------------------------------
    void MenuPlayClick();
    void MenuPauseClick();
    void MenuStopClick();
    void sbPlayClick();
    void sbPauseClick();
    void sbStopClick();
    void MenuLauderClick();
    void MenuNoLaudClick();
    void MenuOdswiezpozycjeClick();
    void MenuPrzewinWsteczClick();
    void MenuPrzewindoprzoduClick();
    void MenuPrzewinWsteczSmallClick();
    void MenuPrzewinDoPrzoduSmallClick();
    void MenuWiekszaSzybkoscClick();
    void MenuMniejszaSzybkoscClick();
    void MenuNormalnaszybkoscClick();
    void Wikszaczcionka1Click();
    void Mniejszaczcionka1Click();
    void MenuSubtitleYPosUpClick();
    void MenuSubtitleYPosDownClick();
    void MenuSubtitleTimePlusClick();
    void MenuSubtitleTimeMinusClick();
    void MenuCzyscTekstClick();
    // Matches the loaded subtitles to the film's speech (PlayerWindowSync.cpp), and undoes
    // the match last applied to the current list.
    void MenuDopasujNapisyClick();
    void MenuCofnijDopasowanieClick();
    void MenuEdytujtekstClick();
    // The encoding subtitle files are read in; the current file is read again in it.
    void MenuSubtitleEncodingAutoClick();
    void MenuSubtitleEncodingUtf8Click();
    void MenuSubtitleEncodingCp1250Click();
    void MenuSubtitleEncodingIsoClick();
    void MenuSubtitleEncodingCp1251Click();
    void MenuSubtitleEncodingKoi8rClick();
    void MenuSubtitleEncodingCp1252Click();
    void ChooseSubtitleEncoding(TSubtitleEncodingChoice Choice);
    void MenuAboutClick();
    void MenuNaprawPlikAviClick();
    void MenuWinLIRConnectClick();
    void MenuInfraredActionDefinitionClick();
    void MenuOptionsFilterInUseClick();
    void MenuOptionsAC3SettingsClick();
    void MenuOptionsRegisterExtentionsClick();
    void PopupMenuChange();
    void OnLanguageClick(QObject* Sender);
    // The remote client's OnAction: runs the action table's effect for Code.
    void ExecuteAction(QObject* Sender, int Code);
    // Called by the subtitle editor: seek to Seconds and play.
    void PlayFromPosition(double Seconds);
    void UpdateControls();
    // Starts the status timer again when it stopped for lack of movement (a film is
    // loaded); anything that moves the position or changes what is shown calls it.
    void WakeTimer();
    static constexpr int IdleTicks = 3;
    void UpdateMenuItems();
    void TranslateCaptions();
    // Value clamped to 0..100 (a 16-bit signed number), applied to the frame.
    void SetVolume(int16_t Value);
    void VolumeUp();
    void VolumeDown();
    // Shows Text for two seconds in the status line, or over the picture in full screen
    // (the volume, the speed, the subtitle correction, a bookmark stored or opened).
    void ShowStatusNote(const QString& Text);
    // The window's own key handlers, run for keys that are no menu shortcut; Handled
    // tells the caller that the key is used up.
    void FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers, bool& Handled);
    void FormKeyPress(const QString& Character, bool& Handled);

    // ---- Layout, full screen, zoom ----------------------------------------------------
    void FormResize();
    void AdjustSliderWidth();
    void SetFullScreen(bool Value);
    void bbFullScreenClick();
    void MenuFullScreenClick();
    void ToggleFullScreen();
    void SetCursorHidden(bool Hide, bool RestartCountdown);
    void FormMouseMove();
    void OnFrameMouseMove(QObject* Sender, int X, int Y);
    void PositionSubtitleOverlay();
    int SubtitleOverlayTop() const;
    // The width overlay subtitles are broken to fit: the screen's in full screen, else
    // the part of the picture inside the window, so that no line is cut at its edges.
    int SubtitleWrapWidth() const;
    QRect SubtitlePictureRect() const; // the picture, in the window's coordinates
    // Gives the subtitle bitmaps that width; those drawn at another are drawn again.
    void ApplySubtitleWrapWidth();
    int FSubtitleWrapWidth = 0;
    const void* FSubtitleWrapList = nullptr; // the list last given that width
    QSize FSubtitlePictureSize;              // the picture size given with it
    int FSubtitleWrapCount = -1;             // and its number of entries then
    // The window takes the open film's display shape (its pixel aspect applied) within
    // the screen's work area, once for each film, when the setting asks for it and the
    // window is in the windowed layout (neither maximised nor full screen). Called when
    // the frame has opened a file, which is when the film's size becomes known.
    void FitWindowToFilm();
    // The setting "Dopasuj okno do filmu" switched on or off; on fits the open film now.
    void MenuDopasujOknoDoFilmuClick();
    void MenuDopasujDoEkranuClick();
    void MenuZoomFullZoomClick();
    void MenuZoom1To1Click();
    void MenuZoom1To1PlusClick();
    void MenuZoom16To9Click();
    void MenuZoom16To9PlusClick();
    void MenuZoom4To3Click();
    void MenuZoom4To3PlusClick();
    void MenuPowiekszenie75Click();
    void MenuPowiekszenie90Click();
    void MenuPowiekszenie100Click();
    void MenuPowiekszenie110Click();
    void MenuPowiekszenie125Click();
    void MenuZoomZoomInClick();
    void MenuZoomZoomOutClick();
    void Zwikszszerokoobrazu1Click();
    void Zmniejszszerokoobrazu1Click();
    void Zwikszwysokoobrazu1Click();
    void Zmniejszwysokoobrazu1Click();

    // ---- Status timer -------------------------------------------------------------------
    void TimerTimer();
    void UpdateSubtitles();
    void UpdateStatus();
    void RefreshStatus();
    void UpdateFilmInfo(bool ResetRange);
    static QString StateText(TState State);
    void OnRegionThreadActivity(QObject* Sender, bool Active);
    // Once a timer tick: the indicator is red while the region thread draws bitmaps.
    void ShowRegionThreadWork();
    void msFilmPosMoveSlider(QObject* Sender);
    void msFilmPosMoveSliderEnd(QObject* Sender);

    // ---- Films, subtitles, bookmarks --------------------------------------------------
    // The one way a film opens: stop and clear what was there when asked, open the
    // films, load their subtitles, choose the tracks, lay the window out and play. A film
    // that cannot be opened was reported by the frame; then nothing plays (and a film in
    // several files ends there). True when the film opened.
    bool OpenFilm(const TFilmRequest& Request);
    // What the film command asks for the films chosen: their automatic subtitles (when
    // the setting is on) and the settings' way of playing.
    TFilmRequest FilmCommandRequest(const QStringList& Films) const;
    // What a bookmark or the command line's start-up bookmark asks for.
    static TFilmRequest BookmarkRequest(const TBookmarkData& Data);
    // A film the AVI repair has just written: opened as a film just chosen, nothing of
    // the film before kept.
    void OpenRepairedFilm(const QString& FileName);
    void bbLoadFilmClick();
    // The film command for files already chosen (dropped on the window, or asked for
    // through MPRIS): the films open with their automatic subtitles, as from the dialog.
    void OpenFilms(const QStringList& Films);
    void bbLoadTextClick();
    // The subtitle command for files already chosen (in the dialog's order).
    void OpenSubtitleFiles(const QStringList& Files);
    void LoadSubtitlesDialog();
    bool LoadSubtitles(const QString& FileName, double FrameRate);
    // Every subtitle source (a file, a film's text track) ends here: a fresh list is
    // filled by Fill and swapped in for the current one, with the thread let go of the
    // old list first and the editor following. When Fill throws (a file that cannot be
    // read), the message is shown and the previous list stays in use: false.
    bool PutSubtitlesInUse(const std::function<void(TFilmCaptionList&)>& Fill);
    // Blanks the overlay at once and lets the thread suspend (HideAndPause); the next
    // timer tick of a loaded film wakes it again.
    void ClearSubtitleOverlay();
    void UpdateBookmarkMenus();
    void SubMenuUstawienie1Click(QObject* Sender);
    void SubMenuLadujUstawienie1Click(QObject* Sender);
    void StoreBookmark(int Slot);
    // Slot 0..9, or -1 for the process's command line.
    void OpenBookmark(int Slot);
    // The films and subtitles of a command line (Arguments without the program name),
    // opened as the start-up bookmark is.
    void OpenCommandLine(const QStringList& Arguments);
    // Stops and releases the film, blanks the overlay, clears the subtitles and brings
    // the controls and status labels to the "not loaded" state.
    void CloseFilm();
    // The one place a film that cannot be opened (Opening) or that an error stopped is
    // reported: logged, and shown naming the file and the reason.
    void ShowFilmError(const QString& FileName, const QString& Reason, bool Opening);
    QString FirstSubtitleFile() const;

    // ---- The film's own tracks ------------------------------------------------------------
    // Fills the two track submenus from the open film, the current tracks checked.
    void FillTrackMenus();
    // Plays sound track Index of the film from now on.
    void ChooseAudioTrack(int Index);
    // Shows subtitle track Index of the film in place of the subtitles shown (a text track
    // goes into the subtitle list once it has been read; a picture track is drawn by the
    // engine); -1 shows none of the film's own.
    void ChooseSubtitleTrack(int Index);
    // After a film opened without a subtitle file: track Wanted of the film, with -1 the
    // track the film flags as default, with TBookmarkData::NoSubtitleTrack none.
    void ShowFilmSubtitleTrack(int Wanted);
    // The film's track shown (text or picture), -1 when none.
    int ShownSubtitleTrack() const;
    // The chosen tracks of a film that has a choice, for the status line (", pol: Lektor").
    QString TrackStatusText() const;
    // A track's name in the menus: language and title, or "Ścieżka N" when untagged.
    static QString TrackName(const TMediaTrack& Track);

    // ---- Read access for the other subsystems and for tests ---------------------------
    TDShowPlayerFrame* PlayerFrame() const { return FPlayerFrame; }
    TFilmCaptionList* CaptionList() const { return FCaptionList; }
    TSubtitleForm* SubtitleForm() const { return FSubtitleForm; }
    TSettings* Settings() const { return FSettings; }
    TInfraredControl* InfraredControl() const { return FInfraredControl; }
    const QStringList& SubtitleFiles() const { return FSubtitleFiles; }
    QString LastFilmName() const { return FLastFilmName; }
    int Volume() const { return FVolume; }
    bool VolumeEnabled() const { return FVolumeEnabled; }
    bool FullScreen() const { return FFullScreen; }
    int CursorCountdown() const { return FCursorCountdown; }
    TSubtitleThread* SubtitleThread() const { return FSubtitleThread; }
    const TFilmCaptionFontData& FontData() const { return FFontData; }
    bool InhibitorWanted() const;

    // Closes the window as the user would, for SIGTERM and SIGINT: a settings save that
    // fails is written to the log only, as no one may be there to answer a message.
    void CloseBySignal();

signals:
    // The window was closed (by the user, a SIGTERM or SIGINT); the program ends.
    void Closed();
    // The playback state, the film or the volume may have changed (for MPRIS listeners).
    void PlaybackChanged();
    // CommandStates changed; emitted by UpdateMenuItems, which computes them.
    void CommandStatesChanged();
    // The start-up work is done: the window is on screen and the command line's files
    // are open (or were told to be unreadable).
    void StartUpDone();

protected:
    void showEvent(QShowEvent* Event) override;    // FormShow
    void closeEvent(QCloseEvent* Event) override;  // FormCloseQuery
    // Copies the live font, word wrap and volume back into the settings and stores the
    // assignments and the settings. False when a write was tried and failed (logged).
    bool SaveSettingsForExit();
    void resizeEvent(QResizeEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    // Films and subtitle files dropped on the window.
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The menu table (shell/PlayerWindowMenu.cpp) names the item fields below.
    friend struct TMenuTable;

    // ---- The items of the popup menu, made from the menu table ----------------------
    QAction* MenuPlay = nullptr;
    QAction* MenuPause = nullptr;
    QAction* MenuStop = nullptr;
    QAction* MenuZaladujfilm = nullptr;
    QAction* MenuZaladujTekst = nullptr;
    QAction* MenuFullScreen = nullptr;
    QAction* MenuLoadFromBookmark = nullptr;  // submenu
    QAction* MenuSaveToBookmark = nullptr;    // submenu
    std::array<QAction*, 10> SubMenuLadujUstawienie{};  // slot 0..9
    std::array<QAction*, 10> SubMenuUstawienie{};       // slot 0..9
    QAction* MenuLauder = nullptr;
    QAction* MenuNoLaud = nullptr;
    QAction* MenuSciezkaDzwieku = nullptr;    // submenu: the film's sound tracks
    QAction* MenuNapisyZFilmu = nullptr;      // submenu: the film's subtitle tracks
    QAction* HiddenSeparator = nullptr;
    QAction* MenuPowiekszenie = nullptr;      // submenu
    QAction* MenuDopasujDoEkranu = nullptr;
    QAction* MenuZoomFullZoom = nullptr;
    QAction* MenuZoomZoomIn = nullptr;
    QAction* MenuZoomZoomOut = nullptr;
    QAction* MenuZoom1To1 = nullptr;
    QAction* MenuZoom1To1Plus = nullptr;
    QAction* MenuZoom4To3 = nullptr;
    QAction* MenuZoom4To3Plus = nullptr;
    QAction* MenuZoom16To9 = nullptr;
    QAction* MenuZoom16To9Plus = nullptr;
    QAction* MenuPowiekszenie75 = nullptr;
    QAction* MenuPowiekszenie90 = nullptr;
    QAction* MenuPowiekszenie100 = nullptr;
    QAction* MenuPowiekszenie110 = nullptr;
    QAction* MenuPowiekszenie125 = nullptr;
    QAction* MenuSzerokoscObrazu = nullptr;   // submenu
    QAction* Zwikszszerokoobrazu1 = nullptr;
    QAction* Zmniejszszerokoobrazu1 = nullptr;
    QAction* MenuWysokoscObrazu = nullptr;    // submenu
    QAction* Zwikszwysokoobrazu1 = nullptr;
    QAction* Zmniejszwysokoobrazu1 = nullptr;
    QAction* MenuOdswiezpozycje = nullptr;
    QAction* MenuSubPrzewin = nullptr;        // submenu
    QAction* MenuPrzewinWstecz = nullptr;
    QAction* MenuPrzewinWsteczSmall = nullptr;
    QAction* MenuPrzewinDoPrzoduSmall = nullptr;
    QAction* MenuPrzewindoprzodu = nullptr;
    QAction* MenuOdtwarzanaSzybkosc = nullptr; // submenu
    QAction* MenuWiekszaSzybkosc = nullptr;
    QAction* MenuNormalnaszybkosc = nullptr;
    QAction* MenuMniejszaSzybkosc = nullptr;
    QAction* MenuRozmiarCzcionki = nullptr;   // submenu
    QAction* Wikszaczcionka1 = nullptr;
    QAction* Mniejszaczcionka1 = nullptr;
    QAction* MenuNapisy = nullptr;            // submenu
    QAction* MenuSubtitleYPosUp = nullptr;
    QAction* MenuSubtitleYPosDown = nullptr;
    QAction* MenuSubtitleTimePlus = nullptr;
    QAction* MenuSubtitleTimeMinus = nullptr;
    QAction* MenuEdytujtekst = nullptr;
    QAction* MenuCzyscTekst = nullptr;
    QAction* MenuSubtitleEncoding = nullptr;      // submenu
    QAction* MenuSubtitleEncodingAuto = nullptr;
    QAction* MenuSubtitleEncodingUtf8 = nullptr;
    QAction* MenuSubtitleEncodingCp1250 = nullptr;
    QAction* MenuSubtitleEncodingIso = nullptr;
    QAction* MenuSubtitleEncodingCp1251 = nullptr;
    QAction* MenuSubtitleEncodingKoi8r = nullptr;
    QAction* MenuSubtitleEncodingCp1252 = nullptr;
    QAction* MenuDopasujNapisy = nullptr;
    QAction* MenuCofnijDopasowanie = nullptr;
    QAction* MenuNaprawPlikAvi = nullptr;
    QAction* MenuInfraredControl = nullptr;   // submenu
    QAction* MenuWinLIRConnect = nullptr;
    QAction* MenuInfraredActionDefinition = nullptr;
    QAction* MenuOptions = nullptr;           // submenu
    QAction* MenuOptionsFilterInUse = nullptr;
    QAction* MenuOptionsAC3Settings = nullptr;
    QAction* MenuOptionsRegisterExtentions = nullptr;
    QAction* MenuDopasujOknoDoFilmu = nullptr;
    QAction* MenuLanguage = nullptr;          // submenu, hidden unless 2+ languages
    QAction* MenuAbout = nullptr;
    QList<QAction*> LanguageItems;

    // The region thread's indicator: a walk under way, the renderings seen at the last
    // tick, and when the last new bitmap was seen.
    bool FRegionThreadWalking = false;
    uint32_t FLastRenderings = 0;
    QElapsedTimer FRegionThreadDrawn;

    void CreateControls();
    void CreateMenu();
    QAction* AddItem(QMenu* Menu, const char* Name, int Image = -1);
    QMenu* AddSubMenu(QMenu* Menu, const char* Name, QAction** Item);
    void ConnectCaptionList(TFilmCaptionList* List);
    // Hands the current list to the overlay's thread or to the frame's label, whichever
    // shows subtitles this run, and places the overlay.
    void ShowCaptionList();
    // The last file of a film has ended (or the next one could not be opened).
    void FinishFilm();
    void CreateLanguageItems();
    // Menu shortcuts first: true when the key belongs to a menu item (used up).
    bool HandleMenuShortcut(int Key, Qt::KeyboardModifiers Modifiers);
    bool HandleKeyPress(QKeyEvent* Event);
    QRect PanelFreeRect() const;
    void FrameAlignNoneInOverlayMode();
    void ApplyZoomMode(int Mode);
    void ApplyZoomPercent(int Percent);
    bool OverlayMode() const;
    bool SubtitleEditorVisible() const;
    void HandEditorList();
    int VolumeStep() const;
    // The speed commands: the frame's rate set to Speed, and the note of the rate taken.
    void ChangeSpeed(double Speed);
    // The time correction commands: every subtitle moved by Seconds, and the note of the
    // whole correction of the list.
    void ShiftSubtitles(int Seconds);

    TDShowPlayerFrame* FPlayerFrame = nullptr;
    TFilmCaptionList* FCaptionList = nullptr;
    TSubtitleForm* FSubtitleForm = nullptr;
    QString FLastFilmName;
    QStringList FSubtitleFiles;
    QString FAviFileName;
    bool FBusy = false;
    bool FFullScreen = false;
    // The film the window was last fitted to, with its display size; the same film
    // opened again (the play button after its end) leaves a window the user sized alone.
    QString FFittedFilm;
    QSize FFittedSize;
    // The placement saved when full screen is entered: the normal-position rectangle and
    // whether the window was maximised.
    QRect FWindowPlacement;
    bool FWasMaximized = false;
    Qt::WindowFlags FSavedStyle;
    bool FVolumeEnabled = false;
    uint8_t FVolume = 0;
    QString FVolumeNote; // the status line's text while VolumeNoteTimer runs
    // The seconds the subtitles of FShiftedList were moved by the correction commands.
    const void* FShiftedList = nullptr;
    int FSubtitleShift = 0;
    int32_t FCursorCountdown = -2;
    int FIdleTicks = 0; // status timer ticks in a row with nothing moving
    bool FFirstShow = true;
    TSettings* FSettings = nullptr;
    TInfraredControl* FInfraredControl = nullptr;
    bool FResizing = false;
    TFilmCaptionFontData FFontData;
    TSubtitleThread* FSubtitleThread = nullptr;
    int32_t FPanelHeight = 89;
    // The list the last subtitle match was applied to (cleared when that list is freed),
    // and the match, for its undo.
    QPointer<TFilmCaptionList> FMatchedList;
    TCaptionMatch FMatch; // the match applied to FMatchedList, for its undo

    TPowerInhibitor* FInhibitor = nullptr;
    TCommandStates FCommandStates;
    bool FClosing = false;
    bool FClosingBySignal = false;
    // The live values are back in the settings and the file was written (or could not
    // be); the destructor does it when the window was never closed.
    bool FSettingsSaved = false;
    // Why the language file could not be read at start-up; shown once the window is up.
    QString FLanguageError;
    bool FCursorHidden = false;        // this window holds a blank override cursor
    bool FSubtitleLoadFailed = false;  // the last LoadSubtitles met an unreadable file
    // How subtitle files are decoded (the menu's choice for when detection is wrong).
    TSubtitleEncodingChoice FSubtitleEncoding = TSubtitleEncodingChoice::Automatic;
    QString FSubtitleEncodingFile; // the file FSubtitleEncoding was chosen for
    // The film's text track whose subtitles are in the list (or being read), -1 when none;
    // a read whose serial is no longer FTrackReadSerial is out of date and dropped.
    int FTextTrack = -1;
    uint64_t FTrackReadSerial = 0;
    void InstallFilmSubtitles(int Index, const TMediaTrack& Track, const std::vector<TTextCue>& Cues);
    // Forgets the film's text track (a subtitle file or another film replaces it).
    void ForgetSubtitleTrack();
    // The key press last looked at (the application filter sees it once per parent).
    const QEvent* FLastKeyEvent = nullptr;
    int FLastKey = 0;
    Qt::KeyboardModifiers FLastModifiers;
};

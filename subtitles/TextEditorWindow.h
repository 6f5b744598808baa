#pragma once

// The subtitle editor: a non-modal window that edits the main window's current subtitle
// list in place while the film plays (text and start time of each subtitle, insert,
// delete, sort, time shift, play from a subtitle, save).  Every change is in the list at
// once, so the film shows it immediately; saving goes through the list's atomic save.
//
// There is one editor per program run, reached through the module functions at the end.
// What the editor needs from the main window comes through two callbacks:
//   OnOpen(Sender)            runs the main window's subtitle load command; the new list
//                             comes back through OpenSubtitleEditor;
//   OnPlayFrom(Sender, Time)  seeks the film to Time (seconds) and plays.
// and, when given, FilmFiles() names the films being watched: "Zapisz jako" never writes
// the subtitles over one of them (nor over any other file that is not a subtitle file).
// The subtitle file name is the list's own FFileName.
//
// The editor holds the list through a QPointer: when the main window frees a list while
// the editor still shows it, the editor forgets it instead of touching freed memory.
// UI thread only.

#include "controls/DigitDisplay.h"
#include "subtitles/TextCaptionList.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QTableWidget;
class QToolBar;
class QFrame;

// The last time shift and its range, kept between two uses of the shift dialog.
struct TOffsetSettings {
    bool Valid = true;
    double Offset = 0.0;  // days (a time of day; negative shifts towards the film start)
    uint8_t Scope = 0;    // 0 all subtitles, 1 from the selected one up, 2 from it down
};

class TTextEditorForm : public QWidget {
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    using TPlayFromEvent = std::function<void(QObject* Sender, double Time)>;
    using TFilmFilesEvent = std::function<QStringList()>;

    explicit TTextEditorForm(QWidget* Parent = nullptr);
    ~TTextEditorForm() override;

    // Shows List (not owned; none for no list) in the grid, selects its first row;
    // ResetModified clears FModified (a list handed over by the main window).
    void BindList(TFilmCaptionList* List, bool ResetModified);
    // Fills the row editor from the grid's current row.
    void RefreshSelection();
    void UpdateButtons();
    void ApplyLanguage();
    // Save to the list's file name / to a name from the save dialog.  A failed save shows
    // text 304 in a box captioned with text 151 and leaves the old file as it was.
    bool SaveFile();
    bool SaveFileAs();

    // The grid's current row with the fixed header as row 0: row r >= 1 shows entry r - 1.
    int CurrentRow() const;
    // Moves the grid to row Row (clamped to the rows shown) and re-selects, as a click would.
    void SetCurrentRow(int Row);
    TFilmCaptionList* List() const { return FList; }

    // Handlers, connected to the form's parts; public so that the main window's actions
    // and the tests can run them as the user would.
    void StringGridClick();
    void StringGridDblClick();
    void edTextChange();
    void TimeDisplayChangeValue();
    void tbAcceptClick();
    void tbCancelClick();
    void tbPlayClick();
    void tbInsertBeforeClick();
    void tbInsertAfterClick();
    void tbDeleteClick();
    void tbSortClick();
    void tbSetOffsetClick();
    void tbOpenClick();
    void tbSaveClick();
    void tbSaveAsClick();

    // Parts of the form.
    QToolBar* ToolBar1 = nullptr;
    QAction* tbOpen = nullptr;
    QAction* tbSave = nullptr;
    QAction* tbSaveAs = nullptr;
    QAction* tbInsertBefore = nullptr;
    QAction* tbInsertAfter = nullptr;
    QAction* tbDelete = nullptr;
    QAction* tbSort = nullptr;
    QAction* tbSetOffset = nullptr;
    QFrame* Panel = nullptr;
    QTableWidget* StringGrid = nullptr;
    QFrame* Panel2 = nullptr;
    TTimeDisplay* TimeDisplay = nullptr;
    QLineEdit* edText = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QLabel* laTextNumber = nullptr;
    QAction* tbAccept = nullptr;
    QAction* tbCancel = nullptr;
    QAction* tbPlay = nullptr;

    // State (public for the main window's and the tests' reading).
    struct TSelected {
        QString Text;
        double StartTime = 0.0;
    };
    QPointer<TFilmCaptionList> FList;
    bool FModified = false;      // enables tbSave
    bool FEntryChanged = false;  // the selected subtitle changed since selected or accepted
    bool FUpdating = false;      // the editor itself fills edText and TimeDisplay
    TSelected FSelected;
    int32_t FSelectedIndex = -1;
    TOffsetSettings FOffsetSettings;
    QString FSaveInitialDir;     // the save dialog's folder, set once from the list's file
    QString FSaveFilter;

    TPlayFromEvent OnPlayFrom;
    TNotifyEvent OnOpen;
    TFilmFilesEvent FilmFiles;

protected:
    void closeEvent(QCloseEvent* Event) override;  // FormCloseQuery: only hides

private:
    void SelectEntry(TFilmCaptionData* Entry, int Index);
    void FillRow(int Index);
    void SetRowSilently(int Row);
    void AcceptWork();
    void ListDestroyed();
    bool GuardedSave(const std::function<bool()>& Save);
    void ForgetSelection();

    QMetaObject::Connection FListDestroyed;
};

// Grid text of a start time: hh:mm:ss of the time of day, "-" in front when negative.
QString FormatEditorTime(double Seconds);

// Module functions used by the main window.
// Creates the editor on first use, sets the two callbacks, binds List (FModified reset)
// and shows the editor (not modal).
void OpenSubtitleEditor(TFilmCaptionList* List, TTextEditorForm::TNotifyEvent OnOpen,
                        TTextEditorForm::TPlayFromEvent OnPlayFrom,
                        TTextEditorForm::TFilmFilesEvent FilmFiles = {});
void TranslateSubtitleEditor();  // ApplyLanguage when the editor exists
// Rebinds the editor's list when it exists; FModified is kept, or set when the main window
// changed the list's times (a match to the speech, which "Zapisz" must be able to save).
void RefreshSubtitleEditor(bool ListChanged = false);
void HideSubtitleEditor();       // hides the editor when it exists
bool IsSubtitleEditorVisible();  // the editor exists and is visible
// The editor, or none before the first OpenSubtitleEditor.
TTextEditorForm* SubtitleEditor();
// Frees the editor (program end, before the application object goes).
void FreeSubtitleEditor();

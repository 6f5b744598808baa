/*
 * Shows a subtitle list in a two-column grid, with a text field and a time display below it, and
 * writes each edit straight into the list. BindList refills the grid from the list;
 * RefreshSelection then loads the current entry into the field and the display, with FUpdating set
 * so that their change handlers do not write it back. SelectEntry copies a newly selected entry to
 * FSelected, from which Cancel restores; Accept only renews that copy. Inserting, deleting,
 * sorting and shifting change the list first, then call ForgetSelection and BindList to bring the
 * window into step. The functions at the end share one window, which stays allocated when it is
 * closed.
 */
#include "subtitles/TextEditorWindow.h"

#include "dialogs/UserDialogs.h"
#include "settings/Languages.h"
#include "base/LogCategories.h"
#include "subtitles/TextOffsetWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The time display and the offset dialog count in days while the list counts in seconds, so 43200
// s is 0.5 there.
constexpr double SecondsPerDay = 86400.0;

// Times taken from the time display are kept to the microsecond, so that a time set to
// 40 s is exactly 40 s and compares equal with another subtitle at 40 s.
double DisplaySeconds(double Days)
{
    return std::round(Days * SecondsPerDay * 1e6) / 1e6;
}

// The grid keeps each text as stored, with CR line breaks, and draws each break as a
// visible mark (a bare CR would draw nothing and run the lines together).
class TLineBreakDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& Value, const QLocale& Locale) const override
    {
        QString Text = QStyledItemDelegate::displayText(Value, Locale);
        Text.replace(QChar('\r'), QChar(0x21B5));
        return Text;
    }
};

// Without Qt::ItemIsEditable a cell can be selected but not typed into. The table takes ownership
// of an item given to setItem and deletes the one it replaces, so rows are refreshed by setting
// new items.
QTableWidgetItem* GridItem(const QString& Text)
{
    auto* Item = new QTableWidgetItem(Text);
    Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return Item;
}

} // namespace

// Cuts to whole seconds after adding a microsecond, so that 59.9999995 shows as 00:01:00 and not
// 00:00:59. Hours wrap at a day: 90000 s shows as 01:00:00. The sign is taken before the cut, so
// -0.5 shows as -00:00:00.
QString FormatEditorTime(double Seconds)
{
    const bool Negative = Seconds < 0;
    long long Secs = static_cast<long long>(std::floor(std::fabs(Seconds) + 1e-6));
    Secs %= 86400;
    return QString::asprintf("%s%02lld:%02lld:%02lld", Negative ? "-" : "", Secs / 3600,
                             Secs / 60 % 60, Secs % 60);
}

TTextEditorForm::TTextEditorForm(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setFixedSize(569, 284);
    QStyle* S = style();

    ToolBar1 = new QToolBar(this);
    ToolBar1->setFixedHeight(43);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setMovable(false);
    // The inner lambda copies Handler, because the parameter is gone once AddTool returns while
    // the action lives on. Actions start without text; ApplyLanguage fills it in.
    auto AddTool = [&](QToolBar* Bar, QStyle::StandardPixmap Icon, void (TTextEditorForm::*Handler)()) {
        QAction* A = Bar->addAction(S->standardIcon(Icon), QString());
        connect(A, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
        return A;
    };
    tbOpen = AddTool(ToolBar1, QStyle::SP_DialogOpenButton, &TTextEditorForm::tbOpenClick);
    tbSave = AddTool(ToolBar1, QStyle::SP_DialogSaveButton, &TTextEditorForm::tbSaveClick);
    tbSaveAs = AddTool(ToolBar1, QStyle::SP_DriveFDIcon, &TTextEditorForm::tbSaveAsClick);
    ToolBar1->addSeparator();
    tbInsertBefore = AddTool(ToolBar1, QStyle::SP_ArrowUp, &TTextEditorForm::tbInsertBeforeClick);
    tbInsertAfter = AddTool(ToolBar1, QStyle::SP_ArrowDown, &TTextEditorForm::tbInsertAfterClick);
    tbDelete = AddTool(ToolBar1, QStyle::SP_TrashIcon, &TTextEditorForm::tbDeleteClick);
    ToolBar1->addSeparator();
    tbSort = AddTool(ToolBar1, QStyle::SP_FileDialogListView, &TTextEditorForm::tbSortClick);
    tbSetOffset = AddTool(ToolBar1, QStyle::SP_BrowserReload, &TTextEditorForm::tbSetOffsetClick);

    Panel = new QFrame(this);
    StringGrid = new QTableWidget(0, 2, Panel);
    StringGrid->verticalHeader()->hide();
    StringGrid->verticalHeader()->setDefaultSectionSize(16);
    StringGrid->verticalHeader()->setMinimumSectionSize(16);
    // setItemDelegate does not take ownership, so the grid is made the delegate's parent to have
    // it deleted.
    StringGrid->setItemDelegate(new TLineBreakDelegate(StringGrid));
    StringGrid->setColumnWidth(1, 446);
    StringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The text column takes what the time column leaves of the visible width, so the
    // grid never scrolls sideways (a click on a long text would push the times out of
    // view) and both headers show whole.
    StringGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    StringGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->setWordWrap(false);
    // The labels must come before the width is measured below: horizontalHeaderItem(0) is null
    // until they are set.
    StringGrid->setHorizontalHeaderLabels(
        {LangText(300) + QStringLiteral(" [hh:mm:ss]"), LangText(301)});
    // The time column is 94 pixels wide, or as wide as its header needs (text, margins
    // and the sort indicator's room of the style).
    QHeaderView* Header = StringGrid->horizontalHeader();
    const int HeaderText = Header->fontMetrics().horizontalAdvance(
        StringGrid->horizontalHeaderItem(0)->text());
    StringGrid->setColumnWidth(0, std::max({94, Header->sectionSizeHint(0), HeaderText + 16}));
    auto* PanelLayout = new QVBoxLayout(Panel);
    PanelLayout->setContentsMargins(0, 0, 0, 0);
    PanelLayout->addWidget(StringGrid);
    // This signal also comes from setCurrentCell and from refilling the grid, which is why code
    // that moves the row itself blocks the grid's signals and refreshes explicitly.
    connect(StringGrid, &QTableWidget::currentCellChanged, this, [this] { StringGridClick(); });
    connect(StringGrid, &QTableWidget::cellDoubleClicked, this, [this] { StringGridDblClick(); });

    Panel2 = new QFrame(this);
    Panel2->setFixedHeight(61);
    TimeDisplay = new TTimeDisplay(Panel2);
    TimeDisplay->SetDisplayStyle(ds7SegmLarge);
    TimeDisplay->SetShowHours(true);
    TimeDisplay->SetShowMinutes(true);
    TimeDisplay->SetShowSeconds(true);
    TimeDisplay->SetDisplayOuter(doDoubleLowered);
    TimeDisplay->SetBackgroundColor(QColor(192, 192, 192));
    TimeDisplay->SetDigitLightColor(QColor(0, 128, 192));  // 12615680 as 0x00BBGGRR
    TimeDisplay->SetDigitDarkColor(QColor(176, 176, 180));
    TimeDisplay->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    // Called for SetValue as well as for input by the user. RefreshSelection shields itself with
    // FUpdating, while tbCancelClick relies on the call.
    TimeDisplay->OnChangeValue = [this](QObject*) { TimeDisplayChangeValue(); };

    edText = new QLineEdit(Panel2);
    edText->setFixedWidth(377);
    // textChanged, unlike textEdited, is also emitted for setText; tbCancelClick needs that to get
    // the old text back into the list.
    connect(edText, &QLineEdit::textChanged, this, [this] { edTextChange(); });
    ToolBar2 = new QToolBar(Panel2);
    ToolBar2->setIconSize(QSize(16, 16));
    ToolBar2->setMovable(false);
    tbPlay = AddTool(ToolBar2, QStyle::SP_MediaPlay, &TTextEditorForm::tbPlayClick);
    tbCancel = AddTool(ToolBar2, QStyle::SP_DialogCancelButton, &TTextEditorForm::tbCancelClick);
    tbAccept = AddTool(ToolBar2, QStyle::SP_DialogApplyButton, &TTextEditorForm::tbAcceptClick);
    laTextNumber = new QLabel(Panel2);
    laTextNumber->setFixedSize(105, 22);
    laTextNumber->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* EditorColumn = new QVBoxLayout;
    EditorColumn->setSpacing(2);
    EditorColumn->addWidget(edText);
    auto* EditorRow = new QHBoxLayout;
    EditorRow->addWidget(ToolBar2);
    EditorRow->addStretch();
    EditorRow->addWidget(laTextNumber);
    EditorColumn->addLayout(EditorRow);
    auto* Panel2Layout = new QHBoxLayout(Panel2);
    Panel2Layout->setContentsMargins(4, 4, 4, 4);
    Panel2Layout->addWidget(TimeDisplay, 0, Qt::AlignVCenter);
    Panel2Layout->addLayout(EditorColumn);

    auto* FormLayout = new QVBoxLayout(this);
    FormLayout->setContentsMargins(0, 0, 0, 0);
    FormLayout->setSpacing(0);
    FormLayout->addWidget(ToolBar1);
    FormLayout->addWidget(Panel, 1);
    FormLayout->addWidget(Panel2);

    // The difference of the two centres is the top left corner: an available area of 1920 x 1040
    // at the origin gives (959, 519) - (284, 141) = (675, 378).
    if (QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());

    // Has to follow the creation of the widgets and actions, since BindList goes on to
    // RefreshSelection and UpdateButtons, which use them without a null test.
    BindList(nullptr, true);
    UpdateButtons();
    ApplyLanguage();
}

TTextEditorForm::~TTextEditorForm()
{
    // The editor does not own the list; it only ends the connection and leaves the list alive.
    disconnect(FListDestroyed);
    FList = nullptr;
}

void TTextEditorForm::ListDestroyed()
{
    // The main window freed the list while the editor still held it.
    qCDebug(lcSubtitles, "[TTextEditorForm.ListDestroyed] The list was freed.");
    BindList(nullptr, false);
}

void TTextEditorForm::ForgetSelection()
{
    // -1 matches no row, so the next SelectEntry takes a fresh copy even if the same row number is
    // selected again.
    FSelectedIndex = -1;
    FEntryChanged = false;
}

// Rows are counted from 1 here and in SetCurrentRow, while list and table indexes start at 0. With
// no current cell Qt gives -1, which becomes row 1, so callers that subtract 1 never get a
// negative index.
int TTextEditorForm::CurrentRow() const
{
    return std::max(StringGrid->currentRow(), 0) + 1;
}

// Moves the grid's cursor without StringGridClick being called; the caller must refresh the
// fields. Rows out of range are clamped: with 3 rows, row 0 goes to table row 0 and row 9 to table
// row 2. The inner max keeps the upper bound from falling below the lower one when the grid is
// empty.
void TTextEditorForm::SetRowSilently(int Row)
{
    const QSignalBlocker Blocker(StringGrid);
    const int TableRow = std::clamp(Row - 1, 0, std::max(StringGrid->rowCount() - 1, 0));
    if (StringGrid->rowCount() > 0)
        StringGrid->setCurrentCell(TableRow, 0);
}

void TTextEditorForm::SetCurrentRow(int Row)
{
    SetRowSilently(Row);
    RefreshSelection();
}

// Grid row and list index are the same number. An index without an entry leaves the row as it is.
void TTextEditorForm::FillRow(int Index)
{
    TFilmCaptionData* E = FList ? FList->Items(Index) : nullptr;
    if (!E)
        return;
    StringGrid->setItem(Index, 0, GridItem(FormatEditorTime(E->FStartTime)));
    StringGrid->setItem(Index, 1, GridItem(E->FText));
}

// Also used to refill the grid for the list already bound. In that case the selection state is
// kept, so a caller whose change put another entry at the selected index must call ForgetSelection
// first, or Cancel would restore the text and time of the wrong entry.
void TTextEditorForm::BindList(TFilmCaptionList* List, bool ResetModified)
{
    // When the list is being destroyed, Qt has already cleared the QPointer, so null would equal
    // null. The second test still lets the old connection and selection be dropped.
    if (List != FList.data() || !List) {
        disconnect(FListDestroyed);
        FList = List;
        if (List)
            FListDestroyed = connect(List, &QObject::destroyed, this, [this] { ListDestroyed(); });
        // The selection belonged to the old list.
        ForgetSelection();
    }
    const int Count = FList ? FList->Count() : 0;
    {
        const QSignalBlocker Blocker(StringGrid);
        StringGrid->clearContents();
        // An empty list keeps one blank row, so there is always a cell to make current.
        StringGrid->setRowCount(std::max(Count, 1));
        for (int I = 0; I < Count; ++I)
            FillRow(I);
        if (Count == 0) {
            StringGrid->setItem(0, 0, GridItem(QString()));
            StringGrid->setItem(0, 1, GridItem(QString()));
        }
        StringGrid->setCurrentCell(0, 0);
    }
    // The blocked signals did not load the first entry into the fields, so it is done here.
    RefreshSelection();
    // Comes after RefreshSelection because selecting a new entry sets FModified, and before
    // UpdateButtons, which derives the Save button from it.
    if (ResetModified)
        FModified = false;
    UpdateButtons();
}

// Copies the entry only when the index changes. While the same entry is being edited, repeated
// refreshes must keep the first copy, as it is what Cancel goes back to.
void TTextEditorForm::SelectEntry(TFilmCaptionData* Entry, int Index)
{
    if (Index != FSelectedIndex) {
        FSelected.Text = Entry->FText;
        FSelected.StartTime = Entry->FStartTime;
        FModified = true;
        FSelectedIndex = Index;
        FEntryChanged = false;
    }
    tbAccept->setEnabled(FEntryChanged);
    tbCancel->setEnabled(FEntryChanged);
}

// Loads the entry of the current row into the fields, or clears and disables them when there is
// none. The previous FUpdating value is restored on both ways out, so a nested call does not end
// the protection of an outer one.
void TTextEditorForm::RefreshSelection()
{
    const bool WasUpdating = FUpdating;
    FUpdating = true;
    TFilmCaptionData* Entry = nullptr;
    const int N = CurrentRow();
    if (FList)
        Entry = FList->Items(N - 1);
    if (!Entry) {
        laTextNumber->clear();
        edText->clear();
        TimeDisplay->SetValue(0);
        // The casts give the braced list a single element type, which the loop needs.
        for (QWidget* W : {static_cast<QWidget*>(edText), static_cast<QWidget*>(TimeDisplay)})
            W->setEnabled(false);
        for (QAction* A : {tbAccept, tbCancel, tbPlay})
            A->setEnabled(false);
        ForgetSelection();
        FUpdating = WasUpdating;
        return;
    }
    SelectEntry(Entry, N - 1);
    laTextNumber->setText(QStringLiteral(" %1 %2 %3 %4")
                              .arg(LangText(302))
                              .arg(N)
                              .arg(LangText(303))
                              .arg(FList->Count()));
    const QString Bars = TFilmCaptionList::LineBreaksToBars(Entry->FText);
    // setText moves the cursor to the end and clears the undo history, so it is skipped when the
    // text is already there.
    if (edText->text() != Bars)
        edText->setText(Bars);
    TimeDisplay->SetValue(Entry->FStartTime / SecondsPerDay);
    edText->setEnabled(true);
    TimeDisplay->setEnabled(true);
    tbPlay->setEnabled(true);
    tbAccept->setEnabled(FEntryChanged);
    tbCancel->setEnabled(FEntryChanged);
    FUpdating = WasUpdating;
    // A new selection may have set FModified.
    UpdateButtons();
}

// Covers the list actions only; Play, Accept and Cancel depend on the selected entry and are set
// in RefreshSelection and the edit handlers.
void TTextEditorForm::UpdateButtons()
{
    const bool HasList = FList;
    const bool HasEntries = HasList && FList->Count() > 0;
    tbOpen->setEnabled(HasList);
    tbSaveAs->setEnabled(HasList);
    tbInsertBefore->setEnabled(HasList);
    tbInsertAfter->setEnabled(HasList);
    tbSave->setEnabled(HasList && FModified);
    tbDelete->setEnabled(HasEntries);
    tbSort->setEnabled(HasEntries);
    tbSetOffset->setEnabled(tbSort->isEnabled());
}

void TTextEditorForm::ApplyLanguage()
{
    setWindowTitle(LangText(305));
    tbOpen->setText(LangText(306));
    tbSave->setText(LangText(307));
    tbSaveAs->setText(LangText(308));
    tbInsertBefore->setText(LangText(309));
    tbInsertAfter->setText(LangText(310));
    tbDelete->setText(LangText(311));
    tbSort->setText(LangText(312));
    tbSetOffset->setText(LangText(313));
    tbAccept->setToolTip(LangText(314));
    tbCancel->setToolTip(LangText(315));
    tbPlay->setToolTip(LangText(316));
    for (QAction* A : {tbAccept, tbCancel, tbPlay})
        A->setText(A->toolTip());
    // The dialog's own form of "Plik tekstowy (*.Txt)|*.TXT"; Linux names are case-sensitive.
    FSaveFilter = LangText(317) + QStringLiteral(" (*.Txt *.txt *.TXT)");
}

void TTextEditorForm::StringGridClick()
{
    RefreshSelection();
}

void TTextEditorForm::StringGridDblClick()
{
    tbPlayClick();
}

// An entry at 12.5 s plays from 12.4 s, and one at 0.05 s from 0.
void TTextEditorForm::tbPlayClick()
{
    TFilmCaptionData* E = FList ? FList->Items(CurrentRow() - 1) : nullptr;
    if (!OnPlayFrom || !E)
        return;
    // A little before the subtitle, never before the film start.
    OnPlayFrom(this, std::max(0.0, E->FStartTime - 0.1));
}

void TTextEditorForm::edTextChange()
{
    // FUpdating means that the field is being loaded from the entry, not edited.
    if (FUpdating || !FList || FList->Count() == 0)
        return;
    const int I = CurrentRow() - 1;
    if (!FList->Items(I))
        return;
    const QString Text = TFilmCaptionList::BarsToLineBreaks(edText->text());
    FList->SetText(I, Text);
    FList->RenderItem(I, true);
    // The cell gets the text with its line breaks, not the bars of the field; the delegate draws
    // the marks.
    StringGrid->setItem(I, 1, GridItem(Text));
    FEntryChanged = true;
    FModified = true;
    tbAccept->setEnabled(true);
    tbCancel->setEnabled(true);
    UpdateButtons();
}

// Changes the start time and moves the entry past neighbours it has overtaken, so a sorted list
// stays sorted. C is the entry's present index and P its new one; the scans stop at the nearest
// entry that fits, so equal times cause no needless move.
void TTextEditorForm::TimeDisplayChangeValue()
{
    if (FUpdating || !FList || FList->Count() == 0)
        return;
    const int C = CurrentRow() - 1;
    if (!FList->Items(C))
        return;
    const double T = DisplaySeconds(TimeDisplay->Value());
    const int Last = FList->Count() - 1;
    int P = C;
    if (FList->Items(C)->FStartTime > T) {
        // Earlier: after the last entry before it that starts at or before T.
        P = 0;
        // With starts 10, 20, 30, 40 and the last set to 15, the scan passes 30 and 20 and stops
        // at 10 (K = 0), so P = 1. If nothing starts at or before T, P stays 0.
        for (int K = C - 1; K >= 0; --K) {
            if (FList->Items(K)->FStartTime <= T) {
                P = K + 1;
                break;
            }
        }
    } else {
        // Later (or the same): before the first entry after it that starts at or after T.
        P = Last;
        // With starts 10, 20, 30, 40 and the first set to 35, the scan stops at 40 (K = 3), so P =
        // 2. If nothing starts at or after T, P stays at the last index.
        for (int K = C + 1; K <= Last; ++K) {
            if (FList->Items(K)->FStartTime >= T) {
                P = K - 1;
                break;
            }
        }
    }
    // The contents travel by neighbour swaps, so every entry keeps its own rendering.
    for (int K = C; K < P; ++K)
        FList->SwapItems(FList->Items(K), FList->Items(K + 1));
    for (int K = C; K > P; --K)
        FList->SwapItems(FList->Items(K), FList->Items(K - 1));
    // The new time is written after the swaps, at the place where the entry has arrived.
    FList->SetStartTime(P, T);
    // Each row between the two positions now holds another entry, so the whole span is refilled.
    for (int K = std::min(C, P); K <= std::max(C, P); ++K)
        FillRow(K);
    if (P != C) {
        // Set before the refresh, so that SelectEntry sees an unchanged index and keeps the copy
        // made before the edit; Cancel can then still undo the move.
        FSelectedIndex = P;
        SetRowSilently(P + 1);
        RefreshSelection();
    }
    FEntryChanged = true;
    FModified = true;
    tbAccept->setEnabled(true);
    tbCancel->setEnabled(true);
    UpdateButtons();
}

// Writes nothing to the list, which already has the edits; the current state becomes the one
// Cancel returns to.
void TTextEditorForm::AcceptWork()
{
    TFilmCaptionData* E = FList ? FList->Items(CurrentRow() - 1) : nullptr;
    if (E) {
        FSelected.Text = E->FText;
        FSelected.StartTime = E->FStartTime;
    } else {
        FSelected.Text.clear();
        FSelected.StartTime = 0;
    }
    FEntryChanged = false;
}

void TTextEditorForm::tbAcceptClick()
{
    AcceptWork();
    RefreshSelection();
}

void TTextEditorForm::tbCancelClick()
{
    if (FEntryChanged) {
        // The change handlers write the old text and time back and move the entry back.
        edText->setText(TFilmCaptionList::LineBreaksToBars(FSelected.Text));
        TimeDisplay->SetValue(FSelected.StartTime / SecondsPerDay);
        // Read only now, because restoring the time may have moved the entry to another row.
        const int I = CurrentRow() - 1;
        TFilmCaptionData* E = FList ? FList->Items(I) : nullptr;
        if (E && E->FStartTime != FSelected.StartTime) {
            // The display holds whole microseconds; put back the exact old time.
            FList->SetStartTime(I, FSelected.StartTime);
            FillRow(I);
        }
    }
    // The handlers that ran above set this flag again, so it is cleared last.
    FEntryChanged = false;
    RefreshSelection();
}

void TTextEditorForm::tbInsertBeforeClick()
{
    if (!FList)
        return;
    const int I = CurrentRow() - 1;
    TFilmCaptionData* At = FList->Items(I);
    // Taking the start time of the current entry keeps the order of times intact; an empty list
    // gets its first entry at 0.
    const TFilmCaptionData New(QString(), At ? At->FStartTime : 0.0);
    FList->InsertCopy(I, &New);
    ForgetSelection();
    FModified = true;
    BindList(FList, false);
    SetCurrentRow(I + 1);
    UpdateButtons();
}

void TTextEditorForm::tbInsertAfterClick()
{
    if (!FList)
        return;
    const int I = CurrentRow() - 1;
    TFilmCaptionData* At = FList->Items(I);
    int K = I;
    if (At) {
        const TFilmCaptionData New(QString(), At->FStartTime);
        K = FList->InsertCopy(I + 1, &New);
    } else {
        const TFilmCaptionData New(QString(), 0.0);
        K = FList->InsertCopy(I, &New);
    }
    ForgetSelection();
    FModified = true;
    BindList(FList, false);
    // Selects the new entry by the index InsertCopy returned: with row 3 current the copy goes to
    // index 3, and a returned 3 selects row 4.
    SetCurrentRow(K + 1);
    UpdateButtons();
}

void TTextEditorForm::tbDeleteClick()
{
    if (!FList || FList->Count() == 0)
        return;
    const int I = CurrentRow() - 1;
    FList->Delete(I);
    ForgetSelection();
    FModified = true;
    BindList(FList, false);
    if (I >= 2)
        SetCurrentRow(I);
    UpdateButtons();
}

void TTextEditorForm::tbSortClick()
{
    if (!FList)
        return;
    const int R = CurrentRow();
    FList->Sort();
    ForgetSelection();
    FModified = true;
    BindList(FList, false);
    // Keeps the row number, not the entry; after sorting, another subtitle may stand there.
    SetCurrentRow(R);
    UpdateButtons();
}

void TTextEditorForm::tbSetOffsetClick()
{
    if (!FList || StringGrid->rowCount() < 1 || FList->Count() == 0)
        return;
    // An offset of zero leaves before anything is touched, so the list is not marked as modified.
    if (!ShowOffsetDialog(FOffsetSettings, this) || FOffsetSettings.Offset == 0.0)
        return;
    if (!FList)  // freed while the dialog was open
        return;
    const int Row = CurrentRow();
    int First = 0;
    int Last = FList->Count() - 1;
    // Scope 1 shifts from the first entry to the current one, scope 2 from the current one to the
    // last, and other values shift all. With 5 entries and row 3 current these are indexes 0 to 2,
    // 2 to 4 and 0 to 4.
    if (FOffsetSettings.Scope == 1)
        Last = std::min(Last, Row - 1);
    else if (FOffsetSettings.Scope == 2)
        First = Row - 1;
    First = std::max(First, 0);
    // Also catches a list emptied while the dialog was open, where Last is -1.
    if (First > Last)
        return;
    const double D = FOffsetSettings.Offset * SecondsPerDay;
    // Start times stop at 0: with an offset of -2 s, entries at 1.5 s and 5 s move to 0 and 3 s.
    for (int K = First; K <= Last; ++K)
        FList->SetStartTime(K, std::max(0.0, FList->Items(K)->FStartTime + D));
    ForgetSelection();
    FModified = true;
    BindList(FList, false);
    SetCurrentRow(Row);
    UpdateButtons();
}

void TTextEditorForm::tbOpenClick()
{
    if (!OnOpen)
        return;
    FModified = false;
    UpdateButtons();
    OnOpen(this);
}

void TTextEditorForm::tbSaveClick()
{
    SaveFile();
}

void TTextEditorForm::tbSaveAsClick()
{
    SaveFileAs();
}

// Turns an exception from Save into a log entry, a message and false. A plain false from Save, as
// SaveToFile gives for an empty name, is passed on without a message.
bool TTextEditorForm::GuardedSave(const std::function<bool()>& Save)
{
    try {
        return Save();
    } catch (const std::exception& Error) {
        qCDebug(lcSubtitles, "[TTextEditorForm.GuardedSave] %s", Error.what());
    } catch (...) {
        qCDebug(lcSubtitles, "[TTextEditorForm.GuardedSave] Unknown error.");
    }
    ShowErrorMessage(this, LangText(304));
    return false;
}

// Without a list there is nothing to save, which counts as success. When saving fails, FModified
// is not cleared.
bool TTextEditorForm::SaveFile()
{
    if (!FList)
        return true;
    // Lines the reader did not understand would be lost with the file they are in.
    if (!FList->ReadCompletely() && FList->CanSaveInPlace()) {
        const QString Name = QDir::toNativeSeparators(FList->FFileName);
        ShowErrorMessage(this, FList->FUnreadForm.isEmpty()
                                   ? LangText(3904).arg(Name, QString::number(FList->FFirstUnreadLine),
                                                        QString::number(FList->FUnreadLines))
                                   : LangText(3903).arg(Name, FList->FUnreadForm));
        return false;
    }
    const bool Result = GuardedSave([this] {
        tbAcceptClick();
        return FList->Save();
    });
    if (Result)
        FModified = false;
    UpdateButtons();
    return Result;
}

bool TTextEditorForm::SaveFileAs()
{
    if (!FList) {
        FModified = false;
        UpdateButtons();
        return true;
    }
    tbAcceptClick();
    // Only filled while empty, so the folder of the first file offered stays the starting folder
    // for later dialogs.
    if (FSaveInitialDir.isEmpty() && !FList->FFileName.isEmpty())
        FSaveInitialDir = QFileInfo(FList->FFileName).absolutePath();
    QString Name = UserDialogs().SaveFileName(this, LangText(308), FSaveInitialDir, FSaveFilter);
    bool Result = false;
    // The list is tested again because it may have been freed while the dialog was open.
    if (!Name.isEmpty() && FList) {
        // The default extension, as the dialog adds it to a bare name.
        if (QFileInfo(Name).suffix().isEmpty())
            Name += QStringLiteral(".txt");
        // Never over the film or another file the subtitles would destroy.
        const TOutputRefusal Refusal =
            SubtitleOutputRefusal(Name, FilmFiles ? FilmFiles() : QStringList(), FList->FFileName);
        if (Refusal != TOutputRefusal::None)
            ShowErrorMessage(this, LangFormat(Refusal == TOutputRefusal::IsInput ? 3806 : 3807, Name));
        else
            Result = GuardedSave([this, &Name] { return FList->SaveToFile(Name); });
    }
    if (Result)
        FModified = false;
    UpdateButtons();
    return Result;
}

void TTextEditorForm::closeEvent(QCloseEvent* Event)
{
    // Closing only hides the editor; unsaved changes are in the list and stay there.
    FModified = false;
    UpdateButtons();
    // WA_DeleteOnClose is not set, so an accepted close hides the window and the object can be
    // shown again.
    Event->accept();
}

// ---------------------------------------------------------------------------------------
// Module functions

namespace {

// The QPointer turns null by itself when the window is deleted, so callers can test it instead of
// holding a dangling pointer.
QPointer<TTextEditorForm>& Editor()
{
    static QPointer<TTextEditorForm> TheEditor;
    return TheEditor;
}

} // namespace

// Creates the window on first use and reuses it afterwards, replacing the callbacks and the list
// on each call. It has no parent that would delete it; FreeSubtitleEditor does that.
void OpenSubtitleEditor(TFilmCaptionList* List, TTextEditorForm::TNotifyEvent OnOpen,
                        TTextEditorForm::TPlayFromEvent OnPlayFrom,
                        TTextEditorForm::TFilmFilesEvent FilmFiles)
{
    if (!Editor())
        Editor() = new TTextEditorForm(nullptr);
    TTextEditorForm* E = Editor();
    E->OnOpen = std::move(OnOpen);
    E->OnPlayFrom = std::move(OnPlayFrom);
    E->FilmFiles = std::move(FilmFiles);
    E->BindList(List, true);
    E->show();
    E->raise();
    E->activateWindow();
}

void TranslateSubtitleEditor()
{
    if (Editor())
        Editor()->ApplyLanguage();
}

// For changes made to the list outside the editor: the grid is refilled and the first row becomes
// current. FModified is set before BindList, whose UpdateButtons then enables Save.
void RefreshSubtitleEditor(bool ListChanged)
{
    if (!Editor())
        return;
    if (ListChanged && Editor()->FList)
        Editor()->FModified = true;
    Editor()->BindList(Editor()->FList, false);
}

void HideSubtitleEditor()
{
    if (Editor())
        Editor()->hide();
}

bool IsSubtitleEditorVisible()
{
    return Editor() && Editor()->isVisible();
}

// Null before the first OpenSubtitleEditor and after FreeSubtitleEditor.
TTextEditorForm* SubtitleEditor()
{
    return Editor();
}

// Has to run while the QApplication still exists, as widgets cannot outlive it, and the static
// QPointer does not delete the window at exit. Calling it without a window does nothing.
void FreeSubtitleEditor()
{
    delete Editor().data();
    Editor() = nullptr;
}

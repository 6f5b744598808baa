// TPlayerForm: the popup menu, built from one table of rows, its captions and the
// language items.
#include "shell/PlayerWindowMenu.h"

#include "remote/IrcCommandList.h"
#include "settings/Languages.h"
#include "shell/PlayerIcons.h"
#include "shell/PlayerWindow.h"

#include "subtitles/TextEditorWindow.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <cstring>

namespace {

using F = TPlayerForm;
using TKind = TMenuRowKind;

// Key code 0 stands for "no key". CreateMenu compares a row's keys with it and sets no shortcut on
// a match.
constexpr QKeyCombination None = NoMenuShortcut;

// Builds a command row. A call whose fourth argument is a handler picks this overload; a key in
// that place picks the next one. Handler and Field are member pointers, so a misspelt or wrongly
// typed one stops the build instead of failing at run time.
constexpr TMenuRow Item(const char* Name, int Text, QKeyCombination Key, void (F::*Handler)(),
                        QAction* F::*Field, int Image = -1, unsigned Flags = 0) {
    // The initialiser is positional, so its values must follow the order of TMenuRow's members.
    // SenderHandler stays null, which makes CreateMenu connect the plain Handler.
    return {TKind::Item, Name, Text, Key, Handler, nullptr, Field, Image, Flags, None};
}
// A command with a second key beside the design's, which a desktop may take.
constexpr TMenuRow Item(const char* Name, int Text, QKeyCombination Key, QKeyCombination Second,
                        void (F::*Handler)(), QAction* F::*Field) {
    // Image is fixed at -1 and Flags at 0, so a row with two keys has no icon and no check mark
    // through this helper.
    return {TKind::Item, Name, Text, Key, Handler, nullptr, Field, -1, 0, Second};
}
// A bookmark slot: captioned by UpdateBookmarkMenus, its handler told which item ran.
constexpr TMenuRow Slot(const char* Name, QKeyCombination Key, void (F::*Handler)(QObject*)) {
    // Text 0 and a null Field make TranslateCaptions pass over the row. CreateMenu later looks the
    // item up by name to fill the slot arrays, so Name must keep its base and a number from 1 to
    // 10.
    return {TKind::Item, Name, 0, Key, nullptr, Handler, nullptr, -1, 0, None};
}
// Opens a nesting level: the rows that follow go into this submenu until the matching End(). A
// forgotten End() would put the rest of the menu inside it.
constexpr TMenuRow Sub(const char* Name, int Text, QAction* F::*Field, unsigned Flags = 0) {
    return {TKind::SubMenu, Name, Text, None, nullptr, nullptr, Field, -1, Flags, None};
}
constexpr TMenuRow End() {
    // CreateMenu reads only the Kind of such a row: it closes the level and goes on to the next
    // row, so flags or a field given here would have no effect.
    return {TKind::EndSubMenu, nullptr, 0, None, nullptr, nullptr, nullptr, -1, 0, None};
}
// Name and Field are needed only for a separator that other code must find or hide, such as
// HiddenSeparator. The plain ones leave both null.
constexpr TMenuRow Separator(const char* Name = nullptr, QAction* F::*Field = nullptr,
                             unsigned Flags = 0) {
    return {TKind::Separator, Name, 0, None, nullptr, nullptr, Field, -1, Flags, None};
}
constexpr auto Ctrl = Qt::CTRL;
// Combined with a key by | these give the QKeyCombination a row stores, modifiers included, so
// Ctrl+1 and Ctrl+Shift+1 stay distinct and can serve loading and saving of the same slot.
constexpr auto CtrlShift = Qt::CTRL | Qt::SHIFT;

} // namespace

// The rows, in a friend of the window so that they may name its private item fields.
struct TMenuTable {
    // The initialiser of a static member is compiled in the scope of its class, so the friendship
    // of TMenuTable covers the private fields named there. A plain array in the namespace would
    // not have that access.
    static const TMenuRow Rows[];
};

// To add a command, put its row where it should appear and give it a name not used elsewhere,
// because lookups by name return the first match. Each Sub needs its End, and nested pairs close
// innermost first. A Sub directly followed by End creates an empty submenu to be filled at run
// time. The ten slots of a bookmark submenu share one handler, which tells them apart by the item
// passed to it.
const TMenuRow TMenuTable::Rows[] = {
    Item("MenuPlay", 1, Qt::Key_F2, &F::MenuPlayClick, &F::MenuPlay, 6, mfCheckable),
    Item("MenuPause", 2, Qt::Key_F3, &F::MenuPauseClick, &F::MenuPause, 7, mfCheckable),
    Item("MenuStop", 3, Qt::Key_F4, &F::MenuStopClick, &F::MenuStop, 5, mfCheckable),
    Separator(),
    Item("MenuZaladujfilm", 4, Qt::Key_F6, &F::bbLoadFilmClick, &F::MenuZaladujfilm, 2),
    Item("MenuZaladujTekst", 5, Ctrl | Qt::Key_F6, &F::bbLoadTextClick, &F::MenuZaladujTekst, 3),
    Item("MenuFullScreen", 6, Qt::Key_F5, &F::MenuFullScreenClick, &F::MenuFullScreen, 4,
         mfCheckable),
    Separator(),
    Sub("MenuLoadFromBookmark", 7, &F::MenuLoadFromBookmark),
        Slot("SubMenuLadujUstawienie1", Ctrl | Qt::Key_1, &F::SubMenuLadujUstawienie1Click),
        Slot("SubMenuLadujUstawienie2", Ctrl | Qt::Key_2, &F::SubMenuLadujUstawienie1Click),
        Slot("SubMenuLadujUstawienie3", Ctrl | Qt::Key_3, &F::SubMenuLadujUstawienie1Click),
        Slot("SubMenuLadujUstawienie4", Ctrl | Qt::Key_4, &F::SubMenuLadujUstawienie1Click),
        Slot("SubMenuLadujUstawienie5", Ctrl | Qt::Key_5, &F::SubMenuLadujUstawienie1Click),
        Slot("SubMenuLadujUstawienie6", Ctrl | Qt::Key_6, &F::SubMenuLadujUstawienie1Click),
        Slot("SubMenuLadujUstawienie7", Ctrl | Qt::Key_7, &F::SubMenuLadujUstawienie1Click),
        Slot("SubMenuLadujUstawienie8", Ctrl | Qt::Key_8, &F::SubMenuLadujUstawienie1Click),
        Slot("SubMenuLadujUstawienie9", Ctrl | Qt::Key_9, &F::SubMenuLadujUstawienie1Click),
        Slot("SubMenuLadujUstawienie10", Ctrl | Qt::Key_0, &F::SubMenuLadujUstawienie1Click),
    End(),
    Sub("MenuSaveToBookmark", 18, &F::MenuSaveToBookmark),
        Slot("SubMenuUstawienie1", CtrlShift | Qt::Key_1, &F::SubMenuUstawienie1Click),
        Slot("SubMenuUstawienie2", CtrlShift | Qt::Key_2, &F::SubMenuUstawienie1Click),
        Slot("SubMenuUstawienie3", CtrlShift | Qt::Key_3, &F::SubMenuUstawienie1Click),
        Slot("SubMenuUstawienie4", CtrlShift | Qt::Key_4, &F::SubMenuUstawienie1Click),
        Slot("SubMenuUstawienie5", CtrlShift | Qt::Key_5, &F::SubMenuUstawienie1Click),
        Slot("SubMenuUstawienie6", CtrlShift | Qt::Key_6, &F::SubMenuUstawienie1Click),
        Slot("SubMenuUstawienie7", CtrlShift | Qt::Key_7, &F::SubMenuUstawienie1Click),
        Slot("SubMenuUstawienie8", CtrlShift | Qt::Key_8, &F::SubMenuUstawienie1Click),
        Slot("SubMenuUstawienie9", CtrlShift | Qt::Key_9, &F::SubMenuUstawienie1Click),
        Slot("SubMenuUstawienie10", CtrlShift | Qt::Key_0, &F::SubMenuUstawienie1Click),
    End(),
    Separator(),
    Item("MenuLauder", 20, Qt::Key_F8, &F::MenuLauderClick, &F::MenuLauder, 10),
    Item("MenuNoLaud", 21, Qt::Key_F7, &F::MenuNoLaudClick, &F::MenuNoLaud, 12),
    // Filled by FillTrackMenus with the open film's tracks.
    Sub("MenuSciezkaDzwieku", 3700, &F::MenuSciezkaDzwieku),
    End(),
    Separator("HiddenSeparator", &F::HiddenSeparator, mfHidden),
    Sub("MenuPowiekszenie", 22, &F::MenuPowiekszenie),
        Item("MenuDopasujDoEkranu", 23, Ctrl | Qt::Key_F4, &F::MenuDopasujDoEkranuClick,
             &F::MenuDopasujDoEkranu),
        Item("MenuZoomFullZoom", 1023, Ctrl | Qt::Key_F5, &F::MenuZoomFullZoomClick,
             &F::MenuZoomFullZoom),
        Separator(),
        Item("MenuZoomZoomIn", 1024, Ctrl | Qt::Key_PageUp, &F::MenuZoomZoomInClick,
             &F::MenuZoomZoomIn),
        Item("MenuZoomZoomOut", 1025, Ctrl | Qt::Key_PageDown, &F::MenuZoomZoomOutClick,
             &F::MenuZoomZoomOut),
        Separator(),
        Item("MenuZoom1To1", 24, None, &F::MenuZoom1To1Click, &F::MenuZoom1To1),
        Item("MenuZoom1To1Plus", 25, None, &F::MenuZoom1To1PlusClick, &F::MenuZoom1To1Plus),
        Item("MenuZoom4To3", 26, None, &F::MenuZoom4To3Click, &F::MenuZoom4To3),
        Item("MenuZoom4To3Plus", 27, None, &F::MenuZoom4To3PlusClick, &F::MenuZoom4To3Plus),
        Item("MenuZoom16To9", 28, None, &F::MenuZoom16To9Click, &F::MenuZoom16To9),
        Item("MenuZoom16To9Plus", 29, None, &F::MenuZoom16To9PlusClick, &F::MenuZoom16To9Plus),
        Separator(),
        Item("MenuPowiekszenie75", 30, None, &F::MenuPowiekszenie75Click, &F::MenuPowiekszenie75),
        Item("MenuPowiekszenie90", 31, None, &F::MenuPowiekszenie90Click, &F::MenuPowiekszenie90),
        Item("MenuPowiekszenie100", 32, None, &F::MenuPowiekszenie100Click,
             &F::MenuPowiekszenie100),
        Item("MenuPowiekszenie110", 33, None, &F::MenuPowiekszenie110Click,
             &F::MenuPowiekszenie110),
        Item("MenuPowiekszenie125", 34, None, &F::MenuPowiekszenie125Click,
             &F::MenuPowiekszenie125),
    End(),
    Sub("MenuSzerokoscObrazu", 40, &F::MenuSzerokoscObrazu),
        Item("Zwikszszerokoobrazu1", 41, Ctrl | Qt::Key_Right, &F::Zwikszszerokoobrazu1Click,
             &F::Zwikszszerokoobrazu1),
        Item("Zmniejszszerokoobrazu1", 42, Ctrl | Qt::Key_Left, &F::Zmniejszszerokoobrazu1Click,
             &F::Zmniejszszerokoobrazu1),
    End(),
    Sub("MenuWysokoscObrazu", 43, &F::MenuWysokoscObrazu),
        Item("Zwikszwysokoobrazu1", 44, Ctrl | Qt::Key_Up, &F::Zwikszwysokoobrazu1Click,
             &F::Zwikszwysokoobrazu1),
        Item("Zmniejszwysokoobrazu1", 45, Ctrl | Qt::Key_Down, &F::Zmniejszwysokoobrazu1Click,
             &F::Zmniejszwysokoobrazu1),
    End(),
    Separator(),
    Item("MenuOdswiezpozycje", 62, Qt::Key_Return, &F::MenuOdswiezpozycjeClick,
         &F::MenuOdswiezpozycje, 13),
    Sub("MenuSubPrzewin", 1062, &F::MenuSubPrzewin),
        Item("MenuPrzewinWstecz", 60, Qt::Key_PageUp, &F::MenuPrzewinWsteczClick,
             &F::MenuPrzewinWstecz, 14),
        Item("MenuPrzewinWsteczSmall", 1060, Qt::Key_Left, &F::MenuPrzewinWsteczSmallClick,
             &F::MenuPrzewinWsteczSmall),
        Item("MenuPrzewinDoPrzoduSmall", 1061, Qt::Key_Right, &F::MenuPrzewinDoPrzoduSmallClick,
             &F::MenuPrzewinDoPrzoduSmall),
        Item("MenuPrzewindoprzodu", 61, Qt::Key_PageDown, &F::MenuPrzewindoprzoduClick,
             &F::MenuPrzewindoprzodu, 15),
    End(),
    Sub("MenuOdtwarzanaSzybkosc", 50, &F::MenuOdtwarzanaSzybkosc),
        // "]", "[" and Backspace as in other players: the desktops keep Ctrl+Alt+arrows.
        Item("MenuWiekszaSzybkosc", 53, Qt::CTRL | Qt::ALT | Qt::Key_Right, Qt::Key_BracketRight,
             &F::MenuWiekszaSzybkoscClick, &F::MenuWiekszaSzybkosc),
        Item("MenuNormalnaszybkosc", 52, Qt::CTRL | Qt::ALT | Qt::Key_Down, Qt::Key_Backspace,
             &F::MenuNormalnaszybkoscClick, &F::MenuNormalnaszybkosc),
        Item("MenuMniejszaSzybkosc", 51, Qt::CTRL | Qt::ALT | Qt::Key_Left, Qt::Key_BracketLeft,
             &F::MenuMniejszaSzybkoscClick, &F::MenuMniejszaSzybkosc),
    End(),
    Separator(),
    Sub("MenuRozmiarCzcionki", 70, &F::MenuRozmiarCzcionki),
        Item("Wikszaczcionka1", 71, Qt::SHIFT | Qt::Key_Up, &F::Wikszaczcionka1Click,
             &F::Wikszaczcionka1),
        Item("Mniejszaczcionka1", 72, Qt::SHIFT | Qt::Key_Down, &F::Mniejszaczcionka1Click,
             &F::Mniejszaczcionka1),
    End(),
    Sub("MenuNapisy", 73, &F::MenuNapisy),
        Item("MenuSubtitleYPosUp", 1073, Qt::ALT | Qt::Key_Up, &F::MenuSubtitleYPosUpClick,
             &F::MenuSubtitleYPosUp),
        Item("MenuSubtitleYPosDown", 1074, Qt::ALT | Qt::Key_Down, &F::MenuSubtitleYPosDownClick,
             &F::MenuSubtitleYPosDown),
        Separator(),
        // The two bracket keys (VK_OEM_6 and VK_OEM_4 of a US keyboard).
        Item("MenuSubtitleTimePlus", 1075, Ctrl | Qt::Key_BracketRight,
             &F::MenuSubtitleTimePlusClick, &F::MenuSubtitleTimePlus),
        Item("MenuSubtitleTimeMinus", 1076, Ctrl | Qt::Key_BracketLeft,
             &F::MenuSubtitleTimeMinusClick, &F::MenuSubtitleTimeMinus),
        Separator(),
        Item("MenuEdytujtekst", 74, None, &F::MenuEdytujtekstClick, &F::MenuEdytujtekst),
        Item("MenuCzyscTekst", 75, None, &F::MenuCzyscTekstClick, &F::MenuCzyscTekst, 1),
        Separator(),
        Sub("MenuSubtitleEncoding", 3100, &F::MenuSubtitleEncoding),
            Item("MenuSubtitleEncodingAuto", 3101, None, &F::MenuSubtitleEncodingAutoClick,
                 &F::MenuSubtitleEncodingAuto, -1, mfCheckable),
            Item("MenuSubtitleEncodingUtf8", 3102, None, &F::MenuSubtitleEncodingUtf8Click,
                 &F::MenuSubtitleEncodingUtf8, -1, mfCheckable),
            Item("MenuSubtitleEncodingCp1250", 3103, None, &F::MenuSubtitleEncodingCp1250Click,
                 &F::MenuSubtitleEncodingCp1250, -1, mfCheckable),
            Item("MenuSubtitleEncodingIso", 3104, None, &F::MenuSubtitleEncodingIsoClick,
                 &F::MenuSubtitleEncodingIso, -1, mfCheckable),
            Item("MenuSubtitleEncodingCp1251", 3900, None, &F::MenuSubtitleEncodingCp1251Click,
                 &F::MenuSubtitleEncodingCp1251, -1, mfCheckable),
            Item("MenuSubtitleEncodingKoi8r", 3901, None, &F::MenuSubtitleEncodingKoi8rClick,
                 &F::MenuSubtitleEncodingKoi8r, -1, mfCheckable),
            Item("MenuSubtitleEncodingCp1252", 3902, None, &F::MenuSubtitleEncodingCp1252Click,
                 &F::MenuSubtitleEncodingCp1252, -1, mfCheckable),
        End(),
        Separator(),
        Item("MenuDopasujNapisy", 3600, None, &F::MenuDopasujNapisyClick, &F::MenuDopasujNapisy),
        Item("MenuCofnijDopasowanie", 3601, None, &F::MenuCofnijDopasowanieClick,
             &F::MenuCofnijDopasowanie),
    End(),
    Sub("MenuNapisyZFilmu", 3701, &F::MenuNapisyZFilmu),
    End(),
    Separator(),
    Item("MenuNaprawPlikAvi", 76, None, &F::MenuNaprawPlikAviClick, &F::MenuNaprawPlikAvi, 0),
    Separator(),
    Sub("MenuInfraredControl", 810, &F::MenuInfraredControl),
        Item("MenuWinLIRConnect", 811, None, &F::MenuWinLIRConnectClick, &F::MenuWinLIRConnect,
             -1, mfCheckable),
        Item("MenuInfraredActionDefinition", 812, None, &F::MenuInfraredActionDefinitionClick,
             &F::MenuInfraredActionDefinition),
    End(),
    Sub("MenuOptions", 1070, &F::MenuOptions),
        Item("MenuOptionsFilterInUse", 1077, None, &F::MenuOptionsFilterInUseClick,
             &F::MenuOptionsFilterInUse),
        Item("MenuOptionsAC3Settings", 1078, None, &F::MenuOptionsAC3SettingsClick,
             &F::MenuOptionsAC3Settings),
        Separator(),
        Item("MenuOptionsRegisterExtentions", 1079, None, &F::MenuOptionsRegisterExtentionsClick,
             &F::MenuOptionsRegisterExtentions),
        Separator(),
        Item("MenuDopasujOknoDoFilmu", 4400, None, &F::MenuDopasujOknoDoFilmuClick,
             &F::MenuDopasujOknoDoFilmu, -1, mfCheckable),
    End(),
    // Filled by CreateLanguageItems; shown only when there are two languages or more.
    Sub("MenuLanguage", 78, &F::MenuLanguage, mfHidden),
    End(),
    Item("MenuAbout", 77, None, &F::MenuAboutClick, &F::MenuAbout),
};

namespace {
// Has to stand after the table's definition: only there is the array's length known, which the
// range loops and the span below depend on. The reference keeps the array type, so no count is
// stored separately.
const auto& Rows = TMenuTable::Rows;
} // namespace

// The span views a static array, so it stays valid while the program runs. It includes the
// EndSubMenu rows and unnamed separators, so callers must expect a null Name.
std::span<const TMenuRow> MenuRows() { return Rows; }

// Linear, case-sensitive search of the table, not of the live menu; it works before CreateMenu has
// run. Name must not be null, as strcmp requires. A named separator is found too.
const TMenuRow* FindMenuRow(const char* Name) {
    for (const TMenuRow& Row : Rows)
        if (Row.Name && std::strcmp(Row.Name, Name) == 0)
            return &Row;
    // Items created at run time, such as MenuLanguageItem1, have no row and end up here;
    // FindMenuItem finds those.
    return nullptr;
}

// Compares the whole combination, so Ctrl+Right does not match an item on plain Right. Both keys
// of a two-key row count: Ctrl+Alt+Right and ] each match MenuWiekszaSzybkosc.
bool HasMenuShortcut(const QAction* Action, QKeyCombination Key) {
    if (Action->menu() || Action->isSeparator())
        return false;
    // Only the first combination of a sequence is compared, which suffices because CreateMenu
    // builds each sequence from a single one. Skipping empty sequences keeps an item without a key
    // from matching NoMenuShortcut.
    for (const QKeySequence& Sequence : Action->shortcuts())
        if (!Sequence.isEmpty() && Sequence[0] == Key)
            return true;
    return false;
}

// Reads the keys from the action itself, so the shortcuts must be set before the caption is
// composed.
QString ShortcutsColumn(const QAction* Action) {
    const QList<QKeySequence> Keys = Action->shortcuts();
    // With one key QMenu fills the column from the shortcut, and a text of our own is needed only
    // from the second key on. MenuPlay with F2 gives an empty string; MenuNormalnaszybkosc gives a
    // tab followed by its Ctrl+Alt+Down and Backspace names.
    if (Keys.size() < 2)
        return QString();
    QStringList Names;
    for (const QKeySequence& Key : Keys)
        Names << Key.toString(QKeySequence::NativeText);
    // QMenu draws the part of an action's text after a tab in the shortcut column, so the leading
    // tab is what keeps the key names out of the caption.
    return QLatin1Char('\t') + Names.join(QStringLiteral(", "));
}

// Appends to Out without clearing it, which the recursion relies on. A submenu's own action comes
// before its items: MenuLoadFromBookmark, its ten slots, then MenuSaveToBookmark. Separators are
// collected as well.
void CollectMenuActions(const QMenu* Menu, QList<QAction*>& Out) {
    for (QAction* A : Menu->actions()) {
        Out.append(A);
        if (A->menu())
            CollectMenuActions(A->menu(), Out);
    }
}

// The window, not the menu, is the parent and owner of the action; the menu only lists it. The
// item has no caption yet: TranslateCaptions or UpdateBookmarkMenus supplies it.
QAction* TPlayerForm::AddItem(QMenu* Menu, const char* Name, int Image) {
    auto* A = new QAction(this);
    A->setObjectName(QString::fromLatin1(Name));
    // Image 0 is a real picture number, used by MenuNaprawPlikAvi, so the test must be >= 0 and
    // not a plain truth test.
    if (Image >= 0)
        A->setIcon(MenuImage(Image));
    // Shortcuts are matched by this window itself (eventFilter); the menu only shows them
    // and uses them while it is open.
    A->setShortcutContext(Qt::WidgetShortcut);
    Menu->addAction(A);
    return A;
}

// Creates a submenu at the end of Menu and returns it for the rows that follow. Its action goes
// out through Item, which must not be null, so that the caller can apply flags and store the field
// as for other rows.
QMenu* TPlayerForm::AddSubMenu(QMenu* Menu, const char* Name, QAction** Item) {
    // QMenu::addMenu does not take ownership of a menu passed to it, so the parent given here is
    // what deletes Sub.
    auto* Sub = new QMenu(Menu);
    // The suffix keeps the two object names apart: MenuOptions is the action, MenuOptionsMenu the
    // QMenu behind it. Lookups by row name expect the plain name on the action.
    Sub->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Menu"));
    QAction* A = Menu->addMenu(Sub);
    A->setObjectName(QString::fromLatin1(Name));
    *Item = A;
    return Sub;
}

// Walks the table once and creates the actions, then resolves the bookmark slots by name. It must
// run before CreateLanguageItems and TranslateCaptions, which use the fields set here.
void TPlayerForm::CreateMenu() {
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // The signal is connected for the top menu only, so PopupMenuChange runs just before the popup
    // appears and not again for each submenu opened from it.
    connect(PopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuChange(); });
    // A stack of open levels. At the encoding rows it holds PopupMenu, the MenuNapisy menu and the
    // MenuSubtitleEncoding menu; each End() removes one. One End() too many would remove PopupMenu
    // and leave last() without an element.
    QList<QMenu*> Open{PopupMenu};  // the submenu the next row goes into is the last
    for (const TMenuRow& Row : Rows) {
        // Taken before the switch, so a submenu's own action lands in the menu around it and only
        // the next row sees the new level.
        QMenu* M = Open.last();
        QAction* A = nullptr;
        switch (Row.Kind) {
        case TMenuRowKind::Separator:
            A = M->addSeparator();
            if (Row.Name)
                A->setObjectName(QString::fromLatin1(Row.Name));
            break;
        case TMenuRowKind::SubMenu:
            Open.append(AddSubMenu(M, Row.Name, &A));
            break;
        case TMenuRowKind::EndSubMenu:
            // No action belongs to this row and A is still null, so continue skips the flag and
            // field steps after the switch.
            Open.removeLast();
            continue;
        case TMenuRowKind::Item:
            A = AddItem(M, Row.Name, Row.Image);
            if (Row.Shortcut != NoMenuShortcut) {
                // The design's key goes first and the second key after it; ShortcutsColumn lists
                // them in this order.
                QList<QKeySequence> Keys{QKeySequence(Row.Shortcut)};
                if (Row.Second != NoMenuShortcut)
                    Keys.append(QKeySequence(Row.Second));
                A->setShortcuts(Keys);
            }
            // Handler wins if a row has both kinds. The lambdas copy the member pointer and so do
            // not depend on the loop variable. The checked state sent by triggered is dropped: Qt
            // has already toggled a checkable item by then, and the handler is not told the new
            // state.
            if (Row.Handler)
                connect(A, &QAction::triggered, this,
                        [this, Handler = Row.Handler] { (this->*Handler)(); });
            else if (Row.SenderHandler)
                connect(A, &QAction::triggered, this,
                        [this, A, Handler = Row.SenderHandler] { (this->*Handler)(A); });
            break;
        }
        if (Row.Flags & mfCheckable)
            A->setCheckable(true);
        // Applies to submenu actions and separators as well as commands: MenuLanguage and
        // HiddenSeparator start out invisible this way.
        if (Row.Flags & mfHidden)
            A->setVisible(false);
        // Rows without a field, such as the bookmark slots and unnamed separators, can be reached
        // only by name or by walking the menu.
        if (Row.Field)
            this->*Row.Field = A;
    }
    for (int I = 0; I < 10; ++I) {
        SubMenuLadujUstawienie[I] = FindMenuItem(QStringLiteral("SubMenuLadujUstawienie%1").arg(I + 1));
        SubMenuUstawienie[I] = FindMenuItem(QStringLiteral("SubMenuUstawienie%1").arg(I + 1));
    }
}

// Adds one checkable item per language to the submenu the table leaves empty. It appends without
// removing earlier items, so a second call would list the languages twice.
void TPlayerForm::CreateLanguageItems() {
    QMenu* Menu = MenuLanguage->menu();
    MenuLanguage->setVisible(FSettings->LanguageCount() > 1);
    // With fewer than two languages nothing is created and LanguageItems gets no entries.
    if (!MenuLanguage->isVisible())
        return;
    for (int I = 0; I < FSettings->LanguageCount(); ++I) {
        // The caption is the language's name from the settings. These items have no table row, so
        // TranslateCaptions leaves their text unchanged.
        auto* A = new QAction(FSettings->LanguageName(I), this);
        // The object name counts from 1 while the language index counts from 0: language 0 becomes
        // MenuLanguageItem1.
        A->setObjectName(QStringLiteral("MenuLanguageItem%1").arg(I + 1));
        A->setCheckable(true);
        connect(A, &QAction::triggered, this, [this, A] { OnLanguageClick(A); });
        Menu->addAction(A);
        LanguageItems.append(A);
    }
}

// Searches the live menu, so it also finds items added after CreateMenu, at the cost of collecting
// the whole tree on each call. The first match in display order is returned. An empty Name would
// match the first unnamed separator.
QAction* TPlayerForm::FindMenuItem(const QString& Name) const {
    QList<QAction*> All;
    CollectMenuActions(PopupMenu, All);
    for (QAction* A : All)
        if (A->objectName() == Name)
            return A;
    return nullptr;
}

// Can be run again after a change of language, since setText replaces the whole caption, key names
// included. The menu and the tool buttons must exist by then.
void TPlayerForm::TranslateCaptions() {
    for (const TMenuRow& Row : Rows) {
        // Both tests are needed: HiddenSeparator has a field but no text, while End rows, unnamed
        // separators and bookmark slots have neither.
        if (!Row.Field || Row.Text <= 0)
            continue;
        QAction* A = this->*Row.Field;
        // Only rows flagged mfHidden depend on visibility; others get their caption even while
        // invisible. For MenuLanguage this means CreateLanguageItems must have shown it first, or
        // its caption waits for the next call.
        if (!(Row.Flags & mfHidden) || A->isVisible())
            A->setText(LangText(Row.Text) + ShortcutsColumn(A));
    }
    // The bookmark slots were skipped above because their Text is 0, so their captions are renewed
    // separately here.
    UpdateBookmarkMenus();
    // The buttons have texts of their own, 100 to 105, and do not reuse the menu's: tbPlay takes
    // 100 where MenuPlay takes 1.
    const std::pair<QToolButton*, int> Buttons[] = {{tbPlay, 100},    {tbPause, 101},
                                                    {tbStop, 102},    {tbLoadFilm, 103},
                                                    {tbLoadText, 104}, {tbFullScreen, 105}};
    for (const auto& [Button, Text] : Buttons)
        Button->setText(StripAccelerators(LangText(Text)));
    TranslateSubtitleEditor();
}

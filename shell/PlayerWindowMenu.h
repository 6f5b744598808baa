#pragma once
// The popup menu of the main window as one table: one row per item, submenu and separator,
// in display order. A row names its item (the QAction's objectName, which the remote
// action table refers to), the language text of its caption, its shortcut and the
// command it runs.
#include <QKeyCombination>
#include <QList>
#include <QString>

#include <span>

class QAction;
class QMenu;
class QObject;
class TPlayerForm;

enum class TMenuRowKind {
    Item,       // a command
    SubMenu,    // opens a submenu; the rows up to its EndSubMenu are its items
    EndSubMenu,
    Separator,
};

enum TMenuRowFlag : unsigned {
    mfCheckable = 1,  // shows a check mark (set by UpdateMenuItems)
    mfHidden = 2,     // starts invisible; its caption is set only while it is visible
};

struct TMenuRow {
    TMenuRowKind Kind;
    const char* Name;          // object name; nullptr for an unnamed separator
    int Text;                  // language text of the caption; 0: captioned elsewhere
    QKeyCombination Shortcut;  // NoMenuShortcut: none
    void (TPlayerForm::*Handler)();  // the command, or nullptr
    // Commands that need to know which item ran them (the bookmark slots).
    void (TPlayerForm::*SenderHandler)(QObject* Sender);
    QAction* TPlayerForm::*Field;  // the window's field that holds the item, or nullptr
    int Image;                     // menu image number, -1: none
    unsigned Flags;                // TMenuRowFlag
    // A second key for the command, for a Shortcut that desktops keep for themselves
    // (Ctrl+Alt+arrows switch workspaces on most of them); NoMenuShortcut: none. The
    // menu shows both.
    QKeyCombination Second;
};

inline constexpr QKeyCombination NoMenuShortcut{Qt::Key(0)};

// The whole menu, in display order.
std::span<const TMenuRow> MenuRows();

// The row of the item or submenu named Name, or nullptr.
const TMenuRow* FindMenuRow(const char* Name);

// Action is a command (no submenu or separator) one of whose keys is Key.
bool HasMenuShortcut(const QAction* Action, QKeyCombination Key);

// The menu's shortcut column for an item with more than one key: a tab and the keys'
// names in the interface's language, "\tCtrl+Alt+Right, ]"; empty for fewer keys, whose
// one key the menu shows itself. Appended to the item's caption.
QString ShortcutsColumn(const QAction* Action);

// Every action of Menu and its submenus, depth first, in display order.
void CollectMenuActions(const QMenu* Menu, QList<QAction*>& Out);

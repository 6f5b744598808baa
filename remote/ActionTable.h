#pragma once
// The remote action table: the 57 player actions a remote-control button can be bound to,
// in the order the assignment dialog offers them. An action's code is also the number of
// its name among the language texts (settings/Languages.h).
//
// Repeatable: an auto-repeat event of a held button runs the action only when set.
// Times: how often one accepted button event runs the action.
// MenuItem: the object name of the popup-menu item the main window clicks for the code
// (only when that item is enabled); code 0 is "PlayPause", the frame's PlayPause called
// directly.
#include <cstddef>
#include <span>

struct TRemoteAction {
    int Code;
    bool Repeatable;
    int Times;
    const char* MenuItem;
};

// Number of entries of the table (57).
inline constexpr std::size_t RemoteActionCount = 57;

// The whole table in table order.
std::span<const TRemoteAction> RemoteActions();

// The entry for Code, or nullptr when Code is not in the table.
const TRemoteAction* FindRemoteAction(int Code);

// Code is one of the table's codes.
bool IsRemoteAction(int Code);

// The table's flags for Code; false and 0 for a code not in the table.
bool IsRepeatableAction(int Code);
int ActionTimes(int Code);

// The menu item's object name for Code ("PlayPause" for 0), or nullptr when Code is not in
// the table.
const char* ActionMenuItem(int Code);

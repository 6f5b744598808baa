/*
 * Holds the fixed table of remote actions and answers lookups by code. The lookups share
 * FindRemoteAction, so a code missing from the table gets a harmless answer (nullptr, false or 0)
 * instead of an error. The data is constant and needs no setup before the first call.
 */
#include "remote/ActionTable.h"

#include <array>

namespace {

// Row order is what the assignment dialog shows, so codes are neither sorted nor contiguous. Codes
// must stay unique, since a search stops at the first match. RemoteActionCount has to change with
// the rows: too many rows do not compile, while too few leave zeroed entries at the end, with code
// 0 and a null MenuItem. Times multiplies per event: three accepted events of code 20 run it 3 * 4
// = 12 times.
constexpr std::array<TRemoteAction, RemoteActionCount> Table{{
    {1, false, 1, "MenuPlay"},
    {2, false, 1, "MenuPause"},
    {3, false, 1, "MenuStop"},
    {0, false, 1, "PlayPause"},
    {4, false, 1, "MenuZaladujfilm"},
    {5, false, 1, "MenuZaladujTekst"},
    {6, false, 1, "MenuFullScreen"},
    {1131, false, 1, "SubMenuLadujUstawienie1"},
    {1132, false, 1, "SubMenuLadujUstawienie2"},
    {1133, false, 1, "SubMenuLadujUstawienie3"},
    {1134, false, 1, "SubMenuLadujUstawienie4"},
    {1135, false, 1, "SubMenuLadujUstawienie5"},
    {1136, false, 1, "SubMenuLadujUstawienie6"},
    {1137, false, 1, "SubMenuLadujUstawienie7"},
    {1138, false, 1, "SubMenuLadujUstawienie8"},
    {1139, false, 1, "SubMenuLadujUstawienie9"},
    {1140, false, 1, "SubMenuLadujUstawienie10"},
    {1141, false, 1, "SubMenuUstawienie1"},
    {1142, false, 1, "SubMenuUstawienie2"},
    {1143, false, 1, "SubMenuUstawienie3"},
    {1144, false, 1, "SubMenuUstawienie4"},
    {1145, false, 1, "SubMenuUstawienie5"},
    {1146, false, 1, "SubMenuUstawienie6"},
    {1147, false, 1, "SubMenuUstawienie7"},
    {1148, false, 1, "SubMenuUstawienie8"},
    {1149, false, 1, "SubMenuUstawienie9"},
    {1150, false, 1, "SubMenuUstawienie10"},
    {20, true, 4, "MenuLauder"},
    {21, true, 4, "MenuNoLaud"},
    {23, false, 1, "MenuDopasujDoEkranu"},
    {24, false, 1, "MenuZoom1To1"},
    {25, false, 1, "MenuZoom1To1Plus"},
    {26, false, 1, "MenuZoom4To3"},
    {27, false, 1, "MenuZoom4To3Plus"},
    {28, false, 1, "MenuZoom16To9"},
    {29, false, 1, "MenuZoom16To9Plus"},
    {30, false, 1, "MenuPowiekszenie75"},
    {31, false, 1, "MenuPowiekszenie90"},
    {32, false, 1, "MenuPowiekszenie100"},
    {33, false, 1, "MenuPowiekszenie110"},
    {34, false, 1, "MenuPowiekszenie125"},
    {41, true, 1, "Zwikszszerokoobrazu1"},
    {42, true, 1, "Zmniejszszerokoobrazu1"},
    {44, true, 1, "Zwikszwysokoobrazu1"},
    {45, true, 1, "Zmniejszwysokoobrazu1"},
    {51, true, 1, "MenuMniejszaSzybkosc"},
    {52, true, 1, "MenuNormalnaszybkosc"},
    {53, true, 1, "MenuWiekszaSzybkosc"},
    {60, true, 1, "MenuPrzewinWstecz"},
    {61, true, 1, "MenuPrzewindoprzodu"},
    {62, false, 1, "MenuOdswiezpozycje"},
    {71, true, 1, "Wikszaczcionka1"},
    {72, true, 1, "Mniejszaczcionka1"},
    {74, false, 1, "MenuEdytujtekst"},
    {75, false, 1, "MenuCzyscTekst"},
    {76, false, 1, "MenuNaprawPlikAvi"},
    {77, false, 1, "MenuAbout"},
}};

} // namespace

// The span views static data, so it stays valid for the whole run.
std::span<const TRemoteAction> RemoteActions() {
    return Table;
}

const TRemoteAction* FindRemoteAction(int Code) {
    // Iterates by reference because the address returned must be that of the table's entry, not of
    // a loop copy.
    for (const TRemoteAction& a : Table)
        if (a.Code == Code)
            return &a;
    return nullptr;
}

// Compares the pointer and not the code, as 0 is a valid code.
bool IsRemoteAction(int Code) {
    return FindRemoteAction(Code) != nullptr;
}

bool IsRepeatableAction(int Code) {
    const TRemoteAction* a = FindRemoteAction(Code);
    return a && a->Repeatable;
}

// The 0 for an unknown code makes a loop over the result run nothing: 20 gives 4, 22 gives 0.
int ActionTimes(int Code) {
    const TRemoteAction* a = FindRemoteAction(Code);
    return a ? a->Times : 0;
}

const char* ActionMenuItem(int Code) {
    const TRemoteAction* a = FindRemoteAction(Code);
    return a ? a->MenuItem : nullptr;
}

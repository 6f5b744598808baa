#pragma once
// Associating the player with movie files on the freedesktop desktop: a desktop entry in
// $XDG_DATA_HOME/applications (default ~/.local/share/applications) named after the
// class (ProgID + ".desktop") and, in $XDG_CONFIG_HOME/mimeapps.list (default
// ~/.config/mimeapps.list), that entry as the default application of the MIME types of
// the extensions. The previous default of each type is kept once in the registry store
// (integration/Registry.h) as "Old Value" of the extension's key
// HKEY_CLASSES_ROOT\.ext. UI thread only.
#include <QString>
#include <QStringList>

struct TRegisterAssociationData {
    QString ProgID;      // class name, also the desktop entry's file name
    QString Description; // the entry's Name; ProgID when empty
    QString Parameters;  // appended to the program in Exec, e.g. "/AutoText %f"
    QString ExePath;     // full path of the program
    QString Extensions;  // comma-separated, without dots: "avi,mpg,mpeg,asf,mov"
    QString Verbs;       // comma-separated; "Open" when empty (the entry's Exec)
};

// The MIME types of one extension (without the dot, any case), in the order they are
// written; empty for an extension this program does not know.
QStringList MimeTypesOfExtension(const QString& Extension);

// Quotes one argument of an Exec line as freedesktop desktop entries require (double
// quotes around an argument with reserved characters, \ before " ` $ \ inside them,
// % doubled). The result still needs the string-value escaping of EscapeDesktopValue.
QString QuoteExecArgument(const QString& Argument);
// Escapes a desktop-file string value (\ as \\, line breaks as \n, tab as \t).
QString EscapeDesktopValue(const QString& Value);

// Paths used; read from the environment at every call.
QString DesktopEntryPath(const QString& ProgID); // $XDG_DATA_HOME/applications/ProgID.desktop
QString MimeAppsListPath();                      // $XDG_CONFIG_HOME/mimeapps.list

// Writes the desktop entry (replacing any earlier one) and makes it the default for the
// MIME types of every extension, keeping each type's earlier default once as "Old
// Value". Refreshes the desktop database when update-desktop-database is installed (its
// failure is ignored). True when the entry and the defaults were written; the menu
// command ignores the result.
bool RegisterAssociation(const TRegisterAssociationData& Record);

// The record the menu command uses, with ExePath the given program (the running program
// when empty).
TRegisterAssociationData PlayerAssociationData(const QString& ExePath = QString());

// The menu command "Skojarz z plikami filmowymi": RegisterAssociation with
// PlayerAssociationData(). Nothing is shown to the user.
void MenuOptionsRegisterExtentionsClick();

#pragma once
// Language texts: every caption and message is fetched by number. The built-in table is
// Polish; the language file beside the program can replace each text.
//
// Thread safety: all functions may be called from any thread (one mutex guards the
// current language); the UI thread is the one that changes the language.
//
// Language file: "zorvi-film-player.lng", looked up beside the program
// (QCoreApplication::applicationDirPath()), then in "<dir>/zorvi-film-player/" for each
// dir of $XDG_DATA_DIRS (default "/usr/local/share:/usr/share"). It is an INI file read
// with the rules of settings/IniFile.h: section "Zorvi Film Player language file" with
// "Language01", "Language02"... naming the languages; one section per language with keys
// "%.3d" of the text number ("001", "1023").
//
// Format patterns: a text whose built-in form holds printf conversions (563 "... nr %d
// (%d, %d)") takes a translation only when the translation's conversions are the same,
// in the same order; otherwise the built-in text stays. Fill patterns with FormatPattern
// or LangFormat below, never with a C printf on a language text.
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <type_traits>

namespace SafeRead {
struct TResult;
}

// Makes Name the current language and returns it.
QString SetLanguage(const QString& Name);
// The current language's text for Number, else the built-in one, else an empty string.
QString LangText(int Number);
// The locale of the current language (text 3400, "pl_PL" built in): month names and
// the like follow the interface, not the system.
QLocale InterfaceLocale();
// The language names of the language file in file order, separated by "\r".
QString GetLanguages();
// Frees the text table (program end).
void FreeLanguages();

// The language file in use: the one set by SetLanguageFileName, else the first file
// found by the lookup above, else the path beside the program (which then does not exist).
QString LanguageFileName();
// Why the language file could not be read the last time it was looked at ("Not a regular
// file", "File larger than 16 MB", an errno text); empty when it was read or does not
// exist. The built-in texts apply then.
QString LanguageFileError();
// Why a file could not be read or written, in the current language, for messages that
// name the file: "not a regular file" (a FIFO, a device, a folder), "larger than N MB",
// or the system's own text for the error number.
QString LangReadFailure(const SafeRead::TResult& Result);
// The same for a failed write: Error is the errno; EINVAL is the refusal of a FIFO or a
// device.
QString LangWriteFailure(int Error);
// Points the language functions at another file (tests, or a file given by the user);
// an empty Path returns to the lookup. Forgets the current language and its texts, so the
// next SetLanguage loads afresh.
void SetLanguageFileName(const QString& Path);

// The numbers of the built-in table, in table order (231 entries).
const QList<int>& BuiltInTextNumbers();
// Number is one of the built-in table's numbers.
bool IsBuiltInText(int Number);
// The built-in Polish text for Number; empty when Number is not in the table.
QString BuiltInText(int Number);

// The printf conversions of Pattern, in order, each as written ("%d", "%.2d", "%5.1f",
// "%s"); "%%" is not a conversion. Used to check translated patterns.
QStringList PatternConversions(const QString& Pattern);

// Fills a printf-style Pattern with Args, safely for any pattern and any arguments:
// supports flags "-+ 0#", width, precision ("*" takes an int argument), length
// modifiers (ignored) and the conversions d i u x X o c s f F e E g G %. Each argument is
// converted to what its conversion needs (a number for %d, text for %s); a missing
// argument counts as 0 or empty, surplus arguments are ignored, and text that is not a
// valid conversion is copied as it stands. %.2d pads with zeros to two digits as printf.
QString FormatPatternList(const QString& Pattern, const QVariantList& Args);

namespace LanguagesDetail {
// Text-like arguments (string literals, QString, QByteArray) become QString; the rest keep
// their type.
template <typename T> QVariant ToArg(const T& Value) {
    if constexpr (std::is_convertible_v<const T&, QString>)
        return QVariant(QString(Value));
    else
        return QVariant::fromValue(Value);
}
} // namespace LanguagesDetail

template <typename... TArgs> QString FormatPattern(const QString& Pattern, const TArgs&... Args) {
    return FormatPatternList(Pattern, QVariantList{LanguagesDetail::ToArg(Args)...});
}

// FormatPattern(LangText(Number), Args...).
template <typename... TArgs> QString LangFormat(int Number, const TArgs&... Args) {
    return FormatPatternList(LangText(Number), QVariantList{LanguagesDetail::ToArg(Args)...});
}

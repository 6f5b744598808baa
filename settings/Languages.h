#pragma once
// Language texts: every caption and message is fetched by number. The built-in table is
// Polish; the language file beside the program can replace each text.
#include <QString>

// Makes Name the current language and returns it.
QString SetLanguage(const QString& Name);
// The current language's text for Number, else the built-in one, else an empty string.
QString LangText(int Number);
// The language names of the language file in file order, separated by "\r".
QString GetLanguages();
// Frees the text table (program end).
void FreeLanguages();

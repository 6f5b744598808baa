#pragma once
#include <QStringList>

class TFilmCaptionList;

// Loads File into List for a command; an error message when it cannot: no file, a form
// that is not read, no subtitle, or (ToRewrite) lines the reader did not understand.
QString LoadSubtitlesForTool(TFilmCaptionList& List, const QString& File, bool Sort, double Fps, bool ToRewrite);

// zorvi-subtitles sync FILM SUBTITLES [OUTFILE]; Args[0] is "sync". The exit code.
int SyncCommand(const QStringList& Args);

// Why the output Output must not be written (an input of the command, or an existing file
// that is not a subtitle file), as the tool says it; empty when it may.
QString OutputRefusalText(const QString& Output, const QStringList& Inputs, const QString& OwnFile);

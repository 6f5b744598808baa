#pragma once
#include <QStringList>

// zorvi-subtitles sync FILM SUBTITLES [OUTFILE]; Args[0] is "sync". The exit code.
int SyncCommand(const QStringList& Args);

// Why the output Output must not be written (an input of the command, or an existing file
// that is not a subtitle file), as the tool says it; empty when it may.
QString OutputRefusalText(const QString& Output, const QStringList& Inputs, const QString& OwnFile);

#pragma once
#include <QStringList>

// zorvi-subtitles sync FILM SUBTITLES [OUTFILE]; Args[0] is "sync". The exit code.
int SyncCommand(const QStringList& Args);

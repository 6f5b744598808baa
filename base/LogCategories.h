#pragma once
// One logging category per subsystem. Debug messages are off by default and are switched
// on with QT_LOGGING_RULES, for instance QT_LOGGING_RULES="zorvi.playback.debug=true" or
// "zorvi.*.debug=true"; warnings and errors are always written.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)   // zorvi.playback: the frame and the engine
Q_DECLARE_LOGGING_CATEGORY(lcSubtitles)  // zorvi.subtitles: subtitle files, regions, overlay
Q_DECLARE_LOGGING_CATEGORY(lcAviRepair)  // zorvi.avirepair: the AVI scanner and repair
Q_DECLARE_LOGGING_CATEGORY(lcRemote)     // zorvi.remote: the remote-control client
Q_DECLARE_LOGGING_CATEGORY(lcSettings)   // zorvi.settings: the settings and language files
Q_DECLARE_LOGGING_CATEGORY(lcShell)      // zorvi.shell: the main window and the program

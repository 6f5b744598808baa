#include "base/LogCategories.h"

// QtInfoMsg: info, warnings and errors are written, debug only when a rule enables it.
Q_LOGGING_CATEGORY(lcPlayback, "zorvi.playback", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSubtitles, "zorvi.subtitles", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAviRepair, "zorvi.avirepair", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRemote, "zorvi.remote", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "zorvi.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcShell, "zorvi.shell", QtInfoMsg)

#pragma once
// The repair's logging category "zorvi.avirepair": trace points of the engine and
// libavcodec's own messages. Off by default; QT_LOGGING_RULES="zorvi.avirepair.debug=true"
// switches it on.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAviRepair)

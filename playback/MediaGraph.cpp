/*
 * Formats a result code as eight zero-padded hex digits after 0x.
 */
#include "playback/MediaGraph.h"

QString ResultText(THResult Hr) {
    return QStringLiteral("0x%1").arg(static_cast<uint32_t>(Hr), 8, 16, QLatin1Char('0'));
}

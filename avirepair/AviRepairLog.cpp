/*
 * Defines the logging category that the repair code shares.
 */
#include "avirepair/AviRepairLog.h"

Q_LOGGING_CATEGORY(lcAviRepair, "zorvi.avirepair", QtInfoMsg)

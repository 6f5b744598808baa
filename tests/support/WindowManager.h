#pragma once
// What the window-manager test entry (WindowManagerTestMain.cpp) set up: the test runs on
// a display of its own, managed by Openbox, unless starting them failed.
#include <QString>

namespace TestUtil {
// Openbox manages the test's display.
bool WindowManagerRunning();
// Why it does not, for a skipped test's message.
QString WindowManagerProblem();
} // namespace TestUtil

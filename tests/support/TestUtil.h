#pragma once
// Small helpers shared by the tests: temporary folders, generated media, waiting.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace TestUtil {

// Reads or writes a whole file as bytes; ReadFile gives an empty array for a missing file.
QByteArray ReadFile(const QString& Path);
bool WriteFile(const QString& Path, const QByteArray& Data);

// Runs a program to its end (30 s at most) and gives its exit code, -1 when it could
// not start or did not finish.
int RunProgram(const QString& Program, const QStringList& Arguments, QByteArray* Output = nullptr);

// Generates a clip with ffmpeg into Path: testsrc2 video (MPEG-4 in AVI unless the
// extension says otherwise) of the given length in seconds, with a sine tone when Audio
// is set. The clip is cached by file name under the build folder so that many tests can
// share one; the returned path is the cached copy unless Path is absolute.
QString MakeClip(const QString& Name, double Seconds = 2.0, bool Audio = true,
                 int Width = 320, int Height = 240, int Fps = 25);

// Processes Qt events until Done() is true or TimeoutMs passed; gives Done().
bool WaitFor(const std::function<bool()>& Done, int TimeoutMs = 5000);

} // namespace TestUtil

#pragma once
// Files the robustness tests damage and save: a small AVI made in code, and its layout.
#include <QByteArray>
#include <QString>

namespace RobustFiles {

// An interleaved AVI with one video and one sound stream: Pairs video and sound chunks in
// the film data, then (when OldIndex) an idx1 of every chunk and a JUNK chunk behind it.
// DamagedPair >= 0 makes that pair's sound chunk 3 bytes longer than its data, so the
// repair drops it and writes a new index; the file's film data always ends where its
// list says.
QByteArray MakeAvi(int Pairs, bool OldIndex, int DamagedPair = -1);
// Position just behind the film data (where the repair writes the index).
qint64 MoviEnd(const QByteArray& Avi);

} // namespace RobustFiles

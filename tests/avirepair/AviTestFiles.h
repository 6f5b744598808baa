#pragma once
// Generated AVI clips for the repair tests, a small reader of their layout (film-data
// chunks and index) and ways to damage them in code.
#include "avirepair/AviFix.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace AviTest {

struct TChunk {
    qint64 Pos = 0;      // chunk header position
    QByteArray Id;       // four characters
    quint32 Size = 0;    // size field
};

struct TRecord {
    QByteArray Id;
    quint32 Flags = 0, Offset = 0, Length = 0;
    bool operator==(const TRecord&) const = default;
};

struct TLayout {
    qint64 MoviPos = -1;  // position of the "movi" characters
    qint64 MoviEnd = -1;  // MoviPos + the list's size field
    qint64 AvihFlagsPos = -1;
    qint64 StrfPos = -1;  // first video stream's strf data
    qint64 TotalFramesPos = -1;     // avih TotalFrames
    std::vector<qint64> StrhPos;    // each stream's strh data, in stream order
    std::vector<TChunk> Chunks;      // film-data chunks in file order
    std::vector<TRecord> Idx1;       // the idx1 behind the film data, if any
};

// Reads the layout of an AVI file as ffmpeg writes it.
TLayout Parse(const QByteArray& File);

// A clip made by ffmpeg (cached): 2 s, 160x120, 25 fps, GOP 12, with MP3 or PCM sound.
// Codec "mpeg4" or "msmpeg4".
QString Clip(const QString& Codec = QStringLiteral("mpeg4"), bool Audio = true);

// Copies Source into Folder under Name and gives the path.
QString CopyTo(const QString& Source, const QString& Folder, const QString& Name);

void PutLe32(QByteArray& File, qint64 At, quint32 Value);
quint32 Le32(const QByteArray& File, qint64 At);

// The idx1 records expected for the chunks kept (in order), with the given flags.
std::vector<TRecord> Records(const TLayout& L, const std::vector<int>& Kept,
                             const std::vector<quint32>& Flags);

// What one repair did, with the engine's questions answered from the arguments.
struct TRun {
    bool Result = false;
    QStringList Log;
    QStringList Questions;  // caption + "|" + text
    int OptionsAsked = 0;
    std::vector<TIndexEntry> Entries;
};
TRun Repair(const QString& Path, const TAviFixOptions& Options, bool AnswerYes = false);

// What ffprobe reports as errors while reading every packet of the file; empty when it
// read the file cleanly.
QString ProbeErrors(const QString& Path);

QByteArray Sha256(const QString& Path);

// The packets ffprobe reads of each stream, in stream order.
std::vector<int> ProbePackets(const QString& Path);
// What ffmpeg shows at Seconds (seeking there), as the SHA-256 of the decoded picture.
QByteArray PictureAt(const QString& Path, double Seconds);

// Repairs Path in this process and kills it (SIGKILL) once the repair has begun writing
// the new index (the first records are on disk, the journal beside the film). For a
// child process only.
void RepairUntilWritingIndex(const QString& Path);
// RepairUntilWritingIndex in a child process; the child's wait status.
int KillRepairWhileWritingIndex(const QString& Path);

// How Relay lays the film data out again.
enum class TRelay {
    AsMade,  // as ffmpeg wrote it
    Junk,    // every chunk starts at a 2 KiB boundary, the gaps filled by JUNK chunks
             // (as capture programs pad them)
    Rec,     // each video chunk with the sound chunks behind it in a LIST 'rec '
};
// The AVI file File (as ffmpeg writes it) with its film data laid out again; its idx1
// names the same chunks, with the same flags, at their new places.
QByteArray Relay(const QByteArray& File, TRelay How);

// The AVI file File (as ffmpeg writes it) as an OpenDML film whose RIFF parts hold at
// most PartLimit bytes of film data each (the format allows parts of any size): a first
// part "AVI " with the headers (a super index "indx" with room for 32 entries in every
// stream's header list, the total frame count in "dmlh"), its film data and an idx1 for
// it alone, then parts "AVIX". Every part's film data ends with one standard index
// "ix##" per stream. Empty when File's idx1 does not name all its chunks.
QByteArray OpenDml(const QByteArray& File, qint64 PartLimit);

// The RIFF parts of an OpenDML file: where each begins and its type.
struct TPart {
    qint64 Pos = 0;
    QByteArray Type;
    quint32 Size = 0;
    std::vector<TChunk> Chunks;  // its film data, ix## chunks included
};
std::vector<TPart> Parts(const QByteArray& File);

// A film made by ffmpeg with the given options after the inputs (cached under Name):
// testsrc2 of Size at Fps for Seconds and, unless Audio is empty, a sine tone encoded
// with the options Audio. Extra inputs (for example a second tone) come from Inputs.
QString Film(const QString& Name, const QStringList& Video, const QStringList& Audio,
             double Seconds = 2, const QString& Size = QStringLiteral("160x120"), int Fps = 25,
             const QStringList& Inputs = {});

// The durations ffprobe gives the file's streams (seconds, in stream order; for PCM
// sound, which ffprobe gives none, the samples its header counts).
std::vector<double> ProbeStreamDurations(const QString& Path);

} // namespace AviTest

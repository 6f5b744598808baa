#pragma once
// The entries the AVI repair collects for the new "idx1" index, and the plain-text
// report "AviFixInfo.Txt" that shows the file's headers and every collected entry.
// No GUI; used on the thread that runs the repair.
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <stdexcept>
#include <vector>

class TAviFix;

// A file that cannot be opened or created, with the system's message (what()).
class EAviFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One collected chunk of the film data, fields in this order. When written to the file
// each entry becomes the 16-byte record ChunkId, Flags, Offset, Length (little-endian);
// FilePos serves only the repair's bookkeeping (64-bit: OpenDML films run past 4 GiB).
struct TIndexEntry {
    char ChunkId[4] = {0, 0, 0, 0}; // as stored in the file, e.g. "00dc"
    quint32 Length = 0;             // the chunk's size field, 0 when the repair cleared it
    qint32 Offset = 0;              // chunk start minus the position of the "movi" characters
                                    // of its RIFF part (read as unsigned in later parts)
    qint64 FilePos = 0;             // absolute position of the chunk header
    quint32 Flags = 0;              // 16 (AVIIF_KEYFRAME) or 0
};

// The collected entries in insertion (file) order, numbered from 0.
class TIndexList {
public:
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    // The entry at I, or nullptr when I is outside 0..Count()-1.
    const TIndexEntry* Items(int I) const;
    TIndexEntry* Items(int I);
    // Stores a copy at the end and gives its number.
    int Add(const TIndexEntry& Entry);
    // Removes the entry at I; false when I is out of range.
    bool Delete(int I);

private:
    std::vector<TIndexEntry> FItems;
};

// The report file on Path, bound to one engine whose header values and index list it
// reads. Lines end with CR LF; texts are written as UTF-8. The report is put together in
// memory (about 60 bytes per index entry) and replaces what lies at Path by the shared
// atomic write: a symbolic link there is replaced, not followed; a FIFO, device or folder
// is refused.
class TAviInfoFileStream {
public:
    TAviInfoFileStream(const QString& Path, TAviFix& AviFix);
    TAviInfoFileStream(const TAviInfoFileStream&) = delete;
    TAviInfoFileStream& operator=(const TAviInfoFileStream&) = delete;

    // Adds Text's bytes and, unless NoLineEnd, CR LF.
    bool WriteLine(const QByteArray& Text, bool NoLineEnd = false);
    // Formats Format (C printf rules; the report's hex numbers use "%.8X") and adds it
    // with a line end.
    bool WriteFmt(const char* Format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the whole report. Calls the engine's OnStage once and OnProgress every 1000
    // entries; an abort ends the report without its closing line. Throws EAviFileError
    // with the file and the system's reason when the file cannot be written.
    bool WriteReport();

private:
    void Commit();
    QString FPath;
    QByteArray FText;
    TAviFix& FAviFix;
};

#pragma once
// The program's INI profile files (settings, language file, registry store).
//
// Reading:
//  - section and key names match without regard to case; the first section and the first
//    key of a name count when a file repeats them;
//  - a value is read with surrounding blanks removed; a value enclosed in matching single
//    or double quotes loses them; a value is cut to 2047 characters (MaxValueLength);
//  - lines beginning with ";" or "#" are comments; lines without "=" are ignored.
// Writing:
//  - one write updates one key in place, or appends it after the last key of its section;
//    a missing section is appended at the end; a missing file is created; every other
//    line (unknown keys, comments, their order, the line ends) stays as it was;
//  - CR and LF are removed from section names, key names and values, so a value can never
//    start another line, key or section;
//  - the file is replaced atomically (temporary file in the same folder, write, fsync,
//    rename, fsync of the folder): a failed write (full disk, read-only folder or file)
//    leaves the old file whole and is reported as false.
// Encoding: bytes that are valid UTF-8 (with or without BOM) are UTF-8, anything else is
// Windows-1250. A file is written back in the encoding it was read in (a BOM is kept);
// a Windows-1250 file that receives a character 1250 cannot hold is written as UTF-8.
// Every line keeps its own line end; new lines take the file's first line end ("\n" in a
// new file). New files are UTF-8 without BOM. Unchanged content is written back byte for
// byte: ToBytes(FromBytes(X)) == X for any X.
//
// A TIniFile bound to a file re-reads it when it changed on disk (size, time or inode), so
// another writer's keys are never lost by a write. A TIniFile made by FromBytes lives in
// memory only; its writes always succeed.
//
// The file is read through base/SafeRead.h: a FIFO, a device or a file above 16 MB is
// not read (ReadResult says why); it reads as empty and every write to it fails, so the
// file stays as it is.
//
// Lookups go through a hash of the section and key names, so reading or writing every key
// of a file takes time in proportion to its size.
//
// Batching: between BeginUpdate and EndUpdate, writes change the memory only and EndUpdate
// writes the file once (its result tells whether that write worked).
//
// Not thread safe: one object per thread.
#include "base/SafeRead.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TIniFile {
public:
    static constexpr int MaxValueLength = 2047;

    // Bound to FileName (which need not exist yet). The file is read on first use.
    explicit TIniFile(const QString& FileName);
    // An in-memory file parsed from Bytes.
    static TIniFile FromBytes(const QByteArray& Bytes);

    const QString& FileName() const { return FFileName; }
    // The content as it would be written now.
    QByteArray ToBytes() const;

    // Reading. Default is returned when the section or key is missing.
    QString ReadString(const QString& Section, const QString& Key,
                       const QString& Default = QString()) const;
    // As ReadString, without the 2047-character cut (for values this program wrote whole).
    QString ReadLongString(const QString& Section, const QString& Key,
                           const QString& Default = QString()) const;
    // Decimal, or hexadecimal with "0x" or "$" (optionally signed), 32-bit; Default when
    // missing or unparseable.
    int ReadInteger(const QString& Section, const QString& Key, int Default) const;
    // Read as an integer: any non-zero number is true; Default when missing/unparseable.
    bool ReadBool(const QString& Section, const QString& Key, bool Default) const;
    // Decimal point "." or ",", exponent allowed; Default when missing or unparseable.
    double ReadFloat(const QString& Section, const QString& Key, double Default) const;
    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Key) const;
    // Section names in file order (first spelling of each).
    QStringList ReadSections() const;
    // Key names of Section in file order.
    QStringList ReadSection(const QString& Section) const;
    // Every key of Section with its value (as ReadString gives it), in file order, the
    // first of each name only; one pass, for sections of thousands of keys.
    QList<std::pair<QString, QString>> ReadSectionValues(const QString& Section) const;

    // Writing; false when the file could not be written (the old file is then intact and
    // the object shows the file's content again).
    bool WriteString(const QString& Section, const QString& Key, const QString& Value);
    // Decimal.
    bool WriteInteger(const QString& Section, const QString& Key, int Value);
    // "1" or "0".
    bool WriteBool(const QString& Section, const QString& Key, bool Value);
    // Shortest general form with up to 15 significant digits, with the decimal separator
    // of the default QLocale.
    bool WriteFloat(const QString& Section, const QString& Key, double Value);
    // Sets every (key, value) of Values in Section in one pass, in their order: existing
    // keys are updated in place, the others appended after the section's last key, as a
    // WriteString of each would. For sections of thousands of keys.
    bool WriteSectionValues(const QString& Section,
                            const QList<std::pair<QString, QString>>& Values);
    // Removes the key's line; true when it is gone afterwards.
    bool DeleteKey(const QString& Section, const QString& Key);
    // Removes the section with its lines; true when it is gone afterwards.
    bool EraseSection(const QString& Section);

    // How the last read of the file went: Ok also for a file that does not exist.
    SafeRead::TResult ReadResult() const;

    void BeginUpdate();
    // Ends a batch; writes the file when the batch changed it. True when nothing needed
    // writing or the write worked.
    bool EndUpdate();

    // The text forms used by the typed reads and writes.
    static bool ParseInteger(const QString& Text, int& Value);
    static bool ParseFloat(const QString& Text, double& Value);
    static QString FloatToText(double Value);

    // Encoding helpers (also used for language and subtitle files).
    static bool IsValidUtf8(const QByteArray& Bytes);
    // UTF-8 (a BOM is dropped) when valid, else Windows-1250.
    static QString DecodeText(const QByteArray& Bytes, bool* WasUtf8 = nullptr);
    static QString DecodeWindows1250(const QByteArray& Bytes);
    // Characters that Windows-1250 cannot hold make Ok false and become "?".
    static QByteArray EncodeWindows1250(const QString& Text, bool* Ok = nullptr);
    // Replaces Path with Data atomically; false (old file untouched) on any failure,
    // including a read-only existing file.
    static bool WriteFileAtomic(const QString& Path, const QByteArray& Data);

private:
    struct TLine {
        QString Text;    // the line without its line end
        QString End;     // its line end as found ("\r\n", "\n", "\r"; "" at the very end)
        QString Section; // for a section header: its name; else empty
        QString Key;     // for a key line: its trimmed name; else empty
        bool IsSection = false;
        bool IsKey = false;
    };

    TIniFile() = default;
    void Parse(const QByteArray& Bytes);
    void Refresh() const;
    bool Commit();
    int FindSection(const QString& Section) const;
    int FindKey(int SectionLine, const QString& Key) const;
    int SectionEnd(int SectionLine) const;
    static TLine MakeLine(const QString& Text, const QString& End = QString());
    // Inserts a new line at Index, ending the line before it when that had no line end.
    void InsertLine(int Index, const QString& Text);
    static QString RawValue(const QString& LineText, int MaxLength = MaxValueLength);
    void BuildIndex() const;
    void InvalidateIndex() { FIndexValid = false; }

    QString FFileName;
    // The parsed content; reads refresh it from disk, hence mutable.
    mutable QList<TLine> FLines;
    mutable bool FUtf8 = true;
    mutable bool FBom = false;
    mutable QString FLineEnd = QStringLiteral("\n"); // for new lines: the file's first
    // Disk identity of the content in FLines (see Refresh); FLoaded false: read again.
    mutable bool FLoaded = false;
    mutable qint64 FDiskSize = -1;
    mutable qint64 FDiskTimeNs = -1;
    mutable quint64 FDiskInode = 0;
    // The last read refused the file (not regular, too large, unreadable).
    mutable SafeRead::TResult FReadResult;
    // First line of each section, and of each key within a section block (by the block's
    // first line; made when the block is first searched), by case-folded name; rebuilt
    // after lines were inserted or removed.
    mutable QHash<QString, int> FSectionIndex;
    mutable QHash<int, QHash<QString, int>> FKeyIndex;
    mutable bool FIndexValid = false;
    int FUpdateDepth = 0;
    bool FDirty = false;
};

#pragma once
// The journal that keeps a film whole while a repair changes it in place. It is written
// beside the film before the first byte changes and names the file it belongs to (device,
// inode, size and modification time before the repair); it holds, for each range the
// repair changes, the bytes before and the bytes the repair writes, and is sealed with
// checksums over its header and its contents.
//
// A journal lies in a folder others may write to, so recovery trusts one only when it is
// a regular file (opened without following a link and without blocking), owned by the
// film's owner, who is also the user recovering or the user is root, and readable and
// writable by its owner only (0600). It is applied only when it is whole, names this very
// file, describes a change a repair makes (every byte a restore removes or writes lies
// in one of its ranges, and something changes) and every byte of the changed ranges
// still holds either its old or its new value (so nothing but the interrupted repair
// touched them). A journal that fails any of this is never applied.
//
// A repair that shortens the file cuts it last, after the new index and headers are on
// disk; the bytes cut off are journalled by their length and checksum only, so the
// journal (and the memory of the repair) is bounded by what the repair writes.
//
// Not thread-safe; the callers serialise per file with the repair lock (flock).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <sys/types.h>

#include <vector>

// What identifies a file and its state: device and inode, size and modification time.
struct TFileIdentity {
    quint64 Device = 0, Inode = 0;
    qint64 Size = -1;
    qint64 MtimeSec = 0, MtimeNsec = 0;

    // fstat of Fd; false (errno set) when it fails.
    bool Read(int Fd);
    bool SameFile(const TFileIdentity& O) const { return Device == O.Device && Inode == O.Inode; }
    bool SameState(const TFileIdentity& O) const {
        return SameFile(O) && Size == O.Size && MtimeSec == O.MtimeSec && MtimeNsec == O.MtimeNsec;
    }
};

// One range the repair changes: Old are the bytes there now (up to the old end of the
// file), New those it writes (up to the new end).
struct TJournalChange {
    qint64 Offset = 0;
    QByteArray Old, New;
};

namespace RepairJournal {

// The system calls behind ReadAt, WriteAt and the sync of the repaired file: the one
// place where a test makes one of them fail. The system's own unless replaced; set
// before a repair runs, never while one does.
struct TPositionedIo {
    ssize_t (*Pread)(int Fd, void* Buffer, size_t Size, off_t Position);
    ssize_t (*Pwrite)(int Fd, const void* Buffer, size_t Size, off_t Position);
    int (*Fsync)(int Fd);
};
TPositionedIo& PositionedIo();

// pread/pwrite to the end, retrying interrupted and partial transfers. Give the bytes
// transferred; fewer than asked means end of file or an error (errno).
qint64 ReadAt(int Fd, void* Buffer, qint64 Size, qint64 Position);
qint64 WriteAt(int Fd, const void* Buffer, qint64 Size, qint64 Position);

// The journal's path for FileName.
QString PathOf(const QString& FileName);

// The bytes a repair cuts off the end of its file, journalled by length and checksum.
struct TJournalCut {
    qint64 Length = 0;   // from the size after the repair to the size before
    QByteArray Seal;     // Seal() of those bytes
};

// The checksum of Length bytes of Fd from Position on, read in blocks; empty when they
// cannot be read.
QByteArray Seal(int Fd, qint64 Position, qint64 Length);

// Whether a journal the process writes for the open file Fd could be trusted by a later
// recovery: the process owns the file or is root (the journal is then given to the
// file's owner).
bool CanJournal(int Fd);

// Writes the journal of FileName durably (WriteFileAtomically: temporary file, fsync,
// rename, fsync of the folder), so that a journal under its own name is always whole;
// it belongs to the owner of Fd, the film, and has mode 0600 whatever lay at its path.
// False with Error set when that failed; the file must then stay as it is.
bool Write(int Fd, const QString& FileName, const TFileIdentity& Before, qint64 SizeAfter,
           const std::vector<TJournalChange>& Changes, const TJournalCut& Cut,
           QString& Error);

// The temporary files of journal writes of FileName in its folder now: what a process
// killed while writing the journal leaves (the film was not changed yet).
QStringList Temporaries(const QString& FileName);
// Removes those of processes that no longer run.
void RemoveStaleTemporaries(const QString& FileName);
// The film whose journal a temporary file named TemporaryName was written for (its path
// in the same folder as a bare name); empty for any other name.
QString FileOfTemporary(const QString& TemporaryName);

enum class TVerdict {
    None,         // no journal
    Own,          // this file's whole journal; the file holds a partly written repair
    Untouched,    // this file's whole journal, but the file was not changed yet
    NotWhole,     // not a whole journal of this program (damaged, forged, cut short)
    OtherFile,    // a whole journal of another file (device, inode or sizes differ)
    FileChanged,  // this file's journal, but the file was changed by something else since
    NotRegular,   // a FIFO, device, folder or symbolic link lies at the journal's path
    NotTrusted,   // owned by someone else than the file's owner and this user, or not 0600
    Inconsistent, // sealed, but what it would do is no repair's change of this file
    Complete,     // this file's journal; the repair had completed, only the journal is left
};

// Whether V lets Restore act (apply or remove the journal).
inline bool Applicable(TVerdict V) {
    return V == TVerdict::Own || V == TVerdict::Untouched || V == TVerdict::Complete;
}

// Examines the journal of FileName against the open file Fd without writing anything.
// The fixed-size header is checked before anything else of the journal is read.
TVerdict Inspect(int Fd, const QString& FileName);

// Applies the journal when Inspect gives Own (the file gets back its bytes, size and
// modification time) and removes it; with Untouched or Complete only removes it. False,
// leaving journal and file alone, for any other verdict or when a write failed.
bool Restore(int Fd, const QString& FileName);

// The journals in the folder of FileName, under other films' names, that name the open
// file Fd by device and inode: journals of its interrupted repairs written before it was
// renamed. Their paths.
QStringList UnderOtherNames(int Fd, const QString& FileName);

// Renames the journal of FileName aside (".rejected", numbered when taken) and gives the
// new path; empty when renaming failed.
QString SetAside(const QString& FileName);
// The same for the journal at JournalPath.
QString SetAsidePath(const QString& JournalPath);

// The repair is complete: the file's new contents are made durable before the journal
// that could undo them goes. When they cannot be (fsync fails), the journal stays, so
// the repair can still be undone, and the result is false with errno set.
bool Remove(int Fd, const QString& FileName);

} // namespace RepairJournal

#pragma once
// Ways to make file operations fail for the robustness tests: a forked child with a file
// size limit or a small private tmpfs, and a traced program killed at a chosen system
// call that changes a file.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/resource.h>

namespace Fault {

// Runs Body in a forked child and gives what it reported: an empty text means every check
// in the child held; otherwise the text says what failed. A child that dies or does not
// report gives a text saying so. Body runs with the parent's memory (objects made before
// the fork can be used) and leaves through _exit, so no destructors of the parent's run.
QString RunInChild(const std::function<QString()>& Body, int TimeoutMs = 60000);

// In a child: writes beyond Limit bytes of a file fail with EFBIG (SIGXFSZ ignored). The
// hard limit stays, so LiftFileSizeLimit can undo it.
void LimitFileSize(rlim_t Limit);
void LiftFileSizeLimit();

// Whether a private mount namespace with a tmpfs can be made here; Why says why not.
bool CanMountTmpfs(QString& Why);
// In a child: a private mount namespace and a tmpfs of Bytes on Folder.
bool MountPrivateTmpfs(const QString& Folder, qint64 Bytes, QString& Why);
// Fills the file system of Folder with the file Filler until about FreeBytes are left.
bool FillDisk(const QString& Filler, qint64 FreeBytes);

// One run of a program killed at a fault point: the FaultPoint-th system call (from 1)
// that changes a file (write to a file, pwrite, truncate, rename, unlink, fsync, open
// for writing), before it runs or after it returned.
struct TKillRun {
    bool Started = false;
    bool Killed = false;     // the fault point was reached and the program killed there
    int Points = 0;          // fault points met (all of them when it was not killed)
    QString Syscall;         // the system call at the fault point
    int ExitCode = -1;       // when it ended by itself
};
bool CanTrace(QString& Why);
TKillRun RunKilledAt(const QString& Program, const QStringList& Arguments, int FaultPoint,
                     bool AfterSyscall);

// The names in Folder (hidden ones too), sorted.
QStringList Entries(const QString& Folder);

// The contents of the file at Path; a missing file reads as "<missing>", so that it
// never equals contents.
QByteArray Read(const QString& Path);
// "sha256:<hex>" of Data, for messages.
QString Digest(const QByteArray& Data);

} // namespace Fault

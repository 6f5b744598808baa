#pragma once
// Replacing a file so that a crash, a kill or a full disk never leaves it half written:
// the new contents go to a temporary file in the same folder, which is flushed to disk
// (fsync) and renamed over the target; then the folder is flushed so that the rename
// itself is on disk. Until the rename the old file stays complete.
//
// Thread: any; nothing is shared but the file system.
#include <QByteArray>
#include <QString>
#include <QStringList>

// How WriteFileAtomically treats what it finds at the path.
struct TAtomicWriteOptions {
    // Permission bits of a file that does not exist yet (the umask applies).
    unsigned NewFileMode = 0666;
    // A symbolic link at the path is followed (the file it points to is replaced and the
    // link stays); false: the link itself is replaced by the new file.
    bool FollowSymlink = true;
    // The new file gets exactly NewFileMode (no umask) and the owner below, never the
    // owner and mode of a file found at the path (which may have been planted there).
    bool ExactMode = false;
    // With ExactMode, the owner and group the new file is given (-1: the process's own);
    // only a root process can give a file away.
    long Owner = -1, Group = -1;
};

// Writes Data to Path as above. A symbolic link is followed unless Options say otherwise. An existing file keeps its permission bits (and its owner
// and group where the process may set them). A file that is not a regular file, or that
// is read-only (no write bit at all, or not writable by this process), is left alone.
// Temporaries of earlier writes whose process no longer runs are removed first.
// Gives 0, or the errno of the step that failed (EACCES for a read-only target, EISDIR
// for a folder, EINVAL for another kind of file); the temporary file is then gone.
int WriteFileAtomically(const QString& Path, const QByteArray& Data, const TAtomicWriteOptions& Options = {});

// The same, with the failure as text naming the file and the system's reason; empty on
// success.
QString WriteFileAtomicallyError(const QString& Path, const QByteArray& Data);

// The temporary-file name prefix and suffix of a write to the file named FileName
// (".<FileName>." and ".tmp": "<prefix><pid>-<random><suffix>", hidden in the folder).
QString AtomicTemporaryPrefix(const QString& FileName);
inline constexpr const char* AtomicTemporarySuffix = ".tmp";

// Removes from Folder the files "<Prefix><pid>-<anything><Suffix>" left by a process that
// no longer runs (killed before it could rename or remove its temporary file). A write in
// progress in another process keeps its file.
void RemoveStaleTemporaries(const QString& Folder, const QString& Prefix, const QString& Suffix);

// The temporary files of writes to Path that are in its folder now (of this process or
// any other, running or not), as paths.
QStringList AtomicTemporariesOf(const QString& Path);
// The name of the file a temporary file named TemporaryName is written for ("a.txt" for
// ".a.txt.<pid>-<random>.tmp"); empty when the name is not one of a temporary file.
QString AtomicTemporaryTarget(const QString& TemporaryName);

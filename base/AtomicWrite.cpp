/*
 * Replaces a file's contents in one step: the data goes to a hidden temporary file in the target's
 * folder, is synced, and is then renamed over the target, so a reader finds either the old
 * contents or the new. The temporary's name carries the writer's process id. The functions that
 * clean up, list or decode leftover temporaries parse that name, so its format must change in all
 * of them together. Errors travel as errno values, with 0 for success, until the last function
 * turns them into a message.
 */
#include "base/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Takes a bare file name, not a path: "film.avi" gives ".film.avi.", to which the writer adds
// process id, random part and suffix.
QString AtomicTemporaryPrefix(const QString& FileName) {
    return QStringLiteral(".%1.").arg(FileName);
}

void RemoveStaleTemporaries(const QString& Folder, const QString& Prefix, const QString& Suffix) {
    const QDir Dir(Folder);
    const QStringList Names = Dir.entryList({Prefix + QLatin1Char('*') + Suffix},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& Name : Names) {
        const QString Rest = Name.mid(Prefix.size());
        const int Dash = int(Rest.indexOf(QLatin1Char('-')));
        bool Ok = false;
        const qint64 Pid = Rest.left(Dash).toLongLong(&Ok);
        // The pattern for "film.avi" also matches ".film.avi.bak.12-ab.tmp". There the text before
        // the dash is "bak.12", which is no number, so the other file's temporary stays. This
        // process's own temporaries are kept too, as a write may be in progress.
        if (Dash <= 0 || !Ok || Pid <= 0 || Pid == ::getpid())
            continue;
        // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH proves
        // it gone; EPERM means it runs under another user, so its file stays.
        if (::kill(pid_t(Pid), 0) != 0 && errno == ESRCH)
            QFile::remove(Dir.filePath(Name));
    }
}

// The wildcard can also catch temporaries of files with longer names, so each match is decoded and
// kept only if it leads back to exactly this name.
QStringList AtomicTemporariesOf(const QString& Path) {
    const QFileInfo Info(Path);
    const QDir Dir = Info.absoluteDir();
    QStringList Paths;
    for (const QString& Name : Dir.entryList({AtomicTemporaryPrefix(Info.fileName()) + QLatin1Char('*') +
                                                 QLatin1String(AtomicTemporarySuffix)},
                                                QDir::Files | QDir::Hidden | QDir::System))
        if (AtomicTemporaryTarget(Name) == Info.fileName())
            Paths << Dir.filePath(Name);
    return Paths;
}

QString AtomicTemporaryTarget(const QString& TemporaryName) {
    // ".<name>.<pid>-<random>.tmp": the name is what lies between the leading dot and the
    // last dot before "<pid>-".
    const QLatin1String Suffix(AtomicTemporarySuffix);
    if (!TemporaryName.startsWith(QLatin1Char('.')) || !TemporaryName.endsWith(Suffix))
        return QString();
    // For ".film.avi.412-9f.tmp" this leaves "film.avi.412-9f"; the last dot splits it into
    // "film.avi" and "412-9f", and 412 passes as a process id.
    const QString Body = TemporaryName.mid(1, TemporaryName.size() - 1 - Suffix.size());
    const qsizetype Dot = Body.lastIndexOf(QLatin1Char('.'));
    if (Dot <= 0)
        return QString();
    const QString Tail = Body.mid(Dot + 1);
    const qsizetype Dash = Tail.indexOf(QLatin1Char('-'));
    bool Ok = false;
    if (Dash <= 0 || Tail.left(Dash).toLongLong(&Ok) <= 0 || !Ok)
        return QString();
    return Body.left(Dot);
}

namespace {

// Writes all of Data to Fd; 0 or errno.
int WriteAll(int Fd, const QByteArray& Data) {
    const char* P = Data.constData();
    qsizetype Left = Data.size();
    while (Left > 0) {
        // A write may take only part of the data or be interrupted by a signal, so the loop
        // continues from the first byte not yet written.
        const ssize_t Written = ::write(Fd, P, size_t(Left));
        if (Written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        P += Written;
        Left -= Written;
    }
    return 0;
}

} // namespace

int WriteFileAtomically(const QString& Path, const QByteArray& Data, const TAtomicWriteOptions& Options) {
    const QFileInfo Info(Path);
    QString Target = Info.absoluteFilePath();
    // Renaming onto the link itself would replace the link; resolving it first keeps the link and
    // replaces the file behind it.
    if (Info.isSymLink() && Options.FollowSymlink)
        Target = QFileInfo(Info.symLinkTarget()).absoluteFilePath();
    const QByteArray NativeTarget = QFile::encodeName(Target);
    struct stat Old {};
    // Not following links, a link found at the path is replaced like a missing file.
    const bool Exists = (Options.FollowSymlink ? ::stat(NativeTarget.constData(), &Old)
                                               : ::lstat(NativeTarget.constData(), &Old)) == 0 &&
                        !S_ISLNK(Old.st_mode);
    if (Exists) {
        if (S_ISDIR(Old.st_mode))
            return EISDIR;
        if (!S_ISREG(Old.st_mode))
            return EINVAL;
        // A file without any write permission is read-only for everyone, also for root.
        if ((Old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::access(NativeTarget.constData(), W_OK) != 0)
            return EACCES;
    }
    const QFileInfo TargetInfo(Target);
    const QString Folder = TargetInfo.absolutePath();
    const QString Prefix = AtomicTemporaryPrefix(TargetInfo.fileName());
    const QString Suffix = QString::fromLatin1(AtomicTemporarySuffix);
    RemoveStaleTemporaries(Folder, Prefix, Suffix);

    QByteArray NativeTemp;
    int Fd = -1;
    for (int Attempt = 0; Fd < 0 && Attempt < 100; ++Attempt) {
        NativeTemp = QFile::encodeName(QStringLiteral("%1/%2%3-%4%5")
                                           .arg(Folder, Prefix)
                                           .arg(::getpid())
                                           .arg(QRandomGenerator::global()->generate64(), 0, 16)
                                           .arg(Suffix));
        // O_EXCL refuses a name that already exists, even as a link, and another random number is
        // then tried. The umask can narrow the mode given here, which is why ExactMode sets it
        // again.
        Fd = ::open(NativeTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(Options.NewFileMode));
        if (Fd < 0 && errno != EEXIST)
            return errno;
    }
    if (Fd < 0)
        return EEXIST;

    // From here on the first error is kept, later steps are skipped, and the temporary is closed
    // and unlinked before returning.
    int Error = WriteAll(Fd, Data);
    if (Error == 0 && Options.ExactMode) {
        if (::fchmod(Fd, mode_t(Options.NewFileMode & 07777)) != 0)
            Error = errno;
        // An Owner or Group of -1 leaves that id unchanged in fchown.
        if (Error == 0 && (Options.Owner >= 0 || Options.Group >= 0) &&
            ::fchown(Fd, uid_t(Options.Owner), gid_t(Options.Group)) != 0)
            Error = errno;
    } else if (Error == 0 && Exists) {
        // Keeping the owner and the mode is a courtesy; only a root process may give the
        // file back to another owner.
        (void)::fchown(Fd, Old.st_uid, Old.st_gid);
        (void)::fchmod(Fd, Old.st_mode & 07777);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an empty or partial file.
    if (Error == 0 && ::fsync(Fd) != 0)
        Error = errno;
    if (::close(Fd) != 0 && Error == 0)
        Error = errno;
    if (Error == 0 && ::rename(NativeTemp.constData(), NativeTarget.constData()) != 0)
        Error = errno;
    if (Error != 0) {
        ::unlink(NativeTemp.constData());
        return Error;
    }
    // The rename changes the folder's entry, so the folder gets its own fsync.
    const int DirFd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DirFd >= 0) {
        ::fsync(DirFd);
        ::close(DirFd);
    }
    return 0;
}

// An empty result means success.
QString WriteFileAtomicallyError(const QString& Path, const QByteArray& Data) {
    const int Error = WriteFileAtomically(Path, Data);
    if (Error == 0)
        return QString();
    // EINVAL is the refusal of a FIFO or a device: say so instead of "Invalid argument".
    const QString Reason = Error == EINVAL ? QStringLiteral("Not a regular file")
                                           : QString::fromLocal8Bit(std::strerror(Error));
    return QStringLiteral("Cannot write file \"%1\". %2")
        .arg(QDir::toNativeSeparators(Path), Reason);
}

/*
 * Opens a file by name, checks the descriptor it got, and loads the contents under a size limit.
 * ReadRegular goes through OpenRegular, and both report through a TResult, whose Text turns the
 * status or the saved errno into a message. SameFile stands apart and compares two names through
 * stat.
 */
#include "base/SafeRead.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeRead {

QString TResult::Text() const {
    switch (Status) {
    case TStatus::Ok:
        return QString();
    case TStatus::NotRegular:
        return QStringLiteral("Not a regular file");
    case TStatus::TooLarge:
        return QStringLiteral("File larger than %1 MB").arg(Cap / MiB);
    case TStatus::Missing:
    case TStatus::Failed:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(Errno));
}

// On success the caller owns the descriptor and has to close it.
int OpenRegular(const QString& Path, int Flags, TResult& Result) {
    Result = TResult();
    const QByteArray Native = QFile::encodeName(Path);
    int Fd;
    do
        Fd = ::open(Native.constData(), Flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (Fd < 0 && errno == EINTR);
    if (Fd < 0) {
        Result.Errno = errno;
        // A folder opened for writing fails with EISDIR: it is no regular file either.
        Result.Status = errno == ENOENT || errno == ENOTDIR ? TStatus::Missing
                        : errno == EISDIR                   ? TStatus::NotRegular
                                                            : TStatus::Failed;
        return -1;
    }
    // The open descriptor is examined, not the name, so the file checked is the file used even if
    // the name is repointed meanwhile.
    struct stat St {};
    if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        Result.Errno = errno;
        Result.Status = S_ISREG(St.st_mode) ? TStatus::Failed : TStatus::NotRegular;
        ::close(Fd);
        return -1;
    }
    // O_NONBLOCK was needed for the open alone.
    const int FdFlags = ::fcntl(Fd, F_GETFL);
    if (FdFlags >= 0)
        (void)::fcntl(Fd, F_SETFL, FdFlags & ~O_NONBLOCK);
    return Fd;
}

TResult ReadRegular(const QString& Path, qint64 Cap, QByteArray& Data) {
    // Emptied first and filled only after the last check, so each failure return leaves it empty.
    Data.clear();
    TResult Result;
    const int Fd = OpenRegular(Path, O_RDONLY, Result);
    if (Fd < 0)
        return Result;
    struct stat St {};
    (void)::fstat(Fd, &St);
    if (St.st_size > Cap) {
        ::close(Fd);
        Result.Status = TStatus::TooLarge;
        Result.Cap = Cap;
        return Result;
    }
    // Read up to one byte beyond the cap: a file that grew meanwhile is too large as well.
    QByteArray Buffer;
    // The spare byte lets the end show without growing: 100 bytes get a buffer of 101, and the
    // read after them returns 0.
    Buffer.resize(qsizetype(std::min<qint64>(St.st_size, Cap)) + 1);
    qint64 Done = 0;
    for (;;) {
        if (Done == Buffer.size()) {
            if (Done > Cap)
                break;
            // Reached when more arrives than fstat reported. A reported size of 0 starts at 1
            // byte, then grows to 1 * 2 + 4096 = 4098, capped at Cap + 1.
            Buffer.resize(qsizetype(std::min<qint64>(Cap + 1, Done * 2 + 4096)));
        }
        const ssize_t N = ::read(Fd, Buffer.data() + Done, size_t(Buffer.size() - Done));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            Result.Status = TStatus::Failed;
            Result.Errno = errno;
            ::close(Fd);
            return Result;
        }
        if (N == 0)
            break;
        Done += N;
    }
    ::close(Fd);
    if (Done > Cap) {
        Result.Status = TStatus::TooLarge;
        Result.Cap = Cap;
        return Result;
    }
    Buffer.truncate(qsizetype(Done));
    Data = std::move(Buffer);
    return Result;
}

bool SameFile(const QString& A, const QString& B) {
    struct stat Sa {}, Sb {};
    // Inode numbers are unique only within one device, so both must match.
    return ::stat(QFile::encodeName(A).constData(), &Sa) == 0 &&
           ::stat(QFile::encodeName(B).constData(), &Sb) == 0 && Sa.st_dev == Sb.st_dev &&
           Sa.st_ino == Sb.st_ino;
}

} // namespace SafeRead

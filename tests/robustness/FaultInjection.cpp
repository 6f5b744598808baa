/*
 * Makes file operations fail on purpose, in two separate ways. The first forks the calling process
 * and runs a callback in the child, where a file size limit or a private mount stays confined, and
 * gets the result back as text through a pipe. The second executes another program under ptrace,
 * counts its entries into system calls that change files, and kills it at a chosen count; a caller
 * can raise that count from 1 until a run ends without a kill. Tmpfs mounts and tracing depend on
 * permissions, so each has a probe to ask first. The last functions turn folders and files into
 * values that can be compared or printed.
 */
#include "FaultInjection.h"

#include "support/TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Fault {

// The child's message starts with 'R', which tells an empty report, meaning success, from a child
// that died before writing. Fork copies only the calling thread, so Body must not need a lock that
// another thread may hold at that moment.
QString RunInChild(const std::function<QString()>& Body, int TimeoutMs) {
    int Pipe[2];
    // Close-on-exec keeps the pipe out of programs that Body starts; an inherited write end would
    // delay the end of file the parent waits for.
    if (::pipe2(Pipe, O_CLOEXEC) != 0)
        return QStringLiteral("pipe: %1").arg(std::strerror(errno));
    const pid_t Pid = ::fork();
    if (Pid < 0)
        return QStringLiteral("fork: %1").arg(std::strerror(errno));
    if (Pid == 0) {
        ::close(Pipe[0]);
        QByteArray Report = "R";
        try {
            Report += Body().toUtf8();
        } catch (const std::exception& E) {
            Report += QByteArray("exception: ") + E.what();
        }
        // A write may take only part of the data, so the loop goes on from where it stopped. The
        // parent reads meanwhile, which lets reports larger than the pipe's buffer through.
        for (qsizetype Done = 0; Done < Report.size();) {
            const ssize_t N = ::write(Pipe[1], Report.constData() + Done, size_t(Report.size() - Done));
            if (N <= 0)
                break;
            Done += N;
        }
        ::_exit(0);
    }
    ::close(Pipe[1]);
    QByteArray Report;
    QElapsedTimer Timer;
    Timer.start();
    for (;;) {
        pollfd P{Pipe[0], POLLIN, 0};
        // The time left is taken from one timer for the whole exchange, so output in small pieces
        // cannot extend it: with 60000 ms allowed and 45000 gone, poll waits at most 15000.
        const int Left = TimeoutMs - int(Timer.elapsed());
        if (Left <= 0 || ::poll(&P, 1, Left) <= 0)
            break;
        char Buffer[4096];
        const ssize_t N = ::read(Pipe[0], Buffer, sizeof Buffer);
        // Zero means that every write end is closed. This works only because the parent closed its
        // own copy before the loop.
        if (N <= 0)
            break;
        Report.append(Buffer, N);
    }
    ::close(Pipe[0]);
    // A silent child may be hanging, and the wait below would then never return. If it has already
    // died, it stays a zombie until that wait, so its pid cannot belong to another process yet.
    if (!Report.startsWith('R'))
        ::kill(Pid, SIGKILL);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    // A child killed above for running out of time is therefore reported as having died of signal
    // 9.
    if (!Report.startsWith('R'))
        return WIFSIGNALED(Status) ? QStringLiteral("the child died of signal %1").arg(WTERMSIG(Status))
                                   : QStringLiteral("the child did not report");
    return QString::fromUtf8(Report.mid(1));
}

void LimitFileSize(rlim_t Limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit L{};
    ::getrlimit(RLIMIT_FSIZE, &L);
    // Only the soft limit is lowered, since an unprivileged process may raise it again up to the
    // hard limit but cannot raise a lowered hard limit.
    L.rlim_cur = Limit;
    ::setrlimit(RLIMIT_FSIZE, &L);
}

void LiftFileSizeLimit() {
    rlimit L{};
    ::getrlimit(RLIMIT_FSIZE, &L);
    L.rlim_cur = L.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &L);
}

bool MountPrivateTmpfs(const QString& Folder, qint64 Bytes, QString& Why) {
    // This moves the calling process itself into a new namespace, hence the need for a child. The
    // mounts vanish with the last process in that namespace, so nothing has to be unmounted.
    if (::unshare(CLONE_NEWNS) != 0) {
        Why = QStringLiteral("unshare(CLONE_NEWNS): %1").arg(std::strerror(errno));
        return false;
    }
    // Mounts made here must not reach the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Why = QStringLiteral("making / private: %1").arg(std::strerror(errno));
        return false;
    }
    const QByteArray Options = "size=" + QByteArray::number(Bytes);
    if (::mount("tmpfs", QFile::encodeName(Folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                Options.constData()) != 0) {
        Why = QStringLiteral("mount -t tmpfs: %1").arg(std::strerror(errno));
        return false;
    }
    return true;
}

bool CanMountTmpfs(QString& Why) {
    // -1 means not probed yet; the answer and its reason are kept for the rest of the process.
    static int Known = -1;
    static QString KnownWhy;
    if (Known < 0) {
        // The pid keeps test processes running side by side from sharing a probe folder.
        const QString Dir = QDir::temp().filePath(QStringLiteral("zorvi-tmpfs-probe-%1").arg(::getpid()));
        QDir().mkpath(Dir);
        KnownWhy = RunInChild([&] {
            QString W;
            return MountPrivateTmpfs(Dir, 65536, W) ? QString() : W;
        });
        QDir().rmdir(Dir);
        Known = KnownWhy.isEmpty() ? 1 : 0;
    }
    Why = KnownWhy;
    return Known == 1;
}

bool FillDisk(const QString& Filler, qint64 FreeBytes) {
    struct statvfs S {};
    if (::statvfs(QFile::encodeName(QFileInfo(Filler).absolutePath()).constData(), &S) != 0)
        return false;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. With 256 blocks
    // of 4096 bytes and FreeBytes 65536, the filler gets 1048576 - 65536 = 983040 bytes.
    const qint64 Free = qint64(S.f_bavail) * qint64(S.f_frsize);
    const qint64 Size = Free - FreeBytes;
    // There is already no more room than asked for, so no filler file is made.
    if (Size <= 0)
        return true;
    const int Fd = ::open(QFile::encodeName(Filler).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (Fd < 0)
        return false;
    // posix_fallocate returns the error number instead of setting errno. It reserves real blocks,
    // whereas merely extending the file would leave a hole that takes no space.
    bool Ok = ::posix_fallocate(Fd, 0, off_t(Size)) == 0;
    if (!Ok) {
        // Without fallocate: zeros until the size or the first failure.
        std::vector<char> Zeros(65536, 0);
        qint64 Done = 0;
        while (Done < Size) {
            const ssize_t N = ::write(Fd, Zeros.data(), size_t(qMin<qint64>(Size - Done, qint64(Zeros.size()))));
            if (N <= 0)
                break;
            Done += N;
        }
        Ok = true;
    }
    ::close(Fd);
    return Ok;
}

// ---- Tracing ---------------------------------------------------------------------------

namespace {

#if defined(__x86_64__)
// The system calls that change a file, and a name for messages. Writes count only for file
// descriptors above 2 (not the terminal).
const char* ChangingSyscall(const user_regs_struct& R) {
    // At a system call stop the number is in orig_rax, because rax is reused for the result. The
    // arguments follow in rdi, rsi and rdx, so the flags are second for open but third for openat,
    // whose first argument is a folder descriptor.
    const auto Nr = long(R.orig_rax);
    const auto Fd = long(R.rdi);
    // O_RDONLY is 0 and cannot be tested as a bit, so the flags that write, create or empty a file
    // are looked for instead.
    auto Writing = [](long Flags) { return (Flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; };
    switch (Nr) {
    case SYS_write: return Fd > 2 ? "write" : nullptr;
    case SYS_writev: return Fd > 2 ? "writev" : nullptr;
    case SYS_pwrite64: return "pwrite64";
    case SYS_pwritev: return "pwritev";
    case SYS_ftruncate: return "ftruncate";
    case SYS_truncate: return "truncate";
    case SYS_fallocate: return "fallocate";
    case SYS_rename: return "rename";
    case SYS_renameat: return "renameat";
    case SYS_renameat2: return "renameat2";
    case SYS_unlink: return "unlink";
    case SYS_unlinkat: return "unlinkat";
    case SYS_fsync: return "fsync";
    case SYS_fdatasync: return "fdatasync";
    case SYS_open: return Writing(long(R.rsi)) ? "open" : nullptr;
    case SYS_openat: return Writing(long(R.rdx)) ? "openat" : nullptr;
    default: return nullptr;
    }
}
#endif

} // namespace

bool CanTrace(QString& Why) {
#if defined(__x86_64__)
    // The request is tried in a throwaway child, as it would otherwise make the calling process
    // itself a traced one.
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::_exit(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1);
    }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0)
        return true;
    Why = QStringLiteral("ptrace is not permitted here");
    return false;
#else
    Why = QStringLiteral("the fault-point tracer knows the system calls of x86-64 only");
    return false;
#endif
}

// The child stops itself before the exec so that the options are in place first; then each system
// call stops the thread making it twice, at entry and at return. A FaultPoint of 0 is never met,
// so such a run just counts the points.
TKillRun RunKilledAt(const QString& Program, const QStringList& Arguments, int FaultPoint,
                     bool AfterSyscall) {
    TKillRun Run;
#if defined(__x86_64__)
    std::vector<QByteArray> Storage{QFile::encodeName(Program)};
    for (const QString& A : Arguments)
        Storage.push_back(QFile::encodeName(A));
    // The pointers lead into Storage, which must be complete before they are taken and must
    // outlive the exec.
    std::vector<char*> Argv;
    for (QByteArray& S : Storage)
        Argv.push_back(S.data());
    Argv.push_back(nullptr);
    const pid_t Pid = ::fork();
    if (Pid < 0)
        return Run;
    if (Pid == 0) {
        const int Null = ::open("/dev/null", O_WRONLY);
        ::dup2(Null, 1);
        ::dup2(Null, 2);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        // LeakSanitizer cannot run under a tracer.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    int Status = 0;
    if (::waitpid(Pid, &Status, 0) != Pid || !WIFSTOPPED(Status)) {
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, &Status, 0);
        return Run;
    }
    // TRACESYSGOOD marks system call stops, EXITKILL ends the program if the tracer dies,
    // TRACECLONE attaches new threads, and TRACEEXEC announces the exec.
    Run.Started = true;
    ::ptrace(PTRACE_SETOPTIONS, Pid, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC);
    std::map<pid_t, bool> CountedEntry;   // per thread: the current call is the fault point
    ::ptrace(PTRACE_SYSCALL, Pid, nullptr, nullptr);
    bool Exec = false; // system calls count only after the exec
    for (;;) {
        // This takes any child of the calling process, threads included, so the caller must not
        // have other children whose exit status it still needs.
        const pid_t Tid = ::waitpid(-1, &Status, __WALL);
        if (Tid < 0)
            break;
        if (WIFEXITED(Status) || WIFSIGNALED(Status)) {
            // Only the end of the main thread ends the run; other threads may finish earlier.
            // After a death by signal ExitCode stays -1.
            if (Tid == Pid) {
                if (WIFEXITED(Status))
                    Run.ExitCode = WEXITSTATUS(Status);
                break;
            }
            continue;
        }
        if (!WIFSTOPPED(Status))
            continue;
        const int Sig = WSTOPSIG(Status);
        int Deliver = 0;
        // TRACESYSGOOD adds 0x80 to the signal, giving 5 + 128 = 133, which a genuine SIGTRAP
        // never shows.
        if (Sig == (SIGTRAP | 0x80)) {
            user_regs_struct Regs{};
            ::ptrace(PTRACE_GETREGS, Tid, nullptr, &Regs);
            // At a system call's entry stop the kernel has put -ENOSYS in rax.
            const bool Entry = long(Regs.rax) == -ENOSYS;
            if (Entry) {
                const char* Name = Exec ? ChangingSyscall(Regs) : nullptr;
                CountedEntry[Tid] = false;
                // Points grows only for calls that have a name. With FaultPoint 3 and the calls
                // openat, write, fsync, the third makes Points 3 and the fault falls on fsync.
                // Later calls no longer match.
                if (Name && ++Run.Points == FaultPoint) {
                    Run.Syscall = QString::fromLatin1(Name);
                    if (!AfterSyscall) {
                        Run.Killed = true;
                        ::kill(Pid, SIGKILL);
                    } else {
                        // The kill waits for this thread's return stop; stops of other threads may
                        // come in between, hence a flag per thread.
                        CountedEntry[Tid] = true;
                    }
                }
            } else if (CountedEntry[Tid]) {
                Run.Killed = true;
                ::kill(Pid, SIGKILL);
            }
        } else if (Status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            Exec = true;
        } else if (Status >> 8 == (SIGTRAP | (PTRACE_EVENT_CLONE << 8))) {
            // the new thread starts traced and stopped; it is resumed at its own stop
        } else if (Sig == SIGSTOP || Sig == SIGTRAP) {
            // the first stop of a new thread, or the exec's trap
        } else {
            // Other signals belong to the program and are passed on when it resumes; with 0 they
            // would be swallowed.
            Deliver = Sig;
        }
        ::ptrace(PTRACE_SYSCALL, Tid, nullptr, reinterpret_cast<void*>(long(Deliver)));
    }
#else
    (void)Program, (void)Arguments, (void)FaultPoint, (void)AfterSyscall;
#endif
    return Run;
}

QByteArray Read(const QString& Path) {
    // The existence check follows symbolic links, so a link to nothing also reads as missing.
    return QFileInfo::exists(Path) ? TestUtil::ReadFile(Path) : QByteArray("<missing>");
}

QStringList Entries(const QString& Folder) {
    // The System filter also lists sockets, FIFOs and broken links, so such leftovers do not go
    // unnoticed.
    QStringList Names =
        QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    Names.sort();
    return Names;
}

QString Digest(const QByteArray& Data) {
    // The 16 hexadecimal digits are the first 8 bytes of the hash, enough to tell contents apart
    // in a message.
    return QStringLiteral("%1 bytes, sha256 %2")
        .arg(Data.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(Data, QCryptographicHash::Sha256).toHex().left(16)));
}

} // namespace Fault

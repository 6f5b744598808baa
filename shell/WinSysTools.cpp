/*
 * Gives the player time formatting, a millisecond clock, file size, date and name lookups, and two
 * objects tied to the Qt event loop. TPowerInhibitor asks the desktop and the login service over
 * D-Bus to hold off the screen saver and sleep; the answers come later, so a generation counter
 * decides whether each is still wanted. TSignalCloser passes termination signals from the signal
 * handler through a socket pair to a callback that runs as ordinary code. The file functions
 * report failure by their return value.
 */
#include "shell/WinSysTools.h"

#include "base/LogCategories.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Gives "mm:ss", with hours in front only when they are not zero: 3725.4 becomes 1:02:05 and 65
// becomes 01:05. Hours are taken modulo 24, so 90000 s also reads 1:00:00.
QString FormatTime(double Seconds) {
    // nearbyint rounds in the default mode, that is halves to the even neighbour.
    const double Rounded = std::nearbyint(Seconds);
    // Converting a double outside the range of int32_t is undefined, so the value is clamped
    // first; NaN and infinity count as 0.
    int32_t S = 0;
    if (std::isfinite(Rounded))
        S = Rounded >= 2147483647.0 ? INT32_MAX
            : Rounded <= -2147483648.0 ? INT32_MIN
                                      : static_cast<int32_t>(Rounded);
    const int Hours = (S / 3600) % 24;
    const int Minutes = (S / 60) % 60;
    const int Secs = S % 60;
    if (Hours != 0)
        return QString::asprintf("%.1d:%.2d:%.2d", Hours, Minutes, Secs);
    return QString::asprintf("%.2d:%.2d", Minutes, Secs);
}

// The monotonic clock does not jump when the system time is set, so the result suits measuring
// intervals but is no time of day. It returns 0 if the clock cannot be read.
int32_t GetMilliseconds() {
    timespec Now{};
    if (clock_gettime(CLOCK_MONOTONIC, &Now) != 0)
        return 0;
    // Adding half a millisecond rounds to the nearest one: 1 s and 999600000 ns give 2000.
    const int64_t Ms = static_cast<int64_t>(Now.tv_sec) * 1000 + (Now.tv_nsec + 500000) / 1000000;
    // Only the low 32 bits are kept, so the value turns negative after 2147483647 ms, about 24.9
    // days, and goes on from there.
    return static_cast<int32_t>(static_cast<uint32_t>(Ms));
}

namespace {

// stat follows symbolic links, so a link reports its target. A relative name is resolved against
// the current directory.
bool StatFile(const QString& FileName, struct stat& Info) {
    if (FileName.isEmpty())
        return false;
    const QByteArray Path = QFile::encodeName(QFileInfo(FileName).absoluteFilePath());
    return ::stat(Path.constData(), &Info) == 0;
}

} // namespace

// Returns -1 if the file cannot be examined; 0 stands for an empty file or a directory.
int64_t GetFileSize(const QString& FileName) {
    struct stat Info {};
    if (!StatFile(FileName, Info))
        return -1;
    if (S_ISDIR(Info.st_mode))
        return 0;
    return static_cast<int64_t>(Info.st_size);
}

// Returns the modification time as days since 30 December 1899, in local time with the time of day
// as the fraction: noon on 1 January 1900 is 2.5. A file that cannot be examined gives 0.
double GetFileDate(const QString& FileName) {
    struct stat Info {};
    if (!StatFile(FileName, Info))
        return 0;
    const QDateTime Local = QDateTime::fromSecsSinceEpoch(Info.st_mtim.tv_sec).toLocalTime();
    const qint64 Days = QDate(1899, 12, 30).daysTo(Local.date());
    // Local was built from whole seconds, so the milliseconds are added from tv_nsec.
    const double Fraction = (Local.time().msecsSinceStartOfDay() +
                             Info.st_mtim.tv_nsec / 1000000) / 86400000.0;
    return static_cast<double>(Days) + Fraction;
}

// ---------------------------------------------------------------------------------------
// TPowerInhibitor

namespace {
const char* const ProgramId = "zorvi-film-player";
const char* const InhibitReason = "Playing a film";
} // namespace

TPowerInhibitor::TPowerInhibitor(QObject* Parent) : QObject(Parent) {}

TPowerInhibitor::~TPowerInhibitor() { Release(); }

// Returns before anything is inhibited; the callbacks store what was granted. A repeated call does
// nothing until Release, and a service that is absent or refuses is passed over silently.
void TPowerInhibitor::Acquire() {
    if (FWanted)
        return;
    FWanted = true;
    // Tells this request from earlier ones. After Acquire, Release and Acquire the counter is 3,
    // so a late answer to the first request, carrying 1, is not taken for the current one.
    const uint32_t Generation = ++FGeneration;
    QPointer<TPowerInhibitor> Self(this);

    QDBusConnection Session = QDBusConnection::sessionBus();
    if (Session.isConnected()) {
        // Desktops publish the interface on either path; the first one that answers wins.
        for (const char* Path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
            QDBusMessage Call = QDBusMessage::createMethodCall(
                "org.freedesktop.ScreenSaver", Path, "org.freedesktop.ScreenSaver", "Inhibit");
            Call << QString::fromLatin1(ProgramId) << QString::fromLatin1(InhibitReason);
            auto* Watcher = new QDBusPendingCallWatcher(Session.asyncCall(Call, 3000), this);
            const QString PathText = QString::fromLatin1(Path);
            connect(Watcher, &QDBusPendingCallWatcher::finished, this,
                    [this, Self, Generation, PathText, Session](QDBusPendingCallWatcher* W) mutable {
                        W->deleteLater();
                        QDBusPendingReply<uint> Reply = *W;
                        if (!Self || Reply.isError())
                            return;
                        const uint Cookie = Reply.value();
                        // A cookie of 0 means none is held. The path is kept with the cookie
                        // because UnInhibit must go to the object that issued it.
                        if (Generation == FGeneration && FWanted && FScreenSaverCookie == 0) {
                            FScreenSaverCookie = Cookie;
                            FScreenSaverPath = PathText;
                            qCDebug(lcShell, "[TPowerInhibitor.Acquire] screen saver inhibited");
                            return;
                        }
                        // Too late or a second path answered: give the cookie back.
                        QDBusMessage Un = QDBusMessage::createMethodCall(
                            "org.freedesktop.ScreenSaver", PathText,
                            "org.freedesktop.ScreenSaver", "UnInhibit");
                        Un << Cookie;
                        Session.asyncCall(Un);
                    });
        }
    }

    QDBusConnection System = QDBusConnection::systemBus();
    if (System.isConnected()) {
        QDBusMessage Call = QDBusMessage::createMethodCall(
            "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "Inhibit");
        // Covers both suspending and idle actions; "block" holds them off for as long as the
        // descriptor is open, not just for a short delay.
        Call << QString::fromLatin1("sleep:idle") << QString::fromLatin1(ProgramId)
             << QString::fromLatin1(InhibitReason) << QString::fromLatin1("block");
        auto* Watcher = new QDBusPendingCallWatcher(System.asyncCall(Call, 3000), this);
        connect(Watcher, &QDBusPendingCallWatcher::finished, this,
                [this, Self, Generation](QDBusPendingCallWatcher* W) {
                    W->deleteLater();
                    QDBusPendingReply<QDBusUnixFileDescriptor> Reply = *W;
                    if (!Self || Reply.isError() || !Reply.value().isValid())
                        return;
                    // A late answer needs no call to give it back: its descriptor closes with the
                    // reply object, which ends that inhibitor. The duplicate is close-on-exec, so
                    // a started program does not inherit it and keep sleep blocked.
                    if (Generation == FGeneration && FWanted && FSleepFd < 0) {
                        // The descriptor object closes its copy; keep our own duplicate.
                        FSleepFd = ::fcntl(Reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                        qCDebug(lcShell, "[TPowerInhibitor.Acquire] sleep inhibited");
                    }
                });
    }
}

// The counter moves on before the held items are given up, so answers still on their way no longer
// match.
void TPowerInhibitor::Release() {
    if (!FWanted)
        return;
    FWanted = false;
    ++FGeneration;
    ReleaseHeld();
}

// Each half is undone only if it was granted, and its field is reset so that a second call does
// nothing.
void TPowerInhibitor::ReleaseHeld() {
    if (FScreenSaverCookie != 0) {
        QDBusConnection Session = QDBusConnection::sessionBus();
        if (Session.isConnected()) {
            QDBusMessage Un = QDBusMessage::createMethodCall(
                "org.freedesktop.ScreenSaver", FScreenSaverPath, "org.freedesktop.ScreenSaver",
                "UnInhibit");
            Un << FScreenSaverCookie;
            Session.asyncCall(Un);
        }
        FScreenSaverCookie = 0;
    }
    if (FSleepFd >= 0) {
        // logind drops the block inhibitor when its last descriptor is closed.
        ::close(FSleepFd);
        FSleepFd = -1;
    }
}

// ---------------------------------------------------------------------------------------
// TSignalCloser

namespace {

// A signal handler receives no object pointer, so the pair is global: the handler writes to end 1
// and the notifier watches end 0. Both are -1 until the pair is opened.
int SignalPipe[2] = {-1, -1};

// Only calls allowed in a signal handler are made here. The signal number travels as one byte
// (SIGTERM is 15), and errno is restored because the interrupted code may be about to read it.
extern "C" void OnTerminateSignal(int Signal) {
    const int Saved = errno;
    const unsigned char Byte = static_cast<unsigned char>(Signal);
    if (SignalPipe[1] >= 0) {
        [[maybe_unused]] ssize_t Written = ::write(SignalPipe[1], &Byte, 1);
    }
    errno = Saved;
}

} // namespace

TSignalCloser::TSignalCloser(std::function<void(int)> OnSignal, QObject* Parent)
    : QObject(Parent), FOnSignal(std::move(OnSignal)) {
    // The pair is opened once and reused by a later object. If that fails, the constructor leaves
    // before installing handlers, so the signals keep the effect they had.
    if (SignalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalPipe) != 0) {
        SignalPipe[0] = SignalPipe[1] = -1;
        return;
    }
    FNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { ReadSignal(); });

    struct sigaction Action {};
    Action.sa_handler = OnTerminateSignal;
    sigemptyset(&Action.sa_mask);
    // Lets restartable system calls interrupted by the signal resume instead of failing with
    // EINTR.
    Action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &Action, nullptr);
    ::sigaction(SIGINT, &Action, nullptr);
}

// Restores the default action, so a later SIGTERM or SIGINT ends the process at once. The socket
// pair stays open.
TSignalCloser::~TSignalCloser() {
    struct sigaction Action {};
    Action.sa_handler = SIG_DFL;
    sigemptyset(&Action.sa_mask);
    ::sigaction(SIGTERM, &Action, nullptr);
    ::sigaction(SIGINT, &Action, nullptr);
}

void TSignalCloser::ReadSignal() {
    unsigned char Byte = 0;
    // Reads until the socket is empty, which works because it is non-blocking; a blocking one
    // would hang the event loop here. Two waiting signals give two callbacks.
    while (::read(SignalPipe[0], &Byte, 1) == 1) {
        if (FOnSignal)
            FOnSignal(Byte);
    }
}

// An exact match wins; otherwise the first file in the same directory whose name differs only in
// case is returned, so "films/Movie.TXT" can find "films/movie.txt". The directory part must match
// as written, and with no match the name comes back unchanged.
QString ExistingNameIgnoringCase(const QString& Name) {
    const QFileInfo Info(Name);
    if (Name.isEmpty() || Info.exists())
        return Name;
    const QDir Dir = Info.dir();
    const QString Wanted = Info.fileName();
    for (const QString& Entry : Dir.entryList(QDir::Files | QDir::Hidden)) {
        if (Entry.compare(Wanted, Qt::CaseInsensitive) == 0)
            return Dir.filePath(Entry);
    }
    return Name;
}

#pragma once
// Small helpers of the program: time formatting, a millisecond clock, file size and date,
// the screen-saver and suspend inhibitor of the main window, and the closing of the main
// window on SIGTERM and SIGINT.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

// Seconds to "H:MM:SS" when the (wrapped at 24) hours are not 0, else "MM:SS". The
// seconds are rounded to the nearest whole number, halves to the even neighbour.
QString FormatTime(double Seconds);

// A millisecond clock (monotonic, cut to 32 bits); only differences of two results mean
// anything.
int32_t GetMilliseconds();

// Size in bytes of the file named (expanded to a full path), 64-bit so that files of
// 2 GiB and more report their true size; 0 for a folder; -1 when nothing is found.
int64_t GetFileSize(const QString& FileName);

// Last-write time of the file as a day count (days since 1899-12-30, the fraction the
// local time of day); 0 when nothing is found.
double GetFileDate(const QString& FileName);

// Name itself when it exists; otherwise a file in the same folder whose name differs only
// in case, when there is one; otherwise Name. Subtitle names derived from a film get the
// extension ".TXT", while on Linux the file beside "film.avi" is usually "film.txt".
QString ExistingNameIgnoringCase(const QString& Name);

// Holds the screen saver and suspend off while acquired: an
// org.freedesktop.ScreenSaver.Inhibit cookie on the session bus and a logind
// "sleep:idle" block inhibitor on the system bus. A missing bus or service is not an
// error: that part is then simply not held. UI thread only; the D-Bus calls are
// asynchronous, so Acquire never blocks.
class TPowerInhibitor : public QObject {
    Q_OBJECT

public:
    explicit TPowerInhibitor(QObject* Parent = nullptr);
    ~TPowerInhibitor() override;

    void Acquire();
    void Release();
    // Acquire was called and Release not since.
    bool Wanted() const { return FWanted; }
    // What is actually held now (replies arrive asynchronously).
    bool HoldsScreenSaver() const { return FScreenSaverCookie != 0; }
    bool HoldsSleep() const { return FSleepFd >= 0; }

private:
    void ReleaseHeld();

    bool FWanted = false;
    // Every Acquire starts a new generation; replies of an older one are dropped.
    uint32_t FGeneration = 0;
    uint32_t FScreenSaverCookie = 0;
    QString FScreenSaverService;
    QString FScreenSaverPath;
    int FSleepFd = -1;
};

// Turns SIGTERM and SIGINT into a call of OnSignal on the UI thread (a self-pipe written by
// the signal handler and watched by a QSocketNotifier). One instance per process.
class TSignalCloser : public QObject {
    Q_OBJECT

public:
    explicit TSignalCloser(std::function<void(int Signal)> OnSignal, QObject* Parent = nullptr);
    ~TSignalCloser() override;

private:
    void ReadSignal();

    std::function<void(int)> FOnSignal;
    QSocketNotifier* FNotifier = nullptr;
};

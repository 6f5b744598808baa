/*
 * Gives tests whole-file access, child processes with a time limit, cached video clips and a wait
 * that keeps Qt events flowing. Clip generation hands an ffmpeg command line to the process
 * runner, whose exit code decides between publishing the file, retrying with another sound codec
 * and returning an empty path. Clips are shared between processes through the disk, under a lock
 * file.
 */
#include "TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QThread>

namespace TestUtil {

QByteArray ReadFile(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool WriteFile(const QString& Path, const QByteArray& Data) {
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(Data) == Data.size();
}

int RunProgram(const QString& Program, const QStringList& Arguments, QByteArray* Output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Arguments);
    if (!p.waitForStarted(10000))
        return -1;
    if (!p.waitForFinished(30000)) {
        // Killed and then waited for, so that the QProcess is not destroyed while its child still
        // runs; Output stays untouched here.
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (Output)
        *Output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString MakeClip(const QString& Name, double Seconds, bool Audio, int Width, int Height, int Fps) {
    QString path = Name;
    if (QFileInfo(Name).isRelative()) {
        QDir dir(QStringLiteral(ZORVI_BINARY_DIR "/test-media"));
        dir.mkpath(QStringLiteral("."));
        path = dir.filePath(Name);
    }
    // Tests run in parallel processes: one of them makes the clip, the others wait.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(60000);
    lock.lock();
    // Checked under the lock, so a process that waited finds the finished clip. Only the name
    // counts: other dimensions or lengths need another name.
    if (QFileInfo::exists(path) && QFileInfo(path).size() > 0)
        return path;
    QStringList args{"-y", "-v", "error", "-f", "lavfi", "-i",
                     QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                         .arg(Width).arg(Height).arg(Fps).arg(Seconds)};
    if (Audio)
        args << "-f" << "lavfi" << "-i"
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(Seconds);
    // ffmpeg picks the container from the extension, so the temporary name repeats it: a.avi is
    // written as a.avi.part.avi.
    QString tmp = path + QStringLiteral(".part.") + QFileInfo(path).suffix();
    QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "avi")
        args << "-c:v" << "mpeg4" << "-q:v" << "5";
    if (Audio)
        args << "-c:a" << (suffix == "avi" ? "mp3" : "aac");
    if (suffix == "avi" && Audio)
        args.replace(args.size() - 1, "libmp3lame");
    args << tmp;
    QByteArray out;
    if (RunProgram(QStringLiteral("ffmpeg"), args, &out) != 0) {
        // libmp3lame may be missing: fall back to PCM sound.
        int i = args.indexOf("libmp3lame");
        // Only an AVI with sound has this argument; for other clips the first failure is final.
        if (i >= 0) {
            args.replace(i, "pcm_s16le");
            if (RunProgram(QStringLiteral("ffmpeg"), args, &out) != 0)
                return {};
        } else {
            return {};
        }
    }
    QFile::remove(path);
    QFile::rename(tmp, path);
    return path;
}

bool WaitFor(const std::function<bool()>& Done, int TimeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        // Asked once more after the deadline, so a condition met during the last round of events
        // still counts.
        if (t.elapsed() > TimeoutMs)
            return Done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace TestUtil

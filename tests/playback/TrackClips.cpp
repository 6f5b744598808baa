/*
 * Makes short test films with ffmpeg in a folder of the build tree and hands back their paths.
 * Each film's function puts together the ffmpeg arguments and passes them to Make, which returns a
 * finished file or encodes one under a lock file. The subtitle text is written to disk first,
 * since both films read it as an input. The path is empty when ffmpeg fails.
 */
#include "TrackClips.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace TrackClips {

namespace {

QString MediaPath(const QString& Name) {
    QDir dir(QStringLiteral(ZORVI_BINARY_DIR "/test-media"));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(Name);
}

// Runs ffmpeg once per clip; tests in parallel processes wait for the one making it.
QString Make(const QString& Name, const QStringList& Arguments) {
    // The name alone identifies a cached clip: after a change of Arguments the existing file is
    // still returned until it is deleted.
    const QString path = MediaPath(Name);
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(60000);
    lock.lock();
    // Checked only under the lock, so a process that waited finds the finished clip; size() is 0
    // for a missing file.
    if (QFileInfo(path).size() > 0)
        return path;
    // ffmpeg picks the container by suffix, hence two_tones.mkv.part.mkv. An interrupted run
    // leaves nothing half-written under the final name.
    const QString part = path + QStringLiteral(".part.") + QFileInfo(path).suffix();
    QByteArray output;
    if (TestUtil::RunProgram(QStringLiteral("ffmpeg"),
                             QStringList{"-y", "-v", "error"} + Arguments + QStringList{part},
                             &output) != 0) {
        qWarning("ffmpeg: %s", output.constData());
        return {};
    }
    // QFile::rename does not overwrite, so an empty leftover has to go first.
    QFile::remove(path);
    QFile::rename(part, path);
    return path;
}

QStringList Picture() {
    return {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=5"};
}

} // namespace

QByteArray SubRipSource() {
    return "1\r\n00:00:00,500 --> 00:00:01,700\r\nTom & Jerry\r\n\r\n"
           "2\r\n00:00:02,250 --> 00:00:03,000\r\nDrugi <i>napis</i>\r\nw dwóch liniach\r\n\r\n"
           "3\r\n00:00:03,600 --> 00:00:04,400\r\nTrzeci\r\n\r\n";
}

QString SubRipFile() {
    const QString path = MediaPath(QStringLiteral("track_cues.srt"));
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.lock();
    if (TestUtil::ReadFile(path) != SubRipSource())
        TestUtil::WriteFile(path, SubRipSource());
    return path;
}

QString TwoTonesMkv() {
    const QString srt = SubRipFile();
    // Inputs count from 0: picture, 440 Hz, 1000 Hz, then the subtitles twice, one for each codec.
    // In a:1 or s:1 the number counts within that kind of stream.
    return Make(QStringLiteral("two_tones.mkv"),
                Picture() +
                    QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=5",
                                "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=5",
                                "-i", srt, "-i", srt,
                                "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4",
                                "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-c:s:0", "srt", "-c:s:1", "ass",
                                "-metadata:s:a:0", "language=pol", "-metadata:s:a:0", "title=Lektor",
                                "-metadata:s:a:1", "language=eng", "-metadata:s:a:1", "title=Original",
                                "-metadata:s:s:0", "language=pol", "-metadata:s:s:1", "language=eng",
                                "-metadata:s:s:1", "title=Styled",
                                "-disposition:a:0", "default", "-disposition:a:1", "0",
                                "-disposition:s:0", "default", "-disposition:s:1", "0"});
}

QString MovTextMp4() {
    return Make(QStringLiteral("mov_text.mp4"),
                Picture() + QStringList{"-i", SubRipFile(), "-map", "0", "-map", "1", "-c:v", "mpeg4",
                                        "-c:s", "mov_text", "-metadata:s:s:0", "language=pol"});
}

} // namespace TrackClips

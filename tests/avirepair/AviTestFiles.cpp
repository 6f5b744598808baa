#include "AviTestFiles.h"

#include "support/TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace AviTest {

quint32 Le32(const QByteArray& File, qint64 At) {
    const auto* p = reinterpret_cast<const uchar*>(File.constData()) + At;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

void PutLe32(QByteArray& File, qint64 At, quint32 Value) {
    for (int i = 0; i < 4; ++i)
        File[At + i] = char(Value >> (8 * i));
}

TLayout Parse(const QByteArray& F) {
    TLayout l;
    qint64 pos = 12;
    while (pos + 12 <= F.size()) {
        const QByteArray id = F.mid(pos, 4);
        const quint32 size = Le32(F, pos + 4);
        if (id == "LIST" && F.mid(pos + 8, 4) == "hdrl") {
            const qint64 avih = F.indexOf("avih", pos);
            l.AvihFlagsPos = avih + 8 + 12;
            l.TotalFramesPos = avih + 8 + 16;
            for (qint64 s = F.indexOf("strh", pos); s >= 0 && s < pos + 8 + qint64(size);
                 s = F.indexOf("strh", s + 4))
                l.StrhPos.push_back(s + 8);
            const qint64 vids = F.indexOf("vids", pos);
            l.StrfPos = F.indexOf("strf", vids) + 8;
        }
        if (id == "LIST" && F.mid(pos + 8, 4) == "movi") {
            l.MoviPos = pos + 8;
            l.MoviEnd = l.MoviPos + size;
            qint64 c = l.MoviPos + 4;
            while (c + 8 <= l.MoviEnd) {
                TChunk chunk{c, F.mid(c, 4), Le32(F, c + 4)};
                l.Chunks.push_back(chunk);
                c += 8 + (qint64(chunk.Size) + 1) / 2 * 2;
            }
        }
        if (id == "idx1") {
            for (qint64 r = pos + 8; r + 16 <= pos + 8 + size && r + 16 <= F.size(); r += 16)
                l.Idx1.push_back({F.mid(r, 4), Le32(F, r + 4), Le32(F, r + 8), Le32(F, r + 12)});
        }
        pos += 8 + (qint64(size) + 1) / 2 * 2;
    }
    return l;
}

namespace {

// The film ffmpeg makes with Args behind "-y -v error" into FileName under the build
// folder's test media, made once and then taken from there; empty when ffmpeg fails.
QString Cached(const QString& FileName, const QStringList& Args) {
    QDir dir(QStringLiteral(ZORVI_BINARY_DIR "/test-media"));
    dir.mkpath(QStringLiteral("."));
    const QString path = dir.filePath(FileName);
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(60000);
    lock.lock();
    if (QFileInfo(path).size() > 0)
        return path;
    const QString tmp = path + QStringLiteral(".part.avi");
    if (TestUtil::RunProgram(QStringLiteral("ffmpeg"), QStringList{"-y", "-v", "error"} << Args << tmp) != 0)
        return {};
    QFile::rename(tmp, path);
    return path;
}

} // namespace

QString Clip(const QString& Codec, bool Audio) {
    QStringList args{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2"};
    if (Audio)
        args << "-f" << "lavfi" << "-i" << "sine=frequency=440:sample_rate=22050:duration=2";
    args << "-c:v" << Codec << "-g" << "12" << "-q:v" << "5";
    if (Audio)
        args << "-c:a" << "pcm_s16le";
    return Cached(QStringLiteral("avirepair_%1%2.avi").arg(Codec, Audio ? "_sound" : ""), args);
}

QString CopyTo(const QString& Source, const QString& Folder, const QString& Name) {
    const QString target = QDir(Folder).filePath(Name);
    QFile::remove(target);
    QFile::copy(Source, target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

std::vector<TRecord> Records(const TLayout& L, const std::vector<int>& Kept,
                             const std::vector<quint32>& Flags) {
    std::vector<TRecord> r;
    for (size_t i = 0; i < Kept.size(); ++i) {
        const TChunk& c = L.Chunks[size_t(Kept[i])];
        r.push_back({c.Id, Flags[i], quint32(c.Pos - L.MoviPos), c.Size});
    }
    return r;
}

TRun Repair(const QString& Path, const TAviFixOptions& Options, bool AnswerYes) {
    TRun run;
    TAviFix fix(Path);
    fix.FOptions = Options;
    fix.OnMessage = [&](TAviFix*, const QString& T) { run.Log << T; };
    fix.OnAskRepairOptions = [&](TAviFix*, TAviFixOptions& O) {
        ++run.OptionsAsked;
        O.FirstQuestion = false;
        return true;
    };
    fix.OnQuestion = [&](TAviFix*, const QString& C, const QString& T, TAviFixIcon) {
        run.Questions << C + "|" + T;
        return AnswerYes;
    };
    run.Result = fix.Repair();
    for (int i = 0; i < fix.FIndex.Count(); ++i)
        run.Entries.push_back(*fix.FIndex.Items(i));
    return run;
}

QString ProbeErrors(const QString& Path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_entries",
                                        "stream=nb_read_packets", "-of", "csv=p=0", Path});
    if (!p.waitForFinished(30000))
        return QStringLiteral("ffprobe did not finish");
    const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    if (p.exitCode() != 0)
        return QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(err);
    return err;
}

std::vector<double> ProbeStreamDurations(const QString& Path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries",
                                        "stream=sample_rate,duration,nb_frames", "-of",
                                        "csv=p=0", Path});
    std::vector<double> durations;
    if (!p.waitForFinished(30000))
        return durations;
    // Video: "duration,nb_frames"; sound: "sample_rate,duration,nb_frames". ffprobe
    // gives PCM sound no duration: its length is nb_frames samples.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 2)
            continue;
        bool ok = false;
        const double duration = f[f.size() - 2].toDouble(&ok);
        if (ok || f.size() < 3)
            durations.push_back(duration);
        else
            durations.push_back(f[2].toDouble() / qMax(1.0, f[0].toDouble()));
    }
    return durations;
}

QByteArray Sha256(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

int KillRepairWhileWritingIndex(const QString& Path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        TAviFix fix(Path);
        fix.FOptions.VideoAntyFreeze = false;
        bool writing = false;
        fix.OnStage = [&](TAviFix*, const QString& T, qint32, qint32) { writing = T == "Naprawianie pliku"; };
        fix.OnProgress = [&](TAviFix*, qint32, bool&) {
            if (writing)
                ::raise(SIGKILL);
        };
        fix.Repair();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

QByteArray Relay(const QByteArray& File, TRelay How) {
    const TLayout l = Parse(File);
    if (How == TRelay::AsMade || l.Chunks.size() != l.Idx1.size())
        return File;
    QByteArray out = File.left(l.MoviPos + 4);
    std::vector<qint64> moved;
    auto chunkBytes = [&](const TChunk& C) {
        return File.mid(C.Pos, 8 + (qint64(C.Size) + 1) / 2 * 2);
    };
    qint64 openList = -1;
    auto closeList = [&] {
        if (openList >= 0)
            PutLe32(out, openList + 4, quint32(out.size() - openList - 8));
        openList = -1;
    };
    for (const TChunk& c : l.Chunks) {
        if (How == TRelay::Junk) {
            qint64 pad = (2048 - out.size() % 2048) % 2048;
            if (pad > 0 && pad < 8)
                pad += 2048;
            if (pad > 0) {
                QByteArray junk("JUNK", 4);
                junk.append(QByteArray(4, '\0')).append(QByteArray(pad - 8, '\0'));
                PutLe32(junk, 4, quint32(pad - 8));
                out.append(junk);
            }
        } else if (c.Id.at(2) == 'd') {
            closeList();
            openList = out.size();
            out.append("LIST\0\0\0\0rec ", 12);
        }
        moved.push_back(out.size());
        out.append(chunkBytes(c));
    }
    closeList();
    PutLe32(out, l.MoviPos - 4, quint32(out.size() - l.MoviPos));
    QByteArray idx1("idx1", 4);
    idx1.append(QByteArray(4, '\0'));
    PutLe32(idx1, 4, quint32(16 * l.Idx1.size()));
    for (size_t i = 0; i < l.Idx1.size(); ++i) {
        QByteArray rec(16, '\0');
        rec.replace(0, 4, l.Idx1[i].Id);
        PutLe32(rec, 4, l.Idx1[i].Flags);
        PutLe32(rec, 8, quint32(moved[i] - l.MoviPos));
        PutLe32(rec, 12, l.Idx1[i].Length);
        idx1.append(rec);
    }
    out.append(idx1);
    PutLe32(out, 4, quint32(out.size() - 8));
    return out;
}

QString Film(const QString& Name, const QStringList& Video, const QStringList& Audio,
             double Seconds, const QString& Size, int Fps, const QStringList& Inputs) {
    const QString seconds = QString::number(Seconds);
    QStringList args{"-f", "lavfi", "-i",
                     QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3").arg(Size).arg(Fps).arg(seconds)};
    if (!Audio.isEmpty())
        args << "-f" << "lavfi" << "-i"
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
    args << Inputs << Video << Audio;
    return Cached(QStringLiteral("avirepair_film_%1.avi").arg(Name), args);
}

} // namespace AviTest

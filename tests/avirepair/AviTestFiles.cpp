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

// Does no bounds check, so the caller must ensure that At + 4 lies within File.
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
    // Skips the 12-byte RIFF header: tag, size and form type.
    qint64 pos = 12;
    while (pos + 12 <= F.size()) {
        const QByteArray id = F.mid(pos, 4);
        const quint32 size = Le32(F, pos + 4);
        if (id == "LIST" && F.mid(pos + 8, 4) == "hdrl") {
            const qint64 avih = F.indexOf("avih", pos);
            // The 8 bytes are the chunk's tag and size; 12 and 16 are field offsets within the
            // avih data.
            l.AvihFlagsPos = avih + 8 + 12;
            l.TotalFramesPos = avih + 8 + 16;
            for (qint64 s = F.indexOf("strh", pos); s >= 0 && s < pos + 8 + qint64(size);
                 s = F.indexOf("strh", s + 4))
                l.StrhPos.push_back(s + 8);
            // The stream type stands inside strh, so the first strf after "vids" is the video
            // format, whatever the stream order.
            const qint64 vids = F.indexOf("vids", pos);
            l.StrfPos = F.indexOf("strf", vids) + 8;
        }
        if (id == "LIST" && F.mid(pos + 8, 4) == "movi") {
            l.MoviPos = pos + 8;
            // A list's size counts its 4-byte type, so the end is measured from the "movi" tag,
            // not from the first chunk.
            l.MoviEnd = l.MoviPos + size;
            qint64 c = l.MoviPos + 4;
            while (c + 8 <= l.MoviEnd) {
                TChunk chunk{c, F.mid(c, 4), Le32(F, c + 4)};
                l.Chunks.push_back(chunk);
                // Chunk data is padded to an even length: size 5 advances 8 + 6, size 6 also 8 +
                // 6. Widening first keeps a size of 0xFFFFFFFF from wrapping to zero.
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
    // QFile::copy refuses to overwrite, and it carries over permissions, so a read-only source
    // would otherwise yield a copy that can't be patched.
    QFile::remove(target);
    QFile::copy(Source, target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

std::vector<TRecord> Records(const TLayout& L, const std::vector<int>& Kept,
                             const std::vector<quint32>& Flags) {
    std::vector<TRecord> r;
    for (size_t i = 0; i < Kept.size(); ++i) {
        // Kept holds indices into L.Chunks, while Flags runs parallel to Kept and must be at least
        // as long. Offsets count from the "movi" tag, so the first chunk gets 4.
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
    // Entries are copied by value because fix is destroyed on return.
    for (int i = 0; i < fix.FIndex.Count(); ++i)
        run.Entries.push_back(*fix.FIndex.Items(i));
    return run;
}

QString ProbeErrors(const QString& Path) {
    QProcess p;
    // Counting packets makes ffprobe read through the streams, not just the headers. An empty
    // result means exit code 0 and nothing on stderr.
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_entries",
                                        "stream=nb_read_packets", "-of", "csv=p=0", Path});
    if (!p.waitForFinished(30000))
        return QStringLiteral("ffprobe did not finish");
    const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    if (p.exitCode() != 0)
        return QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(err);
    return err;
}

std::vector<int> ProbePackets(const QString& Path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_entries",
                                        "stream=nb_read_packets", "-of", "csv=p=0", Path});
    std::vector<int> counts;
    if (!p.waitForFinished(60000))
        return counts;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            counts.push_back(line.trimmed().toInt());
    return counts;
}

QByteArray PictureAt(const QString& Path, double Seconds) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", QString::number(Seconds), "-i", Path,
                                       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    if (!p.waitForFinished(60000))
        return {};
    return QCryptographicHash::hash(p.readAllStandardOutput(), QCryptographicHash::Sha256);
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
        // The duration is second to last in both layouts. For "22050,N/A,44100" the conversion
        // fails and 44100 / 22050 gives 2 seconds; qMax prevents division by zero.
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
    // An empty result means the file couldn't be opened; an empty file still yields 64 hex digits.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

void RepairUntilWritingIndex(const QString& Path) {
    TAviFix fix(Path);
    fix.FOptions.VideoAntyFreeze = false;
    bool writing = false;
    fix.OnStage = [&](TAviFix*, const QString& T, qint32, qint32) { writing = T == "Naprawianie pliku"; };
    fix.OnProgress = [&](TAviFix*, qint32, bool&) {
        if (writing)
            ::raise(SIGKILL);
    };
    fix.Repair();
}

int KillRepairWhileWritingIndex(const QString& Path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        RepairUntilWritingIndex(Path);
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

namespace {

void PutLe16(QByteArray& F, qint64 At, quint16 V) {
    F[At] = char(V);
    F[At + 1] = char(V >> 8);
}

void PutLe64(QByteArray& F, qint64 At, quint64 V) {
    PutLe32(F, At, quint32(V));
    PutLe32(F, At + 4, quint32(V >> 32));
}

QByteArray ChunkHeader(const char* Id, quint32 Size) {
    QByteArray h(Id, 4);
    h.append(QByteArray(4, '\0'));
    PutLe32(h, 4, Size);
    return h;
}

} // namespace

QByteArray OpenDml(const QByteArray& File, qint64 PartLimit) {
    const TLayout l = Parse(File);
    if (l.Chunks.empty() || l.Chunks.size() != l.Idx1.size())
        return {};
    constexpr int SuperEntries = 32;
    const int streams = int(l.StrhPos.size());
    auto streamOf = [](const TChunk& C) { return (C.Id.at(0) - '0') * 10 + (C.Id.at(1) - '0'); };
    auto chunkBytes = [&](const TChunk& C) {
        return File.mid(C.Pos, 8 + (qint64(C.Size) + 1) / 2 * 2);
    };

    // The headers: every stream's header list gets a super index (its JUNK placeholders
    // go), and the OpenDML list with the total frame count replaces ffmpeg's.
    QByteArray out("RIFF\0\0\0\0AVI ", 12);
    std::vector<qint64> indxPos;
    qint64 dmlhPos = -1, totalFramesPos = -1;
    for (qint64 pos = 12; pos + 12 <= l.MoviPos - 8;) {
        const quint32 size = Le32(File, pos + 4);
        const qint64 next = pos + 8 + (qint64(size) + 1) / 2 * 2;
        if (File.mid(pos, 4) != "LIST" || File.mid(pos + 8, 4) != "hdrl") {
            pos = next;
            continue;
        }
        const qint64 hdrl = out.size();
        out.append("LIST\0\0\0\0hdrl", 12);
        for (qint64 c = pos + 12; c + 8 <= pos + 8 + qint64(size);) {
            const quint32 csize = Le32(File, c + 4);
            const qint64 cnext = c + 8 + (qint64(csize) + 1) / 2 * 2;
            const QByteArray id = File.mid(c, 4), type = File.mid(c + 8, 4);
            if (id == "avih") {
                totalFramesPos = out.size() + 8 + 16;
                out.append(File.mid(c, cnext - c));
            } else if (id == "LIST" && type == "strl") {
                const qint64 strl = out.size();
                out.append("LIST\0\0\0\0strl", 12);
                for (qint64 d = c + 12; d + 8 <= c + 8 + qint64(csize);) {
                    const qint64 dnext = d + 8 + (qint64(Le32(File, d + 4)) + 1) / 2 * 2;
                    if (File.mid(d, 4) != "JUNK")
                        out.append(File.mid(d, dnext - d));
                    d = dnext;
                }
                indxPos.push_back(out.size());
                out.append(ChunkHeader("indx", 24 + 16 * SuperEntries));
                out.append(QByteArray(24 + 16 * SuperEntries, '\0'));
                PutLe32(out, strl + 4, quint32(out.size() - strl - 8));
            } else if (id != "JUNK" && !(id == "LIST" && type == "odml")) {
                out.append(File.mid(c, cnext - c));
            }
            c = cnext;
        }
        out.append("LIST\0\0\0\0odml", 12);
        PutLe32(out, out.size() - 8, 4 + 8 + 248);
        dmlhPos = out.size() + 8;
        out.append(ChunkHeader("dmlh", 248)).append(QByteArray(248, '\0'));
        PutLe32(out, hdrl + 4, quint32(out.size() - hdrl - 8));
        pos = next;
    }
    if (int(indxPos.size()) != streams || dmlhPos < 0 || totalFramesPos < 0)
        return {};

    // The film data, split into parts.
    std::vector<std::vector<size_t>> parts(1);
    qint64 bytes = 0;
    for (size_t i = 0; i < l.Chunks.size(); ++i) {
        const qint64 n = 8 + (qint64(l.Chunks[i].Size) + 1) / 2 * 2;
        if (bytes > 0 && bytes + n > PartLimit) {
            parts.emplace_back();
            bytes = 0;
        }
        parts.back().push_back(i);
        bytes += n;
    }
    struct TSuper {
        qint64 Pos;
        quint32 Size, Duration;
    };
    std::vector<std::vector<TSuper>> super{size_t(streams)};
    std::vector<QByteArray> streamIds{size_t(streams)};
    quint32 videoFrames = 0, firstPartFrames = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        const qint64 riff = k == 0 ? 0 : out.size();
        if (k > 0)
            out.append("RIFF\0\0\0\0AVIX", 12);
        const qint64 movi = out.size();
        out.append("LIST\0\0\0\0movi", 12);
        std::vector<qint64> at;
        for (size_t i : parts[k]) {
            at.push_back(out.size());
            out.append(chunkBytes(l.Chunks[i]));
            if (l.Chunks[i].Id.at(2) == 'd') {
                ++videoFrames;
                if (k == 0)
                    ++firstPartFrames;
            }
        }
        for (int s = 0; s < streams; ++s) {
            QByteArray entries;
            quint32 n = 0;
            for (size_t j = 0; j < parts[k].size(); ++j) {
                const TChunk& c = l.Chunks[parts[k][j]];
                if (streamOf(c) != s)
                    continue;
                streamIds[size_t(s)] = c.Id;
                QByteArray e(8, '\0');
                PutLe32(e, 0, quint32(at[j] + 8 - movi));
                PutLe32(e, 4, c.Size | ((l.Idx1[parts[k][j]].Flags & 16) ? 0 : 0x80000000u));
                entries.append(e);
                ++n;
            }
            if (n == 0)
                continue;
            const QByteArray name = QStringLiteral("ix%1").arg(s, 2, 10, QChar('0')).toLatin1();
            const qint64 ix = out.size();
            out.append(ChunkHeader(name.constData(), quint32(24 + entries.size())));
            QByteArray head(24, '\0');
            PutLe16(head, 0, 2);
            head[3] = 1;  // an index of chunks
            PutLe32(head, 4, n);
            head.replace(8, 4, streamIds[size_t(s)]);
            PutLe64(head, 12, quint64(movi));
            out.append(head).append(entries);
            super[size_t(s)].push_back({ix, quint32(out.size() - ix), n});
        }
        PutLe32(out, movi + 4, quint32(out.size() - movi - 8));
        if (k == 0) {
            QByteArray idx1 = ChunkHeader("idx1", quint32(16 * parts[0].size()));
            for (size_t j = 0; j < parts[0].size(); ++j) {
                const TRecord& r = l.Idx1[parts[0][j]];
                QByteArray rec(16, '\0');
                rec.replace(0, 4, r.Id);
                PutLe32(rec, 4, r.Flags);
                PutLe32(rec, 8, quint32(at[j] - (movi + 8)));
                PutLe32(rec, 12, r.Length);
                idx1.append(rec);
            }
            out.append(idx1);
        }
        PutLe32(out, riff + 4, quint32(out.size() - riff - 8));
    }
    for (int s = 0; s < streams; ++s) {
        const qint64 p = indxPos[size_t(s)] + 8;
        if (super[size_t(s)].size() > size_t(SuperEntries))
            return {};
        PutLe16(out, p, 4);
        PutLe32(out, p + 4, quint32(super[size_t(s)].size()));
        out.replace(p + 8, 4, streamIds[size_t(s)]);
        for (size_t e = 0; e < super[size_t(s)].size(); ++e) {
            PutLe64(out, p + 24 + 16 * qint64(e), quint64(super[size_t(s)][e].Pos));
            PutLe32(out, p + 24 + 16 * qint64(e) + 8, super[size_t(s)][e].Size);
            PutLe32(out, p + 24 + 16 * qint64(e) + 12, super[size_t(s)][e].Duration);
        }
    }
    PutLe32(out, dmlhPos, videoFrames);
    PutLe32(out, totalFramesPos, firstPartFrames);
    return out;
}

std::vector<TPart> Parts(const QByteArray& F) {
    std::vector<TPart> parts;
    for (qint64 pos = 0; pos + 12 <= F.size();) {
        if (F.mid(pos, 4) != "RIFF")
            break;
        TPart p{pos, F.mid(pos + 8, 4), Le32(F, pos + 4), {}};
        const qint64 end = qMin<qint64>(F.size(), pos + 8 + qint64(p.Size));
        for (qint64 c = pos + 12; c + 12 <= end;) {
            const quint32 size = Le32(F, c + 4);
            if (F.mid(c, 4) == "LIST" && F.mid(c + 8, 4) == "movi") {
                for (qint64 d = c + 12; d + 8 <= qMin<qint64>(end, c + 8 + size);) {
                    p.Chunks.push_back({d, F.mid(d, 4), Le32(F, d + 4)});
                    d += 8 + (qint64(Le32(F, d + 4)) + 1) / 2 * 2;
                }
            }
            c += 8 + (qint64(size) + 1) / 2 * 2;
        }
        parts.push_back(p);
        pos += 8 + (qint64(p.Size) + 1) / 2 * 2;
    }
    return parts;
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

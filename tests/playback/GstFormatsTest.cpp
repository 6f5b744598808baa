// Every film format the player offers plays on the packages the build installs: clips
// made at test time by ffmpeg in each container, opened on the real GStreamer engine,
// with the picture seen moving in the frame's window (needs an X display).
#include "integration/FileAssociation.h"
#include "playback/PlayerFrame.h"
#include "support/ScriptedDialogs.h"
#include "support/TestUtil.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct TFormat {
    const char* Name;
    const char* Extension;       // of the clip; typefinding does not look at it
    QStringList Extensions;      // the extensions the dialogs and the association use for it
    QStringList MimeTypes;       // the types the association claims for it
    QStringList FfmpegArgs;      // codecs and muxer
    const char* NeedsEncoder;    // an encoder a minimal ffmpeg may lack, or nullptr
    bool CdxaWrap;               // the ffmpeg output is MPEG-1 PS to be put into RIFF CDXA
};

const QList<TFormat>& Formats() {
    static const QList<TFormat> formats{
        {"AVI (MPEG-4/MP3)", "avi", {"avi"}, {"video/x-msvideo", "video/vnd.avi"},
         {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, nullptr, false},
        {"ASF (WMV2/WMA2)", "asf", {"asf"}, {"video/x-ms-asf"},
         {"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"}, nullptr, false},
        {"VCD DAT (MPEG-1 in RIFF CDXA)", "dat", {"dat"}, {"video/mpeg"},
         {"-s", "352x288", "-f", "vcd"}, nullptr, true},
        {"QuickTime MOV (MPEG-4/AAC)", "mov", {"mov"}, {"video/quicktime"},
         {"-c:v", "mpeg4", "-c:a", "aac", "-f", "mov"}, nullptr, false},
        {"MPEG-PS (MPEG-2/MP2)", "mpg", {"mpg", "mpeg"}, {"video/mpeg"},
         {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"}, nullptr, false},
        {"Matroska (H.264/AAC)", "mkv", {"mkv"}, {"video/x-matroska"},
         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f",
          "matroska"},
         "libx264", false},
        {"MP4 (MPEG-4/AAC)", "mp4", {"mp4", "m4v"}, {"video/mp4"},
         {"-c:v", "mpeg4", "-c:a", "aac", "-f", "mp4"}, nullptr, false},
        {"WebM (VP9/Opus)", "webm", {"webm"}, {"video/webm"},
         {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus", "-f",
          "webm"},
         nullptr, false},
        {"Ogg (Theora/Vorbis)", "ogv", {"ogv"}, {"video/ogg"},
         {"-c:v", "libtheora", "-c:a", "libvorbis", "-f", "ogg"}, "libtheora", false},
        {"MPEG-TS (MPEG-2/MP2)", "ts", {"ts"}, {"video/mp2t"},
         {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}, nullptr, false},
        // As camcorders and Blu-ray discs write it, with AC-3 sound.
        {"BDAV MPEG-TS of 192-byte packets (MPEG-2/AC-3)", "m2ts", {"m2ts", "mts"}, {"video/mp2t"},
         {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}, nullptr,
         false},
        {"Flash Video (FLV1/MP3)", "flv", {"flv"}, {"video/x-flv"},
         {"-c:v", "flv", "-c:a", "libmp3lame", "-f", "flv"}, nullptr, false},
        {"Windows Media (WMV2/WMA2)", "wmv", {"wmv"}, {"video/x-ms-wmv"},
         {"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"}, nullptr, false},
    };
    return formats;
}

// An MPEG-1 programme stream of 2324-byte VCD packs as a CD-ROM XA file: RIFF "CDXA",
// a 16-byte "fmt " chunk, then "data" holding raw 2352-byte mode 2 form 2 sectors (sync,
// address, subheader, the pack, a zero EDC), as a VCD's AVSEQ01.DAT reads from disc.
QByteArray CdxaFile(const QByteArray& Mpeg) {
    const int pack = 2324;
    QByteArray sectors;
    for (qsizetype at = 0, n = 0; at < Mpeg.size(); at += pack, ++n) {
        const auto bcd = [](int v) { return char((v / 10) << 4 | (v % 10)); };
        const int lba = int(n) + 150;
        QByteArray sector(12, '\xff');
        sector[0] = sector[11] = '\0';
        sector += bcd(lba / (75 * 60));
        sector += bcd(lba / 75 % 60);
        sector += bcd(lba % 75);
        sector += char(2);
        sector += QByteArray::fromHex("01016200" "01016200"); // file 1, channel 1, form 2 video
        QByteArray data = Mpeg.mid(at, pack);
        data.resize(pack, '\0');
        sector += data;
        sector += QByteArray(4, '\0');
        sectors += sector;
    }
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    const quint32 riffSize = 4 + 8 + 16 + 8 + quint32(sectors.size());
    s.writeRawData("RIFF", 4);
    s << riffSize;
    s.writeRawData("CDXAfmt ", 8);
    s << quint32(16);
    s.writeRawData(QByteArray(16, '\0').constData(), 16);
    s.writeRawData("data", 4);
    s << quint32(sectors.size());
    s.writeRawData(sectors.constData(), int(sectors.size()));
    return out;
}

bool HasEncoder(const QString& Name) {
    static QByteArray list;
    if (list.isEmpty())
        TestUtil::RunProgram(QStringLiteral("ffmpeg"), {"-hide_banner", "-encoders"}, &list);
    return list.contains(' ' + Name.toLatin1() + ' ');
}

// Makes the clip of one format in Dir; empty when ffmpeg failed.
QString MakeFormatClip(const TFormat& Format, const QTemporaryDir& Dir) {
    const QString path = Dir.filePath(QStringLiteral("clip.%1").arg(QLatin1String(Format.Extension)));
    const QString made = Format.CdxaWrap ? Dir.filePath(QStringLiteral("vcd.mpg")) : path;
    QStringList args{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                     "testsrc2=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:duration=6"};
    args << Format.FfmpegArgs << "-y" << made;
    QByteArray out;
    if (TestUtil::RunProgram(QStringLiteral("ffmpeg"), args, &out) != 0) {
        ADD_FAILURE() << Format.Name << ": ffmpeg failed: " << out.toStdString();
        return {};
    }
    if (Format.CdxaWrap && !TestUtil::WriteFile(path, CdxaFile(TestUtil::ReadFile(made))))
        return {};
    return path;
}

QImage Grab(QWidget* Window) {
    return QGuiApplication::primaryScreen()->grabWindow(Window->winId()).toImage();
}

// Share of sampled pixels that are strongly coloured (the test picture is colourful).
double ColourfulShare(const QImage& Img) {
    int coloured = 0, total = 0;
    for (int y = 0; y < Img.height(); y += 4)
        for (int x = 0; x < Img.width(); x += 4) {
            const QColor c = Img.pixelColor(x, y);
            coloured += std::max({c.red(), c.green(), c.blue()}) -
                                std::min({c.red(), c.green(), c.blue()}) > 60;
            ++total;
        }
    return total ? double(coloured) / total : 0.0;
}

// Share of sampled pixels that differ clearly between two pictures of the same size.
double ChangedShare(const QImage& A, const QImage& B) {
    if (A.size() != B.size() || A.isNull())
        return 0.0;
    int changed = 0, total = 0;
    for (int y = 0; y < A.height(); y += 2)
        for (int x = 0; x < A.width(); x += 2) {
            const QColor a = A.pixelColor(x, y), b = B.pixelColor(x, y);
            changed += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                           std::abs(a.blue() - b.blue()) > 60;
            ++total;
        }
    return double(changed) / total;
}

TEST(PlaybackGstFormats, EveryFormatPlaysWithAMovingPicture) {
    TDShowPlayerFrame frame;
    frame.resize(320, 240);
    frame.SetAlign(alNone);
    frame.show();
    for (const TFormat& format : Formats()) {
        SCOPED_TRACE(format.Name);
        if (format.NeedsEncoder && !HasEncoder(QString::fromLatin1(format.NeedsEncoder))) {
            std::cout << "[ SKIPPED  ] " << format.Name << ": ffmpeg has no "
                      << format.NeedsEncoder << "\n";
            continue;
        }
        QTemporaryDir dir;
        // Six seconds leave room before the end of the film (where the frame turns black)
        // for both pictures even on a loaded machine.
        const QString clip = MakeFormatClip(format, dir);
        if (clip.isEmpty())
            continue;
        frame.FileNames() = QStringList{clip};
        // A format that does not play fails here and the others are still tried.
        if (!frame.PlayMovieInWindow(clip, 1, false)) {
            ADD_FAILURE() << format.Name << " does not open";
            continue;
        }
        EXPECT_EQ(frame.FrameWidth(), format.CdxaWrap ? 352 : 320);
        EXPECT_NEAR(frame.FileDuration(), 6.0, 0.3);
        EXPECT_TRUE(frame.HasAudio());
        EXPECT_TRUE(TestUtil::WaitFor([&] { return frame.FilePosition() > 0.4; }, 8000));
        QImage first;
        EXPECT_TRUE(TestUtil::WaitFor(
            [&] { return ColourfulShare(first = Grab(frame.VideoWindowHost())) > 0.2; }, 3000));
        const double at = frame.FilePosition();
        EXPECT_TRUE(TestUtil::WaitFor([&] { return frame.FilePosition() > at + 0.8; }, 5000));
        // testsrc2's moving parts and running counter change a good part of the picture.
        // A grab can catch the window between a redraw's clearing and its picture on a
        // loaded machine: the next pictures are looked at for a little while.
        QImage second;
        EXPECT_TRUE(TestUtil::WaitFor(
            [&] {
                second = Grab(frame.VideoWindowHost());
                return ColourfulShare(second) > 0.2 && ChangedShare(first, second) > 0.02;
            },
            2000))
            << "colourful " << ColourfulShare(second) << ", changed " << ChangedShare(first, second);
        frame.CloseMovie();
    }
}

// What the film dialog lists and what the file association claims are formats played
// above (a pattern or a type added without a playing format fails here).
TEST(PlaybackGstFormats, DialogsAndAssociationOfferOnlyFormatsThatPlay) {
    QStringList played, playedTypes;
    for (const TFormat& format : Formats()) {
        played << format.Extensions;
        playedTypes << format.MimeTypes;
    }
    TDShowPlayerFrame frame;
    TScriptedDialogs dialogs;
    frame.OpenFiles(0);
    ASSERT_EQ(dialogs.FileRequests.size(), 1);
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    QStringList offered;
    for (auto m = pattern.globalMatch(dialogs.FileRequests[0].Filter); m.hasNext();)
        offered << m.next().captured(1).toLower();
    EXPECT_FALSE(offered.isEmpty());
    for (const QString& ext : offered)
        EXPECT_TRUE(played.contains(ext)) << ext.toStdString();

    for (const QString& ext : PlayerAssociationData().Extensions.split(QLatin1Char(','))) {
        EXPECT_TRUE(played.contains(ext)) << ext.toStdString();
        for (const QString& type : MimeTypesOfExtension(ext))
            EXPECT_TRUE(playedTypes.contains(type)) << type.toStdString();
    }
    // The desktop file installed with the program.
    const QString desktop = QString::fromUtf8(
        TestUtil::ReadFile(QStringLiteral(ZORVI_SOURCE_DIR "/resources/desktop/zorvi-film-player.desktop")));
    static const QRegularExpression mimeLine(QStringLiteral("^MimeType=(.*)$"),
                                             QRegularExpression::MultilineOption);
    const QStringList types = mimeLine.match(desktop).captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_FALSE(types.isEmpty());
    for (const QString& type : types)
        EXPECT_TRUE(playedTypes.contains(type)) << type.toStdString();
    // and a file manager offers the player for every format it plays.
    for (const TFormat& format : Formats())
        EXPECT_TRUE(std::any_of(format.MimeTypes.begin(), format.MimeTypes.end(),
                                [&](const QString& T) { return types.contains(T); }))
            << format.Name;
}

} // namespace

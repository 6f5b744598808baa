// The real program and the real playback engine: the built executable started on a
// generated clip (its settings file beside a copy of it), its picture found in its window,
// SIGTERM closing it with the settings written; and a film of two clips with two subtitle
// files played on into the second clip with the second file.
#include "shell/PlayerWindow.h"

#include "support/ScriptedDialogs.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <gtest/gtest.h>

namespace {

// The window of the program whose caption holds Title, or 0.
QString FindWindow(const QString& Title) {
    QByteArray Out;
    if (TestUtil::RunProgram("xdotool", {"search", "--name", Title}, &Out) != 0)
        return {};
    const QList<QByteArray> Ids = Out.trimmed().split('\n');
    return Ids.isEmpty() ? QString() : QString::fromLatin1(Ids.last().trimmed());
}

// The window's pixels as the X server shows them.
QImage GrabWindow(const QString& Id) {
    QByteArray Png;
    if (TestUtil::RunProgram("import", {"-window", Id, "png:-"}, &Png) != 0)
        return {};
    QImage Image;
    Image.loadFromData(Png, "PNG");
    return Image;
}

// How many of the test pattern's six saturated bar colours (red, green, blue, yellow,
// magenta, cyan) cover a fair part of the window above the control panel; an empty black
// frame, the panel and the subtitles have none of them.
int PatternBars(const QImage& Image) {
    if (Image.isNull())
        return 0;
    const QRgb Bars[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                         qRgb(255, 255, 0), qRgb(255, 0, 255), qRgb(0, 255, 255)};
    int Counts[6] = {};
    const int Bottom = std::max(0, Image.height() - 89);
    for (int Y = 0; Y < Bottom; Y += 2)
        for (int X = 0; X < Image.width(); X += 2) {
            const QRgb P = Image.pixel(X, Y);
            for (int I = 0; I < 6; ++I)
                if (std::abs(qRed(P) - qRed(Bars[I])) < 40 && std::abs(qGreen(P) - qGreen(Bars[I])) < 40 &&
                    std::abs(qBlue(P) - qBlue(Bars[I])) < 40)
                    ++Counts[I];
        }
    int Found = 0;
    for (int C : Counts)
        if (C >= 100)
            ++Found;
    return Found;
}

TEST(ShellProgram, PlaysItsFilmShowsThePictureAndSavesItsSettingsOnSigterm) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    QTemporaryDir Dir;
    // A copy, so that no subtitle file of another test lies beside it.
    const QString Clip = Dir.filePath("pattern.avi");
    ASSERT_TRUE(QFile::copy(TestUtil::MakeClip("shell_program_clip.avi", 20.0, true, 320, 240, 25), Clip));
    const QString Program = Dir.filePath("zorvi-film-player");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZORVI_BINARY_DIR "/shell/zorvi-film-player"), Program));
    QFile::setPermissions(Program, QFile::permissions(Program) | QFileDevice::ExeOwner);
    const QString Ini = Dir.filePath("VirodaruraRiruvu.Ini");
    ASSERT_TRUE(TestUtil::WriteFile(Ini, "[Opcje]\r\nGlosnosc=37\r\nCzulosc napisow=5\r\n"));

    QProcess Player;
    Player.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("QT_QPA_PLATFORM", "xcb");
    Env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
    Env.insert("XDG_DATA_HOME", Dir.filePath("data"));
    Player.setProcessEnvironment(Env);
    Player.start(Program, {Clip});
    ASSERT_TRUE(Player.waitForStarted(10000));

    QString Window;
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !(Window = FindWindow("Zorvi Film Player")).isEmpty(); },
                                  15000));
    // The film opens a third of a second after the window shows and plays: its picture is
    // the colourful test pattern, not the black of an empty frame.
    int Bars = 0;
    const bool Picture = TestUtil::WaitFor(
        [&] {
            Bars = PatternBars(GrabWindow(Window));
            return Bars >= 4;
        },
        15000);
    EXPECT_TRUE(Picture) << "test pattern bars found in the window: " << Bars;

    // "+" typed into the window raises the volume 37 -> 44.
    TestUtil::RunProgram("xdotool", {"windowfocus", "--sync", Window, "key", "plus"});
    QTest::qWait(300);

    ::kill(static_cast<pid_t>(Player.processId()), SIGTERM);
    ASSERT_TRUE(Player.waitForFinished(15000));
    EXPECT_EQ(Player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Player.exitCode(), 0);

    const QString Saved = QString::fromUtf8(TestUtil::ReadFile(Ini));
    EXPECT_TRUE(Saved.contains("[Opcje]")) << Saved.toStdString();
    EXPECT_TRUE(Saved.contains("Czulosc napisow=22")) << Saved.toStdString();
    EXPECT_TRUE(Saved.contains("Glosnosc=44")) << Saved.toStdString();
    EXPECT_TRUE(Saved.contains("Przezroczyste napisy=1")) << Saved.toStdString();
}

// The program as a user starts it, on a black film whose subtitle is longer than the
// default window is wide: the screenshot (kept under the build folder) shows the line
// whole, broken into lines inside the window, no letter at either edge.
TEST(ShellProgram, ScreenshotShowsALongSubtitleWholeInTheDefaultWindow) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    QTemporaryDir Dir;
    const QString Film = Dir.filePath("czarny.avi");
    ASSERT_EQ(TestUtil::RunProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                              "color=c=black:s=320x240:r=25:d=20", "-c:v", "mpeg4",
                                              "-y", Film}),
              0);
    const QString Subs = Dir.filePath("czarny.txt");
    ASSERT_TRUE(TestUtil::WriteFile(
        Subs, "0:00:00:Kodowanie CP1250: ZAŻÓŁĆ GĘŚLĄ JAŹŃ, zażółć gęślą jaźń i jeszcze raz\r\n"));
    const QString Program = Dir.filePath("zorvi-film-player");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZORVI_BINARY_DIR "/shell/zorvi-film-player"), Program));
    QFile::setPermissions(Program, QFile::permissions(Program) | QFileDevice::ExeOwner);

    QProcess Player;
    Player.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("QT_QPA_PLATFORM", "xcb");
    Env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
    Env.insert("XDG_DATA_HOME", Dir.filePath("data"));
    Player.setProcessEnvironment(Env);
    Player.start(Program, {Film, Subs});
    ASSERT_TRUE(Player.waitForStarted(10000));
    QString Window;
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !(Window = FindWindow("Zorvi Film Player")).isEmpty(); },
                                  15000));

    // The letters are the white pixels above the control panel.
    struct TText {
        int Left = -1, Right = -1, Bands = 0;
    };
    const auto Letters = [](const QImage& Image) {
        TText T;
        bool InBand = false;
        for (int Y = 0; Y < Image.height() - 89; ++Y) {
            bool Row = false;
            for (int X = 0; X < Image.width(); ++X) {
                const QRgb P = Image.pixel(X, Y);
                if (qRed(P) > 200 && qGreen(P) > 200 && qBlue(P) > 200) {
                    Row = true;
                    T.Left = T.Left < 0 ? X : std::min(T.Left, X);
                    T.Right = std::max(T.Right, X);
                }
            }
            T.Bands += Row && !InBand;
            InBand = Row;
        }
        return T;
    };
    QImage Shot;
    TText Text;
    EXPECT_TRUE(TestUtil::WaitFor(
        [&] {
            Shot = GrabWindow(Window);
            Text = Letters(Shot);
            return Text.Bands >= 2;
        },
        15000))

        << "lines of text found: " << Text.Bands;
    QDir(QStringLiteral(ZORVI_BINARY_DIR)).mkpath(QStringLiteral("screenshots"));
    Shot.save(QStringLiteral(ZORVI_BINARY_DIR "/screenshots/long-subtitle-default-window.png"));
    ASSERT_FALSE(Shot.isNull());
    EXPECT_GT(Text.Left, 2) << "the line reaches the left edge";
    EXPECT_LT(Text.Right, Shot.width() - 3) << "the line reaches the right edge of " << Shot.width();

    ::kill(static_cast<pid_t>(Player.processId()), SIGTERM);
    EXPECT_TRUE(Player.waitForFinished(15000));
}

TEST(ShellProgram, FilmOfTwoClipsPlaysOnIntoTheSecondWithItsSubtitles) {
    QTemporaryDir Dir;
    const QString F1 = Dir.filePath("film1.avi"), F2 = Dir.filePath("film2.avi");
    ASSERT_TRUE(QFile::copy(TestUtil::MakeClip("shell_part1.avi", 1.0, true, 160, 120, 25), F1));
    ASSERT_TRUE(QFile::copy(TestUtil::MakeClip("shell_part2.avi", 2.0, true, 160, 120, 25), F2));
    const QString S1 = Dir.filePath("film1.txt"), S2 = Dir.filePath("film2.txt");
    TestUtil::WriteFile(S1, "0:00:00:Pierwsza część\r\n");
    TestUtil::WriteFile(S2, "0:00:00:Druga część\r\n0:00:01:Koniec\r\n");

    qputenv("XDG_CONFIG_HOME", Dir.filePath("config").toUtf8());
    TScriptedDialogs Dialogs;
    TPlayerForm Form(nullptr, Dir.filePath("VirodaruraRiruvu.Ini"));
    Form.Settings()->FTransparentSubtitles = false;  // the subtitle shows in the frame's label
    Form.resize(400, 330);
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    Dialogs.Files.push_back({F2, F1});
    Form.bbLoadFilmClick();
    ASSERT_TRUE(Form.PlayerFrame()->IsPlaying());
    EXPECT_EQ(Form.PlayerFrame()->File_Name(), F1);
    EXPECT_EQ(Form.SubtitleFiles(), (QStringList{S1, S2}));
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Form.PlayerFrame()->Text() == "Pierwsza część"; }, 3000));

    ASSERT_TRUE(TestUtil::WaitFor(
        [&] { return Form.PlayerFrame()->File_Name() == F2 && Form.PlayerFrame()->IsPlaying(); },
        15000));
    EXPECT_EQ(Form.CaptionList()->FFileName, S2);
    EXPECT_EQ(Form.SubtitleFiles(), QStringList{S2});
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Form.PlayerFrame()->Text() == "Koniec"; }, 5000))
        << Form.PlayerFrame()->Text().toStdString();
    // The second clip ends the film.
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !Form.PlayerFrame()->IsLoaded(); }, 15000));
    EXPECT_EQ(Form.PlayerFrame()->FileNames(), QStringList{F2});
}

} // namespace

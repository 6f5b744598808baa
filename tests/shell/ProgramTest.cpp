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
#include <QSet>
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

// Distinct colours in the top part of Image (above the control panel).
int PictureColours(const QImage& Image) {
    QSet<QRgb> Colours;
    const int Bottom = std::max(0, Image.height() - 89);
    for (int Y = 0; Y < Bottom; Y += 3)
        for (int X = 0; X < Image.width(); X += 3)
            Colours.insert(Image.pixel(X, Y));
    return int(Colours.size());
}

TEST(Program, PlaysItsFilmShowsThePictureAndSavesItsSettingsOnSigterm) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    const QString Clip = TestUtil::MakeClip("shell_program_clip.avi", 20.0, true, 320, 240, 25);
    ASSERT_FALSE(Clip.isEmpty());
    QTemporaryDir Dir;
    const QString Program = Dir.filePath("zorvi-film-player");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZORVI_BINARY_DIR "/shell/zorvi-film-player"), Program));
    QFile::setPermissions(Program, QFile::permissions(Program) | QFileDevice::ExeOwner);
    const QString Ini = Dir.filePath("VirodaruraRiruvu.Ini");
    ASSERT_TRUE(TestUtil::WriteFile(Ini, "[Opcje]\r\nGlosnosc=37\r\nCzulosc napisow=5\r\n"));

    QProcess Player;
    Player.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("QT_QPA_PLATFORM", "xcb");
    Player.setProcessEnvironment(Env);
    Player.start(Program, {Clip});
    ASSERT_TRUE(Player.waitForStarted(10000));

    QString Window;
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !(Window = FindWindow("Zorvi Film Player")).isEmpty(); },
                                  15000));
    // The film opens a third of a second after the window shows and plays: its picture is
    // the colourful test pattern, not the black of an empty frame.
    int Colours = 0;
    const bool Picture = TestUtil::WaitFor(
        [&] {
            Colours = PictureColours(GrabWindow(Window));
            return Colours > 60;
        },
        15000);
    EXPECT_TRUE(Picture) << "distinct colours in the picture area: " << Colours;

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

TEST(Program, FilmOfTwoClipsPlaysOnIntoTheSecondWithItsSubtitles) {
    QTemporaryDir Dir;
    const QString F1 = Dir.filePath("film1.avi"), F2 = Dir.filePath("film2.avi");
    ASSERT_TRUE(QFile::copy(TestUtil::MakeClip("shell_part1.avi", 1.0, true, 160, 120, 25), F1));
    ASSERT_TRUE(QFile::copy(TestUtil::MakeClip("shell_part2.avi", 2.0, true, 160, 120, 25), F2));
    const QString S1 = Dir.filePath("film1.txt"), S2 = Dir.filePath("film2.txt");
    TestUtil::WriteFile(S1, "0:00:00:Pierwsza część\r\n");
    TestUtil::WriteFile(S2, "0:00:00:Druga część\r\n0:00:01:Koniec\r\n");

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

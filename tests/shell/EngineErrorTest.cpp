// The main window on the real GStreamer engine: what the engine says about a film it
// cannot play reaches the user in its own words.
#include "shell/PlayerWindow.h"

#include "settings/Languages.h"
#include "support/ScriptedDialogs.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ShellEngineError : public testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", Dir.filePath("config").toUtf8());
        Form = std::make_unique<TPlayerForm>(nullptr, Dir.filePath("settings.ini"));
        Form->resize(400, 320);
        Form->show();
    }
    void TearDown() override { Form.reset(); }
    void Open(const QString& Film) {
        Dialogs.Files.push_back({Film});
        Form->bbLoadFilmClick();
    }

    QTemporaryDir Dir;
    TScriptedDialogs Dialogs;
    std::unique_ptr<TPlayerForm> Form;
};

// A YUV4MPEG film whose 50th picture lost its header: it opens and plays, and the
// decoder stops it half way. The user reads what the decoder's error means, not
// GStreamer's English (which goes to the log).
TEST_F(ShellEngineError, ADecoderErrorMidFilmEndsItWithWhatTheErrorMeans) {
    const QString Film = Dir.filePath("broken_in_the_middle.y4m");
    ASSERT_EQ(TestUtil::RunProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                              "testsrc2=size=160x120:rate=25:duration=4",
                                              "-pix_fmt", "yuv420p", "-y", Film}),
              0);
    QByteArray Bytes = TestUtil::ReadFile(Film);
    qsizetype At = -1;
    for (int I = 0; I < 50; ++I)
        At = Bytes.indexOf("FRAME\n", At + 1);
    ASSERT_GT(At, 0);
    Bytes.replace(At, 5, "XXXXX");
    ASSERT_TRUE(TestUtil::WriteFile(Film, Bytes));

    Open(Film);
    ASSERT_TRUE(Form->PlayerFrame()->IsPlaying());
    EXPECT_TRUE(Dialogs.Messages.isEmpty());
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !Dialogs.Messages.isEmpty(); }, 10000));
    EXPECT_FALSE(Form->PlayerFrame()->IsLoaded());
    ASSERT_EQ(Dialogs.Messages.size(), 1);
    EXPECT_EQ(Dialogs.Messages[0].Text,
              LangText(3303).arg(QDir::toNativeSeparators(Film), LangText(4003)));
}

// Files the engine cannot open at all, as a new user tries them: each says why.
TEST_F(ShellEngineError, FilesThatCannotBeOpenedNameTheirReason) {
    const QString Text = Dir.filePath("letter.avi");
    ASSERT_TRUE(TestUtil::WriteFile(Text, "Dear reader,\nthis is a letter, not a film.\n"));
    const QString Empty = Dir.filePath("empty.avi");
    ASSERT_TRUE(TestUtil::WriteFile(Empty, ""));
    struct TRow {
        QString File;
        QString Reason; // empty: any reason the engine gives
    };
    // GStreamer finds no type in either: said in our words, its own go to the log.
    for (const TRow& Row : {TRow{Dir.filePath("missing.avi"), LangText(3302)}, TRow{Text, LangText(4001)},
                            TRow{Empty, LangText(4001)}}) {
        SCOPED_TRACE(Row.File.toStdString());
        Dialogs.Messages.clear();
        Open(Row.File);
        EXPECT_FALSE(Form->PlayerFrame()->IsLoaded());
        ASSERT_EQ(Dialogs.Messages.size(), 1);
        const QString Shown = Dialogs.Messages[0].Text;
        const QString Head = LangText(3300).arg(QDir::toNativeSeparators(Row.File), QString());
        EXPECT_TRUE(Shown.startsWith(Head)) << Shown.toStdString();
        const QString Reason = Shown.mid(Head.size());
        EXPECT_FALSE(Reason.isEmpty());
        EXPECT_NE(Reason, LangText(3306)) << "the engine's own words";
        if (!Row.Reason.isEmpty())
            EXPECT_EQ(Reason, Row.Reason);
    }
}

} // namespace

// The player's start with a film whose repair was interrupted: it asks before it changes
// the film back, and No leaves film and journal as they are.
#include "ShellTestSupport.h"

#include "avirepair/AviFix.h"
#include "avirepair/AviTestFiles.h"
#include "support/TestUtil.h"

#include <QCryptographicHash>
#include <QFileInfo>


namespace {

// Comparing digests keeps a failed check from printing the whole film.
QByteArray Hash(const QString& Path) {
    return QCryptographicHash::hash(TestUtil::ReadFile(Path), QCryptographicHash::Sha256);
}

class StartupRecovery : public TShellFixture, public testing::WithParamInterface<bool> {
protected:
    QString FilmPath;
    QByteArray Before;

    // A film made by ffmpeg without its index, whose repair is killed while it writes.
    void SetUp() override {
        FilmPath = Dir.filePath(QStringLiteral("film.avi"));
        ASSERT_EQ(TestUtil::RunProgram(QStringLiteral("ffmpeg"),
                                       {"-y", "-v", "error", "-f", "lavfi", "-i",
                                        "testsrc2=size=160x120:rate=25:duration=1", "-c:v",
                                        "mpeg4", FilmPath}),
                  0);
        QByteArray film = TestUtil::ReadFile(FilmPath);
        film.truncate(film.lastIndexOf("idx1"));
        TestUtil::WriteFile(FilmPath, film);
        Before = Hash(FilmPath);
        AviTest::KillRepairWhileWritingIndex(FilmPath);
        ASSERT_TRUE(QFileInfo::exists(TAviFix::JournalPath(FilmPath)));
        ASSERT_NE(Hash(FilmPath), Before);
        // The folder of the last repair is where the player looks at start.
        TestUtil::WriteFile(IniFile(), "[Opcje]\r\nSciezka Avi Fix=" + Dir.path().toUtf8() + "\r\n");
    }
};

TEST_P(StartupRecovery, AsksBeforeUndoingTheInterruptedRepair) {
    const bool yes = GetParam();
    const QByteArray partly = Hash(FilmPath);
    // Queued before Make, since the question comes while the window is being built.
    Dialogs.Answers.push_back(yes ? QMessageBox::Yes : QMessageBox::No);
    Make();
    ASSERT_GE(Dialogs.Messages.size(), 1);
    const TScriptedDialogs::TMessage& question = Dialogs.Messages.first();
    EXPECT_EQ(question.Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(question.Text.contains(FilmPath)) << question.Text.toStdString();
    EXPECT_TRUE(question.Text.contains("została przerwana")) << question.Text.toStdString();
    if (yes) {
        EXPECT_EQ(Hash(FilmPath), Before);
        EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(FilmPath)));
        // Yes adds a second message reporting the result; the count is asserted before index 1 is
        // read.
        ASSERT_EQ(Dialogs.Messages.size(), 2);
        EXPECT_TRUE(Dialogs.Messages[1].Text.contains("Przywrócono plik"));
    } else {
        EXPECT_EQ(Hash(FilmPath), partly);
        EXPECT_TRUE(QFileInfo::exists(TAviFix::JournalPath(FilmPath)));
        EXPECT_EQ(Dialogs.Messages.size(), 1);
    }
}

// Names the runs by answer, for example
// Answers/StartupRecovery.AsksBeforeUndoingTheInterruptedRepair/Yes.
INSTANTIATE_TEST_SUITE_P(Answers, StartupRecovery, testing::Bool(),
                         [](const auto& I) { return I.param ? "Yes" : "No"; });

} // namespace

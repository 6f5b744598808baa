// The journal that keeps a file whole while its new index is written: an abort, a
// failed write and a crash all leave (or, after recovery, give back) the file byte for
// byte as it was. Also the command-line tool's answers and exit status.
#include "AviTestFiles.h"

#include "support/TestUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace AviTest;

namespace {

class Journal : public testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path;
    QByteArray Hash;
    TLayout Layout;

    // A clip whose new index is longer than what follows its film data now, so that
    // writing the index must grow the file.
    void SetUp() override {
        QByteArray f = TestUtil::ReadFile(Clip());
        Layout = Parse(f);
        // A stub of a damaged old index: the new index differs from it from its first
        // record on and is longer.
        f.truncate(Layout.MoviEnd + 40);
        f.replace(Layout.MoviEnd + 8, 32, QByteArray(32, 'x'));
        Path = Dir.filePath("film.avi");
        ASSERT_TRUE(TestUtil::WriteFile(Path, f));
        Hash = Sha256(Path);
    }

    void ExpectOriginal() {
        EXPECT_EQ(Sha256(Path), Hash) << "the file differs from before the repair";
        EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(Path)));
    }

    // Runs Body in a child process and gives its wait status.
    static int InChild(const std::function<int()>& Body) {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(Body());
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

TEST_F(Journal, AbortWhileWritingTheIndexRestoresTheFile) {
    TAviFix fix(Path);
    fix.FOptions.VideoAntyFreeze = false;
    bool writing = false;
    fix.OnStage = [&](TAviFix*, const QString& T, qint32, qint32) { writing = T == "Naprawianie pliku"; };
    fix.OnProgress = [&](TAviFix*, qint32, bool& Abort) { Abort = writing; };
    EXPECT_FALSE(fix.Repair());
    EXPECT_TRUE(writing);
    ExpectOriginal();
}

TEST_F(Journal, FailedWriteRestoresTheFile) {
    const qint64 limit = QFileInfo(Path).size();
    const int status = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        rlimit rl{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        TAviFix fix(Path);
        fix.FOptions.VideoAntyFreeze = false;
        QStringList log;
        fix.OnMessage = [&](TAviFix*, const QString& T) { log << T; };
        const bool repaired = fix.Repair();
        return !repaired && log.last().startsWith("Writing the index failed") ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectOriginal();
}

TEST_F(Journal, CrashWhileWritingIsUndoneByTheNextStart) {
    const int status = InChild([&] {
        TAviFix fix(Path);
        fix.FOptions.VideoAntyFreeze = false;
        bool writing = false;
        fix.OnStage = [&](TAviFix*, const QString& T, qint32, qint32) { writing = T == "Naprawianie pliku"; };
        fix.OnProgress = [&](TAviFix*, qint32, bool&) {
            if (writing)
                ::raise(SIGKILL);  // the first records are on disk, the rest never comes
        };
        fix.Repair();
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(Sha256(Path), Hash);  // a partial index, as a crash leaves it
    ASSERT_TRUE(QFileInfo::exists(TAviFix::JournalPath(Path)));
    // The player's start names the folder; the restore happens once.
    EXPECT_EQ(RecoverInterruptedRepairs({Dir.path()}), QStringList{Path});
    ExpectOriginal();
    EXPECT_TRUE(RecoverInterruptedRepairs({Path}).isEmpty());
}

TEST_F(Journal, NextRepairRestoresFirstThenRepairs) {
    InChild([&] {
        TAviFix fix(Path);
        fix.FOptions.VideoAntyFreeze = false;
        fix.OnStage = [&](TAviFix*, const QString& T, qint32, qint32) {
            if (T == "Naprawianie pliku")
                ::raise(SIGKILL);
        };
        fix.Repair();
        return 0;
    });
    ASSERT_TRUE(QFileInfo::exists(TAviFix::JournalPath(Path)));
    const TRun run = Repair(Path, TAviFixOptions());
    EXPECT_TRUE(run.Result);
    EXPECT_EQ(int(run.Entries.size()), int(Layout.Chunks.size()));
    EXPECT_EQ(QFileInfo(Path).size(), Layout.MoviEnd + 8 + 16 * qint64(Layout.Chunks.size()));
    EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(Path)));
}

TEST_F(Journal, HalfWrittenJournalIsDroppedWithoutTouchingTheFile) {
    TestUtil::WriteFile(TAviFix::JournalPath(Path) + ".tmp", "ZORVIJNL\1\2");
    EXPECT_TRUE(RecoverInterruptedRepairs({Path}).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(Path) + ".tmp"));
    ExpectOriginal();
}

TEST_F(Journal, DamagedJournalIsKeptAndTheRepairRefused) {
    TestUtil::WriteFile(TAviFix::JournalPath(Path), "ZORVIJNL but not a whole journal");
    EXPECT_TRUE(RecoverInterruptedRepairs({Path}).isEmpty());
    EXPECT_THROW(TAviFix fix(Path), EAviFileError);
    EXPECT_EQ(Sha256(Path), Hash);
    EXPECT_TRUE(QFileInfo::exists(TAviFix::JournalPath(Path)));
}

TEST_F(Journal, SecondRepairOfTheSameFileIsRefusedWhileOneRuns) {
    TAviFix first(Path);
    EXPECT_THROW(TAviFix second(Path), EAviFileError);
}

// --- The command-line tool --------------------------------------------------------------

int RunTool(const QStringList& Args, QByteArray* Out, const QString& Prlimit = {}) {
    QProcess p;
    if (Prlimit.isEmpty())
        p.start(QStringLiteral(ZORVI_AVIFIX_TOOL), Args);
    else
        p.start(QStringLiteral("prlimit"), QStringList{Prlimit, QStringLiteral(ZORVI_AVIFIX_TOOL)} + Args);
    p.waitForFinished(60000);
    *Out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST_F(Journal, ToolUnderAFileSizeLimitLeavesTheFileUnchanged) {
    QByteArray out;
    const int rc = RunTool({"--no-test-decode", Path}, &out,
                           QStringLiteral("--fsize=%1").arg(QFileInfo(Path).size()));
    EXPECT_EQ(rc, 1) << out.constData();
    EXPECT_TRUE(out.contains("nie został naprawiony !")) << out.constData();
    ExpectOriginal();
}

struct TToolCase {
    const char* Name;
    QStringList Options;
    int ExitCode;
    const char* Output;  // a line the tool must print
    bool Changed;
};

class Tool : public Journal, public testing::WithParamInterface<TToolCase> {};

TEST_P(Tool, AnswersWithoutAskingAndReportsByExitStatus) {
    const TToolCase& c = GetParam();
    // Cut inside a chunk header: case A.
    QByteArray f = TestUtil::ReadFile(Path);
    f.truncate(Layout.Chunks[40].Pos + 5);
    TestUtil::WriteFile(Path, f);
    Hash = Sha256(Path);
    QByteArray out;
    EXPECT_EQ(RunTool(c.Options + QStringList{Path}, &out), c.ExitCode) << out.constData();
    EXPECT_TRUE(out.contains(c.Output)) << out.constData();
    EXPECT_EQ(Sha256(Path) != Hash, c.Changed);
    EXPECT_EQ(QFileInfo::exists(QFileInfo(Path).dir().filePath("AviFixInfo.Txt")),
              c.Options.contains("--report"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Tool,
    testing::Values(
        TToolCase{"No", {}, 1, "Błąd odczytu ramki nr 40Dane niekompletne.\n", false},
        TToolCase{"Yes", {"--yes", "--report"}, 0, "został pomyślnie naprawiony\n", true},
        TToolCase{"BothSearches", {"--keyframe-search", "--keyframe-search-video"}, 1,
                  "", false}),
    [](const auto& I) { return std::string(I.param.Name); });

// A film cut off inside a video frame, accepted with --yes: the file ends with the index
// right behind the last whole chunk, every record names a whole chunk inside the film
// data, ffprobe reads it cleanly, and repairing it again finds no damage and changes
// nothing.
TEST_F(Journal, ToolKeepsOnlyWholeChunksOfACutOffFile) {
    QByteArray f = TestUtil::ReadFile(Path);
    size_t k = Layout.Chunks.size() / 2;
    while (Layout.Chunks[k].Id.at(2) != 'd' || Layout.Chunks[k].Size < 200)
        ++k;
    f.truncate(Layout.Chunks[k].Pos + 100);
    TestUtil::WriteFile(Path, f);
    QByteArray out;
    ASSERT_EQ(RunTool({"--yes", Path}, &out), 0) << out.constData();

    const QByteArray repaired = TestUtil::ReadFile(Path);
    const TLayout after = Parse(repaired);
    ASSERT_GT(after.Idx1.size(), 0u);
    EXPECT_EQ(after.MoviEnd, Layout.Chunks[k - 1].Pos);  // the chunk before the cut is dropped
    EXPECT_EQ(repaired.size(), after.MoviEnd + 8 + 16 * qint64(after.Idx1.size()));
    EXPECT_EQ(Le32(repaired, 4), quint32(repaired.size() - 8));
    for (const TRecord& r : after.Idx1) {
        const qint64 chunk = after.MoviPos + r.Offset;
        EXPECT_EQ(repaired.mid(chunk, 4), r.Id);
        EXPECT_EQ(Le32(repaired, chunk + 4), r.Length);
        EXPECT_LE(chunk + 8 + r.Length, after.MoviEnd);
    }
    EXPECT_EQ(ProbeErrors(Path), "");

    ASSERT_EQ(RunTool({"--yes", Path}, &out), 0) << out.constData();
    EXPECT_FALSE(out.contains("Znaleziono uszkodzoną")) << out.constData();
    EXPECT_FALSE(out.contains("Czy kontynuować?")) << out.constData();
    EXPECT_TRUE(out.contains(" - nie pominięto żadnych ramek")) << out.constData();
    EXPECT_TRUE(TestUtil::ReadFile(Path) == repaired) << "the second repair changed the file";
}

TEST_F(Journal, ToolRestoresJournalsBeforeRepairing) {
    InChild([&] {
        TAviFix fix(Path);
        fix.FOptions.VideoAntyFreeze = false;
        fix.OnStage = [&](TAviFix*, const QString& T, qint32, qint32) {
            if (T == "Naprawianie pliku")
                ::raise(SIGKILL);
        };
        fix.Repair();
        return 0;
    });
    QByteArray out;
    EXPECT_EQ(RunTool({"--no-test-decode", Path}, &out), 0) << out.constData();
    EXPECT_TRUE(out.startsWith("Restored " + Path.toUtf8())) << out.constData();
    EXPECT_EQ(QFileInfo(Path).size(), Layout.MoviEnd + 8 + 16 * qint64(Layout.Chunks.size()));
}

} // namespace

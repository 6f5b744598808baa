// The journal that keeps a file whole while its new index is written: an abort, a
// failed write and a crash all leave (or, after recovery, give back) the file byte for
// byte as it was. Also the command-line tool's answers and exit status.
#include "AviTestFiles.h"

#include "support/TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace AviTest;

namespace {

// Runs the command-line tool (under prlimit with that option when given); its exit code,
// -1 when it did not end normally.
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
        return !repaired && log.last().startsWith("Zapis indeksu nie powiódł się") ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectOriginal();
}

TEST_F(Journal, CrashWhileWritingIsUndoneByTheNextStart) {
    // The first records are on disk, the rest never comes.
    const int status = KillRepairWhileWritingIndex(Path);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(Sha256(Path), Hash);  // a partial index, as a crash leaves it
    ASSERT_TRUE(QFileInfo::exists(TAviFix::JournalPath(Path)));
    // The player's start names the folder; the restore happens once.
    EXPECT_EQ(RecoverInterruptedRepairs({Dir.path()}).Restored, QStringList{Path});
    ExpectOriginal();
    EXPECT_TRUE(RecoverInterruptedRepairs({Path}).Restored.isEmpty());
}

// The new contents that cannot be made durable are no finished repair: the journal that
// can undo them stays, the failure is told with the system's words, and the next start
// gives the file back as it was.
TEST_F(Journal, FailedSyncKeepsTheJournalAndSaysSo) {
    RepairJournal::TPositionedIo& Io = RepairJournal::PositionedIo();
    const RepairJournal::TPositionedIo Saved = Io;
    Io.Fsync = [](int) {
        errno = EIO;
        return -1;
    };
    QStringList log;
    bool repaired;
    {
        TAviFix fix(Path);
        fix.FOptions.VideoAntyFreeze = false;
        fix.OnMessage = [&](TAviFix*, const QString& T) { log << T; };
        repaired = fix.Repair();
    }
    Io = Saved;
    EXPECT_FALSE(repaired);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().contains(QString::fromLocal8Bit(std::strerror(EIO)))) << log.last().toStdString();
    ASSERT_TRUE(QFileInfo::exists(TAviFix::JournalPath(Path)));
    EXPECT_EQ(RecoverInterruptedRepairs({Path}).Restored, QStringList{Path});
    ExpectOriginal();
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

// A repair killed while it writes the journal (here by the file size limit, whose
// signal ends the process in the middle of the write): no journal is seen under its own
// name, the film is untouched, and what the writer left is gone after the next start,
// whether it names the film or its folder.
TEST_F(Journal, HalfWrittenJournalIsNeverSeenAndItsDebrisGoes) {
    const QStringList Alone{QStringLiteral("film.avi")};
    for (const bool ByFolder : {false, true}) {
        SCOPED_TRACE(ByFolder ? "folder" : "file");
        const int status = InChild([&] {
            rlimit core{0, 0};
            ::setrlimit(RLIMIT_CORE, &core);
            rlimit rl{64, 64};  // less than the journal's header
            ::setrlimit(RLIMIT_FSIZE, &rl);
            TAviFix fix(Path);
            fix.FOptions.VideoAntyFreeze = false;
            fix.Repair();
            return 0;
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        ExpectOriginal();
        const QStringList Left = QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden);
        ASSERT_GT(Left.size(), 1) << "the killed write left nothing to clean up";
        EXPECT_TRUE(RecoverInterruptedRepairs({ByFolder ? Dir.path() : Path}).Restored.isEmpty());
        EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), Alone);
        ExpectOriginal();
    }
}

// Journals that are not this film's own: a forged one, one whose seal no longer fits
// its contents, a 4000 MB one of garbage, and whole journals of another film that once
// lay under this name (replaced by a new file, or overwritten in place). Neither the
// start-up recovery nor the tool changes a byte of the healthy film; the journal is
// renamed aside and the user told why.
struct TForeignJournal {
    const char* Name;
    int Kind;
    const char* Reason;
};

class ForeignJournal : public Journal, public testing::WithParamInterface<TForeignJournal> {
protected:
    // A journal of the damaged fixture film left by a repair killed while it wrote.
    void InterruptedRepair() {
        KillRepairWhileWritingIndex(Path);
        ASSERT_TRUE(QFileInfo::exists(TAviFix::JournalPath(Path)));
    }
};

TEST_P(ForeignJournal, LeavesTheHealthyFilmByteIdentical) {
    const TForeignJournal& c = GetParam();
    const QString journal = TAviFix::JournalPath(Path);
    const QByteArray healthy = TestUtil::ReadFile(Clip(QStringLiteral("msmpeg4")));
    switch (c.Kind) {
    case 0:  // forged: 40 bytes
        TestUtil::WriteFile(journal, QByteArray("ZORVIJN2").append(32, '\0'));
        break;
    case 1: {  // a real journal whose contents no longer match their seal
        InterruptedRepair();
        QByteArray j = TestUtil::ReadFile(journal);
        j[j.size() - 1] = char(j[j.size() - 1] ^ 1);
        TestUtil::WriteFile(journal, j);
        break;
    }
    case 2: {  // 4000 MB of garbage (sparse: it costs no disk)
        QFile f(journal);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("garbage!");
        ASSERT_TRUE(f.resize(qint64(4000) << 20));
        break;
    }
    case 3:  // the film was replaced by a new file after the repair was interrupted
        InterruptedRepair();
        TestUtil::WriteFile(Path + ".new", healthy);
        ASSERT_TRUE(::rename(QFile::encodeName(Path + ".new"), QFile::encodeName(Path)) == 0);
        break;
    case 4: {  // the film was overwritten in place (same inode) by another film
        InterruptedRepair();
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(healthy);
        break;
    }
    }
    // As the repair writes its journals: the checks of the contents are what is tested.
    ASSERT_TRUE(QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner));
    if (c.Kind >= 3)
        ASSERT_EQ(TestUtil::ReadFile(Path), healthy);
    else
        TestUtil::WriteFile(Path, healthy);
    const QByteArray hash = Sha256(Path);
    QElapsedTimer timer;
    timer.start();
    const TRecoveryReport report = RecoverInterruptedRepairs({Dir.path()});
    EXPECT_LT(timer.elapsed(), 2000) << "the journal was read before its header was checked";
    EXPECT_TRUE(report.Restored.isEmpty());
    ASSERT_EQ(report.Messages.size(), 1);
    EXPECT_TRUE(report.Messages[0].contains(QString::fromUtf8(c.Reason))) << report.Messages[0].toStdString();
    EXPECT_TRUE(report.Messages[0].contains(journal + ".rejected"));
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_TRUE(QFileInfo::exists(journal + ".rejected"));
    EXPECT_EQ(Sha256(Path), hash);

    // The tool on the same film once more, with a fresh foreign journal beside it.
    QFile::rename(journal + ".rejected", journal);
    QByteArray out;
    EXPECT_EQ(RunTool({"--yes", Path}, &out), 0) << out.constData();
    EXPECT_TRUE(out.contains("nie został użyty")) << out.constData();
    EXPECT_EQ(Sha256(Path), hash);
}

INSTANTIATE_TEST_SUITE_P(
    Journals, ForeignJournal,
    testing::Values(TForeignJournal{"Forged", 0, "nie jest to kompletny dziennik"},
                    TForeignJournal{"SealBroken", 1, "nie jest to kompletny dziennik"},
                    TForeignJournal{"Huge", 2, "nie jest to kompletny dziennik"},
                    TForeignJournal{"FilmReplaced", 3, "należy do innego pliku"},
                    TForeignJournal{"FilmOverwritten", 4, "plik zmienił się"}),
    [](const auto& I) { return std::string(I.param.Name); });

// A download still being written: what is appended during the scan must not be cut
// off; the repair refuses before its first write and the file keeps every byte.
TEST_F(Journal, GrowingFileIsRefusedUnchanged) {
    const QByteArray tail(100000, 'a');
    TAviFix fix(Path);
    fix.FOptions.VideoAntyFreeze = false;
    QStringList log;
    fix.OnMessage = [&](TAviFix*, const QString& T) { log << T; };
    bool appended = false;
    fix.OnProgress = [&](TAviFix*, qint32, bool&) {
        if (appended)
            return;
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(tail);
        appended = true;
    };
    EXPECT_FALSE(fix.Repair());
    ASSERT_TRUE(appended);
    EXPECT_TRUE(log.last().contains("zmienił się od rozpoczęcia naprawy")) << log.join('\n').toStdString();
    EXPECT_EQ(TestUtil::ReadFile(Path), TestUtil::ReadFile(Dir.filePath("film.avi")));
    QByteArray original = TestUtil::ReadFile(Path);
    EXPECT_TRUE(original.endsWith(tail));
    original.chop(tail.size());
    EXPECT_EQ(QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex(), Hash);
    EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(Path)));
}

// The repair names its file by identity: a film renamed (and perhaps replaced by another
// file) during the walk is not changed under a name that is no longer its own.
TEST_F(Journal, FilmRenamedDuringTheWalkIsRefusedUnchanged) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "renamed and replaced" : "renamed");
        const QString moved = Dir.filePath("moved.avi");
        TAviFix fix(Path);
        fix.FOptions.VideoAntyFreeze = false;
        QStringList log;
        fix.OnMessage = [&](TAviFix*, const QString& T) { log << T; };
        bool renamed = false;
        fix.OnProgress = [&](TAviFix*, qint32, bool&) {
            if (renamed)
                return;
            renamed = QFile::rename(Path, moved);
            if (replaced)
                TestUtil::WriteFile(Path, "another file");
        };
        EXPECT_FALSE(fix.Repair());
        ASSERT_TRUE(renamed);
        EXPECT_TRUE(log.join('\n').contains("został przemianowany lub zastąpiony")) << log.join('\n').toStdString();
        EXPECT_EQ(Sha256(moved), Hash);
        EXPECT_EQ(TestUtil::ReadFile(Path), replaced ? QByteArray("another file") : QByteArray());
        EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden),
                  replaced ? QStringList({"film.avi", "moved.avi"}) : QStringList{"moved.avi"});
        QFile::remove(Path);
        ASSERT_TRUE(QFile::rename(moved, Path));
    }
}

// A repair killed, the film renamed, repaired under its new name and renamed back: the
// journal left under the old name is set aside by the second repair, never applied to
// undo it.
TEST_F(Journal, OrphanedJournalOfARenamedFilmIsSetAside) {
    KillRepairWhileWritingIndex(Path);
    const QString renamed = Dir.filePath("renamed.avi");
    ASSERT_TRUE(QFile::rename(Path, renamed));
    const TRun run = Repair(renamed, TAviFixOptions());
    EXPECT_TRUE(run.Result);
    EXPECT_TRUE(run.Log.join('\n').contains("został zapisany, gdy plik miał inną nazwę")) << run.Log.join('\n').toStdString();
    const QByteArray repaired = TestUtil::ReadFile(renamed);
    ASSERT_TRUE(QFile::rename(renamed, Path));
    EXPECT_TRUE(RecoverInterruptedRepairs({Dir.path()}).Restored.isEmpty());
    EXPECT_EQ(TestUtil::ReadFile(Path), repaired);
    EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(Path)));
    EXPECT_TRUE(QFileInfo::exists(TAviFix::JournalPath(Path) + ".rejected"));
}

// 160 MB behind the film data (sparse: no disk): the journal holds the bytes the index
// overwrites and the headers, the cut only by length and checksum, and the repair's
// memory does not grow with what is cut. Killed while writing, the next start still
// gives back every byte; completed, the file ends with the index.
TEST_F(Journal, DataBehindTheFilmDataCostsNeitherJournalNorMemory) {
    constexpr qint64 behind = qint64(160) << 20;
    {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() + behind));
        ASSERT_TRUE(f.seek(f.size() - 5));
        f.write("tail!");
    }
    Hash = Sha256(Path);
    qint64 journalSize = -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        RepairUntilWritingIndex(Path);
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ASSERT_TRUE(WIFSIGNALED(status));
    journalSize = QFileInfo(TAviFix::JournalPath(Path)).size();
    EXPECT_GT(journalSize, 0);
    EXPECT_LT(journalSize, Layout.MoviPos + 64 * 1024) << "the cut was journalled byte for byte";
    EXPECT_LT(usage.ru_maxrss, 120 * 1024) << "the repair held the cut in memory (KiB)";
    std::printf("[memory] repair with %lld MB behind the film data: max RSS %ld KiB, journal %lld bytes\n", (long long)(behind >> 20), usage.ru_maxrss, (long long)journalSize);
    EXPECT_EQ(RecoverInterruptedRepairs({Path}).Restored, QStringList{Path});
    EXPECT_EQ(Sha256(Path), Hash);

    const TRun run = Repair(Path, TAviFixOptions());
    EXPECT_TRUE(run.Result);
    EXPECT_EQ(QFileInfo(Path).size(), Layout.MoviEnd + 8 + 16 * qint64(Layout.Chunks.size()));
    EXPECT_FALSE(QFileInfo::exists(TAviFix::JournalPath(Path)));
}

TEST_F(Journal, SecondRepairOfTheSameFileIsRefusedWhileOneRuns) {
    TAviFix first(Path);
    EXPECT_THROW(TAviFix second(Path), EAviFileError);
}

// --- The command-line tool --------------------------------------------------------------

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
    EXPECT_EQ(after.MoviEnd, Layout.Chunks[k].Pos);  // every whole chunk before the cut stays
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

// libavcodec's complaints about a damaged frame go to the logging category
// "zorvi.avirepair", which is off by default: the tool prints only its own lines.
TEST_F(Journal, ToolKeepsLibavcodecMessagesOutOfItsOutput) {
    QByteArray f = TestUtil::ReadFile(Path);
    for (const TChunk& c : Layout.Chunks)
        if (c.Id == "00dc" && c.Size > 500) {
            for (qint64 i = c.Pos + 8 + 6; i < c.Pos + 8 + c.Size; ++i)
                f[i] = char(0xFF ^ (i * 37));
            break;
        }
    TestUtil::WriteFile(Path, f);
    for (const bool logging : {false, true}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LOGGING_RULES", logging ? "zorvi.avirepair.debug=true" : "");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(ZORVI_AVIFIX_TOOL), {Path});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QByteArray out = p.readAll();
        EXPECT_TRUE(out.contains("Wykryto błąd dekompresji ramki wideo")) << out.constData();
        EXPECT_EQ(out.contains("[mpeg4 @ 0x"), logging) << out.constData();
        TestUtil::WriteFile(Path, f);
    }
}

TEST_F(Journal, ToolRestoresJournalsBeforeRepairing) {
    KillRepairWhileWritingIndex(Path);
    ASSERT_NE(Sha256(Path), Hash);
    QByteArray out;
    EXPECT_EQ(RunTool({"--no-test-decode", Path}, &out), 0) << out.constData();
    EXPECT_TRUE(out.startsWith("Przywrócono plik \"" + Path.toUtf8() + "\"")) << out.constData();
    EXPECT_EQ(QFileInfo(Path).size(), Layout.MoviEnd + 8 + 16 * qint64(Layout.Chunks.size()));
}

} // namespace

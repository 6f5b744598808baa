// Journals in a folder every user may write to (mode 1777), as two users: root and
// nobody. A journal is applied only when it is a regular file of the film's owner, who is
// also the user recovering (or that user is root), with mode 0600, and describes a repair
// of that very film; anything else is renamed aside, the film keeps every byte, and the
// user is told why. The second user comes from setpriv (the tool) and setresuid (a
// repair killed in a child), so the tests need root.
#include "AviTestFiles.h"

#include "settings/Languages.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace AviTest;

namespace {

constexpr uid_t Nobody = 65534;

// Runs Body in a child process as User; its wait status.
int InChildAs(uid_t User, const std::function<void()>& Body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (User != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(User, User, User) != 0 ||
                          ::setresuid(User, User, User) != 0))
            ::_exit(99);
        Body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The command-line tool as User (setpriv for nobody); its exit code and output.
int RunToolAs(uid_t User, const QStringList& Args, QByteArray* Out) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (User == 0)
        p.start(QStringLiteral(ZORVI_AVIFIX_TOOL), Args);
    else
        p.start(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=%1").arg(User), QStringLiteral("--regid=%1").arg(User),
                            QStringLiteral("--clear-groups"), QStringLiteral("--"),
                            QStringLiteral(ZORVI_AVIFIX_TOOL)} +
                    Args);
    p.waitForFinished(60000);
    *Out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Puts Data at Path as nobody would: a file of nobody's with mode 0600.
bool PlantAsNobody(const QString& Path, const QByteArray& Data) {
    const QString source = Path + QStringLiteral(".source");
    if (!TestUtil::WriteFile(source, Data) || !QFile::setPermissions(source, QFile::ReadOwner | QFile::ReadOther))
        return false;
    const int rc = QProcess::execute(QStringLiteral("setpriv"),
                                     {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                      QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                      QStringLiteral("install"), QStringLiteral("-m"), QStringLiteral("600"),
                                      source, Path});
    QFile::remove(source);
    return rc == 0;
}

enum class TMaker {
    NobodyForged,       // nobody seals a journal: "size before 0", no ranges
    NobodyCopy,         // nobody puts there the bytes of a whole journal of the film
    RootForged,         // the same forged journal, but root's and 0600
    RootOpenToOthers,   // the film's own journal, readable by others (0644)
    LinkToJournal,      // a symbolic link to the film's own journal
    KilledRepair,       // the film's own journal, left by a repair killed while writing
};

struct TTrustCase {
    const char* Name;
    uid_t FilmOwner;
    uid_t Repairer;   // who ran the killed repair (KilledRepair, NobodyCopy, ...)
    TMaker Maker;
    uid_t Recoverer;  // root: the start-up recovery in process; nobody: the tool
    int Reason;       // language text of the reason it is set aside; 0: applied
};

void PrintTo(const TTrustCase& C, std::ostream* Os) { *Os << C.Name; }

class JournalTrust : public testing::TestWithParam<TTrustCase> {
protected:
    QTemporaryDir Dir;
    QString Path, Journal;
    QByteArray Original;

    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to act as a second user (nobody)";
        ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 01777), 0);
        QByteArray f = TestUtil::ReadFile(Clip());
        const TLayout layout = Parse(f);
        // A damaged stub of an old index: the repair writes a new one over it.
        f.truncate(layout.MoviEnd + 40);
        f.replace(layout.MoviEnd + 8, 32, QByteArray(32, 'x'));
        Original = f;
        Path = Dir.filePath("film.avi");
        Journal = TAviFix::JournalPath(Path);
        ASSERT_TRUE(TestUtil::WriteFile(Path, f));
        ASSERT_EQ(::chown(QFile::encodeName(Path).constData(), GetParam().FilmOwner, GetParam().FilmOwner), 0);
    }

    // A repair of the film as User, killed once it has begun writing the new index.
    void KillRepairAs(uid_t User) {
        const int status = InChildAs(User, [&] { RepairUntilWritingIndex(Path); });
        ASSERT_TRUE(WIFSIGNALED(status)) << "the repair as " << User << " did not begin writing";
        ASSERT_TRUE(QFileInfo::exists(Journal));
    }

    // A sealed journal naming the film that would cut it to nothing.
    QByteArray Forged() {
        const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY);
        TFileIdentity before;
        before.Read(fd);
        const qint64 size = before.Size;
        before.Size = 0;
        const QString scratch = Dir.filePath("scratch");
        QString error;
        const bool written = RepairJournal::Write(fd, scratch, before, size, {}, {}, error);
        ::close(fd);
        const QByteArray journal = TestUtil::ReadFile(RepairJournal::PathOf(scratch));
        QFile::remove(RepairJournal::PathOf(scratch));
        return written ? journal : QByteArray();
    }
};

TEST_P(JournalTrust, OnlyTheFilmOwnersOwnJournalIsApplied) {
    const TTrustCase& c = GetParam();
    switch (c.Maker) {
    case TMaker::NobodyForged:
        ASSERT_TRUE(PlantAsNobody(Journal, Forged()));
        break;
    case TMaker::NobodyCopy: {
        KillRepairAs(c.Repairer);
        const QByteArray whole = TestUtil::ReadFile(Journal);
        QFile::remove(Journal);
        ASSERT_TRUE(PlantAsNobody(Journal, whole));
        break;
    }
    case TMaker::RootForged:
        ASSERT_TRUE(TestUtil::WriteFile(Journal, Forged()));
        ASSERT_TRUE(QFile::setPermissions(Journal, QFile::ReadOwner | QFile::WriteOwner));
        break;
    case TMaker::RootOpenToOthers:
        KillRepairAs(c.Repairer);
        ASSERT_EQ(::chmod(QFile::encodeName(Journal).constData(), 0644), 0);
        break;
    case TMaker::LinkToJournal:
        KillRepairAs(c.Repairer);
        ASSERT_TRUE(QFile::rename(Journal, Dir.filePath("kept")));
        ASSERT_TRUE(QFile::link(Dir.filePath("kept"), Journal));
        break;
    case TMaker::KilledRepair:
        KillRepairAs(c.Repairer);
        break;
    }
    const QByteArray before = TestUtil::ReadFile(Path);
    QStringList messages;
    if (c.Recoverer == 0) {
        messages = RecoverInterruptedRepairs({Dir.path()}).Messages;
    } else {
        QByteArray out;
        // The tool undoes first, then repairs; here only its recovery is of interest.
        RunToolAs(c.Recoverer, {QStringLiteral("--no-test-decode"), QStringLiteral("--yes"), Path}, &out);
        messages = QString::fromUtf8(out).split(u'\n');
        if (c.Reason == 0) {
            EXPECT_TRUE(out.startsWith("Przywrócono plik")) << out.constData();
            return;
        }
    }
    struct stat rejected {};
    if (c.Reason == 0) {
        EXPECT_EQ(TestUtil::ReadFile(Path), Original) << "the interrupted repair was not undone";
        EXPECT_FALSE(QFileInfo::exists(Journal));
        return;
    }
    EXPECT_EQ(TestUtil::ReadFile(Path), before) << "a journal not to be trusted changed the film";
    ASSERT_EQ(::lstat(QFile::encodeName(Journal + ".rejected").constData(), &rejected), 0)
        << "not set aside: " << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages.join(u'|').contains(LangText(c.Reason))) << messages.join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Users, JournalTrust,
    testing::Values(
        TTrustCase{"PlantedByAnotherUser", 0, 0, TMaker::NobodyForged, 0, 3801},
        TTrustCase{"WholeJournalCopiedByAnotherUser", 0, 0, TMaker::NobodyCopy, 0, 3801},
        TTrustCase{"PlantedForAnotherUsersRecovery", Nobody, 0, TMaker::NobodyForged, 0, 3802},
        TTrustCase{"OwnButForgedToCutTheFilm", 0, 0, TMaker::RootForged, 0, 3802},
        TTrustCase{"OwnButReadableByOthers", 0, 0, TMaker::RootOpenToOthers, 0, 3801},
        TTrustCase{"LinkToTheOwnJournal", 0, 0, TMaker::LinkToJournal, 0, 3800},
        TTrustCase{"OwnersRepairUndoneByRoot", Nobody, Nobody, TMaker::KilledRepair, 0, 0},
        TTrustCase{"RootsRepairOfAnotherUsersFilm", Nobody, 0, TMaker::KilledRepair, 0, 0},
        TTrustCase{"OwnersRepairUndoneByTheOwner", Nobody, Nobody, TMaker::KilledRepair, Nobody, 0},
        TTrustCase{"RootsRepairUndoneByTheFilmsOwner", Nobody, 0, TMaker::KilledRepair, Nobody, 0}),
    [](const auto& I) { return std::string(I.param.Name); });

// Only the owner of a film or root may repair it: a journal another user wrote could
// never be trusted by the recovery, so that repair is refused before the first change.
TEST(JournalTrustRefusal, ARepairByAUserWhoIsNotTheOwnerIsRefusedUnchanged) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user (nobody)";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    QByteArray f = TestUtil::ReadFile(Clip());
    const TLayout layout = Parse(f);
    f.truncate(layout.MoviEnd + 40);
    f.replace(layout.MoviEnd + 8, 32, QByteArray(32, 'x'));
    const QString path = dir.filePath("film.avi");
    ASSERT_TRUE(TestUtil::WriteFile(path, f));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    QByteArray out;
    EXPECT_EQ(RunToolAs(Nobody, {QStringLiteral("--no-test-decode"), path}, &out), 1);
    EXPECT_TRUE(out.contains("należy do innego użytkownika")) << out.constData();
    EXPECT_EQ(TestUtil::ReadFile(path), f);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"film.avi"});
}

} // namespace

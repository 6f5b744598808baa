// The shared atomic write: what it replaces, what it refuses and what it leaves behind.
#include "base/AtomicWrite.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The names in Dir other than "." and "..", hidden ones included.
QStringList Entries(const QDir& Dir) {
    return Dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Name);
}

} // namespace

TEST(AtomicWrite, ReplacesTheFileKeepingItsModeAndLeavesNoTemporary) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("settings.ini");
    ASSERT_TRUE(TestUtil::WriteFile(Path, "old contents, longer than the new"));
    ASSERT_EQ(::chmod(QFile::encodeName(Path).constData(), 0640), 0);

    EXPECT_EQ(WriteFileAtomically(Path, "new"), 0);
    EXPECT_EQ(TestUtil::ReadFile(Path), "new");
    struct stat St {};
    ASSERT_EQ(::stat(QFile::encodeName(Path).constData(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(QDir(Dir.path())), QStringList{"settings.ini"});

    // A new file in the folder is created the same way.
    EXPECT_EQ(WriteFileAtomically(Dir.filePath("new.txt"), "x"), 0);
    EXPECT_EQ(TestUtil::ReadFile(Dir.filePath("new.txt")), "x");
}

TEST(AtomicWrite, ALinkIsFollowedAndStays) {
    QTemporaryDir Dir;
    const QString Real = Dir.filePath("real.srt");
    const QString Link = Dir.filePath("link.srt");
    ASSERT_TRUE(TestUtil::WriteFile(Real, "old"));
    ASSERT_TRUE(QFile::link(Real, Link));

    EXPECT_EQ(WriteFileAtomically(Link, "new"), 0);
    EXPECT_TRUE(QFileInfo(Link).isSymLink());
    EXPECT_EQ(TestUtil::ReadFile(Real), "new");
}

// Not following links (the repair journal): a link at the path, dangling or not, is
// replaced by the new file, so that it cannot send the write to another place; a new
// file gets the mode asked for.
TEST(AtomicWrite, WithoutFollowingALinkIsReplacedItself) {
    QTemporaryDir Dir;
    QTemporaryDir Elsewhere;
    const QString Real = Elsewhere.filePath("real.bin");
    ASSERT_TRUE(TestUtil::WriteFile(Real, "old"));
    const TAtomicWriteOptions Private{0600, false};
    for (const QString& Target : {Real, Elsewhere.filePath("missing.bin")}) {
        SCOPED_TRACE(Target.toStdString());
        const QString Link = Dir.filePath("journal");
        QFile::remove(Link);
        ASSERT_TRUE(QFile::link(Target, Link));
        EXPECT_EQ(WriteFileAtomically(Link, "new", Private), 0);
        EXPECT_FALSE(QFileInfo(Link).isSymLink());
        EXPECT_EQ(TestUtil::ReadFile(Link), "new");
        struct stat St {};
        ASSERT_EQ(::stat(QFile::encodeName(Link).constData(), &St), 0);
        EXPECT_EQ(St.st_mode & 07777, 0600u);
        EXPECT_EQ(Entries(QDir(Dir.path())), QStringList{"journal"});
    }
    EXPECT_EQ(TestUtil::ReadFile(Real), "old");
    EXPECT_EQ(Entries(QDir(Elsewhere.path())), QStringList{"real.bin"});
}

TEST(AtomicWrite, RefusedTargetsKeepTheirContentsAndGiveTheReason) {
    QTemporaryDir Dir;
    const QString ReadOnly = Dir.filePath("readonly.txt");
    ASSERT_TRUE(TestUtil::WriteFile(ReadOnly, "keep"));
    ASSERT_EQ(::chmod(QFile::encodeName(ReadOnly).constData(), 0444), 0);
    ASSERT_TRUE(QDir(Dir.path()).mkdir("folder"));

    struct TCase {
        QString Path;
        int Error;
    };
    const TCase Cases[] = {
        {ReadOnly, EACCES},
        {Dir.filePath("folder"), EISDIR},
        {Dir.filePath("missing/file.txt"), ENOENT},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Path.toStdString());
        EXPECT_EQ(WriteFileAtomically(C.Path, "new"), C.Error);
    }
    EXPECT_EQ(TestUtil::ReadFile(ReadOnly), "keep");
    EXPECT_EQ(Entries(QDir(Dir.path())), (QStringList{"folder", "readonly.txt"}));
    const QString Message = WriteFileAtomicallyError(ReadOnly, "new");
    EXPECT_TRUE(Message.contains("readonly.txt")) << Message.toStdString();
    EXPECT_TRUE(Message.contains(QString::fromLocal8Bit(std::strerror(EACCES))));
}

// A repair or a save killed at every point where it changes a file: zorvi-avifix and
// zorvi-subtitles run traced and get SIGKILL just before, or just after, their n-th system
// call that changes a file, for every n the run has. The next start restores the file from
// the journal (the repair), so that the file is the original byte for byte or the
// complete result, no journal or temporary file is left, and repairing again gives the
// complete result. A killed subtitle save leaves the old file or the new one, never a mix.
#include "FaultInjection.h"
#include "RobustnessFiles.h"

#include "avirepair/AviFix.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/TestUtil.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using Fault::Read;

const QString AviTool = QStringLiteral(ZORVI_AVIFIX_TOOL);
const QString SubtitlesTool = QStringLiteral(ZORVI_SUBTITLES_TOOL);

struct TRepairCase {
    const char* Name;
    QByteArray File;
};

class KilledRepair : public testing::TestWithParam<int> {};

QByteArray CutOff(QByteArray Avi) {
    // Cut in the middle of the film data: the repair extends the file ("--yes") and
    // writes the index of what it could read.
    Avi.truncate(RobustFiles::MoviEnd(Avi) - 500);
    return Avi;
}

const TRepairCase RepairCases[] = {
    // 2100 pairs: the new index is written in several blocks.
    {"damaged chunk, old index and junk behind", RobustFiles::MakeAvi(2100, true, 40)},
    {"cut off in the film data", CutOff(RobustFiles::MakeAvi(600, false))},
};

TEST_P(KilledRepair, EveryFaultPointEndsOriginalOrRepaired) {
    QString Why;
    if (!Fault::CanTrace(Why))
        GTEST_SKIP() << Why.toStdString();
    const TRepairCase& Case = RepairCases[GetParam()];
    const QStringList Options{QStringLiteral("--no-test-decode"), QStringLiteral("--yes")};

    // The complete repair, and the number of fault points it has.
    QTemporaryDir Clean;
    const QString CleanPath = Clean.path() + QStringLiteral("/film.avi");
    ASSERT_TRUE(TestUtil::WriteFile(CleanPath, Case.File));
    const Fault::TKillRun Whole = Fault::RunKilledAt(AviTool, Options + QStringList{CleanPath}, 1 << 30, false);
    ASSERT_TRUE(Whole.Started);
    ASSERT_FALSE(Whole.Killed);
    ASSERT_EQ(Whole.ExitCode, 0);
    const QByteArray Repaired = Read(CleanPath);
    ASSERT_NE(Repaired, Case.File);
    ASSERT_GT(Whole.Points, 5);
    // A repaired file repairs to itself.
    ASSERT_EQ(Fault::RunKilledAt(AviTool, Options + QStringList{CleanPath}, 1 << 30, false).ExitCode, 0);
    ASSERT_EQ(Read(CleanPath), Repaired);

    int Original = 0, Complete = 0;
    for (int Point = 1; Point <= Whole.Points; ++Point) {
        for (bool After : {false, true}) {
            QTemporaryDir Dir;
            const QString Path = Dir.path() + QStringLiteral("/film.avi");
            ASSERT_TRUE(TestUtil::WriteFile(Path, Case.File));
            const Fault::TKillRun Run = Fault::RunKilledAt(AviTool, Options + QStringList{Path}, Point, After);
            const std::string Where = std::string(Case.Name) + ", killed " + (After ? "after" : "before") +
                                      " fault point " + std::to_string(Point) + " (" +
                                      Run.Syscall.toStdString() + ")";
            ASSERT_TRUE(Run.Killed) << Where;

            // The next start: recovery from the journal.
            RecoverInterruptedRepairs({Path});
            const QByteArray Now = Read(Path);
            EXPECT_TRUE(Now == Case.File || Now == Repaired)
                << Where << ": the file is " << Fault::Digest(Now).toStdString();
            (Now == Case.File ? Original : Complete)++;
            EXPECT_EQ(Fault::Entries(Dir.path()), QStringList{QStringLiteral("film.avi")}) << Where;
            std::printf("[fault] repair of %s, SIGKILL %s point %d (%s): %s\n", Case.Name,
                        After ? "after" : "before", Point, qPrintable(Run.Syscall),
                        Now == Case.File ? "original" : Now == Repaired ? "repaired" : "DAMAGED");

            // Repairing again gives the complete result.
            const Fault::TKillRun Again = Fault::RunKilledAt(AviTool, Options + QStringList{Path}, 1 << 30, false);
            EXPECT_EQ(Again.ExitCode, 0) << Where;
            EXPECT_EQ(Read(Path), Repaired) << Where << ", repaired again";
            EXPECT_EQ(Fault::Entries(Dir.path()), QStringList{QStringLiteral("film.avi")}) << Where;
        }
    }
    // Early kills keep the original, late ones the repaired file.
    EXPECT_GT(Original, 0);
    EXPECT_GT(Complete, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, KilledRepair, testing::Range(0, int(std::size(RepairCases))),
                         [](const testing::TestParamInfo<int>& I) {
                             return std::string(I.param == 0 ? "DamagedWithOldIndex" : "CutOff");
                         });

TEST(KilledSave, SubtitleFileIsOldOrNewAtEveryFaultPoint) {
    QString Why;
    if (!Fault::CanTrace(Why))
        GTEST_SKIP() << Why.toStdString();
    QByteArray Old;
    for (int I = 0; I < 3000; ++I)
        Old += QStringLiteral("0:%1:%2:Linia %3|zażółć\r\n")
                   .arg(I / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(I % 60, 2, 10, QLatin1Char('0'))
                   .arg(I)
                   .toUtf8();
    QTemporaryDir Clean;
    const QString CleanPath = Clean.path() + QStringLiteral("/napisy.txt");
    ASSERT_TRUE(TestUtil::WriteFile(CleanPath, Old));
    const QStringList Shift{QStringLiteral("shift"), QStringLiteral("7")};
    const Fault::TKillRun Whole = Fault::RunKilledAt(SubtitlesTool, Shift + QStringList{CleanPath}, 1 << 30, false);
    ASSERT_EQ(Whole.ExitCode, 0);
    const QByteArray New = Read(CleanPath);
    ASSERT_NE(New, Old);
    ASSERT_GT(Whole.Points, 2);
    for (int Point = 1; Point <= Whole.Points; ++Point) {
        for (bool After : {false, true}) {
            QTemporaryDir Dir;
            const QString Path = Dir.path() + QStringLiteral("/napisy.txt");
            ASSERT_TRUE(TestUtil::WriteFile(Path, Old));
            const Fault::TKillRun Run = Fault::RunKilledAt(SubtitlesTool, Shift + QStringList{Path}, Point, After);
            ASSERT_TRUE(Run.Killed);
            const QByteArray Now = Read(Path);
            EXPECT_TRUE(Now == Old || Now == New)
                << "killed " << (After ? "after" : "before") << " point " << Point << " ("
                << Run.Syscall.toStdString() << "): " << Fault::Digest(Now).toStdString();
            const QStringList Left = Fault::Entries(Dir.path());
            std::printf("[fault] subtitle save, SIGKILL %s point %d (%s): %s, folder: %s\n",
                        After ? "after" : "before", Point, qPrintable(Run.Syscall),
                        Now == Old ? "old" : Now == New ? "new" : "MIXED", qPrintable(Left.join(u' ')));
        }
    }
}

} // namespace

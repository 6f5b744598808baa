// Saving subtitles, saving the settings and repairing an AVI file when the disk is full
// or writes fail: the operation either completes and says so, or says it failed and the
// file is byte for byte what it was (for the repair: once the next start has restored it
// from its journal); no temporary file or journal is left behind.
#include "FaultInjection.h"
#include "RobustnessFiles.h"

#include "avirepair/AviFix.h"
#include "settings/Settings.h"
#include "subtitles/TextCaptionList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/TestUtil.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using Fault::Read;

// One operation that changes one file of a folder.
struct TOperation {
    const char* Name;
    QString File;                                 // the file it changes, in the folder
    std::function<void(const QString& Dir)> Prepare; // puts the old file there
    std::function<bool(const QString& Dir)> Run;     // true when it reported success
    bool Journal = false;                         // the next start may restore the file
};

QByteArray OldSubtitles() {
    QByteArray B;
    for (int I = 0; I < 400; ++I)
        B += QStringLiteral("{%1}{%2}Linia %3 zażółć|druga linia\r\n").arg(I * 50).arg(I * 50 + 40).arg(I).toUtf8();
    return B;
}

const TOperation Operations[] = {
    {"subtitle save", QStringLiteral("napisy.txt"),
     [](const QString& Dir) { TestUtil::WriteFile(Dir + QStringLiteral("/napisy.txt"), OldSubtitles()); },
     [](const QString& Dir) {
         TFilmCaptionList List;
         const QString Path = Dir + QStringLiteral("/napisy.txt");
         if (!List.LoadFromFile(Path, true, 25.0) || !List.Shift(1.0))
             return false;
         try {
             return List.SaveToFile(Path);
         } catch (const ESubtitleFileError&) {
             return false;
         }
     }},
    {"settings save", QStringLiteral("VirodaruraRiruvu.Ini"),
     [](const QString& Dir) {
         const QString Path = Dir + QStringLiteral("/VirodaruraRiruvu.Ini");
         {
             TSettings S(Path);
             S.Load();
             S.Save();
         }
         // Keys of others and a comment, which a save must keep.
         QByteArray B = Read(Path);
         B += "; notatka uzytkownika\n[Inny program]\nklucz=wartosc\n";
         TestUtil::WriteFile(Path, B);
     },
     [](const QString& Dir) {
         TSettings S(Dir + QStringLiteral("/VirodaruraRiruvu.Ini"));
         S.Load();
         S.FVolume = 37;
         S.FSubtitleFontName = QStringLiteral("DejaVu Sans");
         return S.Save();
     }},
    {"AVI repair", QStringLiteral("film.avi"),
     [](const QString& Dir) { TestUtil::WriteFile(Dir + QStringLiteral("/film.avi"), RobustFiles::MakeAvi(300, true, 7)); },
     [](const QString& Dir) {
         try {
             TAviFix Fix(Dir + QStringLiteral("/film.avi"));
             Fix.FOptions.VideoAntyFreeze = false;
             Fix.OnAskRepairOptions = [](TAviFix*, TAviFixOptions& O) {
                 O.FirstQuestion = false;
                 return true;
             };
             Fix.OnQuestion = [](TAviFix*, const QString&, const QString&, TAviFixIcon) { return true; };
             return Fix.Repair();
         } catch (const EAviFileError&) {
             return false;
         }
     },
     true},
};

// The file the operation writes when nothing fails.
QByteArray Reference(const TOperation& Op) {
    QTemporaryDir Dir;
    Op.Prepare(Dir.path());
    EXPECT_TRUE(Op.Run(Dir.path())) << Op.Name;
    return Read(Dir.path() + u'/' + Op.File);
}

// Runs in the child after the fault is set up by Inject and removed by Lift: checks the
// outcome and reports "saved" or "refused", or what went wrong.
QString RunAndCheck(const TOperation& Op, const QString& Dir, const QByteArray& New,
                    const std::function<bool()>& Inject, const std::function<void()>& Lift) {
    Op.Prepare(Dir);
    const QString Path = Dir + u'/' + Op.File;
    const QByteArray Old = Read(Path);
    const QStringList Before = Fault::Entries(Dir);
    if (!Inject())
        return QStringLiteral("the fault could not be set up");
    const bool Ok = Op.Run(Dir);
    Lift();
    QByteArray Now = Read(Path);
    const bool Pending = Op.Journal && QFileInfo::exists(TAviFix::JournalPath(Path));
    if (Ok && Now != New)
        return QStringLiteral("reported success but the file is %1, expected %2")
            .arg(Fault::Digest(Now), Fault::Digest(New));
    if (!Ok && Now != Old && !Pending)
        return QStringLiteral("reported failure and the file changed: %1, was %2")
            .arg(Fault::Digest(Now), Fault::Digest(Old));
    if (Op.Journal) {
        // The next start of the player or the tool.
        RecoverInterruptedRepairs({Path});
        Now = Read(Path);
        if (Now != (Ok ? New : Old))
            return QStringLiteral("after the next start the file is %1 (old %2, new %3)")
                .arg(Fault::Digest(Now), Fault::Digest(Old), Fault::Digest(New));
    }
    if (Fault::Entries(Dir) != Before)
        return QStringLiteral("left behind: %1 (before: %2)")
            .arg(Fault::Entries(Dir).join(u' '), Before.join(u' '));
    return Ok ? QStringLiteral("saved") : QStringLiteral("refused");
}

class FullDisk : public testing::TestWithParam<int> {};

// The file size limit at every interesting size: nothing, a few bytes, half the file,
// just below, at and above its old and new sizes.
TEST_P(FullDisk, FileSizeLimitNeverCostsTheOldFile) {
    const TOperation& Op = Operations[GetParam()];
    const QByteArray New = Reference(Op);
    QTemporaryDir Probe;
    Op.Prepare(Probe.path());
    const qint64 OldSize = Read(Probe.path() + u'/' + Op.File).size();
    const qint64 Big = qMax<qint64>(OldSize, New.size());
    std::vector<qint64> Limits{0, 1, 40, 512, Big / 4, Big / 2, OldSize - 1, OldSize, OldSize + 1,
                               qint64(New.size()) - 1, qint64(New.size()), Big + 64, 100 * Big};
    if (Op.Journal) {
        const qint64 End = RobustFiles::MoviEnd(Read(Probe.path() + u'/' + Op.File));
        for (qint64 L : {End - 1, End, End + 8, End + 24, End + 16 * 300})
            Limits.push_back(L);
    }
    int Saved = 0, Refused = 0;
    for (qint64 Limit : Limits) {
        if (Limit < 0)
            continue;
        QTemporaryDir Dir;
        const QString Verdict = Fault::RunInChild([&] {
            return RunAndCheck(Op, Dir.path(), New, [&] { Fault::LimitFileSize(rlim_t(Limit)); return true; },
                               [] { Fault::LiftFileSizeLimit(); });
        });
        EXPECT_TRUE(Verdict == QLatin1String("saved") || Verdict == QLatin1String("refused"))
            << Op.Name << ", file size limit " << Limit << ": " << Verdict.toStdString();
        (Verdict == QLatin1String("saved") ? Saved : Refused)++;
        std::printf("[fault] %s, file size limit %lld: %s\n", Op.Name, (long long)Limit, qPrintable(Verdict));
    }
    // Both outcomes happened, so the limits really reached the writes.
    EXPECT_GT(Saved, 0) << Op.Name;
    EXPECT_GT(Refused, 0) << Op.Name;
}

// A real full file system: a small private tmpfs filled up to a few bytes.
TEST_P(FullDisk, FullTmpfsNeverCostsTheOldFile) {
    QString Why;
    if (!Fault::CanMountTmpfs(Why))
        GTEST_SKIP() << "a private tmpfs cannot be mounted here: " << Why.toStdString();
    const TOperation& Op = Operations[GetParam()];
    const QByteArray New = Reference(Op);
    int Saved = 0, Refused = 0;
    for (qint64 Free : {0, 4096, 8192, 16384, 32768, 65536, 1 << 20}) {
        QTemporaryDir Dir;
        const QString Disk = Dir.path() + QStringLiteral("/disk");
        QDir().mkpath(Disk);
        const QString Verdict = Fault::RunInChild([&] {
            QString Why;
            if (!Fault::MountPrivateTmpfs(Disk, 4 << 20, Why))
                return Why;
            const QString Filler = Disk + QStringLiteral("/filler");
            return RunAndCheck(Op, Disk, New, [&] { return Fault::FillDisk(Filler, Free); },
                               [&] { QFile::remove(Filler); });
        });
        EXPECT_TRUE(Verdict == QLatin1String("saved") || Verdict == QLatin1String("refused"))
            << Op.Name << ", " << Free << " bytes free: " << Verdict.toStdString();
        (Verdict == QLatin1String("saved") ? Saved : Refused)++;
        std::printf("[fault] %s, tmpfs with %lld bytes free: %s\n", Op.Name, (long long)Free, qPrintable(Verdict));
    }
    EXPECT_GT(Saved, 0) << Op.Name;
    EXPECT_GT(Refused, 0) << Op.Name;
}

INSTANTIATE_TEST_SUITE_P(Operations, FullDisk, testing::Range(0, int(std::size(Operations))),
                         [](const testing::TestParamInfo<int>& I) {
                             return std::string(I.param == 0   ? "SubtitleSave"
                                                : I.param == 1 ? "SettingsSave"
                                                               : "AviRepair");
                         });

// Writes refused by the file system itself: a read-only file for the two saves (refused
// also for root), and a journal the process may not write whole for the repair.
TEST(FailingWrites, RefusedWriteLeavesTheFileAndNoDebris) {
    struct TRow {
        int Operation;
        const char* What;
        std::function<void(const QString& Dir)> Break;
        std::function<void(const QString& Dir)> Mend;
    };
    rlimit Saved{};
    const TRow Rows[] = {
        {0, "read-only subtitle file",
         [](const QString& D) { ::chmod(QFile::encodeName(D + "/napisy.txt").constData(), 0444); },
         [](const QString&) {}},
        {1, "read-only settings file",
         [](const QString& D) { ::chmod(QFile::encodeName(D + "/VirodaruraRiruvu.Ini").constData(), 0444); },
         [](const QString&) {}},
        // The write of the journal fails part way (EFBIG instead of the signal).
        {2, "a file size limit below the journal's size",
         [&Saved](const QString&) {
             std::signal(SIGXFSZ, SIG_IGN);
             ::getrlimit(RLIMIT_FSIZE, &Saved);
             const rlimit Limit{64, Saved.rlim_max};
             ::setrlimit(RLIMIT_FSIZE, &Limit);
         },
         [&Saved](const QString&) {
             ::setrlimit(RLIMIT_FSIZE, &Saved);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
    };
    for (const TRow& Row : Rows) {
        const TOperation& Op = Operations[Row.Operation];
        QTemporaryDir Dir;
        Op.Prepare(Dir.path());
        const QString Path = Dir.path() + u'/' + Op.File;
        const QByteArray Old = Read(Path);
        Row.Break(Dir.path());
        EXPECT_FALSE(Op.Run(Dir.path())) << Row.What;
        Row.Mend(Dir.path());
        EXPECT_EQ(Read(Path), Old) << Row.What;
        EXPECT_EQ(Fault::Entries(Dir.path()), QStringList{Op.File}) << Row.What;
    }
}

} // namespace

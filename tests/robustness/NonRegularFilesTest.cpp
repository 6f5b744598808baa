// Names that point at a FIFO, a device, a folder or a file far too large: every reader of
// the program answers within seconds with the reason, its memory stays bounded, it keeps
// its defaults, and the name is left as it was. Each case runs in a forked child, so a
// reader that blocks or reads without end fails its case by the time limit instead of
// hanging the suite.
#include "FaultInjection.h"

#include "avirepair/AviFix.h"
#include "settings/Languages.h"
#include "base/SafeRead.h"
#include "settings/Settings.h"
#include "subtitles/TextCaptionList.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Readable failure output.
inline void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}

namespace {

// What a name points at.
struct TKind {
    const char* Name;
    std::function<bool(const QString& Path, qint64 Cap)> Make;
};

bool MakeHuge(const QString& Path, qint64 Size) {
    QFile F(Path);
    // Sparse: no disk space, but the size says "too large".
    return F.open(QIODevice::WriteOnly) && F.write("[Opcje]\nGlosnosc=5\n") > 0 && F.resize(Size);
}

const TKind Kinds[] = {
    {"fifo", [](const QString& P, qint64) { return ::mkfifo(QFile::encodeName(P), 0600) == 0; }},
    {"link to /dev/zero",
     [](const QString& P, qint64) { return QFile::link(QStringLiteral("/dev/zero"), P); }},
    {"folder", [](const QString& P, qint64) { return QDir().mkdir(P); }},
    {"one byte above the cap", [](const QString& P, qint64 Cap) { return MakeHuge(P, Cap + 1); }},
};

// A reader of the program: runs on Path in the child and gives "" when it behaved.
struct TReader {
    const char* Name;
    qint64 Cap; // 0: no size cap applies
    std::function<QString(const QString& Path)> Run;
};

QString Expect(bool Held, const QString& What) {
    return Held ? QString() : What;
}

const TReader Readers[] = {
    {"settings", SafeRead::ProfileFileCap,
     [](const QString& Path) {
         TSettings S(Path);
         if (!S.Load())
             return QStringLiteral("Load failed");
         return Expect(!S.ReadError().isEmpty() && !S.CanSave() && S.FVolume == 100 &&
                           !S.Save(),
                       QStringLiteral("defaults, a reason and no writing expected; reason \"%1\"")
                           .arg(S.ReadError()));
     }},
    {"language file", SafeRead::ProfileFileCap,
     [](const QString& Path) {
         SetLanguageFileName(Path);
         const QString Names = GetLanguages();
         SetLanguage(QStringLiteral("English"));
         return Expect(Names.isEmpty() && LangText(1) == QStringLiteral("&Odtwarzaj") &&
                           !LanguageFileError().isEmpty(),
                       QStringLiteral("built-in texts and a reason expected"));
     }},
    {"subtitles", SafeRead::SubtitleFileCap,
     [](const QString& Path) {
         TFilmCaptionList List;
         try {
             List.LoadFromFile(Path, true, 25.0);
         } catch (const ESubtitleFileError& E) {
             return Expect(QString::fromLocal8Bit(E.what()).contains(Path) && List.Count() == 0,
                           QStringLiteral("message without the file: %1").arg(E.what()));
         }
         return QStringLiteral("loaded without an error");
     }},
    {"film to repair", 0,
     [](const QString& Path) {
         try {
             TAviFix Fix(Path);
         } catch (const EAviFileError& E) {
             return Expect(QString::fromLocal8Bit(E.what()).contains(LangText(4032)),
                           QStringLiteral("unexpected message: %1").arg(E.what()));
         }
         return QStringLiteral("opened without an error");
     }},
    {"repair journal", 0,
     [](const QString& Path) {
         // Path is the journal of a regular film beside it; the start-up recovery must
         // neither block on it nor restore anything from it, but set it aside, so that
         // it blocks no repair.
         const QString Film = Path.chopped(int(qstrlen(".zorvi-journal")));
         const TRecoveryReport Report = RecoverInterruptedRepairs({Film});
         if (!Report.Restored.isEmpty())
             return QStringLiteral("restored from a special journal");
         if (Report.Messages.size() != 1 || !Report.Messages[0].contains(LangText(3800)))
             return QStringLiteral("not set aside as no regular file: %1")
                 .arg(Report.Messages.join(u'|'));
         try {
             TAviFix Fix(Film);
         } catch (const EAviFileError& E) {
             return QStringLiteral("the repair is blocked: %1").arg(E.what());
         }
         return QString();
     }},
};

long MaxRssKiB() {
    rusage U{};
    ::getrusage(RUSAGE_SELF, &U);
    return U.ru_maxrss;
}

struct TFileType {
    mode_t Type = 0;
    qint64 Size = -1;
    bool operator==(const TFileType&) const = default;
};

TFileType TypeOf(const QString& Path) {
    struct stat St {};
    if (::lstat(QFile::encodeName(Path).constData(), &St) != 0)
        return {};
    return {mode_t(St.st_mode & S_IFMT), S_ISREG(St.st_mode) ? qint64(St.st_size) : -1};
}

TEST(SpecialFiles, EveryReaderAnswersAtOnceWithAReasonAndBoundedMemory) {
    for (const TReader& Reader : Readers) {
        for (std::size_t k = 0; k < std::size(Kinds); ++k) {
            const TKind& Kind = Kinds[k];
            if (Reader.Cap == 0 && k == std::size(Kinds) - 1)
                continue; // no cap: a large film or journal is a film or journal
            SCOPED_TRACE(QStringLiteral("%1 is a %2").arg(Reader.Name, Kind.Name).toStdString());
            QTemporaryDir Dir;
            const bool Journal = QByteArray(Reader.Name) == "repair journal";
            const QString Film = Dir.filePath("film.avi");
            if (Journal)
                ASSERT_TRUE(QFile(Film).open(QIODevice::WriteOnly));
            const QString Path = Journal ? Film + ".zorvi-journal" : Dir.filePath("name");
            ASSERT_TRUE(Kind.Make(Path, Reader.Cap));
            const TFileType Before = TypeOf(Path);
            const QString Outcome = Fault::RunInChild(
                [&] {
                    const long Rss = MaxRssKiB();
                    QString Result = Reader.Run(Path);
                    const long Grown = MaxRssKiB() - Rss;
                    if (Result.isEmpty() && Grown > 64 * 1024)
                        Result = QStringLiteral("memory grew by %1 MiB").arg(Grown / 1024);
                    return Result;
                },
                10000);
            EXPECT_EQ(Outcome, QString());
            // A special journal is renamed aside as it is; any other name stays.
            EXPECT_EQ(TypeOf(Journal ? Path + ".rejected" : Path), Before) << "the name was replaced";
        }
    }
}

TEST(SpecialFiles, TheHelperTellsWhatItFound) {
    QTemporaryDir Dir;
    const QString Regular = Dir.filePath("regular");
    {
        QFile F(Regular);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write("12345");
    }
    const QString Fifo = Dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo), 0600), 0);
    const struct {
        QString Path;
        qint64 Cap;
        SafeRead::TStatus Status;
        QByteArray Data;
    } Rows[] = {
        {Regular, 5, SafeRead::TStatus::Ok, "12345"},
        {Regular, 4, SafeRead::TStatus::TooLarge, ""},
        {Fifo, 100, SafeRead::TStatus::NotRegular, ""},
        {QStringLiteral("/dev/null"), 100, SafeRead::TStatus::NotRegular, ""},
        {Dir.path(), 100, SafeRead::TStatus::NotRegular, ""},
        {Dir.filePath("missing"), 100, SafeRead::TStatus::Missing, ""},
    };
    for (const auto& R : Rows) {
        QByteArray Data = "old";
        const SafeRead::TResult Result = SafeRead::ReadRegular(R.Path, R.Cap, Data);
        EXPECT_EQ(Result.Status, R.Status) << R.Path.toStdString();
        EXPECT_EQ(Data, R.Data) << R.Path.toStdString();
        EXPECT_EQ(Result.Text().isEmpty(), R.Status == SafeRead::TStatus::Ok);
    }
}

// zorvi-subtitles as a program: list refuses what it cannot read, shift refuses to put a
// regular file in place of a FIFO, and a file size limit ends in a message instead of
// SIGXFSZ, with no temporary file left.
struct TToolRun {
    int ExitCode = -1;
    bool Crashed = false;
    QByteArray Errors;
};

TToolRun RunTool(const QStringList& Arguments, rlim_t FileSizeLimit = RLIM_INFINITY) {
    QProcess P;
    P.setChildProcessModifier([FileSizeLimit] {
        // The limit with the signal's default action, as a shell's ulimit -f gives it.
        ::signal(SIGXFSZ, SIG_DFL);
        if (FileSizeLimit != RLIM_INFINITY) {
            rlimit L{FileSizeLimit, FileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &L);
        }
    });
    P.start(QStringLiteral(ZORVI_SUBTITLES_TOOL), Arguments);
    TToolRun Run;
    if (!P.waitForFinished(10000)) {
        P.kill();
        P.waitForFinished();
        Run.Errors = "did not finish within 10 s";
        return Run;
    }
    Run.Crashed = P.exitStatus() == QProcess::CrashExit;
    Run.ExitCode = P.exitCode();
    Run.Errors = P.readAllStandardError();
    return Run;
}

TEST(SpecialFiles, SubtitlesToolRefusesSpecialFilesAndReportsWriteErrors) {
    QTemporaryDir Dir;
    const QString Input = Dir.filePath("in.txt");
    QByteArray Lines;
    for (int i = 0; i < 400; ++i)
        Lines += QByteArray::number(i / 60) + ":" + QByteArray::number(10 + i % 50) +
                 ":00:line " + QByteArray::number(i) + "\r\n";
    {
        QFile F(Input);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Lines);
    }
    const QString Fifo = Dir.filePath("out.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo), 0600), 0);
    const QString Zero = Dir.filePath("zero.txt");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), Zero));
    const QString Out = Dir.filePath("out.txt");

    const struct {
        const char* What;
        QStringList Arguments;
        rlim_t Limit;
        const char* Message;
    } Rows[] = {
        {"list of a FIFO", {"list", Fifo}, RLIM_INFINITY, "Not a regular file"},
        {"list of /dev/zero", {"list", Zero}, RLIM_INFINITY, "Not a regular file"},
        {"shift into a FIFO", {"shift", "1", Input, Fifo}, RLIM_INFINITY, "Not a regular file"},
        {"shift under a file size limit", {"shift", "1", Input, Out}, 512, "File too large"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.What);
        const QStringList Before = Fault::Entries(Dir.path());
        const TToolRun Run = RunTool(R.Arguments, R.Limit);
        EXPECT_FALSE(Run.Crashed) << Run.Errors.constData();
        EXPECT_EQ(Run.ExitCode, 1) << Run.Errors.constData();
        EXPECT_TRUE(Run.Errors.contains(R.Message)) << Run.Errors.constData();
        EXPECT_EQ(Fault::Entries(Dir.path()), Before) << "a file was added or removed";
        EXPECT_EQ(TypeOf(Fifo).Type, mode_t(S_IFIFO));
    }
}

} // namespace

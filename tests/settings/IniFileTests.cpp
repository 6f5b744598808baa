// The INI reader and writer: what is read from given bytes, what a write makes of a
// file, and that a failed write never damages the file.
#include "settings/IniFile.h"

#include "SettingsTestUtil.h"

#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace SettingsTest;

namespace {

// Gives TIniFile byte strings or files on disk and checks the exact text and bytes that come back.
// Two tables drive the parameterised tests: a read row looks up one key, a write row compares the
// whole file before and after one WriteString. The tests after them cover number parsing, round
// trips, batches, removal, refused writes, random input and leftover temporary files. Work in
// memory goes through FromBytes and ToBytes, while the disk tests use a temporary folder and read
// the file itself. The tests that change the locale, the file size limit or a signal handler put
// it back before checking results.
struct TReadCase {
    const char* What;
    QByteArray File;
    const char* Section;
    const char* Key;
    QString Expected; // "<default>" when the default must come back
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TReadCase. Without it a failing case is printed as a dump of the object's raw bytes.
void PrintTo(const TReadCase& C, std::ostream* Os) {
    *Os << C.What;
}

class IniRead : public testing::TestWithParam<TReadCase> {};

TEST_P(IniRead, GivesTheValueAsTheProfileServiceWould) {
    const TReadCase& C = GetParam();
    const TIniFile Ini = TIniFile::FromBytes(C.File);
    // The default is a text that no row stores, which keeps a missing key apart from a key with an
    // empty value: "k=" must give "", not "<default>".
    EXPECT_EQ(Ini.ReadString(C.Section, C.Key, QStringLiteral("<default>")), C.Expected) << C.What;
}

// At 3000 characters the value is well over the 2047 that its row expects to get back.
const QByteArray LongLine = "[S]\nk=" + QByteArray(3000, 'v') + "\n";

// Only the first of two equal sections is searched: with k under the second, [s], the default
// comes back. Quotes go only as a matching pair, so a lone quote stays. In the Windows-1250 row
// the byte B3 followed by "n" is not valid UTF-8, which makes the reader decode the file as 1250,
// where B3 is "ł".
INSTANTIATE_TEST_SUITE_P(
    Values, IniRead,
    testing::Values(
        TReadCase{"plain", "[Opcje]\nGlosnosc=55\n", "Opcje", "Glosnosc", "55"},
        TReadCase{"names ignore case", "[OPCJE]\nglosnosc=55\n", "opcje", "GLOSNOSC", "55"},
        TReadCase{"blanks around names and value", "  [ Opcje ]  \n  Glosnosc  =   55   \n",
                  "Opcje", "Glosnosc", "55"},
        TReadCase{"double quotes removed", "[S]\nk=\"  a b  \"\n", "S", "k", "  a b  "},
        TReadCase{"single quotes removed", "[S]\nk='x '\n", "S", "k", "x "},
        TReadCase{"unmatched quotes kept", "[S]\nk=\"a'\n", "S", "k", "\"a'"},
        TReadCase{"lone quote kept", "[S]\nk=\"\n", "S", "k", "\""},
        TReadCase{"equals sign inside the value", "[S]\nk=a=b\n", "S", "k", "a=b"},
        TReadCase{"empty value is not the default", "[S]\nk=\n", "S", "k", ""},
        TReadCase{"first of two equal keys", "[S]\nK=1\nk=2\n", "S", "k", "1"},
        TReadCase{"first of two equal sections", "[S]\na=1\n[s]\nk=2\n", "S", "k", "<default>"},
        TReadCase{"key of another section", "[A]\nk=1\n[B]\n", "B", "k", "<default>"},
        TReadCase{"missing section", "[A]\nk=1\n", "Z", "k", "<default>"},
        TReadCase{"comment line is no key", "[S]\n;k=1\n#k=2\n", "S", "k", "<default>"},
        TReadCase{"CRLF line ends", "[S]\r\nk=v\r\nm=w\r\n", "S", "m", "w"},
        TReadCase{"CR line ends", "[S]\rk=v\rm=w", "S", "m", "w"},
        TReadCase{"keys before any section belong to none", "k=1\n[S]\n", "S", "k", "<default>"},
        TReadCase{"UTF-8 with BOM", "\xEF\xBB\xBF[S]\nk=Pe\xC5\x82ny\n", "S", "k",
                  QString::fromUtf8("Pełny")},
        TReadCase{"Windows-1250", "[S]\nk=Pe\xB3ny \xB9\xE6\xEA\xBF\x9C\n", "S", "k",
                  QString::fromUtf8("Pełny ąćężś")},
        TReadCase{"value cut to 2047 characters", LongLine, "S", "k", QString(2047, u'v')}));

TEST(IniFile, TypedReadsParseAsTheSettingsNeed) {
    struct TRow {
        const char* Text;
        int Integer;  // with default -7
        bool Bool;    // with default true
        double Float; // with default -1.5
    };
    // Hexadecimal text may fill the 32 bits, so "$FFFFFFFF" is -1, but decimal 2147483648 is one
    // above the int range and gives the default -7. ReadFloat does not take hexadecimal and
    // returns -1.5 there. It accepts either decimal separator. The text "0" must override the bool
    // default of true.
    const TRow Rows[] = {
        {"12", 12, true, 12},
        {" -5 ", -5, true, -5},
        {"0", 0, false, 0},
        {"0x1F", 31, true, -1.5},
        {"$ff", 255, true, -1.5},
        {"$FFFFFFFF", -1, true, -1.5},
        {"2147483647", 2147483647, true, 2147483647.0},
        {"2147483648", -7, true, 2147483648.0},
        {"-2147483648", int(0x80000000u), true, -2147483648.0},
        {"12abc", -7, true, -1.5},
        {"abc", -7, true, -1.5},
        {"", -7, true, -1.5},
        {"2.5", -7, true, 2.5},
        {"2,5", -7, true, 2.5},
        {"1e3", -7, true, 1000},
        {"--3", -7, true, -1.5},
        {"$", -7, true, -1.5},
    };
    for (const TRow& R : Rows) {
        const TIniFile Ini = TIniFile::FromBytes(QByteArray("[S]\nk=") + R.Text + "\n");
        EXPECT_EQ(Ini.ReadInteger("S", "k", -7), R.Integer) << R.Text;
        EXPECT_EQ(Ini.ReadBool("S", "k", true), R.Bool) << R.Text;
        EXPECT_DOUBLE_EQ(Ini.ReadFloat("S", "k", -1.5), R.Float) << R.Text;
    }
    // With no section at all, the result has to follow the default in both directions.
    const TIniFile Empty = TIniFile::FromBytes("");
    EXPECT_FALSE(Empty.ReadBool("S", "k", false));
    EXPECT_TRUE(Empty.ReadBool("S", "k", true));
}

// Before and After are complete files, so line ends, a BOM, comments and the spelling of names are
// compared along with the value.
struct TWriteCase {
    const char* What;
    QByteArray Before;
    const char* Section;
    const char* Key;
    QString Value;
    QByteArray After;
};

void PrintTo(const TWriteCase& C, std::ostream* Os) {
    *Os << C.What;
}

class IniWrite : public testing::TestWithParam<TWriteCase> {};

TEST_P(IniWrite, ChangesOnlyTheOneKey) {
    const TWriteCase& C = GetParam();
    TIniFile Ini = TIniFile::FromBytes(C.Before);
    // The object was made from bytes and has no path, so the write has to succeed in memory alone.
    ASSERT_TRUE(Ini.WriteString(C.Section, C.Key, C.Value)) << C.What;
    EXPECT_EQ(Ini.ToBytes(), C.After) << C.What;
}

// A line break inside a value would start a new line at the next read: "a\r\n[S]\nk=evil\rb" could
// forge a section and a key, so it is stored as "a[S]k=evilb". An update keeps the name GLOSNOSC
// as spelled but drops the blanks around "=". "ż" fits Windows-1250 and is added as BF; "Ж" does
// not, so the whole file is re-encoded and the old B3 becomes C5 82.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    testing::Values(
        TWriteCase{"update in place, keeping the file's spelling and the other lines",
                   "; mine\n[opcje]\nObcy=1\nGLOSNOSC = 5\nInny=2\n", "Opcje", "Glosnosc", "80",
                   "; mine\n[opcje]\nObcy=1\nGLOSNOSC=80\nInny=2\n"},
        TWriteCase{"append after the last key of the section, before blank lines",
                   "[A]\na=1\n\n[B]\nb=2\n", "a", "new", "v", "[A]\na=1\nnew=v\n\n[B]\nb=2\n"},
        TWriteCase{"missing section appended at the end", "[A]\na=1\n", "Zakladka 03", "Filmy",
                   "/f.avi", "[A]\na=1\n[Zakladka 03]\nFilmy=/f.avi\n"},
        TWriteCase{"empty file", "", "S", "k", "v", "[S]\nk=v\n"},
        TWriteCase{"file without a final line end", "[S]\nk=1", "S", "k", "2", "[S]\nk=2"},
        TWriteCase{"appending ends the last line", "[S]\nk=1", "T", "k", "2",
                   "[S]\nk=1\n[T]\nk=2\n"},
        TWriteCase{"CRLF file keeps CRLF", "[S]\r\nk=1\r\n", "S", "m", "2",
                   "[S]\r\nk=1\r\nm=2\r\n"},
        TWriteCase{"line breaks removed from the value", "[S]\nk=1\n", "S", "k",
                   "a\r\n[S]\nk=evil\rb", "[S]\nk=a[S]k=evilb\n"},
        TWriteCase{"line breaks removed from the names", "", "S\n[X]", "k\nz", "v",
                   "[S[X]]\nkz=v\n"},
        TWriteCase{"Windows-1250 file stays Windows-1250", "[S]\nk=\xB3\n", "S", "m",
                   QString::fromUtf8("ż"), "[S]\nk=\xB3\nm=\xBF\n"},
        TWriteCase{"Windows-1250 file that cannot hold a character becomes UTF-8", "[S]\nk=\xB3\n",
                   "S", "m", QString::fromUtf8("Ж"), "[S]\nk=\xC5\x82\nm=\xD0\x96\n"},
        TWriteCase{"BOM kept", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "2", "\xEF\xBB\xBF[S]\nk=2\n"}));

TEST(IniFile, ValuesComeBackAsWritten) {
    TIniFile Ini = TIniFile::FromBytes("");
    // These values resemble INI syntax or would be altered by the reader, which trims blanks and
    // strips one pair of quotes. Text such as " " or "'quoted'" therefore needs protection when
    // written. 2047 characters is the longest value a read gives back.
    const QString Values[] = {QString::fromUtf8("/home/ała/film [1].avi@/b.avi"), "x=y;z",
                              "[Not a section]", QString(2047, u'q'),
                              QString::fromUtf8("żółć ŻÓŁĆ € ✓"),
                              // Blanks at the ends and quotes of their own survive.
                              "/films/a.avi ", "\t/films/b.avi\t@/c.avi ", "'quoted'",
                              "\"\"", " "};
    int i = 0;
    for (const QString& V : Values)
        ASSERT_TRUE(Ini.WriteString("S", QStringLiteral("k%1").arg(i++), V));
    // Parsing the bytes afresh sends the values through the file format instead of reading them
    // from the first object's memory.
    const TIniFile Again = TIniFile::FromBytes(Ini.ToBytes());
    i = 0;
    for (const QString& V : Values)
        EXPECT_EQ(Again.ReadString("S", QStringLiteral("k%1").arg(i++)), V);
    // The count shows that no value was split into an additional key or swallowed a neighbour.
    EXPECT_EQ(Again.ReadSection("S").size(), qsizetype(std::size(Values)));
}

TEST(IniFile, FloatsUseTheLocaleSeparatorAndReadBackEitherWay) {
    // A default-constructed QLocale takes the current default, so this keeps the locale to return
    // to.
    const QLocale Saved;
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    TIniFile Ini = TIniFile::FromBytes("");
    Ini.WriteFloat("S", "a", 2.5);
    Ini.WriteFloat("S", "b", 1.0 / 3.0);
    Ini.WriteFloat("S", "c", 7);
    // Restored before the reads, so "2,5" is also parsed under the locale the test started with.
    QLocale::setDefault(Saved);
    EXPECT_EQ(Ini.ReadString("S", "a"), "2,5");
    // One third shows the precision: fifteen significant digits, after a Polish decimal comma.
    EXPECT_EQ(Ini.ReadString("S", "b"), "0,333333333333333");
    EXPECT_EQ(Ini.ReadString("S", "c"), "7");
    EXPECT_DOUBLE_EQ(Ini.ReadFloat("S", "a", 0), 2.5);
    Ini.WriteFloat("S", "a", 2.5);
    // The expected text is built from the current locale, so the check holds on machines with a
    // point and with a comma.
    EXPECT_EQ(Ini.ReadString("S", "a"), QString("2") + QLocale().decimalPoint() + "5");
}

TEST(IniFile, AFileIsCreatedAndReadAfreshWhenAnotherWriterChangedIt) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    TIniFile Mine(Path);
    // The file does not exist yet; reading must give the default, and the first write creates it.
    EXPECT_EQ(Mine.ReadString("S", "k", "none"), "none");
    ASSERT_TRUE(Mine.WriteString("S", "k", "1"));
    EXPECT_EQ(Read(Path), "[S]\nk=1\n");

    // A second object on the same path plays the other program. Mine loaded its contents earlier
    // and has to notice the change: writing from its old copy would lose section T.
    TIniFile Other(Path);
    ASSERT_TRUE(Other.WriteString("T", "other", "2"));
    EXPECT_EQ(Mine.ReadString("T", "other"), "2");
    // A write of the first object keeps what the other wrote.
    ASSERT_TRUE(Mine.WriteString("S", "k", "3"));
    EXPECT_EQ(Read(Path), "[S]\nk=3\n[T]\nother=2\n");
    // No temporary file stays behind.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(IniFile, ABatchWritesTheFileOnce) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    Write(Path, "[S]\nk=0\n");
    TIniFile Ini(Path);
    Ini.BeginUpdate();
    Ini.WriteString("S", "k", "1");
    Ini.WriteString("T", "m", "2");
    // While the batch is open the disk keeps the old text, but reads through the object already
    // see the pending values. EndUpdate writes both changes together and reports whether that
    // worked.
    EXPECT_EQ(Read(Path), "[S]\nk=0\n");
    EXPECT_EQ(Ini.ReadString("T", "m"), "2");
    ASSERT_TRUE(Ini.EndUpdate());
    EXPECT_EQ(Read(Path), "[S]\nk=1\n[T]\nm=2\n");
}

// Each failure must return false and leave the old file byte for byte.
TEST(IniFile, AFailedWriteLeavesTheOldFileWhole) {
    QTemporaryDir Dir;
    const QByteArray Old = "[S]\nk=old\n; keep me\n";

    // Read-only file: refused, also for root.
    const QString ReadOnly = Dir.filePath("readonly.ini");
    Write(ReadOnly, Old);
    // Replacing a file by renaming another over it needs write permission on the folder only, and
    // root passes permission checks anyway. The refusal therefore has to come from looking at the
    // file's own mode.
    ASSERT_EQ(::chmod(QFile::encodeName(ReadOnly).constData(), 0444), 0);
    TIniFile A(ReadOnly);
    EXPECT_FALSE(A.WriteString("S", "k", "new"));
    EXPECT_EQ(Read(ReadOnly), Old);
    // The object must drop the refused value too, or its reads would disagree with the disk.
    EXPECT_EQ(A.ReadString("S", "k"), "old");

    // Full disk: the temporary file cannot be written completely.
    const QString Full = Dir.filePath("full.ini");
    Write(Full, Old);
    struct rlimit Saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Saved), 0);
    // Copying the saved limits leaves the hard limit alone; only the soft one is lowered, so it
    // can be raised again without privileges.
    struct rlimit Small = Saved;
    Small.rlim_cur = 8;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write call fails with an error that the writer can report.
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    TIniFile B(Full);
    // Only stored here, since the 8-byte limit covers every file the process writes. The limit and
    // the handler are put back before anything is checked.
    const bool Written = B.WriteString("S", "k", QString(100, u'n'));
    ::setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, OldHandler);
    EXPECT_FALSE(Written);
    EXPECT_EQ(Read(Full), Old);
    // The two files are readonly.ini and full.ini; hidden files are counted because the temporary
    // names start with a dot.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "a temporary file was left behind";

    // Missing folder.
    TIniFile C(Dir.filePath("no/such/folder/a.ini"));
    EXPECT_FALSE(C.WriteString("S", "k", "v"));
}

TEST(IniFile, AReadOnlyFolderRefusesTheWrite) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder";
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    Write(Path, "[S]\nk=old\n");
    // The file itself stays writable, but no temporary file can be created beside it in a folder
    // with mode 0555.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0555), 0);
    TIniFile Ini(Path);
    // Kept in a variable so that the folder's mode is restored first; otherwise QTemporaryDir
    // could not delete the contents.
    const bool Written = Ini.WriteString("S", "k", "new");
    ::chmod(QFile::encodeName(Dir.path()).constData(), 0755);
    EXPECT_FALSE(Written);
    EXPECT_EQ(Read(Path), "[S]\nk=old\n");
}

TEST(IniFile, SectionsAndKeysCanBeListedAndRemoved) {
    // [A] and [a] are the same name. Listing shows it once, with the keys x and y of the first
    // block only, whereas erasing "A" at the end removes both blocks and leaves an empty file.
    TIniFile Ini = TIniFile::FromBytes("[A]\nx=1\ny=2\n[b]\nz=3\n[a]\nw=4\n");
    EXPECT_EQ(Ini.ReadSections(), QStringList({"A", "b"}));
    EXPECT_EQ(Ini.ReadSection("a"), QStringList({"x", "y"}));
    EXPECT_TRUE(Ini.ValueExists("A", "Y"));
    EXPECT_TRUE(Ini.DeleteKey("a", "X"));
    EXPECT_TRUE(Ini.EraseSection("B"));
    EXPECT_EQ(Ini.ToBytes(), "[A]\ny=2\n[a]\nw=4\n");
    EXPECT_TRUE(Ini.EraseSection("A"));
    EXPECT_EQ(Ini.ToBytes(), "");
}

// Random files made of INI syntax, blanks, both line ends and stray high bytes.
QByteArray RandomIni(QRandomGenerator& Random) {
    static const QByteArray Alphabet = "[]=;#\r\n \t\"'abAB01";
    QByteArray Bytes;
    const int Length = int(Random.bounded(200));
    for (int i = 0; i < Length; ++i) {
        // The alphabet has 17 characters, so of 40 picks 0 to 16 give syntax, 17 to 36 a single
        // high byte and 37 to 39 a valid two-byte sequence. Files thus vary between plain text,
        // UTF-8 and bytes that are not UTF-8. A length of 0 is possible as well.
        const quint32 Pick = Random.bounded(40);
        if (Pick < Alphabet.size())
            Bytes += Alphabet[Pick];
        else if (Pick < 37)
            Bytes += char(0x80 + Random.bounded(128));
        else
            Bytes += "\xC5\x82"; // UTF-8 "ł"
    }
    return Bytes;
}

TEST(IniFile, AnyFileSurvivesParsingAndOneWriteChangesOnlyItsKey) {
    // The fixed seed produces the same 400 files on each run, so a reported round can be repeated.
    QRandomGenerator Random(20261222);
    for (int Round = 0; Round < 400; ++Round) {
        const QByteArray Bytes = RandomIni(Random);
        const TIniFile Before = TIniFile::FromBytes(Bytes);
        // Parsing must lose nothing: an unchanged object gives back odd line ends, stray bytes and
        // broken lines exactly.
        ASSERT_EQ(Before.ToBytes(), Bytes) << "round " << Round;

        TIniFile After = TIniFile::FromBytes(Bytes);
        // Every third round, starting with round 0, writes to "New", which the alphabet cannot
        // spell, so that section must be added. The other rounds use "a", which may already exist
        // as [a] or [A].
        const QString Section = Round % 3 ? QStringLiteral("a") : QStringLiteral("New");
        ASSERT_TRUE(After.WriteString(Section, "b", "v\nalue"));
        const TIniFile Reread = TIniFile::FromBytes(After.ToBytes());
        EXPECT_EQ(Reread.ReadString(Section, "b"), "value") << Bytes.toHex().constData();
        // Checks the keys that were not written. compare() returns 0 for equal names, so the
        // condition skips a key only when both its section and its name match the written one.
        for (const QString& S : Before.ReadSections())
            for (const QString& K : Before.ReadSection(S))
                if (S.compare(Section, Qt::CaseInsensitive) || K.compare("b", Qt::CaseInsensitive))
                    EXPECT_EQ(Reread.ReadString(S, K), Before.ReadString(S, K))
                        << Bytes.toHex().constData() << " [" << S.toStdString() << "] "
                        << K.toStdString();
    }
}

TEST(IniFile, EncodingDetection) {
    EXPECT_TRUE(TIniFile::IsValidUtf8("plain ascii"));
    // Valid sequences of two, three and four bytes, one after the other.
    EXPECT_TRUE(TIniFile::IsValidUtf8("\xC5\x82\xE2\x82\xAC\xF0\x9F\x8E\xAC"));
    EXPECT_FALSE(TIniFile::IsValidUtf8("\xB3"));         // 1250 "ł"
    EXPECT_FALSE(TIniFile::IsValidUtf8("\xC0\xAF"));     // over-long "/"
    EXPECT_FALSE(TIniFile::IsValidUtf8("\xED\xA0\x80")); // encoded surrogate
    EXPECT_FALSE(TIniFile::IsValidUtf8("\xE2\x82"));     // cut sequence
    bool Ok = false;
    QByteArray All;
    // The 128 high bytes include codes to which Windows-1250 assigns no character. They have to
    // survive decoding and encoding too, or saving a file would change bytes nobody edited.
    for (int b = 0x80; b < 0x100; ++b)
        All += char(b);
    EXPECT_EQ(TIniFile::EncodeWindows1250(TIniFile::DecodeWindows1250(All), &Ok), All);
    EXPECT_TRUE(Ok);
    EXPECT_EQ(TIniFile::DecodeWindows1250("\x80\x8C\x9F\xA3\xCA\xF1"), QString::fromUtf8("€ŚźŁĘń"));
}

} // namespace

TEST(IniFile, AWriteRemovesTemporariesLeftByAKilledWriter) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("settings.ini");
    Write(Path, "[S]\nk=old\n");
    // The pid of a program that has ended, and one that runs (init).
    QProcess Ended;
    Ended.start("true");
    ASSERT_TRUE(Ended.waitForStarted(10000));
    // Read while the process object still holds the pid, because QProcess reports 0 once the
    // program has finished. Waiting for the end afterwards also reaps the child, so the pid no
    // longer belongs to a process.
    const qint64 Dead = Ended.processId();
    ASSERT_TRUE(Ended.waitForFinished(10000));
    ASSERT_GT(Dead, 0);
    // The temporary name carries the target file's name and the writer's pid. Only this one has
    // both the right file name and an ended writer, so it alone may be removed.
    const QString Stale = Dir.filePath(QStringLiteral(".settings.ini.%1-abc.tmp").arg(Dead));
    const QString Running = Dir.filePath(".settings.ini.1-def.tmp");
    // The writer is dead, but the name belongs to a different INI file, so a write to settings.ini
    // has to leave it.
    const QString Other = Dir.filePath(QStringLiteral(".other.ini.%1-abc.tmp").arg(Dead));
    for (const QString& F : {Stale, Running, Other})
        Write(F, "half");
    TIniFile Ini(Path);
    ASSERT_TRUE(Ini.WriteString("S", "k", "new"));
    EXPECT_FALSE(QFileInfo::exists(Stale));
    EXPECT_TRUE(QFileInfo::exists(Running));
    EXPECT_TRUE(QFileInfo::exists(Other));
}

// The association with movie files on the freedesktop desktop, in temporary XDG folders.
#include "integration/FileAssociation.h"
#include "integration/Registry.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Entry = QStringLiteral("Zorvi_Film_Player.desktop");
// The order matters: it is the order of the MimeType list in the entry and the order in which
// missing defaults are added to mimeapps.list.
const QString Types[] = {"video/quicktime", "video/x-ms-asf", "video/mpeg", "video/x-msvideo",
                         "video/vnd.avi"};

QString OldValue(const QString& Type) {
    return TRegistry()
        .ReadString("HKEY_CLASSES_ROOT\\MIME\\Database\\Content Type\\" + Type, "Old Value")
        .value_or("<none>");
}

// Redirects both XDG folders that the association writes to: the desktop entry goes below the data
// folder, while mimeapps.list and the registry store go below the configuration folder.
class Association : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + "/data";
        FConfig = FDir.path() + "/config";
        qputenv("XDG_DATA_HOME", FData.toUtf8());
        qputenv("XDG_CONFIG_HOME", FConfig.toUtf8());
        // Only the configuration folder is made here. The data folder is left for
        // RegisterAssociation to create, which also lets a test check that a refused call creates
        // nothing there.
        QDir().mkpath(FConfig);
    }
    void TearDown() override {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString EntryText() const {
        return QString::fromUtf8(TestUtil::ReadFile(FData + "/applications/" + Entry));
    }
    QString MimeApps() const {
        return QString::fromUtf8(TestUtil::ReadFile(FConfig + "/mimeapps.list"));
    }
    void SetMimeApps(const QByteArray& Text) {
        ASSERT_TRUE(TestUtil::WriteFile(FConfig + "/mimeapps.list", Text));
    }

    QTemporaryDir FDir;
    QString FData, FConfig;
};

TEST_F(Association, WritesTheEntryAndTheDefaultsKeepingOtherLines) {
    // The sample holds one type with a foreign default, one that already names the player but ends
    // in a semicolon, an unrelated type, a comment and two neighbouring groups that mention the
    // same types.
    SetMimeApps("[Added Associations]\n"
                "video/mpeg=other.desktop;\n"
                "\n"
                "[Default Applications]\n"
                "video/x-msvideo=vlc.desktop\n"
                "text/plain=org.gnome.gedit.desktop\n"
                "video/mpeg=Zorvi_Film_Player.desktop;\n"
                "# a comment\n"
                "\n"
                "[Removed Associations]\n"
                "video/quicktime=bad.desktop;\n");
    EXPECT_TRUE(RegisterAssociation(PlayerAssociationData("/usr/bin/zorvi-film-player")));

    // Compared as a whole, so any additional, missing or reordered line fails. %f is the field
    // code that a launcher replaces with the chosen file.
    EXPECT_EQ(EntryText().toStdString(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Zorvi Film File\n"
              "Exec=/usr/bin/zorvi-film-player /AutoText %f\n"
              "MimeType=video/quicktime;video/x-ms-asf;video/mpeg;video/x-msvideo;video/vnd.avi;\n"
              "Icon=zorvi-film-player\n"
              "Terminal=false\n"
              "NoDisplay=true\n");
    // Existing lines are changed where they stand, and the one for video/mpeg loses its semicolon.
    // The three missing types go after the comment but before the blank line, so they stay inside
    // their group. The other groups keep their lines, even the removed association for
    // video/quicktime.
    EXPECT_EQ(MimeApps().toStdString(), "[Added Associations]\n"
                                        "video/mpeg=other.desktop;\n"
                                        "\n"
                                        "[Default Applications]\n"
                                        "video/x-msvideo=Zorvi_Film_Player.desktop\n"
                                        "text/plain=org.gnome.gedit.desktop\n"
                                        "video/mpeg=Zorvi_Film_Player.desktop\n"
                                        "# a comment\n"
                                        "video/quicktime=Zorvi_Film_Player.desktop\n"
                                        "video/x-ms-asf=Zorvi_Film_Player.desktop\n"
                                        "video/vnd.avi=Zorvi_Film_Player.desktop\n"
                                        "\n"
                                        "[Removed Associations]\n"
                                        "video/quicktime=bad.desktop;\n");
    // Only a type that had another default keeps it; one that already was ours gets none.
    EXPECT_EQ(OldValue("video/x-msvideo"), "vlc.desktop");
    for (const QString& type : {"video/mpeg", "video/quicktime", "video/x-ms-asf", "video/vnd.avi"})
        EXPECT_EQ(OldValue(type), "<none>") << type.toStdString();
}

TEST_F(Association, MissingFilesAreCreated) {
    EXPECT_TRUE(RegisterAssociation(PlayerAssociationData("/usr/bin/zorvi-film-player")));
    // With no file to start from, the result is just the group heading and one line per type in
    // the order of Types.
    QString expected = "[Default Applications]\n";
    for (const QString& type : Types)
        expected += type + "=" + Entry + "\n";
    EXPECT_EQ(MimeApps().toStdString(), expected.toStdString());
    EXPECT_TRUE(EntryText().startsWith("[Desktop Entry]\n"));
    // Nothing was replaced, so no old value may be recorded.
    for (const QString& type : Types)
        EXPECT_EQ(OldValue(type), "<none>");
}

TEST_F(Association, SecondRunKeepsTheFirstOldValueAndRebuildsTheEntry) {
    SetMimeApps("[Default Applications]\nvideo/x-msvideo=vlc.desktop\n");
    ASSERT_TRUE(RegisterAssociation(PlayerAssociationData("/usr/bin/zorvi-film-player")));
    // Serves as the reference for the second run, which must give exactly the same entry.
    const QString first = EntryText();
    // Meanwhile another program took the type and something was added to the entry.
    SetMimeApps("[Default Applications]\nvideo/x-msvideo=mpv.desktop\n");
    ASSERT_TRUE(TestUtil::WriteFile(
        FData + "/applications/" + Entry,
        (first + "Actions=Extra;\n[Desktop Action Extra]\nExec=evil\n").toUtf8()));

    ASSERT_TRUE(RegisterAssociation(PlayerAssociationData("/usr/bin/zorvi-film-player")));
    // The entry is written anew and not merged, so the added Actions line and the whole additional
    // group are gone.
    EXPECT_EQ(EntryText(), first);
    // The first saved default wins. Saving again would have replaced vlc.desktop with mpv.desktop,
    // and the program used before the player would be lost.
    EXPECT_EQ(OldValue("video/x-msvideo"), "vlc.desktop");
    EXPECT_TRUE(MimeApps().contains("video/x-msvideo=Zorvi_Film_Player.desktop\n"));
    EXPECT_FALSE(MimeApps().contains("mpv.desktop"));
}

TEST(AssociationExec, ArgumentsAreQuotedAsDesktopEntriesRequire) {
    // Two layers are tested together. QuoteExecArgument puts a backslash before a quote, dollar
    // sign, backtick or backslash and wraps the argument in quotes; EscapeDesktopValue then
    // doubles each backslash. So the single backslash in /opt/a\b becomes two and then four. A
    // percent sign is doubled instead, as it would otherwise begin a field code, and needs no
    // quotes by itself.
    const struct {
        const char* Argument;
        const char* InFile; // after quoting and the string-value escaping
    } rows[] = {
        {"/usr/bin/zorvi-film-player", "/usr/bin/zorvi-film-player"},
        {"/opt/Zorvi Player/zorvi", "\"/opt/Zorvi Player/zorvi\""},
        {"/opt/a\"b", "\"/opt/a\\\\\"b\""},
        {"/opt/$HOME/x", "\"/opt/\\\\$HOME/x\""},
        {"/opt/a`b", "\"/opt/a\\\\`b\""},
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
        {"/opt/100%/x", "/opt/100%%/x"},
        {"/opt/it's", "\"/opt/it's\""},
        {"/opt/a;b&c", "\"/opt/a;b&c\""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(
            EscapeDesktopValue(QuoteExecArgument(QString::fromUtf8(row.Argument))).toStdString(),
            row.InFile)
            << row.Argument;
}

TEST_F(Association, ProgramPathWithBlanksStartsWithTheFile) {
    // A stand-in program in a folder with a blank records the arguments it was given.
    const QString folder = FDir.path() + "/My Player (test)";
    QDir().mkpath(folder);
    const QString program = folder + "/zorvi-film-player";
    // The script writes one argument per line to args.part and renames it when done, so args.txt
    // never appears half written to the test that waits for it.
    ASSERT_TRUE(TestUtil::WriteFile(
        program, "#!/bin/sh\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done"
                 " > \"$(dirname \"$0\")/args.part\"\n"
                 "mv \"$(dirname \"$0\")/args.part\" \"$(dirname \"$0\")/args.txt\"\n"));
    // Without the execute permission the launcher could not start the script.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(RegisterAssociation(PlayerAssociationData(program)));
    EXPECT_TRUE(EntryText().contains("Exec=\"" + program + "\" /AutoText %f\n"))
        << EntryText().toStdString();
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // The validator is optional: when it is not installed, only this check is left out and the
    // test goes on.
    if (!validator.isEmpty()) {
        QByteArray out;
        EXPECT_EQ(TestUtil::RunProgram(validator, {FData + "/applications/" + Entry}, &out), 0)
            << out.toStdString();
    }

    // Stands after the checks of the entry text, so these still run on a system without gio; only
    // the real launch is skipped.
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is not installed";
    // The blank in the film's name checks that the file put in for %f reaches the program as one
    // argument.
    const QString film = FDir.path() + "/a film.avi";
    ASSERT_TRUE(TestUtil::WriteFile(film, "RIFF"));
    ASSERT_EQ(TestUtil::RunProgram(gio, {"launch", FData + "/applications/" + Entry, film}), 0);
    const QString args = folder + "/args.txt";
    // The launch command can return before the started program has finished, so the result file
    // has to be waited for.
    ASSERT_TRUE(TestUtil::WaitFor([&] { return QFile::exists(args); }, 10000));
    // Exactly two lines are expected. A path split at its blank would give more.
    EXPECT_EQ(QString::fromUtf8(TestUtil::ReadFile(args)).toStdString(),
              ("/AutoText\n" + film + "\n").toStdString());
}

TEST_F(Association, XdgMimeNamesTheEntryAsDefault) {
    const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
    if (xdgMime.isEmpty())
        GTEST_SKIP() << "xdg-mime is not installed";
    // A foreign default is set first, so the query for video/x-msvideo proves a replacement, while
    // the other two types prove added lines.
    SetMimeApps("[Default Applications]\nvideo/x-msvideo=vlc.desktop\n");
    ASSERT_TRUE(RegisterAssociation(PlayerAssociationData("/usr/bin/zorvi-film-player")));
    // xdg-mime runs with the same XDG folders (the environment of this process).
    for (const QString& type : {"video/x-msvideo", "video/mpeg", "video/quicktime"}) {
        QByteArray out;
        EXPECT_EQ(TestUtil::RunProgram(xdgMime, {"query", "default", type}, &out), 0);
        // The tool ends its answer with a line break, which has to be trimmed before the
        // comparison.
        EXPECT_EQ(out.trimmed().toStdString(), Entry.toStdString()) << type.toStdString();
    }
}

TEST_F(Association, UnusableClassNamesAndUnwritableDefaultsFail) {
    TRegisterAssociationData data = PlayerAssociationData("/usr/bin/zorvi-film-player");
    // The ProgID becomes the file name of the entry, so an empty name, a parent folder reference
    // and names containing a slash must all be refused.
    for (const char* id : {"", "..", "../escape", "a/b"}) {
        data.ProgID = id;
        EXPECT_FALSE(RegisterAssociation(data)) << id;
    }
    EXPECT_FALSE(QFileInfo::exists(FDir.path() + "/escape.desktop"));
    // A refused name must leave no trace: not even the folder for the entries may have been made.
    EXPECT_FALSE(QFileInfo::exists(FData + "/applications"));

    // mimeapps.list cannot be replaced when it is a folder: reported, not hidden.
    QDir().mkpath(FConfig + "/mimeapps.list");
    // The same data succeeds in the other tests, so the failure comes from the folder that stands
    // in the place of mimeapps.list.
    EXPECT_FALSE(RegisterAssociation(PlayerAssociationData("/usr/bin/zorvi-film-player")));
}

} // namespace

// The command line turned into the start-up bookmark.
#include "settings/Settings.h"

#include "settings/Languages.h"

#include "SettingsTestUtil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace SettingsTest;

namespace {

// Feeds argument lists to ParseCommandLine and compares the whole bookmark it fills, using names
// that exist in a temporary folder. The fixture builds that folder and a loaded settings object
// anew for each test, and the tests spell paths with "@" or through P so that they become
// absolute. One test walks a table of argument lists with the start options off, one checks that
// the options supply the start values, and one stores bookmarks before selecting them. The
// language file name is set through a free function and outlives the fixture, so TearDown has to
// reset it.
class CommandLine : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        SetLanguageFileName(Dir.filePath("none.lng"));
        // The set is chosen for the rows below: kino has both .vtt and .srt, which shows the order
        // /T searches in, while film has no subtitle file and so falls back to film.TXT.
        // missing.avi is left out on purpose.
        for (const char* Name : {"film.avi", "Second Film.MPG", "napisy.SRT", "napisy.txt", "noext",
                                 "dotted.name.mov", "x.pl", "a.sub", "b.vtt", "c.ASS", "kino.avi", "kino.vtt",
                                 "kino.srt", "serial.mkv", "serial.LRC", "napisy.ass", "znaki.SSA"})
            Touch(Dir, Name);
        // A directory with a film extension: the path exists, yet the row using it expects no film
        // and a false result.
        QDir(Dir.path()).mkpath("folder.avi");
        Settings = std::make_unique<TSettings>(Dir.filePath("VirodaruraRiruvu.Ini"));
        // Emptied before Load, so that the load already runs without a registry file name.
        Settings->FRegistryFileName.clear();
        ASSERT_TRUE(Settings->Load());
    }
    void TearDown() override {
        SetLanguageFileName(QString());
        FreeLanguages();
    }
    // Arguments with "@" replaced by the temporary folder and "/" after it.
    QStringList Args(const QStringList& Raw) const {
        QStringList Result;
        // replace() edits in place, so each const argument is copied first. Switches and the empty
        // argument contain no "@" and pass through unchanged.
        for (const QString& A : Raw)
            Result << QString(A).replace("@", Dir.path() + "/");
        return Result;
    }
    QString P(const QString& Name) const { return Dir.path() + "/" + Name; }

    // Declared before Settings: members are destroyed in reverse order, so the settings object
    // goes while its folder still exists.
    QTemporaryDir Dir;
    std::unique_ptr<TSettings> Settings;
};

TEST_F(CommandLine, ArgumentsBecomeOneBookmark) {
    // With both options off, a true flag in a row's result can only come from a switch. The
    // rectangle has four different numbers, so swapped or missing coordinates would show.
    Settings->FAutoPlay = false;
    Settings->FAutoFullScreen = false;
    Settings->SetFullScreenRect({1, 2, 3, 4});
    const struct {
        const char* What;
        QStringList Arguments;
        // The expected return value, which is separate from the fields: "/F /P /T" alone returns
        // false but still sets both flags, and an empty slot returns false although the film is
        // listed.
        bool Result;
        QString Films; // "@" is the folder
        QString Subtitles;
        bool FullScreen;
        bool Play;
    } Rows[] = {
        {"no arguments", {}, false, "", "", false, false},
        {"one film", {"@film.avi"}, true, "@film.avi", "", false, false},
        {"film and upper-case SRT",
         {"@film.avi", "@napisy.SRT"},
         true,
         "@film.avi",
         "@napisy.SRT",
         false,
         false},
        {"every subtitle extension, any case",
         {"@napisy.txt", "@x.pl", "@a.sub", "@film.avi"},
         true,
         "@film.avi",
         "@napisy.txt\r@x.pl\r@a.sub",
         false,
         false},
        {"ASS and SSA scripts",
         {"@film.avi", "@napisy.ass", "@znaki.SSA"},
         true,
         "@film.avi",
         "@napisy.ass\r@znaki.SSA",
         false,
         false},
        {"two films with /T derive .TXT names",
         {"/t", "@film.avi", "@Second Film.MPG"},
         true,
         "@film.avi\r@Second Film.MPG",
         "@film.TXT\r@Second Film.TXT",
         false,
         false},
        {"the newer subtitle extensions", {"@b.vtt", "@c.ASS", "@film.avi"}, true, "@film.avi", "@b.vtt\r@c.ASS",
         false, false},
        {"/T takes the first subtitle file that exists, in the stated order",
         {"/T", "@kino.avi", "@serial.mkv"},
         true,
         "@kino.avi\r@serial.mkv",
         "@kino.srt\r@serial.LRC",
         false,
         false},
        {"/AUTOTEXT on names without or with two dots",
         {"@noext", "@dotted.name.mov", "/AutoText"},
         true,
         "@noext\r@dotted.name.mov",
         "@noext.TXT\r@dotted.name.TXT",
         false,
         false},
        {"/T with an explicit subtitle file derives nothing",
         {"@film.avi", "@napisy.txt", "/T"},
         true,
         "@film.avi",
         "@napisy.txt",
         false,
         false},
        {"switches in any case",
         {"/f", "/AutoPlay", "@film.avi"},
         true,
         "@film.avi",
         "",
         true,
         true},
        {"long switches", {"/FULLSCREEN", "/p", "@film.avi"}, true, "@film.avi", "", true, true},
        {"only switches", {"/F", "/P", "/T"}, false, "", "", true, true},
        {"a folder is not a film", {"@folder.avi"}, false, "", "", false, false},
        {"a missing file is ignored",
         {"@missing.avi", "", "/X", "@film.avi"},
         true,
         "@film.avi",
         "",
         false,
         false},
        {"empty bookmark slot: nothing even with films",
         {"@film.avi", "/B3"},
         false,
         "@film.avi",
         "",
         false,
         false},
    };
    for (const auto& R : Rows) {
        // Starts with stale contents that must be overwritten: no row expects "old", the 9s or
        // position 5.0, so a field the parser leaves untouched fails the comparison.
        TBookmarkData Data{"old", "old", true, true, {9, 9, 9, 9}, 5.0};
        EXPECT_EQ(Settings->ParseCommandLine(Args(R.Arguments), Data), R.Result) << R.What;
        // Expected paths get the same "@" replacement as the arguments. Several files in one field
        // are joined by "\r", and the rectangle comes from SetFullScreenRect above.
        const TBookmarkData Expected{QString(R.Films).replace("@", Dir.path() + "/"),
                                     QString(R.Subtitles).replace("@", Dir.path() + "/"),
                                     R.FullScreen,
                                     R.Play,
                                     {1, 2, 3, 4},
                                     0.0};
        EXPECT_EQ(Data, Expected) << R.What;
        // Known before the settings are read: the film opened first (no row opens a stored
        // bookmark, which needs the settings, so no film is known early then).
        EXPECT_EQ(TSettings::CommandLineFilm(Args(R.Arguments)),
                  R.Result ? SplitFileList(Data.Films).value(0) : QString())
            << R.What;
    }
}

TEST_F(CommandLine, TheOptionsGiveTheStartValues) {
    // The reverse of the table test: both options are on and the only argument is a film, so the
    // true flags must come from the options.
    Settings->FAutoPlay = true;
    Settings->FAutoFullScreen = true;
    TBookmarkData Data;
    ASSERT_TRUE(Settings->ParseCommandLine({P("film.avi")}, Data));
    EXPECT_TRUE(Data.AutoPlay);
    EXPECT_TRUE(Data.AutoFullScreen);
    EXPECT_EQ(Data.Position, 0.0);
}

TEST_F(CommandLine, ABookmarkSelectorReturnsTheStoredBookmark) {
    // The film list ends in "\r\n" and the subtitles are empty. The line end must come back
    // unchanged from storage, yet add no second, empty film when /T derives names further down.
    const TBookmarkData Stored{P("film.avi") + "\r\n", "", true, false, {10, 20, 30, 40}, 61.5};
    ASSERT_TRUE(Settings->SaveBookmark(3, Stored));
    ASSERT_TRUE(Settings->SaveBookmark(5, Stored));
    const struct {
        QStringList Arguments;
        int Slot;
    } Rows[] = {
        {{"/B3"}, 3}, {{"/z3"}, 3},
        {{"-b3"}, 3}, {{"/B35"}, 3},
        {{"xB5"}, 5}, {{"/B5", P("Second Film.MPG"), "/F", "/B3"}, 3}, // the last selector counts
    };
    // Selectors are accepted with "/", "-" or another first character, and with the letter in
    // either case. In the last row the film argument must give way to the stored list.
    for (const auto& R : Rows) {
        TBookmarkData Data;
        EXPECT_TRUE(Settings->ParseCommandLine(R.Arguments, Data))
            << R.Arguments.join(' ').toStdString();
        EXPECT_EQ(Data, Stored);
    }
    // /T derives subtitle names from the stored films when the bookmark has none.
    TBookmarkData Data;
    // film.avi has no subtitle file in the folder, so the derived name is the .TXT fallback.
    ASSERT_TRUE(Settings->ParseCommandLine({"/B3", "/T"}, Data));
    EXPECT_EQ(Data.Subtitles, P("film.TXT"));
    // Not selectors: too short, a letter other than B/Z, no digit.
    for (const char* NotSelector : {"/B", "/C3", "/BX"}) {
        TBookmarkData None;
        EXPECT_FALSE(Settings->ParseCommandLine({NotSelector}, None)) << NotSelector;
    }
}

} // namespace

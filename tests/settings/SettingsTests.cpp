// The settings file: defaults, reading rules and clamps, what Save writes, the remote
// assignments and the bookmarks.
#include "settings/Settings.h"

#include "settings/IniFile.h"
#include "settings/Languages.h"

#include "SettingsTestUtil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace SettingsTest;

namespace {

// Each test runs in a temporary folder of its own, so no test sees the settings, registry store or
// language file of another. Only the path of the ini is prepared here; whether a file exists there
// before a settings object is made is each test's choice.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs with paths
        // built on a folder that could not be made.
        ASSERT_TRUE(Dir.isValid());
        Ini = Dir.filePath("VirodaruraRiruvu.Ini");
        // No test creates this file, so the language list is empty and a language file installed
        // on the machine cannot change the expected defaults.
        SetLanguageFileName(Dir.filePath("none.lng"));
    }
    void TearDown() override {
        // The language file name and list belong to no settings object and outlive the test. They
        // are reset here, while Dir still exists, so that the next test does not inherit a path
        // into a deleted folder.
        SetLanguageFileName(QString());
        FreeLanguages();
    }
    // A settings object over Ini, with no registry store unless a test makes one.
    std::unique_ptr<TSettings> Make() {
        // Construction alone already touches the disk: when Ini is missing it is created with its
        // heading section, as the first test checks before it calls Load.
        auto S = std::make_unique<TSettings>(Ini);
        // Set before Load, which would otherwise look for the AC3 defaults in the usual store and
        // make the results depend on the machine.
        S->FRegistryFileName = Dir.filePath("registry.ini");
        return S;
    }
    // Replaces the whole ini with File, then loads it into a new object. A second call in one test
    // therefore overwrites the file under the first object, whose fields keep what they had read.
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    std::unique_ptr<TSettings> Loaded(const QByteArray& File) {
        Write(Ini, File);
        auto S = Make();
        EXPECT_TRUE(S->Load());
        return S;
    }

    QTemporaryDir Dir;
    QString Ini;
};

// The option fields as one comparable snapshot.
struct TOptions {
    // The order of these fields is a contract: Snapshot and the Expected tables fill them by
    // position. Two neighbours of one type, such as FilmPath and SubtitlePath, could be swapped
    // without a compile error, so a new option has to go into the same place in all of them.
    double RefreshTime;
    bool AutoLoadSubtitles, AutoPlay, AutoFullScreen, AutoLoadLastBookmark;
    QString FilmPath, SubtitlePath, AviFixPath;
    TIntRect FullScreenRect;
    bool RememberFullScreenRect, FullZoom;
    QString FontName;
    int FontSize;
    quint32 FontColor;
    quint8 FontStyle;
    bool WordWrap, Transparent;
    int VerticalPos;
    QString Language;
    bool WinLirc, DetectAC3;
    int Volume, AC3Channels, AC3Voice, Sensitivity;
    // Compares field by field, the double exactly. That holds because the values used, such as 2.0
    // and 2.5, have exact binary forms.
    bool operator==(const TOptions&) const = default;
};

// Reads the fields and not the getters, so a fallback or clamp inside a getter cannot hide what
// Load really stored.
TOptions Snapshot(const TSettings& S) {
    return {S.FRefreshTime,
            S.FAutoLoadSubtitles,
            S.FAutoPlay,
            S.FAutoFullScreen,
            S.FAutoLoadLastBookmark,
            S.FFilmPath,
            S.FSubtitlePath,
            S.FAviFixPath,
            S.FFullScreenRect,
            S.FRememberFullScreenRect,
            S.FFullZoom,
            S.FSubtitleFontName,
            S.FSubtitleFontSize,
            S.FSubtitleFontColor,
            S.FSubtitleFontStyle,
            S.FSubtitleWordWrap,
            S.FTransparentSubtitles,
            S.FSubtitleVerticalPos,
            S.FLanguage,
            S.FWinLircSupport,
            S.FDetectAC3,
            S.FVolume,
            S.FAC3Channels,
            S.FAC3Voice,
            S.FSubtitleSensitivity};
}

TEST_F(SettingsFile, AFirstStartGivesTheDefaultsAndCreatesTheFile) {
    auto S = Make();
    EXPECT_TRUE(S->CanSave());
    // Read before Load, which shows that the constructor writes only the heading; option keys
    // appear with the first Save.
    EXPECT_EQ(Read(Ini),
              "[Informacje o programie]\nZorvi=Vudirevazi diroda - plik konfiguracyjny\n");
    ASSERT_TRUE(S->Load());
    const QString Program = TSettings::ProgramFolder();
    // With no language file the language falls back to Polski, and with no registry store both AC3
    // values are -1. The remaining entries are the built-in defaults.
    const TOptions Expected{2.0,     true,  true, false, false,    Program, Program,
                            Program, {},    true, true,  "Arial",  24,      0x00FFFFFF,
                            0,       false, true, 100,   "Polski", false,   true,
                            100,     -1,    -1,   111};
    EXPECT_EQ(Snapshot(*S), Expected);
    for (int i = 0; i < TSettings::BookmarkCount; ++i)
        EXPECT_FALSE(S->IsBookmarkValid(i));
    EXPECT_EQ(S->LanguageCount(), 0);
    EXPECT_TRUE(Program.endsWith('/'));
    // Load runs once.
    S->FVolume = 5;
    // The refused second Load must leave the 5 set above alone instead of reading 100 again. This
    // is why the tests below make a new object whenever they want to read the file back.
    EXPECT_FALSE(S->Load());
    EXPECT_EQ(S->FVolume, 5);
}

TEST_F(SettingsFile, ReadingRulesAndClampsOfTheOptions) {
    // Section and key names are matched without regard to case, as [opcje] and AUTOPLAY show. Any
    // number but 0 counts as true, so AutoFullScreen=7 turns the option on.
    auto S = Loaded("[opcje]\n"
                    "Czas odswiezania=0\n"
                    "AUTOPLAY=0\n"
                    "AutoFullScreen=7\n"
                    "Sciezka filmow=\n"
                    "Sciezka napisow=/subs/\n"
                    "OknoPelnyEkran Lewo=10\nOknoPelnyEkran Prawo=500\n"
                    "OknoPelnyEkran Gora=10\nOknoPelnyEkran Dol=400\n"
                    "Pelne powiekszenie=0\n"
                    "Czcionka napisow=DejaVu Sans\n"
                    "Rozmiar czcionki napisow=-3\n"
                    "Kolor czcionki napisow=clYellow\n"
                    "Napisy pogrubione=1\nNapisy pochylone=1\n"
                    "Pionowa pozycja napisow=150\n"
                    "Language=English\n"
                    "Glosnosc=250\n"
                    "AC3 kanaly audio=9\n"
                    "AC3 glosy=x\n"
                    "Czulosc napisow=5\n");
    const QString Program = TSettings::ProgramFolder();
    // Two kinds of bad value are told apart. Unusable ones give the default: refresh 0 becomes
    // 2.0, font size -3 becomes 24, an empty film path becomes the program folder, voice x becomes
    // -1. Usable but excessive ones move to the nearest limit: position 150 to 100, volume 250 to
    // 100, sensitivity 5 to 22. Bold and italic together give style 3. The channel count 9 is kept
    // as read, since the limit of 6 belongs to the setter side.
    const TOptions Expected{2.0,     true,  false, true,  false,         Program, "/subs/",
                            Program, {},    true,  false, "DejaVu Sans", 24,      0x0000FFFF,
                            3,       false, true,  100,   "English",     false,   true,
                            100,     9,     -1,    22};
    EXPECT_EQ(Snapshot(*S), Expected);
    // All four edges are in the file, yet the rectangle stays empty: Save writes it, but Load does
    // not take it over.
    EXPECT_FALSE(S->IsFullScreenRectValid());
    // The window follows the film's shape unless the file says no.
    EXPECT_TRUE(S->FFitWindowToFilm);
    // This option is not part of TOptions, so the snapshots above and below say nothing about it
    // and it needs checks of its own.
    EXPECT_FALSE(Loaded("[Opcje]\nDopasuj okno do filmu=0\n")->FFitWindowToFilm);

    // Covers the number forms. $DE is hexadecimal 222, exactly the upper limit, and 22 is the
    // lower one, so both pass unchanged. A decimal comma works like a point, so 3,25 gives 3.25.
    // Text that is no number gives the default 111, whereas the number 1000 is cut to 222.
    const struct {
        const char* Line;
        int Sensitivity;
        double Refresh;
        quint32 Color;
    } Rows[] = {
        {"Czulosc napisow=1000\nCzas odswiezania=-1\nKolor czcionki napisow=garbage", 222, 2.0,
         0x00FFFFFF},
        {"Czulosc napisow=22\nCzas odswiezania=0.5\nKolor czcionki napisow=$00123456", 22, 0.5,
         0x00123456},
        {"Czulosc napisow=$DE\nCzas odswiezania=3,25\nKolor czcionki napisow=255", 222, 3.25,
         0x000000FF},
        {"Czulosc napisow=abc\nKolor czcionki napisow=CLBLACK", 111, 2.0, 0},
    };
    for (const auto& R : Rows) {
        // The row's lines follow the section heading, and keys a row leaves out take their
        // defaults: the last row has no refresh time and expects 2.0.
        auto T = Loaded(QByteArray("[Opcje]\n") + R.Line + "\n");
        EXPECT_EQ(T->FSubtitleSensitivity, R.Sensitivity) << R.Line;
        EXPECT_DOUBLE_EQ(T->FRefreshTime, R.Refresh) << R.Line;
        EXPECT_EQ(T->FSubtitleFontColor, R.Color) << R.Line;
    }
}

// Numbers that a hand-edited file can hold are held to what the program computes with
// (the overlay's place is (height - font size) * position / 100, a bookmark's frame must
// be 50 pixels wide, a seek converts seconds to nanoseconds).
TEST_F(SettingsFile, ExtremeNumbersAreHeldToUsableRanges) {
    // The film is created while the text is put together, because a bookmark without an existing
    // file would be dropped at Load and its window and position could not be looked at.
    auto S = Loaded("[Opcje]\n"
                    "Rozmiar czcionki napisow=2147483647\n"
                    "Pionowa pozycja napisow=2147483647\n"
                    "Glosnosc=-2147483648\n"
                    "Czas odswiezania=1e308\n"
                    "[Zakladka 00]\n"
                    "Filmy=" + Touch(Dir, "film.avi").toUtf8() + "\n"
                    "Okno Lewo=2147483647\nOkno Prawo=-2147483648\n"
                    "Okno Gora=$7FFFFFFF\nOkno Dol=2147483647\n"
                    "Pozycja odtwarzania=1e300\n"
                    "Zakladka Aktywna=1\n");
    EXPECT_EQ(S->FSubtitleFontSize, TSettings::MaxSubtitleFontSize);
    EXPECT_EQ(S->FSubtitleVerticalPos, 100);
    EXPECT_EQ(S->FVolume, 0);
    // 1e308 is still a finite double, so a check for infinity would let it through; only an upper
    // limit stops it.
    EXPECT_DOUBLE_EQ(S->FRefreshTime, 86400.0);
    TBookmarkData B;
    ASSERT_TRUE(S->GetBookmark(0, B));
    // Sums and differences of the stored rectangle stay far inside 32 bits.
    for (const int V : {B.Window.Left, B.Window.Right, B.Window.Top, B.Window.Bottom})
        EXPECT_LE(std::abs(qint64(V)), qint64(1) << 20) << V;
    EXPECT_GE(B.Position, 0.0);
    // The largest signed 64-bit value is about 9.223e18, so a position of up to 9.2e9 seconds
    // still converts without overflow; the stored 1e300 would not.
    EXPECT_LE(B.Position * 1e9, 9.2e18); // nanoseconds in a signed 64-bit seek
    // The opposite ends from those above: a negative position goes to 0, and a volume just one
    // over its limit goes to 100.
    auto T = Loaded("[Opcje]\nPionowa pozycja napisow=-5\nGlosnosc=101\n");
    EXPECT_EQ(T->FSubtitleVerticalPos, 0);
    EXPECT_EQ(T->FVolume, 100);
}

TEST_F(SettingsFile, TheLanguageDefaultsToTheFileFirstLanguage) {
    const QString Lng = Dir.filePath("zorvi-film-player.lng");
    // English comes first on purpose. Polski is the default without a language file, so it could
    // not show that the choice came from this list.
    Write(Lng, "[Zorvi Film Player language file]\nLanguage01=English\nLanguage02=Polski\n");
    // Replaces the missing file named in SetUp, and has to happen before the settings object is
    // made and loaded.
    SetLanguageFileName(Lng);
    auto S = Loaded("[Opcje]\n");
    EXPECT_EQ(S->FLanguage, "English");
    EXPECT_EQ(S->LanguageCount(), 2);
    EXPECT_EQ(S->LanguageName(1), "Polski");
    // Indexes run from 0 to the count minus one; both the one just past the end and a negative one
    // give an empty name instead of reading outside the list.
    EXPECT_EQ(S->LanguageName(2), "");
    EXPECT_EQ(S->LanguageName(-1), "");
}

TEST_F(SettingsFile, TheAC3DefaultsComeFromTheRegistryStore) {
    // The registry store is an ini file too, with the full key path as its section name. Doubled
    // backslashes here are single ones in the file.
    Write(Dir.filePath("registry.ini"),
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\InterVideo\\WinDVD]\nAUDIO=4\nKARAOKE=1\n");
    auto S = Loaded("[Opcje]\nAC3 glosy=2\n");
    // The settings file has no channel key, so AUDIO=4 from the store is used. The voice is in the
    // settings file, and its 2 wins over what the store offers.
    EXPECT_EQ(S->FAC3Channels, 4);
    EXPECT_EQ(S->FAC3Voice, 2);
}

// The setters work on an object that was never loaded. One input goes through all four of them, so
// each row shows the different limits side by side.
TEST_F(SettingsFile, SetterClamps) {
    const auto Owner = Make();
    TSettings& S = *Owner;
    // Negative AC3 values are not cut to 0: -5 reads back as 2 channels and voice 3, while 0 stays
    // a value of its own. Above the range they stop at 6 and 3. Position is held to 0..100 and
    // sensitivity to 22..222, so 101 gives 100 for the one and 101 for the other.
    const struct {
        int In, VerticalPos, Channels, Voice, Sensitivity;
    } Rows[] = {
        {-5, 0, 2, 3, 22}, {0, 0, 0, 0, 22},      {3, 3, 3, 3, 22},      {4, 4, 4, 3, 22},
        {7, 7, 6, 3, 22},  {100, 100, 6, 3, 100}, {101, 100, 6, 3, 101}, {300, 100, 6, 3, 222},
    };
    for (const auto& R : Rows) {
        S.SetSubtitleVerticalPos(R.In);
        S.SetAC3Channels(R.In);
        S.SetAC3Voice(R.In);
        S.SetSubtitleSensitivity(R.In);
        EXPECT_EQ(S.FSubtitleVerticalPos, R.VerticalPos) << R.In;
        EXPECT_EQ(S.GetAC3Channels(), R.Channels) << R.In;
        EXPECT_EQ(S.GetAC3Voice(), R.Voice) << R.In;
        EXPECT_EQ(S.FSubtitleSensitivity, R.Sensitivity) << R.In;
    }
    // Zero and negative times are ignored, not clamped, and the 2.0 set at construction stays.
    S.SetRefreshTime(0);
    S.SetRefreshTime(-1);
    EXPECT_DOUBLE_EQ(S.GetRefreshTime(), 2.0);
    S.SetRefreshTime(0.25);
    EXPECT_DOUBLE_EQ(S.GetRefreshTime(), 0.25);

    S.FFilmPath = "/films/";
    // An empty path does not replace the film folder already set.
    S.SetFilmPath("");
    S.SetSubtitlePath("");
    S.SetAviFixPath("/avi/");
    EXPECT_EQ(S.FFilmPath, "/films/");
    EXPECT_EQ(S.FAviFixPath, "/avi/");
    // Emptied through the field to reach the getter's fallback: with no subtitle folder it gives
    // the film folder.
    S.FSubtitlePath.clear();
    EXPECT_EQ(S.GetSubtitlePath(), "/films/");

    S.SetFullScreenRect({10, 20, 30, 40});
    EXPECT_TRUE(S.IsFullScreenRectValid());
    // TIntRect holds left, top, right, bottom, while QRect takes x, y, width, height. The width is
    // 30 - 10 = 20, so the right edge is exclusive.
    EXPECT_EQ(S.GetFullScreenRect().ToQRect(), QRect(10, 20, 20, 20));
    // Left equals right, so the width is 0 and the rectangle does not count as valid although its
    // height is 20.
    S.SetFullScreenRect({10, 20, 10, 40});
    EXPECT_FALSE(S.IsFullScreenRectValid());
    S.ClearFullScreenRect();
    EXPECT_EQ(S.GetFullScreenRect(), TIntRect());
}

TEST_F(SettingsFile, SaveWritesEveryOptionInOrderAndLoadReadsItBack) {
    // A key and a section the program does not know have to survive Save, which means it changes
    // the existing file key by key and does not write a new one from its fields.
    Write(Ini, "[Opcje]\nObcy klucz=zostaje\n[Moje]\nx=1\n");
    auto S = Make();
    ASSERT_TRUE(S->Load());
    // Nearly every value set here differs from its default, so an option that is not written or
    // not read back shows up as a difference in the snapshots.
    S->FRefreshTime = 2.5;
    S->FAutoPlay = false;
    S->FFilmPath = "/films/";
    S->SetFullScreenRect({1, 2, 3, 4});
    S->FSubtitleFontName = "Liberation Sans";
    S->FSubtitleFontSize = 31;
    S->FSubtitleFontColor = 0x00123456;
    S->FSubtitleFontStyle = TSettings::fsItalic;
    S->FSubtitleWordWrap = true;
    S->FLanguage = "English";
    S->FWinLircSupport = true;
    S->FVolume = 42;
    S->FAC3Channels = 6;
    S->FAC3Voice = 0;
    S->FSubtitleSensitivity = 50;
    ASSERT_TRUE(S->Save());

    // Opened only after Save, to look at what is on disk independently of the settings object.
    const TIniFile File(Ini);
    // The whole list is compared, order included. The unknown key stays in front because it was
    // there first, and new keys are added behind it in the order Save writes them. A new option
    // has to be added here at its place.
    EXPECT_EQ(File.ReadSection("Opcje"), QStringList({"Obcy klucz",
                                                      "Czas odswiezania",
                                                      "Automatycznie laduj napisy",
                                                      "AutoPlay",
                                                      "AutoFullScreen",
                                                      "Automatycznie laduj ostatnia zakladke",
                                                      "Sciezka filmow",
                                                      "Sciezka napisow",
                                                      "Sciezka Avi Fix",
                                                      "OknoPelnyEkran Lewo",
                                                      "OknoPelnyEkran Prawo",
                                                      "OknoPelnyEkran Gora",
                                                      "OknoPelnyEkran Dol",
                                                      "Pamietaj OknoPelnyEkran",
                                                      "Pelne powiekszenie",
                                                      "Czcionka napisow",
                                                      "Rozmiar czcionki napisow",
                                                      "Kolor czcionki napisow",
                                                      "Napisy pogrubione",
                                                      "Napisy pochylone",
                                                      "Auto zawijanie napisow",
                                                      "Przezroczyste napisy",
                                                      "Pionowa pozycja napisow",
                                                      "Language",
                                                      "WinLIRC support",
                                                      "Detect AC3 And Set WaveOut",
                                                      "Glosnosc",
                                                      "AC3 kanaly audio",
                                                      "AC3 glosy",
                                                      "Czulosc napisow",
                                                      "Dopasuj okno do filmu"}));
    EXPECT_EQ(File.ReadString("Opcje", "Obcy klucz"), "zostaje");
    EXPECT_EQ(File.ReadString("Moje", "x"), "1");
    // A colour without a name is written as $ and eight hexadecimal digits, a form StringToColor
    // reads back.
    EXPECT_EQ(File.ReadString("Opcje", "Kolor czcionki napisow"), "$00123456");
    EXPECT_EQ(File.ReadString("Opcje", "OknoPelnyEkran Dol"), "4");
    EXPECT_EQ(File.ReadString("Opcje", "Napisy pochylone"), "1");
    // Save also writes the active flag of every bookmark slot, including those that were never
    // used.
    EXPECT_EQ(File.ReadString("Zakladka 09", "Zakladka Aktywna"), "0");

    auto Again = Make();
    ASSERT_TRUE(Again->Load());
    TOptions Expected = Snapshot(*S);
    Expected.FullScreenRect = {}; // lasts one run only
    EXPECT_EQ(Snapshot(*Again), Expected);

    // The same object can save again after a change, and a colour that has a name is written by
    // name and not as a number.
    S->FSubtitleFontColor = 0x0000FFFF;
    ASSERT_TRUE(S->Save());
    EXPECT_EQ(TIniFile(Ini).ReadString("Opcje", "Kolor czcionki napisow"), "clYellow");
}

TEST_F(SettingsFile, AFirstRunFileHoldsItsSectionsInShutdownOrder) {
    auto S = Make();
    ASSERT_TRUE(S->Load());
    // Remote assignments are saved before the options, as the expected order requires. A section
    // gets its place when it is first written, so swapping the two calls would put the remote
    // section last.
    const TRemoteAssignmentList List{{"KEY_PLAY", 0}};
    ASSERT_TRUE(S->SaveRemoteAssignments(&List));
    ASSERT_TRUE(S->Save());
    QStringList Expected{"Informacje o programie", "Infrared Remote Control"};
    // The bookmark flags are written ahead of the options, so the ten slot sections come before
    // Opcje.
    for (int i = 0; i < 10; ++i)
        Expected << QStringLiteral("Zakladka 0%1").arg(i);
    Expected << "Opcje";
    EXPECT_EQ(TIniFile(Ini).ReadSections(), Expected);
}

TEST_F(SettingsFile, AValueWithLineBreaksCannotCreateAnotherKey) {
    auto S = Make();
    ASSERT_TRUE(S->Load());
    // Written as it stands, this path would end its line early and bring its own volume and
    // sensitivity keys into the section.
    S->FFilmPath = "/films/\n[Opcje]\nGlosnosc=0\r\nCzulosc napisow=22";
    ASSERT_TRUE(S->Save());
    auto Again = Make();
    ASSERT_TRUE(Again->Load());
    // Both options keep their defaults because the line breaks are dropped on writing and the rest
    // stays one value. The = signs inside it do no harm, as the path comes back with them.
    EXPECT_EQ(Again->FVolume, 100);
    EXPECT_EQ(Again->FSubtitleSensitivity, 111);
    EXPECT_EQ(Again->FFilmPath, "/films/[Opcje]Glosnosc=0Czulosc napisow=22");
}

TEST_F(SettingsFile, AReadOnlyFileLoadsButIsNeverWritten) {
    const QByteArray Old = "[Opcje]\nGlosnosc=33\n[Infrared Remote Control]\nAction Count=1\n"
                           "Action000=KEY_PLAY\nCode000=0\n";
    Write(Ini, Old);
    // The mode is changed before Make, since CanSave is asked right after construction. encodeName
    // turns the Qt string into the bytes that the system call expects.
    ASSERT_EQ(::chmod(QFile::encodeName(Ini).constData(), 0444), 0);
    auto S = Make();
    EXPECT_FALSE(S->CanSave());
    ASSERT_TRUE(S->Load());
    EXPECT_EQ(S->FVolume, 33);
    EXPECT_FALSE(S->Save());
    TRemoteAssignmentList List{{"stale", 1}};
    // Loading assignments is refused as well, although the file can be read and holds a usable
    // entry. The caller's list must then stay exactly as it was, so the stale entry is still
    // there.
    EXPECT_FALSE(S->LoadRemoteAssignments(&List));
    EXPECT_EQ(List.size(), 1);
    EXPECT_FALSE(S->SaveRemoteAssignments(&List));
    EXPECT_FALSE(S->SaveBookmark(0, TBookmarkData{"/a.avi", "", false, true, {}, 1.0}));
    // A refused store must not make the slot valid in memory either, or the program would offer a
    // bookmark that is gone at the next start.
    EXPECT_FALSE(S->IsBookmarkValid(0));
    EXPECT_EQ(Read(Ini), Old);
}

TEST_F(SettingsFile, SaveBeforeLoadWritesNothing) {
    auto S = Make();
    const QByteArray Before = Read(Ini);
    // Until Load has run, the fields hold defaults and not the user's values, so saving them would
    // overwrite the stored options.
    EXPECT_FALSE(S->Save());
    EXPECT_EQ(Read(Ini), Before);
}

TEST_F(SettingsFile, RemoteAssignmentsRoundTripAndSkipUnusableEntries) {
    auto S = Make();
    // No Load comes before these calls: unlike Save, the assignments go straight to and from the
    // file. A null list is refused with false.
    EXPECT_FALSE(S->SaveRemoteAssignments(nullptr));
    EXPECT_FALSE(S->LoadRemoteAssignments(nullptr));
    const TRemoteAssignmentList Stored{{"KEY_PLAY", 0}, {"KEY_VOLUMEUP", 20}, {"KEY_1", 1131}};
    ASSERT_TRUE(S->SaveRemoteAssignments(&Stored));
    // This local list hides the helper function Read for the rest of the test.
    TRemoteAssignmentList Read;
    ASSERT_TRUE(S->LoadRemoteAssignments(&Read));
    EXPECT_EQ(Read, Stored);

    // A shorter list leaves the older entries in the file, never read.
    const TRemoteAssignmentList Shorter{{"KEY_STOP", 2}};
    ASSERT_TRUE(S->SaveRemoteAssignments(&Shorter));
    EXPECT_EQ(TIniFile(Ini).ReadString("Infrared Remote Control", "Action002"), "KEY_1");
    // The list passed in still holds three entries and must end with one, so loading replaces the
    // contents and does not append. The stored count, now 1, decides how far the file is read.
    ASSERT_TRUE(S->LoadRemoteAssignments(&Read));
    EXPECT_EQ(Read, Shorter);

    // The damaged count row also shows that entries come in index order and not file order:
    // Action000 stands last but A is first. Upper and lower case in a key do not matter, but the
    // index must have exactly three digits, so Action0002 is passed over. With a count of
    // 2147483647 the work has to depend on the keys present, not on the count.
    const struct {
        const char* What;
        QByteArray Section;
        TRemoteAssignmentList Expected;
    } Rows[] = {
        {"empty name skipped",
         "Action Count=3\nAction000=A\nCode000=1\nAction001=\nCode001=2\nAction002=C\nCode002=3\n",
         {{"A", 1}, {"C", 3}}},
        {"code -1 or missing skipped",
         "Action Count=3\nAction000=A\nCode000=-1\nAction001=B\nAction002=C\nCode002=x\n",
         {}},
        {"names repeat ignoring case: the first stays",
         "Action Count=2\nAction000=Key\nCode000=1\nAction001=KEY\nCode001=2\n",
         {{"Key", 1}}},
        {"entries beyond the count not read",
         "Action Count=1\nAction000=A\nCode000=1\nAction001=B\nCode001=2\n",
         {{"A", 1}}},
        {"a damaged count does not stall, other key spellings are not read",
         "Action Count=2147483647\naction001=B\nCODE001=2\nAction0002=C\nCode0002=3\n"
         "Action000=A\nCode000=1\n",
         {{"A", 1}, {"B", 2}}},
        {"negative count", "Action Count=-4\nAction000=A\nCode000=1\n", {}},
    };
    for (const auto& R : Rows) {
        // The file is replaced under the same object, which works because each call reads it anew;
        // the rule that Load runs once does not apply here.
        Write(Ini, "[Infrared Remote Control]\n" + R.Section);
        // Starts with an entry that no row expects. Rows with an empty result thus check that a
        // successful load clears the list, in contrast to a refused one, which leaves it alone.
        TRemoteAssignmentList Got{{"stale", 9}};
        ASSERT_TRUE(S->LoadRemoteAssignments(&Got)) << R.What;
        EXPECT_EQ(Got, R.Expected) << R.What;
    }
}

TEST(SettingsColors, NamesAndNumbers) {
    // Red is in the lowest byte, then green, then blue: clRed is 0x000000FF and clYellow, red with
    // green, 0x0000FFFF. A colour missing from the names takes the numeric form.
    const struct {
        quint32 Color;
        const char* Text;
    } Rows[] = {{0x00FFFFFF, "clWhite"},  {0, "clBlack"},           {0x0000FFFF, "clYellow"},
                {0x000000FF, "clRed"},    {0x00C0C0C0, "clSilver"}, {0x00FF8000, "$00FF8000"},
                {0x00000001, "$00000001"}};
    for (const auto& R : Rows) {
        EXPECT_EQ(TSettings::ColorToString(R.Color), R.Text);
        // No row has this colour, so a conversion that reports success without storing a result is
        // noticed.
        quint32 Back = 12345;
        ASSERT_TRUE(TSettings::StringToColor(R.Text, Back)) << R.Text;
        EXPECT_EQ(Back, R.Color) << R.Text;
    }
    quint32 C = 7;
    // A second name for the same grey, read without regard to case. Writing that colour gives
    // clSilver, so the reading direction knows more names than the writing one.
    EXPECT_TRUE(TSettings::StringToColor("clltgray", C));
    EXPECT_EQ(C, 0x00C0C0C0u);
    EXPECT_TRUE(TSettings::StringToColor("0xFF", C));
    EXPECT_EQ(C, 0xFFu);
    // Names need their cl prefix. Load answers such a failure with the default colour, as the
    // garbage row further up shows.
    EXPECT_FALSE(TSettings::StringToColor("yellow", C));
    EXPECT_FALSE(TSettings::StringToColor("", C));
}

// ---- Bookmarks ---------------------------------------------------------------------

class Bookmarks : public SettingsFile {
protected:
    // The file has to exist on disk, because names of missing files are dropped when bookmarks are
    // loaded.
    QString Film(const char* Name) { return Touch(Dir, Name); }
};

TEST_F(Bookmarks, AStoredBookmarkIsWrittenAndReadBackAtTheNextStart) {
    QDir(Dir.path()).mkpath("one");
    QDir(Dir.path()).mkpath("two");
    const QString A = Film("one/a.avi");
    const QString B = Film("two/b part.avi");
    const QString Sub = Film("one/a.txt");
    auto S = Make();
    ASSERT_TRUE(S->Load());
    // In memory a file list has one name per line, each ended by CR LF. The subtitle name is
    // passed without that ending on purpose and comes back with it.
    const TBookmarkData Data{A + "\r\n" + B + "\r\n", Sub, true, true, {5, 6, 700, 500}, 12.75};
    ASSERT_TRUE(S->SaveBookmark(3, Data));
    TBookmarkData Got;
    ASSERT_TRUE(S->GetBookmark(3, Got));
    const TBookmarkData Stored{A + "\r\n" + B + "\r\n", Sub + "\r\n", true, true, {5, 6, 700, 500}, 12.75};
    EXPECT_EQ(Got, Stored);
    // The title is the name of the last film in the list, without its folder.
    EXPECT_EQ(S->BookmarkTitle(3), "b part.avi");

    const TIniFile File(Ini);
    // No track keys appear in this exact list, since the bookmark was stored without chosen
    // tracks.
    EXPECT_EQ(
        File.ReadSection("Zakladka 03"),
        QStringList({"Filmy", "Napisy", "AutoFullScreen", "AutoPlay", "Okno Lewo", "Okno Prawo",
                     "Okno Gora", "Okno Dol", "Pozycja odtwarzania", "Zakladka Aktywna"}));
    EXPECT_EQ(File.ReadString("Zakladka 03", "Filmy"), A + "@" + B);
    EXPECT_EQ(File.ReadString("Zakladka 03", "Zakladka Aktywna"), "1");

    auto Next = Make();
    ASSERT_TRUE(Next->Load());
    ASSERT_TRUE(Next->GetBookmark(3, Got));
    EXPECT_EQ(Got,
              (TBookmarkData{
                  A + "\r\n" + B + "\r\n", Sub + "\r\n", true, true, {5, 6, 700, 500}, 12.75}));

    // Only the second film left: the slot reads back with that one.
    QFile::remove(A);
    // Files are checked while loading, so the removal shows only in a new object. A slot stays
    // usable as long as one of its files is left.
    auto Third = Make();
    ASSERT_TRUE(Third->Load());
    ASSERT_TRUE(Third->GetBookmark(3, Got));
    EXPECT_EQ(Got.Films, B + "\r\n");
}

TEST_F(Bookmarks, TheFilmsOwnTracksAreKeptOnlyWhenChosen) {
    const QString F = Film("film.mkv");
    auto S = Make();
    ASSERT_TRUE(S->Load());
    TBookmarkData Data{F + "\r\n", "", false, true, {0, 0, 100, 100}, 1.0};
    Data.AudioTrack = 1;
    // Track 0 is a real choice and must not be mistaken for the absence of one, which is -1.
    Data.SubtitleTrack = 0;
    ASSERT_TRUE(S->SaveBookmark(2, Data));
    auto Next = Make();
    ASSERT_TRUE(Next->Load());
    TBookmarkData Got;
    ASSERT_TRUE(Next->GetBookmark(2, Got));
    EXPECT_EQ(Got.AudioTrack, 1);
    EXPECT_EQ(Got.SubtitleTrack, 0);

    // Stored again without tracks: the old keys go, so they cannot come back.
    Data.AudioTrack = Data.SubtitleTrack = -1;
    // Stored through the object that loaded the tracks, over a section that already holds their
    // keys. Merely not writing them would leave the old values to be read at the next start.
    ASSERT_TRUE(Next->SaveBookmark(2, Data));
    const TIniFile File(Ini);
    EXPECT_FALSE(File.ValueExists("Zakladka 02", "Sciezka dzwieku"));
    // The options section has a key of the same name for the subtitle folder; the two do not meet
    // because the sections differ.
    EXPECT_FALSE(File.ValueExists("Zakladka 02", "Sciezka napisow"));
    auto Third = Make();
    ASSERT_TRUE(Third->Load());
    ASSERT_TRUE(Third->GetBookmark(2, Got));
    EXPECT_EQ(Got.AudioTrack, -1);
    EXPECT_EQ(Got.SubtitleTrack, -1);

    // The film's subtitles turned off are kept as such, not taken for "none chosen".
    Data.SubtitleTrack = TBookmarkData::NoSubtitleTrack;
    // This value needs a key in the file, unlike -1, for which the keys are removed.
    ASSERT_TRUE(Third->SaveBookmark(2, Data));
    auto Fourth = Make();
    ASSERT_TRUE(Fourth->Load());
    ASSERT_TRUE(Fourth->GetBookmark(2, Got));
    EXPECT_EQ(Got.SubtitleTrack, TBookmarkData::NoSubtitleTrack);
}

TEST_F(Bookmarks, RelativeNamesAreStoredAbsoluteSoAnotherFolderFindsThem) {
    const QString F = Film("film.avi");
    const QString T = Film("film.txt");
    const QString Before = QDir::currentPath();
    // The relative names below are resolved against this folder at the moment of saving.
    QDir::setCurrent(Dir.path());
    auto S = Make();
    ASSERT_TRUE(S->Load());
    ASSERT_TRUE(S->SaveBookmark(0, TBookmarkData{"film.avi", "./film.txt", false, true, {}, 3.0}));
    // Moves away before the file is read again. A name stored as plain film.avi would now be
    // looked for in the root folder and the bookmark would be dropped.
    QDir::setCurrent(QDir::rootPath());
    auto Next = Make();
    ASSERT_TRUE(Next->Load());
    TBookmarkData Got;
    ASSERT_TRUE(Next->GetBookmark(0, Got));
    EXPECT_EQ(Got.Films, QFileInfo(F).absoluteFilePath() + "\r\n");
    EXPECT_EQ(Got.Subtitles, QFileInfo(T).absoluteFilePath() + "\r\n");
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(Before);
}

TEST_F(Bookmarks, ValidityAtStartUp) {
    const QString F = Film("film.avi");
    const QString T = Film("film.txt");
    const QString Gone = Dir.filePath("gone.avi");
    auto Section = [](int i, const QString& Films, const QString& Subs, const char* Active) {
        // The slot number is padded to two digits, giving Zakladka 03. The texts go in through one
        // arg call, so a percent sign inside a path is not taken for a placeholder.
        return QStringLiteral("[Zakladka %1]\nFilmy=%2\nNapisy=%3\nZakladka Aktywna=%4\n")
            .arg(i, 2, 10, QLatin1Char('0'))
            .arg(Films, Subs, Active)
            .toUtf8();
    };
    // A slot is valid when its flag is a nonzero number and at least one of its files exists. Slot
    // 2 has both files but flag 0, and slot 5 has the flag x, so both fail; slot 3 passes with
    // subtitles alone. Slot 4 has empty parts and a missing film around an existing one, and keeps
    // that one.
    auto S = Loaded(Section(0, F, "", "1") + Section(1, Gone, "", "1") + Section(2, F, T, "0") +
                    Section(3, "", T, "1") + Section(4, "@" + Gone + "@@" + F + "@", "", "1") +
                    Section(5, F, "", "x") + Section(6, Gone, Gone, "1"));
    // Slots 7 to 9 are not listed and so are false, matching a file that has no sections for them.
    const bool Valid[10] = {true, false, false, true, true, false, false};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(S->IsBookmarkValid(i), Valid[i]) << i;
    EXPECT_EQ(S->BookmarkTitle(3), "film.txt"); // subtitles only
    EXPECT_EQ(S->BookmarkTitle(0), "film.avi");
    EXPECT_EQ(S->BookmarkTitle(1), "");
    TBookmarkData Got;
    ASSERT_TRUE(S->GetBookmark(4, Got));
    EXPECT_EQ(Got.Films, F + "\r\n");

    // The next shutdown writes the flags from validity; the other keys stay.
    ASSERT_TRUE(S->Save());
    const TIniFile File(Ini);
    EXPECT_EQ(File.ReadString("Zakladka 01", "Zakladka Aktywna"), "0");
    // The missing film's path stays in the file even though the slot is switched off; only the
    // flag changes.
    EXPECT_EQ(File.ReadString("Zakladka 01", "Filmy"), Gone);
    EXPECT_EQ(File.ReadString("Zakladka 00", "Zakladka Aktywna"), "1");
    EXPECT_EQ(File.ReadString("Zakladka 07", "Zakladka Aktywna"), "0");
}

TEST_F(Bookmarks, SlotsOutsideZeroToNineAreRefused) {
    auto S = Make();
    ASSERT_TRUE(S->Load());
    const QByteArray Before = Read(Ini);
    // The film exists and the data is otherwise storable, so a refusal can only come from the slot
    // number.
    const TBookmarkData Data{Film("a.avi"), "", false, true, {}, 1.0};
    // Every field is filled, so a getter that clears or partly fills its output before returning
    // false is caught.
    const TBookmarkData Untouched{"keep", "me", true, false, {1, 2, 3, 4}, 9.0};
    for (int Slot : {-1, 10, 1000}) {
        EXPECT_FALSE(S->SaveBookmark(Slot, Data)) << Slot;
        TBookmarkData Got = Untouched;
        EXPECT_FALSE(S->GetBookmark(Slot, Got)) << Slot;
        EXPECT_EQ(Got, Untouched);
        EXPECT_FALSE(S->IsBookmarkValid(Slot));
        EXPECT_EQ(S->BookmarkTitle(Slot), "");
    }
    EXPECT_EQ(Read(Ini), Before);
    TBookmarkData Got = Untouched;
    EXPECT_FALSE(S->GetBookmark(0, Got)); // empty slot
    EXPECT_EQ(Got, Untouched);
}

TEST_F(Bookmarks, AFailedStoreKeepsTheSlotAsItWas) {
    auto S = Make();
    ASSERT_TRUE(S->Load());
    const TBookmarkData First{Film("first.avi") + "\r\n", "", false, true, {}, 1.0};
    ASSERT_TRUE(S->SaveBookmark(2, First));
    const QByteArray Before = Read(Ini);
    // Only the file is made read-only, not its folder, and only after a successful store. A save
    // that put a new file in its place by renaming would need just the folder's permission, so the
    // file's own mode has to be respected.
    ASSERT_EQ(::chmod(QFile::encodeName(Ini).constData(), 0444), 0);
    EXPECT_FALSE(S->SaveBookmark(2, TBookmarkData{Film("second.avi"), "", false, true, {}, 2.0}));
    TBookmarkData Got;
    // The slot must be changed in memory only after the write has succeeded; otherwise this would
    // return the second film while the file still holds the first.
    ASSERT_TRUE(S->GetBookmark(2, Got));
    EXPECT_EQ(Got, First);
    EXPECT_EQ(Read(Ini), Before);
}

// "@" is the separator of a stored file list; names that hold it come back whole, and
// lists without it keep the form files always had.
TEST_F(Bookmarks, NamesWithAtSignsComeBackWhole) {
    QDir(Dir.path()).mkpath("a@b");
    // Signs in a folder name, at the end of a name, at its start and doubled, with one plain name
    // at the end that must not suffer from sharing the list.
    const QString Films[] = {Film("a@b/film.avi"), Film("x@"), Film("@y.avi"),
                             Film("two@@signs.avi"), Film("plain.avi")};
    const QString Subtitles = Film("a@b/film.txt");
    QString List;
    for (const QString& F : Films)
        List += F + "\r\n";
    auto S = Make();
    ASSERT_TRUE(S->Load());
    ASSERT_TRUE(S->SaveBookmark(1, TBookmarkData{List, Subtitles, false, true, {}, 1.0}));
    ASSERT_TRUE(S->SaveBookmark(2, TBookmarkData{Films[4], "", false, true, {}, 1.0}));
    // With no sign in the name the value is just the path, without mark or doubling.
    EXPECT_EQ(TIniFile(Ini).ReadString("Zakladka 02", "Filmy"), Films[4]);

    auto Next = Make();
    ASSERT_TRUE(Next->Load());
    TBookmarkData Got;
    ASSERT_TRUE(Next->GetBookmark(1, Got));
    EXPECT_EQ(Got.Films, List);
    EXPECT_EQ(Got.Subtitles, Subtitles + "\r\n");
    EXPECT_EQ(Next->BookmarkTitle(1), "plain.avi");
}

// Names that end (or, after a separator, begin) with a blank or a tab are stored so that
// they come back whole and the bookmark is found at the next start.
TEST_F(Bookmarks, NamesWithBlanksAtTheirEndsComeBackWhole) {
    // The second film puts a tab at the very end of the stored value, and the subtitle name below
    // does the same with a blank. A reader that trims values would lose them, look for other names
    // and drop the bookmark.
    const QString List = Film("film.avi ") + "\r\n" + Film("tab.avi\t") + "\r\n";
    const QString Subtitles = Film("napisy.txt ");
    auto S = Make();
    ASSERT_TRUE(S->Load());
    ASSERT_TRUE(S->SaveBookmark(4, TBookmarkData{List, Subtitles, false, true, {}, 3.0}));
    auto Next = Make();
    ASSERT_TRUE(Next->Load());
    TBookmarkData Got;
    ASSERT_TRUE(Next->GetBookmark(4, Got));
    EXPECT_EQ(Got.Films, List);
    EXPECT_EQ(Got.Subtitles, Subtitles + "\r\n");
}

TEST(BookmarkText, FileListConversionsAndTitles) {
    // CR LF, a lone CR and a lone LF all end a name. Empty lines vanish, and no separator is left
    // at the end of the value.
    EXPECT_EQ(TSettings::FileListToIni("/a.avi\r\n\r\n/b.avi\r/c.avi\n"), "/a.avi@/b.avi@/c.avi");
    EXPECT_EQ(TSettings::FileListToIni(""), "");
    EXPECT_EQ(SplitFileList("a\r\nb\rc\n\nd"), QStringList({"a", "b", "c", "d"}));
    // A leading @@ marks the escaped form; after it @@ stands for one sign in a name and a single
    // @ separates names. Read from the left in pairs, /a@@@/b is /a@ and then /b. This is clear
    // only because names begin with a slash: one beginning with the sign would be split wrongly
    // after a separator. A value without the mark is split at every sign.
    const struct {
        const char* List;
        const char* Value;
    } Rows[] = {
        {"/a@b\r\n/c", "@@/a@@b@/c"},
        {"/a@\r\n/b", "@@/a@@@/b"},
        {"/a\r\n/@b", "@@/a@/@@b"},
        {"/@@\r\n/x@", "@@/@@@@@/x@@"},
    };
    for (const auto& R : Rows) {
        EXPECT_EQ(TSettings::FileListToIni(R.List), R.Value) << R.List;
        // Checks the way back against the in-memory splitter, so both forms of a list have to give
        // the same names in the same order.
        EXPECT_EQ(TSettings::SplitIniFileList(R.Value), SplitFileList(R.List)) << R.Value;
    }
    // Values of the first form: empty parts are skipped, as they always were.
    EXPECT_EQ(TSettings::SplitIniFileList("@/a@@/b@"), QStringList({"/a", "/b"}));
}

} // namespace

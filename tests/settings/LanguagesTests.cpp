// The language text table, the language file and the safe filling of patterns.
#include "settings/Languages.h"

#include "SettingsTestUtil.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace SettingsTest;

namespace {

// Each test starts with its own language file (or none) and the built-in texts.
class LanguageFile : public testing::Test {
protected:
    // Only the name is set here. No file exists until a test calls WriteLanguages, which is how
    // the test without a file works.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Path = Dir.filePath("zorvi-film-player.lng");
        SetLanguageFileName(Path);
    }
    // The name and the loaded texts are shared by the whole program; tests outside this fixture,
    // such as the table test below, expect LangText to give built-in texts.
    void TearDown() override {
        SetLanguageFileName(QString());
        FreeLanguages();
    }
    void WriteLanguages(const QByteArray& Bytes) { Write(Path, Bytes); }

    QTemporaryDir Dir;
    QString Path;
};

TEST(BuiltInTexts, TableHasItsNumbersInOrderAndExactTexts) {
    // The original 231 texts come first; the program's own, numbered from 3000 on, follow.
    const QList<int>& AllNumbers = BuiltInTextNumbers();
    // A set drops duplicates, so equal sizes mean that no number occurs twice.
    EXPECT_EQ(QSet<int>(AllNumbers.begin(), AllNumbers.end()).size(), AllNumbers.size());
    const QList<int> Numbers = AllNumbers.mid(0, 231);
    ASSERT_EQ(Numbers.size(), 231);
    for (int Number : AllNumbers.mid(231))
        EXPECT_GE(Number, 3000);
    // Order: the table is not sorted by number.
    EXPECT_EQ(Numbers.mid(0, 3), QList<int>({0, 1, 2}));
    // 1023 stands right behind 23, and 24 right behind 1025, so a search that relies on rising
    // numbers would miss entries.
    EXPECT_EQ(Numbers.indexOf(1023), Numbers.indexOf(23) + 1);
    EXPECT_EQ(Numbers.indexOf(24), Numbers.indexOf(1025) + 1);
    EXPECT_EQ(Numbers.indexOf(2117), 230);
    for (int I = 231; I < Numbers.size(); ++I)
        EXPECT_GT(Numbers[I], Numbers[I - 1]) << "added texts go in numeric order";

    // Blanks at the end and "&" marks belong to the texts and are compared too, as in "Ustawienie
    // " and "Za&kończ".
    const struct {
        int Number;
        const char* Text;
    } Samples[] = {
        {0, "Odtwarzaj / Wstrzymaj"},
        {3, "Za&kończ"},
        {19, "Ustawienie "},
        {53, "Większa Szybkość "},
        {80, "Status: "},
        {130, "Bez nazwy"},
        {542, " - znalezione ramki:"},
        {1131, "Załaduj z zakładki 1"},
        {1140, "Załaduj z zakładki 10"},
        {1150, "Zapisz do zakładki 10"},
        {304, "Wystąpił błąd podczas zapisu pliku. Jeżeli napisywany jest istniejący plik to "
              "sprawdź czy nie posiada on atrybutu \"tylko do odczytu\"."},
        {563, "Wykryto błąd dekompresji ramki wideo nr %d (%d, %d)"},
        {601, "Zaznacz tą opcję aby usunąć efekt zatrzymywania się obrazu. (opcja \"pominięcie "
              "uszkodzonej ramki\" też powinna być zaznaczona). Efektem ubocznym będzie "
              "skrócenie filmu nawet do kilku sekund."},
        {604, "Pominięcie wszystkich następnych ramek aż do znalezienia kluczowej ramki wideo "
              "tylko w przypadku gdy uszkodzoną ramką jest ramka &wideo"},
        {614, "Usuwanie zam&rożonej ramki wideo"},
        {2100, "Własności filtra \"InterVideo Audio Decoder \""},
        {2115, "Wybranie np. \"3D audio\" lub \"S/PDIF\" nie będzie miało żadnych skutków jeśli "
               "nie posiadasz odpowiedniej karty dźwiękowej"},
        {2117, "A&nuluj"},
    };
    for (const auto& S : Samples) {
        EXPECT_EQ(BuiltInText(S.Number), QString::fromUtf8(S.Text)) << S.Number;
        EXPECT_EQ(LangText(S.Number), QString::fromUtf8(S.Text)) << S.Number;
    }
    // Numbers in gaps of the table and a negative one give an empty text instead of failing.
    for (int Missing : {8, 607, 999, 1151, -1})
        EXPECT_TRUE(LangText(Missing).isEmpty()) << Missing;
    EXPECT_FALSE(IsBuiltInText(999));
    EXPECT_TRUE(IsBuiltInText(2117));
}

// SetLanguage returns the requested name even when there is no file to load it from, and the texts
// stay built-in.
TEST_F(LanguageFile, WithoutAFileEverythingIsBuiltIn) {
    EXPECT_EQ(GetLanguages(), "");
    EXPECT_EQ(SetLanguage("English"), "English");
    EXPECT_EQ(LangText(1), "&Odtwarzaj");
}

// One file with the awkward cases together: an empty Language03 before Language04, a section
// header in another case than the listed name, keys with too few or too many digits, a number
// outside the table, an empty value and a lone quote.
const QByteArray TwoLanguages = "[Zorvi Film Player language file]\n"
                                "Language01=Polski\n"
                                "Language02=English\n"
                                "Language03=\n"
                                "Language04=Deutsch\n"
                                "[ENGLISH]\n"
                                "001=&Play\n"
                                "019='Setting '\n"
                                "1023=Full zoom\n"
                                "0024=never read\n"
                                "24=never read either\n"
                                "999=not in the table\n"
                                "002=\n"
                                "003='\n";

TEST_F(LanguageFile, ASectionReplacesOnlyTheTextsItDefines) {
    WriteLanguages(TwoLanguages);
    // The list ends at the first empty entry, so Deutsch, listed behind Language03, does not
    // appear.
    EXPECT_EQ(GetLanguages(), "Polski\rEnglish");
    // The name comes back as it was passed, not as the file spells it, and still finds the section
    // [ENGLISH].
    EXPECT_EQ(SetLanguage("english"), "english");
    const struct {
        int Number;
        QString Expected;
    } Rows[] = {
        {1, "&Play"},
        {19, "Setting "},    // single quotes keep the blank
        {1023, "Full zoom"}, // four digits
        {24, "Skala 1:1"},   // "0024" and "24" are not the key "024"
        {999, ""},           // not in the table
        {2, "&Zatrzymaj"},   // empty value keeps the built-in text
        {3, ""},             // a lone quote is an empty text
        {4, QString::fromUtf8("Załaduj film")},
    };
    for (const auto& R : Rows)
        EXPECT_EQ(LangText(R.Number), R.Expected) << R.Number;

    // Back to the built-in texts by a name the file lists without a section, or not at all.
    SetLanguage("Polski");
    EXPECT_EQ(LangText(1), "&Odtwarzaj");
    // English is loaded first so that Deutsch has replaced texts to undo; without this step the
    // check would pass even if Deutsch did nothing.
    SetLanguage("English");
    SetLanguage("Deutsch");
    EXPECT_EQ(LangText(1), "&Odtwarzaj");
}

TEST_F(LanguageFile, TheSameNameDoesNothingAndAnotherCaseReloads) {
    WriteLanguages(TwoLanguages);
    SetLanguage("English");
    // The file changes while English is in use. Asking for the same spelling again returns early
    // and keeps "&Play"; "ENGLISH" differs as a string, so the file is read again and gives "Go".
    WriteLanguages("[Zorvi Film Player language file]\nLanguage01=English\n[English]\n001=Go\n");
    SetLanguage("English");
    EXPECT_EQ(LangText(1), "&Play");
    SetLanguage("ENGLISH");
    EXPECT_EQ(LangText(1), "Go");
}

// Text 563 is filled with three integers, so a translation must have the same three %d in the same
// order; the words and signs between them are free. An added %s or %n, a missing %d or a numbered
// "%1$d" is refused and the built-in text stays. "%%" prints a percent sign and is not counted.
TEST_F(LanguageFile, APatternTakesOnlyATranslationWithTheSameConversions) {
    const struct {
        const char* Translation;
        bool Taken;
    } Rows[] = {
        {"Decompression error in video frame %d (%d, %d)", true},
        {"Frame %d: error (%d/%d)", true},
        {"Frame %s (%d, %d)", false},
        {"Frame %d (%d)", false},
        {"Frame %d (%d, %d) %n", false},
        {"Frame %d (%d, %d) %s", false},
        {"Frame %1$d (%d, %d)", false},
        {"Frame without numbers", false},
        {"100%% frame %d (%d, %d)", true},
    };
    for (const auto& R : Rows) {
        // Text 030 goes along as a control: its "% d" could pass for a conversion with a blank
        // flag, yet it has to be taken in every row.
        WriteLanguages(QByteArray("[Zorvi Film Player language file]\nLanguage01=X\n[X]\n563=") +
                       R.Translation + "\n030=75% de la taille\n");
        // Choosing X twice in a row would do nothing, so Polski comes between to make each row's
        // file be read.
        SetLanguage("Polski");
        SetLanguage("X");
        EXPECT_EQ(LangText(563) == R.Translation, R.Taken) << R.Translation;
        // Texts that are not patterns take any translation.
        EXPECT_EQ(LangText(30), "75% de la taille");
    }
}

TEST_F(LanguageFile, FoundInTheDataFoldersWhenNotBesideTheProgram) {
    QTemporaryDir Data;
    Write(Data.filePath("zorvi-film-player/zorvi-film-player.lng"),
          "[Zorvi Film Player language file]\nLanguage01=Cesky\n");
    const QByteArray Saved = qgetenv("XDG_DATA_DIRS");
    // The first folder in the list does not exist, so the search has to go on to the second.
    qputenv("XDG_DATA_DIRS", (Dir.path() + "/none:" + Data.path()).toLocal8Bit());
    // An empty name drops the one set by the fixture and makes the program look for the file
    // itself.
    SetLanguageFileName(QString());
    // Both results are taken while the changed variable is in force and checked after it is put
    // back, so a failure cannot leave it changed for later tests.
    const QString Found = LanguageFileName();
    const QString Names = GetLanguages();
    qputenv("XDG_DATA_DIRS", Saved);
    EXPECT_EQ(Found, Data.filePath("zorvi-film-player/zorvi-film-player.lng"));
    EXPECT_EQ(Names, "Cesky");
}

// Arguments carry their own type and are converted to what the pattern asks for, so a mismatch
// gives a harmless value where printf would misread memory: text for %d gives 0, 2.9 gives 2, and
// a missing argument counts as 0 or as empty text.
TEST(FormatPattern, FillsLikePrintfButSafely) {
    // "%*d|%.*d" with 4, 1, 3, 2 takes 4 as the width for 1 and 3 as the precision for 2. "%n"
    // prints and stores nothing but uses up its argument, so "%p" gets 255. 1.25 lies exactly
    // halfway and rounds to the even digit, 1.2. A "%" that starts no conversion, as in "10% r
    // 75%", is copied.
    const struct {
        QString Got;
        QString Expected;
    } Rows[] = {
        {FormatPattern("%d", 5), "5"},
        {FormatPattern("%.2d", 5), "05"},
        {FormatPattern("%.1d:%.2d:%.2d", 1, 2, 3), "1:02:03"},
        {FormatPattern("%.2d:%.2d", 0, 59), "00:59"},
        {FormatPattern("%3d|%-3d|%03d", 7, 7, 7), "  7|7  |007"},
        {FormatPattern("%+d %i %u", 4, -4, 4), "+4 -4 4"},
        {FormatPattern("%x %X %o", 255, 255, 8), "ff FF 10"},
        {FormatPattern("%s and %s", QString::fromUtf8("żółw"), "kot"),
         QString::fromUtf8("żółw and kot")},
        {FormatPattern("[%5s][%-5s][%.2s]", "ab", "ab", "abcd"), "[   ab][ab   ][ab]"},
        {FormatPattern("%.3f %g %.1f", 2.5, 0.25, 1.25), "2.500 0.25 1.2"},
        {FormatPattern("%c%c", "x", 65), "xA"},
        {FormatPattern("%*d|%.*d", 4, 1, 3, 2), "   1|002"},
        {FormatPattern("100%% %d%%", 5), "100% 5%"},
        {FormatPattern("10% r 75%"), "10% r 75%"},
        {FormatPattern("%d %s %f"), "0  0.000000"}, // missing arguments
        {FormatPattern("%d", "not a number"), "0"},
        {FormatPattern("%s", 42), "42"},
        {FormatPattern("%d", 2.9), "2"},
        {FormatPattern("%n%p", 1, 255), "0xff"},
        {FormatPattern("%d", 1, 2, 3), "1"},
        {FormatPattern("%ld %lld %hd", 1, 2, 3), "1 2 3"},
        {LangFormat(563, 7, 1, 2),
         QString::fromUtf8("Wykryto błąd dekompresji ramki wideo nr 7 (1, 2)")},
    };
    for (const auto& R : Rows)
        EXPECT_EQ(R.Got, R.Expected);
    // A huge width is bounded instead of allocating gigabytes.
    EXPECT_LE(FormatPattern("%999999999d", 1).size(), 5000);
    // A precision asks for digits just as a width asks for blanks, so it needs the same bound.
    EXPECT_LE(FormatPattern("%.999999999f", 1.0).size(), 5000);
    // Conversions are listed whole, with width and precision, since these are what a translation
    // is compared by. "%%" and the stray "%" signs are left out.
    EXPECT_EQ(PatternConversions("a %d %% %.2d %s %5.1f 10% r %"),
              QStringList({"%d", "%.2d", "%s", "%5.1f"}));
}

} // namespace

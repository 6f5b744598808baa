// The remote action table, the names of its codes and the assignment list.
#include "remote/ActionTable.h"
#include "remote/IrcCommandList.h"
#include "settings/Languages.h"
#include "support/TestUtil.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TNamedAction {
    int Code;
    const char* Name; // default text without "&"
};

// The whole table in order with the default names the assignment dialog offers.
const TNamedAction ExpectedTable[] = {
    {1, "Odtwarzaj"},
    {2, "Zatrzymaj"},
    {3, "Zakończ"},
    {0, "Odtwarzaj / Wstrzymaj"},
    {4, "Załaduj film"},
    {5, "Załaduj tekst"},
    {6, "Pełny Ekran"},
    {1131, "Załaduj z zakładki 1"},
    {1132, "Załaduj z zakładki 2"},
    {1133, "Załaduj z zakładki 3"},
    {1134, "Załaduj z zakładki 4"},
    {1135, "Załaduj z zakładki 5"},
    {1136, "Załaduj z zakładki 6"},
    {1137, "Załaduj z zakładki 7"},
    {1138, "Załaduj z zakładki 8"},
    {1139, "Załaduj z zakładki 9"},
    {1140, "Załaduj z zakładki 10"},
    {1141, "Zapisz do zakładki 1"},
    {1142, "Zapisz do zakładki 2"},
    {1143, "Zapisz do zakładki 3"},
    {1144, "Zapisz do zakładki 4"},
    {1145, "Zapisz do zakładki 5"},
    {1146, "Zapisz do zakładki 6"},
    {1147, "Zapisz do zakładki 7"},
    {1148, "Zapisz do zakładki 8"},
    {1149, "Zapisz do zakładki 9"},
    {1150, "Zapisz do zakładki 10"},
    {20, "Głośniej"},
    {21, "Ciszej"},
    {23, "Dopasuj do ekranu"},
    {24, "Skala 1:1"},
    {25, "Skala 1:1 + Zoom 10%"},
    {26, "Skala 4:3"},
    {27, "Skala 4:3 + Zoom 10%"},
    {28, "Skala 16:9"},
    {29, "Skala 16:9 + Zoom 10%"},
    {30, "75% rozmiaru filmu"},
    {31, "90% rozmiaru filmu"},
    {32, "100% rozmiaru filmu"},
    {33, "110% rozmiaru filmu"},
    {34, "125% rozmiaru filmu"},
    {41, "Zwiększ szerokość obrazu (X+)"},
    {42, "Zmniejsz szerokość obrazu (X-)"},
    {44, "Zwiększ wysokość obrazu (Y+)"},
    {45, "Zmniejsz wysokość obrazu (Y-)"},
    {51, "Mniejsza szybkość"},
    {52, "Normalna szybkość"},
    {53, "Większa Szybkość "},
    {60, "Przewiń wstecz 15s"},
    {61, "Przewiń do przodu 15s"},
    {62, "Odśwież pozycję"},
    {71, "Większa czcionka"},
    {72, "Mniejsza czcionka"},
    {74, "Edytuj..."},
    {75, "Czyść"},
    {76, "Napraw plik avi..."},
    {77, "O programie..."},
};

TEST(RemoteActionTable, HoldsTheActionsInOrderWithTheirNamesAndBackAgain) {
    auto table = RemoteActions();
    // Fatal on a mismatch, because the loop indexes ExpectedTable by the size of table.
    ASSERT_EQ(table.size(), std::size(ExpectedTable));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].Code);
        EXPECT_EQ(table[i].Code, ExpectedTable[i].Code);
        EXPECT_EQ(ActionName(table[i].Code), QString::fromUtf8(ExpectedTable[i].Name));
        // Each name found again leads to its own code, not to a later text of the same
        // wording (the tool-bar captions 100..105, the "Zatrzymaj" of 102).
        EXPECT_EQ(ActionCode(ActionName(table[i].Code)), table[i].Code);
    }
}

// Checks the flags of the listed actions first, then that codes outside the table get neutral
// answers instead of a default action.
TEST(RemoteActionTable, RepeatableAndTimesFlags) {
    const QSet<int> repeatable{20, 21, 41, 42, 44, 45, 51, 52, 53, 60, 61, 71, 72};
    for (const TRemoteAction& a : RemoteActions()) {
        SCOPED_TRACE(a.Code);
        EXPECT_EQ(a.Repeatable, repeatable.contains(a.Code));
        // The volume actions 20 and 21 run four times for one press, the others once.
        EXPECT_EQ(a.Times, a.Code == 20 || a.Code == 21 ? 4 : 1);
        // Compares addresses: the lookup has to return the element of the shared table itself, so
        // a copy with equal fields would fail.
        EXPECT_EQ(FindRemoteAction(a.Code), &a);
    }
    // Gaps between the groups, a negative code and 1151, one past the last bookmark action. 1023
    // has a text that ActionCode can find, yet it is no remote action. The times are 0 here, not
    // 1, so a loop over them does nothing.
    for (int code : {-1, 7, 22, 40, 1023, 1060, 1150 + 1, 999}) {
        EXPECT_FALSE(IsRemoteAction(code)) << code;
        EXPECT_EQ(ActionMenuItem(code), nullptr) << code;
        EXPECT_EQ(ActionTimes(code), 0) << code;
    }
}

TEST(RemoteActionTable, MenuItemsNameTheCommands) {
    QSet<QString> seen;
    for (const TRemoteAction& a : RemoteActions()) {
        // Tested before the insert, so the second action with the same menu item is the one
        // reported.
        EXPECT_FALSE(seen.contains(QString::fromLatin1(a.MenuItem))) << a.MenuItem;
        seen.insert(QString::fromLatin1(a.MenuItem));
    }
    EXPECT_STREQ(ActionMenuItem(0), "PlayPause");
    EXPECT_STREQ(ActionMenuItem(1), "MenuPlay");
    // 1131 and 1150 are the outer ends of the two bookmark runs: loading starts at 1131 with
    // number 1, saving ends at 1150 with number 10.
    EXPECT_STREQ(ActionMenuItem(1131), "SubMenuLadujUstawienie1");
    EXPECT_STREQ(ActionMenuItem(1150), "SubMenuUstawienie10");
    EXPECT_STREQ(ActionMenuItem(20), "MenuLauder");
    EXPECT_STREQ(ActionMenuItem(61), "MenuPrzewindoprzodu");
    EXPECT_STREQ(ActionMenuItem(77), "MenuAbout");
}

TEST(RemoteActionNames, StripAndLookUp) {
    // All four ampersands go, including the doubled one, which is not reduced to a literal "&".
    EXPECT_EQ(StripAccelerators(QStringLiteral("A&&kc&eptuj&")), QStringLiteral("Akceptuj"));
    EXPECT_EQ(ActionName(999), QString());
    EXPECT_EQ(ActionName(-1), QString());
    // Texts outside the action table still have names (the reverse search walks them all).
    EXPECT_EQ(ActionName(803), QStringLiteral("Dodaj"));
    // A found code need not be a remote action: 803 is not in the action table, so a caller that
    // needs one has to check with IsRemoteAction.
    EXPECT_EQ(ActionCode(QStringLiteral("Dodaj")), 803);
    EXPECT_EQ(ActionCode(QStringLiteral("odtwarzaj")), -1); // exact, case-sensitive
    // Only the stored texts are stripped before comparing, not the name searched for; callers pass
    // it without "&".
    EXPECT_EQ(ActionCode(QStringLiteral("&Odtwarzaj")), -1);
    EXPECT_EQ(ActionCode(QStringLiteral("Większa Szybkość")), -1); // trailing blank matters
    EXPECT_EQ(ActionCode(QString()), -1);
}

// Names come from the language in use, so the same wording can lead to another code after a
// switch. The test overrides just texts 1 and 24 and watches the search move.
TEST(RemoteActionNames, FollowTheCurrentLanguageAndTheTableOrder) {
    QTemporaryDir dir;
    const QString file = dir.filePath("zorvi-film-player.lng");
    // The keys are text codes padded to three digits. The escapes are the UTF-8 bytes of the
    // Polish letters, and codes left out of the file keep their built-in text.
    ASSERT_TRUE(TestUtil::WriteFile(file, "[Zorvi Film Player language file]\n"
                                          "Language01=Testowy\n"
                                          "[Testowy]\n"
                                          "001=&Graj\n"
                                          "024=Pe\xc5\x82ne powi\xc4\x99kszenie\n"));
    // The file name goes first, because "Testowy" is defined only in that file.
    SetLanguageFileName(file);
    SetLanguage(QStringLiteral("Testowy"));
    const QString fullZoom = QStringLiteral("Pełne powiększenie");
    EXPECT_EQ(ActionName(1), QStringLiteral("Graj"));
    EXPECT_EQ(ActionCode(QStringLiteral("Graj")), 1);
    // Text 1 now reads "Graj", so the search passes it and stops at the next "Odtwarzaj", code
    // 100.
    EXPECT_EQ(ActionCode(QStringLiteral("Odtwarzaj")), 100); // the tool-bar caption is left
    // Text 24 now reads like 1023, which comes first in the table: the name leads there.
    EXPECT_EQ(ActionName(24), fullZoom);
    EXPECT_EQ(ActionCode(fullZoom), 1023);
    // The language is state shared by the whole process; without this reset later tests would see
    // the names of "Testowy". The checks above are non-fatal, so the reset is reached even when
    // one fails.
    SetLanguageFileName(QString());
    SetLanguage(QStringLiteral("Polski"));
    EXPECT_EQ(ActionCode(QStringLiteral("Odtwarzaj")), 1);
}

TEST(RemoteInfraredActionList, OutOfRangeIndexesAndCaseInsensitiveNames) {
    TInfraredActionList list;
    EXPECT_EQ(list.GetName(0), QString());
    // -1 stands for no action, since 0 is a real code (play / pause).
    EXPECT_EQ(list.GetAction(0), -1);
    EXPECT_TRUE(list.Add(QStringLiteral("play"), 1));
    EXPECT_TRUE(list.Add(QStringLiteral("vol+"), 20));
    // Add returns true for a name already present too, so its result does not tell whether the
    // list grew.
    EXPECT_TRUE(list.Add(QStringLiteral("Play"), 3)); // kept as "play" with code 1
    EXPECT_TRUE(list.Add(QStringLiteral("ŻÓŁW"), 4));
    // Case is ignored beyond ASCII as well, while the entry keeps the spelling it was added with.
    EXPECT_TRUE(list.Contains(QStringLiteral("żółw")));
    const QList<TInfraredActionList::TEntry> expected{
        {"play", 1}, {"vol+", 20}, {QStringLiteral("ŻÓŁW"), 4}};
    EXPECT_EQ(list.Entries(), expected);
    // The list holds three entries, so 3 is the first index past the end.
    for (int index : {-1, 3}) {
        EXPECT_EQ(list.GetName(index), QString()) << index;
        EXPECT_EQ(list.GetAction(index), -1) << index;
    }
    EXPECT_TRUE(list.Delete(QStringLiteral("VOL+")));
    EXPECT_FALSE(list.Delete(QStringLiteral("vol+")));
    EXPECT_EQ(list.Count(), 2);
    // Deleting closes the gap: the entry at index 2 moves to 1, so indexes kept from before a
    // Delete are no longer valid.
    EXPECT_EQ(list.GetName(1), QStringLiteral("ŻÓŁW"));
}

TEST(RemoteInfraredActionList, AssignCopiesInOrderAndReplaces) {
    TInfraredActionList a, b;
    a.Add(QStringLiteral("one"), 1);
    a.Add(QStringLiteral("two"), 2);
    b.Add(QStringLiteral("old"), 77);
    b.Assign(a);
    EXPECT_EQ(b.Entries(), a.Entries());
    // Assigning a list to itself must keep its entries; clearing the target before copying would
    // empty it.
    b.Assign(b);
    EXPECT_EQ(b.Entries(), a.Entries());
    // Clearing the source shows that b holds entries of its own.
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(b.Count(), 2);
}

} // namespace

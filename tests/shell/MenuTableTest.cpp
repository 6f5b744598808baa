// The menu table against the remote action table and against itself.
#include "remote/ActionTable.h"
#include "shell/PlayerWindowMenu.h"

#include <QSet>
#include <QString>

#include <gtest/gtest.h>

TEST(MenuTable, EveryRemoteActionNamesACommandRow) {
    for (const TRemoteAction& Action : RemoteActions()) {
        if (Action.Code == 0)
            continue;  // PlayPause: the frame's own call, no menu item
        SCOPED_TRACE(Action.MenuItem);
        // The tables are linked only by name, so a renamed menu row would break its remote action
        // without a compile error.
        const TMenuRow* Row = FindMenuRow(Action.MenuItem);
        // Must stop the test, because the row is read right below.
        ASSERT_NE(Row, nullptr);
        EXPECT_EQ(Row->Kind, TMenuRowKind::Item);
        EXPECT_TRUE(Row->Handler || Row->SenderHandler);
    }
}

TEST(MenuTable, NamesAndShortcutsAreUniqueAndSubmenusClose) {
    QSet<QString> Names;
    QSet<int> Keys;
    int Depth = 0;
    for (const TMenuRow& Row : MenuRows()) {
        if (Row.Name) {
            SCOPED_TRACE(Row.Name);
            EXPECT_FALSE(Names.contains(QString::fromLatin1(Row.Name)));
            Names.insert(QString::fromLatin1(Row.Name));
        }
        // Both columns go into one set, so a second key that repeats another row's first key is
        // found too.
        for (const QKeyCombination Key : {Row.Shortcut, Row.Second})
            if (Key != NoMenuShortcut) {
                EXPECT_FALSE(Keys.contains(Key.toCombined())) << Row.Name;
                Keys.insert(Key.toCombined());
            }
        // A desktop's Ctrl+Alt+arrow always has a second key beside it.
        const QKeyCombination CtrlAlt(Qt::ControlModifier | Qt::AltModifier, Row.Shortcut.key());
        // The four arrow codes follow one another in Qt, from Left to Down.
        if (Row.Shortcut == CtrlAlt && Row.Shortcut.key() >= Qt::Key_Left &&
            Row.Shortcut.key() <= Qt::Key_Down)
            EXPECT_NE(Row.Second, NoMenuShortcut) << Row.Name;
        Depth += Row.Kind == TMenuRowKind::SubMenu ? 1 : Row.Kind == TMenuRowKind::EndSubMenu ? -1 : 0;
        // Below zero, a submenu would end before it began, even if the total came out right.
        ASSERT_GE(Depth, 0);
    }
    EXPECT_EQ(Depth, 0);
}

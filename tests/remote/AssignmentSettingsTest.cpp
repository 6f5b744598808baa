// The assignments in the settings file's "Infrared Remote Control" section, through
// TSettings.
#include "RemoteTestSupport.h"
#include "remote/IrcCommandList.h"
#include "settings/Settings.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(RemoteAssignmentSettings, StoredListComesBackInOrder) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("VirodaruraRiruvu.Ini");
    TInfraredActionList saved;
    Bind(saved, {{"KEY_PLAY", 1}, {"vol+", 20}, {"lost", -1}, {"KEY_STOP", 3}});
    {
        TSettings settings(ini);
        ASSERT_TRUE(SaveRemoteAssignments(settings, saved));
    }
    const QString text = QString::fromUtf8(TestUtil::ReadFile(ini));
    EXPECT_TRUE(text.contains("[Infrared Remote Control]"));
    EXPECT_TRUE(text.contains("Action Count=4"));
    EXPECT_TRUE(text.contains("Action001=vol+"));
    EXPECT_TRUE(text.contains("Code001=20"));

    TSettings settings(ini);
    TInfraredActionList loaded;
    Bind(loaded, {{"old", 5}});
    ASSERT_TRUE(LoadRemoteAssignments(settings, loaded));
    // An entry bound to no action (-1) is not loaded again.
    const QList<TInfraredActionList::TEntry> expected{
        {"KEY_PLAY", 1}, {"vol+", 20}, {"KEY_STOP", 3}};
    EXPECT_EQ(loaded.Entries(), expected);
}

TEST(RemoteAssignmentSettings, UnwritableSettingsLeaveTheListAlone) {
    QTemporaryDir dir;
    TSettings settings(dir.filePath("VirodaruraRiruvu.Ini"));
    settings.FWritable = false;
    TInfraredActionList list;
    Bind(list, {{"KEY_PLAY", 1}});
    EXPECT_FALSE(LoadRemoteAssignments(settings, list));
    EXPECT_FALSE(SaveRemoteAssignments(settings, list));
    EXPECT_EQ(list.Count(), 1);
}

TEST(RemoteAssignmentSettings, ConversionSkipsUnusableAndDuplicateEntries) {
    TInfraredActionList list;
    Bind(list, {{"x", 7}});
    FromRemoteAssignments({{"Play", 1}, {"", 2}, {"none", -1}, {"PLAY", 3}, {"ff", 61}}, list);
    const QList<TInfraredActionList::TEntry> expected{{"Play", 1}, {"ff", 61}};
    EXPECT_EQ(list.Entries(), expected);
    EXPECT_EQ(ToRemoteAssignments(list), (TRemoteAssignmentList{{"Play", 1}, {"ff", 61}}));
}

} // namespace

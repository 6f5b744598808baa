// The assignments in the settings file's "Infrared Remote Control" section, through
// TSettings.
#include "RemoteTestSupport.h"
#include "remote/IrcCommandList.h"
#include "settings/Settings.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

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

// Start-up (construct, load, fill the client's list), then an edit and the store of the
// shutdown, with n assignments; milliseconds of the start-up and of all together.
std::pair<qint64, qint64> StartAndStopWith(int Count, const QString& Ini) {
    {
        TSettings settings(Ini);
        TInfraredActionList list;
        for (int i = 0; i < Count; ++i)
            list.Add(QStringLiteral("KEY_%1").arg(i), i % 2 ? 20 : 1);
        EXPECT_TRUE(SaveRemoteAssignments(settings, list));
    }
    QElapsedTimer clock;
    clock.start();
    TSettings settings(Ini);
    EXPECT_TRUE(settings.Load());
    TInfraredControl control(false);
    EXPECT_TRUE(LoadRemoteAssignments(settings, control.FActions));
    EXPECT_EQ(control.FActions.Count(), Count);
    EXPECT_EQ(control.FActions.IndexOfExact(QStringLiteral("KEY_%1").arg(Count - 1)), Count - 1);
    const qint64 startUp = clock.elapsed();
    // Editing: a copy, as the assignment dialog makes, and a change stored again.
    TInfraredActionList copy;
    copy.Assign(control.FActions);
    copy.Delete(QStringLiteral("key_0"));
    control.FActions.Assign(copy);
    EXPECT_TRUE(SaveRemoteAssignments(settings, control.FActions));
    return {startUp, clock.elapsed()};
}

// 50,000 assignments: loading, copying and storing grow in proportion to the count (the
// time for ten times the assignments is not a hundred times, as it was), and the start-up
// takes well under a second (the bound leaves room for sanitizers and a busy machine).
TEST(RemoteAssignmentSettings, FiftyThousandAssignmentsStartAndStopQuickly) {
    QTemporaryDir dir;
    const auto [smallStart, small] = StartAndStopWith(5000, dir.filePath("small.ini"));
    const auto [largeStart, large] = StartAndStopWith(50000, dir.filePath("large.ini"));
    std::printf("5,000 assignments: start-up %lld ms, with an edit and the save %lld ms; "
                "50,000: %lld ms, %lld ms\n",
                (long long)smallStart, (long long)small, (long long)largeStart, (long long)large);
    EXPECT_LT(large, 30 * std::max<qint64>(small, 10));
    EXPECT_LT(largeStart, 3000);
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

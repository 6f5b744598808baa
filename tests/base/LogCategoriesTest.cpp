// The subsystem categories are quiet about debug output until a rule turns them on.
#include "base/LogCategories.h"

#include <gtest/gtest.h>

TEST(LogCategories, DebugIsOffUntilARuleSwitchesItOn) {
    const QLoggingCategory* All[] = {&lcPlayback(), &lcSubtitles(), &lcAviRepair(),
                                     &lcRemote(),   &lcSettings(),  &lcShell()};
    for (const QLoggingCategory* C : All) {
        SCOPED_TRACE(C->categoryName());
        EXPECT_TRUE(QByteArray(C->categoryName()).startsWith("zorvi."));
        EXPECT_FALSE(C->isDebugEnabled());
        EXPECT_TRUE(C->isWarningEnabled());
    }
    // The rule names one category, so lcPlayback starts reporting debug output while lcShell stays
    // quiet. Qt applies new rules at once to categories that already exist.
    QLoggingCategory::setFilterRules(QStringLiteral("zorvi.playback.debug=true"));
    EXPECT_TRUE(lcPlayback().isDebugEnabled());
    EXPECT_FALSE(lcShell().isDebugEnabled());
    // Filter rules are process-wide, so they are cleared for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
}

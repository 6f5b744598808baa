// The shipped English language file: every built-in text has an English one, every
// format pattern keeps its conversions, and choosing it switches the texts.
#include "settings/IniFile.h"
#include "settings/Languages.h"

#include <gtest/gtest.h>

namespace {

// Compares the language file in the source tree with the built-in text table, first by reading its
// English section directly, then by switching the language. The path is built from a compile-time
// folder, so the working directory does not matter. The fixture sets the language file for the
// whole program and resets it afterwards.
const QString ShippedFile = QStringLiteral(ZORVI_SOURCE_DIR "/resources/lang/zorvi-film-player.lng");

class EnglishLanguage : public testing::Test {
protected:
    void SetUp() override { SetLanguageFileName(ShippedFile); }
    // Polski is chosen again so that later tests in the same program do not meet English texts.
    void TearDown() override {
        SetLanguage(QStringLiteral("Polski"));
        SetLanguageFileName(QString());
    }
};

TEST_F(EnglishLanguage, ListsBothLanguages) {
    EXPECT_EQ(GetLanguages(), QStringLiteral("Polski\rEnglish"));
}

TEST_F(EnglishLanguage, EveryTextTranslatedWithTheSamePatterns) {
    TIniFile ini(ShippedFile);
    for (int number : BuiltInTextNumbers()) {
        // Keys are padded to three digits: 1 is looked up as "001", 1023 as "1023".
        QString key = QString::asprintf("%.3d", number);
        QString english = ini.ReadString(QStringLiteral("English"), key, QString());
        EXPECT_FALSE(english.isEmpty()) << "no English text " << key.toStdString();
        EXPECT_EQ(PatternConversions(english), PatternConversions(BuiltInText(number)))
            << "text " << number;
    }
}

TEST_F(EnglishLanguage, SwitchesTextsAndBack) {
    SetLanguage(QStringLiteral("English"));
    EXPECT_EQ(LangText(1), QStringLiteral("&Play"));
    EXPECT_EQ(LangText(563),
              QStringLiteral("Video frame no. %d could not be decompressed (%d, %d)"));
    EXPECT_EQ(LangText(80), QStringLiteral("Status: "));
    SetLanguage(QStringLiteral("Polski"));
    EXPECT_EQ(LangText(1), QStringLiteral("&Odtwarzaj"));
}

} // namespace

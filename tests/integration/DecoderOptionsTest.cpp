// The decoder's two registry values in the registry store, and the menu command that
// changes them (with a scripted dialog answer; the dialog itself is in AC3DialogTest).
#include "integration/InterVideoAudioDecoderWindow.h"
#include "integration/Registry.h"
#include "settings/Settings.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives each test its own empty configuration folder through XDG_CONFIG_HOME, so no store is left
// over from another test or taken from the user's account.
class DecoderOptions : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        qputenv("XDG_CONFIG_HOME", FDir.path().toUtf8());
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    // Spelled out here instead of asking Registry::StorePath, so the tests also pin down where the
    // store lies below the configuration folder.
    QString StoreFile() const { return FDir.path() + "/zorvi-film-player/registry.ini"; }
    QString Store() const { return QString::fromUtf8(TestUtil::ReadFile(StoreFile())); }

    QTemporaryDir FDir;
};

TEST_F(DecoderOptions, MissingKeyReadsMinusOneAndIsCreatedOnlyWhenAsked) {
    // -1 stands for "no value" whether the store, the key or just the one value is missing; the
    // steps below go through these cases.
    EXPECT_EQ(ReadDecoderValue(deAudio), -1);
    EXPECT_EQ(ReadDecoderValue(deKaraoke), -1);
    EXPECT_FALSE(WriteDecoderValue(deAudio, 4, false));
    EXPECT_FALSE(QFile::exists(StoreFile())) << "a write without CreateKey created the key";
    EXPECT_EQ(ReadDecoderValue(deAudio), -1);

    ASSERT_TRUE(WriteDecoderValue(deAudio, 4, true));
    // The key exists now, so a write without CreateKey succeeds; the other value is
    // still missing.
    EXPECT_EQ(ReadDecoderValue(deKaraoke), -1);
    EXPECT_TRUE(WriteDecoderValue(deKaraoke, 1, false));
    EXPECT_EQ(ReadDecoderValue(deAudio), 4);
    EXPECT_EQ(ReadDecoderValue(deKaraoke), 1);
    // The key path is the section heading, with single backslashes in the file, and the values
    // follow as plain NAME=number lines.
    EXPECT_TRUE(Store().contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\InterVideo\\WinDVD]"))
        << Store().toStdString();
    EXPECT_TRUE(Store().contains("AUDIO=4")) << Store().toStdString();
    EXPECT_TRUE(Store().contains("KARAOKE=1")) << Store().toStdString();
}

TEST_F(DecoderOptions, ValuesRoundTripAndOtherKeysSurvive) {
    const QByteArray other = "[HKEY_CLASSES_ROOT\\Other]\nOld Value=keep.desktop\n";
    QDir().mkpath(FDir.path() + "/zorvi-film-player");
    ASSERT_TRUE(TestUtil::WriteFile(StoreFile(), other));
    // Later rows overwrite earlier ones: deAudio goes through 0, 6, -7 and 2. The -7 shows that
    // WriteDecoderValue sets no range; values are filtered in WriteDecoderValues.
    const struct {
        int Entry, Value;
    } rows[] = {{deAudio, 0},   {deAudio, 6},  {deKaraoke, 3},
                {deKaraoke, 0}, {deAudio, -7}, {deAudio, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "entry " << row.Entry << " value " << row.Value);
        EXPECT_TRUE(WriteDecoderValue(row.Entry, row.Value, true));
        EXPECT_EQ(ReadDecoderValue(row.Entry), row.Value);
    }
    // The last voice row wrote 0, and the two audio writes after it must not have touched that.
    EXPECT_EQ(ReadDecoderValue(deKaraoke), 0);
    // The foreign section must stay unchanged at the top, including the value name with a blank,
    // with the decoder's key placed after it.
    EXPECT_TRUE(Store().startsWith(QString::fromUtf8(other))) << Store().toStdString();
}

TEST_F(DecoderOptions, UnknownEntriesAndUnreadableValues) {
    // Only deAudio and deKaraoke are accepted. Any other entry is refused even with CreateKey set,
    // and reading it gives -1.
    EXPECT_FALSE(WriteDecoderValue(2, 1, true));
    EXPECT_FALSE(WriteDecoderValue(-1, 1, true));
    EXPECT_EQ(ReadDecoderValue(2), -1);
    QDir().mkpath(FDir.path() + "/zorvi-film-player");
    ASSERT_TRUE(TestUtil::WriteFile(StoreFile(),
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\InterVideo\\WinDVD]\n"
                                    "AUDIO=stereo\nKARAOKE=\n"));
    // Text that is not a number and an empty value both read as -1, just like a missing value, so
    // a caller needs only one test.
    EXPECT_EQ(ReadDecoderValue(deAudio), -1);
    EXPECT_EQ(ReadDecoderValue(deKaraoke), -1);
    // Key paths and value names ignore case, as the registry does.
    ASSERT_TRUE(TestUtil::WriteFile(
        StoreFile(), "[hkey_local_machine\\software\\intervideo\\windvd]\naudio=5\n"));
    EXPECT_EQ(ReadDecoderValue(deAudio), 5);
}

TEST_F(DecoderOptions, UnwritableStoreIsReportedAndReadsMinusOne) {
    // The configuration folder is a plain file, so the store's folder cannot be made.
    const QString blocker = FDir.path() + "/not-a-folder";
    ASSERT_TRUE(TestUtil::WriteFile(blocker, "x"));
    qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
    EXPECT_FALSE(WriteDecoderValue(deAudio, 1, true));
    // Both values are within range, so the false result comes from the store and not from skipped
    // values.
    EXPECT_FALSE(WriteDecoderValues(1, 1));
    EXPECT_EQ(ReadDecoderValue(deAudio), -1);
}

TEST_F(DecoderOptions, BeforeGraphWriteSkipsValuesOutsideTheDecodersRange) {
    // -1 is a setting that was never stored: the decoder keeps its own value.
    EXPECT_TRUE(WriteDecoderValues(-1, -1));
    // Skipping a value counts as success and does not create the store.
    EXPECT_FALSE(QFile::exists(StoreFile()));
    // Each value is judged by itself: 4 is a valid mode and gets written, while voice 9 is left
    // out, so deKaraoke still reads -1 and the result is true.
    EXPECT_TRUE(WriteDecoderValues(4, 9));
    EXPECT_EQ(ReadDecoderValue(deAudio), 4);
    EXPECT_EQ(ReadDecoderValue(deKaraoke), -1);

    TSettings settings(FDir.path() + "/settings.ini");
    settings.FAC3Channels = 5;
    settings.FAC3Voice = 1;
    EXPECT_TRUE(WriteDecoderValuesFromSettings(&settings));
    EXPECT_EQ(ReadDecoderValue(deAudio), 5);
    EXPECT_EQ(ReadDecoderValue(deKaraoke), 1);
    EXPECT_FALSE(WriteDecoderValuesFromSettings(nullptr));
}

// The menu command with a scripted dialog and no frame.
class AC3Command : public DecoderOptions {
protected:
    // The base SetUp goes first because it points the store at the temporary folder.
    void SetUp() override {
        DecoderOptions::SetUp();
        FSettings = std::make_unique<TSettings>(FDir.path() + "/settings.ini");
        FSettings->FAC3Channels = 2;
        FSettings->FAC3Voice = 3;
    }
    bool Run(int Channels, int Voice) {
        TAC3SettingsCommand command;
        command.Settings = FSettings.get();
        command.AskOptions = [&](int& C, int& V, QWidget*) {
            // Keeps what the command offered before the answer overwrites it, since C and V are
            // references used in both directions.
            FShown = {C, V};
            C = Channels;
            V = Voice;
            return true;
        };
        command.RefreshFilm = [&] { ++FRefreshed; };
        command.FilmReloaded = [&](const QString&) { ++FRefreshed; };
        return MenuOptionsAC3SettingsClick(command);
    }
    std::unique_ptr<TSettings> FSettings;
    // The start value matches no setting, so a command that never asked cannot pass the check on
    // the offered values.
    std::pair<int, int> FShown{-100, -100};
    int FRefreshed = 0;
};

TEST_F(AC3Command, UnchangedAnswerWritesNothing) {
    EXPECT_FALSE(Run(2, 3));
    EXPECT_EQ(FShown, std::make_pair(2, 3)) << "the dialog opens with the settings' values";
    EXPECT_FALSE(QFile::exists(StoreFile()));
    EXPECT_EQ(FRefreshed, 0);
    EXPECT_EQ(FSettings->GetAC3Channels(), 2);
    EXPECT_EQ(FSettings->GetAC3Voice(), 3);
}

TEST_F(AC3Command, ChangedValuesAreStoredClampedInSettingsAndRegistry) {
    // Values above the range are cut to the highest, so 9/7 is stored as 6/3. Negative ones do not
    // become 0: -4/-1 is stored as 2/3.
    const struct {
        int Channels, Voice, StoredChannels, StoredVoice;
    } rows[] = {{5, 1, 5, 1}, {0, 0, 0, 0}, {9, 7, 6, 3}, {-4, -1, 2, 3}, {6, 2, 6, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.Channels << "/" << row.Voice);
        // Undoes the result of the row before. The mode 1 occurs in no answer, so even 5/1, whose
        // voice is the same, counts as a change and Run returns true.
        FSettings->FAC3Channels = 1; // differs from every answer
        FSettings->FAC3Voice = 1;
        EXPECT_TRUE(Run(row.Channels, row.Voice));
        EXPECT_EQ(FSettings->GetAC3Channels(), row.StoredChannels);
        EXPECT_EQ(FSettings->GetAC3Voice(), row.StoredVoice);
        EXPECT_EQ(ReadDecoderValue(deAudio), row.StoredChannels);
        EXPECT_EQ(ReadDecoderValue(deKaraoke), row.StoredVoice);
    }
    // Both callbacks raise this one counter, so zero means that neither was called in any row.
    EXPECT_EQ(FRefreshed, 0) << "without a frame nothing is reloaded";
}

} // namespace

// The decoder options dialog, driven with the mouse and keys as a user would.
#include "integration/InterVideoAudioDecoderWindow.h"
#include "integration/Registry.h"
#include "playback/PlayerFrame.h"
#include "settings/Languages.h"
#include "settings/Settings.h"

#include "support/FakeMediaGraph.h"
#include "support/ScriptedDialogs.h"

#include "support/TestUtil.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// What the dialog shows: the checked channel buttons (two-speaker button first, then
// modes 0..6), the checked voice items and whether OK is enabled.
struct TShown {
    // Mirrors tb2SpeakerMode, which the tests below expect to be checked for modes 0 to 3 and
    // clear for modes 4 to 6 and for -1.
    bool TwoSpeakers;
    QList<int> Channels;
    QList<int> Voices;
    bool OkEnabled;
    // Compares all four members, so a button that is checked by mistake fails a test just as a
    // missing mark does.
    bool operator==(const TShown&) const = default;
};

// GoogleTest finds this operator by argument lookup and prints with it when a comparison fails.
// For example, TShown{true, {1}, {0}, true} prints as "{2sp 1, channels 1, voices 0, ok 1}".
std::ostream& operator<<(std::ostream& Out, const TShown& S) {
    Out << "{2sp " << S.TwoSpeakers << ", channels";
    for (int c : S.Channels)
        Out << ' ' << c;
    Out << ", voices";
    for (int v : S.Voices)
        Out << ' ' << v;
    return Out << ", ok " << S.OkEnabled << '}';
}

// The position in the array is the mode number, so the order must match what SetChannels and
// GetChannels use. Mode is not checked: it has to be 0 to 6, and the -1 of a mode that was never
// stored must not be passed.
QRadioButton* Channel(TInterVideoAC3Form& F, int Mode) {
    QRadioButton* buttons[] = {
        F.rbMono,         F.rbStereo,       F.rbDolbySurround,     F.rb3DAudio,
        F.rb4SpeakerMode, F.rb6SpeakerMode, F.rbEnabledSPDIFOutput};
    return buttons[Mode];
}

// Both loops run upwards, so the lists come out in ascending order and expected values must be
// written that way. A dialog with no mode chosen gives an empty Channels list.
TShown Shown(TInterVideoAC3Form& F) {
    TShown s{F.tb2SpeakerMode->isChecked(), {}, {}, F.btOK->isEnabled()};
    for (int i = 0; i < 7; ++i)
        if (Channel(F, i)->isChecked())
            s.Channels << i;
    for (int i = 0; i < 4; ++i)
        if (F.rgVocalItems[i]->isChecked())
            s.Voices << i;
    return s;
}

// Presses six pixels from the left edge at half height, where the indicator of a radio button
// normally sits. The middle of a wide radio button can lie beyond its caption, where Qt ignores
// the click.
void Click(QWidget* W) {
    QTest::mouseClick(W, Qt::LeftButton, {}, QPoint(6, W->height() / 2));
}

// One form serves all rows, so each row also proves that the marks of the row before are cleared.
// Going from {3, 3} to {4, 0}, for instance, must remove the two-speaker mark.
TEST(AC3Dialog, ShowsEachChannelModeWithTheTwoSpeakerMark) {
    TInterVideoAC3Form form;
    const struct {
        int Channels, Voice;
        TShown Expected;
    } rows[] = {
        {0, 0, {true, {0}, {0}, true}},
        {1, 1, {true, {1}, {1}, true}},
        {2, 2, {true, {2}, {2}, true}},
        {3, 3, {true, {3}, {3}, true}},
        {4, 0, {false, {4}, {0}, true}},
        {5, 1, {false, {5}, {1}, true}},
        {6, 2, {false, {6}, {2}, true}},
        // A stored voice option of 7 shows item 0 and OK stays enabled.
        {1, 7, {true, {1}, {0}, true}},
        // A channel mode never stored (-1) checks nothing and cannot be accepted.
        {-1, 3, {false, {}, {3}, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.Channels << "/" << row.Voice);
        form.SetChannels(row.Channels);
        form.SetVoice(row.Voice);
        EXPECT_EQ(Shown(form), row.Expected);
        // The row for mode -1 expects no checked channel, and first() must not be called on an
        // empty list, so GetChannels is left out there.
        if (!row.Expected.Channels.isEmpty())
            EXPECT_EQ(form.GetChannels(), row.Expected.Channels.first());
        // Each row expects one voice item, so first() is valid. For the stored 7 this demands that
        // GetVoice returns the 0 that is shown, not the 7 that was set.
        EXPECT_EQ(form.GetVoice(), row.Expected.Voices.first());
    }
}

TEST(AC3Dialog, ClicksChooseModesAndKeepTheMarksConsistent) {
    TInterVideoAC3Form form;
    // The window has to be on screen before the clicks, because Click takes the height from the
    // laid-out widget and the mouse events need a visible target.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The extra parentheses around TShown are required: the preprocessor would otherwise split the
    // macro argument at the commas inside the braces.
    EXPECT_EQ(Shown(form), (TShown{true, {0}, {0}, true})) << "a new dialog starts at mono";

    Click(form.rbStereo);
    EXPECT_EQ(Shown(form), (TShown{true, {1}, {0}, true}));
    // Clicking the checked button again must not uncheck it.
    Click(form.rbStereo);
    EXPECT_EQ(Shown(form), (TShown{true, {1}, {0}, true}));
    // Moving from mode 1 to mode 4 leaves the two-speaker group, so its mark has to go out
    // together with the stereo button.
    Click(form.rb4SpeakerMode);
    EXPECT_EQ(Shown(form), (TShown{false, {4}, {0}, true}));
    Click(form.rbEnabledSPDIFOutput);
    EXPECT_EQ(Shown(form), (TShown{false, {6}, {0}, true}));
    // The two-speaker button chooses its first variant, mono.
    Click(form.tb2SpeakerMode);
    EXPECT_EQ(Shown(form), (TShown{true, {0}, {0}, true}));
    // Clicking it again while a variant is chosen keeps the mark.
    Click(form.rb3DAudio);
    // From mode 3 the click returns to mode 0, so the button resets the variant even though its
    // own mark was already set.
    Click(form.tb2SpeakerMode);
    EXPECT_EQ(Shown(form), (TShown{true, {0}, {0}, true}));
    // The second click on the same voice item must not clear it, and neither click may disturb the
    // chosen channel mode.
    Click(form.rgVocalItems[2]);
    Click(form.rgVocalItems[2]);
    EXPECT_EQ(Shown(form), (TShown{true, {0}, {2}, true}));
    EXPECT_EQ(form.GetChannels(), 0);
    EXPECT_EQ(form.GetVoice(), 2);
}

TEST(AC3Dialog, CaptionsComeFromTheLanguageTexts) {
    TInterVideoAC3Form form;
    EXPECT_EQ(form.windowTitle(), LangText(2100));
    EXPECT_EQ(form.tb2SpeakerMode->text(), QString::fromUtf8("2 głośniki"));
    EXPECT_EQ(form.rb6SpeakerMode->text(), QString::fromUtf8("6 głośników (kanały 5.1)"));
    EXPECT_EQ(form.rgVocalItems[3]->text(), QString::fromUtf8("Głos w obu kanałach"));
    EXPECT_EQ(form.btOK->text(), QString::fromUtf8("A&kceptuj"));
}

// Runs Action on the dialog once it is shown modally.
void WhenShown(std::function<void(TInterVideoAC3Form&)> Action) {
    // The zero timer fires only when an event loop runs, which here is the loop of the modal
    // dialog. WhenShown must therefore be called before the blocking call that opens it. Action is
    // captured by copy because this function has returned by then.
    QTimer::singleShot(0, [Action] {
        TestUtil::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        auto* form = dynamic_cast<TInterVideoAC3Form*>(QApplication::activeModalWidget());
        // The cast gives null both when no modal widget appeared in time and when it is another
        // kind of window. Returning here avoids dereferencing null in Action.
        if (!form) {
            ADD_FAILURE() << "the dialog was not shown";
            return;
        }
        Action(*form);
    });
}

TEST(AC3Dialog, AcceptReturnsTheChoiceCancelAndEscapeKeepTheValues) {
    // The three parts share these variables: the first changes them from 2 and 3 to 5 and 1, and
    // the later two must leave them at that.
    int channels = 2, voice = 3;
    WhenShown([](TInterVideoAC3Form& F) {
        EXPECT_EQ(Shown(F), (TShown{true, {2}, {3}, true})) << "opens with the given values";
        Click(F.rb6SpeakerMode);
        Click(F.rgVocalItems[1]);
        Click(F.btOK);
    });
    EXPECT_TRUE(ShowAC3Dialog(channels, voice));
    EXPECT_EQ(channels, 5);
    EXPECT_EQ(voice, 1);

    WhenShown([](TInterVideoAC3Form& F) {
        Click(F.rbMono);
        Click(F.btCancel);
    });
    // Cancel returns true as well, so the result does not tell it from OK. Only the variables do:
    // channels stays 5 although mono was clicked.
    EXPECT_TRUE(ShowAC3Dialog(channels, voice));
    EXPECT_EQ(channels, 5);

    WhenShown([](TInterVideoAC3Form& F) {
        Click(F.rbMono);
        QTest::keyClick(&F, Qt::Key_Escape);
    });
    EXPECT_TRUE(ShowAC3Dialog(channels, voice));
    EXPECT_EQ(channels, 5);
    EXPECT_EQ(voice, 1);
}

TEST(AC3Dialog, AcceptingWithoutChangesWritesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    TSettings settings(dir.path() + "/settings.ini");
    // AskOptions is left unset below, so the command opens the real dialog, which WhenShown then
    // operates. It starts from these values, and OK without a click hands back 4 and 2.
    settings.FAC3Channels = 4;
    settings.FAC3Voice = 2;
    TAC3SettingsCommand command;
    command.Settings = &settings;
    int refreshed = 0;
    command.RefreshFilm = [&] { ++refreshed; };

    WhenShown([](TInterVideoAC3Form& F) { Click(F.btOK); });
    EXPECT_FALSE(MenuOptionsAC3SettingsClick(command));
    EXPECT_FALSE(QFile::exists(Registry::StorePath()));
    EXPECT_EQ(refreshed, 0);

    WhenShown([](TInterVideoAC3Form& F) {
        Click(F.rbDolbySurround);
        Click(F.btOK);
    });
    // Only the channel mode changed, from 4 to 2, yet both values are written: the store did not
    // exist a moment ago, and the untouched voice 2 can be read from it afterwards.
    EXPECT_TRUE(MenuOptionsAC3SettingsClick(command));
    EXPECT_EQ(settings.GetAC3Channels(), 2);
    EXPECT_EQ(ReadDecoderValue(deAudio), 2);
    EXPECT_EQ(ReadDecoderValue(deKaraoke), 2);
    qunsetenv("XDG_CONFIG_HOME");
}

// The menu command on a frame whose scripted graph holds the decoder, so that it is
// rerouted to a WaveOut device and the graph must be rebuilt after a change.
class AC3Reload : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        qputenv("XDG_CONFIG_HOME", FDir.path().toUtf8());
        FFactory = std::make_shared<TFakeMediaGraphFactory>();
        // Runs for each graph the factory builds, so FSeenByDecoder gains one pair per build.
        // Reading the store at this moment shows whether the values were written before the graph
        // was made, not merely at some time.
        FFactory->Configure = [this](TFakeMediaGraph& Graph) {
            Graph.AudioDevices = {"Default WaveOut Device"};
            // What the decoder would read while this graph is built.
            FSeenByDecoder.push_back({ReadDecoderValue(deAudio), ReadDecoderValue(deKaraoke)});
            auto decoder = std::make_shared<TFakeFilter>("InterVideo Audio Decoder");
            auto renderer = std::make_shared<TFakeFilter>("Default DirectSound Device");
            Graph.Filters = {decoder, renderer};
        };
        FSettings = std::make_unique<TSettings>(FDir.path() + "/settings.ini");
        FSettings->FAC3Channels = 2;
        FSettings->FAC3Voice = 3;
        FFrame = std::make_unique<TDShowPlayerFrame>(nullptr, FFactory);
        FFrame->SetTickCount(FFactory->TickCount());
        FFrame->LinkSettings(FSettings.get());
        // Has to be in place before a test loads the film, since the first build is already
        // expected to find the settings' values 2 and 3 in the store.
        InstallDecoderOptionsHook(FFrame.get());
        FFrame->FileNames() = QStringList{FDir.path() + "/film.avi"};
    }
    void TearDown() override {
        // The frame is destroyed while the settings linked to it and the temporary configuration
        // folder still exist.
        FFrame.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }
    // Answers the options question with the given values as if the user had accepted them, and
    // returns the command's result. The callbacks capture by reference, which holds because the
    // command is used only during this call.
    bool Run(int Channels, int Voice) {
        TAC3SettingsCommand command;
        command.Settings = FSettings.get();
        command.Frame = FFrame.get();
        command.AskOptions = [&](int& C, int& V, QWidget*) {
            C = Channels;
            V = Voice;
            return true;
        };
        command.FilmReloaded = [&](const QString& Name) { FReloaded << Name; };
        command.RefreshFilm = [&] { ++FRefreshed; };
        return MenuOptionsAC3SettingsClick(command);
    }

    TScriptedDialogs FDialogs;
    QTemporaryDir FDir;
    std::shared_ptr<TFakeMediaGraphFactory> FFactory;
    std::unique_ptr<TSettings> FSettings;
    std::unique_ptr<TDShowPlayerFrame> FFrame;
    // Channel mode and voice as found in the store, one pair per graph built, in build order.
    std::vector<std::pair<int, int>> FSeenByDecoder;
    QStringList FReloaded;
    int FRefreshed = 0;
};

TEST_F(AC3Reload, ChangeRebuildsTheGraphWithTheNewValuesAndKeepsPlaying) {
    // The fixture is shared by both passes, so the records are emptied and the settings put back
    // to 2 and 3. The first pass leaves 5 and 1, and the same answer would then count as no
    // change.
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        FSeenByDecoder.clear();
        FReloaded.clear();
        FRefreshed = 0;
        FSettings->FAC3Channels = 2;
        FSettings->FAC3Voice = 3;
        ASSERT_TRUE(FFrame->LoadFile(playing ? 1 : 0));
        if (!playing)
            ASSERT_TRUE(FFrame->Pause());
        ASSERT_TRUE(FFrame->IsDecoderOnWaveOut());
        // A position other than zero gives the later check for 0.0 its meaning: the rebuilt graph
        // must not carry over the 7.5.
        FFactory->Last()->Position = 7.5;
        const size_t graphs = FFactory->Created.size();

        EXPECT_TRUE(Run(5, 1));
        EXPECT_EQ(FFactory->Created.size(), graphs + 1) << "the graph was not rebuilt";
        // One build comes from LoadFile and one from the command.
        ASSERT_EQ(FSeenByDecoder.size(), 2u);
        EXPECT_EQ(FSeenByDecoder[0], std::make_pair(2, 3))
            << "values written before the first build";
        EXPECT_EQ(FSeenByDecoder[1], std::make_pair(5, 1))
            << "the rebuilt graph did not see the change";
        EXPECT_EQ(FReloaded, QStringList{FFrame->File_Name()});
        EXPECT_EQ(FRefreshed, 1);
        // A playing film plays on after the rebuild, while a paused one ends in stInitialized.
        EXPECT_EQ(FFrame->State(), playing ? stPlaying : stInitialized);
        EXPECT_EQ(FFrame->FilePosition(), 0.0) << "the film starts again from its beginning";
        EXPECT_TRUE(FFrame->IsDecoderOnWaveOut());
    }
    EXPECT_TRUE(FDialogs.Messages.isEmpty());
}

TEST_F(AC3Reload, UnchangedValuesOrNoReroutingLeaveTheGraphAlone) {
    ASSERT_TRUE(FFrame->LoadFile(1));
    ASSERT_TRUE(FFrame->IsDecoderOnWaveOut());
    const size_t graphs = FFactory->Created.size();
    const QString storeBefore = QString::fromUtf8(TestUtil::ReadFile(Registry::StorePath()));
    // Empties the call record of the current graph, so that anything found in it later was caused
    // by the command.
    FFactory->Last()->Calls.clear();

    EXPECT_FALSE(Run(2, 3));
    EXPECT_EQ(FFactory->Created.size(), graphs);
    EXPECT_TRUE(FFactory->Last()->Calls.isEmpty())
        << FFactory->Last()->Calls.join(", ").toStdString();
    EXPECT_EQ(QString::fromUtf8(TestUtil::ReadFile(Registry::StorePath())), storeBefore);
    EXPECT_EQ(FRefreshed, 0);
    EXPECT_TRUE(FFrame->IsPlaying());

    // Without the rerouting the values are stored but the film plays on.
    FSettings->FDetectAC3 = false;
    // The film is loaded again after the detection is switched off, so that this graph is set up
    // without the rerouting.
    ASSERT_TRUE(FFrame->LoadFile(1));
    ASSERT_FALSE(FFrame->IsDecoderOnWaveOut());
    const size_t graphs2 = FFactory->Created.size();
    // The answer 4/0 differs from 2/3, so the command reports a change and stores it, but neither
    // builds a graph nor calls RefreshFilm.
    EXPECT_TRUE(Run(4, 0));
    EXPECT_EQ(FFactory->Created.size(), graphs2);
    EXPECT_EQ(ReadDecoderValue(deAudio), 4);
    EXPECT_EQ(ReadDecoderValue(deKaraoke), 0);
    EXPECT_EQ(FRefreshed, 0);
    EXPECT_TRUE(FFrame->IsPlaying());
}

} // namespace

// Rerouting the AC3 decoder to a WaveOut device, and the filter list.
#include "FrameFixture.h"
#include "support/ScriptedDialogs.h"
#include "settings/Settings.h"

#include <QTemporaryDir>

namespace {

// Opens films on a scripted graph and checks how the frame moves the sound of one particular
// decoder to a WaveOut device, then how it lists filters and shows their properties. SetUp links
// the settings and gives every new graph the same filters and devices; a test's Script then alters
// that graph before the frame uses it. Settings and Script must therefore be set before Open.
// Results are read from the frame, from the calls the graph recorded and from the error messages
// collected in Dialogs.
const QString DecoderName = QStringLiteral("InterVideo Audio Decoder");
// These texts are compared letter for letter with what the player shows, so they must be spelt
// exactly as there.
const QString Failed = QStringLiteral("ConnectInterVideoAudioDecoderToWaveOut failed!!!");
const QString NoEnumerator = QStringLiteral("Cannot create enumerator of AudioRebderCategory");
const QString NoFilter = QStringLiteral("Cannot create Wave Audio filter!");
const QString NoConnection = QStringLiteral("Cannot connect Wave Audio renderer");

// A graph that holds the decoder and the renderer the engine chose, and two devices: a
// DirectSound one and a WaveOut one.
class PlaybackAudioRenderer : public TFrameFixture {
protected:
    // The base goes first, because it creates the Frame and Factory used below.
    void SetUp() override {
        TFrameFixture::SetUp();
        // Kept in a temporary folder, so the tests do not touch a user's settings. Tests change
        // the fields of this object later and the frame sees it at the next opening.
        Settings = std::make_unique<TSettings>(Dir.filePath(QStringLiteral("test.ini")));
        Settings->FDetectAC3 = true;
        Frame->LinkSettings(Settings.get());
        // Runs for each graph made. Script is looked up at that moment, so a test may set it after
        // SetUp, and it comes last so that it can undo the defaults.
        Factory->Configure = [this](TFakeMediaGraph& G) {
            G.Filters = {std::make_shared<TFakeFilter>(DecoderName),
                         std::make_shared<TFakeFilter>(QStringLiteral("Default DirectSound Device"))};
            // The WaveOut device is second on purpose: taking simply the first device would be
            // wrong.
            G.AudioDevices = {QStringLiteral("DirectSound: Default"),
                              QStringLiteral("Default WaveOut Device")};
            if (Script)
                Script(G);
        };
    }
    // Checks the caption and icon of every message on the way and returns only the texts, in the
    // order shown.
    QStringList Messages() const {
        QStringList texts;
        for (const auto& m : Dialogs.Messages) {
            EXPECT_EQ(m.Caption, QStringLiteral("Error"));
            EXPECT_EQ(m.Icon, TDialogIcon::Error);
            texts << m.Text;
        }
        return texts;
    }

    // Declared before Settings, so the folder is removed only after the settings object is gone.
    QTemporaryDir Dir;
    std::unique_ptr<TSettings> Settings;
    TScriptedDialogs Dialogs;
    std::function<void(TFakeMediaGraph&)> Script; // applied to each new graph
};

struct TRouteRow {
    const char* Name;
    std::function<void(TFakeMediaGraph&)> Script;
    QStringList Messages;
};
// Lets the test framework print a row by its name instead of its raw bytes.
void PrintTo(const TRouteRow& Row, std::ostream* Out) { *Out << Row.Name; }

class PlaybackRouteFailure : public PlaybackAudioRenderer, public ::testing::WithParamInterface<TRouteRow> {};

TEST_P(PlaybackRouteFailure, ShowsItsMessagesAndPlaysOn) {
    Script = GetParam().Script;
    // A failed rerouting does not fail the opening: the film is ready and the decoder is still
    // remembered, but no device counts as chosen.
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(Frame->State(), stInitialized);
    EXPECT_EQ(Messages(), GetParam().Messages);
    EXPECT_FALSE(Frame->IsDecoderOnWaveOut());
    EXPECT_EQ(Frame->WaveOutRenderer(), QString());
    EXPECT_EQ(Frame->AudioDecoder(), DecoderName);
    EXPECT_EQ(Graph().ChosenAudioDevice, QString());
}

// One row for each step that can fail: listing the devices, finding a WaveOut one among them, and
// connecting it. Each gives its own message followed by the general one. An empty list counts as a
// failed listing, while a list with only DirectSound left gets as far as the search.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlaybackRouteFailure,
    ::testing::Values(
        TRouteRow{"CategoryFails", [](auto& G) { G.AudioDevicesResult = E_FAIL; },
                  {NoEnumerator, Failed}},
        TRouteRow{"EmptyCategory", [](auto& G) { G.AudioDevices.clear(); },
                  {NoEnumerator, Failed}},
        TRouteRow{"NoWaveOutDevice", [](auto& G) { G.AudioDevices.pop_back(); },
                  {NoFilter, Failed}},
        TRouteRow{"DirectConnectionFails", [](auto& G) { G.AudioDeviceResult = E_FAIL; },
                  {NoConnection, Failed}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(PlaybackAudioRenderer, ReroutesTheDecoderToTheFirstWaveOutDevice) {
    // The list becomes DirectSound, "wAvEoUt first", "Default WaveOut Device". Two entries match,
    // so this shows that the first wins and that letter case does not matter.
    Script = [](TFakeMediaGraph& G) { G.AudioDevices.insert(1, QStringLiteral("wAvEoUt first")); };
    ASSERT_TRUE(Open(0));
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(Frame->IsDecoderOnWaveOut());
    EXPECT_EQ(Frame->WaveOutRenderer(), QStringLiteral("wAvEoUt first"));
    EXPECT_EQ(Graph().ChosenAudioDevice, QStringLiteral("wAvEoUt first"));
    // The sound was rerouted before the graph first ran.
    EXPECT_EQ(Graph().CountCalls("Run"), 0);
    // indexOf gives -1 for a missing call, so this also fails if SetEventHandler was never called.
    EXPECT_LT(Graph().Calls.indexOf("SetAudioDevice wAvEoUt first"), Graph().Calls.indexOf("SetEventHandler"));

    // Every opening chooses again.
    ASSERT_TRUE(Open(0));
    // Graph() is now the graph of the second opening, whose record started empty; hence 1 and not
    // 2.
    EXPECT_EQ(Graph().CountCalls("GetAudioDevices"), 1);
    EXPECT_TRUE(Frame->IsDecoderOnWaveOut());
    Frame->CloseMovie();
    EXPECT_FALSE(Frame->IsDecoderOnWaveOut());
}

TEST_F(PlaybackAudioRenderer, NothingHappensWithoutTheSettingOrTheDecoder) {
    Settings->FDetectAC3 = false;
    ASSERT_TRUE(Open(0));
    // With the setting off the decoder is not even looked for.
    EXPECT_EQ(Graph().CountCalls("FindFilter"), 0);
    EXPECT_EQ(Frame->AudioDecoder(), QString());

    Settings->FDetectAC3 = true;
    // Removes the decoder, which is the first filter, and leaves the renderer.
    Script = [](TFakeMediaGraph& G) { G.Filters.erase(G.Filters.begin()); };
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(Graph().CountCalls("FindFilter " + DecoderName), 1);
    EXPECT_EQ(Frame->AudioDecoder(), QString());
    // The search ends at the missing decoder: devices are not listed and no error is shown.
    EXPECT_EQ(Graph().CountCalls("GetAudioDevices"), 0);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_FALSE(Frame->IsDecoderOnWaveOut());
}

TEST(PlaybackContainsWaveOut, AnyLetterCaseAnywhere) {
    struct TRow {
        const char* Name;
        bool Contains;
    };
    // The near misses are one letter short, an empty name and a name split by a space.
    for (const TRow& r : {TRow{"Default WaveOut Device", true}, TRow{"WAVEOUT", true},
                          TRow{"xxwaveout", true}, TRow{"DirectSound: Default", false},
                          TRow{"WaveOu", false}, TRow{"", false}, TRow{"Wave Out", false}})
        EXPECT_EQ(TDShowPlayerFrame::ContainsWaveOut(QString::fromUtf8(r.Name)), r.Contains) << r.Name;
}

TEST_F(PlaybackAudioRenderer, FilterListNamesEveryReadableFilterWithItsPages) {
    Settings->FDetectAC3 = false;
    Script = [](TFakeMediaGraph& G) {
        G.Filters[0]->Pages = 0; // the first has no pages: the rest is listed all the same
        G.Filters[1]->Pages = 2;
        auto broken = std::make_shared<TFakeFilter>(QStringLiteral("broken"));
        // A filter that cannot be read is skipped without ending the list, so four filters give
        // three entries.
        broken->Unlisted = true;
        // Longer than a list entry keeps: of the 200 letters 128 remain.
        auto last = std::make_shared<TFakeFilter>(QString(200, QLatin1Char('x')));
        last->Pages = 1;
        G.Filters.push_back(broken);
        G.Filters.push_back(last);
    };
    ASSERT_TRUE(Open(0));
    const QList<TFilterListEntry>& list = Frame->FilterList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].Name, DecoderName);
    EXPECT_EQ(list[0].Pages, 0);
    EXPECT_EQ(list[1].Pages, 2);
    EXPECT_EQ(list[2].Name, QString(128, QLatin1Char('x')));

    QStringList shown;
    // Records the caption instead of opening a window.
    Frame->ShowPropertyFrame = [&](const std::shared_ptr<IMediaGraph>&, const QString&,
                                   const QString& Caption, QWidget*) { shown << Caption; };
    // The result is false even when the properties were shown, so the recorded captions tell which
    // call got through: only the filter with 2 pages.
    EXPECT_FALSE(Frame->ShowFilterProperties(QStringLiteral("Default DirectSound Device"), nullptr));
    EXPECT_FALSE(Frame->ShowFilterProperties(DecoderName, nullptr)); // no pages
    EXPECT_FALSE(Frame->ShowFilterProperties(QStringLiteral("none"), nullptr));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Własności: Default DirectSound Device")});

    // A failed listing empties the list, so no entries of an earlier one stay behind.
    Graph().EnumFiltersResult = E_FAIL;
    EXPECT_FALSE(Frame->UpdateFilterList());
    EXPECT_TRUE(Frame->FilterList().isEmpty());
    Frame->CloseMovie();
    // With the film closed there is no graph to ask.
    EXPECT_FALSE(Frame->ShowFilterProperties(DecoderName, nullptr));
}

} // namespace

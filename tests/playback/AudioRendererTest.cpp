// Rerouting the AC3 decoder to a WaveOut device, pins, and the filter list.
#include "FrameFixture.h"
#include "support/ScriptedDialogs.h"
#include "settings/Settings.h"

#include <QTemporaryDir>

namespace {

const QString DecoderName = QStringLiteral("InterVideo Audio Decoder");
const QString Failed = QStringLiteral("ConnectInterVideoAudioDecoderToWaveOut failed!!!");
const QString NoEnumerator = QStringLiteral("Cannot create enumerator of AudioRebderCategory");
const QString NoFilter = QStringLiteral("Cannot create Wave Audio filter!");
const QString NoConnection = QStringLiteral("Cannot connect Wave Audio renderer");

// A graph in which the decoder's output feeds the renderer RenderFile chose, and two
// devices: a DirectSound one and a WaveOut one.
class PlaybackAudioRenderer : public TFrameFixture {
protected:
    void SetUp() override {
        TFrameFixture::SetUp();
        Settings = std::make_unique<TSettings>(Dir.filePath(QStringLiteral("test.ini")));
        Settings->FDetectAC3 = true;
        Frame->LinkSettings(Settings.get());
        Factory->Devices = {std::make_shared<TFakeMoniker>(QStringLiteral("DirectSound: Default")),
                            std::make_shared<TFakeMoniker>(QStringLiteral("Default WaveOut Device"))};
        Factory->Configure = [this](TFakeMediaGraph& G) {
            auto decoder = std::make_shared<TFakeFilter>(DecoderName);
            decoder->AddPin(PINDIR_INPUT, QStringLiteral("in"));
            auto out = decoder->AddPin(PINDIR_OUTPUT, QStringLiteral("out"));
            auto renderer = std::make_shared<TFakeFilter>(QStringLiteral("Default DirectSound Device"));
            ConnectFakePins(out, renderer->AddPin(PINDIR_INPUT, QStringLiteral("in")));
            G.Filters = {decoder, renderer};
            if (Script)
                Script(G);
        };
    }
    QStringList Messages() const {
        QStringList texts;
        for (const auto& m : Dialogs.Messages) {
            EXPECT_EQ(m.Caption, QStringLiteral("Error"));
            EXPECT_EQ(m.Icon, TDialogIcon::Error);
            texts << m.Text;
        }
        return texts;
    }
    bool HasFilter(const QString& Name) {
        for (const auto& f : Graph().Filters)
            if (f->Name == Name)
                return true;
        return false;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TSettings> Settings;
    TScriptedDialogs Dialogs;
    std::function<void(TFakeMediaGraph&)> Script; // applied to each new graph
};

struct TRouteRow {
    const char* Name;
    std::function<void(TFakeMediaGraphFactory&, TFakeMediaGraph&)> Script;
    QStringList Messages;
    bool OldRendererRemoved;
};
void PrintTo(const TRouteRow& Row, std::ostream* Out) { *Out << Row.Name; }

class PlaybackRouteFailure : public PlaybackAudioRenderer, public ::testing::WithParamInterface<TRouteRow> {};

TEST_P(PlaybackRouteFailure, ShowsItsMessagesAndPlaysOn) {
    Script = [this](TFakeMediaGraph& G) { GetParam().Script(*Factory, G); };
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(Frame->State(), stInitialized);
    EXPECT_EQ(Messages(), GetParam().Messages);
    EXPECT_FALSE(Frame->IsDecoderOnWaveOut());
    EXPECT_EQ(Frame->WaveOutRenderer(), nullptr);
    EXPECT_NE(Frame->AudioDecoder(), nullptr);
    EXPECT_EQ(!HasFilter(QStringLiteral("Default DirectSound Device")), GetParam().OldRendererRemoved);
    EXPECT_EQ(Graph().CountCalls("ConnectDirect"), GetParam().Messages.contains(NoConnection) ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlaybackRouteFailure,
    ::testing::Values(
        TRouteRow{"NoDeviceEnumerator", [](auto& F, auto&) { F.CreateDevEnumResult = E_FAIL; },
                  {Failed}, false},
        TRouteRow{"EmptyCategory", [](auto& F, auto&) { F.ClassEnumResult = S_FALSE; },
                  {NoEnumerator, Failed}, false},
        TRouteRow{"CategoryFails", [](auto& F, auto&) { F.ClassEnumResult = E_FAIL; },
                  {NoEnumerator, Failed}, false},
        TRouteRow{"NoWaveOutDevice", [](auto& F, auto&) { F.Devices.pop_back(); },
                  {NoFilter, Failed}, false},
        // The search stops at the first device it cannot read, before the WaveOut one.
        TRouteRow{"UnreadableDeviceStopsTheSearch",
                  [](auto& F, auto&) { F.Devices[0]->BindToStorageResult = E_FAIL; },
                  {NoFilter, Failed}, false},
        TRouteRow{"UnreadableNameStopsTheSearch",
                  [](auto& F, auto&) { F.Devices[0]->ReadFriendlyNameResult = E_FAIL; },
                  {NoFilter, Failed}, false},
        TRouteRow{"DeviceCannotMakeAFilter",
                  [](auto& F, auto&) { F.Devices[1]->BindToObjectResult = E_FAIL; },
                  {NoFilter, Failed}, false},
        TRouteRow{"DecoderWithoutOutputPin",
                  [](auto&, auto& G) { G.Filters[0]->Pins.pop_back(); }, {Failed}, false},
        TRouteRow{"OutputNotConnected",
                  [](auto&, auto& G) { G.Filters[0]->Pins.back()->Peer.reset(); }, {Failed},
                  false},
        TRouteRow{"OldRendererCannotBeRemoved",
                  [](auto&, auto& G) { G.RemoveFilterResult = E_FAIL; }, {Failed}, false},
        TRouteRow{"WaveOutWithoutInputPin",
                  [](auto& F, auto&) {
                      F.Devices[1]->Renderer =
                          std::make_shared<TFakeFilter>(QStringLiteral("Default WaveOut Device"));
                  },
                  {Failed}, true},
        TRouteRow{"DirectConnectionFails",
                  [](auto&, auto& G) { G.ConnectDirectResult = E_FAIL; },
                  {NoConnection, Failed}, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(PlaybackAudioRenderer, ReroutesTheDecoderToTheFirstWaveOutDevice) {
    Factory->Devices.insert(Factory->Devices.begin() + 1,
                            std::make_shared<TFakeMoniker>(QStringLiteral("wAvEoUt first")));
    ASSERT_TRUE(Open(0));
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(Frame->IsDecoderOnWaveOut());
    EXPECT_EQ(Factory->Devices[1]->Bound, 1);
    EXPECT_EQ(Factory->Devices[2]->Bound, 0);
    const QStringList expected{
        "Disconnect Default DirectSound Device.in", "Disconnect InterVideo Audio Decoder.out",
        "RemoveFilter Default DirectSound Device", "AddFilter wAvEoUt first as WaveOut",
        "ConnectDirect InterVideo Audio Decoder.out wAvEoUt first.in"};
    QStringList editing;
    for (const QString& c : Graph().Calls)
        if (c.startsWith("Disconnect") || c.startsWith("RemoveFilter") || c.startsWith("AddFilter") ||
            c.startsWith("ConnectDirect"))
            editing << c;
    EXPECT_EQ(editing, expected);
    // The graph was rerouted before it first ran.
    EXPECT_EQ(Graph().CountCalls("Run"), 0);

    // Every opening releases both filters and reroutes again.
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(Factory->ClassEnumCalls, 2);
    EXPECT_TRUE(Frame->IsDecoderOnWaveOut());
    Frame->CloseMovie();
    EXPECT_FALSE(Frame->IsDecoderOnWaveOut());
}

TEST_F(PlaybackAudioRenderer, NothingHappensWithoutTheSettingOrTheDecoder) {
    Settings->FDetectAC3 = false;
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(Graph().CountCalls("FindFilterByName"), 0);
    EXPECT_EQ(Frame->AudioDecoder(), nullptr);

    Settings->FDetectAC3 = true;
    Script = [](TFakeMediaGraph& G) { G.Filters.erase(G.Filters.begin()); };
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(Graph().CountCalls("FindFilterByName " + DecoderName), 1);
    EXPECT_EQ(Frame->AudioDecoder(), nullptr);
    EXPECT_EQ(Factory->ClassEnumCalls, 0);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_FALSE(Frame->IsDecoderOnWaveOut());
}

TEST(PlaybackContainsWaveOut, AnyLetterCaseAnywhere) {
    struct TRow {
        const char* Name;
        bool Contains;
    };
    for (const TRow& r : {TRow{"Default WaveOut Device", true}, TRow{"WAVEOUT", true},
                          TRow{"xxwaveout", true}, TRow{"DirectSound: Default", false},
                          TRow{"WaveOu", false}, TRow{"", false}, TRow{"Wave Out", false}})
        EXPECT_EQ(TDShowPlayerFrame::ContainsWaveOut(QString::fromUtf8(r.Name)), r.Contains) << r.Name;
}

TEST_F(PlaybackAudioRenderer, FindPinCountsPinsOfOneDirection) {
    auto f = std::make_shared<TFakeFilter>(QStringLiteral("f"));
    auto in0 = f->AddPin(PINDIR_INPUT, "in0");
    auto out0 = f->AddPin(PINDIR_OUTPUT, "out0");
    auto in1 = f->AddPin(PINDIR_INPUT, "in1");
    std::shared_ptr<IPin> pin;
    EXPECT_EQ(Frame->FindPin(f, 0, PINDIR_OUTPUT, pin), S_OK);
    EXPECT_EQ(pin, out0);
    EXPECT_EQ(Frame->FindPin(f, 1, PINDIR_INPUT, pin), S_OK);
    EXPECT_EQ(pin, in1);
    EXPECT_EQ(Frame->FindPin(f, 1, PINDIR_OUTPUT, pin), S_FALSE);
    EXPECT_EQ(pin, nullptr);

    f->FailNextAt = 2; // the enumeration breaks before in1
    EXPECT_EQ(Frame->FindPin(f, 1, PINDIR_INPUT, pin), E_FAIL);
    f->FailNextAt = -1;
    in0->QueryPinInfoResult = E_UNEXPECTED;
    EXPECT_EQ(Frame->FindPin(f, 0, PINDIR_OUTPUT, pin), E_UNEXPECTED);
    f->EnumPinsResult = E_NOTIMPL;
    EXPECT_EQ(Frame->FindPin(f, 0, PINDIR_OUTPUT, pin), E_NOTIMPL);
}

TEST_F(PlaybackAudioRenderer, FilterListNamesEveryReadableFilterWithItsPages) {
    Settings->FDetectAC3 = false;
    Script = [](TFakeMediaGraph& G) {
        G.Filters[0]->Pages = 0; // the first has no pages: the rest is listed all the same
        G.Filters[1]->Pages = 2;
        auto broken = std::make_shared<TFakeFilter>(QStringLiteral("broken"));
        broken->QueryFilterInfoResult = E_FAIL;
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
    Frame->ShowPropertyFrame = [&](const std::shared_ptr<IBaseFilter>&, const QString& Caption,
                                   QWidget*) { shown << Caption; };
    EXPECT_FALSE(Frame->ShowFilterProperties(QStringLiteral("Default DirectSound Device"), nullptr));
    EXPECT_FALSE(Frame->ShowFilterProperties(DecoderName, nullptr)); // no pages
    EXPECT_FALSE(Frame->ShowFilterProperties(QStringLiteral("none"), nullptr));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Własności: Default DirectSound Device")});

    Graph().EnumFiltersResult = E_FAIL;
    EXPECT_FALSE(Frame->UpdateFilterList());
    EXPECT_TRUE(Frame->FilterList().isEmpty());
    Frame->CloseMovie();
    EXPECT_FALSE(Frame->ShowFilterProperties(DecoderName, nullptr));
}

} // namespace

// Buttons pressed through a real lircd drive the main window: the connect command with
// its check mark, and each event running its action through ExecuteAction with the
// action table's Repeatable and Times (support/LircdPeer.h).
#include "ShellTestSupport.h"

#include "remote/IrcCommandList.h"
#include "support/LircdPeer.h"

namespace {

using namespace LircdPeer;

class ShellRemote : public TShellFixture {
protected:
    TLircd Lircd;
    quint16 Port = 0;

    void SetUp() override {
        QString Error;
        bool Started = false;
        for (int Attempt = 0; Attempt < 3 && !Started; ++Attempt) {
            Port = FreePort();
            Started = Lircd.Start(Port, Error);
        }
        if (!Started)
            GTEST_SKIP() << "lircd cannot run here: " << Error.toStdString();
        // A film long enough for the winds below.
        Factory->Configure = [](TFakeMediaGraph& Graph) { Graph.Duration = 600.0; };
        Make();
        TInfraredControl* Control = Form->InfraredControl();
        Control->SetPort(Port);
        Control->FActions.Clear();
        Control->FActions.Add("KEY_VOLUMEUP", 21);    // "Ciszej": Times 4
        Control->FActions.Add("KEY_PLAY", 0);         // play / pause: not repeatable
        Control->FActions.Add("KEY_FASTFORWARD", 61); // 15 s forward: repeatable
    }

    void Press(const char* Button, int Repeat) { ASSERT_TRUE(Lircd.Press(Button, Repeat)); }
};

TEST_F(ShellRemote, ButtonsRunTheirActionsThroughTheMainWindow) {
    const int Accepted = Lircd.Log().count("accepted new client");
    Form->FindMenuItem("MenuWinLIRConnect")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Form->InfraredControl()->FActive; }));
    ASSERT_TRUE(WaitFor([&] { return Lircd.Log().count("accepted new client") > Accepted; }));
    Form->UpdateMenuItems();
    EXPECT_TRUE(Form->FindMenuItem("MenuWinLIRConnect")->isChecked());

    LoadFilms({Film("film.avi")});
    ASSERT_TRUE(Frame()->IsPlaying());
    Form->SetVolume(100);

    // One event of a Times-4 action: four steps down, 100 -> 98 -> 96 -> 94 -> 92.
    Press("KEY_VOLUMEUP", 0);
    ASSERT_TRUE(WaitFor([&] { return Form->Volume() == 92; })) << Form->Volume();

    // A held button's repeats: ignored for play / pause, each one winds 15 s. The events
    // are handled in their order, so the wind seen last shows the repeat was ignored.
    Press("KEY_PLAY", 0);
    ASSERT_TRUE(WaitFor([&] { return Frame()->IsPaused(); }));
    Press("KEY_PLAY", 1);
    const double Start = Frame()->FilePosition();
    Press("KEY_FASTFORWARD", 0);
    Press("KEY_FASTFORWARD", 10);
    ASSERT_TRUE(WaitFor([&] { return Frame()->FilePosition() >= Start + 29.0; }))
        << Frame()->FilePosition();
    EXPECT_TRUE(Frame()->IsPaused());

    // The command again disconnects.
    Form->FindMenuItem("MenuWinLIRConnect")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !Form->InfraredControl()->FActive; }));
}

} // namespace

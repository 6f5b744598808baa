// The main window's commands on the scripted graph: enabling and check-mark rules, the
// volume steps, the action table dispatch, films with their subtitles, bookmarks and
// the next file of a multi-file film.
#include "ShellTestSupport.h"


#include "controls/MarkInOutSliderGraphic.h"
#include "remote/ActionTable.h"
#include "remote/IrcCommandList.h"
#include "settings/Languages.h"
#include "shell/StatusLabel.h"
#include "support/FileDialogView.h"
#include "avirepair/AviFixSetupWindow.h"
#include "subtitles/SubtitleWindow.h"
#include "subtitles/TextEditorWindow.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <functional>

namespace {

const QByteArray TwoSubtitles = "0:00:01:Pierwszy|napis\r\n0:00:03:Drugi\r\n";

// The controls the enabling rules set, as one line:
// tool bar and timer | check marks of play, pause, stop | menu items | volume.
std::string ControlsSnapshot(TPlayerForm& F) {
    auto B = [](bool V) { return V ? '1' : '0'; };
    std::string S;
    for (QWidget* W : std::initializer_list<QWidget*>{F.tbPlay, F.tbPause, F.tbStop, F.msFilmPos,
                                                     F.tbLoadFilm, F.tbLoadText, F.tbFullScreen})
        S += B(W->isEnabled());
    S += B(F.Timer->isActive());
    S += ' ';
    S += B(F.FindMenuItem("MenuPlay")->isChecked());
    S += B(F.FindMenuItem("MenuPause")->isChecked());
    S += B(F.FindMenuItem("MenuStop")->isChecked());
    S += ' ';
    for (QAction* A : {F.FindMenuItem("MenuPlay"), F.FindMenuItem("MenuPause"), F.FindMenuItem("MenuStop"), F.FindMenuItem("MenuZaladujfilm"), F.FindMenuItem("MenuZaladujTekst"),
                       F.FindMenuItem("MenuFullScreen"), F.FindMenuItem("MenuEdytujtekst"), F.FindMenuItem("MenuOdswiezpozycje"),
                       F.FindMenuItem("MenuPrzewinWstecz"), F.FindMenuItem("MenuWiekszaSzybkosc"), F.FindMenuItem("MenuNaprawPlikAvi"),
                       F.FindMenuItem("MenuCzyscTekst"), F.FindMenuItem("MenuAbout")})
        S += B(A->isEnabled());
    S += ' ';
    S += B(F.FindMenuItem("MenuLauder")->isEnabled());
    S += B(F.FindMenuItem("MenuNoLaud")->isEnabled());
    return S;
}

class ShellEnablingRules : public TShellFixture {};

TEST_F(ShellEnablingRules, TableOfFrameStatesAndControls) {
    struct TRow {
        const char* State;
        std::function<void(TShellFixture&)> Setup;
        // tbPlay tbPause tbStop slider tbLoadFilm tbLoadText tbFullScreen Timer
        //   checks: Play Pause Stop
        //   enabled: Play Pause Stop LoadFilm LoadText FullScreen Edit Refresh Wind Speed
        //            AviRepair Clear About
        //   volume: up down
        const char* Expected;
    };
    const TRow Rows[] = {
        {"nothing loaded", [](TShellFixture&) {}, "00001000 000 0001000000101 11"},
        {"initialized",
         [](TShellFixture& T) {
             T.Frame()->FileNames() = QStringList{T.Film("a.avi")};
             T.Frame()->LoadFile(0);
         },
         "11011111 000 1101111000001 11"},
        {"playing",
         [](TShellFixture& T) { T.LoadFilms({T.Film("a.avi")}); },
         "01110111 100 0110111111001 11"},
        {"paused",
         [](TShellFixture& T) {
             T.LoadFilms({T.Film("a.avi")});
             T.Frame()->Pause();
         },
         "10111111 010 1011111111101 11"},
        {"stopped",
         [](TShellFixture& T) {
             T.LoadFilms({T.Film("a.avi")});
             T.Frame()->Stop(smStop);
         },
         "10001111 001 1001111000101 11"},
        {"ended, the film still known",
         [](TShellFixture& T) {
             T.LoadFilms({T.Film("a.avi")});
             T.Graph()->PostEvent(EC_COMPLETE);
             ASSERT_TRUE(TestUtil::WaitFor([&] { return !T.Frame()->IsLoaded(); }));
         },
         "10001000 000 1001000000101 11"},
        {"playing with subtitles",
         [](TShellFixture& T) {
             T.Subtitles("a.txt", TwoSubtitles);
             T.LoadFilms({T.Film("a.avi")});
         },
         "01110111 100 0110111111011 11"},
        {"playing a film without volume control",
         [](TShellFixture& T) {
             T.Factory->Configure = [](TFakeMediaGraph& G) { G.AudioStream = false; };
             T.LoadFilms({T.Film("silent.avi")});
         },
         "01110111 100 0110111111001 00"},
    };
    for (const TRow& Row : Rows) {
        Factory = std::make_shared<TFakeMediaGraphFactory>();
        Make();
        Row.Setup(*this);
        EXPECT_EQ(ControlsSnapshot(*Form), Row.Expected) << Row.State;
    }
}

// The states MPRIS and the remote read are signalled when, and only when, they change.
TEST_F(ShellEnablingRules, CommandStatesAreSignalledOnChangeOnly) {
    Make();
    QSignalSpy Changed(Form.get(), &TPlayerForm::CommandStatesChanged);
    EXPECT_FALSE(Form->CommandStates().CanPause);
    LoadFilms({Film("film.avi")});
    EXPECT_GE(Changed.count(), 1);
    EXPECT_EQ(Form->CommandStates(), (TCommandStates{false, true, true, true, false, true}));
    Changed.clear();
    Form->UpdateMenuItems();
    Form->UpdateControls();
    EXPECT_EQ(Changed.count(), 0);
    // A film without sound changes the volume commands alone, with no new frame state.
    Factory->Configure = [](TFakeMediaGraph& G) { G.AudioStream = false; };
    Form->MenuStopClick();
    LoadFilms({Film("silent.avi")});
    EXPECT_GE(Changed.count(), 1);
    EXPECT_FALSE(Form->CommandStates().CanChangeVolume);
    EXPECT_TRUE(Form->RunCommand("MenuPause"));
    EXPECT_FALSE(Form->RunCommand("MenuPause")) << "paused: the item is disabled";
    EXPECT_FALSE(Form->RunCommand("NoSuchItem"));
}

TEST_F(ShellEnablingRules, FullScreenOnlyItemsAndCheckMark) {
    Make();
    LoadFilms({Film("a.avi")});
    for (QAction* A : {Form->FindMenuItem("MenuZoom1To1Plus"), Form->FindMenuItem("MenuZoom4To3Plus"), Form->FindMenuItem("MenuZoom16To9Plus"),
                       Form->FindMenuItem("MenuPowiekszenie100"), Form->FindMenuItem("MenuPowiekszenie110"),
                       Form->FindMenuItem("MenuPowiekszenie125")})
        EXPECT_FALSE(A->isEnabled()) << A->objectName().toStdString();
    EXPECT_TRUE(Form->FindMenuItem("MenuZoom1To1")->isEnabled());
    EXPECT_TRUE(Form->FindMenuItem("MenuPowiekszenie75")->isEnabled());
    EXPECT_FALSE(Form->FindMenuItem("MenuFullScreen")->isChecked());
    // The assignments need an opened connection.
    EXPECT_FALSE(Form->FindMenuItem("MenuInfraredActionDefinition")->isEnabled());
    EXPECT_FALSE(Form->FindMenuItem("MenuWinLIRConnect")->isChecked());
}

TEST_F(ShellEnablingRules, VolumeCommandsReturnWithAFilmThatHasAVolumeControl) {
    Make();
    Factory->Configure = [](TFakeMediaGraph& G) { G.AudioStream = false; };
    LoadFilms({Film("silent.avi")});
    EXPECT_FALSE(Form->VolumeEnabled());
    EXPECT_FALSE(Form->FindMenuItem("MenuLauder")->isEnabled());
    Frame()->Stop(smStop);
    Factory->Configure = nullptr;
    LoadFilms({Film("loud.avi")});
    EXPECT_TRUE(Form->VolumeEnabled());
    EXPECT_TRUE(Form->FindMenuItem("MenuLauder")->isEnabled());
    EXPECT_TRUE(Form->FindMenuItem("MenuNoLaud")->isEnabled());
}

class ShellVolume : public TShellFixture {};

TEST_F(ShellVolume, StepsUpFromSilenceAndDownFromFull) {
    Make();
    Form->SetVolume(0);
    QList<int> Up{Form->Volume()};
    while (Form->Volume() < 100 && Up.size() < 50) {
        Form->VolumeUp();
        Up << Form->Volume();
    }
    // Near full volume a step is 2 % at least, where the design's would be 1 %.
    EXPECT_EQ(Up, (QList<int>{0,  10, 19, 28, 36, 43, 49, 55, 60, 64, 68, 72, 75, 78, 81,
                              83, 85, 87, 89, 91, 93, 95, 97, 99, 100}));

    QList<int> Down{Form->Volume()};
    while (Form->Volume() > 0 && Down.size() < 50) {
        Form->VolumeDown();
        Down << Form->Volume();
    }
    EXPECT_EQ(Down, (QList<int>{100, 98, 96, 94, 92, 90, 88, 86, 84, 82, 80, 78, 75, 72,
                                69, 65, 61, 57, 52, 47, 41, 35, 28, 20, 12, 3, 0}));
}

TEST_F(ShellVolume, SingleStepsClampingAndTheFrame) {
    Make();
    struct TRow {
        int From;
        bool Up;
        int To;
    };
    const TRow Rows[] = {{95, true, 97}, {95, false, 93}, {100, false, 98},
                         {100, true, 100}, {0, false, 0}, {5, false, 0}};
    for (const TRow& R : Rows) {
        Form->SetVolume(static_cast<int16_t>(R.From));
        R.Up ? Form->VolumeUp() : Form->VolumeDown();
        EXPECT_EQ(Form->Volume(), R.To) << R.From << (R.Up ? " up" : " down");
    }
    Form->SetVolume(150);
    EXPECT_EQ(Form->Volume(), 100);
    Form->SetVolume(-3);
    EXPECT_EQ(Form->Volume(), 0);

    // The percentage reaches the graph of the film.
    LoadFilms({Film("a.avi")});
    Form->SetVolume(50);
    EXPECT_EQ(Graph()->Volume, -5000);
}

TEST_F(ShellVolume, StartsAtTheStoredVolumeAndSavesTheCurrentOne) {
    TestUtil::WriteFile(IniFile(), "[Opcje]\r\nGlosnosc=250\r\n");
    Make();
    EXPECT_EQ(Form->Volume(), 100);  // clamped
    Form->VolumeDown();
    Form.reset();
    const QString Saved = QString::fromUtf8(TestUtil::ReadFile(IniFile()));
    EXPECT_TRUE(Saved.contains(QStringLiteral("Glosnosc=98"))) << Saved.toStdString();
}

class ShellActionDispatch : public TShellFixture {};

TEST_F(ShellActionDispatch, EveryTableEntryNamesAMenuItem) {
    Make();
    for (const TRemoteAction& A : RemoteActions()) {
        if (A.Code == 0)
            continue;
        EXPECT_NE(Form->FindMenuItem(QString::fromLatin1(A.MenuItem)), nullptr) << A.MenuItem;
    }
}

TEST_F(ShellActionDispatch, CodeZeroPlaysAndPausesOthersClickOnlyEnabledItems) {
    Make();
    Form->ExecuteAction(nullptr, 0);  // nothing loaded: nothing to do, no crash
    Frame()->FileNames() = QStringList{Film("a.avi")};
    Frame()->LoadFile(0);
    Form->ExecuteAction(nullptr, 0);
    EXPECT_TRUE(Frame()->IsPlaying());
    Form->ExecuteAction(nullptr, 0);
    EXPECT_TRUE(Frame()->IsPaused());

    // "Skala 1:1 + Zoom 10%" is disabled outside full screen: the action does nothing.
    QSignalSpy Zoom(Form->FindMenuItem("MenuZoom1To1Plus"), &QAction::triggered);
    Form->ExecuteAction(nullptr, 25);
    EXPECT_EQ(Zoom.count(), 0);
    // "Skala 1:1" is enabled.
    QSignalSpy Plain(Form->FindMenuItem("MenuZoom1To1"), &QAction::triggered);
    Form->ExecuteAction(nullptr, 24);
    EXPECT_EQ(Plain.count(), 1);

    // Four runs of "Głośniej" (one remote event) from 0 give 36.
    Form->SetVolume(0);
    for (int I = 0; I < ActionTimes(20); ++I)
        Form->ExecuteAction(nullptr, 20);
    EXPECT_EQ(Form->Volume(), 36);

    // A disabled item does nothing, also through the remote control.
    Form->FindMenuItem("MenuLauder")->setEnabled(false);
    Form->ExecuteAction(nullptr, 20);
    EXPECT_EQ(Form->Volume(), 36);

    // Codes outside the table do nothing.
    for (int Code : {19, 22, 1023, 1060, 1075, 9999, -1})
        Form->ExecuteAction(nullptr, Code);
    EXPECT_TRUE(Frame()->IsPaused());
    EXPECT_EQ(Form->Volume(), 36);
}

TEST_F(ShellActionDispatch, UsesTheEnabledFlagsOfTheLastUpdate) {
    Make();
    LoadFilms({Film("a.avi")});
    const int Seeks = Graph()->CountCalls("SetPosition");
    // "Przewiń do przodu 15s" is enabled while playing.
    Form->ExecuteAction(nullptr, 61);
    EXPECT_EQ(Graph()->CountCalls("SetPosition"), Seeks + 1);
    EXPECT_EQ(Graph()->Calls.filter("SetPosition").last(),
              QStringLiteral("SetPosition 15 fast"));
}

class ShellFilmsAndSubtitles : public TShellFixture {
public:
    // Every graph made from now on fails to open File, as the engine does with a file
    // that is not there.
    void FailToOpen(const QString& File) {
        Factory->Configure = [File](TFakeMediaGraph& G) { G.FailingFiles = {File}; };
    }
};

TEST_F(ShellFilmsAndSubtitles, SubtitlesBesideEachFilmInTheFilmsOrder) {
    Make();
    const QString S1 = Subtitles("film1.txt", TwoSubtitles);
    const QString S2 = Subtitles("film2.txt", "0:00:02:Trzeci\r\n");
    const QString F1 = Film("film1.avi"), F2 = Film("film2.avi");
    LoadFilms({F2, F1});  // the dialog lists them in reverse
    EXPECT_EQ(Frame()->FileNames(), (QStringList{F1, F2}));
    EXPECT_EQ(Form->SubtitleFiles(), (QStringList{S1, S2}));
    EXPECT_EQ(Form->CaptionList()->Count(), 2);
    EXPECT_EQ(Form->LastFilmName(), F1);
    EXPECT_TRUE(Frame()->IsPlaying());

    // The first file ends: the second plays with its own subtitles.
    Graph()->PostEvent(EC_COMPLETE);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Frame()->File_Name() == F2 && Frame()->IsPlaying(); }));
    EXPECT_EQ(Graph()->RenderedFile, F2);
    EXPECT_EQ(Form->SubtitleFiles(), QStringList{S2});
    EXPECT_EQ(Form->CaptionList()->FFileName, S2);
    EXPECT_EQ(Form->CaptionList()->Count(), 1);

    // The last file ends: not loaded, the film stays known for the play button.
    Graph()->PostEvent(EC_COMPLETE);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !Frame()->IsLoaded(); }));
    EXPECT_EQ(Frame()->FileNames(), QStringList{F2});
    EXPECT_TRUE(Form->tbPlay->isEnabled());
    EXPECT_FALSE(Form->Timer->isActive());
    EXPECT_TRUE(Form->laTime->text().isEmpty());
}

TEST_F(ShellFilmsAndSubtitles, OneSubtitleFileServesTheFollowingFiles) {
    Make();
    const QString S2 = Subtitles("film2.txt", TwoSubtitles);
    const QString F1 = Film("film1.avi"), F2 = Film("film2.avi");
    const QString Dotted = Film("film.part1.avi");
    const QString DottedText = Subtitles("film.part1.txt", "0:00:01:x\r\n");
    LoadFilms({F2, F1});
    EXPECT_EQ(Form->SubtitleFiles(), QStringList{S2});
    EXPECT_EQ(Form->CaptionList()->FFileName, S2);
    Graph()->PostEvent(EC_COMPLETE);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Frame()->File_Name() == F2; }));
    EXPECT_EQ(Form->CaptionList()->FFileName, S2);

    Frame()->Stop(smStop);
    LoadFilms({Dotted});
    EXPECT_EQ(Form->SubtitleFiles(), QStringList{DottedText});
}

TEST_F(ShellFilmsAndSubtitles, SubRipBesideTheFilmWhenThereIsNoTextFile) {
    Make();
    const QString Srt = Subtitles("film.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nRaz\r\n\r\n");
    LoadFilms({Film("film.avi")});
    EXPECT_EQ(Form->SubtitleFiles(), QStringList{Srt});
    EXPECT_EQ(Form->CaptionList()->Count(), 1);
    // A ".txt" of the same name comes first, whatever the case of its extension.
    Frame()->Stop(smStop);
    const QString Txt = Subtitles("film.TXT", "0:00:01:Dwa\r\n");
    LoadFilms({Dir.filePath("film.avi")});
    EXPECT_EQ(Form->SubtitleFiles(), QStringList{Txt});
}

TEST_F(ShellFilmsAndSubtitles, DroppedFilmsOpenWithTheirSubtitlesAndDroppedSubtitlesLoad) {
    Make();
    const QString S1 = Subtitles("film1.txt", TwoSubtitles);
    const QString F1 = Film("film1.avi"), F2 = Film("film2.avi");
    Drop(Form.get(), {F1, F2});
    EXPECT_EQ(Frame()->FileNames(), (QStringList{F1, F2}));
    EXPECT_EQ(Form->SubtitleFiles(), QStringList{S1});
    EXPECT_TRUE(Frame()->IsPlaying());

    // While the film plays the film command is disabled, and so is a dropped film; a
    // dropped subtitle file loads as the subtitle command loads it.
    const QString Other = Subtitles("other.txt", "0:00:03:Inny\r\n");
    Drop(Form.get(), {Film("third.avi")});
    EXPECT_EQ(Frame()->File_Name(), F1);
    Drop(Form.get(), {Other});
    EXPECT_EQ(Form->CaptionList()->FFileName, Other);
    EXPECT_EQ(Form->SubtitleFiles(), QStringList{Other});

    // An ASS/SSA script dropped loads as its own script.
    for (const char* Name : {"napisy.ass", "stare.SSA"}) {
        const QString Script = Subtitles(Name, "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[Events]\r\n"
                                               "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                                               "Effect, Text\r\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,"
                                               "Skrypt\r\n");
        Drop(Form.get(), {Script});
        EXPECT_EQ(Form->SubtitleFiles(), QStringList{Script});
        ASSERT_EQ(Form->CaptionList()->Count(), 1) << Name;
        EXPECT_EQ(Form->CaptionList()->FSourceFormat, TSubtitleFormat::Ass);
    }
}

// Every way a film is opened reports a film that cannot be played, once, naming the file
// and the reason.
TEST_F(ShellFilmsAndSubtitles, AFilmThatCannotBePlayedIsReportedOnEveryWayIn) {
    const QString Missing = LangText(3302);
    const QString NoDecoder = LangText(3301).arg("Windows Media Video 9 decoder");
    struct TRow {
        const char* Name;
        std::function<QString(ShellFilmsAndSubtitles&)> Open; // gives the film that fails
        QString Reason;
    };
    const TRow Rows[] = {
        {"Dialog",
         [](auto& T) {
             T.FailToOpen(T.Dir.filePath("gone.avi"));
             T.LoadFilms({T.Dir.filePath("gone.avi")});
             return T.Dir.filePath("gone.avi");
         },
         Missing},
        {"CommandLine",
         [](auto& T) {
             T.FailToOpen(T.Dir.filePath("gone.avi"));
             T.Form->OpenCommandLine({T.Dir.filePath("gone.avi")});
             return T.Dir.filePath("gone.avi");
         },
         Missing},
        {"Drop",
         [](auto& T) {
             const QString F = T.Film("film.wmv");
             T.Factory->Configure = [](TFakeMediaGraph& G) {
                 G.RenderResult = VFW_S_PARTIAL_RENDER;
                 G.RenderError = {TGraphEvent::MissingPlugin, "Windows Media Video 9 decoder", {}};
             };
             Drop(T.Form.get(), {F});
             return F;
         },
         NoDecoder},
        {"Bookmark",
         [](auto& T) {
             const QString F = T.Film("kept.avi");
             T.LoadFilms({F});
             T.Form->StoreBookmark(0);
             T.Form->CloseFilm();
             QFile::remove(F);
             T.FailToOpen(F);
             T.Form->OpenBookmark(0);
             return F;
         },
         Missing},
        {"NextFileOfAFilm",
         [](auto& T) {
             const QString F1 = T.Film("cd1.avi"), F2 = T.Film("cd2.avi");
             T.FailToOpen(F2);
             T.LoadFilms({F2, F1}); // the dialog's order is reversed: cd1 plays first
             T.Frame()->Play();
             T.Factory->Last()->PostEvent(TGraphEvent{TGraphEvent::EndOfStream, {}, {}});
             TestUtil::WaitFor([&] { return !T.Dialogs.Messages.isEmpty(); }, 2000);
             return F2;
         },
         LangText(3306)},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        Factory->Configure = nullptr;
        Make();
        Dialogs.Messages.clear();
        const QString File = Row.Open(*this);
        EXPECT_FALSE(Frame()->IsLoaded());
        ASSERT_EQ(Dialogs.Messages.size(), 1);
        EXPECT_EQ(Dialogs.Messages[0].Caption, LangText(151));
        EXPECT_EQ(Dialogs.Messages[0].Icon, TDialogIcon::Error);
        EXPECT_EQ(Dialogs.Messages[0].Text,
                  LangText(3300).arg(QDir::toNativeSeparators(File), Row.Reason));
    }
}

TEST_F(ShellFilmsAndSubtitles, AnErrorWhilePlayingEndsTheFilmWithTheEnginesWords) {
    Make();
    const QString F = Film("broken.y4m");
    LoadFilms({F});
    ASSERT_TRUE(Frame()->IsPlaying());
    Factory->Last()->PostEvent(
        TGraphEvent{TGraphEvent::Error, "Failed to parse YUV4MPEG frame", "gsty4mdec.c(655)"});
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !Frame()->IsLoaded(); }, 2000));
    ASSERT_EQ(Dialogs.Messages.size(), 1);
    EXPECT_EQ(Dialogs.Messages[0].Text,
              LangText(3303).arg(QDir::toNativeSeparators(F), "Failed to parse YUV4MPEG frame"));
    // A warning is no reason to stop.
    LoadFilms({F});
    Factory->Last()->PostEvent(TGraphEvent{TGraphEvent::Warning, "late picture", {}});
    QTest::qWait(50);
    EXPECT_TRUE(Frame()->IsPlaying());
    EXPECT_EQ(Dialogs.Messages.size(), 1);
}

TEST_F(ShellFilmsAndSubtitles, ASubtitleFileWithoutSubtitlesSaysSo) {
    Make();
    LoadFilms({Film("film.avi")});
    const QString Empty = Subtitles("empty.srt", "no subtitles in here\r\n\r\n");
    Form->OpenSubtitleFiles({Empty});
    ASSERT_EQ(Dialogs.Messages.size(), 1);
    EXPECT_EQ(Dialogs.Messages[0].Text, LangText(3304).arg(QDir::toNativeSeparators(Empty)));
    // One that has subtitles says nothing.
    Form->OpenSubtitleFiles({Subtitles("one.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n")});
    EXPECT_EQ(Dialogs.Messages.size(), 1);
}

TEST_F(ShellFilmsAndSubtitles, DroppedSubtitlesWithoutAFilmChangeNothing) {
    Make();
    QMimeData Data;
    Data.setText("not a file");
    QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form.get(), &Enter);
    EXPECT_FALSE(Enter.isAccepted());
    Drop(Form.get(), {Subtitles("alone.txt", "0:00:01:x\r\n")});
    EXPECT_TRUE(Form->SubtitleFiles().isEmpty());
    EXPECT_FALSE(Frame()->IsLoaded());
}

TEST_F(ShellFilmsAndSubtitles, AutoPlayOffLeavesTheFilmPausedAndACancelledDialogChangesNothing) {
    Make();
    Form->Settings()->FAutoPlay = false;
    LoadFilms({Film("a.avi")});
    EXPECT_TRUE(Frame()->IsPaused());
    const int Renders = Graph()->CountCalls("Open");
    Form->bbLoadFilmClick();  // the dialog is cancelled (no scripted answer)
    EXPECT_EQ(Graph()->CountCalls("Open"), Renders);
    EXPECT_TRUE(Frame()->IsPaused());
}

TEST_F(ShellFilmsAndSubtitles, SubtitleDialogPausesTheFilmAndTakesTheFilesInReverse) {
    Make();
    LoadFilms({Film("a.avi")});
    const QString A = Subtitles("A.txt", TwoSubtitles);
    const QString B = Subtitles("B.txt", "0:00:05:B\r\n");
    bool PausedDuringDialog = false;
    // A dialog that looks at the frame while it is open.
    struct TWatch final : IUserDialogs {
        TWatch() { SetUserDialogs(this); }
        ~TWatch() override { SetUserDialogs(nullptr); }
        std::function<void()> OnAsk;
        std::deque<QStringList> Files;
        QStringList Filters;
        QMessageBox::StandardButton MessageBox(QWidget*, const QString&, const QString&,
                                               QMessageBox::StandardButtons, TDialogIcon) override {
            return QMessageBox::Ok;
        }
        QStringList OpenFileNames(QWidget*, const QString&, const QString&, const QString& Filter,
                                  bool, QString*) override {
            Filters << Filter;
            if (OnAsk)
                OnAsk();
            if (Files.empty())
                return {};
            QStringList L = Files.front();
            Files.pop_front();
            return L;
        }
        QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
            return {};
        }
    } Watch;
    Watch.OnAsk = [&] { PausedDuringDialog = Frame()->IsPaused(); };
    Watch.Files.push_back({A, B});
    Form->bbLoadTextClick();
    EXPECT_TRUE(PausedDuringDialog);
    EXPECT_TRUE(Frame()->IsPlaying());
    EXPECT_EQ(Form->SubtitleFiles(), (QStringList{B, A}));
    EXPECT_EQ(Form->CaptionList()->FFileName, B);
    ASSERT_EQ(Watch.Filters.size(), 1);
    EXPECT_EQ(Watch.Filters[0].toStdString(),
              "Pliki tekstowe (*.TXT *.SRT *.VTT *.ASS *.SSA *.SUB *.MPL *.LRC *.DKS *.PL);;Wszystkie pliki (*)");
    {
        // As Qt's dialog reads the rows: subtitle files whatever their case, and every
        // file, also one without an extension.
        QTemporaryDir Folder;
        for (const char* Name : {"a.txt", "B.SRT", "c.Sub", "d.mpl", "e.avi", "README"})
            TestUtil::WriteFile(Folder.filePath(QString::fromLatin1(Name)), "x");
        const QStringList Rows = FilterRows(Watch.Filters[0]);
        ASSERT_EQ(Rows.size(), 2);
        EXPECT_EQ(FileDialogShows(Rows[0], Folder.path()),
                  (QStringList{"B.SRT", "a.txt", "c.Sub", "d.mpl"}));
        EXPECT_EQ(FileDialogShows(Rows[1], Folder.path()),
                  (QStringList{"B.SRT", "README", "a.txt", "c.Sub", "d.mpl", "e.avi"}));
    }
    EXPECT_EQ(Form->Settings()->GetSubtitlePath(), Dir.path() + QLatin1Char('/'));

    // Cancelled: the film plays on with the subtitles it had.
    Form->bbLoadTextClick();
    EXPECT_TRUE(Frame()->IsPlaying());
    EXPECT_EQ(Form->CaptionList()->FFileName, B);
}

TEST_F(ShellFilmsAndSubtitles, UnreadableSubtitleFileShowsItsErrorAndKeepsTheList) {
    Make();
    const QString Good = Subtitles("a.txt", TwoSubtitles);
    LoadFilms({Film("a.avi")});
    TFilmCaptionList* Before = Form->CaptionList();
    ASSERT_EQ(Before->Count(), 2);
    const QString PathBefore = Form->Settings()->GetSubtitlePath();
    // A name that exists but cannot be read as a file (also not by root).
    const QString Locked = Dir.filePath("locked.txt");
    ASSERT_TRUE(QDir().mkdir(Locked));
    Dialogs.Files.push_back({Locked});
    Form->bbLoadTextClick();
    EXPECT_EQ(Form->CaptionList(), Before);
    EXPECT_EQ(Form->CaptionList()->Count(), 2);
    ASSERT_EQ(Dialogs.Messages.size(), 1);
    EXPECT_EQ(Dialogs.Messages[0].Icon, TDialogIcon::Error);
    // Said in the interface's language, naming the file, the reason included.
    EXPECT_EQ(Dialogs.Messages[0].Text, LangFormat(4018, QDir::toNativeSeparators(Locked), LangText(4032)));
    EXPECT_TRUE(Form->FindMenuItem("MenuCzyscTekst")->isEnabled());
    EXPECT_EQ(Form->SubtitleFiles(), QStringList{Good});
    EXPECT_EQ(Form->Settings()->GetSubtitlePath(), PathBefore);
}

TEST_F(ShellFilmsAndSubtitles, ClearKeepsTheFileListAndCloseFilmReleasesTheGraph) {
    Make();
    const QString S = Subtitles("a.txt", TwoSubtitles);
    LoadFilms({Film("a.avi")});
    Form->FindMenuItem("MenuCzyscTekst")->trigger();
    EXPECT_EQ(Form->CaptionList()->Count(), 0);
    EXPECT_EQ(Form->SubtitleFiles(), QStringList{S});
    EXPECT_FALSE(Form->FindMenuItem("MenuCzyscTekst")->isEnabled());

    Form->CloseFilm();
    EXPECT_FALSE(Frame()->IsLoaded());
    EXPECT_EQ(Graph(), nullptr);  // nothing holds the graph any more
}

class ShellBookmarks : public TShellFixture {};

TEST_F(ShellBookmarks, StoreAndOpenWithCaptions) {
    Make();
    EXPECT_EQ(Form->FindMenuItem("SubMenuLadujUstawienie4")->text(), QStringLiteral(" &3 Bez nazwy"));
    const QString F = Film("film.avi");
    const QString S = Subtitles("film.txt", TwoSubtitles);
    LoadFilms({F});
    Graph()->Position = 4.5;
    Form->StoreBookmark(2);
    EXPECT_TRUE(Form->FindMenuItem("SubMenuLadujUstawienie3")->text().startsWith(QStringLiteral(" &2 - ")))
        << Form->FindMenuItem("SubMenuLadujUstawienie3")->text().toStdString();
    EXPECT_TRUE(Form->FindMenuItem("SubMenuUstawienie3")->text().startsWith(QStringLiteral(" &2 - ")));
    EXPECT_TRUE(Form->FindMenuItem("SubMenuLadujUstawienie3")->isEnabled());

    Form->CloseFilm();
    Form->FindMenuItem("MenuCzyscTekst")->trigger();
    Form->FindMenuItem("SubMenuLadujUstawienie3")->trigger();
    EXPECT_EQ(Frame()->File_Name(), F);
    EXPECT_EQ(Form->CaptionList()->FFileName, S);
    EXPECT_EQ(Graph()->Calls.filter("SetPosition").last(),
              QStringLiteral("SetPosition 4.5 precise"));
    EXPECT_TRUE(Frame()->IsPlaying());
    EXPECT_EQ(Form->LastFilmName(), F);
}

TEST_F(ShellBookmarks, CommandLineBookmarkOpensOnceTheWindowHasBeenShown) {
    // The command line of this test process names no film: nothing opens, the window idles.
    Make();
    QSignalSpy FirstRun(Form->TimerFirstRun, &QTimer::timeout);
    Form->resize(600, 420);
    Form->show();
    // The window comes first: nothing is opened before it has been drawn.
    EXPECT_EQ(FirstRun.count(), 0);
    EXPECT_TRUE(Form->TimerFirstRun->isActive());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    // Then at once, not after a third of a second.
    EXPECT_TRUE(TestUtil::WaitFor([&] { return FirstRun.count() == 1; }, 150));
    EXPECT_FALSE(Form->TimerFirstRun->isActive());
    EXPECT_FALSE(Frame()->IsLoaded());
    EXPECT_EQ(Form->laState->text(), QStringLiteral("Status: nie załadowany"));
    // Showing again does not start it again.
    Form->hide();
    Form->show();
    EXPECT_FALSE(Form->TimerFirstRun->isActive());
}

class ShellStatusLabels : public TShellFixture {};

TEST_F(ShellStatusLabels, TimeStateAndVideoInfo) {
    Make();
    EXPECT_TRUE(Form->laVideoInfo->text().isEmpty());
    Factory->Configure = [](TFakeMediaGraph& G) {
        G.Width = 720;
        G.Height = 576;
        G.Duration = 5400;
    };
    LoadFilms({Film("a.avi")});
    Graph()->Position = 3725.4;
    Form->RefreshStatus();
    EXPECT_EQ(Form->laTime->text(), QStringLiteral("1:02:05 / 1:30:00"));
    EXPECT_EQ(Form->laState->text(), QStringLiteral("Status: odtwarzanie"));
    EXPECT_EQ(Form->laVideoInfo->text(), QStringLiteral("720 x 576, 25 klatek/sek"));
    EXPECT_EQ(Form->msFilmPos->MaxPos(), 540000);
    EXPECT_EQ(Form->msFilmPos->Position(), 372540);
    // Moving the slider by program did not seek.
    EXPECT_EQ(Graph()->CountCalls("SetPosition"), 0);

    // Frame rates that are not whole show three decimals; unknown ones show -1.
    Graph()->Frames = 2997;  // 29.97 frames per second over 100 s
    Graph()->MediaTime = 1000000000;
    Form->UpdateFilmInfo(true);
    EXPECT_EQ(Form->laVideoInfo->text(), QStringLiteral("720 x 576, %1 klatek/sek")
                                              .arg(QLocale::system().toString(29.97, 'f', 3)));
    Graph()->FrameFormat = false;
    Form->UpdateFilmInfo(true);
    EXPECT_EQ(Form->laVideoInfo->text(), QStringLiteral("720 x 576, -1 klatek/sek"));
}

// A line longer than a narrow window has room for is cut short with "…" (whole in its
// tool tip) and leaves the time beside it whole and clear of it.
TEST_F(ShellStatusLabels, ALongLineGivesWayToTheTime) {
    Make();
    Form->Settings()->FFitWindowToFilm = false;
    ShowForm(Form->minimumWidth(), 420);
    LoadFilms({Film("a.avi")});
    Graph()->Position = 3725;
    Form->RefreshStatus();
    const QString Long = Form->laVideoInfo->text() +
                         QStringLiteral(", pol: Lektor z bardzo długim tytułem ścieżki, pol (SubRip)");
    Form->laVideoInfo->setText(Long);
    QApplication::processEvents();
    auto* Info = static_cast<TStatusLabel*>(Form->laVideoInfo);
    EXPECT_TRUE(Info->ShownText().endsWith(QChar(0x2026))) << Info->ShownText().toStdString();
    EXPECT_EQ(Info->toolTip(), Long);
    EXPECT_LT(Info->geometry().right(), Form->laTime->geometry().left());
    EXPECT_GE(Form->laTime->width(), Form->laTime->sizeHint().width());
    // Room again: the whole line, no tip.
    Form->resize(1200, 420);
    QApplication::processEvents();
    EXPECT_EQ(Info->ShownText(), Long);
    EXPECT_TRUE(Info->toolTip().isEmpty());
}

TEST_F(ShellStatusLabels, TimerFollowsThePlayingFilmAndThePausedOneCostsNoRedraw) {
    TestUtil::WriteFile(IniFile(), "[Opcje]\r\nCzulosc napisow=5\r\n");
    Make();
    EXPECT_EQ(Form->Timer->interval(), 22);
    LoadFilms({Film("a.avi")});
    Graph()->Position = 2.0;
    Form->TimerTimer();
    EXPECT_EQ(Form->msFilmPos->Position(), 200);
    EXPECT_EQ(Form->laTime->text(), QStringLiteral("00:02 / 00:10"));
    Frame()->Pause();
    Form->laTime->setText(QStringLiteral("marker"));
    Form->TimerTimer();  // the position did not move
    EXPECT_EQ(Form->laTime->text(), QStringLiteral("marker"));
}

// Paused or stopped, nothing ticks: the status timer and the subtitle thread stop once
// nothing moves, a seek while paused is still followed, and playing starts them again.
TEST_F(ShellStatusLabels, NoTimerRunsWhilePausedOrStopped) {
    TestUtil::WriteFile(IniFile(), "[Opcje]\r\nCzulosc napisow=5\r\n");
    Make();
    ShowForm();
    Factory->Configure = [](TFakeMediaGraph& G) { G.Duration = 100; };
    Subtitles("a.txt", TwoSubtitles);
    LoadFilms({Film("a.avi")});
    ASSERT_NE(Form->SubtitleThread(), nullptr);
    auto Ticking = [&] {
        QStringList Active;
        for (QTimer* T : Form->findChildren<QTimer*>())
            if (T->isActive())
                Active << (T == Form->Timer ? QStringLiteral("status timer") : T->objectName());
        if (!Form->SubtitleThread()->Suspended())
            Active << QStringLiteral("subtitle thread");
        return Active;
    };
    auto Still = [&] { return TestUtil::WaitFor([&] { return Ticking().isEmpty(); }, 3000); };
    QTest::qWait(100);
    EXPECT_TRUE(Form->Timer->isActive());
    EXPECT_FALSE(Form->SubtitleThread()->Suspended());
    for (const char* Command : {"MenuPause", "MenuStop"}) {
        Form->FindMenuItem("MenuPlay")->trigger();
        QTest::qWait(100);
        EXPECT_TRUE(Form->Timer->isActive()) << Command;
        Form->FindMenuItem(Command)->trigger();
        EXPECT_TRUE(Still()) << Command << ": " << Ticking().join(", ").toStdString();
    }
    // A seek while paused: the status line follows, then all is still again.
    Form->FindMenuItem("MenuPlay")->trigger();
    Form->FindMenuItem("MenuPause")->trigger();
    ASSERT_TRUE(Still());
    Form->FindMenuItem("MenuPrzewindoprzodu")->trigger();
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Form->msFilmPos->Position() == int(Graph()->Position * 100); }));
    EXPECT_TRUE(Still()) << Ticking().join(", ").toStdString();
}

TEST_F(ShellStatusLabels, DraggingTheSliderSeeksFastAndWaitsOnceOnRelease) {
    Make();
    LoadFilms({Film("a.avi")});
    Graph()->Calls.clear();
    Form->msFilmPos->SetPosition(300);
    Form->msFilmPos->SetPosition(450);
    EXPECT_EQ(Graph()->Calls.filter("SetPosition"),
              (QStringList{"SetPosition 3 fast", "SetPosition 4.5 fast"}));
    const int Polls = Graph()->CountCalls("GetState");
    Form->msFilmPosMoveSliderEnd(nullptr);
    EXPECT_EQ(Graph()->CountCalls("GetState"), Polls + 1);
}

// A volume change is seen: the status line names the new volume for two seconds, then
// shows the state again; the volume restored at start-up shows nothing.
TEST_F(ShellStatusLabels, VolumeChangesShowANoteForTwoSeconds) {
    Make();
    ShowForm();
    EXPECT_EQ(Form->laState->text(), QStringLiteral("Status: nie załadowany"));
    LoadFilms({Film("a.avi")});
    const struct {
        QAction* Command;
        const char* Note;
    } Steps[] = {{Form->FindMenuItem("MenuNoLaud"), "Głośność: 98%"},
                 {Form->FindMenuItem("MenuNoLaud"), "Głośność: 96%"},
                 {Form->FindMenuItem("MenuLauder"), "Głośność: 98%"}};
    for (const auto& Step : Steps) {
        Step.Command->trigger();
        EXPECT_EQ(Form->laState->text(), QString::fromUtf8(Step.Note));
        Form->RefreshStatus(); // the status timer does not wipe it out
        EXPECT_EQ(Form->laState->text(), QString::fromUtf8(Step.Note));
    }
    QElapsedTimer Shown;
    Shown.start();
    EXPECT_TRUE(TestUtil::WaitFor(
        [&] { return Form->laState->text() == QStringLiteral("Status: odtwarzanie"); }, 4000));
    EXPECT_GE(Shown.elapsed(), 1500);
}

// In full screen the status line is hidden: the note stands over the picture instead.
TEST_F(ShellStatusLabels, VolumeNoteShowsOverThePictureInFullScreen) {
    Make();
    ShowForm();
    LoadFilms({Film("a.avi")});
    auto* Note = Form->findChild<QLabel*>(QStringLiteral("laVolumeNote"));
    ASSERT_NE(Note, nullptr);
    Form->FindMenuItem("MenuNoLaud")->trigger();
    EXPECT_FALSE(Note->isVisible()); // the status line shows it in the window
    Form->SetFullScreen(true);
    QApplication::processEvents();
    Form->FindMenuItem("MenuNoLaud")->trigger();
    EXPECT_TRUE(Note->isVisible());
    EXPECT_EQ(Note->text(), QStringLiteral("Głośność: 96%"));
    EXPECT_TRUE(TestUtil::WaitFor([&] { return !Note->isVisible(); }, 4000));
    Form->SetFullScreen(false);
}

TEST_F(ShellStatusLabels, RegionThreadIndicator) {
    Make();
    Form->OnRegionThreadActivity(nullptr, true);
    EXPECT_FALSE(Form->ShapeTextsThread->isVisibleTo(Form.get()));  // the list is empty
    Subtitles("a.txt", TwoSubtitles);
    LoadFilms({Film("a.avi")});
    // The thread's own walk over the two subtitles ends first; the rest is told by hand.
    EXPECT_TRUE(TestUtil::WaitFor(
        [&] {
            auto* Thread = Form->CaptionList()->FRegionThread;
            return !Thread || Thread->Suspended();
        },
        5000));
    QTest::qWait(450);
    Form->OnRegionThreadActivity(nullptr, true);
    EXPECT_TRUE(Form->ShapeTextsThread->isVisibleTo(Form.get()));
    // A walk that only re-makes regions from kept bitmaps is no work to show ...
    const uint32_t Drawn = Form->CaptionList()->FRenderings.load();
    Form->ShowRegionThreadWork();
    if (Form->CaptionList()->FRenderings.load() == Drawn)
        EXPECT_EQ(Form->ShapeTextsThread->BrushColor(), QColor(0, 255, 0));
    // ... a bitmap drawn is, for a moment after it too.
    ++Form->CaptionList()->FRenderings;
    Form->ShowRegionThreadWork();
    EXPECT_EQ(Form->ShapeTextsThread->BrushColor(), QColor(255, 0, 0));
    QTest::qWait(450);
    Form->ShowRegionThreadWork();
    EXPECT_EQ(Form->ShapeTextsThread->BrushColor(), QColor(0, 255, 0));
    ++Form->CaptionList()->FRenderings;
    Form->ShowRegionThreadWork();
    Form->OnRegionThreadActivity(nullptr, false);
    EXPECT_EQ(Form->ShapeTextsThread->BrushColor(), QColor(0, 255, 0));
}

// The overlay as the user sees it: the subtitle due at the film position, also while
// the film is paused, and nothing once the film has ended or is closed.
class ShellSubtitleOverlay : public TShellFixture {
public:
    bool Shows(int Index) const {
        TSubtitleForm* Overlay = Form->SubtitleForm();
        TFilmCaptionData* E = Form->CaptionList() ? Form->CaptionList()->Items(Index) : nullptr;
        return E && Overlay->FCaption == E && !Overlay->WindowRegion().isEmpty() &&
               Overlay->height() == E->BitmapHeight();
    }
    bool Blank() const {
        return Form->SubtitleForm()->FCaption == nullptr && Form->SubtitleForm()->WindowRegion().isEmpty();
    }
};

// A line wider than the picture is broken at word boundaries to fit it, in the window as
// it opens, and drawn again to the new width when the window grows.
TEST_F(ShellSubtitleOverlay, ALongLineIsBrokenToFitThePicture) {
    Factory->Configure = [](TFakeMediaGraph& G) { G.Duration = 600; };
    Make();
    Form->show(); // at its own size
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    LoadFilms({Film("a.avi")});
    Frame()->Pause();
    Graph()->Position = 1.0;
    Dialogs.Files.push_back({Subtitles(
        "long.txt", "0:00:00:Kodowanie CP1250: ZAŻÓŁĆ GĘŚLĄ JAŹŃ, zażółć gęślą jaźń i jeszcze raz\r\n")});
    Form->bbLoadTextClick();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Shows(0); }, 3000));
    const auto InsidePicture = [&] {
        const QRect Overlay = Form->SubtitleForm()->geometry();
        const QRect Picture = Frame()->geometry().intersected(Form->rect());
        return Overlay.left() >= Picture.left() && Overlay.right() <= Picture.right() &&
               Overlay.top() >= Picture.top() && Overlay.bottom() <= Picture.bottom();
    };
    // The window takes the film's shape as it opens; the overlay follows once the window
    // system has carried that out.
    EXPECT_TRUE(TestUtil::WaitFor([&] {
        Form->TimerTimer();
        return Shows(0) && InsidePicture();
    }, 3000)) << Form->SubtitleForm()->geometry().left() << " "
                                 << Form->SubtitleForm()->geometry().right() << " "
                                 << Form->SubtitleForm()->geometry().top() << " "
                                 << Form->SubtitleForm()->geometry().bottom() << " in "
                                 << Frame()->geometry().bottom() << " h " << Form->CaptionList()->CaptionHeight();
    const int Narrow = Form->SubtitleForm()->height();
    EXPECT_GE(Narrow, 2 * Form->Settings()->FSubtitleFontSize); // two lines at least

    Form->resize(1250, Form->height());
    EXPECT_TRUE(TestUtil::WaitFor([&] {
        Form->TimerTimer();
        return Shows(0) && Form->SubtitleForm()->height() < Narrow;
    }, 3000));
    EXPECT_TRUE(InsidePicture());
}

TEST_F(ShellSubtitleOverlay, DueSubtitleShowsWhilePausedAfterALoadAndAfterABookmark) {
    Factory->Configure = [](TFakeMediaGraph& G) { G.Duration = 600; };
    Make();
    ShowForm();
    LoadFilms({Film("a.avi")});
    Frame()->Pause();
    Graph()->Position = 2.0;
    // The subtitle command on the paused film: the subtitle already due appears.
    Dialogs.Files.push_back({Subtitles("drugi.txt", "{0}{1500}Drugi plik\r\n")});
    Form->bbLoadTextClick();
    ASSERT_EQ(Form->CaptionList()->Count(), 1);
    EXPECT_TRUE(Frame()->IsPaused());
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Shows(0); }, 3000));

    // A larger font (Shift+Up) draws the subtitle on screen again at once, and the
    // overlay is placed for its new height.
    const int Before = Form->SubtitleForm()->height();
    for (int I = 0; I < 8; ++I)
        Form->Wikszaczcionka1Click();
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Shows(0) && Form->SubtitleForm()->height() > Before; }, 3000));
    EXPECT_GE(Form->CaptionList()->CaptionHeight(), Form->SubtitleForm()->height());

    // A bookmark whose position lies inside a subtitle far from the start, which the
    // region thread never prepared.
    QByteArray Many;
    for (int I = 0; I < 40; ++I)
        Many += "0:" + QByteArray::number(I / 6).rightJustified(2, '0') + ':' +
                QByteArray::number(I % 6 * 10).rightJustified(2, '0') + ":Napis " + QByteArray::number(I) + "\r\n";
    Dialogs.Files.push_back({Subtitles("wiele.txt", Many)});
    Form->bbLoadTextClick();
    ASSERT_EQ(Form->CaptionList()->Count(), 40);
    Graph()->Position = 301.0;
    Form->StoreBookmark(1);
    Form->CloseFilm();
    Form->FindMenuItem("SubMenuLadujUstawienie2")->trigger();
    ASSERT_EQ(Form->CaptionList()->Count(), 40);
    ASSERT_DOUBLE_EQ(Graph()->Position, 301.0);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Shows(30); }, 3000));
}

TEST_F(ShellSubtitleOverlay, OverlayAndStatusClearWhenTheFilmEndsOrIsClosed) {
    Factory->Configure = [](TFakeMediaGraph& G) {
        G.Width = 720;
        G.Height = 576;
    };
    Make();
    ShowForm();
    Subtitles("a.txt", TwoSubtitles);
    LoadFilms({Film("a.avi")});
    Graph()->Position = 1.5;
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Shows(0); }, 3000));

    // The end of the last file: blank at once, and the thread shows nothing later.
    Graph()->PostEvent(EC_COMPLETE);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !Frame()->IsLoaded(); }));
    EXPECT_TRUE(Blank());
    QTest::qWait(350); // three periods of the thread
    EXPECT_TRUE(Blank());
    EXPECT_TRUE(Form->laVideoInfo->text().isEmpty());

    // Play from the menu (F2) opens the film again, with its video information, and the
    // subtitles come back.
    Form->UpdateMenuItems();
    ASSERT_TRUE(Form->FindMenuItem("MenuPlay")->isEnabled());
    Form->FindMenuItem("MenuPlay")->trigger();
    ASSERT_TRUE(Frame()->IsPlaying());
    EXPECT_EQ(Form->laVideoInfo->text(), QStringLiteral("720 x 576, 25 klatek/sek"));
    Graph()->Position = 1.5;
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Shows(0); }, 3000));

    // Closing the film (before an AVI repair): blank, and the labels say "not loaded".
    Form->RefreshStatus();
    ASSERT_FALSE(Form->laTime->text().isEmpty());
    Form->CloseFilm();
    EXPECT_TRUE(Blank());
    QTest::qWait(350);
    EXPECT_TRUE(Blank());
    EXPECT_TRUE(Form->laVideoInfo->text().isEmpty());
    EXPECT_TRUE(Form->laTime->text().isEmpty());
    EXPECT_EQ(Form->laState->text(), QStringLiteral("Status: nie załadowany"));
}

class ShellSubtitleCommands : public TShellFixture {};

TEST_F(ShellSubtitleCommands, FontSizeLimitsInBothModes) {
    Make();
    Subtitles("a.txt", TwoSubtitles);
    LoadFilms({Film("a.avi")});
    // Overlay mode: 16..40, stored in the settings at once.
    for (int I = 0; I < 30; ++I)
        Form->Mniejszaczcionka1Click();
    EXPECT_EQ(Form->FontData().Size, 16);
    for (int I = 0; I < 40; ++I)
        Form->Wikszaczcionka1Click();
    EXPECT_EQ(Form->FontData().Size, 40);
    EXPECT_EQ(Form->Settings()->FSubtitleFontSize, 40);
    EXPECT_EQ(Form->CaptionList()->FFont.Size, 40);

    // Frame-label mode: the label's size, 8..40.
    Form->Settings()->FTransparentSubtitles = false;
    for (int I = 0; I < 40; ++I)
        Form->Mniejszaczcionka1Click();
    EXPECT_EQ(Frame()->TextFontHeight(), 8);
    for (int I = 0; I < 40; ++I)
        Form->Wikszaczcionka1Click();
    EXPECT_EQ(Frame()->TextFontHeight(), 40);
}

TEST_F(ShellSubtitleCommands, VerticalPositionAndTimeCorrection) {
    Make();
    Subtitles("a.txt", TwoSubtitles);
    LoadFilms({Film("a.avi")});
    Form->Settings()->SetSubtitleVerticalPos(1);
    Form->FindMenuItem("MenuSubtitleYPosUp")->trigger();
    EXPECT_EQ(Form->Settings()->FSubtitleVerticalPos, 0);
    Form->FindMenuItem("MenuSubtitleYPosUp")->trigger();
    EXPECT_EQ(Form->Settings()->FSubtitleVerticalPos, 0);
    Form->FindMenuItem("MenuSubtitleYPosDown")->trigger();
    EXPECT_EQ(Form->Settings()->FSubtitleVerticalPos, 3);

    Form->FindMenuItem("MenuSubtitleTimePlus")->trigger();
    EXPECT_DOUBLE_EQ(Form->CaptionList()->Items(0)->FStartTime, 2.0);
    Form->FindMenuItem("MenuSubtitleTimeMinus")->trigger();
    Form->FindMenuItem("MenuSubtitleTimeMinus")->trigger();
    EXPECT_DOUBLE_EQ(Form->CaptionList()->Items(0)->FStartTime, 0.0);
}

TEST_F(ShellSubtitleCommands, FrameLabelModeShowsTheDueSubtitle) {
    TestUtil::WriteFile(IniFile(), "[Opcje]\r\nPrzezroczyste napisy=0\r\n");
    Make();
    Subtitles("a.txt", TwoSubtitles);
    LoadFilms({Film("a.avi")});
    EXPECT_TRUE(Frame()->TextVisible());
    Graph()->Position = 1.5;
    Form->TimerTimer();
    EXPECT_EQ(Frame()->Text(), QStringLiteral("Pierwszy\nnapis"));
}

// A subtitle that breaks into more lines than the list's own most gets them all shown:
// the band grows to hold them.
TEST_F(ShellSubtitleCommands, FrameLabelHoldsEveryLineOfALongSubtitle) {
    TestUtil::WriteFile(IniFile(), "[Opcje]\r\nPrzezroczyste napisy=0\r\n");
    Make();
    Subtitles("a.txt", "{25}{75}To jest bardzo długi napis, który w wąskim oknie odtwarzacza nie zmieści się "
                       "w jednej ani w dwóch liniach etykiety pod obrazem\r\n");
    ShowForm(420, 400);
    LoadFilms({Film("a.avi")});
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame()->TextLinesCount(), 1);
    Graph()->Position = 1.5;
    Form->TimerTimer();
    QLabel* Label = Frame()->laText();
    const int Needed = QFontMetrics(Label->font())
                           .boundingRect(QRect(0, 0, Label->contentsRect().width(), 1 << 20),
                                         Qt::AlignHCenter | Qt::TextWordWrap, Frame()->Text())
                           .height();
    ASSERT_FALSE(Frame()->Text().isEmpty());
    EXPECT_GT(Needed, 2 * QFontMetrics(Label->font()).height()) << Frame()->TextLinesShown();
    EXPECT_GE(Label->height(), Needed);
    EXPECT_GE(Frame()->TextLinesCount(), 3) << "shown " << Frame()->TextLinesShown() << " label w " << Label->contentsRect().width() << " visible " << Label->isVisible();
}

// MicroDVD and SubRip styling is drawn in the label, never shown as characters.
TEST_F(ShellSubtitleCommands, FrameLabelDrawsStylesWithoutTheirCodes) {
    TestUtil::WriteFile(IniFile(), "[Opcje]\r\nPrzezroczyste napisy=0\r\n");
    Make();
    Subtitles("a.txt", "{25}{75}/Kursywa|{y:b}gruby\r\n{100}{150}zwykły < tekst\r\n{175}{200}{P:1}kod\r\n");
    LoadFilms({Film("a.avi")});
    Graph()->Position = 1.5;
    Form->TimerTimer();
    QLabel* Label = Frame()->laText();
    EXPECT_EQ(Label->textFormat(), Qt::RichText);
    EXPECT_EQ(Label->text(), QStringLiteral("<i>Kursywa</i><br><b>gruby</b>"));
    // Drawn in italics and bold: other pixels than the same words plain.
    const QImage Styled = Label->grab().toImage();
    Frame()->SetText(QStringLiteral("Kursywa\ngruby"));
    EXPECT_NE(Label->grab().toImage(), Styled);
    Frame()->SetText(QString());
    Graph()->Position = 4.5;
    Form->TimerTimer();
    EXPECT_EQ(Label->textFormat(), Qt::PlainText);
    EXPECT_EQ(Label->text(), QStringLiteral("zwykły < tekst"));
    Graph()->Position = 7.5;
    Form->TimerTimer();
    EXPECT_EQ(Label->text(), QStringLiteral("kod"));
}

// The escapes of ASS text in the label as libass draws them in the overlay: "\N" a line
// break, "\h" a space that never breaks, "\n" a space, or a break in a script whose
// WrapStyle is 2.
TEST_F(ShellSubtitleCommands, FrameLabelReadsTheEscapesOfAssText) {
    TestUtil::WriteFile(IniFile(), "[Opcje]\r\nPrzezroczyste napisy=0\r\n");
    Make();
    const struct {
        const char* Film;
        const char* WrapStyle;
        const char* Shown;
    } Cases[] = {{"a.avi", "0", "Raz\ndwa\u00A0trzy cztery"}, {"b.avi", "2", "Raz\ndwa\u00A0trzy\ncztery"}};
    for (const auto& C : Cases) {
        Subtitles(QString::fromLatin1(C.Film).replace(QStringLiteral(".avi"), QStringLiteral(".txt")),
                  QByteArray("[Script Info]\r\nWrapStyle: ") + C.WrapStyle +
                      "\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                      "Effect, Text\r\nDialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\\an8}Raz\\Ndwa\\htrzy\\ncztery\r\n");
        LoadFilms({Film(C.Film)});
        Graph()->Position = 1.5;
        Form->TimerTimer();
        EXPECT_EQ(Frame()->laText()->text(), QString::fromUtf8(C.Shown).replace(u'\n', QStringLiteral("<br>")))
            << C.WrapStyle;
    }
}

// Colour runs of SubRip are shown in their colours, and the label is measured by the
// words it shows, not by the tags around them: a long tag makes no extra line.
TEST_F(ShellSubtitleCommands, FrameLabelShowsFontRunsMeasuredByTheirWords) {
    TestUtil::WriteFile(IniFile(), "[Opcje]\r\nPrzezroczyste napisy=0\r\n");
    Make();
    Subtitles("a.srt", "1\n00:00:01,000 --> 00:00:03,000\n"
                       "<font color=\"#ff0000\" face=\"DejaVu Sans\">Czerwony</font> i "
                       "<font color=\"#00ff00\" face=\"DejaVu Sans\">zielony</font>\n\n");
    LoadFilms({Film("a.avi")});
    const int Lines = Frame()->TextLinesCount();
    QLabel* Label = Frame()->laText();
    Label->grab(); // lays the window out first, as showing it would
    Graph()->Position = 1.5;
    Form->TimerTimer();
    EXPECT_TRUE(Label->isVisibleTo(Frame()));
    EXPECT_EQ(Label->textFormat(), Qt::RichText);
    EXPECT_EQ(Frame()->TextLinesShown(), 1);
    EXPECT_EQ(Frame()->TextLinesCount(), Lines);
    const QImage Shown = Label->grab().toImage();
    bool Red = false, Green = false;
    for (int Y = 0; Y < Shown.height(); ++Y)
        for (int X = 0; X < Shown.width(); ++X) {
            const QColor C = Shown.pixelColor(X, Y);
            Red = Red || (C.red() > 200 && C.green() < 60 && C.blue() < 60);
            Green = Green || (C.green() > 200 && C.red() < 60 && C.blue() < 60);
        }
    EXPECT_TRUE(Red);
    EXPECT_TRUE(Green);
}

// The encoding chosen in the menu reads the subtitles on screen again.
TEST_F(ShellSubtitleCommands, EncodingChoiceReadsTheSubtitlesAgain) {
    Make();
    // "±" in Windows-1250 is "ą" in ISO-8859-2, and nothing else tells the two apart: the
    // detection takes it for a Polish letter.
    Subtitles("a.txt", "0:00:01:Cena \xB1" "5 z\xB3\r\n");
    LoadFilms({Film("a.avi")});
    ASSERT_NE(Form->CaptionList(), nullptr);
    EXPECT_EQ(Form->CaptionList()->Items(0)->FText, QStringLiteral("Cena ą5 zł"));
    EXPECT_TRUE(Form->FindMenuItem("MenuSubtitleEncodingAuto")->isChecked());
    Form->FindMenuItem("MenuSubtitleEncodingCp1250")->trigger();
    EXPECT_EQ(Form->CaptionList()->Items(0)->FText, QStringLiteral("Cena ±5 zł"));
    EXPECT_EQ(Form->CaptionList()->FEncoding, TSubtitleEncoding::Windows1250);
    EXPECT_TRUE(Form->FindMenuItem("MenuSubtitleEncodingCp1250")->isChecked());
    EXPECT_FALSE(Form->FindMenuItem("MenuSubtitleEncodingAuto")->isChecked());
    EXPECT_EQ(Form->FindMenuItem("MenuSubtitleEncoding")->text(), QStringLiteral("Kodowanie napisów"));
    Form->FindMenuItem("MenuSubtitleEncodingAuto")->trigger();
    EXPECT_EQ(Form->CaptionList()->Items(0)->FText, QStringLiteral("Cena ą5 zł"));
}

TEST_F(ShellSubtitleCommands, SpeedAndRefreshCommands) {
    Make();
    LoadFilms({Film("a.avi")});
    for (int I = 0; I < 3; ++I)
        Form->FindMenuItem("MenuWiekszaSzybkosc")->trigger();
    EXPECT_NEAR(Graph()->Rate, 2.0, 1e-5);
    Form->FindMenuItem("MenuNormalnaszybkosc")->trigger();
    EXPECT_EQ(Graph()->Rate, 1.0);
    Graph()->Position = 3.0;
    Form->FindMenuItem("MenuOdswiezpozycje")->trigger();
    EXPECT_EQ(Graph()->Calls.filter("SetPosition").last(),
              QStringLiteral("SetPosition 5 precise"));
}

TEST_F(ShellSubtitleCommands, AboutBoxShowsTheVersion) {
    Make();
    QString Version;
    int Height = 0;
    QTimer::singleShot(100, [&] {
        if (auto* Box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (auto* L = Box->findChild<QLabel*>("laVersion"))
                Version = L->text();
            Height = Box->height();
            Box->accept();
        }
    });
    Form->MenuAboutClick();
    EXPECT_EQ(Version, QStringLiteral("wersja 1.9"));
    EXPECT_EQ(Height, 170);
}

TEST_F(ShellSubtitleCommands, LanguageChoiceStoresTheNameWithoutAcceleratorMarks) {
    const QString Lng = Dir.filePath("zorvi-film-player.lng");
    TestUtil::WriteFile(Lng, "[Zorvi Film Player language file]\r\nLanguage01=Polski\r\n"
                             "Language02=English\r\n[English]\r\n001=&Play\r\n"
                             "105=A really long full screen caption\r\n");
    SetLanguageFileName(Lng);
    Make();
    ASSERT_TRUE(Form->FindMenuItem("MenuLanguage")->isVisible());
    ASSERT_EQ(Form->FindMenuItem("MenuLanguage")->menu()->actions().size(), 2);
    EXPECT_EQ(Form->FindMenuItem("MenuLanguage")->text(), QStringLiteral("Język"));
    const int NarrowMinimum = Form->minimumWidth();
    QAction* English = Form->FindMenuItem("MenuLanguageItem2");
    English->setText(QStringLiteral("&English"));  // a mark the toolkit may insert
    English->trigger();
    EXPECT_EQ(Form->Settings()->FLanguage, QStringLiteral("English"));
    EXPECT_EQ(Form->FindMenuItem("MenuPlay")->text(), QStringLiteral("&Play"));
    EXPECT_GT(Form->minimumWidth(), NarrowMinimum);
    Form->UpdateMenuItems();
    EXPECT_TRUE(English->isChecked());
    EXPECT_FALSE(Form->FindMenuItem("MenuLanguageItem1")->isChecked());
    Form.reset();
    SetLanguageFileName(QString());
    SetLanguage(QStringLiteral("Polski"));
}

} // namespace

namespace {

// A film opened by the repair dialog is opened like any other: the subtitles of the
// film before go, its own are loaded, and a bookmark stores those.
TEST_F(ShellBookmarks, ARepairedFilmGetsItsOwnSubtitles) {
    TAviFixSetupForm::OnShowForTest = [](TAviFixSetupForm* F) { F->accept(); };
    Make();
    const QString A = Film("a.avi");
    const QString ASubs = Subtitles("a.txt", "0:00:01:Napis filmu A\r\n");
    LoadFilms({A});
    ASSERT_EQ(Form->CaptionList()->FFileName, ASubs);
    Frame()->Pause();
    Form->UpdateControls();

    // A real AVI to repair, with subtitles of its own beside it.
    const QString B = TestUtil::MakeClip(Dir.filePath(QStringLiteral("b.avi")), 1.0, false, 160, 120, 25);
    ASSERT_FALSE(B.isEmpty());
    const QString BSubs = Subtitles("b.txt", "0:00:01:Napis filmu B\r\n");
    Dialogs.Files.push_back({B});
    Form->FindMenuItem("MenuNaprawPlikAvi")->trigger(); // every question answered Yes: load it
    TAviFixSetupForm::OnShowForTest = nullptr;

    EXPECT_EQ(Frame()->File_Name(), B);
    ASSERT_NE(Form->CaptionList(), nullptr);
    EXPECT_EQ(Form->CaptionList()->FFileName, BSubs);
    EXPECT_EQ(Form->CaptionList()->GetTextAt(1.5), QStringLiteral("Napis filmu B"));
    EXPECT_EQ(Form->SubtitleFiles(), QStringList{BSubs});
    Form->StoreBookmark(0);
    TBookmarkData Stored;
    ASSERT_TRUE(Form->Settings()->GetBookmark(0, Stored));
    EXPECT_EQ(SplitFileList(Stored.Subtitles), QStringList{BSubs});
}

class ShellOtherSubsystems : public TShellFixture {};

TEST_F(ShellOtherSubsystems, MenuCommandsReachTheirEntryPoints) {
    Make();
    const QString S1 = Subtitles("a.txt", TwoSubtitles);
    LoadFilms({Film("a.avi")});

    // The subtitle editor works on the current list and follows every new one.
    Form->FindMenuItem("MenuEdytujtekst")->trigger();
    ASSERT_TRUE(IsSubtitleEditorVisible());
    EXPECT_EQ(SubtitleEditor()->List(), Form->CaptionList());
    Dialogs.Files.push_back({Subtitles("b.txt", "0:00:07:B\r\n")});
    Form->FindMenuItem("MenuZaladujTekst")->trigger();
    EXPECT_EQ(SubtitleEditor()->List(), Form->CaptionList());
    EXPECT_EQ(SubtitleEditor()->List()->Count(), 1);
    HideSubtitleEditor();

    // The filters in use: a modal dialog on the frame.
    QString Shown;
    QTimer::singleShot(100, [&] {
        if (QWidget* W = QApplication::activeModalWidget()) {
            Shown = QString::fromLatin1(W->metaObject()->className());
            W->close();
        }
    });
    Form->FindMenuItem("MenuOptionsFilterInUse")->trigger();
    EXPECT_FALSE(Shown.isEmpty());

    // The AVI repair asks for its file (cancelled here) while the film is paused.
    Frame()->Pause();
    Form->UpdateControls();
    ASSERT_TRUE(Form->FindMenuItem("MenuNaprawPlikAvi")->isEnabled());
    const qsizetype Requests = Dialogs.FileRequests.size();
    Form->FindMenuItem("MenuNaprawPlikAvi")->trigger();
    EXPECT_EQ(Dialogs.FileRequests.size(), Requests + 1);
    EXPECT_TRUE(Frame()->IsPaused());

    // The file association writes its desktop entry (inside the test's data folder).
    Form->FindMenuItem("MenuOptionsRegisterExtentions")->trigger();
    EXPECT_FALSE(QDir(Dir.filePath("data/applications")).entryList({"*.desktop"}).isEmpty());

    // The remote connection toggles, and its check mark follows.
    Form->FindMenuItem("MenuWinLIRConnect")->trigger();
    Form->UpdateMenuItems();
    EXPECT_TRUE(Form->FindMenuItem("MenuWinLIRConnect")->isChecked());
    Form->FindMenuItem("MenuWinLIRConnect")->trigger();
    Form->UpdateMenuItems();
    EXPECT_FALSE(Form->FindMenuItem("MenuWinLIRConnect")->isChecked());
}

TEST_F(ShellOtherSubsystems, RemoteConnectionWithoutAServerShowsTheError) {
    Make();
    quint16 Port = 0;
    {
        QTcpServer Probe; // a port where nothing listens once the probe is gone
        ASSERT_TRUE(Probe.listen(QHostAddress::LocalHost, 0));
        Port = Probe.serverPort();
    }
    Form->InfraredControl()->SetPort(Port);
    Form->FindMenuItem("MenuWinLIRConnect")->trigger();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !Dialogs.Messages.isEmpty(); }, 3000));
    QTest::qWait(100);
    ASSERT_EQ(Dialogs.Messages.size(), 1); // one box for one failed attempt
    // Captioned in the interface's language, naming the server that could not be reached.
    EXPECT_EQ(Dialogs.Messages[0].Caption, LangText(151));
    EXPECT_EQ(Dialogs.Messages[0].Icon, TDialogIcon::Error);
    EXPECT_EQ(Dialogs.Messages[0].Text, LangFormat(3401, "127.0.0.1", int(Port)) + QLatin1Char('\n') + LangText(4034));
    EXPECT_FALSE(Form->InfraredControl()->FActive);
    EXPECT_FALSE(Form->FindMenuItem("MenuWinLIRConnect")->isChecked());
}

} // namespace

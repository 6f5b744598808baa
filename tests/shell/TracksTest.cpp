// The film's own sound and subtitle tracks in the main window, on scripted tracks.
#include "ShellTestSupport.h"
#include "support/FakeMediaTracks.h"

namespace {

using K = TMediaTrackKind;

class ShellTracks : public TShellFixture {
public:
    std::shared_ptr<TFakeMediaTracks> Tracks = std::make_shared<TFakeMediaTracks>();

    void SetUp() override {
        Tracks->Audio = {TFakeMediaTracks::Track(K::Audio, 0, "pol", "Lektor", "", true),
                         TFakeMediaTracks::Track(K::Audio, 1, "", "")};
        Tracks->Subtitles = {TFakeMediaTracks::Track(K::Text, 0, "pol", "", "SubRip", true),
                             TFakeMediaTracks::Track(K::Picture, 1, "eng", "", "PGS")};
        Tracks->Cues[0] = {{10.0, 12.0, "Pierwszy <i>napis</i>"}, {20.0, 21.0, "Drugi\nnapis"}};
        Factory->Configure = [this](TFakeMediaGraph& Graph) { Graph.Tracks = Tracks; };
        Make();
    }
    // The items of a track submenu as the user sees them: text, and "*" when checked.
    QStringList Items(QAction* SubMenu) {
        Form->PopupMenuChange();
        QStringList Out;
        for (QAction* A : SubMenu->menu()->actions())
            Out << (A->isChecked() ? QStringLiteral("*") : QString()) + A->text();
        return Out;
    }
    void Choose(QAction* SubMenu, int Row) {
        Form->PopupMenuChange();
        SubMenu->menu()->actions().at(Row)->trigger();
        QApplication::processEvents(); // the read answers on the next turn of the loop
    }
    TFilmCaptionList* List() const { return Form->CaptionList(); }
};

TEST_F(ShellTracks, SubmenusListTheTracksAndSwitchThem) {
    LoadFilms({Film("film.mkv")});
    QApplication::processEvents();
    EXPECT_EQ(Items(Form->FindMenuItem("MenuSciezkaDzwieku")), QStringList({"*pol: Lektor", "Ścieżka 2"}));
    // The default text track shows at once, as no subtitle file lies beside the film.
    EXPECT_EQ(Items(Form->FindMenuItem("MenuNapisyZFilmu")),
              QStringList({"Bez napisów z filmu", "*pol (SubRip)", "eng (PGS, obraz)"}));

    Choose(Form->FindMenuItem("MenuSciezkaDzwieku"), 1);
    EXPECT_TRUE(Tracks->Calls.contains("SelectAudioTrack 1"));
    EXPECT_EQ(Items(Form->FindMenuItem("MenuSciezkaDzwieku")), QStringList({"pol: Lektor", "*Ścieżka 2"}));

    // A picture track is drawn by the engine and the text track's subtitles go.
    Choose(Form->FindMenuItem("MenuNapisyZFilmu"), 2);
    EXPECT_EQ(Tracks->EngineTrack, 1);
    EXPECT_EQ(List()->Count(), 0);
    EXPECT_EQ(Items(Form->FindMenuItem("MenuNapisyZFilmu")),
              QStringList({"Bez napisów z filmu", "pol (SubRip)", "*eng (PGS, obraz)"}));
    Choose(Form->FindMenuItem("MenuNapisyZFilmu"), 0);
    EXPECT_EQ(Tracks->EngineTrack, -1);
    EXPECT_EQ(Items(Form->FindMenuItem("MenuNapisyZFilmu"))[0], "*Bez napisów z filmu");

    // Nothing open: nothing to choose.
    Form->CloseFilm();
    Form->PopupMenuChange();
    EXPECT_FALSE(Form->FindMenuItem("MenuSciezkaDzwieku")->isEnabled());
    EXPECT_FALSE(Form->FindMenuItem("MenuNapisyZFilmu")->isEnabled());
}

TEST_F(ShellTracks, TextTrackFillsTheSubtitleListAndAFileReplacesIt) {
    LoadFilms({Film("film.mkv")});
    QApplication::processEvents();
    EXPECT_TRUE(Tracks->Calls.contains("ReadTextTrack 0"));
    ASSERT_EQ(List()->Count(), 2);
    EXPECT_EQ(List()->Items(0)->FText, "Pierwszy <i>napis</i>");
    EXPECT_EQ(List()->GetTextAt(20.5), "Drugi\rnapis");
    EXPECT_EQ(List()->GetTextAt(21.5), ""); // ended by the track's end time
    EXPECT_TRUE(Form->SubtitleFiles().isEmpty());
    // Corrected like a file's subtitles.
    Form->FindMenuItem("MenuSubtitleTimePlus")->trigger();
    EXPECT_EQ(List()->Items(0)->FStartTime, 11.0);

    // A subtitle file loaded afterwards takes its place, and a read still on its way when
    // the file came is dropped.
    Tracks->Calls.clear();
    Form->PopupMenuChange();
    Form->FindMenuItem("MenuNapisyZFilmu")->menu()->actions().at(1)->trigger();
    Form->OpenSubtitleFiles({Subtitles("other.txt", "0:00:05:z pliku\r\n")});
    QApplication::processEvents();
    EXPECT_TRUE(Tracks->Calls.contains("ReadTextTrack 0"));
    ASSERT_EQ(List()->Count(), 1);
    EXPECT_EQ(List()->Items(0)->FText, "z pliku");
    EXPECT_EQ(Items(Form->FindMenuItem("MenuNapisyZFilmu"))[0], "*Bez napisów z filmu");

    // The next film does not keep the last one's track subtitles.
    Choose(Form->FindMenuItem("MenuNapisyZFilmu"), 1);
    ASSERT_EQ(List()->Count(), 2);
    Tracks->Subtitles[0].Default = false;
    LoadFilms({Film("second.mkv")});
    QApplication::processEvents();
    EXPECT_EQ(List()->Count(), 0);
}

TEST_F(ShellTracks, ASubtitleFileBesideTheFilmWins) {
    Subtitles("film.txt", "0:00:05:obok filmu\r\n");
    LoadFilms({Film("film.mkv")});
    QApplication::processEvents();
    EXPECT_FALSE(Tracks->Calls.contains("ReadTextTrack 0"));
    ASSERT_EQ(List()->Count(), 1);
    EXPECT_EQ(List()->Items(0)->FText, "obok filmu");
    EXPECT_EQ(Items(Form->FindMenuItem("MenuNapisyZFilmu"))[0], "*Bez napisów z filmu");
}

TEST_F(ShellTracks, AnUnreadableTrackIsReportedAndChangesNothingElse) {
    Tracks->Cues.clear();
    LoadFilms({Film("film.mkv")});
    QApplication::processEvents();
    ASSERT_EQ(Dialogs.Messages.size(), 1);
    EXPECT_TRUE(Dialogs.Messages[0].Text.contains(Tracks->ReadError));
    EXPECT_EQ(List()->Count(), 0);
    EXPECT_EQ(Items(Form->FindMenuItem("MenuNapisyZFilmu"))[0], "*Bez napisów z filmu");
}

TEST_F(ShellTracks, ABookmarkBringsBackTheChosenTracks) {
    Tracks->Subtitles[0].Default = false;
    LoadFilms({Film("film.mkv")});
    QApplication::processEvents();
    Choose(Form->FindMenuItem("MenuSciezkaDzwieku"), 1);
    Choose(Form->FindMenuItem("MenuNapisyZFilmu"), 1);
    ASSERT_EQ(List()->Count(), 2);
    Form->StoreBookmark(4);
    TBookmarkData Data;
    ASSERT_TRUE(Form->Settings()->GetBookmark(4, Data));
    EXPECT_EQ(Data.AudioTrack, 1);
    EXPECT_EQ(Data.SubtitleTrack, 0);
    EXPECT_TRUE(Data.Subtitles.isEmpty());

    Form->CloseFilm();
    Tracks->CurrentAudio = 0;
    Tracks->Calls.clear();
    Form->OpenBookmark(4);
    QApplication::processEvents();
    EXPECT_TRUE(Tracks->Calls.contains("SelectAudioTrack 1"));
    EXPECT_TRUE(Tracks->Calls.contains("ReadTextTrack 0"));
    EXPECT_EQ(List()->Count(), 2);
}

// The film's default subtitle track turned off stays off when the bookmark is opened.
TEST_F(ShellTracks, ABookmarkKeepsTheFilmsSubtitlesOffWhenTheyWereTurnedOff) {
    LoadFilms({Film("film.mkv")});
    QApplication::processEvents();
    ASSERT_EQ(List()->Count(), 2); // the default track
    Choose(Form->FindMenuItem("MenuNapisyZFilmu"), 0);
    ASSERT_EQ(Form->ShownSubtitleTrack(), -1);
    Form->StoreBookmark(5);
    Form->CloseFilm();
    Tracks->Calls.clear();
    Form->OpenBookmark(5);
    QApplication::processEvents();
    EXPECT_FALSE(Tracks->Calls.contains("ReadTextTrack 0"));
    EXPECT_EQ(Form->ShownSubtitleTrack(), -1);
    EXPECT_EQ(List()->Count(), 0);
}

} // namespace

// Every way a film arrives (the film dialog, a drop, MPRIS, the command line and the
// desktop entry, a bookmark, the next file of a film, a repaired film) ends in the same
// state for the same film: its default subtitle track, or the subtitle file beside it.
#include "ShellTestSupport.h"
#include "shell/PlayerMpris.h"
#include "support/FakeMediaTracks.h"

#include <functional>

namespace {

class ShellWaysIn : public TShellFixture {
public:
    std::shared_ptr<TFakeMediaTracks> Tracks = std::make_shared<TFakeMediaTracks>();

    ShellWaysIn() {
        Tracks->Subtitles = {TFakeMediaTracks::Track(TMediaTrackKind::Text, 0, "pol", "", "SubRip", true)};
        Tracks->Cues[0] = {{1.0, 2.0, "z filmu"}};
        Factory->Configure = [this](TFakeMediaGraph& Graph) { Graph.Tracks = Tracks; };
    }

    // What the user sees once the window has settled (a track is read on the loop).
    struct TEndState {
        QString FirstSubtitle;
        int Track = -1;
        QStringList SubtitleFiles;
        bool FullScreen = false;
        bool Playing = false;
        bool operator==(const TEndState&) const = default;
    };
    TEndState Now() {
        for (int I = 0; I < 3; ++I)
            QApplication::processEvents();
        TFilmCaptionList* List = Form->CaptionList();
        return {List->Count() > 0 ? List->Items(0)->FText : QString(), Form->ShownSubtitleTrack(),
                Form->SubtitleFiles(), Form->FullScreen(), Frame()->IsPlaying()};
    }
};

void PrintTo(const ShellWaysIn::TEndState& S, std::ostream* Out) {
    *Out << "{\"" << S.FirstSubtitle.toStdString() << "\", track " << S.Track << ", files "
         << S.SubtitleFiles.join(',').toStdString() << (S.FullScreen ? ", full screen" : "")
         << (S.Playing ? ", playing" : ", not playing") << "}";
}

struct TWayIn {
    const char* Name;
    bool LooksBeside; // finds the subtitle file beside the film
    std::function<void(ShellWaysIn& T, const QString& Film)> Open;
};

const TWayIn WaysIn[] = {
    {"film dialog", true, [](ShellWaysIn& T, const QString& Film) { T.LoadFilms({Film}); }},
    {"drop", true, [](ShellWaysIn& T, const QString& Film) { Drop(T.Form.get(), {Film}); }},
    {"MPRIS OpenUri", true,
     [](ShellWaysIn& T, const QString& Film) { TPlayerMpris(T.Form.get()).MprisOpenFile(Film); }},
    // A plain command line derives no subtitle file; the film's own track shows.
    {"command line", false, [](ShellWaysIn& T, const QString& Film) { T.Form->OpenCommandLine({Film}); }},
    // What a file manager runs through the desktop entry.
    {"desktop entry", true,
     [](ShellWaysIn& T, const QString& Film) { T.Form->OpenCommandLine({"/AutoText", Film}); }},
    {"bookmark", true,
     [](ShellWaysIn& T, const QString& Film) {
         T.LoadFilms({Film});
         T.Now();
         T.Form->StoreBookmark(2);
         T.Form->CloseFilm();
         T.Form->OpenBookmark(2);
     }},
    {"next file of a film", true,
     [](ShellWaysIn& T, const QString& Film) {
         T.Form->OpenFilms({T.Film("part1.mkv"), Film});
         T.Now();
         T.Graph()->PostEvent(EC_COMPLETE);
         ASSERT_TRUE(TestUtil::WaitFor([&] { return T.Frame()->File_Name() == Film; }));
     }},
    {"repaired film", true, [](ShellWaysIn& T, const QString& Film) { T.Form->OpenRepairedFilm(Film); }},
};

TEST_F(ShellWaysIn, EveryWayInEndsInTheSameState) {
    const QString Film = TShellFixture::Film("film.mkv");
    const QString Before = TShellFixture::Film("before.mkv");
    Subtitles("before.txt", "0:00:01:poprzedni film\r\n");
    for (const bool Beside : {false, true}) {
        const QString Txt = Dir.filePath("film.txt");
        if (Beside)
            Subtitles("film.txt", "0:00:01:obok filmu\r\n");
        else
            QFile::remove(Txt);
        for (const TWayIn& Way : WaysIn) {
            SCOPED_TRACE(std::string(Way.Name) + (Beside ? ", with a file beside" : ", no file beside"));
            // Another film with its own subtitles was there before, paused so that the film
            // command may run.
            Make();
            Form->OpenFilms({Before});
            Now();
            Form->MenuPauseClick();
            Way.Open(*this, Film);
            const bool File = Beside && Way.LooksBeside;
            const TEndState Expected{File ? "obok filmu" : "z filmu", File ? -1 : 0,
                                     File ? QStringList{Txt} : QStringList{}, false, true};
            EXPECT_EQ(Now(), Expected);
            EXPECT_EQ(Frame()->File_Name(), Film);
        }
    }
}

} // namespace

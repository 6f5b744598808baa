// The player's command that matches the loaded subtitles to the film's speech, on a film
// with real speech (the scripted graph plays it; the command analyses the file itself).
#include "ShellTestSupport.h"
#include "SpokenFilm.h"

#include "subtitles/CaptionAlign.h"
#include "subtitles/TextEditorWindow.h"

#include <QFile>

namespace {

class ShellSubtitleMatch : public TShellFixture {
public:
    TSpokenFilm Spoken = SpokenFilm();

    // The film under a name of its own, with a subtitle file of another release beside it.
    void LoadRelease(const QString& FilmFile, double Scale, double Shift) {
        const QString Film = Dir.filePath(QStringLiteral("release.mp4"));
        ASSERT_TRUE(QFile::copy(FilmFile, Film));
        Subtitles(QStringLiteral("release.srt"), SubRip(Spoken.Lines, Scale, Shift));
        Make();
        LoadFilms({Film});
        ASSERT_EQ(Form->CaptionList()->Count(), int(Spoken.Lines.size()));
        Form->UpdateMenuItems();
        EXPECT_TRUE(Form->FindMenuItem("MenuDopasujNapisy")->isEnabled());
        EXPECT_FALSE(Form->FindMenuItem("MenuCofnijDopasowanie")->isEnabled());
    }
};

TEST_F(ShellSubtitleMatch, PutsRescaledSubtitlesBackOnYesAndUndoes) {
    ASSERT_FALSE(Spoken.Path.isEmpty());
    LoadRelease(Spoken.Path, 23.976 / 25.0, -1.8);
    const std::vector<double> Release = CaptionStarts(*Form->CaptionList());

    Form->MenuDopasujNapisyClick();
    ASSERT_EQ(Dialogs.Messages.size(), 1);
    EXPECT_EQ(Dialogs.Messages[0].Icon, TDialogIcon::Question);
    // The offset, the speed as the two frame rates, the confidence in words.
    for (const char* Part : {"Przesunięcie: +1.8", "Tempo: 25 → 23.976 kl./s", "Pewność: ",
                             "Zmienić napisy?"})
        EXPECT_TRUE(Dialogs.Messages[0].Text.contains(QString::fromUtf8(Part)))
            << Part << " in " << Dialogs.Messages[0].Text.toStdString();
    const std::vector<double> Matched = CaptionStarts(*Form->CaptionList());
    for (size_t I = 0; I < Matched.size(); ++I)
        EXPECT_NEAR(Matched[I], Spoken.Lines[I].Start, 0.04) << I;
    // The editor opened now can save the matched subtitles.
    Form->MenuEdytujtekstClick();
    ASSERT_TRUE(SubtitleEditor());
    EXPECT_TRUE(SubtitleEditor()->tbSave->isEnabled());
    HideSubtitleEditor();

    Form->UpdateMenuItems();
    ASSERT_TRUE(Form->FindMenuItem("MenuCofnijDopasowanie")->isEnabled());
    Form->MenuCofnijDopasowanieClick();
    const std::vector<double> Undone = CaptionStarts(*Form->CaptionList());
    for (size_t I = 0; I < Undone.size(); ++I)
        EXPECT_NEAR(Undone[I], Release[I], 1e-9) << I;
    Form->UpdateMenuItems();
    EXPECT_FALSE(Form->FindMenuItem("MenuCofnijDopasowanie")->isEnabled());
}

// A film nobody speaks in is told as too uncertain; a match the user declines is not
// applied either.
TEST_F(ShellSubtitleMatch, UncertainOrDeclinedMatchChangesNothing) {
    ASSERT_FALSE(Spoken.Path.isEmpty());
    struct TCase {
        QString Film;
        TDialogIcon Icon;
        const char* Text; // part of the message
    } Cases[] = {{ToneFilm(), TDialogIcon::Information, "zbyt mała"},
                 {Spoken.Path, TDialogIcon::Question, "Zmienić napisy?"}};
    for (const TCase& C : Cases) {
        ASSERT_FALSE(C.Film.isEmpty());
        QFile::remove(Dir.filePath(QStringLiteral("release.mp4")));
        LoadRelease(C.Film, 1.0, 2.5);
        const std::vector<double> Before = CaptionStarts(*Form->CaptionList());
        Dialogs.Messages.clear();
        Dialogs.Answers = {QMessageBox::No};
        Form->MenuDopasujNapisyClick();
        ASSERT_EQ(Dialogs.Messages.size(), 1);
        EXPECT_EQ(Dialogs.Messages[0].Icon, C.Icon);
        EXPECT_TRUE(Dialogs.Messages[0].Text.contains(QString::fromUtf8(C.Text)))
            << Dialogs.Messages[0].Text.toStdString();
        EXPECT_EQ(CaptionStarts(*Form->CaptionList()), Before);
        Form->UpdateMenuItems();
        EXPECT_FALSE(Form->FindMenuItem("MenuCofnijDopasowanie")->isEnabled());
    }
}

} // namespace

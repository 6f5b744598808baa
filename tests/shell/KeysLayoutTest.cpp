// Real key events on the shown main window (menu shortcuts first, then the window's own
// keys), the subtitle overlay's place, the picture width and height steps, full screen
// and the cursor.
#include "ShellTestSupport.h"

#include "settings/Languages.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

// Records the key presses that reach one widget.
class TKeyRecorder : public QObject {
public:
    // Key codes in order of arrival. Modifiers are not kept, so A and Ctrl+A would look the same
    // here.
    QList<int> Keys;
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::KeyPress)
            Keys << static_cast<QKeyEvent*>(Event)->key();
        // False lets the event go on to the widget, so recording does not change what the key
        // does.
        return false;
    }
};

// Adds nothing to the fixture; it only gives the keyboard tests a suite name of their own.
class ShellKeys : public TShellFixture {};

// The recorder sits on the focused widget, so it sees only presses that no menu shortcut took on
// the way. F4 must be missing from its list although the item did nothing, while A and Space must
// both be there.
TEST_F(ShellKeys, DisabledItemSwallowsItsKeyAndSpacePassesOn) {
    Make();
    ShowForm();
    QWidget* Target = Focused();
    TKeyRecorder Recorder;
    Target->installEventFilter(&Recorder);
    // Precondition: with Stop enabled, an empty list would only show that the command ran, not
    // that a disabled item keeps its key.
    ASSERT_FALSE(Form->FindMenuItem("MenuStop")->isEnabled());
    QTest::keyClick(Target, Qt::Key_F4);  // nothing playing: "Za&kończ" takes it
    EXPECT_TRUE(Recorder.Keys.isEmpty());
    EXPECT_FALSE(Frame()->IsLoaded());
    QTest::keyClick(Target, Qt::Key_A);   // no menu key, no window key
    QTest::keyClick(Target, Qt::Key_Space);
    EXPECT_EQ(Recorder.Keys, (QList<int>{Qt::Key_A, Qt::Key_Space}));
    Target->removeEventFilter(&Recorder);
}

TEST_F(ShellKeys, MenuShortcutsRunTheirItems) {
    Make();
    ShowForm();
    LoadFilms({Film("a.avi")});
    QWidget* Target = Focused();
    // Read after loading, because the expected rectangle below is relative to the place the loaded
    // film was given.
    const QRect Before = Frame()->geometry();
    // Counts how often the item fires: exactly one trigger shows that the press is not handled a
    // second time by the window's own keys.
    QSignalSpy Wider(Form->FindMenuItem("Zwikszszerokoobrazu1"), &QAction::triggered);
    QTest::keyClick(Target, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Wider.count(), 1);
    // The left edge goes 25 to the left and the right edge 25 to the right: 50 wider, with the
    // same centre and height.
    EXPECT_EQ(Frame()->geometry(), Before.adjusted(-25, 0, 25, 0));

    // Right alone winds 5 s on, F3 pauses, Space plays again (and is passed on).
    Graph()->Position = 1.0;
    QTest::keyClick(Target, Qt::Key_Right);
    // Position 1 plus 5 s gives 6. Only the last seek is compared, so seeks made earlier, such as
    // while loading, do not matter.
    EXPECT_EQ(Graph()->Calls.filter("SetPosition").last(),
              QStringLiteral("SetPosition 6 fast"));
    QTest::keyClick(Target, Qt::Key_F3);
    EXPECT_TRUE(Frame()->IsPaused());
    QTest::keyClick(Target, Qt::Key_Space);
    EXPECT_TRUE(Frame()->IsPlaying());
}

// The two ways to the volume differ when the item is disabled. F8 is a menu shortcut and is lost
// with its item; Plus and Minus reach the window's own keys, which change the volume by 5 whatever
// the item's state.
TEST_F(ShellKeys, PlusRaisesTheVolumeWhileTheMenuItemIsDisabledButF8DoesNot) {
    Make();
    ShowForm();
    // Set before the film is loaded, so that the graph made for it reports no audio stream. The
    // assertion below checks that this leaves the item disabled.
    Factory->Configure = [](TFakeMediaGraph& G) { G.AudioStream = false; };
    LoadFilms({Film("silent.avi")});
    ASSERT_FALSE(Form->FindMenuItem("MenuLauder")->isEnabled());
    // A starting value away from both ends, so that a step in either direction shows in full.
    Form->SetVolume(50);
    QWidget* Target = Focused();
    QTest::keyClick(Target, Qt::Key_F8);
    EXPECT_EQ(Form->Volume(), 50);
    QTest::keyClick(Target, Qt::Key_Plus);
    EXPECT_EQ(Form->Volume(), 55);
    QTest::keyClick(Target, Qt::Key_Minus);
    EXPECT_EQ(Form->Volume(), 50);
    // Two presses whose releases went elsewhere (a dialog, say) still count twice.
    QTest::keyPress(Target, Qt::Key_Plus);
    QApplication::processEvents();
    // No release came between the two presses, yet both count: 50, 55, 60. Handling that waited
    // for a release before taking the next press would stop at 55.
    QTest::keyPress(Target, Qt::Key_Plus);
    EXPECT_EQ(Form->Volume(), 60);
}

// The digit keys 1 to 9 stand for slots 0 to 8, and 0 for slot 9. Two films are stored in the
// first and the last slot, then opened again by the plain Ctrl shortcuts.
TEST_F(ShellKeys, BookmarkShortcutsStoreAndOpenSlotsZeroToNine) {
    Make();
    ShowForm();
    const QString A = Film("a.avi"), B = Film("b.avi");
    QWidget* Target = Focused();
    LoadFilms({A});
    // Ctrl+Shift+1 as a US keyboard delivers it: Shift turns the 1 into "!".
    QTest::keyClick(Target, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier);
    Frame()->Stop(smStop);
    LoadFilms({B});
    // On a US keyboard Shift turns the 0 into ")", so this stores film B in slot 9.
    QTest::keyClick(Target, Qt::Key_ParenRight, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(Form->Settings()->IsBookmarkValid(0));
    ASSERT_TRUE(Form->Settings()->IsBookmarkValid(9));
    // Item names count from 1 and the shown numbers from 0, so the item ending in 10 is the one
    // labelled 9.
    EXPECT_TRUE(Form->FindMenuItem("SubMenuLadujUstawienie10")->text().startsWith(" &9 - "));

    // B is the loaded film at this point, so finding A afterwards proves that the slot was really
    // opened.
    QTest::keyClick(Target, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(Frame()->File_Name(), A);
    QTest::keyClick(Target, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(Frame()->File_Name(), B);
    // An empty slot's item is disabled: its shortcut does nothing.
    QTest::keyClick(Target, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(Frame()->File_Name(), B);
}

TEST_F(ShellKeys, BracketKeysCorrectTheSubtitleTimeAndCtrlF1MovesTheOverlay) {
    Make();
    ShowForm();
    // Written before the film is loaded and under the same base name, so that loading a.avi finds
    // it. Its one caption starts at 4 s.
    Subtitles("a.txt", "0:00:04:Napis\r\n");
    LoadFilms({Film("a.avi")});
    QWidget* Target = Focused();
    QTest::keyClick(Target, Qt::Key_BracketRight, Qt::ControlModifier);
    // One press moves the start by a whole second: 4 to 5, then two presses back to 3.
    EXPECT_DOUBLE_EQ(Form->CaptionList()->Items(0)->FStartTime, 5.0);
    QTest::keyClick(Target, Qt::Key_BracketLeft, Qt::ControlModifier);
    QTest::keyClick(Target, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Form->CaptionList()->Items(0)->FStartTime, 3.0);

    // The starting offset is remembered rather than assumed; the checks are relative to it. One
    // step left gives -10, and two steps right from there end at +10.
    const int Offset = Form->SubtitleForm()->FLeftOffset;
    QTest::keyClick(Target, Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(Form->SubtitleForm()->FLeftOffset, Offset - 10);
    QTest::keyClick(Target, Qt::Key_F2, Qt::ControlModifier);
    QTest::keyClick(Target, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(Form->SubtitleForm()->FLeftOffset, Offset + 10);
    EXPECT_TRUE(Frame()->IsPlaying());  // Ctrl+F2 is not the play key F2
}

// The speed keys that desktops leave to the player, beside the design's Ctrl+Alt+arrows
// (which most desktops keep for switching workspaces); each shows a short note.
TEST_F(ShellKeys, SecondSpeedKeysWorkBesideTheDesignsAndTheMenuShowsBoth) {
    Make();
    ShowForm();
    LoadFilms({Film("a.avi")});
    QWidget* Target = Focused();
    // The rows build on each other, so their order matters: a step multiplies or divides the rate
    // the previous row left. Two steps up give 1.5874, shown as 159%; one step down from 1 gives
    // 0.7937, shown as 79%. Backspace and Ctrl+Alt+Down go back to 1.
    const struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        double Rate;
        const char* Note;
    } Rows[] = {
        {Qt::Key_BracketRight, {}, 1.259921, "Szybkość: 126%"},
        {Qt::Key_BracketRight, {}, 1.259921 * 1.259921, "Szybkość: 159%"},
        {Qt::Key_Backspace, {}, 1.0, "Szybkość: 100%"},
        {Qt::Key_BracketLeft, {}, 1 / 1.259921, "Szybkość: 79%"},
        {Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier, 1.0, "Szybkość: 100%"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, 1 / 1.259921, "Szybkość: 79%"},
        {Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier, 1.0, "Szybkość: 100%"},
    };
    for (const auto& R : Rows) {
        QTest::keyClick(Target, R.Key, R.Modifiers);
        // The step is written with six decimals, so the rates are compared with a tolerance
        // instead of for equality.
        EXPECT_NEAR(Frame()->FrameSpeed(), R.Rate, 1e-6) << R.Note;
        EXPECT_EQ(Form->laState->text(), QString::fromUtf8(R.Note));
    }
    // The second key stands last in the item's text, after the first one and a comma.
    EXPECT_TRUE(Form->FindMenuItem("MenuWiekszaSzybkosc")->text().endsWith(QStringLiteral(", ]")))
        << Form->FindMenuItem("MenuWiekszaSzybkosc")->text().toStdString();

    // Key names and the film's line follow a switch to English at once.
    SetLanguageFileName(QStringLiteral(ZORVI_SOURCE_DIR "/resources/lang/zorvi-film-player.lng"));
    // A new window for the language part, made after the language file is named. Target belongs to
    // the earlier window and must not be used from here on.
    Make();
    ShowForm();
    LoadFilms({Film("a.avi")});
    ApplyToolkitLanguage(QStringLiteral("Polski"));
    Form->TranslateCaptions();
    // Copied before the switch, since the item's text is replaced when the language item is
    // triggered.
    const QString Polish = Form->FindMenuItem("MenuMniejszaSzybkosc")->text();
    Form->FindMenuItem("MenuLanguageItem2")->trigger();
    const QString English = Form->FindMenuItem("MenuMniejszaSzybkosc")->text();
    EXPECT_EQ(English, QStringLiteral("Slower\tCtrl+Alt+Left, ["));
    // Only the part after the tab is compared, the key names. A translated caption alone would not
    // be enough to pass.
    EXPECT_NE(Polish.section('\t', 1), English.section('\t', 1)) << Polish.toStdString();
    EXPECT_TRUE(Form->laVideoInfo->text().endsWith(QStringLiteral("frames/sec")))
        << Form->laVideoInfo->text().toStdString();
    // The language is set through free functions, not through the window, so it would carry over
    // into later tests of the same run. The window goes first, then the language is put back to
    // Polish.
    Form.reset();
    ApplyToolkitLanguage(QStringLiteral("English"));
    SetLanguageFileName(QString());
    SetLanguage(QStringLiteral("Polski"));
}

// The other commands that change what is seen or heard say so in the same way.
TEST_F(ShellKeys, CorrectionAndBookmarksShowANote) {
    Make();
    ShowForm();
    Subtitles("a.txt", "0:00:04:Napis\r\n");
    LoadFilms({Film("a.avi")});
    QWidget* Target = Focused();
    // The note gives the total correction, not the last step, so the rows must run in this order:
    // +1, +2, +1, +0, -1. Zero keeps its plus sign. The bookmark has to be stored before it is
    // opened, because an empty slot's item is disabled. Key 3 means slot 2.
    const struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        const char* Note;
    } Rows[] = {
        {Qt::Key_BracketRight, Qt::ControlModifier, "Korekcja czasu napisów: +1 s"},
        {Qt::Key_BracketRight, Qt::ControlModifier, "Korekcja czasu napisów: +2 s"},
        {Qt::Key_BracketLeft, Qt::ControlModifier, "Korekcja czasu napisów: +1 s"},
        {Qt::Key_BracketLeft, Qt::ControlModifier, "Korekcja czasu napisów: +0 s"},
        {Qt::Key_BracketLeft, Qt::ControlModifier, "Korekcja czasu napisów: -1 s"},
        {Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier, "Zapisano w zakładce 2"},
        {Qt::Key_3, Qt::ControlModifier, "Otwarto zakładkę 2"},
    };
    for (const auto& R : Rows) {
        QTest::keyClick(Target, R.Key, R.Modifiers);
        EXPECT_EQ(Form->laState->text(), QString::fromUtf8(R.Note));
    }
}

TEST_F(ShellKeys, ScreenSaverIsHeldOffWhileTheWindowIsActive) {
    Make();
    ShowForm();
    Form->activateWindow();
    // The check depends on the window being active. Where the display gives no focus the test is
    // skipped, as a failure would say nothing about the player.
    if (!QTest::qWaitForWindowActive(Form.get()))
        GTEST_SKIP() << "the display gives no window the focus";
    EXPECT_TRUE(Form->InhibitorWanted());
    // Closing must drop the request too; otherwise the screen saver would stay held off with no
    // window left.
    Form->close();
    EXPECT_FALSE(Form->InhibitorWanted());
}

class ShellLayout : public TShellFixture {};

TEST_F(ShellLayout, SubtitleOverlayTopFollowsTheVerticalPosition) {
    Make();
    ShowForm(600, 400);
    // The expected tops are worked out from a height of 400, so a display that forces another size
    // must stop the test here.
    ASSERT_EQ(Form->height(), 400);
    ASSERT_TRUE(Form->CaptionList()->RaiseMaxHeight(40));
    // The overlay is 40 high, so its top can move over 301 - 40 = 261 pixels. Position 100 gives
    // 261, position 50 gives 130.5, cut to 130, and position 0 gives 0.
    struct TRow {
        int Position, Top;
    };
    // H = 400 - 89 - 10 = 301.
    for (const TRow& R : {TRow{100, 261}, TRow{50, 130}, TRow{0, 0}}) {
        Form->Settings()->SetSubtitleVerticalPos(R.Position);
        EXPECT_EQ(Form->SubtitleOverlayTop(), R.Top) << R.Position;
        // SubtitleOverlayTop only works out the value; this call moves the overlay there, which is
        // why both are checked.
        Form->PositionSubtitleOverlay();
        EXPECT_EQ(Form->SubtitleForm()->y(), R.Top) << R.Position;
    }
}

TEST_F(ShellLayout, WidthAndHeightStepsAndTheirLimits) {
    Make();
    ShowForm();
    LoadFilms({Film("a.avi")});
    struct TRow {
        const char* Step;
        bool Overlay;
        QRect From, To;
    };
    // A width step is 50, 25 at either side. It is refused at a width of 100 and at a left edge of
    // -250; -225 may still go to -250. Heights work alike with the overlay, with limits of 100 and
    // -500. Without it, while the top lies above the area only the top edge moves: 10 + 200 and
    // -15 + 225 both end at 210.
    const TRow Rows[] = {
        {"X-", true, QRect(0, 0, 100, 200), QRect(0, 0, 100, 200)},
        {"X-", true, QRect(0, 0, 150, 200), QRect(25, 0, 100, 200)},
        {"X+", true, QRect(-250, 0, 900, 200), QRect(-250, 0, 900, 200)},
        {"X+", true, QRect(-225, 0, 900, 200), QRect(-250, 0, 950, 200)},
        {"Y+", true, QRect(0, -500, 300, 900), QRect(0, -500, 300, 900)},
        {"Y+", true, QRect(0, -475, 300, 900), QRect(0, -500, 300, 950)},
        {"Y+", false, QRect(0, 10, 300, 200), QRect(0, -15, 300, 225)},
        {"Y+", false, QRect(0, 25, 300, 200), QRect(0, 0, 300, 250)},
        {"Y-", true, QRect(0, 0, 300, 100), QRect(0, 0, 300, 100)},
        {"Y-", true, QRect(0, -40, 300, 200), QRect(0, -15, 300, 150)},
        {"Y-", false, QRect(0, -40, 300, 200), QRect(0, -15, 300, 175)},
        {"Y-", false, QRect(0, 0, 300, 200), QRect(0, 25, 300, 150)},
    };
    for (const TRow& R : Rows) {
        // Set before the command runs, because the height steps take a different course with the
        // overlay and without it.
        Form->Settings()->FTransparentSubtitles = R.Overlay;
        // Placing the picture anew for each row keeps the rows independent, unlike the tables of
        // the key tests.
        Frame()->SetVideoBounds(R.From.x(), R.From.y(), R.From.width(), R.From.height());
        const std::string Step = R.Step;
        if (Step == "X+")
            Form->FindMenuItem("Zwikszszerokoobrazu1")->trigger();
        else if (Step == "X-")
            Form->FindMenuItem("Zmniejszszerokoobrazu1")->trigger();
        else if (Step == "Y+")
            Form->FindMenuItem("Zwikszwysokoobrazu1")->trigger();
        else
            Form->FindMenuItem("Zmniejszwysokoobrazu1")->trigger();
        EXPECT_EQ(Frame()->geometry(), R.To) << R.Step << (R.Overlay ? " overlay" : " label")
                                             << " from " << R.From.x() << "," << R.From.y()
                                             << " " << R.From.width() << "x" << R.From.height();
    }
}

TEST_F(ShellLayout, ResizeFillsTheAreaAboveThePanelAndTheMinimumWidthFollowsTheToolBar) {
    Make();
    ShowForm(600, 420);
    LoadFilms({Film("a.avi")});
    Form->FindMenuItem("MenuZoom4To3")->trigger();
    Form->resize(640, 480);
    QApplication::processEvents();
    // The panel keeps its 89 pixels at the bottom and the picture gets the rest: 480 - 89 = 391.
    EXPECT_EQ(Frame()->geometry(), QRect(0, 0, 640, 480 - 89));
    EXPECT_EQ(Form->ControlsPanel->geometry(), QRect(0, 480 - 89, 640, 89));
    // The button's right edge in window coordinates. The button lies inside other widgets, so its
    // own x would be relative to its parent.
    const int Right = Form->tbFullScreen->mapTo(Form.get(), QPoint(Form->tbFullScreen->width(), 0)).x();
    EXPECT_EQ(Form->minimumWidth(), Right + 6);
}

class ShellFullScreen : public TShellFixture {};

TEST_F(ShellFullScreen, CoversTheScreenAndComesBackToTheSavedGeometry) {
    Make();
    ShowForm(600, 420);
    Form->move(30, 40);
    QApplication::processEvents();
    LoadFilms({Film("a.avi")});
    QApplication::processEvents();
    // Read only after loading and the events that follow, since loading changes the window's size.
    // This, not the 600 x 420 asked for, is what leaving full screen must restore.
    const QRect Windowed = Form->geometry();  // in the film's shape
    Form->tbFullScreen->click();
    QApplication::processEvents();
    const QRect Screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(Form->FullScreen());
    EXPECT_EQ(Form->geometry(), Screen);
    EXPECT_FALSE(Form->ControlsPanel->isVisible());
    // The flags are read from the native window, so the test sees what the window system was asked
    // for.
    EXPECT_TRUE(Form->windowHandle()->flags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(Form->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Form->FindMenuItem("MenuFullScreen")->isChecked());
    EXPECT_FALSE(Form->FindMenuItem("MenuAbout")->isEnabled());
    EXPECT_TRUE(Form->FindMenuItem("MenuPowiekszenie125")->isEnabled());
    EXPECT_TRUE(Frame()->IsPlaying());
    // Full zoom: the 640 x 272 picture fills the screen's height, cut at the sides.
    const QRect Picture = Frame()->geometry();
    // Height decides the scale. On a 1920 x 1080 screen the width would be 1080 * 640 / 272, about
    // 2541, so some 310 pixels are cut at either side.
    EXPECT_EQ(Picture.height(), Screen.height());
    EXPECT_GT(Picture.width(), Screen.width());
    EXPECT_EQ(Picture.center().x(), Screen.width() / 2);

    QTest::keyClick(Focused(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(Form->FullScreen());
    EXPECT_EQ(Form->geometry(), Windowed);
    EXPECT_TRUE(Form->ControlsPanel->isVisible());
    EXPECT_FALSE(Form->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(Form->windowHandle()->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Frame()->geometry(), QRect(0, 0, Windowed.width(), Windowed.height() - 89));
    // Outside full screen the countdown rests at -2, so no ticks are counted towards hiding the
    // cursor.
    EXPECT_EQ(Form->CursorCountdown(), -2);
}

TEST_F(ShellFullScreen, ZoomChosenInFullScreenSurvivesLeavingAndEntering) {
    Make();
    ShowForm(600, 420);
    LoadFilms({Film("a.avi")});
    Form->FindMenuItem("MenuFullScreen")->trigger();
    ASSERT_TRUE(Form->FullScreen());
    QTest::qWait(200);  // late window-system events must not undo the zoom
    Form->FindMenuItem("MenuPowiekszenie125")->trigger();
    const QRect Zoomed = Frame()->geometry();
    // 125% of the film's own 640 x 272, whatever the size of the screen.
    EXPECT_EQ(Zoomed.size(), QSize(800, 340));
    QTest::qWait(200);
    EXPECT_EQ(Frame()->geometry(), Zoomed);
    QTest::keyClick(Focused(), Qt::Key_Return, Qt::AltModifier);  // leaves
    ASSERT_FALSE(Form->FullScreen());
    // The window uses its own zoom; the one chosen in full screen must not leak into it, yet must
    // be back on the next entry.
    EXPECT_NE(Frame()->geometry(), Zoomed);
    Form->FindMenuItem("MenuFullScreen")->trigger();
    ASSERT_TRUE(Form->FullScreen());
    QTest::qWait(200);
    EXPECT_EQ(Frame()->geometry(), Zoomed);

    // F4 stops and leaves full screen.
    QTest::keyClick(Focused(), Qt::Key_F4);
    EXPECT_FALSE(Form->FullScreen());
    // Stopping leaves the film loaded and reported as paused; it does not close it.
    EXPECT_TRUE(Frame()->IsPaused());
}

TEST_F(ShellFullScreen, CursorHidesFiveTicksAfterTheMouseStopsAndReturnsWhenItMoves) {
    Make();
    ShowForm(600, 420);
    LoadFilms({Film("a.avi")});
    Form->FindMenuItem("MenuFullScreen")->trigger();
    ASSERT_TRUE(Form->FullScreen());
    // A tick from the running timer would add to the count and make the fifth tick below come
    // early.
    Form->Timer->stop();  // the ticks are driven by hand
    // Without an override cursor Qt returns null, so the pointer is tested before its shape.
    auto Hidden = [] {
        return QGuiApplication::overrideCursor() &&
               QGuiApplication::overrideCursor()->shape() == Qt::BlankCursor;
    };
    for (int I = 0; I < 4; ++I)
        Form->TimerTimer();
    EXPECT_FALSE(Hidden());
    Form->TimerTimer();
    EXPECT_TRUE(Hidden());
    // The graph has a cursor state of its own, which must change together with the application's
    // cursor.
    EXPECT_TRUE(Graph()->CursorHidden);
    // Somewhere the pointer is not already, so that the server reports a movement.
    const QPoint Here = Form->mapFromGlobal(QCursor::pos());
    QTest::mouseMove(Form.get(), Here == QPoint(100, 100) ? QPoint(160, 130) : QPoint(100, 100));
    QApplication::processEvents();
    EXPECT_FALSE(Hidden());
    EXPECT_FALSE(Graph()->CursorHidden);
    // Movement starts the full count again, so five more ticks must pass before the cursor hides.
    EXPECT_EQ(Form->CursorCountdown(), 5);
    Form->SetFullScreen(false);
    EXPECT_FALSE(Hidden());
}

TEST_F(ShellFullScreen, LastFileEndingInFullScreenReturnsToTheWindow) {
    Make();
    ShowForm(600, 420);
    LoadFilms({Film("a.avi")});
    Form->FindMenuItem("MenuFullScreen")->trigger();
    ASSERT_TRUE(Form->FullScreen());
    Graph()->PostEvent(EC_COMPLETE);
    // The end of the film is posted as an event and handled later, so the test has to wait for the
    // window to come back.
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !Form->FullScreen(); }));
    // With no further film in the list, the end also closes the file, not just the full screen.
    EXPECT_EQ(Form->laState->text(), QStringLiteral("Status: nie załadowany"));
}

} // namespace

namespace {

class ShellFullScreenBookmark : public TShellFixture {};

TEST_F(ShellFullScreenBookmark, StoredInFullScreenOpensInFullScreenWithItsPlacement) {
    Make();
    ShowForm(600, 420);
    const QString F = Film("a.avi");
    LoadFilms({F});
    Form->FindMenuItem("MenuFullScreen")->trigger();
    Form->FindMenuItem("MenuPowiekszenie125")->trigger();
    const QRect Zoomed = Frame()->geometry();
    // Must come before storing: the bookmark takes the position of that moment, and the seek to 3
    // is checked after opening.
    Graph()->Position = 3.0;
    Form->StoreBookmark(1);
    // Full screen and the film are both given up first, so that what is found after opening can
    // only come from the bookmark.
    Form->SetFullScreen(false);
    Form->CloseFilm();
    ASSERT_FALSE(Form->FullScreen());

    // Slot 1 belongs to the item ending in 2, as the item names count from 1.
    Form->FindMenuItem("SubMenuLadujUstawienie2")->trigger();
    EXPECT_TRUE(Form->FullScreen());
    EXPECT_EQ(Frame()->geometry(), Zoomed);
    EXPECT_EQ(Frame()->File_Name(), F);
    // A bookmark seeks precisely, while the arrow keys seek fast.
    EXPECT_EQ(Graph()->Calls.filter("SetPosition").last(),
              QStringLiteral("SetPosition 3 precise"));
    EXPECT_TRUE(Frame()->IsPlaying());
    EXPECT_TRUE(Graph()->CursorHidden);
}

class ShellEditorCallback : public TShellFixture {};

TEST_F(ShellEditorCallback, PlayFromPositionOpensOrSeeksFirst) {
    Make();
    // Only fills the list; nothing is opened, so the first call has to load the film itself.
    Frame()->FileNames() = QStringList{Film("a.avi")};
    Form->PlayFromPosition(7.0);  // nothing loaded: open and play, then seek
    ASSERT_TRUE(Frame()->IsPlaying());
    // Keeps just the starts and seeks, in the order they were made, since that order is what
    // differs between the two cases.
    QStringList Order = Graph()->Calls.filter(QRegularExpression("^(Run|SetPosition)"));
    EXPECT_EQ(Order, (QStringList{"Run", "SetPosition 7 precise"}));
    Frame()->Pause();
    // Drops the calls of the first case, which would otherwise stand in front of the second order.
    Graph()->Calls.clear();
    Form->PlayFromPosition(2.0);  // loaded: seek, then play
    Order = Graph()->Calls.filter(QRegularExpression("^(Run|SetPosition)"));
    EXPECT_EQ(Order, (QStringList{"SetPosition 2 precise", "Run"}));
    EXPECT_TRUE(Frame()->IsPlaying());
}

} // namespace

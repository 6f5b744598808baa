// The frame's state logic, position, rate and volume against the scripted graph.
#include "FrameFixture.h"
#include "support/FileDialogView.h"
#include "support/ScriptedDialogs.h"
#include "support/TestUtil.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {

// These tests need widgets but no display.
const bool Offscreen = [] {
    // The platform plugin is chosen when the application object is constructed, so the variable
    // has to be in place earlier. Initialising a namespace-scope constant does that before main
    // runs, and it replaces a value set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

using PlaybackFrameState = TFrameFixture;

// Delivers what the graph's PostEvent has queued. More than one pass gives a turn to events that
// are themselves posted while an earlier one is being handled.
void ProcessEvents() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Mode 0 opens without running: the frame ends in stInitialized and the graph has seen no Run.
TEST_F(PlaybackFrameState, OpeningRendersIntoInitializedAndReportsEveryAssignment) {
    ASSERT_TRUE(Open(0));
    // CloseMovie and the start of the opening each assign stUninitialized.
    EXPECT_EQ(States, (std::vector<TState>{stUninitialized, stUninitialized, stInitialized}));
    EXPECT_TRUE(Frame->IsLoaded());
    EXPECT_EQ(Graph().RenderedFile, QStringLiteral("/films/a.avi"));
    EXPECT_EQ(Frame->FrameWidth(), 640);
    EXPECT_EQ(Frame->FrameHeight(), 272);
    // The aspect is the picture size reduced by its greatest common divisor: 640 x 272 divided by
    // 16 gives 40 x 17.
    EXPECT_EQ(Frame->AspectX(), 40);
    EXPECT_EQ(Graph().Volume, 0); // 100 % applied at opening
    EXPECT_NE(Graph().Owner, WId(0));
    EXPECT_TRUE(Graph().HasHandler());
    EXPECT_FALSE(Frame->VideoWindowHost()->isHidden());
    EXPECT_EQ(Graph().CountCalls("Run"), 0);
}

// One way for the graph to answer Run, with the outcome expected of Play and the number of 500 ms
// state polls it may spend.
struct TRunRow {
    const char* Name;
    THResult RunResult;
    // Polls answered with "still changing" before the graph settles; the poll that finds it
    // settled comes on top, so 3 here means 4 in Polls.
    int IntermediatePolls;
    bool NeverSettles;
    // State the graph claims to have settled in; when empty, the scripted graph answers with its
    // own.
    std::optional<TFilterState> Reported;
    bool Ok;
    int Polls;
};
// googletest finds this overload by argument-dependent lookup; without it a failing row would be
// printed as the raw bytes of the struct.
void PrintTo(const TRunRow& Row, std::ostream* Out) { *Out << Row.Name; }

class PlaybackRunGraph : public TFrameFixture, public ::testing::WithParamInterface<TRunRow> {};

// Play succeeds only when the graph ends up running. On failure the state stays stInitialized and
// ChangedState is not called, which the empty States list checks.
TEST_P(PlaybackRunGraph, PlayFromInitialized) {
    const TRunRow& row = GetParam();
    ASSERT_TRUE(Open(0));
    // Opening makes calls of its own, so they are dropped here and the poll count below belongs to
    // Play alone. States is emptied for the same reason.
    Graph().Calls.clear();
    Graph().RunResult = row.RunResult;
    Graph().IntermediatePolls = row.IntermediatePolls;
    Graph().NeverSettles = row.NeverSettles;
    Graph().ReportedState = row.Reported;
    States.clear();
    const uint32_t start = Factory->Now;

    EXPECT_EQ(Frame->Play(), row.Ok);
    EXPECT_EQ(Frame->State(), row.Ok ? stPlaying : stInitialized);
    EXPECT_EQ(States, row.Ok ? std::vector<TState>{stPlaying} : std::vector<TState>{});
    EXPECT_EQ(Graph().CountCalls("GetState 500"), row.Polls);
    // The first poll is made at 0 ms and the last at 10,000 ms, which makes 21 polls. The last one
    // still uses up its own 500 ms, so the fake clock has moved by 21 x 500 = 10,500 ms.
    if (row.NeverSettles) // polls at 500 ms steps up to and including 10,000 ms
        EXPECT_EQ(Factory->Now - start, 10500u);
}

// S_OK means the graph is already running, so no poll is made, and a failure code ends the attempt
// without polling either. S_FALSE means the change is still under way and starts the wait. A graph
// that settles paused answers the first poll, yet Play fails because the settled state is not the
// one asked for.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlaybackRunGraph,
    ::testing::Values(TRunRow{"RunAtOnce", S_OK, 0, false, {}, true, 0},
                      TRunRow{"RunSettlesAfterThreePolls", S_FALSE, 3, false, {}, true, 4},
                      TRunRow{"RunSettlesPaused", S_FALSE, 0, false, State_Paused, false, 1},
                      TRunRow{"RunNeverSettles", S_FALSE, 0, true, {}, false, 21},
                      TRunRow{"RunFails", E_FAIL, 0, false, {}, false, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Each step starts from the state the one before it left, so the order of the rows is part of the
// test. PlayPause appears twice to cover both directions of the toggle.
TEST_F(PlaybackFrameState, TransportSequenceFollowsTheGraph) {
    ASSERT_TRUE(Open(1));
    EXPECT_EQ(Frame->State(), stPlaying);
    struct TStep {
        const char* Name;
        std::function<bool()> Call;
        TState After;
    };
    const TStep steps[] = {
        {"Pause", [&] { return Frame->Pause(); }, stPaused},
        {"PlayPause from paused", [&] { return Frame->PlayPause(); }, stPlaying},
        {"PlayPause from playing", [&] { return Frame->PlayPause(); }, stPaused},
        {"Play", [&] { return Frame->Play(); }, stPlaying},
        {"Stop rewind", [&] { return Frame->Stop(smRewind); }, stPaused},
        {"Stop", [&] { return Frame->Stop(smStop); }, stStopped},
        {"Play from stopped", [&] { return Frame->Play(); }, stPlaying},
    };
    for (const TStep& s : steps) {
        // A position away from the start is set before every step, so the rewind has somewhere to
        // come back from.
        Graph().Position = 4.5;
        EXPECT_TRUE(s.Call()) << s.Name;
        EXPECT_EQ(Frame->State(), s.After) << s.Name;
    }
    // The rewinding stop paused and went back to 0 with a precise seek.
    EXPECT_TRUE(Graph().Calls.contains(QStringLiteral("SetPosition 0 precise")));
    EXPECT_EQ(Factory->Created.size(), 1u); // no step rebuilt the graph
}

// The first click arrives in stInitialized, where nothing has run yet, and counts as a request to
// play.
TEST_F(PlaybackFrameState, ClickPlaysAndPauses) {
    ASSERT_TRUE(Open(0));
    Frame->FrameClick();
    EXPECT_EQ(Frame->State(), stPlaying);
    Frame->FrameClick();
    EXPECT_EQ(Frame->State(), stPaused);
}

// A transition asked of a playing film that the graph refuses, does not finish, or answers with
// the wrong state.
struct TFailRow {
    const char* Name;
    // Applied after the film has been opened and is running, so the opening itself is not
    // disturbed by the scripted trouble.
    std::function<void(TFakeMediaGraph&)> Script;
    std::function<bool(TDShowPlayerFrame&)> Call;
    bool Seeks; // the rewinding stop seeks to 0 whatever the wait gave
};
void PrintTo(const TFailRow& Row, std::ostream* Out) { *Out << Row.Name; }

class PlaybackFailedTransition : public TFrameFixture, public ::testing::WithParamInterface<TFailRow> {};

// A failed transition returns false and reports no state at all: the frame keeps stPlaying instead
// of passing through the state it was asked for.
TEST_P(PlaybackFailedTransition, LeavesTheStateAlone) {
    ASSERT_TRUE(Open(1));
    Graph().Calls.clear();
    GetParam().Script(Graph());
    States.clear();
    EXPECT_FALSE(GetParam().Call(*Frame));
    EXPECT_EQ(Frame->State(), stPlaying);
    EXPECT_TRUE(States.empty());
    EXPECT_EQ(Graph().Calls.contains(QStringLiteral("SetPosition 0 precise")),
              GetParam().Seeks);
}

const auto NeverSettles = [](TFakeMediaGraph& G) { G.NeverSettles = true; };
const auto SettleFails = [](TFakeMediaGraph& G) { G.SettleResult = E_FAIL; };

// PauseReportsRunning differs from the other pause rows: the graph does settle, but in the wrong
// state, so a finished wait alone is not enough for success. Stop mode 7 is neither smRewind nor
// smStop and is refused even though the graph behaves.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlaybackFailedTransition,
    ::testing::Values(
        TFailRow{"PauseNeverSettles", NeverSettles, [](auto& F) { return F.Pause(); }, false},
        TFailRow{"PauseFails", SettleFails, [](auto& F) { return F.Pause(); }, false},
        TFailRow{"PauseReportsRunning",
                 [](TFakeMediaGraph& G) { G.ReportedState = State_Running; },
                 [](auto& F) { return F.Pause(); }, false},
        TFailRow{"PlayPauseNeverSettles", NeverSettles, [](auto& F) { return F.PlayPause(); },
                 false},
        TFailRow{"StopFails", SettleFails, [](auto& F) { return F.Stop(smStop); }, false},
        TFailRow{"RewindNeverSettles", NeverSettles, [](auto& F) { return F.Stop(smRewind); },
                 true},
        TFailRow{"UnknownStopMode", [](TFakeMediaGraph&) {}, [](auto& F) { return F.Stop(7); },
                 false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// With nothing open, both ways of stopping count as done, and so does waiting for the graph, while
// pausing and seeking fail. Position and duration read 0, whereas speed and frame rate use -1 for
// "not known".
TEST_F(PlaybackFrameState, WithoutAGraph) {
    EXPECT_TRUE(Frame->Stop(smRewind));
    EXPECT_TRUE(Frame->Stop(smStop));
    EXPECT_FALSE(Frame->Pause());
    EXPECT_FALSE(Frame->PlayPause());
    EXPECT_TRUE(Frame->WaitForGraphState(false));
    EXPECT_FALSE(Frame->SetPosition(false, 1.0));
    EXPECT_EQ(Frame->FilePosition(), 0.0);
    EXPECT_EQ(Frame->FileDuration(), 0.0);
    EXPECT_EQ(Frame->FrameSpeed(), -1.0);
    EXPECT_EQ(Frame->FrameRate(), -1.0);
    EXPECT_FALSE(Frame->HideCursor(true));
    EXPECT_TRUE(Frame->IsNotFullScreenMode());
    // The volume is kept for the next opening.
    EXPECT_FALSE(Frame->SetAudioVolume(40));
    EXPECT_EQ(Frame->Volume(), 40);

    // Play with no film named fails and stays uninitialised.
    EXPECT_FALSE(Frame->Play());
    EXPECT_EQ(Frame->State(), stUninitialized);
    // Not even a brief stInitialized may be reported on the way to the failure.
    EXPECT_EQ(std::count(States.begin(), States.end(), stInitialized), 0);

    ASSERT_TRUE(Open(0));
    // The stored 40 % reaches the new graph during opening as (40 - 100) x 100 = -6000.
    EXPECT_EQ(Graph().Volume, -6000);
}

// No file is handed over here: Play takes the film from the first entry of FileNames, opens it and
// runs it in one call.
TEST_F(PlaybackFrameState, PlayWhenNothingIsLoadedOpensAndRunsFileNamesEntryZero) {
    Frame->FileNames() = QStringList{QStringLiteral("/films/b.avi")};
    EXPECT_TRUE(Frame->Play());
    EXPECT_EQ(Frame->State(), stPlaying);
    EXPECT_EQ(Graph().RenderedFile, QStringLiteral("/films/b.avi"));
}

TEST_F(PlaybackFrameState, EndOfFilmStopsReleasesAndThenReports) {
    ASSERT_TRUE(Open(1));
    // Held weakly, since a shared pointer kept by the test would itself keep the graph alive and
    // the expiry check below could not succeed.
    std::weak_ptr<TFakeMediaGraph> graph = Factory->Last();
    Log.clear();
    Graph().PostEvent(EC_USERABORT); // other events are ignored
    ProcessEvents();
    EXPECT_TRUE(Log.isEmpty());
    Graph().PostEvent(EC_COMPLETE);
    ProcessEvents();
    // The numbers are TState values written by the fixture's ChangedState handler. Both state
    // changes precede "end", so an EndPlaying handler finds the frame already uninitialised.
    EXPECT_EQ(Log, (QStringList{"state 2", "state 0", "end"}));
    EXPECT_TRUE(graph.expired());
    EXPECT_TRUE(Frame->VideoWindowHost()->isHidden());
    EXPECT_EQ(Frame->FrameWidth(), 640); // the size survives the end of the film

    // Playing again rebuilds the graph for the same file.
    EXPECT_TRUE(Frame->Play());
    EXPECT_EQ(Factory->Created.size(), 2u);
    EXPECT_EQ(Graph().RenderedFile, QStringLiteral("/films/a.avi"));
    EXPECT_EQ(Frame->State(), stPlaying);
}

// An error abort takes the same path as a normal end, with the same reports in the same order, so
// a caller of EndPlaying learns of both.
TEST_F(PlaybackFrameState, GraphStoppedByAnErrorEndsTheFilm) {
    ASSERT_TRUE(Open(1));
    Log.clear();
    Graph().PostEvent(EC_ERRORABORT, E_FAIL);
    ProcessEvents();
    EXPECT_EQ(Log, (QStringList{"state 2", "state 0", "end"}));
    EXPECT_FALSE(Frame->IsLoaded());
}

// With no video stream there is no picture to show, but the graph's events must still reach the
// frame.
TEST_F(PlaybackFrameState, EndOfAFilmWithoutPictureIsReportedToo) {
    Factory->Configure = [](TFakeMediaGraph& G) { G.VideoStream = false; };
    ASSERT_TRUE(Open(1));
    Log.clear();
    Graph().PostEvent(EC_COMPLETE);
    ProcessEvents();
    EXPECT_EQ(Log, (QStringList{"state 2", "state 0", "end"}));
}

// The handler opens a film while the frame is still inside its end-of-film handling. Nothing done
// after the handler returns may undo the new graph or its stPlaying state.
TEST_F(PlaybackFrameState, EndPlayingHandlerMayOpenTheNextFilm) {
    // This replaces the fixture's handler, so no "end" goes into Log in this test.
    Frame->EndPlaying = [this](QObject*) {
        Frame->FileNames() = QStringList{QStringLiteral("/films/2.avi")};
        Frame->LoadFile(1);
    };
    ASSERT_TRUE(Open(1));
    Graph().PostEvent(EC_COMPLETE);
    ProcessEvents();
    EXPECT_EQ(Frame->State(), stPlaying);
    EXPECT_EQ(Graph().RenderedFile, QStringLiteral("/films/2.avi"));
}

// One opening: how the factory or its next graph is scripted, the mode asked for, and the result
// and state expected. The two are separate, as an opening can return false and still leave a graph
// in stInitialized.
struct TOpenRow {
    const char* Name;
    std::function<void(TFakeMediaGraphFactory&)> Script;
    int Mode;
    bool Ok;
    TState After;
};
void PrintTo(const TOpenRow& Row, std::ostream* Out) { *Out << Row.Name; }

class PlaybackOpening : public TFrameFixture, public ::testing::WithParamInterface<TOpenRow> {};

TEST_P(PlaybackOpening, Result) {
    // Has to come before Open, because Configure acts on a graph that the factory makes during the
    // opening.
    GetParam().Script(*Factory);
    EXPECT_EQ(Open(GetParam().Mode), GetParam().Ok);
    EXPECT_EQ(Frame->State(), GetParam().After);
    // A frame that ends uninitialised must not have announced stInitialized in between, or a
    // listener would have taken the film for loaded.
    if (GetParam().After == stUninitialized)
        EXPECT_EQ(std::count(States.begin(), States.end(), stInitialized), 0);
}

// VFW_S_PARTIAL_RENDER is a success code in COM terms, yet the opening is refused because part of
// the film would be missing. Mode 0 only opens and 1 also runs; mode 2 is neither, and without a
// picture it makes the opening return false although the graph is kept.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlaybackOpening,
    ::testing::Values(
        TOpenRow{"GraphCannotBeCreated", [](auto& F) { F.CreateGraphResult = E_FAIL; }, 0, false,
                 stUninitialized},
        TOpenRow{"StreamNotRendered",
                 [](auto& F) { F.Configure = [](auto& G) { G.RenderResult = VFW_S_PARTIAL_RENDER; }; },
                 0, false, stUninitialized},
        TOpenRow{"FileNotRendered",
                 [](auto& F) { F.Configure = [](auto& G) { G.RenderResult = E_FAIL; }; },
                 1, false, stUninitialized},
        // A film with a picture counts as opened even when its first run failed.
        TOpenRow{"RunFailsWithPicture",
                 [](auto& F) { F.Configure = [](auto& G) { G.RunResult = E_FAIL; }; }, 1, true,
                 stInitialized},
        TOpenRow{"RunFailsWithoutPicture",
                 [](auto& F) {
                     // Without a picture the result of the run decides the result of the opening,
                     // so the same E_FAIL that the row above tolerates gives false here. The state
                     // is stInitialized in both.
                     F.Configure = [](auto& G) { G.RunResult = E_FAIL, G.VideoStream = false; };
                 },
                 1, false, stInitialized},
        TOpenRow{"UnknownModeWithoutPicture",
                 [](auto& F) { F.Configure = [](auto& G) { G.VideoStream = false; }; }, 2, false,
                 stInitialized}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(PlaybackFrameState, VolumeScaleInHundredthsOfADecibel) {
    ASSERT_TRUE(Open(0));
    struct TRow {
        int Percent;
        bool Ok;
        int Stored;
        int32_t Applied;
    };
    // The applied value is (percent - 100) x 100, so 50 gives -5000 and 0 gives -10000, the bottom
    // of the DirectShow scale. Above 100 the percentage is cut to 100 before it is stored. Below 0
    // it is not cut: -5 is stored, sent on as -10500, and the call returns false.
    for (const TRow& r : {TRow{150, true, 100, 0}, TRow{50, true, 50, -5000},
                          TRow{0, true, 0, -10000}, TRow{-5, false, -5, -10500}}) {
        EXPECT_EQ(Frame->SetAudioVolume(r.Percent), r.Ok) << r.Percent;
        EXPECT_EQ(Frame->Volume(), r.Stored) << r.Percent;
        EXPECT_EQ(Graph().Calls.last(), QStringLiteral("SetVolume %1").arg(r.Applied));
    }
}

TEST_F(PlaybackFrameState, FrameRateFromFramesAndMediaTime) {
    ASSERT_TRUE(Open(0));
    EXPECT_DOUBLE_EQ(Frame->FrameRate(), 25.0);
    // The media time is the divisor of the rate, so a zero length gives -1 instead of a division.
    Graph().MediaTime = 0;
    EXPECT_EQ(Frame->FrameRate(), -1.0);
    // Media time is counted in units of 100 ns, so this is 10 s. A usable length is put back so
    // that the next -1 can come only from the missing frame format.
    Graph().MediaTime = 100000000;
    Graph().FrameFormat = false; // the splitter cannot count frames
    EXPECT_EQ(Frame->FrameRate(), -1.0);
}

// The rate is set on a paused graph. A running one is therefore paused first and run again
// afterwards, and the caller still sees stPlaying; one that is already paused stays so.
TEST_F(PlaybackFrameState, RateChangeWhilePlayingPausesSetsAndRunsAgain) {
    ASSERT_TRUE(Open(1));
    Graph().Calls.clear();
    Frame->SetFrameSpeed(2.0);
    // The first wait lets an earlier transition finish, so that the state read is a settled one;
    // the second waits for the pause made here. Run comes last, after the new rate is in force.
    EXPECT_EQ(Graph().Calls,
              (QStringList{"GetState 500", "Pause", "GetState 500", "SetRate 2", "Run"}));
    EXPECT_EQ(Frame->FrameSpeed(), 2.0);
    EXPECT_EQ(Frame->State(), stPlaying);

    ASSERT_TRUE(Frame->Pause());
    Graph().Calls.clear();
    Frame->SetFrameSpeed(0.5);
    // Already paused, so only the first wait remains, with no Pause before the rate and no Run
    // after it.
    EXPECT_EQ(Graph().Calls, (QStringList{"GetState 500", "SetRate 0.5"}));
    EXPECT_EQ(Graph().StateNow, State_Paused);
}

TEST_F(PlaybackFrameState, RateChangeWaitsShareOneTimeLimit) {
    ASSERT_TRUE(Open(1));
    // The graph is still changing for 10 polls (5 s) when the rate is changed, and the
    // pause never settles: together the waits stop at 10 s.
    Graph().IntermediatePolls = 10;
    // Run is called on the graph directly, behind the frame's back, to start a transition with 10
    // unsettled polls. Only then is the count raised to 1000, which applies to the pause that
    // SetFrameSpeed makes.
    Graph().Run();
    Graph().IntermediatePolls = 1000;
    Graph().Calls.clear();
    Frame->SetFrameSpeed(2.0);
    // The first wait takes 10 unsettled polls and a settled one, reaching 5,000 ms. The second
    // polls from 5,000 to 10,000 ms inclusive, another 11. With a separate limit for each wait the
    // second would take 21.
    EXPECT_EQ(Graph().CountCalls("GetState 500"), 11 + 11);
    // A wait that runs out does not abandon the change: the rate is set all the same and the graph
    // is told to run again.
    EXPECT_TRUE(Graph().Calls.contains(QStringLiteral("SetRate 2")));
    EXPECT_EQ(Graph().Calls.last(), QStringLiteral("Run"));
}

// The speed reads as unknown when there is no picture, even while the film plays, and a request to
// change it does not reach the graph.
TEST_F(PlaybackFrameState, RateOfAFilmWithoutPicture) {
    Factory->Configure = [](TFakeMediaGraph& G) { G.VideoStream = false; };
    ASSERT_TRUE(Open(1));
    EXPECT_EQ(Frame->FrameSpeed(), -1.0);
    Frame->SetFrameSpeed(2.0);
    EXPECT_EQ(Graph().CountCalls("SetRate"), 0);
}

// The first argument selects the fast seek. It only glances at the state with a zero timeout and
// succeeds on a graph that would not settle; the precise seek waits and reports what came of it.
TEST_F(PlaybackFrameState, SeeksPassPositionsOnAndOnlyThePreciseOneWaits) {
    ASSERT_TRUE(Open(1));
    Graph().NeverSettles = true;
    Graph().Calls.clear();
    EXPECT_TRUE(Frame->SetPosition(true, 3.0));
    EXPECT_EQ(Graph().Calls, (QStringList{"SetPosition 3 fast", "GetState 0"}));

    EXPECT_FALSE(Frame->SetPosition(false, 99.0)); // beyond the end, passed on unchanged
    EXPECT_EQ(Graph().Calls[2], QStringLiteral("SetPosition 99 precise"));
    // The full time limit was used up: 21 polls at 500 ms steps from 0 to 10,000 ms.
    EXPECT_EQ(Graph().CountCalls("GetState 500"), 21);

    Graph().NeverSettles = false;
    // Seeks now settle after two unsettled polls, so a precise one has something to wait for and
    // still succeeds.
    Graph().SeekPolls = 2;
    // The failed wait did not take back the seek, so the position is 99 and 99 - 100 = -1 is what
    // the graph receives.
    Frame->Seek(-100.0); // relative to 99, below 0: unchanged too
    EXPECT_TRUE(Graph().Calls.contains(QStringLiteral("SetPosition -1 precise")));
    EXPECT_TRUE(Frame->SetPosition(false, 1.0));
}

// The comparison is with the position last read, not with the value the caller passes in: -5 is
// simply overwritten. The first read after opening counts as a change whatever it finds, and
// repeating it without movement does not.
TEST_F(PlaybackFrameState, PositionChangedReportsTheFirstReadEvenAtZero) {
    ASSERT_TRUE(Open(0));
    double p = -5;
    EXPECT_TRUE(Frame->PositionChanged(p));
    EXPECT_EQ(p, 0.0);
    EXPECT_FALSE(Frame->PositionChanged(p));
    Graph().Position = 1.25;
    EXPECT_TRUE(Frame->PositionChanged(p));
    EXPECT_EQ(p, 1.25);
    // The failure is not passed on as such; 0 differs from the 1.25 read before, so it is reported
    // as a change.
    Graph().PositionResult = E_FAIL; // an unreadable position reads 0
    EXPECT_TRUE(Frame->PositionChanged(p));
    EXPECT_EQ(p, 0.0);
}

// Closing clears more than the end of a film does: the frame width goes back to 0 here but
// survives EC_COMPLETE. The file name and the visibility of the text band are kept.
TEST_F(PlaybackFrameState, CloseMovieStopsAndReleasesEverything) {
    ASSERT_TRUE(Open(1));
    Frame->SetTextVisible(true);
    Frame->SetText(QStringLiteral("Napis"));
    std::weak_ptr<TFakeMediaGraph> graph = Factory->Last();
    Frame->CloseMovie();
    EXPECT_EQ(Frame->Text(), QString()); // no subtitle of a film that has gone
    EXPECT_TRUE(Frame->TextVisible());
    EXPECT_TRUE(graph.expired());
    EXPECT_EQ(Frame->State(), stUninitialized);
    EXPECT_EQ(Frame->FrameWidth(), 0);
    EXPECT_FALSE(Frame->HasAudio());
    EXPECT_EQ(Frame->File_Name(), QStringLiteral("/films/a.avi"));
}

TEST_F(PlaybackFrameState, CloseMovieOrderOnTheGraph) {
    ASSERT_TRUE(Open(1));
    // Holding the graph also shows that the calls come from CloseMovie itself and not from the
    // graph's destruction, which cannot happen while this pointer exists.
    std::shared_ptr<TFakeMediaGraph> keep = Factory->Last(); // to read its calls afterwards
    keep->Calls.clear();
    Frame->CloseMovie();
    // The graph is stopped and waited for before its video window is detached, and the event
    // handler is removed last.
    EXPECT_EQ(keep->Calls,
              (QStringList{"StopWhenReady", "GetState 500", "SetVideoWindow 0", "SetEventHandler 0"}));
    EXPECT_FALSE(keep->Visible);
}

TEST_F(PlaybackFrameState, SelectFilesReversesTheChoiceAndRemembersTheFolder) {
    QTemporaryDir dir;
    TSettings settings(dir.filePath(QStringLiteral("test.ini")));
    Frame->LinkSettings(&settings);
    ASSERT_TRUE(QDir(dir.path()).mkpath("x") && QDir(dir.path()).mkpath("y"));
    const QString x = dir.filePath("x"), y = dir.filePath("y");
    TScriptedDialogs dialogs;
    // Only one answer is scripted, so the later OpenFiles calls in this test get none and behave
    // as cancelled dialogs.
    dialogs.Files.push_back({x + "/A.avi", x + "/B.avi", y + "/C.avi"});
    EXPECT_TRUE(Frame->OpenFiles(0));
    // The last file chosen becomes entry 0, the one that is opened, and the remembered folder is
    // taken from it: y and not x.
    EXPECT_EQ(Frame->FileNames(), (QStringList{y + "/C.avi", x + "/B.avi", x + "/A.avi"}));
    EXPECT_EQ(Graph().RenderedFile, y + "/C.avi");
    EXPECT_EQ(settings.FFilmPath, y + "/");
    ASSERT_EQ(dialogs.FileRequests.size(), 1);
    // Never used before, the film folder is the program's own: the dialog starts at home.
    EXPECT_EQ(dialogs.FileRequests[0].Directory, QDir::homePath());

    // Cancelled: the list stays and nothing is opened.
    EXPECT_FALSE(Frame->OpenFiles(0));
    EXPECT_EQ(Frame->FileNames().first(), y + "/C.avi");
    EXPECT_EQ(Factory->Created.size(), 1u);
    EXPECT_EQ(dialogs.FileRequests[1].Directory, y + "/");

    // A remembered folder that is gone gives way to the open film's.
    settings.FFilmPath = dir.filePath("gone/");
    // The open film is still y/C.avi, since the cancelled dialog changed nothing. The folder comes
    // from its path this time and therefore has no trailing slash, unlike the remembered one.
    EXPECT_FALSE(Frame->OpenFiles(0));
    EXPECT_EQ(dialogs.FileRequests[2].Directory, y);
}

// The film dialog's rows as Qt's dialog reads them: each row shows its pattern list once,
// the films whatever the case of their names, and "all files" also a file without an
// extension.
TEST_F(PlaybackFrameState, FilmDialogRowsListWhatTheySayAsQtReadsThem) {
    QTemporaryDir dir;
    // The extensions are written in mixed case on purpose, since on a case-sensitive file system a
    // plain comparison with the upper-case patterns would miss most of them.
    for (const char* name : {"a.avi", "B.MPG", "c.Mov", "d.mpeg", "e.DAT", "f.asf", "g.mkv", "h.MP4",
                             "i.m4v", "j.webm", "k.ogv", "l.ts", "m.m2ts", "n.MTS", "o.flv", "p.wmv",
                             "notes.txt", "README"})
        ASSERT_TRUE(TestUtil::WriteFile(dir.filePath(QString::fromLatin1(name)), "x"));
    TScriptedDialogs dialogs;
    // No answer is scripted, so the call ends as cancelled, but the request and its filter text
    // have been recorded by then.
    EXPECT_FALSE(Frame->OpenFiles(0));
    ASSERT_EQ(dialogs.FileRequests.size(), 1);
    const QStringList rows = FilterRows(dialogs.FileRequests[0].Filter);
    const QStringList films{"B.MPG", "a.avi", "c.Mov", "d.mpeg", "e.DAT", "f.asf", "g.mkv", "h.MP4",
                            "i.m4v", "j.webm", "k.ogv", "l.ts", "m.m2ts", "n.MTS", "o.flv", "p.wmv"};
    const struct {
        const char* Row;
        QStringList Shown;
    } cases[] = {
        {"Pliki filmowe (*.MPG *.MPEG *.AVI *.MOV *.DAT *.ASF *.MKV *.MP4 *.M4V *.WEBM *.OGV *.TS "
         "*.M2TS *.MTS *.FLV *.WMV)",
         films},
        {"Pliki MPEG (*.MPG *.MPEG)", {"B.MPG", "d.mpeg"}},
        {"Pliki AVI (*.AVI)", {"a.avi"}},
        {"Pliki Quick Time (*.MOV)", {"c.Mov"}},
        {"Pliki DAT (*.DAT)", {"e.DAT"}},
        {"Pliki ASF (*.ASF)", {"f.asf"}},
        {"Pliki Matroska (*.MKV)", {"g.mkv"}},
        {"Pliki MP4 (*.MP4 *.M4V)", {"h.MP4", "i.m4v"}},
        {"Pliki WebM (*.WEBM)", {"j.webm"}},
        {"Pliki Ogg (*.OGV)", {"k.ogv"}},
        {"Pliki MPEG-TS (*.TS *.M2TS *.MTS)", {"l.ts", "m.m2ts", "n.MTS"}},
        {"Pliki Flash Video (*.FLV)", {"o.flv"}},
        {"Pliki Windows Media (*.WMV)", {"p.wmv"}},
        {"Wszystkie pliki (*)", films + QStringList{"README", "notes.txt"}},
    };
    // Must stop the test on a mismatch, because the loop below runs over rows and uses the same
    // index into cases.
    ASSERT_EQ(rows.size(), int(std::size(cases)));
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], QString::fromUtf8(cases[i].Row));
        QStringList shown = cases[i].Shown;
        // The comparison is of sorted lists. This matters for the last row, which appends two
        // names to the film list out of order.
        shown.sort();
        EXPECT_EQ(FileDialogShows(rows[i], dir.path()), shown) << cases[i].Row;
    }
}

TEST_F(PlaybackFrameState, BeforeBuildGraphRunsBeforeEveryGraphWhenSettingsAreLinked) {
    QTemporaryDir dir;
    TSettings settings(dir.filePath(QStringLiteral("test.ini")));
    int graphsAtCall = -1;
    // Records how many graphs existed when the hook ran; -1 stands for "not called".
    Frame->BeforeBuildGraph = [&] { graphsAtCall = int(Factory->Created.size()); };
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(graphsAtCall, -1); // no settings linked
    Frame->LinkSettings(&settings);
    ASSERT_TRUE(Open(0));
    // Two openings have been made by now, but only the first graph existed when the hook ran, so
    // it was called before the second was created.
    EXPECT_EQ(graphsAtCall, 1);
}

// The cursor is hidden by giving the picture's host widget a blank shape. HideCursor returns
// whether the request was carried out, so showing the cursor again also gives true, while without
// a graph it gives false.
TEST_F(PlaybackFrameState, CursorOverThePicture) {
    ASSERT_TRUE(Open(0));
    EXPECT_TRUE(Frame->HideCursor(true));
    EXPECT_TRUE(Frame->IsCursorHidden());
    EXPECT_EQ(Frame->VideoWindowHost()->cursor().shape(), Qt::BlankCursor);
    EXPECT_TRUE(Frame->HideCursor(false));
    EXPECT_FALSE(Frame->IsCursorHidden());
}

} // namespace

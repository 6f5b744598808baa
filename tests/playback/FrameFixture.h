#pragma once
// A frame inside an 800 x 600 parent, driven by the scripted graph and a fake clock.
#include "support/FakeMediaGraph.h"
#include "playback/PlayerFrame.h"

#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

class TFrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A visible child parent: its resizes reach the frame at once.
        Window.resize(1000, 800);
        Parent.setGeometry(0, 0, 800, 600);
        Factory = std::make_shared<TFakeMediaGraphFactory>();
        Frame = std::make_unique<TDShowPlayerFrame>(&Parent, Factory);
        Frame->SetTickCount(Factory->TickCount());
        Frame->SetAlign(alClient);
        Frame->ChangedState = [this](QObject* Sender) {
            EXPECT_EQ(Sender, Frame.get());
            States.push_back(Frame->State());
            Log << QStringLiteral("state %1").arg(int(Frame->State()));
        };
        Frame->EndPlaying = [this](QObject* Sender) {
            EXPECT_EQ(Sender, Frame.get());
            Log << QStringLiteral("end");
        };
        Window.show();
    }
    // The frame's destructor would still report a state change into Log.
    void TearDown() override {
        Frame->ChangedState = nullptr;
        Frame->EndPlaying = nullptr;
        Frame.reset();
    }

    // Opens the film "/films/a.avi" in Mode on a new scripted graph.
    bool Open(int Mode = 0) {
        Frame->FileNames() = QStringList{QStringLiteral("/films/a.avi")};
        return Frame->PlayMovieInWindow(Frame->File_Name(), Mode, true);
    }
    // The graph in use (the newest one made).
    TFakeMediaGraph& Graph() { return *Factory->Last(); }

    QWidget Window;
    QWidget& Parent = *new QWidget(&Window);
    std::shared_ptr<TFakeMediaGraphFactory> Factory;
    std::unique_ptr<TDShowPlayerFrame> Frame;
    std::vector<TState> States;
    QStringList Log;
};

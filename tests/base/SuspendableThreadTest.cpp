// The worker thread both subtitle threads are built on: it starts suspended, sleeps
// until resumed, and every wait ends at once when it is told to leave.
#include "base/SuspendableThread.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;

TEST(SuspendableThread, SleepsUntilResumedAndLeavesEveryWaitAtOnce) {
    std::atomic<int> Rounds{0};
    std::atomic<bool> Leave{false};
    std::atomic<bool> WasWaiting{false};
    TSuspendableThread* Self = nullptr;
    TSuspendableThread Thread(
        [&] {
            while (!Self->Leaving()) {
                ++Rounds;
                Self->SuspendSelf();
                WasWaiting = !Self->Pause(60000); // only Leave ends this wait early
            }
        },
        [&] { return Leave.load(); });
    Self = &Thread;
    EXPECT_FALSE(Thread.Started());
    EXPECT_TRUE(Thread.Suspended());
    Thread.Resume();
    auto WaitFor = [](const auto& Done) {
        const auto Until = steady_clock::now() + seconds(5);
        while (!Done() && steady_clock::now() < Until)
            std::this_thread::sleep_for(milliseconds(1));
        return Done();
    };
    ASSERT_TRUE(WaitFor([&] { return Rounds == 1 && Thread.Suspended(); }));
    Thread.Resume(); // wakes it into the long pause
    ASSERT_TRUE(WaitFor([&] { return !Thread.Suspended(); }));
    const auto Before = steady_clock::now();
    Leave = true;
    Thread.Notify();
    Thread.Join();
    EXPECT_LT(steady_clock::now() - Before, seconds(5));
    EXPECT_TRUE(WasWaiting);
    EXPECT_EQ(Rounds, 1);
}

TEST(SuspendableThread, ANeverStartedThreadEndsWithoutRunning) {
    bool Ran = false;
    {
        TSuspendableThread Thread([&] { Ran = true; });
        Thread.Terminate();
        Thread.Join();
        EXPECT_TRUE(Thread.Terminated());
    }
    EXPECT_FALSE(Ran);
}

} // namespace

#include "base/SyncCaller.h"

#include <QMetaObject>

#include <condition_variable>

struct TSyncCaller::TState {
    std::mutex Mutex;
    std::condition_variable Cv;
    bool Finished = false;  // ran, or was discarded with its context
    bool Cancelled = false; // Cancel came before it ran
};

namespace {
// Marks the call finished when the last copy of the posted functor dies: after it ran,
// or when Qt discards it because its context object was destroyed.
struct TSyncNotifier {
    std::function<void()> Done;
    ~TSyncNotifier() {
        if (Done)
            Done();
    }
};
} // namespace

bool TSyncCaller::Call(std::function<void()> Fn) {
    auto State = std::make_shared<TState>();
    {
        std::lock_guard Guard(FMutex);
        if (FCancelled)
            return false;
        FPending = State;
    }
    auto Notifier = std::make_shared<TSyncNotifier>();
    Notifier->Done = [State] {
        std::lock_guard Guard(State->Mutex);
        State->Finished = true;
        State->Cv.notify_all();
    };
    bool Ran = false;
    bool* RanPtr = &Ran;
    QMetaObject::invokeMethod(
        FContext,
        [State, Notifier, Fn = std::move(Fn), RanPtr]() {
            {
                std::lock_guard Guard(State->Mutex);
                if (State->Cancelled)
                    return;
                // The waiter stays blocked until Finished, so RanPtr is still valid.
                *RanPtr = true;
            }
            Fn();
        },
        Qt::QueuedConnection);
    Notifier.reset();
    std::unique_lock Lock(State->Mutex);
    State->Cv.wait(Lock, [&] { return State->Finished || (State->Cancelled && !Ran); });
    const bool Result = Ran;
    Lock.unlock();
    std::lock_guard Guard(FMutex);
    if (FPending == State)
        FPending.reset();
    return Result;
}

void TSyncCaller::Cancel() {
    std::lock_guard Guard(FMutex);
    FCancelled = true;
    if (FPending) {
        std::lock_guard StateGuard(FPending->Mutex);
        FPending->Cancelled = true;
        FPending->Cv.notify_all();
    }
}

void TSyncCaller::Reset() {
    std::lock_guard Guard(FMutex);
    FCancelled = false;
}

#pragma once
// A worker thread's call that runs on the thread of a QObject and is waited for.
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Releases a waiting thread's synchronised call to the UI thread when the waiter must
// stop: a call posted to Context runs there (like a blocking queued connection) unless
// Cancel came first. Used by the subtitle threads so that a UI thread waiting for a
// thread to end never deadlocks with that thread's pending call.
class TSyncCaller {
public:
    explicit TSyncCaller(QObject* Context) : FContext(Context) {}
    // From a worker thread: runs Fn on Context's thread and waits. False when cancelled
    // (Fn did not run, or Context was destroyed before it could).
    bool Call(std::function<void()> Fn);
    // From any thread: cancels the pending call and every later one.
    void Cancel();
    void Reset(); // allows calls again
    bool Cancelled() const { return FCancelled.load(); }

private:
    struct TState;
    QObject* FContext;
    std::atomic<bool> FCancelled{false};
    std::mutex FMutex;
    std::shared_ptr<TState> FPending;
};

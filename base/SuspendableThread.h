#pragma once
// The start, suspend, resume and end of a worker thread that starts suspended and sleeps
// whenever it has nothing to do: what the subtitle list's region thread and the
// overlay's synchronisation thread share.
//
// Threads: SuspendSelf and Pause run on the worker only; the rest on any thread (Join
// never on the worker itself). The state lock guards the started, suspended and resume
// flags; a user may take it (StateLock) for fields of its own that Awake reads.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TSuspendableThread {
public:
    // Body runs on the new thread once it is first resumed. Leave (may be empty) is a
    // reason of the user's to leave every wait besides Terminate; it is read under the
    // state lock and must not take it.
    explicit TSuspendableThread(std::function<void()> Body, std::function<bool()> Leave = {});
    // Terminates and joins.
    ~TSuspendableThread();
    TSuspendableThread(const TSuspendableThread&) = delete;
    TSuspendableThread& operator=(const TSuspendableThread&) = delete;

    // Starts the thread the first time, later wakes it from SuspendSelf.
    void Resume();
    bool Started() const;
    bool Suspended() const;
    // Ends every wait at once and tells the body to leave at its next check.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Wakes the waits to look at Leave again (after the user set its reason).
    void Notify();
    // Waits for the body to return; nothing when never started or called on the worker.
    void Join();

    // Worker: sleeps until Resume, Terminate or Leave; not at all when one of them or
    // Awake (read under the state lock) holds already.
    void SuspendSelf(const std::function<bool()>& Awake = {});
    // Worker: sleeps Ms milliseconds, or less when Terminate or Leave came; true when
    // neither did.
    bool Pause(int Ms);
    // True when Terminate or Leave holds.
    bool Leaving() const;

    std::mutex& StateLock() const { return FStateLock; }

private:
    bool LeavingLocked() const;
    std::function<void()> FBody;
    std::function<bool()> FLeave;
    std::atomic<bool> FTerminated{false};
    mutable std::mutex FStateLock;
    std::condition_variable FWake;
    bool FStarted = false;
    bool FSuspended = true;
    bool FResumeSignal = false;
    std::thread FThread;
};

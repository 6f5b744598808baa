/*
 * Runs a body on a thread created by the first Resume, and lets that body sleep in SuspendSelf or
 * Pause. Both sleeps share one condition variable and one lock, and both end when LeavingLocked
 * turns true.
 */
#include "base/SuspendableThread.h"

#include <chrono>

TSuspendableThread::TSuspendableThread(std::function<void()> Body, std::function<bool()> Leave)
    : FBody(std::move(Body)), FLeave(std::move(Leave)) {}

TSuspendableThread::~TSuspendableThread() {
    Terminate();
    if (FThread.joinable() && FThread.get_id() == std::this_thread::get_id())
        FThread.detach(); // the body itself let go of its owner; it returns on its own
    Join();
}

void TSuspendableThread::Resume() {
    std::lock_guard Guard(FStateLock);
    if (!FStarted) {
        FStarted = true;
        FSuspended = false;
        FThread = std::thread([this] { FBody(); });
        return;
    }
    if (FSuspended) {
        // The flag, not the notification, ends the wait. A Resume while the worker is awake leaves
        // no trace, so pending work must show through Awake.
        FResumeSignal = true;
        FWake.notify_all();
    }
}

bool TSuspendableThread::Started() const {
    std::lock_guard Guard(FStateLock);
    return FStarted;
}

bool TSuspendableThread::Suspended() const {
    std::lock_guard Guard(FStateLock);
    return FSuspended;
}

void TSuspendableThread::Terminate() {
    FTerminated = true;
    Notify();
}

void TSuspendableThread::Notify() {
    // Taking the lock prevents a lost wake: the worker either has yet to check its condition or is
    // already waiting.
    std::lock_guard Guard(FStateLock);
    FWake.notify_all();
}

void TSuspendableThread::Join() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

// The caller holds FStateLock, which is not recursive.
bool TSuspendableThread::LeavingLocked() const {
    return FTerminated.load() || (FLeave && FLeave());
}

bool TSuspendableThread::Leaving() const {
    std::lock_guard Guard(FStateLock);
    return LeavingLocked();
}

void TSuspendableThread::SuspendSelf(const std::function<bool()>& Awake) {
    std::unique_lock Lock(FStateLock);
    if (LeavingLocked() || (Awake && Awake()))
        return;
    FSuspended = true;
    FWake.wait(Lock, [this] { return FResumeSignal || LeavingLocked(); });
    // Consumed here, so the next suspension needs a new Resume.
    FResumeSignal = false;
    FSuspended = false;
}

bool TSuspendableThread::Pause(int Ms) {
    std::unique_lock Lock(FStateLock);
    // With Ms at 0 or below there is no sleep, only the check.
    if (Ms > 0)
        FWake.wait_for(Lock, std::chrono::milliseconds(Ms), [this] { return LeavingLocked(); });
    return !LeavingLocked();
}

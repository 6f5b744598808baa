// The region thread: prepares the entries of one list ahead of the playing position.
#include "subtitles/MakeRegionThread.h"

#include <pthread.h>
#include <sched.h>
#include <utility>

// Walks a subtitle list on a worker thread, rendering entries and preparing their regions before
// they are needed. Request leaves an index that Execute picks up at the top of its loop; Execute
// passes one entry at a time to PrepareEntry and sleeps in SuspendSelf when its budget is spent.
// FStateLock covers the font and the sleep and wake flags, FList->FLock the entries during
// preparation. Shutdown calls Terminate before WaitFor, since a sleeping thread has to be woken
// before it can be joined.
TMakeRegionThread::TMakeRegionThread(TFilmCaptionList* List, const TFilmCaptionFontData* Font)
    : FList(List), FSync(std::make_unique<TSyncCaller>(List)) {
    if (Font)
        FFont = *Font;
}

TMakeRegionThread::~TMakeRegionThread() {
    Terminate();
    WaitFor();
}

void TMakeRegionThread::Resume() { FThread.Resume(); }

void TMakeRegionThread::Request(int Index, bool Force) {
    if (Force && FList)
        for (auto& E : FList->FItems)
            E->SetDirty(true);
    if (Index < 0)
        Index = 0;
    // A repeated request does not restart the walk.
    if (Force || Index != FLastRequest) {
        std::lock_guard Guard(FThread.StateLock());
        FRequestedIndex = Index;
    }
    if (Suspended() && FRunning) {
        if (OnActivity)
            OnActivity(this, true);
        Resume();
    }
    FLastRequest = Index;
}

void TMakeRegionThread::SetFont(const TFilmCaptionFontData& Font) {
    std::lock_guard Guard(FThread.StateLock());
    FFont = Font;
}

void TMakeRegionThread::Terminate() {
    FSync->Cancel();
    FThread.Terminate();
    // Never started: nothing will run, so it counts as ended at once.
    if (!FThread.Started())
        FRunning = false;
}

void TMakeRegionThread::PrepareEntry(int Index, int& Budget) {
    TFilmCaptionFontData Font;
    {
        std::lock_guard Guard(FThread.StateLock());
        Font = FFont;
    }
    int Height = -1;
    {
        std::lock_guard ListGuard(FList->FLock);
        TFilmCaptionData* E = FList->Items(Index);
        if (!E || Checkpoint())
            return;
        if (!E->IsDirty() && E->HasRegionData()) {
            E->PrepareNewRegion();
        } else {
            E->RenderCaption(true, &Font, FList->PixelPool());
            Height = E->BitmapHeight();
            FList->CountRendering();
        }
    }
    if (Height >= 0) {
        if (FList->RaiseMaxHeight(Height)) {
            FSync->Call([this] {
                if (OnMaxHeight)
                    OnMaxHeight(this);
            });
        }
        if (!Pause(FPauses.RenderMs))
            return;
    }
    {
        std::lock_guard ListGuard(FList->FLock);
        TFilmCaptionData* E = FList->Items(Index);
        if (!E)
            return;
        if (Height >= 0)
            E->PrepareNewRegion();
        if (Budget > 0 && !E->HasRegion())
            E->GetRegion();
        if (Checkpoint())
            return;
        // Handle use and memory stay bounded: the entries behind give their pixels and
        // handles back, those far from here their renderings (all of them after a jump).
        FList->ReleaseAround(Index, std::exchange(FSweep, false));
    }
    if (Checkpoint())
        return;
    FSync->Call([this] {
        bool Stop = false;
        if (OnProgress)
            OnProgress(this, Stop);
        if (Stop)
            FStop = true;
    });
}

void TMakeRegionThread::Execute() {
    // Idle priority: rendering must never take the processor from playback.
    sched_param Param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &Param);
    auto ListCount = [this] {
        std::lock_guard Guard(FList->FLock);
        return FList->Count();
    };
    if (!FStop && FList && ListCount() > 0) {
        FSync->Call([this] {
            if (OnActivity)
                OnActivity(this, true);
        });
        int Budget = 15;
        FCurrentIndex = 0;
        while (!Checkpoint()) {
            {
                std::lock_guard Guard(FThread.StateLock());
                if (FRequestedIndex >= 0) {
                    FCurrentIndex = FRequestedIndex.exchange(-1);
                    Budget = 15;
                    FSweep = true;
                }
            }
            PrepareEntry(FCurrentIndex, Budget);
            if (Checkpoint())
                break;
            const int Count = ListCount();
            FCurrentIndex = FCurrentIndex + 1 < Count ? FCurrentIndex + 1 : 0;
            if (Budget > 0)
                --Budget;
            if (Budget == 0 && FRequestedIndex < 0) {
                FSync->Call([this] {
                    if (OnActivity)
                        OnActivity(this, false);
                });
                // A request that came in since the last check keeps the thread awake.
                FThread.SuspendSelf([this] { return FRequestedIndex >= 0; });
            } else {
                Pause(FPauses.StepMs);
            }
        }
    }
    FRunning = false;
    if (OnTerminate)
        OnTerminate(this);
}

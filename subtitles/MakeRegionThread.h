#pragma once
// The region thread of a subtitle list. Library subtitles; the list knows it only as a
// TRegionThreadBase made through TCaptionDrawing.
#include "base/SuspendableThread.h"
#include "base/SyncCaller.h"
#include "subtitles/TextCaptionList.h"

#include <atomic>
#include <memory>

// Prepares entries of one list ahead of the playing position on its own thread at idle
// priority: renders them (when dirty or without region data), prepares a region, keeps
// a region for the first 15 of each walk, releases the entry 30 places behind, and
// after 15 entries from a start or request reports idle and sleeps until the next one.
// Owned by its list (the list joins and deletes it when it ends). Events run on the UI
// thread through synchronised calls, except OnActivity(True) from Request, which runs on
// the caller's thread.
class TMakeRegionThread : public TRegionThreadBase {
public:
    TMakeRegionThread(TFilmCaptionList* List, const TFilmCaptionFontData* Font);
    ~TMakeRegionThread() override; // terminates and joins

    TFilmCaptionList* FList;
    TFilmCaptionFontData FFont; // guarded by the thread's state lock

    void Resume() override;
    void Request(int Index, bool Force) override;
    void SetFont(const TFilmCaptionFontData& Font) override;
    void Terminate() override;
    bool Terminated() const override { return FThread.Terminated(); }
    bool Suspended() const override { return FThread.Suspended(); }
    void WaitFor() override { FThread.Join(); }

protected:
    virtual void Execute();

private:
    bool Pause(int Ms) { return FThread.Pause(Ms); } // false when told to stop meanwhile
    bool Checkpoint() const { return FStop.load() || FThread.Terminated(); }
    void PrepareEntry(int Index, int& Budget);
    std::unique_ptr<TSyncCaller> FSync;
    // Last, so that it is joined before anything the body uses goes.
    TSuspendableThread FThread{[this] { Execute(); }, [this] { return FStop.load(); }};
};

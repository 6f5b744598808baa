#pragma once
// A scripted media graph for the frame's and the main window's tests
// (playback/MediaGraph.h). Every field under "Script" is a switch the test sets before
// (or while) the frame uses the graph; Calls records every operation in order ("Open x",
// "Run", "GetState 500", "SetRate 2", "SetPosition 3 fast"...).
//
// Transitions: Run/Pause/Stop return their scripted result. A transition that returns
// S_FALSE, or any transition while IntermediatePolls > 0, leaves the graph "changing":
// the next IntermediatePolls GetState calls answer VFW_S_STATE_INTERMEDIATE and advance
// the fake clock (Now) by their timeout, as a real wait would. NeverSettles keeps it
// changing forever. After that GetState answers SettleResult: S_OK settles on the
// target (or ReportedState when set), a failure keeps the old state.
//
// Events: PostEvent queues an event and delivers it on the event loop, as the real graph
// hands its events to the UI thread; nothing is delivered without a handler.
#include "playback/MediaGraph.h"

#include <QRect>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One filter of the fake graph.
class TFakeFilter {
public:
    explicit TFakeFilter(const QString& Name) : Name(Name) {}
    QString Name;
    TFilterInfo Info;       // Name and Pages are filled from the fields here
    int Pages = 0;
    bool Unlisted = false;  // left out of GetFilters (a filter that cannot be read)
    QList<TFilterProperty> Properties;
};

// The event codes older scripts post: the end of the film, a warning, an error.
constexpr int EC_COMPLETE = 1;
constexpr int EC_USERABORT = 2;
constexpr int EC_ERRORABORT = 3;

class TFakeMediaGraph final : public IMediaGraph,
                              public std::enable_shared_from_this<TFakeMediaGraph> {
public:
    // ---- Script --------------------------------------------------------------------------
    THResult RenderResult = S_OK;   // what Open answers
    QStringList FailingFiles;       // Open of these (absolute paths) answers E_FAIL
    TGraphEvent RenderError{TGraphEvent::Error, {}, {}}; // LastError after it
    bool VideoStream = true;  // the film has a picture
    bool AudioStream = true;  // the film has sound
    int Width = 640, Height = 272;
    int AspectX = 40, AspectY = 17;

    THResult RunResult = S_OK;
    THResult PauseResult = S_OK;
    THResult StopResult = S_OK;
    int IntermediatePolls = 0;
    bool NeverSettles = false;
    THResult SettleResult = S_OK;
    std::optional<TFilterState> ReportedState;
    int SeekPolls = 0;      // intermediate polls after a seek

    double Position = 0.0, Duration = 10.0, Rate = 1.0;
    THResult PositionResult = S_OK;
    bool FrameFormat = true;                     // the frame rate is known
    int64_t Frames = 250, MediaTime = 100000000; // 10 s at 25 frames per second
    THResult VolumeResult = S_OK;                // SetVolume also rejects out-of-range

    std::vector<std::shared_ptr<TFakeFilter>> Filters;
    THResult EnumFiltersResult = S_OK;           // what GetFilters answers

    QStringList AudioDevices;
    THResult AudioDevicesResult = S_OK;          // S_FALSE: an empty list
    THResult AudioDeviceResult = S_OK;           // what SetAudioDevice answers


    // ---- Observations --------------------------------------------------------------------
    QStringList Calls;
    QString RenderedFile;
    TFilterState StateNow = State_Stopped;
    int32_t Volume = 0;
    WId Owner = 0;
    bool Visible = true;
    bool CursorHidden = false;
    QRect WindowPosition;
    QString ChosenAudioDevice;
    bool HasHandler() const { return bool(FHandler); }
    uint32_t* Clock = nullptr; // advanced by the timeout of every intermediate poll

    // Queues an event, delivered on the event loop while a handler is set.
    void PostEvent(const TGraphEvent& Event);
    void PostEvent(int Code, intptr_t Unused = 0);
    int CountCalls(const QString& Prefix) const;

    // ---- IMediaGraph ---------------------------------------------------------------------
    THResult Open(const QString& FileName) override;
    TGraphEvent LastError() const override { return RenderError; }
    THResult Run() override { return Transition("Run", State_Running, RunResult); }
    THResult Pause() override { return Transition("Pause", State_Paused, PauseResult); }
    THResult Stop() override { return Transition("Stop", State_Stopped, StopResult); }
    THResult StopWhenReady() override { return Transition("StopWhenReady", State_Stopped, StopResult); }
    THResult GetState(int32_t TimeoutMs, TFilterState* State) override;
    THResult GetPosition(double* Seconds) override;
    THResult SetPosition(double Seconds, TSeekAccuracy Accuracy) override;
    THResult GetDuration(double* Seconds) override;
    THResult GetFrameRate(double* FramesPerSecond) override;
    THResult GetRate(double* Out) override;
    THResult SetRate(double Value) override;
    bool HasAudio() const override { return AudioStream; }
    THResult SetVolume(int32_t Value) override;
    THResult GetVolume(int32_t* Value) override;
    THResult GetAudioDevices(QList<TAudioDevice>* Devices) override;
    THResult SetAudioDevice(const QString& Name) override;
    bool HasVideo() const override { return VideoStream; }
    THResult GetVideoSize(int32_t* W, int32_t* H) override;
    THResult GetAspectRatio(int32_t* X, int32_t* Y) override;
    THResult SetVideoWindow(WId Value) override;
    THResult GetVideoWindow(WId* Value) override;
    THResult SetVideoVisible(bool Value) override;
    THResult SetVideoRectangle(int32_t Left, int32_t Top, int32_t W, int32_t H) override;
    THResult GetFullScreenMode(bool* Full) override;
    THResult HideCursor(bool Hide) override;
    THResult IsCursorHidden(bool* Hidden) override;
    THResult Expose() override { return S_OK; }
    THResult GetFilters(QList<TFilterInfo>* Out) override;
    THResult FindFilter(const QString& Name, TFilterInfo* Out) override;
    THResult GetFilterProperties(const QString& Filter, QList<TFilterProperty>* Out) override;
    THResult SetFilterProperty(const QString& Filter, const QString& Property,
                               const QVariant& Value) override;
    std::shared_ptr<IMediaTracks> Tracks; // the film's tracks for the menus; none unless set
    std::shared_ptr<IMediaTracks> MediaTracks() override { return Tracks; }
    void SetEventHandler(std::function<void(const TGraphEvent& Event)> Handler) override;

private:
    THResult Transition(const char* Name, TFilterState Target, THResult Scripted);
    std::shared_ptr<TFakeFilter> Find(const QString& Name) const;
    void ScheduleDelivery();

    TFilterState FTarget = State_Stopped;
    int FPending = 0;
    std::deque<TGraphEvent> FEvents;
    std::function<void(const TGraphEvent&)> FHandler;
    bool FDeliveryPosted = false;
};

// Makes the graphs the frame asks for.
class TFakeMediaGraphFactory final : public IMediaGraphFactory {
public:
    THResult CreateGraphResult = S_OK;
    // Called on every new graph before the frame sees it.
    std::function<void(TFakeMediaGraph&)> Configure;
    // Every graph created, newest last (the frame holds the one in use).
    std::vector<std::weak_ptr<TFakeMediaGraph>> Created;
    uint32_t Now = 0; // the fake millisecond clock; pass TickCount() to the frame

    std::shared_ptr<TFakeMediaGraph> Last() const;
    std::function<uint32_t()> TickCount() { return [this] { return Now; }; }

    THResult CreateGraph(std::shared_ptr<IMediaGraph>* Graph) override;
};

#pragma once
// A scripted media graph for the playback frame's tests (playback/MediaGraph.h).
// Every field below is a switch the test sets before (or while) the frame uses the
// graph; Calls records every operation in order ("Run", "GetState 500", "put_Rate 2"...).
//
// Transitions: Run/Pause/Stop return their scripted result. A transition that returns
// S_FALSE, or any transition while IntermediatePolls > 0, leaves the graph "changing":
// the next IntermediatePolls GetState calls answer VFW_S_STATE_INTERMEDIATE and advance
// the fake clock (Now) by their timeout, as a real wait would. NeverSettles keeps it
// changing forever. After that GetState answers SettleResult: S_OK settles on the
// target (or ReportedState when set), a failure keeps the old state.
#include "playback/MediaGraph.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TFakeFilter;

class TFakePin final : public IPin {
public:
    TFakePin(TPinDirection Direction, const QString& Name) : Direction(Direction), Name(Name) {}
    TPinDirection Direction;
    QString Name;
    std::weak_ptr<TFakeFilter> Owner;
    std::weak_ptr<TFakePin> Peer;
    THResult QueryPinInfoResult = S_OK;
    THResult QueryPinInfo(TPinInfo* Info) override;
    THResult ConnectedTo(std::shared_ptr<IPin>* Pin) override;
};

class TFakeFilter final : public IBaseFilter, public std::enable_shared_from_this<TFakeFilter> {
public:
    explicit TFakeFilter(const QString& Name) : Name(Name) {}
    QString Name;
    TFilterInfo Info;                     // Name is filled from Name
    std::vector<std::shared_ptr<TFakePin>> Pins;
    THResult EnumPinsResult = S_OK;
    int FailNextAt = -1;                  // Next of pin number FailNextAt gives NextFailure
    THResult NextFailure = E_FAIL;
    THResult QueryFilterInfoResult = S_OK;
    int Pages = 0;                        // 0: GetPages answers E_NOINTERFACE
    QList<TFilterProperty> Properties;

    // Adds a pin owned by this filter.
    std::shared_ptr<TFakePin> AddPin(TPinDirection Direction, const QString& PinName);

    THResult QueryFilterInfo(TFilterInfo* Out) override;
    THResult EnumPins(std::shared_ptr<IEnumPins>* Out) override;
    THResult GetPages(int* Count) override;
    THResult GetProperties(QList<TFilterProperty>* Out) override;
    THResult SetProperty(const QString& PropName, const QVariant& Value) override;
};

// Connects Out to In both ways.
void ConnectFakePins(const std::shared_ptr<TFakePin>& Out, const std::shared_ptr<TFakePin>& In);

class TFakeMediaGraph final : public IGraphBuilder,
                              public IMediaControl,
                              public IMediaEventEx,
                              public IMediaPosition,
                              public IMediaSeeking,
                              public IBasicAudio,
                              public IVideoWindow,
                              public IBasicVideo2,
                              public std::enable_shared_from_this<TFakeMediaGraph> {
public:
    // ---- Script --------------------------------------------------------------------------
    THResult RenderResult = S_OK;
    bool HasVideo = true;   // offers IVideoWindow and IBasicVideo(2)
    bool HasAudio = true;   // offers IBasicAudio
    bool OffersEvents = true;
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
    bool FrameFormat = true;
    int64_t Frames = 250, MediaTime = 100000000; // 10 s at 25 frames per second
    THResult VolumeResult = S_OK;                // put_Volume also rejects out-of-range

    std::vector<std::shared_ptr<TFakeFilter>> Filters;
    THResult EnumFiltersResult = S_OK;
    THResult RemoveFilterResult = S_OK;
    THResult ConnectDirectResult = S_OK;

    // ---- Observations --------------------------------------------------------------------
    QStringList Calls;
    QString RenderedFile;
    TFilterState StateNow = State_Stopped;
    int32_t Volume = 0;
    WId Owner = 0;
    bool Visible = true;
    bool CursorHidden = false;
    QRect WindowPosition;
    QObject* NotifyWindow = nullptr;
    uint32_t* Clock = nullptr; // advanced by the timeout of every intermediate poll

    // Queues an event and posts the notification, as the graph's threads would.
    void PostEvent(int32_t Code, intptr_t Param1 = 0);
    int CountCalls(const QString& Prefix) const;

    // ---- IGraphBuilder -------------------------------------------------------------------
    std::shared_ptr<IMediaControl> QueryMediaControl() override { return Share<IMediaControl>(); }
    std::shared_ptr<IMediaEventEx> QueryMediaEvent() override {
        return OffersEvents ? Share<IMediaEventEx>() : nullptr;
    }
    std::shared_ptr<IMediaPosition> QueryMediaPosition() override { return Share<IMediaPosition>(); }
    std::shared_ptr<IMediaSeeking> QueryMediaSeeking() override { return Share<IMediaSeeking>(); }
    std::shared_ptr<IBasicAudio> QueryBasicAudio() override {
        return HasAudio ? Share<IBasicAudio>() : nullptr;
    }
    std::shared_ptr<IVideoWindow> QueryVideoWindow() override {
        return HasVideo ? Share<IVideoWindow>() : nullptr;
    }
    std::shared_ptr<IBasicVideo> QueryBasicVideo() override {
        return HasVideo ? Share<IBasicVideo2>() : nullptr;
    }
    std::shared_ptr<IBasicVideo2> QueryBasicVideo2() override {
        return HasVideo ? Share<IBasicVideo2>() : nullptr;
    }
    std::shared_ptr<IMediaTracks> Tracks; // the film's tracks; none unless a test sets them
    std::shared_ptr<IMediaTracks> QueryMediaTracks() override { return Tracks; }
    void SetVideoWindowHint(WId) override {}
    THResult RenderFile(const QString& FileName) override;
    THResult EnumFilters(std::shared_ptr<IEnumFilters>* Out) override;
    THResult FindFilterByName(const QString& Name, std::shared_ptr<IBaseFilter>* Out) override;
    THResult AddFilter(const std::shared_ptr<IBaseFilter>& Filter, const QString& Name) override;
    THResult RemoveFilter(const std::shared_ptr<IBaseFilter>& Filter) override;
    THResult Disconnect(const std::shared_ptr<IPin>& Pin) override;
    THResult ConnectDirect(const std::shared_ptr<IPin>& Out, const std::shared_ptr<IPin>& In) override;

    // ---- IMediaControl -------------------------------------------------------------------
    THResult Run() override { return Transition("Run", State_Running, RunResult); }
    THResult Pause() override { return Transition("Pause", State_Paused, PauseResult); }
    THResult Stop() override { return Transition("Stop", State_Stopped, StopResult); }
    THResult StopWhenReady() override { return Transition("StopWhenReady", State_Stopped, StopResult); }
    THResult GetState(int32_t TimeoutMs, TFilterState* State) override;

    // ---- IMediaEventEx -------------------------------------------------------------------
    THResult SetNotifyWindow(QObject* Window, int Message, intptr_t) override;
    THResult GetEvent(int32_t* Code, intptr_t* P1, intptr_t* P2, int32_t TimeoutMs) override;
    THResult FreeEventParams(int32_t, intptr_t, intptr_t) override { return S_OK; }

    // ---- IMediaPosition ------------------------------------------------------------------
    THResult get_CurrentPosition(double* Seconds) override;
    THResult put_CurrentPosition(double Seconds, TSeekAccuracy Accuracy) override;
    THResult get_Duration(double* Seconds) override;
    THResult get_Rate(double* Out) override;
    THResult put_Rate(double Value) override;

    // ---- IMediaSeeking -------------------------------------------------------------------
    THResult IsFormatSupported(TTimeFormat Format) override;
    THResult SetTimeFormat(TTimeFormat Format) override;
    THResult GetDuration(int64_t* Out) override;

    // ---- IBasicAudio ---------------------------------------------------------------------
    THResult put_Volume(int32_t Value) override;
    THResult get_Volume(int32_t* Value) override;

    // ---- IVideoWindow --------------------------------------------------------------------
    THResult put_Owner(WId Value) override;
    THResult get_Owner(WId* Value) override;
    THResult put_WindowStyle(int32_t) override { return S_OK; }
    THResult put_Visible(bool Value) override;
    THResult SetWindowPosition(int32_t Left, int32_t Top, int32_t W, int32_t H) override;
    THResult get_FullScreenMode(bool* Full) override;
    THResult HideCursor(bool Hide) override;
    THResult IsCursorHidden(bool* Hidden) override;
    THResult Expose() override { return S_OK; }

    // ---- IBasicVideo2 --------------------------------------------------------------------
    THResult get_SourceWidth(int32_t* W) override;
    THResult get_SourceHeight(int32_t* H) override;
    THResult GetPreferredAspectRatio(int32_t* X, int32_t* Y) override;

private:
    template <typename T> std::shared_ptr<T> Share() {
        return std::shared_ptr<T>(shared_from_this(), static_cast<T*>(this));
    }
    THResult Transition(const char* Name, TFilterState Target, THResult Scripted);

    TFilterState FTarget = State_Stopped;
    int FPending = 0;
    TTimeFormat FFormat = TTimeFormat::MediaTime;
    int FNotifyMessage = 0;
    std::deque<std::pair<int32_t, intptr_t>> FEvents;
};

// An audio output device of the fake device enumerator.
class TFakeMoniker final : public IMoniker {
public:
    explicit TFakeMoniker(const QString& Name) : Name(Name) {}
    QString Name;
    THResult BindToStorageResult = S_OK;
    THResult ReadFriendlyNameResult = S_OK;
    THResult BindToObjectResult = S_OK;
    std::shared_ptr<TFakeFilter> Renderer; // made on first BindToObject when unset
    int Bound = 0;                          // how often BindToObject was called
    THResult BindToStorage() override { return BindToStorageResult; }
    THResult ReadFriendlyName(QString* Out) override;
    THResult BindToObject(std::shared_ptr<IBaseFilter>* Out) override;
};

// Makes the graphs and the device enumerator the frame asks for.
class TFakeMediaGraphFactory final : public IMediaGraphFactory {
public:
    THResult CreateGraphResult = S_OK;
    // Called on every new graph before the frame sees it.
    std::function<void(TFakeMediaGraph&)> Configure;
    // Every graph created, newest last (the frame holds the one in use).
    std::vector<std::weak_ptr<TFakeMediaGraph>> Created;
    uint32_t Now = 0; // the fake millisecond clock; pass TickCount() to the frame

    THResult CreateDevEnumResult = S_OK;
    THResult ClassEnumResult = S_OK;          // S_FALSE: the category is empty
    std::vector<std::shared_ptr<TFakeMoniker>> Devices;
    int ClassEnumCalls = 0;

    std::shared_ptr<TFakeMediaGraph> Last() const;
    std::function<uint32_t()> TickCount() { return [this] { return Now; }; }

    THResult CreateFilterGraph(std::shared_ptr<IGraphBuilder>* Graph) override;
    THResult CreateSystemDeviceEnum(std::shared_ptr<ICreateDevEnum>* Enum) override;
};

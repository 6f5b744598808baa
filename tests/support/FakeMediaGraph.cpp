/*
 * Stands in for a playback graph in tests: calls answer from fields the test sets, and many also
 * append a line to one shared log. State changes store a target that polling later settles, while
 * events wait in a queue until the Qt event loop hands them to the handler. The factory ties each
 * graph to its own clock, which polling advances in place of real waiting.
 */
#include "FakeMediaGraph.h"

#include <QCoreApplication>

// Matches by prefix, so "SetRate 1" also counts "SetRate 1.5", and "SetVideoWindow" also counts
// "SetVideoWindow 0".
int TFakeMediaGraph::CountCalls(const QString& Prefix) const {
    int n = 0;
    for (const QString& c : Calls)
        n += c.startsWith(Prefix) ? 1 : 0;
    return n;
}

// ---- Events --------------------------------------------------------------------------------

void TFakeMediaGraph::PostEvent(const TGraphEvent& Event) {
    FEvents.push_back(Event);
    ScheduleDelivery();
}

// Translates a numeric code into a typed event and drops the second argument. A code without its
// own case becomes a warning that carries the number, so 99 gives "event 99".
void TFakeMediaGraph::PostEvent(int Code, intptr_t) {
    switch (Code) {
    case EC_COMPLETE: PostEvent(TGraphEvent{TGraphEvent::EndOfStream, {}, {}}); break;
    case EC_ERRORABORT: PostEvent(TGraphEvent{TGraphEvent::Error, {}, {}}); break;
    default: PostEvent(TGraphEvent{TGraphEvent::Warning, QStringLiteral("event %1").arg(Code), {}});
    }
}

void TFakeMediaGraph::ScheduleDelivery() {
    // At most one delivery is outstanding, since a single run drains the whole queue. Without a
    // handler the events stay queued until SetEventHandler schedules again.
    if (FDeliveryPosted || FEvents.empty() || !FHandler)
        return;
    FDeliveryPosted = true;
    // The graph may be gone before the queued call runs, so the call holds only a weak reference.
    // This needs a graph owned by a shared_ptr; otherwise lock() yields null and nothing is
    // delivered.
    std::weak_ptr<TFakeMediaGraph> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // Cleared before the handlers run, so that an event posted from a handler that spins a
            // nested event loop can still be delivered there.
            self->FDeliveryPosted = false;
            while (!self->FEvents.empty() && self->FHandler) {
                const TGraphEvent event = self->FEvents.front();
                self->FEvents.pop_front();
                // Runs a copy, because the handler may replace or clear FHandler and would
                // otherwise destroy the function being executed.
                auto handler = self->FHandler;
                handler(event);
            }
        },
        Qt::QueuedConnection);
}

void TFakeMediaGraph::SetEventHandler(std::function<void(const TGraphEvent& Event)> Handler) {
    Calls << (Handler ? QStringLiteral("SetEventHandler") : QStringLiteral("SetEventHandler 0"));
    FHandler = std::move(Handler);
    // Events posted before a handler existed are delivered now, though through the event loop and
    // not inside this call.
    ScheduleDelivery();
}

// ---- Opening and transport -----------------------------------------------------------------

THResult TFakeMediaGraph::Open(const QString& FileName) {
    Calls << QStringLiteral("Open ") + FileName;
    // Recorded before the failure check, so a file that fails to open still shows up here.
    RenderedFile = FileName;
    if (FailingFiles.contains(FileName))
        return E_FAIL;
    return RenderResult;
}

// A failing script leaves the state, target and pending polls as they were. Any success other than
// S_OK comes back as S_FALSE, and StateNow then changes only when GetState settles.
THResult TFakeMediaGraph::Transition(const char* Name, TFilterState Target, THResult Scripted) {
    Calls << QString::fromLatin1(Name);
    if (Failed(Scripted))
        return Scripted;
    FTarget = Target;
    if (Scripted == S_OK && IntermediatePolls == 0 && !NeverSettles) {
        FPending = 0;
        // With a scripted settle failure the transition still returns S_OK but the state stays
        // put; the failure surfaces at the next GetState.
        if (SettleResult == S_OK)
            StateNow = ReportedState.value_or(Target);
        return S_OK;
    }
    FPending = IntermediatePolls;
    return Scripted == S_OK ? S_OK : S_FALSE;
}

// Each unsettled poll uses up one pending count and moves the clock by the full timeout. With
// IntermediatePolls at 2 and a timeout of 100, two calls return intermediate and add 200 to the
// clock, and the third settles. NeverSettles keeps this going without end.
THResult TFakeMediaGraph::GetState(int32_t TimeoutMs, TFilterState* State) {
    Calls << QStringLiteral("GetState %1").arg(TimeoutMs);
    if (NeverSettles || FPending > 0) {
        if (FPending > 0)
            --FPending;
        if (Clock)
            *Clock += static_cast<uint32_t>(TimeoutMs);
        *State = FTarget;
        return VFW_S_STATE_INTERMEDIATE;
    }
    if (Failed(SettleResult)) {
        *State = StateNow;
        return SettleResult;
    }
    // ReportedState lets a test have the graph settle in a state other than the one requested.
    StateNow = ReportedState.value_or(FTarget);
    *State = StateNow;
    return S_OK;
}

// ---- Position, rate, sound -----------------------------------------------------------------

THResult TFakeMediaGraph::GetPosition(double* Seconds) {
    if (Failed(PositionResult))
        return PositionResult;
    *Seconds = Position;
    return S_OK;
}

THResult TFakeMediaGraph::SetPosition(double Seconds, TSeekAccuracy Accuracy) {
    Calls << QStringLiteral("SetPosition %1 %2")
                 .arg(Seconds)
                 .arg(Accuracy == TSeekAccuracy::Fast ? QStringLiteral("fast") : QStringLiteral("precise"));
    Position = Seconds;
    if (SeekPolls > 0) {
        // A seek does not change the state, so the polls it causes must settle back to the current
        // one.
        FTarget = StateNow;
        FPending = SeekPolls;
    }
    return S_OK;
}

THResult TFakeMediaGraph::GetDuration(double* Seconds) {
    *Seconds = Duration;
    return S_OK;
}

THResult TFakeMediaGraph::GetFrameRate(double* FramesPerSecond) {
    // For example, 250 frames over a MediaTime of 100000000 give 25 frames per second. The zero
    // check guards the division.
    if (!FrameFormat || !VideoStream || MediaTime == 0)
        return E_FAIL;
    *FramesPerSecond = static_cast<double>(Frames) / static_cast<double>(MediaTime) * 10000000.0;
    return S_OK;
}

THResult TFakeMediaGraph::GetRate(double* Out) {
    *Out = Rate;
    return S_OK;
}

THResult TFakeMediaGraph::SetRate(double Value) {
    Calls << QStringLiteral("SetRate %1").arg(Value);
    Rate = Value;
    return S_OK;
}

THResult TFakeMediaGraph::SetVolume(int32_t Value) {
    Calls << QStringLiteral("SetVolume %1").arg(Value);
    // Accepts -10000 to 0 inclusive. A rejected value is already in the log, but Volume keeps its
    // old value.
    if (Value < -10000 || Value > 0)
        return E_FAIL;
    if (Failed(VolumeResult))
        return VolumeResult;
    Volume = Value;
    return S_OK;
}

THResult TFakeMediaGraph::GetVolume(int32_t* Value) {
    *Value = Volume;
    return S_OK;
}

THResult TFakeMediaGraph::GetAudioDevices(QList<TAudioDevice>* Devices) {
    Calls << QStringLiteral("GetAudioDevices");
    Devices->clear();
    // Compares with S_OK instead of using Failed, so a scripted S_FALSE also returns early with
    // the list empty.
    if (AudioDevicesResult != S_OK)
        return AudioDevicesResult;
    for (const QString& Name : AudioDevices)
        Devices->append({Name});
    return Devices->isEmpty() ? S_FALSE : S_OK;
}

THResult TFakeMediaGraph::SetAudioDevice(const QString& Name) {
    Calls << QStringLiteral("SetAudioDevice ") + Name;
    if (Failed(AudioDeviceResult))
        return AudioDeviceResult;
    ChosenAudioDevice = Name;
    return S_OK;
}

// ---- Picture -------------------------------------------------------------------------------

THResult TFakeMediaGraph::GetVideoSize(int32_t* W, int32_t* H) {
    *W = Width;
    *H = Height;
    return S_OK;
}

THResult TFakeMediaGraph::GetAspectRatio(int32_t* X, int32_t* Y) {
    *X = AspectX;
    *Y = AspectY;
    return S_OK;
}

THResult TFakeMediaGraph::SetVideoWindow(WId Value) {
    Calls << (Value ? QStringLiteral("SetVideoWindow") : QStringLiteral("SetVideoWindow 0"));
    Owner = Value;
    return S_OK;
}

THResult TFakeMediaGraph::GetVideoWindow(WId* Value) {
    *Value = Owner;
    return S_OK;
}

THResult TFakeMediaGraph::SetVideoVisible(bool Value) {
    Visible = Value;
    return S_OK;
}

THResult TFakeMediaGraph::SetVideoRectangle(int32_t Left, int32_t Top, int32_t W, int32_t H) {
    WindowPosition = QRect(Left, Top, W, H);
    return S_OK;
}

THResult TFakeMediaGraph::GetFullScreenMode(bool* Full) {
    *Full = false;
    return S_OK;
}

THResult TFakeMediaGraph::HideCursor(bool Hide) {
    CursorHidden = Hide;
    return S_OK;
}

THResult TFakeMediaGraph::IsCursorHidden(bool* Hidden) {
    *Hidden = CursorHidden;
    return S_OK;
}

// ---- Filters and tracks --------------------------------------------------------------------

std::shared_ptr<TFakeFilter> TFakeMediaGraph::Find(const QString& Name) const {
    for (const auto& f : Filters)
        if (f->Name == Name)
            return f;
    return nullptr;
}

namespace {
TFilterInfo InfoOf(const TFakeFilter& Filter) {
    // Name and Pages come from the filter itself and override whatever its Info holds.
    TFilterInfo info = Filter.Info;
    info.Name = Filter.Name;
    info.Pages = Filter.Pages;
    return info;
}
} // namespace

THResult TFakeMediaGraph::GetFilters(QList<TFilterInfo>* Out) {
    Calls << QStringLiteral("GetFilters");
    Out->clear();
    if (Failed(EnumFiltersResult))
        return EnumFiltersResult;
    // Unlisted filters are left out here, yet FindFilter still finds them by name.
    for (const auto& f : Filters)
        if (!f->Unlisted)
            Out->append(InfoOf(*f));
    return S_OK;
}

THResult TFakeMediaGraph::FindFilter(const QString& Name, TFilterInfo* Out) {
    Calls << QStringLiteral("FindFilter ") + Name;
    const auto f = Find(Name);
    if (!f)
        return E_FAIL;
    *Out = InfoOf(*f);
    return S_OK;
}

THResult TFakeMediaGraph::GetFilterProperties(const QString& Filter, QList<TFilterProperty>* Out) {
    const auto f = Find(Filter);
    if (!f)
        return E_FAIL;
    *Out = f->Properties;
    return S_OK;
}

THResult TFakeMediaGraph::SetFilterProperty(const QString& Filter, const QString& Property,
                                            const QVariant& Value) {
    Calls << QStringLiteral("SetFilterProperty %1 %2").arg(Filter, Property);
    const auto f = Find(Filter);
    if (!f)
        return E_FAIL;
    // Read-only and construct-only properties are passed over and end in E_FAIL, just like an
    // unknown name.
    for (auto& p : f->Properties)
        if (p.Name == Property && p.Writable && !p.ConstructOnly) {
            p.Value = Value;
            return S_OK;
        }
    return E_FAIL;
}

// ---- Factory -------------------------------------------------------------------------------

std::shared_ptr<TFakeMediaGraph> TFakeMediaGraphFactory::Last() const {
    // Only weak references are kept, so this is null once the newest graph is released, even if
    // older ones live on.
    return Created.empty() ? nullptr : Created.back().lock();
}

THResult TFakeMediaGraphFactory::CreateGraph(std::shared_ptr<IMediaGraph>* Graph) {
    if (Failed(CreateGraphResult))
        return CreateGraphResult;
    auto g = std::make_shared<TFakeMediaGraph>();
    // The graph keeps a plain pointer to the factory's Now, so the factory must outlive any
    // polling. It is set before Configure, which may therefore replace it.
    g->Clock = &Now;
    if (Configure)
        Configure(*g);
    Created.push_back(g);
    *Graph = g;
    return S_OK;
}

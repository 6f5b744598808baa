#include "FakeMediaGraph.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

template <typename T> class TFakeEnum {
public:
    std::vector<std::shared_ptr<T>> Items;
    int FailAt = -1;
    THResult Failure = E_FAIL;
    size_t NextIndex = 0;
    THResult DoNext(std::shared_ptr<T>* Out) {
        if (static_cast<int>(NextIndex) == FailAt) {
            ++NextIndex;
            return Failure;
        }
        if (NextIndex >= Items.size())
            return S_FALSE;
        *Out = Items[NextIndex++];
        return S_OK;
    }
};

class TFakeEnumPins final : public IEnumPins, public TFakeEnum<IPin> {
public:
    THResult Reset() override {
        NextIndex = 0;
        return S_OK;
    }
    THResult Next(std::shared_ptr<IPin>* Out) override { return DoNext(Out); }
};

class TFakeEnumFilters final : public IEnumFilters, public TFakeEnum<IBaseFilter> {
public:
    THResult Reset() override {
        NextIndex = 0;
        return S_OK;
    }
    THResult Next(std::shared_ptr<IBaseFilter>* Out) override { return DoNext(Out); }
};

class TFakeEnumMoniker final : public IEnumMoniker, public TFakeEnum<IMoniker> {
public:
    THResult Reset() override {
        NextIndex = 0;
        return S_OK;
    }
    THResult Next(std::shared_ptr<IMoniker>* Out) override { return DoNext(Out); }
};

class TFakeDevEnum final : public ICreateDevEnum {
public:
    explicit TFakeDevEnum(TFakeMediaGraphFactory& Factory) : FFactory(Factory) {}
    THResult CreateClassEnumerator(TDeviceCategory, std::shared_ptr<IEnumMoniker>* Out) override {
        ++FFactory.ClassEnumCalls;
        if (FFactory.ClassEnumResult != S_OK)
            return FFactory.ClassEnumResult;
        auto e = std::make_shared<TFakeEnumMoniker>();
        for (const auto& d : FFactory.Devices)
            e->Items.push_back(d);
        *Out = e;
        return S_OK;
    }

private:
    TFakeMediaGraphFactory& FFactory;
};

QString FilterName(const std::shared_ptr<IBaseFilter>& Filter) {
    TFilterInfo info;
    if (Filter && Succeeded(Filter->QueryFilterInfo(&info)))
        return info.Name;
    return QStringLiteral("?");
}

QString PinName(const std::shared_ptr<IPin>& Pin) {
    TPinInfo info;
    if (Pin && Succeeded(Pin->QueryPinInfo(&info)))
        return FilterName(info.Filter) + QLatin1Char('.') + info.Name;
    return QStringLiteral("?");
}

} // namespace

// ---- Pins and filters ----------------------------------------------------------------------

THResult TFakePin::QueryPinInfo(TPinInfo* Info) {
    if (Failed(QueryPinInfoResult))
        return QueryPinInfoResult;
    Info->Direction = Direction;
    Info->Name = Name;
    Info->Filter = Owner.lock();
    return QueryPinInfoResult;
}

THResult TFakePin::ConnectedTo(std::shared_ptr<IPin>* Pin) {
    auto peer = Peer.lock();
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    *Pin = peer;
    return S_OK;
}

void ConnectFakePins(const std::shared_ptr<TFakePin>& Out, const std::shared_ptr<TFakePin>& In) {
    Out->Peer = In;
    In->Peer = Out;
}

std::shared_ptr<TFakePin> TFakeFilter::AddPin(TPinDirection Direction, const QString& PinName) {
    auto pin = std::make_shared<TFakePin>(Direction, PinName);
    pin->Owner = weak_from_this();
    Pins.push_back(pin);
    return pin;
}

THResult TFakeFilter::QueryFilterInfo(TFilterInfo* Out) {
    if (Failed(QueryFilterInfoResult))
        return QueryFilterInfoResult;
    *Out = Info;
    Out->Name = Name;
    return S_OK;
}

THResult TFakeFilter::EnumPins(std::shared_ptr<IEnumPins>* Out) {
    if (Failed(EnumPinsResult))
        return EnumPinsResult;
    auto e = std::make_shared<TFakeEnumPins>();
    for (const auto& p : Pins)
        e->Items.push_back(p);
    e->FailAt = FailNextAt;
    e->Failure = NextFailure;
    *Out = e;
    return S_OK;
}

THResult TFakeFilter::GetPages(int* Count) {
    if (Pages <= 0)
        return E_NOINTERFACE;
    *Count = Pages;
    return S_OK;
}

THResult TFakeFilter::GetProperties(QList<TFilterProperty>* Out) {
    *Out = Properties;
    return S_OK;
}

THResult TFakeFilter::SetProperty(const QString& PropName, const QVariant& Value) {
    for (auto& p : Properties)
        if (p.Name == PropName && p.Writable && !p.ConstructOnly) {
            p.Value = Value;
            return S_OK;
        }
    return E_INVALIDARG;
}

// ---- Graph ---------------------------------------------------------------------------------

int TFakeMediaGraph::CountCalls(const QString& Prefix) const {
    int n = 0;
    for (const QString& c : Calls)
        n += c.startsWith(Prefix) ? 1 : 0;
    return n;
}

void TFakeMediaGraph::PostEvent(int32_t Code, intptr_t Param1) {
    FEvents.emplace_back(Code, Param1);
    if (NotifyWindow)
        QCoreApplication::postEvent(NotifyWindow, new QEvent(static_cast<QEvent::Type>(FNotifyMessage)));
}

THResult TFakeMediaGraph::RenderFile(const QString& FileName) {
    Calls << QStringLiteral("RenderFile ") + FileName;
    RenderedFile = FileName;
    return RenderResult;
}

THResult TFakeMediaGraph::EnumFilters(std::shared_ptr<IEnumFilters>* Out) {
    Calls << QStringLiteral("EnumFilters");
    if (Failed(EnumFiltersResult))
        return EnumFiltersResult;
    auto e = std::make_shared<TFakeEnumFilters>();
    for (const auto& f : Filters)
        e->Items.push_back(f);
    *Out = e;
    return S_OK;
}

THResult TFakeMediaGraph::FindFilterByName(const QString& Name, std::shared_ptr<IBaseFilter>* Out) {
    Calls << QStringLiteral("FindFilterByName ") + Name;
    for (const auto& f : Filters)
        if (f->Name == Name) {
            *Out = f;
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

THResult TFakeMediaGraph::AddFilter(const std::shared_ptr<IBaseFilter>& Filter, const QString& Name) {
    Calls << QStringLiteral("AddFilter %1 as %2").arg(FilterName(Filter), Name);
    if (auto f = std::dynamic_pointer_cast<TFakeFilter>(Filter))
        Filters.push_back(f);
    return S_OK;
}

THResult TFakeMediaGraph::RemoveFilter(const std::shared_ptr<IBaseFilter>& Filter) {
    Calls << QStringLiteral("RemoveFilter ") + FilterName(Filter);
    if (Failed(RemoveFilterResult))
        return RemoveFilterResult;
    for (auto it = Filters.begin(); it != Filters.end(); ++it)
        if (*it == Filter) {
            Filters.erase(it);
            break;
        }
    return RemoveFilterResult;
}

THResult TFakeMediaGraph::Disconnect(const std::shared_ptr<IPin>& Pin) {
    Calls << QStringLiteral("Disconnect ") + PinName(Pin);
    if (auto p = std::dynamic_pointer_cast<TFakePin>(Pin))
        p->Peer.reset();
    return S_OK;
}

THResult TFakeMediaGraph::ConnectDirect(const std::shared_ptr<IPin>& Out, const std::shared_ptr<IPin>& In) {
    Calls << QStringLiteral("ConnectDirect %1 %2").arg(PinName(Out), PinName(In));
    if (ConnectDirectResult == S_OK) {
        auto o = std::dynamic_pointer_cast<TFakePin>(Out);
        auto i = std::dynamic_pointer_cast<TFakePin>(In);
        if (o && i)
            ConnectFakePins(o, i);
    }
    return ConnectDirectResult;
}

THResult TFakeMediaGraph::Transition(const char* Name, TFilterState Target, THResult Scripted) {
    Calls << QString::fromLatin1(Name);
    if (Failed(Scripted))
        return Scripted;
    FTarget = Target;
    if (Scripted == S_OK && IntermediatePolls == 0 && !NeverSettles) {
        FPending = 0;
        if (SettleResult == S_OK)
            StateNow = ReportedState.value_or(Target);
        return S_OK;
    }
    FPending = IntermediatePolls;
    return Scripted == S_OK ? S_OK : S_FALSE;
}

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
    StateNow = ReportedState.value_or(FTarget);
    *State = StateNow;
    return S_OK;
}

THResult TFakeMediaGraph::SetNotifyWindow(QObject* Window, int Message, intptr_t) {
    Calls << (Window ? QStringLiteral("SetNotifyWindow") : QStringLiteral("SetNotifyWindow 0"));
    NotifyWindow = Window;
    FNotifyMessage = Message;
    return S_OK;
}

THResult TFakeMediaGraph::GetEvent(int32_t* Code, intptr_t* P1, intptr_t* P2, int32_t) {
    if (FEvents.empty())
        return VFW_E_NOT_FOUND;
    *Code = FEvents.front().first;
    *P1 = FEvents.front().second;
    *P2 = 0;
    FEvents.pop_front();
    return S_OK;
}

THResult TFakeMediaGraph::get_CurrentPosition(double* Seconds) {
    if (Failed(PositionResult))
        return PositionResult;
    *Seconds = Position;
    return S_OK;
}

THResult TFakeMediaGraph::put_CurrentPosition(double Seconds, TSeekAccuracy Accuracy) {
    Calls << QStringLiteral("put_CurrentPosition %1 %2")
                 .arg(Seconds)
                 .arg(Accuracy == TSeekAccuracy::Fast ? QStringLiteral("fast") : QStringLiteral("precise"));
    Position = Seconds;
    if (SeekPolls > 0) {
        FTarget = StateNow;
        FPending = SeekPolls;
    }
    return S_OK;
}

THResult TFakeMediaGraph::get_Duration(double* Seconds) {
    *Seconds = Duration;
    return S_OK;
}

THResult TFakeMediaGraph::get_Rate(double* Out) {
    *Out = Rate;
    return S_OK;
}

THResult TFakeMediaGraph::put_Rate(double Value) {
    Calls << QStringLiteral("put_Rate %1").arg(Value);
    Rate = Value;
    return S_OK;
}

THResult TFakeMediaGraph::IsFormatSupported(TTimeFormat Format) {
    return Format == TTimeFormat::Frame && !FrameFormat ? S_FALSE : S_OK;
}

THResult TFakeMediaGraph::SetTimeFormat(TTimeFormat Format) {
    if (IsFormatSupported(Format) != S_OK)
        return E_INVALIDARG;
    FFormat = Format;
    return S_OK;
}

THResult TFakeMediaGraph::GetDuration(int64_t* Out) {
    *Out = FFormat == TTimeFormat::Frame ? Frames : MediaTime;
    return S_OK;
}

THResult TFakeMediaGraph::put_Volume(int32_t Value) {
    Calls << QStringLiteral("put_Volume %1").arg(Value);
    if (Value < -10000 || Value > 0)
        return E_INVALIDARG;
    if (Failed(VolumeResult))
        return VolumeResult;
    Volume = Value;
    return S_OK;
}

THResult TFakeMediaGraph::get_Volume(int32_t* Value) {
    *Value = Volume;
    return S_OK;
}

THResult TFakeMediaGraph::put_Owner(WId Value) {
    Calls << (Value ? QStringLiteral("put_Owner") : QStringLiteral("put_Owner 0"));
    Owner = Value;
    return S_OK;
}

THResult TFakeMediaGraph::get_Owner(WId* Value) {
    *Value = Owner;
    return S_OK;
}

THResult TFakeMediaGraph::put_Visible(bool Value) {
    Visible = Value;
    return S_OK;
}

THResult TFakeMediaGraph::SetWindowPosition(int32_t Left, int32_t Top, int32_t W, int32_t H) {
    WindowPosition = QRect(Left, Top, W, H);
    return S_OK;
}

THResult TFakeMediaGraph::get_FullScreenMode(bool* Full) {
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

THResult TFakeMediaGraph::get_SourceWidth(int32_t* W) {
    *W = Width;
    return S_OK;
}

THResult TFakeMediaGraph::get_SourceHeight(int32_t* H) {
    *H = Height;
    return S_OK;
}

THResult TFakeMediaGraph::GetPreferredAspectRatio(int32_t* X, int32_t* Y) {
    *X = AspectX;
    *Y = AspectY;
    return S_OK;
}

// ---- Devices and factory -------------------------------------------------------------------

THResult TFakeMoniker::ReadFriendlyName(QString* Out) {
    if (Failed(ReadFriendlyNameResult))
        return ReadFriendlyNameResult;
    *Out = Name;
    return ReadFriendlyNameResult;
}

THResult TFakeMoniker::BindToObject(std::shared_ptr<IBaseFilter>* Out) {
    ++Bound;
    if (Failed(BindToObjectResult))
        return BindToObjectResult;
    if (!Renderer) {
        Renderer = std::make_shared<TFakeFilter>(Name);
        Renderer->AddPin(PINDIR_INPUT, QStringLiteral("in"));
    }
    *Out = Renderer;
    return S_OK;
}

std::shared_ptr<TFakeMediaGraph> TFakeMediaGraphFactory::Last() const {
    return Created.empty() ? nullptr : Created.back().lock();
}

THResult TFakeMediaGraphFactory::CreateFilterGraph(std::shared_ptr<IGraphBuilder>* Graph) {
    if (Failed(CreateGraphResult))
        return CreateGraphResult;
    auto g = std::make_shared<TFakeMediaGraph>();
    g->Clock = &Now;
    if (Configure)
        Configure(*g);
    Created.push_back(g);
    *Graph = g;
    return S_OK;
}

THResult TFakeMediaGraphFactory::CreateSystemDeviceEnum(std::shared_ptr<ICreateDevEnum>* Enum) {
    if (Failed(CreateDevEnumResult))
        return CreateDevEnumResult;
    *Enum = std::make_shared<TFakeDevEnum>(*this);
    return S_OK;
}

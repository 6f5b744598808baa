#pragma once
// The pipeline's elements, pads and audio devices as filters, pins and monikers of the
// program's media graph. Internal to playback/gst.
#include "playback/MediaGraph.h"
#include "playback/gst/GstHandles.h"

#include <vector>

namespace GstGraph {

// One element of a pipeline. Holds a reference to the element.
class TGstFilter final : public IBaseFilter {
public:
    TGstFilter(GstElement* Element, int Depth); // takes a new reference
    GstElement* Element() const { return FElement.get(); }
    // The name the graph shows and finds the filter by: the element's own name, unless
    // another element of the pipeline has that name too (playsink holds two "conv"s);
    // then the path below the pipeline ("abin/conv"), which is unique.
    void SetDisplayName(const QString& Name) { FDisplayName = Name; }

    THResult QueryFilterInfo(TFilterInfo* Info) override;
    THResult EnumPins(std::shared_ptr<IEnumPins>* Pins) override;
    THResult GetPages(int* Count) override;
    THResult GetProperties(QList<TFilterProperty>* Properties) override;
    THResult SetProperty(const QString& Name, const QVariant& Value) override;

private:
    GstHandles::TGstPtr<GstElement> FElement;
    int FDepth;
    QString FDisplayName;
};

class TGstPin final : public IPin {
public:
    explicit TGstPin(GstPad* Pad); // takes a new reference
    THResult QueryPinInfo(TPinInfo* Info) override;
    THResult ConnectedTo(std::shared_ptr<IPin>* Pin) override;

private:
    GstHandles::TGstPtr<GstPad> FPad;
};

// Hands out a snapshot of objects taken when the enumerator was made.
template <typename TInterface> class TSnapshotEnum {
public:
    explicit TSnapshotEnum(std::vector<std::shared_ptr<TInterface>> Items)
        : FItems(std::move(Items)) {}
    THResult DoReset() {
        FNext = 0;
        return S_OK;
    }
    THResult DoNext(std::shared_ptr<TInterface>* Item) {
        if (!Item)
            return E_POINTER;
        if (FNext >= FItems.size()) {
            Item->reset();
            return S_FALSE;
        }
        *Item = FItems[FNext++];
        return S_OK;
    }

private:
    std::vector<std::shared_ptr<TInterface>> FItems;
    size_t FNext = 0;
};

class TGstEnumFilters final : public IEnumFilters, TSnapshotEnum<IBaseFilter> {
public:
    using TSnapshotEnum::TSnapshotEnum;
    THResult Reset() override { return DoReset(); }
    THResult Next(std::shared_ptr<IBaseFilter>* Filter) override { return DoNext(Filter); }
};

class TGstEnumPins final : public IEnumPins, TSnapshotEnum<IPin> {
public:
    using TSnapshotEnum::TSnapshotEnum;
    THResult Reset() override { return DoReset(); }
    THResult Next(std::shared_ptr<IPin>* Pin) override { return DoNext(Pin); }
};

// Every element of Top, Top first, each bin before its children.
std::vector<std::shared_ptr<IBaseFilter>> CollectElements(GstElement* Top);

// The system's audio output devices (GstDeviceMonitor on "Audio/Sink").
class TGstDevEnum final : public ICreateDevEnum {
public:
    THResult CreateClassEnumerator(TDeviceCategory Category,
                                   std::shared_ptr<IEnumMoniker>* Enum) override;
};

} // namespace GstGraph

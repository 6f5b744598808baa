#pragma once
// The pipeline's elements as the graph's filters, their properties as plain data, and the
// system's audio output devices. Internal to playback/gst.
#include "playback/MediaGraph.h"
#include "gstreamer/GstHandles.h"

#include <vector>

namespace GstGraph {

// One element of a pipeline with what the graph tells about it. Holds a reference.
struct TElementEntry {
    GstHandles::TGstPtr<GstElement> Element;
    TFilterInfo Info;
};

// Every element of Top, Top first, each bin before its children. A filter's name is the
// element's own name, unless another element of the pipeline has that name too (playsink
// holds two "conv"s); then the path below the pipeline ("abin/conv"), which is unique.
std::vector<TElementEntry> CollectElements(GstElement* Top);

// The element's properties, and a setter for one of them (S_OK, or E_FAIL for an
// unknown, read-only or construct-only property or a value that does not convert).
QList<TFilterProperty> ElementProperties(GstElement* Element);
THResult SetElementProperty(GstElement* Element, const QString& Name, const QVariant& Value);

// The system's audio output devices (a GstDeviceMonitor on "Audio/Sink"): S_OK, or
// S_FALSE when there is none.
THResult ListAudioDevices(QList<TAudioDevice>* Devices);
// A new sink element playing on the device of that display name (floating reference
// sunk: the caller owns it), or nullptr when there is no such device.
GstElement* MakeAudioDeviceSink(const QString& Name);

} // namespace GstGraph

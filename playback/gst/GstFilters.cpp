#include "playback/gst/GstFilters.h"

#include <functional>

#include <QHash>

using namespace GstHandles;

namespace GstGraph {

namespace {

QString FromUtf8(const gchar* Text) { return Text ? QString::fromUtf8(Text) : QString(); }

// Properties that every GstObject has; an element with nothing beyond them shows no page.
bool IsBaseProperty(const GParamSpec* Param) { return Param->owner_type == GST_TYPE_OBJECT; }

// Values that carry media rather than settings (the last frame of a sink, a buffer, a
// whole tag list): shown by their type only, since turning them into text costs
// megabytes and tells a user nothing.
bool IsWholeData(GType Type) {
    return Type == GST_TYPE_SAMPLE || Type == GST_TYPE_BUFFER || Type == GST_TYPE_BUFFER_LIST ||
           Type == GST_TYPE_TAG_LIST || Type == G_TYPE_POINTER ||
           (G_TYPE_IS_BOXED(Type) && g_type_is_a(Type, GST_TYPE_MINI_OBJECT) &&
            Type != GST_TYPE_CAPS);
}

void ForEachChild(GstBin* Bin, const std::function<void(GstElement*)>& Fn) {
    TIteratorPtr it(gst_bin_iterate_elements(Bin));
    GValue item = G_VALUE_INIT;
    bool done = false;
    std::vector<GstElement*> children;
    while (!done) {
        switch (gst_iterator_next(it.get(), &item)) {
        case GST_ITERATOR_OK:
            children.push_back(Ref(GST_ELEMENT(g_value_get_object(&item))));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            for (GstElement* e : children)
                gst_object_unref(e);
            children.clear();
            gst_iterator_resync(it.get());
            break;
        default: done = true; break;
        }
    }
    g_value_unset(&item);
    // The iterator lists the newest child first; the order the bin was built in reads
    // better (source first, renderers last).
    for (auto c = children.rbegin(); c != children.rend(); ++c) {
        Fn(*c);
        gst_object_unref(*c);
    }
}

void Collect(GstElement* Element, int Depth, std::vector<std::shared_ptr<IBaseFilter>>& Out) {
    Out.push_back(std::make_shared<TGstFilter>(Element, Depth));
    if (GST_IS_BIN(Element))
        ForEachChild(GST_BIN(Element),
                     [&](GstElement* Child) { Collect(Child, Depth + 1, Out); });
}

QVariant ValueToVariant(const GValue* V) {
    const GType t = G_VALUE_TYPE(V);
    if (G_VALUE_HOLDS_BOOLEAN(V))
        return bool(g_value_get_boolean(V));
    if (G_VALUE_HOLDS_INT(V))
        return g_value_get_int(V);
    if (G_VALUE_HOLDS_UINT(V))
        return g_value_get_uint(V);
    if (G_VALUE_HOLDS_LONG(V))
        return qlonglong(g_value_get_long(V));
    if (G_VALUE_HOLDS_ULONG(V))
        return qulonglong(g_value_get_ulong(V));
    if (G_VALUE_HOLDS_INT64(V))
        return qlonglong(g_value_get_int64(V));
    if (G_VALUE_HOLDS_UINT64(V))
        return qulonglong(g_value_get_uint64(V));
    if (G_VALUE_HOLDS_FLOAT(V))
        return double(g_value_get_float(V));
    if (G_VALUE_HOLDS_DOUBLE(V))
        return g_value_get_double(V);
    if (G_VALUE_HOLDS_STRING(V))
        return FromUtf8(g_value_get_string(V));
    if (G_VALUE_HOLDS_ENUM(V))
        return g_value_get_enum(V);
    if (G_VALUE_HOLDS_FLAGS(V))
        return qulonglong(g_value_get_flags(V));
    if (t == GST_TYPE_CAPS) {
        const GstCaps* caps = gst_value_get_caps(V);
        if (!caps)
            return QString();
        TCharPtr s(gst_caps_to_string(caps));
        return FromUtf8(s.get());
    }
    if (G_VALUE_HOLDS_OBJECT(V)) {
        GObject* o = static_cast<GObject*>(g_value_get_object(V));
        if (!o)
            return QString();
        if (GST_IS_OBJECT(o)) {
            TCharPtr name(gst_object_get_name(GST_OBJECT(o)));
            return FromUtf8(name.get());
        }
        return FromUtf8(G_OBJECT_TYPE_NAME(o));
    }
    TCharPtr s(gst_value_serialize(V));
    return s ? FromUtf8(s.get()) : QVariant();
}

void FillRange(const GParamSpec* P, TFilterProperty& Out) {
#define ZORVI_RANGE(TYPECHECK, CAST, QT)                                                     \
    if (TYPECHECK(P)) {                                                                       \
        Out.Minimum = QT(CAST(P)->minimum);                                                   \
        Out.Maximum = QT(CAST(P)->maximum);                                                   \
        Out.Default = QT(CAST(P)->default_value);                                             \
        return;                                                                               \
    }
    ZORVI_RANGE(G_IS_PARAM_SPEC_INT, G_PARAM_SPEC_INT, int)
    ZORVI_RANGE(G_IS_PARAM_SPEC_UINT, G_PARAM_SPEC_UINT, uint)
    ZORVI_RANGE(G_IS_PARAM_SPEC_LONG, G_PARAM_SPEC_LONG, qlonglong)
    ZORVI_RANGE(G_IS_PARAM_SPEC_ULONG, G_PARAM_SPEC_ULONG, qulonglong)
    ZORVI_RANGE(G_IS_PARAM_SPEC_INT64, G_PARAM_SPEC_INT64, qlonglong)
    ZORVI_RANGE(G_IS_PARAM_SPEC_UINT64, G_PARAM_SPEC_UINT64, qulonglong)
    ZORVI_RANGE(G_IS_PARAM_SPEC_FLOAT, G_PARAM_SPEC_FLOAT, double)
    ZORVI_RANGE(G_IS_PARAM_SPEC_DOUBLE, G_PARAM_SPEC_DOUBLE, double)
#undef ZORVI_RANGE
    if (G_IS_PARAM_SPEC_BOOLEAN(P))
        Out.Default = bool(G_PARAM_SPEC_BOOLEAN(P)->default_value);
}

void FillChoices(const GParamSpec* P, TFilterProperty& Out) {
    if (G_IS_PARAM_SPEC_ENUM(P)) {
        const GEnumClass* c = G_PARAM_SPEC_ENUM(P)->enum_class;
        for (guint i = 0; i < c->n_values; ++i)
            Out.Choices.append({c->values[i].value, FromUtf8(c->values[i].value_nick)});
        Out.Default = G_PARAM_SPEC_ENUM(P)->default_value;
    } else if (G_IS_PARAM_SPEC_FLAGS(P)) {
        const GFlagsClass* c = G_PARAM_SPEC_FLAGS(P)->flags_class;
        for (guint i = 0; i < c->n_values; ++i)
            Out.Choices.append({qlonglong(c->values[i].value), FromUtf8(c->values[i].value_nick)});
        Out.IsFlags = true;
        Out.Default = qulonglong(G_PARAM_SPEC_FLAGS(P)->default_value);
    }
}

// Converts Value to the property's type into Out (initialised); false when it does not fit.
bool VariantToValue(const GParamSpec* P, const QVariant& Value, GValue* Out) {
    const GType t = P->value_type;
    g_value_init(Out, t);
    bool ok = true;
    if (t == G_TYPE_BOOLEAN) {
        g_value_set_boolean(Out, Value.toBool());
    } else if (t == G_TYPE_INT) {
        g_value_set_int(Out, Value.toInt(&ok));
    } else if (t == G_TYPE_UINT) {
        g_value_set_uint(Out, Value.toUInt(&ok));
    } else if (t == G_TYPE_LONG) {
        g_value_set_long(Out, glong(Value.toLongLong(&ok)));
    } else if (t == G_TYPE_ULONG) {
        g_value_set_ulong(Out, gulong(Value.toULongLong(&ok)));
    } else if (t == G_TYPE_INT64) {
        g_value_set_int64(Out, Value.toLongLong(&ok));
    } else if (t == G_TYPE_UINT64) {
        g_value_set_uint64(Out, Value.toULongLong(&ok));
    } else if (t == G_TYPE_FLOAT) {
        g_value_set_float(Out, float(Value.toDouble(&ok)));
    } else if (t == G_TYPE_DOUBLE) {
        g_value_set_double(Out, Value.toDouble(&ok));
    } else if (t == G_TYPE_STRING) {
        g_value_set_string(Out, Value.toString().toUtf8().constData());
    } else if (G_TYPE_IS_ENUM(t)) {
        int v = Value.toInt(&ok);
        if (!ok) {
            const GEnumValue* e = g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(P)->enum_class,
                                                           Value.toString().toUtf8().constData());
            ok = e != nullptr;
            v = e ? e->value : 0;
        }
        g_value_set_enum(Out, v);
    } else if (G_TYPE_IS_FLAGS(t)) {
        g_value_set_flags(Out, guint(Value.toULongLong(&ok)));
    } else if (t == GST_TYPE_CAPS) {
        TCapsPtr caps(gst_caps_from_string(Value.toString().toUtf8().constData()));
        ok = caps != nullptr;
        gst_value_set_caps(Out, caps.get());
    } else {
        ok = gst_value_deserialize(Out, Value.toString().toUtf8().constData());
    }
    return ok && g_param_value_validate(const_cast<GParamSpec*>(P), Out) == FALSE;
}

} // namespace

std::vector<std::shared_ptr<IBaseFilter>> CollectElements(GstElement* Top) {
    std::vector<std::shared_ptr<IBaseFilter>> out;
    if (!Top)
        return out;
    Collect(Top, 0, out);
    // Names are unique among siblings only; a name used twice in the pipeline is shown
    // with the bins that hold the element.
    QHash<QString, int> uses;
    QList<QString> names;
    for (const auto& f : out) {
        TCharPtr n(gst_object_get_name(GST_OBJECT(static_cast<TGstFilter*>(f.get())->Element())));
        names.append(FromUtf8(n.get()));
        ++uses[names.last()];
    }
    TCharPtr topPath(gst_object_get_path_string(GST_OBJECT(Top)));
    const QString prefix = FromUtf8(topPath.get()) + QLatin1Char('/');
    for (size_t i = 0; i < out.size(); ++i) {
        auto* f = static_cast<TGstFilter*>(out[i].get());
        QString name = names[int(i)];
        if (uses.value(name) > 1 && f->Element() != Top) {
            TCharPtr path(gst_object_get_path_string(GST_OBJECT(f->Element())));
            const QString full = FromUtf8(path.get());
            name = full.startsWith(prefix) ? full.mid(prefix.size()) : full;
        }
        f->SetDisplayName(name);
    }
    return out;
}

// ---- TGstFilter ----------------------------------------------------------------------------

TGstFilter::TGstFilter(GstElement* Element, int Depth) : FElement(Ref(Element)), FDepth(Depth) {}

THResult TGstFilter::QueryFilterInfo(TFilterInfo* Info) {
    if (!Info)
        return E_POINTER;
    GstElement* e = FElement.get();
    *Info = TFilterInfo();
    if (FDisplayName.isEmpty()) {
        TCharPtr name(gst_object_get_name(GST_OBJECT(e)));
        Info->Name = FromUtf8(name.get());
    } else {
        Info->Name = FDisplayName;
    }
    Info->Depth = FDepth;
    if (GstElementFactory* f = gst_element_get_factory(e)) {
        Info->FactoryName = FromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)));
        Info->ClassName = FromUtf8(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS));
        Info->LongName =
            FromUtf8(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME));
    }
    if (Info->ClassName.isEmpty())
        Info->ClassName = FromUtf8(G_OBJECT_TYPE_NAME(e));
    if (TGstPtr<GstObject> parent{gst_object_get_parent(GST_OBJECT(e))}) {
        TCharPtr pn(gst_object_get_name(parent.get()));
        Info->ParentName = FromUtf8(pn.get());
    }
    Info->IsSource = GST_OBJECT_FLAG_IS_SET(e, GST_ELEMENT_FLAG_SOURCE);
    Info->IsSink = GST_OBJECT_FLAG_IS_SET(e, GST_ELEMENT_FLAG_SINK);
    Info->IsAudioRenderer = Info->IsSink && Info->ClassName.contains(QLatin1String("Audio")) &&
                            Info->ClassName.contains(QLatin1String("Sink"));
    return S_OK;
}

THResult TGstFilter::EnumPins(std::shared_ptr<IEnumPins>* Pins) {
    if (!Pins)
        return E_POINTER;
    std::vector<std::shared_ptr<IPin>> pins;
    TIteratorPtr it(gst_element_iterate_pads(FElement.get()));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it.get(), &item)) {
        case GST_ITERATOR_OK:
            pins.push_back(std::make_shared<TGstPin>(GST_PAD(g_value_get_object(&item))));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            pins.clear();
            gst_iterator_resync(it.get());
            break;
        default: done = true; break;
        }
    }
    g_value_unset(&item);
    *Pins = std::make_shared<TGstEnumPins>(std::move(pins));
    return S_OK;
}

THResult TGstFilter::GetPages(int* Count) {
    if (!Count)
        return E_POINTER;
    guint n = 0;
    GParamSpec** params = g_object_class_list_properties(G_OBJECT_GET_CLASS(FElement.get()), &n);
    // A page when the element has a property of its own that a user may change:
    // readable, writable and not fixed at construction.
    bool own = false;
    for (guint i = 0; i < n && !own; ++i) {
        const GParamFlags flags = params[i]->flags;
        own = !IsBaseProperty(params[i]) && (flags & G_PARAM_READABLE) &&
              (flags & G_PARAM_WRITABLE) && !(flags & G_PARAM_CONSTRUCT_ONLY);
    }
    g_free(params);
    *Count = own ? 1 : 0;
    return own ? S_OK : E_NOINTERFACE;
}

THResult TGstFilter::GetProperties(QList<TFilterProperty>* Properties) {
    if (!Properties)
        return E_POINTER;
    Properties->clear();
    GObject* o = G_OBJECT(FElement.get());
    guint n = 0;
    GParamSpec** params = g_object_class_list_properties(G_OBJECT_GET_CLASS(o), &n);
    for (guint i = 0; i < n; ++i) {
        const GParamSpec* p = params[i];
        TFilterProperty prop;
        prop.Name = FromUtf8(g_param_spec_get_name(const_cast<GParamSpec*>(p)));
        prop.Nick = FromUtf8(g_param_spec_get_nick(const_cast<GParamSpec*>(p)));
        prop.Blurb = FromUtf8(g_param_spec_get_blurb(const_cast<GParamSpec*>(p)));
        prop.TypeName = FromUtf8(g_type_name(p->value_type));
        prop.Readable = (p->flags & G_PARAM_READABLE) != 0;
        prop.Writable = (p->flags & G_PARAM_WRITABLE) != 0;
        prop.ConstructOnly = (p->flags & G_PARAM_CONSTRUCT_ONLY) != 0;
        FillRange(p, prop);
        FillChoices(p, prop);
        if (prop.Readable) {
            GValue v = G_VALUE_INIT;
            g_value_init(&v, p->value_type);
            g_object_get_property(o, p->name, &v);
            prop.Value = IsWholeData(p->value_type) ? QVariant(QStringLiteral("(%1)").arg(prop.TypeName))
                                                    : ValueToVariant(&v);
            g_value_unset(&v);
        }
        Properties->append(prop);
    }
    g_free(params);
    return S_OK;
}

THResult TGstFilter::SetProperty(const QString& Name, const QVariant& Value) {
    GObject* o = G_OBJECT(FElement.get());
    GParamSpec* p = g_object_class_find_property(G_OBJECT_GET_CLASS(o), Name.toUtf8().constData());
    if (!p || !(p->flags & G_PARAM_WRITABLE) || (p->flags & G_PARAM_CONSTRUCT_ONLY))
        return E_INVALIDARG;
    GValue v = G_VALUE_INIT;
    const bool ok = VariantToValue(p, Value, &v);
    if (ok)
        g_object_set_property(o, p->name, &v);
    g_value_unset(&v);
    return ok ? S_OK : E_INVALIDARG;
}

// ---- TGstPin -------------------------------------------------------------------------------

TGstPin::TGstPin(GstPad* Pad) : FPad(Ref(Pad)) {}

THResult TGstPin::QueryPinInfo(TPinInfo* Info) {
    if (!Info)
        return E_POINTER;
    *Info = TPinInfo();
    Info->Direction = GST_PAD_DIRECTION(FPad.get()) == GST_PAD_SRC ? PINDIR_OUTPUT : PINDIR_INPUT;
    TCharPtr name(gst_pad_get_name(FPad.get()));
    Info->Name = FromUtf8(name.get());
    if (TGstPtr<GstElement> parent{gst_pad_get_parent_element(FPad.get())})
        Info->Filter = std::make_shared<TGstFilter>(parent.get(), 0);
    return S_OK;
}

THResult TGstPin::ConnectedTo(std::shared_ptr<IPin>* Pin) {
    if (!Pin)
        return E_POINTER;
    TGstPtr<GstPad> peer(gst_pad_get_peer(FPad.get()));
    if (!peer) {
        Pin->reset();
        return VFW_E_NOT_CONNECTED;
    }
    *Pin = std::make_shared<TGstPin>(peer.get());
    return S_OK;
}

// ---- Audio devices -------------------------------------------------------------------------

namespace {

class TGstMoniker final : public IMoniker {
public:
    explicit TGstMoniker(GstDevice* Device) : FDevice(Ref(Device)) {}
    THResult BindToStorage() override {
        FBound = true;
        return S_OK;
    }
    THResult ReadFriendlyName(QString* Name) override {
        if (!Name)
            return E_POINTER;
        if (!FBound)
            return E_UNEXPECTED;
        TCharPtr n(gst_device_get_display_name(FDevice.get()));
        if (!n)
            return E_FAIL;
        *Name = FromUtf8(n.get());
        return S_OK;
    }
    THResult BindToObject(std::shared_ptr<IBaseFilter>* Filter) override {
        if (!Filter)
            return E_POINTER;
        GstElement* e = gst_device_create_element(FDevice.get(), nullptr);
        if (!e)
            return E_FAIL;
        gst_object_ref_sink(e);
        *Filter = std::make_shared<TGstFilter>(e, 0);
        gst_object_unref(e);
        return S_OK;
    }

private:
    TGstPtr<GstDevice> FDevice;
    bool FBound = false;
};

class TGstEnumMoniker final : public IEnumMoniker, TSnapshotEnum<IMoniker> {
public:
    using TSnapshotEnum::TSnapshotEnum;
    THResult Reset() override { return DoReset(); }
    THResult Next(std::shared_ptr<IMoniker>* Moniker) override { return DoNext(Moniker); }
};

} // namespace

THResult TGstDevEnum::CreateClassEnumerator(TDeviceCategory Category,
                                            std::shared_ptr<IEnumMoniker>* Enum) {
    if (!Enum)
        return E_POINTER;
    Enum->reset();
    if (Category != TDeviceCategory::AudioRenderer)
        return E_INVALIDARG;
    TGstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Audio/Sink", nullptr);
    std::vector<std::shared_ptr<IMoniker>> devices;
    // Without a running monitor this probes the devices once.
    GList* list = gst_device_monitor_get_devices(monitor.get());
    for (GList* l = list; l; l = l->next) {
        devices.push_back(std::make_shared<TGstMoniker>(GST_DEVICE(l->data)));
    }
    g_list_free_full(list, gst_object_unref);
    if (devices.empty())
        return S_FALSE;
    *Enum = std::make_shared<TGstEnumMoniker>(std::move(devices));
    return S_OK;
}

} // namespace GstGraph

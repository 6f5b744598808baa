/*
 * Lists the elements of a GStreamer pipeline, reads and sets their properties as Qt values, and
 * finds audio output devices. CollectElements walks the bins depth first through Collect and
 * ForEachChild, while FilterInfo describes each element on the way; the entries hold references,
 * so the elements outlive changes to the pipeline. ElementProperties and SetElementProperty are
 * two directions of one mapping: ValueToVariant turns a GValue into a QVariant, VariantToValue
 * turns it back and refuses what the property would not take unchanged. The two device functions
 * share one probing loop, which their callback can stop. No state is kept between calls.
 */
#include "playback/gst/GstFilters.h"

#include <functional>

#include <QHash>

using namespace GstHandles;

namespace GstGraph {

namespace {

// The text is copied, so a caller may free the C string right afterwards. A null pointer gives an
// empty string, which lets FilterInfo test for missing metadata with isEmpty.
QString FromUtf8(const gchar* Text) { return Text ? QString::fromUtf8(Text) : QString(); }

// Properties that every GstObject has; an element with nothing beyond them shows no page.
bool IsBaseProperty(const GParamSpec* Param) { return Param->owner_type == GST_TYPE_OBJECT; }

// Values that carry media rather than settings (the last frame of a sink, a buffer, a
// whole tag list): shown by their type only, since turning them into text costs
// megabytes and tells a user nothing.
bool IsWholeData(GType Type) {
    // Caps are not treated as whole data, because ValueToVariant has its own branch that prints
    // them as text.
    return Type == GST_TYPE_SAMPLE || Type == GST_TYPE_BUFFER || Type == GST_TYPE_BUFFER_LIST ||
           Type == GST_TYPE_TAG_LIST || Type == G_TYPE_POINTER ||
           (G_TYPE_IS_BOXED(Type) && g_type_is_a(Type, GST_TYPE_MINI_OBJECT) &&
            Type != GST_TYPE_CAPS);
}

// Gathers the direct children first and calls Fn only when the iteration is over, so a restart of
// the iterator cannot make Fn see a child twice. Fn gets a borrowed element: the reference taken
// here is dropped as soon as Fn returns, so Fn must add its own to keep the child.
void ForEachChild(GstBin* Bin, const std::function<void(GstElement*)>& Fn) {
    TIteratorPtr it(gst_bin_iterate_elements(Bin));
    GValue item = G_VALUE_INIT;
    bool done = false;
    std::vector<GstElement*> children;
    while (!done) {
        switch (gst_iterator_next(it.get(), &item)) {
        case GST_ITERATOR_OK:
            // The GValue owns the reference to the child and g_value_reset drops it, so the list
            // needs one of its own.
            children.push_back(Ref(GST_ELEMENT(g_value_get_object(&item))));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            // The bin changed during the walk and the iterator starts again from the beginning.
            // Children gathered so far would come a second time: with A and B already in the list,
            // keeping them would end in A, B, A, B. Their references are released before the list
            // is cleared.
            for (GstElement* e : children)
                gst_object_unref(e);
            children.clear();
            gst_iterator_resync(it.get());
            break;
        // The end of the list and an iterator error both finish the loop; children gathered before
        // an error are still handed to Fn.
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

// A page when the element has a property of its own that a user may change: readable,
// writable and not fixed at construction.
int PropertyPages(GstElement* Element) {
    guint n = 0;
    GParamSpec** params = g_object_class_list_properties(G_OBJECT_GET_CLASS(Element), &n);
    bool own = false;
    // The loop ends at the first property that qualifies, so the result is 0 or 1 and not a count
    // of such properties.
    for (guint i = 0; i < n && !own; ++i) {
        const GParamFlags flags = params[i]->flags;
        own = !IsBaseProperty(params[i]) && (flags & G_PARAM_READABLE) &&
              (flags & G_PARAM_WRITABLE) && !(flags & G_PARAM_CONSTRUCT_ONLY);
    }
    // Only the array belongs to the caller; the parameter specs in it belong to the class and must
    // not be released.
    g_free(params);
    return own ? 1 : 0;
}

TFilterInfo FilterInfo(GstElement* E, int Depth) {
    TFilterInfo Info;
    TCharPtr name(gst_object_get_name(GST_OBJECT(E)));
    Info.Name = FromUtf8(name.get());
    Info.Depth = Depth;
    // The factory is borrowed, so it is not released. An element created without a factory has
    // none, and its FactoryName and LongName then stay as TFilterInfo sets them.
    if (GstElementFactory* f = gst_element_get_factory(E)) {
        Info.FactoryName = FromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)));
        Info.ClassName = FromUtf8(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS));
        Info.LongName = FromUtf8(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME));
    }
    // Without class metadata the GObject type name stands in, so this must come before the audio
    // renderer test below, which searches ClassName.
    if (Info.ClassName.isEmpty())
        Info.ClassName = FromUtf8(G_OBJECT_TYPE_NAME(E));
    // gst_object_get_parent returns a new reference, which the smart pointer releases at the end
    // of the block. The topmost element has no parent and keeps its initial ParentName.
    if (TGstPtr<GstObject> parent{gst_object_get_parent(GST_OBJECT(E))}) {
        TCharPtr pn(gst_object_get_name(parent.get()));
        Info.ParentName = FromUtf8(pn.get());
    }
    Info.IsSource = GST_OBJECT_FLAG_IS_SET(E, GST_ELEMENT_FLAG_SOURCE);
    Info.IsSink = GST_OBJECT_FLAG_IS_SET(E, GST_ELEMENT_FLAG_SINK);
    // Both words must occur in the class text, in either order: "Sink/Audio" passes, "Sink/Video"
    // does not. The sink flag is required as well.
    Info.IsAudioRenderer = Info.IsSink && Info.ClassName.contains(QLatin1String("Audio")) &&
                           Info.ClassName.contains(QLatin1String("Sink"));
    Info.Pages = PropertyPages(E);
    return Info;
}

// Puts the element in the list before its children, so a bin is directly followed by its contents,
// one level deeper. A pipeline holding a bin with one queue gives depths 0, 1, 2. The entry takes
// its own reference because ForEachChild drops its one after the callback.
void Collect(GstElement* Element, int Depth, std::vector<TElementEntry>& Out) {
    Out.push_back({GstHandles::TGstPtr<GstElement>(Ref(Element)), FilterInfo(Element, Depth)});
    if (GST_IS_BIN(Element))
        ForEachChild(GST_BIN(Element),
                     [&](GstElement* Child) { Collect(Child, Depth + 1, Out); });
}

// Gives numbers and booleans as such, enums and flags as their numeric value, and the rest as
// text. Null caps or a null object become an empty string, while a value that cannot be serialized
// becomes an invalid QVariant.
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
    // An object is shown by its GStreamer name, or by its type name when it is not a GstObject.
    // g_value_get_object lends the pointer, so nothing is released here.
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

// The macro returns at the first matching type, so at most one line takes effect. A boolean gets a
// default but no range; other types pass through untouched, and enums and flags are left to
// FillChoices.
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

// Choices pair the numeric value with its short name. For flags the values are bits to be
// combined, which IsFlags signals: choices 1 and 4 set together make the value 5.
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
    // Out must come in as G_VALUE_INIT. It is initialised whatever the result, so the caller has
    // to unset it even after false.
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
        // An enum may be given as a number or as its short name. A number is tried first; only
        // text that does not parse as one is looked up by name, and an unknown name fails.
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
        // Remaining types are read from GStreamer's own text form, the one ValueToVariant writes
        // for them, such as "25/1" for a fraction.
        ok = gst_value_deserialize(Out, Value.toString().toUtf8().constData());
    }
    // g_param_value_validate returns TRUE when it had to alter the value to make it legal. With a
    // range of 0 to 10, the value 11 would be cut to 10, so it is refused here instead of being
    // changed silently.
    return ok && g_param_value_validate(const_cast<GParamSpec*>(P), Out) == FALSE;
}

} // namespace

std::vector<TElementEntry> CollectElements(GstElement* Top) {
    std::vector<TElementEntry> out;
    if (!Top)
        return out;
    Collect(Top, 0, out);
    // Names are unique among siblings only; a name used twice in the pipeline is shown
    // with the bins that hold the element.
    QHash<QString, int> uses;
    // The uses are counted before any name is changed; otherwise renaming the first of two equal
    // names would make the second look unique.
    for (const auto& e : out)
        ++uses[e.Info.Name];
    TCharPtr topPath(gst_object_get_path_string(GST_OBJECT(Top)));
    const QString prefix = FromUtf8(topPath.get()) + QLatin1Char('/');
    for (auto& e : out) {
        // The path is cut below Top: with Top at "/GstPipeline:film", an element at
        // "/GstPipeline:film/GstBin:a/GstQueue:q" becomes "GstBin:a/GstQueue:q". Top keeps its
        // plain name, as its own path lacks the trailing slash of the prefix. A changed Name is a
        // label and no longer the element's GStreamer name.
        if (uses.value(e.Info.Name) > 1 && e.Element.get() != Top) {
            TCharPtr path(gst_object_get_path_string(GST_OBJECT(e.Element.get())));
            const QString full = FromUtf8(path.get());
            e.Info.Name = full.startsWith(prefix) ? full.mid(prefix.size()) : full;
        }
    }
    return out;
}

// Element must not be null. The values are a snapshot taken while the list is built; properties
// come from the class, inherited ones included.
QList<TFilterProperty> ElementProperties(GstElement* Element) {
    QList<TFilterProperty> Properties;
    GObject* o = G_OBJECT(Element);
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
        // GObject refuses to read a write-only property, so its Value is left unset.
        if (prop.Readable) {
            GValue v = G_VALUE_INIT;
            g_value_init(&v, p->value_type);
            g_object_get_property(o, p->name, &v);
            // Whole media data is shown as its type in brackets, for example "(GstSample)". The
            // value has still been fetched, and g_value_unset releases it.
            prop.Value = IsWholeData(p->value_type) ? QVariant(QStringLiteral("(%1)").arg(prop.TypeName))
                                                    : ValueToVariant(&v);
            g_value_unset(&v);
        }
        Properties.append(prop);
    }
    g_free(params);
    return Properties;
}

// Fails for an unknown name, a property that cannot be written after construction, or a value that
// does not convert. S_OK means that the value was handed to the element, not that the element
// acted on it.
THResult SetElementProperty(GstElement* Element, const QString& Name, const QVariant& Value) {
    GObject* o = G_OBJECT(Element);
    GParamSpec* p = g_object_class_find_property(G_OBJECT_GET_CLASS(o), Name.toUtf8().constData());
    if (!p || !(p->flags & G_PARAM_WRITABLE) || (p->flags & G_PARAM_CONSTRUCT_ONLY))
        return E_FAIL;
    GValue v = G_VALUE_INIT;
    const bool ok = VariantToValue(p, Value, &v);
    if (ok)
        g_object_set_property(o, p->name, &v);
    g_value_unset(&v);
    return ok ? S_OK : E_FAIL;
}

// ---- Audio devices -------------------------------------------------------------------------

namespace {

// Calls Fn with every audio output device until it returns true.
void ForEachAudioDevice(const std::function<bool(GstDevice*)>& Fn) {
    TGstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Audio/Sink", nullptr);
    // Without a running monitor this probes the devices once.
    GList* list = gst_device_monitor_get_devices(monitor.get());
    // Stopping early only leaves the loop; the whole list and its device references are released
    // afterwards. Fn must therefore not keep the device without taking a reference.
    for (GList* l = list; l; l = l->next)
        if (Fn(GST_DEVICE(l->data)))
            break;
    g_list_free_full(list, gst_object_unref);
}

QString DisplayName(GstDevice* Device) {
    TCharPtr n(gst_device_get_display_name(Device));
    return FromUtf8(n.get());
}

} // namespace

// Replaces the previous contents of Devices. The callback returns false throughout so that no
// device is skipped; finding none gives S_FALSE.
THResult ListAudioDevices(QList<TAudioDevice>* Devices) {
    Devices->clear();
    ForEachAudioDevice([&](GstDevice* Device) {
        Devices->append({DisplayName(Device)});
        return false;
    });
    return Devices->isEmpty() ? S_FALSE : S_OK;
}

// Name must equal a display name exactly, letter case included, and the first of several equal
// names wins. The result is null when no device matches or its element cannot be created;
// otherwise the caller owns one reference.
GstElement* MakeAudioDeviceSink(const QString& Name) {
    GstElement* sink = nullptr;
    ForEachAudioDevice([&](GstDevice* Device) {
        if (DisplayName(Device) != Name)
            return false;
        sink = gst_device_create_element(Device, nullptr);
        // A new element carries a floating reference. Sinking it makes it a normal one, so adding
        // the sink to a bin later does not take over the caller's reference.
        if (sink)
            gst_object_ref_sink(sink);
        // The search ends at the matching device even if creating its element failed.
        return true;
    });
    return sink;
}

} // namespace GstGraph

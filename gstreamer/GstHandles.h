#pragma once
// RAII owners of GStreamer references, for the gst/ folders of playback and analysis
// (the only ones that include GStreamer).
#include <gst/gst.h>

#include <memory>

namespace GstHandles {

struct TObjectUnref {
    void operator()(gpointer Object) const {
        if (Object)
            gst_object_unref(Object);
    }
};
struct TMessageUnref {
    void operator()(GstMessage* Message) const {
        if (Message)
            gst_message_unref(Message);
    }
};
struct TCapsUnref {
    void operator()(GstCaps* Caps) const {
        if (Caps)
            gst_caps_unref(Caps);
    }
};
struct TIteratorFree {
    void operator()(GstIterator* It) const {
        if (It)
            gst_iterator_free(It);
    }
};
struct TErrorFree {
    void operator()(GError* Error) const {
        if (Error)
            g_error_free(Error);
    }
};
struct TGFree {
    void operator()(gpointer Data) const { g_free(Data); }
};
struct TValueUnset {
    void operator()(GValue* Value) const {
        if (Value && G_IS_VALUE(Value))
            g_value_unset(Value);
    }
};

// A GstObject subclass (GstElement, GstPad, GstBus, GstDevice...), one reference owned.
template <typename T> using TGstPtr = std::unique_ptr<T, TObjectUnref>;
using TMessagePtr = std::unique_ptr<GstMessage, TMessageUnref>;
using TCapsPtr = std::unique_ptr<GstCaps, TCapsUnref>;
using TIteratorPtr = std::unique_ptr<GstIterator, TIteratorFree>;
using TErrorPtr = std::unique_ptr<GError, TErrorFree>;
using TCharPtr = std::unique_ptr<gchar, TGFree>;

// A shared owner of a GstObject reference, for objects handed out to several holders.
template <typename T> std::shared_ptr<T> ShareObject(T* Object) {
    return std::shared_ptr<T>(Object, TObjectUnref());
}

// Takes one more reference on Object (which may be null).
template <typename T> T* Ref(T* Object) {
    if (Object)
        gst_object_ref(Object);
    return Object;
}

} // namespace GstHandles

/*
 * Blocks until a pipeline ends and turns an error from its bus into plain values. WaitForEnd polls
 * the bus and hands an error message to FailureOf, which copies its strings and codes into a
 * TFailure. LogText and TextNumber work from that copy alone, so they stay usable after the
 * message and the pipeline are gone.
 */
#include "gstreamer/GstSidePass.h"

#include <QElapsedTimer>

namespace GstSidePass {

using namespace GstHandles;

QString TFailure::LogText() const {
    QString Text = Element.isEmpty() ? Message : Element + QStringLiteral(": ") + Message;
    if (!Debug.isEmpty())
        Text += QStringLiteral(" (") + Debug + QLatin1Char(')');
    return Text;
}

// The numbers are those of the language file: 3302 ("the file does not exist") and
// 4001 to 4012.
int TFailure::TextNumber() const {
    if (Domain == 0)
        return 0;
    // Domains are quarks known only at run time, so they can't be case labels. The domain must be
    // tested before the code, because codes restart in each domain: 1 is the general failure in
    // several of them.
    if (Domain == GST_STREAM_ERROR) {
        switch (Code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE: return 4001;
        case GST_STREAM_ERROR_CODEC_NOT_FOUND: return 4002;
        case GST_STREAM_ERROR_DECODE: return 4003;
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_FORMAT: return 4004;
        case GST_STREAM_ERROR_DECRYPT:
        case GST_STREAM_ERROR_DECRYPT_NOKEY: return 4005;
        default: return 4009;
        }
    }
    if (Domain == GST_RESOURCE_ERROR) {
        switch (Code) {
        case GST_RESOURCE_ERROR_NOT_FOUND: return 3302;
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
        case GST_RESOURCE_ERROR_READ:
        case GST_RESOURCE_ERROR_SEEK: return 4006;
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED: return 4007;
        case GST_RESOURCE_ERROR_BUSY: return 4008;
        default: return 4010;
        }
    }
    if (Domain == GST_CORE_ERROR) {
        switch (Code) {
        case GST_CORE_ERROR_MISSING_PLUGIN: return 4002;
        case GST_CORE_ERROR_NEGOTIATION: return 4011;
        default: return 4012;
        }
    }
    return 4012; // the library's own errors and any other domain
}

TFailure FailureOf(GstMessage* Message) {
    TFailure Failure;
    GError* Raw = nullptr;
    gchar* RawDebug = nullptr;
    if (GST_MESSAGE_TYPE(Message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(Message, &Raw, &RawDebug);
    else if (GST_MESSAGE_TYPE(Message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(Message, &Raw, &RawDebug);
    else
        return Failure;
    // Parsing hands over allocated copies; these owners free them on return.
    TErrorPtr Error(Raw);
    TCharPtr Debug(RawDebug);
    // Without a source, Element stays empty and LogText drops the prefix.
    if (GST_MESSAGE_SRC(Message))
        Failure.Element = QString::fromUtf8(GST_MESSAGE_SRC_NAME(Message));
    if (Error) {
        Failure.Message = QString::fromUtf8(Error->message);
        Failure.Domain = Error->domain;
        Failure.Code = Error->code;
    }
    if (Debug)
        Failure.Debug = QString::fromUtf8(Debug.get());
    return Failure;
}

TEnd WaitForEnd(GstElement* Pipeline, const TOptions& Options, TFailure* Failure) {
    TGstPtr<GstBus> Bus(gst_element_get_bus(Pipeline));
    QElapsedTimer Clock;
    Clock.start();
    for (;;) {
        // Cancel is tested before the time limit, so it wins when both apply, and Progress isn't
        // called once Cancel is set.
        if ((Options.Cancel && Options.Cancel->load()) || (Options.Progress && !Options.Progress()))
            return TEnd::Cancelled;
        // Looked at only between waits: with TimeoutMs 1000 and PollMs 50, the return can come at
        // about 1050 ms.
        if (Options.TimeoutMs >= 0 && Clock.elapsed() > Options.TimeoutMs)
            return TEnd::TimedOut;
        // The filtered pop discards messages of other types, so the caller can't read them from
        // the bus afterwards.
        TMessagePtr Message(gst_bus_timed_pop_filtered(
            Bus.get(), GstClockTime(Options.PollMs) * GST_MSECOND,
            GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        if (!Message)
            continue;
        if (GST_MESSAGE_TYPE(Message.get()) == GST_MESSAGE_ERROR) {
            // Failure may be null, and is left untouched by every other end.
            if (Failure)
                *Failure = FailureOf(Message.get());
            return TEnd::Failed;
        }
        return TEnd::Done;
    }
}

} // namespace GstSidePass

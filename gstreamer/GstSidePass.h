#pragma once
// What the gst/ folders share beside the handle owners: the reading of an error a
// pipeline posts (which element, GStreamer's own words for the log, and the text of ours
// that says what it means), and the bus loop of a side pass, a pipeline the player runs
// beside playback to learn something of a film (where people speak, the text of a
// subtitle track).
//
// Thread: WaitForEnd runs on the calling thread and blocks it; Cancel may be set from any
// thread.
#include "gstreamer/GstHandles.h"

#include <QString>

#include <atomic>
#include <functional>

namespace GstSidePass {

// An error (or warning) a pipeline posted.
struct TFailure {
    QString Element;  // the name of the element that posted it ("qtdemux0"); may be empty
    QString Message;  // GStreamer's own text, in English
    QString Debug;    // GStreamer's details (source file, function), may be empty
    GQuark Domain = 0;
    int Code = 0;
    // One line for the log, naming the element: "qtdemux0: Could not demultiplex stream.
    // (qtdemux.c(123): ...)".
    QString LogText() const;
    // The number of the language text that says what the error means ("the film's data
    // cannot be decoded"), chosen by domain and code, so that no English text of
    // GStreamer reaches the user; 0 when the error came with no domain.
    int TextNumber() const;
};

// Reads an error or a warning message; empty fields for any other message.
TFailure FailureOf(GstMessage* Message);

// What ended a pass.
enum class TEnd { Done, Failed, Cancelled, TimedOut };

struct TOptions {
    const std::atomic<bool>* Cancel = nullptr; // the pass ends as Cancelled once it is set
    int TimeoutMs = -1;                        // milliseconds; -1: no limit
    int PollMs = 50;                           // how often Cancel, the clock and Progress are looked at
    // Called before the first wait and after every wait that brought no end; false ends
    // the pass as Cancelled.
    std::function<bool()> Progress;
};

// Waits on Pipeline's bus for its end of stream (Done) or its first error (Failed, with
// Failure filled). The caller has set the pipeline going and stops it afterwards; a sync
// handler the caller set on the bus keeps seeing every message first.
TEnd WaitForEnd(GstElement* Pipeline, const TOptions& Options, TFailure* Failure);

} // namespace GstSidePass

#pragma once
// Where people speak in a film's sound: the sound track alone is decoded, faster than
// real time, and a voice activity detector marks every 10 ms step as speech or not.
// The signal is what subtitles are matched against (subtitles/CaptionAlign.h).
//
// The back end lives in analysis/gst and is the only part that includes GStreamer.
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// One flag per step from the start of the film: 1 where someone speaks, 0 elsewhere.
struct TSpeechSignal {
    static constexpr double StepSeconds = 0.01;
    std::vector<uint8_t> Voice;
    double Duration() const { return double(Voice.size()) * StepSeconds; } // seconds
};

enum class TSpeechResult { Done, Cancelled, Failed };

// Told the part of the film analysed so far, 0..1; gives false to cancel. Called on the
// thread that runs DetectSpeech, a few times a second.
using TSpeechProgress = std::function<bool(double Fraction)>;

// Analyses the first sound track of FileName (a local file). Blocks the calling thread
// until the sound is analysed, fails or Progress cancels. On Done, Signal covers the
// whole film; on Failed, Error says why in the words of the decoder and names the file
// (a file without a sound track fails too).
TSpeechResult DetectSpeech(const QString& FileName, TSpeechSignal& Signal, QString& Error,
                           const TSpeechProgress& Progress = {});

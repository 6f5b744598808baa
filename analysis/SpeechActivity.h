#pragma once
// The speech detector proper: sound at 8 kHz in, one speech flag per 10 ms step out.
//
// Dialogue in films is seldom alone: music, a hum, traffic run under it. The level of the
// sound says little there, so the detector looks for what only speech does. Every step it
// measures the energy of 15 bands from 250 to 3750 Hz over 32 ms and the floor of each band
// (the quietest it was within a second either side: held music notes, hum and noise make
// the floor). A step is a candidate where several bands stand well above their floors;
// it is speech where, in addition, the spectrum keeps changing its shape as syllables and
// formants do (the band levels moving against each other, not together as a drum's decay
// or a note's swell) throughout the 150 ms around it. Phrases are the speech runs, their
// edges put back on the first and last candidate step so that they are not late.
//
// Pure computation with a fixed memory of a few seconds besides the flags (one byte per
// step); no threads, no GStreamer. Analyses may run on separate parts of a film and be
// joined (Part, JoinSpeechParts).
#include <cstddef>
#include <cstdint>
#include <vector>

class TSpeechActivity {
public:
    static constexpr int Rate = 8000;      // Hz, samples fed
    static constexpr int StepSamples = 80; // 10 ms

    TSpeechActivity();
    // Analyses Count more samples (any amount at a time).
    void Feed(const float* Samples, size_t Count);
    // Ends the sound: the steps still waiting for later sound are judged, and the raw
    // verdicts of every step so far (see Raw below) are handed over.
    std::vector<uint8_t> Finish();

    // Bits of a raw verdict: the step stands above the floor (Candidate) and its
    // spectrum moves as speech does (Moving); it stands a little above it (Faint, where
    // speech starts and ends over loud noise). Final flags come from Resolve.
    static constexpr uint8_t Candidate = 1, Moving = 2, Faint = 4;
    // Turns raw verdicts into speech flags (0 or 1) in place: runs of moving candidate
    // steps, joined over short gaps, longer than a click, widened to the candidate and
    // faint steps at their edges.
    static void Resolve(std::vector<uint8_t>& Steps);

private:
    static constexpr int Window = 256; // samples analysed per step, 32 ms
    static constexpr int Bands = 15;
    static constexpr int Ring = 512;                       // steps of history kept (a power of two)
    static constexpr int FloorBlock = 10, FloorReach = 10; // blocks of steps; blocks each side
    static constexpr int Delay = FloorBlock * (FloorReach + 1) + 8; // steps judged late

    void Analyse(const float* Frame, const float* Frame2);
    void Judge(long long Step);
    float Floor(int Band, long long Step) const;

    std::vector<float> FPending;  // samples not yet analysed (less than a step beyond a window)
    long long FHead = 0;          // first sample of FPending in the sound
    long long FSteps = 0;         // steps analysed
    long long FJudged = 0;        // steps judged
    std::vector<float> FEnergy;   // Ring × Bands, dB
    std::vector<float> FBlockMin; // (Ring / FloorBlock + 1) × Bands, smoothed dB
    std::vector<float> FFlux;     // Ring, the shape change at each step
    std::vector<uint8_t> FActive; // Ring, bands above the floor
    std::vector<uint8_t> FOut;
    std::vector<float> FHann;
};

// Joins the raw verdicts of consecutive parts of one sound (each a TSpeechActivity fed
// from its First step on, First ascending and the parts overlapping or touching) into
// speech flags for Steps steps: each step is taken from the last part that started at
// least Settle steps before it (or the first part), then Resolve.
struct TSpeechPart {
    long long First = 0;
    std::vector<uint8_t> Raw;
};
std::vector<uint8_t> JoinSpeechParts(std::vector<TSpeechPart>& Parts, size_t Steps,
                                     long long Settle);

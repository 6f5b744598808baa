#pragma once
// Matching subtitles to the speech of their film. Subtitles from another release of a film
// start early or late by a fixed amount, and subtitles timed for another frame rate drift
// further off minute by minute; both together map a subtitle time t to the film time
//     t × Ratio + Offset.
// A subtitle appears when someone starts to speak, so the match compares starts: the
// subtitles' start times against the starts of the spoken phrases in a speech signal of the
// film (analysis/SpeechDetector.h gives one), both as trains of narrow bells on a grid of
// equal steps. The trains are cross-correlated through an FFT for every frame-rate ratio
// that occurs between releases, and the best (ratio, offset) over the whole film wins.
// (The list keeps no stop times, and the 4 s an entry may stay on screen say little about
// how long anyone speaks; starts place the subtitles to a few hundredths of a second and
// tell neighbouring ratios apart.) Pure computation: no GUI, no files, no threads.
#include <cstdint>
#include <vector>

class TFilmCaptionList;

// The frame-rate ratios tried, 1 first: film rate over subtitle rate and back for the
// pairs 25/23.976, 24/23.976, 25/24 and 30/25.
extern const double CaptionRatios[9];

// Below this confidence a match is not to be trusted: the film has no speech the
// subtitles follow, or they belong to another film.
constexpr double MinTrustedConfidence = 0.1;

struct TCaptionMatch {
    double Offset = 0.0; // seconds, added after scaling
    double Ratio = 1.0;  // one of CaptionRatios
    // How clearly the match stands out: its normalised correlation (1 when every subtitle
    // starts with a phrase and every phrase with a subtitle) less that of the best match
    // that puts some subtitle more than a second elsewhere; 0..1. Subtitles that follow
    // the speech give one match far above the rest; without speech, or with subtitles of
    // another film, the best is only the luckiest of many chance agreements.
    double Confidence = 0.0;
    bool Trusted() const { return Confidence >= MinTrustedConfidence; }
};

// The start times of List's entries, seconds, in list order.
std::vector<double> CaptionStarts(const TFilmCaptionList& List);

// The best match of subtitles starting at Starts (subtitle time, seconds, any order) to
// Speech (one flag per Step seconds from the film start, nonzero for speech). Subtitles
// more than a film length before the film or two after it are left out. Confidence 0
// (ratio 1, offset 0) when there is no subtitle or no speech.
TCaptionMatch MatchCaptionsToSpeech(const std::vector<double>& Starts,
                                    const std::vector<uint8_t>& Speech, double Step);

// A match is applied by the list itself: TFilmCaptionList::MapTimes (Ratio, Offset).

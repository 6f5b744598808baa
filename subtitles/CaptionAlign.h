#pragma once
// Matching subtitles to the speech of their film. Subtitles from another release of a film
// start early or late by a fixed amount, and subtitles timed for another frame rate drift
// further off minute by minute; both together map a subtitle time t to the film time
//     t × Ratio + Offset.
// A release cut differently (a scene taken out or put in) needs a different Offset for
// each part of the film, so a match may have a few parts, each with its own offset.
//
// The match compares what subtitles and speech both show: a subtitle is on screen while
// someone speaks (its span against the stretches of speech) and appears when someone
// starts to speak (its start against the starts of phrases). Both are compared first on
// a coarse grid, through an FFT, over the whole range of offsets for every frame-rate ratio
// that occurs between releases; the best candidates are then searched finely (offset to a
// step, ratio around the table's), small offsets and the plain ratio preferred a little
// where the evidence is equal, and split where the parts of the film disagree (each split
// must pay for itself). Pure computation: no GUI, no files, no threads; the memory is a few
// bytes per step of the film, whatever the subtitles' times.
#include <cstdint>
#include <vector>

class TFilmCaptionList;

// The frame-rate ratios tried, 1 first: film rate over subtitle rate and back for the
// pairs 25/23.976, 24/23.976, 25/24 and 30/25.
extern const double CaptionRatios[9];

// Below this confidence a match is not to be trusted: the film has no speech the
// subtitles follow, or they belong to another film.
constexpr double MinTrustedConfidence = 0.1;

// One subtitle's time on screen, seconds of subtitle time; End == Start when the file gives
// no end (the start alone then counts).
struct TCaptionSpan {
    double Start = 0.0, End = 0.0;
};

// A part of the film whose subtitles share one offset: those starting at or after From
// (subtitle time) up to the next part's From.
struct TCaptionPart {
    double From = 0.0;
    double Offset = 0.0; // seconds, added after scaling
    int Count = 0;       // subtitles in the part
};

struct TCaptionMatch {
    double Offset = 0.0; // seconds, added after scaling: the offset of the largest part
    double Ratio = 1.0;  // near one of CaptionRatios
    // The parts in order of From, the first from the start; one when the whole film shares
    // the offset. Empty only without a match.
    std::vector<TCaptionPart> Parts;
    // How clearly the match stands out: the agreement per subtitle of the best match less
    // that of the best one that puts some subtitle more than a second elsewhere, 0..1.
    // Subtitles that follow the speech give one match far above the rest; without speech,
    // or with subtitles of another film, the best is only the luckiest of many chance
    // agreements and others come close.
    double Confidence = 0.0;
    bool Trusted() const { return Confidence >= MinTrustedConfidence; }
    // The offset of the part subtitle time T is in, and where the match puts T.
    double OffsetAt(double T) const;
    double Map(double T) const { return T * Ratio + OffsetAt(T); }
    // The match that undoes this one (its parts placed at the mapped times).
    TCaptionMatch Inverse() const;
};

// The frame rates (frames a second) a ratio converts between, subtitles timed for From
// shown on a film running at To (Ratio = From / To), among the rates films and
// subtitles use (23.976, 24, 25, 29.97, 30, 50, 59.94, 60); false when none fits.
bool CaptionRatePair(double Ratio, double& From, double& To);

// The start times of List's entries, seconds, in list order.
std::vector<double> CaptionStarts(const TFilmCaptionList& List);
// The spans of List's entries in list order: from the start to the stop the file gives,
// cut at the next entry's start (shown until then at most); End == Start without a stop.
std::vector<TCaptionSpan> CaptionSpans(const TFilmCaptionList& List);

// The best match of subtitles (subtitle time, any order) to Speech (one flag per Step
// seconds from the film start, nonzero for speech). Subtitles more than a film length
// before the film or two after it are left out. Confidence 0 (ratio 1, offset 0, no parts)
// when there is no subtitle or no speech.
TCaptionMatch MatchCaptionsToSpeech(const std::vector<TCaptionSpan>& Spans,
                                    const std::vector<uint8_t>& Speech, double Step);
// The same for subtitles known only by their starts.
TCaptionMatch MatchCaptionsToSpeech(const std::vector<double>& Starts,
                                    const std::vector<uint8_t>& Speech, double Step);

// A match is applied by the list itself: TFilmCaptionList::MapTimes(Match.Ratio, with each
// entry's offset Match.OffsetAt(its start)).

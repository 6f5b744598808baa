#pragma once
// The sound and subtitle tracks inside a film, as plain data. The GStreamer back end
// fills them in (playback/gst/GstTracks); the main window lists them in its menus.
#include <QString>

#include <vector>

enum class TTrackKind {
    Audio,
    Text,   // subtitles stored as text (SubRip, ASS/SSA, mov_text, ...)
    Picture // subtitles stored as pictures (DVD, PGS, DVB): only the engine can draw them
};

struct TMediaTrack {
    TTrackKind Kind = TTrackKind::Audio;
    int Index = 0;     // the engine's number of the track among the tracks of its kind, from 0
    QString Language;  // ISO 639-2 code as the film tags it ("pol", "eng"); empty when untagged
    QString Title;     // the track's name in the film; empty when it has none
    QString Codec;     // short name of the form: "SubRip", "ASS", "SSA", "mov_text", "DVD",
                       // "PGS", "DVB"; the demuxer's own codec name otherwise (may be empty)
    bool Default = false; // the film asks for this track to be chosen
    QString StreamId;  // the stream's identity, to find the same track in another pass

    bool operator==(const TMediaTrack&) const = default;
};

// One subtitle of a text track. Times in seconds of the film's own time line (the
// position the engine reports), End -1 when the track gives no duration. Text as the
// track holds it: SubRip-like text with its tags (<i>, <b>, <font ...>) and LF line
// breaks, or for ASS/SSA tracks the event's fields as stored ("ReadOrder,Layer,Style,
// Name,MarginL,MarginR,MarginV,Effect,Text"), see TMediaTrack::Codec.
struct TTextCue {
    double Start = 0.0;
    double End = -1.0;
    QString Text;

    bool operator==(const TTextCue&) const = default;
};

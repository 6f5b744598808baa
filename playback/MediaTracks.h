#pragma once
// The sound and subtitle tracks inside a film, as plain data, and the engine's calls that
// list and choose them. The GStreamer back end implements them (playback/gst/GstTracks);
// the main window lists the tracks in its menus.
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

enum class TMediaTrackKind {
    Audio,
    Text,   // subtitles stored as text (SubRip, ASS/SSA, mov_text, ...)
    Picture // subtitles stored as pictures (DVD, PGS, DVB): only the engine can draw them
};

struct TMediaTrack {
    TMediaTrackKind Kind = TMediaTrackKind::Audio;
    int Index = 0;     // the engine's number of the track among the tracks of its kind, from 0
    QString Language;  // ISO 639-2 code as the film tags it ("pol", "eng"); empty when untagged
    QString Title;     // the track's name in the film; empty when it has none
    QString Codec;     // short name of the form: "SubRip", "ASS", "SSA", "mov_text", "DVD",
                       // "PGS", "DVB"; the demuxer's own codec name otherwise (may be empty)
    bool Default = false; // the film asks for this track to be chosen
    QString StreamId;  // the stream's identity, to find the same track in another pass
    QString Header;    // ASS/SSA: the script's header the film stores (script info and
                       // styles, the track's codec data); empty otherwise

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

// The tracks of the film a graph has open. Threads: every call on the UI thread.
class IMediaTracks {
public:
    virtual ~IMediaTracks() = default;

    // The sound tracks, and the subtitle tracks (text and picture ones together), in the
    // engine's order; empty when the film has none.
    virtual std::vector<TMediaTrack> AudioTracks() = 0;
    virtual std::vector<TMediaTrack> SubtitleTracks() = 0;

    // The sound track being played (-1: none), and switching it while the film goes on.
    virtual int CurrentAudioTrack() = 0;
    virtual bool SelectAudioTrack(int Index) = 0;

    // Has the engine draw subtitle track Index into the picture (meant for the picture
    // tracks), -1 for none; and the one it draws. The engine draws none until told to.
    virtual bool ShowEngineSubtitles(int Index) = 0;
    virtual int EngineSubtitleTrack() = 0;

    // Reads every subtitle of text track Index on a thread of the engine's, then calls
    // Done on Context's thread with the cues, or with Ok false and the reason. A read
    // still running when the next one starts or the graph is released is cancelled, and
    // its Done is not called; nor when Context is gone.
    using TReadDone = std::function<void(bool Ok, const std::vector<TTextCue>& Cues, const QString& Error)>;
    virtual void ReadTextTrack(int Index, QObject* Context, TReadDone Done) = 0;
};

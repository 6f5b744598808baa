#pragma once
// The sound and subtitle tracks of a playbin, and the text of a subtitle track read out
// of the film in a pass of its own.
//
// Threads: the playbin calls are made on the thread that drives the playbin (the UI
// thread), on a playbin that has been prerolled (paused or playing). ReadTextTrack runs
// its own pipeline and blocks its caller until the track has been read; it may run on
// any thread.
#include "playback/MediaTracks.h"

#include <gst/gst.h>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace GstTracks {

// playbin's "flags" bit that has GStreamer draw the chosen subtitle track into the
// picture.
constexpr guint TextFlag = 1u << 2;

// The tracks of the playbin's film, in playbin's order (Index is the number
// current-audio and current-text take).
std::vector<TMediaTrack> AudioTracks(GstElement* Playbin);
// Text and picture subtitle tracks together, in playbin's text numbering.
std::vector<TMediaTrack> SubtitleTracks(GstElement* Playbin);

// The sound track being played, -1 when there is none.
int CurrentAudioTrack(GstElement* Playbin);
// Switches the sound to track Index while the film goes on from where it is. The sound
// already on its way from the old track is dropped by a flushing seek to the current
// position (at Rate, the speed the film plays at), so the new track is heard at once
// rather than about a second later. False when there is no such track.
bool SelectAudioTrack(GstElement* Playbin, int Index, double Rate = 1.0);

// Has GStreamer draw subtitle track Index into the picture (the picture-based tracks,
// which the program cannot show as text), or, with -1, draw none. Text tracks are read
// out with ReadTextTrack and shown by the program itself.
bool ShowEngineSubtitles(GstElement* Playbin, int Index);
// The track GStreamer draws, -1 when it draws none.
int EngineSubtitleTrack(GstElement* Playbin);

// Reads every subtitle of the text track Track (as listed by SubtitleTracks for the
// same file) from FileName in one pass of a separate pipeline that demuxes the file
// without decoding sound or picture. The cues come in the track's order; their text is
// as TTextCue describes (GStreamer's markup escapes undone). False with a message for
// the user in Error (a language text; GStreamer's own words go to the log) when the file
// cannot be read, the track is not found or is picture-based, or
// Cancel became true or TimeoutMs passed before the end.
bool ReadTextTrack(const QString& FileName, const TMediaTrack& Track, std::vector<TTextCue>* Cues,
                   QString* Error, const std::atomic<bool>* Cancel = nullptr,
                   int TimeoutMs = 120000);

// Undoes the escapes of Pango markup (&lt; &gt; &amp; &quot; &apos; and numeric
// references), keeping the tags: GStreamer's Matroska demuxer hands SubRip text out as
// markup and escapes a text with no tags in it.
QString UnescapeMarkup(const QString& Text);

// The program's view of the tracks of the film Playbin has open (FileName): the calls
// above plus text tracks read on a thread of their own. Holds a reference of Playbin.
// Rate gives the speed the film plays at, for the seek that makes a sound switch heard
// at once. Releasing the object cancels a read under way and waits for its thread.
std::shared_ptr<IMediaTracks> CreateMediaTracks(GstElement* Playbin, const QString& FileName,
                                                std::function<double()> Rate);

} // namespace GstTracks

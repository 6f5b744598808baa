#pragma once
// Films with several sound and subtitle tracks, made by ffmpeg at test time (cached
// under the build folder like TestUtil::MakeClip's clips).
#include <QString>

namespace TrackClips {

// The subtitles both clips carry, as the SubRip file they are made from: three cues at
// 0.5-1.7 s, 2.25-3.0 s (two lines) and 3.6-4.4 s; the first one has a "&" and no tag
// (GStreamer's demuxer escapes such a text) and the second an <i> tag.
QByteArray SubRipSource();
// SubRipSource() written to a file in the build folder; its path.
QString SubRipFile();

// two_tones.mkv, 5 s: a picture; sound track 0 a 440 Hz tone tagged "pol", titled
// "Lektor", flagged default; sound track 1 a 1000 Hz tone tagged "eng", titled
// "Original"; subtitle track 0 SubRipSource() as SubRip, tagged "pol", flagged
// default; subtitle track 1 the same subtitles as ASS, tagged "eng", titled "Styled".
// PCM sound, so that no encoder delay moves the film's time line.
QString TwoTonesMkv();

// mov_text.mp4, 5 s: a picture and SubRipSource() as a mov_text track tagged "pol".
QString MovTextMp4();

} // namespace TrackClips

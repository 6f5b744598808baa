// Sound and subtitle tracks on a real playbin, and the pass that reads a text track,
// with films made by ffmpeg.
#include "TrackClips.h"
#include "gstreamer/GstHandles.h"
#include "playback/gst/GstTracks.h"
#include "subtitles/CaptionStyle.h"
#include "subtitles/EmbeddedCaptions.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>


#include <cmath>
#include <mutex>

using namespace GstHandles;

namespace {

// A playbin on File whose renderers are synchronised fake sinks; AudioSink replaces the
// sound's.
class TPlaybin {
public:
    // Builds the player in its initial state; nothing runs until SetState. GStreamer is
    // initialised here on first use, so a test that makes elements before its TPlaybin has to
    // initialise it itself.
    explicit TPlaybin(const QString& File, GstElement* AudioSink = nullptr) {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        // The factory returns a floating reference. ref_sink turns it into a full one, which
        // FPlaybin then owns and releases.
        FPlaybin.reset(GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("playbin", nullptr))));
        TCharPtr uri(gst_filename_to_uri(File.toUtf8().constData(), nullptr));
        // The playbin takes over the floating sinks, so a caller that passes AudioSink must not
        // unref it and needs a reference of its own to any element inside it.
        g_object_set(FPlaybin.get(), "uri", uri.get(), "video-sink", FakeSink(), "audio-sink",
                     AudioSink ? AudioSink : FakeSink(), nullptr);
    }
    // An element has to be in the NULL state before its last reference goes. The body runs before
    // the member FPlaybin is released, which gives that order and also stops the streaming
    // threads.
    ~TPlaybin() { gst_element_set_state(FPlaybin.get(), GST_STATE_NULL); }
    // State changes may finish asynchronously, so the result of set_state is not used and
    // get_state waits for the outcome, up to 10 seconds. A failure or a timeout returns false.
    bool SetState(GstState State) {
        gst_element_set_state(FPlaybin.get(), State);
        return gst_element_get_state(FPlaybin.get(), nullptr, nullptr, 10 * GST_SECOND) ==
               GST_STATE_CHANGE_SUCCESS;
    }
    // Seconds into the film, or -1 when the query fails, so a wait such as "Position() > 1.0" just
    // goes on until a position is known.
    double Position() const {
        gint64 pos = -1;
        return gst_element_query_position(FPlaybin.get(), GST_FORMAT_TIME, &pos) ? double(pos) / GST_SECOND
                                                                                 : -1.0;
    }
    GstElement* Get() const { return FPlaybin.get(); }

private:
    static GstElement* FakeSink() {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // fakesink does not follow the clock by default. Without sync the film would rush through
        // as fast as it decodes, and waiting for a position would say nothing about played time.
        g_object_set(sink, "sync", TRUE, nullptr);
        return sink;
    }
    TGstPtr<GstElement> FPlaybin;
};

// The tracks without their stream ids, which are hashes of the file's location.
std::vector<TMediaTrack> WithoutIds(std::vector<TMediaTrack> Tracks) {
    for (auto& t : Tracks) {
        t.StreamId.clear();
        // Header is dropped as well because the expected tracks built by Track() leave it empty.
        // The vector is a copy, so the caller's tracks keep both fields.
        t.Header.clear();
    }
    return Tracks;
}

// Makes an expected track. StreamId and Header stay at their defaults, so it compares equal only
// with a track that went through WithoutIds.
TMediaTrack Track(TMediaTrackKind Kind, int Index, const char* Language, const char* Title, const char* Codec,
                  bool Default) {
    TMediaTrack t;
    t.Kind = Kind;
    t.Index = Index;
    t.Language = QString::fromUtf8(Language);
    t.Title = QString::fromUtf8(Title);
    t.Codec = QString::fromUtf8(Codec);
    t.Default = Default;
    return t;
}

TEST(PlaybackGstTracks, ListsTracksWithLanguageTitleFormAndDefaultFlag) {
    const QString mkv = TrackClips::TwoTonesMkv();
    const QString mp4 = TrackClips::MovTextMp4();
    ASSERT_FALSE(mkv.isEmpty());
    ASSERT_FALSE(mp4.isEmpty());
    {
        TPlaybin film(mkv);
        // PAUSED is enough to list tracks: reaching it means the film has prerolled, without
        // playing any of it.
        ASSERT_TRUE(film.SetState(GST_STATE_PAUSED));
        std::vector<TMediaTrack> audio = WithoutIds(GstTracks::AudioTracks(film.Get()));
        for (auto& t : audio)
            t.Codec.clear(); // GStreamer's own wording of PCM
        EXPECT_EQ(audio, (std::vector<TMediaTrack>{
                             Track(TMediaTrackKind::Audio, 0, "pol", "Lektor", "", true),
                             Track(TMediaTrackKind::Audio, 1, "eng", "Original", "", false)}));
        EXPECT_EQ(WithoutIds(GstTracks::SubtitleTracks(film.Get())),
                  (std::vector<TMediaTrack>{Track(TMediaTrackKind::Text, 0, "pol", "", "SubRip", true),
                                            Track(TMediaTrackKind::Text, 1, "eng", "Styled", "ASS", false)}));
        EXPECT_EQ(GstTracks::CurrentAudioTrack(film.Get()), 0);
        EXPECT_FALSE(GstTracks::AudioTracks(film.Get())[0].StreamId.isEmpty());
    }
    {
        TPlaybin film(mp4);
        ASSERT_TRUE(film.SetState(GST_STATE_PAUSED));
        EXPECT_TRUE(GstTracks::AudioTracks(film.Get()).empty());
        // A film without sound reports -1, which is distinct from the index 0 of a first track.
        EXPECT_EQ(GstTracks::CurrentAudioTrack(film.Get()), -1);
        // ffmpeg flags the only subtitle track of an MP4 as the default one.
        std::vector<TMediaTrack> text = WithoutIds(GstTracks::SubtitleTracks(film.Get()));
        ASSERT_EQ(text.size(), 1u);
        text[0].Default = false;
        EXPECT_EQ(text[0], Track(TMediaTrackKind::Text, 0, "pol", "", "mov_text", false));
    }
}

// Measures the tone of what reaches the sound sink: zero crossings of the samples, with
// the time of the buffer they came in.
struct TToneMeter {
    struct TBuffer {
        double Time;   // seconds
        int Crossings;
        size_t Samples;
    };
    // Guards Buffers, which a streaming thread fills in OnHandoff while the test's thread reads
    // it.
    std::mutex Lock;
    std::vector<TBuffer> Buffers;

    // Static because GObject calls it as a plain C function; the meter arrives as the user data
    // given to g_signal_connect.
    static void OnHandoff(GstElement*, GstBuffer* Buffer, GstPad*, gpointer Self) {
        auto* meter = static_cast<TToneMeter*>(Self);
        GstMapInfo map;
        if (!GST_BUFFER_PTS_IS_VALID(Buffer) || !gst_buffer_map(Buffer, &map, GST_MAP_READ))
            return;
        // The cast relies on the caps in front of the sink: 16-bit mono, so each int16_t is one
        // sample in time order.
        const auto* samples = reinterpret_cast<const int16_t*>(map.data);
        const size_t count = map.size / sizeof(int16_t);
        int crossings = 0;
        // Zero counts as positive: -3, 0, 5, -1 gives two crossings. A change of sign between two
        // buffers is not counted, so the tone comes out slightly low, within the tolerances of the
        // test.
        for (size_t i = 1; i < count; ++i)
            crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
        gst_buffer_unmap(Buffer, &map);
        std::lock_guard<std::mutex> lock(meter->Lock);
        meter->Buffers.push_back({double(GST_BUFFER_PTS(Buffer)) / GST_SECOND, crossings, count});
    }
    // The tone in hertz of the buffers from time From to To, 0 when none came.
    double Tone(double From, double To = 1e9) {
        std::lock_guard<std::mutex> lock(Lock);
        double crossings = 0, samples = 0;
        // A buffer belongs to the range by its start time alone; one that begins before From is
        // left out whole, even if it reaches into the range.
        for (const TBuffer& b : Buffers)
            if (b.Time >= From && b.Time < To) {
                crossings += b.Crossings;
                samples += double(b.Samples);
            }
        // A wave crosses zero twice per period. One second of 440 Hz has 880 crossings in 44100
        // samples: 880 / 2 / 1.0 = 440. The rate must match the one in the sink's caps.
        return samples > 0 ? crossings / 2.0 / (samples / 44100.0) : 0.0;
    }
};

TEST(PlaybackGstTracks, SwitchingTheSoundTrackChangesTheToneWithoutRestarting) {
    const QString mkv = TrackClips::TwoTonesMkv();
    ASSERT_FALSE(mkv.isEmpty());
    TToneMeter meter;
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GError* raw = nullptr;
    // TRUE gives the bin a ghost pad for the unlinked input of audioconvert, without which playbin
    // could not link to it.
    GstElement* sink = gst_parse_bin_from_description(
        "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=44100 ! "
        "fakesink name=tones sync=true signal-handoffs=true",
        TRUE, &raw);
    TErrorPtr error(raw);
    ASSERT_NE(sink, nullptr);
    TGstPtr<GstElement> tones(gst_bin_get_by_name(GST_BIN(sink), "tones"));
    g_signal_connect(tones.get(), "handoff", G_CALLBACK(&TToneMeter::OnHandoff), &meter);

    // Declared after meter, so it is destroyed first: its destructor stops the streaming before
    // the meter that the handler writes to goes away.
    TPlaybin film(mkv, sink);
    ASSERT_TRUE(film.SetState(GST_STATE_PLAYING));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return film.Position() > 1.0; }, 5000));
    EXPECT_NEAR(meter.Tone(0.0), 440.0, 20.0);

    const double switchedAt = film.Position();
    ASSERT_TRUE(GstTracks::SelectAudioTrack(film.Get(), 1));
    EXPECT_EQ(GstTracks::CurrentAudioTrack(film.Get()), 1);
    // The new track is heard at once: the old one's sound on its way is not played out.
    ASSERT_TRUE(TestUtil::WaitFor([&] { return film.Position() > switchedAt + 0.8; }, 5000));
    // The first 0.2 s after the switch are left out as transition, which leaves about 0.6 s of
    // sound to measure. Remains of the 440 Hz track in it would pull the result below 960 and
    // fail.
    EXPECT_NEAR(meter.Tone(switchedAt + 0.2), 1000.0, 40.0);
    // The film went on: nothing was played again from the start.
    EXPECT_GT(film.Position(), switchedAt);
    {
        // The film is still playing, so OnHandoff may add buffers during this loop.
        std::lock_guard<std::mutex> lock(meter.Lock);
        double previous = -1.0;
        for (const auto& b : meter.Buffers) {
            // An overlap of up to 0.2 s at the switch passes. A restart would give times near 0
            // after more than 1.8 s and fail. Comparing with the highest time so far keeps several
            // small steps back from adding up unnoticed.
            EXPECT_GE(b.Time, previous - 0.2) << "the sound jumped back";
            previous = std::max(previous, b.Time);
        }
    }
    // The clip has sound tracks 0 and 1, so 2 and -1 lie just outside the range. A refused
    // selection must leave track 1 playing.
    EXPECT_FALSE(GstTracks::SelectAudioTrack(film.Get(), 2));
    EXPECT_FALSE(GstTracks::SelectAudioTrack(film.Get(), -1));
    EXPECT_EQ(GstTracks::CurrentAudioTrack(film.Get()), 1);
}

struct TTextTrackCase {
    const char* Name;
    // A function rather than a path, so that ffmpeg makes the clip when the test runs and not
    // while the test cases are being registered.
    QString (*Film)();
    int Index;
    TEmbeddedCaptionForm Form;
    bool KeepsTags; // mov_text stores styles apart from the text: no tags come out
};

class PlaybackGstTextTrack : public ::testing::TestWithParam<TTextTrackCase> {};

// The subtitles of a text track come out with the times and texts of the SubRip file the
// track was made from, and fill the subtitle list as that file does.
TEST_P(PlaybackGstTextTrack, ReadsLikeTheFileItWasMadeFrom) {
    const TTextTrackCase& c = GetParam();
    const QString film = c.Film();
    ASSERT_FALSE(film.isEmpty());
    std::vector<TMediaTrack> tracks;
    {
        TPlaybin playbin(film);
        ASSERT_TRUE(playbin.SetState(GST_STATE_PAUSED));
        // The tracks keep their stream ids here, unlike in the listing test, because ReadTextTrack
        // is given the track as it was listed. The playbin is closed before the file is read.
        tracks = GstTracks::SubtitleTracks(playbin.Get());
    }
    ASSERT_GT(int(tracks.size()), c.Index);

    std::vector<TTextCue> cues;
    QString error;
    ASSERT_TRUE(GstTracks::ReadTextTrack(film, tracks[c.Index], &cues, &error)) << error.toStdString();
    ASSERT_EQ(cues.size(), 3u);
    // The tolerance is just over 0.01 s, the finest step in which ASS can write a time.
    const double ends[] = {1.7, 3.0, 4.4};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(cues[i].End, ends[i], 0.011) << i;

    std::vector<TEmbeddedCaption> rows;
    for (const TTextCue& cue : cues)
        rows.push_back({cue.Start, cue.End, cue.Text});
    TFilmCaptionList embedded;
    ASSERT_TRUE(LoadEmbeddedCaptions(embedded, rows, c.Form));
    TFilmCaptionList file;
    ASSERT_TRUE(file.LoadFromFile(TrackClips::SubRipFile(), true, 25.0));

    // Asserted, since the loop below indexes both lists by the count of one.
    ASSERT_EQ(embedded.Count(), file.Count());
    EXPECT_EQ(embedded.FMaxLines, file.FMaxLines);
    for (int i = 0; i < file.Count(); ++i) {
        const TFilmCaptionData* e = embedded.Items(i);
        const TFilmCaptionData* f = file.Items(i);
        EXPECT_NEAR(e->FStartTime, f->FStartTime, 0.0011) << i;
        EXPECT_NEAR(e->FStopTime, f->FStopTime, 0.0011) << i;
        // Compared as drawn: the styled runs of both texts (only their characters where
        // the track cannot carry the tags).
        const auto drawn = ParseCaptionStyles(e->FText), fromFile = ParseCaptionStyles(f->FText);
        if (c.KeepsTags)
            EXPECT_EQ(drawn, fromFile) << i << ": " << e->FText.toStdString();
        else
            EXPECT_EQ(CaptionPlainText(drawn), CaptionPlainText(fromFile)) << i << ": " << e->FText.toStdString();
    }
    EXPECT_EQ(embedded.Items(0)->FText, QStringLiteral("Tom & Jerry"));
    // The line break of the cue arrives as "\r", the separator within a caption's text.
    if (c.KeepsTags)
        EXPECT_EQ(embedded.Items(1)->FText, QStringLiteral("Drugi <i>napis</i>\rw dwóch liniach"));
}

// The name function replaces the numeric suffix of each case with Name, which therefore has to be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Forms, PlaybackGstTextTrack,
    ::testing::Values(TTextTrackCase{"MatroskaSubRip", &TrackClips::TwoTonesMkv, 0, TEmbeddedCaptionForm::Text, true},
                      TTextTrackCase{"MatroskaAss", &TrackClips::TwoTonesMkv, 1, TEmbeddedCaptionForm::Ass, true},
                      TTextTrackCase{"Mp4MovText", &TrackClips::MovTextMp4, 0, TEmbeddedCaptionForm::Text, false}),
    [](const ::testing::TestParamInfo<TTextTrackCase>& Info) { return std::string(Info.param.Name); });

TEST(PlaybackGstTracks, ReadingATrackThatCannotBeReadFailsWithAReason) {
    const QString mkv = TrackClips::TwoTonesMkv();
    ASSERT_FALSE(mkv.isEmpty());
    TMediaTrack picture = Track(TMediaTrackKind::Picture, 0, "", "", "PGS", false);
    TMediaTrack missing = Track(TMediaTrackKind::Text, 5, "", "", "SubRip", false);
    TMediaTrack otherFile = missing;
    // Subtitle track 0 exists in the film, so here it is the stream id that has to make the read
    // fail.
    otherFile.Index = 0;
    otherFile.StreamId = QStringLiteral("0123456789abcdef/004");
    struct {
        QString File;
        TMediaTrack Track;
    } cases[] = {{mkv, picture},
                 {mkv, missing},
                 {mkv, otherFile},
                 {mkv + QStringLiteral(".gone"), Track(TMediaTrackKind::Text, 0, "", "", "", false)}};
    for (const auto& c : cases) {
        // Starts with one cue, so the check for an empty list shows that a failed read clears what
        // the caller passed in.
        std::vector<TTextCue> cues{TTextCue{}};
        QString error;
        EXPECT_FALSE(GstTracks::ReadTextTrack(c.File, c.Track, &cues, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(cues.empty());
    }
    // A cancelled read gives up.
    std::atomic<bool> cancel{true};
    // The flag is set before the call, so the result does not depend on how fast the file is read.
    std::vector<TTextCue> cues;
    QString error;
    EXPECT_FALSE(GstTracks::ReadTextTrack(mkv, Track(TMediaTrackKind::Text, 0, "", "", "", false), &cues,
                                          &error, &cancel));
}

TEST(PlaybackGstTracks, MarkupEscapesAreUndoneAndTagsKept) {
    // Named, decimal and hexadecimal escapes are replaced: &#261; is ą and &#x17C; is ż. A bare
    // "&", an unknown name and the code 0 stay as written, and real tags pass through untouched.
    const std::pair<const char*, const char*> cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;i&gt; &quot;a&quot; &apos;b&apos;", "<i> \"a\" 'b'"},
        {"<i>kursywa</i> &#261;&#x17C;", "<i>kursywa</i> ąż"},
        {"AT&T & co; &unknown; &#0; &", "AT&T & co; &unknown; &#0; &"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(GstTracks::UnescapeMarkup(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

} // namespace

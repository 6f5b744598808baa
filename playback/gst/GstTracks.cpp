// Track lists and switching on playbin, and the pass that reads a text track.
#include "playback/gst/GstTracks.h"
#include "base/LogCategories.h"
#include "gstreamer/GstHandles.h"
#include "gstreamer/GstSidePass.h"
#include "settings/Languages.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>

#include <mutex>
#include <thread>

using namespace GstHandles;

namespace GstTracks {

namespace {

// Lets a unique_ptr own the tag lists that playbin's signals hand over, so each one is released on
// whichever path leaves the scope.
struct TTagListUnref {
    void operator()(GstTagList* Tags) const {
        if (Tags)
            gst_tag_list_unref(Tags);
    }
};
using TTagListPtr = std::unique_ptr<GstTagList, TTagListUnref>;
// gst_pad_get_sticky_event returns a new reference, which this deleter gives back.
struct TEventUnref {
    void operator()(GstEvent* Event) const {
        if (Event)
            gst_event_unref(Event);
    }
};
using TEventPtr = std::unique_ptr<GstEvent, TEventUnref>;

// Returns an empty string when the list is null or lacks the tag, so callers can pass whatever
// playbin gave them.
QString TagString(const GstTagList* Tags, const char* Tag) {
    gchar* raw = nullptr;
    if (!Tags || !gst_tag_list_get_string(Tags, Tag, &raw))
        return {};
    // The string was allocated for the caller, so it needs an owner before it is converted.
    TCharPtr value(raw);
    return QString::fromUtf8(value.get()).trimmed();
}

// GStreamer turns the film's three-letter codes into two-letter ones where one exists
// ("pol" becomes "pl"); the menus show the three-letter code the film was tagged with.
QString LanguageCode(const QString& Tagged) {
    // "und" is the ISO 639 code for an undetermined language and counts as no language at all.
    if (Tagged.isEmpty() || Tagged.compare(QLatin1String("und"), Qt::CaseInsensitive) == 0)
        return {};
    // A code Qt does not know is kept as tagged, only lowercased, rather than lost.
    const QLocale::Language language = QLocale::codeToLanguage(Tagged);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return Tagged.toLower();
    // Part2B picks the bibliographic codes where ISO 639-2 has two: "de" gives "ger", not "deu".
    const QString code = QLocale::languageToCode(language, QLocale::ISO639Part2B);
    return code.isEmpty() ? Tagged.toLower() : code;
}

// The id comes from the pad's stream-start event, so a null pad or one that has not seen that
// event yet gives an empty string.
QString StreamIdOf(GstPad* Pad) {
    TCharPtr id(Pad ? gst_pad_get_stream_id(Pad) : nullptr);
    return id ? QString::fromUtf8(id.get()) : QString();
}

// Reads the SELECT flag from the stream-start event kept on the pad. Without a pad or event the
// track simply counts as not default.
bool FlaggedDefault(GstPad* Pad) {
    TEventPtr start(Pad ? gst_pad_get_sticky_event(Pad, GST_EVENT_STREAM_START, 0) : nullptr);
    if (!start)
        return false;
    GstStreamFlags flags = GST_STREAM_FLAG_NONE;
    gst_event_parse_stream_flags(start.get(), &flags);
    return (flags & GST_STREAM_FLAG_SELECT) != 0;
}

// The script header of an ASS/SSA track: the codec data of its caps.
QString AssHeader(GstPad* Pad) {
    TCapsPtr caps(Pad ? gst_pad_get_current_caps(Pad) : nullptr);
    // Empty and ANY caps hold no structure, so asking for structure 0 below would be invalid.
    if (!caps || gst_caps_is_empty(caps.get()) || gst_caps_is_any(caps.get()))
        return {};
    // The value and its buffer are borrowed from the caps. They are not unreferenced here, and
    // caps has to stay alive until the buffer is unmapped.
    const GValue* value = gst_structure_get_value(gst_caps_get_structure(caps.get(), 0), "codec_data");
    GstBuffer* buffer = value && GST_VALUE_HOLDS_BUFFER(value) ? gst_value_get_buffer(value) : nullptr;
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return {};
    // The size is passed because buffer data need not end in a zero byte. The text is copied, so
    // unmapping afterwards does not affect it.
    const QString header = QString::fromUtf8(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    return header;
}

// Gives the media type of the first caps structure without its fields, for example
// "subpicture/x-dvd", which is the form ClassifySubtitle compares with.
QString CapsName(GstPad* Pad) {
    TCapsPtr caps(Pad ? gst_pad_get_current_caps(Pad) : nullptr);
    if (!caps || gst_caps_is_empty(caps.get()) || gst_caps_is_any(caps.get()))
        return {};
    return QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)));
}

// Kind and short codec name of a subtitle track from the caps playbin gives it and the
// demuxer's tags.
void ClassifySubtitle(TMediaTrack& Track, const QString& Caps, const GstTagList* Tags) {
    // The caps decide first. The tags only name the codec when the caps do not, as with plain
    // text, where several source formats arrive under the same caps.
    const QString codecTag = TagString(Tags, GST_TAG_SUBTITLE_CODEC);
    const QString container = TagString(Tags, GST_TAG_CONTAINER_FORMAT);
    Track.Kind = TMediaTrackKind::Text;
    if (Caps == QLatin1String("application/x-ass")) {
        Track.Codec = QStringLiteral("ASS");
    } else if (Caps == QLatin1String("application/x-ssa")) {
        Track.Codec = QStringLiteral("SSA");
    } else if (Caps.startsWith(QLatin1String("subpicture/")) || Caps.startsWith(QLatin1String("video/"))) {
        // Picture is more than a label: ReadTextTrack refuses any track whose kind is not Text.
        Track.Kind = TMediaTrackKind::Picture;
        if (Caps == QLatin1String("subpicture/x-dvd"))
            Track.Codec = QStringLiteral("DVD");
        else if (Caps == QLatin1String("subpicture/x-pgs"))
            Track.Codec = QStringLiteral("PGS");
        else if (Caps == QLatin1String("subpicture/x-dvb"))
            Track.Codec = QStringLiteral("DVB");
        else
            Track.Codec = codecTag;
    } else if (codecTag.contains(QLatin1String("3GPP"), Qt::CaseInsensitive) ||
               codecTag.contains(QLatin1String("timed text"), Qt::CaseInsensitive)) {
        Track.Codec = QStringLiteral("mov_text");
    } else if (codecTag.isEmpty() && container.contains(QLatin1String("Matroska"))) {
        // Matroska's plain text tracks are SubRip text (S_TEXT/UTF8).
        Track.Codec = QStringLiteral("SubRip");
    } else {
        // May stay empty when neither the caps nor the tags name a codec.
        Track.Codec = codecTag;
    }
}

// Asks playbin for the track count, then for the tags and pad of each index. Kind picks the audio
// or the text set of properties and signals. For text, ClassifySubtitle may turn the entry's kind
// into Picture, so a text listing can hold both kinds.
std::vector<TMediaTrack> ListTracks(GstElement* Playbin, TMediaTrackKind Kind) {
    std::vector<TMediaTrack> tracks;
    if (!Playbin)
        return tracks;
    const bool audio = Kind == TMediaTrackKind::Audio;
    gint count = 0;
    g_object_get(Playbin, audio ? "n-audio" : "n-text", &count, nullptr);
    for (gint i = 0; i < count; ++i) {
        GstTagList* rawTags = nullptr;
        // Both signals pass ownership to the caller and may leave the pointer null. The helpers
        // below accept null, so such a track is still listed, with empty fields.
        g_signal_emit_by_name(Playbin, audio ? "get-audio-tags" : "get-text-tags", i, &rawTags);
        TTagListPtr tags(rawTags);
        GstPad* rawPad = nullptr;
        g_signal_emit_by_name(Playbin, audio ? "get-audio-pad" : "get-text-pad", i, &rawPad);
        TGstPtr<GstPad> pad(rawPad);

        TMediaTrack track;
        track.Kind = Kind;
        // The index is playbin's own, the one current-audio and current-text expect, so it has to
        // count picture tracks too.
        track.Index = i;
        track.Language = LanguageCode(TagString(tags.get(), GST_TAG_LANGUAGE_CODE));
        track.Title = TagString(tags.get(), GST_TAG_TITLE);
        track.Default = FlaggedDefault(pad.get());
        // Kept so that OnParsedPad can recognise the same stream in a separate pipeline.
        track.StreamId = StreamIdOf(pad.get());
        if (audio)
            track.Codec = TagString(tags.get(), GST_TAG_AUDIO_CODEC);
        else
            ClassifySubtitle(track, CapsName(pad.get()), tags.get());
        // The codec name set just above decides this, so the header has to be read after
        // ClassifySubtitle.
        if (track.Codec == QLatin1String("ASS") || track.Codec == QLatin1String("SSA"))
            track.Header = AssHeader(pad.get());
        tracks.push_back(track);
    }
    return tracks;
}

// Callers change one bit of this value and write the whole back, which leaves playbin's other play
// flags as they were.
guint Flags(GstElement* Playbin) {
    guint flags = 0;
    g_object_get(Playbin, "flags", &flags, nullptr);
    return flags;
}

} // namespace

std::vector<TMediaTrack> AudioTracks(GstElement* Playbin) {
    return ListTracks(Playbin, TMediaTrackKind::Audio);
}

// Picture subtitles are included, marked by their Kind.
std::vector<TMediaTrack> SubtitleTracks(GstElement* Playbin) {
    return ListTracks(Playbin, TMediaTrackKind::Text);
}

int CurrentAudioTrack(GstElement* Playbin) {
    if (!Playbin)
        return -1;
    gint count = 0, current = -1;
    g_object_get(Playbin, "n-audio", &count, "current-audio", &current, nullptr);
    // An index outside the present track count is reported as no track. With n-audio at 0 the
    // result is -1 whatever current-audio holds.
    return current >= 0 && current < count ? current : -1;
}

bool SelectAudioTrack(GstElement* Playbin, int Index, double Rate) {
    if (!Playbin)
        return false;
    gint count = 0;
    g_object_get(Playbin, "n-audio", &count, nullptr);
    if (Index < 0 || Index >= count)
        return false;
    // Choosing the track already playing succeeds without the flushing seek below, which would
    // interrupt playback for nothing.
    if (CurrentAudioTrack(Playbin) == Index)
        return true;
    g_object_set(Playbin, "current-audio", Index, nullptr);
    // Seeking to the present position with FLUSH drops data already queued from the old track, and
    // ACCURATE keeps the position from snapping to a keyframe. If the position is unknown, the
    // switch is made without a seek.
    gint64 position = 0;
    if (gst_element_query_position(Playbin, GST_FORMAT_TIME, &position) && position >= 0)
        gst_element_seek(Playbin, Rate > 0.0 ? Rate : 1.0, GST_FORMAT_TIME,
                         GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                         position, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    // The answer is read back from playbin, so it tells what playbin reports and not merely what
    // was asked for.
    return CurrentAudioTrack(Playbin) == Index;
}

bool ShowEngineSubtitles(GstElement* Playbin, int Index) {
    if (!Playbin)
        return false;
    // Hiding clears only the text flag. current-text keeps its value, which is why
    // EngineSubtitleTrack looks at the flag first.
    if (Index < 0) {
        g_object_set(Playbin, "flags", Flags(Playbin) & ~TextFlag, nullptr);
        return true;
    }
    gint count = 0;
    g_object_get(Playbin, "n-text", &count, nullptr);
    if (Index >= count)
        return false;
    // The track is chosen before text is turned on, so the previously chosen one is not switched
    // on in between.
    g_object_set(Playbin, "current-text", Index, nullptr);
    g_object_set(Playbin, "flags", Flags(Playbin) | TextFlag, nullptr);
    return true;
}

// Returns -1 while the text flag is off, even if current-text still names a track.
int EngineSubtitleTrack(GstElement* Playbin) {
    if (!Playbin || !(Flags(Playbin) & TextFlag))
        return -1;
    gint current = -1;
    g_object_get(Playbin, "current-text", &current, nullptr);
    return current;
}

// Replaces the five named XML entities and numeric references, and leaves tags such as <i> alone.
// It makes a single pass and does not rescan its output, so "&amp;lt;" becomes "&lt;" and not "<".
QString UnescapeMarkup(const QString& Text) {
    if (!Text.contains(QLatin1Char('&')))
        return Text;
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        const qsizetype semicolon = c == QLatin1Char('&') ? Text.indexOf(QLatin1Char(';'), i) : -1;
        // An ampersand with no semicolon within ten characters is ordinary text. The longest
        // hexadecimal reference without padding, "&#x10FFFF;", has its semicolon nine characters
        // on and still fits.
        if (semicolon < 0 || semicolon - i > 10) {
            out += c;
            continue;
        }
        const QStringView name = QStringView(Text).mid(i + 1, semicolon - i - 1);
        QString replacement;
        if (name == u"lt")
            replacement = QStringLiteral("<");
        else if (name == u"gt")
            replacement = QStringLiteral(">");
        else if (name == u"amp")
            replacement = QStringLiteral("&");
        else if (name == u"quot")
            replacement = QStringLiteral("\"");
        else if (name == u"apos")
            replacement = QStringLiteral("'");
        else if (name.startsWith(u'#') && name.size() > 1) {
            bool ok = false;
            // "&#39;" is read as decimal 39 and "&#x27;" as hexadecimal 27; both give an
            // apostrophe.
            const uint code = name.startsWith(u"#x") || name.startsWith(u"#X")
                                  ? name.mid(2).toUInt(&ok, 16)
                                  : name.mid(1).toUInt(&ok, 10);
            const char32_t ch = char32_t(code);
            // Zero, surrogates and values above the Unicode range are no characters, so such
            // references stay in the text as written.
            if (ok && code > 0 && code <= 0x10FFFF && !QChar::isSurrogate(ch))
                replacement = QString::fromUcs4(&ch, 1);
        }
        // For an unknown entity only the ampersand is copied. The scan goes on with the next
        // character, so the rest comes out unchanged.
        if (replacement.isEmpty()) {
            out += c;
            continue;
        }
        out += replacement;
        // Moves to the semicolon, and the loop's increment then steps past it. In "a &lt; b" the
        // ampersand is at 2 and the semicolon at 5, so reading resumes at 6.
        i = semicolon;
    }
    return out;
}

namespace {

// What the reading pass shares with its streaming threads; Lock guards every field.
struct TTextReader {
    std::mutex Lock;
    GstElement* Pipeline = nullptr; // not owned
    TMediaTrack Track;
    // Number of subtitle pads met so far, used as a zero-based position to compare with
    // Track.Index when stream ids are missing.
    int TextPadsSeen = 0;
    // Set by the first matching pad; later pads are no longer compared and just run into their
    // sinks.
    bool Found = false;
    bool Markup = false; // the pad's text is Pango markup
    std::vector<TTextCue> Cues;
};

// Cuts a stream id at the first colon after its last slash: "abc/002:7" gives "abc/002". A colon
// before the last slash does not count, so "a:b/002" stays whole.
QString BaseStreamId(const QString& Id) {
    const qsizetype slash = Id.lastIndexOf(QLatin1Char('/'));
    const qsizetype colon = Id.indexOf(QLatin1Char(':'), slash < 0 ? 0 : slash);
    return colon < 0 ? Id : Id.left(colon);
}

// Picture formats count as well, because the position among these pads is compared with playbin's
// text index, which also includes them.
bool IsSubtitleCaps(GstCaps* Caps) {
    if (!Caps || gst_caps_is_empty(Caps) || gst_caps_is_any(Caps))
        return false;
    const char* name = gst_structure_get_name(gst_caps_get_structure(Caps, 0));
    return g_str_has_prefix(name, "text/") || g_str_has_prefix(name, "application/x-ass") ||
           g_str_has_prefix(name, "application/x-ssa") ||
           g_str_has_prefix(name, "application/x-subtitle") || // WebVTT, SAMI, ...
           g_str_has_prefix(name, "subpicture/");
}

// Runs on a streaming thread for every buffer of the wanted track and turns it into one cue. It
// returns OK on all paths, so the buffer always travels on to the fake sink. A buffer without a
// timestamp gives no cue, as it could not be placed in time.
GstPadProbeReturn OnTextBuffer(GstPad* Pad, GstPadProbeInfo* Info, gpointer Data) {
    auto* reader = static_cast<TTextReader*>(Data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    GstClockTime start = GST_BUFFER_PTS(buffer);
    GstClockTime end = GST_BUFFER_DURATION_IS_VALID(buffer) ? start + GST_BUFFER_DURATION(buffer)
                                                            : GST_CLOCK_TIME_NONE;
    // Buffer times to the film's time line, the one the playing position is given in.
    TEventPtr segmentEvent(gst_pad_get_sticky_event(Pad, GST_EVENT_SEGMENT, 0));
    if (segmentEvent) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(segmentEvent.get(), &segment);
        if (segment && segment->format == GST_FORMAT_TIME) {
            // Gives GST_CLOCK_TIME_NONE for a time outside the segment; the buffer's own times are
            // then kept.
            const GstClockTime s = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, start);
            if (s != GST_CLOCK_TIME_NONE) {
                // The end has to move before start is overwritten, since the length is taken from
                // the old start. With start 12 s, end 15 s and stream time 2 s, the end becomes 15
                // - 12 + 2 = 5 s.
                if (end != GST_CLOCK_TIME_NONE)
                    end = end - start + s;
                start = s;
            }
        }
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    // A deep copy, so the bytes outlive the unmapping.
    QByteArray bytes(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    // Some text buffers carry a terminating zero inside their size; the text ends at the first
    // one.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);

    std::lock_guard<std::mutex> lock(reader->Lock);
    TTextCue cue;
    // From nanoseconds to seconds: 1500000000 becomes 1.5. An end of -1 marks a cue whose buffer
    // had no duration.
    cue.Start = double(start) / GST_SECOND;
    cue.End = end == GST_CLOCK_TIME_NONE ? -1.0 : double(end) / GST_SECOND;
    cue.Text = QString::fromUtf8(bytes);
    // Only markup is unescaped. In plain text "&lt;" is what the film really says and has to stay.
    if (reader->Markup)
        cue.Text = UnescapeMarkup(cue.Text);
    reader->Cues.push_back(std::move(cue));
    return GST_PAD_PROBE_OK;
}

// Every stream ends in a fake sink that takes it as fast as it comes; the wanted track
// is watched on its way there.
void OnParsedPad(GstElement*, GstPad* Pad, gpointer Data) {
    auto* reader = static_cast<TTextReader*>(Data);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink)
        return;
    // Without sync the sink does not wait for the clock, so the file is read faster than it plays.
    // Without async its state change does not wait for a first buffer, which a sparse subtitle
    // track may deliver very late or not at all.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);

    // Caps may not be set on the pad yet; what the pad says it can produce then serves instead.
    TCapsPtr caps(gst_pad_get_current_caps(Pad));
    if (!caps)
        caps.reset(gst_pad_query_caps(Pad, nullptr));
    const QString id = StreamIdOf(Pad);
    bool wanted = false;
    {
        // Pads may be announced from streaming threads, so the count, the comparison and the claim
        // happen under one lock and only one pad can win.
        std::lock_guard<std::mutex> lock(reader->Lock);
        if (!reader->Found && IsSubtitleCaps(caps.get())) {
            const int ordinal = reader->TextPadsSeen++;
            const QString& want = reader->Track.StreamId;
            // With both ids known, the id alone decides, in full or without its suffix. If either
            // is missing, the position among subtitle pads decides.
            if (!want.isEmpty() && !id.isEmpty())
                wanted = id == want || BaseStreamId(id) == BaseStreamId(want);
            else
                wanted = ordinal == reader->Track.Index;
        }
        if (wanted) {
            reader->Found = true;
            // Safe to take structure 0: wanted is only set after IsSubtitleCaps has ruled out
            // null, empty and ANY caps.
            const GstStructure* st = gst_caps_get_structure(caps.get(), 0);
            const char* format = gst_structure_get_string(st, "format");
            reader->Markup = format && g_str_equal(format, "pango-markup");
        }
    }
    // The lock is released by now, as data set flowing by the link reaches OnTextBuffer, which
    // takes the same lock.
    gst_bin_add(GST_BIN(reader->Pipeline), sink);
    // An element added to a running pipeline does not follow its state by itself; left in NULL,
    // the sink would refuse data.
    gst_element_sync_state_with_parent(sink);
    TGstPtr<GstPad> sinkPad(gst_element_get_static_pad(sink, "sink"));
    // Placed before the link, so the first buffer is already seen by the probe.
    if (wanted)
        gst_pad_add_probe(Pad, GST_PAD_PROBE_TYPE_BUFFER, &OnTextBuffer, reader, nullptr);
    gst_pad_link(Pad, sinkPad.get());
}

// ASS and SSA events stay as the film stores them: the parser GStreamer would add turns
// them into markup and drops their codes.
gboolean OnAutoplugContinue(GstElement*, GstPad*, GstCaps* Caps, gpointer) {
    // TRUE lets parsebin carry on as usual. FALSE makes it expose the pad with the caps it has.
    if (!Caps || gst_caps_is_empty(Caps) || gst_caps_is_any(Caps))
        return TRUE;
    const char* name = gst_structure_get_name(gst_caps_get_structure(Caps, 0));
    return !(g_str_equal(name, "application/x-ass") || g_str_equal(name, "application/x-ssa"));
}

// The source's pads appear only once it runs, so linking happens here. The parser has one input:
// the first pad gets it and further ones stay unlinked.
void OnSourcePad(GstElement*, GstPad* Pad, gpointer Parser) {
    TGstPtr<GstPad> sink(gst_element_get_static_pad(GST_ELEMENT(Parser), "sink"));
    if (sink && !gst_pad_is_linked(sink.get()))
        gst_pad_link(Pad, sink.get());
}

} // namespace

// Reads the whole film in a pipeline of its own, apart from playbin, and blocks the caller until
// the end, a failure, a cancel or the timeout. Cues is emptied at the start and filled only on
// success, so a failed read leaves it empty.
bool ReadTextTrack(const QString& FileName, const TMediaTrack& Track, std::vector<TTextCue>* Cues,
                   QString* Error, const std::atomic<bool>* Cancel, int TimeoutMs) {
    const auto fail = [&](const QString& Message) {
        if (Error)
            *Error = Message;
        return false;
    };
    if (!Cues)
        return fail(LangText(4012));
    Cues->clear();
    if (Track.Kind != TMediaTrackKind::Text)
        return fail(LangText(4013));
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    const QFileInfo info(FileName);
    if (!info.isFile())
        return fail(LangText(3302));
    GError* rawError = nullptr;
    TCharPtr uri(gst_filename_to_uri(info.absoluteFilePath().toUtf8().constData(), &rawError));
    TErrorPtr uriError(rawError);
    if (!uri) {
        qCWarning(lcPlayback).noquote() << "subtitle track of" << FileName << "-"
                                        << (uriError ? QString::fromUtf8(uriError->message) : QString());
        return fail(LangText(4006));
    }

    GstElement* pipeline = gst_pipeline_new("textreader");
    GstElement* source = gst_element_factory_make("urisourcebin", nullptr);
    GstElement* parser = gst_element_factory_make("parsebin", nullptr);
    if (!pipeline || !source || !parser) {
        // New elements carry a floating reference. Sinking it first makes it an ordinary one, and
        // the unref then frees whichever elements were created.
        for (GstElement* e : {pipeline, source, parser})
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        return fail(LangFormat(4016, QStringLiteral("urisourcebin, parsebin")));
    }
    gst_object_ref_sink(pipeline);
    TGstPtr<GstElement> owner(pipeline);
    // The bin takes over source and parser, so from here on releasing the pipeline releases them
    // too.
    gst_bin_add_many(GST_BIN(pipeline), source, parser, nullptr);
    g_object_set(source, "uri", uri.get(), nullptr);

    // Lives on this stack frame while streaming threads use its address. It is declared before
    // stop, so stop is destroyed first and ends those threads while the reader still exists.
    TTextReader reader;
    reader.Pipeline = pipeline;
    reader.Track = Track;
    g_signal_connect(source, "pad-added", G_CALLBACK(&OnSourcePad), parser);
    g_signal_connect(parser, "pad-added", G_CALLBACK(&OnParsedPad), &reader);
    g_signal_connect(parser, "autoplug-continue", G_CALLBACK(&OnAutoplugContinue), nullptr);

    // Stops the pipeline (joining its threads, so no callback outlives the reader) on
    // every way out.
    struct TStop {
        GstElement* Pipeline;
        ~TStop() { gst_element_set_state(Pipeline, GST_STATE_NULL); }
    } stop{pipeline};

    // Only an immediate failure shows here; errors that arise while reading come out of
    // WaitForEnd.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return fail(LangText(4006));
    GstSidePass::TOptions options;
    options.Cancel = Cancel;
    options.TimeoutMs = TimeoutMs;
    GstSidePass::TFailure failure;
    switch (GstSidePass::WaitForEnd(pipeline, options, &failure)) {
    case GstSidePass::TEnd::Done: break;
    case GstSidePass::TEnd::Cancelled: return fail(LangText(4017));
    case GstSidePass::TEnd::TimedOut: return fail(LangText(4014));
    case GstSidePass::TEnd::Failed:
        qCWarning(lcPlayback).noquote() << "subtitle track of" << FileName << "-" << failure.LogText();
        // Uses the failure's own message number if it has one, otherwise 4012.
        return fail(LangText(failure.TextNumber() ? failure.TextNumber() : 4012));
    }
    // Stopping comes before taking the lock: a streaming thread waiting for it in OnTextBuffer
    // would keep the state change from finishing. The second stop on leaving has nothing left to
    // do.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    std::lock_guard<std::mutex> lock(reader.Lock);
    // A missing track is an error, but a track that was found and holds no cues succeeds with an
    // empty list.
    if (!reader.Found)
        return fail(LangText(4015));
    *Cues = std::move(reader.Cues);
    return true;
}

namespace {

// Binds the functions above to one playbin and film, and adds a background thread for reading
// text. At most one read runs at a time.
class TGstMediaTracks final : public IMediaTracks {
public:
    TGstMediaTracks(GstElement* Playbin, const QString& FileName, std::function<double()> Rate)
        : FPlaybin(Ref(Playbin)), FFileName(FileName), FRate(std::move(Rate)) {}
    // The reader thread has to be joined first, as destroying a joinable std::thread ends the
    // program.
    ~TGstMediaTracks() override { StopReading(); }

    std::vector<TMediaTrack> AudioTracks() override { return GstTracks::AudioTracks(FPlaybin.get()); }
    std::vector<TMediaTrack> SubtitleTracks() override {
        return GstTracks::SubtitleTracks(FPlaybin.get());
    }
    int CurrentAudioTrack() override { return GstTracks::CurrentAudioTrack(FPlaybin.get()); }
    bool SelectAudioTrack(int Index) override {
        // The speed is asked for at the moment of the switch, because the seek sets a rate and
        // would otherwise reset a changed one.
        return GstTracks::SelectAudioTrack(FPlaybin.get(), Index, FRate ? FRate() : 1.0);
    }
    bool ShowEngineSubtitles(int Index) override {
        return GstTracks::ShowEngineSubtitles(FPlaybin.get(), Index);
    }
    int EngineSubtitleTrack() override { return GstTracks::EngineSubtitleTrack(FPlaybin.get()); }

    // Cancels the read under way, looks the track up again by index and reads it on a new thread.
    // Picture tracks count as not found.
    void ReadTextTrack(int Index, QObject* Context, TReadDone Done) override {
        StopReading();
        // Each read has its own flag, shared with its callbacks. A result of an earlier read that
        // is still queued therefore sees its own flag set and is dropped, even after a new read
        // has begun.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        FCancel = cancel;
        TMediaTrack track;
        bool found = false;
        for (const TMediaTrack& t : SubtitleTracks())
            if (t.Index == Index && t.Kind == TMediaTrackKind::Text) {
                track = t;
                found = true;
            }
        // Done runs on Context's thread, and only when the read was not cancelled there
        // meanwhile (the flag is set on that same thread).
        auto deliver = [Context, Done, cancel](bool Ok, std::vector<TTextCue> Cues, QString Error) {
            // Queued delivery means Done does not run inside this call, even for the immediate
            // failure below. It also keeps the reader thread from waiting for Context's thread,
            // which may itself be waiting in StopReading to join it.
            QMetaObject::invokeMethod(
                Context,
                [Done, cancel, Ok, Cues = std::move(Cues), Error] {
                    if (!cancel->load() && Done)
                        Done(Ok, Cues, Error);
                },
                Qt::QueuedConnection);
        };
        if (!found) {
            deliver(false, {}, LangText(4015));
            return;
        }
        // Everything is captured by value and nothing through this, so the thread does not touch
        // the object's members.
        FReader = std::thread([file = FFileName, track, cancel, deliver] {
            std::vector<TTextCue> cues;
            QString error;
            // The same flag goes into the wait for the pipeline, so cancelling can end the read
            // early and not just hide its result.
            const bool ok = GstTracks::ReadTextTrack(file, track, &cues, &error, cancel.get());
            if (!cancel->load())
                deliver(ok, std::move(cues), error);
        });
    }

private:
    // The flag is set before the join; otherwise the join would last until the whole film had been
    // read. The caller still blocks until the thread has stopped its pipeline.
    void StopReading() {
        if (FCancel)
            FCancel->store(true);
        if (FReader.joinable())
            FReader.join();
        FCancel.reset();
    }

    TGstPtr<GstElement> FPlaybin;
    QString FFileName;
    // May be empty, in which case normal speed is assumed.
    std::function<double()> FRate;
    std::shared_ptr<std::atomic<bool>> FCancel; // of the read under way
    std::thread FReader;
};

} // namespace

std::shared_ptr<IMediaTracks> CreateMediaTracks(GstElement* Playbin, const QString& FileName,
                                                std::function<double()> Rate) {
    return std::make_shared<TGstMediaTracks>(Playbin, FileName, std::move(Rate));
}

} // namespace GstTracks

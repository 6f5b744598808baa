#pragma once
// ASS/SSA scripts in the subtitle list: the reader that turns a script's Dialogue events
// into list entries, the writer that gives the script back with its header, styles and
// every field untouched but the times and the edited texts, and the frame a renderer
// needs to draw the events on screen at one time as the script's styles ask.
//
// An entry of a script keeps its event (TAssEvent) beside its text and times; the list
// keeps the script (TAssScript). Each entry's text is the event's text field with "\N"
// as a line break (CR); every other code stays, so the editor shows and keeps them.
//
// Library subtitles_list (Qt6::Core only): no drawing here; subtitles/AssRender draws.
// Threads: as the list (see TextCaptionList.h); TAssScript and TAssEvent never change
// once made, so any thread may read them.
#include "subtitles/EmbeddedCaptions.h"
#include "subtitles/TextCaptionList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The script of a list read from an ASS/SSA file or an embedded ASS/SSA track.
struct TAssScript {
    // The lines before the first event of [Events] (the script info, the styles, the
    // events' Format line and whatever else stands there), as read.
    QStringList Head;
    // The lines of [Events] that are no Dialogue events (comments, Comment events,
    // pictures, sounds), each with the number of its line in the file: they are written
    // back where they stood among the events.
    std::vector<std::pair<int, QString>> Kept;
    // The lines from the section after [Events] on (fonts, graphics, ...).
    QStringList Tail;
    QString LineEnd = QStringLiteral("\r\n"); // the file's own line ending
    // The field names of the events' Format line, lower case; Text is the last.
    QStringList Format;
    QString FirstStyle = QStringLiteral("Default"); // style of subtitles made anew
    // The script for a renderer: every line but the events, then "[Events]" and Format.
    QString RenderHeader;
    double PlayResX = 384, PlayResY = 288; // the script's coordinate space
    // The script's WrapStyle: with 2 the soft break "\n" of a text breaks the line (see
    // ParseCaptionStyles), otherwise it is a space.
    int WrapStyle = 0;
    // Non-blank lines the reader did not understand (a line outside every section, an
    // event whose times cannot be read, ...): the file is then never written over (the
    // list's FUnreadLines). They are kept, so a script saved under a new name has them.
    int UnreadLines = 0;
    int FirstUnreadLine = 0; // 1-based; 0 for none
    // The list whose entries hold this script's events; the renderer looks there for
    // the other events on screen at the same time (under the list's lock).
    const TFilmCaptionList* Owner = nullptr;
};

// One Dialogue event as the file gives it. Never changes; the entry's times and text are
// the current ones.
struct TAssEvent {
    std::shared_ptr<const TAssScript> Script;
    int Line = 0;            // number of its line in the file (its order among the events)
    QStringList Fields;      // every field before Text, as written
    int StartField = -1, EndField = -1; // indices of the times in Fields
    double Start = 0, End = 0;          // as read, seconds
    QString Text;            // the Text field as read
};

// True when Text (decoded) is an ASS/SSA script: "[Script Info]" after nothing but
// blanks and control characters.
bool IsAssScript(QStringView Text);

// What a script gives the list: its Dialogue events as entries (texts with CR line
// breaks, in file order), each holding its event, and the script, whose Owner the list
// sets when it takes them (TCaptionSource::AssScript).
struct TAssRead {
    std::vector<std::unique_ptr<TFilmCaptionData>> Entries;
    std::shared_ptr<TAssScript> Script;
};
// A decoded script file. Pure: no list, no files.
TAssRead ReadAssScript(const QString& Text);
// An embedded track: Header is its script header (without one, the default styles),
// Events the cues as the track stores them ("ReadOrder,Layer,Style,Name,MarginL,
// MarginR,MarginV,Effect,Text") with their times. Saved, it is that script.
TAssRead ReadAssTrack(const QString& Header, const std::vector<TEmbeddedCaption>& Events);

// The script with the list's current entries: times in centiseconds, a text changed
// since reading written with "\N" for its line breaks.
QString FormatAssScript(const TFilmCaptionList& List);

// The entry's text from an event's Text field, and back.
QString AssTextToEntry(const QString& Field);
QString EntryTextToAss(const QString& Text);

// "h:mm:ss.cc" of a time in seconds (negative: 0).
QString AssTime(double Seconds);

// What a renderer draws for Entry: the script with every event of its list that is on
// screen at Entry's start (Entry among them), and that time. False when Entry belongs to
// no script. The caller holds the list's lock.
struct TAssFrame {
    QByteArray Script; // UTF-8
    double Time = 0;   // seconds
    double PlayResX = 384, PlayResY = 288;
};
bool AssFrameFor(const TFilmCaptionData& Entry, TAssFrame& Frame);

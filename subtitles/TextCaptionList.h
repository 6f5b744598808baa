#pragma once
// The subtitle list of one film: entries (text, start and, when the file gives one, stop
// time), the subtitle file forms it reads and writes back in their own form, the search
// by film position, region data, and the bookkeeping of rendering entries into bitmaps
// and window-shape region data ahead of playback.
//
// Library subtitles_list (Qt6::Core only). It draws nothing itself: the drawing, the
// region thread (TMakeRegionThread) and the busy cursor come from the library subtitles
// through TCaptionDrawing (subtitles/CaptionDrawingContract.h), which that library
// installs at start-up (InstallCaptionDrawing, subtitles/CaptionBitmap.h).
// A program without it (the command-line tool) reads, writes and searches lists but
// renders nothing.
//
// Threads: every list operation runs on the thread that created the list (the UI
// thread), except what the region thread does on its own thread. FLock (the list's
// std::mutex) is held by the region thread while it prepares one entry and by the UI
// thread around every structural change (load, clear, insert, delete, sort, swap, shift,
// SetText, SetStartTime), so neither thread ever sees a freed or half-changed entry.
// Each entry's region fields are guarded by the entry's own short-held lock.
#include "subtitles/CaptionDrawingContract.h"
#include "subtitles/CaptionStyle.h"
#include "base/SafeRead.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cmath>
#include <limits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

class QImage;
class TFilmCaptionList;
struct TAssEvent;
struct TAssFrame;
struct TAssScript;
class TMakeRegionThread;
class TRegionThreadBase;

// A file operation that failed in the file system (cannot read, cannot write, disk full,
// read-only file). Carries the system's message.
// FileName and Read (why the file could not be read) let the user be told in the
// interface's language; what() and Reason say it in English, for the log and the
// command-line tool.
class ESubtitleFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ESubtitleFileError(const QString& What, const QString& File, const SafeRead::TResult& Why)
        : std::runtime_error(What.toStdString()), FileName(File), Reason(Why.Text()), Read(Why) {}
    QString FileName; // empty when the error came without one
    QString Reason;
    SafeRead::TResult Read;
};

// Why subtitles must not be written to a file: it is one of the command's inputs (the
// film, say; the same file by device and inode, also through a link or another name),
// or it exists, is not the list's own file and is not a subtitle file this program reads
// (it would be lost).
enum class TOutputRefusal { None, IsInput, NotSubtitles };
TOutputRefusal SubtitleOutputRefusal(const QString& Output, const QStringList& Inputs,
                                     const QString& OwnFile);

// The most text one subtitle keeps, in UTF-16 units: a subtitle is read for a screen, and
// a file with a line of megabytes must not cost gigabytes in the layout and the bitmaps.
inline constexpr qsizetype MaxCaptionText = 64 * 1024;
// Cuts Text to MaxCaptionText (never inside a surrogate pair) and writes a log line
// naming StartTime; true when something was dropped.
bool CapCaptionText(QString& Text, double StartTime);

// One subtitle entry, owned by its list.
// Region fields (FRegion, FPreparedRgn, FBitmap, FRgnData, FRgnSize, FDirty, FRegionBusy)
// are guarded by FRegionLock; read and change them only through the methods below.
// FText and FStartTime of an entry held by a list are changed only through the list's
// SetText/SetStartTime (or by code holding the list's ListLock), because the region
// thread reads the text while it renders.
class TFilmCaptionData {
public:
    TFilmCaptionData(const QString& Text = QString(), double StartTime = 0.0);
    ~TFilmCaptionData(); // releases the regions, frees the region data and the bitmap
    TFilmCaptionData(const TFilmCaptionData&) = delete;
    TFilmCaptionData& operator=(const TFilmCaptionData&) = delete;

    QString FText;                   // line breaks are CR (13), never LF
    TRegionHandle FRegion;           // kept region
    TRegionHandle FPreparedRgn;      // region prepared for hand-out
    std::unique_ptr<TDIB> FBitmap;   // rendered text; created empty with the entry
    double FStartTime = 0.0;         // seconds from the film start; may be negative
    // Seconds at which the file ends the entry (SubRip end time, MicroDVD stop frame, MPL2
    // stop, a clock line without text); NaN when the file gives none. Kept for saving in
    // the file's own form; the search ends the entry there when it is after the start.
    double FStopTime = std::numeric_limits<double>::quiet_NaN();
    // What the entry's file form gives besides its times and text, kept so that a save
    // writes it back (a WebVTT cue's identifier and settings, SubRip's box coordinates
    // after the times, how a clock line wrote its time); empty for the other forms. Only
    // the form that set it reads it (see subtitles/TextCaptionForms.h).
    QString FFormFields;
    // Where the form's fields put the entry on the picture (a WebVTT cue's settings,
    // SubRip's box coordinates); codes in the text itself ({\an8}) win over it.
    TCaptionPlacement FFormPlacement;
    bool HasStopTime() const { return !std::isnan(FStopTime); }
    // Where the search stops showing the entry (before the next one starts): its stop
    // time when that is after its start, else 4 seconds after the start.
    double DisplayEnd() const {
        return HasStopTime() && FStopTime > FStartTime ? FStopTime : FStartTime + 4.0;
    }
    // The ASS/SSA event the entry was read from (its fields, for drawing and saving);
    // none for the other forms and for new entries.
    std::shared_ptr<const TAssEvent> FAssEvent;
    std::unique_ptr<uint8_t[]> FRgnData; // region data block (header + rectangles)
    uint32_t FRgnSize = 0;           // byte size of FRgnData
    bool FDirty = false;             // must be rendered again (font changed)
    bool FRegionBusy = false;        // RenderCaption in progress

    // Nothing for none; otherwise drops own regions and region data and copies FText,
    // FStartTime and the bitmap's content from Source.
    void Assign(const TFilmCaptionData* Source);

    // Draws the bitmap and computes the region data (TCaptionDrawing::Render). Nothing
    // when there is no bitmap, when Force is False and FRegion is held, while already
    // busy, or in a program without the drawing library. Without Font: white, 24,
    // "Arial". The drawing happens outside FRegionLock; the results replace the old ones
    // in one step at the end. The pixels come from Pool when given (the list's).
    void RenderCaption(bool Force, const TFilmCaptionFontData* Font, TPixelPool* Pool = nullptr);
    // Drops the whole rendering (regions, region data and the bitmap's pixels) unless a
    // rendering is in progress: the entry is as before its first rendering and is drawn
    // again when it is due.
    void DropRendering();
    // Lets the bitmap's pixels go (back to their pool) and marks the entry dirty, unless
    // a rendering is in progress; the region data stays.
    void DropPixels();
    // Bytes the entry's rendering holds: pixels, region data and region rectangles.
    size_t HeldBytes() const;

    void ReleaseRegions(); // drops FPreparedRgn; FRegion too unless busy; keeps the data
    void FreeRegionData();
    // FRegion (made from the data when needed); none while busy or without data.
    // The entry keeps ownership.
    const TRegion* GetRegion();
    // FPreparedRgn (made from the data when needed); none while busy or without data.
    const TRegion* PrepareNewRegion();
    // The prepared region handed over to the caller, who owns it; none while busy or
    // without data. Two calls give two distinct regions built from the same data.
    TRegionHandle NewRegion();
    // A new region built from FRgnData/FRgnSize (none when there is no data).
    TRegionHandle MyExtCreateRegion() const;

    // Thread-safe snapshots for callers that must not hold the lock themselves.
    bool IsDirty() const;
    bool IsRegionBusy() const;
    bool HasRegion() const;         // FRegion held
    bool HasPreparedRegion() const; // FPreparedRgn held
    bool HasRegionData() const;     // FRgnData held and FRgnSize != 0
    uint32_t RegionDataSize() const;
    std::vector<uint8_t> RegionData() const; // copy of the block, empty when none
    int BitmapWidth() const;
    int BitmapHeight() const;
    // Copies the bitmap's content into Target (under the lock).
    void CopyBitmapTo(TDIB& Target) const;
    void SetDirty(bool Value);
    // The width lines are broken to fit when the entry is next drawn; a new width marks
    // the entry to be drawn again.
    void SetWrapWidth(int Width);
    // The picture a script's event is drawn to fill (see TDIB::FPictureWidth); a new
    // size marks such an entry to be drawn again.
    void SetPictureSize(int Width, int Height);
    // Releases the bitmap's device handle (pixels stay); an ASS/SSA script's entry gives
    // its pixels and region data back too and becomes dirty.
    void FreeBitmapHandle();

private:
    friend class TFilmCaptionList;
    // Region data above this size is not kept (the entry then hands out no region).
    static constexpr uint32_t MaxRegionDataSize = 1000000;
    mutable std::mutex FRegionLock;
    void SwapContents(TFilmCaptionData& Other); // both locks held by the caller
    void InstallRendering(TDIB&& Bitmap, std::unique_ptr<uint8_t[]> RgnData, uint32_t RgnSize, TRegionHandle Region);
};

// Text encoding a subtitle file was read in; a save writes the same one.
//  - A byte order mark decides: UTF-8, UTF-16 little or big endian.
//  - Otherwise UTF-8 is UTF-8, also with a few stray bytes of a code page in it (an
//    edited file): those are read in the code page DetectCodePage picks for them.
//  - Otherwise the bytes are in one of the code pages, picked by DetectCodePage.
//  - UTF-16 without a byte order mark (as Windows editors save "Unicode" text without its
//    signature) is told by the zero bytes of its ASCII characters.
enum class TSubtitleEncoding {
    Utf8, Utf8Bom, Windows1250, Iso8859_2, Utf16LeBom, Utf16BeBom, Windows1251, Koi8R, Windows1252,
    Utf16Le, Utf16Be
};

// The encoding the user asks for when a file is opened; Automatic detects it as above. A
// byte order mark always wins.
enum class TSubtitleEncodingChoice { Automatic, Utf8, Windows1250, Iso8859_2, Windows1251, Koi8R, Windows1252 };

// The code page of 8-bit text that is not UTF-8, by letter statistics: the text's bytes
// from 0x80 up are read in each of Windows-1250, ISO-8859-2, Windows-1252, Windows-1251
// and KOI8-R, and the reading whose letters are most like those of a language written in
// that code page wins (Polish, Czech, Slovak, Hungarian, Croatian, Romanian and German in
// the first two; German, French, Spanish, Italian, Portuguese and the Nordic languages in
// Windows-1252; Russian and its neighbours in the last two). Bytes that read as control
// codes or rare signs count against a code page. Context holds letters known to belong to
// the text (the UTF-8 part of a file with stray bytes), which help pick the language
// (weighing half as much as the bytes); ties go
// to the code page first in the list above, so a text without telling letters is
// Windows-1250.
TSubtitleEncoding DetectCodePage(QByteArrayView Bytes, QStringView Context = {});

// Form of the subtitle file a list was read from; saving writes this form again, each
// time to the form's own precision:
//  - Lines: clock lines "h:mm:ss:text" (whole seconds); also the form of a new list.
//  - MicroDvd: braces lines "{start}{stop}text" in frames (FFrameRate), with the file's
//    frame-rate line (FFrameRateLine) first when it had one.
//  - SubRip: numbered blocks "hh:mm:ss,mmm --> hh:mm:ss,mmm" (milliseconds).
//  - Mpl2: "[start][stop]text" lines in tenths of a second.
//  - TmPlayer: "hh:mm:ss,1=line", "hh:mm:ss,2=line" clock lines (whole seconds).
//  - WebVtt: a "WEBVTT" file: cues "mm:ss.ttt --> mm:ss.ttt settings" with their
//    identifiers; its header, STYLE, REGION and NOTE blocks are written first.
//  - SubViewer: SubViewer 2 "hh:mm:ss.cc,hh:mm:ss.cc" blocks, "[br]" between lines, after
//    its [INFORMATION] header (hundredths of a second).
//  - SubViewer1: SubViewer 1 "[hh:mm:ss]" lines, each followed by its text ("|" between
//    lines) or, alone, ending the subtitle before, between the file's "START SCRIPT" and
//    "END SCRIPT" lines (whole seconds).
//  - Lrc: "[mm:ss.xx]text" lines after the file's "[ar:...]" tags (hundredths).
//  - Ass: an ASS/SSA script (FAssScript) with its events (centiseconds), see
//    AssCaptions.h.
// The line forms (the first five) may be mixed in one file: it takes the form most of its
// subtitles have (the first form met when two are equally common); every line form is
// read from every such file. The other forms are files of their own, told by their
// header or timing lines (subtitles/TextCaptionForms.h).
enum class TSubtitleFormat { Lines, SubRip, Mpl2, MicroDvd, TmPlayer, WebVtt, SubViewer, Lrc, Ass, SubViewer1 };

// Where a list's entries came from, and so how Save writes them back: a subtitle file
// (its name, encoding and form) or a source without a file of its own (a film's text
// track: no name, saved under one the user chooses).
struct TCaptionSource {
    QString FileName;
    TSubtitleEncoding Encoding = TSubtitleEncoding::Utf8;
    TSubtitleFormat Format = TSubtitleFormat::Lines;
    double FrameRate = 25.0;  // of the braces lines
    QString FrameRateLine;    // a file's "{1}{1}25.000 ..." line
    QString Header;           // the form's header (FHeader)
    QString LineEnd = QStringLiteral("\r\n");
    int32_t UnreadLines = 0;  // what the reader did not understand (see FUnreadLines)
    int32_t FirstUnreadLine = 0;
    QString UnreadForm;
    std::shared_ptr<TAssScript> AssScript; // the script of the Ass form; none otherwise
};

class TFilmCaptionList : public QObject {
    Q_OBJECT
public:
    // Empty list with a copy of Font, or the default record (Arial, 24, yellow, bold).
    explicit TFilmCaptionList(const TFilmCaptionFontData* Font = nullptr, QObject* Parent = nullptr);
    // Stops the region thread and waits for it to end, then clears.
    ~TFilmCaptionList() override;

    int Count() const { return int(FItems.size()); }
    TFilmCaptionData* Items(int Index) const; // none outside 0..Count-1
    void Clear();                              // keeps FFileName
    // Inserts at Index (clamped to 0..Count) a new entry with Entry's text and start;
    // -1 when Entry is none, else Index.
    int InsertCopy(int Index, const TFilmCaptionData* Entry);
    void Delete(int Index);
    // Changes one entry's text / start under the list's lock; the text is re-rendered;
    // a stop time moves with the start.
    void SetText(int Index, const QString& Text);
    void SetStartTime(int Index, double StartTime);

    void Lock() { ++FBusyCount; }
    void Unlock() { if (FBusyCount > 0) --FBusyCount; }
    bool IsBusy() const { return FBusyCount > 0; }

    // Reads FileName. False (list untouched) when the file does not exist; False with an
    // empty list when no line is valid. Throws ESubtitleFileError when the file exists
    // but cannot be read (the list is then empty). FrameRate below 1.0 means 25.
    bool LoadFromFile(const QString& FileName, bool Sort, double FrameRate);
    // The same, decoded by Encoding (a code page the user chose for this file, or
    // Automatic), which the list keeps for the loads and saves that follow.
    bool LoadFromFile(const QString& FileName, bool Sort, double FrameRate, TSubtitleEncodingChoice Encoding);
    // Reads subtitle text from bytes (the part of LoadFromFile after opening the file);
    // does not touch FFileName; decodes by FEncodingChoice and sets FEncoding,
    // FSourceFormat, FFrameRate, FFrameRateLine, FHeader, FLineEnd and what was not
    // understood (FUnreadLines, FUnreadForm). True when at least one entry was read. The
    // form is told by the content, never by a file name. A file of a form of its own
    // (WebVTT, SubViewer 2, LRC: see TextCaptionForms.h) is read by that form; a form
    // that is recognised but not read gives no entry and names itself in FUnreadForm.
    // Any other file is read line by line, so that no line form hides another:
    //  - a SubRip timing line ("00:00:01,600 --> 00:00:04,200"; "." for ","; 0 to 3
    //    digits after it, or none with the separator; blanks inside a time read as zeros,
    //    " 0: 0:26, 26" is 26.026 s; negative times are 0; anything after the end time)
    //    starts a block: its text is the non-blank lines after it, each trimmed, joined by
    //    CR, up to a blank line, the next timing line or block number, or a braces or
    //    MPL2 line; start and end time are kept;
    //  - "hh:mm:ss,1=text" / "hh:mm:ss,2=more" (TMPlayer) lines of one time join into one
    //    entry; such a line, or a clock line, without text ends the subtitle before it;
    //  - an MPL2 line "[15][40]/Text|more" (tenths of a second) starts at 1.5 s;
    //  - a braces line "{100}{250}text" (frames), or any other line, goes through
    //    ParseCaptionLine; the stop frame is kept;
    //  - a first braces line "{1}{1}" (or "{0}{0}") followed by a number from 1 to 240
    //    and anything after it ("{1}{1}25.000 movie info: ...") gives no entry: its rate
    //    converts the braces lines of the file, in place of FrameRate, and it is written
    //    back unchanged.
    // The texts keep their styling codes ("/", {y:i}, <i>, ...); see CaptionStyle.h.
    bool LoadFromBytes(const QByteArray& Data, bool Sort, double FrameRate);
    bool LoadFromBytes(const QByteArray& Data, bool Sort, double FrameRate, TSubtitleEncodingChoice Encoding);
    // SaveToFile(FFileName): the file is written again in its own form.
    bool Save();
    // True when the reader understood every non-blank line of the file the list was read
    // from (each a subtitle, a header or a comment of its form), so that writing the
    // list over that file loses nothing. A list not read from a file is complete.
    bool ReadCompletely() const { return FUnreadLines == 0 && FUnreadForm.isEmpty() && !FTextsCut; }
    // Why the file the list was read from must not be rewritten, in English for the
    // tools' messages (empty when ReadCompletely): the form it has when that is known
    // and not read, else the first line not understood.
    QString UnreadReason() const;
    // True when Save has a file name to write to.
    bool CanSaveInPlace() const;
    // Writes every entry in FSourceFormat (see TSubtitleFormat), in the encoding the list
    // was read in (UTF-8 with a BOM instead when that encoding cannot hold the text or
    // would not read back as it), lines ended as in that file. False for an empty name.
    // Throws ESubtitleFileError, writing nothing, when FileName is the file the list was
    // read from and that file was not read completely (see ReadCompletely). The file is replaced
    // atomically (temporary file in the same folder, flushed, synced, renamed), so on
    // failure the old file is intact; a failure throws ESubtitleFileError and leaves
    // FFileName unchanged. On success FFileName := FileName.
    bool SaveToFile(const QString& FileName);
    // The bytes SaveToFile writes.
    QByteArray SaveToBytes() const;
    // True when Line, written as a line of a SubRip block's text, reads back as that text:
    // not blank and not taken for a timing line or a line of another form.
    static bool IsSubRipTextLine(QStringView Line);
    // The smallest time step FSourceFormat holds, in seconds: 1 for the clock forms, one
    // frame for MicroDVD, 0.001 for SubRip, 0.1 for MPL2.
    double TimeUnit() const;
    // Seconds rounded to a whole number of TimeUnit steps (halves away from zero): a
    // shift by that amount moves every time of the file by the same number of steps.
    double ShiftInUnits(double Seconds) const;

    // The entry on screen at Time (seconds), or none; also asks the region thread to
    // prepare what follows.
    TFilmCaptionData* FindCaption(double Time);
    QString GetTextAt(double Time);
    void Sort(); // stable, ascending FStartTime; contents move, entry objects stay
    // Exchanges the contents (text, start, bitmap, regions, region data, dirty flag);
    // throws std::logic_error "Invalid operation on TFilmCaptionList.SwapItems" for none.
    void SwapItems(TFilmCaptionData* A, TFilmCaptionData* B);
    // The list's entry points for whole sources: every way subtitles arrive (a file, a
    // film's text track) ends here, and every change of all times goes through MapTimes.
    //
    // Puts Entries (texts with CR line breaks) in place of every entry, sorted by start,
    // and takes Source as where they came from. The line count follows the new entries
    // (one of more than three lines does not count); the region thread starts when the
    // list makes regions. True when at least one entry came.
    bool ReplaceEntries(std::vector<std::unique_ptr<TFilmCaptionData>> Entries, const TCaptionSource& Source);
    // Maps every start and stop time T to T * Ratio + Offset (a stop time of none stays
    // none): the one-second correction and a shift (Ratio 1) and the speech match. While
    // busy, waits 111 ms once; still busy: nothing happens and the result is false.
    bool MapTimes(double Ratio, double Offset);
    // The same with an offset of each entry's own, OffsetAt(its start time): a match to the
    // speech of a film cut differently, whose parts moved by different amounts.
    bool MapTimes(double Ratio, const std::function<double(double Start)>& OffsetAt);
    // Adds Seconds to every start and stop time (MapTimes with Ratio 1).
    bool Shift(double Seconds) { return MapTimes(1.0, Seconds); }

    // One text line to a new entry (owned by the caller), or none.
    static TFilmCaptionData* ParseCaptionLine(const QString& Line, double FrameRate);
    static QString BarsToLineBreaks(const QString& S);
    static QString LineBreaksToBars(const QString& S);

    // Rendering and the region thread.
    void SetFont(const TFilmCaptionFontData* Font);
    // Items(Index).RenderCaption(Force, FFont) with the list's pixel pool.
    void RenderItem(int Index, bool Force);
    // What the region thread lets go once it has prepared the entry at Index (FLock held):
    // the entry PixelsBehind places behind its pixels (it keeps its region data and is
    // drawn again should it be due once more), the entry ReleaseBehind places behind its
    // handles; entries more than KeepRendered places away from Index (behind or ahead,
    // counted round the list as the walk goes) drop their whole rendering. With Sweep
    // every entry is looked at (after a jump), else only those that just fell out
    // behind. The walk runs up to 15 entries ahead of the one shown, so the one shown
    // and a few before it keep their pixels. A list thus holds the pixels of about
    // PixelsBehind entries and the region data of at most 2 * KeepRendered + 1, however
    // long the film plays.
    static constexpr int PixelsBehind = 20;
    static constexpr int ReleaseBehind = 30;
    static constexpr int KeepRendered = 45;
    void ReleaseAround(int Index, bool Sweep);
    // Bytes held by the renderings of the entries and the free buffers of the pool.
    size_t HeldBytes() const;
    TPixelPool* PixelPool() const { return FPixelPool.get(); }
    // Takes the drawing library's region thread and busy cursor into the list the first
    // time; then starts the region thread when Value turns True.
    void SetMakeRegions(bool Value);
    void StartRegionThread();
    // Tells the region thread to stop and waits for it to end. The thread's synchronised
    // calls are cancelled, so the wait is bounded by the preparation of one entry and
    // needs no message processing; ProcessMessages is accepted for compatibility.
    void StopRegionThreads(bool ProcessMessages = true);
    int CaptionHeight() const;
    // Raises FMaxHeight to Height (pixels of a bitmap just rendered) when it is taller,
    // from any thread; true when it was raised, so that the overlay moves up.
    bool RaiseMaxHeight(int Height);
    // Counts a bitmap the region thread has drawn (FRenderings).
    void CountRendering() { ++FRenderings; }
    // Has the next FindCaption hand the entries from the one after it to the region thread
    // to be drawn again (after a change of the font or of the room the texts wrap in).
    void RequestRefresh() { FForceRefresh = true; }

    // The list's lock (see the header comment); for callers that change entries in place.
    std::mutex& ListLock() { return FLock; }

    // Fields (public: other subsystems read them).
    std::vector<std::unique_ptr<TFilmCaptionData>> FItems;
    double FLastStart = -1.0;
    int32_t FLastIndex = 0;
    int32_t FMaxLines = 0; // 0..3
    QString FFileName;
    int32_t FBusyCount = 0;
    bool FMakeRegions = false;
    int32_t FThreadCount = 0;
    TFilmCaptionFontData FFont;
    bool FStopThreads = false;
    // Events, raised on the UI thread; Sender is the list.
    std::function<void(QObject* Sender, int Index)> OnRegionReady;
    std::function<void(QObject* Sender, bool Active)> OnThreadActivity;
    std::function<void(QObject* Sender)> OnHeightChanged;
    std::atomic<int32_t> FMaxHeight{0}; // pixels; the region thread raises it
    // Bitmaps the region thread has drawn so far (not the regions it only re-made from
    // kept data): the status line shows its work while this number moves.
    std::atomic<uint32_t> FRenderings{0};
    TRegionThreadBase* FRegionThread = nullptr; // owned; a TMakeRegionThread
    bool FForceRefresh = false;
    TSubtitleEncoding FEncoding = TSubtitleEncoding::Utf8;
    TSubtitleEncodingChoice FEncodingChoice = TSubtitleEncodingChoice::Automatic; // for loads
    TSubtitleFormat FSourceFormat = TSubtitleFormat::Lines; // the form Save writes
    double FFrameRate = 25.0;  // frames per second of the braces lines read and written
    QString FFrameRateLine;    // the file's "{1}{1}25.000 ..." line, written back first
    // The form's header as read (lines joined by LF), written back before the entries:
    // WebVTT's header with its STYLE, REGION and NOTE blocks, SubViewer's [INFORMATION]
    // block, LRC's tags. Empty for the line forms.
    QString FHeader;
    QString FLineEnd = QStringLiteral("\r\n"); // the file's line break, which a save keeps
    // What the reader did not understand in the file last read: its non-blank lines that
    // are no subtitle, header or comment of its form (the 1-based number of the first),
    // and the name of its form when that is known but not read ("SAMI", "VobSub").
    int32_t FUnreadLines = 0;
    int32_t FFirstUnreadLine = 0;
    QString FUnreadForm;
    // A subtitle read was longer than MaxCaptionText and was cut: the list is not the
    // whole file (ReadCompletely is false).
    bool FTextsCut = false;
    std::shared_ptr<TAssScript> FAssScript; // the script of the Ass form
    TRegionThreadPauses FPauses; // copied into each new region thread

    // Makes the region thread; taken from TCaptionDrawing by SetMakeRegions.
    std::function<TRegionThreadBase*(TFilmCaptionList*, const TFilmCaptionFontData&)> FThreadFactory;
    // Shows/hides the busy cursor during a load; taken from TCaptionDrawing by SetMakeRegions.
    std::function<void(bool Busy)> FBusyCursor;

private:
    friend class TMakeRegionThread; // holds FLock while it prepares an entry
    std::mutex FLock;
    std::shared_ptr<TPixelPool> FPixelPool = std::make_shared<TPixelPool>();
    TFilmCaptionData* Search(double Time, int* ScanIndex, TFilmCaptionData** Next);
    // Appends Entries and takes Source's encoding, form and frame rate (not its name);
    // raises the line count to theirs. Under FLock; the caller sorts.
    void AddEntries(std::vector<std::unique_ptr<TFilmCaptionData>>& Entries, const TCaptionSource& Source);
    void ThreadEnded(uint64_t Serial); // UI thread
    uint64_t FRegionThreadSerial = 0;  // number of the current FRegionThread
    void ThreadProgress(TRegionThreadBase* Sender, bool& Stop);
};

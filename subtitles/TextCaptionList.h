#pragma once
// The subtitle list of one film: entries (text, start and, when the file gives one, stop
// time), the subtitle file forms it reads and writes back in their own form, the search
// by film position, region data, and the bookkeeping of rendering entries into bitmaps
// and window-shape region data ahead of playback.
//
// Library subtitles_list (Qt6::Core only). It draws nothing itself: the drawing, the
// region thread (TMakeRegionThread) and the busy cursor come from the library subtitles
// through TCaptionDrawing, which that library installs (see subtitles/CaptionBitmap.h).
// A program without it (the command-line tool) reads, writes and searches lists but
// renders nothing.
//
// Threads: every list operation runs on the thread that created the list (the UI
// thread), except what the region thread does on its own thread. FLock (the list's
// std::mutex) is held by the region thread while it prepares one entry and by the UI
// thread around every structural change (load, clear, insert, delete, sort, swap, shift,
// SetText, SetStartTime), so neither thread ever sees a freed or half-changed entry.
// Each entry's region fields are guarded by the entry's own short-held lock.
#include <QByteArrayView>
#include <QObject>
#include <QString>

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
class TMakeRegionThread;
class TRegionThreadBase;

// The subtitle font record, copied by value.
struct TFilmCaptionFontData {
    enum : uint8_t { fsBold = 0x01, fsItalic = 0x02, fsUnderline = 0x04, fsStrikeOut = 0x08 };
    QString Name = QStringLiteral("Arial");
    int32_t Size = 24;          // points
    uint32_t Color = 0x0000FFFF; // 0x00BBGGRR; default yellow (red 255, green 255, blue 0)
    uint8_t Style = fsBold;     // bit 0 bold, bit 1 italic
    bool operator==(const TFilmCaptionFontData&) const = default;
};

// A file operation that failed in the file system (cannot read, cannot write, disk full,
// read-only file). Carries the system's message.
class ESubtitleFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One rectangle of region data: left, top, right, bottom; right and bottom exclusive.
struct TRgnRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRgnRect&) const = default;
};

// The 32-byte header of a region data block (the RGNDATA layout): header size 32, type 1
// (rectangles), rectangle count, byte size of the rectangle part, bounding rectangle.
// The rectangles follow the header, 16 bytes each, little-endian like the header.
struct TRgnDataHeader {
    uint32_t dwSize = 32;
    uint32_t iType = 1;
    uint32_t nCount = 0;
    uint32_t nRgnSize = 0;
    TRgnRect rcBound;
};
static_assert(sizeof(TRgnDataHeader) == 32);
static_assert(sizeof(TRgnRect) == 16);

// A region object: what the platform's region handle stands for. Built from region data
// (MyExtCreateRegion); the overlay turns it into the window's mask.
struct TRegion {
    std::vector<TRgnRect> Rects; // row runs, top to bottom, left to right
    TRgnRect Bounds;             // (0,0,0,0) when empty
    bool IsEmpty() const { return Rects.empty(); }
};
// Owning "handle": deleting the handle is resetting it; whoever holds it owns it.
using TRegionHandle = std::unique_ptr<TRegion>;

// Region data block <-> rectangles. RegionDataFromRects computes the bounding rectangle.
std::vector<uint8_t> RegionDataFromRects(const std::vector<TRgnRect>& Rects);
// A region built from a region data block; none when the block is malformed (short,
// wrong header size or type, count not matching the size).
TRegionHandle RegionFromData(const uint8_t* Data, uint32_t Size);

// The pixels of a subtitle bitmap: a QImage::Format_RGB555 surface (16 bits, 5-5-5) once
// drawn on, its size and bit depth, and the screen size its text is laid out for. Black
// (0,0,0) is the transparent colour of the window shape. TMyDIB (subtitles/CaptionBitmap.h)
// adds the drawing.
// The image is shared copy-on-write: Assign shares it, every drawing method detaches
// first, so a bitmap handed to another owner never changes under it.
class TDIB {
public:
    // Stores the current screen size (ScreenSizeHint, else 0 until first drawing).
    TDIB();
    int32_t FScreenWidth = 0;
    int32_t FScreenHeight = 0;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int BitCount() const { return FBitCount; }
    // Copies the content of Source (shared until either is drawn on again).
    void Assign(const TDIB& Source);
    // Releases the device handle while keeping the pixels: nothing to release here.
    void FreeHandle() {}
    // The pixels, or none before the first drawing.
    const QImage* Image() const { return FImage.get(); }

    // Screen size for new bitmaps; the drawing library sets it on the UI thread.
    static void SetScreenSizeHint(int Width, int Height);

protected:
    std::shared_ptr<QImage> FImage;
    int FWidth = 0, FHeight = 0, FBitCount = 16;
};

// What the list and its entries need of the drawing library. That library installs one
// for the whole program before main; Installed gives none in a program without it.
struct TCaptionDrawing {
    // Draws Text in Font, broken at word boundaries within ScreenWidth, into Bitmap (the
    // blurred 5-5-5 picture) and gives the row runs of its non-black pixels, one
    // rectangle per run, rows top to bottom.
    void (*Render)(const QString& Text, const TFilmCaptionFontData& Font, int ScreenWidth, int ScreenHeight,
                   TDIB& Bitmap, std::vector<TRgnRect>& Rects);
    // The primary screen's size (stored as the screen size hint) on the UI thread of a
    // GUI program, else 1024 x 768.
    void (*ScreenSize)(int& Width, int& Height);
    // A new region thread (a TMakeRegionThread) for List, not started yet.
    TRegionThreadBase* (*NewRegionThread)(TFilmCaptionList* List, const TFilmCaptionFontData& Font);
    // Shows (True) or hides the busy cursor of a load.
    void (*BusyCursor)(bool Busy);

    static void Install(const TCaptionDrawing* Drawing);
    static const TCaptionDrawing* Installed();
};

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
    bool HasStopTime() const { return !std::isnan(FStopTime); }
    // Where the search stops showing the entry (before the next one starts): its stop
    // time when that is after its start, else 4 seconds after the start.
    double DisplayEnd() const {
        return HasStopTime() && FStopTime > FStartTime ? FStopTime : FStartTime + 4.0;
    }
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
    // in one step at the end.
    void RenderCaption(bool Force, const TFilmCaptionFontData* Font);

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
    // Releases the bitmap's device handle (pixels stay).
    void FreeBitmapHandle();

private:
    friend class TFilmCaptionList;
    // Region data above this size is not kept (the entry then hands out no region).
    static constexpr uint32_t MaxRegionDataSize = 1000000;
    mutable std::mutex FRegionLock;
    void SwapContents(TFilmCaptionData& Other); // both locks held by the caller
    void InstallRendering(TDIB&& Bitmap, std::unique_ptr<uint8_t[]> RgnData, uint32_t RgnSize, TRegionHandle Region);
};

// Pauses of the region thread in milliseconds; tests shorten them.
struct TRegionThreadPauses {
    int StartMs = 33;   // before a thread is started
    int RenderMs = 73;  // after each rendering
    int StepMs = 151;   // between two entries
};

// Text encoding a subtitle file was read in; a save writes the same one.
//  - A byte order mark decides: UTF-8, UTF-16 little or big endian.
//  - Otherwise valid UTF-8 is UTF-8.
//  - Otherwise the bytes are Windows-1250 or ISO-8859-2, told apart by the Polish letters
//    the two code pages place differently (see DetectCodePage).
enum class TSubtitleEncoding { Utf8, Utf8Bom, Windows1250, Iso8859_2, Utf16LeBom, Utf16BeBom };

// The encoding the user asks for when a file is opened; Automatic detects it as above. A
// byte order mark always wins.
enum class TSubtitleEncodingChoice { Automatic, Utf8, Windows1250, Iso8859_2 };

// The code page of 8-bit text that is not UTF-8: ISO-8859-2 when its letters ą ś ź Ą Ś Ź
// read more often in that code page than in Windows-1250 (where bytes 0x80..0x9F, control
// codes in ISO-8859-2, count for Windows-1250), else Windows-1250.
TSubtitleEncoding DetectCodePage(QByteArrayView Bytes);

// Form of the subtitle file a list was read from; saving writes this form again, each
// time to the form's own precision:
//  - Lines: clock lines "h:mm:ss:text" (whole seconds); also the form of a new list.
//  - MicroDvd: braces lines "{start}{stop}text" in frames (FFrameRate), with the file's
//    frame-rate line (FFrameRateLine) first when it had one.
//  - SubRip: numbered blocks "hh:mm:ss,mmm --> hh:mm:ss,mmm" (milliseconds).
//  - Mpl2: "[start][stop]text" lines in tenths of a second.
//  - TmPlayer: "hh:mm:ss,1=line", "hh:mm:ss,2=line" clock lines (whole seconds).
// A file that mixes forms takes the form most of its subtitles have (the first form
// met when two are equally common); every form is read from every file.
enum class TSubtitleFormat { Lines, SubRip, Mpl2, MicroDvd, TmPlayer };

// Where a list's entries came from, and so how Save writes them back: a subtitle file
// (its name, encoding and form) or a source without a file of its own (a film's text
// track: no name, saved under one the user chooses).
struct TCaptionSource {
    QString FileName;
    TSubtitleEncoding Encoding = TSubtitleEncoding::Utf8;
    TSubtitleFormat Format = TSubtitleFormat::Lines;
    double FrameRate = 25.0;  // of the braces lines
    QString FrameRateLine;    // a file's "{1}{1}25.000 ..." line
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
    // Reads subtitle text from bytes (the part of LoadFromFile after opening the file);
    // does not touch FFileName; decodes by FEncodingChoice and sets FEncoding,
    // FSourceFormat, FFrameRate and FFrameRateLine. True when at least one entry was
    // read. The form is told by the content, never by a file name, line by line, so that
    // no form hides another:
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
    // SaveToFile(FFileName): the file is written again in its own form.
    bool Save();
    // True when Save has a file name to write to.
    bool CanSaveInPlace() const;
    // Writes every entry in FSourceFormat (see TSubtitleFormat), in the encoding the list
    // was read in (UTF-8 with a BOM instead when that encoding cannot hold the text or
    // would not read back as it). False for an empty name. The file is replaced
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
    // Adds Seconds to every start and stop time (MapTimes with Ratio 1).
    bool Shift(double Seconds) { return MapTimes(1.0, Seconds); }

    // One text line to a new entry (owned by the caller), or none.
    static TFilmCaptionData* ParseCaptionLine(const QString& Line, double FrameRate);
    static QString BarsToLineBreaks(const QString& S);
    static QString LineBreaksToBars(const QString& S);

    // Rendering and the region thread.
    void SetFont(const TFilmCaptionFontData* Font);
    void RenderItem(int Index, bool Force);
    // Takes the drawing library's region thread and busy cursor into the list the first
    // time; then starts the region thread when Value turns True.
    void SetMakeRegions(bool Value);
    void StartRegionThread();
    // Tells the region thread to stop and waits for it to end. The thread's synchronised
    // calls are cancelled, so the wait is bounded by the preparation of one entry and
    // needs no message processing; ProcessMessages is accepted for compatibility.
    void StopRegionThreads(bool ProcessMessages = true);
    int CaptionHeight() const;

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
    TRegionThreadPauses FPauses; // copied into each new region thread

    // Makes the region thread; taken from TCaptionDrawing by SetMakeRegions.
    std::function<TRegionThreadBase*(TFilmCaptionList*, const TFilmCaptionFontData&)> FThreadFactory;
    // Shows/hides the busy cursor during a load; taken from TCaptionDrawing by SetMakeRegions.
    std::function<void(bool Busy)> FBusyCursor;

private:
    friend class TMakeRegionThread; // holds FLock while it prepares an entry
    std::mutex FLock;
    TFilmCaptionData* Search(double Time, int* ScanIndex, TFilmCaptionData** Next);
    // Appends Entries and takes Source's encoding, form and frame rate (not its name);
    // raises the line count to theirs. Under FLock; the caller sorts.
    void AddEntries(std::vector<std::unique_ptr<TFilmCaptionData>>& Entries, const TCaptionSource& Source);
    void ThreadEnded(uint64_t Serial); // UI thread
    uint64_t FRegionThreadSerial = 0;  // number of the current FRegionThread
    void ThreadProgress(TRegionThreadBase* Sender, bool& Stop);
};

// Releases a waiting thread's synchronised call to the UI thread when the waiter must
// stop: a call posted to Context runs there (like a blocking queued connection) unless
// Cancel came first. Used by both subtitle threads so that a UI thread waiting for a
// thread to end never deadlocks with that thread's pending call.
class TSyncCaller {
public:
    explicit TSyncCaller(QObject* Context) : FContext(Context) {}
    // From a worker thread: runs Fn on Context's thread and waits. False when cancelled
    // (Fn did not run, or Context was destroyed before it could).
    bool Call(std::function<void()> Fn);
    // From any thread: cancels the pending call and every later one.
    void Cancel();
    void Reset(); // allows calls again
    bool Cancelled() const { return FCancelled.load(); }

private:
    struct TState;
    QObject* FContext;
    std::atomic<bool> FCancelled{false};
    std::mutex FMutex;
    std::shared_ptr<TState> FPending;
};

// What the list needs of its region thread. This library knows only this interface (its
// type information lives here); TMakeRegionThread (subtitles/MakeRegionThread.h)
// implements it.
class TRegionThreadBase {
public:
    virtual ~TRegionThreadBase();

    std::atomic<int32_t> FCurrentIndex{0};  // entry being prepared
    std::atomic<bool> FStop{false};         // leave at the next check
    std::atomic<int32_t> FRequestedIndex{-1}; // index to continue from; -1: none
    std::atomic<bool> FRunning{true};       // True from creation until Execute returns
    int32_t FLastRequest = -1;              // index of the last request (UI thread)
    TRegionThreadPauses FPauses;
    // Events. OnProgress, OnMaxHeight and OnActivity run on the UI thread through
    // synchronised calls, except OnActivity(True) from Request, which runs on the
    // caller's thread; OnTerminate runs on the thread itself just before it ends.
    std::function<void(TRegionThreadBase* Sender, bool& Stop)> OnProgress;
    std::function<void(TRegionThreadBase* Sender, bool Active)> OnActivity;
    std::function<void(TRegionThreadBase* Sender)> OnMaxHeight;
    std::function<void(TRegionThreadBase* Sender)> OnTerminate;

    // Starts the thread the first time, later wakes it from its idle sleep.
    virtual void Resume() = 0;
    // Continue from Index (a repeated index without Force does not restart the walk);
    // Force marks every entry dirty.
    virtual void Request(int Index, bool Force) = 0;
    virtual void SetFont(const TFilmCaptionFontData& Font) = 0;
    // Tells the thread to end at its next check; cancels a pending synchronised call and
    // interrupts its pauses.
    virtual void Terminate() = 0;
    virtual bool Terminated() const = 0;
    virtual bool Suspended() const = 0;
    virtual void WaitFor() = 0; // joins (after Terminate)
};

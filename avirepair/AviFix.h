#pragma once
// TAviFix repairs an AVI file in place: it walks the chunks of the film data (the LIST
// "movi"), collects an entry for every chunk it keeps, and writes a new AVI 1.0 "idx1"
// index right behind the film data, cutting off whatever followed. Damaged chunks are
// reported, dropped and resynchronised past; optionally every video frame is
// test-decoded and frames the decoder rejects become empty entries.
//
// Thread: one object is used by one thread at a time (the UI thread in the player, the
// main thread in zorvi-avifix). The events run synchronously on that thread. During the
// walk a helper thread reads the film data ahead (it only warms the page cache).
//
// Key frames are told per codec: from the frame headers for the codecs KeyFrames.h
// reads (MPEG-4 part 2, DivX 3, FFV1, Cinepak, VP8/VP9, H.265), every frame of an
// intra-only codec (MJPEG, HuffYUV, DV, raw video, ...) and what libavcodec's parser
// reports for the others (H.264, MPEG-2, ...); an empty frame is never one. Where the
// codec does not tell, the old index's flag of that very chunk is kept, and only then the
// first-byte rule applies.
//
// The film data is walked as muxers lay it out: JUNK padding and other lists are skipped
// and the groups of "LIST 'rec '" are walked into. No film the file holds is cut off by a
// size field that lies: an old idx1 behind the declared end of the film data, or chunks
// of the film that go on there, move the end; sizes of 0 or 0xFFFFFFFF (a recording
// killed before they were written) mean the film data runs to the end of the file. The
// RIFF size always ends up naming the repaired file. A chunk whose header was damaged
// while the old index still names it and frames its data keeps its place, and its header
// is written back from the index.
//
// Picture and sound are kept in step across what is dropped (see TSync in AviFixInternal.h):
// lost video frames become index entries of size 0 (the AVI's mark of a dropped frame),
// and where sound was lost, the frames right after the loss that no longer decode are
// left out, so that at every chunk picture and sound stand as in the film.
//
// A file cut off inside its film data is accepted (when the user answers Yes) as far as
// it is whole: the film data then ends where the last whole chunk ends, the new index
// follows right there and the file ends with it; the partial chunk and any bytes behind
// it go. The size fields of the RIFF form and of the film-data list and the frame counts
// of the headers are corrected to match, in place.
//
// Safety of the file: before the first byte is changed, the file's size and modification
// time must still be those seen when it was opened (a download still being written is
// refused) and still be found under its name (a file renamed meanwhile is refused), and
// a sealed journal (RepairJournal.h) naming the file and holding the old and new bytes of
// every range changed is made durable beside it, owned by the file's owner (so only the
// owner or root may repair a file). What the new index does not overwrite is cut off
// last and journalled by length and checksum only. A failed or aborted
// write restores the file from it byte for byte; so does the destructor when a started
// change was not completed, and RecoverInterruptedRepairs after a crash. The journal is
// removed when the new index is complete and on disk. Films of one RIFF form of 2 GiB
// or more, films joined with cat, files whose start is destroyed and films with a stream
// header that cannot be read are refused, the log saying which, and left unchanged. An
// OpenDML super index ("indx") of a film of one RIFF form becomes JUNK, so that players
// use the new idx1; so does a film whose later RIFF parts are all lost.
//
// An OpenDML film (RIFF "AVI " and then "AVIX" parts, positions 64-bit) is repaired as a
// whole (AviFixOpenDml.cpp): every part's film data is walked as the first part's, with
// the same damage handling and options, and its indexes are written anew in the room the
// file has for them: the first part's idx1 between its film data and the second part, a
// standard index "ix##" per stream and part in that part's old ix## or JUNK chunks or the
// zeros lost indexes left (or at the end of the last part, whose sizes then grow), the
// super indexes in the room their stream headers have (when that is too small the log
// and the report say so and only the idx1 is new), and the total frame count ("dmlh").
// A part whose headers were destroyed is found where the part before ends and gets them
// back; a film whose parts cannot be told apart is refused unchanged. The journal covers
// every range written, in every part.
#include "avirepair/IndexList.h"
#include "avirepair/RepairJournal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TVideoDecompressor;
class TKeyFrameParser;
struct TRecoveryReport;

// The user's choices for a repair, six Booleans in this order.
struct TAviFixOptions {
    bool SkipCorruptedFrames = true;   // at a damage drop the last chunk kept before it
    bool SearchForVideoKeyFrame = false; // after every damage drop chunks up to a video key frame
    bool SearchForVideoKeyFrameIfCorruptedVideoFrame = false; // the same, only after video damage
    bool ConfirmForAllFrames = true;   // apply the choices to later damages without asking
    bool FirstQuestion = true;         // the decision dialog has not been shown yet
    bool VideoAntyFreeze = true;       // test-decode video chunks, empty the failing ones
};

// Icon of a yes/no question the engine asks.
enum class TAviFixIcon { Question, Error };

class TAviFix {
public:
    // Opens FileName for reading and writing. First undoes an interrupted repair of this
    // file from its own journal; a journal that is not its own is renamed aside (FNotes
    // says so). Throws EAviFileError (with the system's message) when the file cannot be
    // opened, when another repair holds it, or when a foreign journal cannot be set aside.
    explicit TAviFix(const QString& FileName);
    ~TAviFix();
    TAviFix(const TAviFix&) = delete;
    TAviFix& operator=(const TAviFix&) = delete;

    // FIsRiff && Scan() && WriteIndex(), stopping at the first false; a file that is no
    // RIFF file is logged as such (or as one whose start is destroyed).
    bool Repair();
    // Header search and film-data walk; fills FIndex. Never writes to the file. When
    // the user accepts an incomplete file, or an "idx1" chunk begins inside the film
    // data, FMoviEnd moves back to where the whole film data ends.
    bool Scan();
    // Writes the new index at FMoviEnd, truncates the file behind it and, when FMoviEnd
    // moved, corrects the RIFF and film-data sizes (and, for a cut-off file, the frame
    // counts). An abort or a failed write restores the file as it was before the repair
    // and returns false. When the file already ends with exactly this index and its
    // headers need no correction nothing is written.
    bool WriteIndex();
    // Writes "AviFixInfo.Txt" in the folder of FFileName. Throws EAviFileError when the
    // report cannot be created.
    bool WriteInfoFile();
    // The main header was read and has AVIF_ISINTERLEAVED (0x100).
    bool IsInterleaved() const;

    // Valid-identifier rule: "0", a digit 0-3, "d" or "w", "b" or "c".
    static bool IsValidChunkId(const char* Id);
    // 16 (key frame) or 0 by the key-frame rule, from the identifier, the size field and
    // the first data bytes (Data, DataSize of them, may be fewer than the chunk has).
    quint32 KeyFrameFlags(const char* Id, quint32 Size, const uchar* Data, int DataSize) const;

    // The path of the journal that protects FileName during a repair.
    static QString JournalPath(const QString& FileName);
    // The report's path for FileName: its folder + "AviFixInfo.Txt".
    static QString InfoFilePath(const QString& FileName);

    // Events; the first argument is the sender. All may stay unassigned.
    // A new stage begins; progress positions run from From to From + Count.
    std::function<void(TAviFix* Sender, const QString& Text, qint32 From, qint32 Count)> OnStage;
    // Progress; setting Abort stops the work.
    std::function<void(TAviFix* Sender, qint32 Position, bool& Abort)> OnProgress;
    // One log line.
    std::function<void(TAviFix* Sender, const QString& Text)> OnMessage;
    // The decision dialog (AskRepairOptions): may change Options; false cancels the
    // repair. Unassigned: the options stay as they are and the answer is true.
    std::function<bool(TAviFix* Sender, TAviFixOptions& Options)> OnAskRepairOptions;
    // A yes/no message box; true is Yes. Unassigned: the answer is No.
    std::function<bool(TAviFix* Sender, const QString& Caption, const QString& Text,
                       TAviFixIcon Icon)> OnQuestion;

    // Read by the report, the dialogs and the tests; set by the scan.
    QString FFileName;
    bool FIsRiff = false;
    TIndexList FIndex;
    qint32 FRiffPos = -1;
    quint32 FRiffSize = 0;
    qint32 FHdrlPos = -1;
    quint32 FAvihSize = 0;
    qint64 FMoviPos = -1;
    quint32 FMoviSize = 0;
    qint64 FMoviEnd = -1;
    quint32 FIdx1Size = 0;
    char FRiffType[4] = {0, 0, 0, 0};
    uchar FChunk[12] = {};
    QByteArray FVideoFormat;           // first video stream's BITMAPINFOHEADER (+ extra data)
    TAviFixOptions FOptions;
    quint32 FAviHeader[14] = {};       // MicroSecPerFrame .. Reserved[3], as read
    // What the last scan left out of the film: damaged chunks dropped, and video frames
    // the test decoding rejected that became empty entries.
    qint32 FDroppedFrames = 0;
    qint32 FEmptiedFrames = 0;
    // Why the file was refused (2 GiB or more, several RIFF parts), empty otherwise.
    QString FRefusal;
    // Chunk headers in the film data written back from the old index: (position, the
    // identifier and size the index gives). Also those of chunks the repair then leaves
    // out (a key-frame search drops them): with its header given back such a chunk
    // frames its data again, and a later repair walks past it as this one did.
    struct THeaderFix {
        qint64 Pos;
        quint32 Id, Size;
    };
    std::vector<THeaderFix> FHeaderFixes;
    // The RIFF parts of an OpenDML film ("AVI " and then "AVIX" parts), in file order; empty
    // for a film of one RIFF form. The first part's entries are FIndex, those of the later
    // parts their own Entries. Sizes are as read; MoviEnd is where the scan found each
    // part's film data to end (for a cut-off last part: behind its last whole chunk).
    struct TRiffPart {
        qint64 RiffPos = 0;
        quint32 RiffSize = 0;
        char Type[4] = {0, 0, 0, 0};
        qint64 MoviPos = -1;           // the "movi" characters
        quint32 MoviSize = 0;
        qint64 MoviEnd = -1;
        bool Cut = false;              // the file ends inside it; the user kept what is whole
        // Its RIFF and film-data headers were destroyed: found where the part before ends,
        // with the film going on right behind them, and written anew.
        bool HeaderLost = false;
        std::vector<TIndexEntry> Entries;
        std::vector<qint64> IndexChunks;  // its old "ix##" chunks, by position
        std::vector<qint64> JunkChunks;   // JUNK chunks in its film data
    };
    std::vector<TRiffPart> FParts;
    // Why the OpenDML indexes were not rebuilt (no room for a super index), empty otherwise.
    QString FOdmlNote;
    // Lines for the log from the recovery at construction (journals set aside, files
    // restored); logged when the scan starts.
    QStringList FNotes;

    // Indexes into FAviHeader.
    enum { ahMicroSecPerFrame, ahMaxBytesPerSec, ahPaddingGranularity, ahFlags, ahTotalFrames,
           ahInitialFrames, ahStreams, ahSuggestedBufferSize, ahWidth, ahHeight, ahReserved0 };

    // Size of the buffered window through which chunk headers are read (bytes): large,
    // so that the walk reads the film as cat does, in sequential blocks the kernel reads
    // ahead of (one system call per megabyte, not per chunk, and no seek between the
    // headers of a cold file).
    static constexpr int ReadWindow = 1 << 20;

private:
    class TReader;
    struct TWalk;

    bool ReadChunkHeader(uchar* Header, bool SkipData, bool Short);
    bool SkipBytes(qint64 N, bool Even);
    bool SearchHeaders();
    void ReadHdrl(qint64 ListStart, quint32 ListSize);
    bool CheckRefusal();
    static QString OpenDmlRefusal();
    bool HasLaterParts();
    void SetUpDecoder();
    bool Walk();
    bool AskEnd(TWalk& W, char Case);
    void TestDecode(TWalk& W, TIndexEntry& Entry, qint64 ChunkStart);
    bool Progress(qint64 Position);
    void Log(const QString& Text);
    bool BeginChange(const QByteArray& Index,
                     const std::vector<std::pair<qint64, quint32>>& Patches);
    bool IndexUnchanged();
    void ReadStreamHeaders(qint64 ListStart, quint32 ListSize);
    // The 32-bit header fields (file position, new value) that differ from what the
    // file holds and must be corrected together with the new index.
    std::vector<std::pair<qint64, quint32>> HeaderPatches() const;
    std::vector<std::pair<qint64, quint32>> HeaderPatchesAnywhere() const;

    // One stream header of the "hdrl" list, in stream order.
    struct TStreamHeader {
        char Type[4] = {0, 0, 0, 0};   // "vids", "auds", ...
        quint32 Scale = 0, Rate = 0;   // dwScale, dwRate: Rate / Scale units a second
        quint32 SampleSize = 0;        // dwSampleSize
        qint64 LengthPos = -1;         // file position of dwLength
        quint32 Length = 0;            // dwLength as read
        // The room for the stream's OpenDML super index in its header list: its "indx"
        // chunk, or else the JUNK chunk muxers reserve for one (position; -1: none).
        qint64 SuperIndexPos = -1;
        quint32 SuperIndexSize = 0;
    };
    struct TSync;
    void SetUpSync(TSync& S);
    bool KeepInStep(TWalk& W, qint64 ChunkStart, bool KeyFrame);
    quint32 ChunkFlags(const char* Id, quint32 Size, qint64 Start);
    bool IsOdmlIndexChunk(const char* Id) const;
    void ChooseKeyRule();
    // 1 or 0 when the codec's own rule tells a key frame, -1 when it does not.
    int CodecKeyFrame(const char* Id, quint32 Size, const uchar* Data, int DataSize) const;
    quint32 FirstByteFlags(const char* Id, const uchar* Data, int DataSize) const;

    // The film's own idx1 as it was before the repair, when one was found: its records of
    // film chunks, by file position.
    struct TOldEntry {
        qint64 Pos = 0;  // chunk start in the file
        char Id[4] = {0, 0, 0, 0};
        quint32 Flags = 0, Length = 0;
    };
    struct TOldIndex {
        qint64 Pos = -1;                 // where the idx1 chunk begins; -1: none found
        std::vector<TOldEntry> Entries;  // in file order (stable for equal positions)
        // The last entry at Pos (the chunk itself where empty entries point at it too).
        const TOldEntry* Find(qint64 Pos) const;
    };
    void LoadOldIndex();
    qint64 FindIndexBehind(qint64 From);
    bool RecoverHeader(qint64 ChunkStart);
    bool FilmGoesOnAt(qint64 At);
    bool RunsOnPastEnd(qint64 At);
    bool CoversIndexedChunk(qint64 Start, qint64 End);
    qint64 FindFilmBehind(qint64 From);
    bool SkipChunkData(quint32 Size);
    // How a walk through the film data ended: complete (the summary follows), with the
    // user accepting a file as far as it could be read, or failed (cancelled, aborted).
    enum class TWalkEnd { Complete, Accepted, Failed };
    // Walks one RIFF part's film data from its first chunk at From up to FMoviEnd (which
    // moves where the part turns out to end), adding to FIndex.
    TWalkEnd WalkFilmData(TWalk& W, qint64 From);
    qint64 ReadEnd() const;
    // The reader's view of the file for the parts of the repair that live beside the walk:
    // the size it last saw, bytes at At without moving, a fresh look after a write.
    qint64 ReaderSize() const;
    qint64 ReaderPeek(qint64 At, void* Buffer, qint64 Count);
    void ReaderInvalidate();
    TOldIndex FOld;
    // The film data's size field is 0 or 0xFFFFFFFF: a recording that was cut off before
    // it could be written. The film data runs to the end of the file.
    bool FSizeUnknown = false;
    // No old index tells where the film data ends and the file goes on behind the
    // declared end: chunks of the film found there belong to it (the size lies).
    bool FLookPast = false;
    // How far the walk may read: the end of the film data, or with FLookPast the end of
    // the file (-1 before the walk: the whole file).
    qint64 FWalkEnd = -1;
    // The smallest end of the film data by which the walk judged a chunk that ran on
    // past it (damaged, or not found in a resynchronisation); when the end then moved
    // further, the film data is walked again up to the end it has.
    qint64 FEndJudged = 0;
    std::vector<TStreamHeader> FStreams;
    bool FFilmDataCut = false;         // the user accepted a file cut off in its film data

    int FHandle = -1;
    std::unique_ptr<TReader> FReader;
    bool FJournalActive = false;       // a journal protects a started change
    std::unique_ptr<TVideoDecompressor> FDecompressor;
    QByteArray FFrameData;
    // How video key frames are told: the codec's frame headers (KeyFrames.h) or
    // libavcodec; without either the first-byte rule.
    std::unique_ptr<TKeyFrameParser> FKeyFrames;
    // The file as opened: the first write checks that size and time are still these.
    TFileIdentity FOpened;
    // OpenDML index chunks: "indx" in the headers and "ix##" in the film data. They are
    // turned into JUNK, so that no player prefers them to the new idx1.
    std::vector<qint64> FOdmlIndexPos;   // "indx" chunks of the headers
    std::vector<qint64> FOdmlChunkPos;   // "ix##" chunks of the film data
    // The total frame count of the OpenDML header ("dmlh"): its file position (-1: none)
    // and value as read.
    qint64 FDmlhPos = -1;
    quint32 FDmlhFrames = 0;
    std::unique_ptr<TSync> FSync;
    std::vector<qint64> FJunkChunkPos;   // JUNK chunks of the film data walked
    // Progress positions are file positions shifted right by this (files of 2 GiB or
    // more, whose positions do not fit the events' 32 bits).
    int FProgressShift = 0;

    // OpenDML (AviFixOpenDml.cpp).
    bool AvixAt(qint64 At);
    bool OnlyZerosUpToEnd(qint64 From);
    bool LostPartHeaderAt(qint64 At);
    qint64 NextPartBehind(qint64 From);
    bool LocateParts();
    bool WalkLaterParts(TWalk& W);
    bool WriteOpenDml();
    qint64 ZeroTailStart(const TRiffPart& Part, const std::vector<TIndexEntry>& Entries);
    // Journals Changes (their Old bytes are read here) and a file that ends at SizeAfter,
    // then writes them and cuts the file there. False, the file as it was, when that fails.
    bool ApplyChanges(std::vector<TJournalChange>& Changes, qint64 SizeAfter);
    bool MayChange();
    bool UndoChange(const QString& Why);
    bool CompleteChange(qint64 SizeAfter);
};

// What a recovery did: the files given back as they were before an interrupted repair,
// and one line for the user per file restored and per journal set aside.
struct TRecoveryReport {
    QStringList Restored;
    QStringList Messages;
};

// Asked before a file is changed back; true lets the recovery undo the interrupted repair.
using TAskUndo = std::function<bool(const QString& FileName)>;

// Undoes the interrupted repairs of Files (AVI paths, or folders whose AVI journals are
// looked for): a file with its own whole journal "<file>.zorvi-journal" and no repair
// holding it gets back its old bytes, size and modification time, and the journal is
// removed. A journal that is not whole, names another file, or finds the file changed
// by something else is never applied: it is renamed aside and the report says so. A
// journal that was not completely written is removed (the file was not changed yet).
// When AskUndo is given it is asked first and No leaves file and journal as they are.
// The player calls it at start with the files of its command line and the folder of
// the last repair; the tool with the files it is given.
TRecoveryReport RecoverInterruptedRepairs(const QStringList& Files, const TAskUndo& AskUndo = {});
// Whether an interrupted repair left a journal (whole or not) for FileName: the files
// RecoverInterruptedRepairs looks at. Such a file is not to be read before that is done.
bool HasRepairJournal(const QString& FileName);

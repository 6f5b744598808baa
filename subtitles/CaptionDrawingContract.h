#pragma once
// What the subtitle list and the drawing library agree on: the font record, region data
// and regions, the bitmap's pixels (TDIB), the drawing back end (TCaptionDrawing) and
// the region thread's interface (TRegionThreadBase). The list library (subtitles_list)
// holds these types; the library subtitles implements the drawing and the thread and
// installs them.
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QImage;
class TFilmCaptionList;
class TRegionThreadBase;
struct TAssFrame;

// The subtitle font record, copied by value.
struct TFilmCaptionFontData {
    enum : uint8_t { fsBold = 0x01, fsItalic = 0x02, fsUnderline = 0x04, fsStrikeOut = 0x08 };
    QString Name = QStringLiteral("Arial");
    int32_t Size = 24;          // points
    uint32_t Color = 0x0000FFFF; // 0x00BBGGRR; default yellow (red 255, green 255, blue 0)
    uint8_t Style = fsBold;     // bit 0 bold, bit 1 italic
    bool operator==(const TFilmCaptionFontData&) const = default;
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

// Pixel buffers of one list's bitmaps. A bitmap the list drops gives its buffer back
// here and the next rendering takes it again, so that playing through a film reuses a
// few buffers instead of asking the system for fresh pages for every subtitle. Bounded:
// at most MaxBuffers buffers of at most MaxBufferBytes each, MaxBytes in all, are kept
// free; others are freed at once. Shared (std::shared_ptr) by the list and by every
// image drawn on one of its buffers, so a bitmap that outlives its list (the overlay's
// copy) frees its buffer itself. Thread-safe: the region thread and the UI thread take
// and give buffers.
class TPixelPool : public std::enable_shared_from_this<TPixelPool> {
public:
    static constexpr size_t MaxBuffers = 8;
    static constexpr size_t MaxBufferBytes = 2 << 20;
    static constexpr size_t MaxBytes = 4 << 20;
    struct TBuffer {
        std::unique_ptr<uint8_t[]> Data;
        size_t Size = 0;
    };
    // A buffer of at least Bytes: the smallest kept one that fits and is not more than
    // twice as large, else a new one of exactly Bytes.
    TBuffer Take(size_t Bytes);
    void Give(TBuffer Buffer);
    size_t FreeBytes() const;

private:
    mutable std::mutex FLock;
    std::vector<TBuffer> FFree;
    size_t FFreeBytes = 0;
};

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
    // Bytes of the pixels held (rows padded to 32 bits, as the image lays them out).
    size_t PixelBytes() const;
    // Lets the pixels go (back to the pool they came from): the bitmap is empty, 0 x 0,
    // and keeps its screen size.
    void DropPixels();
    // Where the drawing takes the pixels of a new size from; none: the heap.
    std::shared_ptr<TPixelPool> FPool;

    // Screen size for new bitmaps; the drawing library sets it on the UI thread.
    static void SetScreenSizeHint(int Width, int Height);
    // The size of the picture the subtitles lie on (0 x 0: not known), which a drawing
    // that places its text itself (an ASS/SSA script) fills; and its value for new
    // bitmaps, set by the main window.
    int32_t FPictureWidth = 0, FPictureHeight = 0;
    static void SetPictureSizeHint(int Width, int Height);

    // Where the bitmap lies in the picture, for a drawing that places its text itself
    // (an ASS/SSA script): the bitmap's top left corner in a frame of FrameWidth x
    // FrameHeight pixels laid over the picture. Not placed: the overlay centres it.
    struct TPlacement {
        bool Placed = false;
        int Left = 0, Top = 0, FrameWidth = 0, FrameHeight = 0;
        bool operator==(const TPlacement&) const = default;
    };
    TPlacement FPlacement;

protected:
    std::shared_ptr<QImage> FImage;
    int FWidth = 0, FHeight = 0, FBitCount = 16;
};

// What the list and its entries need of the drawing library. A program that draws
// installs that library's one at start-up (InstallCaptionDrawing); Installed gives none
// before that and in a program without it.
struct TCaptionDrawing {
    // Draws Text in Font, broken at word boundaries within ScreenWidth, into Bitmap (the
    // blurred 5-5-5 picture) and gives the row runs of its non-black pixels, one
    // rectangle per run, rows top to bottom. The pixels come from Bitmap.FPool when it
    // has one.
    void (*Render)(const QString& Text, const TFilmCaptionFontData& Font, int ScreenWidth, int ScreenHeight,
                   TDIB& Bitmap, std::vector<TRgnRect>& Rects);
    // The primary screen's size (stored as the screen size hint) on the UI thread of a
    // GUI program, else 1024 x 768.
    void (*ScreenSize)(int& Width, int& Height);
    // A new region thread (a TMakeRegionThread) for List, not started yet.
    TRegionThreadBase* (*NewRegionThread)(TFilmCaptionList* List, const TFilmCaptionFontData& Font);
    // Shows (True) or hides the busy cursor of a load.
    void (*BusyCursor)(bool Busy);
    // Draws the events of an ASS/SSA script on screen at one time (see AssCaptions.h)
    // as Render does, the bitmap placed: filling the picture (PictureWidth x
    // PictureHeight), or without one a frame ScreenWidth wide in the script's proportions.
    void (*RenderScript)(const TAssFrame& Frame, int ScreenWidth, int PictureWidth, int PictureHeight, TDIB& Bitmap,
                         std::vector<TRgnRect>& Rects);

    static void Install(const TCaptionDrawing* Drawing);
    static const TCaptionDrawing* Installed();
};

// Pauses of the region thread in milliseconds; tests shorten them.
struct TRegionThreadPauses {
    int StartMs = 33;   // before a thread is started
    int RenderMs = 73;  // after each rendering
    int StepMs = 151;   // between two entries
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


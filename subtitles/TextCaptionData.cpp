// Subtitle entries and their rendering through the installed drawing, region data blocks
// and region objects, the bitmap's pixels and the cancellable synchronised call. Needs
// Qt6::Core only.
#include "subtitles/TextCaptionList.h"
#include "subtitles/AssCaptions.h"

#include "base/LogCategories.h"

#include <QMetaObject>

#include <condition_variable>
#include <cstring>

namespace {
// Process-wide size hints, set by the static setters of TDIB and copied by its constructor. A new
// hint therefore reaches only bitmaps constructed afterwards; existing ones keep the sizes they
// have. A screen width or height still at zero makes RenderCaption ask the installed drawing for
// the screen size.
std::atomic<int> GScreenWidth{0};
std::atomic<int> GScreenHeight{0};
std::atomic<int> GPictureWidth{0};
std::atomic<int> GPictureHeight{0};
// constinit gives the pointer its null value before any dynamic initialiser runs, so an Install
// made from another file's static initialiser is not overwritten later.
constinit std::atomic<const TCaptionDrawing*> GDrawing{nullptr};
} // namespace

// Only the pointer is kept, so the drawing must stay alive for as long as a RenderCaption may use
// it. Installing null makes RenderCaption log a warning and return without drawing.
void TCaptionDrawing::Install(const TCaptionDrawing* Drawing) {
    GDrawing = Drawing;
}

const TCaptionDrawing* TCaptionDrawing::Installed() {
    return GDrawing.load();
}

// ---------------------------------------------------------------- region data

std::vector<uint8_t> RegionDataFromRects(const std::vector<TRgnRect>& Rects) {
    // The block is this header followed directly by the rectangles, the layout RegionFromData
    // reads back. nRgnSize counts the bytes of the rectangles alone, without the header.
    TRgnDataHeader Header;
    Header.nCount = uint32_t(Rects.size());
    Header.nRgnSize = uint32_t(Rects.size() * sizeof(TRgnRect));
    if (!Rects.empty()) {
        // The bounds grow from the first rectangle, because starting from zeros would pull Left
        // and Top down to 0. For example (10,20,30,40) and (5,25,50,60) give (5,20,50,60).
        Header.rcBound = Rects.front();
        for (const TRgnRect& R : Rects) {
            Header.rcBound.Left = std::min(Header.rcBound.Left, R.Left);
            Header.rcBound.Top = std::min(Header.rcBound.Top, R.Top);
            Header.rcBound.Right = std::max(Header.rcBound.Right, R.Right);
            Header.rcBound.Bottom = std::max(Header.rcBound.Bottom, R.Bottom);
        }
    }
    std::vector<uint8_t> Data(sizeof(Header) + Header.nRgnSize);
    std::memcpy(Data.data(), &Header, sizeof(Header));
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!Rects.empty())
        std::memcpy(Data.data() + sizeof(Header), Rects.data(), Header.nRgnSize);
    return Data;
}

// Gives null for a block that is missing, too short or has an unexpected header. The rectangles
// are copied, so the region does not depend on Data afterwards.
TRegionHandle RegionFromData(const uint8_t* Data, uint32_t Size) {
    if (!Data || Size < sizeof(TRgnDataHeader))
        return nullptr;
    TRgnDataHeader Header;
    // Copied out instead of read through a cast pointer, since a byte buffer need not be aligned
    // for the header.
    std::memcpy(&Header, Data, sizeof(Header));
    // The product is taken in 64 bits so that a huge nCount cannot wrap round and pass. The
    // subtraction cannot go below zero because the size was tested above. Bytes beyond the last
    // rectangle are ignored.
    if (Header.dwSize != sizeof(TRgnDataHeader) || Header.iType != 1 ||
        uint64_t(Header.nCount) * sizeof(TRgnRect) > Size - sizeof(Header))
        return nullptr;
    auto Region = std::make_unique<TRegion>();
    Region->Rects.resize(Header.nCount);
    if (Header.nCount)
        std::memcpy(Region->Rects.data(), Data + sizeof(Header), Header.nCount * sizeof(TRgnRect));
    // The bounds come from the header and are not worked out again from the rectangles.
    Region->Bounds = Header.nCount ? Header.rcBound : TRgnRect{};
    return Region;
}

// ---------------------------------------------------------------- TPixelPool

TPixelPool::TBuffer TPixelPool::Take(size_t Bytes) {
    {
        // The lock covers only the search; the scope ends before a new buffer is allocated, so
        // other threads do not wait for the allocation.
        std::lock_guard Guard(FLock);
        auto Best = FFree.end();
        // Picks the smallest free buffer that is large enough but not much more than twice the
        // request, so a small text does not tie up a big buffer. For 1000 bytes a buffer of 2001
        // still fits (2001 / 2 = 1000), while one of 2002 does not.
        for (auto It = FFree.begin(); It != FFree.end(); ++It)
            if (It->Size >= Bytes && It->Size / 2 <= Bytes && (Best == FFree.end() || It->Size < Best->Size))
                Best = It;
        if (Best != FFree.end()) {
            // Moved out first, because erase destroys the element in the list.
            TBuffer Found = std::move(*Best);
            FFree.erase(Best);
            FFreeBytes -= Found.Size;
            return Found;
        }
    }
    // The new bytes are not initialised, and a reused buffer is not cleared either, so whoever
    // takes a buffer must write each byte before reading it.
    return {std::make_unique_for_overwrite<uint8_t[]>(Bytes), Bytes};
}

// The buffer is taken by value, so one that is refused here is simply freed on return.
void TPixelPool::Give(TBuffer Buffer) {
    if (!Buffer.Data || Buffer.Size > MaxBufferBytes)
        return;
    std::lock_guard Guard(FLock);
    // Full: the oldest free buffer makes room, so the pool keeps the sizes of late texts.
    while (!FFree.empty() && (FFree.size() >= MaxBuffers || FFreeBytes + Buffer.Size > MaxBytes)) {
        // The size has to be subtracted before the erase, while the front element still exists.
        FFreeBytes -= FFree.front().Size;
        FFree.erase(FFree.begin());
    }
    FFreeBytes += Buffer.Size;
    FFree.push_back(std::move(Buffer));
}

size_t TPixelPool::FreeBytes() const {
    std::lock_guard Guard(FLock);
    return FFreeBytes;
}

// ---------------------------------------------------------------- TDIB

TDIB::TDIB()
    : FScreenWidth(GScreenWidth.load()), FScreenHeight(GScreenHeight.load()), FPictureWidth(GPictureWidth.load()),
      FPictureHeight(GPictureHeight.load()) {}

void TDIB::SetPictureSizeHint(int Width, int Height) {
    GPictureWidth = Width;
    GPictureHeight = Height;
}

void TDIB::SetScreenSizeHint(int Width, int Height) {
    GScreenWidth = Width;
    GScreenHeight = Height;
}

size_t TDIB::PixelBytes() const {
    if (!FImage)
        return 0;
    // Each row is rounded up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31)
    // / 32 = 8 words, 32 bytes a row. The factors are size_t so that large bitmaps do not overflow
    // int, and a negative size counts as zero.
    return (size_t(std::max(FWidth, 0)) * size_t(FBitCount) + 31) / 32 * 4 * size_t(std::max(FHeight, 0));
}

// The screen and picture sizes stay, so the entry can be drawn again for the same layout.
void TDIB::DropPixels() {
    FImage.reset();
    FWidth = 0;
    FHeight = 0;
}

// The screen size and the pool are left as they are. That is why installing a new drawing in an
// entry does not undo the width given by SetWrapWidth.
void TDIB::Assign(const TDIB& Source) {
    if (&Source == this)
        return;
    FImage = Source.FImage;
    FWidth = Source.FWidth;
    FHeight = Source.FHeight;
    FBitCount = Source.FBitCount;
    FPlacement = Source.FPlacement;
    FPictureWidth = Source.FPictureWidth;
    FPictureHeight = Source.FPictureHeight;
}

// ---------------------------------------------------------------- TFilmCaptionData

bool CapCaptionText(QString& Text, double StartTime) {
    if (Text.size() <= MaxCaptionText)
        return false;
    const qsizetype Was = Text.size();
    qsizetype Keep = MaxCaptionText;
    // When the last kept unit is the first half of a surrogate pair, its second half would be cut
    // off; one unit less is kept so that the text stays valid UTF-16.
    if (Text[Keep - 1].isHighSurrogate())
        --Keep;
    Text.truncate(Keep);
    // Truncating alone may keep the old allocation; squeeze gives the memory of the long text
    // back.
    Text.squeeze();
    qCWarning(lcSubtitles, "The subtitle at %.3f s holds %lld characters; only the first %lld are kept",
              StartTime, (long long)Was, (long long)Keep);
    return true;
}

TFilmCaptionData::TFilmCaptionData(const QString& Text, double StartTime)
    : FText(Text), FBitmap(std::make_unique<TDIB>()), FStartTime(StartTime) {}

// The lock waits only for short locked sections. RenderCaption draws without it, so an entry must
// not be destroyed while its drawing is under way.
TFilmCaptionData::~TFilmCaptionData() {
    std::lock_guard Guard(FRegionLock);
    FPreparedRgn.reset();
    FRegion.reset();
    FRgnData.reset();
    FRgnSize = 0;
    FBitmap.reset();
}

// Copies text, times, formatting and bitmap, but no region or region data; the entry has none to
// build from until it is drawn again. FDirty is not changed.
void TFilmCaptionData::Assign(const TFilmCaptionData* Source) {
    if (!Source || Source == this)
        return;
    // Taking both locks in one step avoids a deadlock when two threads assign the same two entries
    // in opposite directions.
    std::scoped_lock Guard(FRegionLock, Source->FRegionLock);
    FPreparedRgn.reset();
    if (!FRegionBusy)
        FRegion.reset();
    FRgnData.reset();
    FRgnSize = 0;
    FText = Source->FText;
    FStartTime = Source->FStartTime;
    FStopTime = Source->FStopTime;
    FAssEvent = Source->FAssEvent;
    FFormFields = Source->FFormFields;
    FFormPlacement = Source->FFormPlacement;
    if (FBitmap && Source->FBitmap)
        FBitmap->Assign(*Source->FBitmap);
}

// Works in three steps: claim the entry and copy its input under the lock, draw without the lock,
// then install the result under the lock. FRegionBusy is the claim, so a second call returns at
// once instead of drawing twice. Without Force, an entry that has a region is not redrawn, even
// when it is dirty.
void TFilmCaptionData::RenderCaption(bool Force, const TFilmCaptionFontData* Font, TPixelPool* Pool) {
    const TCaptionDrawing* Drawing = TCaptionDrawing::Installed();
    if (!Drawing) {
        qCWarning(lcSubtitles, "[TFilmCaptionData.RenderCaption] No drawing in this program");
        return;
    }
    QString Text;
    int ScreenWidth = 0, ScreenHeight = 0, PictureWidth = 0, PictureHeight = 0;
    {
        std::lock_guard Guard(FRegionLock);
        if (!FBitmap || (!Force && FRegion) || FRegionBusy)
            return;
        FRegionBusy = true;
        FDirty = false;
        Text = FText;
        ScreenWidth = FBitmap->FScreenWidth;
        ScreenHeight = FBitmap->FScreenHeight;
        PictureWidth = FBitmap->FPictureWidth;
        PictureHeight = FBitmap->FPictureHeight;
    }
    // Drawn outside the lock on a bitmap of its own: the UI thread meanwhile sees the
    // entry as busy and gets no region from it.
    if (ScreenWidth <= 0 || ScreenHeight <= 0)
        Drawing->ScreenSize(ScreenWidth, ScreenHeight);
    TFilmCaptionFontData Used;
    if (Font) {
        Used = *Font;
    } else {
        // Without a font record: white, 24, Arial, the style left as it was (none).
        Used.Color = 0x00FFFFFF;
        Used.Size = 24;
        Used.Name = QStringLiteral("Arial");
        Used.Style = 0;
    }
    TDIB Bitmap;
    // shared_from_this needs a pool already owned by a shared_ptr; with any other pool it throws
    // std::bad_weak_ptr.
    if (Pool)
        Bitmap.FPool = Pool->shared_from_this();
    auto Region = std::make_unique<TRegion>();
    // A script's event is drawn by the script's styles, with the events beside it.
    TAssFrame Frame;
    // RenderScript is optional in a drawing. Without it, or when AssFrameFor yields no frame, the
    // entry is drawn as plain text.
    if (Drawing->RenderScript && AssFrameFor(*this, Frame))
        Drawing->RenderScript(Frame, ScreenWidth, PictureWidth, PictureHeight, Bitmap, Region->Rects);
    else
        Drawing->Render(Text, Used, ScreenWidth, ScreenHeight, Bitmap, Region->Rects);
    // The region data block, written once where the entry keeps it.
    TRgnDataHeader Header;
    Header.nCount = uint32_t(Region->Rects.size());
    Header.nRgnSize = uint32_t(Region->Rects.size() * sizeof(TRgnRect));
    if (!Region->Rects.empty()) {
        // Rows top to bottom: the first and last rectangle give the top and bottom.
        Header.rcBound = {Region->Rects.front().Left, Region->Rects.front().Top, Region->Rects.front().Right,
                          Region->Rects.back().Bottom};
        for (const TRgnRect& R : Region->Rects) {
            Header.rcBound.Left = std::min(Header.rcBound.Left, R.Left);
            Header.rcBound.Right = std::max(Header.rcBound.Right, R.Right);
        }
        Region->Bounds = Header.rcBound;
    }
    const uint32_t Size = uint32_t(sizeof(Header)) + Header.nRgnSize;
    std::unique_ptr<uint8_t[]> Data(new uint8_t[Size]);
    std::memcpy(Data.get(), &Header, sizeof(Header));
    if (Header.nRgnSize)
        std::memcpy(Data.get() + sizeof(Header), Region->Rects.data(), Header.nRgnSize);
    // The result is installed and the claim given up in one locked section, so no reader sees a
    // new bitmap with an old region.
    std::lock_guard Guard(FRegionLock);
    InstallRendering(std::move(Bitmap), std::move(Data), Size, std::move(Region));
    // FDirty stays as it is: set again during the drawing (a font change), the entry
    // is drawn once more.
    FRegionBusy = false;
}

// Leaves FDirty alone: with FRegion gone, a RenderCaption without Force draws the entry again
// anyway.
void TFilmCaptionData::DropRendering() {
    std::lock_guard Guard(FRegionLock);
    if (FRegionBusy)
        return;
    FPreparedRgn.reset();
    FRegion.reset();
    FRgnData.reset();
    FRgnSize = 0;
    if (FBitmap)
        FBitmap->DropPixels();
}

// The region and its data stay, so RenderCaption without Force may return early; the dirty flag is
// what shows that a redraw is due.
void TFilmCaptionData::DropPixels() {
    std::lock_guard Guard(FRegionLock);
    if (FRegionBusy || !FBitmap || !FBitmap->Image())
        return;
    FBitmap->DropPixels();
    FDirty = true;
}

size_t TFilmCaptionData::HeldBytes() const {
    std::lock_guard Guard(FRegionLock);
    size_t Bytes = FBitmap ? FBitmap->PixelBytes() : 0;
    // FRgnSize can be set without any data behind it, so it counts only when the block exists.
    if (FRgnData)
        Bytes += FRgnSize;
    // Capacity, not size, because it is the allocated memory that is counted.
    for (const TRegionHandle* R : {&FRegion, &FPreparedRgn})
        if (*R)
            Bytes += (*R)->Rects.capacity() * sizeof(TRgnRect);
    return Bytes;
}

// Frees the region objects but keeps FRgnData, from which GetRegion and NewRegion can build them
// again.
void TFilmCaptionData::ReleaseRegions() {
    std::lock_guard Guard(FRegionLock);
    FPreparedRgn.reset();
    if (FRegion && !FRegionBusy)
        FRegion.reset();
}

// The reverse of ReleaseRegions: built regions stay usable, but once released they cannot be
// rebuilt before the next drawing.
void TFilmCaptionData::FreeRegionData() {
    std::lock_guard Guard(FRegionLock);
    FRgnData.reset();
    FRgnSize = 0;
}

// Takes no lock itself; the callers hold FRegionLock.
TRegionHandle TFilmCaptionData::MyExtCreateRegion() const {
    return RegionFromData(FRgnData.get(), FRgnSize);
}

// Builds the region on first use and keeps it. The pointer still belongs to the entry and dangles
// once the region is released or replaced, for example by ReleaseRegions or a new drawing.
const TRegion* TFilmCaptionData::GetRegion() {
    std::lock_guard Guard(FRegionLock);
    if (FRegion)
        return FRegion.get();
    if (FRegionBusy || FRgnSize == 0 || !FRgnData)
        return nullptr;
    FRegion = MyExtCreateRegion();
    return FRegion.get();
}

// Builds ahead of time the region that the next NewRegion hands over. Until then the entry owns
// it, apart from the one GetRegion returns.
const TRegion* TFilmCaptionData::PrepareNewRegion() {
    std::lock_guard Guard(FRegionLock);
    if (FPreparedRgn)
        return FPreparedRgn.get();
    if (FRgnSize == 0 || !FRgnData || FRegionBusy) {
        qCDebug(lcSubtitles, "[TFilmCaptionData.PrepareNewRegion] Cannot Call MyExtCreateRegion "
                    "(FRgnSize = 0, or FRgnData = nil or FRegionBusy)");
        return nullptr;
    }
    FPreparedRgn = MyExtCreateRegion();
    return FPreparedRgn.get();
}

TRegionHandle TFilmCaptionData::NewRegion() {
    std::lock_guard Guard(FRegionLock);
    if (FRgnSize != 0 && FRgnData && !FRegionBusy) {
        if (!FPreparedRgn)
            FPreparedRgn = MyExtCreateRegion();
        // The move empties FPreparedRgn, so the caller owns this region and the next call builds
        // another.
        return std::move(FPreparedRgn);
    }
    qCDebug(lcSubtitles, "[TFilmCaptionData.NewRegion] Cannot Call MyExtCreateRegion "
                "(FRgnSize = 0, or FRgnData = nil or FRegionBusy)");
    // Several of the reasons can hold at once, so each is logged by itself.
    if (FRgnSize == 0)
        qCDebug(lcSubtitles, "[TFilmCaptionData.NewRegion] (FRgnSize = 0) !");
    if (!FRgnData)
        qCDebug(lcSubtitles, "[TFilmCaptionData.NewRegion] (FRgnData = nil) !");
    if (FRegionBusy)
        qCDebug(lcSubtitles, "[TFilmCaptionData.NewRegion] FRegionBusy = True !");
    return nullptr;
}

bool TFilmCaptionData::IsDirty() const {
    std::lock_guard Guard(FRegionLock);
    return FDirty;
}

bool TFilmCaptionData::IsRegionBusy() const {
    std::lock_guard Guard(FRegionLock);
    return FRegionBusy;
}

bool TFilmCaptionData::HasRegion() const {
    std::lock_guard Guard(FRegionLock);
    return bool(FRegion);
}

bool TFilmCaptionData::HasPreparedRegion() const {
    std::lock_guard Guard(FRegionLock);
    return bool(FPreparedRgn);
}

bool TFilmCaptionData::HasRegionData() const {
    std::lock_guard Guard(FRegionLock);
    return FRgnData && FRgnSize != 0;
}

// Can be above zero while HasRegionData is false, because InstallRendering records the size even
// of a block it does not keep.
uint32_t TFilmCaptionData::RegionDataSize() const {
    std::lock_guard Guard(FRegionLock);
    return FRgnSize;
}

std::vector<uint8_t> TFilmCaptionData::RegionData() const {
    std::lock_guard Guard(FRegionLock);
    if (!FRgnData)
        return {};
    return std::vector<uint8_t>(FRgnData.get(), FRgnData.get() + FRgnSize);
}

int TFilmCaptionData::BitmapWidth() const {
    std::lock_guard Guard(FRegionLock);
    return FBitmap ? FBitmap->Width() : 0;
}

int TFilmCaptionData::BitmapHeight() const {
    std::lock_guard Guard(FRegionLock);
    return FBitmap ? FBitmap->Height() : 0;
}

// Only this entry is locked, so the caller must keep other threads away from Target. Without a
// bitmap, Target stays unchanged.
void TFilmCaptionData::CopyBitmapTo(TDIB& Target) const {
    std::lock_guard Guard(FRegionLock);
    if (FBitmap)
        Target.Assign(*FBitmap);
}

void TFilmCaptionData::SetDirty(bool Value) {
    std::lock_guard Guard(FRegionLock);
    FDirty = Value;
}

// An unchanged width returns early and so causes no redraw. The old pixels stay until the entry is
// drawn again.
void TFilmCaptionData::SetWrapWidth(int Width) {
    std::lock_guard Guard(FRegionLock);
    if (!FBitmap || FBitmap->FScreenWidth == Width)
        return;
    FBitmap->FScreenWidth = Width;
    FDirty = true;
}

void TFilmCaptionData::SetPictureSize(int Width, int Height) {
    std::lock_guard Guard(FRegionLock);
    if (!FBitmap || (FBitmap->FPictureWidth == Width && FBitmap->FPictureHeight == Height))
        return;
    FBitmap->FPictureWidth = Width;
    FBitmap->FPictureHeight = Height;
    // RenderCaption passes the picture size only to RenderScript, so plain text looks the same and
    // needs no redraw.
    if (FAssEvent)
        FDirty = true;
}

void TFilmCaptionData::FreeBitmapHandle() {
    std::lock_guard Guard(FRegionLock);
    if (!FBitmap)
        return;
    FBitmap->FreeHandle();
    // A script's drawing may span the picture (a sign at the top, dialogue at the bottom)
    // and a long script has hundreds of them: far from the playing position its pixels
    // and region data go, and it is drawn again when it is due (it is dirty).
    if (FAssEvent && !FRegionBusy && FBitmap->Image()) {
        // The constructor fills in the global hints, so the entry's own sizes are carried over by
        // hand; otherwise the next drawing would lose its wrap width and picture size.
        auto Fresh = std::make_unique<TDIB>();
        Fresh->FScreenWidth = FBitmap->FScreenWidth;
        Fresh->FScreenHeight = FBitmap->FScreenHeight;
        Fresh->FPictureWidth = FBitmap->FPictureWidth;
        Fresh->FPictureHeight = FBitmap->FPictureHeight;
        FBitmap = std::move(Fresh);
        // With the region gone too, RenderCaption draws the entry again even without Force.
        FRegion.reset();
        FPreparedRgn.reset();
        FRgnData.reset();
        FRgnSize = 0;
        FDirty = true;
    }
}

// Takes neither lock and does not swap FRegionBusy, so the caller must make sure that neither
// entry is being drawn or used by another thread. Region pointers obtained earlier now belong to
// the other entry.
void TFilmCaptionData::SwapContents(TFilmCaptionData& Other) {
    std::swap(FText, Other.FText);
    std::swap(FStartTime, Other.FStartTime);
    std::swap(FStopTime, Other.FStopTime);
    std::swap(FAssEvent, Other.FAssEvent);
    std::swap(FFormFields, Other.FFormFields);
    std::swap(FFormPlacement, Other.FFormPlacement);
    std::swap(FBitmap, Other.FBitmap);
    std::swap(FRegion, Other.FRegion);
    std::swap(FPreparedRgn, Other.FPreparedRgn);
    std::swap(FRgnData, Other.FRgnData);
    std::swap(FRgnSize, Other.FRgnSize);
    std::swap(FDirty, Other.FDirty);
}

void TFilmCaptionData::InstallRendering(TDIB&& Bitmap, std::unique_ptr<uint8_t[]> RgnData, uint32_t RgnSize,
                                         TRegionHandle Region) {
    // Called with FRegionLock held, while FRegionBusy is set.
    FRegion.reset();
    // It was built from the previous data; left in place, NewRegion would hand out the outline of
    // the old drawing.
    FPreparedRgn.reset();
    FRgnData.reset();
    FRgnSize = 0;
    if (FBitmap)
        FBitmap->Assign(Bitmap);
    FRgnSize = RgnSize;
    if (FRgnSize > 0 && FRgnSize < MaxRegionDataSize)
        FRgnData = std::move(RgnData);
    // A block of MaxRegionDataSize or more keeps FRgnSize and the region but no data:
    // the entry then hands out no region.
    FRegion = std::move(Region);
}

// The subtitle list: container, search by film position, sort, shift, and the
// bookkeeping of its region thread. Needs Qt6::Core only.
#include "subtitles/TextCaptionList.h"
#include "subtitles/AssCaptions.h"

#include "base/SafeRead.h"

#include <QFile>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <numeric>
#include <sys/stat.h>

TRegionThreadBase::~TRegionThreadBase() = default;

TOutputRefusal SubtitleOutputRefusal(const QString& Output, const QStringList& Inputs,
                                     const QString& OwnFile) {
    for (const QString& Input : Inputs)
        if (!Input.isEmpty() && SafeRead::SameFile(Output, Input))
            return TOutputRefusal::IsInput;
    struct stat St {};
    if (::lstat(QFile::encodeName(Output).constData(), &St) != 0 ||
        (!OwnFile.isEmpty() && SafeRead::SameFile(Output, OwnFile)))
        return TOutputRefusal::None;
    // A FIFO or folder is refused by the save itself, with its reason.
    if (!S_ISREG(St.st_mode) && !S_ISLNK(St.st_mode))
        return TOutputRefusal::None;
    QByteArray Data;
    const SafeRead::TResult Read = SafeRead::ReadRegular(Output, SafeRead::SubtitleFileCap, Data);
    if (Read.Status == SafeRead::TStatus::Missing)  // a dangling link: nothing is lost
        return TOutputRefusal::None;
    if (!Read.Ok())
        return TOutputRefusal::NotSubtitles;
    if (Data.trimmed().isEmpty())
        return TOutputRefusal::None;
    TFilmCaptionList Probe;
    return Probe.LoadFromBytes(Data, false, 25.0) ? TOutputRefusal::None
                                                  : TOutputRefusal::NotSubtitles;
}

TFilmCaptionList::TFilmCaptionList(const TFilmCaptionFontData* Font, QObject* Parent)
    : QObject(Parent) {
    if (Font)
        FFont = *Font;
}

TFilmCaptionList::~TFilmCaptionList() {
    StopRegionThreads(true);
    Clear();
}

TFilmCaptionData* TFilmCaptionList::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[size_t(Index)].get();
}

void TFilmCaptionList::Clear() {
    if (FThreadCount > 0 || FRegionThread)
        StopRegionThreads(true);
    Lock();
    {
        std::lock_guard Guard(FLock);
        FLastIndex = 0;
        FLastStart = -1.0;
        FMaxHeight = 0;
        FItems.clear();
        FMaxLines = 0;
        FTextsCut = false;
    }
    Unlock();
}

int TFilmCaptionList::InsertCopy(int Index, const TFilmCaptionData* Entry) {
    if (!Entry)
        return -1;
    Index = std::clamp(Index, 0, Count());
    auto E = std::make_unique<TFilmCaptionData>(Entry->FText, Entry->FStartTime);
    E->FStopTime = Entry->FStopTime;
    E->FFormFields = Entry->FFormFields;
    E->FFormPlacement = Entry->FFormPlacement;
    std::lock_guard Guard(FLock);
    FItems.insert(FItems.begin() + Index, std::move(E));
    return Index;
}

void TFilmCaptionList::Delete(int Index) {
    if (!Items(Index))
        return;
    std::unique_ptr<TFilmCaptionData> Removed;
    {
        std::lock_guard Guard(FLock);
        Removed = std::move(FItems[size_t(Index)]);
        FItems.erase(FItems.begin() + Index);
    }
}

void TFilmCaptionList::SetText(int Index, const QString& Text) {
    TFilmCaptionData* E = Items(Index);
    if (!E)
        return;
    std::lock_guard Guard(FLock);
    E->FText = Text;
    E->SetDirty(true);
    E->ReleaseRegions();
    E->FreeRegionData();
}

void TFilmCaptionList::SetStartTime(int Index, double StartTime) {
    TFilmCaptionData* E = Items(Index);
    if (!E)
        return;
    std::lock_guard Guard(FLock);
    // The stop time moves along, so the entry keeps its length.
    E->FStopTime += StartTime - E->FStartTime;
    E->FStartTime = StartTime;
}

namespace {
// The events of an ASS/SSA script overlap (a sign stays while lines of dialogue come and
// go): when the last event started before Time has ended, the latest earlier one still
// on screen shows (drawn with the events beside it, see AssCaptions.h). The look back is
// bounded, as the search runs on every timer tick.
TFilmCaptionData* ScriptEventStillShown(const TFilmCaptionList& List, int Last, double Time) {
    for (int K = Last - 1; K >= 0 && K >= Last - 200; --K) {
        TFilmCaptionData* E = List.Items(K);
        if (E->FAssEvent && Time < E->DisplayEnd())
            return E;
    }
    return nullptr;
}
} // namespace

TFilmCaptionData* TFilmCaptionList::Search(double Time, int* ScanIndex, TFilmCaptionData** Next) {
    *ScanIndex = 0;
    *Next = nullptr;
    if (IsBusy())
        return nullptr;
    // The entries may have changed in place since the last search (editor, shift):
    // an index past the end, or one whose entry now starts after Time, starts over.
    if (FLastStart < 0 || FLastStart > Time || FLastIndex >= Count())
        FLastIndex = 0;
    if (FLastIndex > 0 && Items(FLastIndex)->FStartTime > Time)
        FLastIndex = 0;
    for (int I = FLastIndex; I < Count(); ++I) {
        *ScanIndex = I;
        TFilmCaptionData* Cur = Items(I);
        if (Cur->FStartTime > Time)
            return nullptr;
        TFilmCaptionData* After = Items(I + 1);
        *Next = After;
        if (!After || After->FStartTime > Time) {
            FLastIndex = I;
            FLastStart = Cur->FStartTime;
            // Shown until its stop time, or without one for 4 seconds, and not after the
            // next one has started.
            if (Time < Cur->DisplayEnd())
                return Cur;
            return Cur->FAssEvent ? ScriptEventStillShown(*this, I, Time) : nullptr;
        }
        if (IsBusy())
            return Cur;
    }
    return nullptr;
}

TFilmCaptionData* TFilmCaptionList::FindCaption(double Time) {
    int Index;
    TFilmCaptionData* Next;
    TFilmCaptionData* Result = Search(Time, &Index, &Next);
    if (FRegionThread &&
        ((Next && !(Next->HasRegion() && Next->HasPreparedRegion())) || FForceRefresh)) {
        FRegionThread->Request(Index + 1, FForceRefresh);
        FForceRefresh = false;
    }
    return Result;
}

QString TFilmCaptionList::GetTextAt(double Time) {
    int Index;
    TFilmCaptionData* Next;
    TFilmCaptionData* E = Search(Time, &Index, &Next);
    return E ? E->FText : QString();
}

void TFilmCaptionList::Sort() {
    Lock();
    {
        std::lock_guard Guard(FLock);
        const size_t N = FItems.size();
        // Order[k] is the slot whose content goes to slot k; stable on equal starts.
        std::vector<size_t> Order(N);
        std::iota(Order.begin(), Order.end(), size_t(0));
        std::stable_sort(Order.begin(), Order.end(), [this](size_t A, size_t B) {
            return FItems[A]->FStartTime < FItems[B]->FStartTime;
        });
        // Contents move along each cycle of the permutation; entry objects stay.
        std::vector<bool> Done(N, false);
        for (size_t Start = 0; Start < N; ++Start) {
            if (Done[Start])
                continue;
            size_t K = Start;
            for (;;) {
                Done[K] = true;
                const size_t J = Order[K];
                if (J == Start)
                    break;
                FItems[K]->SwapContents(*FItems[J]);
                K = J;
            }
        }
    }
    Unlock();
}

void TFilmCaptionList::SwapItems(TFilmCaptionData* A, TFilmCaptionData* B) {
    if (!A || !B)
        throw std::logic_error("Invalid operation on TFilmCaptionList.SwapItems");
    if (A == B)
        return;
    std::lock_guard Guard(FLock);
    std::scoped_lock EntryGuard(A->FRegionLock, B->FRegionLock);
    A->SwapContents(*B);
}

bool TFilmCaptionList::MapTimes(double Ratio, double Offset) {
    return MapTimes(Ratio, [Offset](double) { return Offset; });
}

bool TFilmCaptionList::MapTimes(double Ratio, const std::function<double(double Start)>& OffsetAt) {
    if (IsBusy()) {
        QThread::msleep(111);
        if (IsBusy())
            return false;
    }
    Lock();
    {
        std::lock_guard Guard(FLock);
        for (auto& E : FItems) {
            const double Offset = OffsetAt(E->FStartTime);
            E->FStartTime = E->FStartTime * Ratio + Offset;
            E->FStopTime = E->FStopTime * Ratio + Offset; // none stays none
        }
        // Entries may have moved by different amounts: the next search must not go on
        // from where the last one settled.
        FLastStart = -1.0;
        FLastIndex = 0;
    }
    Unlock();
    return true;
}

void TFilmCaptionList::AddEntries(std::vector<std::unique_ptr<TFilmCaptionData>>& Entries,
                                  const TCaptionSource& Source) {
    int MaxLines = FMaxLines;
    bool Cut = false;
    for (const auto& E : Entries) {
        // Every way subtitles come in (files, a film's tracks) passes here.
        Cut = CapCaptionText(E->FText, E->FStartTime) || Cut;
        const int Lines = 1 + int(E->FText.count(u'\r'));
        if (Lines <= 3 && Lines > MaxLines)
            MaxLines = Lines;
    }
    std::lock_guard Guard(FLock);
    FEncoding = Source.Encoding;
    FSourceFormat = Source.Format;
    FFrameRate = Source.FrameRate;
    FFrameRateLine = Source.FrameRateLine;
    FHeader = Source.Header;
    FLineEnd = Source.LineEnd;
    FUnreadLines = Source.UnreadLines;
    FFirstUnreadLine = Source.FirstUnreadLine;
    FUnreadForm = Source.UnreadForm;
    FAssScript = Source.AssScript;
    if (FAssScript)
        FAssScript->Owner = this;
    FMaxLines = MaxLines;
    FTextsCut = FTextsCut || Cut;
    FItems.reserve(FItems.size() + Entries.size());
    for (auto& E : Entries)
        FItems.push_back(std::move(E));
    Entries.clear();
}

bool TFilmCaptionList::ReplaceEntries(std::vector<std::unique_ptr<TFilmCaptionData>> Entries,
                                      const TCaptionSource& Source) {
    Clear();
    Lock();
    const bool Result = !Entries.empty();
    FFileName = Source.FileName;
    AddEntries(Entries, Source);
    Sort();
    Unlock();
    if (Result && FMakeRegions)
        StartRegionThread();
    return Result;
}

void TFilmCaptionList::SetFont(const TFilmCaptionFontData* Font) {
    if (!Font)
        return;
    if (Font->Size < FFont.Size)
        FMaxHeight = std::max(0, FMaxHeight.load() - (FFont.Size - Font->Size) * 16);
    FFont = *Font;
    if (FThreadCount > 0 && FRegionThread && !FRegionThread->Terminated())
        FRegionThread->SetFont(FFont);
}

bool TFilmCaptionList::RaiseMaxHeight(int Height) {
    int32_t Held = FMaxHeight.load();
    while (Height > Held)
        if (FMaxHeight.compare_exchange_weak(Held, Height))
            return true;
    return false;
}

bool TFilmCaptionList::LoadFromFile(const QString& FileName, bool Sort, double FrameRate,
                                    TSubtitleEncodingChoice Encoding) {
    FEncodingChoice = Encoding;
    return LoadFromFile(FileName, Sort, FrameRate);
}

bool TFilmCaptionList::LoadFromBytes(const QByteArray& Data, bool Sort, double FrameRate,
                                     TSubtitleEncodingChoice Encoding) {
    FEncodingChoice = Encoding;
    return LoadFromBytes(Data, Sort, FrameRate);
}

int TFilmCaptionList::CaptionHeight() const {
    const int Max = FMaxHeight.load();
    if (Max != 0)
        return Max;
    return std::max(FMaxLines, 1) * FFont.Size;
}

void TFilmCaptionList::RenderItem(int Index, bool Force) {
    TFilmCaptionData* E = Items(Index);
    if (!E)
        return;
    std::lock_guard Guard(FLock);
    E->RenderCaption(Force, &FFont, FPixelPool.get());
}

void TFilmCaptionList::ReleaseAround(int Index, bool Sweep) {
    const int N = Count();
    if (N == 0 || Index < 0 || Index >= N)
        return;
    if (TFilmCaptionData* Old = Items(Index - PixelsBehind))
        Old->DropPixels();
    if (TFilmCaptionData* Old = Items(Index - ReleaseBehind)) {
        Old->ReleaseRegions();
        Old->FreeBitmapHandle();
    }
    if (N <= 2 * KeepRendered + 1)
        return;
    // Distance from Index counted both ways round the list, as the walk wraps.
    auto Away = [&](int I) {
        const int Ahead = (I - Index + N) % N;
        return std::min(Ahead, N - Ahead) > KeepRendered;
    };
    if (!Sweep) {
        const int Behind = (Index - KeepRendered - 1 + N) % N;
        if (Away(Behind))
            FItems[size_t(Behind)]->DropRendering();
        return;
    }
    for (int I = 0; I < N; ++I)
        if (Away(I))
            FItems[size_t(I)]->DropRendering();
}

size_t TFilmCaptionList::HeldBytes() const {
    size_t Bytes = FPixelPool->FreeBytes();
    for (const auto& E : FItems)
        Bytes += E->HeldBytes();
    return Bytes;
}

void TFilmCaptionList::SetMakeRegions(bool Value) {
    // Takes the drawing back end into this list: the region thread and the busy cursor
    // of a load.
    if (!FThreadFactory)
        if (const TCaptionDrawing* Drawing = TCaptionDrawing::Installed()) {
            FThreadFactory = Drawing->NewRegionThread;
            FBusyCursor = Drawing->BusyCursor;
            int W, H;
            Drawing->ScreenSize(W, H);
        }
    if (Value == FMakeRegions)
        return;
    FMakeRegions = Value;
    if (Value)
        StartRegionThread();
}

void TFilmCaptionList::StartRegionThread() {
    if (Count() == 0)
        return;
    if (FPauses.StartMs > 0)
        QThread::msleep(unsigned(FPauses.StartMs));
    if (FThreadCount > 0 && FRegionThread && !FRegionThread->Terminated()) {
        FRegionThread->Request(0, false);
        return;
    }
    if (FThreadCount > 0 || FRegionThread)
        StopRegionThreads(true);
    if (!FThreadFactory)
        return; // no drawing back end in this program
    ++FThreadCount;
    TRegionThreadBase* Thread = FThreadFactory(this, FFont);
    FRegionThread = Thread;
    Thread->FPauses = FPauses;
    const uint64_t Serial = ++FRegionThreadSerial;
    Thread->OnTerminate = [this, Serial](TRegionThreadBase*) {
        // Runs on the region thread; the list forgets the thread on its own thread. A
        // list that already stopped and deleted it ignores the call (the serial number
        // no longer matches); a destroyed list drops the posted call with itself.
        QMetaObject::invokeMethod(this, [this, Serial] { ThreadEnded(Serial); }, Qt::QueuedConnection);
    };
    Thread->OnProgress = [this](TRegionThreadBase* Sender, bool& Stop) { ThreadProgress(Sender, Stop); };
    Thread->OnActivity = [this](TRegionThreadBase*, bool Active) {
        if (OnThreadActivity)
            OnThreadActivity(this, Active);
    };
    Thread->OnMaxHeight = [this](TRegionThreadBase*) {
        if (OnHeightChanged)
            OnHeightChanged(this);
    };
    Thread->Resume();
}

void TFilmCaptionList::ThreadEnded(uint64_t Serial) {
    if (!FRegionThread || Serial != FRegionThreadSerial)
        return;
    FRegionThread->WaitFor();
    delete FRegionThread;
    FRegionThread = nullptr;
    if (--FThreadCount <= 0) {
        FThreadCount = 0;
        FStopThreads = false;
    }
}

void TFilmCaptionList::ThreadProgress(TRegionThreadBase* Sender, bool& Stop) {
    if (FStopThreads || FThreadCount > 1) {
        Stop = true;
        if (FThreadCount <= 1)
            FStopThreads = false;
    }
    if (!Stop && Sender && OnRegionReady)
        OnRegionReady(this, Sender->FCurrentIndex.load());
}

void TFilmCaptionList::StopRegionThreads(bool ProcessMessages) {
    Q_UNUSED(ProcessMessages);
    if (FThreadCount == 0 && !FRegionThread)
        return;
    FStopThreads = true;
    if (FRegionThread) {
        // Terminate cancels a pending synchronised call and interrupts the pauses, so the
        // join waits at most for the entry being rendered.
        FRegionThread->FStop = true;
        FRegionThread->Terminate();
        FRegionThread->WaitFor();
        delete FRegionThread;
        FRegionThread = nullptr;
    }
    FThreadCount = 0;
    FStopThreads = false;
}

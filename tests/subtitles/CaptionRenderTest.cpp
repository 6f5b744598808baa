// Rendering subtitles into 5-5-5 bitmaps and region data, and the region thread's walk.
// Runs on the offscreen platform: no display needed.
#include "subtitles/CaptionBitmap.h"
#include "subtitles/CaptionRender.h"
#include "subtitles/EmbeddedCaptions.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Before main creates the application.
const bool OffscreenPlatform = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

TFilmCaptionFontData Font(int Size = 24) {
    TFilmCaptionFontData F;
    F.Size = Size;
    return F;
}

struct TRendered {
    std::unique_ptr<TFilmCaptionData> Entry;
    QImage Image;
    std::vector<TRgnRect> Rects;
    TRgnDataHeader Header;
};

TRendered Render(const QString& Text, const TFilmCaptionFontData* F) {
    TRendered R;
    R.Entry = std::make_unique<TFilmCaptionData>(Text, 0);
    R.Entry->FBitmap->FScreenWidth = 1024;
    R.Entry->FBitmap->FScreenHeight = 768;
    R.Entry->RenderCaption(true, F);
    R.Image = *R.Entry->FBitmap->Image();
    const std::vector<uint8_t> Data = R.Entry->RegionData();
    EXPECT_GE(Data.size(), sizeof(TRgnDataHeader));
    std::memcpy(&R.Header, Data.data(), sizeof(R.Header));
    R.Rects.resize(R.Header.nCount);
    if (R.Header.nCount)
        std::memcpy(R.Rects.data(), Data.data() + 32, R.Header.nCount * sizeof(TRgnRect));
    EXPECT_EQ(Data.size(), 32 + R.Header.nCount * 16u);
    return R;
}

bool Lit(const QImage& Image, int X, int Y) {
    return (reinterpret_cast<const uint16_t*>(Image.constScanLine(Y))[X] & 0x7FFF) != 0;
}

// Horizontal extent [min, max] of lit pixels in rows Y0..Y1-1, (-1, -1) for none.
std::pair<int, int> LitExtent(const QImage& Image, int Y0, int Y1) {
    int Min = -1, Max = -1;
    for (int Y = Y0; Y < Y1; ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if (Lit(Image, X, Y)) {
                if (Min < 0 || X < Min)
                    Min = X;
                Max = std::max(Max, X);
            }
    return {Min, Max};
}

TEST(CaptionRender, EmptyTextGivesABlackSquareAndAHeaderOnlyRegion) {
    TRendered R = Render(QString(), nullptr);
    EXPECT_EQ(R.Image.format(), QImage::Format_RGB555);
    EXPECT_EQ(R.Image.size(), QSize(16, 16));
    EXPECT_EQ(LitExtent(R.Image, 0, 16).first, -1);
    EXPECT_EQ(R.Header.dwSize, 32u);
    EXPECT_EQ(R.Header.iType, 1u);
    EXPECT_EQ(R.Header.nCount, 0u);
    EXPECT_EQ(R.Header.nRgnSize, 0u);
    // Two hand-outs are two distinct (empty) regions built from the same data.
    TRegionHandle A = R.Entry->NewRegion();
    TRegionHandle B = R.Entry->NewRegion();
    ASSERT_TRUE(A && B);
    EXPECT_NE(A.get(), B.get());
    EXPECT_TRUE(A->IsEmpty() && B->IsEmpty());
}

TEST(CaptionRender, RegionCoversExactlyTheLitPixelsOneRectanglePerRowRun) {
    const TFilmCaptionFontData F = Font();
    TRendered R = Render(QStringLiteral("Ala ma kota"), &F);
    QImage Covered(R.Image.size(), QImage::Format_Mono);
    Covered.fill(0);
    int PreviousTop = -1, PreviousRight = -1;
    for (const TRgnRect& Rect : R.Rects) {
        ASSERT_EQ(Rect.Bottom, Rect.Top + 1);
        ASSERT_LT(Rect.Left, Rect.Right);
        // Banded: rows top to bottom, runs left to right, never touching.
        if (Rect.Top == PreviousTop)
            ASSERT_GT(Rect.Left, PreviousRight);
        else
            ASSERT_GT(Rect.Top, PreviousTop);
        PreviousTop = Rect.Top;
        PreviousRight = Rect.Right;
        for (int X = Rect.Left; X < Rect.Right; ++X)
            Covered.setPixel(X, Rect.Top, 1);
    }
    int LitCount = 0;
    for (int Y = 0; Y < R.Image.height(); ++Y)
        for (int X = 0; X < R.Image.width(); ++X) {
            ASSERT_EQ(Lit(R.Image, X, Y), Covered.pixelIndex(X, Y) == 1) << X << "," << Y;
            LitCount += Lit(R.Image, X, Y);
        }
    EXPECT_GT(LitCount, 100);
    EXPECT_EQ(R.Header.rcBound.Left, LitExtent(R.Image, 0, R.Image.height()).first);
    EXPECT_EQ(R.Header.rcBound.Right, LitExtent(R.Image, 0, R.Image.height()).second + 1);
}

TEST(CaptionRender, TwoLinesAreAsWideAsTheWiderOneAndBothCentred) {
    const TFilmCaptionFontData F = Font();
    TRendered One = Render(QStringLiteral("A much longer line"), &F);
    TRendered Two = Render(QStringLiteral("Short\rA much longer line"), &F);
    EXPECT_EQ(Two.Image.width(), One.Image.width());
    EXPECT_GE(Two.Image.height(), 2 * One.Image.height() - 2);
    const int Half = Two.Image.height() / 2;
    const auto Top = LitExtent(Two.Image, 0, Half);
    const auto Bottom = LitExtent(Two.Image, Half, Two.Image.height());
    ASSERT_GE(Top.first, 0);
    ASSERT_GE(Bottom.first, 0);
    EXPECT_LT(Top.second - Top.first, Bottom.second - Bottom.first);
    const double Middle = (Two.Image.width() - 1) / 2.0;
    EXPECT_NEAR((Top.first + Top.second) / 2.0, Middle, 3);
    EXPECT_NEAR((Bottom.first + Bottom.second) / 2.0, Middle, 3);
}

// Laid out again in the bitmap's measured width, a long line could break once more than
// when it was measured, so that its top and bottom lines were cut off. Every wrap width
// keeps all the ink of the text drawn without limits.
TEST(CaptionRender, WrappedTextKeepsEveryLineWhateverTheWrapWidth) {
    const QString Text = QString::fromUtf8("Kodowanie CP1250: ZAŻÓŁĆ GĘŚLĄ JAŹŃ, zażółć gęślą jaźń i jeszcze raz");
    TFilmCaptionFontData F = Font();
    F.Style = 0;
    F.Color = 0x00FFFFFF;
    const auto Ink = [](const QImage& Image) {
        const QImage I = Image.convertToFormat(QImage::Format_RGB32);
        qint64 Sum = 0;
        for (int Y = 0; Y < I.height(); ++Y)
            for (int X = 0; X < I.width(); ++X)
                Sum += qGreen(I.pixel(X, Y));
        return Sum;
    };
    QFont Q(QStringLiteral("Arial"));
    Q.setPixelSize((F.Size * 96 + 36) / 72);
    int Cut = 0;
    for (int W = 200; W <= 800; W += 2) {
        TMyDIB Dib;
        Dib.FScreenWidth = W;
        Dib.FScreenHeight = 1080;
        Dib.SetSize(16, 16, 32);
        Dib.SetCanvasFont(&F);
        Dib.SizeToText(Text);
        Dib.DrawCaption(Text);
        QImage Whole(W, 1080, QImage::Format_RGB32);
        Whole.fill(Qt::black);
        {
            QPainter P(&Whole);
            P.setFont(Q);
            P.setPen(Qt::white);
            P.drawText(QRect(0, 0, W, 1080), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, Text);
        }
        Cut += Ink(*Dib.Image()) < Ink(Whole) * 99 / 100;
    }
    EXPECT_EQ(Cut, 0) << "wrap widths whose text lost ink";
}

TEST(CaptionRender, AmpersandUnderlinesTheNextCharacterAndTwoDrawOne) {
    const TFilmCaptionFontData F = Font();
    TRendered Plain = Render(QStringLiteral("ab"), &F);
    TRendered Prefix = Render(QStringLiteral("a&b"), &F);
    EXPECT_EQ(Prefix.Image.size(), Plain.Image.size());
    // Same glyphs; the underline adds lit pixels under the b only.
    int Extra = 0;
    for (int Y = 0; Y < Plain.Image.height(); ++Y)
        for (int X = 0; X < Plain.Image.width(); ++X) {
            if (Lit(Plain.Image, X, Y))
                EXPECT_TRUE(Lit(Prefix.Image, X, Y)) << X << "," << Y;
            else if (Lit(Prefix.Image, X, Y)) {
                ++Extra;
                EXPECT_GE(Y, Plain.Image.height() / 2);
                EXPECT_GE(X, Plain.Image.width() / 2 - 2);
            }
        }
    EXPECT_GT(Extra, 3);

    // "a&&b" draws the same as "a&b" drawn without prefix processing.
    TRendered Double = Render(QStringLiteral("a&&b"), &F);
    TMyDIB Literal;
    Literal.SetCanvasFont(&F);
    Literal.SetSize(Double.Image.width(), Double.Image.height(), 16);
    using namespace TextFlags;
    TRgnRect Box{0, 0, Double.Image.width(), Double.Image.height()};
    TRgnRect Measure = Box;
    Literal.DrawTextInRect(Measure, DT_WORDBREAK | DT_EXPANDTABS | DT_CENTER | DT_NOPREFIX | DT_CALCRECT,
                           QStringLiteral("a&b"));
    EXPECT_EQ(Measure.Right, Double.Image.width());
    Literal.DrawTextInRect(Box, DT_WORDBREAK | DT_EXPANDTABS | DT_CENTER | DT_NOPREFIX, QStringLiteral("a&b"));
    Literal.Blur(1);
    EXPECT_EQ(*Literal.Image(), Double.Image);

    // A lone "&" measures one line high, like an empty text would.
    TMyDIB Amp;
    Amp.SetCanvasFont(&F);
    TRgnRect R{0, 0, 1024, 768};
    Amp.DrawTextInRect(R, DT_WORDBREAK | DT_CALCRECT, QStringLiteral("&"));
    EXPECT_EQ(R.Bottom, Plain.Image.height());
}

TEST(CaptionRender, BlurIsTheMeanOverTheNeighboursInsideTheBitmap) {
    TMyDIB D;
    D.SetSize(4, 3, 16);
    QImage& C = D.Canvas();
    const auto White = uint16_t(0x7FFF);
    reinterpret_cast<uint16_t*>(C.scanLine(0))[0] = White; // corner: 4 pixels around it
    reinterpret_cast<uint16_t*>(C.scanLine(1))[2] = uint16_t(18 << 10); // red 18
    D.Blur(1);
    auto At = [&](int X, int Y) { return reinterpret_cast<const uint16_t*>(D.Image()->constScanLine(Y))[X]; };
    EXPECT_EQ(At(0, 0), uint16_t((7 << 10) | (7 << 5) | 7));     // 31 / 4
    EXPECT_EQ(At(1, 1), uint16_t((((31 + 18) / 9) << 10) | ((31 / 9) << 5) | (31 / 9)));
    EXPECT_EQ(At(3, 2), uint16_t((18 / 4) << 10));               // corner: 4 pixels
    EXPECT_EQ(At(3, 1), uint16_t((18 / 6) << 10));               // edge: 6 pixels
}

TEST(CaptionRender, RenderingWithoutForceKeepsAnExistingRegion) {
    const TFilmCaptionFontData F = Font();
    TRendered R = Render(QStringLiteral("x"), &F);
    const uint32_t Size = R.Entry->RegionDataSize();
    R.Entry->FText = QStringLiteral("a much longer text");
    R.Entry->RenderCaption(false, &F);
    EXPECT_EQ(R.Entry->RegionDataSize(), Size);
    R.Entry->RenderCaption(true, &F);
    EXPECT_GT(R.Entry->RegionDataSize(), Size);
    // Assign drops the regions and copies text, start and bitmap.
    TFilmCaptionData Copy(QStringLiteral("other"), 5);
    Copy.Assign(R.Entry.get());
    EXPECT_EQ(Copy.FText, R.Entry->FText);
    EXPECT_FALSE(Copy.HasRegionData());
    EXPECT_EQ(Copy.BitmapWidth(), R.Entry->BitmapWidth());
}

// ---------------------------------------------------------------- region thread

class RegionThreadTest : public testing::Test {
protected:
    void SetUp() override {
        TMyDIB::SetScreenSizeHint(1024, 768);
        List = std::make_unique<TFilmCaptionList>();
        List->FPauses = {0, 0, 0};
        for (int I = 0; I < 100; ++I) {
            TFilmCaptionData E(QStringLiteral("Subtitle %1").arg(I), I * 10.0);
            List->InsertCopy(I, &E);
        }
        List->OnRegionReady = [this](QObject*, int Index) { Ready.push_back(Index); };
        List->OnThreadActivity = [this](QObject*, bool A) { Active = A; };
        List->OnHeightChanged = [this](QObject*) { ++HeightChanges; };
    }
    // Waits until the thread has gone idle after its walk, and gives what it prepared.
    std::vector<int> Walk() {
        EXPECT_TRUE(TestUtil::WaitFor([&] { return !Active && List->FRegionThread &&
                                                   List->FRegionThread->Suspended(); },
                                      10000));
        std::vector<int> Result;
        Result.swap(Ready);
        return Result;
    }
    static std::vector<int> Range(std::initializer_list<std::pair<int, int>> Parts) {
        std::vector<int> R;
        for (auto [From, To] : Parts)
            for (int I = From; I <= To; ++I)
                R.push_back(I);
        return R;
    }
    std::unique_ptr<TFilmCaptionList> List;
    std::vector<int> Ready;
    bool Active = false;
    int HeightChanges = 0;
};

TEST_F(RegionThreadTest, PreparesFifteenEntriesPerRequestAndWrapsAround) {
    Active = true;
    List->SetMakeRegions(true);
    EXPECT_EQ(Walk(), Range({{0, 14}}));
    for (int I = 0; I < 15; ++I)
        EXPECT_TRUE(List->Items(I)->HasRegion() && List->Items(I)->HasPreparedRegion()) << I;
    EXPECT_FALSE(List->Items(15)->HasRegionData());
    EXPECT_GE(HeightChanges, 1);
    EXPECT_EQ(List->CaptionHeight(), List->FMaxHeight.load());
    EXPECT_GT(List->FMaxHeight.load(), 20);

    List->FRegionThread->Request(95, false);
    EXPECT_EQ(Walk(), Range({{95, 99}, {0, 9}}));

    // The same request again does not restart the walk: one more entry.
    List->FRegionThread->Request(95, false);
    EXPECT_EQ(Walk(), Range({{10, 10}}));

    // With Force it restarts, and every entry is to be drawn again.
    List->FRegionThread->Request(95, true);
    EXPECT_EQ(Walk(), Range({{95, 99}, {0, 9}}));
    EXPECT_TRUE(List->Items(50)->IsDirty());
    EXPECT_FALSE(List->Items(95)->IsDirty());
    EXPECT_TRUE(List->Items(11)->IsDirty());
}

TEST_F(RegionThreadTest, EntriesThirtyBehindGiveTheirHandlesBackButKeepTheirData) {
    Active = true;
    List->SetMakeRegions(true);
    Walk();
    List->FRegionThread->Request(40, false);
    EXPECT_EQ(Walk(), Range({{40, 54}}));
    for (int I = 10; I <= 14; ++I) {
        EXPECT_FALSE(List->Items(I)->HasRegion()) << I;
        EXPECT_FALSE(List->Items(I)->HasPreparedRegion()) << I;
        EXPECT_TRUE(List->Items(I)->HasRegionData()) << I;
    }
    EXPECT_TRUE(List->Items(9)->HasRegion());
    // The data rebuilds a handle on demand.
    EXPECT_NE(List->Items(12)->NewRegion(), nullptr);
}

TEST_F(RegionThreadTest, FindCaptionAsksForTheEntriesAfterTheOneFound) {
    Active = true;
    List->SetMakeRegions(true);
    Walk();
    EXPECT_EQ(List->FindCaption(500.5), List->Items(50));
    Active = true; // the request reported activity on this thread
    EXPECT_EQ(Walk(), Range({{51, 65}}));
    // The next entry is prepared now: a search in the same place asks for nothing.
    List->FindCaption(500.7);
    EXPECT_TRUE(List->FRegionThread->Suspended());
    // A font change with FForceRefresh renders again from the entry after the one found.
    TFilmCaptionFontData Big = Font(30);
    List->SetFont(&Big);
    List->RequestRefresh();
    List->FindCaption(500.8);
    EXPECT_FALSE(List->FForceRefresh);
    EXPECT_EQ(Walk(), Range({{51, 65}}));
    EXPECT_GT(List->Items(51)->BitmapHeight(), List->Items(10)->BitmapHeight());
}

// Playing through a long film on a fake clock: what the list holds after twenty minutes
// is what it held after one, and a jump lets go of what was prepared far away.
TEST(RegionThreadMemory, HeldBytesStayFlatWhilePlayingAndAfterJumps) {
    TMyDIB::SetScreenSizeHint(1920, 1080);
    TFilmCaptionList List;
    List.FPauses = {0, 0, 0};
    for (int I = 0; I < 420; ++I) {
        TFilmCaptionData E(QStringLiteral("Linia numer %1 tego filmu\rI druga, jeszcze dłuższa linia %1").arg(I),
                           I * 3.0);
        List.InsertCopy(I, &E);
    }
    // Active from a request (reported on this thread) until the walk reports it is idle.
    bool Active = true;
    List.OnThreadActivity = [&](QObject*, bool A) { Active = A; };
    List.SetMakeRegions(true);
    auto PlayTo = [&](double From, double To) {
        for (double T = From; T < To; T += 0.5) {
            TFilmCaptionData* Shown = List.FindCaption(T);
            ASSERT_TRUE(TestUtil::WaitFor(
                [&] { return !Active && List.FRegionThread && List.FRegionThread->Suspended(); }, 10000));
            if (Shown && T - Shown->FStartTime < 0.5) {
                // What the subtitle thread does with a due entry: drawn when it has no
                // rendering yet, then shown.
                if (Shown->IsDirty() || Shown->RegionDataSize() == 0)
                    List.RenderItem(int(Shown->FStartTime / 3.0 + 0.5), true);
                ASSERT_GT(Shown->BitmapWidth(), 0) << T;
            }
        }
    };
    PlayTo(0, 60);
    const size_t AfterOneMinute = List.HeldBytes();
    EXPECT_GT(AfterOneMinute, size_t(0));
    PlayTo(60, 1200);
    const size_t AfterTwentyMinutes = List.HeldBytes();
    EXPECT_LE(AfterTwentyMinutes, AfterOneMinute + (AfterOneMinute >> 2))
        << AfterOneMinute << " bytes after one minute, " << AfterTwentyMinutes << " after twenty";
    // Back to the start and forward again: the entries around each place are prepared,
    // those far from it let go.
    PlayTo(0, 30);
    PlayTo(900, 930);
    EXPECT_LE(List.HeldBytes(), AfterOneMinute + (AfterOneMinute >> 2));
    for (int I : {0, 5, 150, 200, 250})
        EXPECT_FALSE(List.Items(I)->HasRegionData()) << I;
    EXPECT_TRUE(List.Items(305)->HasRegionData());
}

TEST_F(RegionThreadTest, ChangesOnTheUiThreadWhileTheThreadWalks) {
    // Structural changes race with the walk; with the list's lock neither side may see
    // a freed or half-changed entry (run under AddressSanitizer to see it fail).
    List->SetMakeRegions(true);
    std::mt19937 Random(99);
    TFilmCaptionData Extra(QStringLiteral("inserted"), 5);
    for (int Step = 0; Step < 1500; ++Step) {
        const int N = List->Count();
        const int I = int(Random() % uint32_t(std::max(N, 1)));
        // The entry the thread works on (read racily on purpose; it may have moved on or
        // past the end, so it is brought back into the list).
        const int Current = std::clamp(int(List->FRegionThread->FCurrentIndex), 0, std::max(N - 1, 0));
        switch (Random() % 8) {
        case 0: List->InsertCopy(I, &Extra); break;
        case 1: if (N > 20) List->Delete(Current); break;
        case 2: List->SetText(I, QStringLiteral("changed %1").arg(Step)); break;
        case 3: List->SwapItems(List->Items(Current), List->Items(I)); break;
        case 4: if (Step % 50 == 0) List->Sort(); break;
        case 5: if (Step % 50 == 0) List->Shift(0.5); break;
        case 6: List->FRegionThread->Request(I, Random() % 2 == 0); break;
        default: List->FindCaption(double(Random() % 1000)); break;
        }
        if (Step % 10 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !List->FRegionThread || List->FRegionThread->Suspended(); }, 10000));
    for (int I = 0; I < List->Count(); ++I) {
        TFilmCaptionData* E = List->Items(I);
        if (E->HasRegionData() && !E->IsDirty())
            EXPECT_NE(E->NewRegion(), nullptr) << I;
    }
    List->Clear();
    EXPECT_EQ(List->FRegionThread, nullptr);
}

TEST_F(RegionThreadTest, ClearingOrDestroyingWaitsForTheThreadWithoutDeadlock) {
    // Long pauses: the thread is asleep or inside a synchronised call when stopped.
    List->FPauses = {0, 2000, 2000};
    List->SetMakeRegions(true);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return List->Items(0)->HasRegionData(); }, 5000));
    QElapsedTimer Clock;
    Clock.start();
    List->Clear();
    EXPECT_EQ(List->FRegionThread, nullptr);
    EXPECT_EQ(List->FThreadCount, 0);
    EXPECT_EQ(List->Count(), 0);
    EXPECT_LT(Clock.elapsed(), 1000);

    TFilmCaptionData E(QStringLiteral("again"), 1);
    for (int I = 0; I < 50; ++I)
        List->InsertCopy(I, &E);
    List->StartRegionThread();
    ASSERT_NE(List->FRegionThread, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return List->Items(0)->HasRegionData(); }, 5000));
    Clock.restart();
    List.reset();
    EXPECT_LT(Clock.elapsed(), 1000);
}

// One subtitle line of 1 MB or 10 MB, read from a file (or handed over as a film's
// SubRip track hands it over) and drawn as the region thread draws it, in a child
// process: the reader keeps the first 64 Ki characters, the drawing lays out no more
// than the screen shows, and the child's memory grows by less than 100 MB. As one word,
// as words, and styled.
TEST(HugeLine, ReadAndDrawnInBoundedMemory) {
    const struct {
        const char* Name;
        qsizetype Size;
        QByteArray Unit;
        QByteArray Before, After;
        bool Track = false;
    } Rows[] = {
        {"1 MB word", 1 << 20, "x", "", ""},
        {"1 MB of words", 1 << 20, "slowo ", "", ""},
        {"10 MB of words", 10 << 20, "slowo ", "", ""},
        {"10 MB styled", 10 << 20, "ab <b>c</b> ", "<i>", "</i>"},
        {"10 MB in a film's track", 10 << 20, "ab <b>c</b> ", "<i>", "</i>", true},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        QTemporaryDir Dir;
        QByteArray Line = Row.Before;
        while (Line.size() < Row.Size)
            Line += Row.Unit;
        Line += Row.After;
        const QString Path = Dir.filePath("huge.srt");
        ASSERT_TRUE(TestUtil::WriteFile(Path, "1\r\n00:00:01,000 --> 00:00:04,000\r\n" + Line +
                                                  "\r\n\r\n2\r\n00:00:05,000 --> 00:00:06,000\r\nshort\r\n"));
        std::vector<TEmbeddedCaption> TrackRows;
        if (Row.Track)
            TrackRows = {{1.0, 4.0, QString::fromUtf8(Line)}, {5.0, 6.0, QStringLiteral("short")}};
        Line.clear();
        const pid_t Pid = ::fork();
        if (Pid == 0) {
            rusage U{};
            ::getrusage(RUSAGE_SELF, &U);
            const long Before = U.ru_maxrss;
            TFilmCaptionList List;
            const bool Read = Row.Track ? LoadEmbeddedCaptions(List, TrackRows, TEmbeddedCaptionForm::Text)
                                        : List.LoadFromFile(Path, true, 25.0);
            if (!Read || List.Count() != 2)
                ::_exit(3);
            TFilmCaptionData* E = List.Items(0);
            if (E->FText.size() > MaxCaptionText || !List.FTextsCut)
                ::_exit(4);
            E->FBitmap->FScreenWidth = 1920;
            E->FBitmap->FScreenHeight = 1080;
            E->RenderCaption(true, nullptr);
            const QImage* Image = E->FBitmap->Image();
            if (!Image || Image->width() > 1920 || Image->height() > 1080)
                ::_exit(5);
            ::getrusage(RUSAGE_SELF, &U);
            std::fprintf(stderr, "[memory] %s: grew by %ld KiB, bitmap %dx%d\n", Row.Name,
                         U.ru_maxrss - Before, Image->width(), Image->height());
#if defined(__SANITIZE_ADDRESS__)
            // AddressSanitizer's red zones and quarantine about double what is measured.
            constexpr long Limit = 200 * 1024;
#else
            constexpr long Limit = 100 * 1024;
#endif
            ::_exit(U.ru_maxrss - Before > Limit ? 6 : 0);
        }
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        ASSERT_TRUE(WIFEXITED(Status)) << "the child was killed";
        EXPECT_EQ(WEXITSTATUS(Status), 0)
            << "3: not read, 4: not cut at the cap, 5: bitmap larger than the screen, 6: memory grew by 100 MB or more";
    }
}

// A text far longer than the screen holds is laid out in the screen's lines and ends
// with an ellipsis; a text as subtitles have it comes back untouched.
TEST(HugeLine, FittedTextEndsWithAnEllipsis) {
    const QString Short = QStringLiteral("Dwa wiersze\rnapisu");
    EXPECT_EQ(FitCaptionText(Short, Font(), 640, 480), Short);
    const QString Fitted = FitCaptionText(QString(200000, u'x'), Font(), 640, 480);
    EXPECT_TRUE(Fitted.endsWith(QChar(0x2026)));
    EXPECT_LT(Fitted.size(), 20000);
    EXPECT_LE(Fitted.count(u'\n') + 1, 480 / 10);
}

} // namespace

// The shaped overlay window over a real window under Xvfb, and its sync thread.
#include "subtitles/SubtitleWindow.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TFilmCaptionFontData Yellow(int Size = 40) {
    TFilmCaptionFontData F;
    F.Size = Size;
    return F;
}

// An entry rendered with the given font, ready to be shown.
std::unique_ptr<TFilmCaptionData> Rendered(const QString& Text, const TFilmCaptionFontData& F) {
    auto E = std::make_unique<TFilmCaptionData>(Text, 0);
    E->RenderCaption(true, &F);
    return E;
}

class SubtitleWindowTest : public testing::Test {
protected:
    void SetUp() override {
        Background.setWindowFlags(Qt::FramelessWindowHint);
        QPalette P = Background.palette();
        P.setColor(QPalette::Window, QColor(0, 0, 255));
        Background.setPalette(P);
        Background.setAutoFillBackground(true);
        Background.setGeometry(QGuiApplication::primaryScreen()->geometry());
        Background.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Background));
        Form = std::make_unique<TSubtitleForm>();
        Form->move(0, 300);
    }
    QWidget Background;
    std::unique_ptr<TSubtitleForm> Form;
};

// The overlay as a top-level tool window over another window, and as a native child of
// the main window raised above a native sibling (where video sinks draw).
class OverlayPixelsTest : public SubtitleWindowTest, public testing::WithParamInterface<bool> {};

TEST_P(OverlayPixelsTest, OnlyTheGlyphsCoverTheWindowBelow) {
    QRgb Below = qRgb(0, 0, 255);
    std::unique_ptr<QWidget> Video;
    if (GetParam()) {
        Video = std::make_unique<QWidget>(&Background);
        Video->setAttribute(Qt::WA_NativeWindow);
        QPalette P = Video->palette();
        P.setColor(QPalette::Window, QColor(0, 160, 0));
        Video->setPalette(P);
        Video->setAutoFillBackground(true);
        Video->setGeometry(Background.rect());
        Video->show();
        Below = qRgb(0, 160, 0);
        Form->setParent(&Background); // a plain setParent keeps the overlay's attributes
        EXPECT_TRUE(Form->testAttribute(Qt::WA_NativeWindow));
        EXPECT_TRUE(Form->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_FALSE(Form->isEnabled());
    }
    auto E = Rendered(QStringLiteral("Zorvi Wg"), Yellow());
    Form->SetFilmCaption(E.get());
    ASSERT_TRUE(Form->isVisible());
    const QImage Bitmap = E->FBitmap->Image()->convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(Form->size(), Bitmap.size());
    EXPECT_EQ(Form->x(), (Form->FScreenWidth - Bitmap.width()) / 2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    const QRect Area(Form->mapToGlobal(QPoint(0, 0)), Form->size());
    int Wrong = 0, TextColour = 0, Background = 0;
    TestUtil::WaitFor([&] {
        const QImage Screen =
            QGuiApplication::primaryScreen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        Wrong = TextColour = Background = 0;
        for (int Y = 0; Y < Bitmap.height(); ++Y)
            for (int X = 0; X < Bitmap.width(); ++X) {
                const QRgb Want = Bitmap.pixel(X, Y);
                const QRgb Got = Screen.pixel(X, Y);
                const bool Glyph = (Want & 0xFFFFFF) != 0;
                if (Glyph ? Got != Want : Got != Below)
                    ++Wrong;
                TextColour += Glyph && Got == qRgb(255, 255, 0);
                Background += !Glyph && Got == Below;
            }
        return Wrong == 0;
    }, 3000);
    EXPECT_EQ(Wrong, 0);
    EXPECT_GT(TextColour, 200);  // the glyphs' cores in the text colour
    EXPECT_GT(Background, 2000); // between and around the glyphs, the window below
}

INSTANTIATE_TEST_SUITE_P(Placement, OverlayPixelsTest, testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "NativeChildOverVideo" : "ToolWindow"; });

TEST_F(SubtitleWindowTest, SwitchingBlanksFirstAndAlwaysChangesTheSize) {
    const TFilmCaptionFontData F = Yellow(24);
    auto A = Rendered(QStringLiteral("Same"), F);
    auto B = Rendered(QStringLiteral("Same"), F);
    Form->SetFilmCaption(A.get());
    const QRect Shown = Form->geometry();
    EXPECT_FALSE(Form->WindowRegion().isEmpty());

    Form->SetFilmCaption(B.get()); // straight from A to B: blank, same bounds
    EXPECT_EQ(Form->FCaption, nullptr);
    EXPECT_TRUE(Form->WindowRegion().isEmpty());
    EXPECT_EQ(Form->geometry(), Shown);

    Form->SetFilmCaption(B.get()); // the next update shows B, one pixel wider
    EXPECT_EQ(Form->FCaption, B.get());
    EXPECT_EQ(Form->width(), Shown.width() + 1);
    EXPECT_FALSE(Form->WindowRegion().isEmpty());
    EXPECT_LE(Form->WindowRegion().boundingRect().right(), B->FBitmap->Width() - 1);

    Form->SetFilmCaption(nullptr); // a gap: the blank caption, nothing visible
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->size(), QSize(16, 16));
    EXPECT_TRUE(Form->WindowRegion().isEmpty());
}

// The thread hands the form the due subtitle on every update; the form must put it on
// screen as soon as it can and otherwise leave the window alone.
TEST_F(SubtitleWindowTest, SameSubtitleShowsWhenItsRegionIsReadyAndAfterANewRendering) {
    TFilmCaptionData E(QStringLiteral("Drugi plik"), 0);
    Form->SetFilmCaption(&E); // not rendered yet: the blank caption
    EXPECT_EQ(Form->FCaption, &E);
    EXPECT_EQ(Form->size(), QSize(16, 16));
    EXPECT_TRUE(Form->WindowRegion().isEmpty());
    Form->SetFilmCaption(&E); // still not ready: nothing changes
    EXPECT_EQ(Form->size(), QSize(16, 16));

    const TFilmCaptionFontData Small = Yellow(24);
    E.RenderCaption(true, &Small);
    Form->SetFilmCaption(&E); // ready now: shown during its interval
    EXPECT_EQ(Form->size(), QSize(E.BitmapWidth(), E.BitmapHeight()));
    EXPECT_FALSE(Form->WindowRegion().isEmpty());
    const QRect Shown = Form->geometry();
    const QRegion ShownShape = Form->WindowRegion();
    Form->SetFilmCaption(&E); // unchanged: no new bounds, no one-pixel growth
    EXPECT_EQ(Form->geometry(), Shown);

    const TFilmCaptionFontData Big = Yellow(40);
    E.RenderCaption(true, &Big); // what a font change does to the entry
    Form->SetFilmCaption(&E);
    EXPECT_EQ(Form->size(), QSize(E.BitmapWidth(), E.BitmapHeight()));
    EXPECT_GT(Form->width(), Shown.width());
    EXPECT_NE(Form->WindowRegion(), ShownShape);
    EXPECT_LE(Form->WindowRegion().boundingRect().right(), E.BitmapWidth() - 1);
    EXPECT_EQ(Form->x(), (Form->FScreenWidth - E.BitmapWidth()) / 2);

    Form->SetFilmCaption(nullptr); // the entry may go now
    EXPECT_EQ(Form->FCaption, nullptr);
    EXPECT_TRUE(Form->WindowRegion().isEmpty());
}

// An entry of Text whose bitmap and region are a 300 x 40 box.
std::unique_ptr<TFilmCaptionData> BoxCaption(const QString& Text) {
    auto E = std::make_unique<TFilmCaptionData>(Text, 0);
    TMyDIB Box;
    Box.SetSize(300, 40, 16);
    E->FBitmap->Assign(Box);
    std::vector<uint8_t> Data = RegionDataFromRects({{0, 0, 300, 40}});
    E->FRgnData.reset(new uint8_t[Data.size()]);
    std::copy(Data.begin(), Data.end(), E->FRgnData.get());
    E->FRgnSize = uint32_t(Data.size());
    return E;
}

TEST_F(SubtitleWindowTest, LeftOffsetMovesTheCentredWindow) {
    const auto E = BoxCaption(QStringLiteral("box"));
    Form->FScreenWidth = 1024;
    Form->SetFilmCaption(E.get());
    EXPECT_EQ(Form->x(), 362);
    Form->SetLeftOffset(-10);
    EXPECT_EQ(Form->x(), 352);
    EXPECT_EQ(Form->y(), 300);
}

// SubRip's override codes place a subtitle on the picture: "{\an8}" along its top, a
// corner, a point; a subtitle without codes stays centred at the bottom position.
TEST_F(SubtitleWindowTest, OverrideCodesPlaceTheSubtitleOnThePicture) {
    const QRect Picture(100, 50, 768, 576); // twice 384 x 288
    const int Margin = 576 / 24;
    const struct {
        const char* Text;
        QPoint At; // of a 300 x 40 bitmap
    } Cases[] = {
        {"Dół", {362, 500}},
        {"{\\an8}Góra", {362, 50 + Margin}},
        {"{\\an5}Środek", {362, 50 + (576 - 40) / 2}},
        {"{\\an1}Lewy dół", {100 + Margin, 500}},
        {"{\\an9}Prawa góra", {100 + 768 - Margin - 300, 50 + Margin}},
        {"{\\pos(192,144)}Punkt", {100 + 384 - 150, 50 + 288 - 40}},
        {"{\\an7\\pos(0,0)}Róg", {100, 50}},
    };
    Form->FScreenWidth = 1024;
    for (const auto& C : Cases) {
        const auto E = BoxCaption(QString::fromUtf8(C.Text));
        Form->SetPlacementArea(500, Picture);
        Form->SetFilmCaption(E.get());
        EXPECT_EQ(Form->pos(), C.At) << C.Text;
        // A new picture (a resize) moves the subtitle on screen along.
        Form->SetPlacementArea(520, Picture.translated(10, 20));
        EXPECT_EQ(Form->pos().y(), C.At.y() + 20) << C.Text;
        Form->SetFilmCaption(nullptr);
    }
}

// A WebVTT cue's settings and SubRip's box coordinates, as the files give them, place the
// subtitle on the picture; codes in the text win over them.
TEST_F(SubtitleWindowTest, FileFormsPlaceTheSubtitleOnThePicture) {
    const QRect Picture(100, 50, 768, 576); // twice 384 x 288
    const int Margin = 576 / 24;
    TFilmCaptionList Vtt, SubRip;
    ASSERT_TRUE(Vtt.LoadFromBytes("WEBVTT\n\n"
                                  "00:01.000 --> 00:02.000\nDół\n\n"
                                  "00:02.000 --> 00:03.000 line:0\nGóra\n\n"
                                  "00:03.000 --> 00:04.000 line:10%\nDziesięć procent\n\n"
                                  "00:04.000 --> 00:05.000 align:left\nLewy\n\n"
                                  "00:05.000 --> 00:06.000 line:90%,end align:right\nPrawy\n\n"
                                  "00:06.000 --> 00:07.000 position:10% align:left line:0\nPunkt\n",
                                  false, 25));
    ASSERT_TRUE(SubRip.LoadFromBytes("1\n00:00:01,000 --> 00:00:02,000 X1:100 X2:620 Y1:400 Y2:460\nPudełko\n\n"
                                     "2\n00:00:02,000 --> 00:00:03,000 X1:100 X2:620 Y1:400 Y2:460\n{\\an8}Kod\n\n",
                                     false, 25));
    const QPoint Vtts[] = {{362, 500},  {362, 50 + Margin}, {334, 108},
                           {100 + Margin, 500}, {568, 528}, {177, 50 + Margin}};
    const QPoint SubRips[] = {{334, 546}, {362, 50 + Margin}};
    ASSERT_EQ(Vtt.Count(), int(std::size(Vtts)));
    ASSERT_EQ(SubRip.Count(), int(std::size(SubRips)));
    Form->FScreenWidth = 1024;
    auto Check = [&](const TFilmCaptionData& Read, QPoint At) {
        const auto E = BoxCaption(Read.FText);
        E->FFormPlacement = Read.FFormPlacement;
        Form->SetPlacementArea(500, Picture);
        Form->SetFilmCaption(E.get());
        EXPECT_EQ(Form->pos(), At) << Read.FText.toStdString();
        Form->SetFilmCaption(nullptr);
    };
    for (int I = 0; I < Vtt.Count(); ++I)
        Check(*Vtt.Items(I), Vtts[I]);
    for (int I = 0; I < SubRip.Count(); ++I)
        Check(*SubRip.Items(I), SubRips[I]);
}

class SubtitleThreadTest : public SubtitleWindowTest {
protected:
    void SetUp() override {
        SubtitleWindowTest::SetUp();
        const TFilmCaptionFontData F = Yellow(24);
        for (auto [Start, Text] : {std::pair{10.0, "A"}, std::pair{12.0, "B"}}) {
            TFilmCaptionData E(QString::fromLatin1(Text), Start);
            List.InsertCopy(List.Count(), &E);
        }
        List.RenderItem(0, true);
        List.RenderItem(1, true);
    }
    TFilmCaptionList List;
};

TEST_F(SubtitleThreadTest, NextSubtitleFollowsOnePeriodAfterTheBlank) {
    auto* Thread = new TSubtitleThread(Form.get(), 111);
    QPointer<TSubtitleThread> Alive(Thread);
    EXPECT_TRUE(Thread->SetList(&List, false));
    EXPECT_TRUE(Thread->SetTime(true, 10.5));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Form->FCaption == List.Items(0); }, 2000));

    Thread->SetTime(false, 12.0);
    QElapsedTimer Clock;
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Form->WindowRegion().isEmpty(); }, 2000));
    Clock.start();
    EXPECT_EQ(Form->FCaption, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Form->FCaption == List.Items(1); }, 2000));
    const qint64 Gap = Clock.elapsed();
    EXPECT_GE(Gap, 60);
    EXPECT_LE(Gap, 600);
    EXPECT_FALSE(Form->WindowRegion().isEmpty());

    // Detaching the list on the running thread: True at once, blank within a period.
    EXPECT_TRUE(Thread->SetList(nullptr, false));
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Form->FCaption == nullptr && Form->WindowRegion().isEmpty(); },
                                  1000));
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Thread->Suspended(); }, 1000));
    EXPECT_TRUE(Thread->HideAndPause());

    Thread->Stop();
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Alive.isNull(); }, 2000)); // frees itself
}

TEST_F(SubtitleWindowTest, DueSubtitleShowsAtOnceAfterAJumpAndAfterAFontChange) {
    // The main window's road: a list that builds regions, loaded from a file, handed
    // to the thread, fed with positions.
    QTemporaryDir Dir;
    QByteArray File;
    for (int I = 0; I < 40; ++I)
        File += "0:" + QByteArray::number(I / 6).rightJustified(2, '0') + ':' +
                QByteArray::number(I % 6 * 10).rightJustified(2, '0') + ":Napis " + QByteArray::number(I) + "\r\n";
    ASSERT_TRUE(TestUtil::WriteFile(Dir.filePath("film.txt"), File));
    TFilmCaptionList List;
    List.FPauses = {0, 0, 0};
    List.SetMakeRegions(true);
    ASSERT_TRUE(List.LoadFromFile(Dir.filePath("film.txt"), true, 25));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return List.Items(14)->HasRegion(); }, 5000));
    TSubtitleThread Thread(Form.get(), 111);
    Thread.FFreeOnTerminate = false;
    Thread.SetList(&List, false);
    auto ShowsEntry = [&](int Index) {
        TFilmCaptionData* E = List.Items(Index);
        // One pixel wider after a subtitle of the same size.
        return Form->FCaption == E && !Form->WindowRegion().isEmpty() &&
               Form->height() == E->BitmapHeight() &&
               (Form->width() == E->BitmapWidth() || Form->width() == E->BitmapWidth() + 1);
    };

    // A jump (a bookmark, a seek) into a part that was never prepared: the subtitle due
    // there is visible during its own interval, and the next one follows.
    ASSERT_FALSE(List.Items(20)->HasRegionData());
    Thread.SetTime(true, 200.5);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return ShowsEntry(20); }, 2000));
    Thread.SetTime(true, 210.5);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return ShowsEntry(21); }, 2000));

    // A larger font (what the font-size keys do): the subtitle on screen is drawn again
    // at once, without waiting for the next one.
    const int Before = Form->height();
    TFilmCaptionFontData Big = List.FFont;
    Big.Size += 12;
    List.SetFont(&Big);
    List.RequestRefresh();
    int HeightChanges = 0;
    List.OnHeightChanged = [&](QObject*) { ++HeightChanges; };
    EXPECT_TRUE(TestUtil::WaitFor([&] { return ShowsEntry(21) && Form->height() > Before; }, 2000));
    // The main window places the overlay by the list's caption height: it covers the
    // taller subtitle, and the window was told.
    EXPECT_GE(List.CaptionHeight(), Form->height());
    EXPECT_GE(HeightChanges, 1);

    Thread.SetList(nullptr, false); // before the list goes
    Thread.Stop();
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Thread.Finished(); }, 2000));
}

TEST_F(SubtitleThreadTest, SuspendedThreadBlanksNothingAndStopsCleanly) {
    auto E = Rendered(QStringLiteral("stays"), Yellow(24));
    Form->SetFilmCaption(E.get());
    TSubtitleThread Thread(Form.get(), 111);
    Thread.FFreeOnTerminate = false;
    EXPECT_TRUE(Thread.HideAndPause());
    QTest::qWait(200);
    EXPECT_EQ(Form->FCaption, E.get());
    Thread.Stop();
    EXPECT_TRUE(TestUtil::WaitFor([&] { return Thread.Finished(); }, 2000));
    EXPECT_FALSE(Thread.Wake());
    EXPECT_FALSE(Thread.HideAndPause());
}

TEST_F(SubtitleThreadTest, DeletingARunningThreadNeverDeadlocks) {
    auto* Thread = new TSubtitleThread(Form.get(), 1);
    Thread->FFreeOnTerminate = false;
    Thread->SetList(&List, false);
    Thread->SetTime(true, 10.5);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return Form->FCaption != nullptr; }, 2000));
    // Without processing events the thread soon waits inside a synchronised call.
    QThread::msleep(50);
    QElapsedTimer Clock;
    Clock.start();
    delete Thread;
    EXPECT_LT(Clock.elapsed(), 1000);
}

} // namespace

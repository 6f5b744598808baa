/*
 * Drives a slider with a thumb and two marks through its setters and through mouse events sent
 * straight to it, then checks positions, event counts and painted pixels. Two scales matter
 * throughout: values, and pixels along a track that starts 6 pixels inside the widget and is 12
 * narrower than it. A mouse x therefore becomes a track pixel by subtracting 6, and the track
 * pixel is then scaled to a value. The fixture makes both scales run from 0 to 100, so there the
 * two numbers agree until a test changes the range.
 */
#include "controls/MarkInOutSliderGraphic.h"

#include <QApplication>
#include <QMouseEvent>
#include <QImage>

#include <gtest/gtest.h>

namespace {

void SendMouse(QWidget* W, QEvent::Type Type, int X, Qt::MouseButton Button,
               Qt::MouseButtons Buttons)
{
    const QPointF P(X, W->height() / 2);
    QMouseEvent Event(Type, P, W->mapToGlobal(P), Button, Buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(W, &Event);
}

void Press(QWidget* W, int X, Qt::MouseButton B = Qt::LeftButton)
{
    SendMouse(W, QEvent::MouseButtonPress, X, B, B);
}

// A move is caused by no button, so the dragging one appears only among those held.
void Move(QWidget* W, int X, Qt::MouseButton B = Qt::LeftButton)
{
    SendMouse(W, QEvent::MouseMove, X, Qt::NoButton, B);
}

void Release(QWidget* W, int X, Qt::MouseButton B = Qt::LeftButton)
{
    SendMouse(W, QEvent::MouseButtonRelease, X, B, Qt::NoButton);
}

// A 112-pixel slider (track of 100 pixels) over 0..100 that counts its events.
struct TSliderFixture : ::testing::Test {
    TMarkInOutSlider Slider;
    int Moves = 0, Ends = 0, MarkIns = 0, MarkOuts = 0;

    // The counters run from here to the end of a test, so position and mark writes made as
    // preparation are included in the expected totals.
    TSliderFixture()
    {
        Slider.resize(112, 11);
        Slider.OnMoveSlider = [this](QObject* Sender) {
            EXPECT_EQ(Sender, &Slider);
            ++Moves;
        };
        Slider.OnMoveSliderEnd = [this](QObject*) { ++Ends; };
        Slider.OnMoveMarkIn = [this](QObject*) { ++MarkIns; };
        Slider.OnMoveMarkOut = [this](QObject*) { ++MarkOuts; };
    }
};

} // namespace

TEST_F(TSliderFixture, ClickJumpsThereAndClampsToTheTrack)
{
    struct TRow {
        int X, SliderPos, Position;
    };
    const TRow Rows[] = {{56, 50, 50}, {0, 0, 0}, {200, 100, 100}, {6, 0, 0}, {106, 100, 100},
                         {31, 25, 25}};
    for (const TRow& Row : Rows) {
        // Starting from 60, which no row expects, makes sure that every click really has to move
        // the thumb.
        Slider.SetPosition(60);
        Press(&Slider, Row.X);
        Release(&Slider, Row.X);
        EXPECT_EQ(Slider.SliderPos(), Row.SliderPos) << "x=" << Row.X;
        EXPECT_EQ(Slider.Position(), Row.Position) << "x=" << Row.X;
    }
}

TEST(TMarkInOutSliderMapping, RoundsHalvesToEven)
{
    TMarkInOutSlider Slider;
    Slider.resize(16, 9);  // track of 4 pixels
    Slider.SetMaxPos(10);
    struct TRow {
        int Pixel, Pos;
    };
    // 2.5 per pixel: 2.5 -> 2, 7.5 -> 8, 5 -> 5, 10 -> 10.
    for (TRow Row : {TRow{1, 2}, TRow{3, 8}, TRow{2, 5}, TRow{4, 10}, TRow{0, 0}})
        EXPECT_EQ(Slider.PixelToPos(Row.Pixel), Row.Pos) << Row.Pixel;

    Slider.resize(112, 9);  // track of 100 pixels over 0..200: 0.5 pixel per value
    Slider.SetMaxPos(200);
    // The exact pixels are 0.5, 1.5, 2.5 and 3.5, which go to the even neighbours 0, 2, 2 and 4.
    for (TRow Row : {TRow{0, 1}, TRow{2, 3}, TRow{2, 5}, TRow{4, 7}, TRow{100, 200}})
        EXPECT_EQ(Slider.PosToPixel(Row.Pos), Row.Pixel) << Row.Pos;

    // With a track of zero width the scaling would divide by zero, so the minimum is the answer
    // for any pixel.
    Slider.resize(12, 9);  // no track at all
    EXPECT_EQ(Slider.PixelToPos(5), Slider.MinPos());
}

TEST_F(TSliderFixture, PositionWriteComparesBeforeClamping)
{
    Slider.SetPosition(150);
    EXPECT_EQ(Slider.Position(), 100);
    EXPECT_EQ(Slider.SliderPos(), 100);
    EXPECT_EQ(Moves, 1);
    Slider.SetPosition(100);
    EXPECT_EQ(Moves, 1);
    // The requested 150 differs from the current 100, so the event is raised although clamping
    // brings the position back to 100.
    Slider.SetPosition(150);
    EXPECT_EQ(Moves, 2);
    Slider.SetPosition(-5);
    EXPECT_EQ(Slider.Position(), 0);
    EXPECT_EQ(Moves, 3);
}

TEST_F(TSliderFixture, SliderPosWriteRaisesOnlyWhenTheValueChanges)
{
    Slider.SetMaxPos(10);  // ten pixels per value
    // The thumb keeps the pixel it was given and is not snapped to the pixel of the rounded value.
    Slider.SetSliderPos(3);  // 0.3 -> 0: the thumb moves, the value does not
    EXPECT_EQ(Slider.SliderPos(), 3);
    EXPECT_EQ(Slider.Position(), 0);
    EXPECT_EQ(Moves, 0);
    Slider.SetSliderPos(47);
    EXPECT_EQ(Slider.Position(), 5);
    EXPECT_EQ(Moves, 1);
    Slider.SetSliderPos(500);
    EXPECT_EQ(Slider.SliderPos(), 100);
    EXPECT_EQ(Slider.Position(), 10);
    EXPECT_EQ(Moves, 2);
}

TEST_F(TSliderFixture, RangeAndMarkWritesKeepTheirOrder)
{
    Slider.SetMinPos(100);
    EXPECT_EQ(Slider.MinPos(), 99);
    EXPECT_EQ(Slider.MarkInPosition(), 99);  // raised with the minimum, without its event
    EXPECT_EQ(MarkIns, 0);
    Slider.SetMinPos(0);
    Slider.SetMaxPos(-3);
    EXPECT_EQ(Slider.MaxPos(), 1);
    Slider.SetMaxPos(100);

    // Widening the range again does not restore a mark that a narrower one had pushed in.
    EXPECT_EQ(Slider.MarkOutPosition(), 1);  // lowered with the maximum
    EXPECT_EQ(Slider.MarkInPosition(), 0);   // and mark-in kept below it
    Slider.SetMarkOutPosition(100);
    Slider.SetMarkInPosition(20);
    Slider.SetMarkInPosition(100);
    EXPECT_EQ(Slider.MarkInPosition(), 99);
    Slider.SetMarkInPosition(10);
    Slider.SetMarkOutPosition(5);
    EXPECT_EQ(Slider.MarkOutPosition(), 11);
    Slider.SetMarkInPosition(-7);
    EXPECT_EQ(Slider.MarkInPosition(), 0);
    Slider.SetMarkOutPosition(130);
    EXPECT_EQ(Slider.MarkOutPosition(), 100);
    // The counted mark-in writes end at 20, 99, 10 and 0, the mark-out writes at 100, 11 and 100.
    // Marks pushed by a range change add nothing.
    EXPECT_EQ(MarkIns, 4);
    EXPECT_EQ(MarkOuts, 3);
    Slider.SetMarkOutPosition(100);  // unchanged: no event
    EXPECT_EQ(MarkOuts, 3);
}

TEST_F(TSliderFixture, MinAndMaxMoveTheThumbButNotThePosition)
{
    Slider.SetPosition(50);
    Slider.SetMaxPos(200);
    EXPECT_EQ(Slider.Position(), 50);
    EXPECT_EQ(Slider.SliderPos(), 25);
    Slider.SetMinPos(60);
    EXPECT_EQ(Slider.Position(), 50);  // not clamped
    // Position 50 lies below the new minimum of 60, so its pixel would be negative and is held at
    // 0.
    EXPECT_EQ(Slider.SliderPos(), 0);  // and the thumb not below the track
    EXPECT_EQ(Moves, 1);
}

TEST_F(TSliderFixture, DragBeyondTheEndsStopsThereAndEndsOnce)
{
    Press(&Slider, 56);
    EXPECT_EQ(Moves, 1);
    Move(&Slider, 56);  // same place: no event
    Move(&Slider, -40);
    EXPECT_EQ(Slider.Position(), 0);
    Move(&Slider, -80);  // already at the end
    Move(&Slider, 400);
    EXPECT_EQ(Slider.Position(), 100);
    Move(&Slider, 500);
    EXPECT_EQ(Moves, 3);
    EXPECT_EQ(Ends, 0);
    EXPECT_TRUE(Slider.Dragging());
    Release(&Slider, 500);
    EXPECT_EQ(Ends, 1);
    EXPECT_FALSE(Slider.Dragging());
    Move(&Slider, 20);  // no longer dragging
    EXPECT_EQ(Slider.Position(), 100);
}

TEST_F(TSliderFixture, RightButtonDragsWithTheLastKindAndAlwaysEnds)
{
    // Before any left press there is nothing to drag.
    Press(&Slider, 30, Qt::RightButton);
    Move(&Slider, 70, Qt::RightButton);
    EXPECT_EQ(Slider.Position(), 0);
    // The end event belongs to the release itself, so it comes even though nothing was dragged.
    Release(&Slider, 70, Qt::RightButton);
    EXPECT_EQ(Ends, 1);

    Press(&Slider, 16);
    Release(&Slider, 16);
    EXPECT_EQ(Slider.Position(), 10);
    Press(&Slider, 40, Qt::RightButton);  // a right press itself does not jump
    EXPECT_EQ(Slider.Position(), 10);
    // The thumb goes to the pointer, 76 - 6 = 70, and not by the distance moved since the right
    // press at 40.
    Move(&Slider, 76, Qt::RightButton);
    EXPECT_EQ(Slider.Position(), 70);
    Release(&Slider, 76, Qt::RightButton);
    EXPECT_EQ(Ends, 3);
}

TEST_F(TSliderFixture, HandlerErrorsDoNotBreakTheDrag)
{
    Press(&Slider, 26);
    // The error must not leave the mouse handling, and the new position has to be stored in spite
    // of it.
    Slider.OnMoveSlider = [](QObject*) { throw std::runtime_error("seek failed"); };
    Move(&Slider, 66);
    EXPECT_EQ(Slider.Position(), 60);
    Move(&Slider, 76);  // the re-entry guard was released after the error
    EXPECT_EQ(Slider.Position(), 70);
    Release(&Slider, 76);
}

TEST_F(TSliderFixture, MarkHandlesAreTakenAndDraggedWhenShown)
{
    Slider.SetShowMarkArea(true);
    Slider.SetPosition(50);
    Press(&Slider, 104);  // mark-out handle at 100 + margin
    // Taking a handle already moves its mark to the pointer: 104 - 6 = 98, though the handle stood
    // at 100.
    EXPECT_EQ(Slider.MarkOutPosition(), 98);
    Move(&Slider, 86);
    EXPECT_EQ(Slider.MarkOutPosition(), 80);
    Release(&Slider, 86);
    Press(&Slider, 8);  // mark-in handle at 0 + margin
    EXPECT_EQ(Slider.MarkInPosition(), 2);
    Move(&Slider, 96);  // cannot pass mark-out
    EXPECT_EQ(Slider.MarkInPosition(), 79);
    Release(&Slider, 96);
    EXPECT_EQ(Slider.Position(), 50);
    EXPECT_EQ(Moves, 1);
    // Dragging a mark raises the same end event as dragging the thumb.
    EXPECT_EQ(Ends, 2);

    Slider.SetShowMarkArea(false);  // hidden marks: the same press takes the thumb
    Press(&Slider, 8);
    Release(&Slider, 8);
    EXPECT_EQ(Slider.Position(), 2);
}

TEST(TMarkInOutSliderPaint, GrooveAndThumbFromTheirPixelRows)
{
    TMarkInOutSlider Slider;
    Slider.resize(112, 11);
    Slider.SetMarkAreaColor(QColor(0, 255, 0));
    Slider.SetPosition(50);
    QImage Image(Slider.size(), QImage::Format_RGB32);
    Slider.render(&Image);

    const QRgb White = qRgb(255, 255, 255), Silver = qRgb(192, 192, 192),
               Grey = qRgb(128, 128, 128), Black = qRgb(0, 0, 0);
    const QRgb Back = QColor(25, 184, 211).rgb();
    // Thumb: left edge at 50 + 6 - 2 = 54, top at 0.
    const char* const Rows[] = {"WWWWK", "WSSGK", "WSSGK", "WSSGK", "WSSGK", "WSSGK",
                                "WSSGK", "WSSGK", "WSSGK", "WGGGK", "KKKKK"};
    // The thumb is 5 pixels wide and fills the full height of 11; the letters stand for white,
    // silver, grey and black.
    for (int Y = 0; Y < 11; ++Y) {
        for (int X = 0; X < 5; ++X) {
            const char C = Rows[Y][X];
            const QRgb Want = C == 'W' ? White : C == 'S' ? Silver : C == 'G' ? Grey : Black;
            EXPECT_EQ(Image.pixel(54 + X, Y), Want) << X << "," << Y;
        }
    }
    EXPECT_EQ(Image.pixel(53, 5), Image.pixel(30, 5));  // left of the thumb is groove
    EXPECT_EQ(Image.pixel(2, 5), Back);       // outside the track
    EXPECT_EQ(Image.pixel(30, 0), Back);      // above the groove
    // The groove takes rows 3 to 5. Its edges are the background shifted by 48 in each channel and
    // held within 0 to 255: 25, 184, 211 gives 0, 136, 163 above and 73, 232, 255 below.
    EXPECT_EQ(Image.pixel(30, 3), QColor(0, 136, 163).rgb());  // dark top edge
    EXPECT_EQ(Image.pixel(30, 4), qRgb(0, 255, 0));            // fill
    EXPECT_EQ(Image.pixel(30, 5), QColor(73, 232, 255).rgb()); // light bottom edge
    EXPECT_EQ(Image.pixel(30, 6), Back);

    Slider.SetShowMarkArea(true);
    Slider.SetMarkInPosition(20);
    Slider.SetMarkOutPosition(80);
    Slider.render(&Image);
    // The marked range runs from x 26 to 86, the marks plus the margin of 6, and reaches above the
    // groove, where row 1 was plain background before.
    EXPECT_EQ(Image.pixel(40, 1), qRgb(0, 255, 0));  // inside the marked range
    EXPECT_EQ(Image.pixel(20, 1), Back);             // before mark-in
    EXPECT_EQ(Image.pixel(26, 5), QColor(0, 47, 111).rgb());  // the mark-in handle
}

// The client size a window takes for a film's picture: the picture's own size above the
// control panel, smaller within the room of the work area, larger up to the window's
// minimum, its shape kept wherever both allow.
#include "shell/PlayerWindow.h"

#include <gtest/gtest.h>

namespace {

TEST(FilmWindowClientSize, KeepsThePicturesShapeWithinTheRoomAndTheMinimum) {
    const QSize Room(1270, 990), Minimum(434, 300);
    const struct {
        const char* Film;
        QSize Display, Client;
    } Rows[] = {
        {"PAL 4:3 at its own size", {768, 576}, {768, 576 + 89}},
        {"720p made smaller to the room's width", {1280, 720}, {1270, 714 + 89}},
        {"1080p made smaller", {1920, 1080}, {1270, 714 + 89}},
        {"portrait film held to the room's height", {1080, 1920}, {507, 901 + 89}},
        {"small film grown to the minimum width", {320, 240}, {434, 326 + 89}},
        {"wide small film grown to the minimum height", {400, 100}, {844, 211 + 89}},
        {"no picture", {0, 0}, {}},
    };
    for (const auto& R : Rows)
        EXPECT_EQ(FilmWindowClientSize(R.Display, 89, Room, Minimum), R.Client) << R.Film;
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Where a window restored from the settings goes.
#include "ScreenPlace.h"

#include <gtest/gtest.h>

namespace korlin {
namespace {

// Each row gives a saved frame, the work areas of the screens present and the top-left corner
// placeOnScreen must return for it; with an empty list of areas the frame keeps its place.
TEST(ScreenPlace, AWindowOutOfReachMovesOntoTheWorkArea)
{
    // Frames are fitted into work areas, not screen sizes: the 740-pixel height puts a
    // 300-pixel-high frame from y 900 at 740 - 300 = 440.
    const QRect laptop(0, 0, 1366, 740);       // 1366 x 768 with a 28-pixel panel
    // Starts at x 1366, where the laptop area ends, so a 500-wide frame at 1300 lies across both
    // areas and stays put.
    const QRect right(1366, 0, 1920, 1080);    // a second screen to its right
    const struct {
        const char* what;
        QRect frame;
        QList<QRect> areas;
        QPoint at;
    } rows[] = {
        {"inside", {100, 50, 1016, 1015}, {laptop}, {100, 50}},
        {"taller than the screen, title bar in reach", {0, 0, 1016, 1015}, {laptop}, {0, 0}},
        {"title bar above the screen", {-1, -20, 502, 1033}, {laptop}, {0, 0}},
        {"below the screen", {200, 900, 1016, 1015}, {laptop}, {200, 0}},
        {"below, fits", {200, 900, 400, 300}, {laptop}, {200, 440}},
        {"far right of a smaller screen", {1800, 100, 1016, 300}, {laptop}, {350, 100}},
        {"grip of less than 100 px", {1300, 100, 500, 300}, {laptop}, {866, 100}},
        {"left of the screen, 66 px showing", {-950, 100, 1016, 300}, {laptop}, {0, 100}},
        {"left of the screen, 116 px showing", {-900, 100, 1016, 300}, {laptop}, {-900, 100}},
        {"on the second screen", {2000, 100, 1016, 1015}, {laptop, right}, {2000, 100}},
        {"second screen gone", {2000, 100, 1016, 300}, {laptop}, {350, 100}},
        {"between two screens", {1300, 100, 500, 300}, {laptop, right}, {1300, 100}},
        {"no screens known", {-5000, -5000, 100, 100}, {}, {-5000, -5000}},
    };
    // The row's text goes into the failure message, so a broken case is named.
    for (const auto& r : rows)
        EXPECT_EQ(placeOnScreen(r.frame, r.areas), r.at) << r.what;
}

} // namespace
} // namespace korlin

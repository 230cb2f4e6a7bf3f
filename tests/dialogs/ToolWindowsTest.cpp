// The arithmetic behind the tool windows: a stored position pulled onto the
// screen, the magnified square kept on the picture and the pixels under it,
// the histogram's curve rows and grid.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>

#include "dialogs/HistogramWindow.h"
#include "dialogs/MagnifyWindow.h"
#include "dialogs/ToolWindows.h"

using namespace lumora;

namespace {

TEST(ToolWindowPlacement, StoredPositionIsPulledOntoTheScreen) {
    struct Case {
        const char* what;
        LONG x, y, w, h;
        LONG ex, ey;
    } cases[] = {
        {"on the screen", 100, 50, 200, 150, 100, 50},
        {"negative", -30, -5, 200, 150, 0, 0},
        {"past the right and bottom", 700, 500, 200, 150, 600, 450},
        {"far off every screen", 5000000, -7000000, 200, 150, 600, 0},
        {"at the top of the range", LONG_MAX, LONG_MAX, 200, 150, 600, 450},
        {"at the bottom of the range", LONG_MIN, LONG_MIN, 200, 150, 0, 0},
        // Left and top first: a window wider than the screen ends at a
        // negative x with its right edge on the screen's.
        {"wider than the screen", 10, 10, 1000, 150, -200, 10},
    };
    for (const Case& c : cases) {
        const POINT p = KeepOnScreen(c.x, c.y, c.w, c.h, 800, 600);
        EXPECT_EQ(p.x, c.ex) << c.what;
        EXPECT_EQ(p.y, c.ey) << c.what;
    }
}

TEST(ToolWindowPlacement, OnlyColorPickerHistogramAndMagnifyAreKeptOnScreen) {
    EXPECT_TRUE(ToolWindow(kColorPickerTool).keptOnScreen);
    EXPECT_TRUE(ToolWindow(kHistogramTool).keptOnScreen);
    EXPECT_TRUE(ToolWindow(kMagnifyTool).keptOnScreen);
    EXPECT_FALSE(ToolWindow(kBrowserTool).keptOnScreen);
    EXPECT_FALSE(ToolWindow(kEditTools).keptOnScreen);
}

TEST(MagnifierSquare, StopsAtThePictureEdges) {
    const RECT display = {10, 20, 410, 320};
    struct Case {
        const char* what;
        POINT p;
        int s;
        RECT expected;
    } cases[] = {
        {"inside", {200, 150}, 64, {168, 118, 232, 182}},
        {"top-left corner", {12, 21}, 64, {10, 20, 74, 84}},
        {"bottom-right corner", {409, 319}, 64, {346, 256, 410, 320}},
        {"beyond the right edge", {600, 150}, 4, {406, 148, 410, 152}},
        {"4 x 4 inside", {100, 100}, 4, {98, 98, 102, 102}},
        {"256 at the left edge", {20, 150}, 256, {10, 22, 266, 278}},
    };
    for (const Case& c : cases) {
        const RECT q = MagnifierSquare(c.p, c.s, display);
        EXPECT_EQ(q.left, c.expected.left) << c.what;
        EXPECT_EQ(q.top, c.expected.top) << c.what;
        EXPECT_EQ(q.right, c.expected.right) << c.what;
        EXPECT_EQ(q.bottom, c.expected.bottom) << c.what;
    }
}

TEST(MagnifierCutOut, CoversAtLeastOnePixelOfAnEnlargedPicture) {
    struct Case {
        const char* what;
        RECT square;
        LONG cw, ch, w, h;
        bool keepAspect;
        RECT expected;
    } cases[] = {
        {"reduced picture", {100, 100, 164, 164}, 400, 300, 800, 600, false, {200, 200, 328, 328}},
        // 4.27 and 4.66 client pixels to a picture pixel: the square lies
        // within pixel (22, 21) at its top, spanning into 23 at its right.
        {"enlarged, across a column edge", {98, 98, 102, 102}, 512, 373, 120, 80, false, {22, 21, 23, 22}},
        {"enlarged, within one pixel", {111, 103, 115, 107}, 512, 373, 120, 80, false, {26, 22, 27, 23}},
        {"enlarged, at the far corner", {508, 369, 512, 373}, 512, 373, 120, 80, false, {119, 79, 120, 80}},
        {"enlarged 100 times", {990, 990, 994, 994}, 1000, 1000, 10, 10, false, {9, 9, 10, 10}},
        // Bars of 150 pixels left and right: the picture three times its size.
        {"fitted, at the left edge", {150, 150, 152, 152}, 600, 300, 100, 100, true, {0, 50, 1, 51}},
        {"fitted, inside", {300, 148, 304, 152}, 600, 300, 100, 100, true, {50, 49, 51, 50}},
        {"fitted, at the right edge", {450, 150, 452, 152}, 600, 300, 100, 100, true, {99, 50, 100, 51}},
    };
    for (const Case& c : cases) {
        const RECT r = MagnifierCutOut(c.square, c.cw, c.ch, c.w, c.h, c.keepAspect);
        EXPECT_EQ(r.left, c.expected.left) << c.what;
        EXPECT_EQ(r.top, c.expected.top) << c.what;
        EXPECT_EQ(r.right, c.expected.right) << c.what;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.what;
    }
}

TEST(HistogramCurves, LargestCountReachesFiftyPixelsBelowTheTop) {
    // b = 150, t = 0: the base line is at 140 and the peak at 40 (the
    // single-precision logarithm may land a hair above and truncate to 39).
    EXPECT_EQ(HistogramCurveY(1200, 1200, 150, 0, false), 40);
    EXPECT_NEAR(HistogramCurveY(1200, 1200, 150, 0, true), 40, 1);
    for (bool logarithmic : {false, true}) EXPECT_EQ(HistogramCurveY(0, 1200, 150, 0, logarithmic), 140);
    EXPECT_EQ(HistogramCurveY(400, 1200, 150, 0, false), 106);  // 140 - 400 * (100 / 1200)
    EXPECT_EQ(HistogramCurveY(400, 1200, 150, 0, true), 55);    // 140 - log10(401) * 100 / log10(1201)
}

TEST(HistogramCurves, GridRowsStepATenthOfTheHeightBelowTheHeader) {
    const std::vector<int> rows = HistogramGridRows(150);  // grid lines every 11 pixels
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front(), 141);
    EXPECT_EQ(rows.back(), 141 - 9 * 11);
    EXPECT_TRUE(HistogramGridRows(40).empty());
    // Never a zero step, however small the window.
    EXPECT_EQ(HistogramGridRows(45).size(), 5u);
}

}  // namespace

// Neighbourhood filters: the window-offset rule and kernel orientation, the
// background rule at the borders, the selection rule, palette results,
// Median's pick, Contour's peculiar maximum, the random effects and the
// refusals.
#include <cstdlib>
#include <functional>
#include <set>

#include "support/ToneFilterTestSupport.h"
#include "image/core/GrayLevel.h"
#include "image/ops/filters/FilterFormulas.h"
#include "image/ops/filters/FiltersReference.h"

namespace {

using namespace tonetest;

// Nine ones. With divisor 9 the result is the truncated mean of the 3x3 window, so a flat picture
// keeps its level.
const LONG kBlur[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
// The weights sum to zero, so a flat window gives 0. With divisor -1 and offset 255, that 0
// becomes white.
const LONG kEdge[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
// Index 2 (dx +1, dy -1, right and one row below) weighs -1 and index 6 (dx -1, dy +1, left and
// one row above) weighs +1. The weights cancel on flat areas, leaving only the offset.
const LONG kEmboss[9] = {0, 0, -1, 0, 0, 0, 1, 0, 0};

// A 24-bit picture whose every pixel has its own colour: red = x, green = y,
// blue = a mix, so a colour tells where it came from.
void MakeCoordinatePicture(Image& img, DWORD w, DWORD h) {
    // For widths and heights up to 25, red = x * 10 + 5 and green = y * 10 + 5 do not wrap. The
    // Jitter test relies on this to recover the source coordinates as (red - 5) / 10 and (green -
    // 5) / 10.
    ASSERT_NE(img.Create(w, h, 24), nullptr);
    for (LONG y = 0; y < static_cast<LONG>(h); ++y)
        for (LONG x = 0; x < static_cast<LONG>(w); ++x)
            img.SetPixelColor(x, y,
                              Quad(static_cast<BYTE>(x * 10 + 5), static_cast<BYTE>(y * 10 + 5),
                                   static_cast<BYTE>((x * 7 + y * 3) & 0xFF)));
}

// Sets every pixel through SetPixelColor, so it works for whatever size the image already has.
void FillRgb(Image& img, RGBQUAD c) {
    for (LONG y = 0; y < static_cast<LONG>(img.GetHeight()); ++y)
        for (LONG x = 0; x < static_cast<LONG>(img.GetWidth()); ++x) img.SetPixelColor(x, y, c);
}

// ---------------------------------------------------------------------------
// Windows and kernel orientation

// A one-hot kernel picks one neighbour: weight index (dy + d) * size +
// (dx + d), first row = the row below (y - 1). Inside the picture the
// result is that neighbour exactly.
TEST(FilterWindow, OneHotKernelsPickTheNeighbourAtTheirOffset) {
    // The picture is 9x8, and the sampled pixels are x 3..5 and y 3..4. Offsets reach at most
    // -2..+1 for size 4, so every picked neighbour is inside the picture and the border background
    // never enters.
    Image src;
    MakeCoordinatePicture(src, 9, 8);
    for (LONG size : {3, 2, 5, 4}) {
        // d is the offset of the first column and row. Size 3 gives -1..1, size 2 gives -1..0,
        // size 5 gives -2..2 and size 4 gives -2..1.
        const LONG d = size / 2;
        for (LONG index = 0; index < size * size; ++index) {
            // Example for size 3: index 0 gives dx = -1 and dy = -1, the left neighbour in the row
            // below. Index 8 gives dx = +1 and dy = +1.
            const LONG dx = index % size - d;
            const LONG dy = index / size - d;
            SCOPED_TRACE("size " + std::to_string(size) + " dx " + std::to_string(dx) + " dy " + std::to_string(dy));
            std::vector<LONG> kernel(static_cast<size_t>(size * size), 0);
            kernel[static_cast<size_t>(index)] = 1;
            Image img(src);
            // Divisor 1 and offset 0 make the sum the one weighted sample, copied unchanged.
            ASSERT_TRUE(img.Filter(kernel.data(), size, 1, 0));
            for (LONG y = 3; y < 5; ++y)
                for (LONG x = 3; x < 6; ++x)
                    ASSERT_TRUE(SameRgb(src.GetPixelColor(x + dx, y + dy), img.GetPixelColor(x, y))) << x << "," << y;
        }
    }
}

// Offsets -(k / 2) .. k - k / 2 - 1: size 2 is the pixel, its left
// neighbour, the row below and their diagonal.
TEST(FilterWindow, ErodeAndDilateOfTwoOnASingleWhitePixel) {
    // Pixel (0, 0) is black, so the border background is black as well and cannot spread white.
    Image img(6, 6, 24);
    img.Clear(0);
    img.SetPixelColor(2, 2, Quad(255, 255, 255));
    Image dilated(img);
    ASSERT_TRUE(dilated.Dilate(2));
    std::set<std::pair<LONG, LONG>> white;
    for (LONG y = 0; y < 6; ++y)
        for (LONG x = 0; x < 6; ++x)
            if (dilated.GetPixelColor(x, y).rgbRed == 255) white.insert({x, y});
    const std::set<std::pair<LONG, LONG>> want = {{2, 2}, {3, 2}, {2, 3}, {3, 3}};
    EXPECT_EQ(want, white) << "the pixel right of it, the one above and the one above-right";

    // Every window of size 2 holds at least one black sample, because only one pixel is white. The
    // minimum is therefore black everywhere.
    ASSERT_TRUE(img.Erode(2));
    for (LONG y = 0; y < 6; ++y)
        for (LONG x = 0; x < 6; ++x) EXPECT_EQ(0, img.GetPixelColor(x, y).rgbRed) << x << "," << y;
}

TEST(FilterWindow, ErodeAndDilateWorkPerChannel) {
    // One row only. Samples in the rows outside read the background, pixel (0, 0). It equals a
    // sample already in the window of pixel 1, so it changes neither its minimum nor its maximum.
    Image img(3, 1, 24);
    img.SetPixelColor(0, 0, Quad(200, 10, 90));
    img.SetPixelColor(1, 0, Quad(20, 250, 90));
    img.SetPixelColor(2, 0, Quad(100, 100, 100));
    Image eroded(img), dilated(img);
    ASSERT_TRUE(eroded.Erode(3));
    ASSERT_TRUE(dilated.Dilate(3));
    // The per-channel minima come from different pixels: red 20 from pixel 1, green 10 from pixel
    // 0, blue 90 from pixels 0 and 1. No single source pixel has this colour.
    EXPECT_TRUE(SameRgb(Quad(20, 10, 90), eroded.GetPixelColor(1, 0))) << Describe(eroded.GetPixelColor(1, 0));
    EXPECT_TRUE(SameRgb(Quad(200, 250, 100), dilated.GetPixelColor(1, 0)));
}

// ---------------------------------------------------------------------------
// The background rule at the borders

TEST(FilterBackground, BlurOfABlackPictureWithAWhiteCornerLightensTheBorder) {
    // Traced with offsets -1..1. Pixel (0, 0) has three samples in column -1 and two more in row
    // -1, so 5 outside plus itself = 6 white, 255 * 6 / 9 = 170. Pixel (9, 9) has column 10 and
    // row 10 outside, 3 + 3 - 1 = 5, giving 141.
    Image img(10, 10, 24);
    img.Clear(0);
    img.SetPixelColor(0, 0, Quad(255, 255, 255));
    ASSERT_TRUE(img.Filter(kBlur, 3, 9, 0));
    // Samples outside read as pixel (0, 0): white.
    EXPECT_EQ(255 * 6 / 9, img.GetPixelColor(0, 0).rgbRed) << "five outside and itself";
    EXPECT_EQ(255 * 3 / 9, img.GetPixelColor(5, 0).rgbRed) << "the row below is outside";
    EXPECT_EQ(255 * 3 / 9, img.GetPixelColor(0, 5).rgbRed) << "the column left is outside";
    EXPECT_EQ(255 * 3 / 9, img.GetPixelColor(9, 5).rgbRed);
    EXPECT_EQ(255 * 5 / 9, img.GetPixelColor(9, 9).rgbRed);
    EXPECT_EQ(0, img.GetPixelColor(5, 5).rgbRed);
    // Only sample (0, 0) is white in the window of (1, 1): 255 / 9 = 28.
    EXPECT_EQ(255 / 9, img.GetPixelColor(1, 1).rgbRed) << "the corner pixel itself";
}

TEST(FilterBackground, TransparentIndexGivesTheBackgroundOfPaletteImages) {
    // Palette: 0 black, 1 white, 2 gray; transparent index 1 -> outside is
    // white, although pixel (0, 0) is black.
    Image img(5, 5, 8);
    // Entry 2 is 85, exactly 255 * 3 / 9, so a window with three white samples lands on it.
    img.SetPaletteColor(0, Quad(0, 0, 0));
    img.SetPaletteColor(1, Quad(255, 255, 255));
    img.SetPaletteColor(2, Quad(255 / 3, 255 / 3, 255 / 3));
    img.Clear(0);
    img.SetTransIndex(1);
    ASSERT_TRUE(img.Filter(kBlur, 3, 9, 0));
    EXPECT_EQ(2, img.GetPixelIndex(2, 0)) << "three white samples of nine: nearest is the gray entry";
    EXPECT_EQ(0, img.GetPixelIndex(2, 2));
    // 24 bits with a transparent colour: that colour.
    Image rgb(4, 4, 24);
    rgb.Clear(0);
    rgb.SetTransIndex(0);
    // With a transparent index set on a 24-bit image, the background is the transparent colour
    // rather than pixel (0, 0). The left column then reads green 90 from outside and Dilate takes
    // it as the maximum.
    rgb.SetTransColor(Quad(0, 90, 0));
    ASSERT_TRUE(rgb.Dilate(3));
    EXPECT_EQ(90, rgb.GetPixelColor(0, 2).rgbGreen);
    EXPECT_EQ(0, rgb.GetPixelColor(1, 2).rgbGreen);
}

// ---------------------------------------------------------------------------
// Kernels of the menu on flat pictures

TEST(FilterKernels, FlatPictures) {
    struct Case {
        const char* name;
        std::function<bool(Image&)> op;
        BYTE want;
    };
    // Traced on flat 77, where the raw blur sum is 9 * 77 = 693. Divisor 0 gives 693 - 600 = 93.
    // 693 / -3 = -231, plus 300 gives 69. Divisor 1 gives 693, clamped to 255, and divisor -1
    // gives -693, clamped to 0.
    const Case cases[] = {
        {"Emboss gives 127", [](Image& i) { return i.Filter(kEmboss, 3, 0, 127); }, 127},
        {"Edge gives white", [](Image& i) { return i.Filter(kEdge, 3, -1, 255); }, 255},
        {"Contour gives white", [](Image& i) { return i.Contour(); }, 255},
        {"Blur keeps the level", [](Image& i) { return i.Filter(kBlur, 3, 9, 0); }, 77},
        {"divisor 0 adds the offset to the raw sum", [](Image& i) { return i.Filter(kBlur, 3, 0, -600); }, 93},
        {"negative divisor", [](Image& i) { return i.Filter(kBlur, 3, -3, 300); }, 69},
        {"clamped at 255", [](Image& i) { return i.Filter(kBlur, 3, 1, 0); }, 255},
        {"clamped at 0", [](Image& i) { return i.Filter(kBlur, 3, -1, 0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img(6, 5, 24);
        // The picture is flat and pixel (0, 0) has the same colour, so the border background
        // equals every pixel. Border and inner pixels must all give the same value.
        FillRgb(img, Quad(77, 77, 77));
        ASSERT_TRUE(c.op(img));
        for (LONG y = 0; y < 5; ++y)
            for (LONG x = 0; x < 6; ++x) ASSERT_EQ(c.want, img.GetPixelColor(x, y).rgbGreen) << x << "," << y;
    }
}

TEST(FilterKernels, EmbossIsLeftAboveMinusRightBelow) {
    Image img(3, 3, 24);
    FillRgb(img, Quad(50, 50, 50));
    img.SetPixelColor(0, 2, Quad(90, 90, 90));  // left, one row above (1, 1)
    img.SetPixelColor(2, 0, Quad(20, 20, 20));  // right, one row below
    // The remaining 50s in the window cancel through the zero weights. The raw sum is 90 - 20 =
    // 70, and adding 127 gives 197.
    ASSERT_TRUE(img.Filter(kEmboss, 3, 0, 127));
    EXPECT_EQ(127 + 90 - 20, img.GetPixelColor(1, 1).rgbRed);
}

TEST(FilterKernels, IntegerDivisionTruncatesTowardZero) {
    // One pixel: sum = 9 * v of the background (itself). -7 / 2 = -3, not -4.
    const LONG kernel[1] = {-7};
    // Size 1 gives d = 0, so the window is the pixel alone. The sum is -7 * 1 = -7, and -7 / 2
    // truncates to -3, plus 10 gives 7. Flooring would give 6.
    Image img(1, 1, 24);
    img.SetPixelColor(0, 0, Quad(1, 1, 1));
    ASSERT_TRUE(img.Filter(kernel, 1, 2, 10));
    EXPECT_EQ(7, img.GetPixelColor(0, 0).rgbRed);
}

// ---------------------------------------------------------------------------
// Selection

TEST(FilterSelection, OnlySelectedPixelsChangeButUnselectedNeighboursAreRead) {
    // Covers every neighbourhood operation, including the two random ones. The same check applies
    // to all of them: pixels outside the mask keep their colour exactly.
    const std::vector<std::pair<const char*, std::function<bool(Image&)>>> ops = {
        {"Blur", [](Image& i) { return i.Filter(kBlur, 3, 9, 0); }},
        {"Erode", [](Image& i) { return i.Erode(2); }},
        {"Dilate", [](Image& i) { return i.Dilate(2); }},
        {"Median", [](Image& i) { return i.Median(3); }},
        {"Contour", [](Image& i) { return i.Contour(); }},
        {"Jitter", [](Image& i) { return i.Jitter(2); }},
        {"Noise", [](Image& i) { return i.Noise(100); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.first);
        Image img(8, 8, 24);
        FillRgb(img, Quad(0, 0, 0));
        for (LONG y = 0; y < 8; ++y) img.SetPixelColor(5, y, Quad(250, 250, 250));  // outside the selection
        ASSERT_TRUE(img.SelectionAddRect(Rect(1, 6, 5, 1)));                        // columns 1..4, rows 1..5
        const Image before(img);
        // Jitter and Noise draw from std::rand, so seeding makes each run repeat.
        std::srand(3);
        ASSERT_TRUE(op.second(img));
        EXPECT_TRUE(img.SelectionIsValid()) << "the operation keeps the mask";
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 8; ++x)
                EXPECT_TRUE(img.SelectionIsInside(x, y) || SameRgb(before.GetPixelColor(x, y), img.GetPixelColor(x, y)))
                    << x << "," << y;
    }
    // The white column outside the selection reaches into it.
    Image img(8, 8, 24);
    FillRgb(img, Quad(0, 0, 0));
    for (LONG y = 0; y < 8; ++y) img.SetPixelColor(5, y, Quad(250, 250, 250));
    ASSERT_TRUE(img.SelectionAddRect(Rect(1, 6, 5, 1)));
    // Pixel (4, 3) is selected and its window reaches the unselected white column 5, so it becomes
    // 250. That column is read as a real neighbour, not replaced by the background. Pixel (3, 3)
    // is two columns away and stays black.
    ASSERT_TRUE(img.Dilate(3));
    EXPECT_EQ(250, img.GetPixelColor(4, 3).rgbRed);
    EXPECT_EQ(0, img.GetPixelColor(3, 3).rgbRed);
}

// ---------------------------------------------------------------------------
// Palette images store the nearest palette entry (HSL).

TEST(FilterPalette, ResultsAreNearestEntries) {
    // An 8-bit picture with a random palette. The expected index is recomputed from the colours
    // before filtering.
    PictureRecipe recipe = {12, 9, 8, SelectionKind::kNone, false, false, PaletteKind::kRandom, 77};
    Image img;
    MakePicture(img, recipe);
    const Image before(img);
    ASSERT_TRUE(img.Filter(kBlur, 3, 9, 0));
    Image probe(before);
    for (LONG y = 0; y < 9; ++y) {
        for (LONG x = 0; x < 12; ++x) {
            int r = 0, g = 0, b = 0;
            // This assumes GetPixelColor of an outside coordinate returns the same background the
            // filter samples, so border pixels are checked too.
            for (LONG dy = -1; dy <= 1; ++dy)
                for (LONG dx = -1; dx <= 1; ++dx) {
                    const RGBQUAD c = before.GetPixelColor(x + dx, y + dy);
                    r += c.rgbRed;
                    g += c.rgbGreen;
                    b += c.rgbBlue;
                }
            // Truncating division by 9 mirrors the blur's divisor, channel by channel.
            const RGBQUAD mean = Quad(static_cast<BYTE>(r / 9), static_cast<BYTE>(g / 9), static_cast<BYTE>(b / 9));
            // The expected index comes from an unfiltered copy, so the search runs against the
            // same palette the filter used.
            ASSERT_EQ(probe.GetNearestIndex(mean, Image::kSpaceHSL), img.GetPixelIndex(x, y)) << x << "," << y;
        }
    }
}

// ---------------------------------------------------------------------------
// Median

TEST(FilterMedian, PicksOneWholeColourOfTheWindow) {
    // A 24-bit random picture. Each result is checked against its own 3x3 window in the copy.
    PictureRecipe recipe = {11, 7, 24, SelectionKind::kNone, false, false, PaletteKind::kRandom, 31};
    Image img;
    MakePicture(img, recipe);
    const Image before(img);
    ASSERT_TRUE(img.Median(3));
    for (LONG y = 0; y < 7; ++y) {
        for (LONG x = 0; x < 11; ++x) {
            const RGBQUAD got = img.GetPixelColor(x, y);
            std::vector<int> below, above;
            bool found = false;
            for (LONG dy = -1; dy <= 1; ++dy)
                for (LONG dx = -1; dx <= 1; ++dx) {
                    const RGBQUAD c = before.GetPixelColor(x + dx, y + dy);
                    // The result must equal one of the nine window colours in all three channels.
                    // The median picks a whole sample, not a per-channel value.
                    found = found || SameRgb(c, got);
                }
            ASSERT_TRUE(found) << "never a mix: " << x << "," << y;
            // At most four samples darker and at most four brighter.
            int darker = 0, brighter = 0;
            // Ranking is by GrayLevel. The fifth of nine samples has at most four strictly darker
            // and at most four strictly brighter neighbours.
            const int g = GrayLevel(got);
            for (LONG dy = -1; dy <= 1; ++dy)
                for (LONG dx = -1; dx <= 1; ++dx) {
                    const int s = GrayLevel(before.GetPixelColor(x + dx, y + dy));
                    darker += s < g;
                    brighter += s > g;
                }
            EXPECT_LE(darker, 4);
            EXPECT_LE(brighter, 4);
        }
    }
}

TEST(FilterMedian, EqualGrayLevelsArePickedByPosition) {
    // Three colours of one gray level in a 3x1 picture. The window of pixel
    // 1 holds, row by row from below: three background samples (pixel (0, 0)),
    // the row itself, three background samples. All levels are equal, so the
    // fifth of nine by position is the centre.
    const RGBQUAD a = Quad(100, 100, 100);
    // Starting below level 100, red is raised one step at a time until the level matches. The
    // ASSERT catches a jump past it.
    RGBQUAD same = Quad(0, 90, 96);
    while (GrayLevel(same) < GrayLevel(a)) same.rgbRed++;
    ASSERT_EQ(GrayLevel(a), GrayLevel(same));
    Image img(3, 1, 24);
    img.SetPixelColor(0, 0, a);
    img.SetPixelColor(1, 0, same);
    img.SetPixelColor(2, 0, a);
    ASSERT_TRUE(img.Median(3));
    EXPECT_TRUE(SameRgb(same, img.GetPixelColor(1, 0)));
    // Pixel 0's window is also all level 100, with background a. Its fifth sample by position is
    // the centre, a.
    EXPECT_TRUE(SameRgb(a, img.GetPixelColor(0, 0)));
}

// ---------------------------------------------------------------------------
// Contour

TEST(FilterContour, LaterNeighboursCompareWithTheTakenValue) {
    // Centre 100. Order: dx outer, dy inner, so (-1, -1) comes first and
    // (1, 1) last.
    struct Case {
        // The neighbour's red is varied. Its blue of 100 equals the centre's blue and its green of
        // 0 is darker, so neither channel takes a neighbour.
        BYTE first;  // at (x - 1, y - 1)
        BYTE last;   // at (x + 1, y + 1)
        BYTE want;
    };
    // Traced rule: a neighbour v replaces the taken value t (starting at 0) when v - 100 > t, and
    // the result is 255 - t. For 110 then 250: 10 > 0 takes 110, then 150 > 110 takes 250, giving
    // 5. For 90 then 101: -10 is skipped, then 1 > 0 takes 101, giving 154.
    const Case cases[] = {
        {110, 200, 255 - 110},                        // 200 - 100 = 100 is not above 110
        {110, 250, 255 - 250},                        // 150 > 110
        {200, 110, 255 - 200}, {90, 101, 255 - 101},  // darker neighbours count for nothing
        {100, 100, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.last));
        Image img(3, 3, 24);
        FillRgb(img, Quad(100, 100, 100));
        img.SetPixelColor(0, 0, Quad(c.first, 0, 100));
        img.SetPixelColor(2, 2, Quad(c.last, 0, 100));
        ASSERT_TRUE(img.Contour());
        EXPECT_EQ(c.want, img.GetPixelColor(1, 1).rgbRed);
        // Blue neighbours equal the centre, so nothing is taken and the result is 255.
        EXPECT_EQ(255, img.GetPixelColor(1, 1).rgbBlue);
    }
}

// ---------------------------------------------------------------------------
// Jitter and Noise

TEST(FilterRandom, JitterMovesAtMostRadiusAndKeepsPixelsWhoseSampleIsOutside) {
    for (unsigned seed : {1u, 2u, 3u, 99u}) {
        SCOPED_TRACE(seed);
        Image src;
        MakeCoordinatePicture(src, 9, 7);
        // The alpha x * 16 + y is distinct for every pixel of the 9x7 picture, so the alpha
        // identifies the source pixel on its own.
        ASSERT_TRUE(src.AlphaCreate());
        for (LONG y = 0; y < 7; ++y)
            for (LONG x = 0; x < 9; ++x) src.AlphaSet(x, y, static_cast<BYTE>(x * 16 + y));
        Image img(src);
        std::srand(seed);
        ASSERT_TRUE(img.Jitter(2));
        int moved = 0;
        for (LONG y = 0; y < 7; ++y) {
            for (LONG x = 0; x < 9; ++x) {
                const RGBQUAD c = img.GetPixelColor(x, y);
                // Decodes the source coordinates from the coordinate colours (see
                // MakeCoordinatePicture).
                const LONG sx = (c.rgbRed - 5) / 10;
                const LONG sy = (c.rgbGreen - 5) / 10;
                EXPECT_LE(std::abs(sx - x), 2);
                EXPECT_LE(std::abs(sy - y), 2);
                EXPECT_EQ(src.AlphaGet(sx, sy), img.AlphaGet(x, y)) << "alpha travels with the pixel";
                moved += (sx != x || sy != y);
            }
        }
        // More than 20 of the 63 pixels must have moved, for each of the four seeds.
        EXPECT_GT(moved, 20);
    }
    // A 1x1 picture: every sample but (0, 0) is outside.
    Image one(1, 1, 24);
    one.SetPixelColor(0, 0, Quad(1, 2, 3));
    // A radius 5 on a 1x1 picture: any drawn offset other than (0, 0) points outside, and the
    // pixel keeps its colour.
    ASSERT_TRUE(one.Jitter(5));
    EXPECT_TRUE(SameRgb(Quad(1, 2, 3), one.GetPixelColor(0, 0)));
}

TEST(FilterRandom, JitterOfPaletteImagesCopiesIndices) {
    // Two entries of the same colour: a nearest-colour search would fold
    // them; Jitter copies the index itself.
    Image img(8, 8, 8);
    // All other entries are left as they are. Only indices 3 and 4 are written, as a checkerboard.
    img.SetPaletteColor(3, Quad(9, 9, 9));
    img.SetPaletteColor(4, Quad(9, 9, 9));
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) img.SetPixelIndex(x, y, ((x + y) & 1) ? 4 : 3);
    std::srand(5);
    ASSERT_TRUE(img.Jitter(2));
    int fours = 0;
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) {
            const BYTE i = img.GetPixelIndex(x, y);
            EXPECT_TRUE(i == 3 || i == 4);
            fours += i == 4;
        }
    // Some index 4 must survive. A colour search would have mapped those pixels to a single index.
    EXPECT_GT(fours, 0);
}

TEST(FilterRandom, NoiseOfZeroLeavesValuesAndNoiseStaysWithinHalfTheLevel) {
    for (DWORD bpp : {24u, 8u}) {
        SCOPED_TRACE(bpp);
        PictureRecipe recipe = {13, 6, bpp, SelectionKind::kNone, true, false, PaletteKind::kRandom, 8};
        Image img;
        MakePicture(img, recipe);
        if (bpp == 8) {
            // Distinct colours, so each pixel's own entry is its nearest.
            for (int i = 0; i < 255; ++i)
                img.SetPaletteColor(static_cast<BYTE>(i), Image::HSLtoRGB(Quad(static_cast<BYTE>(i), 255, 128)));
            img.SetPaletteColor(255, Quad(255, 255, 255));
            // Each entry must be its own nearest HSL match. An unchanged colour then maps back to
            // the same index, so Noise(0) can leave 8-bit pixels exactly as they were.
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(i, img.GetNearestIndex(img.GetPaletteColor(static_cast<BYTE>(i)), Image::kSpaceHSL))
                    << "palette for the test";
        }
        const Image before(img);
        std::srand(11);
        ASSERT_TRUE(img.Noise(0));
        for (LONG y = 0; y < 6; ++y)
            for (LONG x = 0; x < 13; ++x) ASSERT_TRUE(SameRgb(before.GetPixelColor(x, y), img.GetPixelColor(x, y)));
    }
    Image img(20, 20, 24);
    FillRgb(img, Quad(128, 128, 128));
    std::srand(12);
    // The expected spread is half the level: 40 allows at most 20 either way from 128.
    ASSERT_TRUE(img.Noise(40));
    int changed = 0;
    for (LONG y = 0; y < 20; ++y)
        for (LONG x = 0; x < 20; ++x) {
            const RGBQUAD c = img.GetPixelColor(x, y);
            for (int v : {c.rgbRed, c.rgbGreen, c.rgbBlue}) {
                EXPECT_LE(std::abs(v - 128), 20);
                changed += v != 128;
            }
        }
    // The 20 x 20 x 3 = 1200 channel values give room for chance zeros, but most must move.
    EXPECT_GT(changed, 600);
}

TEST(FilterRandom, TheSequenceFollowsTheProgramsSeed) {
    Image a(16, 16, 24), b(16, 16, 24), c(16, 16, 24);
    for (Image* img : {&a, &b, &c}) FillRgb(*img, Quad(128, 128, 128));
    // Reseeding with the same value must give the identical image, and a different seed must
    // change the bits.
    std::srand(21);
    ASSERT_TRUE(a.Noise(100));
    std::srand(21);
    ASSERT_TRUE(b.Noise(100));
    std::srand(22);
    ASSERT_TRUE(c.Noise(100));
    ExpectSameImage(a, b);
    // Compares GetEffWidth() * 16 bytes from row 0, the 16 rows taken as one block.
    EXPECT_NE(0, std::memcmp(a.GetBits(0), c.GetBits(0), a.GetEffWidth() * 16));
}

// ---------------------------------------------------------------------------
// Refusals, escape and progress

TEST(FilterRefusals, EmptyImagesBadArgumentsAndEscape) {
    Image empty;
    EXPECT_FALSE(empty.Filter(kBlur, 3, 9, 0));
    EXPECT_FALSE(empty.Erode(2));
    EXPECT_FALSE(empty.Dilate(2));
    EXPECT_FALSE(empty.Median(3));
    EXPECT_FALSE(empty.Contour());
    EXPECT_FALSE(empty.Jitter(2));
    // Even Noise(0), which changes nothing, fails on an image without pixels.
    EXPECT_FALSE(empty.Noise(0));

    PictureRecipe recipe = {9, 9, 24, SelectionKind::kNone, false, false, PaletteKind::kRandom, 4};
    Image img;
    MakePicture(img, recipe);
    const Image before(img);
    // A null kernel and median sizes of 0 or below are refused. The picture must stay untouched
    // byte for byte.
    EXPECT_FALSE(img.Filter(nullptr, 3, 9, 0));
    EXPECT_FALSE(img.Median(0)) << "an empty window has no middle";
    EXPECT_FALSE(img.Median(-3));
    ExpectSameImage(before, img);

    // Sizes below 1 give an empty window: Erode finds nothing below 255.
    Image white(img);
    // The minimum starts at 255 and an empty window never lowers it, so every pixel turns white.
    // Unlike Median, Erode accepts size 0.
    ASSERT_TRUE(white.Erode(0));
    EXPECT_TRUE(SameRgb(Quad(255, 255, 255), white.GetPixelColor(4, 4)));

    // A set escape flag stops the operation before it changes anything.
    img.SetEscape(1);
    EXPECT_FALSE(img.Filter(kBlur, 3, 9, 0));
    EXPECT_FALSE(img.Median(3));
    img.SetEscape(0);
    ExpectSameImage(before, img);

    ASSERT_TRUE(img.Filter(kBlur, 3, 9, 0));
    // The picture is 9 rows high, so the last row is 8 and the progress is 100 * 8 / 9 = 88.
    EXPECT_EQ(100 * 8 / 9, img.GetProgress()) << "100 * row / height at the last row";
}

TEST(FilterSmall, TinyPicturesOfEveryDepth) {
    // 1x1 .. 3x2: every sample but a few is outside; nothing reads beyond the
    // buffers (the sanitizer build checks) and the results are the plain
    // versions'.
    for (DWORD bpp : {1u, 4u, 8u, 24u}) {
        // All sizes from 1x1 to 3x2 at 1, 4, 8 and 24 bits. Each is seeded with w * 10 + h and
        // compared byte for byte with reference::Filter.
        for (DWORD w = 1; w <= 3; ++w) {
            for (DWORD h = 1; h <= 2; ++h) {
                PictureRecipe recipe = {w, h, bpp, SelectionKind::kNone, true, false, PaletteKind::kRandom, w * 10 + h};
                Image img;
                MakePicture(img, recipe);
                Image plain(img);
                ASSERT_TRUE(img.Filter(kBlur, 3, 9, 0));
                ASSERT_TRUE(reference::Filter(plain, kBlur, 3, 9, 0));
                ExpectSameImage(plain, img);
            }
        }
    }
}

}  // namespace

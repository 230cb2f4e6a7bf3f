// The line-pair warp: line bookkeeping, the identity warp, skipped pairs,
// progress, the Warp dialog's lines, and the fast paths against the
// per-pixel reference.
#include "effects/LineWarp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "support/MixTestImages.h"
#include "effects/EffectsReference.h"
#include "image/parallel/Parallel.h"

namespace {

// Fills every byte of a w x h buffer from a Mersenne twister seeded with seed, so a seed always
// rebuilds the same picture. The outside colour {11, 22, 33} is blue 11, green 22, red 33 in
// RGBTRIPLE order, which later tests use to recognise pixels taken from outside the picture.
RgbBuffer RandomBuffer(uint32_t w, uint32_t h, uint32_t seed) {
    RgbBuffer buffer(w, h);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 3; ++i) buffer.GetPixels()[i] = static_cast<BYTE>(rng());
    RGBTRIPLE outside = {11, 22, 33};
    buffer.SetOutsideColor(outside);
    return buffer;
}

bool SameBuffer(const RgbBuffer& a, const RgbBuffer& b) {
    // Sizes are compared first, so the byte comparison only runs over stride times height bytes of
    // two buffers of the same shape, and any fill bytes between rows count too.
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
           std::memcmp(a.GetPixels(), b.GetPixels(), a.GetStride() * a.GetHeight()) == 0;
}

// The four picture edges run clockwise from the top-left corner and use w and h, one past the last
// pixel. They are added in the same order as source and destination lines, so line i of each list
// forms an identical pair.
void AddBorders(LineWarp& warp, LONG w, LONG h) {
    const LONG b[4][4] = {{0, 0, w, 0}, {w, 0, w, h}, {w, h, 0, h}, {0, h, 0, 0}};
    for (const auto& l : b) warp.AddSourceLine(l[0], l[1], l[2], l[3]);
    for (const auto& l : b) warp.AddDestLine(l[0], l[1], l[2], l[3]);
}

TEST(LineWarp, LineBookkeeping) {
    LineWarp warp;
    EXPECT_FLOAT_EQ(warp.GetFalloff(), 0.1f);
    warp.AddSourceLine(0, 0, 3, 4);
    warp.AddSourceLine(1, 1, 1, 1);
    // Lists after these four calls: (0,0,3,4), (7,7,7,9), (1,1,1,1), (5,5,6,5).
    warp.InsertSourceLine(0, 7, 7, 7, 9);   // after the first
    warp.InsertSourceLine(99, 5, 5, 6, 5);  // past the end: appended
    ASSERT_EQ(warp.GetSourceLineCount(), 4u);
    LONG c[4];
    ASSERT_TRUE(warp.GetSourceLine(1, &c[0], &c[1], &c[2], &c[3]));
    EXPECT_EQ(c[0], 7);
    EXPECT_EQ(c[3], 9);
    // Lengths are Euclidean: a 3-4 line gives 5, (7,7)-(7,9) gives 2, and a single point gives 0.
    EXPECT_FLOAT_EQ(warp.GetSourceLength(0), 5.0f);
    EXPECT_FLOAT_EQ(warp.GetSourceLength(1), 2.0f);
    EXPECT_FLOAT_EQ(warp.GetSourceLength(2), 0.0f);
    // After index 1 is removed the list holds three lines, so index 3 no longer exists and
    // (5,5,6,5) moves down to index 2.
    EXPECT_TRUE(warp.RemoveSourceLine(1));
    EXPECT_FALSE(warp.RemoveSourceLine(3));
    EXPECT_FALSE(warp.GetSourceLine(3, &c[0], &c[1], &c[2], &c[3]));
    ASSERT_TRUE(warp.GetSourceLine(2, &c[0], &c[1], &c[2], &c[3]));
    EXPECT_EQ(c[0], 5);
    EXPECT_EQ(warp.GetDestLineCount(), 0u);
    warp.InsertDestLine(0, 1, 2, 3, 4);  // into an empty list
    EXPECT_EQ(warp.GetDestLineCount(), 1u);
    EXPECT_TRUE(warp.RemoveDestLine(0));
}

TEST(LineWarp, BorderLinesAloneGiveTheSourceBack) {
    // When every line pairs with itself each pixel maps onto itself, so the output must equal the
    // source byte for byte, from a 1 x 1 picture up.
    for (const mixtest::Shape s : {mixtest::Shape{1, 1}, mixtest::Shape{40, 30}, mixtest::Shape{17, 61}}) {
        const RgbBuffer source = RandomBuffer(s.width, s.height, 3);
        LineWarp warp;
        AddBorders(warp, static_cast<LONG>(s.width), static_cast<LONG>(s.height));
        // The destination starts empty and Run gives it the source's size.
        RgbBuffer destination;
        ASSERT_TRUE(warp.Run(destination, source));
        EXPECT_TRUE(SameBuffer(destination, source)) << s.width << "x" << s.height;
    }
}

TEST(LineWarp, NoPairsLeavesTheSizedDestinationAlone) {
    const RgbBuffer source = RandomBuffer(5, 4, 1);
    LineWarp warp;
    warp.AddSourceLine(0, 0, 5, 0);  // no destination line: no pair
    // The 2 x 2 destination is resized to the source's 5 x 4 and, with no pair to warp by, keeps
    // the zeroes of newly sized pixels.
    RgbBuffer destination(2, 2);
    ASSERT_TRUE(warp.Run(destination, source));
    EXPECT_EQ(destination.GetWidth(), 5u);
    EXPECT_EQ(destination.GetHeight(), 4u);
    for (size_t i = 0; i < destination.GetStride() * 4; ++i) ASSERT_EQ(destination.GetPixels()[i], 0);
}

TEST(LineWarp, ZeroLengthPairsAreSkipped) {
    const RgbBuffer source = RandomBuffer(6, 5, 2);
    LineWarp warp;
    // Each pair below has one zero-length line, the source in the first and the destination in the
    // second, so both pairs are skipped.
    warp.AddSourceLine(2, 2, 2, 2);  // E = 0
    warp.AddDestLine(0, 0, 6, 0);
    warp.AddSourceLine(0, 0, 6, 0);
    warp.AddDestLine(3, 3, 3, 3);  // F = 0
    RgbBuffer destination;
    ASSERT_TRUE(warp.Run(destination, source));
    // No weight anywhere: every pixel is the outside colour.
    for (int64_t y = 0; y < 5; ++y)
        for (int64_t x = 0; x < 6; ++x) {
            const RGBTRIPLE p = destination.GetPixel(x, y);
            ASSERT_EQ(p.rgbtBlue, 11);
            ASSERT_EQ(p.rgbtRed, 33);
        }
}

TEST(LineWarp, ProgressFollowsRowsOrColumnsAndCanStop) {
    struct Case {
        uint32_t w, h;
        // The callback fires once per row of the 9 x 4 picture and once per column of the 4 x 9
        // one: 4 calls, reporting 0.25 first and 1.0 last.
        int expectedCalls;
    } cases[] = {{9, 4, 4}, {4, 9, 4}};  // rows of a wide picture, columns of a tall one
    for (const Case& c : cases) {
        const RgbBuffer source = RandomBuffer(c.w, c.h, 4);
        LineWarp warp;
        AddBorders(warp, static_cast<LONG>(c.w), static_cast<LONG>(c.h));
        std::vector<float> seen;
        // Returning true lets the warp run to the end.
        warp.SetProgressCallback([&seen](float f) {
            seen.push_back(f);
            return true;
        });
        RgbBuffer destination;
        ASSERT_TRUE(warp.Run(destination, source));
        ASSERT_EQ(seen.size(), static_cast<size_t>(c.expectedCalls));
        EXPECT_FLOAT_EQ(seen.back(), 1.0f);
        EXPECT_FLOAT_EQ(seen.front(), 0.25f);

        // Stop after the first row or column: the rest keeps its zeroes.
        warp.SetProgressCallback([](float) { return false; });
        RgbBuffer stopped;
        ASSERT_TRUE(warp.Run(stopped, source));
        RgbBuffer expected;
        // The reference is given the same warp with the same stopping callback and must stop at
        // the same point.
        ASSERT_TRUE(reference::RunLineWarp(warp, expected, source));
        EXPECT_TRUE(SameBuffer(stopped, expected));
        // The bottom-right pixel lies in the last row or column, which the stopped run never
        // reaches.
        const RGBTRIPLE last = stopped.GetPixel(c.w - 1, c.h - 1);
        EXPECT_EQ(last.rgbtBlue + last.rgbtGreen + last.rgbtRed, 0);
    }
}

TEST(LineWarp, DialogLinesAndTheRandomSequence) {
    // Records the first 25 values after seeding with 17, then reseeds so AddWarpLines draws from
    // the same sequence.
    std::srand(17);
    std::vector<int> draws(25);
    for (int& d : draws) d = std::rand();
    std::srand(17);
    LineWarp warp;
    AddWarpLines(warp, 200, 100, 4);
    ASSERT_EQ(warp.GetSourceLineCount(), 7u);
    ASSERT_EQ(warp.GetDestLineCount(), 7u);
    // The next value after AddWarpLines is the 25th, so it used exactly 24 draws. With 7 lines and
    // the first random one at index 4, that is three random pairs of 8 draws each.
    EXPECT_EQ(std::rand(), draws[24]);  // 24 draws, in order
    LONG c[4];
    ASSERT_TRUE(warp.GetSourceLine(1, &c[0], &c[1], &c[2], &c[3]));
    EXPECT_EQ(c[0], 200);
    EXPECT_EQ(c[3], 100);
    // First random source line: y2, x2, y1, x1 within 40 % of the picture.
    ASSERT_TRUE(warp.GetSourceLine(4, &c[0], &c[1], &c[2], &c[3]));
    // 40 % of height 100 gives the range 40 for y and 40 % of width 200 gives 80 for x. The source
    // line takes draws 0 to 3, and its destination line continues with draw 4.
    EXPECT_EQ(c[3], draws[0] % 40);
    EXPECT_EQ(c[2], draws[1] % 80);
    EXPECT_EQ(c[1], draws[2] % 40);
    EXPECT_EQ(c[0], draws[3] % 80);
    ASSERT_TRUE(warp.GetDestLine(4, &c[0], &c[1], &c[2], &c[3]));
    EXPECT_EQ(c[3], draws[4] % 40);

    // A picture too small for the range: coordinates 0, no division by zero.
    std::srand(17);
    LineWarp tiny;
    AddWarpLines(tiny, 3, 2, 1);
    // The last random line of the 3 x 2 picture has every coordinate 0.
    ASSERT_TRUE(tiny.GetSourceLine(6, &c[0], &c[1], &c[2], &c[3]));
    EXPECT_EQ(c[0] | c[1] | c[2] | c[3], 0);
    // The 24 draws are still taken even when every coordinate collapses to 0.
    EXPECT_EQ(std::rand(), draws[24]);
}

// Random warps of the dialog's kind and of arbitrary lines, against the
// per-pixel reference: the vector rows, the plain rows and two threads.
TEST(LineWarpFastPath, MatchesReference) {
    // The shapes include a single pixel and a wide and tall pair with the same sides.
    const mixtest::Shape shapes[] = {{1, 1}, {2, 3}, {7, 5}, {33, 17}, {130, 67}, {67, 130}};
    uint32_t seed = 1;
    for (const mixtest::Shape& s : shapes) {
        // Intensities 1, 4, 7 and 10. The seed advances per case, for the picture and for the
        // lines.
        for (int intensity = 1; intensity <= 10; intensity += 3) {
            const RgbBuffer source = RandomBuffer(s.width, s.height, seed);
            LineWarp warp;
            std::srand(seed++);
            AddWarpLines(warp, static_cast<LONG>(s.width), static_cast<LONG>(s.height), intensity);
            // The extra source line has no destination partner and reaches outside the picture.
            // Both paths must ignore it the same way.
            if (intensity == 4) warp.AddSourceLine(-3, 5, 2, -8);  // unpaired extra line
            RgbBuffer fast, slow;
            SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " intensity " << intensity);
            ASSERT_TRUE(warp.Run(fast, source));
            ASSERT_TRUE(reference::RunLineWarp(warp, slow, source));
            ASSERT_TRUE(SameBuffer(fast, slow));
            RgbBuffer plain(s.width, s.height);
            RgbBuffer& src = const_cast<RgbBuffer&>(source);
            // The plain rows are written into a buffer already sized to the source and must match
            // the reference as well.
            linewarp::RunRowsPlain(warp, RowsOf(plain), RowsOf(src), source.GetOutsideColor());
            ASSERT_TRUE(SameBuffer(plain, slow));
        }
    }
}

TEST(LineWarpFastPath, ArbitraryAndExtremeLines) {
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        // Pictures from 1 x 1 to 40 x 40 with 1 to 5 pairs. Ordinary coordinates run from -40 to
        // 79, so lines often leave the picture.
        const uint32_t w = 1 + rng() % 40, h = 1 + rng() % 40;
        const RgbBuffer source = RandomBuffer(w, h, round);
        LineWarp warp;
        const int pairs = 1 + round % 5;
        // Every fourth round, starting with round 3, uses coordinates over the whole 32-bit range.
        const bool extreme = round % 4 == 3;
        auto coordinate = [&]() -> LONG {
            if (extreme) return static_cast<LONG>(rng());  // any 32-bit value
            return static_cast<LONG>(rng() % 120) - 40;
        };
        for (int i = 0; i < pairs; ++i) {
            warp.AddSourceLine(coordinate(), coordinate(), coordinate(), coordinate());
            warp.AddDestLine(coordinate(), coordinate(), coordinate(), coordinate());
        }
        // Rounds 0, 7, 14 and so on use a falloff of 0 instead of the default 0.1.
        if (round % 7 == 0) warp.SetFalloff(0.0f);
        RgbBuffer fast, slow;
        ASSERT_TRUE(warp.Run(fast, source));
        ASSERT_TRUE(reference::RunLineWarp(warp, slow, source));
        ASSERT_TRUE(SameBuffer(fast, slow)) << "round " << round;
#if defined(__SSE2__)
        // Where SSE2 is built in, the vector path must be chosen exactly for the rounds with
        // ordinary coordinates and refused for the extreme ones.
        EXPECT_EQ(linewarp::VectorPathApplies(warp, w, h), !extreme) << "round " << round;
#endif
    }
}

TEST(LineWarpFastPath, LargePictureThreadsAndTheSameBuffer) {
    // At 1100 x 400 the picture is large enough for the work to be split between threads. One and
    // two threads must both give the reference result.
    RgbBuffer source = RandomBuffer(1100, 400, 8);
    LineWarp warp;
    std::srand(3);
    AddWarpLines(warp, 1100, 400, 6);
    RgbBuffer one, two, slow;
    parallel::SetThreadLimit(1);
    ASSERT_TRUE(warp.Run(one, source));
    parallel::SetThreadLimit(2);
    ASSERT_TRUE(warp.Run(two, source));
    ASSERT_TRUE(reference::RunLineWarp(warp, slow, source));
    EXPECT_TRUE(SameBuffer(one, slow));
    EXPECT_TRUE(SameBuffer(two, slow));
    // Warping a buffer onto itself works from a copy of it.
    ASSERT_TRUE(warp.Run(source, source));
    EXPECT_TRUE(SameBuffer(source, slow));
}

TEST(WarpImage, PictureRouteMatchesReference) {
    uint32_t seed = 70;
    // Each depth also carries alpha and a selection. The route gives a 24-bit type-0 picture
    // without either, and an empty picture fails.
    for (int bpp : {1, 4, 8, 24}) {
        mixtest::RandomOptions options;
        options.alpha = true;
        options.selection = true;
        const Image original = mixtest::RandomImage(37, 23, bpp, seed, options);
        LineWarp warp;
        std::srand(seed++);
        AddWarpLines(warp, 37, 23, 5);
        Image fast(original), slow(original);
        ASSERT_TRUE(WarpImage(fast, warp));
        ASSERT_TRUE(reference::WarpImage(slow, warp));
        EXPECT_TRUE(mixtest::SameImage(fast, slow)) << bpp;
        EXPECT_EQ(fast.GetBpp(), 24);
        EXPECT_EQ(fast.GetType(), 0u);
        EXPECT_FALSE(fast.AlphaIsValid());
        EXPECT_FALSE(fast.SelectionIsValid());
    }
    Image empty;
    LineWarp warp;
    EXPECT_FALSE(WarpImage(empty, warp));
}

}  // namespace

// GrayLevels, the row form of GrayLevel: each of its steps (SSSE3 where the
// processor has it, SSE2, plain) gives GrayLevel of every pixel, for every
// row length around its sixteen-pixel steps, and writes nothing past the row.
#include <gtest/gtest.h>

#include <vector>

#include "support/VectorLevelScope.h"
#include "image/core/GrayLevel.h"
#include "image/parallel/Parallel.h"

namespace {

TEST(GrayLevels, EveryStepGivesGrayLevelForEveryLength) {
    std::vector<BYTE> bgr(3 * 100 + 8);
    unsigned seed = 7;
    for (BYTE& b : bgr) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<BYTE>(seed >> 16);
    }
    // The extremes: all white (the greatest sum) and pure channels.
    for (int i = 0; i < 3; ++i) bgr[i] = 255;
    bgr[3] = 255;
    bgr[7] = 255;
    bgr[11] = 255;
    struct Mode {
        const char* name;
        bool plain, ssse3;
    };
    for (const Mode& mode : {Mode{"ssse3", false, true}, Mode{"sse2", false, false}, Mode{"plain", true, false}}) {
        SCOPED_TRACE(mode.name);
        parallel::SetPlainCode(mode.plain);
        AllowGrayLevelsSsse3(mode.ssse3);
        for (size_t n = 0; n <= 100; ++n) {
            std::vector<BYTE> gray(n + 1, 0xEE);
            GrayLevels(bgr.data(), n, gray.data());
            for (size_t x = 0; x < n; ++x)
                ASSERT_EQ(GrayLevel(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]), gray[x])
                    << n << " pixels, pixel " << x;
            ASSERT_EQ(0xEE, gray[n]) << "written past " << n << " pixels";
        }
    }
    parallel::SetPlainCode(false);
    AllowGrayLevelsSsse3(true);
}

// Every colour of the cube through the vector steps.
TEST(GrayLevels, EveryColour) {
    std::vector<BYTE> bgr(3 * 256 * 256);
    std::vector<BYTE> gray(256 * 256);
    for (bool ssse3 : {true, false}) {
        AllowGrayLevelsSsse3(ssse3);
        for (int r = 0; r < 256; ++r) {
            for (int i = 0; i < 256 * 256; ++i) {
                bgr[3 * i] = static_cast<BYTE>(i & 0xFF);
                bgr[3 * i + 1] = static_cast<BYTE>(i >> 8);
                bgr[3 * i + 2] = static_cast<BYTE>(r);
            }
            GrayLevels(bgr.data(), 256 * 256, gray.data());
            int bad = 0;
            for (int i = 0; i < 256 * 256; ++i) bad += gray[i] != GrayLevel(r, i >> 8, i & 0xFF);
            ASSERT_EQ(0, bad) << "red " << r << (ssse3 ? " (ssse3)" : " (sse2)");
        }
    }
    AllowGrayLevelsSsse3(true);
}

// Each vector level alone (AVX2 takes 32 pixels a step while 35 are left,
// SSSE3 and SSE2 16 while 18 are): every length up to four AVX2 steps and
// their remainders, and every colour of the cube.
TEST(GrayLevels, EveryLevelForEveryLengthAndColour) {
    std::vector<BYTE> row(3 * 140 + 8);
    unsigned seed = 11;
    for (BYTE& b : row) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<BYTE>(seed >> 16);
    }
    for (int i = 0; i < 9; ++i) row[60 + i] = 255;
    std::vector<BYTE> cube(3 * 256 * 256);
    std::vector<BYTE> gray(256 * 256);
    for (const vectortest::Level& level : vectortest::Levels()) {
        SCOPED_TRACE(level.name);
        vectortest::VectorLevelScope scope(level);
        for (size_t n = 0; n <= 140; ++n) {
            std::vector<BYTE> out(n + 1, 0xEE);
            GrayLevels(row.data(), n, out.data());
            for (size_t x = 0; x < n; ++x)
                ASSERT_EQ(GrayLevel(row[3 * x + 2], row[3 * x + 1], row[3 * x]), out[x]) << n << " pixels, pixel " << x;
            ASSERT_EQ(0xEE, out[n]) << "written past " << n << " pixels";
        }
        for (int r = 0; r < 256; ++r) {
            for (int i = 0; i < 256 * 256; ++i) {
                cube[3 * i] = static_cast<BYTE>(i & 0xFF);
                cube[3 * i + 1] = static_cast<BYTE>(i >> 8);
                cube[3 * i + 2] = static_cast<BYTE>(r);
            }
            GrayLevels(cube.data(), 256 * 256, gray.data());
            int bad = 0;
            for (int i = 0; i < 256 * 256; ++i) bad += gray[i] != GrayLevel(r, i >> 8, i & 0xFF);
            ASSERT_EQ(0, bad) << "red " << r;
        }
    }
}

// GrayLevelBounds at each vector level: for every row length around its
// sixteen-pixel steps, the darkest and the lightest pixel put at each
// place of a row of middle grays (the least and greatest must come from
// that very pixel, whichever step or tail holds it), and rows of random
// colours; bounds passed in that are already wider stay as they were.
TEST(GrayLevels, BoundsAtEveryLevelEqualThoseOfGrayLevel) {
    std::vector<BYTE> noise(3 * 70);
    unsigned seed = 5;
    for (BYTE& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<BYTE>(seed >> 16);
    }
    auto plainBounds = [](const BYTE* bgr, size_t n, int* least, int* most) {
        for (size_t x = 0; x < n; ++x) {
            const int g = GrayLevel(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
            *least = g < *least ? g : *least;
            *most = g > *most ? g : *most;
        }
    };
    for (const vectortest::Level& level : vectortest::Levels()) {
        SCOPED_TRACE(level.name);
        vectortest::VectorLevelScope scope(level);
        for (size_t n = 1; n <= 70; ++n) {
            for (size_t at = 0; at < n; ++at) {
                // Middle grays (level 128), one pixel white, or black.
                for (int extreme : {0, 255}) {
                    std::vector<BYTE> row(3 * n, 128);
                    row[3 * at] = row[3 * at + 1] = row[3 * at + 2] = static_cast<BYTE>(extreme);
                    int least = 255, most = 0, wantLeast = 255, wantMost = 0;
                    GrayLevelBounds(row.data(), n, &least, &most);
                    plainBounds(row.data(), n, &wantLeast, &wantMost);
                    ASSERT_EQ(wantLeast, least) << n << " pixels, " << extreme << " at " << at;
                    ASSERT_EQ(wantMost, most) << n << " pixels, " << extreme << " at " << at;
                }
            }
            int least = 255, most = 0, wantLeast = 255, wantMost = 0;
            GrayLevelBounds(noise.data(), n, &least, &most);
            plainBounds(noise.data(), n, &wantLeast, &wantMost);
            EXPECT_EQ(wantLeast, least) << n << " pixels of noise";
            EXPECT_EQ(wantMost, most) << n << " pixels of noise";
            int wideLeast = 0, wideMost = 255;
            GrayLevelBounds(noise.data(), n, &wideLeast, &wideMost);
            EXPECT_EQ(0, wideLeast);
            EXPECT_EQ(255, wideMost);
        }
    }
}

}  // namespace

// GrayLevels, the row form of GrayLevel: each of its steps (AVX2 and SSSE3
// where the processor has them, SSE2, plain) gives GrayLevel of every pixel, for every
// row length around its sixteen-pixel steps, and writes nothing past the row.
#include <gtest/gtest.h>

#include <vector>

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
        bool plain, ssse3, avx2;
    };
    for (const Mode& mode : {Mode{"avx2", false, true, true}, Mode{"ssse3", false, true, false},
                             Mode{"sse2", false, false, false}, Mode{"plain", true, false, false}}) {
        SCOPED_TRACE(mode.name);
        parallel::SetPlainCode(mode.plain);
        AllowGrayLevelsSsse3(mode.ssse3);
        AllowGrayLevelsAvx2(mode.avx2);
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
    AllowGrayLevelsAvx2(true);
}

// Every colour of the cube through the vector steps.
TEST(GrayLevels, EveryColour) {
    std::vector<BYTE> bgr(3 * 256 * 256);
    std::vector<BYTE> gray(256 * 256);
    struct Mode {
        const char* name;
        bool ssse3, avx2;
    };
    for (const Mode& mode : {Mode{"avx2", true, true}, Mode{"ssse3", true, false}, Mode{"sse2", false, false}}) {
        AllowGrayLevelsSsse3(mode.ssse3);
        AllowGrayLevelsAvx2(mode.avx2);
        for (int r = 0; r < 256; ++r) {
            for (int i = 0; i < 256 * 256; ++i) {
                bgr[3 * i] = static_cast<BYTE>(i & 0xFF);
                bgr[3 * i + 1] = static_cast<BYTE>(i >> 8);
                bgr[3 * i + 2] = static_cast<BYTE>(r);
            }
            GrayLevels(bgr.data(), 256 * 256, gray.data());
            int bad = 0;
            for (int i = 0; i < 256 * 256; ++i) bad += gray[i] != GrayLevel(r, i >> 8, i & 0xFF);
            ASSERT_EQ(0, bad) << "red " << r << " (" << mode.name << ")";
        }
    }
    AllowGrayLevelsSsse3(true);
    AllowGrayLevelsAvx2(true);
}

}  // namespace

// The 3 x 3 median's row paths (AVX2 where the processor has it, SSE2,
// plain) against the plain version, byte for byte: every width around the
// 32- and 8-pixel steps and the 512-pixel chunks, runs of every start and
// length (rectangle selections), and pictures full of equal gray levels in
// different colours, where only the position rule decides which colour
// wins.
#include <functional>
#include <vector>

#include "support/ToneFilterTestSupport.h"
#include "image/core/GrayLevel.h"
#include "image/ops/filters/FilterKernels.h"
#include "image/ops/filters/FiltersReference.h"
#include "image/parallel/Parallel.h"
#include "support/VectorLevelScope.h"

namespace {

using namespace tonetest;

// Colours of one gray level, as many different ones as the level has.
std::vector<RGBQUAD> ColoursOfLevel(int level) {
    std::vector<RGBQUAD> colours;
    for (int r = 0; r < 256; r += 7) {
        for (int g = 0; g < 256; g += 5) {
            for (int b = 0; b < 256; ++b) {
                if (GrayLevel(r, g, b) == level) {
                    colours.push_back(Quad(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)));
                    break;
                }
            }
        }
    }
    return colours;
}

// Fills a 24-bit picture pixel by pixel.
using Filling = std::function<RGBQUAD(TestRandom&)>;

struct PictureKind {
    const char* name;
    Filling fill;
};

std::vector<PictureKind> PictureKinds() {
    static const std::vector<RGBQUAD> kMiddle = ColoursOfLevel(100);
    static const std::vector<RGBQUAD> kLow = ColoursOfLevel(40);
    static const std::vector<RGBQUAD> kHigh = ColoursOfLevel(180);
    auto from = [](const std::vector<RGBQUAD>& colours, TestRandom& rnd) {
        return colours[rnd.Below(static_cast<uint32_t>(colours.size()))];
    };
    return {
        {"noise", [](TestRandom& rnd) { return Quad(rnd.Byte(), rnd.Byte(), rnd.Byte()); }},
        // Every window a tie of nine: the middle pixel wins everywhere.
        {"one level, many colours", [&](TestRandom& rnd) { return from(kMiddle, rnd); }},
        {"two levels", [&](TestRandom& rnd) { return from(rnd.Below(2) ? kLow : kHigh, rnd); }},
        {"three levels",
         [&](TestRandom& rnd) {
             const uint32_t k = rnd.Below(3);
             return from(k == 0 ? kLow : k == 1 ? kMiddle : kHigh, rnd);
         }},
        {"black and white",
         [](TestRandom& rnd) {
             static const RGBQUAD kEnds[4] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {255, 255, 254, 0}, {1, 0, 0, 0}};
             return kEnds[rnd.Below(4)];
         }},
        {"flat", [](TestRandom&) { return Quad(90, 30, 200); }},
    };
}

void MakeFilled(Image& img, DWORD width, DWORD height, const Filling& fill, uint32_t seed) {
    TestRandom rnd(seed);
    ASSERT_NE(img.Create(width, height, 24, 4), nullptr);
    for (DWORD y = 0; y < height; ++y) {
        BYTE* row = img.GetBits(y);
        for (DWORD x = 0; x < width; ++x) {
            const RGBQUAD c = fill(rnd);
            row[3 * x] = c.rgbBlue;
            row[3 * x + 1] = c.rgbGreen;
            row[3 * x + 2] = c.rgbRed;
        }
    }
}

class MedianPathTest : public ::testing::Test {
protected:
    // The fast member against the plain version on one picture.
    void Compare(const Image& picture) {
        Image want(picture);
        Image got(picture);
        ASSERT_TRUE(reference::Median(want, 3));
        ASSERT_TRUE(got.Median(3));
        ExpectSameImage(want, got);
    }
};

TEST_F(MedianPathTest, EveryWidthAroundTheSteps) {
    static const DWORD kWidths[] = {1,   2,   3,   5,   7,   8,   9,   15,  16,  17,  30,  31,  32,  33,   34,
                                    35,  39,  40,  41,  47,  48,  49,  63,  64,  65,  66,  95,  96,  97,   98,
                                    127, 128, 129, 130, 200, 511, 512, 513, 514, 515, 543, 544, 545, 1025, 1100};
    for (const vectortest::Level& path : vectortest::Levels()) {
        vectortest::VectorLevelScope use(path);
        for (const PictureKind& kind : PictureKinds()) {
            for (DWORD width : kWidths) {
                SCOPED_TRACE(std::string(path.name) + ", " + kind.name + ", width " + std::to_string(width));
                Image picture;
                MakeFilled(picture, width, 4, kind.fill, width);
                Compare(picture);
                if (HasFailure()) return;
            }
        }
    }
}

TEST_F(MedianPathTest, OneAndTwoRowPictures) {
    for (const vectortest::Level& path : vectortest::Levels()) {
        vectortest::VectorLevelScope use(path);
        for (const PictureKind& kind : PictureKinds()) {
            for (DWORD height : {1u, 2u}) {
                SCOPED_TRACE(std::string(path.name) + ", " + kind.name + ", height " + std::to_string(height));
                Image picture;
                MakeFilled(picture, 77, height, kind.fill, height);
                Compare(picture);
                if (HasFailure()) return;
            }
        }
    }
}

// Runs of every start and length up to a few steps: a selected rectangle
// makes each row one run from its left edge.
TEST_F(MedianPathTest, RunsOfEveryStartAndLength) {
    const LONG width = 140;
    const LONG height = 5;
    for (const vectortest::Level& path : vectortest::Levels()) {
        vectortest::VectorLevelScope use(path);
        for (const PictureKind& kind : PictureKinds()) {
            Image picture;
            MakeFilled(picture, width, height, kind.fill, 31);
            for (LONG left : {0, 1, 2, 3, 5, 9}) {
                for (LONG length = 1; left + length <= width; length += (length < 70 ? 1 : 13)) {
                    SCOPED_TRACE(std::string(path.name) + ", " + kind.name + ", run " + std::to_string(left) + " + " +
                                 std::to_string(length));
                    Image selected(picture);
                    ASSERT_TRUE(selected.SelectionAddRect(Rect(left, height - 1, left + length, 1)));
                    Compare(selected);
                    if (HasFailure()) return;
                }
            }
        }
    }
}

}  // namespace

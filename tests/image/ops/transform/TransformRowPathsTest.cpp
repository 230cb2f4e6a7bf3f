// The row loops of Resample and Mirror on the shapes where they change
// method: shrink factors that are not whole numbers (the separable box pass
// and its corner remainders), exact halves, one-pixel-wide results, rows
// whose length is not a multiple of the SSE2 steps, the last source column
// of the nearest-pixel copy. Each case must give the bytes of the
// reference version, with the SSE2 code and with the plain code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/TransformTestSupport.h"
#include "support/VectorLevelScope.h"
#include "image/core/Image.h"
#include "image/ops/filters/FiltersReference.h"
#include "image/core/PixelBlocks.h"
#include "image/ops/transform/TransformReference.h"
#include "image/parallel/Parallel.h"

using geomtest::ExpectSameImage;
using geomtest::Rng;

namespace {

// How the source pixels are made: random, random near the top of the range
// (quotients near 255), dark noise (small values, many sums near whole
// quotients), or one flat value (sums that are exact multiples, where the
// corner remainders decide the quotient).
struct Fill {
    const char* name;
    int flat;    // -1: random
    int lowest;  // random values in [lowest, highest]
    int highest;
};

const Fill kFills[] = {{"random", -1, 0, 255},   {"bright", -1, 240, 255},  {"dark noise", -1, 0, 4},
                       {"flat 0", 0, 0, 255},    {"flat 1", 1, 0, 255},     {"flat 3", 3, 0, 255},
                       {"flat 4", 4, 0, 255},    {"flat 129", 129, 0, 255}, {"flat 254", 254, 0, 255},
                       {"flat 255", 255, 0, 255}};

void Make24(Image& img, DWORD w, DWORD h, const Fill& fill, uint32_t seed) {
    ASSERT_NE(nullptr, img.Create(w, h, 24));
    Rng rng(seed);
    for (DWORD y = 0; y < h; ++y) {
        BYTE* row = img.GetBits(y);
        for (DWORD i = 0; i < w * 3; ++i) {
            row[i] = fill.flat >= 0 ? static_cast<BYTE>(fill.flat)
                                    : static_cast<BYTE>(fill.lowest + rng.Below(fill.highest + 1 - fill.lowest));
        }
    }
}

// The SSE2 code (where built) and the plain code, one thread and two.
struct Variant {
    const char* name;
    bool plain;
    int threads;
};

const Variant kVariants[] = {{"sse2, 1 thread", false, 1},
                             {"plain, 1 thread", true, 1},
                             {"sse2, 2 threads", false, 2},
                             {"plain, 2 threads", true, 2}};

class VariantScope {
public:
    explicit VariantScope(const Variant& v)
        : work_(parallel::MinWork()), threads_(parallel::ThreadLimit()), plain_(parallel::PlainCode()) {
        parallel::SetMinWork(0);
        parallel::SetThreadLimit(v.threads);
        parallel::SetPlainCode(v.plain);
    }
    ~VariantScope() {
        parallel::SetMinWork(work_);
        parallel::SetThreadLimit(threads_);
        parallel::SetPlainCode(plain_);
    }

private:
    uint64_t work_;
    int threads_;
    bool plain_;
};

struct Resize {
    DWORD w, h, nw, nh;
};

void ExpectResampleLikeReference(const Resize& r, int mode, const Fill& fill, uint32_t seed) {
    Image source;
    Make24(source, r.w, r.h, fill, seed);
    Image want, got;
    ASSERT_TRUE(reference::Resample(source, static_cast<LONG>(r.nw), static_cast<LONG>(r.nh), mode, want));
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        VariantScope scope(v);
        ASSERT_TRUE(source.Resample(static_cast<LONG>(r.nw), static_cast<LONG>(r.nh), mode, got));
        ExpectSameImage(want, got);
        if (testing::Test::HasFailure()) return;
    }
}

std::string Name(const Resize& r) {
    return std::to_string(r.w) + "x" + std::to_string(r.h) + " to " + std::to_string(r.nw) + "x" + std::to_string(r.nh);
}

TEST(ResampleRowPaths, BoxAverageOfEveryShrinkShape) {
    const Resize cases[] = {
        {150, 100, 100, 67},   // two thirds, the heights' steps drifting
        {97, 61, 64, 40},      // about 1.5, odd sizes
        {100, 100, 99, 99},    // a split in nearly every column and row
        {91, 77, 50, 53},      // different factors each way
        {120, 90, 90, 67},     // three quarters: shares in thirds, uneven corners
        {203, 150, 152, 112},  // about 4/3, rows longer than the SSE2 blocks
        {100, 100, 80, 80},    // shares in quarters: corner products of 500
        {64, 48, 32, 24},      // exact halves
        {66, 50, 33, 25},      // exact halves, rows not a multiple of 16 bytes
        {7, 5, 3, 2},          // not quite halves
        {2, 2, 1, 1},         {37, 23, 1, 1},   {37, 23, 1, 7},
        {37, 23, 5, 1},       {40, 30, 19, 14},  // a little over 2: near the 32-bit bound
        {61, 45, 20, 18},                        // about 3 x 2.5: past it
        {301, 211, 30, 21},                      // a strong shrink
        {2000, 3, 1333, 2},                      // one long row pair
    };
    uint32_t seed = 7;
    for (const Resize& r : cases) {
        for (const Fill& fill : kFills) {
            SCOPED_TRACE(Name(r) + ", " + fill.name);
            ExpectResampleLikeReference(r, 0, fill, ++seed);
            if (HasFailure()) return;
        }
    }
}

TEST(ResampleRowPaths, HalvesOfEveryRowLength) {
    // New widths 1 to 40: rows of 6 to 240 bytes, every remainder of the
    // sixteen-byte steps and of the two-pixel stores.
    uint32_t seed = 100;
    for (DWORD nw = 1; nw <= 40; ++nw) {
        SCOPED_TRACE("new width " + std::to_string(nw));
        ExpectResampleLikeReference({2 * nw, 6, nw, 3}, 0, kFills[0], ++seed);
        if (HasFailure()) return;
    }
}

TEST(ResampleRowPaths, NearestOfEveryWidth) {
    // Shrinks and enlargements whose last new pixels take the last source
    // column, and one-pixel results.
    uint32_t seed = 200;
    for (DWORD w = 1; w <= 12; ++w) {
        const DWORD widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 2 * w + 1};
        for (DWORD nw : widths) {
            const Resize r = {w, 3, nw, 4};
            SCOPED_TRACE(Name(r));
            ExpectResampleLikeReference(r, 1, kFills[0], ++seed);
            if (HasFailure()) return;
        }
    }
    ExpectResampleLikeReference({6000, 2, 4000, 1}, 1, kFills[0], ++seed);
}

TEST(MirrorRowPaths, EveryWidthAroundTheSse2Blocks) {
    // 24-bit rows reverse 16 pixels from each end at a time while 32 are
    // left; the middle goes pixel by pixel.
    uint32_t seed = 300;
    std::vector<DWORD> widths;
    for (DWORD w = 1; w <= 100; ++w) widths.push_back(w);
    widths.push_back(6000);
    for (DWORD w : widths) {
        SCOPED_TRACE("width " + std::to_string(w));
        Image source;
        Make24(source, w, 3, kFills[0], ++seed);
        Image want(source);
        ASSERT_TRUE(reference::Mirror(want));
        for (bool plain : {false, true}) {
            SCOPED_TRACE(plain ? "plain" : "sse2");
            const bool was = parallel::PlainCode();
            parallel::SetPlainCode(plain);
            Image got(source);
            const bool ok = got.Mirror();
            parallel::SetPlainCode(was);
            ASSERT_TRUE(ok);
            ExpectSameImage(want, got);
            if (HasFailure()) return;
        }
    }
}

// Each vector level alone (AVX2 makes 8 new pixels a step while 9 are
// left, 16 while 17 are): new widths 1 to 60 and a long row, random bytes,
// dark noise (every mix of odd and even sums) and the extremes.
TEST(ResampleRowPaths, HalvesAtEveryLevel) {
    uint32_t seed = 600;
    std::vector<DWORD> widths;
    for (DWORD nw = 1; nw <= 60; ++nw) widths.push_back(nw);
    widths.push_back(1001);
    for (const vectortest::Level& level : vectortest::Levels()) {
        SCOPED_TRACE(level.name);
        vectortest::VectorLevelScope scope(level);
        const int threads = parallel::ThreadLimit();
        parallel::SetThreadLimit(1);
        for (DWORD nw : widths) {
            for (const Fill& fill : {kFills[0], kFills[1], kFills[2], kFills[9], kFills[3]}) {
                SCOPED_TRACE("new width " + std::to_string(nw) + ", " + fill.name);
                Image source;
                Make24(source, 2 * nw, 6, fill, ++seed);
                Image want, got;
                ASSERT_TRUE(reference::Resample(source, static_cast<LONG>(nw), 3, 0, want));
                ASSERT_TRUE(source.Resample(static_cast<LONG>(nw), 3, 0, got));
                ExpectSameImage(want, got);
                if (HasFailure()) break;
            }
            if (HasFailure()) break;
        }
        parallel::SetThreadLimit(threads);
        if (HasFailure()) return;
    }
}

// The halving writes into a block nobody zeroed: a large block kept from a
// picture full of 0xA5 is handed to it, and its rows' fill bytes (an odd
// new width) must still come out zero, as a zeroed block gives them.
TEST(ResampleRowPaths, HalvesIntoAKeptBlockOfOldBytes) {
    const DWORD nw = 1501, nh = 2000;  // new rows of 4503 bytes and 1 fill byte
    pixelblocks::ReleaseKept();        // none left over from other tests
    {
        Image old;
        ASSERT_NE(nullptr, old.Create(nw, nh, 24));
        std::memset(old.GetBits(0), 0xA5, static_cast<size_t>(old.GetEffWidth()) * nh);
    }  // its block is kept for the next one of its size
    ASSERT_GE(pixelblocks::KeptBytes(), static_cast<size_t>(4504) * nh);
    Image source;
    Make24(source, 2 * nw, 2 * nh, kFills[0], 700);
    Image want, got;
    ASSERT_TRUE(source.Resample(static_cast<LONG>(nw), static_cast<LONG>(nh), 0, got));
    EXPECT_EQ(0u, pixelblocks::KeptBytes()) << "the kept block went elsewhere";
    ASSERT_TRUE(reference::Resample(source, static_cast<LONG>(nw), static_cast<LONG>(nh), 0, want));
    ExpectSameImage(want, got);
    pixelblocks::ReleaseKept();
}

// Halving in place keeps exactly what adopting a fresh block gives:
// header, information, selection dropped, fill bytes zeroed; with a
// selection, transparency, an alpha plane (which takes the fresh block) and
// an escape (rows left as they were), at every vector level, in one band
// and in two (the second band's rows made further on and moved down).
TEST(ResampleRowPaths, HalvesInPlaceGiveWhatAFreshBlockGives) {
    struct Case {
        DWORD w, h;
        bool selection, alpha;
        int trans;
        bool escape;
    };
    const Case cases[] = {
        {66, 50, false, false, -1, false}, {66, 50, true, false, 0, false},  {130, 8, true, false, 0, false},
        {2, 2, false, false, -1, false},   {202, 34, false, true, 0, false}, {98, 10, true, false, 1, true},
        {34, 6, false, false, 0, false},
    };
    uint32_t seed = 900;
    for (const vectortest::Level& level : vectortest::Levels()) {
        SCOPED_TRACE(level.name);
        vectortest::VectorLevelScope scope(level);
        for (int threads : {1, 2}) {
            const int was = parallel::ThreadLimit();
            const uint64_t work = parallel::MinWork();
            parallel::SetThreadLimit(threads);
            parallel::SetMinWork(0);
            for (const Case& c : cases) {
                const geomtest::Shape shape = {c.w, c.h, 24, c.selection, c.alpha, c.trans};
                SCOPED_TRACE(geomtest::Describe(shape) + (threads == 2 ? ", two bands" : ", one band") +
                             (c.escape ? ", escape" : ""));
                Image fast, slow;
                geomtest::MakeRandom(fast, shape, ++seed);
                geomtest::MakeRandom(slow, shape, seed);
                if (c.escape) {
                    fast.SetEscape(1);
                    slow.SetEscape(1);
                }
                ASSERT_TRUE(reference::Resample(slow, static_cast<LONG>(c.w / 2), static_cast<LONG>(c.h / 2), 0,
                                                static_cast<Image*>(nullptr)));
                ASSERT_TRUE(fast.Resample(static_cast<LONG>(c.w / 2), static_cast<LONG>(c.h / 2), 0));
                ExpectSameImage(slow, fast);
                EXPECT_EQ(slow.GetXDPI(), fast.GetXDPI());
                EXPECT_EQ(slow.GetFrameDelay(), fast.GetFrameDelay());
            }
            parallel::SetThreadLimit(was);
            parallel::SetMinWork(work);
            if (HasFailure()) return;
        }
    }
}

TEST(MirrorRowPaths, EveryWidthAtEveryLevel) {
    // SSSE3 and SSE2 both reverse 16 pixels from each end at a time while 32
    // are left.
    uint32_t seed = 800;
    std::vector<DWORD> widths;
    for (DWORD w = 1; w <= 100; ++w) widths.push_back(w);
    widths.push_back(6000);
    widths.push_back(6001);
    for (const vectortest::Level& level : vectortest::Levels()) {
        SCOPED_TRACE(level.name);
        vectortest::VectorLevelScope scope(level);
        for (DWORD w : widths) {
            SCOPED_TRACE("width " + std::to_string(w));
            Image source;
            Make24(source, w, 3, kFills[0], ++seed);
            Image want(source);
            ASSERT_TRUE(reference::Mirror(want));
            Image got(source);
            ASSERT_TRUE(got.Mirror());
            ExpectSameImage(want, got);
            if (HasFailure()) return;
        }
    }
}

TEST(MedianRowPaths, EveryRunLengthOfTheSse2Chunks) {
    // Runs of 8 pixels in chunks of 512: the last pixel of a row is copied
    // bytewise, the others four bytes at a time.
    uint32_t seed = 400;
    for (DWORD w : {1u, 2u, 3u, 7u, 8u, 9u, 10u, 15u, 16u, 17u, 18u, 511u, 512u, 513u, 514u, 515u, 1026u}) {
        SCOPED_TRACE("width " + std::to_string(w));
        Image source;
        Make24(source, w, 4, kFills[0], ++seed);
        Image want(source);
        ASSERT_TRUE(reference::Median(want, 3));
        for (bool plain : {false, true}) {
            SCOPED_TRACE(plain ? "plain" : "sse2");
            const bool was = parallel::PlainCode();
            parallel::SetPlainCode(plain);
            Image got(source);
            const bool ok = got.Median(3);
            parallel::SetPlainCode(was);
            ASSERT_TRUE(ok);
            ExpectSameImage(want, got);
            if (HasFailure()) return;
        }
    }
}

}  // namespace

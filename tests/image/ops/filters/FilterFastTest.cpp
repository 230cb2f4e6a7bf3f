// The neighbourhood filters against their plain versions: byte-identical
// results on every depth, with and without selection, alpha plane and
// transparency, on pictures of odd sizes; the random ones from the same
// seed.
#include <cstdlib>
#include <functional>

#include "support/ToneFilterTestSupport.h"
#include "image/core/GrayLevel.h"
#include "image/ops/filters/FilterKernels.h"
#include "image/ops/filters/FiltersReference.h"
#include "image/parallel/Parallel.h"

namespace {

using namespace tonetest;

struct FilterOp {
    std::string name;
    std::function<bool(Image&)> fast;
    std::function<bool(Image&)> plain;
};

struct Kernel {
    const char* name;
    LONG size;
    std::vector<LONG> weights;
    LONG divisor;
    LONG offset;
};

// The menu's kernels, and some that leave the easy ranges: sums past 16
// bits and past 32 bits, negative and odd divisors, even and one-pixel
// windows, offsets far out.
std::vector<Kernel> Kernels() {
    return {
        {"Blur", 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0},
        {"Edge", 3, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, -1, 255},
        {"Emboss", 3, {0, 0, -1, 0, 0, 0, 1, 0, 0}, 0, 127},
        {"Gaussian3", 3, {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0},
        {"Gaussian5", 5, {0, 1, 2, 1, 0, 1, 3, 4, 3, 1, 2, 4, 8, 4, 2, 1, 3, 4, 3, 1, 0, 1, 2, 1, 0}, 52, 0},
        {"Sharpen", 3, {-1, -1, -1, -1, 15, -1, -1, -1, -1}, 7, 0},
        {"Soften", 3, {1, 1, 1, 1, 8, 1, 1, 1, 1}, 16, 0},
        {"Big", 3, {300, -7, 2, 0, 129, 5, -1000, 1, 3}, -37, 90},
        {"Wrap", 3, {2000000000, 1, 1, 1, 2000000000, 1, 1, 1, 1}, 3, 0},
        {"Even", 2, {1, 2, 3, 4}, 10, 0},
        {"Four", 4, {1, 0, 2, 0, 0, 3, 0, 1, 1, 1, 1, 1, 0, 0, 0, 5}, 0, -300},
        {"One", 1, {3}, 2, 1},
        {"FarOffset", 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, -40000},
        {"Neg", 3, {0, -1, 0, -1, 0, -1, 0, -1, 0}, 0, 600},
    };
}

std::vector<FilterOp> FilterOps() {
    std::vector<FilterOp> ops;
    for (const Kernel& k : Kernels()) {
        ops.push_back({std::string("Filter") + k.name,
                       [k](Image& i) { return i.Filter(k.weights.data(), k.size, k.divisor, k.offset); },
                       [k](Image& i) { return reference::Filter(i, k.weights.data(), k.size, k.divisor, k.offset); }});
    }
    for (LONG s : {2, 3, 1, 4, 0}) {
        ops.push_back({"Erode" + std::to_string(s), [s](Image& i) { return i.Erode(s); },
                       [s](Image& i) { return reference::Erode(i, s); }});
        ops.push_back({"Dilate" + std::to_string(s), [s](Image& i) { return i.Dilate(s); },
                       [s](Image& i) { return reference::Dilate(i, s); }});
    }
    for (LONG s : {3, 2, 5, 1, 0}) {
        ops.push_back({"Median" + std::to_string(s), [s](Image& i) { return i.Median(s); },
                       [s](Image& i) { return reference::Median(i, s); }});
    }
    ops.push_back({"Contour", [](Image& i) { return i.Contour(); }, [](Image& i) { return reference::Contour(i); }});
    for (LONG r : {2, 1, 7, 0, -3}) {
        ops.push_back({"Jitter" + std::to_string(r < 0 ? 100 - r : r), [r](Image& i) { return i.Jitter(r); },
                       [r](Image& i) { return reference::Jitter(i, r); }});
    }
    for (LONG l : {0, 40, 600}) {
        ops.push_back({"Noise" + std::to_string(l), [l](Image& i) { return i.Noise(l); },
                       [l](Image& i) { return reference::Noise(i, l); }});
    }
    return ops;
}

// Parameters: operation, depth, and whether the SSE2 code may run (the
// plain code stands in for it on machines without SSE2).
class FilterFastTest : public ::testing::TestWithParam<std::tuple<size_t, DWORD, bool>> {
protected:
    void SetUp() override { parallel::SetPlainCode(!std::get<2>(GetParam())); }
    void TearDown() override { parallel::SetPlainCode(false); }
};

TEST_P(FilterFastTest, MatchesPlainVersion) {
    const FilterOp op = FilterOps()[std::get<0>(GetParam())];
    const DWORD bpp = std::get<1>(GetParam());
    for (const PictureRecipe& recipe : ComparisonPictures(bpp)) {
        SCOPED_TRACE(op.name + " on " + Describe(recipe));
        Image plain;
        MakePicture(plain, recipe);
        Image fast(plain);
        std::srand(recipe.seed);
        const bool want = op.plain(plain);
        const int nextWant = std::rand();
        std::srand(recipe.seed);
        const bool got = op.fast(fast);
        EXPECT_EQ(nextWant, std::rand()) << "the C library's sequence moved differently";
        EXPECT_EQ(want, got);
        ExpectSameImage(plain, fast);
        if (HasFailure()) return;
    }
}

// With SSE2 built, each case runs once with it and once with the plain
// code; a build without it has the plain code only, so one run says it all.
::testing::internal::ParamGenerator<bool> SimdChoices() {
#if defined(__SSE2__)
    return ::testing::Bool();
#else
    return ::testing::Values(true);
#endif
}

INSTANTIATE_TEST_SUITE_P(AllDepths, FilterFastTest,
                         ::testing::Combine(::testing::Range<size_t>(0, FilterOps().size()),
                                            ::testing::Values(1u, 4u, 8u, 24u), SimdChoices()),
                         [](const ::testing::TestParamInfo<FilterFastTest::ParamType>& info) {
                             return FilterOps()[std::get<0>(info.param)].name + "_" +
                                    std::to_string(std::get<1>(info.param)) + "bit" +
                                    (std::get<2>(info.param) ? "" : "_plain");
                         });

// Noise writes through the image's own one-colour memory, as SetPixelColor
// does: even a memory made stale by a palette written behind its back is
// used the same way.
TEST(FilterFastTest, NoiseUsesTheNearestColourMemoryLikeSetPixelColor) {
    for (DWORD bpp : {8u, 4u}) {
        SCOPED_TRACE(bpp);
        PictureRecipe recipe = {9, 4, bpp, SelectionKind::kNone, false, false, PaletteKind::kRandom, 41};
        Image img;
        MakePicture(img, recipe);
        img.SetPixelIndex(0, 0, 5);  // the first pixel Noise visits
        const RGBQUAD c = img.GetPixelColor(0, 0);
        Image plain(img);
        for (Image* x : {&img, &plain}) {
            ASSERT_EQ(5, x->GetNearestIndex(c, Image::kSpaceHSL));
            x->GetPalette()[0] = c;  // behind its back: a fresh search would answer 0
        }
        std::srand(7);
        ASSERT_TRUE(reference::Noise(plain, 0));
        std::srand(7);
        ASSERT_TRUE(img.Noise(0));
        ExpectSameImage(plain, img);
        EXPECT_EQ(5, img.GetPixelIndex(0, 0));
    }
}

// The building blocks of the SSE2 convolution, over every input they take.
TEST(FilterSimdKernels, Divider16IsExactOverItsRange) {
    for (int limit : {2295, 4080, 13260, 32767}) {
        for (LONG divisor = -300; divisor <= 300; ++divisor) {
            tonefilters::Divider16 d;
            if (!d.Make(divisor, limit)) {
                ADD_FAILURE() << "no multiplier for " << divisor << " up to " << limit;
                continue;
            }
            for (int s = -limit; s <= limit; ++s) {
                const int want = divisor == 0 ? s : s / divisor;
                if (d.Apply(s) != want) {
                    ADD_FAILURE() << s << " / " << divisor << ": " << d.Apply(s) << " instead of " << want;
                    break;
                }
            }
        }
    }
}

#if defined(__SSE2__)  // a build without SSE2 has no row-pattern way to take
TEST(FilterSimdKernels, MenuKernelsTakeTheRowPatternWayWhenSse2Runs) {
    ASSERT_TRUE(parallel::Sse2Built()) << "the library was built without the SSE2 code this build asks for";
    for (const Kernel& k : Kernels()) {
        tonefilters::Convolution c;
        ASSERT_TRUE(c.Init(k.weights.data(), k.size, k.divisor, k.offset, 100));
        const std::string name = k.name;
        const bool menu = name == "Blur" || name == "Edge" || name == "Gaussian3" || name == "Gaussian5" ||
                          name == "Sharpen" || name == "Soften";
        const bool direct = name == "Emboss" || name == "Wrap" || name == "FarOffset";
        EXPECT_TRUE(!menu || c.UsesRowPatterns()) << name;
        EXPECT_TRUE(!direct || !c.UsesRowPatterns()) << name;
        EXPECT_TRUE(name != "Wrap" || !c.UsesSimd()) << "sums past 16 bits";
    }
}
#endif

TEST(FilterSimdKernels, GrayLevelsOfEveryLength) {
    TestRandom rnd(3);
    std::vector<BYTE> bgr(3 * 70 + 8);
    for (BYTE& b : bgr) b = rnd.Byte();
    bgr[0] = bgr[1] = bgr[2] = 255;
    for (bool simd : {true, false}) {
        parallel::SetPlainCode(!simd);
        for (size_t n = 0; n <= 70; ++n) {
            std::vector<BYTE> gray(n + 1, 0xEE);
            GrayLevels(bgr.data(), n, gray.data());
            for (size_t x = 0; x < n; ++x)
                ASSERT_EQ(GrayLevel(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]), gray[x]) << n << " " << x;
            ASSERT_EQ(0xEE, gray[n]) << "nothing written past the end";
        }
    }
    parallel::SetPlainCode(false);
}

// Rows longer than the kernels' chunks and runs (a 1100-pixel row is done
// in three chunks).
TEST(FilterFastTest, WidePictures) {
    const std::vector<FilterOp> ops = FilterOps();
    for (const FilterOp& op : ops) {
        for (DWORD bpp : {24u, 8u}) {
            for (SelectionKind sel : {SelectionKind::kNone, SelectionKind::kRect}) {
                PictureRecipe recipe = {1100, 6, bpp, sel, false, false, PaletteKind::kRandom, 19};
                SCOPED_TRACE(op.name + " on " + Describe(recipe));
                Image plain;
                MakePicture(plain, recipe);
                Image fast(plain);
                std::srand(5);
                const bool want = op.plain(plain);
                std::srand(5);
                EXPECT_EQ(want, op.fast(fast));
                ExpectSameImage(plain, fast);
                if (HasFailure()) return;
            }
        }
    }
}

TEST(FilterSimdKernels, BufferedRandomGivesTheSequenceOfEffectRandom) {
    for (unsigned seed : {0u, 1u, 12345u}) {
        std::srand(seed);
        tonefilters::EffectRandom one;
        std::srand(seed);
        tonefilters::BufferedRandom many;
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(one.Next(), many.Next()) << i;
    }
}

// Pictures large enough to be done in two bands on two threads give the
// bytes of the plain version (the rows around the split are read
// unchanged by both bands).
TEST(FilterFastTest, TwoBandsGiveTheBytesOfOne) {
    parallel::SetThreadLimit(2);
    const LONG kGauss5[25] = {0, 1, 2, 1, 0, 1, 3, 4, 3, 1, 2, 4, 8, 4, 2, 1, 3, 4, 3, 1, 0, 1, 2, 1, 0};
    const LONG kEven[4] = {1, 2, 3, 4};
    const std::vector<FilterOp> ops = {
        {"Gaussian5", [&](Image& i) { return i.Filter(kGauss5, 5, 52, 0); },
         [&](Image& i) { return reference::Filter(i, kGauss5, 5, 52, 0); }},
        {"Even", [&](Image& i) { return i.Filter(kEven, 2, 10, 0); },
         [&](Image& i) { return reference::Filter(i, kEven, 2, 10, 0); }},
        {"Median3", [](Image& i) { return i.Median(3); }, [](Image& i) { return reference::Median(i, 3); }},
        {"Dilate2", [](Image& i) { return i.Dilate(2); }, [](Image& i) { return reference::Dilate(i, 2); }},
        {"Contour", [](Image& i) { return i.Contour(); }, [](Image& i) { return reference::Contour(i); }},
    };
    ASSERT_GE(640u * 420u, parallel::MinWork());
    for (const FilterOp& op : ops) {
        for (DWORD bpp : {24u, 4u}) {
            for (SelectionKind sel : {SelectionKind::kNone, SelectionKind::kShape}) {
                PictureRecipe recipe = {640, 420, bpp, sel, false, false, PaletteKind::kRandom, 23};
                SCOPED_TRACE(op.name + " on " + Describe(recipe));
                Image plain;
                MakePicture(plain, recipe);
                Image fast(plain);
                EXPECT_EQ(op.plain(plain), op.fast(fast));
                ExpectSameImage(plain, fast);
                if (HasFailure()) return;
            }
        }
    }
}

}  // namespace

// The tone and colour members against their plain versions: byte-identical
// results on every depth, with and without selection, alpha plane and
// transparency, on pictures of odd sizes.
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "support/ToneFilterTestSupport.h"
#include "image/ops/tone/ToneKernels.h"
#include "image/ops/tone/ToneReference.h"
#include "image/parallel/Parallel.h"
#include "support/VectorLevelScope.h"

namespace {

using namespace tonetest;

// Which pictures a member hands to its plain version as a whole: comparing
// the two there would compare the plain version with itself, so those
// pictures are left to the hand-worked tests of ToneTest.cpp. HuePalette
// hands over every picture and is not compared here at all.
enum class FallBack { kNever, kPalette, kColourPalette };

// One operation with fixed arguments. fast is the member under test, plain its reference version,
// and fallBack names the indexed pictures to skip because the member hands them to the plain
// version whole.
struct ToneOp {
    const char* name;
    std::function<bool(Image&)> fast;
    std::function<bool(Image&)> plain;
    FallBack fallBack = FallBack::kNever;
};

// True for the pictures the member would hand to its plain version. For kPalette that is every
// indexed picture; for kColourPalette only indexed pictures whose palette is not gray, so Negative
// is still compared on gray-palette pictures.
bool FallsBack(const ToneOp& op, const Image& picture) {
    switch (op.fallBack) {
    case FallBack::kPalette: return picture.IsIndexed();
    case FallBack::kColourPalette: return picture.IsIndexed() && !picture.IsGrayScale();
    default: return false;
    }
}

// The list is rebuilt on each call, and its order must stay stable. Tests and the instantiation
// refer to operations by index into it, and the generated test names carry that index.
std::vector<ToneOp> ToneOps() {
    std::vector<ToneOp> ops;
    struct LightArgs {
        LONG brightness, contrast;
    };
    // The argument sets span the neutral pair, an everyday pair, clamping extremes, an odd mixed
    // pair and the full LONG range. The fast path's overflow and clamping must then match the
    // plain arithmetic byte for byte.
    for (LightArgs a : {LightArgs{0, 0}, LightArgs{20, 10}, LightArgs{-255, -100}, LightArgs{205, 100},
                        LightArgs{-37, 63}, LightArgs{2147483647, -2147483647 - 1}}) {
        ops.push_back({"Light", [a](Image& i) { return i.Light(a.brightness, a.contrast); },
                       [a](Image& i) { return reference::Light(i, a.brightness, a.contrast); }, FallBack::kPalette});
    }
    // The gamma values include 1, which is the identity, and also 0 and a negative value. Those
    // last two drive the plain formula into infinities and NaNs, and the fast path must give the
    // same bytes there too.
    for (float g : {1.0f, 0.1f, 1.5f, 2.2f, 0.0f, -1.0f}) {
        ops.push_back({"Gamma", [g](Image& i) { return i.Gamma(g); }, [g](Image& i) { return reference::Gamma(i, g); },
                       FallBack::kPalette});
    }
    ops.push_back({"Colorize(0,60)", [](Image& i) { return i.Colorize(0, 60); },
                   [](Image& i) { return reference::Colorize(i, 0, 60); }, FallBack::kPalette});
    ops.push_back({"Colorize(200,255)", [](Image& i) { return i.Colorize(200, 255); },
                   [](Image& i) { return reference::Colorize(i, 200, 255); }, FallBack::kPalette});
    ops.push_back({"Negative", [](Image& i) { return i.Negative(); }, [](Image& i) { return reference::Negative(i); },
                   FallBack::kColourPalette});
    ops.push_back(
        {"GrayScale", [](Image& i) { return i.GrayScale(); }, [](Image& i) { return reference::GrayScale(i); }});
    ops.push_back({"HistogramStretch", [](Image& i) { return i.HistogramStretch(); },
                   [](Image& i) { return reference::HistogramStretch(i); }});
    ops.push_back({"HistogramEqualize", [](Image& i) { return i.HistogramEqualize(); },
                   [](Image& i) { return reference::HistogramEqualize(i); }});
    ops.push_back({"HistogramNormalize", [](Image& i) { return i.HistogramNormalize(); },
                   [](Image& i) { return reference::HistogramNormalize(i); }});
    ops.push_back({"HistogramLog", [](Image& i) { return i.HistogramLog(); },
                   [](Image& i) { return reference::HistogramLog(i); }});
    ops.push_back({"HistogramRoot", [](Image& i) { return i.HistogramRoot(); },
                   [](Image& i) { return reference::HistogramRoot(i); }});
    return ops;
}

// Each parameter pairs an index into ToneOps() with a bit depth.
class ToneFastTest : public ::testing::TestWithParam<std::tuple<size_t, DWORD>> {};

TEST_P(ToneFastTest, MatchesPlainVersion) {
    // ToneOps() is rebuilt here and indexed, so the index from ComparedDepths only names the right
    // operation while both calls build the list in the same order.
    const ToneOp op = ToneOps()[std::get<0>(GetParam())];
    const DWORD bpp = std::get<1>(GetParam());
    int compared = 0;
    for (const PictureRecipe& recipe : ComparisonPictures(bpp)) {
        SCOPED_TRACE(std::string(op.name) + " on " + Describe(recipe));
        Image plain;
        MakePicture(plain, recipe);
        // Skipped pictures are not counted. An operation and depth where every picture falls back
        // therefore trips the check after the loop.
        if (FallsBack(op, plain)) continue;
        ++compared;
        // The copy is taken before either version runs, so both start from the same pixels,
        // palette, selection, alpha and transparency.
        Image fast(plain);
        const bool want = op.plain(plain);
        const bool got = op.fast(fast);
        EXPECT_EQ(want, got);
        ExpectSameImage(plain, fast);
        // Stops at the first failing picture, so one fault reports once instead of once per
        // recipe.
        if (HasFailure()) return;
    }
    // Guards against a parameter pair that silently compares nothing.
    EXPECT_GT(compared, 0) << "no picture of this depth takes the fast path";
}

// Every operation on every depth where some picture takes its fast path.
std::vector<std::tuple<size_t, DWORD>> ComparedDepths() {
    std::vector<std::tuple<size_t, DWORD>> params;
    const std::vector<ToneOp> ops = ToneOps();
    for (size_t i = 0; i < ops.size(); ++i) {
        for (DWORD bpp : {1u, 4u, 8u, 24u}) {
            // A kPalette operation hands every indexed picture to its plain version, so only 24
            // bits is instantiated for it. Every other operation runs on all four depths.
            if (ops[i].fallBack == FallBack::kPalette && bpp != 24) continue;
            params.emplace_back(i, bpp);
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(AllDepths, ToneFastTest, ::testing::ValuesIn(ComparedDepths()),
                         [](const ::testing::TestParamInfo<ToneFastTest::ParamType>& info) {
                             // Six entries are named Light and six Gamma, so the index is appended
                             // to keep each test name unique. Characters other than letters and
                             // digits are dropped. Example: "Colorize(0,60)" sits at index 12, so
                             // on 24 bits it becomes Colorize060_12_24bit.
                             std::string name = ToneOps()[std::get<0>(info.param)].name;
                             std::string clean;
                             for (char ch : name)
                                 if (isalnum(static_cast<unsigned char>(ch))) clean += ch;
                             return clean + "_" + std::to_string(std::get<0>(info.param)) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "bit";
                         });

// Compares Histogram with its reference on every comparison picture of every depth, first with all
// four arrays requested and then with only some.
TEST(ToneFastTest, HistogramCountsMatchPlainVersion) {
    for (DWORD bpp : {1u, 4u, 8u, 24u}) {
        for (const PictureRecipe& recipe : ComparisonPictures(bpp)) {
            SCOPED_TRACE(Describe(recipe));
            Image img;
            MakePicture(img, recipe);
            LONG want[4][256], got[4][256];
            // The output is filled with a repeating non-zero byte first. Any entry the fast
            // version leaves unwritten then differs in the memcmp below.
            std::memset(got, 0x55, sizeof(got));
            const LONG wantMax = reference::Histogram(img, want[0], want[1], want[2], want[3]);
            const LONG gotMax = img.Histogram(got[0], got[1], got[2], got[3], 0);
            EXPECT_EQ(wantMax, gotMax);
            EXPECT_EQ(0, std::memcmp(want, got, sizeof(want)));
            // Only some arrays asked for.
            EXPECT_EQ(reference::Histogram(img, nullptr, want[1], nullptr, nullptr),
                      img.Histogram(nullptr, got[1], nullptr, nullptr, 0));
            // Only the requested array is compared, and the returned largest count must come from
            // that array alone.
            EXPECT_EQ(0, std::memcmp(want[1], got[1], sizeof(want[1])));
            // This call passes four arguments and relies on the fifth parameter's default.
            EXPECT_EQ(reference::Histogram(img, nullptr, nullptr, nullptr, want[3]),
                      img.Histogram(nullptr, nullptr, nullptr, got[3]));
            EXPECT_EQ(0, std::memcmp(want[3], got[3], sizeof(want[3])));
            if (HasFailure()) return;
        }
    }
}

// The tables standing in for the colour conversions, over every input.
TEST(ToneKernels, LumaMapperStepsEqualTheConversionsForEveryInput) {
    // With the identity table the mapper should leave luma unchanged. Each of its steps must then
    // reproduce the plain YUV conversions exactly.
    BYTE identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<BYTE>(i);
    const std::unique_ptr<tonefilters::LumaMapper> mapper(new tonefilters::LumaMapper(identity));
    int bad = 0;
    // Covers all 2^24 triples, each used once as an RGB input and once as a YUV input.
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const RGBQUAD yuv =
                    Image::RGBtoYUV(Quad(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)));
                // RGBtoYUV gives Y in rgbRed, U in rgbGreen and V in rgbBlue. The mapper takes U
                // from blue and the luma, and V from red and the luma.
                const int y = mapper->Luma(r, g, b);
                bad += y != yuv.rgbRed || mapper->U(b, y) != yuv.rgbGreen || mapper->V(r, y) != yuv.rgbBlue;
                // Here r, g, b stand for Y, U, V.
                BYTE bgr[3];
                // FromYuv writes blue, green, red in that order, which is why bgr[0] is compared
                // with rgbBlue.
                mapper->FromYuv(r, g, b, bgr);
                const RGBQUAD rgb =
                    Image::YUVtoRGB(Quad(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)));
                bad += bgr[0] != rgb.rgbBlue || bgr[1] != rgb.rgbGreen || bgr[2] != rgb.rgbRed;
            }
        }
        // The assertion runs once per red value rather than per triple, so a fault stops the 16.7
        // million comparisons at the first red (or Y) value where one appeared.
        ASSERT_EQ(0, bad) << "first failing red / Y " << r;
    }
}

TEST(ToneKernels, ColorizeTableEqualsTheConversionsForEveryColour) {
    // Two hue and saturation pairs are tried, one of them with full saturation 255.
    for (const auto& hs : {std::make_pair(0, 60), std::make_pair(171, 255)}) {
        const tonefilters::ColorizeTable table(static_cast<BYTE>(hs.first), static_cast<BYTE>(hs.second));
        for (int r = 0; r < 256; ++r) {
            int bad = 0;
            for (int g = 0; g < 256; ++g) {
                for (int b = 0; b < 256; ++b) {
                    // The expected colour keeps the pixel's lightness, replaces hue (rgbRed) and
                    // saturation (rgbGreen), and converts back.
                    RGBQUAD hsl =
                        Image::RGBtoHSL(Quad(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)));
                    hsl.rgbRed = static_cast<BYTE>(hs.first);
                    hsl.rgbGreen = static_cast<BYTE>(hs.second);
                    const RGBQUAD want = Image::HSLtoRGB(hsl);
                    // MapPixel rewrites the three bytes in place, in blue, green, red order.
                    BYTE bgr[3] = {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r)};
                    table.MapPixel(bgr);
                    bad += bgr[0] != want.rgbBlue || bgr[1] != want.rgbGreen || bgr[2] != want.rgbRed;
                }
            }
            // bad is reset for each red value here, so the message names the red row that failed.
            ASSERT_EQ(0, bad) << "red " << r;
        }
    }
}

// The straight-line byte map stands in for a table only where it gives
// every entry; runs of any length and start go through it unchanged
// otherwise, the vector steps and the bytes after them alike.
TEST(ToneKernels, ByteLineGivesItsTableForEveryByteAndRunLength) {
    std::vector<std::vector<BYTE>> tables;
    int lightFits = 0, lightTables = 0;
    // 8 contrasts times 6 brightnesses give 48 Light tables, stored contrast-major. The negative
    // and the gamma curve follow at indices 48 and 49.
    for (LONG contrast : {-100, -60, -1, 0, 10, 37, 100, 250}) {
        for (LONG brightness : {-255, -20, 0, 20, 128, 255}) {
            std::vector<BYTE> t(256);
            const float factor = tonefilters::LightFactor(contrast);
            // Each table comes from the same per-value helpers the member uses, so only ByteLine
            // is under test.
            for (int v = 0; v < 256; ++v) t[v] = tonefilters::LightValue(v, factor, brightness);
            tables.push_back(t);
            ++lightTables;
        }
    }
    std::vector<BYTE> negative(256), gamma(256);
    const tonefilters::GammaCurve curve = tonefilters::MakeGammaCurve(1.5f);
    for (int v = 0; v < 256; ++v) {
        negative[v] = static_cast<BYTE>(255 - v);
        gamma[v] = tonefilters::GammaValue(v, curve);
    }
    tables.push_back(negative);
    tables.push_back(gamma);

    // 320 bytes hold the longest run from the largest start, with bytes to spare after it that
    // must stay unchanged.
    std::vector<BYTE> source(256 + 64);
    // 167 is odd, so the first 256 bytes hold every byte value exactly once.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i * 167 + 11);
    for (size_t k = 0; k < tables.size(); ++k) {
        SCOPED_TRACE("table " + std::to_string(k));
        const std::vector<BYTE>& t = tables[k];
        tonefilters::ByteLine line;
        // Tables the line cannot reproduce are skipped. Each fitted table must then match entry by
        // entry and run by run.
        if (!line.Fit(t.data())) continue;
        // Counts the Light tables that fit, for the check after the loop.
        if (k < static_cast<size_t>(lightTables)) ++lightFits;
        for (int v = 0; v < 256; ++v) ASSERT_EQ(t[v], line.At(v)) << "value " << v;
        // Starts 0, 1 and 3 shift each run against any alignment the vector steps work in.
        for (size_t start : {0u, 1u, 3u}) {
            // n takes every length from 0 to 40, then 77, 114 and so on up to 262, and start + n
            // always stays inside the 320 bytes.
            for (size_t n = 0; n <= 256 + 40 && start + n <= source.size(); n += (n < 40 ? 1 : 37)) {
                // Both copies hold the whole source, so the bytes before and after the run are
                // checked untouched as well.
                std::vector<BYTE> got(source), want(source);
                for (size_t i = start; i < start + n; ++i) want[i] = t[want[i]];
                ASSERT_TRUE(line.MapRun(got.data() + start, n));
                ASSERT_EQ(want, got) << "start " << start << ", " << n << " bytes";
            }
        }
    }
    // The dialog's usual settings and the negative take the line.
    tonefilters::ByteLine line;
    // The tables are stored contrast-major. Contrast 10 is the fifth contrast (index 4) and
    // brightness 20 the fourth brightness (index 3), so index 4 * 6 + 3 = 27 holds Light(20, 10).
    EXPECT_TRUE(line.Fit(tables[4 * 6 + 3].data()));  // Light(20, 10)
    EXPECT_TRUE(line.Fit(negative.data()));
    // More than half of the 48 Light tables must fit the line.
    EXPECT_GT(lightFits, lightTables / 2);
    // A gamma curve of 1.5 bends, so Fit must refuse it.
    EXPECT_FALSE(line.Fit(gamma.data()));
}

// Pictures wide enough for GrayScale's in-place rewrite of the block, and
// the widths around its threshold.
TEST(ToneFastTest, GrayScaleOfWidePictures) {
    // Runs once with vector code and once with plain code forced. The setting is global, so it is
    // set back to false after the loops.
    for (bool simd : {true, false}) {
        parallel::SetPlainCode(!simd);
        // The widths straddle 512, with 511 and 513 on either side, plus narrower and wider
        // pictures.
        for (DWORD w : {340u, 510u, 511u, 512u, 513u, 600u, 1031u}) {
            for (DWORD h : {1u, 2u, 5u}) {
                // Variant 0 has no selection, variant 1 a rectangular selection with the following
                // recipe flag set, and variant 2 an alpha plane. The seed w + h + variant differs
                // for each picture.
                for (int variant = 0; variant < 3; ++variant) {
                    PictureRecipe recipe = {w,
                                            h,
                                            24,
                                            variant == 1 ? SelectionKind::kRect : SelectionKind::kNone,
                                            variant == 2,
                                            variant == 1,
                                            PaletteKind::kRandom,
                                            w + h + variant};
                    SCOPED_TRACE(Describe(recipe));
                    Image plain;
                    MakePicture(plain, recipe);
                    // A quality other than the default is set before the copy. Both versions must
                    // carry the same information into the gray image.
                    plain.SetJpegQuality(12);
                    // The alpha plane is altered before the copy, so both versions start from the
                    // same plane.
                    if (recipe.alpha) plain.AlphaSetMax(77);
                    Image fast(plain);
                    ASSERT_TRUE(reference::GrayScale(plain));
                    ASSERT_TRUE(fast.GrayScale());
                    ExpectSameImage(plain, fast);
                    EXPECT_EQ(plain.GetJpegQuality(), fast.GetJpegQuality());
                    // Both versions must leave the same last-error text.
                    EXPECT_STREQ(plain.GetLastError(), fast.GetLastError());
                }
            }
        }
    }
    parallel::SetPlainCode(false);
}

// Pictures large enough for two threads give the bytes of the plain
// version.
TEST(ToneFastTest, TwoBandsGiveTheBytesOfOne) {
    // With the limit at two, the 640 x 420 picture is split into two bands.
    parallel::SetThreadLimit(2);
    const std::vector<ToneOp> all = ToneOps();
    for (const ToneOp& op : all) {
        for (SelectionKind sel : {SelectionKind::kNone, SelectionKind::kShape}) {
            // A 24-bit picture without alpha, seeded 29, run once with no selection and once with
            // a shaped one.
            PictureRecipe recipe = {640, 420, 24, sel, false, true, PaletteKind::kRandom, 29};
            SCOPED_TRACE(std::string(op.name) + " on " + Describe(recipe));
            Image plain;
            MakePicture(plain, recipe);
            Image fast(plain);
            EXPECT_EQ(op.plain(plain), op.fast(fast));
            ExpectSameImage(plain, fast);
            // The histograms of the two results are compared as well, so Histogram is checked in
            // two bands on pictures each operation has changed.
            LONG want[4][256], got[4][256];
            EXPECT_EQ(reference::Histogram(plain, want[0], want[1], want[2], want[3]),
                      fast.Histogram(got[0], got[1], got[2], got[3], 0));
            EXPECT_EQ(0, std::memcmp(want, got, sizeof(want)));
            if (HasFailure()) return;
        }
    }
}

// Pictures whose rows follow one another with no padding (a multiple of
// four bytes a row) go through the histogram operations as one run of
// pixels, the vector steps running across rows; those with padding row by
// row. Either way the bytes are those of the plain versions, with the
// darkest and the lightest pixel at either end of a row, at every vector
// level, in one band and in two.
TEST(ToneFastTest, HistogramOperationsOfRowsWithAndWithoutPadding) {
    std::vector<ToneOp> ops;
    for (const ToneOp& op : ToneOps()) {
        // Keeps the five operations whose names start with "Histogram".
        if (std::string(op.name).compare(0, 9, "Histogram") == 0) ops.push_back(op);
    }
    // The global limits are saved so they can be restored after each placement.
    const int threads = parallel::ThreadLimit();
    const uint64_t work = parallel::MinWork();
    std::mt19937 rnd(17);
    // A row holds 3 * w bytes. Widths 4, 20, 44 and 132 give 12, 60, 132 and 396, multiples of
    // four with no padding. Widths 5 and 21 give 15 and 63, which are padded to 16 and 64.
    for (DWORD w : {4u, 20u, 44u, 132u, 5u, 21u}) {
        for (DWORD h : {1u, 3u, 6u}) {
            for (int place = 0; place < 3; ++place) {
                // Colours of middle levels, one darker and one lighter pixel.
                Image picture;
                ASSERT_NE(picture.Create(w, h, 24, 4), nullptr);
                for (DWORD y = 0; y < h; ++y) {
                    BYTE* row = picture.GetBits(y);
                    // Every channel gets a level from 70 to 169, which leaves room below and above
                    // for the two extreme pixels.
                    for (DWORD i = 0; i < 3 * w; ++i) row[i] = static_cast<BYTE>(70 + rnd() % 100);
                }
                const LONG last = static_cast<LONG>(w) - 1, top = static_cast<LONG>(h) - 1;
                // Place 0 puts the dark pixel at (0, 0) and the light one at (last, top), and
                // place 1 swaps them. Place 2 puts them at opposite ends of neighbouring rows.
                // When h is 1, top is 0 and every placement stays in row 0.
                const LONG darkAt[3][2] = {{0, 0}, {last, top}, {last, top / 2}};
                const LONG lightAt[3][2] = {{last, top}, {0, 0}, {0, top / 2 + (top > 0 ? 1 : 0)}};
                picture.SetPixelColor(darkAt[place][0], darkAt[place][1], Quad(30, 40, 20));
                picture.SetPixelColor(lightAt[place][0], lightAt[place][1], Quad(230, 220, 240));
                for (const vectortest::Level& level : vectortest::Levels()) {
                    vectortest::VectorLevelScope scope(level);
                    for (int bands : {1, 2}) {
                        parallel::SetThreadLimit(bands);
                        // A minimum work of zero lets even a 4 x 1 picture split into two bands.
                        // One band keeps the saved minimum.
                        parallel::SetMinWork(bands == 2 ? 0 : work);
                        for (const ToneOp& op : ops) {
                            SCOPED_TRACE(std::string(op.name) + ", " + std::to_string(w) + "x" + std::to_string(h) +
                                         ", place " + std::to_string(place) + ", " + level.name + ", " +
                                         std::to_string(bands) + " band(s)");
                            // Each operation gets fresh copies, so the picture stays as built.
                            Image plain(picture), fast(picture);
                            EXPECT_EQ(op.plain(plain), op.fast(fast));
                            ExpectSameImage(plain, fast);
                            // This break leaves only the operation loop. The settings are restored
                            // below before the test returns.
                            if (HasFailure()) break;
                        }
                    }
                }
                parallel::SetThreadLimit(threads);
                parallel::SetMinWork(work);
                if (HasFailure()) return;
            }
        }
    }
}

}  // namespace

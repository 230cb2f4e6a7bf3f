// Mix, Combine and the split members: the operations' table, backgrounds,
// offsets and selections, colour spaces, and the row paths against the
// per-pixel references.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/MixTestImages.h"
#include "image/core/Image.h"
#include "image/ops/mix/MixKernels.h"
#include "image/parallel/Parallel.h"
#include "image/ops/mix/MixReference.h"

using mixtest::Quad;
using mixtest::Rgb;

namespace {

// Builds a w x h picture at 24 bits per pixel with every pixel set to c.
Image Flat(DWORD w, DWORD h, RGBQUAD c) {
    Image image(w, h, 24);
    for (LONG y = 0; y < static_cast<LONG>(h); ++y)
        for (LONG x = 0; x < static_cast<LONG>(w); ++x) image.SetPixelColor(x, y, c);
    return image;
}

// Mixes a one-pixel source s into a one-pixel destination d and returns the result. The
// destination's transparent colour is set to background, which the Mask, Copy and Blend operations
// compare against. Black is the default.
uint32_t MixOne(RGBQUAD d, RGBQUAD s, Image::ImageOpType op, RGBQUAD background = Quad(0, 0, 0)) {
    Image a = Flat(1, 1, d);
    a.SetTransColor(background);
    const Image b = Flat(1, 1, s);
    a.Mix(b, op);
    return Rgb(a.GetPixelColor(0, 0));
}

// ---------------------------------------------------------------------------
// The operations

TEST(ImageMix, OperationTable) {
    // d and s are picked so that each operation gives a different colour. Add saturates 200+100 to
    // 255, and Sub clamps 50-100 to 0.
    const RGBQUAD d = Quad(200, 100, 50);
    const RGBQUAD s = Quad(100, 100, 100);
    struct Case {
        Image::ImageOpType op;
        uint32_t expected;
    } cases[] = {
        {Image::OpAdd, Rgb(255, 200, 150)},          {Image::OpAnd, Rgb(200 & 100, 100, 50 & 100)},
        {Image::OpXor, Rgb(200 ^ 100, 0, 50 ^ 100)}, {Image::OpOr, Rgb(200 | 100, 100, 50 | 100)},
        {Image::OpMask, Rgb(200, 100, 50)},          {Image::OpSrcCopy, Rgb(200, 100, 50)},
        {Image::OpDstCopy, Rgb(100, 100, 100)},      {Image::OpSub, Rgb(100, 0, 0)},
        {Image::OpSrcBlend, Rgb(200, 100, 50)},
    };
    // The Mask, SrcCopy and SrcBlend rows keep d, because d differs from the black background and
    // s is not black. DstCopy takes s, because s differs from the background.
    for (const Case& c : cases) EXPECT_EQ(MixOne(d, s, c.op), c.expected) << "op " << c.op;
}

TEST(ImageMix, BackgroundDecidesMaskCopyAndBlend) {
    const RGBQUAD black = Quad(0, 0, 0);
    const RGBQUAD s = Quad(40, 80, 120);
    // Mask: a black source shows the background, anything else keeps d.
    EXPECT_EQ(MixOne(Quad(9, 9, 9), black, Image::OpMask, Quad(1, 2, 3)), Rgb(1, 2, 3));
    EXPECT_EQ(MixOne(Quad(9, 9, 9), Quad(0, 0, 1), Image::OpMask), Rgb(9, 9, 9));
    // Source Copy fills pure black destination pixels; Destination Copy
    // copies every non-background source pixel.
    EXPECT_EQ(MixOne(black, s, Image::OpSrcCopy), Rgb(40, 80, 120));
    EXPECT_EQ(MixOne(Quad(0, 0, 1), s, Image::OpSrcCopy), Rgb(0, 0, 1));
    EXPECT_EQ(MixOne(Quad(7, 7, 7), black, Image::OpDstCopy), Rgb(7, 7, 7));
    EXPECT_EQ(MixOne(Quad(7, 7, 7), s, Image::OpDstCopy), Rgb(40, 80, 120));
    // Source Blend against black.
    EXPECT_EQ(MixOne(black, s, Image::OpSrcBlend), Rgb(40, 80, 120));
    EXPECT_EQ(MixOne(Quad(16, 16, 16), s, Image::OpSrcBlend), Rgb(16, 16, 16));
    // At k = 8 the result is d*k/16 + s*(16-k)/16, per channel: 8*8/16 = 4, plus half of s. Every
    // marked k here fits (r+g+b)/3 of d against black.
    EXPECT_EQ(MixOne(Quad(8, 8, 8), s, Image::OpSrcBlend), Rgb(4 + 20, 4 + 40, 4 + 60));
    EXPECT_EQ(MixOne(Quad(17, 17, 17), s, Image::OpSrcBlend), Rgb(17, 17, 17));
    EXPECT_EQ(MixOne(Quad(51, 0, 0), s, Image::OpSrcBlend), Rgb(51, 0, 0));  // k = 17
    EXPECT_EQ(MixOne(Quad(48, 0, 0), s, Image::OpSrcBlend),                  // k = 16
              Rgb(48, 0, 0));
    // k = 15 weighs d by 15/16 and s by 1/16. Red is (675+40)/16 = 44, green 80/16 = 5, blue
    // 120/16 = 7 (7.5 truncated).
    EXPECT_EQ(MixOne(Quad(45, 0, 0), s, Image::OpSrcBlend),  // k = 15
              Rgb((45 * 15 + 40) / 16, (80) / 16, 120 / 16));
}

TEST(ImageMix, BackgroundComparesTheReservedByteToo) {
    // With an alpha plane the reserved byte of d is the alpha value, so the
    // pixel no longer equals a background whose reserved byte is 0.
    Image a = Flat(2, 1, Quad(0, 0, 0));
    // Adding an alpha plane makes the alpha value the reserved byte that the background comparison
    // sees.
    a.AlphaCreate();
    a.AlphaSet(0, 0, 0);
    a.AlphaSet(1, 0, 200);
    const Image b = Flat(2, 1, Quad(50, 60, 70));
    a.Mix(b, Image::OpSrcCopy);
    EXPECT_EQ(Rgb(a.GetPixelColor(0, 0)), Rgb(50, 60, 70));
    EXPECT_EQ(Rgb(a.GetPixelColor(1, 0)), Rgb(0, 0, 0));
}

// On an 8-bit picture the background is the transparent palette entry, not a colour.
TEST(ImageMix, PaletteBackgroundIsTheTransparentEntry) {
    Image a(2, 1, 8);
    a.SetPaletteColor(0, Quad(0, 0, 0));
    a.SetPaletteColor(5, Quad(10, 20, 30));
    a.SetPaletteColor(6, Quad(90, 90, 90));
    for (int i = 7; i < 256; ++i) a.SetPaletteColor(static_cast<BYTE>(i), Quad(255, 255, 255));
    a.SetTransIndex(5);
    a.SetPixelIndex(0, 0, 5);
    a.SetPixelIndex(1, 0, 0);
    const Image b = Flat(2, 1, Quad(90, 90, 90));
    // The pixel at index 5 is the background, so it takes the source (90, 90, 90), whose nearest
    // entry is 6. The pixel at index 0 is black but is not the background, so it stays.
    a.Mix(b, Image::OpSrcCopy);
    EXPECT_EQ(a.GetPixelIndex(0, 0), 6);  // the background pixel took the source
    EXPECT_EQ(a.GetPixelIndex(1, 0), 0);
}

TEST(ImageMix, UnknownOperationChangesNothing) {
    const Image a = mixtest::RandomImage(5, 4, 24, 3);
    const Image b = mixtest::RandomImage(5, 4, 24, 4);
    // Values outside the nine known operations leave every pixel as it was.
    for (int op : {9, 10, -1, 1000}) {
        Image c(a);
        c.Mix(b, static_cast<Image::ImageOpType>(op));
        EXPECT_TRUE(mixtest::SameImage(c, a)) << op;
    }
}

TEST(ImageMix, OnlyTheSharedAreaChanges) {
    Image wide = Flat(200, 100, Quad(10, 10, 10));
    const Image tall = Flat(100, 200, Quad(1, 2, 3));
    // Only the 100 x 100 overlap of a 200 x 100 picture and a 100 x 200 picture is mixed. The
    // check at (100, 0) lies outside it.
    wide.Mix(tall, Image::OpAdd);
    EXPECT_EQ(Rgb(wide.GetPixelColor(0, 0)), Rgb(11, 12, 13));
    EXPECT_EQ(Rgb(wide.GetPixelColor(99, 99)), Rgb(11, 12, 13));
    EXPECT_EQ(Rgb(wide.GetPixelColor(100, 0)), Rgb(10, 10, 10));
    EXPECT_EQ(Rgb(wide.GetPixelColor(199, 99)), Rgb(10, 10, 10));
}

TEST(ImageMix, OffsetsAndSelections) {
    // Source pixel (x + 2, y + 1) meets this pixel (x, y).
    Image a = Flat(4, 3, Quad(0, 0, 0));
    Image b(6, 5, 24);
    for (LONG y = 0; y < 5; ++y)
        for (LONG x = 0; x < 6; ++x) b.SetPixelColor(x, y, Quad(x * 10, y * 10, 1));
    // With offset (2, 1), (0, 0) meets b(2, 1) = (20, 10, 1), and (3, 2) meets b(5, 3) = (50, 30,
    // 1).
    a.Mix(b, Image::OpAdd, 2, 1);
    EXPECT_EQ(Rgb(a.GetPixelColor(0, 0)), Rgb(20, 10, 1));
    EXPECT_EQ(Rgb(a.GetPixelColor(3, 2)), Rgb(50, 30, 1));

    // An offset beyond the other picture: nothing qualifies.
    Image c = Flat(4, 3, Quad(5, 5, 5));
    c.Mix(b, Image::OpAdd, 100, 0);
    EXPECT_EQ(Rgb(c.GetPixelColor(0, 0)), Rgb(5, 5, 5));
    // c was not changed by the previous mix. (1, 1) meets b(0, 0) = (0, 0, 1), which adds 1 to
    // blue.
    c.Mix(b, Image::OpAdd, -1, -1);  // the first row and column have no partner
    EXPECT_EQ(Rgb(c.GetPixelColor(0, 0)), Rgb(5, 5, 5));
    EXPECT_EQ(Rgb(c.GetPixelColor(1, 1)), Rgb(5, 5, 6));

    // Both selections must hold.
    Image d = Flat(4, 1, Quad(0, 0, 0));
    Image e = Flat(4, 1, Quad(9, 9, 9));
    // The two selections overlap only in columns 1 and 2, so only those take 0|9 = 9.
    RECT mine = {0, 1, 3, 0};    // columns 0..2
    RECT theirs = {1, 1, 4, 0};  // columns 1..3
    d.SelectionAddRect(mine);
    e.SelectionAddRect(theirs);
    d.Mix(e, Image::OpOr);
    EXPECT_EQ(Rgb(d.GetPixelColor(0, 0)), Rgb(0, 0, 0));
    EXPECT_EQ(Rgb(d.GetPixelColor(1, 0)), Rgb(9, 9, 9));
    EXPECT_EQ(Rgb(d.GetPixelColor(2, 0)), Rgb(9, 9, 9));
    EXPECT_EQ(Rgb(d.GetPixelColor(3, 0)), Rgb(0, 0, 0));
}

TEST(ImageMix, ProgressAndEscape) {
    Image a = Flat(3, 4, Quad(1, 1, 1));
    const Image b = Flat(3, 4, Quad(1, 1, 1));
    a.Mix(b, Image::OpAdd);
    // Four rows, and the last one starts at row 3: 3*100/4 = 75.
    EXPECT_EQ(a.GetProgress(), 75);  // the last row started at 3 of 4
    Image c = Flat(3, 4, Quad(1, 1, 1));
    // The escape flag is already set before Mix, so not even the first pixel is mixed.
    c.SetEscape(1);
    c.Mix(b, Image::OpAdd);
    EXPECT_EQ(Rgb(c.GetPixelColor(0, 0)), Rgb(1, 1, 1));
}

// "Source Blend" in doubles against the integer form the fast path uses,
// for every distance and pair of channel values.
TEST(ImageMix, BlendIntegerFormIsExact) {
    // Covers every k from 0 to 16 against every pair of channel values, 17*256*256 cases in all.
    // BlendChannel must match the double form, clamped to 255, in each one.
    for (int k = 0; k < 17; ++k)
        for (int d = 0; d < 256; ++d)
            for (int s = 0; s < 256; ++s) {
                const double v = RoundDouble(RoundDouble(RoundDouble(static_cast<double>(d) * k) * 0.0625) +
                                             RoundDouble(RoundDouble((16 - k) * 0.0625) * s));
                int t = static_cast<int>(v);
                if (t > 255) t = 255;
                ASSERT_EQ(mixkernels::BlendChannel(d, s, k), t) << d << " " << s << " " << k;
            }
}

TEST(ImageMixKernels, PlainAndVectorBytesAgree) {
    std::mt19937 rng(11);
    // MixBytes works on raw bytes for these five operation values. Each output byte must match
    // both the plain loop and MixColor on a colour that holds that byte in red, against a black
    // background.
    for (int op : {0, 1, 2, 3, 7}) {
        for (size_t n = 0; n < 70; ++n) {
            // Four spare bytes after n. The last loop checks that they are never written.
            std::vector<BYTE> d(n + 4), s(n + 4);
            for (BYTE& b : d) b = static_cast<BYTE>(rng());
            for (BYTE& b : s) b = static_cast<BYTE>(rng());
            std::vector<BYTE> plain(d), best(d);
            mixkernels::MixBytesPlain(op, plain.data(), s.data(), n);
            mixkernels::MixBytes(op, best.data(), s.data(), n);
            ASSERT_EQ(plain, best) << op << " " << n;
            for (size_t i = 0; i < n; ++i) {
                const RGBQUAD r = mixkernels::MixColor(op, Quad(d[i], 0, 0), Quad(s[i], 0, 0), Quad(0, 0, 0));
                ASSERT_EQ(plain[i], r.rgbRed);
            }
            for (size_t i = n; i < d.size(); ++i) ASSERT_EQ(plain[i], d[i]);
        }
    }
}

TEST(ImageMixKernels, NearestHslAnswersWhatGetNearestIndexAnswers) {
    std::mt19937 rng(12);
    for (int bpp : {1, 4, 8}) {
        for (uint32_t seed = 0; seed < 3; ++seed) {
            Image image = mixtest::RandomImage(2, 2, bpp, 100 + seed);
            mixkernels::NearestHsl nearest(image);
            for (int i = 0; i < 3000; ++i) {
                // The reserved byte is random too. Every third query is replaced by an exact
                // palette colour, so exact hits are tested as well as near ones.
                RGBQUAD c = Quad(rng() & 255, rng() & 255, rng() & 255, rng() & 255);
                if (i % 3 == 0) c = image.GetPaletteColor(static_cast<BYTE>(rng() % image.GetNumColors()));
                ASSERT_EQ(nearest.Find(c), image.GetNearestIndex(c, Image::kSpaceHSL)) << bpp << " " << i;
            }
        }
    }
}

TEST(ImageMixKernels, HslTablesAnswerWhatRGBtoHSLAnswers) {
    const mixkernels::HslTables& tables = mixkernels::HslTables::Get();
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const RGBQUAD want = Image::RGBtoHSL(Quad(r, g, b));
                const RGBQUAD got = tables.Convert(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
                // FAIL ends the test at the first mismatch instead of piling up millions of
                // failure reports. The tables must also leave the reserved byte at zero.
                if (Rgb(want) != Rgb(got) || got.rgbReserved != 0)
                    FAIL() << r << "," << g << "," << b << ": " << Rgb(got) << " instead of " << Rgb(want);
            }
}

// All operations over depths, selections, alpha planes, transparency and
// offsets: the row path against the per-pixel reference.
TEST(ImageMixFastPath, MatchesReference) {
    struct Offset {
        LONG x, y;
    } offsets[] = {{0, 0}, {3, -2}, {-5, 4}, {1000, 0}, {0, -1000}};
    const int thisDepths[] = {1, 4, 8, 24};
    const int sourceDepths[] = {1, 8, 24};
    size_t shapeCount = 0;
    const mixtest::Shape* shapes = mixtest::Shapes(&shapeCount);
    uint32_t seed = 1000;
    for (int op = 0; op <= 8; ++op) {
        for (int bpp : thisDepths) {
            for (int sbpp : sourceDepths) {
                // Bits 1 and 2 add a selection to this picture and to the source, and bits 4 and 8
                // add alpha planes. Transparency is added only for the bit pairs 5 and 6.
                for (int flags = 0; flags < 16; ++flags) {
                    // Shape and offset are chosen from the seed and flags, so the cases vary
                    // without running every combination.
                    const mixtest::Shape& shape = shapes[(seed + flags) % shapeCount];
                    const Offset& off = offsets[(seed / 3 + flags) % 5];
                    mixtest::RandomOptions mine, theirs;
                    mine.selection = (flags & 1) != 0;
                    theirs.selection = (flags & 2) != 0;
                    mine.alpha = (flags & 4) != 0;
                    theirs.alpha = (flags & 8) != 0;
                    mine.transparent = (flags & 5) == 5;
                    theirs.transparent = (flags & 6) == 6;
                    mine.fewColors = theirs.fewColors = (flags % 3) == 0;
                    const Image a = mixtest::RandomImage(shape.width, shape.height, bpp, seed++, mine);
                    // The source is up to three columns wider and one row taller, so the pictures
                    // never have the same size.
                    const Image b =
                        mixtest::RandomImage(shape.width + (flags & 3), shape.height + 1, sbpp, seed++, theirs);
                    Image fast(a), slow(a);
                    SCOPED_TRACE(testing::Message()
                                 << "op " << op << " " << bpp << "<-" << sbpp << " flags " << flags << " offset "
                                 << off.x << "," << off.y << " " << shape.width << "x" << shape.height);
                    fast.Mix(b, static_cast<Image::ImageOpType>(op), off.x, off.y);
                    reference::Mix(slow, b, op, off.x, off.y);
                    ASSERT_TRUE(mixtest::SameImage(fast, slow));
                    // Progress must match as well, not just the pixels.
                    EXPECT_EQ(fast.GetProgress(), slow.GetProgress());
                }
            }
        }
    }
}

// A picture mixed with itself reads each source pixel after the pixels
// before it were written: with an offset of -1 every pixel takes in the
// already mixed one before it, along the row or up the column.
TEST(ImageMix, MixingAPictureWithItselfReadsWhatWasJustWritten) {
    struct Case {
        const char* name;
        Image::ImageOpType op;
        bool vertical;
        std::vector<int> levels;
        std::vector<int> expected;
    };
    // Each pixel starts at 1 and adds the already mixed pixel before it, so pixel i ends at i + 1.
    std::vector<int> ones(40, 1), count(40);
    for (int i = 0; i < 40; ++i) count[i] = i + 1;
    const Case cases[] = {
        {"Add along the row", Image::OpAdd, false, {10, 20, 30, 40}, {10, 30, 60, 100}},
        // Longer than one vector of pixels: every pixel still sees the new
        // value of the one before it.
        {"Add along a long row", Image::OpAdd, false, ones, count},
        {"Add saturates", Image::OpAdd, false, {100, 100, 100}, {100, 200, 255}},
        {"DstCopy smears the first pixel", Image::OpDstCopy, false, {10, 20, 30, 40}, {10, 10, 10, 10}},
        {"Add up the column", Image::OpAdd, true, {1, 2, 4, 8}, {1, 3, 7, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DWORD n = static_cast<DWORD>(c.levels.size());
        // A single row, or a single column for the vertical case, at 24 bits per pixel.
        Image image(c.vertical ? 1 : n, c.vertical ? n : 1, 24);
        for (DWORD i = 0; i < n; ++i) {
            const int v = c.levels[i];
            image.SetPixelColor(c.vertical ? 0 : static_cast<LONG>(i), c.vertical ? static_cast<LONG>(i) : 0,
                                Quad(v, v, v));
        }
        // Pixel 0 has no partner and keeps its value. For the first case, 10, 20+10 = 30, 30+30 =
        // 60 and 40+60 = 100.
        image.Mix(image, c.op, c.vertical ? 0 : -1, c.vertical ? -1 : 0);
        for (DWORD i = 0; i < n; ++i) {
            const int v = c.expected[i];
            EXPECT_EQ(Rgb(v, v, v), Rgb(image.GetPixelColor(c.vertical ? 0 : static_cast<LONG>(i),
                                                            c.vertical ? static_cast<LONG>(i) : 0)))
                << "pixel " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Combine

Image Gray(DWORD w, DWORD h, BYTE level) {
    // An 8-bit grey picture with every pixel at index level. The Combine tests read that index
    // back as the channel value.
    Image image(w, h, 8);
    image.SetGrayPalette();
    image.Clear(level);
    return image;
}

TEST(ImageCombine, RgbFromThreeGrayPictures) {
    Image r = Gray(3, 2, 10), g = Gray(3, 2, 20), b = Gray(3, 2, 30);
    // The target starts with another size and depth and with a selection. Combine replaces all of
    // these but keeps the JPEG quality.
    Image out(5, 5, 8, 4);
    out.SelectionCreate();
    out.SetJpegQuality(33);
    ASSERT_TRUE(out.Combine(&r, &g, &b, nullptr, 0));
    EXPECT_EQ(out.GetWidth(), 3u);
    EXPECT_EQ(out.GetHeight(), 2u);
    EXPECT_EQ(out.GetBpp(), 24);
    EXPECT_EQ(out.GetType(), 0u);
    EXPECT_EQ(out.GetJpegQuality(), 33);  // the rest of the info stays
    EXPECT_FALSE(out.SelectionIsValid());
    EXPECT_FALSE(out.AlphaIsValid());
    EXPECT_EQ(Rgb(out.GetPixelColor(2, 1)), Rgb(10, 20, 30));
}

TEST(ImageCombine, MissingPictureIsRefusedAndNothingChanges) {
    Image r = Gray(3, 2, 10), g = Gray(3, 2, 20);
    const Image before = mixtest::RandomImage(4, 4, 24, 8);
    Image out(before);
    // Each of these calls must be refused, and the checks at the end confirm that out still equals
    // before.
    EXPECT_FALSE(out.Combine(&r, &g, nullptr, nullptr, 0));
    EXPECT_FALSE(out.Combine(nullptr, &g, &r, nullptr, 0));
    Image empty;
    EXPECT_FALSE(out.Combine(&empty, &g, &r, nullptr, 0));
    // An empty second or third picture is refused as well: its rows cannot be read.
    EXPECT_FALSE(out.Combine(&r, &empty, &g, nullptr, 0));
    EXPECT_FALSE(out.Combine(&r, &g, &empty, nullptr, 0));
    // The reference refuses the same call, so both paths agree on failure.
    EXPECT_FALSE(reference::Combine(out, &r, &empty, &g, nullptr, 0));
    EXPECT_TRUE(mixtest::SameImage(out, before));
}

TEST(ImageCombine, EmptyAlphaPictureAddsNoAlphaPlane) {
    Image r = Gray(3, 2, 10), g = Gray(3, 2, 20), b = Gray(3, 2, 30), empty;
    Image out;
    ASSERT_TRUE(out.Combine(&r, &g, &b, &empty, 0));
    EXPECT_FALSE(out.AlphaIsValid());
    EXPECT_EQ(Rgb(out.GetPixelColor(0, 0)), Rgb(10, 20, 30));
}

TEST(ImageCombine, SecondThirdAndAlphaAreResizedInPlace) {
    // The second, third and alpha inputs are resized in place to the first's 4 x 2, whether they
    // started smaller, larger or at 1 x 1.
    Image r = Gray(4, 2, 10), g = Gray(2, 1, 20), b = Gray(8, 4, 30), a = Gray(1, 1, 99);
    Image out;
    ASSERT_TRUE(out.Combine(&r, &g, &b, &a, 0));
    for (Image* p : {&g, &b, &a}) {
        EXPECT_EQ(p->GetWidth(), 4u);
        EXPECT_EQ(p->GetHeight(), 2u);
    }
    ASSERT_TRUE(out.AlphaIsValid());
    EXPECT_EQ(out.AlphaGet(3, 1), 99);
    EXPECT_EQ(Rgb(out.GetPixelColor(3, 1)), Rgb(10, 20, 30));
}

TEST(ImageCombine, ColourSpacesConvertThePackedComponents) {
    struct Case {
        LONG space;
        RGBQUAD (*convert)(RGBQUAD);
    } cases[] = {{1, Image::HSLtoRGB}, {2, Image::YUVtoRGB}, {3, Image::YIQtoRGB}, {4, Image::XYZtoRGB}};
    for (const Case& c : cases) {
        Image p1 = Gray(1, 1, 60), p2 = Gray(1, 1, 140), p3 = Gray(1, 1, 200);
        Image out;
        ASSERT_TRUE(out.Combine(&p1, &p2, &p3, nullptr, c.space));
        EXPECT_EQ(Rgb(out.GetPixelColor(0, 0)), Rgb(c.convert(Quad(60, 140, 200)))) << c.space;
    }
    Image p1 = Gray(1, 1, 60), p2 = Gray(1, 1, 140), p3 = Gray(1, 1, 200);
    Image out;
    ASSERT_TRUE(out.Combine(&p1, &p2, &p3, nullptr, 7));  // other values: RGB
    EXPECT_EQ(Rgb(out.GetPixelColor(0, 0)), Rgb(60, 140, 200));
}

TEST(ImageCombineFastPath, MatchesReference) {
    const int depths[] = {1, 4, 8, 24};
    uint32_t seed = 4000;
    for (LONG space = 0; space <= 5; ++space) {
        for (int d1 : depths) {
            for (int variant = 0; variant < 3; ++variant) {
                mixtest::RandomOptions transparent;
                transparent.transparent = variant == 2;
                // Variant 0 uses equal sizes and no alpha. Variant 1 halves the second picture's
                // width, makes it taller and gives the third picture 4 bits per pixel. Variant 2
                // makes the first and third pictures transparent.
                const DWORD w = 13 + variant * 20, h = 7 + variant * 9;
                const Image first = mixtest::RandomImage(w, h, d1, seed++, transparent);
                const Image second = mixtest::RandomImage(variant == 0 ? w : w / 2 + 1, h + variant, 8, seed++);
                const Image third = mixtest::RandomImage(w, h, variant == 1 ? 4 : 8, seed++, transparent);
                const Image alpha = mixtest::RandomImage(w + 3, h, 8, seed++);
                const Image target = mixtest::RandomImage(5, 5, 8, seed++);
                // Separate copies for each path, because Combine resizes its inputs in place. The
                // resized inputs are compared too.
                Image f2(second), f3(third), fa(alpha), fast(target);
                Image s2(second), s3(third), sa(alpha), slow(target);
                const bool withAlpha = variant != 0;
                SCOPED_TRACE(testing::Message() << "space " << space << " depth " << d1 << " variant " << variant);
                ASSERT_TRUE(fast.Combine(&first, &f2, &f3, withAlpha ? &fa : nullptr, space));
                ASSERT_TRUE(reference::Combine(slow, &first, &s2, &s3, withAlpha ? &sa : nullptr, space));
                EXPECT_TRUE(mixtest::SameImage(fast, slow));
                EXPECT_TRUE(mixtest::SameImage(f2, s2));
                EXPECT_TRUE(mixtest::SameImage(f3, s3));
                EXPECT_TRUE(mixtest::SameImage(fa, sa));
                EXPECT_EQ(fast.GetProgress(), slow.GetProgress());
            }
        }
    }
}

TEST(ImageCombine, NearestNeighbourResampleOfTheInputs) {
    // 4 x 2 -> 2 x 1 takes columns 0 and 2 of row 0; 1 x 1 -> 3 x 2 repeats.
    Image p(4, 2, 8);
    p.SetGrayPalette();
    for (LONG x = 0; x < 4; ++x) {
        p.SetPixelIndex(x, 0, static_cast<BYTE>(10 + x));
        p.SetPixelIndex(x, 1, static_cast<BYTE>(20 + x));
    }
    ASSERT_TRUE(mixkernels::ResampleNearest(p, 2, 1));
    EXPECT_EQ(p.GetPixelIndex(0, 0), 10);
    EXPECT_EQ(p.GetPixelIndex(1, 0), 12);
    Image q = Gray(1, 1, 7);
    ASSERT_TRUE(mixkernels::ResampleNearest(q, 3, 2));
    EXPECT_EQ(q.GetPixelIndex(2, 1), 7);
    // A zero width is refused, and q keeps the width it had.
    EXPECT_FALSE(mixkernels::ResampleNearest(q, 0, 2));
    EXPECT_EQ(q.GetWidth(), 3u);
}

// ---------------------------------------------------------------------------
// Split

TEST(ImageSplit, RgbAndHslComponents) {
    // Each component picture must come out as an 8-bit grey picture whose indices are the channel
    // values.
    Image c = Flat(2, 1, Quad(10, 20, 30));
    Image r, g, b;
    ASSERT_TRUE(c.SplitRGB(&r, &g, &b));
    EXPECT_EQ(r.GetPixelIndex(1, 0), 10);
    EXPECT_EQ(g.GetPixelIndex(1, 0), 20);
    EXPECT_EQ(b.GetPixelIndex(1, 0), 30);
    for (Image* p : {&r, &g, &b}) {
        EXPECT_EQ(p->GetBpp(), 8);
        EXPECT_TRUE(p->IsGrayScale());
        EXPECT_EQ(p->GetType(), 0u);
    }

    Image gray = Flat(1, 1, Quad(100, 100, 100));
    Image h, s, l;
    ASSERT_TRUE(gray.SplitHSL(&h, &s, &l));
    // For a grey colour this code gives hue 170, saturation 0 and lightness equal to the grey
    // level.
    EXPECT_EQ(h.GetPixelIndex(0, 0), 170);
    EXPECT_EQ(s.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(l.GetPixelIndex(0, 0), 100);
}

TEST(ImageSplit, TargetsAndRefusals) {
    Image c = Flat(2, 2, Quad(10, 20, 30));
    Image only = mixtest::RandomImage(5, 5, 24, 1);
    // The one target that is given is replaced by a 2 x 2, 8-bit picture. The null targets are
    // skipped.
    ASSERT_TRUE(c.SplitHSL(nullptr, &only, nullptr));  // what "Saturate" asks
    EXPECT_EQ(only.GetWidth(), 2u);
    EXPECT_EQ(only.GetBpp(), 8);
    EXPECT_FALSE(c.SplitRGB(nullptr, nullptr, nullptr));
    Image empty, target;
    // An empty source is refused, and the target is left without pixels.
    EXPECT_FALSE(empty.SplitRGB(&target, nullptr, nullptr));
    EXPECT_FALSE(target.IsValid());
    // A picture split into itself.
    ASSERT_TRUE(c.SplitRGB(nullptr, &c, nullptr));
    EXPECT_EQ(c.GetBpp(), 8);
    EXPECT_EQ(c.GetPixelIndex(1, 1), 20);
}

TEST(ImageSplitFastPath, MatchesReference) {
    const int depths[] = {1, 4, 8, 24};
    size_t shapeCount = 0;
    const mixtest::Shape* shapes = mixtest::Shapes(&shapeCount);
    uint32_t seed = 7000;
    for (int hsl = 0; hsl < 2; ++hsl)
        for (int bpp : depths)
            for (size_t s = 0; s < shapeCount; ++s)
                for (int targets = 1; targets < 8; ++targets) {
                    mixtest::RandomOptions options;
                    options.alpha = true;
                    options.fewColors = (s & 1) != 0;
                    const Image source = mixtest::RandomImage(shapes[s].width, shapes[s].height, bpp, seed++, options);
                    Image f[3], r[3];
                    Image* fp[3];
                    Image* rp[3];
                    for (int i = 0; i < 3; ++i) {
                        fp[i] = (targets >> i) & 1 ? &f[i] : nullptr;
                        rp[i] = (targets >> i) & 1 ? &r[i] : nullptr;
                    }
                    SCOPED_TRACE(testing::Message() << (hsl ? "HSL " : "RGB ") << bpp << " targets " << targets);
                    if (hsl) {
                        ASSERT_TRUE(source.SplitHSL(fp[0], fp[1], fp[2]));
                        ASSERT_TRUE(reference::SplitHSL(source, rp[0], rp[1], rp[2]));
                    } else {
                        ASSERT_TRUE(source.SplitRGB(fp[0], fp[1], fp[2]));
                        ASSERT_TRUE(reference::SplitRGB(source, rp[0], rp[1], rp[2]));
                    }
                    // Targets that were not asked for stay empty on both paths, and they are
                    // compared as well.
                    for (int i = 0; i < 3; ++i) EXPECT_TRUE(mixtest::SameImage(f[i], r[i])) << i;
                }
}

TEST(ImageSplitFastPath, LargePictureOnTwoThreads) {
    const Image source = mixtest::RandomImage(600, 500, 24, 31);
    Image h1, h2;
    // Sets the shared thread limit to 2, and leaves it there after the test ends.
    parallel::SetThreadLimit(2);
    ASSERT_TRUE(source.SplitHSL(&h1, nullptr, nullptr));
    ASSERT_TRUE(reference::SplitHSL(source, &h2, nullptr, nullptr));
    EXPECT_TRUE(mixtest::SameImage(h1, h2));
}

}  // namespace

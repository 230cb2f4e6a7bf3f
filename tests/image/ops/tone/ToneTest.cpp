// Tone and colour adjustments: the arithmetic, the palette and 24-bit
// paths, the selection rule, GrayScale's new image, the histogram
// operations and their refusals.
#include <climits>
#include <functional>

#include "support/ToneFilterTestSupport.h"
#include "image/core/GrayLevel.h"
#include "image/ops/tone/ToneFormulas.h"
#include "image/ops/tone/ToneReference.h"

namespace {

using namespace tonetest;

// A 24-bit row of the given gray levels (one pixel per level).
void MakeGrayRow(Image& img, const std::vector<BYTE>& levels) {
    // The width equals the number of levels, and each pixel carries its level in all three
    // channels.
    ASSERT_NE(img.Create(static_cast<DWORD>(levels.size()), 1, 24), nullptr);
    for (size_t x = 0; x < levels.size(); ++x)
        img.SetPixelColor(static_cast<LONG>(x), 0, Quad(levels[x], levels[x], levels[x]));
}

// An 8-bit picture whose pixel x has index x, over a palette of the given
// colours.
void MakeIndexedRow(Image& img, const std::vector<RGBQUAD>& palette) {
    // Index i is stored as a byte, so the palette can hold at most 256 colours. Entries past the
    // given ones stay as Create left them.
    ASSERT_NE(img.Create(static_cast<DWORD>(palette.size()), 1, 8), nullptr);
    for (size_t i = 0; i < palette.size(); ++i) {
        img.SetPaletteColor(static_cast<BYTE>(i), palette[i]);
        img.SetPixelIndex(static_cast<LONG>(i), 0, static_cast<BYTE>(i));
    }
}

// Both ends, the neighbours of each end, and both sides of 128, the level around which Light
// scales contrast.
const std::vector<BYTE> kLevels = {0, 10, 64, 127, 128, 200, 254, 255};

// ---------------------------------------------------------------------------
// Light and Gamma: one table of channel mappings, checked on 24-bit pixels
// and on palette entries.

struct ChannelCase {
    const char* name;
    std::function<bool(Image&)> op;
    std::vector<BYTE> in;
    std::vector<BYTE> out;
};

// Each case runs on a 24-bit gray row and on an 8-bit palette of the same grays, and in[x] must
// map to out[x] on both paths.
std::vector<ChannelCase> ChannelCases() {
    return {
        {"Light(0,0) keeps every value", [](Image& i) { return i.Light(0, 0); }, kLevels, kLevels},
        {"Light(0,-100) gives 128",
         [](Image& i) { return i.Light(0, -100); },
         kLevels,
         {128, 128, 128, 128, 128, 128, 128, 128}},
        {"Light(300,0) gives 255",
         [](Image& i) { return i.Light(300, 0); },
         kLevels,
         {255, 255, 255, 255, 255, 255, 255, 255}},
        // (v - 128) * 1.5 + 10 + 128, truncated and clamped.
        {"Light(10,50)", [](Image& i) { return i.Light(10, 50); }, kLevels, {0, 0, 42, 136, 138, 246, 255, 255}},
        // (v - 128) * 0.5 - 1 + 128 truncated: 0 -> 63, 1 -> 63.5 -> 63, 255 -> 190.5 -> 190.
        {"Light(-1,-50)", [](Image& i) { return i.Light(-1, -50); }, {0, 1, 255}, {63, 63, 190}},
        // c is about 2.1e7: 0 gives about -6e8, 128 about 2.1e9; no overflow.
        {"Light with extreme arguments clamps",
         [](Image& i) { return i.Light(INT_MAX, INT_MAX); },
         {0, 128, 255},
         {0, 255, 255}},
        {"Light(INT_MIN,0)", [](Image& i) { return i.Light(INT_MIN, 0); }, {0, 255}, {0, 0}},
        {"Gamma(1) keeps every value", [](Image& i) { return i.Gamma(1.0f); }, kLevels, kLevels},
        // trunc(sqrt(64) / (sqrt(255) / 255)) = trunc(127.75)
        {"Gamma(2) maps 64 to 127", [](Image& i) { return i.Gamma(2.0f); }, {0, 64, 255}, {0, 127, 255}},
        // v^2 / 255
        {"Gamma(0.5)", [](Image& i) { return i.Gamma(0.5f); }, {0, 64, 128, 255}, {0, 16, 64, 255}},
    };
}

TEST(ToneChannels, TwentyFourBitPixelsAndPaletteEntries) {
    for (const ChannelCase& c : ChannelCases()) {
        SCOPED_TRACE(c.name);
        Image rgb;
        MakeGrayRow(rgb, c.in);
        ASSERT_TRUE(c.op(rgb));
        std::vector<RGBQUAD> palette;
        // The reserved byte 77 shows whether the palette path keeps it.
        for (BYTE v : c.in) palette.push_back(Quad(v, v, v, 77));
        Image indexed;
        MakeIndexedRow(indexed, palette);
        ASSERT_TRUE(c.op(indexed));
        for (size_t x = 0; x < c.in.size(); ++x) {
            // SameRgb compares the colour channels only, so the reserved byte is checked
            // separately below.
            EXPECT_TRUE(SameRgb(Quad(c.out[x], c.out[x], c.out[x]), rgb.GetPixelColor(static_cast<LONG>(x), 0)))
                << "24-bit input " << int(c.in[x]) << " gave " << Describe(rgb.GetPixelColor(static_cast<LONG>(x), 0));
            const RGBQUAD entry = indexed.GetPaletteColor(static_cast<BYTE>(x));
            EXPECT_TRUE(SameRgb(Quad(c.out[x], c.out[x], c.out[x]), entry))
                << "palette input " << int(c.in[x]) << " gave " << Describe(entry);
            EXPECT_EQ(77, entry.rgbReserved) << "reserved byte of the entry kept";
            EXPECT_EQ(x, indexed.GetPixelIndex(static_cast<LONG>(x), 0)) << "indices stay";
        }
    }
}

// On a palette picture the members hand the palette to their plain
// versions: each channel of each entry goes through the same per-value
// formula as a 24-bit pixel, with the selection ignored, the reserved byte
// and the indices kept. Worked by hand on a colour entry.
TEST(ToneChannels, ColourPaletteEntriesOfEveryPalettePath) {
    struct Case {
        const char* name;
        std::function<bool(Image&)> op;
        RGBQUAD in;
        RGBQUAD out;
    };
    const Case cases[] = {
        // (v - 128) * 1.1 + 20 + 128, truncated, clamped: 0 -> 7.2, 255 -> 287.7
        {"Light(20,10)", [](Image& i) { return i.Light(20, 10); }, Quad(0, 128, 255), Quad(7, 148, 255)},
        // trunc(sqrt(v) / (sqrt(255) / 255)): 64 -> 127.75, 128 -> 180.7
        {"Gamma(2)", [](Image& i) { return i.Gamma(2.0f); }, Quad(64, 128, 255), Quad(127, 180, 255)},
        // 255 - v per channel: a colour palette is not the gray ramp, so the
        // entries change and not the indices
        {"Negative", [](Image& i) { return i.Negative(); }, Quad(64, 128, 255), Quad(191, 127, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        // Entry 0 carries the tested colour with reserved 77, and entry 1 is another colour. The
        // palette must not count as gray, or Negative would take the index path instead of
        // changing entries.
        MakeIndexedRow(img, {Quad(c.in.rgbRed, c.in.rgbGreen, c.in.rgbBlue, 77), Quad(10, 200, 30)});
        ASSERT_FALSE(img.IsGrayScale());
        // The rectangle selects only pixel 1. Entry 0 must still change, which shows the selection
        // is ignored.
        ASSERT_TRUE(img.SelectionAddRect(Rect(1, 1, 2, 0)));  // pixel 1 only: ignored
        ASSERT_TRUE(c.op(img));
        const RGBQUAD entry = img.GetPaletteColor(0);
        EXPECT_TRUE(SameRgb(c.out, entry)) << Describe(entry);
        EXPECT_EQ(77, entry.rgbReserved);
        EXPECT_EQ(0, img.GetPixelIndex(0, 0));
        EXPECT_EQ(1, img.GetPixelIndex(1, 0));
    }
}

// Colorize of a palette picture gives each entry what the 24-bit path (a
// table over max + min) gives a pixel of that colour.
TEST(ToneColorize, PaletteEntriesGetWhatAPixelOfTheirColourGets) {
    // A saturated red, a mid gray, a green, pure blue and white, so max + min covers a wide span.
    const std::vector<RGBQUAD> colours = {Quad(200, 30, 40), Quad(128, 128, 128), Quad(10, 250, 90), Quad(0, 0, 255),
                                          Quad(255, 255, 255)};
    Image indexed;
    MakeIndexedRow(indexed, colours);
    Image rgb(static_cast<DWORD>(colours.size()), 1, 24);
    for (size_t x = 0; x < colours.size(); ++x) rgb.SetPixelColor(static_cast<LONG>(x), 0, colours[x]);
    // Both get the same arguments, so each palette entry must equal the pixel of the same colour.
    ASSERT_TRUE(indexed.Colorize(170, 200));
    ASSERT_TRUE(rgb.Colorize(170, 200));
    for (size_t x = 0; x < colours.size(); ++x) {
        const RGBQUAD pixel = rgb.GetPixelColor(static_cast<LONG>(x), 0);
        EXPECT_TRUE(SameRgb(pixel, indexed.GetPaletteColor(static_cast<BYTE>(x))))
            << x << ": entry " << Describe(indexed.GetPaletteColor(static_cast<BYTE>(x))) << ", pixel "
            << Describe(pixel);
    }
}

// Each channel follows its own level: red 64 gives 127, green 128 gives 180 and blue 255 stays
// 255.
TEST(ToneChannels, ChannelsAreMappedIndependently) {
    Image img(1, 1, 24);
    img.SetPixelColor(0, 0, Quad(64, 128, 255));
    ASSERT_TRUE(img.Gamma(2.0f));
    EXPECT_TRUE(SameRgb(Quad(127, 180, 255), img.GetPixelColor(0, 0))) << Describe(img.GetPixelColor(0, 0));
}

TEST(ToneChannels, GammaOfZeroOrNegativeDoesNotFail) {
    // 1/0 is infinite: 0 stays 0, 1 gives 1/inf -> 0, and the rest read NaN
    // (inf/inf) which ends as 0. A negative gamma makes 0 infinite -> 255.
    Image img;
    MakeGrayRow(img, {0, 1, 2, 255});
    EXPECT_TRUE(img.Gamma(0.0f));
    // Only red is read because the row is gray.
    for (LONG x = 0; x < 4; ++x) EXPECT_EQ(0, img.GetPixelColor(x, 0).rgbRed) << x;
    MakeGrayRow(img, {0, 255});
    EXPECT_TRUE(img.Gamma(-1.0f));
    EXPECT_EQ(255, img.GetPixelColor(0, 0).rgbRed);
}

// Light, Gamma, Colorize and Negative on a 24-bit picture change exactly the
// selected pixels; on a palette picture the palette changes, selection or
// not, and no index moves.
TEST(ToneSelection, TwentyFourBitHonoursItPalettePathsDoNot) {
    const std::vector<std::pair<const char*, std::function<bool(Image&)>>> ops = {
        {"Light", [](Image& i) { return i.Light(40, 20); }},
        {"Gamma", [](Image& i) { return i.Gamma(1.7f); }},
        {"Colorize", [](Image& i) { return i.Colorize(30, 200); }},
        {"Negative", [](Image& i) { return i.Negative(); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.first);
        // A 9 x 6 24-bit picture with a rectangular selection and an alpha plane, seeded 5.
        PictureRecipe recipe = {9, 6, 24, SelectionKind::kRect, true, false, PaletteKind::kRandom, 5};
        Image img;
        MakePicture(img, recipe);
        const Image before(img);
        ASSERT_TRUE(op.second(img));
        int changed = 0;
        for (LONG y = 0; y < 6; ++y) {
            for (LONG x = 0; x < 9; ++x) {
                const bool same = SameRgb(before.GetPixelColor(x, y), img.GetPixelColor(x, y));
                // A pixel may change only inside the selection, and every unselected pixel keeps
                // its colour.
                EXPECT_TRUE(same || img.SelectionIsInside(x, y)) << x << "," << y;
                if (!same) ++changed;
                EXPECT_EQ(before.AlphaGet(x, y), img.AlphaGet(x, y)) << "alpha untouched";
            }
        }
        // Ensures the operation changed something inside the selection.
        EXPECT_GT(changed, 0);
        // The selection survives the operation.
        EXPECT_TRUE(img.SelectionIsValid());

        // The same recipe is rebuilt at 8 bits with a random palette, still with the selection.
        recipe.bpp = 8;
        recipe.palette = PaletteKind::kRandom;
        MakePicture(img, recipe);
        const Image beforePal(img);
        ASSERT_TRUE(op.second(img));
        int entriesChanged = 0;
        for (int i = 0; i < 256; ++i)
            entriesChanged +=
                SameRgb(beforePal.GetPaletteColor(static_cast<BYTE>(i)), img.GetPaletteColor(static_cast<BYTE>(i))) ? 0
                                                                                                                    : 1;
        // The bound is more than 200 rather than 256, which leaves room for entries the map
        // happens to leave as they were.
        EXPECT_GT(entriesChanged, 200) << "every entry, not only the selected pixels' ones";
        // The whole index block, padding included, must be byte-identical.
        const size_t area = static_cast<size_t>(img.GetEffWidth()) * img.GetHeight();
        EXPECT_EQ(0, std::memcmp(beforePal.GetBits(0), img.GetBits(0), area)) << "indices stay";
    }
}

TEST(ToneEmpty, EveryOperationRefusesAnEmptyImage) {
    Image empty;
    EXPECT_FALSE(empty.Light(1, 1));
    EXPECT_FALSE(empty.Gamma(1.5f));
    EXPECT_FALSE(empty.Colorize(1, 1));
    EXPECT_FALSE(empty.HuePalette(1.0f));
    EXPECT_FALSE(empty.Negative());
    EXPECT_FALSE(empty.GrayScale());
    EXPECT_FALSE(empty.HistogramStretch());
    EXPECT_FALSE(empty.HistogramEqualize());
    EXPECT_FALSE(empty.HistogramNormalize());
    EXPECT_FALSE(empty.HistogramLog());
    EXPECT_FALSE(empty.HistogramRoot());
    LONG red[256];
    // The non-zero fill shows that Histogram clears the requested array even with no pixels to
    // count.
    std::memset(red, 0x33, sizeof(red));
    EXPECT_EQ(0, empty.Histogram(red, nullptr, nullptr, nullptr, 0));
    for (LONG v : red) EXPECT_EQ(0, v);
    EXPECT_FALSE(empty.IsValid());
}

// ---------------------------------------------------------------------------
// Colorize and HuePalette

TEST(ToneColorize, ReplacesHueAndSaturationKeepsLightness) {
    Image img(3, 1, 24);
    const RGBQUAD colours[3] = {Quad(200, 30, 40), Quad(128, 128, 128), Quad(10, 250, 90)};
    for (LONG x = 0; x < 3; ++x) img.SetPixelColor(x, 0, colours[x]);
    ASSERT_TRUE(img.Colorize(0, 60));
    for (LONG x = 0; x < 3; ++x) {
        // The expected colour keeps each pixel's lightness and takes hue 0 and saturation 60.
        RGBQUAD hsl = Image::RGBtoHSL(colours[x]);
        hsl.rgbRed = 0;
        hsl.rgbGreen = 60;
        EXPECT_TRUE(SameRgb(Image::HSLtoRGB(hsl), img.GetPixelColor(x, 0))) << x;
    }
}

TEST(ToneColorize, PaletteEntriesGetReservedZeroAndSaturationMapOfGrayIsBlack) {
    // The "Saturate" command: a gray picture's saturation image is all 0, and
    // Colorize(0, 60) turns entry 0 into black.
    Image img(4, 2, 8);
    img.SetGrayPalette();
    // Entry 0 gets reserved 99, which shows that Colorize writes 0 there instead of keeping it.
    img.SetPaletteColor(0, Quad(0, 0, 0, 99));
    // Every pixel uses index 0.
    img.Clear(0);
    ASSERT_TRUE(img.Colorize(0, 60));
    const RGBQUAD e0 = img.GetPaletteColor(0);
    EXPECT_TRUE(SameRgb(Quad(0, 0, 0), e0));
    EXPECT_EQ(0, e0.rgbReserved);
    // Each remaining gray entry gets the same hue and saturation replacement a 24-bit pixel of
    // that gray would get.
    for (int i = 1; i < 256; ++i) {
        RGBQUAD hsl = Image::RGBtoHSL(Quad(static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i)));
        hsl.rgbRed = 0;
        hsl.rgbGreen = 60;
        EXPECT_TRUE(SameRgb(Image::HSLtoRGB(hsl), img.GetPaletteColor(static_cast<BYTE>(i)))) << i;
    }
}

TEST(ToneHuePalette, GrayLevelBecomesHue) {
    struct Case {
        DWORD bpp;
        float correction;
        int entry;
        int hue;
    };
    // s = 255 / (n - 1): 1 for 8 bits, 17 for 4 bits, 255 for 1 bit; the hue
    // wraps in 8 bits.
    const Case cases[] = {{8, 1.0f, 0, 0},    {8, 1.0f, 100, 100}, {8, 1.0f, 255, 255}, {8, 2.0f, 200, 144},
                          {8, 0.5f, 101, 50}, {4, 1.0f, 3, 51},    {1, 1.0f, 1, 255},   {8, -1.0f, 1, 255}};
    // Worked through the cases. At 8 bits, correction 2 on entry 200 gives 400, which wraps to
    // 144. Correction 0.5 on entry 101 gives 50.5, truncated to 50. Correction -1 on entry 1 gives
    // -1, which wraps to 255.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " bits, entry " + std::to_string(c.entry));
        Image img(2, 2, c.bpp);
        img.SetGrayPalette();
        ASSERT_TRUE(img.HuePalette(c.correction));
        // The expected entry has the computed hue, saturation 240 and lightness 120.
        EXPECT_TRUE(SameRgb(Image::HSLtoRGB(Quad(static_cast<BYTE>(c.hue), 240, 120)),
                            img.GetPaletteColor(static_cast<BYTE>(c.entry))));
    }
    // 24 bits have no palette: nothing changes, and that is no failure.
    Image rgb(2, 2, 24);
    rgb.SetPixelColor(1, 1, Quad(1, 2, 3));
    EXPECT_TRUE(rgb.HuePalette(1.0f));
    EXPECT_TRUE(SameRgb(Quad(1, 2, 3), rgb.GetPixelColor(1, 1)));
}

// ---------------------------------------------------------------------------
// Negative

TEST(ToneNegative, TwentyFourBitsWithoutSelectionInvertsEveryByteTwiceIsIdentity) {
    PictureRecipe recipe = {7, 3, 24, SelectionKind::kNone, false, true, PaletteKind::kRandom, 9};
    Image img;
    MakePicture(img, recipe);
    const Image before(img);
    ASSERT_TRUE(img.Negative());
    // Each row holds 24 bytes, of which 21 are pixels. The loop covers all 24, so the padding
    // bytes must be inverted too.
    const size_t area = static_cast<size_t>(img.GetEffWidth()) * img.GetHeight();  // 24 per row, 21 used
    for (size_t i = 0; i < area; ++i) EXPECT_EQ(255 - before.GetBits(0)[i], img.GetBits(0)[i]) << i;
    const RGBQUAD t0 = before.GetTransColor();
    const RGBQUAD t1 = img.GetTransColor();
    // The transparent colour is inverted as well, and its reserved byte is kept.
    EXPECT_TRUE(SameRgb(Quad(255 - t0.rgbRed, 255 - t0.rgbGreen, 255 - t0.rgbBlue), t1));
    EXPECT_EQ(t0.rgbReserved, t1.rgbReserved);
    // A second Negative must give back the original exactly.
    ASSERT_TRUE(img.Negative());
    ExpectSameImage(before, img);
}

TEST(ToneNegative, TwentyFourBitsWithSelectionInvertsOnlySelectedAndTheTransparentColour) {
    Image img(4, 3, 24);
    // Every byte is 10, so an inverted green reads 245.
    img.Clear(10);
    img.SetTransColor(Quad(1, 2, 3, 4));
    ASSERT_TRUE(img.SelectionAddRect(Rect(1, 2, 3, 1)));  // columns 1..2, row 1
    ASSERT_TRUE(img.Negative());
    for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < 4; ++x)
            EXPECT_EQ((y == 1 && (x == 1 || x == 2)) ? 245 : 10, img.GetPixelColor(x, y).rgbGreen) << x << "," << y;
    const RGBQUAD t = img.GetTransColor();
    // 255 - 1, 255 - 2 and 255 - 3: the transparent colour is inverted whatever the selection
    // covers.
    EXPECT_TRUE(SameRgb(Quad(254, 253, 252), t));
    EXPECT_EQ(4, t.rgbReserved);
}

TEST(ToneNegative, PalettePaths) {
    // Black and white: the palette is inverted, the indices stay.
    Image bw(9, 2, 1);
    bw.SetPaletteColor(0, Quad(0, 0, 0));
    bw.SetPaletteColor(1, Quad(255, 255, 255));
    bw.SetPixelIndex(3, 1, 1);
    ASSERT_TRUE(bw.SelectionAddRect(Rect(0, 1, 1, 0)));  // ignored by the palette path
    ASSERT_TRUE(bw.Negative());
    EXPECT_TRUE(SameRgb(Quad(255, 255, 255), bw.GetPaletteColor(0)));
    EXPECT_TRUE(SameRgb(Quad(0, 0, 0), bw.GetPaletteColor(1)));
    // Pixel 3 of row 1 keeps index 1 and pixel 4 keeps index 0, because only the palette is
    // swapped.
    EXPECT_EQ(1, bw.GetPixelIndex(3, 1));
    EXPECT_EQ(0, bw.GetPixelIndex(4, 1));

    // The identity gray ramp: indices become 255 - index, kept to the depth,
    // only inside the selection.
    for (DWORD bpp : {8u, 4u, 1u}) {
        SCOPED_TRACE(bpp);
        Image gray(5, 2, bpp);
        for (DWORD i = 0; i < gray.GetNumColors(); ++i)
            gray.SetPaletteColor(static_cast<BYTE>(i),
                                 Quad(static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i)));
        ASSERT_TRUE(gray.IsGrayScale());
        // mask is 255, 15 or 1 for 8, 4 and 1 bits.
        const BYTE mask = static_cast<BYTE>(gray.GetNumColors() - 1);
        for (LONG x = 0; x < 5; ++x) {
            // Indices 1, 4, 7, 10 and 13 are stored. At 1 bit only the low bit survives, giving 1,
            // 0, 1, 0, 1, which is why the expected original is masked.
            gray.SetPixelIndex(x, 0, static_cast<BYTE>(x * 3 + 1));
            gray.SetPixelIndex(x, 1, static_cast<BYTE>(x * 3 + 1));
        }
        ASSERT_TRUE(gray.SelectionAddRect(Rect(1, 1, 4, 0)));  // columns 1..3 of row 0
        ASSERT_TRUE(gray.Negative());
        for (LONG x = 0; x < 5; ++x) {
            const BYTE original = static_cast<BYTE>((x * 3 + 1) & mask);
            const bool selected = x >= 1 && x <= 3;
            // Example at 4 bits: a selected index 4 becomes (255 - 4) & 15 = 11. Row 1 and columns
            // 0 and 4 keep their indices.
            EXPECT_EQ(selected ? static_cast<BYTE>((255 - original) & mask) : original, gray.GetPixelIndex(x, 0)) << x;
            EXPECT_EQ(original, gray.GetPixelIndex(x, 1)) << x;
        }
        EXPECT_TRUE(gray.IsGrayScale()) << "the palette stays";
    }
}

// ---------------------------------------------------------------------------
// GrayScale

TEST(ToneGrayScale, TwentyFourBitsBecomesEightBitWithDefaultInformation) {
    // Type 3, plus non-default DPI, quality and transparency. The gray image keeps the type but
    // returns the rest to defaults.
    Image img(3, 2, 24, 3);
    img.SetXDPI(300);
    img.SetYDPI(300);
    img.SetJpegQuality(90);
    img.SetTransColor(Quad(1, 2, 3));
    img.SetTransIndex(0);
    ASSERT_TRUE(img.AlphaCreate());
    img.AlphaSet(2, 1, 200);
    img.SetPixelColor(0, 0, Quad(255, 0, 0));
    img.SetPixelColor(1, 0, Quad(0, 255, 0));
    img.SetPixelColor(2, 0, Quad(0, 0, 255));
    img.SetPixelColor(0, 1, Quad(255, 255, 255));
    img.SetPixelColor(1, 1, Quad(12, 34, 56));
    ASSERT_TRUE(img.SelectionAddRect(Rect(0, 1, 1, 0)));
    ASSERT_TRUE(img.GrayScale());

    EXPECT_EQ(8, img.GetBpp());
    EXPECT_TRUE(img.IsGrayScale());
    EXPECT_EQ(3u, img.GetType());
    // The conversion builds a new image. DPI, JPEG quality, transparent index and selection return
    // to defaults, while the type and the alpha plane are kept.
    EXPECT_EQ(96, img.GetXDPI());
    EXPECT_EQ(96, img.GetYDPI());
    EXPECT_EQ(75, img.GetJpegQuality());
    EXPECT_EQ(-1, img.GetTransIndex());
    EXPECT_FALSE(img.SelectionIsValid()) << "the selection is dropped";
    ASSERT_TRUE(img.AlphaIsValid());
    EXPECT_EQ(200, img.AlphaGet(2, 1));
    // (601 g + 117 b + 306 r) >> 10
    EXPECT_EQ(76, img.GetPixelIndex(0, 0));
    EXPECT_EQ(149, img.GetPixelIndex(1, 0));
    EXPECT_EQ(29, img.GetPixelIndex(2, 0));
    EXPECT_EQ(255, img.GetPixelIndex(0, 1));
    // Every pixel is converted, not only the selected one.
    EXPECT_EQ((601 * 34 + 117 * 56 + 306 * 12) >> 10, img.GetPixelIndex(1, 1));
    // Pixel (2, 1) was never set and stays black.
    EXPECT_EQ(0, img.GetPixelIndex(2, 1));
}

TEST(ToneGrayScale, EightBitsRenumbersInPlaceKeepsSelectionAndTransparency) {
    Image img(3, 1, 8, 2);
    img.SetPaletteColor(0, Quad(255, 0, 0, 9));
    img.SetPaletteColor(1, Quad(0, 255, 0));
    img.SetPaletteColor(7, Quad(0, 0, 255));
    img.SetPixelIndex(0, 0, 0);
    img.SetPixelIndex(1, 0, 1);
    img.SetPixelIndex(2, 0, 7);
    img.SetTransIndex(7);
    img.SetXDPI(300);
    ASSERT_TRUE(img.SelectionAddRect(Rect(0, 1, 1, 0)));
    ASSERT_TRUE(img.GrayScale());
    EXPECT_EQ(8, img.GetBpp());
    EXPECT_TRUE(img.IsGrayScale());
    EXPECT_EQ(9, img.GetPaletteColor(0).rgbReserved) << "reserved bytes untouched";
    // Each pixel's index becomes the luma of its old entry, giving the same 76, 149 and 29 as the
    // 24-bit case.
    EXPECT_EQ(76, img.GetPixelIndex(0, 0));
    EXPECT_EQ(149, img.GetPixelIndex(1, 0));
    EXPECT_EQ(29, img.GetPixelIndex(2, 0));
    // Index 7 held pure blue, whose luma is 29.
    EXPECT_EQ(29, img.GetTransIndex()) << "the transparent index follows its entry";
    // Unlike the 24-bit path, the 8-bit path keeps the selection and the DPI.
    EXPECT_TRUE(img.SelectionIsValid());
    EXPECT_EQ(300, img.GetXDPI());
}

TEST(ToneGrayScale, FewerBitsBecomeEightBitKeepingAlpha) {
    for (DWORD bpp : {4u, 1u}) {
        SCOPED_TRACE(bpp);
        Image img(10, 3, bpp, 6);
        img.SetPaletteColor(0, Quad(0, 0, 255));
        img.SetPaletteColor(1, Quad(200, 100, 50));
        img.SetPixelIndex(9, 2, 1);
        img.SetTransIndex(1);
        ASSERT_TRUE(img.AlphaCreate());
        img.AlphaSet(9, 2, 33);
        ASSERT_TRUE(img.GrayScale());
        EXPECT_EQ(8, img.GetBpp());
        EXPECT_EQ(6u, img.GetType());
        EXPECT_TRUE(img.IsGrayScale());
        // Worked: (306 * 200 + 601 * 100 + 117 * 50) >> 10 = 127150 >> 10 = 124.
        EXPECT_EQ((306 * 200 + 601 * 100 + 117 * 50) >> 10, img.GetPixelIndex(9, 2));
        // Pixel (0, 0) keeps index 0, the blue entry, whose luma is 29.
        EXPECT_EQ(29, img.GetPixelIndex(0, 0));
        EXPECT_EQ(-1, img.GetTransIndex()) << "a new image with default information";
        EXPECT_EQ(33, img.AlphaGet(9, 2));
    }
}

// ---------------------------------------------------------------------------
// Histogram counting

TEST(ToneHistogram, CountsSelectedPixelsAndAnswersTheLargestCount) {
    // Twelve pixels: nine black, two red and one of (10, 20, 30).
    Image img(4, 3, 24);
    img.Clear(0);
    img.SetPixelColor(0, 0, Quad(255, 0, 0));
    img.SetPixelColor(1, 0, Quad(255, 0, 0));
    img.SetPixelColor(3, 2, Quad(10, 20, 30));
    LONG red[256], green[256], blue[256], gray[256];
    // Green 0 and blue 0 each count 11 pixels, the largest count over all four arrays.
    EXPECT_EQ(11, img.Histogram(red, green, blue, gray, 0));  // green 0 and blue 0
    EXPECT_EQ(9, red[0]);
    EXPECT_EQ(2, red[255]);
    EXPECT_EQ(1, red[10]);
    EXPECT_EQ(11, green[0]);
    EXPECT_EQ(1, green[20]);
    // Both red pixels have luma 76, and the nine black ones 0.
    EXPECT_EQ(2, gray[76]);
    EXPECT_EQ(9, gray[0]);
    // Only the red array: its largest count.
    EXPECT_EQ(9, img.Histogram(red, nullptr, nullptr, nullptr, 0));
    // With no array requested there is nothing to count, so the answer is 0.
    EXPECT_EQ(0, img.Histogram(nullptr, nullptr, nullptr, nullptr, 0));

    // With the selection only the two red pixels count. Every requested array's largest count
    // becomes 2, and red[0] drops to 0.
    ASSERT_TRUE(img.SelectionAddRect(Rect(0, 1, 2, 0)));  // the two red pixels
    EXPECT_EQ(2, img.Histogram(red, green, blue, gray, 0));
    EXPECT_EQ(2, red[255]);
    EXPECT_EQ(0, red[0]);
    EXPECT_EQ(2, gray[76]);
}

// ---------------------------------------------------------------------------
// Histogram operations: the maps, then the plumbing on pictures.

TEST(ToneHistogramMaps, HandWorkedValues) {
    BYTE map[256];
    // For range 50..100, level 75 gives 25 * 255 / 50 = 127.5, truncated to 127. Levels below the
    // range clamp to 0 and levels above it to 255.
    ASSERT_TRUE(tonefilters::StretchMap(50, 100, map));
    EXPECT_EQ(127, map[75]);
    EXPECT_EQ(0, map[50]);
    EXPECT_EQ(0, map[20]);
    EXPECT_EQ(255, map[100]);
    EXPECT_EQ(255, map[180]);
    // A range whose low and high levels are equal is refused.
    EXPECT_FALSE(tonefilters::StretchMap(80, 80, map));

    // The top level of a range reaches 255 exactly, for every range.
    for (int lo = 0; lo < 255; lo += 7) {
        for (int hi = lo + 1; hi < 256; ++hi) {
            ASSERT_TRUE(tonefilters::StretchMap(lo, hi, map));
            ASSERT_EQ(255, map[hi]) << lo << ".." << hi;
            ASSERT_EQ(0, map[lo]) << lo << ".." << hi;
        }
    }

    tonefilters::LogMap(1, map);
    EXPECT_EQ(148, map[2]) << "trunc(ln 3 * 255 / ln 2) = 404 wraps to 148";
    EXPECT_EQ(255, map[1]);
    EXPECT_EQ(0, map[0]);
    EXPECT_EQ(254, map[3]) << "ln 4 / ln 2 is exactly 2: 510 wraps to 254";
    tonefilters::LogMap(4, map);
    EXPECT_EQ(254, map[24]) << "ln 25 / ln 5 = 2";
    EXPECT_EQ(174, map[2]) << "trunc(255 * ln 3 / ln 5)";
    for (int hi = 1; hi < 256; ++hi) {
        tonefilters::LogMap(hi, map);
        ASSERT_EQ(255, map[hi]) << "the brightest level stays 255 for high " << hi;
    }

    tonefilters::RootMap(255, map);
    EXPECT_EQ(184, map[64]);
    EXPECT_EQ(0, map[0]);
    EXPECT_EQ(255, map[255]) << "clamped";

    uint64_t h[256] = {0};
    h[0] = 50;
    // With all pixels in one level there is nothing to spread, so the map is refused.
    EXPECT_FALSE(tonefilters::EqualizeMap(h, map)) << "all pixels at level 0";
    h[255] = 50;
    ASSERT_TRUE(tonefilters::EqualizeMap(h, map));
    // Read as in the worked value below, the map is (count up to the level - count at the lowest
    // level) * 255 / (total - count at the lowest level). Level 254 gives (50 - 50) * 255 / 50 =
    // 0, and level 255 gives 50 * 255 / 50 = 255.
    EXPECT_EQ(0, map[0]);
    EXPECT_EQ(0, map[254]);
    EXPECT_EQ(255, map[255]);
    h[100] = 100;
    ASSERT_TRUE(tonefilters::EqualizeMap(h, map));
    EXPECT_EQ(170, map[100]);  // (150 - 50) * 255 / 150
}

TEST(ToneHistogramMaps, NormalizeBounds) {
    BYTE map[256];
    // 1000 pixels, one per level and the rest at 128: t = 10, so the low
    // bound is level 10 (sum 11 > 10) and the high bound 245.
    uint64_t h[256];
    for (int i = 0; i < 256; ++i) h[i] = 1;
    h[128] += 1000 - 256;
    ASSERT_TRUE(tonefilters::NormalizeMap(h, 1000, map));
    EXPECT_EQ(0, map[9]);
    EXPECT_EQ(0, map[10]);
    EXPECT_EQ(254, map[245]) << "the top 1% boundary maps to 254";
    EXPECT_EQ(255, map[246]);
    EXPECT_EQ(255, map[255]);
    EXPECT_EQ(((128 - 10) * 254) / 235, map[128]);

    // Everything in one level: the bounds meet even with t = 0.
    uint64_t flat[256] = {0};
    flat[77] = 500;
    EXPECT_FALSE(tonefilters::NormalizeMap(flat, 500, map));
    // Two levels with most pixels in one: t retried as 0.
    flat[200] = 1;
    // With one pixel at 200 the bounds become 77 and 200. 77 maps to 0 and 200 to 254, as in the
    // wider case.
    ASSERT_TRUE(tonefilters::NormalizeMap(flat, 501, map));
    EXPECT_EQ(0, map[77]);
    EXPECT_EQ(254, map[200]);
}

TEST(ToneHistogramOps, RefuseAPictureWithoutRange) {
    Image black(5, 4, 24);
    black.Clear(0);
    const Image before(black);
    // The refusals leave the image exactly as it was.
    EXPECT_FALSE(black.HistogramStretch());
    EXPECT_FALSE(black.HistogramEqualize());
    EXPECT_FALSE(black.HistogramNormalize());
    ExpectSameImage(before, black);
    // Log and Root always have a range (the highest level starts at 1).
    EXPECT_TRUE(black.HistogramLog());
    EXPECT_TRUE(black.HistogramRoot());

    // Every pixel uses entry 90 of a gray palette.
    Image flat(3, 3, 8);
    flat.SetGrayPalette();
    flat.Clear(90);
    // Normalize counts the pixels, all of them at level 90, and refuses.
    EXPECT_FALSE(flat.HistogramNormalize());
    EXPECT_TRUE(flat.HistogramStretch()) << "the range comes from the palette entries";
}

TEST(ToneHistogramOps, MapTheLumaOfEveryPixelIgnoringTheSelection) {
    // Gray levels 50..100 (and one colour); Stretch maps through StretchMap.
    Image img(4, 1, 24);
    const RGBQUAD colours[4] = {Quad(50, 50, 50), Quad(75, 75, 75), Quad(100, 100, 100), Quad(90, 60, 80)};
    for (LONG x = 0; x < 4; ++x) img.SetPixelColor(x, 0, colours[x]);
    // The selection covers one pixel, yet all four pixels are mapped.
    ASSERT_TRUE(img.SelectionAddRect(Rect(0, 1, 1, 0)));
    ASSERT_TRUE(img.HistogramStretch());
    BYTE map[256];
    ASSERT_TRUE(tonefilters::StretchMap(50, 100, map));
    // Only luma is mapped. Each expected colour is its YUV with Y replaced, converted back, so the
    // coloured pixel keeps its chroma.
    for (LONG x = 0; x < 4; ++x) {
        RGBQUAD yuv = Image::RGBtoYUV(colours[x]);
        yuv.rgbRed = map[yuv.rgbRed];
        EXPECT_TRUE(SameRgb(Image::YUVtoRGB(yuv), img.GetPixelColor(x, 0))) << x;
    }
    // The second pixel is the mid gray of the range, so the stretch lifts it towards map[75] = 127
    // from the hand-worked test.
    EXPECT_GT(img.GetPixelColor(1, 0).rgbRed, 120);
}

TEST(ToneHistogramOps, PaletteRangeFromPixelsOrFromEntries) {
    // Only entries 100 and 150 are used by pixels; the palette spans 0..255.
    Image img(2, 1, 8);
    img.SetGrayPalette();
    img.SetPixelIndex(0, 0, 100);
    img.SetPixelIndex(1, 0, 150);
    // Two copies, so each operation starts from the same picture.
    Image stretched(img);
    Image equalized(img);
    // Equalize counts the two pixels, not the 256 entries: every level from
    // 150 up maps to 255, entries no pixel uses included.
    ASSERT_TRUE(equalized.HistogramEqualize());
    uint64_t h[256] = {0};
    h[100] = 1;
    h[150] = 1;
    BYTE map[256];
    // By the reading of the map above, level 100 gives (1 - 1) * 255 / (2 - 1) = 0, and every
    // level from 150 up gives 255.
    ASSERT_TRUE(tonefilters::EqualizeMap(h, map));
    for (int i : {0, 99, 100, 150, 200, 255}) {
        const RGBQUAD entry = img.GetPaletteColor(static_cast<BYTE>(i));
        EXPECT_TRUE(SameRgb(tonefilters::MapLuma(entry, map), equalized.GetPaletteColor(static_cast<BYTE>(i)))) << i;
    }
    // Entry 200 is used by no pixel, yet it too maps to near white.
    EXPECT_GE(equalized.GetPaletteColor(200).rgbGreen, 250);
    // Stretch takes the range from the 256 entries (0..255): Y stays.
    ASSERT_TRUE(stretched.HistogramStretch());
    for (int i : {0, 100, 150, 255}) {
        const RGBQUAD yuv = Image::RGBtoYUV(img.GetPaletteColor(static_cast<BYTE>(i)));
        EXPECT_TRUE(SameRgb(Image::YUVtoRGB(yuv), stretched.GetPaletteColor(static_cast<BYTE>(i)))) << i;
    }
    // The operation changes entries and leaves the indices alone.
    EXPECT_EQ(100, stretched.GetPixelIndex(0, 0));
}

}  // namespace

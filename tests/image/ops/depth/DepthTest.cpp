// Colour depth: IncreaseBpp, DecreaseBpp and Dither on small pictures whose
// answer is worked out by hand, and their refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "support/TransformTestSupport.h"
#include "image/core/Image.h"

using geomtest::ExpectSameImage;
using geomtest::MakeRandom;
using geomtest::Quad;
using geomtest::Rgb;
using geomtest::SameRgb;
using geomtest::Shape;

namespace {

void FillGray24(Image& img, int level) { geomtest::Fill(img, Quad(level, level, level)); }

// ---------------------------------------------------------------------------
// IncreaseBpp

TEST(IncreaseBpp, RefusesAndAcceptsDepths) {
    // Each row gives the starting depth, the requested depth, the expected return value and the
    // depth expected afterwards. Narrowing requests and unsupported targets such as 16, 2 or 5 are
    // refused without change: for example {1, 16, false, 1}.
    struct Case {
        DWORD from, to;
        bool result;
        WORD after;
    } cases[] = {
        {24, 24, true, 24}, {8, 8, true, 8}, {8, 4, false, 8}, {24, 8, false, 24}, {1, 16, false, 1}, {1, 2, false, 1},
        {4, 5, false, 4},   {1, 4, true, 4}, {1, 8, true, 8},  {4, 24, true, 24},  {8, 24, true, 24}, {1, 24, true, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Image img;
        // Seeding with c.from + c.to gives the cases different pictures; for example, 1 -> 4 uses
        // seed 5.
        MakeRandom(img, Shape{5, 3, c.from, false, false, -1}, c.from + c.to);
        const Image before(img);
        EXPECT_EQ(img.IncreaseBpp(c.to), c.result);
        EXPECT_EQ(img.GetBpp(), c.after);
        // Whenever the depth stays put, whether refused or asked for the same depth, the picture
        // must be untouched byte for byte.
        if (c.after == c.from) ExpectSameImage(img, before);
    }
    Image empty;
    // An Image built with no size has no pixels, so even a legal widening is refused.
    EXPECT_FALSE(empty.IncreaseBpp(24));
}

TEST(IncreaseBpp, KeepsIndicesColoursSelectionAndInfo) {
    for (DWORD from : {1u, 4u, 8u}) {
        for (DWORD to : {4u, 8u, 24u}) {
            // Only widening pairs remain: 1->4, 1->8, 1->24, 4->8, 4->24 and 8->24.
            if (to <= from) continue;
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            Image img;
            MakeRandom(img, Shape{11, 6, from, true, false, 0}, from * 7 + to);
            const Image before(img);
            ASSERT_TRUE(img.IncreaseBpp(to));
            // The test expects IncreaseBpp to carry over the 300 DPI and quality 90 that these
            // pictures start with.
            EXPECT_EQ(img.GetXDPI(), 300);
            EXPECT_EQ(img.GetJpegQuality(), 90);
            EXPECT_EQ(img.GetTransIndex(), before.GetTransIndex());
            ASSERT_TRUE(img.SelectionIsValid());
            // 66 bytes is 11 * 6, one selection byte per pixel.
            EXPECT_EQ(0, std::memcmp(img.SelectionGetPointer(), before.SelectionGetPointer(), 66));
            for (LONG y = 0; y < 6; ++y) {
                for (LONG x = 0; x < 11; ++x) {
                    // A 24-bit result has no indices, so only the colours can be compared there.
                    if (to != 24) {
                        EXPECT_EQ(img.GetPixelIndex(x, y), before.GetPixelIndex(x, y));
                    }
                    EXPECT_TRUE(SameRgb(img.GetPixelColor(x, y), before.GetPixelColor(x, y)));
                }
            }
            if (to != 24) {
                // The old entries first, the rest black.
                EXPECT_EQ(0, std::memcmp(img.GetPalette(), before.GetPalette(), before.GetPaletteSize()));
                // The palette grows to the new depth's size; entries past the old count must be
                // black, for example entries 2 .. 255 after 1 -> 8.
                for (DWORD i = before.GetNumColors(); i < img.GetNumColors(); ++i)
                    EXPECT_TRUE(SameRgb(img.GetPaletteColor(static_cast<BYTE>(i)), Quad(0, 0, 0))) << i;
            }
        }
    }
}

TEST(IncreaseBpp, PaletteAlphaBecomesTheAlphaPlane) {
    Image img(4, 2, 4);
    // Entry i carries alpha 16 * i + 5, so widening must turn the index into that alpha.
    for (BYTE i = 0; i < 16; ++i) img.SetPaletteColor(i, Quad(i, 2 * i, 3 * i, 16 * i + 5));
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 4; ++x) img.SetPixelIndex(x, y, static_cast<BYTE>(x + 4 * y));
    Image widened(img);
    ASSERT_TRUE(widened.IncreaseBpp(24));
    ASSERT_TRUE(widened.AlphaIsValid());
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 4; ++x) EXPECT_EQ(widened.AlphaGet(x, y), 16 * (x + 4 * y) + 5);

    // An alpha plane of its own wins over the palette.
    ASSERT_TRUE(img.AlphaCreate());
    // img is still 4-bit with palette alpha at this point, so 77 at (3, 1) rather than 117 shows
    // that the plane was kept.
    img.AlphaSet(77);
    ASSERT_TRUE(img.IncreaseBpp(24));
    EXPECT_EQ(img.AlphaGet(3, 1), 77);

    // No palette alpha, no plane.
    Image plain(4, 2, 8);
    // The test expects no palette alpha in a fresh 8-bit image, so widening must not create an
    // alpha plane.
    ASSERT_TRUE(plain.IncreaseBpp(24));
    EXPECT_FALSE(plain.AlphaIsValid());
}

// ---------------------------------------------------------------------------
// DecreaseBpp

TEST(DecreaseBpp, RefusesAndAcceptsDepths) {
    // The rows follow the same layout as in IncreaseBpp. Targets between the supported depths are
    // rounded, as in 8 -> 2 giving 4 and 24 -> 0 giving 1, while 9 and 16 are refused.
    struct Case {
        DWORD from, to;
        bool result;
        WORD after;
    } cases[] = {
        {24, 24, true, 24},  {8, 8, true, 8},    {4, 8, false, 4}, {1, 4, false, 1},
        {24, 16, false, 24}, {24, 9, false, 24}, {8, 2, true, 4},  {24, 0, true, 1},
        {24, 8, true, 8},    {8, 1, true, 1},    {4, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Image img;
        MakeRandom(img, Shape{5, 3, c.from, false, false, -1}, c.from + 3 * c.to);
        const Image before(img);
        // Passing false turns off the error diffusion that later tests switch on with true.
        EXPECT_EQ(img.DecreaseBpp(c.to, false), c.result);
        EXPECT_EQ(img.GetBpp(), c.after);
        if (c.after == c.from) ExpectSameImage(img, before);
    }
    Image empty;
    // The empty picture is refused even with diffusion on.
    EXPECT_FALSE(empty.DecreaseBpp(8, true));
}

TEST(DecreaseBpp, BlackAndWhiteByLightness) {
    const RGBQUAD colours[] = {Quad(255, 0, 0),     Quad(0, 0, 255),     Quad(128, 128, 128),
                               Quad(127, 127, 127), Quad(255, 255, 0),   Quad(10, 200, 30),
                               Quad(0, 0, 0),       Quad(255, 255, 255), Quad(200, 180, 190)};
    // There are 9 test colours, one pixel each.
    const LONG n = sizeof(colours) / sizeof(colours[0]);
    Image img(n, 1, 24);
    for (LONG x = 0; x < n; ++x) img.SetPixelColor(x, 0, colours[x]);
    ASSERT_TRUE(img.DecreaseBpp(1, false));
    EXPECT_TRUE(SameRgb(img.GetPaletteColor(0), Quad(0, 0, 0)));
    EXPECT_TRUE(SameRgb(img.GetPaletteColor(1), Quad(255, 255, 255)));
    for (LONG x = 0; x < n; ++x) {
        // The test reads HSL lightness from the rgbBlue slot of RGBtoHSL's result. At 128 and
        // above the pixel must map to white, so gray 128 maps to 1 and gray 127 to 0.
        const int lightness = Image::RGBtoHSL(colours[x]).rgbBlue;
        EXPECT_EQ(img.GetPixelIndex(x, 0), lightness >= 128 ? 1 : 0) << Rgb(colours[x]);
    }
}

TEST(DecreaseBpp, StandardPaletteColoursSurvive) {
    Image std8(16, 16, 8);
    std8.SetStdPalette();
    Image img(16, 16, 24);
    // Pixel i sits at (i % 16, i / 16) and holds standard entry i, so all 256 entries appear once.
    for (LONG i = 0; i < 256; ++i) img.SetPixelColor(i % 16, i / 16, std8.GetPaletteColor(static_cast<BYTE>(i)));
    const Image before(img);
    ASSERT_TRUE(img.DecreaseBpp(8, false));
    for (LONG i = 0; i < 256; ++i)
        EXPECT_TRUE(SameRgb(img.GetPixelColor(i % 16, i / 16), before.GetPixelColor(i % 16, i / 16))) << i;

    Image std4(4, 4, 4);
    std4.SetStdPalette();
    Image small(4, 4, 24);
    for (LONG i = 0; i < 16; ++i) small.SetPixelColor(i % 4, i / 4, std4.GetPaletteColor(static_cast<BYTE>(i)));
    // Exact palette colours leave no error to spread, so even with diffusion each pixel must land
    // on its own index i.
    ASSERT_TRUE(small.DecreaseBpp(4, true));
    for (LONG i = 0; i < 16; ++i) EXPECT_EQ(small.GetPixelIndex(i % 4, i / 4), i);
}

TEST(DecreaseBpp, GivenPaletteIsUsed) {
    RGBQUAD table[16];
    // The 16 entries are all different and carry alpha i, so the memcmp below also checks that
    // alpha was copied.
    for (int i = 0; i < 16; ++i) table[i] = Quad(i * 17, 0, 255 - i * 17, i);
    Image img(16, 1, 24);
    // The colours are laid out in reverse, so pixel x must get index 15 - x and not x.
    for (LONG x = 0; x < 16; ++x) img.SetPixelColor(x, 0, table[15 - x]);
    ASSERT_TRUE(img.DecreaseBpp(4, false, table));
    EXPECT_EQ(0, std::memcmp(img.GetPalette(), table, sizeof(table)));
    for (LONG x = 0; x < 16; ++x) EXPECT_EQ(img.GetPixelIndex(x, 0), 15 - x);
}

TEST(DecreaseBpp, ErrorDiffusionCarriesTheError) {
    // Gray 100 turns black and passes 100 * 7 / 16 = 43 on to its right
    // neighbour, whose 143 turns white.
    Image img(2, 1, 24);
    FillGray24(img, 100);
    Image plain(img);
    // Without diffusion, both gray 100 pixels fall below the threshold and turn black.
    ASSERT_TRUE(plain.DecreaseBpp(1, false));
    EXPECT_EQ(plain.GetPixelIndex(1, 0), 0);
    ASSERT_TRUE(img.DecreaseBpp(1, true));
    EXPECT_EQ(img.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 1);

    // A flat mid gray becomes a mixture of black and white.
    Image gray(32, 32, 24);
    FillGray24(gray, 128);
    ASSERT_TRUE(gray.DecreaseBpp(1, true));
    int white = 0;
    for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 32; ++x) white += gray.GetPixelIndex(x, y);
    // 32 * 32 gives 1024 pixels, so a count between 256 and 768 means between a quarter and three
    // quarters of them are white.
    EXPECT_GT(white, 256);
    EXPECT_LT(white, 768);
}

TEST(DecreaseBpp, KeepsInfoSelectionAndAlpha) {
    Image img;
    MakeRandom(img, Shape{9, 7, 24, true, true, 0}, 31);
    const Image before(img);
    ASSERT_TRUE(img.DecreaseBpp(4, true));
    EXPECT_EQ(img.GetXDPI(), 300);
    // The test expects the frame delay of 7 from MakeRandom's picture to survive the reduction.
    EXPECT_EQ(img.GetFrameDelay(), 7u);
    ASSERT_TRUE(img.SelectionIsValid());
    // 63 bytes is 9 * 7, one byte per pixel; the alpha plane below is compared the same way.
    EXPECT_EQ(0, std::memcmp(img.SelectionGetPointer(), before.SelectionGetPointer(), 63));
    ASSERT_TRUE(img.AlphaIsValid());
    EXPECT_EQ(0, std::memcmp(img.AlphaGetPointer(), before.AlphaGetPointer(), 63));
}

TEST(DecreaseBpp, DiffusionLeavesAGhostsSourceAlone) {
    // Writers reduce a ghost of the shown picture; the errors must not land
    // in the block the ghost borrows.
    Image shown;
    MakeRandom(shown, Shape{20, 10, 24, false, false, -1}, 32);
    const Image before(shown);
    Image view;
    // view now reads its pixels from shown's block.
    view.Ghost(shown);
    ASSERT_TRUE(view.DecreaseBpp(8, true));
    EXPECT_EQ(view.GetBpp(), 8);
    // Comparing shown with its earlier copy proves that no diffused error was written into the
    // borrowed block.
    ExpectSameImage(shown, before);
}

// ---------------------------------------------------------------------------
// Dither

TEST(Dither, RefusalsAndOneBitPictures) {
    Image empty;
    // A picture with no pixels is refused for either method.
    EXPECT_FALSE(empty.Dither(0));
    Image img;
    MakeRandom(img, Shape{7, 3, 1, true, true, 0}, 41);
    const Image before(img);
    EXPECT_TRUE(img.Dither(1));
    EXPECT_TRUE(img.Dither(0));
    // A 1-bit input is accepted by both methods and kept exactly, including its selection and
    // alpha.
    ExpectSameImage(img, before);
}

TEST(Dither, OrderedGray128LightsHalfOfEveryBlock) {
    // Level (16 * 128) / 255 = 8: the matrix values 0 .. 7 are white.
    const int matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Image img(9, 6, 24);
    FillGray24(img, 128);
    ASSERT_TRUE(img.Dither(1));
    ASSERT_EQ(img.GetBpp(), 1);
    for (LONG y = 0; y < 6; ++y)
        for (LONG x = 0; x < 9; ++x)
            EXPECT_EQ(img.GetPixelIndex(x, y), matrix[y % 4][x % 4] < 8 ? 1 : 0) << x << "," << y;

    // Gray 255 is always white, gray 0 always black.
    for (int level : {0, 255}) {
        Image flat(5, 5, 24);
        FillGray24(flat, level);
        ASSERT_TRUE(flat.Dither(1));
        for (LONG y = 0; y < 5; ++y)
            for (LONG x = 0; x < 5; ++x) EXPECT_EQ(flat.GetPixelIndex(x, y), level ? 1 : 0);
    }
}

TEST(Dither, FloydSteinbergCarriesTheError) {
    // 100 -> black, error 100: the next pixel gets 100 + 43 = 143 -> white,
    // error -112: the third gets 100 - 49 = 51 -> black.
    Image img(3, 1, 24);
    FillGray24(img, 100);
    ASSERT_TRUE(img.Dither(0));
    EXPECT_EQ(img.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 1);
    EXPECT_EQ(img.GetPixelIndex(2, 0), 0);

    // Gray 128 starts with black (128 <= 128).
    Image mid(4, 4, 24);
    FillGray24(mid, 128);
    ASSERT_TRUE(mid.Dither(0));
    EXPECT_EQ(mid.GetPixelIndex(0, 0), 0);
    // The result's palette is black at 0 and white at 1, which the index checks above rely on.
    EXPECT_TRUE(SameRgb(mid.GetPaletteColor(0), Quad(0, 0, 0)));
    EXPECT_TRUE(SameRgb(mid.GetPaletteColor(1), Quad(255, 255, 255)));
}

TEST(Dither, SelectionSurvivesOnlyFromEightBits) {
    // Method 0 is Floyd-Steinberg and 1 is the ordered matrix, as the tests above show.
    for (long method : {0L, 1L}) {
        Image pal;
        MakeRandom(pal, Shape{12, 9, 8, true, true, 0}, 50);
        const Image before(pal);
        ASSERT_TRUE(pal.Dither(method));
        EXPECT_EQ(pal.GetBpp(), 1);
        EXPECT_TRUE(pal.SelectionIsValid());
        EXPECT_TRUE(pal.AlphaIsValid());
        // Dithering resets the picture information to 96 DPI, quality 75 and no transparent index,
        // whatever the source carried.
        EXPECT_EQ(pal.GetXDPI(), 96);  // default information
        EXPECT_EQ(pal.GetJpegQuality(), 75);
        EXPECT_EQ(pal.GetTransIndex(), -1);
        EXPECT_EQ(pal.GetType(), before.GetType());

        Image rgb;
        MakeRandom(rgb, Shape{12, 9, 24, true, true, -1}, 51);
        ASSERT_TRUE(rgb.Dither(method));
        // From 24 bits the selection is dropped while the alpha plane stays.
        EXPECT_FALSE(rgb.SelectionIsValid());
        EXPECT_TRUE(rgb.AlphaIsValid());
    }
}

}  // namespace

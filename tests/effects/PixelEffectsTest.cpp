// "Ellipse" and "Pixelize": their geometry and transform, tiny pictures,
// and the fast paths against the per-pixel references.
#include "effects/PixelEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/MixTestImages.h"
#include "effects/EffectsReference.h"
#include "image/parallel/Parallel.h"

using mixtest::Quad;
using mixtest::Rgb;

namespace {

// Distinct colours per pixel: the colour tells where a pixel came from.
Image Coded(DWORD w, DWORD h) {
    // Pixel (x, y) gets Quad(x, y, 77), so the first two channels show where a pixel came from, as
    // long as both sides stay below 256.
    Image image(w, h, 24);
    for (LONG y = 0; y < static_cast<LONG>(h); ++y)
        for (LONG x = 0; x < static_cast<LONG>(w); ++x) image.SetPixelColor(x, y, Quad(x, y, 77));
    return image;
}

// Besides single pixels and thin strips, these include sizes of exactly 8, as large as the 8 x 8
// basis table, and sizes that leave partial blocks at the right and bottom, such as 9 x 9 and 130
// x 67.
const mixtest::Shape kSmallShapes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 2},   {2, 7},   {7, 7},
                                       {8, 8}, {9, 9}, {7, 5}, {33, 17}, {130, 67}};

// ---------------------------------------------------------------------------
// Ellipse

TEST(EllipseMap, CentreLinesStayAndCornersShowTheBackground) {
    // In a 16 x 16 picture, column 8 and row 8 must keep their pixels, and the four corners must
    // show the transparent colour Quad(1, 2, 3).
    Image image = Coded(16, 16);
    image.SetTransIndex(0);  // 24-bit: transColor is the background
    image.SetTransColor(Quad(1, 2, 3));
    const Image before(image);
    ASSERT_TRUE(EllipseMap(image));
    for (LONG i = 0; i < 16; ++i) {
        EXPECT_EQ(Rgb(image.GetPixelColor(8, i)), Rgb(before.GetPixelColor(8, i))) << i;
        EXPECT_EQ(Rgb(image.GetPixelColor(i, 8)), Rgb(before.GetPixelColor(i, 8))) << i;
    }
    const LONG corners[4][2] = {{0, 0}, {15, 0}, {0, 15}, {15, 15}};
    for (const auto& c : corners) EXPECT_EQ(Rgb(image.GetPixelColor(c[0], c[1])), Rgb(1, 2, 3)) << c[0] << "," << c[1];
}

TEST(EllipseMap, AlphaIsCarriedUnchangedAndTheSelectionDropped) {
    mixtest::RandomOptions options;
    options.alpha = true;
    options.selection = true;
    Image image = mixtest::RandomImage(12, 9, 24, 5, options);
    const Image before(image);
    ASSERT_TRUE(EllipseMap(image));
    ASSERT_TRUE(image.AlphaIsValid());
    // Alpha holds one byte per pixel, so the 12 x 9 bytes must be identical after the map.
    EXPECT_EQ(0, std::memcmp(image.AlphaGetPointer(), before.AlphaGetPointer(), 12 * 9));
    EXPECT_FALSE(image.SelectionIsValid());
    EXPECT_EQ(image.GetType(), before.GetType());
    Image empty;
    EXPECT_FALSE(EllipseMap(empty));
}

TEST(EllipseMapFastPath, MatchesReference) {
    uint32_t seed = 300;
    // Flag bits: 1 adds alpha, 2 a selection, 4 transparency. All 8 mixes run at four depths and
    // eleven shapes, each picture with its own seed.
    for (int bpp : {1, 4, 8, 24})
        for (int flags = 0; flags < 8; ++flags)
            for (const mixtest::Shape& shape : kSmallShapes) {
                mixtest::RandomOptions options;
                options.alpha = (flags & 1) != 0;
                options.selection = (flags & 2) != 0;
                options.transparent = (flags & 4) != 0;
                const Image original = mixtest::RandomImage(shape.width, shape.height, bpp, seed++, options);
                Image fast(original), slow(original);
                SCOPED_TRACE(testing::Message()
                             << bpp << " bpp flags " << flags << " " << shape.width << "x" << shape.height);
                ASSERT_TRUE(EllipseMap(fast));
                ASSERT_TRUE(reference::EllipseMap(slow));
                ASSERT_TRUE(mixtest::SameImage(fast, slow));
            }
}

TEST(EllipseMapFastPath, LargePictureOnTwoThreads) {
    const Image original = mixtest::RandomImage(700, 400, 24, 8);
    Image fast(original), slow(original);
    // The thread limit stays at 2 after this test.
    parallel::SetThreadLimit(2);
    ASSERT_TRUE(EllipseMap(fast));
    ASSERT_TRUE(reference::EllipseMap(slow));
    EXPECT_TRUE(mixtest::SameImage(fast, slow));
}

// ---------------------------------------------------------------------------
// Pixelize

TEST(PixelizeBlocks, BasisIsTheCosineTable) {
    // Row u of the table is the 8-point DCT basis, with scale sqrt(1/8) for u = 0 and 0.5
    // otherwise. Row 0 therefore holds sqrt(1/8), about 0.3536, in every column. The 1e-16
    // tolerance asks for agreement to double precision.
    const double pi = 3.141592653589793;
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) {
            const double alpha = u == 0 ? std::sqrt(1.0 / 8) : std::sqrt(1.0 / 4);
            const double expected = alpha * std::cos((2 * x + 1) * u * pi / 16);
            EXPECT_NEAR(pixelize::kBasis[u][x], expected, 1e-16) << u << "," << x;
        }
}

TEST(PixelizeBlocks, FlatPictureStaysFlat) {
    // A uniform colour must come back unchanged at every shape, including the partial blocks at
    // the edges.
    for (const mixtest::Shape& shape : kSmallShapes) {
        Image image(shape.width, shape.height, 24);
        for (LONG y = 0; y < static_cast<LONG>(shape.height); ++y)
            for (LONG x = 0; x < static_cast<LONG>(shape.width); ++x) image.SetPixelColor(x, y, Quad(77, 140, 200));
        ASSERT_TRUE(PixelizeBlocks(image));
        for (LONG y = 0; y < static_cast<LONG>(shape.height); ++y)
            for (LONG x = 0; x < static_cast<LONG>(shape.width); ++x)
                ASSERT_EQ(Rgb(image.GetPixelColor(x, y)), Rgb(77, 140, 200))
                    << shape.width << "x" << shape.height << " at " << x << "," << y;
    }
}

TEST(PixelizeBlocks, PictureIsRebuiltAsFromABitmap) {
    mixtest::RandomOptions options;
    options.alpha = true;
    options.selection = true;
    // An 8-bit picture with alpha, a selection and JPEG quality 55 comes back at the same size as
    // 24-bit type 0. It keeps the quality and loses alpha and the selection.
    Image image = mixtest::RandomImage(13, 10, 8, 21, options);
    image.SetJpegQuality(55);
    ASSERT_TRUE(PixelizeBlocks(image));
    EXPECT_EQ(image.GetWidth(), 13u);
    EXPECT_EQ(image.GetHeight(), 10u);
    EXPECT_EQ(image.GetBpp(), 24);
    EXPECT_EQ(image.GetType(), 0u);
    EXPECT_EQ(image.GetJpegQuality(), 55);
    EXPECT_FALSE(image.AlphaIsValid());
    EXPECT_FALSE(image.SelectionIsValid());
    Image empty;
    EXPECT_FALSE(PixelizeBlocks(empty));
}

TEST(PixelizeBlocks, KeepsTheDiagonalOfEachBlock) {
    // A vertical edge inside one block: the block is smoothed, the block to
    // its right (flat) stays flat.
    Image image(16, 8, 24);
    // Columns 0 to 3 are black and 4 to 15 grey 200, so the edge lies inside the block of columns
    // 0 to 7. The block of columns 8 to 15 has no edge.
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 16; ++x) image.SetPixelColor(x, y, x < 4 ? Quad(0, 0, 0) : Quad(200, 200, 200));
    ASSERT_TRUE(PixelizeBlocks(image));
    // Both ends of the first block change, the black side and the grey side alike.
    EXPECT_NE(Rgb(image.GetPixelColor(0, 0)), Rgb(0, 0, 0));
    EXPECT_NE(Rgb(image.GetPixelColor(7, 0)), Rgb(200, 200, 200));
    for (LONG x = 8; x < 16; ++x) EXPECT_EQ(Rgb(image.GetPixelColor(x, 3)), Rgb(200, 200, 200));
}

TEST(PixelizeBlocksFastPath, MatchesReference) {
    uint32_t seed = 600;
    for (int bpp : {1, 4, 8, 24})
        for (int flags = 0; flags < 4; ++flags)
            for (const mixtest::Shape& shape : kSmallShapes) {
                mixtest::RandomOptions options;
                options.alpha = (flags & 1) != 0;
                options.selection = (flags & 2) != 0;
                // Transparency is added only when alpha and a selection are both set, flags 3.
                options.transparent = flags == 3;
                const Image original = mixtest::RandomImage(shape.width, shape.height, bpp, seed++, options);
                Image fast(original), slow(original);
                SCOPED_TRACE(testing::Message()
                             << bpp << " bpp flags " << flags << " " << shape.width << "x" << shape.height);
                ASSERT_TRUE(PixelizeBlocks(fast));
                ASSERT_TRUE(reference::PixelizeBlocks(slow));
                ASSERT_TRUE(mixtest::SameImage(fast, slow));
            }
}

TEST(PixelizeBlocksFastPath, PlainAndVectorKernelsAndThreadsAgree) {
    // 301 x 1003 fills no 8 x 8 grid exactly, and it is large enough for two threads.
    const Image original = mixtest::RandomImage(301, 1003, 24, 9);
    RgbBuffer source;
    ASSERT_TRUE(ImageToRgbBuffer(original, source));
    RgbBuffer plain(301, 1003), vector(301, 1003), single(301, 1003);
    parallel::SetThreadLimit(2);
    // The plain kernel runs with two threads allowed, the vector kernel with two and then with
    // one. All three outputs must be byte-identical.
    pixelize::TransformRowsPlain(RowsOf(source), RowsOf(plain));
    pixelize::TransformRows(RowsOf(source), RowsOf(vector));
    parallel::SetThreadLimit(1);
    pixelize::TransformRows(RowsOf(source), RowsOf(single));
    // The limit goes back to 2 for the tests that follow.
    parallel::SetThreadLimit(2);
    // The comparison covers width times height times 3 bytes, which assumes rows packed with no
    // fill, as RgbBuffer's layout test shows.
    EXPECT_EQ(0, std::memcmp(plain.GetPixels(), vector.GetPixels(), 301 * 1003 * 3));
    EXPECT_EQ(0, std::memcmp(plain.GetPixels(), single.GetPixels(), 301 * 1003 * 3));
}

TEST(PixelizeBlocksFastPath, BufferFormEqualsThePictureRoute) {
    const Image original = mixtest::RandomImage(29, 19, 24, 10);
    Image picture(original);
    ASSERT_TRUE(PixelizeBlocks(picture));
    RgbBuffer source, destination;
    ASSERT_TRUE(ImageToRgbBuffer(original, source));
    // The buffer form must give the same pixels as the picture route, which is read back through
    // ImageToRgbBuffer.
    ASSERT_TRUE(PixelizeBlocks(source, destination));
    RgbBuffer expected;
    ASSERT_TRUE(ImageToRgbBuffer(picture, expected));
    ASSERT_EQ(destination.GetWidth(), 29u);
    EXPECT_EQ(0, std::memcmp(destination.GetPixels(), expected.GetPixels(), 29 * 19 * 3));
    // In place on one buffer.
    ASSERT_TRUE(PixelizeBlocks(source, source));
    EXPECT_EQ(0, std::memcmp(source.GetPixels(), expected.GetPixels(), 29 * 19 * 3));
    RgbBuffer none;
    EXPECT_FALSE(PixelizeBlocks(none, destination));
}

}  // namespace

// The program's pixel buffers: the "Pixels" out-of-range error, outside
// values, sizing, and the conversions between a picture and an RgbBuffer.
#include "effects/RgbBuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/MixTestImages.h"
#include "image/core/Image.h"

namespace {

// Sets the named fields, so the result does not depend on RGBTRIPLE's byte order.
RGBTRIPLE Triple(int r, int g, int b) {
    RGBTRIPLE t;
    t.rgbtRed = static_cast<BYTE>(r);
    t.rgbtGreen = static_cast<BYTE>(g);
    t.rgbtBlue = static_cast<BYTE>(b);
    return t;
}

// Packs red, green and blue through mixtest::Rgb, so buffer pixels compare directly with picture
// colours.
uint32_t Rgb(RGBTRIPLE t) { return mixtest::Rgb(t.rgbtRed, t.rgbtGreen, t.rgbtBlue); }

// The error is a std::out_of_range whose text is "Pixels".
template <typename F>
void ExpectPixelsError(F write, const char* what) {
    // A normal return from write is reported as a failure. An exception of any other type escapes
    // and fails the test.
    try {
        write();
        ADD_FAILURE() << what << ": no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Pixels") << what;
    }
}

TEST(RgbBuffer, WritesOutsideRaisePixelsAndReadsAnswerTheOutsideValue) {
    RgbBuffer buffer(3, 2);
    buffer.SetOutsideColor(Triple(1, 2, 3));
    // 3 and 2 are one past the last column and row. 2^40 checks that a large coordinate does not
    // wrap into range.
    const struct { int64_t x, y; } outside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {INT64_C(1) << 40, 0}};
    for (const auto& p : outside) {
        ExpectPixelsError([&] { buffer.SetPixel(p.x, p.y, Triple(9, 9, 9)); }, "RgbBuffer");
        // Reads outside never throw and give the outside colour instead.
        EXPECT_EQ(Rgb(buffer.GetPixel(p.x, p.y)), mixtest::Rgb(1, 2, 3));
    }
    ExpectPixelsError([] { RgbBuffer().SetPixel(0, 0, Triple(0, 0, 0)); }, "empty RgbBuffer");

    // CoefficientBuffer and RealMatrix keep the same rule: writes outside throw "Pixels" and reads
    // outside give 0.
    CoefficientBuffer coefficients(2, 2);
    ExpectPixelsError([&] { coefficients.Set(2, 0, Coefficient{1, 2, 3}); }, "CoefficientBuffer");
    EXPECT_EQ(coefficients.Get(-1, 0).red, 0.0);
    RealMatrix m(8, 8);
    ExpectPixelsError([&] { m.Set(8, 0, 1.0); }, "RealMatrix row");
    ExpectPixelsError([&] { m.Set(0, -1, 1.0); }, "RealMatrix column");
    EXPECT_EQ(m.Get(9, 9), 0.0);
}

TEST(RgbBuffer, PixelsAreBlueGreenRedRowsFromTheTop) {
    RgbBuffer buffer(2, 2);
    for (int64_t y = 0; y < 2; ++y)
        for (int64_t x = 0; x < 2; ++x) EXPECT_EQ(Rgb(buffer.GetPixel(x, y)), 0u);  // zeroed
    buffer.SetPixel(1, 1, Triple(10, 20, 30));
    // Pixel (1, 1) in a 2-wide buffer starts at (1 * 2 + 1) * 3 = byte 9, with blue, green and red
    // in that order.
    const BYTE* p = buffer.GetPixels() + (1 * 2 + 1) * 3;
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    // Row 1 starts 2 pixels * 3 bytes = 6 bytes in, so rows of a 2-wide buffer have no fill.
    EXPECT_EQ(buffer.Row(1), buffer.GetPixels() + 6);
}

TEST(RgbBuffer, SizingKeepsOrReallocates) {
    RgbBuffer buffer(2, 2);
    buffer.SetPixel(0, 0, Triple(5, 5, 5));
    // Setting the same width keeps the pixels, while a new height reallocates them as zeroes.
    ASSERT_TRUE(buffer.SetWidth(2));  // same value: pixels stay
    EXPECT_EQ(Rgb(buffer.GetPixel(0, 0)), mixtest::Rgb(5, 5, 5));
    ASSERT_TRUE(buffer.SetHeight(3));  // new value: new zeroed pixels
    EXPECT_EQ(buffer.GetHeight(), 3u);
    EXPECT_EQ(Rgb(buffer.GetPixel(0, 0)), 0u);
    // A size that cannot be held empties the buffer instead of throwing.
    EXPECT_FALSE(buffer.SetSize(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(buffer.GetWidth(), 0u);
    // 100000 * 100000 * 3 bytes is about 30 GB, which must fail rather than throw.
    EXPECT_FALSE(buffer.SetSize(100000, 100000));  // 30 GB
    CoefficientBuffer coefficients;
    // 70000 * 70000 is 4.9 billion coefficients, which is also refused and leaves the buffer
    // empty.
    EXPECT_FALSE(coefficients.SetSize(70000, 70000));
    EXPECT_TRUE(coefficients.IsEmpty());
    // Copies are deep.
    ASSERT_TRUE(buffer.SetSize(1, 1));
    buffer.SetPixel(0, 0, Triple(7, 8, 9));
    // Writing to the copy must not reach the original.
    RgbBuffer copy(buffer);
    copy.SetPixel(0, 0, Triple(0, 0, 0));
    EXPECT_EQ(Rgb(buffer.GetPixel(0, 0)), mixtest::Rgb(7, 8, 9));
}

TEST(RgbBufferConversion, PictureRowsBecomeTopDownTriples) {
    for (int bpp : {1, 4, 8, 24}) {
        SCOPED_TRACE(bpp);
        mixtest::RandomOptions options;
        options.alpha = true;
        options.selection = true;
        const Image image = mixtest::RandomImage(11, 5, bpp, 40 + bpp, options);
        RgbBuffer buffer;
        ASSERT_TRUE(ImageToRgbBuffer(image, buffer));
        ASSERT_EQ(buffer.GetWidth(), 11u);
        ASSERT_EQ(buffer.GetHeight(), 5u);
        // Picture rows count from the bottom, so buffer row t is picture row 4 - t of the 5-row
        // picture.
        for (LONG t = 0; t < 5; ++t)
            for (LONG x = 0; x < 11; ++x)
                ASSERT_EQ(Rgb(buffer.GetPixel(x, t)), mixtest::Rgb(image.GetPixelColor(x, 4 - t)));
    }
    Image empty;
    RgbBuffer untouched(1, 1);
    // A failed conversion leaves the destination at its old 1 x 1 size.
    EXPECT_FALSE(ImageToRgbBuffer(empty, untouched));
    EXPECT_EQ(untouched.GetWidth(), 1u);
}

TEST(RgbBufferConversion, RebuiltPictureIsWhatABitmapGives) {
    mixtest::RandomOptions options;
    options.alpha = true;
    options.selection = true;
    options.transparent = true;
    Image image = mixtest::RandomImage(6, 3, 8, 3, options);
    image.SetJpegQuality(42);
    RgbBuffer buffer(7, 2);
    // Buffer row 0 is the top row, so it becomes row 1 of the 2-row picture.
    buffer.SetPixel(6, 0, Triple(1, 2, 3));  // top row
    ASSERT_TRUE(RgbBufferToImage(buffer, image));
    EXPECT_EQ(image.GetWidth(), 7u);
    EXPECT_EQ(image.GetHeight(), 2u);
    EXPECT_EQ(image.GetBpp(), 24);
    EXPECT_EQ(image.GetType(), 0u);
    EXPECT_EQ(image.GetJpegQuality(), 42);
    EXPECT_FALSE(image.AlphaIsValid());
    EXPECT_FALSE(image.SelectionIsValid());
    EXPECT_EQ(mixtest::Rgb(image.GetPixelColor(6, 1)), mixtest::Rgb(1, 2, 3));
    // Fill bytes of the rebuilt rows are zero.
    EXPECT_EQ(image.GetBits(0)[21], 0);

    const Image before(image);
    // Converting an empty buffer fails and leaves the picture exactly as before.
    EXPECT_FALSE(RgbBufferToImage(RgbBuffer(), image));
    EXPECT_TRUE(mixtest::SameImage(image, before));
}

}  // namespace

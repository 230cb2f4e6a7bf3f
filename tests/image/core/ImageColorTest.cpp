// Image colour-space conversions, checked against values worked out by hand
// from the formulas (away from integer boundaries, so that the rounding of
// the last decimal cannot decide the answer).
#include "image/core/Image.h"

#include <gtest/gtest.h>

#include "support/PixelTestSupport.h"

namespace {

using pixeltest::Quad;

struct ConversionCase {
    const char* name;
    RGBQUAD (*convert)(RGBQUAD);
    int in[3];
    int out[3];
};

TEST(ImageColorSpace, KnownValues) {
    // HSL results: H in red, S in green, L in blue. YUV/YIQ: Y, U/I, V/Q.
    // XYZ: X, Y, Z.
    const ConversionCase cases[] = {
        {"RGBtoHSL red", Image::RGBtoHSL, {255, 0, 0}, {0, 255, 128}},
        {"RGBtoHSL green", Image::RGBtoHSL, {0, 255, 0}, {85, 255, 128}},
        {"RGBtoHSL blue", Image::RGBtoHSL, {0, 0, 255}, {170, 255, 128}},
        {"RGBtoHSL gray: undefined hue", Image::RGBtoHSL, {100, 100, 100}, {170, 0, 100}},
        {"RGBtoHSL dark orange", Image::RGBtoHSL, {200, 100, 50}, {14, 153, 125}},
        {"RGBtoHSL negative hue wraps", Image::RGBtoHSL, {255, 0, 128}, {235, 255, 128}},
        {"RGBtoHSL L 127 is the dark side", Image::RGBtoHSL, {254, 0, 0}, {0, 255, 127}},

        {"HSLtoRGB white", Image::HSLtoRGB, {0, 0, 255}, {255, 255, 255}},
        {"HSLtoRGB low light h0", Image::HSLtoRGB, {0, 128, 100}, {150, 49, 49}},
        {"HSLtoRGB low light h30", Image::HSLtoRGB, {30, 128, 100}, {150, 120, 49}},
        {"HSLtoRGB low light h200", Image::HSLtoRGB, {200, 128, 100}, {120, 49, 150}},
        {"HSLtoRGB high light", Image::HSLtoRGB, {0, 128, 200}, {227, 172, 172}},

        {"RGBtoYUV red", Image::RGBtoYUV, {255, 0, 0}, {76, 85, 255}},
        {"RGBtoYUV blue", Image::RGBtoYUV, {0, 0, 255}, {29, 255, 107}},
        {"RGBtoYUV green-ish", Image::RGBtoYUV, {10, 200, 30}, {123, 75, 47}},
        {"YUVtoRGB neutral", Image::YUVtoRGB, {100, 128, 128}, {100, 100, 100}},
        {"YUVtoRGB clamps low", Image::YUVtoRGB, {100, 200, 50}, {0, 130, 227}},
        {"YUVtoRGB clamps high", Image::YUVtoRGB, {200, 30, 240}, {255, 153, 26}},

        {"RGBtoYIQ red", Image::RGBtoYIQ, {255, 0, 0}, {76, 255, 181}},
        {"RGBtoYIQ green", Image::RGBtoYIQ, {0, 255, 0}, {149, 58, 0}},
        {"RGBtoYIQ mixed", Image::RGBtoYIQ, {60, 100, 200}, {99, 71, 150}},
        {"YIQtoRGB", Image::YIQtoRGB, {100, 150, 100}, {103, 112, 28}},

        {"RGBtoXYZ white", Image::RGBtoXYZ, {255, 255, 255}, {242, 255, 255}},
        {"RGBtoXYZ brown", Image::RGBtoXYZ, {100, 50, 20}, {62, 58, 24}},
        {"XYZtoRGB brown", Image::XYZtoRGB, {62, 58, 24}, {98, 49, 19}},
        {"XYZtoRGB clamps", Image::XYZtoRGB, {0, 255, 0}, {0, 255, 0}},
    };
    for (const ConversionCase& c : cases) {
        const RGBQUAD got = c.convert(Quad(c.in[0], c.in[1], c.in[2], 77));
        EXPECT_EQ(got, Quad(c.out[0], c.out[1], c.out[2], 0)) << c.name;
    }
}

TEST(ImageColorSpace, HslFromPackedValue) {
    // The value form reads H from the low byte, like a 0x00BBGGRR colour.
    EXPECT_EQ(Image::HSLtoRGB(RGB(0, 128, 100)), Quad(150, 49, 49));
}

TEST(ImageColorSpace, NearestIndexTieGoesToTheFirstEntry) {
    Image img(2, 2, 8);
    for (int i = 0; i < 256; ++i) img.SetPaletteColor(BYTE(i), 0, 0, 255);
    img.SetPaletteColor(4, 10, 0, 0);
    img.SetPaletteColor(9, 30, 0, 0);
    EXPECT_EQ(img.GetNearestIndex(Quad(20, 0, 0), Image::kSpaceRGB), 4);
}

TEST(ImageColorSpace, NearestIndexDependsOnSpace) {
    // Red (200, 0, 0) is nearer to (200, 60, 60) in RGB but to (100, 0, 0) in
    // HSL, where only lightness differs.
    const struct {
        int space;
        BYTE expected;
    } cases[] = {{Image::kSpaceRGB, 1}, {Image::kSpaceHSL, 2}, {99, 1}};
    for (const auto& c : cases) {
        Image img(2, 2, 8);
        img.SetPaletteColor(0, 0, 0, 255);
        img.SetPaletteColor(1, 200, 60, 60);
        img.SetPaletteColor(2, 100, 0, 0);
        for (int i = 3; i < 256; ++i) img.SetPaletteColor(BYTE(i), 0, 0, 255);
        EXPECT_EQ(img.GetNearestIndex(Quad(200, 0, 0), c.space), c.expected) << c.space;
    }
}

}  // namespace

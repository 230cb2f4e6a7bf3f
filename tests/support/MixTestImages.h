// Random pictures and whole-image comparison for the tests that hold the
// fast channel, mix and effect paths against their per-pixel references.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "support/PixelTestSupport.h"
#include "image/core/Image.h"

namespace mixtest {

// 0xRRGGBB of a colour, for readable comparisons.
inline uint32_t Rgb(RGBQUAD c) {
    return (static_cast<uint32_t>(c.rgbRed) << 16) | (static_cast<uint32_t>(c.rgbGreen) << 8) | c.rgbBlue;
}
inline uint32_t Rgb(int r, int g, int b) {
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

using pixeltest::Quad;

struct Shape {
    DWORD width;
    DWORD height;
};

// The odd sizes every fast path is compared on.
inline const Shape* Shapes(size_t* count) {
    static const Shape shapes[] = {{1, 1}, {7, 5}, {33, 17}, {130, 67}};
    *count = sizeof(shapes) / sizeof(shapes[0]);
    return shapes;
}

struct RandomOptions {
    bool selection = false;    // a rectangle plus an ellipse, some pixels left out
    bool alpha = false;        // random alpha plane
    bool transparent = false;  // a transparent index / colour with odd reserved byte
    bool fewColors = false;    // pixels from a handful of colours (runs, equal colours)
};

// A picture of the given depth whose every byte of the pixel area (fill
// bytes included) and palette is random. Palettes carry duplicate entries
// so that "first of equal entries" matters.
inline Image RandomImage(DWORD width, DWORD height, int bpp, uint32_t seed,
                         const RandomOptions& options = RandomOptions()) {
    std::mt19937 rng(seed);
    auto byte = [&rng]() { return static_cast<BYTE>(rng() & 0xFF); };
    Image image(width, height, static_cast<DWORD>(bpp), 3);
    EXPECT_TRUE(image.IsValid());
    if (!image.IsValid()) return image;
    // A resolution set after creation reaches the working header only, as
    // after a decode: the block's header copy then differs from a fresh one.
    image.SetXDPI(static_cast<LONG>(72 + seed % 200));
    const DWORD colors = image.GetNumColors();
    for (DWORD i = 0; i < colors; ++i) {
        RGBQUAD c = Quad(byte(), byte(), byte(), byte());
        if (i >= 4 && (rng() % 5) == 0) c = image.GetPaletteColor(static_cast<BYTE>(rng() % i));
        image.SetPaletteColor(static_cast<BYTE>(i), c);
    }
    const BYTE few[4][3] = {{0, 0, 0}, {200, 100, 50}, {255, 255, 255}, {16, 16, 16}};
    for (DWORD y = 0; y < height; ++y) {
        BYTE* row = image.GetBits(y);
        for (DWORD i = 0; i < image.GetEffWidth(); ++i) row[i] = byte();
        if (options.fewColors && bpp == 24) {
            for (DWORD x = 0; x < width; ++x) {
                const BYTE* c = few[rng() % 4];
                std::memcpy(row + 3 * x, c, 3);
            }
        }
    }
    if (options.alpha) {
        image.AlphaCreate();
        for (DWORD y = 0; y < height; ++y)
            for (DWORD x = 0; x < width; ++x) image.AlphaSet(static_cast<LONG>(x), static_cast<LONG>(y), byte());
    }
    if (options.selection) {
        RECT r;
        r.left = static_cast<LONG>(width / 4);
        r.right = static_cast<LONG>(width - width / 5);
        r.bottom = static_cast<LONG>(height / 3);
        r.top = static_cast<LONG>(height);
        image.SelectionAddRect(r);
        RECT e;
        e.left = 0;
        e.right = static_cast<LONG>(width / 2 + 1);
        e.bottom = 0;
        e.top = static_cast<LONG>(height / 2 + 1);
        image.SelectionAddEllipse(e);
    }
    if (options.transparent) {
        if (colors > 0) image.SetTransIndex(static_cast<LONG>(rng() % colors));
        else image.SetTransIndex(0);
        RGBQUAD t = Quad(byte(), byte(), byte(), 0x5A);
        image.SetTransColor(t);
    }
    return image;
}

// Everything the operations can change: validity, working header, the whole
// block (header copy, palette, pixels and fill bytes), alpha plane,
// selection mask and box, type and transparency.
inline ::testing::AssertionResult SameImage(const Image& a, const Image& b) {
    if (a.IsValid() != b.IsValid()) return ::testing::AssertionFailure() << "validity differs";
    if (!a.IsValid()) return ::testing::AssertionSuccess();
    if (std::memcmp(&a.GetHeader(), &b.GetHeader(), sizeof(BITMAPINFOHEADER)) != 0)
        return ::testing::AssertionFailure() << "working headers differ";
    if (a.GetSize() != b.GetSize()) return ::testing::AssertionFailure() << "block sizes differ";
    const BYTE* pa = a.GetDIB();
    const BYTE* pb = b.GetDIB();
    for (DWORD i = 0; i < a.GetSize(); ++i) {
        if (pa[i] != pb[i]) {
            const DWORD start = 40 + a.GetPaletteSize();
            std::string where = i < 40 ? "header copy" : (i < start ? "palette" : "pixels");
            if (i >= start) {
                const DWORD off = i - start;
                where +=
                    " row " + std::to_string(off / a.GetEffWidth()) + " byte " + std::to_string(off % a.GetEffWidth());
            }
            return ::testing::AssertionFailure()
                   << "block differs at " << i << " (" << where << "): " << int(pa[i]) << " vs " << int(pb[i]);
        }
    }
    const size_t plane = static_cast<size_t>(a.GetWidth()) * a.GetHeight();
    if (a.AlphaIsValid() != b.AlphaIsValid()) return ::testing::AssertionFailure() << "alpha presence differs";
    if (a.AlphaIsValid() && std::memcmp(a.AlphaGetPointer(), b.AlphaGetPointer(), plane) != 0)
        return ::testing::AssertionFailure() << "alpha planes differ";
    if (a.SelectionIsValid() != b.SelectionIsValid())
        return ::testing::AssertionFailure() << "selection presence differs";
    if (a.SelectionIsValid() && std::memcmp(a.SelectionGetPointer(), b.SelectionGetPointer(), plane) != 0)
        return ::testing::AssertionFailure() << "selection masks differ";
    RECT ra, rb;
    a.SelectionGetBox(ra);
    b.SelectionGetBox(rb);
    if (std::memcmp(&ra, &rb, sizeof(RECT)) != 0) return ::testing::AssertionFailure() << "selection boxes differ";
    if (a.GetType() != b.GetType()) return ::testing::AssertionFailure() << "types differ";
    if (a.GetTransIndex() != b.GetTransIndex()) return ::testing::AssertionFailure() << "transparent indices differ";
    if (a.GetXDPI() != b.GetXDPI() || a.GetJpegQuality() != b.GetJpegQuality())
        return ::testing::AssertionFailure() << "info records differ";
    return ::testing::AssertionSuccess();
}

}  // namespace mixtest

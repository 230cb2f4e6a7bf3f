// Pictures and comparisons shared by the tone and filter tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/PixelTestSupport.h"
#include "image/core/Image.h"

namespace tonetest {

using pixeltest::Quad;
using pixeltest::Rect;

// SameRgb compares only the red, green and blue bytes, so two quads that differ only in
// rgbReserved count as equal.
inline bool SameRgb(RGBQUAD a, RGBQUAD b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

// Formats the three channels as "(red,green,blue)". For example red 255, green 0 and blue 10 give
// "(255,0,10)". The reserved byte is left out.
inline std::string Describe(RGBQUAD c) {
    return "(" + std::to_string(c.rgbRed) + "," + std::to_string(c.rgbGreen) + "," + std::to_string(c.rgbBlue) + ")";
}

// A small deterministic generator for test pictures.
class TestRandom {
public:
    // The seed is scaled by an odd constant and offset before use. Seed 0 therefore starts at
    // state 12345 rather than zero, which the xorshift steps would keep at zero forever.
    explicit TestRandom(uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
    // One xorshift32 step of three shift-and-xor operations. A nonzero state stays nonzero.
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Shifts the next value right by 7 and keeps the low 8 bits, that is bits 7 to 14 of it.
    BYTE Byte() { return static_cast<BYTE>(Next() >> 7); }
    // Gives a value in [0, n) by modulo. n must not be zero.
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint32_t state_;
};

// The order of these enumerators matters. Describe indexes its name tables by them, and
// ComparisonPictures makes a PaletteKind from seed % 3.
enum class SelectionKind { kNone, kRect, kShape };
enum class PaletteKind { kRandom, kGray, kFewColours };

// One recipe fixes the size, depth, selection, alpha plane, transparency, palette style and seed.
// All randomness of the picture comes from seed, so one recipe always gives the same picture.
struct PictureRecipe {
    DWORD width;
    DWORD height;
    DWORD bpp;
    SelectionKind selection;
    bool alpha;
    bool transparent;  // a transparent index (palette) or colour (24 bits)
    PaletteKind palette;
    uint32_t seed;
};

inline std::string Describe(const PictureRecipe& s) {
    // These names must stay in the same order as the enumerators they describe.
    static const char* kSel[] = {"none", "rect", "shape"};
    static const char* kPal[] = {"random", "gray", "few"};
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(s.bpp) +
           " sel=" + kSel[static_cast<int>(s.selection)] + " alpha=" + (s.alpha ? "1" : "0") +
           " trans=" + (s.transparent ? "1" : "0") + " pal=" + kPal[static_cast<int>(s.palette)] +
           " seed=" + std::to_string(s.seed);
}

// A random picture: every byte of the pixel area random (fill bytes too),
// with the palette, selection, alpha plane and transparency asked for. The
// colours are drawn from a small set now and then so that equal gray levels
// and runs of one colour occur.
inline void MakePicture(Image& img, const PictureRecipe& s) {
    TestRandom rnd(s.seed);
    // ASSERT_NE leaves MakePicture at once if Create fails, so nothing below runs on an empty
    // image.
    ASSERT_NE(img.Create(s.width, s.height, s.bpp, 4), nullptr);
    const DWORD n = img.GetNumColors();
    // Runs once per palette entry. With no palette n is zero, and no entry is set and no random
    // number is drawn here.
    for (DWORD i = 0; i < n; ++i) {
        RGBQUAD c;
        switch (s.palette) {
        // Entry i gets level i on every channel. A 256-entry palette becomes a full ramp, while a
        // 2-entry one gets levels 0 and 1.
        case PaletteKind::kGray: c = Quad(static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i)); break;
        case PaletteKind::kFewColours: {
            // Repeated entries and entries of equal gray level.
            static const RGBQUAD kFew[4] = {{10, 200, 30, 0}, {30, 200, 10, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}};
            // Entries repeat every four, so a 16-entry palette holds each of the four colours four
            // times.
            c = kFew[i % 4];
            break;
        }
        // The random style also draws the reserved byte, so that byte takes part in the
        // comparisons.
        default: c = Quad(rnd.Byte(), rnd.Byte(), rnd.Byte(), rnd.Byte()); break;
        }
        img.SetPaletteColor(static_cast<BYTE>(i), c);
    }
    BYTE* bits = img.GetBits(0);
    // The stride times the height covers every row's fill bytes as well as its pixels.
    const size_t area = static_cast<size_t>(img.GetEffWidth()) * img.GetHeight();
    static const BYTE kLevels[6] = {0, 17, 128, 200, 255, 60};
    // About one byte in four takes one of six fixed levels, which makes repeated values likely.
    // Each byte uses one or two extra draws, so changing this order changes every later value for
    // a seed.
    for (size_t i = 0; i < area; ++i) bits[i] = (rnd.Below(4) == 0) ? kLevels[rnd.Below(6)] : rnd.Byte();
    // The alpha plane is drawn after the pixels. It holds one random byte per pixel.
    if (s.alpha) {
        EXPECT_TRUE(img.AlphaCreate());
        for (DWORD y = 0; y < s.height; ++y)
            for (DWORD x = 0; x < s.width; ++x) img.AlphaSet(static_cast<LONG>(x), static_cast<LONG>(y), rnd.Byte());
    }
    const LONG w = static_cast<LONG>(s.width);
    const LONG h = static_cast<LONG>(s.height);
    if (s.selection == SelectionKind::kRect) {
        // For 33 x 17 the call gets Rect(8, 14, 25, 5), and for 1 x 1 it gets Rect(0, 1, 1, 0).
        EXPECT_TRUE(img.SelectionAddRect(Rect(w / 4, h - h / 5, w - w / 4, h / 3)));
    } else if (s.selection == SelectionKind::kShape) {
        // The ellipse starts two pixels left of the picture and one row above its height. Its
        // return value, and those of the rectangles after it, are not checked.
        img.SelectionAddEllipse(Rect(-2, h + 1, w - 1, 1));
        // For 7 x 5 this is Rect(3, 3, 4, 2).
        img.SelectionAddRect(Rect(w / 2, h / 2 + 1, w / 2 + 1, h / 2));
        // Skipped when w is 2 or less. For 130 x 67 it adds Rect(128, 67, 130, 66).
        if (w > 2) img.SelectionAddRect(Rect(w - 2, h, w, h - 1));
    }
    if (s.transparent) {
        // Because n is nonzero here, Below gets a valid bound and the index lies inside the
        // palette.
        if (n != 0) img.SetTransIndex(static_cast<LONG>(rnd.Below(n)));
        else img.SetTransColor(Quad(rnd.Byte(), rnd.Byte(), rnd.Byte(), rnd.Byte()));
    } else {
        // Even without transparency, the colour is set with zero RGB and a random reserved byte.
        img.SetTransColor(Quad(0, 0, 0, rnd.Byte()));
    }
    img.SetXDPI(150);
}

// Everything an operation may change: the block (header, palette, pixels
// and fill bytes), alpha plane, mask, and the information record's fields.
inline void ExpectSameImage(const Image& want, const Image& got) {
    ASSERT_EQ(want.IsValid(), got.IsValid());
    // Two invalid images count as equal. Nothing further is compared.
    if (!want.IsValid()) return;
    ASSERT_EQ(want.GetWidth(), got.GetWidth());
    ASSERT_EQ(want.GetHeight(), got.GetHeight());
    ASSERT_EQ(want.GetBpp(), got.GetBpp());
    ASSERT_EQ(want.GetSize(), got.GetSize());
    EXPECT_EQ(0, std::memcmp(&want.GetHeader(), &got.GetHeader(), sizeof(BITMAPINFOHEADER))) << "working header";
    const BYTE* a = want.GetDIB();
    const BYTE* b = got.GetDIB();
    const size_t size = want.GetSize();
    // firstDiff equals size when the blocks match. Otherwise it holds the first differing offset,
    // and the message adds the palette size and row stride to help place that offset.
    size_t firstDiff = size;
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) {
            firstDiff = i;
            break;
        }
    }
    EXPECT_EQ(firstDiff, size) << "blocks differ at byte " << firstDiff << " (header 40, palette "
                               << want.GetPaletteSize() << ", row " << want.GetEffWidth() << " bytes): want "
                               << int(firstDiff < size ? a[firstDiff] : 0) << " got "
                               << int(firstDiff < size ? b[firstDiff] : 0);
    // Both planes have one byte per pixel, width times height, with no fill.
    const size_t plane = static_cast<size_t>(want.GetWidth()) * want.GetHeight();
    ASSERT_EQ(want.AlphaIsValid(), got.AlphaIsValid());
    if (want.AlphaIsValid()) {
        EXPECT_EQ(0, std::memcmp(want.AlphaGetPointer(0, 0), got.AlphaGetPointer(0, 0), plane)) << "alpha";
    }
    ASSERT_EQ(want.SelectionIsValid(), got.SelectionIsValid());
    if (want.SelectionIsValid()) {
        EXPECT_EQ(0, std::memcmp(want.SelectionGetPointer(0, 0), got.SelectionGetPointer(0, 0), plane)) << "selection";
    }
    // The boxes are compared even when neither image has a selection.
    RECT ba, bb;
    want.SelectionGetBox(ba);
    got.SelectionGetBox(bb);
    EXPECT_EQ(0, std::memcmp(&ba, &bb, sizeof(RECT))) << "selection box";
    EXPECT_EQ(want.GetTransIndex(), got.GetTransIndex());
    const RGBQUAD ta = want.GetTransColor();
    const RGBQUAD tb = got.GetTransColor();
    EXPECT_EQ(0, std::memcmp(&ta, &tb, sizeof(RGBQUAD))) << "transparent colour";
    EXPECT_EQ(want.GetXDPI(), got.GetXDPI());
    EXPECT_EQ(want.GetYDPI(), got.GetYDPI());
    EXPECT_EQ(want.GetType(), got.GetType());
    EXPECT_EQ(want.GetProgress(), got.GetProgress());
    EXPECT_EQ(want.AlphaGetMax(), got.AlphaGetMax());
}

// The pictures every fast path is compared on: odd sizes, every depth,
// without and with a selection, alpha plane and transparency.
inline std::vector<PictureRecipe> ComparisonPictures(DWORD bpp) {
    // The sizes include 1 x 1 and odd widths and heights. 5 sizes times 3 selections times 2 alpha
    // variants give 30 recipes per depth.
    static const DWORD kSizes[][2] = {{1, 1}, {2, 3}, {7, 5}, {33, 17}, {130, 67}};
    std::vector<PictureRecipe> recipes;
    uint32_t seed = bpp * 1000;
    for (const auto& size : kSizes) {
        for (SelectionKind sel : {SelectionKind::kNone, SelectionKind::kRect, SelectionKind::kShape}) {
            for (int variant = 0; variant < 2; ++variant) {
                PictureRecipe s;
                s.width = size[0];
                s.height = size[1];
                s.bpp = bpp;
                s.selection = sel;
                s.alpha = variant == 1;
                // Transparency and palette come from the seed before it is incremented. For 8 bpp,
                // seed 8000 gives no transparency, the few-colours palette and recipe seed 8001.
                // Seed 8001 then gives transparency, a random palette and recipe seed 8002.
                s.transparent = ((seed / 3) % 2) == 1;
                s.palette = static_cast<PaletteKind>(seed % 3);
                s.seed = ++seed;
                recipes.push_back(s);
            }
        }
    }
    return recipes;
}

}  // namespace tonetest

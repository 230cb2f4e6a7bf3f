// Helpers of the transform and colour-depth tests: random pictures of every
// depth with or without selection and alpha plane, and a comparison of two
// images that covers the whole block, the planes and the info record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/PixelTestSupport.h"
#include "image/core/Image.h"
#include "image/ops/transform/TransformReference.h"
#include "image/parallel/Parallel.h"

namespace geomtest {

// Small deterministic generator (xorshift32): the tests must not depend on
// the C library's rand().
class Rng {
public:
    explicit Rng(uint32_t seed) : s_(seed ? seed : 0x9E3779B9u) {}
    uint32_t Next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    BYTE Byte() { return static_cast<BYTE>(Next() >> 24); }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

private:
    uint32_t s_;
};

using pixeltest::Quad;

inline bool SameRgb(const RGBQUAD& a, const RGBQUAD& b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

// Sets every pixel of the picture to colour c.
inline void Fill(Image& img, RGBQUAD c) {
    for (LONG y = 0; y < static_cast<LONG>(img.GetHeight()); ++y)
        for (LONG x = 0; x < static_cast<LONG>(img.GetWidth()); ++x) img.SetPixelColor(x, y, c);
}

inline std::string Rgb(const RGBQUAD& c) {
    return "(" + std::to_string(c.rgbRed) + "," + std::to_string(c.rgbGreen) + "," + std::to_string(c.rgbBlue) + ")";
}

// How a random picture is made.
struct Shape {
    DWORD width;
    DWORD height;
    DWORD bpp;
    bool selection;  // an elliptic selection inside the picture
    bool alpha;      // a random alpha plane
    // Transparency: -1 none, 0 a valid palette index (or a 24-bit colour),
    // 1 an index beyond the palette.
    int trans;
};

inline std::string Describe(const Shape& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "@" + std::to_string(s.bpp) +
           (s.selection ? " sel" : "") + (s.alpha ? " alpha" : "") +
           (s.trans < 0 ? "" : (s.trans == 0 ? " trans" : " trans-out"));
}

// Random pixels over the whole pixel area, fill bytes included (so that
// the handling of fill bytes shows), a random palette with a few repeated
// entries and reserved bytes, random information fields.
inline void MakeRandom(Image& img, const Shape& s, uint32_t seed) {
    Rng rng(seed);
    img.Destroy();
    img.SetXDPI(300);
    img.SetYDPI(150);
    ASSERT_NE(img.Create(s.width, s.height, s.bpp, 4), nullptr);
    BYTE* bits = img.GetBits(0);
    for (DWORD i = 0; i < img.GetHeader().biSizeImage; ++i) bits[i] = rng.Byte();
    const DWORD colors = img.GetNumColors();
    for (DWORD i = 0; i < colors; ++i) {
        img.SetPaletteColor(static_cast<BYTE>(i),
                            Quad(rng.Byte(), rng.Byte(), rng.Byte(), (i % 5 == 0) ? rng.Byte() : 0));
    }
    // Repeated entries: nearest-colour searches must pick the first.
    if (colors >= 16) {
        img.SetPaletteColor(static_cast<BYTE>(colors - 1), img.GetPaletteColor(3));
        img.SetPaletteColor(static_cast<BYTE>(colors - 2), img.GetPaletteColor(0));
    }
    img.SetJpegQuality(90);
    img.SetFrameDelay(7);
    img.SetTransColor(Quad(rng.Byte(), rng.Byte(), rng.Byte(), rng.Byte()));
    if (s.trans == 0) {
        img.SetTransIndex(colors ? static_cast<LONG>(rng.Below(colors)) : 0);
    } else if (s.trans > 0) {
        img.SetTransIndex(colors ? 200 + static_cast<LONG>(rng.Below(50)) : 7);
    }
    if (s.alpha) {
        ASSERT_TRUE(img.AlphaCreate());
        for (DWORD y = 0; y < s.height; ++y)
            for (DWORD x = 0; x < s.width; ++x) img.AlphaSet(static_cast<LONG>(x), static_cast<LONG>(y), rng.Byte());
    }
    if (s.selection) {
        RECT r;
        r.left = static_cast<LONG>(s.width / 5);
        r.right = static_cast<LONG>(s.width - s.width / 7 + 1);
        r.bottom = static_cast<LONG>(s.height / 4);
        r.top = static_cast<LONG>(s.height - s.height / 6 + 1);
        if (!img.SelectionAddEllipse(r)) img.SelectionAddRect(r);
    }
}

// Zeroes the bits of every row that belong to no pixel.
inline void ClearFillBits(Image& img) {
    const uint64_t used = static_cast<uint64_t>(img.GetWidth()) * img.GetBpp();
    for (DWORD y = 0; y < img.GetHeight(); ++y) {
        BYTE* row = img.GetBits(y);
        for (uint64_t bit = used; bit < static_cast<uint64_t>(img.GetEffWidth()) * 8; ++bit)
            row[bit / 8] = static_cast<BYTE>(row[bit / 8] & ~(0x80 >> (bit % 8)));
    }
}

// Everything a caller can observe: block bytes (header, palette, pixels and
// fill bytes), working header, alpha plane, selection mask and box, info.
inline void ExpectSameImage(const Image& a, const Image& b) {
    ASSERT_EQ(a.IsValid(), b.IsValid());
    if (!a.IsValid()) return;
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    ASSERT_EQ(a.GetBpp(), b.GetBpp());
    EXPECT_EQ(0, std::memcmp(&a.GetHeader(), &b.GetHeader(), sizeof(BITMAPINFOHEADER)));
    ASSERT_EQ(a.GetSize(), b.GetSize());
    const BYTE* pa = a.GetDIB();
    const BYTE* pb = b.GetDIB();
    for (DWORD i = 0; i < a.GetSize(); ++i) {
        if (pa[i] != pb[i]) {
            const DWORD start = 40 + a.GetPaletteSize();
            if (i < start) {
                ADD_FAILURE() << "block byte " << i << " (header/palette) differs: " << int(pa[i]) << " vs "
                              << int(pb[i]);
            } else {
                const DWORD off = i - start;
                ADD_FAILURE() << "pixel byte differs at row " << off / a.GetEffWidth() << " byte "
                              << off % a.GetEffWidth() << ": " << int(pa[i]) << " vs " << int(pb[i]);
            }
            break;
        }
    }
    const size_t plane = static_cast<size_t>(a.GetWidth()) * a.GetHeight();
    ASSERT_EQ(a.AlphaIsValid(), b.AlphaIsValid());
    if (a.AlphaIsValid()) {
        const BYTE* x = a.AlphaGetPointer(0, 0);
        const BYTE* y = b.AlphaGetPointer(0, 0);
        for (size_t i = 0; i < plane; ++i) {
            if (x[i] != y[i]) {
                ADD_FAILURE() << "alpha differs at " << i % a.GetWidth() << "," << i / a.GetWidth();
                break;
            }
        }
    }
    ASSERT_EQ(a.SelectionIsValid(), b.SelectionIsValid());
    if (a.SelectionIsValid()) {
        EXPECT_EQ(0, std::memcmp(a.SelectionGetPointer(0, 0), b.SelectionGetPointer(0, 0), plane));
    }
    RECT ra, rb;
    a.SelectionGetBox(ra);
    b.SelectionGetBox(rb);
    EXPECT_EQ(0, std::memcmp(&ra, &rb, sizeof(RECT)));
    EXPECT_EQ(a.GetType(), b.GetType());
    EXPECT_EQ(a.GetTransIndex(), b.GetTransIndex());
    const RGBQUAD ta = reference::RawTransColor(a), tb = reference::RawTransColor(b);
    EXPECT_EQ(0, std::memcmp(&ta, &tb, sizeof(RGBQUAD)));
    EXPECT_EQ(a.GetJpegQuality(), b.GetJpegQuality());
    EXPECT_EQ(a.GetXDPI(), b.GetXDPI());
    EXPECT_EQ(a.GetYDPI(), b.GetYDPI());
    EXPECT_EQ(a.GetFrameDelay(), b.GetFrameDelay());
    EXPECT_EQ(a.AlphaGetMax(), b.AlphaGetMax());
    EXPECT_EQ(a.AlphaPaletteIsEnabled(), b.AlphaPaletteIsEnabled());
    EXPECT_EQ(a.GetEncodeOption(), b.GetEncodeOption());
    EXPECT_EQ(a.GetEscape(), b.GetEscape());
}

// Row loops split over two threads even on these small pictures, and the
// plain code instead of SSE2, for as long as it lives.
class ForceThreadsAndPlainCode {
public:
    ForceThreadsAndPlainCode()
        : work_(parallel::MinWork()), threads_(parallel::ThreadLimit()), plain_(parallel::PlainCode()) {
        parallel::SetMinWork(0);
        parallel::SetThreadLimit(2);
        parallel::SetPlainCode(true);
    }
    ~ForceThreadsAndPlainCode() {
        parallel::SetMinWork(work_);
        parallel::SetThreadLimit(threads_);
        parallel::SetPlainCode(plain_);
    }

private:
    uint64_t work_;
    int threads_;
    bool plain_;
};

}  // namespace geomtest

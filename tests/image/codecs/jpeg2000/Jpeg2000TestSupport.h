// Helpers of the JPEG-2000 family tests (JP2, code stream, PGX, PNM, Sun
// raster): encoding and decoding through memory streams and picture
// comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

namespace j2ktest {

using Bytes = std::vector<uint8_t>;

// Writes the picture into a fresh memory stream and copies the whole stream out. An empty vector
// means the encoder failed, which is how callers test with file.empty(). The seek back to the
// start is needed because writing leaves the position at the end, so a read from there would copy
// nothing.
inline Bytes Encode(Image& image, DWORD type) {
    MemoryStream s;
    s.Open();
    if (!image.EncodeJpeg2000(&s, type)) return {};
    Bytes out(static_cast<size_t>(s.Size()));
    s.Seek(0, SEEK_SET);
    s.Read(out.data(), 1, out.size());
    return out;
}

// Wraps the caller's bytes as the stream to read. The const_cast only satisfies the constructor's
// pointer type. SetFrame comes first because it picks which frame or component the decode returns;
// the damaged-file test passes -1, 0 and 1 here, and a single-component file asked for frame 1
// fails with "wrong frame!".
inline bool Decode(const Bytes& bytes, Image& out, LONG frame = 0) {
    MemoryStream s(const_cast<uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    out.SetFrame(frame);
    return out.DecodeJpeg2000(&s);
}

// The copy holds no terminating NUL, so a text header such as "P5 2 2 255\n" can be followed
// directly by binary samples inserted after it.
inline Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// 24-bit picture with smooth areas, edges and noise.
inline void MakeColourPicture(Image& img, unsigned w, unsigned h, unsigned seed) {
    // The seed fixes the noise, so the same arguments always give the same picture. Red climbs
    // with x plus noise of 0..15; green jumps by 90 right of the middle column, which makes a hard
    // edge; blue follows x XOR y. Each channel is masked to 0..255. Example: w = 4, x = 3, y = 1,
    // n = 2 gives red 17, green 97 (because 3 > 2), blue 6.
    img.Create(w, h, 24);
    std::mt19937 rng(seed);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const unsigned n = rng() % 16;
            img.SetPixelColor(static_cast<LONG>(x), static_cast<LONG>(y),
                              RGB((x * 5 + n) & 0xFF, (y * 7 + (x > w / 2 ? 90 : 0)) & 0xFF, ((x ^ y) * 3) & 0xFF));
        }
}

// Gray picture whose palette entry i is (i, i, i), as the writers require.
inline void MakeGrayPicture(Image& img, unsigned w, unsigned h, unsigned bpp, unsigned seed) {
    // Every index is reduced modulo the palette size, so it always names an entry. Example: x = 2,
    // y = 1 with noise 3 gives 6 + 5 + 3 = 14, and 14 % 16 = 14 in a 16-entry palette.
    img.Create(w, h, bpp);
    const unsigned n = img.GetNumColors();
    for (unsigned i = 0; i < n; ++i)
        img.SetPaletteColor(static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i));
    std::mt19937 rng(seed);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            img.SetPixelIndex(static_cast<LONG>(x), static_cast<LONG>(y),
                              static_cast<BYTE>((x * 3 + y * 5 + rng() % 8) % n));
}

// Largest and mean absolute difference of the red, green and blue values.
struct Difference {
    // Starts at 0; Compare raises it to the largest channel error, or to the 1 << 30 mark when the
    // pictures cannot be compared.
    int max = 0;
    double mean = 0;
};

inline Difference Compare(const Image& a, const Image& b) {
    Difference d;
    // A huge max for an invalid picture or a size mismatch makes EXPECT_EQ(Compare(...).max, 0)
    // fail rather than pass on nothing.
    d.max = 1 << 30;
    if (!a.IsValid() || !b.IsValid() || a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return d;
    d.max = 0;
    double sum = 0;
    for (LONG y = 0; y < static_cast<LONG>(a.GetHeight()); ++y)
        for (LONG x = 0; x < static_cast<LONG>(a.GetWidth()); ++x) {
            const RGBQUAD p = a.GetPixelColor(x, y);
            const RGBQUAD q = b.GetPixelColor(x, y);
            const int e[3] = {std::abs(p.rgbRed - q.rgbRed), std::abs(p.rgbGreen - q.rgbGreen),
                              std::abs(p.rgbBlue - q.rgbBlue)};
            for (int v : e) {
                if (v > d.max) d.max = v;
                sum += v;
            }
        }
    // Averages over three channels per pixel. Example: a 2x1 pair whose channel errors sum to 6
    // gives 6 / 6 = 1.
    d.mean = sum / (3.0 * a.GetWidth() * a.GetHeight());
    return d;
}

// Red, green, blue of the pixel at (x, row from the top).
inline uint32_t RgbAt(const Image& img, LONG x, LONG rowFromTop) {
    // The image's y runs from the bottom, so the row is flipped: with height 2, rowFromTop 0 reads
    // y = 1. The result is packed as 0xRRGGBB.
    const RGBQUAD c = img.GetPixelColor(x, static_cast<LONG>(img.GetHeight()) - 1 - rowFromTop);
    return (static_cast<uint32_t>(c.rgbRed) << 16) | (static_cast<uint32_t>(c.rgbGreen) << 8) | c.rgbBlue;
}

inline uint32_t Gray(int v) {
    // Puts the same value in red, green and blue, so Gray(128) is 0x808080, matching what RgbAt
    // returns for a gray pixel.
    return (static_cast<uint32_t>(v) << 16) | (static_cast<uint32_t>(v) << 8) | static_cast<uint32_t>(v);
}

// Compares a picture with raw RGB(A) bytes decoded by another program.
inline testing::AssertionResult SameAsRaw(const Image& img, const std::vector<uint8_t>& rgba, int w, int h) {
    // The checks run in order: valid picture, same size, then a buffer of exactly w*h*4 bytes. An
    // empty buffer from a failed external run is caught by that length check. After that the first
    // differing pixel is reported in hex.
    if (!img.IsValid()) return testing::AssertionFailure() << "empty picture";
    if (static_cast<int>(img.GetWidth()) != w || static_cast<int>(img.GetHeight()) != h)
        return testing::AssertionFailure()
               << "size " << img.GetWidth() << "x" << img.GetHeight() << " against " << w << "x" << h;
    if (rgba.size() != static_cast<size_t>(w) * h * 4)
        return testing::AssertionFailure() << "the other program gave nothing";
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            // The raw buffer is top row first with four bytes per pixel; the fourth byte, alpha,
            // is never compared.
            const uint8_t* o = rgba.data() + (static_cast<size_t>(r) * w + x) * 4;
            const uint32_t ours = RgbAt(img, x, r);
            const uint32_t theirs = (static_cast<uint32_t>(o[0]) << 16) | (static_cast<uint32_t>(o[1]) << 8) | o[2];
            if (ours != theirs)
                return testing::AssertionFailure()
                       << "pixel " << x << "," << r << ": ours " << std::hex << ours << " theirs " << theirs;
        }
    return testing::AssertionSuccess();
}

}  // namespace j2ktest

// The display's reduction of a 24-bit picture: every output pixel is the
// rounded average of the block it covers, rows from the top, the fourth byte
// zero, whatever the ratio, the pitch or the number of threads.
#include "image/draw/ReduceInto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

Image Noise(DWORD w, DWORD h, unsigned seed) {
    Image img(w, h, 24);
    for (DWORD y = 0; y < h; ++y) {
        BYTE* row = img.GetBits(y);
        for (DWORD i = 0; i < w * 3; ++i) {
            seed = seed * 1103515245u + 12345u;
            row[i] = BYTE(seed >> 16);
        }
    }
    return img;
}

// The average of the block of output pixel (ox, oy), oy counted from the top,
// channel c (0 blue, 1 green, 2 red), worked out plainly.
int Expected(const Image& img, DWORD ow, DWORD oh, DWORD ox, DWORD oy, int c) {
    const DWORD w = img.GetWidth(), h = img.GetHeight();
    const DWORD x0 = DWORD(uint64_t(ox) * w / ow), x1 = DWORD(uint64_t(ox + 1) * w / ow);
    const DWORD y0 = DWORD(uint64_t(oy) * h / oh), y1 = DWORD(uint64_t(oy + 1) * h / oh);
    uint64_t sum = 0, n = 0;
    for (DWORD t = y0; t < y1; ++t)
        for (DWORD x = x0; x < x1; ++x, ++n) sum += img.GetBits(h - 1 - t)[x * 3 + c];
    return int((sum + n / 2) / n);
}

struct Case {
    DWORD w, h, ow, oh;
    int bytesPerPixel;
    ptrdiff_t extraPitch;
};

TEST(ReduceInto, EveryPixelIsTheRoundedAverageOfItsBlock) {
    const Case cases[] = {
        {60, 40, 20, 13, 4, 0},          // 3 : 1 across, 40 rows into 13 (some blocks 4 rows high)
        {37, 23, 37, 23, 3, 5},          // own size: a plain copy, 3 bytes a pixel, padded rows
        {101, 7, 10, 1, 4, 0},           // one output row
        {3, 3000, 1, 2000, 4, 12},       // one output column, 1 or 2 rows a block
        {2200, 1100, 2000, 1000, 4, 0},  // large enough for two threads, uneven blocks
        {999, 700, 17, 5, 3, 0},         // large blocks: plain division
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh);
        const Image img = Noise(c.w, c.h, c.w * 31 + c.h);
        const ptrdiff_t pitch = ptrdiff_t(c.ow) * c.bytesPerPixel + c.extraPitch;
        std::vector<BYTE> out(size_t(pitch) * c.oh + 1, 0xEE);
        ASSERT_TRUE(ReduceInto(img, out.data(), pitch, c.ow, c.oh, c.bytesPerPixel));
        int wrong = 0;
        for (DWORD oy = 0; oy < c.oh; ++oy) {
            for (DWORD ox = 0; ox < c.ow; ++ox) {
                const BYTE* p = &out[size_t(oy) * pitch + size_t(ox) * c.bytesPerPixel];
                for (int ch = 0; ch < 3; ++ch) {
                    if (p[ch] != Expected(img, c.ow, c.oh, ox, oy, ch) && ++wrong < 5) {
                        ADD_FAILURE() << "pixel " << ox << "," << oy << " channel " << ch << ": " << int(p[ch])
                                      << " not " << Expected(img, c.ow, c.oh, ox, oy, ch);
                    }
                }
                if (c.bytesPerPixel == 4) {
                    EXPECT_EQ(p[3], 0);
                }
            }
            // Nothing beyond the row is written.
            for (ptrdiff_t k = ptrdiff_t(c.ow) * c.bytesPerPixel; k < pitch; ++k)
                EXPECT_EQ(out[size_t(oy) * pitch + size_t(k)], 0xEE);
        }
        EXPECT_EQ(out.back(), 0xEE);
    }
}

TEST(ReduceInto, RefusesWhatItCannotWrite) {
    const Image img = Noise(40, 30, 3);
    Image gray(40, 30, 8);
    std::vector<BYTE> out(41 * 31 * 4);
    EXPECT_FALSE(ReduceInto(Image(), out.data(), 160, 10, 10, 4));
    EXPECT_FALSE(ReduceInto(gray, out.data(), 160, 10, 10, 4));
    EXPECT_FALSE(ReduceInto(img, out.data(), 160, 41, 30, 4));  // larger than the picture
    EXPECT_FALSE(ReduceInto(img, out.data(), 160, 0, 10, 4));
    EXPECT_FALSE(ReduceInto(img, out.data(), 39, 10, 10, 4));  // pitch shorter than a row
    EXPECT_FALSE(ReduceInto(img, out.data(), 160, 10, 10, 2));
    EXPECT_FALSE(ReduceInto(img, nullptr, 160, 10, 10, 4));
}

}  // namespace

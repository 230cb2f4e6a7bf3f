// PaletteOctree: feeding DIBs of every depth, the palette it fills, its
// reduction (compared with the plain reference tree) and its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/TransformTestSupport.h"
#include "image/ops/depth/DepthReference.h"
#include "image/core/Image.h"
#include "image/ops/depth/PaletteOctree.h"

using geomtest::MakeRandom;
using geomtest::Quad;
using geomtest::Shape;

namespace {

const RGBQUAD kMarker = {1, 2, 3, 4};

// Feeds the picture to the tree and holds its palette and leaf count against
// the plain reference tree; answers the tree's leaf count in *leafCount.
void ExpectLikeThePlainTree(const Image& img, LONG bits, DWORD colors, DWORD* leafCount) {
    std::vector<RGBQUAD> fast(colors, kMarker), plain(colors, kMarker);
    PaletteOctree tree(bits, colors);
    ASSERT_TRUE(tree.Feed(img.GetDIB()));
    tree.FillPalette(fast.data());
    const long leaves = reference::OctreePalette(img.GetDIB(), bits, colors, plain.data());
    EXPECT_EQ(static_cast<long>(tree.GetLeafCount()), leaves);
    EXPECT_EQ(0, std::memcmp(fast.data(), plain.data(), colors * sizeof(RGBQUAD)));
    *leafCount = tree.GetLeafCount();
}

bool Same(const RGBQUAD& a, const RGBQUAD& b) { return std::memcmp(&a, &b, 4) == 0; }

TEST(PaletteOctree, FewColoursGiveTheirGroupMeans) {
    // With 7 colour bits the lowest bit of each channel is dropped: 10 and 11
    // share a group, 12 does not.
    Image img(6, 1, 24);
    img.SetPixelColor(0, 0, Quad(10, 0, 0));
    img.SetPixelColor(1, 0, Quad(11, 0, 0));
    img.SetPixelColor(2, 0, Quad(11, 0, 0));
    img.SetPixelColor(3, 0, Quad(12, 100, 200));
    img.SetPixelColor(4, 0, Quad(13, 101, 201));
    img.SetPixelColor(5, 0, Quad(255, 255, 255));
    PaletteOctree tree(7, 256);
    ASSERT_TRUE(tree.Feed(img.GetDIB()));
    EXPECT_EQ(tree.GetLeafCount(), 3u);
    std::vector<RGBQUAD> table(256, kMarker);
    tree.FillPalette(table.data());
    // Depth first, children in order: the darker groups first.
    EXPECT_TRUE(Same(table[0], Quad(10, 0, 0)));      // (10 + 11 + 11) / 3
    EXPECT_TRUE(Same(table[1], Quad(12, 100, 200)));  // (12 + 13) / 2 ...
    EXPECT_TRUE(Same(table[2], Quad(255, 255, 255)));
    for (int i = 3; i < 256; ++i) ASSERT_TRUE(Same(table[i], kMarker)) << i;
}

TEST(PaletteOctree, PaletteDibsAddTheirEntriesWithAlpha) {
    Image img(5, 2, 4);
    img.SetPaletteColor(0, Quad(0, 0, 0, 10));
    img.SetPaletteColor(1, Quad(200, 0, 0, 30));
    img.SetPaletteColor(2, Quad(200, 0, 0, 50));  // same colour, other alpha
    for (LONG x = 0; x < 5; ++x) {
        img.SetPixelIndex(x, 0, static_cast<BYTE>(x % 3));
        img.SetPixelIndex(x, 1, 0);
    }
    PaletteOctree tree(8, 16);
    ASSERT_TRUE(tree.Feed(img.GetDIB()));
    RGBQUAD table[16];
    tree.FillPalette(table);
    ASSERT_EQ(tree.GetLeafCount(), 2u);
    EXPECT_TRUE(Same(table[0], Quad(0, 0, 0, 10)));
    EXPECT_TRUE(Same(table[1], Quad(200, 0, 0, 36)));  // (30 + 30 + 50) / 3
}

TEST(PaletteOctree, ReducesToMaxColorsLikeThePlainTree) {
    struct Case {
        DWORD bpp;
        LONG bits;
        DWORD colors;
    } cases[] = {
        {24, 7, 256}, {24, 7, 16}, {24, 8, 2}, {24, 3, 5}, {24, 0, 4},
        {8, 7, 256},  {8, 7, 16},  {8, 8, 2},  {4, 7, 4},  {1, 8, 1},
    };
    for (const Case& c : cases) {
        for (DWORD w : {1u, 33u, 130u}) {
            SCOPED_TRACE(testing::Message()
                         << c.bpp << " bpp, " << c.bits << " bits, " << c.colors << " colours, width " << w);
            Image img;
            MakeRandom(img, Shape{w, 67, c.bpp, false, false, -1}, w * 31 + c.bpp + c.colors);
            // Runs of one colour next to scattered colours.
            for (LONG x = 0; x < static_cast<LONG>(w) / 2; ++x)
                for (LONG y = 10; y < 20; ++y) img.SetPixelIndex(x, y, 3);
            if (c.bpp == 24) {
                for (LONG x = 0; x < static_cast<LONG>(w); ++x)
                    for (LONG y = 10; y < 20; ++y) img.SetPixelColor(x, y, Quad(90, 90, 9));
            }
            DWORD leaves = 0;
            ASSERT_NO_FATAL_FAILURE(ExpectLikeThePlainTree(img, c.bits, c.colors, &leaves));
            EXPECT_LE(leaves, c.colors);
        }
    }
}

TEST(PaletteOctree, PhotographLikePicturesMatchThePlainTree) {
    // Smooth colours with a little grain: most pixels reach existing leaves,
    // which the tree finds through its table of recent leaves (pictures of
    // 16 Ki pixels and more, with a finer table from 1 Mi pixels). Palette
    // entries with alpha bring their alpha into the leaves found there.
    struct Case {
        DWORD w, h, bpp;
        LONG bits;
        DWORD colors;
        bool alpha;
    } cases[] = {
        {200, 100, 24, 7, 256, false},
        {200, 100, 24, 8, 2, false},
        {1100, 1000, 24, 7, 256, false},
        {1100, 1000, 24, 7, 16, false},
        {300, 200, 8, 7, 256, false},
        {300, 200, 8, 7, 16, true},
        {1100, 1000, 8, 8, 2, true},
        // Widths that leave one to three pixels after the last four, which
        // Feed takes four at a time.
        {1027, 1030, 24, 7, 256, false},
        {203, 101, 24, 7, 16, false},
        {302, 81, 8, 7, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.bpp << ", " << c.colors);
        Image img(c.w, c.h, c.bpp);
        geomtest::Rng rng(c.w + c.colors);
        if (c.bpp == 8) {
            for (int i = 0; i < 256; ++i)
                img.SetPaletteColor(static_cast<BYTE>(i), Quad(i, 255 - i, (i * 7) & 255, c.alpha ? (i * 3) & 255 : 0));
        }
        for (DWORD y = 0; y < c.h; ++y) {
            for (DWORD x = 0; x < c.w; ++x) {
                const int grain = static_cast<int>(rng.Below(7)) - 3;
                const int v = static_cast<int>((x * 200) / c.w + (y * 50) / c.h) + grain;
                const BYTE b = static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v));
                if (c.bpp == 8) {
                    img.SetPixelIndex(static_cast<LONG>(x), static_cast<LONG>(y), b);
                } else {
                    img.SetPixelColor(static_cast<LONG>(x), static_cast<LONG>(y),
                                      Quad(255 - b, (b + static_cast<int>(y % 97)) & 255, b / 2));
                }
            }
        }
        DWORD leaves = 0;
        ASSERT_NO_FATAL_FAILURE(ExpectLikeThePlainTree(img, c.bits, c.colors, &leaves));
    }
}

TEST(PaletteOctree, TwoFeedsAddUpAsOnePicture) {
    // A large picture and then a small one: each Feed has its own table of
    // leaves (of other key bits), and leaves the first one marked must not
    // upset the second. Fed one after the other, they must give what their
    // rows fed as one picture give.
    const DWORD width = 1100, heights[2] = {1000, 20};
    Image parts[2] = {Image(width, heights[0], 24), Image(width, heights[1], 24)};
    Image whole(width, heights[0] + heights[1], 24);
    geomtest::Rng rng(11);
    DWORD wholeRow = 0;
    for (int p = 0; p < 2; ++p) {
        for (DWORD y = 0; y < heights[p]; ++y, ++wholeRow) {
            BYTE* row = parts[p].GetBits(y);
            for (DWORD x = 0; x < width; ++x) {
                const int grain = static_cast<int>(rng.Below(9));
                row[3 * x] = static_cast<BYTE>((x * 200) / width + grain + 40 * p);
                row[3 * x + 1] = static_cast<BYTE>((y * 250) / heights[p] + grain);
                row[3 * x + 2] = static_cast<BYTE>(255 - (x + y) / 9 - grain);
            }
            std::memcpy(whole.GetBits(wholeRow), row, width * 3);
        }
    }
    for (DWORD colors : {256u, 16u}) {
        SCOPED_TRACE(colors);
        PaletteOctree twice(7, colors), once(7, colors);
        ASSERT_TRUE(twice.Feed(parts[0].GetDIB()));
        ASSERT_TRUE(twice.Feed(parts[1].GetDIB()));
        ASSERT_TRUE(once.Feed(whole.GetDIB()));
        std::vector<RGBQUAD> a(colors, kMarker), b(colors, kMarker), plain(colors, kMarker);
        twice.FillPalette(a.data());
        once.FillPalette(b.data());
        EXPECT_EQ(twice.GetLeafCount(), once.GetLeafCount());
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), colors * sizeof(RGBQUAD)));
        reference::OctreePalette(whole.GetDIB(), 7, colors, plain.data());
        EXPECT_EQ(0, std::memcmp(b.data(), plain.data(), colors * sizeof(RGBQUAD)));
    }
}

TEST(PaletteOctree, ArgumentsAreNormalised) {
    EXPECT_EQ(PaletteOctree(9, 256).GetColorBits(), 8);
    EXPECT_EQ(PaletteOctree(-1, 256).GetColorBits(), 8);
    EXPECT_EQ(PaletteOctree(0, 256).GetColorBits(), 0);
    EXPECT_EQ(PaletteOctree(7, 0).GetMaxColors(), 1u);

    // One colour bit of zero depth: every colour lands in the root.
    Image img;
    MakeRandom(img, Shape{9, 9, 24, false, false, -1}, 5);
    PaletteOctree root(0, 4);
    ASSERT_TRUE(root.Feed(img.GetDIB()));
    EXPECT_EQ(root.GetLeafCount(), 1u);
}

TEST(PaletteOctree, RefusesOtherDepthsAndCompressedDibs) {
    std::vector<BYTE> dib(40 + 64, 0);
    BITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof(h));
    h.biSize = 40;
    h.biWidth = 2;
    h.biHeight = 2;
    h.biPlanes = 1;
    for (WORD bpp : {2, 16, 32, 0}) {
        h.biBitCount = bpp;
        std::memcpy(dib.data(), &h, 40);
        PaletteOctree tree(7, 256);
        EXPECT_FALSE(tree.Feed(dib.data())) << bpp;
        EXPECT_EQ(tree.GetLeafCount(), 0u);
    }
    h.biBitCount = 8;
    h.biCompression = BI_RLE8;
    std::memcpy(dib.data(), &h, 40);
    PaletteOctree tree(7, 256);
    EXPECT_FALSE(tree.Feed(dib.data()));
    EXPECT_FALSE(tree.Feed(nullptr));
}

TEST(PaletteOctree, LargeLeavesDoNotWrap) {
    // 17 million white pixels in one leaf: 255 times that passes 2^32.
    Image img(5000, 3400, 1);
    img.SetPaletteColor(1, Quad(255, 255, 255));
    img.Clear(0xFF);
    PaletteOctree tree(8, 2);
    ASSERT_TRUE(tree.Feed(img.GetDIB()));
    RGBQUAD table[2] = {kMarker, kMarker};
    tree.FillPalette(table);
    EXPECT_TRUE(Same(table[0], Quad(255, 255, 255)));
}

}  // namespace

// Channel, mask and channel-swap members: the colour table, the selection
// rule, palette pictures, and the fast row paths against the per-pixel
// reference.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/MixTestImages.h"
#include "image/core/Image.h"
#include "image/ops/mix/MixKernels.h"
#include "image/parallel/Parallel.h"
#include "image/ops/mix/MixReference.h"

using mixtest::Quad;
using mixtest::Rgb;

namespace {

// One row per member under test: the Image member, the per-pixel reference function that must
// behave the same, the matching row-kernel map id, and the colour the member leaves on a single
// pixel.
struct ChannelOp {
    const char* name;
    bool (Image::*member)();
    bool (*reference)(Image&);
    mixkernels::ChannelMapId id;
    // Packed as Rgb packs it, with red in the high byte. For example, 0x1E140A for RGBxBGR means
    // red 30, green 20, blue 10: the old blue and red have traded places.
    uint32_t expected;  // result for (red 10, green 20, blue 30)
};

const ChannelOp kOps[] = {
    {"ChannelRed", &Image::ChannelRed, reference::ChannelRed, mixkernels::kChannelRed, 0x0A0000},
    {"ChannelGreen", &Image::ChannelGreen, reference::ChannelGreen, mixkernels::kChannelGreen, 0x001400},
    {"ChannelBlue", &Image::ChannelBlue, reference::ChannelBlue, mixkernels::kChannelBlue, 0x00001E},
    {"MaskRed", &Image::MaskRed, reference::MaskRed, mixkernels::kMaskRed, 0x00141E},
    {"MaskGreen", &Image::MaskGreen, reference::MaskGreen, mixkernels::kMaskGreen, 0x0A001E},
    {"MaskBlue", &Image::MaskBlue, reference::MaskBlue, mixkernels::kMaskBlue, 0x0A1400},
    {"RGBxBGR", &Image::RGBxBGR, reference::RGBxBGR, mixkernels::kSwapBGR, 0x1E140A},
    {"RGBxBRG", &Image::RGBxBRG, reference::RGBxBRG, mixkernels::kSwapBRG, 0x141E0A},
    {"RGBxGBR", &Image::RGBxGBR, reference::RGBxGBR, mixkernels::kSwapGBR, 0x1E0A14},
    {"RGBxGRB", &Image::RGBxGRB, reference::RGBxGRB, mixkernels::kSwapGRB, 0x140A1E},
    {"RGBxRBG", &Image::RGBxRBG, reference::RGBxRBG, mixkernels::kSwapRBG, 0x0A1E14},
};

// Builds a 1 x 1 picture at 24 bits per pixel holding the given colour.
Image OnePixel(int r, int g, int b) {
    Image image(1, 1, 24);
    image.SetPixelColor(0, 0, Quad(r, g, b));
    return image;
}

// Each member is run twice, once as the Image member (path 0) and once as its reference (path 1).
// Both must land on the same table value.
TEST(ImageChannels, NewColourOfEveryMember) {
    for (const ChannelOp& op : kOps) {
        SCOPED_TRACE(op.name);
        for (int path = 0; path < 2; ++path) {
            // A fresh picture for each path, so the second run does not start from the first run's
            // output.
            Image image = OnePixel(10, 20, 30);
            ASSERT_TRUE(path == 0 ? (image.*op.member)() : op.reference(image));
            EXPECT_EQ(Rgb(image.GetPixelColor(0, 0)), op.expected);
        }
    }
}

TEST(ImageChannels, PrimaryAndMixedColours) {
    Image yellow = OnePixel(255, 255, 0);
    ASSERT_TRUE(yellow.ChannelRed());
    EXPECT_EQ(Rgb(yellow.GetPixelColor(0, 0)), Rgb(255, 0, 0));
    yellow = OnePixel(255, 255, 0);
    ASSERT_TRUE(yellow.MaskRed());
    EXPECT_EQ(Rgb(yellow.GetPixelColor(0, 0)), Rgb(0, 255, 0));

    // "RGB -> BRG" and "RGB -> GBR" undo each other.
    Image c = OnePixel(10, 20, 30);
    ASSERT_TRUE(c.RGBxBRG());
    EXPECT_EQ(Rgb(c.GetPixelColor(0, 0)), Rgb(20, 30, 10));
    // GBR moves the old blue into red, the old red into green and the old green into blue. On (20,
    // 30, 10) that gives (10, 20, 30), the colour before BRG.
    ASSERT_TRUE(c.RGBxGBR());
    EXPECT_EQ(Rgb(c.GetPixelColor(0, 0)), Rgb(10, 20, 30));
}

// Every member must return false on a picture with no pixels, and must not turn it into a valid
// one.
TEST(ImageChannels, EmptyPictureIsRefused) {
    for (const ChannelOp& op : kOps) {
        Image empty;
        EXPECT_FALSE((empty.*op.member)()) << op.name;
        EXPECT_FALSE(empty.IsValid());
    }
}

TEST(ImageChannels, OnlySelectedPixelsChange) {
    Image image(6, 4, 24);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 6; ++x) image.SetPixelColor(x, y, Quad(10, 20, 30));
    // The check below counts x in [1, 4) and y in [1, 3) as selected. So right (4) and top (3) act
    // as exclusive bounds, and left (1) and bottom (1) as inclusive ones.
    RECT r = {1, 3, 4, 1};  // columns 1..3, rows 1..2
    ASSERT_TRUE(image.SelectionAddRect(r));
    ASSERT_TRUE(image.RGBxBGR());
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 6; ++x) {
            const bool selected = x >= 1 && x < 4 && y >= 1 && y < 3;
            EXPECT_EQ(Rgb(image.GetPixelColor(x, y)), selected ? Rgb(30, 20, 10) : Rgb(10, 20, 30)) << x << "," << y;
        }
    EXPECT_TRUE(image.SelectionIsValid());  // the member keeps the mask
}

// On an 8-bit picture the new colour is looked up in the existing palette, and the pixel takes the
// index of the nearest entry.
TEST(ImageChannels, PalettePicturesTakeTheNearestEntry) {
    Image image(3, 1, 8);
    image.SetPaletteColor(0, Quad(255, 255, 0));  // yellow
    image.SetPaletteColor(1, Quad(250, 0, 0));    // nearly red
    image.SetPaletteColor(2, Quad(255, 0, 0));    // red
    // Every other entry is blue, so no entry besides 1 and 2 can be nearer to pure red.
    for (int i = 3; i < 256; ++i) image.SetPaletteColor(static_cast<BYTE>(i), Quad(0, 0, 255));
    image.SetPixelIndex(0, 0, 0);
    image.SetPixelIndex(1, 0, 0);
    image.SetPixelIndex(2, 0, 2);
    // Yellow with only its red channel kept is (255, 0, 0). That matches entry 2 exactly, so entry
    // 2 wins over the nearly red entry 1.
    ASSERT_TRUE(image.ChannelRed());
    // (255, 0, 0) is entry 2 exactly; the palette and depth stay.
    EXPECT_EQ(image.GetPixelIndex(0, 0), 2);
    EXPECT_EQ(image.GetPixelIndex(1, 0), 2);
    EXPECT_EQ(image.GetPixelIndex(2, 0), 2);
    EXPECT_EQ(image.GetBpp(), 8);
    // Entry 1 is untouched, so the member changes indices and leaves the palette alone.
    EXPECT_EQ(Rgb(image.GetPaletteColor(1)), Rgb(250, 0, 0));
}

// Every member, every depth, with and without selection and alpha, on odd
// sizes: the in-place rows must leave exactly what the working-copy
// reference leaves, fill bytes and header copy included.
TEST(ImageChannelsFastPath, MatchesReference) {
    size_t shapeCount = 0;
    const mixtest::Shape* shapes = mixtest::Shapes(&shapeCount);
    const int depths[] = {1, 4, 8, 24};
    // The seed goes up by one for each picture, so every case gets a different picture that can
    // still be reproduced.
    uint32_t seed = 1;
    for (const ChannelOp& op : kOps) {
        for (int bpp : depths) {
            // Bit 0 of flags adds a selection and bit 1 adds an alpha plane, so all four
            // combinations are covered.
            for (int flags = 0; flags < 4; ++flags) {
                for (size_t s = 0; s < shapeCount; ++s) {
                    mixtest::RandomOptions options;
                    options.selection = (flags & 1) != 0;
                    options.alpha = (flags & 2) != 0;
                    const Image original =
                        mixtest::RandomImage(shapes[s].width, shapes[s].height, bpp, seed++, options);
                    // Both copies start from the same original, so any difference afterwards comes
                    // from the member or the reference alone.
                    Image fast(original);
                    Image slow(original);
                    SCOPED_TRACE(testing::Message() << op.name << " " << bpp << " bpp flags " << flags << " "
                                                    << shapes[s].width << "x" << shapes[s].height);
                    ASSERT_TRUE((fast.*op.member)());
                    ASSERT_TRUE(op.reference(slow));
                    EXPECT_TRUE(mixtest::SameImage(fast, slow));
                }
            }
        }
    }
}

// A shallow view gets the new colours in a copy of its own; the picture it
// viewed keeps its pixels.
TEST(ImageChannels, ShallowViewGetsTheNewColourAndLeavesTheViewedPictureAlone) {
    for (const ChannelOp& op : kOps) {
        SCOPED_TRACE(op.name);
        Image original(3, 2, 24);
        for (LONG y = 0; y < 2; ++y)
            for (LONG x = 0; x < 3; ++x) original.SetPixelColor(x, y, Quad(10, 20, 30));
        Image view;
        // The view shares the original's pixels instead of owning a copy.
        view.Ghost(original);
        ASSERT_TRUE((view.*op.member)());
        // After the member runs, the view is no longer a ghost: it now holds pixels of its own.
        EXPECT_FALSE(view.IsGhost());
        for (LONG y = 0; y < 2; ++y) {
            for (LONG x = 0; x < 3; ++x) {
                EXPECT_EQ(op.expected, Rgb(view.GetPixelColor(x, y))) << x << "," << y;
                // The viewed picture still has its first colour in every pixel.
                EXPECT_EQ(Rgb(10, 20, 30), Rgb(original.GetPixelColor(x, y))) << x << "," << y;
            }
        }
    }
}

TEST(ImageChannelsFastPath, ThreadCountDoesNotChangeTheResult) {
    const Image original = mixtest::RandomImage(700, 420, 24, 5);
    Image one(original), two(original), slow(original);
    // The thread limit is a process-wide setting. This test leaves it at 2 for whatever runs after
    // it.
    parallel::SetThreadLimit(1);
    ASSERT_TRUE(one.RGBxBRG());
    parallel::SetThreadLimit(2);
    ASSERT_TRUE(two.RGBxBRG());
    ASSERT_TRUE(reference::RGBxBRG(slow));
    EXPECT_TRUE(mixtest::SameImage(one, slow));
    EXPECT_TRUE(mixtest::SameImage(two, slow));
}

// The SSE2 row kernel and the plain one, on every map, every row length up
// to a few chunks and with masks of every kind of run.
TEST(ImageChannelsKernels, PlainAndVectorRowsAgree) {
    // Fixed seed, so a failing row length and mask can be rerun exactly.
    std::mt19937 rng(9);
    for (int id = 0; id < mixkernels::kChannelMapCount; ++id) {
        const auto map = static_cast<mixkernels::ChannelMapId>(id);
        // Lengths from 0 to 70 pixels cover the empty row and every leftover count after whole
        // vector chunks.
        for (size_t pixels = 0; pixels <= 70; ++pixels) {
            for (int maskKind = 0; maskKind < 4; ++maskKind) {
                // Eight spare bytes follow the row's pixels*3 bytes. The loop at the end checks
                // that no kernel wrote into them.
                std::vector<BYTE> row(pixels * 3 + 8);
                for (BYTE& b : row) b = static_cast<BYTE>(rng());
                // One mask byte per pixel, plus one spare byte.
                std::vector<BYTE> mask(pixels + 1);
                for (size_t i = 0; i < mask.size(); ++i) {
                    // Kind 0 passes no mask at all, 1 is all 255, 2 is all zero, and 3 mixes zeros
                    // with random values from 1 to 255, so runs of every sort appear.
                    switch (maskKind) {
                    case 1: mask[i] = 255; break;
                    case 2: mask[i] = 0; break;
                    case 3: mask[i] = (rng() % 3 == 0) ? 0 : static_cast<BYTE>(1 + rng() % 255); break;
                    default: break;
                    }
                }
                const BYTE* m = maskKind == 0 ? nullptr : mask.data();
                std::vector<BYTE> plain(row), best(row);
                mixkernels::MapRowPlain(map, plain.data(), pixels, m);
                // MapRow is the entry point the members use. It must give the same bytes as the
                // plain loop on every path it picks.
                mixkernels::MapRow(map, best.data(), pixels, m);
                ASSERT_EQ(plain, best) << "map " << id << " pixels " << pixels << " mask " << maskKind;
#if defined(__SSE2__)
                // Compiled only when the build targets SSE2. On other builds the vector kernel is
                // not tested here.
                std::vector<BYTE> sse(row);
                mixkernels::MapRowSse2(map, sse.data(), pixels, m);
                ASSERT_EQ(plain, sse) << "map " << id << " pixels " << pixels << " mask " << maskKind;
#endif
                // Bytes after the row are never touched.
                for (size_t i = pixels * 3; i < row.size(); ++i) ASSERT_EQ(plain[i], row[i]);
            }
        }
    }
}

}  // namespace

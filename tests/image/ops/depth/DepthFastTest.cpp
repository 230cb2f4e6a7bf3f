// The fast colour-depth members against their pixel-by-pixel reference
// versions: every operation on random pictures of every depth and odd
// sizes, with and without selection, alpha plane and transparency, must
// give byte-identical images.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TransformTestSupport.h"
#include "image/ops/depth/DepthReference.h"
#include "image/core/Image.h"
#include "image/ops/depth/PaletteOctree.h"
#include "image/parallel/Parallel.h"

using geomtest::ExpectSameImage;
using geomtest::ForceThreadsAndPlainCode;
using geomtest::MakeRandom;
using geomtest::Shape;

namespace {

struct Op {
    std::string name;
    std::function<bool(Image&)> fast;
    std::function<bool(Image&)> slow;
};

// Palette tables as the callers pass them: from the octree over the picture
// itself (zeroed past its leaves), or a fixed random one.
enum class Table { kNone, kOctree, kRandom };

std::vector<RGBQUAD> MakeTable(const Image& img, DWORD bpp, Table kind) {
    const DWORD n = bpp <= 1 ? 2 : (bpp <= 4 ? 16 : 256);
    std::vector<RGBQUAD> table(256, RGBQUAD{0, 0, 0, 0});
    if (kind == Table::kOctree) {
        PaletteOctree tree(bpp <= 1 ? 8 : 7, n);
        tree.Feed(img.GetDIB());
        tree.FillPalette(table.data());
    } else {
        geomtest::Rng rng(n);
        for (DWORD i = 0; i < n; ++i) table[i] = geomtest::Quad(rng.Byte(), rng.Byte(), rng.Byte(), rng.Byte());
    }
    return table;
}

std::vector<Op> Operations() {
    std::vector<Op> ops;
    for (DWORD bpp : {4u, 8u, 24u, 16u}) {
        ops.push_back({"IncreaseBpp " + std::to_string(bpp), [=](Image& i) { return i.IncreaseBpp(bpp); },
                       [=](Image& i) { return reference::IncreaseBpp(i, bpp); }});
    }
    for (DWORD bpp : {1u, 4u, 8u, 2u, 0u, 16u}) {
        for (bool diffusion : {false, true}) {
            for (Table kind : {Table::kNone, Table::kOctree, Table::kRandom}) {
                // Depths that normalise to another (2, 0) or to none (16) only
                // need their argument handling checked.
                if ((kind != Table::kNone || diffusion) && (bpp == 2 || bpp == 0 || bpp == 16)) continue;
                const std::string name = "DecreaseBpp " + std::to_string(bpp) + (diffusion ? " diffused" : "") +
                                         (kind == Table::kNone ? "" : (kind == Table::kOctree ? " octree" : " table"));
                ops.push_back({name,
                               [=](Image& i) {
                                   if (kind == Table::kNone) return i.DecreaseBpp(bpp, diffusion);
                                   const std::vector<RGBQUAD> t = MakeTable(i, bpp, kind);
                                   return i.DecreaseBpp(bpp, diffusion, t.data());
                               },
                               [=](Image& i) {
                                   if (kind == Table::kNone) return reference::DecreaseBpp(i, bpp, diffusion, nullptr);
                                   const std::vector<RGBQUAD> t = MakeTable(i, bpp, kind);
                                   return reference::DecreaseBpp(i, bpp, diffusion, t.data());
                               }});
            }
        }
    }
    for (long method : {0L, 1L, 7L}) {
        ops.push_back({"Dither " + std::to_string(method), [=](Image& i) { return i.Dither(method); },
                       [=](Image& i) { return reference::Dither(i, method); }});
    }
    return ops;
}

void CompareAll(bool threaded) {
    SCOPED_TRACE(threaded ? "two threads, plain code" : "default");
    const std::vector<Op> ops = Operations();
    struct Dim {
        DWORD w, h;
    } dims[] = {{1, 1}, {7, 5}, {33, 17}, {130, 67}, {2, 9}, {16, 1}};
    uint32_t seed = 1000;
    for (const Dim& d : dims) {
        for (DWORD bpp : {1u, 4u, 8u, 24u}) {
            for (int variant = 0; variant < 4; ++variant) {
                for (const Op& op : ops) {
                    ++seed;
                    // The largest size in one of the four variants only: its
                    // reference searches the palette for most pixels.
                    if (d.w * d.h > 1000 && static_cast<int>(seed % 4) != variant) continue;
                    const Shape shape{
                        d.w, d.h, bpp, (variant & 1) != 0, (variant & 2) != 0, static_cast<int>(seed % 3) - 1};
                    SCOPED_TRACE(op.name + " on " + geomtest::Describe(shape));
                    Image fastImg, slowImg;
                    MakeRandom(fastImg, shape, seed);
                    MakeRandom(slowImg, shape, seed);
                    ASSERT_EQ(op.fast(fastImg), op.slow(slowImg));
                    ExpectSameImage(fastImg, slowImg);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(DepthFast, MatchesReferenceOnEveryDepthSizeSelectionAndAlpha) { CompareAll(false); }

TEST(DepthFast, MatchesReferenceWithTwoThreadsAndPlainCode) {
    ForceThreadsAndPlainCode force;
    CompareAll(true);
}

// Pictures whose errors run to the ends of the range or vanish: flat
// colours at the white threshold and at the ends, black and white in
// checks and in columns (every error as large as it gets, the clamps at
// work), a ramp across each row, and noise. The row loops of the error
// diffusion and of the 1-bit dither handle the first pixels, the last ones
// and rows of one or two pixels apart, and the 24-bit diffusion takes rows
// two at a time (an odd height leaves one alone): every width from 1 to 17
// and every height from 1 to 5 are tried.
enum class Picture { kFlat0, kFlat128, kFlat129, kFlat255, kFlatColour, kChecks, kColumns, kRamp, kNoise };

void Paint(Image& img, Picture kind, uint32_t seed) {
    geomtest::Rng rng(seed);
    const LONG w = static_cast<LONG>(img.GetWidth()), h = static_cast<LONG>(img.GetHeight());
    for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x) {
            RGBQUAD c = geomtest::Quad(0, 0, 0);
            switch (kind) {
            case Picture::kFlat0: break;
            case Picture::kFlat128: c = geomtest::Quad(128, 128, 128); break;
            case Picture::kFlat129: c = geomtest::Quad(129, 129, 129); break;
            case Picture::kFlat255: c = geomtest::Quad(255, 255, 255); break;
            case Picture::kFlatColour: c = geomtest::Quad(250, 3, 129); break;
            case Picture::kChecks: c = ((x + y) & 1) ? geomtest::Quad(255, 255, 255) : geomtest::Quad(0, 0, 0); break;
            case Picture::kColumns: c = geomtest::Quad(x & 1 ? 255 : 0, x & 2 ? 255 : 0, x & 4 ? 0 : 255); break;
            case Picture::kRamp: {
                const int v = w > 1 ? static_cast<int>(255 * x / (w - 1)) : 128;
                c = geomtest::Quad(static_cast<BYTE>(v), static_cast<BYTE>(255 - v),
                                   static_cast<BYTE>((v + 64 * y) & 255));
                break;
            }
            case Picture::kNoise: c = geomtest::Quad(rng.Byte(), rng.Byte(), rng.Byte()); break;
            }
            img.SetPixelColor(x, y, c);
        }
    }
}

void CompareOnEdgePictures() {
    const Picture kinds[] = {Picture::kFlat0,   Picture::kFlat128,    Picture::kFlat129,
                             Picture::kFlat255, Picture::kFlatColour, Picture::kChecks,
                             Picture::kColumns, Picture::kRamp,       Picture::kNoise};
    struct Case {
        const char* name;
        std::function<bool(Image&)> fast, slow;
    };
    std::vector<Case> cases;
    for (DWORD bpp : {1u, 4u, 8u}) {
        for (Table kind : {Table::kNone, Table::kOctree, Table::kRandom}) {
            cases.push_back({"diffused",
                             [=](Image& i) {
                                 if (kind == Table::kNone) return i.DecreaseBpp(bpp, true);
                                 const std::vector<RGBQUAD> t = MakeTable(i, bpp, kind);
                                 return i.DecreaseBpp(bpp, true, t.data());
                             },
                             [=](Image& i) {
                                 const std::vector<RGBQUAD> t = MakeTable(i, bpp, kind);
                                 return reference::DecreaseBpp(i, bpp, true, kind == Table::kNone ? nullptr : t.data());
                             }});
        }
    }
    cases.push_back({"dither", [](Image& i) { return i.Dither(0); }, [](Image& i) { return reference::Dither(i, 0); }});
    uint32_t seed = 77;
    for (DWORD width = 1; width <= 17; ++width) {
        for (DWORD height = 1; height <= 5; ++height) {
            for (Picture kind : kinds) {
                for (DWORD bpp : {24u, 8u}) {
                    Image source(width, height, 24);
                    Paint(source, kind, ++seed);
                    // The same picture through a palette: the palette
                    // paths' colours and levels come from it.
                    if (bpp == 8) {
                        ASSERT_TRUE(source.DecreaseBpp(8, false));
                    }
                    for (size_t c = 0; c < cases.size(); ++c) {
                        SCOPED_TRACE(testing::Message()
                                     << cases[c].name << " case " << c << " on " << width << "x" << height << "@" << bpp
                                     << " picture " << static_cast<int>(kind));
                        Image fastImg(source), slowImg(source);
                        ASSERT_EQ(cases[c].fast(fastImg), cases[c].slow(slowImg));
                        ExpectSameImage(fastImg, slowImg);
                        if (testing::Test::HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

TEST(DepthFast, DiffusionAndDitherMatchReferenceOnEdgePictures) { CompareOnEdgePictures(); }

TEST(DepthFast, DiffusionAndDitherMatchReferenceOnEdgePicturesInPlainCode) {
    ForceThreadsAndPlainCode force;
    CompareOnEdgePictures();
}

// The 1-bit Floyd-Steinberg takes rows eight at a time, each two pixels
// behind the one above, and the first pixels of the lower rows and the last
// ones of the upper rows run beside pixels outside the picture: every width
// up to 24 and some past the blocks of eight steps, every height up to 17
// and a few past two groups, on pictures of the greatest errors and on
// noise, from 24-bit and palette pictures, must give the reference's bits.
void CompareDitherOnRowGroups() {
    const Picture kinds[] = {Picture::kFlat128, Picture::kFlat129, Picture::kChecks,
                             Picture::kColumns, Picture::kRamp,    Picture::kNoise};
    std::vector<DWORD> widths, heights;
    for (DWORD w = 1; w <= 24; ++w) widths.push_back(w);
    for (DWORD w : {31u, 32u, 33u, 47u, 100u}) widths.push_back(w);
    for (DWORD h = 1; h <= 17; ++h) heights.push_back(h);
    for (DWORD h : {24u, 25u, 31u}) heights.push_back(h);
    uint32_t seed = 500;
    for (DWORD width : widths) {
        for (DWORD height : heights) {
            for (Picture kind : kinds) {
                for (DWORD bpp : {24u, 8u}) {
                    Image source(width, height, 24);
                    Paint(source, kind, ++seed);
                    if (bpp == 8) {
                        ASSERT_TRUE(source.DecreaseBpp(8, false));
                    }
                    SCOPED_TRACE(testing::Message()
                                 << width << "x" << height << "@" << bpp << " picture " << static_cast<int>(kind));
                    Image fastImg(source), slowImg(source);
                    ASSERT_EQ(fastImg.Dither(0), reference::Dither(slowImg, 0));
                    ExpectSameImage(fastImg, slowImg);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(DepthFast, DitherMatchesReferenceAcrossRowGroups) { CompareDitherOnRowGroups(); }

TEST(DepthFast, DitherMatchesReferenceAcrossRowGroupsInPlainCode) {
    ForceThreadsAndPlainCode force;
    CompareDitherOnRowGroups();
}

// From four million pixels on, the 24-bit diffusion keeps its answers in a
// table of one byte per colour (entry 255 among them, whose index is all
// ones); the reference takes too long for such a picture. A picture
// made of the palette's own colours, each its own nearest entry, leaves no
// error to diffuse: it must come out as the reduction without diffusion
// (whose nearest entries come from elsewhere) gives it. A noisy picture
// must come out of the SSE2 rows as out of the plain ones.
TEST(DepthFast, LargePicturesDiffuseAsSmallOnes) {
    const DWORD side = 2048;  // 2048 * 2048 = 1 << 22 pixels
    geomtest::Rng rng(4096);
    std::vector<RGBQUAD> table(256);
    for (RGBQUAD& e : table) e = geomtest::Quad(rng.Byte(), rng.Byte(), rng.Byte());
    {
        Image own(256, 1, 24);
        for (LONG x = 0; x < 256; ++x) own.SetPixelColor(x, 0, table[x]);
        ASSERT_TRUE(own.DecreaseBpp(8, false, table.data()));
        for (LONG x = 0; x < 256; ++x) ASSERT_EQ(own.GetPixelIndex(x, 0), x) << "entry " << x << " is not its own";
    }
    Image ownColours(side, side, 24), noisy(side, side, 24);
    for (DWORD y = 0; y < side; ++y) {
        BYTE* own = ownColours.GetBits(y);
        BYTE* row = noisy.GetBits(y);
        for (DWORD x = 0; x < side; ++x) {
            // Entry 255 for a quarter of the pixels.
            const RGBQUAD& e = table[rng.Below(4) == 0 ? 255 : rng.Below(256)];
            own[3 * x] = e.rgbBlue;
            own[3 * x + 1] = e.rgbGreen;
            own[3 * x + 2] = e.rgbRed;
            row[3 * x] = static_cast<BYTE>(x / 8 + rng.Below(16));
            row[3 * x + 1] = static_cast<BYTE>(y / 8 + rng.Below(16));
            row[3 * x + 2] = static_cast<BYTE>((x + y) / 16 + rng.Below(16));
        }
    }
    Image diffused(ownColours), direct(ownColours);
    ASSERT_TRUE(diffused.DecreaseBpp(8, true, table.data()));
    ASSERT_TRUE(direct.DecreaseBpp(8, false, table.data()));
    ExpectSameImage(diffused, direct);

    const std::vector<RGBQUAD> octree = MakeTable(noisy, 8, Table::kOctree);
    Image fastImg(noisy), plainImg(noisy);
    ASSERT_TRUE(fastImg.DecreaseBpp(8, true, octree.data()));
    {
        ForceThreadsAndPlainCode force;
        ASSERT_TRUE(plainImg.DecreaseBpp(8, true, octree.data()));
    }
    ExpectSameImage(fastImg, plainImg);
}

// The same from an odd width and a height that leaves the last group of
// rows short: the rows' last pixels and the group past the steady steps.
TEST(DepthFast, LargePicturesOfOddSizesDiffuseInSse2AsInPlainCode) {
    const DWORD width = 2047, height = 2053;  // past 1 << 22 pixels; 2053 = 8 * 256 + 5 rows
    geomtest::Rng rng(2047);
    Image noisy(width, height, 24);
    for (DWORD y = 0; y < height; ++y) {
        BYTE* row = noisy.GetBits(y);
        for (DWORD x = 0; x < width; ++x) {
            row[3 * x] = static_cast<BYTE>((x + 3 * y) / 16 + rng.Below(24));
            row[3 * x + 1] = static_cast<BYTE>(255 - y / 8 - rng.Below(24));
            row[3 * x + 2] = static_cast<BYTE>(x / 8 + rng.Below(24));
        }
    }
    const std::vector<RGBQUAD> octree = MakeTable(noisy, 8, Table::kOctree);
    Image fastImg(noisy), plainImg(noisy);
    ASSERT_TRUE(fastImg.DecreaseBpp(8, true, octree.data()));
    {
        ForceThreadsAndPlainCode force;
        ASSERT_TRUE(plainImg.DecreaseBpp(8, true, octree.data()));
    }
    ExpectSameImage(fastImg, plainImg);
}

TEST(DepthFast, EscapeStopsTheSameRows) {
    for (const Op& op : Operations()) {
        const Shape shape{33, 17, 24, true, true, -1};
        SCOPED_TRACE(op.name);
        Image fastImg, slowImg;
        MakeRandom(fastImg, shape, 5);
        MakeRandom(slowImg, shape, 5);
        fastImg.SetEscape(1);
        slowImg.SetEscape(1);
        ASSERT_EQ(op.fast(fastImg), op.slow(slowImg));
        ExpectSameImage(fastImg, slowImg);
    }
}

}  // namespace

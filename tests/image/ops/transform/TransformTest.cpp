// Geometric transforms: what each member does to small pictures whose
// answer is worked out by hand, and the edge cases of sizes, targets,
// information, selection and alpha plane.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/TransformTestSupport.h"
#include "image/core/Image.h"

using geomtest::ExpectSameImage;
using geomtest::Fill;
using geomtest::MakeRandom;
using geomtest::Quad;
using geomtest::Rgb;
using geomtest::SameRgb;
using geomtest::Shape;

namespace {

// Colour of pixel (x, y) as a value that tells pixels of any depth apart.
uint32_t Key(const Image& img, LONG x, LONG y) {
    if (img.GetNumColors() != 0) return img.GetPixelIndex(x, y);
    const RGBQUAD c = img.GetPixelColor(x, y);
    return (static_cast<uint32_t>(c.rgbRed) << 16) | (c.rgbGreen << 8) | c.rgbBlue;
}

const DWORD kDepths[] = {1, 4, 8, 24};

// ---------------------------------------------------------------------------
// Every member on an empty image

TEST(Transform, EmptyImageRefusesEverything) {
    Image img;
    Image out;
    EXPECT_FALSE(img.Resample(10, 10, 0));
    EXPECT_FALSE(img.Resample(10, 10, 1, &out));
    EXPECT_FALSE(img.Rotate(30.0f));
    EXPECT_FALSE(img.RotateLeft());
    EXPECT_FALSE(img.RotateRight(&out));
    EXPECT_FALSE(img.Flip());
    EXPECT_FALSE(img.Mirror());
    EXPECT_FALSE(img.Crop(0, 0, 5, 5));
    EXPECT_FALSE(img.IsValid());
    EXPECT_FALSE(out.IsValid());
}

// ---------------------------------------------------------------------------
// Pixel mappings of the exact transforms, every depth

TEST(Transform, QuarterTurnsFlipAndMirrorMovePixelsAndAlpha) {
    for (DWORD bpp : kDepths) {
        SCOPED_TRACE(bpp);
        Image src;
        MakeRandom(src, Shape{13, 6, bpp, false, true, -1}, 11 + bpp);
        const LONG w = 13, h = 6;

        Image left;
        ASSERT_TRUE(src.RotateLeft(&left));
        ASSERT_EQ(left.GetWidth(), 6u);
        ASSERT_EQ(left.GetHeight(), 13u);
        Image right;
        ASSERT_TRUE(src.RotateRight(&right));
        Image flip(src);
        ASSERT_TRUE(flip.Flip());
        Image mirror(src);
        ASSERT_TRUE(mirror.Mirror());

        for (LONG y = 0; y < h; ++y) {
            for (LONG x = 0; x < w; ++x) {
                // RotateLeft: new (i, j) = old (j, h - 1 - i).
                EXPECT_EQ(Key(left, h - 1 - y, x), Key(src, x, y));
                EXPECT_EQ(left.AlphaGet(h - 1 - y, x), src.AlphaGet(x, y));
                // RotateRight: new (j, i) = old (w - 1 - i, j).
                EXPECT_EQ(Key(right, y, w - 1 - x), Key(src, x, y));
                EXPECT_EQ(right.AlphaGet(y, w - 1 - x), src.AlphaGet(x, y));
                EXPECT_EQ(Key(flip, x, h - 1 - y), Key(src, x, y));
                EXPECT_EQ(flip.AlphaGet(x, h - 1 - y), src.AlphaGet(x, y));
                EXPECT_EQ(Key(mirror, w - 1 - x, y), Key(src, x, y));
                EXPECT_EQ(mirror.AlphaGet(w - 1 - x, y), src.AlphaGet(x, y));
            }
        }
        // Palette, depth and information come along.
        for (const Image* r : {&left, &right, &flip, &mirror}) {
            EXPECT_EQ(r->GetBpp(), src.GetBpp());
            EXPECT_EQ(0, std::memcmp(r->GetPalette(), src.GetPalette(), src.GetPaletteSize()));
            EXPECT_EQ(r->GetXDPI(), 300);
            EXPECT_EQ(r->GetJpegQuality(), 90);
        }
    }
}

// Flip and Mirror work in place where the block is their own; a shallow
// view of another picture gets its result in a block of its own, and the
// viewed picture keeps its pixels.
TEST(Transform, FlipAndMirrorOfAShallowViewLeaveTheViewedPictureAlone) {
    for (DWORD bpp : kDepths) {
        for (int mirror = 0; mirror < 2; ++mirror) {
            SCOPED_TRACE(testing::Message() << bpp << (mirror ? " Mirror" : " Flip"));
            const LONG w = 13, h = 7;
            Image shown;
            MakeRandom(shown, Shape{13, 7, bpp, false, true, -1}, 90 + bpp);
            const Image before(shown);
            Image view;
            view.Ghost(shown);
            ASSERT_TRUE(mirror ? view.Mirror() : view.Flip());
            ExpectSameImage(shown, before);
            for (LONG y = 0; y < h; ++y) {
                for (LONG x = 0; x < w; ++x) {
                    const LONG nx = mirror ? w - 1 - x : x;
                    const LONG ny = mirror ? y : h - 1 - y;
                    EXPECT_EQ(Key(view, nx, ny), Key(before, x, y)) << x << "," << y;
                    EXPECT_EQ(view.AlphaGet(nx, ny), before.AlphaGet(x, y)) << x << "," << y;
                }
            }
        }
    }
}

TEST(Transform, TurnsAndFlipsUndoThemselves) {
    for (DWORD bpp : kDepths) {
        for (DWORD w : {1u, 7u, 33u}) {
            SCOPED_TRACE(testing::Message() << bpp << " bpp, width " << w);
            Image clean;
            MakeRandom(clean, Shape{w, 5, bpp, false, true, -1}, 3 * w + bpp);
            // Fill bits carry no pixels and the turns leave them zero.
            geomtest::ClearFillBits(clean);

            Image turned(clean);
            ASSERT_TRUE(turned.RotateLeft());
            ASSERT_TRUE(turned.RotateRight());
            ExpectSameImage(turned, clean);

            Image flipped(clean);
            ASSERT_TRUE(flipped.Flip());
            ASSERT_TRUE(flipped.Flip());
            ExpectSameImage(flipped, clean);

            Image mirrored(clean);
            ASSERT_TRUE(mirrored.Mirror());
            ASSERT_TRUE(mirrored.Mirror());
            ExpectSameImage(mirrored, clean);
        }
    }
}

TEST(Transform, FlipCarriesFillBytesAndMirrorClearsThem) {
    // 24-bit width 5: 15 pixel bytes and one fill byte per row.
    Image img(5, 2, 24);
    img.GetBits(0)[15] = 0xAB;
    img.GetBits(1)[15] = 0xCD;
    Image flip(img);
    ASSERT_TRUE(flip.Flip());
    EXPECT_EQ(flip.GetBits(0)[15], 0xCD);
    EXPECT_EQ(flip.GetBits(1)[15], 0xAB);
    Image mirror(img);
    ASSERT_TRUE(mirror.Mirror());
    EXPECT_EQ(mirror.GetBits(0)[15], 0);
    EXPECT_EQ(mirror.GetBits(1)[15], 0);
}

TEST(Transform, FlipAndMirrorDropTheSelectionAndRewriteTheBlockHeader) {
    Image img;
    MakeRandom(img, Shape{9, 8, 24, true, false, -1}, 5);
    ASSERT_TRUE(img.SelectionIsValid());
    img.SetXDPI(600);  // changes the working header only
    ASSERT_TRUE(img.Flip());
    EXPECT_FALSE(img.SelectionIsValid());
    BITMAPINFOHEADER h;
    std::memcpy(&h, img.GetDIB(), sizeof(h));
    EXPECT_EQ(h.biXPelsPerMeter, 23622);  // 600 dpi
    EXPECT_EQ(0, std::memcmp(&h, &img.GetHeader(), sizeof(h)));

    MakeRandom(img, Shape{9, 8, 4, true, false, -1}, 6);
    ASSERT_TRUE(img.Mirror());
    EXPECT_FALSE(img.SelectionIsValid());
}

// ---------------------------------------------------------------------------
// Resample

TEST(Resample, SameSizeChangesNothingAndCopiesIntoOut) {
    Image img;
    MakeRandom(img, Shape{12, 7, 8, true, true, 0}, 21);
    const Image before(img);
    EXPECT_TRUE(img.Resample(12, 7, 2));
    ExpectSameImage(img, before);
    EXPECT_TRUE(img.SelectionIsValid());

    Image out(3, 3, 24);
    EXPECT_TRUE(img.Resample(12, 7, 0, &out));
    ExpectSameImage(out, before);
    ExpectSameImage(img, before);
}

TEST(Resample, RefusesSizesBelowOne) {
    Image img;
    MakeRandom(img, Shape{12, 7, 24, false, false, -1}, 22);
    const Image before(img);
    for (LONG w : {0, -1, 5}) {
        for (LONG h : {0, -3}) {
            EXPECT_FALSE(img.Resample(w, h, 1));
            EXPECT_FALSE(img.Resample(h, w, 0));
        }
    }
    ExpectSameImage(img, before);
}

TEST(Resample, FlatColourStaysFlatInEveryMode) {
    const RGBQUAD c = Quad(201, 37, 255);
    struct Case {
        LONG w, h;
        int mode;
    } cases[] = {
        {7, 5, 0},  {5, 3, 0},   {1, 1, 0}, {40, 30, 0}, {40, 5, 0}, {5, 30, 0},  // box and bilinear
        {13, 3, 1}, {40, 30, 1},                                                  // nearest
        {7, 5, 2},  {40, 30, 2},                                                  // bicubic
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " mode " << k.mode);
        Image img(17, 11, 24);
        Fill(img, c);
        ASSERT_TRUE(img.Resample(k.w, k.h, k.mode));
        ASSERT_EQ(img.GetWidth(), static_cast<DWORD>(k.w));
        ASSERT_EQ(img.GetHeight(), static_cast<DWORD>(k.h));
        // The box average loses up to one level where the truncated weights of
        // a new pixel add up to a little less than its share, and so does the
        // bicubic sum where the rounded weights add up to a little less than 1.
        const int slack = ((k.mode == 0 && k.w < 17 && k.h < 11) || k.mode == 2) ? 1 : 0;
        for (LONG y = 0; y < k.h; ++y)
            for (LONG x = 0; x < k.w; ++x) {
                const RGBQUAD p = img.GetPixelColor(x, y);
                ASSERT_TRUE(p.rgbRed <= c.rgbRed && p.rgbRed + slack >= c.rgbRed && p.rgbGreen <= c.rgbGreen &&
                            p.rgbGreen + slack >= c.rgbGreen && p.rgbBlue <= c.rgbBlue &&
                            p.rgbBlue + slack >= c.rgbBlue)
                    << x << "," << y << " " << Rgb(p);
            }
    }
}

TEST(Resample, BoxAverageOfWholeBlocks) {
    // 4 x 4 to 2 x 2: each new pixel is the truncated mean of its 2 x 2 block.
    Image img(4, 4, 24);
    geomtest::Rng rng(99);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 4; ++x) img.SetPixelColor(x, y, Quad(rng.Byte(), rng.Byte(), rng.Byte()));
    const Image src(img);
    ASSERT_TRUE(img.Resample(2, 2, 0));
    for (LONG y = 0; y < 2; ++y) {
        for (LONG x = 0; x < 2; ++x) {
            int sum[3] = {0, 0, 0};
            for (LONG dy = 0; dy < 2; ++dy) {
                for (LONG dx = 0; dx < 2; ++dx) {
                    const RGBQUAD p = src.GetPixelColor(2 * x + dx, 2 * y + dy);
                    sum[0] += p.rgbRed;
                    sum[1] += p.rgbGreen;
                    sum[2] += p.rgbBlue;
                }
            }
            const RGBQUAD got = img.GetPixelColor(x, y);
            EXPECT_EQ(got.rgbRed, sum[0] / 4);
            EXPECT_EQ(got.rgbGreen, sum[1] / 4);
            EXPECT_EQ(got.rgbBlue, sum[2] / 4);
        }
    }
}

TEST(Resample, BoxAverageSplitsPixelsByArea) {
    // 3 x 3 to 2 x 2: the middle column and row are shared half and half, so
    // new (0, 0) = (v00 + v10 / 2 + v01 / 2 + v11 / 4) / 2.25, and so on.
    Image img(3, 3, 24);
    int v[3][3];
    geomtest::Rng rng(7);
    for (LONG y = 0; y < 3; ++y) {
        for (LONG x = 0; x < 3; ++x) {
            v[y][x] = rng.Byte();
            img.SetPixelColor(x, y, Quad(v[y][x], 255 - v[y][x], 128));
        }
    }
    ASSERT_TRUE(img.Resample(2, 2, 0));
    const int expected[2][2] = {
        {(1000 * v[0][0] + 500 * v[0][1] + 500 * v[1][0] + 250 * v[1][1]) / 2250,
         (500 * v[0][1] + 1000 * v[0][2] + 250 * v[1][1] + 500 * v[1][2]) / 2250},
        {(500 * v[1][0] + 250 * v[1][1] + 1000 * v[2][0] + 500 * v[2][1]) / 2250,
         (250 * v[1][1] + 500 * v[1][2] + 500 * v[2][1] + 1000 * v[2][2]) / 2250},
    };
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 2; ++x) EXPECT_EQ(img.GetPixelColor(x, y).rgbRed, expected[y][x]) << x << "," << y;
}

TEST(Resample, BoxAverageOfAStrongShrinkDoesNotWrap) {
    // 1000 x 800 white to 8 x 6: each new pixel gathers 125 x 133 pixels,
    // over 2^31 in thousandths of 255.
    Image img(1000, 800, 24);
    img.Clear(255);
    ASSERT_TRUE(img.Resample(8, 6, 0));
    for (LONG y = 0; y < 6; ++y)
        for (LONG x = 0; x < 8; ++x) ASSERT_GE(img.GetPixelColor(x, y).rgbRed, 254) << x << "," << y;
}

TEST(Resample, PaletteImagesUseBilinearAndTheNearestEntry) {
    // Mode 0 never averages boxes on a palette picture: shrinking the
    // columns black, white, black, white by two samples the black ones.
    Image img(4, 2, 8);
    img.SetPaletteColor(0, Quad(0, 0, 0));
    img.SetPaletteColor(1, Quad(255, 255, 255));
    img.SetPaletteColor(2, Quad(128, 128, 128));
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 4; ++x) img.SetPixelIndex(x, y, static_cast<BYTE>(x & 1));
    Image shrunk;
    ASSERT_TRUE(img.Resample(2, 1, 0, &shrunk));
    EXPECT_EQ(shrunk.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(shrunk.GetPixelIndex(1, 0), 0);

    // Enlarging black, white to four columns: the half-way column mixes to
    // 127 and takes the gray entry; columns past the last source pixel repeat it.
    Image two(2, 1, 8);
    two.SetPalette(img.GetPalette(), 3);
    two.SetPixelIndex(0, 0, 0);
    two.SetPixelIndex(1, 0, 1);
    ASSERT_TRUE(two.Resample(4, 1, 0));
    const BYTE expected[4] = {0, 2, 1, 1};
    for (LONG x = 0; x < 4; ++x) EXPECT_EQ(two.GetPixelIndex(x, 0), expected[x]) << x;
}

TEST(Resample, NearestKeepsPaletteIndicesUnlessEntriesRepeat) {
    Image img(6, 4, 4);
    for (BYTE i = 0; i < 16; ++i) img.SetPaletteColor(i, Quad(i * 16, 255 - i * 16, i * 7));
    img.SetPaletteColor(9, img.GetPaletteColor(2));  // 9 repeats 2
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 6; ++x) img.SetPixelIndex(x, y, static_cast<BYTE>(x + 6 * y));
    Image out;
    ASSERT_TRUE(img.Resample(12, 8, 1, &out));
    for (LONG y = 0; y < 8; ++y) {
        for (LONG x = 0; x < 12; ++x) {
            BYTE want = img.GetPixelIndex(x / 2, y / 2);
            if (want == 9) want = 2;
            EXPECT_EQ(out.GetPixelIndex(x, y), want) << x << "," << y;
        }
    }
}

TEST(Resample, KeepsInfoDropsSelectionResamplesAlphaByNearest) {
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Image img;
        MakeRandom(img, Shape{10, 6, 24, true, true, 0}, 40 + mode);
        const Image before(img);
        Image out;
        ASSERT_TRUE(img.Resample(5, 9, mode, &out));
        ExpectSameImage(img, before);  // untouched when out is given
        EXPECT_FALSE(out.SelectionIsValid());
        EXPECT_EQ(out.GetXDPI(), 300);
        EXPECT_EQ(out.GetJpegQuality(), 90);
        EXPECT_EQ(out.GetTransIndex(), before.GetTransIndex());
        ASSERT_TRUE(out.AlphaIsValid());
        for (LONG j = 0; j < 9; ++j)
            for (LONG i = 0; i < 5; ++i)
                EXPECT_EQ(out.AlphaGet(i, j),
                          img.AlphaGet(static_cast<LONG>(i * 2.0f), static_cast<LONG>(j * (6.0f / 9.0f))));

        // A picture that may not change (the display's copy) resamples the same.
        const Image& frozen = img;
        Image viaConst;
        ASSERT_TRUE(frozen.Resample(5, 9, mode, viaConst));
        ExpectSameImage(viaConst, out);
        ExpectSameImage(img, before);

        ASSERT_TRUE(img.Resample(5, 9, mode));
        EXPECT_FALSE(img.SelectionIsValid());
        ExpectSameImage(img, out);
    }
}

TEST(Resample, BicubicWeightsSumToOne) {
    EXPECT_FLOAT_EQ(Image::b3spline(0.0f), 4.0f / 6.0f);
    EXPECT_FLOAT_EQ(Image::b3spline(1.0f), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(Image::b3spline(-1.0f), 1.0f / 6.0f);
    EXPECT_EQ(Image::b3spline(2.0f), 0.0f);
    EXPECT_EQ(Image::b3spline(-2.5f), 0.0f);
    for (float a = 0.0f; a < 1.0f; a += 0.0625f) {
        const float sum =
            Image::b3spline(-1.0f - a) + Image::b3spline(-a) + Image::b3spline(1.0f - a) + Image::b3spline(2.0f - a);
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << a;
    }
}

// ---------------------------------------------------------------------------
// Rotate

TEST(Rotate, ZeroDegreesShiftsByOnePixel) {
    for (DWORD bpp : kDepths) {
        SCOPED_TRACE(bpp);
        Image img;
        MakeRandom(img, Shape{9, 7, bpp, false, true, -1}, 60 + bpp);
        Image out;
        ASSERT_TRUE(img.Rotate(0.0f, &out));
        ASSERT_EQ(out.GetWidth(), 9u);
        ASSERT_EQ(out.GetHeight(), 7u);
        for (LONG j = 0; j < 7; ++j) {
            for (LONG i = 0; i < 9; ++i) {
                const LONG si = i > 0 ? i - 1 : 0, sj = j > 0 ? j - 1 : 0;
                EXPECT_EQ(Key(out, i, j), Key(img, si, sj)) << i << "," << j;
                EXPECT_EQ(out.AlphaGet(i, j), img.AlphaGet(si, sj));
            }
        }
    }
}

TEST(Rotate, QuarterAndHalfTurnSizes) {
    Image img;
    MakeRandom(img, Shape{11, 6, 24, true, false, -1}, 70);
    Image out;
    ASSERT_TRUE(img.Rotate(90.0f, &out));
    EXPECT_EQ(out.GetWidth(), 6u);
    EXPECT_EQ(out.GetHeight(), 11u);
    // Clockwise as displayed, like RotateRight, one column later.
    Image right;
    ASSERT_TRUE(img.RotateRight(&right));
    for (LONG y = 0; y < 11; ++y) {
        EXPECT_EQ(Key(out, 0, y), Key(right, 0, y));
        for (LONG x = 1; x < 6; ++x) EXPECT_EQ(Key(out, x, y), Key(right, x - 1, y)) << x << "," << y;
    }
    ASSERT_TRUE(img.Rotate(180.0f, &out));
    EXPECT_EQ(out.GetWidth(), 11u);
    EXPECT_EQ(out.GetHeight(), 6u);
    EXPECT_TRUE(img.SelectionIsValid());  // untouched: the result went to out
    ASSERT_TRUE(img.Rotate(180.0f));
    EXPECT_FALSE(img.SelectionIsValid());
    EXPECT_EQ(img.GetXDPI(), 300);
}

TEST(Rotate, CornersShowTheBackground) {
    const RGBQUAD corner = Quad(10, 20, 30);
    Image img(40, 30, 24);
    Fill(img, Quad(200, 100, 50));
    img.SetPixelColor(0, 0, corner);
    Image out;
    ASSERT_TRUE(img.Rotate(30.0f, &out));
    // Without a transparent index the corners take the bottom-left pixel.
    EXPECT_TRUE(SameRgb(out.GetPixelColor(0, 0), corner));
    EXPECT_TRUE(SameRgb(out.GetPixelColor(static_cast<LONG>(out.GetWidth()) - 1, 0), corner));

    // With a transparent index, the transparent colour.
    img.SetTransIndex(0);
    img.SetTransColor(Quad(1, 2, 3));
    ASSERT_TRUE(img.Rotate(30.0f, &out));
    EXPECT_TRUE(SameRgb(out.GetPixelColor(0, 0), Quad(1, 2, 3)));

    // With an alpha plane the corners are transparent, the picture is not.
    img.SetTransIndex(-1);
    ASSERT_TRUE(img.AlphaCreate());
    img.AlphaSet(255);
    ASSERT_TRUE(img.Rotate(30.0f, &out));
    ASSERT_TRUE(out.AlphaIsValid());
    EXPECT_EQ(out.AlphaGet(0, 0), 0);
    EXPECT_EQ(out.AlphaGet(static_cast<LONG>(out.GetWidth()) / 2, static_cast<LONG>(out.GetHeight()) / 2), 255);

    // A palette picture fills with the transparent index, or index 0.
    Image pal(20, 20, 8);
    for (LONG y = 0; y < 20; ++y)
        for (LONG x = 0; x < 20; ++x) pal.SetPixelIndex(x, y, 9);
    ASSERT_TRUE(pal.Rotate(45.0f, &out));
    EXPECT_EQ(out.GetPixelIndex(0, 0), 0);
    pal.SetTransIndex(5);
    ASSERT_TRUE(pal.Rotate(45.0f, &out));
    EXPECT_EQ(out.GetPixelIndex(0, 0), 5);
}

TEST(Rotate, ASinglePixelTurnedSlightlyLeavesNothing) {
    // The turned corners all truncate to (0, 0): no block to build.
    Image img(1, 1, 24);
    const Image before(img);
    EXPECT_FALSE(img.Rotate(1.0f));
    ExpectSameImage(img, before);
    EXPECT_TRUE(img.Rotate(0.0f));
}

// ---------------------------------------------------------------------------
// Crop

TEST(Crop, WholePictureGivesDefaultInfoButKeepsTransparency) {
    for (DWORD bpp : kDepths) {
        SCOPED_TRACE(bpp);
        Image img;
        MakeRandom(img, Shape{10, 7, bpp, true, true, 0}, 80 + bpp);
        Image out;
        ASSERT_TRUE(img.Crop(0, 0, 10, 7, &out));
        EXPECT_EQ(out.GetJpegQuality(), 75);
        EXPECT_EQ(out.GetXDPI(), 96);
        EXPECT_EQ(out.GetFrameDelay(), 0u);
        EXPECT_EQ(out.GetTransIndex(), img.GetTransIndex());
        const RGBQUAD a = reference::RawTransColor(out), b = reference::RawTransColor(img);
        EXPECT_EQ(0, std::memcmp(&a, &b, 4));
        EXPECT_FALSE(out.SelectionIsValid());
        EXPECT_EQ(out.GetType(), img.GetType());
        for (LONG y = 0; y < 7; ++y)
            for (LONG x = 0; x < 10; ++x) {
                EXPECT_EQ(Key(out, x, y), Key(img, x, y));
                EXPECT_EQ(out.AlphaGet(x, y), img.AlphaGet(x, y));
            }
    }
}

TEST(Crop, RectangleCountsRowsFromTheTopAndIsClamped) {
    for (DWORD bpp : kDepths) {
        SCOPED_TRACE(bpp);
        Image img;
        MakeRandom(img, Shape{12, 9, bpp, false, true, -1}, 90 + bpp);
        struct Case {
            LONG l, t, r, b;    // as passed
            LONG x0, y0, w, h;  // kept columns and storage rows
        } cases[] = {
            {2, 1, 7, 4, 2, 5, 5, 3},      // rows 1..3 from the top = storage rows 5..7
            {7, 1, 2, 4, 2, 5, 5, 3},      // left > right is swapped
            {2, 4, 7, 1, 2, 5, 5, 3},      // top > bottom too
            {-5, -5, 3, 100, 0, 0, 3, 9},  // clamped to the picture
            {11, 8, 12, 9, 11, 0, 1, 1},   // bottom-right pixel
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
            Image out;
            RECT rect;
            rect.left = c.l;
            rect.top = c.t;
            rect.right = c.r;
            rect.bottom = c.b;
            ASSERT_TRUE(img.Crop(rect, &out));
            ASSERT_EQ(out.GetWidth(), static_cast<DWORD>(c.w));
            ASSERT_EQ(out.GetHeight(), static_cast<DWORD>(c.h));
            for (LONG y = 0; y < c.h; ++y)
                for (LONG x = 0; x < c.w; ++x) {
                    EXPECT_EQ(Key(out, x, y), Key(img, c.x0 + x, c.y0 + y));
                    EXPECT_EQ(out.AlphaGet(x, y), img.AlphaGet(c.x0 + x, c.y0 + y));
                }
        }
    }
}

TEST(Crop, EmptyRectanglesAreRefused) {
    Image img;
    MakeRandom(img, Shape{12, 9, 8, false, false, -1}, 95);
    const Image before(img);
    EXPECT_FALSE(img.Crop(3, 0, 3, 9));
    EXPECT_FALSE(img.Crop(0, 4, 12, 4));
    EXPECT_FALSE(img.Crop(20, 0, 30, 9));   // both edges clamp to 12
    EXPECT_FALSE(img.Crop(0, -9, 12, -1));  // both clamp to 0
    ExpectSameImage(img, before);
}

TEST(Crop, RowRunsNeverReadPastTheOldRow) {
    // 4 pixels of 24 bits: 12-byte rows without fill. Cropping away the first
    // column leaves 3 pixels in 12-byte rows, whose run would reach 3 bytes
    // past the old row; on the top row that is past the block.
    Image img(4, 3, 24);
    for (DWORD y = 0; y < 3; ++y)
        for (DWORD i = 0; i < 12; ++i) img.GetBits(y)[i] = static_cast<BYTE>(1 + i + 20 * y);
    Image out;
    ASSERT_TRUE(img.Crop(1, 0, 4, 3, &out));
    for (DWORD y = 0; y < 3; ++y) {
        for (DWORD i = 0; i < 9; ++i) EXPECT_EQ(out.GetBits(y)[i], img.GetBits(y)[3 + i]);
        for (DWORD i = 9; i < 12; ++i) EXPECT_EQ(out.GetBits(y)[i], 0) << "fill byte " << i;
    }
}

}  // namespace

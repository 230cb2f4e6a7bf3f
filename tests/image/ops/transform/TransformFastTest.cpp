// The fast geometric transforms against their pixel-by-pixel reference
// versions: every operation on random pictures of every depth and odd
// sizes, with and without selection, alpha plane, transparency and target,
// must give byte-identical images (block, planes and information).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TransformTestSupport.h"
#include "image/core/Image.h"
#include "image/ops/transform/TransformReference.h"
#include "image/parallel/Parallel.h"
#include "support/VectorLevelScope.h"

using geomtest::ExpectSameImage;
using geomtest::ForceThreadsAndPlainCode;
using geomtest::MakeRandom;
using geomtest::Shape;

namespace {

// One operation: the member and its reference, each on an image with an
// optional target.
struct Op {
    std::string name;
    std::function<bool(Image&, Image*)> fast;
    std::function<bool(Image&, Image*)> slow;
    bool usesOut;
};

std::vector<Op> Operations(DWORD w, DWORD h) {
    std::vector<Op> ops;
    const LONG W = static_cast<LONG>(w), H = static_cast<LONG>(h);
    struct Size {
        LONG w, h;
    } sizes[] = {
        {W * 2 / 3 + 1, H * 3 / 5 + 1},  // shrink both ways (box average for 24 bits)
        {(W + 1) / 2, (H + 1) / 2},      // about half
        {W / 3 + 1, H + 2},              // shrink one way only
        {W * 3 / 2 + 1, H * 7 / 4 + 1},  // enlarge
        {1, 1},
        {W, H},  // the same size: only a copy into out
    };
    for (int mode : {0, 1, 2, 5}) {
        for (const Size& s : sizes) {
            const std::string name =
                "Resample " + std::to_string(s.w) + "x" + std::to_string(s.h) + " mode " + std::to_string(mode);
            ops.push_back({name, [=](Image& img, Image* out) { return img.Resample(s.w, s.h, mode, out); },
                           [=](Image& img, Image* out) { return reference::Resample(img, s.w, s.h, mode, out); },
                           true});
        }
    }
    for (float angle : {0.0f, 1.0f, 30.0f, 45.0f, 90.0f, 180.0f, 270.0f, -17.5f, 359.9f, 123.4f}) {
        ops.push_back({"Rotate " + std::to_string(angle),
                       [=](Image& img, Image* out) { return img.Rotate(angle, out); },
                       [=](Image& img, Image* out) { return reference::Rotate(img, angle, out); }, true});
    }
    ops.push_back({"RotateLeft", [](Image& img, Image* out) { return img.RotateLeft(out); },
                   [](Image& img, Image* out) { return reference::RotateLeft(img, out); }, true});
    ops.push_back({"RotateRight", [](Image& img, Image* out) { return img.RotateRight(out); },
                   [](Image& img, Image* out) { return reference::RotateRight(img, out); }, true});
    ops.push_back({"Flip", [](Image& img, Image*) { return img.Flip(); },
                   [](Image& img, Image*) { return reference::Flip(img); }, false});
    ops.push_back({"Mirror", [](Image& img, Image*) { return img.Mirror(); },
                   [](Image& img, Image*) { return reference::Mirror(img); }, false});
    struct Rect {
        LONG l, t, r, b;
    } rects[] = {
        {0, 0, W, H}, {1, 0, W, H},           {W / 3, H / 4, W - W / 5, H - 1}, {W - 1, H, W / 2 + 1, H / 2},
        {3, 2, 4, 3}, {-2, -2, W + 5, H + 5},
    };
    for (const Rect& r : rects) {
        ops.push_back({"Crop " + std::to_string(r.l) + "," + std::to_string(r.t) + "," + std::to_string(r.r) + "," +
                           std::to_string(r.b),
                       [=](Image& img, Image* out) { return img.Crop(r.l, r.t, r.r, r.b, out); },
                       [=](Image& img, Image* out) { return reference::Crop(img, r.l, r.t, r.r, r.b, out); }, true});
    }
    return ops;
}

void CompareOne(const Op& op, const Shape& shape, uint32_t seed, bool withOut, bool escape) {
    Image fastImg, slowImg;
    MakeRandom(fastImg, shape, seed);
    MakeRandom(slowImg, shape, seed);
    if (escape) {
        fastImg.SetEscape(1);
        slowImg.SetEscape(1);
    }
    Image fastOut(2, 2, 8), slowOut(2, 2, 8);
    const bool fastResult = op.fast(fastImg, withOut ? &fastOut : nullptr);
    const bool slowResult = op.slow(slowImg, withOut ? &slowOut : nullptr);
    ASSERT_EQ(fastResult, slowResult);
    {
        SCOPED_TRACE("this image");
        ExpectSameImage(fastImg, slowImg);
    }
    if (withOut) {
        SCOPED_TRACE("target");
        ExpectSameImage(fastOut, slowOut);
    }
}

void CompareAll(bool threaded) {
    SCOPED_TRACE(threaded ? "two threads, plain code" : "default");
    const DWORD depths[] = {1, 4, 8, 24};
    struct Dim {
        DWORD w, h;
    } dims[] = {{1, 1}, {7, 5}, {33, 17}, {130, 67}, {2, 9}, {16, 1}};
    uint32_t seed = 1;
    for (const Dim& d : dims) {
        const std::vector<Op> ops = Operations(d.w, d.h);
        for (DWORD bpp : depths) {
            for (int variant = 0; variant < 4; ++variant) {
                const bool selection = (variant & 1) != 0;
                const bool alpha = (variant & 2) != 0;
                for (const Op& op : ops) {
                    ++seed;
                    // Crop, Flip and Mirror use neither threads nor SSE2.
                    if (threaded && (op.name.compare(0, 4, "Crop") == 0 || op.name == "Flip" || op.name == "Mirror")) {
                        continue;
                    }
                    // The largest size in one of the four variants only: its
                    // reference searches the palette for most pixels.
                    if (d.w * d.h > 1000 && static_cast<int>(seed % 4) != variant) continue;
                    // Transparency: none, a palette index (or colour), an index past
                    // the palette, in turn.
                    const Shape shape{d.w, d.h, bpp, selection, alpha, static_cast<int>(seed % 3) - 1};
                    SCOPED_TRACE(op.name + " on " + geomtest::Describe(shape));
                    CompareOne(op, shape, seed, false, false);
                    if (op.usesOut && (seed & 1)) CompareOne(op, shape, seed, true, false);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(TransformFast, MatchesReferenceOnEveryDepthSizeSelectionAndAlpha) { CompareAll(false); }

TEST(TransformFast, MatchesReferenceWithTwoThreadsAndPlainCode) {
    ForceThreadsAndPlainCode force;
    CompareAll(true);
}

// The SSE2 steps that wider vector code takes the place of where the
// processor has it.
TEST(TransformFast, MatchesReferenceWithSse2Only) {
    vectortest::VectorLevelScope use({"sse2", parallel::kSse2Level});
    CompareAll(false);
}

TEST(TransformFast, EscapeStopsTheSameRows) {
    const std::vector<Op> ops = Operations(33, 17);
    for (DWORD bpp : {8u, 24u}) {
        for (const Op& op : ops) {
            const Shape shape{33, 17, bpp, false, true, -1};
            SCOPED_TRACE(op.name + " on " + geomtest::Describe(shape));
            CompareOne(op, shape, 77, true, true);
        }
    }
}

}  // namespace

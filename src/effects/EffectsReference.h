// Per-pixel reference versions of "Ellipse", "Pixelize" and the line-pair
// warp, written step by step through the image's accessors and the
// buffers' checked GetPixel / SetPixel. The oracle of the fast effects: only
// tests and benchmarks call them.
#pragma once

#include "effects/LineWarp.h"
#include "effects/RgbBuffer.h"
#include "image/core/Image.h"

namespace reference {

bool EllipseMap(Image& image);

// The whole transform, nothing skipped: a coefficient buffer of (width + 8) x
// (height + 8), all 64 coefficients per block, the off-diagonal ones set to
// 0, the full inverse into a padded destination.
bool PixelizeBlocks(Image& image);

// LineWarp::Run, pixel by pixel, column by column for a picture taller than
// wide, else row by row.
bool RunLineWarp(const LineWarp& warp, RgbBuffer& destination, const RgbBuffer& source);

// The Warp route on a picture (black outside colour and destination).
bool WarpImage(Image& image, const LineWarp& warp);

}  // namespace reference

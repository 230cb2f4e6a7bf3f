// Plain versions of the neighbourhood filters and the random effects, pixel
// by pixel through the image's own accessors.
//
// They have two roles:
// - Oracle: the tests and benchmarks compare the fast members (Filters.cpp)
//   with them.
// - Fall-back: the members call them for what the fast paths do not cover:
//   a shallow view of another picture (IsGhost), a picture with layers,
//   a window wider than the fast paths take, and memory that runs short.
#pragma once

#include "image/core/Image.h"

namespace reference {

bool Filter(Image& img, const LONG* kernel, LONG size, LONG divisor, LONG offset);
bool Erode(Image& img, LONG size);
bool Dilate(Image& img, LONG size);
bool Median(Image& img, LONG size);
bool Contour(Image& img);
bool Jitter(Image& img, LONG radius);
bool Noise(Image& img, LONG level);

}  // namespace reference

// Plain versions of the channel members, Mix, Combine and the split
// members, pixel by pixel through the image's own accessors.
//
// They have two roles:
// - Oracle: the tests and benchmarks compare the fast members (Channels.cpp,
//   Mix.cpp) with them.
// - Fall-back: the channel members call the channel versions on a shallow
//   view of another picture (IsGhost), which must not write into the block
//   it borrows; Mix calls the Mix version when a picture is mixed with
//   itself, where rows are read after earlier rows were written. On those
//   inputs the tests check hand-worked pixels instead.
#pragma once

#include "image/core/Image.h"

namespace reference {

bool ChannelRed(Image& image);
bool ChannelGreen(Image& image);
bool ChannelBlue(Image& image);
bool MaskRed(Image& image);
bool MaskGreen(Image& image);
bool MaskBlue(Image& image);
bool RGBxBGR(Image& image);
bool RGBxBRG(Image& image);
bool RGBxGBR(Image& image);
bool RGBxGRB(Image& image);
bool RGBxRBG(Image& image);

void Mix(Image& image, const Image& source, int op, LONG xOffset, LONG yOffset);
bool Combine(Image& image, const Image* first, Image* second, Image* third, Image* alpha, LONG colorSpace);
bool SplitRGB(const Image& image, Image* red, Image* green, Image* blue);
bool SplitHSL(const Image& image, Image* hue, Image* saturation, Image* lightness);

}  // namespace reference

namespace mixkernels {

// Resample(width, height, 1) of the geometric transforms, nearest neighbour,
// in place: what Combine brings its inputs to one size with. New pixel
// (x, y) = GetPixelColor(trunc(x * xScale), trunc(y * yScale)) with
// single-precision scales, alpha resampled the same way; the info record is
// inherited, the selection dropped. Same size: nothing happens. False for an
// empty picture, a size of 0 or a failed allocation (picture unchanged).
bool ResampleNearest(Image& image, DWORD width, DWORD height);

}  // namespace mixkernels

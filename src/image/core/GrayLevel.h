// The gray level of a colour: (306 red + 601 green + 117 blue) / 1024,
// truncated. The one formula behind GetPixelGray, GrayScale, the gray
// histogram, the median's ranking and the conversion to 8-bit gray.
#pragma once

#include <cstddef>

#include "image/core/Platform.h"

// The weights, in 1024ths; the SSE2 row kernels load them as they are.
const int kGrayRedWeight = 306;
const int kGrayGreenWeight = 601;
const int kGrayBlueWeight = 117;
const int kGrayShift = 10;

inline int GrayLevel(int red, int green, int blue) {
    return (kGrayRedWeight * red + kGrayGreenWeight * green + kGrayBlueWeight * blue) >> kGrayShift;
}
inline int GrayLevel(const RGBQUAD& c) { return GrayLevel(c.rgbRed, c.rgbGreen, c.rgbBlue); }

// GrayLevel of n pixels of blue, green, red bytes.
void GrayLevels(const BYTE* bgr, size_t n, BYTE* gray);
// The least and greatest GrayLevel of n pixels taken into *least and *most
// (the bounds so far; 255 and 0 to start), without a row of levels in
// between where the processor has AVX2.
void GrayLevelBounds(const BYTE* bgr, size_t n, int* least, int* most);
// Whether GrayLevels may use SSSE3 and AVX2 where the processor has them
// (the default; parallel::SetVectorCeiling narrows it too); the tests turn
// it off to check the SSE2 steps too.
void AllowGrayLevelsSsse3(bool allowed);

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
// Whether GrayLevels may use SSSE3 where the processor has it (the default);
// the tests turn it off to check the SSE2 steps too.
void AllowGrayLevelsSsse3(bool allowed);
// Whether GrayLevels may use AVX2 (with SSSE3 allowed) where the processor
// has it (the default).
void AllowGrayLevelsAvx2(bool allowed);

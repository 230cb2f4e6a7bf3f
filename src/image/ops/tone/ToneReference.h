// Plain versions of the tone and colour operations, pixel by pixel through
// the image's own accessors (GetPixelColor, SetPixelColor,
// SelectionIsInside ...), in the order the arithmetic is defined.
//
// They have two roles:
// - Oracle: the tests and benchmarks compare the fast members (Tone.cpp)
//   with them on 24-bit pictures and on gray palette pictures (Negative).
// - Fall-back: the members call them for what the fast paths do not cover:
//   Light, Gamma and Colorize of palette pictures, HuePalette always (it
//   only rewrites the palette), Negative of palette pictures that are not
//   gray. On those inputs the tests check hand-worked pixels instead, since
//   comparing the member with its own fall-back would prove nothing.
#pragma once

#include "image/core/Image.h"

namespace reference {

bool Light(Image& img, LONG brightness, LONG contrast);
bool Gamma(Image& img, float gamma);
bool Colorize(Image& img, BYTE hue, BYTE saturation);
bool HuePalette(Image& img, float correction);
bool Negative(Image& img);
bool GrayScale(Image& img);
LONG Histogram(const Image& img, LONG* red, LONG* green, LONG* blue, LONG* gray);
bool HistogramStretch(Image& img);
bool HistogramEqualize(Image& img);
bool HistogramNormalize(Image& img);
bool HistogramLog(Image& img);
bool HistogramRoot(Image& img);

}  // namespace reference

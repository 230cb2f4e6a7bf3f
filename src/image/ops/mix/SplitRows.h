// Rows of the split members for 24-bit pictures, with vector code where the
// build and the processor have it: the saturation and lightness of
// Image::RGBtoHSL (AVX2 32 pixels a step and SSSE3 16, chosen at run time,
// SSE2 8; the plain code goes through HslTables), and red, green and blue
// taken apart (AVX2, SSSE3).
//
// With mx and mn the largest and smallest of red, green and blue:
//
//   L = ((mx + mn) * 255 + 255) / 510 = (mx + mn + 1) >> 1, the rounded
//       byte average;
//   S = 0 when mx == mn, else (d * 255 + den / 2) / den with d = mx - mn
//       and den = mx + mn when L <= 127 (mx + mn <= 254), else
//       510 - mx - mn. That is den = min(mx + mn, 510 - mx - mn), which is
//       at most 255; raised to at least 1 it gives 0 for mx == mn too
//       (black and white are the only colours where it is 0).
//
// The vector code divides in single precision and truncates
// (SaturationQuotient): the numerator is below 2^16 and den at most 255, so
// a quotient that is not whole lies at least 1/255 below the next whole
// number, far more than the rounding of the division can carry it.
#pragma once

#include <cstddef>

#include "image/core/Platform.h"

namespace mixkernels {

// The saturation as the vector code forms it from d = mx - mn and
// den = max(min(mx + mn, 510 - mx - mn), 1). A test compares it with the
// integer quotient for every pair.
inline BYTE SaturationQuotient(int d, int den) {
    const float n = static_cast<float>(d * 255 + den / 2);
    return static_cast<BYTE>(static_cast<int>(n / static_cast<float>(den)));
}

// The same in integers for one pixel: what the vector code leaves at the
// end of a row (without the tables, which take longer to build than a
// picture's row tails take to work out).
inline void SaturationLightnessPixel(int red, int green, int blue, BYTE* saturation, BYTE* lightness) {
    const int mx = red > green ? (red > blue ? red : blue) : (green > blue ? green : blue);
    const int mn = red < green ? (red < blue ? red : blue) : (green < blue ? green : blue);
    const int sum = mx + mn;
    const int den = sum < 510 - sum ? sum : 510 - sum;
    *saturation = static_cast<BYTE>(mx == mn ? 0 : ((mx - mn) * 255 + den / 2) / den);
    *lightness = static_cast<BYTE>((sum + 1) >> 1);
}

// Saturation and lightness of n pixels (blue, green, red) into one byte
// each; either output may be null. The plain code, every pixel, through
// HslTables.
void SaturationLightnessRowPlain(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness);

// The vector steps alone: they answer how many pixels they did from the
// start of the row (the rest is left to the caller), 0 where the build or
// the processor lacks the code.
size_t SaturationLightnessRunSse2(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness);
size_t SaturationLightnessRunSsse3(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness);
size_t SaturationLightnessRunAvx2(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness);

// The whole row: the widest vector steps parallel::UsableVectorLevel
// allows, the rest by SaturationLightnessPixel; the plain code when no
// vector code is allowed.
void SaturationLightnessRow(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness);

// ---- Hue, saturation and lightness ----------------------------------------

// The hue takes two quotients by d = mx - mn: xd = ((mx - x) * 42 + d / 2)
// / d for two of the channels (red largest: blue and green; green: red and
// blue; blue: green and red), at most 10837 / d. The vector code forms
// both from one reciprocal: with two roundings the single-precision
// product lies within 10^-5 of the true quotient (below 43), kHueNudge
// lifts a whole one safely above it, and one that is not whole stays at
// least 1/255 - kHueNudge below the next whole number, so truncating gives
// the integer quotient. A test compares every numerator and divisor.
constexpr float kHueNudge = 1.0f / 512.0f;

inline int HueQuotient(int n, int d) {
    const float r = 1.0f / static_cast<float>(d);
    return static_cast<int>(static_cast<float>(n) * r + kHueNudge);
}

// Hue, saturation and lightness of n pixels into one byte each; any output
// may be null. The plain code, every pixel through HslTables (a run of
// one colour converts once).
void HslRowPlain(const BYTE* bgr, size_t n, BYTE* hue, BYTE* saturation, BYTE* lightness);

// The vector steps alone, with a hue (AVX2 32 pixels a step, SSSE3 16,
// SSE2 8): the count of pixels done, 0 without the code.
size_t HslRunSse2(const BYTE* bgr, size_t n, BYTE* hue, BYTE* saturation, BYTE* lightness);
size_t HslRunSsse3(const BYTE* bgr, size_t n, BYTE* hue, BYTE* saturation, BYTE* lightness);
size_t HslRunAvx2(const BYTE* bgr, size_t n, BYTE* hue, BYTE* saturation, BYTE* lightness);

// The whole row: without a hue SaturationLightnessRow; else the widest
// vector steps allowed, the rest by Image::RGBtoHSL; the plain code when
// no vector code is allowed.
void HslRow(const BYTE* bgr, size_t n, BYTE* hue, BYTE* saturation, BYTE* lightness);

// ---- Red, green and blue -------------------------------------------------

// The channels of n pixels (blue, green, red) into one byte each; any
// output may be null. The plain code.
void ChannelsRowPlain(const BYTE* bgr, size_t n, BYTE* red, BYTE* green, BYTE* blue);

// The vector steps alone (SSSE3 16 pixels a step, AVX2 32), as the
// saturation's: the count of pixels done, 0 without the code. SSE2 has no
// byte shuffle to take the channels apart with; it leaves them to the plain
// code.
size_t ChannelsRunSsse3(const BYTE* bgr, size_t n, BYTE* red, BYTE* green, BYTE* blue);
size_t ChannelsRunAvx2(const BYTE* bgr, size_t n, BYTE* red, BYTE* green, BYTE* blue);

// The whole row: the widest vector steps allowed, the rest plain.
void ChannelsRow(const BYTE* bgr, size_t n, BYTE* red, BYTE* green, BYTE* blue);

}  // namespace mixkernels

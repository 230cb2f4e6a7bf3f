// Tone, colour and neighbourhood operations: the rules both versions share,
// and the plain versions that serve as the test oracle.
//
// The `reference` functions do each operation pixel by pixel through the
// image's own accessors (GetPixelColor, SetPixelColor, SelectionIsInside ...),
// exactly in the order the arithmetic is defined. The Image members
// (Tone.cpp, ImageFilters*.cpp) must give byte-identical results; only
// tests and benchmarks call the reference versions.
//
// The per-value helpers below are the single definition of each formula: the
// reference calls them per pixel, the fast paths build their lookup tables
// from them, so the two cannot drift apart on rounding.
#ifndef LUMORA_IMAGE_TONEFILTERSREFERENCE_H
#define LUMORA_IMAGE_TONEFILTERSREFERENCE_H

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "image/core/Image.h"
#include "image/core/GrayLevel.h"

namespace tonefilters {

inline BYTE ClampByte(int64_t v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<BYTE>(v);
}

// trunc toward zero, then clamp to 0..255; NaN reads as 0 (what the x86
// conversion would give before clamping).
inline BYTE TruncClamp(double v) {
  if (!(v > -1.0)) return 0;
  if (v >= 255.0) return 255;
  return ClampByte(static_cast<int64_t>(v));
}


// ---- Light -----------------------------------------------------------------
// c = (contrast + 100) * 0.01 in single precision (the sum in 64 bits, so
// no contrast overflows it).
inline float LightFactor(LONG contrast) {
  const float sum = static_cast<float>(static_cast<int64_t>(contrast) + 100);
  return RoundFloat(sum * 0.01f);
}
// clamp(trunc((v - 128) * c + brightness + 128)), every step in single
// precision.
inline BYTE LightValue(int v, float factor, LONG brightness) {
  float t = RoundFloat(static_cast<float>(v - 128) * factor);
  t = RoundFloat(t + static_cast<float>(brightness));
  t = RoundFloat(t + 128.0f);
  return TruncClamp(t);
}

// ---- Gamma -----------------------------------------------------------------
// e = 1 / gamma divided in single precision; m = 255^e / 255.
struct GammaCurve {
  double exponent;
  double scale;
};
inline GammaCurve MakeGammaCurve(float gamma) {
  GammaCurve g;
  g.exponent = static_cast<double>(RoundFloat(1.0f / gamma));
  g.scale = RoundDouble(RoundDouble(std::pow(255.0, g.exponent)) / 255.0);
  return g;
}
inline BYTE GammaValue(int v, const GammaCurve& g) {
  const double p = RoundDouble(std::pow(static_cast<double>(v), g.exponent));
  return TruncClamp(RoundDouble(p / g.scale));
}

// ---- HuePalette ----------------------------------------------------------------
// trunc(step * correction) kept in 8 bits (wrapping, as an integer would).
inline BYTE HueByte(LONG step, float correction) {
  const float v = RoundFloat(static_cast<float>(step) * correction);
  if (!(v == v)) return 0;
  // Beyond 2^40 a float is a multiple of 256: its low byte is 0.
  if (v >= 1099511627776.0f || v <= -1099511627776.0f) return 0;
  return static_cast<BYTE>(static_cast<int64_t>(v) & 0xFF);
}

// ---- Luma mappings of the histogram operations -------------------------------
// The colour with its Y (YUV) replaced through map.
inline RGBQUAD MapLuma(RGBQUAD c, const BYTE map[256]) {
  RGBQUAD yuv = Image::RGBtoYUV(c);
  yuv.rgbRed = map[yuv.rgbRed];
  return Image::YUVtoRGB(yuv);
}
// Each builds the Y map from the gray levels it is given; false when the
// levels give no range. levels: the histogram of gray levels (Equalize,
// Normalize), or lowest/highest level (Stretch, Log, Root).
bool StretchMap(int lowest, int highest, BYTE map[256]);
bool EqualizeMap(const uint64_t histogram[256], BYTE map[256]);
bool NormalizeMap(const uint64_t histogram[256], uint64_t pixels, BYTE map[256]);
void LogMap(int highest, BYTE map[256]);
void RootMap(int highest, BYTE map[256]);

// ---- Neighbourhood windows ---------------------------------------------------------
// Offsets -(k / 2) .. k - k / 2 - 1: 3 gives -1..1, 2 gives -1..0; an empty
// range (low > high) for k < 1.
inline void WindowRange(LONG size, int64_t* low, int64_t* high) {
  const int64_t k = size;
  *low = -(k / 2);
  *high = k - k / 2 - 1;
}

// Weight index of neighbour (dx, dy) in a size x size kernel, rows in
// storage order.
inline int64_t KernelIndex(LONG size, int64_t dx, int64_t dy) {
  const int64_t d = static_cast<int64_t>(size) / 2;
  return (dy + d) * size + (dx + d);
}

// clamp(sum / divisor + offset), clamp(sum + offset) for divisor 0. The sum
// is a 32-bit integer; the quotient is taken in 64 bits so that the one
// quotient 32 bits cannot hold (-2^31 / -1) clamps instead of trapping.
inline BYTE FilterResult(int32_t sum, LONG divisor, LONG offset) {
  int64_t v = sum;
  if (divisor != 0) v /= divisor;
  return ClampByte(v + offset);
}

// ---- Random effects ------------------------------------------------------------------
// The draws of Jitter and Noise: 0..32767, as the C library's rand gives on
// the program's platform, from a linear congruential sequence seeded by one
// rand() call per operation. The sequence is the same on every platform for
// a given seed, and the seed follows the program's srand.
class EffectRandom {
 public:
  EffectRandom() : state_(static_cast<uint32_t>(std::rand())) {}
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

// trunc((r / 32767 - 0.5) * 2 * radius)
inline int64_t JitterOffset(int r, LONG radius) {
  const double f = RoundDouble(static_cast<double>(r) / 32767.0);
  const double t = RoundDouble(RoundDouble(RoundDouble(f - 0.5) * 2.0) * radius);
  return static_cast<int64_t>(t);
}
// trunc((r / 32767 - 0.5) * level)
inline int64_t NoiseAmount(int r, LONG level) {
  const double f = RoundDouble(static_cast<double>(r) / 32767.0);
  return static_cast<int64_t>(RoundDouble(RoundDouble(f - 0.5) * level));
}

}  // namespace tonefilters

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

bool Filter(Image& img, const LONG* kernel, LONG size, LONG divisor, LONG offset);
bool Erode(Image& img, LONG size);
bool Dilate(Image& img, LONG size);
bool Median(Image& img, LONG size);
bool Contour(Image& img);
bool Jitter(Image& img, LONG radius);
bool Noise(Image& img, LONG level);

}  // namespace reference

#endif  // LUMORA_IMAGE_TONEFILTERSREFERENCE_H

// The per-value formulas of the tone and colour operations: the single
// definition of each, so that the fast members (which build their tables
// from them) and the plain versions (which call them per pixel) cannot
// drift apart on rounding.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/core/GrayLevel.h"
#include "image/core/Image.h"
#include "image/ops/OpsShared.h"

namespace tonefilters {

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

}  // namespace tonefilters

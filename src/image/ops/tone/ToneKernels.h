// Building blocks of the fast tone paths that stand in for a per-pixel call
// of a colour conversion. Each is built from the image's own conversions or
// from the per-value formulas, and tests compare each with the conversion it
// replaces over every input.
#pragma once

#include "image/core/Image.h"
#include "image/ops/tone/ToneFormulas.h"

namespace tonefilters {

// The histogram operations' colour mapping, RGBtoYUV, Y through a map,
// YUVtoRGB, from tables: Y from three tables of products, U and V by the
// differences B - Y and R - Y, red by (Y', V), blue by (Y', U), green from
// two tables of products. Every table entry is the very double the
// conversion computes, so the result is the conversion's.
class LumaMapper {
public:
    explicit LumaMapper(const BYTE map[256]);
    // bgr: blue, green, red in place.
    void MapPixel(BYTE* bgr) const {
        const int y = Luma(bgr[2], bgr[1], bgr[0]);
        FromYuv(map_[y], U(bgr[0], y), V(bgr[2], y), bgr);
    }
    // n pixels of blue, green, red bytes in place: with SSE2 by
    // MapRowVector, the last few pixels (and all without SSE2) by MapPixel.
    void MapRow(BYTE* bgr, size_t n) const;
    // The whole conversion in integer vector code (LumaRows.cpp): AVX2, SSSE3
    // or SSE2 as parallel::UsableVectorLevel allows; answers how many of the n pixels it did (the rest, at most 17,
    // are left to the caller; AVX2 does them all, none are done without SSE2). MapRowSse2,
    // MapRowSsse3 and MapRowAvx2 run one code (the last two do none where
    // the processor or the build lacks it).
    size_t MapRowVector(BYTE* bgr, size_t n) const;
    size_t MapRowSse2(BYTE* bgr, size_t n) const;
    size_t MapRowSsse3(BYTE* bgr, size_t n) const;
    size_t MapRowAvx2(BYTE* bgr, size_t n) const;
    RGBQUAD Map(RGBQUAD c) const {
        BYTE p[3] = {c.rgbBlue, c.rgbGreen, c.rgbRed};
        MapPixel(p);
        c.rgbBlue = p[0];
        c.rgbGreen = p[1];
        c.rgbRed = p[2];
        return c;
    }

    // The steps, open to the tests that compare them with the conversions.
    //
    // Y is a sum of products by factors of three decimals, so thousandfold it
    // is an integer n: the conversion's doubles stray from n / 1000 by far
    // less than 1 / 1000, which cannot carry a value that is not a whole
    // number across one. Only when n is a multiple of 1000 can truncating the
    // doubles give another result; those few colours take the doubles.
    int Luma(int r, int g, int b) const {
        const int n = 299 * r + 587 * g + 114 * b;
        const int y = n / 1000;
        if (y * 1000 != n) return y;
        return static_cast<int>(RoundDouble(RoundDouble(yr_[r] + yg_[g]) + yb_[b]));
    }
    int U(int b, int y) const { return u_[b - y + 255]; }
    int V(int r, int y) const { return v_[r - y + 255]; }
    void FromYuv(int y, int u, int v, BYTE* bgr) const {
        bgr[2] = red_[(y << 8) | v];
        bgr[0] = blue_[(y << 8) | u];
        const int k = greenStep_[(u << 8) | v];
        if (k != kGreenByDoubles) {
            const int g = y - k;
            bgr[1] = static_cast<BYTE>(g < 0 ? 0 : (g > 255 ? 255 : g));
        } else {
            bgr[1] = GreenByDoubles(y, u, v);
        }
    }
    BYTE GreenByDoubles(int y, int u, int v) const {
        return TruncClamp(RoundDouble(RoundDouble(static_cast<double>(y) - gu_[u]) - gv_[v]));
    }

private:
    // Pixels whose bits are set in marked, mapped again by MapPixel from
    // their original bytes.
    void Remap(BYTE* bgr, const BYTE* original, unsigned marked) const;
    size_t MapRowSsse3Code(BYTE* bgr, size_t n) const;
    size_t MapRowAvx2Code(BYTE* bgr, size_t n) const;

    BYTE map_[256];
    // The map widened for the vector code; whether it is the identity, or
    // else a clamped straight line (ByteLine, the vector code's form:
    // lineSlope_ in the low half of each 32-bit lane, lineOffset_ in the
    // high half).
    int32_t map32_[256];
    bool identity_;
    bool line_;
    int32_t lineWeights_;
    double yr_[256], yg_[256], yb_[256];
    double gu_[256], gv_[256];
    BYTE u_[511], v_[511];
    BYTE red_[65536];
    BYTE blue_[65536];
    // Green is y - (0.344 (u - 128) + 0.714 (v - 128)) truncated: with
    // s = 344 (u - 128) + 714 (v - 128), an integer, it is y - floor(s / 1000)
    // - 1 whenever s is no multiple of 1000 (the doubles cannot stray across
    // a whole number then), and y - s / 1000 for the multiples where the
    // doubles give exactly that for every y. Entry (u, v): the step taken
    // from y, or kGreenByDoubles for the few pairs that keep the doubles.
    static const int16_t kGreenByDoubles = -32768;
    int16_t greenStep_[65536];
};

// Colorize of a 24-bit colour: the lightness of RGBtoHSL depends only on
// max + min of the three components; the result is HSLtoRGB of (hue,
// saturation, lightness), one entry per sum.
class ColorizeTable {
public:
    ColorizeTable(BYTE hue, BYTE saturation);
    void MapPixel(BYTE* bgr) const {
        int hi = bgr[0], lo = bgr[0];
        if (bgr[1] > hi) hi = bgr[1];
        if (bgr[1] < lo) lo = bgr[1];
        if (bgr[2] > hi) hi = bgr[2];
        if (bgr[2] < lo) lo = bgr[2];
        const BYTE* c = rgb_[hi + lo];
        bgr[0] = c[0];
        bgr[1] = c[1];
        bgr[2] = c[2];
    }

private:
    BYTE rgb_[511][3];
};

// A byte table that is a clamped straight line: table[v] is
// clamp((v * slope + 256 * offset) >> kShift) for every v, with 16-bit
// slope and offset, as a multiply-add of 16-bit pairs computes it eight
// values at a time (the light table, the negative). Fit finds such a line
// and checks it against all 256 entries; tables that no line gives
// exactly (gamma) are left to the table look-ups.
class ByteLine {
public:
    static const int kShift = 13;
    bool Fit(const BYTE table[256]);
    // Bytes through the line (32 a step where the processor has AVX2);
    // false (nothing done) without SSE2.
    bool MapRun(BYTE* p, size_t n) const;
    // The line at v, as the vector code computes it.
    BYTE At(int v) const {
        const int32_t t = (v * slope_ + 256 * offset_) >> kShift;
        return static_cast<BYTE>(t < 0 ? 0 : (t > 255 ? 255 : t));
    }
    int16_t slope() const { return slope_; }
    int16_t offset() const { return offset_; }

private:
    int16_t slope_ = 0;
    int16_t offset_ = 0;
};

}  // namespace tonefilters

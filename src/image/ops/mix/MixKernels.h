// Row kernels behind the channel, mask and swap members and Mix, and the
// palette lookup they share. Internal to the image core; the tests call the
// plain and the SSE2 variants directly to prove they agree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/core/Image.h"
#include "image/core/NearestPalette.h"

namespace mixkernels {

// For each channel of the result, in stored order (blue, green, red), the
// channel of the old pixel it takes (0 blue, 1 green, 2 red) or -1 for 0.
struct ChannelMap {
    int8_t from[3];
};

// Identifies the eleven maps of the channel members; the fast kernels are
// specialised per map.
enum ChannelMapId {
    kChannelRed,
    kChannelGreen,
    kChannelBlue,
    kMaskRed,
    kMaskGreen,
    kMaskBlue,
    kSwapBGR,
    kSwapBRG,
    kSwapGBR,
    kSwapGRB,
    kSwapRBG,
    kChannelMapCount
};
ChannelMap GetChannelMap(ChannelMapId id);

// The new colour of one pixel: the map applied to red, green and blue; the
// reserved byte is kept.
RGBQUAD ApplyMap(const ChannelMap& map, RGBQUAD c);

// Rewrites `pixels` 24-bit pixels of a row in place. With a mask (one byte
// per pixel, non-zero = selected) only selected pixels change.
void MapRowPlain(ChannelMapId id, BYTE* row, size_t pixels, const BYTE* mask);
#if defined(__SSE2__)
void MapRowSse2(ChannelMapId id, BYTE* row, size_t pixels, const BYTE* mask);
#endif
// The best variant the build has.
void MapRow(ChannelMapId id, BYTE* row, size_t pixels, const BYTE* mask);

// ---- Mix ----------------------------------------------------------------

// Per-byte operations of Mix (Add, And, Xor, Or, Sub) over n bytes:
// d[i] = d[i] op s[i].
void MixBytesPlain(int op, BYTE* d, const BYTE* s, size_t n);
#if defined(__SSE2__)
void MixBytesSse2(int op, BYTE* d, const BYTE* s, size_t n);
#endif
void MixBytes(int op, BYTE* d, const BYTE* s, size_t n);

// One channel of "Source Blend" for a distance k < 17:
// trunc(d * k * 0.0625 + (16 - k) * 0.0625 * s) in doubles, which is exact
// and equals this integer form (proved over all inputs by a test).
inline BYTE BlendChannel(int d, int s, int k) { return static_cast<BYTE>((d * k + (16 - k) * s) >> 4); }

// The colour Mix writes for d (this picture), s (the other) and g (the
// background), op 0..8. Exactly the table of the Image Mixer's operations.
RGBQUAD MixColor(int op, RGBQUAD d, RGBQUAD s, RGBQUAD g);

// The same for one operation known at compile time (the row loops).
inline bool SameQuad(RGBQUAD a, RGBQUAD b) {
    return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed && a.rgbReserved == b.rgbReserved;
}

template <int kOp>
inline RGBQUAD MixPixel(RGBQUAD d, RGBQUAD s, RGBQUAD g) {
    RGBQUAD r = d;
    auto each = [&r, &d, &s](int (*f)(int, int)) {
        r.rgbBlue = static_cast<BYTE>(f(d.rgbBlue, s.rgbBlue));
        r.rgbGreen = static_cast<BYTE>(f(d.rgbGreen, s.rgbGreen));
        r.rgbRed = static_cast<BYTE>(f(d.rgbRed, s.rgbRed));
    };
    switch (kOp) {
    case Image::OpAdd: each([](int a, int b) { return a + b > 255 ? 255 : a + b; }); break;
    case Image::OpAnd: each([](int a, int b) { return a & b; }); break;
    case Image::OpXor: each([](int a, int b) { return a ^ b; }); break;
    case Image::OpOr: each([](int a, int b) { return a | b; }); break;
    case Image::OpMask:
        if ((s.rgbBlue | s.rgbGreen | s.rgbRed) == 0) r = g;
        break;
    case Image::OpSrcCopy:
        if (SameQuad(d, g)) r = s;
        break;
    case Image::OpDstCopy:
        if (!SameQuad(s, g)) r = s;
        break;
    case Image::OpSub: each([](int a, int b) { return a > b ? a - b : 0; }); break;
    case Image::OpSrcBlend: {
        if (SameQuad(d, g)) {
            r = s;
            break;
        }
        const int db = d.rgbBlue - g.rgbBlue, dg = d.rgbGreen - g.rgbGreen, dr = d.rgbRed - g.rgbRed;
        const int k = ((db < 0 ? -db : db) + (dg < 0 ? -dg : dg) + (dr < 0 ? -dr : dr)) / 3;
        if (k < 17) {
            r.rgbBlue = BlendChannel(d.rgbBlue, s.rgbBlue, k);
            r.rgbGreen = BlendChannel(d.rgbGreen, s.rgbGreen, k);
            r.rgbRed = BlendChannel(d.rgbRed, s.rgbRed, k);
        }
        break;
    }
    default: break;
    }
    return r;
}

// ---- Colour spaces ----------------------------------------------------------

// Image::RGBtoHSL with its integer divisions looked up: every quotient the
// formula can form is computed once, by the same expression, into a table
// (about 200 KB, built on first use). A test compares all 2^24 colours.
class HslTables {
public:
    static const HslTables& Get();
    RGBQUAD Convert(BYTE red, BYTE green, BYTE blue) const;

    // Only the S and L of RGBtoHSL, without the hue.
    void SaturationLightness(int r, int g, int b, BYTE* saturationOut, BYTE* lightnessOut) const {
        const int hi = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const int lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
        const int sum = hi + lo;
        const BYTE l = lightness[sum];
        *lightnessOut = l;
        *saturationOut = hi == lo ? 0 : saturation[hi - lo][l <= 127 ? sum : 510 - sum];
    }

private:
    HslTables();
    BYTE lightness[511];        // [max + min]
    BYTE saturation[256][511];  // [max - min][sum or 510 - sum]
    BYTE share[256][256];       // [max - min][max - channel]
};

// ---- Palette lookup -------------------------------------------------------

// Answers what image.GetNearestIndex(color, kSpaceHSL) answers for the
// palette the image has when the finder is built, without touching the
// image, through the core's NearestPalette with a small table of answers.
// Only red, green and blue take part, as in GetNearestIndex. Not for 24-bit
// images (answers 0).
class NearestHsl {
public:
    explicit NearestHsl(const Image& image);
    BYTE Find(RGBQUAD color) { return nearest.Find(color.rgbRed, color.rgbGreen, color.rgbBlue); }

private:
    geomops::NearestPalette nearest;
};

}  // namespace mixkernels

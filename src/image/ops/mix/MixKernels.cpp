// Row kernels of the channel members and Mix, and the HSL palette lookup.
#include "image/ops/mix/MixKernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mixkernels {

namespace {

// Maps in stored byte order: from[0] feeds the new blue, from[1] the new
// green, from[2] the new red; 0 = old blue, 1 = old green, 2 = old red.
const ChannelMap kMaps[kChannelMapCount] = {
    {{-1, -1, 2}},  // ChannelRed: (r, 0, 0)
    {{-1, 1, -1}},  // ChannelGreen: (0, g, 0)
    {{0, -1, -1}},  // ChannelBlue: (0, 0, b)
    {{0, 1, -1}},   // MaskRed: (0, g, b)
    {{0, -1, 2}},   // MaskGreen: (r, 0, b)
    {{-1, 1, 2}},   // MaskBlue: (r, g, 0)
    {{2, 1, 0}},    // RGBxBGR: (b, g, r)
    {{2, 0, 1}},    // RGBxBRG: (g, b, r)
    {{1, 2, 0}},    // RGBxGBR: (b, r, g)
    {{0, 2, 1}},    // RGBxGRB: (g, r, b)
    {{1, 0, 2}},    // RGBxRBG: (r, b, g)
};

template <int FB, int FG, int FR>
inline void MapPixel(BYTE* p) {
    // The three bytes are copied first so that swaps read old values even after earlier bytes of
    // the pixel are rewritten. The inner ternary keeps the index at 0 for a -1 source because both
    // branches are compiled. Example for <2, 1, 0>: bytes {10, 20, 30} become {30, 20, 10}.
    const BYTE b[3] = {p[0], p[1], p[2]};
    p[0] = FB < 0 ? 0 : b[FB < 0 ? 0 : FB];
    p[1] = FG < 0 ? 0 : b[FG < 0 ? 0 : FG];
    p[2] = FR < 0 ? 0 : b[FR < 0 ? 0 : FR];
}

// Pixels are packed 3 bytes apart and the mask has one byte per pixel. The SSE2 kernel also calls
// this for its tail and for partly selected chunks.
template <int FB, int FG, int FR>
void MapRowPlainT(BYTE* row, size_t pixels, const BYTE* mask) {
    if (mask == nullptr) {
        for (size_t i = 0; i < pixels; ++i) MapPixel<FB, FG, FR>(row + 3 * i);
    } else {
        for (size_t i = 0; i < pixels; ++i)
            if (mask[i] != 0) MapPixel<FB, FG, FR>(row + 3 * i);
    }
}

#if defined(__SSE2__)

// For a chunk of 16 pixels (48 bytes, three registers) the new byte q takes
// the old byte q + s for one shift s in -2..2, where s is fixed per channel.
// Masks[s + 2] selects the bytes that take shift s.
struct ShiftMasks {
    BYTE m[5][48];
    bool used[5];
};

// A chunk starts on a pixel boundary and 48 is a multiple of 3, so byte q always belongs to
// channel q % 3. Its shift is from[c] - c. Example for <2, 1, 0>: blue bytes take +2, green 0 and
// red -2, so used[4], used[2] and used[0] are set. A -1 channel gets no mask bits, so it stays
// zero.
template <int FB, int FG, int FR>
constexpr ShiftMasks MakeShiftMasks() {
    ShiftMasks r{};
    const int from[3] = {FB, FG, FR};
    for (int q = 0; q < 48; ++q) {
        const int c = q % 3;
        if (from[c] < 0) continue;
        const int s = from[c] - c;
        r.m[s + 2][q] = 0xFF;
        r.used[s + 2] = true;
    }
    return r;
}

inline __m128i Load(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <int FB, int FG, int FR>
void MapRowSse2T(BYTE* row, size_t pixels, const BYTE* mask) {
    // The masks are computed at compile time per map and loaded once per call into fifteen
    // registers, three 16-byte pieces for each of the five shifts.
    static constexpr ShiftMasks M = MakeShiftMasks<FB, FG, FR>();
    __m128i mk[5][3];
    for (int s = 0; s < 5; ++s)
        for (int k = 0; k < 3; ++k) mk[s][k] = Load(M.m[s] + 16 * k);
    const __m128i zero = _mm_setzero_si128();

    size_t i = 0;
    // Only whole 16-pixel chunks go through the vector path; the last fewer than 16 pixels go to
    // the plain loop below.
    for (; i + 16 <= pixels; i += 16) {
        BYTE* p = row + 3 * i;
        if (mask != nullptr) {
            // Each bit of none marks an unselected pixel. 0xFFFF means nothing is selected, so the
            // chunk is untouched. A mixed chunk is handled pixel by pixel. Only a fully selected
            // chunk goes through the vector path.
            const int none = _mm_movemask_epi8(_mm_cmpeq_epi8(Load(mask + i), zero));
            if (none == 0xFFFF) continue;
            if (none != 0) {
                MapRowPlainT<FB, FG, FR>(p, 16, mask + i);
                continue;
            }
        }
        // Every byte a result needs lies in its own pixel, so inside the chunk:
        // shifted copies come from unaligned loads within the 48 bytes, or from
        // a register shift where a load would leave the chunk (those lanes are
        // masked out).
        const __m128i a0 = Load(p), a1 = Load(p + 16), a2 = Load(p + 32);
        // Starting from zero leaves every -1 channel at 0, since no shift mask selects its bytes.
        __m128i r0 = zero, r1 = zero, r2 = zero;
        if (M.used[2]) {
            r0 = _mm_and_si128(a0, mk[2][0]);
            r1 = _mm_and_si128(a1, mk[2][1]);
            r2 = _mm_and_si128(a2, mk[2][2]);
        }
        // Loads at p+1 and p+17 end at byte 32, inside the chunk. p+33 would reach byte 48, the
        // next pixel or past the row, so the third piece shifts a2 instead. The zeroed top lane is
        // a red byte, which never takes +1.
        if (M.used[3]) {  // +1
            r0 = _mm_or_si128(r0, _mm_and_si128(Load(p + 1), mk[3][0]));
            r1 = _mm_or_si128(r1, _mm_and_si128(Load(p + 17), mk[3][1]));
            r2 = _mm_or_si128(r2, _mm_and_si128(_mm_srli_si128(a2, 1), mk[3][2]));
        }
        if (M.used[4]) {  // +2
            r0 = _mm_or_si128(r0, _mm_and_si128(Load(p + 2), mk[4][0]));
            r1 = _mm_or_si128(r1, _mm_and_si128(Load(p + 18), mk[4][1]));
            r2 = _mm_or_si128(r2, _mm_and_si128(_mm_srli_si128(a2, 2), mk[4][2]));
        }
        if (M.used[1]) {  // -1
            // Loading from p-1 would read before the chunk, possibly before the row. The register
            // shift zeroes lane 0 instead, and lane 0 is a blue byte, which never takes a negative
            // shift.
            r0 = _mm_or_si128(r0, _mm_and_si128(_mm_slli_si128(a0, 1), mk[1][0]));
            r1 = _mm_or_si128(r1, _mm_and_si128(Load(p + 15), mk[1][1]));
            r2 = _mm_or_si128(r2, _mm_and_si128(Load(p + 31), mk[1][2]));
        }
        if (M.used[0]) {  // -2
            r0 = _mm_or_si128(r0, _mm_and_si128(_mm_slli_si128(a0, 2), mk[0][0]));
            r1 = _mm_or_si128(r1, _mm_and_si128(Load(p + 14), mk[0][1]));
            r2 = _mm_or_si128(r2, _mm_and_si128(Load(p + 30), mk[0][2]));
        }
        // All three stores come after every load, because the offset loads overlap bytes of the
        // chunk being rewritten.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), r0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), r1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), r2);
    }
    // Handles the remaining pixels, with the mask advanced by the same pixel count.
    MapRowPlainT<FB, FG, FR>(row + 3 * i, pixels - i, mask != nullptr ? mask + i : nullptr);
}

#endif  // __SSE2__

typedef void (*RowFn)(BYTE*, size_t, const BYTE*);

// The order of entries must match ChannelMapId and kMaps, because the tables are indexed by id.
#define LUMORA_MAP_TABLE(fn)                                                                                \
    {                                                                                                       \
        fn<-1, -1, 2>, fn<-1, 1, -1>, fn<0, -1, -1>, fn<0, 1, -1>, fn<0, -1, 2>, fn<-1, 1, 2>, fn<2, 1, 0>, \
            fn<2, 0, 1>, fn<1, 2, 0>, fn<0, 2, 1>, fn<1, 0, 2>                                              \
    }

// The id is not range-checked; it must be below kChannelMapCount.
const RowFn kPlainRows[kChannelMapCount] = LUMORA_MAP_TABLE(MapRowPlainT);
#if defined(__SSE2__)
const RowFn kSse2Rows[kChannelMapCount] = LUMORA_MAP_TABLE(MapRowSse2T);
#endif

#undef LUMORA_MAP_TABLE

BYTE AddSat(BYTE a, BYTE b) {
    // The sum is taken in int, so 200 + 100 gives 300, which clamps to 255 instead of wrapping.
    const int v = a + b;
    return static_cast<BYTE>(v > 255 ? 255 : v);
}

// Clamps at zero: 50 - 80 gives 0.
BYTE SubSat(BYTE a, BYTE b) { return static_cast<BYTE>(a > b ? a - b : 0); }

}  // namespace

ChannelMap GetChannelMap(ChannelMapId id) { return kMaps[id]; }

// This is the runtime form of MapPixel for a single RGBQUAD. The reserved byte is copied unchanged
// from c.
RGBQUAD ApplyMap(const ChannelMap& map, RGBQUAD c) {
    const BYTE old[3] = {c.rgbBlue, c.rgbGreen, c.rgbRed};
    RGBQUAD r = c;
    r.rgbBlue = map.from[0] < 0 ? 0 : old[map.from[0]];
    r.rgbGreen = map.from[1] < 0 ? 0 : old[map.from[1]];
    r.rgbRed = map.from[2] < 0 ? 0 : old[map.from[2]];
    return r;
}

void MapRowPlain(ChannelMapId id, BYTE* row, size_t pixels, const BYTE* mask) { kPlainRows[id](row, pixels, mask); }

#if defined(__SSE2__)
void MapRowSse2(ChannelMapId id, BYTE* row, size_t pixels, const BYTE* mask) { kSse2Rows[id](row, pixels, mask); }
#endif

// The variant is chosen at compile time. Both variants give the same bytes.
void MapRow(ChannelMapId id, BYTE* row, size_t pixels, const BYTE* mask) {
#if defined(__SSE2__)
    kSse2Rows[id](row, pixels, mask);
#else
    kPlainRows[id](row, pixels, mask);
#endif
}

// ---------------------------------------------------------------------------
// Mix

void MixBytesPlain(int op, BYTE* d, const BYTE* s, size_t n) {
    // Only the five per-byte operations are handled here. Any other op, such as the mask, copy or
    // blend modes, leaves d unchanged.
    switch (op) {
    case Image::OpAdd:
        for (size_t i = 0; i < n; ++i) d[i] = AddSat(d[i], s[i]);
        break;
    case Image::OpAnd:
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<BYTE>(d[i] & s[i]);
        break;
    case Image::OpXor:
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<BYTE>(d[i] ^ s[i]);
        break;
    case Image::OpOr:
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<BYTE>(d[i] | s[i]);
        break;
    case Image::OpSub:
        for (size_t i = 0; i < n; ++i) d[i] = SubSat(d[i], s[i]);
        break;
    default: break;
    }
}

#if defined(__SSE2__)
void MixBytesSse2(int op, BYTE* d, const BYTE* s, size_t n) {
    size_t i = 0;
    __m128i* dv = nullptr;
    // Each case runs the vector loop and then breaks to the scalar tail. An unknown op returns
    // before the tail, so d stays unchanged as in the plain version. _mm_adds_epu8 and
    // _mm_subs_epu8 saturate like AddSat and SubSat.
    switch (op) {
#define LUMORA_MIX_LOOP(expr)                                                       \
    for (; i + 16 <= n; i += 16) {                                                  \
        dv = reinterpret_cast<__m128i*>(d + i);                                     \
        const __m128i a = _mm_loadu_si128(dv);                                      \
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)); \
        _mm_storeu_si128(dv, expr);                                                 \
    }                                                                               \
    break;
    case Image::OpAdd: LUMORA_MIX_LOOP(_mm_adds_epu8(a, b))
    case Image::OpAnd: LUMORA_MIX_LOOP(_mm_and_si128(a, b))
    case Image::OpXor: LUMORA_MIX_LOOP(_mm_xor_si128(a, b))
    case Image::OpOr: LUMORA_MIX_LOOP(_mm_or_si128(a, b))
    case Image::OpSub: LUMORA_MIX_LOOP(_mm_subs_epu8(a, b))
#undef LUMORA_MIX_LOOP
    default: return;
    }
    MixBytesPlain(op, d + i, s + i, n - i);
}
#endif

void MixBytes(int op, BYTE* d, const BYTE* s, size_t n) {
#if defined(__SSE2__)
    MixBytesSse2(op, d, s, n);
#else
    MixBytesPlain(op, d, s, n);
#endif
}

// The runtime op is turned into a compile-time template argument. Values outside 0..8 return d.
RGBQUAD MixColor(int op, RGBQUAD d, RGBQUAD s, RGBQUAD g) {
    switch (op) {
    case 0: return MixPixel<0>(d, s, g);
    case 1: return MixPixel<1>(d, s, g);
    case 2: return MixPixel<2>(d, s, g);
    case 3: return MixPixel<3>(d, s, g);
    case 4: return MixPixel<4>(d, s, g);
    case 5: return MixPixel<5>(d, s, g);
    case 6: return MixPixel<6>(d, s, g);
    case 7: return MixPixel<7>(d, s, g);
    case 8: return MixPixel<8>(d, s, g);
    default: return d;
    }
}

// ---------------------------------------------------------------------------
// HslTables

HslTables::HslTables() : lightness(), saturation(), share() {
    // This equals floor((sum + 1) / 2). Example: sum 250 gives 64005 / 510 = 125.
    for (int sum = 0; sum <= 510; ++sum) lightness[sum] = static_cast<BYTE>((sum * 255 + 255) / 510);
    // Row d = 0 is left zero from value-initialisation. Convert and SaturationLightness never read
    // it, because equal max and min are handled separately, and skipping it avoids dividing by
    // zero.
    for (int d = 1; d <= 255; ++d) {
        // Rounded d * 255 / s. Example: d 150 and s 250 give (38250 + 125) / 250 = 153.
        for (int s = 1; s <= 510; ++s) saturation[d][s] = static_cast<BYTE>((d * 255 + s / 2) / s);
        // Rounded n * 42 / d, so a channel's distance below max, as a share of d, becomes 0..42
        // hue steps. Example: d 150 and n 100 give 28.
        for (int n = 0; n <= 255; ++n) share[d][n] = static_cast<BYTE>((n * 42 + d / 2) / d);
    }
}

const HslTables& HslTables::Get() {
    // Built on the first call, initialised once even when several threads call at once, and kept
    // for the rest of the program.
    static const HslTables* const tables = new HslTables();
    return *tables;
}

RGBQUAD HslTables::Convert(BYTE red, BYTE green, BYTE blue) const {
    const int r = red, g = green, b = blue;
    int cMax = r > g ? r : g;
    if (b > cMax) cMax = b;
    int cMin = r < g ? r : g;
    if (b < cMin) cMin = b;
    RGBQUAD c;
    c.rgbReserved = 0;
    // The result uses the RGBtoHSL layout: L in blue, S in green and H in red.
    const int l = lightness[cMax + cMin];
    c.rgbBlue = static_cast<BYTE>(l);
    // A grey has no hue. It gets S 0 and the fixed hue 170.
    if (cMax == cMin) {
        c.rgbGreen = 0;
        c.rgbRed = 170;
        return c;
    }
    const int d = cMax - cMin;
    // The denominator depends on which half the lightness is in. Example: max 200 and min 50 give
    // l 125, so sum is 250 and S is saturation[150][250] = 153.
    const int sum = l <= 127 ? cMax + cMin : 510 - cMax - cMin;
    c.rgbGreen = saturation[d][sum];
    const BYTE* q = share[d];
    int h;
    // Sectors start at 0, 85 and 170 for a red, green or blue maximum. Example: (200, 100, 50)
    // gives q[150] - q[100] = 42 - 28 = 14.
    if (r == cMax) h = q[cMax - b] - q[cMax - g];
    else if (g == cMax) h = 85 + q[cMax - r] - q[cMax - b];
    else h = 170 + q[cMax - g] - q[cMax - r];
    // A negative h wraps around. Red maximum with g below b gives, for example, -14, which becomes
    // 242.
    c.rgbRed = static_cast<BYTE>(h & 0xFF);
    return c;
}

// ---------------------------------------------------------------------------
// NearestHsl

NearestHsl::NearestHsl(const Image& image) {
    // About 2 Ki colours remembered (4 Ki slots).
    nearest.Init(image.GetPalette(), image.GetNumColors(), 2048);
}

}  // namespace mixkernels

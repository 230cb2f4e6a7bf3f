// The histogram operations' colour mapping (LumaMapper) over whole rows with
// vector code: AVX2 thirty-two pixels a step and SSSE3 eight (where the
// processor has them, chosen at run time), both in 16-bit lanes with every
// quotient by multiplies (MapRowAvx2Code); SSE2 four pixels a step in
// 32-bit lanes, each quotient by 1000 as the floor of a single-precision
// product: for an integer x with |x| < 2^19, (x + 256000.5) * 0.001f strays
// from the true quotient by less than 1e-4, while the quotient lies at
// least 5e-4 from a whole number, so truncating it gives
// floor(x / 1000) + 256 exactly.
//
// Every step of RGBtoYUV, the map and YUVtoRGB is worked out in integers:
//
//   Y     = floor((299 R + 587 G + 114 B) / 1000)
//   U-128 = clamp(floor(565 (B - Y) / 1000), -128, 127)        (a)
//   V-128 = clamp(floor(713 (R - Y) / 1000), -128, 127)        (c)
//   R'    = clamp(Y' + floor(1403 c / 1000))
//   B'    = clamp(Y' + floor(1770 a / 1000))
//   G'    = clamp(Y' + floor(-(344 a + 714 c) / 1000))
//
// Y' is map[Y]: skipped for the identity, a multiply-add for a map that is
// a clamped straight line (ByteLine, as stretches mostly are), else plain
// loads (a gather is slower on many processors).
//
// These equal the conversions' doubles everywhere except where a
// thousandfold value is a whole number: the doubles of Y may then fall one
// short (LumaMapper::Luma), and those of green differ for a few (U, V)
// pairs (kGreenByDoubles). A step of pixels holding a whole thousandfold Y
// (every gray is one) takes Y from the conversion's doubles, worked out in
// the vector registers; a pixel whose 344 a + 714 c is a nonzero multiple
// of 1000 (a few (U, V) pairs in a thousand) takes its green from the
// doubles too (AVX2), or is mapped again by MapPixel (SSE2, SSSE3).
// U, V, red and blue agree with the doubles for every input; the tests
// compare every colour with MapPixel.
#include <cstdint>
#include <cstring>

#include "image/ops/tone/ToneKernels.h"
#include "image/parallel/Parallel.h"
#include "image/parallel/VectorLevel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// SSSE3 and AVX2 where the processor has them (chosen at run time). Not
// AVX2 on Windows: GCC does not align the stack to 32 bytes there, and its
// spills of AVX registers would fault.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LUMORA_LUMA_SSSE3 1
#include <tmmintrin.h>
#if !defined(_WIN32)
#define LUMORA_LUMA_AVX2 1
#include <immintrin.h>
#endif
#endif

namespace tonefilters {

void LumaMapper::Remap(BYTE* bgr, const BYTE* original, unsigned marked) const {
    for (int i = 0; marked != 0; ++i, marked >>= 1) {
        if ((marked & 1) == 0) continue;
        std::memcpy(bgr + 3 * i, original + 3 * i, 3);
        MapPixel(bgr + 3 * i);
    }
}

#if defined(__SSE2__)
namespace {

// The first twelve bytes of v to p.
inline void StoreTwelve(BYTE* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(p + 8, &last, 4);
}

// Y of four pixels (blue, green, red bytes in 32-bit lanes) by the
// conversion's own doubles, for runs where a thousandfold Y is whole.
inline __m128i DoublesY4(__m128i m) {
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i b = _mm_and_si128(m, byteMask);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(m, 8), byteMask);
    const __m128i r = _mm_srli_epi32(m, 16);
    auto two = [](__m128i r2, __m128i g2, __m128i b2) {
        const __m128d y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(0.299), _mm_cvtepi32_pd(r2)),
                                                _mm_mul_pd(_mm_set1_pd(0.587), _mm_cvtepi32_pd(g2))),
                                     _mm_mul_pd(_mm_set1_pd(0.114), _mm_cvtepi32_pd(b2)));
        return _mm_cvttpd_epi32(y);
    };
    return _mm_unpacklo_epi64(two(r, g, b), two(_mm_srli_si128(r, 8), _mm_srli_si128(g, 8), _mm_srli_si128(b, 8)));
}

}  // namespace
#endif

size_t LumaMapper::MapRowSse2(BYTE* bgr, size_t n) const {
#if defined(__SSE2__)
    if (!parallel::UseSse2()) return 0;
    const __m128i lane0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0);
    const __m128i lane1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0);
    const __m128i lane2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0);
    const __m128i lane3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i evenMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i lowMask = _mm_set1_epi32(0xFFFF);
    const __m128i wEven = _mm_set1_epi32((299 << 16) | 114);
    const __m128i wOdd = _mm_set1_epi32(587);
    const __m128i thousand = _mm_set1_epi32(1000);
    const __m128i wU = _mm_set1_epi32(565), wV = _mm_set1_epi32(713);
    const __m128i wBlue = _mm_set1_epi32(1770), wRed = _mm_set1_epi32(1403);
    const __m128i wGreen =
        _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(-714 & 0xFFFF) << 16) | (-344 & 0xFFFF)));
    const __m128i top = _mm_set1_epi32(127), bottom = _mm_set1_epi32(-128);
    const __m128i bias = _mm_set1_epi32(256), zero = _mm_setzero_si128();
    const __m128i biasThousand = _mm_set1_epi32(256000);
    const __m128i pairHigh = _mm_set1_epi32(256 << 16), lineWeights = _mm_set1_epi32(lineWeights_);
    const __m128i byteTop = _mm_set1_epi32(255);
    const __m128 half = _mm_set1_ps(0.5f), biasHalf = _mm_set1_ps(256000.5f), thousandth = _mm_set1_ps(0.001f);
    // floor(x / 1000) + 256 for -256000 <= x < 2^19.
    auto quotient = [&](__m128i x) {
        return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(x), biasHalf), thousandth));
    };
    // x * k for x and k within 16 bits (x sign-extended in its lane).
    auto times = [](__m128i x, __m128i k) { return _mm_madd_epi16(x, k); };
    auto clampStep = [&](__m128i x) { return _mm_max_epi16(_mm_min_epi16(x, top), bottom); };
    size_t x = 0;
    // Each load reads 4 bytes past its four pixels, so the last pixels are
    // left to the caller.
    for (; x + 6 <= n; x += 4) {
        BYTE* p = bgr + x * 3;
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i m = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(l, lane0), _mm_and_si128(_mm_slli_si128(l, 1), lane1)),
            _mm_or_si128(_mm_and_si128(_mm_slli_si128(l, 2), lane2), _mm_and_si128(_mm_slli_si128(l, 3), lane3)));
        const __m128i b = _mm_and_si128(m, byteMask);
        const __m128i r = _mm_srli_epi32(m, 16);
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(m, evenMask), wEven),
                                          _mm_madd_epi16(_mm_srli_epi16(m, 8), wOdd));
        __m128i y = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), half), thousandth));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sum, _mm_madd_epi16(y, thousand))) != 0) y = DoublesY4(m);
        __m128i mapped = y;
        if (line_) {
            // (y, 256) times (slope, offset), then as ByteLine::At.
            const __m128i t = _mm_srai_epi32(_mm_madd_epi16(_mm_or_si128(y, pairHigh), lineWeights), ByteLine::kShift);
            mapped = _mm_max_epi16(_mm_min_epi16(t, byteTop), zero);
        } else if (!identity_) {
            alignas(16) int32_t levels[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(levels), y);
            mapped = _mm_setr_epi32(map32_[levels[0]], map32_[levels[1]], map32_[levels[2]], map32_[levels[3]]);
        }
        const __m128i a = clampStep(_mm_sub_epi32(quotient(times(_mm_sub_epi32(b, y), wU)), bias));
        const __m128i c = clampStep(_mm_sub_epi32(quotient(times(_mm_sub_epi32(r, y), wV)), bias));
        const __m128i s = _mm_madd_epi16(_mm_or_si128(_mm_and_si128(a, lowMask), _mm_slli_epi32(c, 16)), wGreen);
        const __m128i greenStep = quotient(s);
        const __m128i base = _mm_sub_epi32(mapped, bias);
        const __m128i blue = _mm_add_epi32(base, quotient(times(a, wBlue)));
        const __m128i red = _mm_add_epi32(base, quotient(times(c, wRed)));
        const __m128i green = _mm_add_epi32(base, greenStep);
        const __m128i wholeGreen =
            _mm_andnot_si128(_mm_cmpeq_epi32(s, zero),
                             _mm_cmpeq_epi32(_mm_add_epi32(s, biasThousand), _mm_madd_epi16(greenStep, thousand)));
        const int marked = _mm_movemask_ps(_mm_castsi128_ps(wholeGreen));
        // Bytes: blue 0-3, green 4-7, red 8-11 (clamped by the packs), then
        // back to blue, green, red per pixel.
        const __m128i planes = _mm_packus_epi16(_mm_packs_epi32(blue, green), _mm_packs_epi32(red, zero));
        const __m128i bg = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 4));
        const __m128i q = _mm_unpacklo_epi16(bg, _mm_unpacklo_epi8(_mm_srli_si128(planes, 8), zero));
        const __m128i out = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(q, lane0), _mm_srli_si128(_mm_and_si128(q, lane1), 1)),
            _mm_or_si128(_mm_srli_si128(_mm_and_si128(q, lane2), 2), _mm_srli_si128(_mm_and_si128(q, lane3), 3)));
        // Twelve bytes exactly: a store over the next load's bytes would
        // stall that load.
        StoreTwelve(p, out);
        if (marked != 0) {
            alignas(16) BYTE original[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(original), l);
            Remap(p, original, static_cast<unsigned>(marked));
        }
    }
    return x;
#else
    (void)bgr;
    (void)n;
    return 0;
#endif
}

#if defined(LUMORA_LUMA_SSSE3)
namespace {

// The 16-bit steps of the quotients (see MapRowAvx2Code), eight lanes.
//
// Their constants come from one table in memory, whose address the
// kernels hide from the compiler (Lanes): knowing the values, GCC would
// build each constant afresh in every step for want of registers to keep
// them in, three instructions where a load from memory folds into the one
// that uses it.
constexpr int kLaneValues[] = {-17649, -10048, -2304, -1739, -604,  -390,   -226,  -214,  -164,   -136,  -135,
                               -13,    0,      2,     3,     7,     43,     75,    89,    98,     114,   119,
                               125,    136,    141,   213,   255,   262,    353,   390,   400,    517,   531,
                               547,    1000,   1611,  1866,  2439,  0x2040, 9920,  10175, 0x2B4B, 14445, 17000,
                               17784,  26412,  26418, 33555, 37028, 46726,  46727, 50461, 50463,  61525};
constexpr int kLaneCount = static_cast<int>(sizeof(kLaneValues) / sizeof(kLaneValues[0]));
struct LaneTable {
    alignas(32) int16_t lanes[kLaneCount][16];
};
constexpr LaneTable MakeLaneTable() {
    LaneTable t{};
    for (int i = 0; i < kLaneCount; ++i) {
        for (int j = 0; j < 16; ++j) t.lanes[i][j] = static_cast<int16_t>(kLaneValues[i]);
    }
    return t;
}
constexpr LaneTable kLaneTable = MakeLaneTable();
constexpr int LaneOf(int v, int i = 0) { return kLaneValues[i] == v ? i : LaneOf(v, i + 1); }
inline const int16_t* Lanes() {
    const int16_t* k = &kLaneTable.lanes[0][0];
    __asm__("" : "+r"(k));
    return k;
}
template <int V>
inline __m128i Narrow(const int16_t* k) {
    constexpr int lane = LaneOf(V);  // at compile time: a value missing from the table does not compile
    return _mm_load_si128(reinterpret_cast<const __m128i*>(k + 16 * lane));
}
template <int M>
inline __m128i MulHigh(const int16_t* k, __m128i x, int shift) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, Narrow<M>(k)), shift);
}
template <int K>
inline __m128i Times(const int16_t* k, __m128i x) {
    return _mm_mullo_epi16(x, Narrow<K>(k));
}
template <int K>
inline __m128i Plus(const int16_t* k, __m128i x) {
    return _mm_add_epi16(x, Narrow<K>(k));
}
template <int Lo, int Hi>
inline __m128i Clamp(const int16_t* k, __m128i x) {
    return _mm_max_epi16(_mm_min_epi16(x, Narrow<Hi>(k)), Narrow<Lo>(k));
}

// floor(num v / 1000) as floor((v + t) M / 2^16) - offset, for every v
// from lo to hi (the one-multiply quotients of MapRowAvx2Code).
constexpr int FloorDiv(int x, int d) { return x >= 0 ? x / d : -((-x + d - 1) / d); }
constexpr bool HighMultiplyQuotient(int num, int lo, int hi, int t, int m, int offset) {
    for (int v = lo; v <= hi; ++v) {
        if (v + t < 0 || v + t > 0xFFFF) return false;
        if (static_cast<int>((static_cast<uint32_t>(v + t) * static_cast<uint32_t>(m)) >> 16) - offset !=
            FloorDiv(num * v, 1000))
            return false;
    }
    return true;
}
static_assert(HighMultiplyQuotient(565, -255, 255, 400, 37028, 226), "U step");
static_assert(HighMultiplyQuotient(713, -255, 255, 547, 46726, 390), "V step");
static_assert(HighMultiplyQuotient(770, -128, 127, 213, 50461, 164), "blue step");
static_assert(HighMultiplyQuotient(403, -128, 127, 531, 26412, 214), "red step");
// The AVX2 code's a and c (a + 10048 and c + 1739 straight into blue's and
// red's quotients).
static_assert(HighMultiplyQuotient(713, -255, 255, 2439, 46727, 1739), "V step, AVX2");
static_assert(HighMultiplyQuotient(403, -128, 127, 1739, 26418, 701), "red step, AVX2");
static_assert(HighMultiplyQuotient(565, -255, 255, 17784, 37028, 10048), "U step, AVX2");
static_assert(HighMultiplyQuotient(770, -128, 127, 10048, 50463, 7737), "blue step, AVX2");

// ByteLine::At in 16-bit lanes. With X = v * slope, (X + 256 offset) >> 13
// is (floor(X / 512) + offset / 2) >> 4 for an even offset, and
// (floor((X + 256) / 512) + (offset - 1) / 2) >> 4 for an odd one: the
// first quotient a signed high multiply of 128 v by the slope, the second
// a rounding one (pmulhrsw) of 64 v. |X / 512| <= 16320, so the sums stay
// within 16 bits.
struct LineSteps {
    explicit LineSteps(int32_t weights)
        : slope(static_cast<int16_t>(weights & 0xFFFF)),
          half(static_cast<int16_t>((weights >> 16) >> 1)),
          odd(((weights >> 16) & 1) != 0) {}
    int16_t slope;  // the line's slope and offset as lineWeights_ holds them
    int16_t half;   // floor(offset / 2)
    bool odd;
};
static_assert(ByteLine::kShift == 13, "LineSteps divides by 2^13");

// Y of eight pixels (16-bit lanes) by the conversion's doubles.
__attribute__((noinline)) __m128i YByDoublesSse2(__m128i r, __m128i g, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_or_si128(_mm_unpacklo_epi16(b, r), _mm_slli_epi32(_mm_unpacklo_epi16(g, zero), 8));
    const __m128i hi = _mm_or_si128(_mm_unpackhi_epi16(b, r), _mm_slli_epi32(_mm_unpackhi_epi16(g, zero), 8));
    return _mm_packs_epi32(DoublesY4(lo), DoublesY4(hi));
}

}  // namespace

// MapRowAvx2Code's steps eight pixels at a time, in pixel order.
__attribute__((target("ssse3"))) size_t LumaMapper::MapRowSsse3Code(BYTE* bgr, size_t n) const {
    const __m128i blueGreen = _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 1, -1, 4, -1, 7, -1, 10, -1);
    const __m128i redOnly = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i interleave = _mm_setr_epi8(0, 8, 4, 1, 9, 5, 2, 10, 6, 3, 11, 7, -1, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    const int16_t* k = Lanes();
    const LineSteps steps(lineWeights_);
    const __m128i lineSlope = _mm_set1_epi16(steps.slope), lineHalf = _mm_set1_epi16(steps.half);
    const bool line = line_, identity = identity_, lineOdd = steps.odd;
    size_t x = 0;
    // The second load reads 4 bytes past the eight pixels.
    for (; x + 10 <= n; x += 8) {
        BYTE* p = bgr + x * 3;
        const __m128i in0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i in1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
        const __m128i bg0 = _mm_shuffle_epi8(in0, blueGreen), bg1 = _mm_shuffle_epi8(in1, blueGreen);
        const __m128i b = _mm_unpacklo_epi64(bg0, bg1);
        const __m128i g = _mm_unpackhi_epi64(bg0, bg1);
        const __m128i r = _mm_unpacklo_epi64(_mm_shuffle_epi8(in0, redOnly), _mm_shuffle_epi8(in1, redOnly));

        const __m128i low = _mm_add_epi16(_mm_add_epi16(Times<43>(k, r), Times<75>(k, g)), Times<114>(k, b));
        const __m128i eighth =
            _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(r, _mm_add_epi16(g, g)), 5), _mm_srli_epi16(low, 3));
        __m128i y = MulHigh<33555>(k, eighth, 6);
        const __m128i wholeY = _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(low, Narrow<7>(k)), zero),
                                             _mm_cmpeq_epi16(Times<125>(k, y), eighth));
        if (_mm_movemask_epi8(wholeY) != 0) y = YByDoublesSse2(r, g, b);

        __m128i mapped = y;
        if (line) {
            const __m128i q = lineOdd ? _mm_mulhrs_epi16(_mm_slli_epi16(y, 6), lineSlope)
                                      : _mm_mulhi_epi16(_mm_slli_epi16(y, 7), lineSlope);
            mapped = Clamp<0, 255>(k, _mm_srai_epi16(_mm_add_epi16(q, lineHalf), 4));
        } else if (!identity) {
            alignas(16) uint16_t levels[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(levels), y);
            mapped = _mm_setr_epi16(map_[levels[0]], map_[levels[1]], map_[levels[2]], map_[levels[3]], map_[levels[4]],
                                    map_[levels[5]], map_[levels[6]], map_[levels[7]]);
        }

        const __m128i a =
            Plus<-226>(k, Clamp<98, 353>(k, _mm_mulhi_epu16(Plus<400>(k, _mm_sub_epi16(b, y)), Narrow<37028>(k))));
        const __m128i c =
            Plus<-390>(k, Clamp<262, 517>(k, _mm_mulhi_epu16(Plus<547>(k, _mm_sub_epi16(r, y)), Narrow<46726>(k))));
        const __m128i blueStep = _mm_add_epi16(a, _mm_mulhi_epu16(Plus<213>(k, a), Narrow<50461>(k)));
        const __m128i redStep = _mm_add_epi16(c, _mm_mulhi_epu16(Plus<531>(k, c), Narrow<26412>(k)));
        const __m128i w =
            _mm_sub_epi16(_mm_srai_epi16(_mm_sub_epi16(zero, c), 2), _mm_add_epi16(Times<43>(k, a), Times<89>(k, c)));
        const __m128i wBiased = Plus<17000>(k, w);
        const __m128i greenStep = MulHigh<33555>(k, wBiased, 6);
        const __m128i blue = _mm_add_epi16(Plus<-164>(k, mapped), blueStep);
        const __m128i red = _mm_add_epi16(Plus<-214>(k, mapped), redStep);
        const __m128i green = _mm_add_epi16(Plus<-136>(k, mapped), greenStep);
        const __m128i wholeGreen = _mm_andnot_si128(_mm_cmpeq_epi16(w, zero),
                                                    _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(c, Narrow<3>(k)), zero),
                                                                  _mm_cmpeq_epi16(Times<125>(k, greenStep), wBiased)));

        const __m128i bgBytes = _mm_packus_epi16(blue, green);
        const __m128i rBytes = _mm_packus_epi16(red, zero);
        const __m128i l = _mm_unpacklo_epi32(bgBytes, rBytes);
        const __m128i h = _mm_unpackhi_epi32(bgBytes, rBytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(_mm_unpacklo_epi64(l, h), interleave));
        StoreTwelve(p + 12, _mm_shuffle_epi8(_mm_unpackhi_epi64(l, h), interleave));
        const unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(wholeGreen));
        if (lanes != 0) {
            BYTE original[28];
            std::memcpy(original, &in0, 16);
            std::memcpy(original + 12, &in1, 16);
            unsigned marked = 0;
            for (int lane = 0; lane < 8; ++lane) marked |= ((lanes >> (2 * lane)) & 1u) << lane;
            Remap(p, original, marked);
        }
    }
    return x;
}
#endif

#if defined(LUMORA_LUMA_AVX2)
namespace {

// Y of sixteen pixels by the conversion's doubles (16-bit lanes in, and
// out in the same order), for steps holding a whole thousandfold Y.
__attribute__((target("avx2"))) inline __m128i YByDoubles4(__m128i r, __m128i g, __m128i b) {
    const __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.299), _mm256_cvtepi32_pd(r)),
                                                  _mm256_mul_pd(_mm256_set1_pd(0.587), _mm256_cvtepi32_pd(g))),
                                    _mm256_mul_pd(_mm256_set1_pd(0.114), _mm256_cvtepi32_pd(b)));
    return _mm256_cvttpd_epi32(y);
}
__attribute__((target("avx2"))) inline __m128i YByDoubles8(__m128i r16, __m128i g16, __m128i b16) {
    const __m256i r = _mm256_cvtepu16_epi32(r16), g = _mm256_cvtepu16_epi32(g16), b = _mm256_cvtepu16_epi32(b16);
    const __m128i lo = YByDoubles4(_mm256_castsi256_si128(r), _mm256_castsi256_si128(g), _mm256_castsi256_si128(b));
    const __m128i hi =
        YByDoubles4(_mm256_extracti128_si256(r, 1), _mm256_extracti128_si256(g, 1), _mm256_extracti128_si256(b, 1));
    return _mm_packs_epi32(lo, hi);
}
__attribute__((target("avx2"), noinline)) __m256i YByDoubles16(__m256i r, __m256i g, __m256i b) {
    const __m128i lo = YByDoubles8(_mm256_castsi256_si128(r), _mm256_castsi256_si128(g), _mm256_castsi256_si128(b));
    const __m128i hi =
        YByDoubles8(_mm256_extracti128_si256(r, 1), _mm256_extracti128_si256(g, 1), _mm256_extracti128_si256(b, 1));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Green of sixteen pixels by the conversion's doubles (GreenByDoubles),
// from Y' and a = U - 128, c = V - 128 in 16-bit lanes; truncated, and
// left to the byte packing to clamp. For the steps holding a pixel whose
// 344 a + 714 c is a nonzero multiple of 1000.
__attribute__((target("avx2"))) inline __m128i GreenByDoubles4(__m128i y, __m128i a, __m128i c, const double* gu,
                                                               const double* gv) {
    const __m128i k128 = _mm_set1_epi32(128);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d u = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), gu, _mm_add_epi32(a, k128), all, 8);
    const __m256d v = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), gv, _mm_add_epi32(c, k128), all, 8);
    return _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(y), u), v));
}
__attribute__((target("avx2"))) inline __m128i GreenByDoubles8(__m128i y16, __m128i a16, __m128i c16, const double* gu,
                                                               const double* gv) {
    const __m256i y = _mm256_cvtepi16_epi32(y16), a = _mm256_cvtepi16_epi32(a16), c = _mm256_cvtepi16_epi32(c16);
    const __m128i lo =
        GreenByDoubles4(_mm256_castsi256_si128(y), _mm256_castsi256_si128(a), _mm256_castsi256_si128(c), gu, gv);
    const __m128i hi = GreenByDoubles4(_mm256_extracti128_si256(y, 1), _mm256_extracti128_si256(a, 1),
                                       _mm256_extracti128_si256(c, 1), gu, gv);
    return _mm_packs_epi32(lo, hi);
}
__attribute__((target("avx2"), noinline)) __m256i GreenByDoubles16(__m256i y, __m256i a, __m256i c, const double* gu,
                                                                   const double* gv) {
    const __m128i lo =
        GreenByDoubles8(_mm256_castsi256_si128(y), _mm256_castsi256_si128(a), _mm256_castsi256_si128(c), gu, gv);
    const __m128i hi = GreenByDoubles8(_mm256_extracti128_si256(y, 1), _mm256_extracti128_si256(a, 1),
                                       _mm256_extracti128_si256(c, 1), gu, gv);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// floor(x * M / 2^16 / 2^shift) of unsigned 16-bit lanes, and the other
// steps, sixteen lanes.
template <int V>
__attribute__((target("avx2"))) inline __m256i Wide(const int16_t* k) {
    constexpr int lane = LaneOf(V);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(k + 16 * lane));
}
template <int M>
__attribute__((target("avx2"))) inline __m256i MulHigh(const int16_t* k, __m256i x, int shift) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, Wide<M>(k)), shift);
}
template <int K>
__attribute__((target("avx2"))) inline __m256i Times(const int16_t* k, __m256i x) {
    return _mm256_mullo_epi16(x, Wide<K>(k));
}
template <int K>
__attribute__((target("avx2"))) inline __m256i Plus(const int16_t* k, __m256i x) {
    return _mm256_add_epi16(x, Wide<K>(k));
}
template <int Lo, int Hi>
__attribute__((target("avx2"))) inline __m256i Clamp(const int16_t* k, __m256i x) {
    return _mm256_max_epi16(_mm256_min_epi16(x, Wide<Hi>(k)), Wide<Lo>(k));
}

// Thirty-two pixels a step (MapRowAvx2Code): three 32-byte vectors, each
// 128-bit half holding 48 bytes of sixteen pixels across the three (half
// one of each vector holds bytes 0-15, 16-31 and 32-47 of pixels 0-15,
// half two those of pixels 16-31). Byte j of a half sits in the three
// vectors at 3-byte positions j, 16 + j and 32 + j, one of each channel,
// so two byte blends gather each channel's sixteen bytes, in an order of
// pixels that differs by channel; one byte shuffle puts green, and one
// red, into blue's order. The way out is the same steps backwards.
//
// Pixel of byte j of the blue, green and red gatherings.
constexpr int BluePixel(int j) { return j % 3 == 0 ? j / 3 : (j % 3 == 1 ? (32 + j) / 3 : (16 + j) / 3); }
constexpr int GreenPixel(int j) { return j % 3 == 1 ? (j - 1) / 3 : (j % 3 == 0 ? (15 + j) / 3 : (31 + j) / 3); }
constexpr int RedPixel(int j) { return j % 3 == 2 ? (j - 2) / 3 : (j % 3 == 1 ? (14 + j) / 3 : (30 + j) / 3); }
struct PlaneBytes {
    // Blends: bytes j with j % 3 == 0, 1, 2.
    alignas(32) int8_t third[3][32];
    // Shuffles: green and red into blue's order, and back.
    alignas(32) int8_t toBlueOrder[2][32];
    alignas(32) int8_t fromBlueOrder[2][32];
};
constexpr PlaneBytes MakePlaneBytes() {
    PlaneBytes t{};
    for (int j = 0; j < 32; ++j) {
        const int k = j % 16;
        for (int c = 0; c < 3; ++c) t.third[c][j] = static_cast<int8_t>(k % 3 == c ? -128 : 0);
        for (int i = 0; i < 16; ++i) {
            if (GreenPixel(i) == BluePixel(k)) t.toBlueOrder[0][j] = static_cast<int8_t>(i);
            if (RedPixel(i) == BluePixel(k)) t.toBlueOrder[1][j] = static_cast<int8_t>(i);
            if (BluePixel(i) == GreenPixel(k)) t.fromBlueOrder[0][j] = static_cast<int8_t>(i);
            if (BluePixel(i) == RedPixel(k)) t.fromBlueOrder[1][j] = static_cast<int8_t>(i);
        }
    }
    return t;
}
constexpr PlaneBytes kPlaneBytes = MakePlaneBytes();
constexpr bool EachPixelOnce(int (*pixel)(int)) {
    int seen = 0;
    for (int j = 0; j < 16; ++j) seen |= 1 << pixel(j);
    return seen == 0xFFFF;
}
static_assert(EachPixelOnce(BluePixel) && EachPixelOnce(GreenPixel) && EachPixelOnce(RedPixel),
              "each gathering holds every pixel once");

// The kinds of Y map, each with its own loop (no test of the kind per
// step).
enum class YMap { kIdentity, kLineEven, kLineOdd, kTable };

// What the 32-pixel loop reads: the lane table, the blend and shuffle
// bytes, the line's slope and floor(offset / 2) (sixteen lanes each), the
// map, and the doubles of green. The loop hides the pointers from the
// compiler at every step, so that it loads each constant where it is used
// (one load folded into the instruction) instead of keeping it in a
// register it then has to spill.
struct Avx2Wide {
    const int16_t* k;
    const PlaneBytes* bytes;
    const int16_t* line;
    const BYTE* map;
    const double* gu;
    const double* gv;
};

// map[y] - 136 (green's constant, see MapHalf). For a line the constant
// goes into its offset and bounds: (q + half) >> 4 clamped to 0..255, less
// 136, is (q + half - 2176) >> 4 clamped to -136..119; where the sum
// leaves 16 bits (the saturating add stops at -32768) the value is below
// -2047 and clamps to -136 either way.
template <YMap kMap>
__attribute__((target("avx2"), always_inline)) inline __m256i MapYGreen(__m256i y, const Avx2Wide& w) {
    const int16_t* k = w.k;
    if (kMap == YMap::kIdentity) return Plus<-136>(k, y);
    if (kMap == YMap::kTable) {
        alignas(32) uint16_t levels[16];
        alignas(16) BYTE out[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(levels), y);
        for (int i = 0; i < 16; ++i) out[i] = w.map[levels[i]];
        return Plus<-136>(k, _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(out))));
    }
    const __m256i slope = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.line));
    const __m256i half = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.line + 16));
    const __m256i q = kMap == YMap::kLineOdd ? _mm256_mulhrs_epi16(_mm256_slli_epi16(y, 6), slope)
                                             : _mm256_mulhi_epi16(_mm256_slli_epi16(y, 7), slope);
    return Clamp<-136, 119>(k, _mm256_srai_epi16(_mm256_adds_epi16(q, half), 4));
}

// Sixteen pixels of the 32-pixel step: green and red paired in 16-bit
// lanes (green the low byte), and blue; out blue, green and red, and
// (without kRare) the lanes that need the doubles. With kRare those lanes
// take them. The steps are those listed at MapRowAvx2Code; the
// multiply-adds of byte pairs give 43 R + 75 G and 32 (R + 2 G) at once.
template <YMap kMap, bool kRare>
__attribute__((target("avx2"), always_inline)) inline void MapHalf(__m256i gr, __m256i b, const Avx2Wide& w,
                                                                   __m256i* blue, __m256i* green, __m256i* red,
                                                                   __m256i* rare) {
    const int16_t* k = w.k;
    const __m256i r = _mm256_srli_epi16(gr, 8);
    const __m256i low = _mm256_add_epi16(_mm256_maddubs_epi16(gr, Wide<0x2B4B>(k)), Times<114>(k, b));
    const __m256i high = _mm256_maddubs_epi16(gr, Wide<0x2040>(k));  // 32 (R + 2 G)
    const __m256i eighth = _mm256_add_epi16(high, _mm256_srli_epi16(low, 3));
    __m256i y = MulHigh<33555>(k, eighth, 6);
    // n - 1000 Y is 0..999, so n is 1000 Y where the two agree in 16 bits.
    const __m256i wholeY = _mm256_cmpeq_epi16(Times<1000>(k, y), _mm256_add_epi16(_mm256_slli_epi16(high, 3), low));
    if (kRare && !_mm256_testz_si256(wholeY, wholeY)) {
        y = YByDoubles16(r, _mm256_and_si256(gr, Wide<255>(k)), b);
    }
    const __m256i base = MapYGreen<kMap>(y, w);
    // a + 10048 and c + 1739, which blue's and red's quotients take as
    // they are (the steps of the SSSE3 code with other constants).
    const __m256i aX =
        Clamp<9920, 10175>(k, _mm256_mulhi_epu16(_mm256_sub_epi16(Plus<17784>(k, b), y), Wide<37028>(k)));
    const __m256i c1739 =
        Clamp<1611, 1866>(k, _mm256_mulhi_epu16(_mm256_sub_epi16(Plus<2439>(k, r), y), Wide<46727>(k)));
    *blue = _mm256_add_epi16(_mm256_add_epi16(Plus<-17649>(k, base), aX), _mm256_mulhi_epu16(aX, Wide<50463>(k)));
    *red = _mm256_add_epi16(_mm256_add_epi16(Plus<-2304>(k, base), c1739), _mm256_mulhi_epu16(c1739, Wide<26418>(k)));
    // W + 17000, with floor(-c / 4) = -ceil(c / 4) and (c + 1739) / 4
    // floored ceil(c / 4) + 434 (1739 is 3 more than a multiple of 4).
    const __m256i wBiased = _mm256_sub_epi16(_mm256_sub_epi16(Wide<14445>(k), _mm256_srli_epi16(c1739, 2)),
                                             _mm256_add_epi16(Times<43>(k, aX), Times<89>(k, c1739)));
    static_assert(1739 % 4 == 3 && (434 + 43 * 10048 + 89 * 1739 + 17000) % 65536 == 14445, "W's constant");
    const __m256i greenStep = MulHigh<33555>(k, wBiased, 6);
    *green = _mm256_add_epi16(base, greenStep);
    // Green takes the doubles where 344 a + 714 c is a nonzero multiple of
    // 1000: W + 17000 a multiple of 125 and c one of 4, but W not 0 (a and
    // c 0, the grays). W + 17000 - 125 greenStep is 0..124 and
    // e = 3 - ((c + 1739) & 3) is 0..3, 0 where c is a multiple of 4, so
    // 125 greenStep - e is W + 17000 only where both are 0.
    const __m256i e = _mm256_andnot_si256(c1739, Wide<3>(k));
    const __m256i wholeGreen =
        _mm256_andnot_si256(_mm256_cmpeq_epi16(wBiased, Wide<17000>(k)),
                            _mm256_cmpeq_epi16(_mm256_sub_epi16(Times<125>(k, greenStep), e), wBiased));
    if (kRare) {
        if (!_mm256_testz_si256(wholeGreen, wholeGreen)) {
            *green = _mm256_blendv_epi8(
                *green, GreenByDoubles16(Plus<136>(k, base), Plus<-10048>(k, aX), Plus<-1739>(k, c1739), w.gu, w.gv),
                wholeGreen);
        }
    } else {
        *rare = _mm256_or_si256(wholeY, wholeGreen);
    }
}

// A byte blend (b where the mask's byte has its top bit set, else a) as
// the instruction does it: the compiler would first compare the mask
// with zero.
__attribute__((target("avx2"))) inline __m256i Blend(__m256i a, __m256i b, const int8_t* mask) {
    __m256i r;
    __asm__("vpblendvb %3, %2, %1, %0"
            : "=x"(r)
            : "x"(a), "xm"(b), "x"(_mm256_load_si256(reinterpret_cast<const __m256i*>(mask))));
    return r;
}
__attribute__((target("avx2"))) inline __m256i Bytes(const int8_t* v) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}
// The three vectors of 96 bytes at p (bytes 0-15 and 48-63, 16-31 and
// 64-79, 32-47 and 80-95) from three 32-byte loads and a lane blend or
// swap each, and back: fewer loads and stores than a 16-byte access for
// each half.
struct Thirds {
    __m256i v0, v1, v2;
};
__attribute__((target("avx2"))) inline Thirds LoadThirds(const BYTE* p) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    return Thirds{_mm256_blend_epi32(a, b, 0xF0), _mm256_permute2x128_si256(a, c, 0x21),
                  _mm256_blend_epi32(b, c, 0xF0)};
}
__attribute__((target("avx2"))) inline void StoreThirds(BYTE* p, __m256i v0, __m256i v1, __m256i v2) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_inserti128_si256(v0, _mm256_castsi256_si128(v1), 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_blend_epi32(v2, v0, 0xF0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64), _mm256_permute2x128_si256(v1, v2, 0x31));
}

// Thirty-two pixels at p (96 bytes, none read or written past them).
// Without kRare a step holding a pixel that needs the doubles is left as
// it was, answering false.
// The three gatherings of 32 pixels at p, in blue's order of pixels.
struct Planes {
    __m256i blue, green, red;
};
__attribute__((target("avx2"), always_inline)) inline Planes Gather(const BYTE* p, const PlaneBytes* t) {
    const Thirds in = LoadThirds(p);
    const __m256i v0 = in.v0, v1 = in.v1, v2 = in.v2;
    Planes planes;
    planes.blue = Blend(Blend(v0, v1, t->third[2]), v2, t->third[1]);
    planes.green = _mm256_shuffle_epi8(Blend(Blend(v0, v1, t->third[0]), v2, t->third[2]), Bytes(t->toBlueOrder[0]));
    planes.red = _mm256_shuffle_epi8(Blend(Blend(v0, v1, t->third[1]), v2, t->third[0]), Bytes(t->toBlueOrder[1]));
    return planes;
}

template <YMap kMap, bool kRare>
__attribute__((target("avx2"), always_inline)) inline bool MapRowAvx2Wide(BYTE* p, const Planes& planes,
                                                                          const Avx2Wide& w) {
    const PlaneBytes* t = w.bytes;
    const __m256i bPlane = planes.blue, gPlane = planes.green, rPlane = planes.red;
    const __m256i zero = _mm256_setzero_si256();
    __m256i blue0, green0, red0, rare0, blue1, green1, red1, rare1;
    MapHalf<kMap, kRare>(_mm256_unpacklo_epi8(gPlane, rPlane), _mm256_unpacklo_epi8(bPlane, zero), w, &blue0, &green0,
                         &red0, &rare0);
    // Each half loads its own constants (see Avx2Wide).
    Avx2Wide w1 = w;
    __asm__("" : "+r"(w1.k), "+r"(w1.line), "+r"(t));
    MapHalf<kMap, kRare>(_mm256_unpackhi_epi8(gPlane, rPlane), _mm256_unpackhi_epi8(bPlane, zero), w1, &blue1, &green1,
                         &red1, &rare1);
    const __m256i bOut = _mm256_packus_epi16(blue0, blue1);
    const __m256i gOut = _mm256_shuffle_epi8(_mm256_packus_epi16(green0, green1), Bytes(t->fromBlueOrder[0]));
    const __m256i rOut = _mm256_shuffle_epi8(_mm256_packus_epi16(red0, red1), Bytes(t->fromBlueOrder[1]));
    __m256i o0 = Blend(Blend(bOut, gOut, t->third[1]), rOut, t->third[2]);
    __m256i o1 = Blend(Blend(bOut, gOut, t->third[0]), rOut, t->third[1]);
    __m256i o2 = Blend(Blend(bOut, gOut, t->third[2]), rOut, t->third[0]);
    if (!kRare) {
        // All worked out before the test: the compiler would otherwise
        // put off what only the stores need until after it, keeping
        // constants across it on the stack.
        __asm__ volatile("" : "+x"(o0), "+x"(o1), "+x"(o2));
        const __m256i rare = _mm256_or_si256(rare0, rare1);
        if (!_mm256_testz_si256(rare, rare)) return false;
    }
    StoreThirds(p, o0, o1, o2);
    return true;
}

// The steps that take the doubles, out of the loop, which then keeps its
// registers to itself.
template <YMap kMap>
__attribute__((target("avx2"), noinline)) void MapRowAvx2WideRare(BYTE* p, const Avx2Wide& w) {
    MapRowAvx2Wide<kMap, true>(p, Gather(p, w.bytes), w);
}

template <YMap kMap>
__attribute__((target("avx2"), noinline)) size_t MapRunAvx2Wide(BYTE* bgr, size_t n, const Avx2Wide& wide) {
    size_t x = 0;
    if (n < 32) return 0;
    // Each step gathers the next step's pixels before its own work (the
    // last gathers its own again), so that the loads are under way early.
    Planes planes = Gather(bgr, wide.bytes);
    for (; x + 32 <= n; x += 32) {
        Avx2Wide w = wide;
        __asm__("" : "+r"(w.k), "+r"(w.bytes), "+r"(w.line));
        BYTE* p = bgr + 3 * x;
        const Planes next = Gather(x + 64 <= n ? p + 96 : p, w.bytes);
        if (!MapRowAvx2Wide<kMap, false>(p, planes, w)) MapRowAvx2WideRare<kMap>(p, wide);
        planes = next;
    }
    return x;
}

}  // namespace

// Thirty-two pixels a step (MapRunAvx2Wide), in two halves of sixteen
// 16-bit lanes, every quotient by multiplies (no conversions to floating
// point). Every step works lane by lane, so the order of the pixels in the
// lanes only matters on the way in and out. A row's last pixels (fewer than
// 32) take a step of their own in a copy.
//
// The quotients, each exact over its range (checked against the
// conversions over every colour by the tests):
//   Y = floor(N / 125), N = floor(n / 8) = 32 (R + 2 G) + floor(L / 8),
//       L = 43 R + 75 G + 114 B (n = 256 (R + 2 G) + L);
//   a = clamp(H(dB + 400, 37028), 98, 353) - 226;
//   c = clamp(H(dR + 547, 46726), 262, 517) - 390 (SSSE3),
//   c = clamp(H(dR + 2439, 46727), 1611, 1866) - 1739 (AVX2);
//   floor(1770 a / 1000) = a + H(a + 213, 50461) - 164;
//   floor(1403 c / 1000) = c + H(c + 531, 26412) - 214 (SSSE3),
//                        = c + H(c + 1739, 26418) - 701 (AVX2);
//   floor(-(344 a + 714 c) / 1000) = floor((W + 17000) / 125) - 136,
//       W = floor(-c / 4) - 43 a - 89 c;
// with H(x, M) = floor(x M / 2^16), one unsigned high multiply (the
// forms hold over every dB, dR in -255..255 and a, c in -128..127, which
// static_asserts check beside the SSSE3 code), and floor(x / 125) of x < 2^16 as
// (x * 33555) >> 22. n is whole thousands where n and 1000 Y agree in
// 16 bits (n - 1000 Y is 0..999).
__attribute__((target("avx2"))) size_t LumaMapper::MapRowAvx2Code(BYTE* bgr, size_t n) const {
    const LineSteps steps(lineWeights_);
    alignas(32) int16_t line[32];
    for (int i = 0; i < 16; ++i) {
        line[i] = steps.slope;
        // floor(offset / 2) - 16 * 136 (MapYGreen), kept within 16 bits.
        const int half = steps.half - 16 * 136;
        line[16 + i] = static_cast<int16_t>(half < -32768 ? -32768 : half);
    }
    const Avx2Wide wide{Lanes(), &kPlaneBytes, line, map_, gu_, gv_};
    size_t (*const run)(BYTE*, size_t, const Avx2Wide&) = identity_   ? MapRunAvx2Wide<YMap::kIdentity>
                                                          : !line_    ? MapRunAvx2Wide<YMap::kTable>
                                                          : steps.odd ? MapRunAvx2Wide<YMap::kLineOdd>
                                                                      : MapRunAvx2Wide<YMap::kLineEven>;
    size_t x = run(bgr, n, wide);
    if (x < n) {
        // The rest through one step in a copy, filled out with a colour
        // that takes no doubles (Y 0.114, U and V 128).
        BYTE tail[96];
        for (int i = 0; i < 96; ++i) tail[i] = i % 3 == 0 ? 1 : 0;
        std::memcpy(tail, bgr + 3 * x, 3 * (n - x));
        run(tail, 32, wide);
        std::memcpy(bgr + 3 * x, tail, 3 * (n - x));
        x = n;
    }
    return x;
}
#endif

size_t LumaMapper::MapRowAvx2(BYTE* bgr, size_t n) const {
#if defined(LUMORA_LUMA_AVX2)
    if (!parallel::UseSse2() || parallel::MachineVectorLevel() < parallel::kAvx2Level) return 0;
    return MapRowAvx2Code(bgr, n);
#else
    (void)bgr;
    (void)n;
    return 0;
#endif
}

size_t LumaMapper::MapRowSsse3(BYTE* bgr, size_t n) const {
#if defined(LUMORA_LUMA_SSSE3)
    if (!parallel::UseSse2() || parallel::MachineVectorLevel() < parallel::kSsse3Level) return 0;
    return MapRowSsse3Code(bgr, n);
#else
    (void)bgr;
    (void)n;
    return 0;
#endif
}

size_t LumaMapper::MapRowVector(BYTE* bgr, size_t n) const {
    const parallel::VectorLevel level = parallel::UsableVectorLevel();
#if defined(LUMORA_LUMA_AVX2)
    if (level >= parallel::kAvx2Level) return MapRowAvx2Code(bgr, n);
#endif
#if defined(LUMORA_LUMA_SSSE3)
    if (level >= parallel::kSsse3Level) return MapRowSsse3Code(bgr, n);
#endif
    (void)level;
    return MapRowSse2(bgr, n);
}

}  // namespace tonefilters

// The histogram operations' colour mapping (LumaMapper) over whole rows with
// vector code: SSE2 four pixels a step, AVX2 (where the processor has it,
// chosen at run time) eight.
//
// Every step of RGBtoYUV, the map and YUVtoRGB is worked out in integers,
// each quotient by 1000 as the floor of a single-precision product: for an
// integer x with |x| < 2^19, (x + 256000.5) * 0.001f strays from the true
// quotient by less than 1e-4, while the quotient lies at least 5e-4 from
// a whole number, so truncating it gives floor(x / 1000) + 256 exactly.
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
// of 1000 (a few (U, V) pairs in a thousand) is mapped again by MapPixel.
// U, V, red and blue agree with the doubles for every input; the tests
// compare every colour with MapPixel.
#include <cstdint>
#include <cstring>

#include "image/ops/tone/ToneKernels.h"
#include "image/parallel/Parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LUMORA_LUMA_AVX2 1
#include <immintrin.h>
#endif

namespace tonefilters {

namespace {

#if defined(LUMORA_LUMA_AVX2)
bool avx2Allowed = true;
#endif

}  // namespace

bool LumaMapper::HasAvx2() {
#if defined(LUMORA_LUMA_AVX2)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

void LumaMapper::AllowAvx2(bool allowed) {
#if defined(LUMORA_LUMA_AVX2)
    avx2Allowed = allowed;
#else
    (void)allowed;
#endif
}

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

#if defined(LUMORA_LUMA_AVX2)
namespace {

// floor(x / 1000) + 256 for -256000 <= x < 2^19.
__attribute__((target("avx2"))) inline __m256i Quotient8(__m256i x) {
    return _mm256_cvttps_epi32(
        _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(x), _mm256_set1_ps(256000.5f)), _mm256_set1_ps(0.001f)));
}
// x * k for x and k within 16 bits (x sign-extended in its lane).
__attribute__((target("avx2"))) inline __m256i Times8(__m256i x, __m256i k) { return _mm256_madd_epi16(x, k); }
// x kept to -128..127 (within 16 bits, sign-extended in its lane).
__attribute__((target("avx2"))) inline __m256i ClampStep8(__m256i x) {
    return _mm256_max_epi16(_mm256_min_epi16(x, _mm256_set1_epi32(127)), _mm256_set1_epi32(-128));
}
// DoublesY4 of eight pixels.
__attribute__((target("avx2"))) inline __m128i DoublesHalf(__m128i r, __m128i g, __m128i b) {
    const __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.299), _mm256_cvtepi32_pd(r)),
                                                  _mm256_mul_pd(_mm256_set1_pd(0.587), _mm256_cvtepi32_pd(g))),
                                    _mm256_mul_pd(_mm256_set1_pd(0.114), _mm256_cvtepi32_pd(b)));
    return _mm256_cvttpd_epi32(y);
}
__attribute__((target("avx2"))) inline __m256i DoublesY8(__m256i m) {
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i b = _mm256_and_si256(m, byteMask);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(m, 8), byteMask);
    const __m256i r = _mm256_srli_epi32(m, 16);
    const __m128i lo = DoublesHalf(_mm256_castsi256_si128(r), _mm256_castsi256_si128(g), _mm256_castsi256_si128(b));
    const __m128i hi =
        DoublesHalf(_mm256_extracti128_si256(r, 1), _mm256_extracti128_si256(g, 1), _mm256_extracti128_si256(b, 1));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
}  // namespace

__attribute__((target("avx2"))) size_t LumaMapper::MapRowAvx2Code(BYTE* bgr, size_t n) const {
    // Bytes 3k..3k+2 of each 16-byte half to lane k; back by the reverse.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                            -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i gather = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9, 2,
                                            6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i evenMask = _mm256_set1_epi32(0x00FF00FF);
    const __m256i lowMask = _mm256_set1_epi32(0xFFFF);
    const __m256i wEven = _mm256_set1_epi32((299 << 16) | 114);
    const __m256i wOdd = _mm256_set1_epi32(587);
    const __m256i thousand = _mm256_set1_epi32(1000);
    const __m256i wU = _mm256_set1_epi32(565), wV = _mm256_set1_epi32(713);
    const __m256i wBlue = _mm256_set1_epi32(1770), wRed = _mm256_set1_epi32(1403);
    const __m256i wGreen =
        _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(-714 & 0xFFFF) << 16) | (-344 & 0xFFFF)));
    const __m256i bias = _mm256_set1_epi32(256), zero = _mm256_setzero_si256();
    const __m256i biasThousand = _mm256_set1_epi32(256000);
    const __m256i pairHigh = _mm256_set1_epi32(256 << 16), lineWeights = _mm256_set1_epi32(lineWeights_);
    const __m256i byteTop = _mm256_set1_epi32(255);
    const __m256 half = _mm256_set1_ps(0.5f), thousandth = _mm256_set1_ps(0.001f);
    size_t x = 0;
    for (; x + 10 <= n; x += 8) {
        BYTE* p = bgr + x * 3;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
        const __m256i m = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
        const __m256i b = _mm256_and_si256(m, byteMask);
        const __m256i r = _mm256_srli_epi32(m, 16);
        const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(m, evenMask), wEven),
                                             _mm256_madd_epi16(_mm256_srli_epi16(m, 8), wOdd));
        __m256i y = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(sum), half), thousandth));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sum, _mm256_madd_epi16(y, thousand))) != 0) y = DoublesY8(m);
        // The map by plain loads: a gather costs more on many processors.
        __m256i mapped = y;
        if (line_) {
            const __m256i t =
                _mm256_srai_epi32(_mm256_madd_epi16(_mm256_or_si256(y, pairHigh), lineWeights), ByteLine::kShift);
            mapped = _mm256_max_epi16(_mm256_min_epi16(t, byteTop), zero);
        } else if (!identity_) {
            alignas(32) int32_t levels[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(levels), y);
            mapped = _mm256_setr_epi32(map32_[levels[0]], map32_[levels[1]], map32_[levels[2]], map32_[levels[3]],
                                       map32_[levels[4]], map32_[levels[5]], map32_[levels[6]], map32_[levels[7]]);
        }
        const __m256i a = ClampStep8(_mm256_sub_epi32(Quotient8(Times8(_mm256_sub_epi32(b, y), wU)), bias));
        const __m256i c = ClampStep8(_mm256_sub_epi32(Quotient8(Times8(_mm256_sub_epi32(r, y), wV)), bias));
        const __m256i s =
            _mm256_madd_epi16(_mm256_or_si256(_mm256_and_si256(a, lowMask), _mm256_slli_epi32(c, 16)), wGreen);
        const __m256i greenStep = Quotient8(s);
        const __m256i base = _mm256_sub_epi32(mapped, bias);
        const __m256i blue = _mm256_add_epi32(base, Quotient8(Times8(a, wBlue)));
        const __m256i red = _mm256_add_epi32(base, Quotient8(Times8(c, wRed)));
        const __m256i green = _mm256_add_epi32(base, greenStep);
        const __m256i wholeGreen = _mm256_andnot_si256(
            _mm256_cmpeq_epi32(s, zero),
            _mm256_cmpeq_epi32(_mm256_add_epi32(s, biasThousand), _mm256_madd_epi16(greenStep, thousand)));
        const int marked = _mm256_movemask_ps(_mm256_castsi256_ps(wholeGreen));
        // Per half: bytes blue 0-3, green 4-7, red 8-11, then per pixel.
        const __m256i planes = _mm256_packus_epi16(_mm256_packs_epi32(blue, green), _mm256_packs_epi32(red, red));
        const __m256i out = _mm256_shuffle_epi8(planes, gather);
        // The first half's 4 bytes past its pixels are written over by the
        // second half, which stores twelve bytes exactly (a store over the
        // next load's bytes would stall it).
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(out));
        StoreTwelve(p + 12, _mm256_extracti128_si256(out, 1));
        if (marked != 0) {
            BYTE original[28];
            std::memcpy(original, &lo, 16);
            std::memcpy(original + 12, &hi, 16);
            Remap(p, original, static_cast<unsigned>(marked));
        }
    }
    return x;
}
#endif

size_t LumaMapper::MapRowAvx2(BYTE* bgr, size_t n) const {
#if defined(LUMORA_LUMA_AVX2)
    if (!parallel::UseSse2() || !HasAvx2()) return 0;
    return MapRowAvx2Code(bgr, n);
#else
    (void)bgr;
    (void)n;
    return 0;
#endif
}

size_t LumaMapper::MapRowVector(BYTE* bgr, size_t n) const {
#if defined(LUMORA_LUMA_AVX2)
    if (avx2Allowed) {
        const size_t done = MapRowAvx2(bgr, n);
        if (done > 0) return done;
    }
#endif
    return MapRowSse2(bgr, n);
}

}  // namespace tonefilters

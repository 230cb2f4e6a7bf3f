// See HalveRows.h.
#include "image/ops/transform/HalveRows.h"

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LUMORA_HALVE_AVX2 1
#include <immintrin.h>
#endif

namespace transformrows {

#if defined(LUMORA_HALVE_AVX2)

namespace {

// The 48 sums u of a step (16 per register) hold the new pixels' bytes at
// 6 k + c, c < 3; new byte j sits at 6 (j / 3) + j % 3. Shuffle masks that
// take new bytes [first, first + 16) out of sum register r, -1 where
// another register holds them: new bytes 0..15 come from registers 0 and
// 1, bytes 16..23 from registers 1 and 2.
struct KeptMasks {
    alignas(16) signed char from[2][2][16];  // [output register][0: lower, 1: higher sum register]
    KeptMasks() {
        for (int o = 0; o < 2; ++o) {
            for (int i = 0; i < 2; ++i) {
                for (int k = 0; k < 16; ++k) {
                    const int j = 16 * o + k;
                    const int at = 6 * (j / 3) + j % 3;
                    from[o][i][k] = static_cast<signed char>(j < 24 && at / 16 == o + i ? at % 16 : -1);
                }
            }
        }
    }
};

const KeptMasks& Masks() {
    static const KeptMasks masks;
    return masks;
}

__attribute__((target("avx2"))) inline __m256i Widen(const BYTE* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// u[i..i + 15]: the four bytes added as 16-bit words, the quarter packed
// back to bytes.
__attribute__((target("avx2"))) inline __m128i QuarterSums(const BYTE* a, const BYTE* b, size_t i) {
    const __m256i s = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(Widen(a + i), Widen(a + i + 3)),
                                                         _mm256_add_epi16(Widen(b + i), Widen(b + i + 3))),
                                        2);
    return _mm_packus_epi16(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
}

__attribute__((target("avx2"))) inline __m256i Load32(const BYTE* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// u for 32 bytes, without widening: with h = floor((x + y) / 2) (the
// rounding-up average less the low bit of x ^ y) and l = that low bit for
// each row's pair, the sum of four is 2 h1 + l1 + 2 h2 + l2, and its
// quarter floor((h1 + h2 + (l1 + l2) / 2) / 2): the rounding-up average of
// h1 and h2 where both l are 1, the rounding-down one otherwise.
__attribute__((target("avx2"))) inline __m256i QuarterSums32(const BYTE* a, const BYTE* b, size_t i) {
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i a0 = Load32(a + i), a3 = Load32(a + i + 3), b0 = Load32(b + i), b3 = Load32(b + i + 3);
    const __m256i l1 = _mm256_and_si256(_mm256_xor_si256(a0, a3), one);
    const __m256i l2 = _mm256_and_si256(_mm256_xor_si256(b0, b3), one);
    const __m256i h1 = _mm256_sub_epi8(_mm256_avg_epu8(a0, a3), l1);
    const __m256i h2 = _mm256_sub_epi8(_mm256_avg_epu8(b0, b3), l2);
    const __m256i down = _mm256_and_si256(_mm256_xor_si256(h1, h2), one);
    return _mm256_sub_epi8(_mm256_avg_epu8(h1, h2), _mm256_andnot_si256(_mm256_and_si256(l1, l2), down));
}

}  // namespace

__attribute__((target("avx2"))) size_t HalveRow24Avx2(const BYTE* a, const BYTE* b, size_t n, BYTE* d) {
    const KeptMasks& m = Masks();
    const __m128i m00 = _mm_load_si128(reinterpret_cast<const __m128i*>(m.from[0][0]));
    const __m128i m01 = _mm_load_si128(reinterpret_cast<const __m128i*>(m.from[0][1]));
    const __m128i m11 = _mm_load_si128(reinterpret_cast<const __m128i*>(m.from[1][0]));
    const __m128i m12 = _mm_load_si128(reinterpret_cast<const __m128i*>(m.from[1][1]));
    // Sixteen new pixels a step while 17 are left (reading bytes 6 k ..
    // 6 k + 98 of each row): the 96 sums by bytes, through a small buffer,
    // then the kept bytes as below.
    size_t k = 0;
    alignas(32) BYTE u[96];
    for (; k + 17 <= n; k += 16) {
        const size_t i = 6 * k;
        _mm256_store_si256(reinterpret_cast<__m256i*>(u), QuarterSums32(a, b, i));
        _mm256_store_si256(reinterpret_cast<__m256i*>(u + 32), QuarterSums32(a, b, i + 32));
        _mm256_store_si256(reinterpret_cast<__m256i*>(u + 64), QuarterSums32(a, b, i + 64));
        for (int half = 0; half < 2; ++half) {
            const BYTE* v = u + 48 * half;
            const __m128i u0 = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
            const __m128i u1 = _mm_load_si128(reinterpret_cast<const __m128i*>(v + 16));
            const __m128i u2 = _mm_load_si128(reinterpret_cast<const __m128i*>(v + 32));
            const __m128i first = _mm_or_si128(_mm_shuffle_epi8(u0, m00), _mm_shuffle_epi8(u1, m01));
            const __m128i second = _mm_or_si128(_mm_shuffle_epi8(u1, m11), _mm_shuffle_epi8(u2, m12));
            BYTE* out = d + 3 * k + 24 * half;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), second);
        }
    }
    // Eight a step while 9 are left (bytes 6 k .. 6 k + 50).
    for (; k + 9 <= n; k += 8) {
        const size_t i = 6 * k;
        const __m128i u0 = QuarterSums(a, b, i), u1 = QuarterSums(a, b, i + 16), u2 = QuarterSums(a, b, i + 32);
        const __m128i first = _mm_or_si128(_mm_shuffle_epi8(u0, m00), _mm_shuffle_epi8(u1, m01));
        const __m128i second = _mm_or_si128(_mm_shuffle_epi8(u1, m11), _mm_shuffle_epi8(u2, m12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * k), first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * k + 16), second);
    }
    return k;
}

#else

size_t HalveRow24Avx2(const BYTE*, const BYTE*, size_t, BYTE*) { return 0; }

#endif

}  // namespace transformrows

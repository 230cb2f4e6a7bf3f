// Gray levels of whole rows, with SSE2 where the compiler targets it.
#include "image/core/GrayLevel.h"

#include "image/parallel/Parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where the processor has SSSE3 (chosen at run time), one byte shuffle
// puts four pixels into 32-bit lanes; with AVX2, eight.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LUMORA_GRAY_SSSE3 1
#include <tmmintrin.h>
// Not on Windows, where GCC does not keep the stack aligned for 32-byte
// values.
#if !defined(_WIN32)
#define LUMORA_GRAY_AVX2 1
#include <immintrin.h>
#endif

namespace {

bool ssse3Allowed = true;
bool avx2Allowed = true;

#if defined(LUMORA_GRAY_AVX2)
bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

bool HasSsse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

__attribute__((target("ssse3"))) inline __m128i FourLevels(const BYTE* p) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spread);
    const __m128i even = _mm_and_si128(m, _mm_set1_epi32(0x00FF00FF));  // blue, red
    const __m128i odd = _mm_srli_epi16(m, 8);                           // green, 0
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(even, _mm_set1_epi32((kGrayRedWeight << 16) | kGrayBlueWeight)),
                                      _mm_madd_epi16(odd, _mm_set1_epi32(kGrayGreenWeight)));
    return _mm_srli_epi32(sum, kGrayShift);
}

// Sixteen pixels a step while 18 are left (each load reads 4 bytes past its
// four pixels); answers how many were done.
__attribute__((target("ssse3"))) size_t GrayLevelsSsse3(const BYTE* bgr, size_t n, BYTE* gray) {
    size_t x = 0;
    for (; x + 18 <= n; x += 16) {
        const BYTE* p = bgr + x * 3;
        const __m128i a = _mm_packs_epi32(FourLevels(p), FourLevels(p + 12));
        const __m128i b = _mm_packs_epi32(FourLevels(p + 24), FourLevels(p + 36));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + x), _mm_packus_epi16(a, b));
    }
    return x;
}

#if defined(LUMORA_GRAY_AVX2)
// With AVX2, FourLevels on both halves at once: pixels 0-3 from p, 4-7
// from p + 12 (reads 4 bytes past the eighth pixel).
__attribute__((target("avx2"))) inline __m256i EightLevels(const BYTE* p) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                            -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i l =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i m = _mm256_shuffle_epi8(l, spread);
    const __m256i even = _mm256_and_si256(m, _mm256_set1_epi32(0x00FF00FF));  // blue, red
    const __m256i odd = _mm256_srli_epi16(m, 8);                              // green, 0
    const __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(even, _mm256_set1_epi32((kGrayRedWeight << 16) | kGrayBlueWeight)),
                         _mm256_madd_epi16(odd, _mm256_set1_epi32(kGrayGreenWeight)));
    return _mm256_srli_epi32(sum, kGrayShift);
}

// Thirty-two pixels a step while 34 are left; answers how many were done.
// The packs leave groups of four levels in the order 0 2 4 6 1 3 5 7,
// which one permutation puts right.
__attribute__((target("avx2"))) size_t GrayLevelsAvx2(const BYTE* bgr, size_t n, BYTE* gray) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t x = 0;
    for (; x + 34 <= n; x += 32) {
        const BYTE* p = bgr + x * 3;
        const __m256i a = _mm256_packs_epi32(EightLevels(p), EightLevels(p + 24));
        const __m256i b = _mm256_packs_epi32(EightLevels(p + 48), EightLevels(p + 72));
        const __m256i levels = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(gray + x), levels);
    }
    return x;
}
#endif

}  // namespace

void AllowGrayLevelsSsse3(bool allowed) { ssse3Allowed = allowed; }
void AllowGrayLevelsAvx2(bool allowed) { avx2Allowed = allowed; }
#else
void AllowGrayLevelsSsse3(bool) {}
void AllowGrayLevelsAvx2(bool) {}
#endif

void GrayLevels(const BYTE* bgr, size_t n, BYTE* gray) {
    size_t x = 0;
#if defined(LUMORA_GRAY_SSSE3)
    if (parallel::UseSse2() && ssse3Allowed && HasSsse3()) {
#if defined(LUMORA_GRAY_AVX2)
        if (avx2Allowed && HasAvx2()) x = GrayLevelsAvx2(bgr, n, gray);
#endif
        x += GrayLevelsSsse3(bgr + 3 * x, n - x, gray + x);
        for (; x < n; ++x) gray[x] = static_cast<BYTE>(GrayLevel(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]));
        return;
    }
#endif
#if defined(__SSE2__)
    if (parallel::UseSse2()) {
        // Four pixels a step: bytes 3k..3k+2 moved to lane k (32 bits each) by
        // byte shifts, then the blue and red, and the green, weights by multiply-adds of the
        // even and odd bytes. Each 16-byte load reads 4 bytes past its four
        // pixels, so the last pixels are left to the plain loop.
        const __m128i lane0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0);
        const __m128i lane1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0);
        const __m128i lane2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0);
        const __m128i lane3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
        const __m128i evenMask = _mm_set1_epi32(0x00FF00FF);
        const __m128i wEven = _mm_set1_epi32((kGrayRedWeight << 16) | kGrayBlueWeight);
        const __m128i wOdd = _mm_set1_epi32(kGrayGreenWeight);
        auto four = [&](const BYTE* p) {
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i m = _mm_or_si128(
                _mm_or_si128(_mm_and_si128(l, lane0), _mm_and_si128(_mm_slli_si128(l, 1), lane1)),
                _mm_or_si128(_mm_and_si128(_mm_slli_si128(l, 2), lane2), _mm_and_si128(_mm_slli_si128(l, 3), lane3)));
            const __m128i even = _mm_and_si128(m, evenMask);  // blue, red
            const __m128i odd = _mm_srli_epi16(m, 8);         // green, 0
            const __m128i sum = _mm_add_epi32(_mm_madd_epi16(even, wEven), _mm_madd_epi16(odd, wOdd));
            return _mm_srli_epi32(sum, kGrayShift);
        };
        for (; x + 18 <= n; x += 16) {
            const BYTE* p = bgr + x * 3;
            const __m128i a = _mm_packs_epi32(four(p), four(p + 12));
            const __m128i b = _mm_packs_epi32(four(p + 24), four(p + 36));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + x), _mm_packus_epi16(a, b));
        }
    }
#endif
    for (; x < n; ++x) gray[x] = static_cast<BYTE>(GrayLevel(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]));
}

// Gray levels of whole rows, with SSE2 where the compiler targets it.
#include "image/core/GrayLevel.h"

#include <algorithm>
#include <cstdint>

#include "image/parallel/Parallel.h"
#include "image/parallel/VectorLevel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where the processor has SSSE3 (chosen at run time), one byte shuffle
// puts four pixels into 32-bit lanes; where it has AVX2, eight.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LUMORA_GRAY_SSSE3 1
#include <immintrin.h>

namespace {

bool ssse3Allowed = true;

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

// With AVX2 the same steps eight pixels at a time: each 32-byte load has
// its pixels 0..3 moved to the low half and 4..7 to the high half (the
// shuffle works within halves).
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

// EightLevels from one 32-byte load that starts 4 bytes before the pixels
// (which must be readable): its low half then holds pixels 0..3 at bytes
// 4..15, its high half pixels 4..7 at bytes 0..11, so no lane crossing is
// needed; two shuffles put blue and red, and green, straight into 16-bit
// lanes.
__attribute__((target("avx2"))) inline __m256i EightLevelsBefore(const BYTE* p) {
    const __m256i toEven = _mm256_setr_epi8(4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 12, -1, 13, -1, 15, -1, 0, -1, 2, -1, 3,
                                            -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1);
    const __m256i toOdd = _mm256_setr_epi8(5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 14, -1, -1, -1, 1, -1, -1, -1,
                                           4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 4));
    const __m256i even = _mm256_shuffle_epi8(l, toEven);  // blue, red
    const __m256i odd = _mm256_shuffle_epi8(l, toOdd);    // green, 0
    const __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(even, _mm256_set1_epi32((kGrayRedWeight << 16) | kGrayBlueWeight)),
                         _mm256_madd_epi16(odd, _mm256_set1_epi32(kGrayGreenWeight)));
    return _mm256_srli_epi32(sum, kGrayShift);
}

// Thirty-two pixels a step while 35 are left (a load reads at most 8 bytes
// past its eight pixels, and before them only where the step's earlier
// pixels lie); answers how many were done. The packs keep the halves apart,
// so the four-level groups are put back in order at the end. The pixels
// 4 KB ahead are asked for on the way: on its own the processor's prefetching
// falls behind a step this short, and the loop waits for memory.
__attribute__((target("avx2"))) size_t GrayLevelsAvx2(const BYTE* bgr, size_t n, BYTE* gray) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t x = 0;
    for (; x + 35 <= n; x += 32) {
        const BYTE* p = bgr + x * 3;
        // The address is made as an integer: it may lie past the pixels (a
        // prefetch never faults).
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + 4096;
        _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + 64), _MM_HINT_T0);
        const __m256i a = _mm256_packs_epi32(x == 0 ? EightLevels(p) : EightLevelsBefore(p), EightLevelsBefore(p + 24));
        const __m256i b = _mm256_packs_epi32(EightLevelsBefore(p + 48), EightLevelsBefore(p + 72));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(gray + x),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
    }
    return x;
}

// The least and greatest sum 306 R + 601 G + 117 B (GrayLevel before its
// shift, which keeps the order) of n pixels, sixteen a step while 18 are
// left; answers how many were taken.
__attribute__((target("avx2"))) inline __m256i EightSums(const BYTE* p) {
    // Pixels 0-3 in the low half, 4-7 in the high; blue and red of each
    // in 16-bit lanes, and green.
    const __m256i blueRed = _mm256_setr_epi8(0, -1, 2, -1, 3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1, 0, -1, 2, -1, 3,
                                             -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1);
    const __m256i green = _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 1, -1, -1, -1,
                                           4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m256i l =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    return _mm256_add_epi32(
        _mm256_madd_epi16(_mm256_shuffle_epi8(l, blueRed), _mm256_set1_epi32((kGrayRedWeight << 16) | kGrayBlueWeight)),
        _mm256_madd_epi16(_mm256_shuffle_epi8(l, green), _mm256_set1_epi32(kGrayGreenWeight)));
}
// EightSums from one 32-byte load that starts 4 bytes before the pixels
// (which must be readable), as EightLevelsBefore.
__attribute__((target("avx2"))) inline __m256i EightSumsBefore(const BYTE* p) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 4));
    const __m256i toEven = _mm256_setr_epi8(4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 12, -1, 13, -1, 15, -1, 0, -1, 2, -1, 3,
                                            -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1);
    const __m256i toOdd = _mm256_setr_epi8(5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 14, -1, -1, -1, 1, -1, -1, -1,
                                           4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    return _mm256_add_epi32(
        _mm256_madd_epi16(_mm256_shuffle_epi8(l, toEven), _mm256_set1_epi32((kGrayRedWeight << 16) | kGrayBlueWeight)),
        _mm256_madd_epi16(_mm256_shuffle_epi8(l, toOdd), _mm256_set1_epi32(kGrayGreenWeight)));
}
__attribute__((target("avx2"))) size_t GraySumBoundsAvx2(const BYTE* bgr, size_t n, uint32_t* least, uint32_t* most) {
    __m256i lo0 = _mm256_set1_epi32(-1), lo1 = lo0;
    __m256i hi0 = _mm256_setzero_si256(), hi1 = hi0;
    size_t x = 0;
    for (; x + 18 <= n; x += 16) {
        // A hint two kilobytes ahead (never a fault, past the row too):
        // the pass streams from memory and does little else.
        _mm_prefetch(reinterpret_cast<const char*>(bgr + 3 * x + 2048), _MM_HINT_T0);
        // Only the row's first eight pixels have nothing readable before
        // them.
        const __m256i a = x == 0 ? EightSums(bgr) : EightSumsBefore(bgr + 3 * x);
        const __m256i b = EightSumsBefore(bgr + 3 * x + 24);
        lo0 = _mm256_min_epu32(lo0, a);
        hi0 = _mm256_max_epu32(hi0, a);
        lo1 = _mm256_min_epu32(lo1, b);
        hi1 = _mm256_max_epu32(hi1, b);
    }
    // Unaligned stores: a Windows build does not align its stack to 32.
    uint32_t l[8], h[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(l), _mm256_min_epu32(lo0, lo1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(h), _mm256_max_epu32(hi0, hi1));
    for (int i = 0; i < 8; ++i) {
        *least = l[i] < *least ? l[i] : *least;
        *most = h[i] > *most ? h[i] : *most;
    }
    return x;
}

}  // namespace

void AllowGrayLevelsSsse3(bool allowed) { ssse3Allowed = allowed; }
#else
void AllowGrayLevelsSsse3(bool) {}
#endif

void GrayLevels(const BYTE* bgr, size_t n, BYTE* gray) {
    size_t x = 0;
#if defined(LUMORA_GRAY_SSSE3)
    const parallel::VectorLevel level = parallel::UsableVectorLevel();
    if (ssse3Allowed && level >= parallel::kSsse3Level) {
        x = level >= parallel::kAvx2Level ? GrayLevelsAvx2(bgr, n, gray) : 0;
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

void GrayLevelBounds(const BYTE* bgr, size_t n, int* least, int* most) {
    size_t x = 0;
#if defined(LUMORA_GRAY_SSSE3)
    if (ssse3Allowed && parallel::UsableVectorLevel() >= parallel::kAvx2Level) {
        uint32_t lo = 0xFFFFFFFFu, hi = 0;
        x = GraySumBoundsAvx2(bgr, n, &lo, &hi);
        if (x > 0) {
            *least = std::min(*least, static_cast<int>(lo >> kGrayShift));
            *most = std::max(*most, static_cast<int>(hi >> kGrayShift));
        }
    }
#endif
    // The rest by GrayLevels, a few hundred pixels at a time.
    BYTE levels[512];
    int lo = *least, hi = *most;
    while (x < n) {
        const size_t count = n - x < sizeof(levels) ? n - x : sizeof(levels);
        GrayLevels(bgr + 3 * x, count, levels);
        for (size_t i = 0; i < count; ++i) {
            lo = levels[i] < lo ? levels[i] : lo;
            hi = levels[i] > hi ? levels[i] : hi;
        }
        x += count;
    }
    *least = lo;
    *most = hi;
}

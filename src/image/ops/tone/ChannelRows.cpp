// See ChannelRows.h.
#include "image/ops/tone/ChannelRows.h"

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LUMORA_CHANNEL_AVX2 1
#include <immintrin.h>
#endif

namespace tonefilters {

#if defined(LUMORA_CHANNEL_AVX2)

namespace {

// Four values of a 16-bit half (the low or high words of each 16-byte half)
// through the line, as 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i FourOnLine(__m256i words, bool high, __m256i line, __m128i shift) {
    const __m256i k256 = _mm256_set1_epi16(256);
    const __m256i pairs = high ? _mm256_unpackhi_epi16(words, k256) : _mm256_unpacklo_epi16(words, k256);
    return _mm256_sra_epi32(_mm256_madd_epi16(pairs, line), shift);
}

}  // namespace

__attribute__((target("avx2"))) size_t LineRunAvx2(BYTE* p, size_t n, int16_t slope, int16_t offset, int shift) {
    // As the SSE2 steps: each byte paired with 256, times (slope, offset)
    // by the multiply-add, shifted, clamped by the packs. Unpacking and
    // packing both work within each 16-byte half, so the bytes keep their
    // places.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i line = _mm256_set1_epi32(static_cast<int>(static_cast<uint16_t>(slope)) |
                                           (static_cast<int>(static_cast<uint16_t>(offset)) << 16));
    const __m128i count = _mm_cvtsi32_si128(shift);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
        const __m256i a = _mm256_packs_epi32(FourOnLine(lo, false, line, count), FourOnLine(lo, true, line, count));
        const __m256i b = _mm256_packs_epi32(FourOnLine(hi, false, line, count), FourOnLine(hi, true, line, count));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), _mm256_packus_epi16(a, b));
    }
    return i;
}

#else

size_t LineRunAvx2(BYTE*, size_t, int16_t, int16_t, int) { return 0; }

#endif

}  // namespace tonefilters

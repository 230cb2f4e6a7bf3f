// See ReverseRows.h.
#include "image/ops/transform/ReverseRows.h"

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LUMORA_REVERSE_SSSE3 1
#include <tmmintrin.h>

#include <cstdint>
#endif

namespace transformrows {

#if defined(LUMORA_REVERSE_SSSE3)

namespace {

// Byte k of the 48 reversed bytes (16 pixels) comes from byte
// 45 - 3 (k / 3) + k % 3 of the block. Shuffle masks that take result
// register r's bytes out of source register i, -1 where another source
// register supplies them: result 0 takes bytes 30..47 of the block (source
// registers 1 and 2), result 1 bytes 15..33 (all three), result 2 bytes
// 0..17 (registers 0 and 1).
struct ReverseMasks {
    alignas(16) signed char from[3][3][16];  // [result][source]
    ReverseMasks() {
        for (int r = 0; r < 3; ++r) {
            for (int i = 0; i < 3; ++i) {
                for (int k = 0; k < 16; ++k) {
                    const int g = 16 * r + k;
                    const int s = 45 - 3 * (g / 3) + g % 3;
                    from[r][i][k] = static_cast<signed char>(s / 16 == i ? s % 16 : -1);
                }
            }
        }
    }
};

const ReverseMasks& Masks() {
    static const ReverseMasks masks;
    return masks;
}

__attribute__((target("ssse3"))) inline void Reverse48(const __m128i p[3], const __m128i mask[3][3], __m128i q[3]) {
    q[0] = _mm_or_si128(_mm_shuffle_epi8(p[2], mask[0][2]), _mm_shuffle_epi8(p[1], mask[0][1]));
    q[1] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(p[2], mask[1][2]), _mm_shuffle_epi8(p[1], mask[1][1])),
                        _mm_shuffle_epi8(p[0], mask[1][0]));
    q[2] = _mm_or_si128(_mm_shuffle_epi8(p[1], mask[2][1]), _mm_shuffle_epi8(p[0], mask[2][0]));
}

}  // namespace

__attribute__((target("ssse3"))) size_t ReversePixels24Ssse3(BYTE* row, size_t w, size_t* from, ptrdiff_t ahead) {
    const ReverseMasks& m = Masks();
    __m128i mask[3][3];
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 3; ++i) mask[r][i] = _mm_load_si128(reinterpret_cast<const __m128i*>(m.from[r][i]));
    size_t lo = 0, hi = w;
    while (hi - lo >= 32) {
        BYTE* a = row + lo * 3;
        BYTE* b = row + (hi - 16) * 3;
        if (ahead != 0) {
            // The addresses are made as integers: they may lie past the
            // picture (a prefetch never faults).
            const uintptr_t na = reinterpret_cast<uintptr_t>(a) + static_cast<uintptr_t>(ahead);
            const uintptr_t nb = reinterpret_cast<uintptr_t>(b) + static_cast<uintptr_t>(ahead);
            _mm_prefetch(reinterpret_cast<const char*>(na), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(na + 47), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(nb), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(nb + 47), _MM_HINT_T0);
        }
        __m128i pa[3], pb[3], qa[3], qb[3];
        for (int i = 0; i < 3; ++i) {
            pa[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * i));
            pb[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i));
        }
        Reverse48(pa, mask, qa);
        Reverse48(pb, mask, qb);
        for (int i = 0; i < 3; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 16 * i), qb[i]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 16 * i), qa[i]);
        }
        lo += 16;
        hi -= 16;
    }
    *from = lo;
    return hi - lo;
}

#else

size_t ReversePixels24Ssse3(BYTE*, size_t w, size_t* from, ptrdiff_t) {
    *from = 0;
    return w;
}

#endif

}  // namespace transformrows

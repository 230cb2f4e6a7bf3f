// See ChannelRows.h.
#include "image/ops/tone/ChannelRows.h"

#include <algorithm>

#include "image/parallel/VectorLevel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Asks for the cache line 4 KB ahead of p, once per 64 bytes. The table
// steps (two dozen vector operations or more per 32 bytes) leave the
// hardware's own prefetching behind: rewriting a large picture in place
// took a quarter longer than the memory traffic alone. 4 KB ahead keeps
// the next page under way (past a row's end it is the next row; past the
// picture's end the request is dropped, a prefetch never faults). The
// address is made as an integer: it may lie outside the pixels.
inline void PrefetchAhead(const BYTE* p) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + 4096), _MM_HINT_T0);
}

// Rows h and h + 8 at the low four bits of each byte of v (w = v ^ 0x80):
// a byte below 128 gets zero from the second, one of 128 or more from the
// first.
__attribute__((target("avx2"))) inline __m256i RowPair(const __m256i* rows, int h, __m256i v, __m256i w) {
    return _mm256_or_si256(_mm256_shuffle_epi8(rows[h], v), _mm256_shuffle_epi8(rows[h + 8], w));
}

// The table entry of each byte of v.
__attribute__((target("avx2"))) inline __m256i ThroughRows(const __m256i* rows, __m256i v) {
    const __m256i w = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
    // Bits 6, 5 and 4 moved up to bit 7, where the blends read them.
    const __m256i bit6 = _mm256_add_epi8(v, v);
    const __m256i bit5 = _mm256_add_epi8(bit6, bit6);
    const __m256i bit4 = _mm256_add_epi8(bit5, bit5);
    const __m256i r01 = _mm256_blendv_epi8(RowPair(rows, 0, v, w), RowPair(rows, 1, v, w), bit4);
    const __m256i r23 = _mm256_blendv_epi8(RowPair(rows, 2, v, w), RowPair(rows, 3, v, w), bit4);
    const __m256i r45 = _mm256_blendv_epi8(RowPair(rows, 4, v, w), RowPair(rows, 5, v, w), bit4);
    const __m256i r67 = _mm256_blendv_epi8(RowPair(rows, 6, v, w), RowPair(rows, 7, v, w), bit4);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(r01, r23, bit5), _mm256_blendv_epi8(r45, r67, bit5), bit6);
}

}  // namespace

__attribute__((target("avx2"))) size_t TableRunAvx2(BYTE* p, size_t n, const BYTE table[256]) {
    if (n < 16) return 0;
    __m256i rows[16];
    for (int h = 0; h < 16; ++h)
        rows[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * h)));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        PrefetchAhead(p + i);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), ThroughRows(rows, v));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + 32), ThroughRows(rows, w));
    }
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), ThroughRows(rows, v));
    }
    if (i + 16 <= n) {
        const __m256i v = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm256_castsi256_si128(ThroughRows(rows, v)));
        i += 16;
    }
    return i;
}

namespace {

// RowLines' entries for the bytes of v (see RowLines::At): the row's base
// and slope looked up by the high four bits h; the slope times 16 l (the
// low four bits moved up, every other byte masked off) by multiply-adds of
// byte pairs, whose high bytes are the steps of the line; the marks of
// column l (rows 0 to 7 or 8 to 15, chosen by bit 7) tested at bit h & 7;
// row 0's own entries where v < 16 (the saturating add leaves bit 7 clear,
// so the shuffle a value, only there).
__attribute__((target("avx2"))) inline __m256i ThroughLines(__m256i v, __m256i bases, __m256i slopes, __m256i first,
                                                            __m256i marksLow, __m256i marksHigh) {
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                          32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i high = _mm256_set1_epi16(-256);
    const __m256i row = _mm256_and_si256(_mm256_srli_epi16(v, 4), low4);
    const __m256i column = _mm256_and_si256(v, low4);
    const __m256i up = _mm256_slli_epi16(v, 4);  // 16 l in bits 4 to 7 of each byte
    const __m256i slope = _mm256_shuffle_epi8(slopes, row);
    const __m256i even = _mm256_maddubs_epi16(_mm256_and_si256(up, _mm256_set1_epi16(0x00F0)), slope);
    const __m256i odd = _mm256_maddubs_epi16(_mm256_and_si256(up, _mm256_set1_epi16(-4096)), slope);
    const __m256i steps = _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_and_si256(odd, high));
    const __m256i line = _mm256_add_epi8(_mm256_shuffle_epi8(bases, row), steps);
    const __m256i marks =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(marksLow, column), _mm256_shuffle_epi8(marksHigh, column), v);
    const __m256i bit = _mm256_shuffle_epi8(bits, row);
    const __m256i marked = _mm256_cmpeq_epi8(_mm256_and_si256(marks, bit), bit);  // -1 where marked
    const __m256i firstRow = _mm256_shuffle_epi8(first, _mm256_adds_epu8(v, _mm256_set1_epi8(0x70)));
    return _mm256_add_epi8(_mm256_sub_epi8(line, marked), firstRow);
}

__attribute__((target("avx2"))) inline __m256i Broadcast16(const BYTE* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

__attribute__((target("avx2"))) size_t RowLines::MapRunAvx2(BYTE* p, size_t n) const {
    if (n < 16) return 0;
    const __m256i bases = Broadcast16(base_), slopes = Broadcast16(slope_), first = Broadcast16(first_);
    const __m256i marksLow = Broadcast16(marks_), marksHigh = Broadcast16(marks_ + 16);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        PrefetchAhead(p + i);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i),
                            ThroughLines(v, bases, slopes, first, marksLow, marksHigh));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + 32),
                            ThroughLines(w, bases, slopes, first, marksLow, marksHigh));
    }
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i),
                            ThroughLines(v, bases, slopes, first, marksLow, marksHigh));
    }
    if (i + 16 <= n) {
        const __m256i v = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                         _mm256_castsi256_si128(ThroughLines(v, bases, slopes, first, marksLow, marksHigh)));
        i += 16;
    }
    return i;
}

#else

size_t LineRunAvx2(BYTE*, size_t, int16_t, int16_t, int) { return 0; }
size_t TableRunAvx2(BYTE*, size_t, const BYTE*) { return 0; }
size_t RowLines::MapRunAvx2(BYTE*, size_t) const { return 0; }

#endif

namespace {

int64_t CeilDiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

#if defined(LUMORA_CHANNEL_AVX2)
__attribute__((target("avx2"))) size_t WordLineRunAvx2(BYTE* p, size_t n, uint16_t fraction, uint16_t scale, int shift,
                                                       int16_t base) {
    const __m256i low = _mm256_set1_epi8(static_cast<char>(fraction));
    const __m256i s = _mm256_set1_epi16(static_cast<short>(scale));
    const __m256i b = _mm256_set1_epi16(base);
    const __m128i q = _mm_cvtsi32_si128(shift);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        if ((i & 32) == 0) PrefetchAhead(p + i);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i lo =
            _mm256_adds_epi16(_mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(low, v), s), q), b);
        const __m256i hi =
            _mm256_adds_epi16(_mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(low, v), s), q), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}
#endif

}  // namespace

bool WordLine::Fit(const BYTE table[256]) {
    // The slope from the table's ends gives the shift (the finest whose
    // scale stays within 16 bits); then the scales next to the slope's,
    // outwards: for each, the bases the first entry inside (0, 255) allows,
    // and for each base the fractions every entry allows (an interval).
    for (int v = 1; v < 256; ++v) {
        if (table[v] < table[v - 1]) return false;
    }
    int first = 0, last = 255;
    while (first < 255 && table[first] == table[0]) ++first;
    while (last > 0 && table[last] == table[255]) --last;
    if (last <= first) return false;
    // Any line through the entries inside (0, 255) has a slope within
    // (t2 - t1 - 1, t2 - t1 + 1) / (v2 - v1) for every two of them; the
    // pairs far apart bound it most, so the first and last 32 of them serve.
    int inside[256];
    int count = 0;
    for (int v = 0; v < 256; ++v) {
        if (table[v] != 0 && table[v] != 255) inside[count++] = v;
    }
    double lowest = 0.0, highest = 1.0e9;
    for (int i = 0; i < count && i < 32; ++i) {
        for (int j = std::max(i + 1, count - 32); j < count; ++j) {
            const int v1 = inside[i], v2 = inside[j];
            const double d = v2 - v1, rise = static_cast<double>(table[v2]) - table[v1];
            lowest = std::max(lowest, (rise - 1.0) / d);
            highest = std::min(highest, (rise + 1.0) / d);
        }
    }
    if (highest > 1.0e8) highest = lowest = (static_cast<double>(table[last]) - table[first]) / (last - first);
    if (lowest > highest) return false;
    const double slope = (lowest + highest) / 2;
    int shift = 8;
    while (shift > 0 && (highest + 0.01) * (1 << (8 + shift)) > 65535.0) --shift;
    const double unit = static_cast<double>(1 << (8 + shift));
    const double guess = slope * unit;
    // Without a shift the product's high half must stay a positive 16-bit word.
    const int64_t most = shift == 0 ? 32767 : 65535;
    if (!(guess > 0.0 && guess < static_cast<double>(most))) return false;
    const int64_t centre = static_cast<int64_t>(guess);
    const int64_t reach = std::min<int64_t>(static_cast<int64_t>((highest - lowest) * unit / 2) + 2, 512);
    shift_ = shift;
    const int bits = 16 + shift;
    const int inner = count > 0 ? inside[0] : -1;
    for (int64_t step = 0; step <= reach; ++step) {
        for (int sign = 0; sign < (step == 0 ? 1 : 2); ++sign) {
            const int64_t scale = sign == 0 ? centre + step : centre - step;
            if (scale < 1 || scale > most) continue;
            // x(v, c) = (256 v + c) scale >> bits moves by less than 1 over c.
            int64_t bases[2] = {0, 0};
            int count = 2;
            if (inner >= 0) {
                bases[0] = table[inner] - ((256 * inner) * scale >> bits);
                bases[1] = table[inner] - ((256 * inner + 255) * scale >> bits);
                count = bases[0] == bases[1] ? 1 : 2;
            } else {
                // Only 0 and 255: the step from one to the other decides.
                bases[0] = 255 - ((256 * first + 255) * scale >> bits);
                bases[1] = bases[0] + 1;
            }
            for (int k = 0; k < count; ++k) {
                const int64_t base = bases[k];
                if (base < -32768 || base > 32767) continue;
                int64_t lo = 0, hi = 255;  // fractions allowed
                for (int v = 0; v < 256 && lo <= hi; ++v) {
                    const int64_t at = 256 * v;
                    if (table[v] != 0)
                        lo = std::max<int64_t>(lo, CeilDiv((table[v] - base) * (int64_t(1) << bits), scale) - at);
                    if (table[v] != 255)
                        hi = std::min<int64_t>(hi,
                                               CeilDiv((table[v] + 1 - base) * (int64_t(1) << bits), scale) - 1 - at);
                }
                if (lo > hi) continue;
                fraction_ = static_cast<uint16_t>(lo);
                scale_ = static_cast<uint16_t>(scale);
                base_ = static_cast<int16_t>(base);
                bool same = true;
                for (int v = 0; v < 256 && same; ++v) same = At(v) == table[v];
                if (same) return true;
            }
        }
    }
    return false;
}

bool RowLines::Fit(const BYTE table[256]) {
    // For each slope, the base can only be entry 16h or one less (the line
    // starts at it); the first slope whose line every entry of the row
    // matches or exceeds by one serves.
    for (int l = 0; l < 16; ++l) first_[l] = table[l];
    base_[0] = slope_[0] = 0;
    for (BYTE& m : marks_) m = 0;
    for (int h = 1; h < 16; ++h) {
        const BYTE* row = table + 16 * h;
        bool found = false;
        for (int slope = 0; slope < 128 && !found; ++slope) {
            for (int below = 0; below < 2 && !found; ++below) {
                const int base = (row[0] - below) & 0xFF;
                bool fits = true;
                for (int l = 0; l < 16 && fits; ++l) fits = ((row[l] - base - ((slope * l) >> 4)) & 0xFF) <= 1;
                if (fits) {
                    base_[h] = static_cast<BYTE>(base);
                    slope_[h] = static_cast<BYTE>(slope);
                    found = true;
                }
            }
        }
        if (!found) return false;
        for (int l = 0; l < 16; ++l) {
            if (((row[l] - base_[h] - ((slope_[h] * l) >> 4)) & 0xFF) == 1)
                marks_[16 * (h >> 3) + l] |= static_cast<BYTE>(1 << (h & 7));
        }
    }
    for (int v = 0; v < 256; ++v) {
        if (At(v) != table[v]) return false;
    }
    return true;
}

void WordLine::MapRun(BYTE* p, size_t n) const {
    size_t i = 0;
#if defined(__SSE2__)
    const parallel::VectorLevel level = parallel::UsableVectorLevel();
#if defined(LUMORA_CHANNEL_AVX2)
    if (level >= parallel::kAvx2Level) i = WordLineRunAvx2(p, n, fraction_, scale_, shift_, base_);
#endif
    if (level >= parallel::kSse2Level) {
        const __m128i low = _mm_set1_epi8(static_cast<char>(fraction_));
        const __m128i s = _mm_set1_epi16(static_cast<short>(scale_));
        const __m128i b = _mm_set1_epi16(base_);
        const __m128i q = _mm_cvtsi32_si128(shift_);
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i lo = _mm_adds_epi16(_mm_srl_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(low, v), s), q), b);
            const __m128i hi = _mm_adds_epi16(_mm_srl_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(low, v), s), q), b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(lo, hi));
        }
    }
#endif
    for (; i < n; ++i) p[i] = At(p[i]);
}

}  // namespace tonefilters

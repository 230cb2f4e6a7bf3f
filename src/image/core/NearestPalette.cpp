// NearestPalette: the HSL nearest-entry search of Image::GetNearestIndex,
// fast. See NearestPalette.h.
#include "image/core/NearestPalette.h"

#include <cstdlib>
#include <cstring>

#include "image/core/Image.h"
#include "image/parallel/Parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace geomops {

// The constructor leaves no palette (count_ 0) and no table of answers, and fills spread_: bit i
// of v goes to bit 3 * i, so v = 5 (bits 0 and 2) gives bits 0 and 6, which is 65.
NearestPalette::NearestPalette() : count_(0), plain_(false), table_(nullptr), mask_(0), black_(0) {
    std::memset(palette_, 0, sizeof(palette_));
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t m = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (v & (1u << bit)) m |= 1u << (3 * bit);
        spread_[v] = m;
    }
}

NearestPalette::~NearestPalette() { std::free(table_); }

void NearestPalette::Init(const RGBQUAD* palette, DWORD count, uint64_t lookups) {
    // Init may run again on the same object; the old table of answers is freed before a new size
    // is chosen.
    std::free(table_);
    table_ = nullptr;
    // count is clamped to 1 .. 256, so a count of 0 still searches one entry, which is black when
    // nothing is copied over it.
    if (count > 256) count = 256;
    if (count < 1) count = 1;
    count_ = static_cast<int>(count);
    plain_ = parallel::PlainCode();
    std::memset(palette_, 0, sizeof(palette_));
    if (palette != nullptr) std::memcpy(palette_, palette, count * sizeof(RGBQUAD));

    for (int i = 0; i < 256; ++i) {
        if (i < count_) {
            const RGBQUAD hsl = Image::RGBtoHSL(palette_[i]);
            h_[i] = hsl.rgbRed;
            s_[i] = hsl.rgbGreen;
            l_[i] = hsl.rgbBlue;
        } else {
            // The slots after the last entry get 1023 in each component. RGBtoHSL answers bytes,
            // so a real distance is at most 3 * 255² = 195075, and a padded slot is at least 3 *
            // 768² away. It can never win in the eight-wide loop.
            h_[i] = s_[i] = l_[i] = 1023;
        }
    }
    // The answer for black is kept apart because Find uses the key 0 to mark an empty slot.
    black_ = Search(0, 0, 0);

    // Remembered answers: about two slots per expected look-up, between 4 Ki
    // and 4 Mi slots (16 MiB).
    if (lookups >= 256) {
        // The table size is the least power of two, from 2^12 up, that reaches twice the expected
        // look-ups, capped at 2^22. For 10000 look-ups the loop goes 4096, 8192, 16384, 32768 and
        // stops at 15 bits, which is 128 KiB.
        int bits = 12;
        while (bits < 22 && (uint64_t(1) << bits) < 2 * lookups) ++bits;
        const size_t bytes = (size_t(1) << bits) * sizeof(uint32_t);
        // calloc zeroes the table, so every slot starts empty. If it fails, table_ stays null and
        // Find falls back to Search.
        table_ = static_cast<uint32_t*>(std::calloc(size_t(1) << bits, sizeof(uint32_t)));
        if (table_ != nullptr) parallel::AdviseLargePages(table_, bytes);
        mask_ = (uint32_t(1) << bits) - 1;
    }
}

BYTE NearestPalette::Search(BYTE red, BYTE green, BYTE blue) const {
    RGBQUAD c;
    c.rgbRed = red;
    c.rgbGreen = green;
    c.rgbBlue = blue;
    c.rgbReserved = 0;
    const RGBQUAD hsl = Image::RGBtoHSL(c);
    const int h = hsl.rgbRed, s = hsl.rgbGreen, l = hsl.rgbBlue;

    // The least distance, the lowest index among equals: what the linear
    // search answers (its starting best, 200000, exceeds every distance).
#if defined(__SSE2__)
    if (plain_) return SearchPlain(h, s, l);
    // Lanes 0-3 hold entries i .. i + 3 of each block of eight, lanes 4-7
    // entries i + 4 .. i + 7; each lane keeps its least distance and, on
    // equal distances, its earlier entry.
    const __m128i th = _mm_set1_epi16(static_cast<short>(h));
    const __m128i ts = _mm_set1_epi16(static_cast<short>(s));
    const __m128i tl = _mm_set1_epi16(static_cast<short>(l));
    const __m128i zero = _mm_setzero_si128();
    // Every lane starts at the largest int, so the first block always replaces it.
    __m128i bestLo = _mm_set1_epi32(0x7FFFFFFF), bestHi = bestLo;
    __m128i indexLo = _mm_setzero_si128(), indexHi = indexLo;
    __m128i at = _mm_set_epi32(3, 2, 1, 0);
    const __m128i four = _mm_set1_epi32(4), eight = _mm_set1_epi32(8);
    // The loads read whole blocks of eight 16-bit values. With 10 entries there are 2 blocks, and
    // slots 10 .. 15 hold the padding.
    const int blocks = (count_ + 7) / 8;
    for (int k = 0; k < blocks; ++k) {
        const __m128i dh = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(h_ + 8 * k)), th);
        const __m128i ds = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(s_ + 8 * k)), ts);
        const __m128i dl = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(l_ + 8 * k)), tl);
        // Pairing dh with ds lets madd give dh² + ds² in each 32-bit lane; pairing dl with zero
        // gives dl².
        const __m128i hsLo = _mm_unpacklo_epi16(dh, ds), hsHi = _mm_unpackhi_epi16(dh, ds);
        const __m128i lLo = _mm_unpacklo_epi16(dl, zero), lHi = _mm_unpackhi_epi16(dl, zero);
        const __m128i dLo = _mm_add_epi32(_mm_madd_epi16(hsLo, hsLo), _mm_madd_epi16(lLo, lLo));
        const __m128i dHi = _mm_add_epi32(_mm_madd_epi16(hsHi, hsHi), _mm_madd_epi16(lHi, lHi));
        // The strict less-than keeps a lane's earlier index, because the indices in a lane only
        // grow from block to block.
        const __m128i ltLo = _mm_cmplt_epi32(dLo, bestLo), ltHi = _mm_cmplt_epi32(dHi, bestHi);
        bestLo = _mm_or_si128(_mm_and_si128(ltLo, dLo), _mm_andnot_si128(ltLo, bestLo));
        bestHi = _mm_or_si128(_mm_and_si128(ltHi, dHi), _mm_andnot_si128(ltHi, bestHi));
        indexLo = _mm_or_si128(_mm_and_si128(ltLo, at), _mm_andnot_si128(ltLo, indexLo));
        const __m128i atHi = _mm_add_epi32(at, four);
        indexHi = _mm_or_si128(_mm_and_si128(ltHi, atHi), _mm_andnot_si128(ltHi, indexHi));
        at = _mm_add_epi32(at, eight);
    }
    alignas(16) int32_t d[8], idx[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(d), bestLo);
    _mm_store_si128(reinterpret_cast<__m128i*>(d + 4), bestHi);
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), indexLo);
    _mm_store_si128(reinterpret_cast<__m128i*>(idx + 4), indexHi);
    // In the final pass over the eight lanes, equal distances go to the lower index. Lane 2
    // holding entry 10 and lane 5 holding entry 5 at the same distance give 5, as the plain loop
    // would.
    int best = d[0];
    int bestIndex = idx[0];
    for (int j = 1; j < 8; ++j) {
        if (d[j] < best || (d[j] == best && idx[j] < bestIndex)) {
            best = d[j];
            bestIndex = idx[j];
        }
    }
    return static_cast<BYTE>(bestIndex);
#else
    return SearchPlain(h, s, l);
#endif
}

// Because of the strict less-than, the first entry of least distance wins. 200000 exceeds the
// largest real distance, 195075, so entry 0 always becomes the first best.
BYTE NearestPalette::SearchPlain(int h, int s, int l) const {
    int best = 200000;
    int bestIndex = 0;
    for (int i = 0; i < count_; ++i) {
        const int dh = h_[i] - h, ds = s_[i] - s, dl = l_[i] - l;
        const int d = dh * dh + ds * ds + dl * dl;
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return static_cast<BYTE>(bestIndex);
}

}  // namespace geomops

// Building blocks of the fast colour-depth paths. See DepthKernels.h.
#include "image/ops/depth/DepthKernels.h"

#include <climits>

#include "image/core/Image.h"
#include "image/parallel/Parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace depthkernels {

namespace {

// floor(2^32 / n) + 1: (v * of[n]) >> 32 is v / n for every v with v * n
// below 2^32 (the error, under v / 2^32, stays under the 1 / n that takes
// the quotient to the next whole number).
struct Reciprocals {
    // Entry n holds floor(2^32 / n) + 1 for n from 1 to 510; entry 0 is never used as a divisor
    // here.
    uint64_t of[511];
    Reciprocals() {
        of[0] = 0;
        for (uint64_t n = 1; n < 511; ++n) of[n] = (uint64_t(1) << 32) / n + 1;
    }
};

const Reciprocals& TheReciprocals() {
    // A function-local static is built once, on first use, and shared by every later caller.
    static const Reciprocals table;
    return table;
}

// The product is taken in 64 bits because of[n] is uint64_t, so v * of[n] cannot wrap for the
// dividends used below.
inline int Divide(uint32_t v, uint32_t n, const Reciprocals& r) { return static_cast<int>((v * r.of[n]) >> 32); }

}  // namespace

// The steps of Image::RGBtoHSL; its dividends stay below 255 * 255 + 255
// for the sum (at most 510) and below 255 * 42 + 128 for the spread (at
// most 255), well inside the reciprocals' range.
void HslOf(int r, int g, int b, int* hue, int* saturation, int* lightness) {
    static const Reciprocals& rec = TheReciprocals();
    int cMax = r > g ? r : g;
    if (b > cMax) cMax = b;
    int cMin = r < g ? r : g;
    if (b < cMin) cMin = b;
    // Lightness is floor((cMax + cMin + 1) / 2); for pure red, cMax 255 and cMin 0 give 256 / 2 =
    // 128.
    const int l = ((cMax + cMin) * 255 + 255) / 510;
    int s, h;
    // Grey has no hue or saturation; hue is set to 170 and saturation to 0.
    if (cMax == cMin) {
        s = 0;
        h = 170;
    } else {
        const int d = cMax - cMin;
        // For pure red, l is 128, so sum becomes 510 - 255 - 0 = 255, and s = (255 * 255 + 127) /
        // 255 = 255.
        const int sum = l <= 127 ? cMax + cMin : 510 - cMax - cMin;
        s = Divide(static_cast<uint32_t>(d * 255 + sum / 2), static_cast<uint32_t>(sum), rec);
        const int rd = Divide(static_cast<uint32_t>((cMax - r) * 42 + d / 2), static_cast<uint32_t>(d), rec);
        const int gd = Divide(static_cast<uint32_t>((cMax - g) * 42 + d / 2), static_cast<uint32_t>(d), rec);
        const int bd = Divide(static_cast<uint32_t>((cMax - b) * 42 + d / 2), static_cast<uint32_t>(d), rec);
        // For pure red, d is 255, gd = bd = (255 * 42 + 127) / 255 = 42, and rd = 0, so h = 0; a
        // negative h such as -5 wraps to 251 through the mask below.
        if (r == cMax) h = bd - gd;
        else if (g == cMax) h = 85 + rd - bd;
        else h = 170 + gd - rd;
    }
    *hue = h & 0xFF;
    *saturation = s;
    *lightness = l;
}

void GridNearest::Init(const RGBQUAD* palette, DWORD count) {
    // The count is clamped to 1..256, so every index fits in a byte and at least one entry exists.
    if (count > 256) count = 256;
    if (count < 1) count = 1;
    plain_ = !parallel::UseSse2();
    count_ = static_cast<int>(count);
    for (DWORD i = 0; i < count; ++i) {
        // A null palette gives black entries.
        RGBQUAD c = palette != nullptr ? palette[i] : RGBQUAD{0, 0, 0, 0};
        c.rgbReserved = 0;
        const RGBQUAD v = Image::RGBtoHSL(c);
        hsl_[i][0] = v.rgbRed;
        hsl_[i][1] = v.rgbGreen;
        hsl_[i][2] = v.rgbBlue;
    }
    // -1 marks every cell as not yet built, so each cell's list is made lazily on its first
    // Search.
    for (int32_t& f : first_) f = -1;
    lists_.clear();
}

void GridNearest::MakeList(int cell) {
    // A cell is a 16-wide box in hue, saturation and lightness, decoded from the 12-bit number
    // Search forms.
    const int lo[3] = {(cell >> 8) * 16, ((cell >> 4) & 15) * 16, (cell & 15) * 16};
    int least[256];
    int bound = INT_MAX;
    for (int i = 0; i < count_; ++i) {
        int nearSum = 0, farSum = 0;
        for (int a = 0; a < 3; ++a) {
            const int v = hsl_[i][a], low = lo[a], high = lo[a] + 15;
            const int nearest = v < low ? low - v : (v > high ? v - high : 0);
            const int farthest = v - low > high - v ? v - low : high - v;
            nearSum += nearest * nearest;
            farSum += farthest * farthest;
        }
        least[i] = nearSum;
        // bound is the least worst-case squared distance: some entry lies within bound of every
        // point in the box, so an entry whose nearest distance exceeds bound can never win there.
        if (farSum < bound) bound = farSum;
    }
    first_[cell] = static_cast<int32_t>(lists_.size());
    int placed = 0;
    for (int i = 0; i < count_; ++i) {
        // Entries equal to bound are kept, so the lower index still wins ties.
        if (least[i] > bound) continue;
        if (placed % 8 == 0) lists_.push_back(Block());
        Block& b = lists_.back();
        const int k = placed % 8;
        b.h[k] = static_cast<int16_t>(hsl_[i][0]);
        b.s[k] = static_cast<int16_t>(hsl_[i][1]);
        b.l[k] = static_cast<int16_t>(hsl_[i][2]);
        b.index[k] = i;
        ++placed;
    }
    // The entry that set bound is always placed, so lists_.back() exists; the last block is padded
    // to 8 with far entries carrying index 255.
    for (; placed % 8 != 0; ++placed) {
        Block& b = lists_.back();
        const int k = placed % 8;
        b.h[k] = b.s[k] = b.l[k] = kFar;
        b.index[k] = 255;
    }
    // At most 256 entries make at most 32 blocks, which fits in the byte.
    blocks_[cell] = static_cast<uint8_t>(static_cast<int>(lists_.size()) - first_[cell]);
}

BYTE GridNearest::Search(BYTE red, BYTE green, BYTE blue) {
    int th, ts, tl;
    HslOf(red, green, blue, &th, &ts, &tl);
    // Each of the three values is divided by 16 to give a 4-bit field, for 4096 cells.
    const int cell = (th >> 4) << 8 | (ts >> 4) << 4 | (tl >> 4);
    if (first_[cell] < 0) MakeList(cell);
    const Block* block = lists_.data() + first_[cell];
    const Block* end = block + blocks_[cell];

    // Keys: distance * 256 + index; the least key is the answer.
#if defined(__SSE2__)
    if (!plain_) {
        const __m128i vh = _mm_set1_epi16(static_cast<short>(th));
        const __m128i vs = _mm_set1_epi16(static_cast<short>(ts));
        const __m128i vl = _mm_set1_epi16(static_cast<short>(tl));
        const __m128i zero = _mm_setzero_si128();
        auto least = [](__m128i a, __m128i b) {
            const __m128i lt = _mm_cmplt_epi32(b, a);
            return _mm_or_si128(_mm_and_si128(lt, b), _mm_andnot_si128(lt, a));
        };
        __m128i best = _mm_set1_epi32(INT32_MAX);
        for (; block != end; ++block) {
            const __m128i dh = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block->h)), vh);
            const __m128i ds = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block->s)), vs);
            const __m128i dl = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block->l)), vl);
            // Pairing dh with ds lets one madd give dh*dh + ds*ds in each 32-bit lane; pairing dl
            // with zero gives dl*dl.
            const __m128i hsLo = _mm_unpacklo_epi16(dh, ds), hsHi = _mm_unpackhi_epi16(dh, ds);
            const __m128i lLo = _mm_unpacklo_epi16(dl, zero), lHi = _mm_unpackhi_epi16(dl, zero);
            const __m128i dLo = _mm_add_epi32(_mm_madd_epi16(hsLo, hsLo), _mm_madd_epi16(lLo, lLo));
            const __m128i dHi = _mm_add_epi32(_mm_madd_epi16(hsHi, hsHi), _mm_madd_epi16(lHi, lHi));
            // The low four entries' keys use index[0..3]; the high four below use index[4..7].
            const __m128i kLo =
                _mm_or_si128(_mm_slli_epi32(dLo, 8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(block->index)));
            const __m128i kHi = _mm_or_si128(_mm_slli_epi32(dHi, 8),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(block->index + 4)));
            best = least(best, least(kLo, kHi));
        }
        // The least of the four lanes.
        best = least(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
        best = least(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<BYTE>(_mm_cvtsi128_si32(best) & 0xFF);
    }
#endif
    int32_t bestKey = INT32_MAX;
    for (; block != end; ++block) {
        for (int j = 0; j < 8; ++j) {
            const int dh = block->h[j] - th, ds = block->s[j] - ts, dl = block->l[j] - tl;
            // A real entry's distance is at most 3 * 255 * 255, so the shifted key stays below
            // 2^31.
            const int32_t key = ((dh * dh + ds * ds + dl * dl) << 8) | block->index[j];
            if (key < bestKey) bestKey = key;
        }
    }
    return static_cast<BYTE>(bestKey & 0xFF);
}

}  // namespace depthkernels

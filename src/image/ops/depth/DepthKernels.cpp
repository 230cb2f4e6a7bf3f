// Building blocks of the fast colour-depth paths. See DepthKernels.h.
#include "image/ops/depth/DepthKernels.h"

#include <algorithm>
#include <cstring>

#include "image/core/Image.h"
#include "image/parallel/Parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace depthkernels {

void OrderedNearest::Init(const RGBQUAD* palette, DWORD count) {
    if (count > 256) count = 256;
    if (count < 1) count = 1;
    plain_ = !parallel::UseSse2();
    int hsl[256][3];
    for (DWORD i = 0; i < count; ++i) {
        RGBQUAD c = palette != nullptr ? palette[i] : RGBQUAD{0, 0, 0, 0};
        c.rgbReserved = 0;
        const RGBQUAD v = Image::RGBtoHSL(c);
        hsl[i][0] = v.rgbRed;
        hsl[i][1] = v.rgbGreen;
        hsl[i][2] = v.rgbBlue;
    }
    // The component with the widest spread orders the entries.
    double best = -1.0;
    for (int a = 0; a < 3; ++a) {
        double sum = 0.0, squares = 0.0;
        for (DWORD i = 0; i < count; ++i) {
            sum += hsl[i][a];
            squares += static_cast<double>(hsl[i][a]) * hsl[i][a];
        }
        const double spread = squares - sum * sum / count;
        if (spread > best) {
            best = spread;
            axis_ = a;
        }
    }
    int order[256];
    for (DWORD i = 0; i < count; ++i) order[i] = static_cast<int>(i);
    const int axis = axis_;
    std::stable_sort(order, order + count, [&](int x, int y) { return hsl[x][axis] < hsl[y][axis]; });
    blocks_ = static_cast<int>((count + 7) / 8);
    for (int k = 0; k < blocks_ * 8; ++k) {
        if (k < static_cast<int>(count)) {
            for (int a = 0; a < 3; ++a) c_[a][k] = static_cast<int16_t>(hsl[order[k]][a]);
            index_[k] = order[k];
        } else {
            for (int a = 0; a < 3; ++a) c_[a][k] = kFar;
            index_[k] = 255;
        }
    }
    for (int b = 0; b < blocks_; ++b) {
        lo_[b] = c_[axis_][8 * b];
        // Padding sits at the end of the last block: its range ends at the
        // last real entry.
        int last = 8 * b + 7;
        while (last > 8 * b && last >= static_cast<int>(count)) --last;
        hi_[b] = c_[axis_][last];
    }
    int b = 0;
    for (int v = 0; v < 256; ++v) {
        while (b < blocks_ - 1 && hi_[b] < v) ++b;
        start_[v] = static_cast<uint8_t>(b);
    }
}

BYTE OrderedNearest::Search(BYTE red, BYTE green, BYTE blue) const {
    RGBQUAD c;
    c.rgbRed = red;
    c.rgbGreen = green;
    c.rgbBlue = blue;
    c.rgbReserved = 0;
    const RGBQUAD hsl = Image::RGBtoHSL(c);
    const int t[3] = {hsl.rgbRed, hsl.rgbGreen, hsl.rgbBlue};
    const int at = t[axis_];

    // Keys: distance * 256 + index; the least key is the answer.
    int32_t bestKey = INT32_MAX;
#if defined(__SSE2__)
    const __m128i th = _mm_set1_epi16(static_cast<short>(t[0]));
    const __m128i ts = _mm_set1_epi16(static_cast<short>(t[1]));
    const __m128i tl = _mm_set1_epi16(static_cast<short>(t[2]));
    const __m128i zero = _mm_setzero_si128();
    __m128i best = _mm_set1_epi32(INT32_MAX);
    auto block = [&](int k) {
        const __m128i dh = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(c_[0] + 8 * k)), th);
        const __m128i ds = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(c_[1] + 8 * k)), ts);
        const __m128i dl = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(c_[2] + 8 * k)), tl);
        const __m128i hsLo = _mm_unpacklo_epi16(dh, ds), hsHi = _mm_unpackhi_epi16(dh, ds);
        const __m128i lLo = _mm_unpacklo_epi16(dl, zero), lHi = _mm_unpackhi_epi16(dl, zero);
        const __m128i dLo = _mm_add_epi32(_mm_madd_epi16(hsLo, hsLo), _mm_madd_epi16(lLo, lLo));
        const __m128i dHi = _mm_add_epi32(_mm_madd_epi16(hsHi, hsHi), _mm_madd_epi16(lHi, lHi));
        const __m128i kLo =
            _mm_or_si128(_mm_slli_epi32(dLo, 8), _mm_load_si128(reinterpret_cast<const __m128i*>(index_ + 8 * k)));
        const __m128i kHi =
            _mm_or_si128(_mm_slli_epi32(dHi, 8), _mm_load_si128(reinterpret_cast<const __m128i*>(index_ + 8 * k + 4)));
        const __m128i lt = _mm_cmplt_epi32(kHi, kLo);
        __m128i m = _mm_or_si128(_mm_and_si128(lt, kHi), _mm_andnot_si128(lt, kLo));
        const __m128i ltBest = _mm_cmplt_epi32(m, best);
        best = _mm_or_si128(_mm_and_si128(ltBest, m), _mm_andnot_si128(ltBest, best));
        // The least of the four lanes.
        m = best;
        __m128i s = _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2));
        __m128i l2 = _mm_cmplt_epi32(s, m);
        m = _mm_or_si128(_mm_and_si128(l2, s), _mm_andnot_si128(l2, m));
        s = _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1));
        l2 = _mm_cmplt_epi32(s, m);
        m = _mm_or_si128(_mm_and_si128(l2, s), _mm_andnot_si128(l2, m));
        bestKey = _mm_cvtsi128_si32(m);
    };
#else
    auto block = [](int) {};
#endif
    auto plainBlock = [&](int k) {
        for (int j = 8 * k; j < 8 * k + 8; ++j) {
            const int dh = c_[0][j] - t[0], ds = c_[1][j] - t[1], dl = c_[2][j] - t[2];
            const int32_t key = ((dh * dh + ds * ds + dl * dl) << 8) | index_[j];
            if (key < bestKey) bestKey = key;
        }
    };
    auto measure = [&](int k) {
        if (plain_) plainBlock(k);
        else block(k);
    };

    int first = start_[at];
    measure(first);
    int down = first - 1, up = first + 1;
    for (;;) {
        // Blocks below end below the value, blocks above start at or above it.
        int64_t gapDown = INT64_MAX, gapUp = INT64_MAX;
        if (down >= 0) gapDown = static_cast<int64_t>(at - hi_[down]) * (at - hi_[down]);
        if (up < blocks_) gapUp = lo_[up] > at ? static_cast<int64_t>(lo_[up] - at) * (lo_[up] - at) : 0;
        const bool goDown = gapDown < gapUp;
        const int64_t gap = goDown ? gapDown : gapUp;
        if (gap == INT64_MAX || (gap << 8) >= bestKey) break;
        if (goDown) measure(down--);
        else measure(up++);
    }
    return static_cast<BYTE>(bestKey & 0xFF);
}

}  // namespace depthkernels

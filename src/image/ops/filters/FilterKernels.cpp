// Row kernels of the neighbourhood filters: each computes one run of an
// output row from padded source rows (see WindowRows), with SSE2 where the
// compiler targets it and the same arithmetic in plain code for the rest of
// the run and for machines without SSE2.
#include <algorithm>
#include <cstring>

#include "image/ops/filters/FilterKernels.h"
#include "image/parallel/VectorLevel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where the processor has AVX2 (chosen at run time), the 3 x 3 median takes
// sixteen pixels a step and puts the picked colours together by byte blends.
// Not on Windows, where GCC does not keep the stack aligned for 32-byte
// values.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define LUMORA_MEDIAN_AVX2 1
#include <immintrin.h>
#endif

namespace tonefilters {

namespace {

// Pixels per pass of the convolution's pattern way: its buffers stay in the
// first-level cache.
const LONG kChunkPixels = 512;

inline const BYTE* Pixel(const WindowRows& w, int row, int64_t x) { return w.rows[row] + (x + w.pad) * 3; }

}  // namespace

// ---------------------------------------------------------------------------
// Division of the 16-bit sums

bool Divider16::Make(LONG divisor, int limit) {
    negate = false;
    multiplier = 0;
    shift = 0;
    if (divisor == 0 || divisor == 1) {
        mode = kIdentity;
        return true;
    }
    if (divisor == -1) {
        mode = kNegate;
        return true;
    }
    const int64_t d = divisor < 0 ? -static_cast<int64_t>(divisor) : divisor;
    if (d > limit) {
        mode = kZero;  // every |s| <= limit is below the divisor
        return true;
    }
    mode = kMagic;
    negate = divisor < 0;
    for (int sh = 0; sh < 16; ++sh) {
        const int64_t m = ((static_cast<int64_t>(1) << (16 + sh)) + d - 1) / d;
        if (m > 0xFFFF) break;
        bool exact = true;
        for (int64_t a = 0; a <= limit && exact; ++a) exact = ((a * m) >> (16 + sh)) == a / d;
        if (exact) {
            multiplier = static_cast<uint16_t>(m);
            shift = sh;
            return true;
        }
    }
    return false;
}

int Divider16::Apply(int s) const {
    switch (mode) {
    case kIdentity: return s;
    case kNegate: return -s;
    case kZero: return 0;
    default: break;
    }
    const int sign = s < 0 ? -1 : 0;
    const int a = (s ^ sign) - sign;
    int q = static_cast<int>((static_cast<uint32_t>(a) * multiplier) >> 16) >> shift;
    q = (q ^ sign) - sign;
    return negate ? -q : q;
}

// ---------------------------------------------------------------------------
// Convolution

bool Convolution::Init(const LONG* kernel, LONG size, LONG divisor, LONG offset, DWORD width) {
    divisor_ = divisor;
    offset_ = offset;
    count_ = 0;
    patterns_ = 0;
    int64_t lo, hi;
    WindowRange(size, &lo, &hi);
    lo_ = lo;
    hi_ = hi;
    if (lo > hi) {
        taps_.Allocate(1);
        simd_ = false;
        return taps_.get() != nullptr;
    }
    const size_t n = static_cast<size_t>(size) * static_cast<size_t>(size);
    if (!taps_.Allocate(n)) return false;
    int64_t sumAbs = 0;
    for (int64_t dy = lo; dy <= hi; ++dy) {
        for (int64_t dx = lo; dx <= hi; ++dx) {
            const LONG weight = kernel[KernelIndex(size, dx, dy)];
            if (weight == 0) continue;  // adds nothing, even to a wrapping sum
            Tap& t = taps_[count_++];
            t.row = static_cast<int>(dy - lo);
            t.dx = dx;
            t.weight = weight;
            sumAbs += weight < 0 ? -static_cast<int64_t>(weight) : weight;
            if (sumAbs > 1000000) sumAbs = 1000000;  // far past the 16-bit range
        }
    }
    // 16-bit lanes hold every partial sum and the result plus offset when
    // sum(|w|) * 255 + |offset| fits; the division must be exact over the
    // sums' range.
    const int64_t limit = sumAbs * 255;
    const int64_t absOffset = offset < 0 ? -static_cast<int64_t>(offset) : offset;
    simd_ = parallel::UseSse2() && limit + absOffset <= 32767 && divider_.Make(divisor, static_cast<int>(limit));
    if (simd_ && !InitPatterns(kernel, size, lo, hi, width)) return false;
    return true;
}

namespace {

int64_t Gcd(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

bool Convolution::InitPatterns(const LONG* kernel, LONG size, int64_t lo, int64_t hi, DWORD width) {
    const size_t side = static_cast<size_t>(hi - lo + 1);
    HeapArray<LONG> base;      // side patterns of side weights
    HeapArray<int> patternOf;  // per kernel row, -1 for an all-zero row
    HeapArray<LONG> scaleOf;
    if (!base.Allocate(side * side) || !patternOf.Allocate(side) || !scaleOf.Allocate(side)) return false;
    size_t found = 0;
    for (size_t r = 0; r < side; ++r) {
        const LONG* row = kernel + r * side;
        int64_t g = 0;
        LONG first = 0;
        for (size_t c = 0; c < side; ++c) {
            if (row[c] == 0) continue;
            g = Gcd(g, row[c] < 0 ? -static_cast<int64_t>(row[c]) : row[c]);
            if (first == 0) first = row[c];
        }
        patternOf[r] = -1;
        if (g == 0) continue;
        const LONG scale = static_cast<LONG>(first < 0 ? -g : g);
        LONG* candidate = base.get() + found * side;
        for (size_t c = 0; c < side; ++c) candidate[c] = row[c] / scale;
        size_t p = 0;
        while (p < found && std::memcmp(base.get() + p * side, candidate, side * sizeof(LONG)) != 0) ++p;
        if (p == found) ++found;
        patternOf[r] = static_cast<int>(p);
        scaleOf[r] = scale;
    }

    // Rough cost in SSE2 instructions per 16 bytes: each tap of the direct
    // way loads, widens and adds; each pattern costs its rows, a store and
    // its weights across.
    size_t members = 0, across = 0, cost = 0;
    for (size_t p = 0; p < found; ++p) {
        size_t m = 0, a = 0;
        for (size_t r = 0; r < side; ++r) m += patternOf[r] == static_cast<int>(p);
        for (size_t c = 0; c < side; ++c) a += base[p * side + c] != 0;
        members += m;
        across += a;
        cost += 5 * m + 2 + 6 * a;
    }
    if (found == 0 || cost >= 7 * count_) return true;  // the direct way is cheaper
    for (size_t p = 0; p < found; ++p) {
        size_t m = 0, a = 0;
        for (size_t r = 0; r < side; ++r) m += patternOf[r] == static_cast<int>(p);
        for (size_t c = 0; c < side; ++c) a += base[p * side + c] != 0;
        if (m > kMaxMembers || a > kMaxAcross) return true;  // kernels that large go the direct way
    }

    if (!pattern_.Allocate(found) || !member_.Allocate(members) || !across_.Allocate(across)) return false;
    size_t nm = 0, na = 0;
    for (size_t p = 0; p < found; ++p) {
        Pattern& pat = pattern_[p];
        pat.firstMember = nm;
        for (size_t r = 0; r < side; ++r) {
            if (patternOf[r] != static_cast<int>(p)) continue;
            member_[nm].row = static_cast<int>(r);
            member_[nm].scale = scaleOf[r];
            ++nm;
        }
        pat.members = nm - pat.firstMember;
        pat.firstAcross = na;
        const LONG* b = base.get() + p * side;
        for (size_t c = 0; c < side; ++c) {
            if (b[c] == 0) continue;
            const int64_t dx = lo + static_cast<int64_t>(c);
            // dx and -dx of equal weight are added before the multiply.
            const bool mirrorInside = -dx >= lo && -dx <= hi;
            const bool mirrored = dx != 0 && mirrorInside && b[static_cast<size_t>(-dx - lo)] == b[c];
            if (mirrored && dx < 0) continue;  // taken with its partner
            Across& a = across_[na++];
            a.dx = dx;
            a.pairDx = -dx;
            a.paired = mirrored;
            a.weight = b[c];
        }
        pat.across = na - pat.firstAcross;
    }
    patterns_ = found;
    (void)width;
    const size_t lanes = 3 * (static_cast<size_t>(kChunkPixels) + side - 1) + 32;
    return sums_.Allocate(lanes) && acc_.Allocate(lanes);
}

// Bytes [from, to) of the run starting at pixel x0, each channel on its
// own: the 32-bit wrapping sum of the plain version.
void Convolution::PlainBytes(const WindowRows& w, LONG x0, size_t from, size_t to, BYTE* dst) const {
    for (size_t i = from; i < to; ++i) {
        uint32_t sum = 0;
        for (size_t t = 0; t < count_; ++t) {
            const Tap& tap = taps_[t];
            sum += static_cast<uint32_t>(tap.weight) * Pixel(w, tap.row, x0 + tap.dx)[i];
        }
        dst[i] = FilterResult(static_cast<int32_t>(sum), divisor_, offset_);
    }
}

#if defined(__SSE2__)
namespace {

// q = trunc(s / divisor) + offset on eight 16-bit lanes.
inline __m128i DivideAndOffset(__m128i s, const Divider16& divider, __m128i mul, __m128i shift, __m128i offset) {
    const __m128i zero = _mm_setzero_si128();
    switch (divider.mode) {
    case Divider16::kIdentity: break;
    case Divider16::kNegate: s = _mm_sub_epi16(zero, s); break;
    case Divider16::kZero: s = zero; break;
    case Divider16::kMagic: {
        const __m128i sign = _mm_srai_epi16(s, 15);
        __m128i a = _mm_sub_epi16(_mm_xor_si128(s, sign), sign);
        a = _mm_srl_epi16(_mm_mulhi_epu16(a, mul), shift);
        s = _mm_sub_epi16(_mm_xor_si128(a, sign), sign);
        if (divider.negate) s = _mm_sub_epi16(zero, s);
        break;
    }
    }
    return _mm_add_epi16(s, offset);
}

inline __m128i Weighted(__m128i acc, __m128i v, LONG weight) {
    if (weight == 1) return _mm_add_epi16(acc, v);
    if (weight == -1) return _mm_sub_epi16(acc, v);
    return _mm_add_epi16(acc, _mm_mullo_epi16(v, _mm_set1_epi16(static_cast<short>(weight))));
}

}  // namespace
#endif

namespace {

#if defined(__SSE2__)
// out[j] = sum of scale[m] * src[m][j], sixteen lanes a step; answers the
// lanes done.
template <int M>
size_t SumRowsSse2(const BYTE* const* src, const LONG* scale, size_t span, int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s[M];
    for (int m = 0; m < M; ++m) s[m] = _mm_set1_epi16(static_cast<short>(scale[m]));
    size_t j = 0;
    for (; j + 16 <= span; j += 16) {
        __m128i lo = zero, hi = zero;
        for (int m = 0; m < M; ++m) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[m] + j));
            lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), s[m]));
            hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), s[m]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j + 8), hi);
    }
    return j;
}

// acc[i] (+)= sum of weight[t] * (sum[i + at[t]] + sum[i + pairAt[t]]),
// eight lanes a step; answers the lanes done.
template <int N, bool First>
size_t AddAcrossSse2(const int16_t* sum, const ptrdiff_t* at, const ptrdiff_t* pairAt, const bool* paired,
                     const LONG* weight, size_t n, int16_t* acc) {
    __m128i wt[N];
    for (int t = 0; t < N; ++t) wt[t] = _mm_set1_epi16(static_cast<short>(weight[t]));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i v = First ? _mm_setzero_si128() : _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i));
        for (int t = 0; t < N; ++t) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + at[t]));
            if (paired[t]) x = _mm_add_epi16(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + pairAt[t])));
            v = _mm_add_epi16(v, _mm_mullo_epi16(x, wt[t]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + i), v);
    }
    return i;
}

template <bool First>
size_t AddAcrossSse2(int count, const int16_t* sum, const ptrdiff_t* at, const ptrdiff_t* pairAt, const bool* paired,
                     const LONG* weight, size_t n, int16_t* acc) {
    switch (count) {
    case 1: return AddAcrossSse2<1, First>(sum, at, pairAt, paired, weight, n, acc);
    case 2: return AddAcrossSse2<2, First>(sum, at, pairAt, paired, weight, n, acc);
    case 3: return AddAcrossSse2<3, First>(sum, at, pairAt, paired, weight, n, acc);
    case 4: return AddAcrossSse2<4, First>(sum, at, pairAt, paired, weight, n, acc);
    case 5: return AddAcrossSse2<5, First>(sum, at, pairAt, paired, weight, n, acc);
    default: return 0;  // the plain loop does them
    }
}
#endif

}  // namespace

void Convolution::PatternRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) const {
    for (LONG cx = x0; cx < x1; cx += kChunkPixels) {
        const LONG ex = x1 - cx > kChunkPixels ? cx + kChunkPixels : x1;
        PatternChunk(w, cx, ex, dst + static_cast<size_t>(cx - x0) * 3);
    }
}

void Convolution::PatternChunk(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) const {
    const size_t n = static_cast<size_t>(x1 - x0) * 3;
    const size_t span = static_cast<size_t>(x1 - x0 + (hi_ - lo_)) * 3;
    const size_t start = static_cast<size_t>(x0 + lo_ + w.pad) * 3;
    int16_t* acc = acc_.get();

    for (size_t p = 0; p < patterns_; ++p) {
        const Pattern& pat = pattern_[p];
        int16_t* sum = sums_.get();

        // First pass: the scaled sum of the pattern's source rows.
        const BYTE* src[kMaxMembers];
        LONG scale[kMaxMembers];
        for (size_t m = 0; m < pat.members; ++m) {
            src[m] = w.rows[member_[pat.firstMember + m].row] + start;
            scale[m] = member_[pat.firstMember + m].scale;
        }
        size_t j = 0;
#if defined(__SSE2__)
        switch (pat.members) {
        case 1: j = SumRowsSse2<1>(src, scale, span, sum); break;
        case 2: j = SumRowsSse2<2>(src, scale, span, sum); break;
        case 3: j = SumRowsSse2<3>(src, scale, span, sum); break;
        case 4: j = SumRowsSse2<4>(src, scale, span, sum); break;
        default: break;
        }
#endif
        for (; j < span; ++j) {
            int v = 0;
            for (size_t m = 0; m < pat.members; ++m) v += scale[m] * src[m][j];
            sum[j] = static_cast<int16_t>(v);
        }

        // Second pass: its weights across, added to the other patterns'.
        ptrdiff_t at[kMaxAcross], pairAt[kMaxAcross];
        bool paired[kMaxAcross];
        LONG weight[kMaxAcross];
        for (size_t a = 0; a < pat.across; ++a) {
            const Across& ac = across_[pat.firstAcross + a];
            at[a] = static_cast<ptrdiff_t>(3 * (ac.dx - lo_));
            pairAt[a] = static_cast<ptrdiff_t>(3 * (ac.pairDx - lo_));
            paired[a] = ac.paired;
            weight[a] = ac.weight;
        }
        size_t i = 0;
#if defined(__SSE2__)
        const int count = static_cast<int>(pat.across);
        i = p == 0 ? AddAcrossSse2<true>(count, sum, at, pairAt, paired, weight, n, acc)
                   : AddAcrossSse2<false>(count, sum, at, pairAt, paired, weight, n, acc);
#endif
        for (; i < n; ++i) {
            int v = p == 0 ? 0 : acc[i];
            for (size_t a = 0; a < pat.across; ++a)
                v += weight[a] * (sum[i + at[a]] + (paired[a] ? sum[i + pairAt[a]] : 0));
            acc[i] = static_cast<int16_t>(v);
        }
    }

    // Division, offset, clamping.
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i offset = _mm_set1_epi16(static_cast<short>(offset_));
    const __m128i mul = _mm_set1_epi16(static_cast<short>(divider_.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(divider_.shift);
    for (; i + 16 <= n; i += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_packus_epi16(DivideAndOffset(lo, divider_, mul, shift, offset),
                                          DivideAndOffset(hi, divider_, mul, shift, offset)));
    }
#endif
    for (; i < n; ++i) dst[i] = FilterResult(acc[i], divisor_, offset_);
}

void Convolution::Row(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) const {
    if (patterns_ > 0) {
        PatternRow(w, x0, x1, dst);
        return;
    }
    const size_t n = static_cast<size_t>(x1 - x0) * 3;
    size_t i = 0;
#if defined(__SSE2__)
    if (simd_) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i offset = _mm_set1_epi16(static_cast<short>(offset_));
        const __m128i mul = _mm_set1_epi16(static_cast<short>(divider_.multiplier));
        const __m128i shift = _mm_cvtsi32_si128(divider_.shift);
        const BYTE* base[64];
        const size_t direct = count_ <= 64 ? count_ : 0;
        for (size_t t = 0; t < direct; ++t) base[t] = Pixel(w, taps_[t].row, x0 + taps_[t].dx);
        for (; i + 16 <= n; i += 16) {
            __m128i lo = zero;
            __m128i hi = zero;
            for (size_t t = 0; t < count_; ++t) {
                const Tap& tap = taps_[t];
                const BYTE* src = (t < direct ? base[t] : Pixel(w, tap.row, x0 + tap.dx)) + i;
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
                const __m128i vl = _mm_unpacklo_epi8(v, zero);
                const __m128i vh = _mm_unpackhi_epi8(v, zero);
                if (tap.weight == 1) {
                    lo = _mm_add_epi16(lo, vl);
                    hi = _mm_add_epi16(hi, vh);
                } else if (tap.weight == -1) {
                    lo = _mm_sub_epi16(lo, vl);
                    hi = _mm_sub_epi16(hi, vh);
                } else {
                    const __m128i wt = _mm_set1_epi16(static_cast<short>(tap.weight));
                    lo = _mm_add_epi16(lo, _mm_mullo_epi16(vl, wt));
                    hi = _mm_add_epi16(hi, _mm_mullo_epi16(vh, wt));
                }
            }
            __m128i q[2] = {DivideAndOffset(lo, divider_, mul, shift, offset),
                            DivideAndOffset(hi, divider_, mul, shift, offset)};
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(q[0], q[1]));
        }
    }
#endif
    PlainBytes(w, x0, i, n, dst);
}

// ---------------------------------------------------------------------------
// Erode and Dilate

#if defined(__SSE2__)
namespace {

// Windows of up to 3 x 3 samples take their sources' addresses once per run.
const int kSmallWindow = 9;

template <bool kMaximum>
inline __m128i MinMax16(__m128i a, __m128i b) {
    return kMaximum ? _mm_max_epu8(a, b) : _mm_min_epu8(a, b);
}

// The byte-wise maximum (minimum) of count sources over n bytes, 32 then 16
// at a time; answers how many bytes it did.
template <bool kMaximum>
size_t MinMaxBytes(const BYTE* const* src, int count, size_t n, BYTE* dst) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[0] + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[0] + i + 16));
        for (int k = 1; k < count; ++k) {
            a = MinMax16<kMaximum>(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[k] + i)));
            b = MinMax16<kMaximum>(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[k] + i + 16)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
    }
    for (; i + 16 <= n; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[0] + i));
        for (int k = 1; k < count; ++k)
            a = MinMax16<kMaximum>(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[k] + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), a);
    }
    return i;
}

}  // namespace
#endif

void MinMaxRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst, bool maximum) {
    const size_t n = static_cast<size_t>(x1 - x0) * 3;
    if (w.lo > w.hi) {
        std::memset(dst, maximum ? 0 : 255, n);  // an empty window
        return;
    }
    const int rows = static_cast<int>(w.hi - w.lo + 1);
    size_t i = 0;
#if defined(__SSE2__)
    if (parallel::UseSse2() && rows * rows <= kSmallWindow) {
        const BYTE* src[kSmallWindow];
        int count = 0;
        for (int r = 0; r < rows; ++r) {
            for (int64_t dx = w.lo; dx <= w.hi; ++dx) src[count++] = Pixel(w, r, x0 + dx);
        }
        i = maximum ? MinMaxBytes<true>(src, count, n, dst) : MinMaxBytes<false>(src, count, n, dst);
    } else if (parallel::UseSse2()) {
        for (; i + 16 <= n; i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixel(w, 0, x0 + w.lo) + i));
            for (int r = 0; r < rows; ++r) {
                for (int64_t dx = w.lo; dx <= w.hi; ++dx) {
                    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixel(w, r, x0 + dx) + i));
                    v = maximum ? _mm_max_epu8(v, s) : _mm_min_epu8(v, s);
                }
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
        }
    }
#endif
    for (; i < n; ++i) {
        int v = maximum ? 0 : 255;
        for (int r = 0; r < rows; ++r) {
            for (int64_t dx = w.lo; dx <= w.hi; ++dx) {
                const int s = Pixel(w, r, x0 + dx)[i];
                v = maximum ? (s > v ? s : v) : (s < v ? s : v);
            }
        }
        dst[i] = static_cast<BYTE>(v);
    }
}

// ---------------------------------------------------------------------------
// Contour: for dx = -1, 0, 1 and within it dy = -1, 0, 1, a neighbour n
// replaces m when n - c > m, that is when n > c + m; the centre never does.

void ContourRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) {
    const size_t n = static_cast<size_t>(x1 - x0) * 3;
    size_t i = 0;
#if defined(__SSE2__)
    if (parallel::UseSse2()) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i ones = _mm_set1_epi8(-1);
        for (; i + 16 <= n; i += 16) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixel(w, 1, x0) + i));
            __m128i m = zero;
            for (int dx = -1; dx <= 1; ++dx) {
                for (int row = 0; row < 3; ++row) {
                    if (dx == 0 && row == 1) continue;
                    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixel(w, row, x0 + dx) + i));
                    // c + m saturates at 255, above which no byte lies.
                    const __m128i limit = _mm_adds_epu8(c, m);
                    const __m128i keep = _mm_cmpeq_epi8(_mm_subs_epu8(s, limit), zero);
                    m = _mm_or_si128(_mm_and_si128(keep, m), _mm_andnot_si128(keep, s));
                }
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(m, ones));
        }
    }
#endif
    for (; i < n; ++i) {
        const int c = Pixel(w, 1, x0)[i];
        int m = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int row = 0; row < 3; ++row) {
                const int s = Pixel(w, row, x0 + dx)[i];
                if (s - c > m) m = s;
            }
        }
        dst[i] = static_cast<BYTE>(255 - m);
    }
}

// ---------------------------------------------------------------------------
// Median

namespace {

// The median of nine distinct keys: the classic 19-exchange network.
template <class T, class Lo, class Hi>
inline T MedianOfNine(T* p, Lo lower, Hi upper) {
    auto sort2 = [&](int a, int b) {
        const T x = lower(p[a], p[b]);
        p[b] = upper(p[a], p[b]);
        p[a] = x;
    };
    sort2(1, 2);
    sort2(4, 5);
    sort2(7, 8);
    sort2(0, 1);
    sort2(3, 4);
    sort2(6, 7);
    sort2(1, 2);
    sort2(4, 5);
    sort2(7, 8);
    sort2(0, 3);
    sort2(5, 8);
    sort2(4, 7);
    sort2(3, 6);
    sort2(1, 4);
    sort2(2, 5);
    sort2(4, 7);
    sort2(4, 2);
    sort2(6, 4);
    sort2(4, 2);
    return p[4];
}

#if defined(__SSE2__)
// Asks for the cache line of the row the ring copies next that holds byte
// `at` (see WindowRows::ahead).
inline void PrefetchAhead(const WindowRows& w, size_t at) {
    if (w.ahead != nullptr) _mm_prefetch(reinterpret_cast<const char*>(w.ahead + at), _MM_HINT_T0);
}

// The 3 x 3 median, eight pixels a step, by sorted columns: each column of
// three keys (gray level, then row) is sorted once and serves the three
// windows that hold it; with dx added to the keys of a window's left,
// middle and right column, the window's median is
// med3(max of the lowest keys, med3 of the middle keys, min of the highest
// keys). Answers the first pixel not done.
LONG Median3Sse2(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i two = _mm_set1_epi16(2);
    auto med3 = [](__m128i a, __m128i b, __m128i c) {
        return _mm_max_epi16(_mm_min_epi16(a, b), _mm_min_epi16(_mm_max_epi16(a, b), c));
    };
    // Where the sample of each window position lies, relative to pixel x.
    const BYTE* at[9];
    for (int j = 0; j < 9; ++j) at[j] = w.rows[j / 3] + static_cast<ptrdiff_t>(j % 3 - 1 + w.pad) * 3;

    const LONG kChunk = 512;
    alignas(16) uint16_t lowest[kChunk + 16], middle[kChunk + 16], highest[kChunk + 16];
    alignas(16) uint16_t picks[kChunk];
    LONG x = x0;
    while (x + 8 <= x1) {
        // Pixels x .. end - 1 in this chunk, a multiple of eight; columns
        // x - 1 .. end, at index column - (x - 1).
        LONG end = x1 - x > kChunk ? x + kChunk : x1;
        end = x + ((end - x) & ~7);
        const LONG columns = end - x + 2;
        for (LONG c = 0; c < columns; c += 8) {
            const size_t g = static_cast<size_t>(x - 1 + c + w.pad);
            __m128i k0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w.gray[0] + g)), zero);
            __m128i k1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w.gray[1] + g)), zero);
            __m128i k2 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w.gray[2] + g)), zero);
            k0 = _mm_slli_epi16(k0, 4);                                   // row 0: position 0
            k1 = _mm_or_si128(_mm_slli_epi16(k1, 4), _mm_set1_epi16(3));  // row 1: position 3
            k2 = _mm_or_si128(_mm_slli_epi16(k2, 4), _mm_set1_epi16(6));  // row 2: position 6
            const __m128i a = _mm_min_epi16(k0, k1);
            const __m128i b = _mm_max_epi16(k0, k1);
            const __m128i lo = _mm_min_epi16(a, k2);
            const __m128i t = _mm_max_epi16(a, k2);
            _mm_store_si128(reinterpret_cast<__m128i*>(lowest + c), lo);
            _mm_store_si128(reinterpret_cast<__m128i*>(middle + c), _mm_min_epi16(b, t));
            _mm_store_si128(reinterpret_cast<__m128i*>(highest + c), _mm_max_epi16(b, t));
        }
        for (LONG c = 0; c < end - x; c += 8) {
            // A line at least every 64 bytes of the next row.
            if ((c & 15) == 0) PrefetchAhead(w, static_cast<size_t>(x + c) * 3);
            auto load = [&](const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            const __m128i lo = _mm_max_epi16(_mm_max_epi16(load(lowest + c), _mm_add_epi16(load(lowest + c + 1), one)),
                                             _mm_add_epi16(load(lowest + c + 2), two));
            const __m128i mid = med3(load(middle + c), _mm_add_epi16(load(middle + c + 1), one),
                                     _mm_add_epi16(load(middle + c + 2), two));
            const __m128i hi =
                _mm_min_epi16(_mm_min_epi16(load(highest + c), _mm_add_epi16(load(highest + c + 1), one)),
                              _mm_add_epi16(load(highest + c + 2), two));
            _mm_store_si128(reinterpret_cast<__m128i*>(picks + c), med3(lo, mid, hi));
        }
        // The picked pixels, four bytes each: the fourth lands on the next
        // pixel's first byte, which that pixel then writes (the last pixel of
        // the run is written bytewise). The sources have a byte to spare after
        // every pixel (padding or slack).
        BYTE* d = dst + static_cast<size_t>(x - x0) * 3;
        const LONG wide = end < x1 ? end - x : end - x - 1;
        for (LONG i = 0; i < wide; ++i, d += 3) {
            const BYTE* s = at[picks[i] & 15] + static_cast<size_t>(x + i) * 3;
            uint32_t v;
            std::memcpy(&v, s, 4);
            std::memcpy(d, &v, 4);
        }
        if (wide < end - x) {
            const BYTE* s = at[picks[wide] & 15] + static_cast<size_t>(x + wide) * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        x = end;
    }
    return x;
}

#if defined(LUMORA_MEDIAN_AVX2)

__attribute__((target("avx2"))) inline __m256i Med3Avx2(__m256i a, __m256i b, __m256i c) {
    return _mm256_max_epi16(_mm256_min_epi16(a, b), _mm256_min_epi16(_mm256_max_epi16(a, b), c));
}

__attribute__((target("avx2"))) inline __m256i LoadAvx2(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Keys of 16 gray levels: level * 16 + position.
__attribute__((target("avx2"))) inline __m256i KeysAvx2(const BYTE* gray, int position) {
    const __m256i k = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gray)));
    return _mm256_or_si256(_mm256_slli_epi16(k, 4), _mm256_set1_epi16(static_cast<short>(position)));
}

// The median keys of 16 windows from their sorted columns (window c's
// columns at c, c + 1, c + 2), with each column's position added.
__attribute__((target("avx2"))) inline __m256i WindowMedianAvx2(const uint16_t* lowest, const uint16_t* middle,
                                                                const uint16_t* highest) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i two = _mm256_set1_epi16(2);
    const __m256i lo = _mm256_max_epi16(_mm256_max_epi16(LoadAvx2(lowest), _mm256_add_epi16(LoadAvx2(lowest + 1), one)),
                                        _mm256_add_epi16(LoadAvx2(lowest + 2), two));
    const __m256i mid = Med3Avx2(LoadAvx2(middle), _mm256_add_epi16(LoadAvx2(middle + 1), one),
                                 _mm256_add_epi16(LoadAvx2(middle + 2), two));
    const __m256i hi =
        _mm256_min_epi16(_mm256_min_epi16(LoadAvx2(highest), _mm256_add_epi16(LoadAvx2(highest + 1), one)),
                         _mm256_add_epi16(LoadAvx2(highest + 2), two));
    return Med3Avx2(lo, mid, hi);
}

// The positions of the median keys of 32 windows, as bytes in 8-pixel
// groups: 0-7 16-23 | 8-15 24-31.
__attribute__((target("avx2"))) inline __m256i PositionsAvx2(const uint16_t* lowest, const uint16_t* middle,
                                                             const uint16_t* highest) {
    const __m256i low4 = _mm256_set1_epi16(15);
    const __m256i first = _mm256_and_si256(WindowMedianAvx2(lowest, middle, highest), low4);
    const __m256i second = _mm256_and_si256(WindowMedianAvx2(lowest + 16, middle + 16, highest + 16), low4);
    return _mm256_packus_epi16(first, second);
}

// The 3 x 3 median as Median3Sse2, sixteen pixels a step, with the keys'
// position part as row * 4 + column (the same order as row * 3 + column).
// The colours are put together 32 pixels (96 bytes) at a time: the 32
// positions are spread to the bytes of their pixels, and for each 32-byte
// piece of the output the nine candidate pieces (the source rows shifted by
// a column either way) are blended byte by byte, first on the column, then
// on the row. Loads and stores stay inside the padded rows and the run.
// Answers the first pixel not done.
__attribute__((target("avx2"))) LONG Median3Avx2(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) {
    // For each piece, both lanes hold the positions of 16 pixels from
    // pixel 0, 8 or 16 of the block; byte b of the piece takes that of pixel
    // (32 * piece + b) / 3.
    alignas(32) static const signed char kSpread[3][32] = {
        {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
        {2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12, 13},
        {5,  5,  6,  6,  6,  7,  7,  7,  8,  8,  8,  9,  9,  9,  10, 10,
         10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15},
    };
    const LONG kChunk = 512;
    alignas(32) uint16_t lowest[kChunk + 32], middle[kChunk + 32], highest[kChunk + 32];
    LONG x = x0;
    while (x + 32 <= x1) {
        // Pixels x .. end - 1, a multiple of 32; columns x - 1 .. end at
        // index column - (x - 1). The gray loads may read up to 14 levels
        // past column end (the next row or the ring's slack).
        LONG end = x1 - x > kChunk ? x + kChunk : x1;
        end = x + ((end - x) & ~31);
        const LONG n = end - x;
        for (LONG c = 0; c < n + 2; c += 16) {
            const size_t g = static_cast<size_t>(x - 1 + c + w.pad);
            const __m256i k0 = KeysAvx2(w.gray[0] + g, 0);
            const __m256i k1 = KeysAvx2(w.gray[1] + g, 4);
            const __m256i k2 = KeysAvx2(w.gray[2] + g, 8);
            const __m256i a = _mm256_min_epi16(k0, k1);
            const __m256i b = _mm256_max_epi16(k0, k1);
            const __m256i t = _mm256_max_epi16(a, k2);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lowest + c), _mm256_min_epi16(a, k2));
            _mm256_store_si256(reinterpret_cast<__m256i*>(middle + c), _mm256_min_epi16(b, t));
            _mm256_store_si256(reinterpret_cast<__m256i*>(highest + c), _mm256_max_epi16(b, t));
        }
        // Source bytes of the block's first pixel, shifted a column left.
        const BYTE* row[3];
        for (int r = 0; r < 3; ++r) row[r] = w.rows[r] + (static_cast<ptrdiff_t>(x) - 1 + w.pad) * 3;
        BYTE* d = dst + static_cast<size_t>(x - x0) * 3;
        __m256i upcoming = PositionsAvx2(lowest, middle, highest);
        for (LONG i = 0; i < n; i += 32, d += 96) {
            PrefetchAhead(w, static_cast<size_t>(x + i) * 3);
            PrefetchAhead(w, static_cast<size_t>(x + i) * 3 + 64);
            // The next step's positions first: they do not wait on this
            // step's colours.
            const __m256i packed = upcoming;
            if (i + 32 < n) upcoming = PositionsAvx2(lowest + i + 32, middle + i + 32, highest + i + 32);
            // Each piece's 16 pixels into both lanes.
            const __m256i from[3] = {_mm256_permute4x64_epi64(packed, 0x88), _mm256_permute4x64_epi64(packed, 0x66),
                                     _mm256_permute4x64_epi64(packed, 0xDD)};
            const size_t at = static_cast<size_t>(i) * 3;
            for (int piece = 0; piece < 3; ++piece) {
                const __m256i e = _mm256_shuffle_epi8(from[piece], LoadAvx2(kSpread[piece]));
                // Each test bit moved to the top of its byte, where the blend looks.
                const __m256i column1 = _mm256_slli_epi16(e, 7);
                const __m256i column2 = _mm256_slli_epi16(e, 6);
                const __m256i row1 = _mm256_slli_epi16(e, 5);
                const __m256i row2 = _mm256_slli_epi16(e, 4);
                const size_t o = at + static_cast<size_t>(piece) * 32;
                __m256i pick[3];
                for (int r = 0; r < 3; ++r) {
                    const __m256i c01 = _mm256_blendv_epi8(LoadAvx2(row[r] + o), LoadAvx2(row[r] + o + 3), column1);
                    pick[r] = _mm256_blendv_epi8(c01, LoadAvx2(row[r] + o + 6), column2);
                }
                const __m256i v = _mm256_blendv_epi8(_mm256_blendv_epi8(pick[0], pick[1], row1), pick[2], row2);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + piece * 32), v);
            }
        }
        x = end;
    }
    return x;
}
#endif
#endif

}  // namespace

void MedianRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst, uint32_t* keys) {
    const int64_t side = w.hi - w.lo + 1;
    const size_t count = static_cast<size_t>(side * side);
    // key = gray level, then position in collection order; all distinct.
    int bits = 0;
    while ((static_cast<size_t>(1) << bits) < count) ++bits;
    const uint32_t posMask = (static_cast<uint32_t>(1) << bits) - 1;
    LONG x = x0;
#if defined(__SSE2__)
    if (parallel::UseSse2() && side == 3) {
#if defined(LUMORA_MEDIAN_AVX2)
        if (parallel::UsableVectorLevel() >= parallel::kAvx2Level) x = Median3Avx2(w, x0, x1, dst);
#endif
        x = Median3Sse2(w, x, x1, dst + static_cast<size_t>(x - x0) * 3);
    }
#endif
    for (; x < x1; ++x) {
        size_t n = 0;
        for (int64_t row = 0; row < side; ++row) {
            for (int64_t dx = w.lo; dx <= w.hi; ++dx) {
                keys[n] = (static_cast<uint32_t>(w.gray[row][x + dx + w.pad]) << bits) | static_cast<uint32_t>(n);
                ++n;
            }
        }
        uint32_t pick;
        if (count == 9) {
            pick = MedianOfNine(
                keys, [](uint32_t a, uint32_t b) { return a < b ? a : b; },
                [](uint32_t a, uint32_t b) { return a < b ? b : a; });
        } else {
            std::nth_element(keys, keys + count / 2, keys + count);
            pick = keys[count / 2];
        }
        const size_t pos = pick & posMask;
        const BYTE* s = Pixel(w, static_cast<int>(pos / side), x + w.lo + static_cast<int64_t>(pos % side));
        BYTE* d = dst + static_cast<size_t>(x - x0) * 3;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

}  // namespace tonefilters

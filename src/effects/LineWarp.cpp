// The line-pair warp engine.
//
// Per destination pixel X and line pair (P, Q) -> (P', Q') with lengths E
// (source) and F (destination), in single precision:
//   u = ((X - P') . (Q' - P')) / F^2,  v = ((X - P') x (Q' - P')) / F
//   sx = trunc(Px + u (Qx - Px) + v (Qy - Py) / E + 0.5)
//   sy = trunc(Py + u (Qy - Py) + 0.5 - v (Qx - Px) / E)
//   distance = |X - P'| (u < 0), |X - Q'| (u > 1), else |v|
//   w = (1 / (distance + falloff))^2
// and the pixel reads the source at X + sum(w (s - X)) / sum(w).
//
// The integer parts (the dot and cross products, the squared distances)
// are exact 64-bit values rounded once to float. Truncations are done in
// float: trunc(f) - x equals what the integer form gives wherever that
// form does not overflow, and stays defined for absurd line coordinates.
#include "effects/LineWarp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image/parallel/Parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Each operation is rounded once through RoundFloat, in the order of the formulas above.
// EffectsReference.cpp repeats the same chain, so the plain path and the reference take identical
// rounding steps.
inline float Mul(float a, float b) { return RoundFloat(a * b); }
inline float Div(float a, float b) { return RoundFloat(a / b); }
inline float Add(float a, float b) { return RoundFloat(a + b); }
inline float Sub(float a, float b) { return RoundFloat(a - b); }
inline float Sqrt(float a) { return RoundFloat(std::sqrt(a)); }

// a * b + c * d, exact in 64 bits for operands below 2^31 (every picture
// coordinate), else in doubles; rounded to float.
inline float Dot(int64_t a, int64_t b, int64_t c, int64_t d) {
    // For example, Dot(3, 4, 5, 6) is 12 + 30 = 42, exact. LONG differences can reach about 2^32;
    // such operands take the double route.
    const int64_t lim = static_cast<int64_t>(1) << 31;
    if (a > -lim && a < lim && b > -lim && b < lim && c > -lim && c < lim && d > -lim && d < lim)
        return static_cast<float>(a * b + c * d);
    const double v = RoundDouble(RoundDouble(static_cast<double>(a) * static_cast<double>(b)) +
                                 RoundDouble(static_cast<double>(c) * static_cast<double>(d)));
    return static_cast<float>(v);
}

// Truncation toward zero of a float, as a float. Values of 2^23 and more
// are integers already.
inline float TruncF(float f) {
    // For example, -2.7 gives -2 and 2.7 gives 2. NaN fails both comparisons and is returned
    // unchanged.
    if (f > -8388608.0f && f < 8388608.0f) return static_cast<float>(static_cast<int32_t>(f));
    return f;
}

// Holds everything about a pair that does not depend on the pixel, built once by PairsOf. The
// destination coordinates are kept in 64 bits, so subtracting them from pixel coordinates cannot
// overflow.
struct Pair {
    int64_t px, py;  // destination start P'
    int64_t qx, qy;  // destination end Q'
    int64_t dx, dy;  // Q' - P'
    float f, f2, e;  // destination length, its square, source length
    float sx, sy;    // source start P
    float sdx, sdy;  // source Q - P
};

// One pair's share for pixel (x, y).
inline void Accumulate(const Pair& p, int64_t x, int64_t y, float fx, float fy, float falloff, float& xs, float& ys,
                       float& ws) {
    const int64_t px = x - p.px;
    const int64_t py = y - p.py;
    // Worked example: take P' = (0, 0), Q' = (10, 0), F = 10 and X = (5, 3). The dot product is
    // 50, so u = 50 / 100 = 0.5. The cross product is 5·0 − 3·10 = −30, so v = −3 and the distance
    // is 3.
    const float u = Div(Dot(px, p.dx, py, p.dy), p.f2);
    const float v = Div(Dot(px, p.dy, -py, p.dx), p.f);
    // Continuing the example with the same source line and E = 10: sxf = 0 + 5 + 0 + 0.5 = 5.5,
    // and syf = 0 + 0 + 0.5 + 3 = 3.5. These truncate to (5, 3), which is X itself, so an
    // unchanged line pair adds no displacement.
    const float sxf = Add(Add(Add(p.sx, Mul(u, p.sdx)), Div(Mul(v, p.sdy), p.e)), 0.5f);
    const float syf = Sub(Add(Add(p.sy, Mul(u, p.sdy)), 0.5f), Div(Mul(v, p.sdx), p.e));
    float distance;
    if (u < 0.0f) {
        distance = Sqrt(Dot(px, px, py, py));
    } else if (u > 1.0f) {
        const int64_t qx = x - p.qx;
        const int64_t qy = y - p.qy;
        distance = Sqrt(Dot(qx, qx, qy, qy));
    } else {
        distance = std::fabs(v);
    }
    // Continuing the example with falloff 0.1: w = 1 / 3.1 ≈ 0.3226, squared ≈ 0.104.
    float w = Div(1.0f, Add(distance, falloff));
    w = Mul(w, w);
    // The source coordinate is truncated before the pixel coordinate is subtracted, so the sums
    // add up whole-pixel offsets times weights.
    xs = Add(xs, Mul(w, Sub(TruncF(sxf), fx)));
    ys = Add(ys, Mul(w, Sub(TruncF(syf), fy)));
    ws = Add(ws, w);
}

// The source pixel (or the outside colour) for the accumulated sums.
inline const BYTE* Sample(const RgbRows& src, const BYTE* outside, float fx, float fy, float xs, float ys, float ws) {
    // A zero weight sum means no pair was kept, so the result is the outside colour.
    if (ws == 0.0f) return outside;
    // For example, x = 10 with xs/ws = −3.6 gives 6.4, truncated to 6.
    const float tx = TruncF(Add(fx, Div(xs, ws)));
    const float ty = TruncF(Add(fy, Div(ys, ws)));
    // Negative, NaN and at-least-2^31 targets fail this test. Targets that pass but still lie past
    // the width or height are caught by the next test.
    if (!(tx >= 0.0f && ty >= 0.0f && tx < 2147483648.0f && ty < 2147483648.0f)) return outside;
    const int64_t ix = static_cast<int64_t>(tx);
    const int64_t iy = static_cast<int64_t>(ty);
    if (ix >= src.width || iy >= src.height) return outside;
    // Each row holds 3 bytes per pixel, so the result points at pixel ix's blue byte.
    return src.Row(static_cast<uint32_t>(iy)) + ix * 3;
}

// Copies blue, green and red, in the same byte order as the `outside` array built in RunWith.
inline void Put(BYTE* d, const BYTE* s) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}

// The sums start at zero and take the pairs in vector order. Float addition is not associative, so
// changing this order changes results.
void PixelPlain(const std::vector<Pair>& pairs, float falloff, const RgbRows& dst, const RgbRows& src,
                const BYTE* outside, uint32_t x, uint32_t y) {
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    float xs = 0.0f, ys = 0.0f, ws = 0.0f;
    for (const Pair& p : pairs) Accumulate(p, x, y, fx, fy, falloff, xs, ys, ws);
    Put(dst.Row(y) + static_cast<size_t>(x) * 3, Sample(src, outside, fx, fy, xs, ys, ws));
}

// Processes every pixel of row y through the scalar path.
void RowPlain(const std::vector<Pair>& pairs, float falloff, const RgbRows& dst, const RgbRows& src,
              const BYTE* outside, uint32_t y) {
    for (uint32_t x = 0; x < dst.width; ++x) PixelPlain(pairs, falloff, dst, src, outside, x, y);
}

#if defined(__SSE2__)

// With sides and coordinates up to 15000 every dot product, cross product
// and squared distance of the vector path stays below 2^31 (a lane may run
// three pixels past the row end).
const int64_t kVectorLimit = 15000;

// The per-lane form of TruncF. Lanes below 2^23 in magnitude take the converted value; all other
// lanes, including those where the int32 conversion overflows, keep f. NaN lanes fail the compare
// and stay NaN.
inline __m128 TruncV(__m128 f) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 small = _mm_cmplt_ps(_mm_and_ps(f, absMask), _mm_set1_ps(8388608.0f));
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(f));
    return _mm_or_ps(_mm_and_ps(small, t), _mm_andnot_ps(small, f));
}

// Bitwise blend: a where the mask bits are set, b elsewhere.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// Four pixels at a time along a row, one pair at a time; the sums live in
// small arrays (a segment of the row at a time, so that they stay in the
// first-level cache), so each pixel still adds the pairs in their order.
const uint32_t kSegment = 512;

// A count of 10 gives 3 chunks, or 12 lanes. The last two lanes compute pixels past the segment,
// and RowVector never reads their sums. The arrays must hold chunks*4 floats; kSegment 512 is a
// multiple of 4, so a full segment needs exactly 512.
void SegmentVector(const std::vector<Pair>& pairs, float falloff, uint32_t x0, uint32_t count, uint32_t y, float* xs,
                   float* ys, float* ws) {
    const uint32_t chunks = (count + 3) / 4;
    std::memset(xs, 0, sizeof(float) * chunks * 4);
    std::memset(ys, 0, sizeof(float) * chunks * 4);
    std::memset(ws, 0, sizeof(float) * chunks * 4);
    const __m128 fyv = _mm_set1_ps(static_cast<float>(y));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 fallv = _mm_set1_ps(falloff);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128i lane = _mm_set_epi32(3, 2, 1, 0);
    const __m128i four = _mm_set1_epi32(4);
    const __m128i sixteen = _mm_set1_epi32(16);
    // Lane k starts at pixel x0 + k.
    const __m128i first = _mm_add_epi32(lane, _mm_set1_epi32(static_cast<int32_t>(x0)));

    for (const Pair& p : pairs) {
        // Narrowing to 32 bits holds only under the bounds VectorPathApplies checks before this
        // path is chosen.
        const int32_t dx = static_cast<int32_t>(p.dx);
        const int32_t dy = static_cast<int32_t>(p.dy);
        const int32_t py = static_cast<int32_t>(static_cast<int64_t>(y) - p.py);
        const int32_t qy = static_cast<int32_t>(static_cast<int64_t>(y) - p.qy);
        // Lane values at x = x0 .. x0 + 3, stepped by four pixels.
        __m128i px = _mm_sub_epi32(first, _mm_set1_epi32(static_cast<int32_t>(p.px)));
        __m128i qx = _mm_sub_epi32(first, _mm_set1_epi32(static_cast<int32_t>(p.qx)));
        int32_t nu[4], nv[4], sp[4], sq[4];
        // The starting values for the four lanes are computed once in scalar code; afterwards they
        // only change by addition.
        for (int k = 0; k < 4; ++k) {
            const int32_t a = static_cast<int32_t>(x0) + k - static_cast<int32_t>(p.px);
            const int32_t b = static_cast<int32_t>(x0) + k - static_cast<int32_t>(p.qx);
            nu[k] = a * dx + py * dy;
            nv[k] = a * dy - py * dx;
            sp[k] = a * a + py * py;
            sq[k] = b * b + qy * qy;
        }
        __m128i numU = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nu));
        __m128i numV = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nv));
        __m128i sqP = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
        __m128i sqQ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sq));
        // Moving four pixels right adds 4 to the x offset a. So a·dx + py·dy grows by 4dx per
        // chunk and a·dy − py·dx by 4dy, while the y terms stay fixed along the row.
        const __m128i stepU = _mm_set1_epi32(4 * dx);
        const __m128i stepV = _mm_set1_epi32(4 * dy);
        const __m128 f2 = _mm_set1_ps(p.f2), f = _mm_set1_ps(p.f), e = _mm_set1_ps(p.e);
        const __m128 psx = _mm_set1_ps(p.sx), psy = _mm_set1_ps(p.sy);
        const __m128 sdx = _mm_set1_ps(p.sdx), sdy = _mm_set1_ps(p.sdy);
        __m128i xi = first;

        for (uint32_t c = 0; c < chunks; ++c) {
            // Follows Accumulate's formulas step by step, using SSE operations instead of the
            // RoundFloat helpers.
            const __m128 u = _mm_div_ps(_mm_cvtepi32_ps(numU), f2);
            const __m128 v = _mm_div_ps(_mm_cvtepi32_ps(numV), f);
            const __m128 sxf =
                _mm_add_ps(_mm_add_ps(_mm_add_ps(psx, _mm_mul_ps(u, sdx)), _mm_div_ps(_mm_mul_ps(v, sdy), e)), half);
            const __m128 syf =
                _mm_sub_ps(_mm_add_ps(_mm_add_ps(psy, _mm_mul_ps(u, sdy)), half), _mm_div_ps(_mm_mul_ps(v, sdx), e));
            // These are all-ones masks for lanes whose u is below 0 or above 1.
            const __m128 before = _mm_cmplt_ps(u, zero);
            const __m128 after = _mm_cmpgt_ps(u, one);
            // sqEnd takes |X − P'|² in the before-lanes and |X − Q'|² elsewhere. In lanes where u
            // lies within 0..1, Select discards that distance and uses |v|.
            const __m128i sqEnd = _mm_or_si128(_mm_and_si128(_mm_castps_si128(before), sqP),
                                               _mm_andnot_si128(_mm_castps_si128(before), sqQ));
            const __m128 endDistance = _mm_sqrt_ps(_mm_cvtepi32_ps(sqEnd));
            const __m128 distance = Select(_mm_or_ps(before, after), endDistance, _mm_and_ps(v, absMask));
            __m128 w = _mm_div_ps(one, _mm_add_ps(distance, fallv));
            w = _mm_mul_ps(w, w);
            const __m128 fx = _mm_cvtepi32_ps(xi);
            float* xp = xs + 4 * c;
            float* yp = ys + 4 * c;
            float* wp = ws + 4 * c;
            _mm_storeu_ps(xp, _mm_add_ps(_mm_loadu_ps(xp), _mm_mul_ps(w, _mm_sub_ps(TruncV(sxf), fx))));
            _mm_storeu_ps(yp, _mm_add_ps(_mm_loadu_ps(yp), _mm_mul_ps(w, _mm_sub_ps(TruncV(syf), fyv))));
            _mm_storeu_ps(wp, _mm_add_ps(_mm_loadu_ps(wp), w));

            // Next four pixels: (p + 4)^2 = p^2 + 8p + 16.
            sqP = _mm_add_epi32(sqP, _mm_add_epi32(_mm_slli_epi32(px, 3), sixteen));
            // Both squares use px and qx before those are advanced by four on the next lines;
            // advancing first would add 8(p+4) and break the identity.
            sqQ = _mm_add_epi32(sqQ, _mm_add_epi32(_mm_slli_epi32(qx, 3), sixteen));
            px = _mm_add_epi32(px, four);
            qx = _mm_add_epi32(qx, four);
            numU = _mm_add_epi32(numU, stepU);
            numV = _mm_add_epi32(numV, stepV);
            // Keeps the lanes' pixel x, used as fx, in step with the other counters.
            xi = _mm_add_epi32(xi, four);
        }
    }
}

// Splits a row into segments of at most 512 pixels: width 1300 gives 512, 512 and 276. The three
// scratch arrays are refilled for each segment, then each pixel is sampled from its own sums.
void RowVector(const std::vector<Pair>& pairs, float falloff, const RgbRows& dst, const RgbRows& src,
               const BYTE* outside, uint32_t y, float* xs, float* ys, float* ws) {
    const float fy = static_cast<float>(y);
    BYTE* out = dst.Row(y);
    for (uint32_t x0 = 0; x0 < dst.width; x0 += kSegment) {
        const uint32_t count = dst.width - x0 < kSegment ? dst.width - x0 : kSegment;
        SegmentVector(pairs, falloff, x0, count, y, xs, ys, ws);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t x = x0 + i;
            Put(out + static_cast<size_t>(x) * 3, Sample(src, outside, static_cast<float>(x), fy, xs[i], ys[i], ws[i]));
        }
    }
}

#endif  // __SSE2__

// Uses the smaller of the two line counts, so unmatched lines are ignored. Pairs of zero (or NaN)
// length are dropped here, as in the reference. End-point differences are taken in 64 bits.
std::vector<Pair> PairsOf(const LineWarp& warp) {
    std::vector<Pair> pairs;
    size_t n = warp.GetSourceLineCount();
    if (warp.GetDestLineCount() < n) n = warp.GetDestLineCount();
    for (size_t i = 0; i < n; ++i) {
        const float e = warp.GetSourceLength(i);
        const float f = warp.GetDestLength(i);
        if (!(e > 0.0f) || !(f > 0.0f)) continue;
        LONG sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0, dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
        warp.GetSourceLine(i, &sx1, &sy1, &sx2, &sy2);
        warp.GetDestLine(i, &dx1, &dy1, &dx2, &dy2);
        Pair p;
        p.px = dx1;
        p.py = dy1;
        p.qx = dx2;
        p.qy = dy2;
        p.dx = static_cast<int64_t>(dx2) - dx1;
        p.dy = static_cast<int64_t>(dy2) - dy1;
        p.f = f;
        p.f2 = Mul(f, f);
        p.e = e;
        p.sx = static_cast<float>(sx1);
        p.sy = static_cast<float>(sy1);
        p.sdx = static_cast<float>(static_cast<int64_t>(sx2) - sx1);
        p.sdy = static_cast<float>(static_cast<int64_t>(sy2) - sy1);
        pairs.push_back(p);
    }
    return pairs;
}

// Only the counts are checked. If every line has zero length, this still answers true; PairsOf
// then keeps no pair, so every pixel takes the outside colour.
bool HasPairs(const LineWarp& warp) { return warp.GetSourceLineCount() >= 1 && warp.GetDestLineCount() >= 1; }

// Runs the warp; `vector` selects the SSE2 row kernel where it applies.
bool RunWith(const LineWarp& warp, const RgbRows& dst, const RgbRows& src, RGBTRIPLE outsideColor, bool vector) {
    // Returns early with the destination untouched.
    if (!HasPairs(warp) || dst.width == 0 || dst.height == 0) return true;
    const std::vector<Pair> pairs = PairsOf(warp);
    const float falloff = warp.GetFalloff();
    // The bytes are in blue, green, red order, as Put copies them.
    const BYTE outside[3] = {outsideColor.rgbtBlue, outsideColor.rgbtGreen, outsideColor.rgbtRed};
    const LineWarp::ProgressCallback& progress = warp.GetProgressCallback();
#if defined(__SSE2__)
    // The vector path is used only with SSE2 and within the bounds VectorPathApplies checks.
    vector = vector && linewarp::VectorPathApplies(warp, dst.width, dst.height);
#else
    (void)vector;
#endif

    // Each call allocates its own 3 x 512 scratch, so calls that ForRows runs on different row
    // ranges share no sums.
    auto rows = [&](uint32_t begin, uint32_t end) {
#if defined(__SSE2__)
        if (vector) {
            const size_t n = kSegment;
            std::vector<float> sums(3 * n);
            for (uint32_t y = begin; y < end; ++y)
                RowVector(pairs, falloff, dst, src, outside, y, sums.data(), sums.data() + n, sums.data() + 2 * n);
            return;
        }
#endif
        for (uint32_t y = begin; y < end; ++y) RowPlain(pairs, falloff, dst, src, outside, y);
    };

    if (!progress) {
        // Splits the rows through parallel::ForRows, passing a work estimate that grows with the
        // pixel count and the number of pairs.
        parallel::ForRows(dst.height, uint64_t(dst.height) * dst.width * (pairs.size() * 12 + 4), rows);
        return true;
    }
    // With a progress callback: column by column for a picture taller than
    // wide, else row by row (see ProgressCallback), on one thread.
    if (dst.height > dst.width) {
        // Pixels are computed one at a time through PixelPlain, never on the vector path, and on
        // one thread. If the callback answers false, the columns done so far stay written and the
        // answer is false.
        for (uint32_t x = 0; x < dst.width; ++x) {
            for (uint32_t y = 0; y < dst.height; ++y) PixelPlain(pairs, falloff, dst, src, outside, x, y);
            if (!progress(Div(static_cast<float>(x + 1), static_cast<float>(dst.width)))) return false;
        }
    } else {
        for (uint32_t y = 0; y < dst.height; ++y) {
            // One row per call through `rows`, so the vector path can still serve each row.
            rows(y, y + 1);
            if (!progress(Div(static_cast<float>(y + 1), static_cast<float>(dst.height)))) return false;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// LineWarp

LineWarp::LineWarp() : falloff(0.1f) {}

LineWarp::~LineWarp() {}

// For example, (0, 0) to (3, 4) gives 9 + 16 = 25, and a length of 5.
float LineWarp::LineLength(LONG x1, LONG y1, LONG x2, LONG y2) {
    const int64_t dx = static_cast<int64_t>(x2) - x1;
    const int64_t dy = static_cast<int64_t>(y2) - y1;
    return Sqrt(Dot(dx, dx, dy, dy));
}

namespace {

// The index is checked against `starts` alone, which stays the same length as `ends`. Null
// out-pointers are skipped. An index out of range answers false and leaves every output unchanged.
bool GetLine(const std::vector<POINT>& starts, const std::vector<POINT>& ends, size_t i, LONG* x1, LONG* y1, LONG* x2,
             LONG* y2) {
    if (i >= starts.size()) return false;
    if (x1 != nullptr) *x1 = starts[i].x;
    if (y1 != nullptr) *y1 = starts[i].y;
    if (x2 != nullptr) *x2 = ends[i].x;
    if (y2 != nullptr) *y2 = ends[i].y;
    return true;
}

// The three vectors are kept parallel. The length is computed once here, so each run reads it
// instead of recomputing it. A position past the end appends.
void InsertLine(std::vector<POINT>& starts, std::vector<POINT>& ends, std::vector<float>& lengths, size_t at, LONG x1,
                LONG y1, LONG x2, LONG y2) {
    if (at > starts.size()) at = starts.size();
    POINT a;
    a.x = x1;
    a.y = y1;
    POINT b;
    b.x = x2;
    b.y = y2;
    starts.insert(starts.begin() + static_cast<ptrdiff_t>(at), a);
    ends.insert(ends.begin() + static_cast<ptrdiff_t>(at), b);
    lengths.insert(lengths.begin() + static_cast<ptrdiff_t>(at), LineWarp::LineLength(x1, y1, x2, y2));
}

// An index out of range answers false and changes nothing.
bool RemoveLine(std::vector<POINT>& starts, std::vector<POINT>& ends, std::vector<float>& lengths, size_t i) {
    if (i >= starts.size()) return false;
    starts.erase(starts.begin() + static_cast<ptrdiff_t>(i));
    ends.erase(ends.begin() + static_cast<ptrdiff_t>(i));
    lengths.erase(lengths.begin() + static_cast<ptrdiff_t>(i));
    return true;
}

}  // namespace

bool LineWarp::GetSourceLine(size_t i, LONG* x1, LONG* y1, LONG* x2, LONG* y2) const {
    return GetLine(sourceStarts, sourceEnds, i, x1, y1, x2, y2);
}

bool LineWarp::GetDestLine(size_t i, LONG* x1, LONG* y1, LONG* x2, LONG* y2) const {
    return GetLine(destStarts, destEnds, i, x1, y1, x2, y2);
}

void LineWarp::AddSourceLine(LONG x1, LONG y1, LONG x2, LONG y2) {
    InsertLine(sourceStarts, sourceEnds, sourceLengths, sourceStarts.size(), x1, y1, x2, y2);
}

void LineWarp::AddDestLine(LONG x1, LONG y1, LONG x2, LONG y2) {
    InsertLine(destStarts, destEnds, destLengths, destStarts.size(), x1, y1, x2, y2);
}

// The line goes after index `after`. With 3 lines, after = 0 inserts at position 1, while after =
// 2 or 5 appends at position 3.
void LineWarp::InsertSourceLine(size_t after, LONG x1, LONG y1, LONG x2, LONG y2) {
    const size_t at = after >= sourceStarts.size() ? sourceStarts.size() : after + 1;
    InsertLine(sourceStarts, sourceEnds, sourceLengths, at, x1, y1, x2, y2);
}

void LineWarp::InsertDestLine(size_t after, LONG x1, LONG y1, LONG x2, LONG y2) {
    const size_t at = after >= destStarts.size() ? destStarts.size() : after + 1;
    InsertLine(destStarts, destEnds, destLengths, at, x1, y1, x2, y2);
}

bool LineWarp::RemoveSourceLine(size_t i) { return RemoveLine(sourceStarts, sourceEnds, sourceLengths, i); }

bool LineWarp::RemoveDestLine(size_t i) { return RemoveLine(destStarts, destEnds, destLengths, i); }

// Runs with the vector path allowed; whether it is used is decided inside RunWith.
bool LineWarp::RunRows(const RgbRows& destination, const RgbRows& source, RGBTRIPLE outside) const {
    return RunWith(*this, destination, source, outside, true);
}

bool LineWarp::Run(RgbBuffer& destination, const RgbBuffer& source) {
    if (&destination == &source) {
        const RgbBuffer copy(source);
        // An empty copy of a non-empty source means the copy could not be made, so the run stops
        // with false.
        if (copy.IsEmpty() && !source.IsEmpty()) return false;
        return Run(destination, copy);
    }
    if (!destination.SetSize(source.GetWidth(), source.GetHeight())) return false;
    if (destination.IsEmpty()) return true;
    // RowsOf takes a non-const buffer, but the source rows are only read. RunRows's answer,
    // including a stop from the progress callback, is not passed on: Run answers true.
    RunRows(RowsOf(destination), RowsOf(const_cast<RgbBuffer&>(source)), source.GetOutsideColor());
    return true;
}

// ---------------------------------------------------------------------------

namespace linewarp {

// Checks only the destination lines, because only their coordinates enter the 32-bit lane
// arithmetic; source coordinates reach the vector path as floats. A build without SSE2 always
// answers false.
bool VectorPathApplies(const LineWarp& warp, uint32_t width, uint32_t height) {
#if defined(__SSE2__)
    if (width > kVectorLimit || height > kVectorLimit) return false;
    size_t n = warp.GetSourceLineCount();
    if (warp.GetDestLineCount() < n) n = warp.GetDestLineCount();
    for (size_t i = 0; i < n; ++i) {
        LONG c[4] = {0, 0, 0, 0};
        warp.GetDestLine(i, &c[0], &c[1], &c[2], &c[3]);
        for (LONG v : c)
            if (v < -kVectorLimit || v > kVectorLimit) return false;
    }
    return true;
#else
    (void)warp;
    (void)width;
    (void)height;
    return false;
#endif
}

// Always uses the scalar path, whatever the sizes, so its output can be set against RunRows.
bool RunRowsPlain(const LineWarp& warp, const RgbRows& destination, const RgbRows& source, RGBTRIPLE outside) {
    return RunWith(warp, destination, source, outside, false);
}

}  // namespace linewarp

// The four border lines run (0,0) to (w,0) to (w,h) to (0,h) and back, identical in source and
// destination. As in the Accumulate example, identical pairs add no displacement, so they weigh
// the result toward staying in place near the edges.
void AddWarpLines(LineWarp& warp, LONG width, LONG height, int intensity) {
    const LONG w = width;
    const LONG h = height;
    const LONG borders[4][4] = {{0, 0, w, 0}, {w, 0, w, h}, {w, h, 0, h}, {0, h, 0, 0}};
    for (const auto& b : borders) warp.AddSourceLine(b[0], b[1], b[2], b[3]);
    for (const auto& b : borders) warp.AddDestLine(b[0], b[1], b[2], b[3]);

    // intensity * 10 * 0.01 held as a float: 0.4f for intensity 4, so that
    // BY and BX are intensity * 10 % of the picture.
    const float f = static_cast<float>(RoundDouble(intensity * 10 * 0.01));
    // With intensity 4 and h = 250, by = 0.4 · 250 = 100, so the drawn y values fall in 0..99.
    const LONG by = static_cast<LONG>(Mul(f, static_cast<float>(h)));
    const LONG bx = static_cast<LONG>(Mul(f, static_cast<float>(w)));
    // rand() mod 0 has no value: a zero range gives coordinate 0.
    auto draw = [](LONG range) {
        // rand() is called even for a zero range, so each call of AddWarpLines takes exactly 24
        // values from the sequence.
        const int r = std::rand();
        return range > 0 ? static_cast<LONG>(r % range) : 0;
    };
    for (int i = 0; i < 3; ++i) {
        for (int side = 0; side < 2; ++side) {
            // Draws are taken in the order y2, x2, y1, x1, source line then destination line,
            // three times. With intensity 0, every coordinate is 0; the resulting zero-length
            // lines are dropped by PairsOf, leaving only the borders.
            const LONG y2 = draw(by);
            const LONG x2 = draw(bx);
            const LONG y1 = draw(by);
            const LONG x1 = draw(bx);
            if (side == 0) warp.AddSourceLine(x1, y1, x2, y2);
            else warp.AddDestLine(x1, y1, x2, y2);
        }
    }
}

// If SourceRowsOf or Create fails, the answer is false and the picture is unchanged. The warp
// writes into a new 24-bit picture with a black outside colour, and its answer is not checked
// before the adoption.
bool WarpImage(Image& image, const LineWarp& warp) {
    RgbBuffer widened;
    RgbRows src;
    if (!SourceRowsOf(image, widened, &src)) return false;
    Image rebuilt;
    rebuilt.InheritInfo(image);
    if (rebuilt.Create(src.width, src.height, 24, 0) == nullptr) return false;
    const RGBTRIPLE black = {0, 0, 0};
    warp.RunRows(RowsOf(rebuilt), src, black);
    image.Adopt(rebuilt);
    // After the adoption, the selection is removed.
    image.SelectionDelete();
    return true;
}

// Image: Resample.
//
// Gives exactly what reference::Resample gives (the tests compare them byte
// for byte) but works on raw rows: nearest pixel copies through column
// tables; bilinear blends a vertical pass per new row, then a horizontal
// one, with the same single-precision steps as the plain version; the box average
// is, with SSE2, one separable pass over integer shares where its sums stay
// below 2^30 (bands of source rows with 32-bit or 64-bit sums otherwise);
// bicubic accumulates the sixteen taps of the three channels side
// by side. Palette pictures take their nearest entries from NearestPalette.
// Sizes whose float steps land outside the picture (edges that drift on
// very wide pictures) go to the reference.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/core/Image.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#include <immintrin.h>
#endif
#endif

#include "image/core/NearestPalette.h"
#include "image/core/PackedIndex.h"
#include "image/ops/transform/HalveRows.h"
#include "image/ops/transform/TransformReference.h"
#include "image/parallel/Parallel.h"
#include "image/parallel/VectorLevel.h"

namespace {

inline float MulF(float a, float b) { return RoundFloat(a * b); }
inline float AddF(float a, float b) { return RoundFloat(a + b); }
inline float SubF(float a, float b) { return RoundFloat(a - b); }

// Truncation toward zero of a non-negative float coordinate, or -1 when it
// is not below `limit`.
inline int64_t CoordBelow(float v, int64_t limit) {
    if (!(v < 9.0e18f)) return -1;
    const int64_t i = static_cast<int64_t>(v);
    return i < limit ? i : -1;
}

using packed::IndexAt;
using packed::PutIndex;

void SetLoopProgress(const Image& image, DWORD rows) {
    if (rows > 0) image.SetProgress(static_cast<LONG>(100 * static_cast<uint64_t>(rows - 1) / rows));
}

struct Job {
    const Image* src;
    Image* dst;
    float xScale;
    float yScale;
    DWORD width, height, newWidth, newHeight;
    WORD bpp;
};

// The job of resampling src to nw x nh (nothing to write into yet): the
// scales each way rounded as the plain version rounds them.
Job MakeJob(const Image& src, DWORD nw, DWORD nh) {
    Job j;
    j.src = &src;
    j.dst = nullptr;
    j.width = src.GetWidth();
    j.height = src.GetHeight();
    j.xScale = RoundFloat(static_cast<float>(j.width) / static_cast<float>(nw));
    j.yScale = RoundFloat(static_cast<float>(j.height) / static_cast<float>(nh));
    j.newWidth = nw;
    j.newHeight = nh;
    j.bpp = src.GetBpp();
    return j;
}

// ---------------------------------------------------------------------------
// Nearest pixel

bool NearestTables(const Job& j, std::vector<DWORD>& xs, std::vector<DWORD>& ys) {
    xs.resize(j.newWidth);
    ys.resize(j.newHeight);
    for (DWORD x = 0; x < j.newWidth; ++x) {
        const int64_t v = CoordBelow(MulF(static_cast<float>(x), j.xScale), j.width);
        if (v < 0) return false;
        xs[x] = static_cast<DWORD>(v);
    }
    for (DWORD y = 0; y < j.newHeight; ++y) {
        const int64_t v = CoordBelow(MulF(static_cast<float>(y), j.yScale), j.height);
        if (v < 0) return false;
        ys[y] = static_cast<DWORD>(v);
    }
    return true;
}

// Every palette entry's own nearest entry (itself unless an earlier entry
// has the same HSL form).
void EntryMap(const Image& image, BYTE map[256]) {
    geomops::NearestPalette nearest;
    nearest.Init(image.GetPalette(), image.GetNumColors(), 0);
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD c = image.GetPaletteColor(static_cast<BYTE>(i));
        map[i] = nearest.Search(c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
}

void FillNearest(const Job& j, const std::vector<DWORD>& xs, const std::vector<DWORD>& ys) {
    const BYTE* bits = j.src->GetBits(0);
    const size_t eff = j.src->GetEffWidth();
    const size_t outEff = j.dst->GetEffWidth();
    BYTE* out = j.dst->GetBits(0);
    if (j.bpp == 24) {
        std::vector<uint32_t> offsets(j.newWidth);
        for (DWORD x = 0; x < j.newWidth; ++x) offsets[x] = xs[x] * 3;
        // Pixels [0, wide) move as four bytes: the spare byte read belongs to
        // the next source pixel (none for the last source column), the spare
        // byte written to the next new pixel, written after it.
        DWORD wide = 0;
        while (wide + 1 < j.newWidth && xs[wide] + 1 < j.width) ++wide;
        parallel::ForRows(j.newHeight, uint64_t(j.newHeight) * outEff / 4, [&](uint32_t first, uint32_t last) {
            for (DWORD y = first; y < last; ++y) {
                BYTE* d = out + static_cast<size_t>(y) * outEff;
                if (y > first && ys[y] == ys[y - 1]) {
                    std::memcpy(d, d - outEff, static_cast<size_t>(j.newWidth) * 3);
                    continue;
                }
                const BYTE* s = bits + static_cast<size_t>(ys[y]) * eff;
                const uint32_t* o = offsets.data();
                DWORD x = 0;
                auto move4 = [](BYTE* to, const BYTE* from) {
                    uint32_t v;
                    std::memcpy(&v, from, 4);
                    std::memcpy(to, &v, 4);
                };
                for (; x + 4 <= wide; x += 4, d += 12) {
                    move4(d, s + o[x]);
                    move4(d + 3, s + o[x + 1]);
                    move4(d + 6, s + o[x + 2]);
                    move4(d + 9, s + o[x + 3]);
                }
                for (; x < wide; ++x, d += 3) move4(d, s + o[x]);
                for (; x < j.newWidth; ++x, d += 3) {
                    const BYTE* p = s + o[x];
                    d[0] = p[0];
                    d[1] = p[1];
                    d[2] = p[2];
                }
            }
        });
        return;
    }
    BYTE map[256];
    EntryMap(*j.src, map);
    parallel::ForRows(j.newHeight, uint64_t(j.newHeight) * j.newWidth / 4, [&](uint32_t first, uint32_t last) {
        for (DWORD y = first; y < last; ++y) {
            BYTE* d = out + static_cast<size_t>(y) * outEff;
            const BYTE* s = bits + static_cast<size_t>(ys[y]) * eff;
            for (DWORD x = 0; x < j.newWidth; ++x) PutIndex(d, x, j.bpp, map[IndexAt(s, xs[x], j.bpp)]);
        }
    });
}

// ---------------------------------------------------------------------------
// Bilinear

struct LinearAxis {
    std::vector<DWORD> i0, i1;
    std::vector<float> d, e;  // fraction and 1 - fraction
};

bool LinearTable(DWORD count, DWORD limit, float scale, LinearAxis& a) {
    a.i0.resize(count);
    a.i1.resize(count);
    a.d.resize(count);
    a.e.resize(count);
    for (DWORD i = 0; i < count; ++i) {
        const float f = MulF(static_cast<float>(i), scale);
        const int64_t v = CoordBelow(f, limit);
        if (v < 0) return false;
        a.i0[i] = static_cast<DWORD>(v);
        a.i1[i] = v + 1 < static_cast<int64_t>(limit) - 1 ? static_cast<DWORD>(v + 1) : limit - 1;
        a.d[i] = SubF(f, static_cast<float>(v));
        a.e[i] = SubF(1.0f, a.d[i]);
    }
    return true;
}

void FillBilinear(const Job& j, const LinearAxis& ax, const LinearAxis& ay) {
    const BYTE* bits = j.src->GetBits(0);
    const size_t eff = j.src->GetEffWidth();
    const size_t outEff = j.dst->GetEffWidth();
    BYTE* out = j.dst->GetBits(0);
    const bool indexed = j.bpp != 24;
    float pal[256][3];
    if (indexed) {
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD c = j.src->GetPaletteColor(static_cast<BYTE>(i));
            pal[i][0] = c.rgbBlue;
            pal[i][1] = c.rgbGreen;
            pal[i][2] = c.rgbRed;
        }
    }
    const uint64_t work = uint64_t(j.newHeight) * j.newWidth * 3 / 4;
    parallel::ForRows(j.newHeight, work, [&](uint32_t first, uint32_t last) {
        // One vertical blend per source column: v = ey * P(col, iy) + dy * P(col, iy1).
        std::vector<float> v(static_cast<size_t>(j.width) * 3);
        geomops::NearestPalette nearest;
        if (indexed) nearest.Init(j.src->GetPalette(), j.src->GetNumColors(), uint64_t(last - first) * j.newWidth);
        for (DWORD y = first; y < last; ++y) {
            const float dy = ay.d[y], ey = ay.e[y];
            const BYTE* r0 = bits + static_cast<size_t>(ay.i0[y]) * eff;
            const BYTE* r1 = bits + static_cast<size_t>(ay.i1[y]) * eff;
            if (!indexed) {
                const size_t n = static_cast<size_t>(j.width) * 3;
                for (size_t i = 0; i < n; ++i)
                    v[i] = AddF(MulF(ey, static_cast<float>(r0[i])), MulF(dy, static_cast<float>(r1[i])));
            } else {
                for (DWORD x = 0; x < j.width; ++x) {
                    const float* p0 = pal[IndexAt(r0, x, j.bpp)];
                    const float* p1 = pal[IndexAt(r1, x, j.bpp)];
                    for (int c = 0; c < 3; ++c) v[x * 3 + c] = AddF(MulF(ey, p0[c]), MulF(dy, p1[c]));
                }
            }
            BYTE* d = out + static_cast<size_t>(y) * outEff;
            for (DWORD x = 0; x < j.newWidth; ++x) {
                const float dx = ax.d[x], ex = ax.e[x];
                const float* left = &v[static_cast<size_t>(ax.i0[x]) * 3];
                const float* right = &v[static_cast<size_t>(ax.i1[x]) * 3];
                const BYTE b = static_cast<BYTE>(static_cast<int>(AddF(MulF(ex, left[0]), MulF(dx, right[0]))));
                const BYTE g = static_cast<BYTE>(static_cast<int>(AddF(MulF(ex, left[1]), MulF(dx, right[1]))));
                const BYTE r = static_cast<BYTE>(static_cast<int>(AddF(MulF(ex, left[2]), MulF(dx, right[2]))));
                if (!indexed) {
                    d[x * 3] = b;
                    d[x * 3 + 1] = g;
                    d[x * 3 + 2] = r;
                } else {
                    PutIndex(d, x, j.bpp, nearest.Find(r, g, b));
                }
            }
        }
    });
}

// ---------------------------------------------------------------------------
// Box average (24 bits, shrinking both ways)

// Where each source column goes: whole into new column k, or split at a
// new column's edge (w thousandths to k + 1, the rest to k).
struct BoxColumn {
    DWORD k;
    int w;  // -1: not split
};

bool BoxColumns(DWORD count, DWORD newCount, float scale, std::vector<BoxColumn>& cols) {
    cols.resize(count);
    float e = SubF(scale, 1.0f);
    DWORD k = 0;
    for (DWORD x = 0; x < count; ++x) {
        const float f = static_cast<float>(x);
        if (f < e) {
            cols[x].k = k;
            cols[x].w = -1;
            continue;
        }
        const float t = MulF(SubF(f, e), 1000.0f);
        if (!(t >= 0.0f && t < 1001.0f)) return false;
        const int w = static_cast<int>(t);
        if (w > 1000 || k + 1 > newCount) return false;  // drifted edges: the reference handles them
        cols[x].k = k;
        cols[x].w = w;
        ++k;
        e = AddF(e, scale);
    }
    return true;
}

template <class Acc>
void BoxRows(const Job& j, const std::vector<BoxColumn>& cols, const std::vector<BoxColumn>& rows, int64_t s) {
    const BYTE* bits = j.src->GetBits(0);
    const size_t eff = j.src->GetEffWidth();
    BYTE* out = j.dst->GetBits(0);
    const size_t outEff = j.dst->GetEffWidth();
    const size_t slots = static_cast<size_t>(j.newWidth) + 1;
    std::vector<Acc> accA(slots * 3, 0), accN(slots * 3, 0);
    Acc* a = accA.data();
    Acc* n = accN.data();
    const DWORD nw = j.newWidth;
    DWORD r = 0;
    // Sums below 2^31 (the 32-bit path) are divided by s through a multiply:
    // with l = ceil(log2 s) and m = floor(2^(31 + l) / s) + 1, (a * m) >>
    // (31 + l) equals a / s for every 0 <= a < 2^31.
    int l = 0;
    while ((int64_t(1) << l) < s) ++l;
    const uint64_t m = ((uint64_t(1) << (31 + l)) / static_cast<uint64_t>(s)) + 1;
    const bool narrow = sizeof(Acc) == 4;
    auto emit = [&](DWORD k) {
        BYTE* d = out + static_cast<size_t>(r) * outEff + static_cast<size_t>(k) * 3;
        for (int c = 0; c < 3; ++c) {
            const int64_t v = static_cast<int64_t>(a[k * 3 + c]);
            const int64_t q = narrow ? static_cast<int64_t>((static_cast<uint64_t>(v) * m) >> (31 + l)) : v / s;
            d[c] = static_cast<BYTE>(q > 255 ? 255 : q);
        }
    };
    for (DWORD y = 0; y < j.height; ++y) {
        const BYTE* p = bits + static_cast<size_t>(y) * eff;
        const int u = rows[y].w;
        if (u < 0) {
            // Wholly inside new row r.
            for (DWORD x = 0; x < j.width; ++x, p += 3) {
                const BoxColumn& col = cols[x];
                Acc* ak = a + static_cast<size_t>(col.k) * 3;
                if (col.w < 0) {
                    ak[0] += 1000 * p[0];
                    ak[1] += 1000 * p[1];
                    ak[2] += 1000 * p[2];
                } else {
                    const int w = col.w, rest = 1000 - w;
                    ak[0] += rest * p[0];
                    ak[1] += rest * p[1];
                    ak[2] += rest * p[2];
                    ak[3] += w * p[0];
                    ak[4] += w * p[1];
                    ak[5] += w * p[2];
                }
            }
            continue;
        }
        // Split between rows r and r + 1.
        const int ru = 1000 - u;
        for (DWORD x = 0; x < j.width; ++x, p += 3) {
            const BoxColumn& col = cols[x];
            const size_t k3 = static_cast<size_t>(col.k) * 3;
            Acc* ak = a + k3;
            Acc* nk = n + k3;
            if (col.w < 0) {
                for (int c = 0; c < 3; ++c) {
                    ak[c] += ru * p[c];
                    nk[c] += u * p[c];
                }
            } else {
                const int w = col.w, rw = 1000 - w;
                for (int c = 0; c < 3; ++c) {
                    const int v = p[c];
                    ak[c] += ru * rw * v / 1000;
                    nk[c] += u * rw * v / 1000;
                    ak[3 + c] += ru * w * v / 1000;
                    nk[3 + c] += u * w * v / 1000;
                }
                if (col.k < nw && r < j.newHeight) emit(col.k);
            }
        }
        // The last column of the split row, when no split closed it.
        const DWORD kEnd = j.width ? (cols[j.width - 1].w < 0 ? cols[j.width - 1].k : cols[j.width - 1].k + 1) : 0;
        if (kEnd < nw && r < j.newHeight) emit(kEnd);
        Acc* t = a;
        a = n;
        n = t;
        std::memset(n, 0, slots * 3 * sizeof(Acc));
        ++r;
    }
    if (r < j.newHeight)
        for (DWORD k = 0; k < nw; ++k) emit(k);
}

// The box average in bands of source rows, for sums that fit 32 bits.
//
// Of the terms the plain version adds, only those of pixels lying on a split row
// and a split column are truncated ((1000 - u) (1000 - w) v div 1000 and
// its three partners); every other term is an exact integer multiple of
// the pixel. So the rows are first summed column by column with their
// exact weights (1000 for a row inside a new row; 1000 - u and u for a
// split row), which vectorises; the new pixels then add up their whole
// columns, their split columns' sums times (1000 - w) or w, and the
// truncated terms, which are added one pixel at a time as the plain version adds them.
// Columns split at weight 0 are whole. The sums are the ones the plain
// version reaches, so every emitted quotient is its own.
struct BoxSpan {
    DWORD first, end;  // whole source columns of the new column
    int close, open;   // split columns ending it and starting it (ordinal), or -1
};

inline void AddWeighted(int32_t* acc, const BYTE* p, size_t n, int weight) {
    size_t i = 0;
#if defined(__SSE2__)
    if (!parallel::PlainCode()) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i m = _mm_set1_epi32(weight);  // (weight, 0) in each pair of 16-bit lanes
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
            __m128i* a = reinterpret_cast<__m128i*>(acc + i);
            _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_madd_epi16(_mm_unpacklo_epi16(lo, zero), m)));
            _mm_storeu_si128(a + 1,
                             _mm_add_epi32(_mm_loadu_si128(a + 1), _mm_madd_epi16(_mm_unpackhi_epi16(lo, zero), m)));
            _mm_storeu_si128(a + 2,
                             _mm_add_epi32(_mm_loadu_si128(a + 2), _mm_madd_epi16(_mm_unpacklo_epi16(hi, zero), m)));
            _mm_storeu_si128(a + 3,
                             _mm_add_epi32(_mm_loadu_si128(a + 3), _mm_madd_epi16(_mm_unpackhi_epi16(hi, zero), m)));
        }
    }
#endif
    for (; i < n; ++i) acc[i] += weight * p[i];
}

// New rows [firstBand, endBand): the source rows from the split row that
// starts firstBand (0 for the first) to the one that ends endBand - 1.
// Bands are independent, so two threads can take halves.
void BoxBandRange(const Job& j, const std::vector<BoxColumn>& cols, const std::vector<BoxColumn>& rows, int64_t s,
                  DWORD firstRow, DWORD firstBand, DWORD endBand) {
    const DWORD width = j.width;
    const DWORD nw = j.newWidth;
    const size_t n3 = static_cast<size_t>(width) * 3;
    const BYTE* bits = j.src->GetBits(0);
    const size_t eff = j.src->GetEffWidth();
    BYTE* out = j.dst->GetBits(0);
    const size_t outEff = j.dst->GetEffWidth();

    std::vector<BoxSpan> spans(static_cast<size_t>(nw) + 1, BoxSpan{0, 0, -1, -1});
    std::vector<DWORD> splitX;
    std::vector<int> splitW;
    for (DWORD x = 0; x < width; ++x) {
        const DWORD k = cols[x].k;
        if (cols[x].w > 0) {
            const int ordinal = static_cast<int>(splitX.size());
            splitX.push_back(x);
            splitW.push_back(cols[x].w);
            spans[k].close = ordinal;
            if (k + 1 <= nw) spans[k + 1].open = ordinal;
        } else {
            if (spans[k].first == spans[k].end) spans[k].first = x;
            spans[k].end = x + 1;
        }
    }
    const DWORD last = width - 1;
    const DWORD kEnd = cols[last].w >= 0 ? cols[last].k + 1 : cols[last].k;
    const size_t splits = splitX.size();

    std::vector<int32_t> va(n3, 0), vn(n3, 0);                      // whole columns, this band and the next
    std::vector<int32_t> sa(splits * 3, 0);                         // split columns' sums of whole rows
    std::vector<int32_t> ta((nw + 1) * 3, 0), tn((nw + 1) * 3, 0);  // truncated terms

    int l = 0;
    while ((int64_t(1) << l) < s) ++l;
    const uint64_t m = ((uint64_t(1) << (31 + l)) / static_cast<uint64_t>(s)) + 1;

    DWORD r = firstBand == 0 ? 0 : firstBand - 1;
    auto emitRow = [&](DWORD count) {
        BYTE* d = out + static_cast<size_t>(r) * outEff;
        const int32_t* t = ta.data();
        for (DWORD k = 0; k < count; ++k, d += 3, t += 3) {
            const BoxSpan& sp = spans[k];
            int32_t a0 = t[0], a1 = t[1], a2 = t[2];
            for (const int32_t *v = &va[static_cast<size_t>(sp.first) * 3],
                               *e = &va[0] + static_cast<size_t>(sp.end) * 3;
                 v < e; v += 3) {
                a0 += v[0];
                a1 += v[1];
                a2 += v[2];
            }
            if (sp.close >= 0) {
                const int32_t w = 1000 - splitW[sp.close];
                const int32_t* q = &sa[static_cast<size_t>(sp.close) * 3];
                a0 += w * q[0];
                a1 += w * q[1];
                a2 += w * q[2];
            }
            if (sp.open >= 0) {
                const int32_t w = splitW[sp.open];
                const int32_t* q = &sa[static_cast<size_t>(sp.open) * 3];
                a0 += w * q[0];
                a1 += w * q[1];
                a2 += w * q[2];
            }
            const uint64_t q0 = (static_cast<uint64_t>(static_cast<uint32_t>(a0)) * m) >> (31 + l);
            const uint64_t q1 = (static_cast<uint64_t>(static_cast<uint32_t>(a1)) * m) >> (31 + l);
            const uint64_t q2 = (static_cast<uint64_t>(static_cast<uint32_t>(a2)) * m) >> (31 + l);
            d[0] = static_cast<BYTE>(q0 > 255 ? 255 : q0);
            d[1] = static_cast<BYTE>(q1 > 255 ? 255 : q1);
            d[2] = static_cast<BYTE>(q2 > 255 ? 255 : q2);
        }
    };

    for (DWORD y = firstRow; y < j.height && r < endBand; ++y) {
        const BYTE* p = bits + static_cast<size_t>(y) * eff;
        const int u = rows[y].w;
        if (u <= 0) {
            AddWeighted(va.data(), p, n3, 1000);
            for (size_t i = 0; i < splits; ++i) {
                const BYTE* q = p + static_cast<size_t>(splitX[i]) * 3;
                sa[i * 3] += q[0];
                sa[i * 3 + 1] += q[1];
                sa[i * 3 + 2] += q[2];
            }
        } else {
            const int ru = 1000 - u;
            AddWeighted(va.data(), p, n3, ru);
            AddWeighted(vn.data(), p, n3, u);
            for (size_t i = 0; i < splits; ++i) {
                const DWORD x = splitX[i];
                const int w = splitW[i], rw = 1000 - w;
                const size_t k3 = static_cast<size_t>(cols[x].k) * 3;
                const BYTE* q = p + static_cast<size_t>(x) * 3;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t v = q[c];
                    ta[k3 + c] += static_cast<int32_t>(static_cast<uint32_t>(ru * rw) * v / 1000);
                    tn[k3 + c] += static_cast<int32_t>(static_cast<uint32_t>(u * rw) * v / 1000);
                    ta[k3 + 3 + c] += static_cast<int32_t>(static_cast<uint32_t>(ru * w) * v / 1000);
                    tn[k3 + 3 + c] += static_cast<int32_t>(static_cast<uint32_t>(u * w) * v / 1000);
                }
            }
        }
        if (u >= 0) {
            // A split row ends new row r.
            if (r >= firstBand && r < endBand) emitRow(kEnd < nw - 1 ? kEnd + 1 : nw);
            va.swap(vn);
            std::fill(vn.begin(), vn.end(), 0);
            std::fill(sa.begin(), sa.end(), 0);
            ta.swap(tn);
            std::fill(tn.begin(), tn.end(), 0);
            ++r;
        }
    }
    if (r < endBand) emitRow(nw);
}

void BoxBands(const Job& j, const std::vector<BoxColumn>& cols, const std::vector<BoxColumn>& rows, int64_t s) {
    // The source row where each band's work starts: the split row that ends
    // the band before it.
    // Bands past the last split row (never written by the plain version) have none.
    const DWORD kNone = 0xFFFFFFFFu;
    std::vector<DWORD> start(j.newHeight + 1, kNone);
    start[0] = 0;
    for (DWORD y = 0; y < j.height; ++y)
        if (rows[y].w >= 0 && rows[y].k + 1 <= j.newHeight) start[rows[y].k + 1] = y;
    parallel::ForRows(j.newHeight, uint64_t(j.width) * j.height * 3 / 4, [&](uint32_t first, uint32_t last) {
        if (start[first] != kNone) BoxBandRange(j, cols, rows, s, start[first], first, last);
    });
}

// ---------------------------------------------------------------------------
// Box average as one separable pass (24 bits, sums below 2^30)
//
// The plain version adds floor(Wx * Wy * v / 1000) for every source value
// v and every new pixel it falls in, Wx and Wy being its shares of the new
// column and row in thousandths (1000 for a whole column, 1000 - w and w
// for a column split at weight w; the same with u for rows), and divides
// the sum A by s. The division by 1000 is exact unless both shares are
// split (0 < W < 1000), which only the four corner pixels of a new pixel
// can be. So with T = sum of Wx * Wy * v and R = the sum over the corners
// of (Wx * Wy * v) mod 1000, 1000 A = T - R exactly, and the new value
// floor(A / s) is floor((T - R) / D) with D = 1000 s.
//
// T is separable: each new row first weighs its source rows (V = 1000 x
// the whole rows + the split rows times their shares, per source value),
// then each new pixel weighs the columns of V. R is at most 4 x 999, and
// R = T (mod 1000) since 1000 divides T - R. With q = floor(T / D), q is
// the value when T - q D >= 3996, or when at most one corner has a share
// product that is not a multiple of 1000 (then R < 1000, so R = T mod 1000
// and A = floor(T / 1000)); only the others work R out from the corner
// pixels.

// One new column (or row) of the box: the source columns it takes whole
// and the split columns that end and start it, with their shares.
struct BoxAxis {
    DWORD first = 0, end = 0;  // whole columns [first, end): share 1000
    DWORD close = 0, open = 0;
    int closeW = 0, openW = 0;  // 0: none
};

// The axes of the new columns [0, count), count being the columns the
// plain version writes: every column ended by a split and the one after
// the last split. `most` gets the largest sum of shares of one new column.
void BoxAxes(const std::vector<BoxColumn>& cols, DWORD newCount, std::vector<BoxAxis>& axes, DWORD& count,
             uint64_t& most, DWORD& mostWhole) {
    axes.assign(static_cast<size_t>(newCount) + 1, BoxAxis());
    DWORD splits = 0;
    for (DWORD x = 0; x < cols.size(); ++x) {
        const DWORD k = cols[x].k;
        const int w = cols[x].w;
        if (w >= 0) ++splits;
        if (w > 0) {
            axes[k].close = x;
            axes[k].closeW = 1000 - w;
            axes[k + 1].open = x;
            axes[k + 1].openW = w;
        } else {
            if (axes[k].first == axes[k].end) axes[k].first = x;
            axes[k].end = x + 1;
        }
    }
    count = splits + 1 < newCount ? splits + 1 : newCount;
    most = 0;
    mostWhole = 0;
    for (DWORD k = 0; k < count; ++k) {
        const BoxAxis& a = axes[k];
        const uint64_t sum = 1000 * uint64_t(a.end - a.first) + a.closeW + a.openW;
        if (sum > most) most = sum;
        if (a.end - a.first > mostWhole) mostWhole = a.end - a.first;
    }
}

struct BoxPlan {
    std::vector<BoxAxis> cols, rows;
    DWORD colCount = 0, rowCount = 0;
    uint32_t d = 1;  // 1000 s
    uint64_t m = 0;  // floor(2^(31 + l) / d) + 1
    int shift = 31;  // 31 + l, l = ceil(log2 d)
};

// False when a sum could reach 2^30 or a new row takes more than 128 whole
// source rows (their column sums would pass 2^15).
bool PlanSeparableBox(const std::vector<BoxColumn>& cols, const std::vector<BoxColumn>& rows, DWORD nw, DWORD nh,
                      int64_t s, BoxPlan& p) {
    uint64_t mostX = 0, mostY = 0;
    DWORD wholeX = 0, wholeY = 0;
    BoxAxes(cols, nw, p.cols, p.colCount, mostX, wholeX);
    BoxAxes(rows, nh, p.rows, p.rowCount, mostY, wholeY);
    (void)wholeX;
    if (wholeY > 128 || mostX == 0 || mostY == 0) return false;
    if (mostX > 0x3FFFFFFFu / 255 / mostY) return false;
    const uint64_t d = 1000 * static_cast<uint64_t>(s);
    if (d >= (uint64_t(1) << 31)) return false;
    p.d = static_cast<uint32_t>(d);
    int l = 0;
    while ((uint64_t(1) << l) < d) ++l;
    p.shift = 31 + l;
    p.m = ((uint64_t(1) << p.shift) / d) + 1;
    return true;
}

// The corners of the new pixels of one row: the split source rows ending
// and starting it and, per new column, the split columns ending and
// starting it, with their shares. A share of 0 or 1000 makes its terms
// exact (remainder 0), so every corner can be counted whatever it is.
struct BoxCornerColumn {
    uint32_t closeAt, openAt;  // value offsets
    uint32_t closeW, openW;
};

struct BoxCornerRow {
    const BYTE* close;
    const BYTE* open;
    uint32_t closeW, openW;
    const BoxCornerColumn* cols;
};

// The value of sum t at value i of one new row, worked out one corner at
// a time: floor((t - R) / d). (Without SSE2, where the separable pass is
// not used, and for a row's last values should the SSE2 pass leave any.)
BYTE BoxCornerValue(const BoxPlan& p, const BoxCornerRow& row, size_t i, uint32_t t) {
    const size_t k = i / 3;
    const size_t c = i - 3 * k;
    const BoxCornerColumn& x = row.cols[k];
    const uint32_t cc = x.closeW * row.closeW, oc = x.openW * row.closeW;
    const uint32_t co = x.closeW * row.openW, oo = x.openW * row.openW;
    const uint32_t r = cc * row.close[x.closeAt + c] % 1000 + oc * row.close[x.openAt + c] % 1000 +
                       co * row.open[x.closeAt + c] % 1000 + oo * row.open[x.openAt + c] % 1000;
    const uint32_t q = static_cast<uint32_t>(((t - r) * p.m) >> p.shift);
    return static_cast<BYTE>(q > 255 ? 255 : q);
}

#if defined(__SSE2__)
// The corner remainders R of one new row, sixteen values at a time, for
// the SSE2 pass. Per value, the corner pixels (gathered once per row, when
// a value first needs them) and the four corners' share products mod 1000
// (worked out per pair of row shares, when a row first needs them; the
// last eight pairs are kept).
//
// (a b) mod 1000 for a < 1000 and b < 1000 in 16-bit lanes: with K = 65 a
// + a / 2 (within 36 below 65.536 a), floor(K b / 65536) is floor(a b /
// 1000) or one less, and a b - 1000 floor(K b / 65536), taken mod 2^16,
// is the remainder or the remainder + 1000. (P v) mod 1000 = ((P mod
// 1000) v) mod 1000, so each corner's remainder takes two of these steps.
//
// A new column's open corner is the column before it's close corner (the
// same split source column, where its share is not 0), so the gathered
// values serve both, the open ones three values back.
class BoxCornerSums {
public:
    BoxCornerSums(const BoxCornerColumn* cols, size_t n) : cols_(cols), n_(n), stride_((n + 31) & ~size_t(15)) {
        close_.assign(stride_ + 8, 0);
        open_.assign(stride_ + 8, 0);
        colClose_.assign(stride_, 0);
        colOpen_.assign(stride_, 0);
        for (size_t i = 0; i < n; ++i) {
            colClose_[i] = static_cast<uint16_t>(cols[i / 3].closeW % 1000);
            colOpen_[i] = static_cast<uint16_t>(cols[i / 3].openW % 1000);
        }
    }

    void Start(const BoxCornerRow& row) {
        row_ = &row;
        gathered_ = false;
        slot_ = nullptr;
    }

    // Whether values [i, i + 16) can have an R that lowers a quotient: two of
    // a pixel's corners or more with a share product not a multiple of 1000.
    // (With at most one, R < 1000 and R = t mod 1000, so floor((t - R) / d)
    // = floor(t / d).)
    bool Uneven(size_t i) {
        if (slot_ == nullptr) slot_ = Products();
        return slot_->uneven[i / 16] != 0;
    }

    // R of values [i, i + 8) in 16-bit lanes (i a multiple of 8, after
    // Uneven(i)).
    __m128i At(size_t i) {
        if (!gathered_) Gather();
        const uint16_t* m = slot_->m.data() + i;
        const size_t st = stride_;
        __m128i r = Corner(Load(m), Bytes(&close_[3 + i]));
        r = _mm_add_epi16(r, Corner(Load(m + st), Bytes(&close_[i])));
        r = _mm_add_epi16(r, Corner(Load(m + 2 * st), Bytes(&open_[3 + i])));
        return _mm_add_epi16(r, Corner(Load(m + 3 * st), Bytes(&open_[i])));
    }

private:
    static __m128i Load(const uint16_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static __m128i Bytes(const BYTE* at) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), _mm_setzero_si128());
    }

    // (a b) mod 1000, a < 1000, b < 1000.
    static __m128i Corner(__m128i a, __m128i b) {
        const __m128i k = _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(65)), _mm_srli_epi16(a, 1));
        const __m128i q = _mm_mulhi_epu16(k, b);
        const __m128i thousand = _mm_set1_epi16(1000);
        const __m128i r = _mm_sub_epi16(_mm_mullo_epi16(a, b), _mm_mullo_epi16(q, thousand));
        return _mm_sub_epi16(r, _mm_and_si128(_mm_cmpgt_epi16(r, _mm_set1_epi16(999)), thousand));
    }

    void Gather() {
        gathered_ = true;
        GatherRow(row_->closeW != 0 ? row_->close : nullptr, close_);
        GatherRow(row_->openW != 0 ? row_->open : nullptr, open_);
    }

    // to[3 + i]: the pixel value at the split column closing value i's new
    // column (0 where the row has no share). Pixels move as four bytes but
    // the last (the spare byte read is the next source pixel's, the one
    // written is overwritten by the next).
    void GatherRow(const BYTE* src, std::vector<BYTE>& to) {
        if (src == nullptr) {
            std::fill(to.begin(), to.end(), BYTE(0));
            return;
        }
        BYTE* d = to.data() + 3;
        const size_t pixels = n_ / 3;
        size_t k = 0;
        for (; k + 1 < pixels; ++k, d += 3) {
            uint32_t v;
            std::memcpy(&v, src + cols_[k].closeAt, 4);
            std::memcpy(d, &v, 4);
        }
        for (; k < pixels; ++k, d += 3) {
            const BYTE* s = src + cols_[k].closeAt;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }

    struct Slot {
        uint32_t closeW = ~0u, openW = ~0u;
        std::vector<uint16_t> m;   // four corners' products mod 1000, stride_ apart
        std::vector<BYTE> uneven;  // per sixteen values
    };

    // The corners of every value, in the order At reads them: the close and
    // open columns with the row's close share, then with its open share.
    Slot* Products() {
        for (Slot& s : slots_) {
            if (s.closeW == row_->closeW && s.openW == row_->openW) return &s;
        }
        Slot& s = slots_[next_];
        next_ = (next_ + 1) % kSlots;
        s.closeW = row_->closeW;
        s.openW = row_->openW;
        s.m.resize(4 * stride_);
        s.uneven.assign(stride_ / 16, 0);
        const __m128i rowClose = _mm_set1_epi16(static_cast<short>(s.closeW % 1000));
        const __m128i rowOpen = _mm_set1_epi16(static_cast<short>(s.openW % 1000));
        const __m128i zero = _mm_setzero_si128();
        for (size_t i = 0; i < stride_; i += 8) {
            const __m128i c = Load(&colClose_[i]), o = Load(&colOpen_[i]);
            const __m128i p[4] = {Corner(rowClose, c), Corner(rowClose, o), Corner(rowOpen, c), Corner(rowOpen, o)};
            __m128i zeros = zero;  // minus the number of products that are 0
            for (int k = 0; k < 4; ++k) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&s.m[k * stride_ + i]), p[k]);
                zeros = _mm_add_epi16(zeros, _mm_cmpeq_epi16(p[k], zero));
            }
            if (_mm_movemask_epi8(_mm_cmpgt_epi16(zeros, _mm_set1_epi16(-3))) != 0) s.uneven[i / 16] = 1;
        }
        return &s;
    }

    static const int kSlots = 8;
    const BoxCornerColumn* cols_;
    size_t n_, stride_;
    const BoxCornerRow* row_ = nullptr;
    bool gathered_ = false;
    Slot* slot_ = nullptr;
    std::vector<BYTE> close_, open_;            // corner pixels, three values ahead
    std::vector<uint16_t> colClose_, colOpen_;  // column shares mod 1000, per value
    Slot slots_[kSlots];
    int next_ = 0;
};
#else
class BoxCornerSums {
public:
    BoxCornerSums(const BoxCornerColumn*, size_t) {}
    void Start(const BoxCornerRow&) {}
};
#endif

void BoxValues(const BoxPlan& p, const BoxCornerRow& row, const uint32_t* t, size_t n, BYTE* dst, BoxCornerSums& sums) {
    size_t i = 0;
#if defined(__SSE2__)
    if (!parallel::PlainCode()) {
        // A float quotient f = t (1 / d): four roundings of at most 2^-24 each
        // put it within (2^-22 + 2^-44) t / d < 257 / d of t / d (t < 2^30).
        // Where its fraction f - floor(f) lies in [(3996 + 512) / d,
        // 1 - 512 / d], floor(f) is the quotient and the remainder is at least
        // 3996. Elsewhere (about 5000 / d of the values, and whole flat areas
        // where t / d falls on whole numbers) the quotient is put right in
        // integers, and where the remainder is below 3996 the corners'
        // remainders R decide: the value is q - 1 when R passes it.
        sums.Start(row);
        const float fd = static_cast<float>(p.d);
        const __m128 inv = _mm_set1_ps(1.0f / fd);
        const __m128 low = _mm_set1_ps((3996.0f + 512.0f) / fd);
        const __m128 high = _mm_set1_ps(1.0f - 512.0f / fd);
        const __m128i zero = _mm_setzero_si128();
        const __m128i d = _mm_set1_epi32(static_cast<int>(p.d));
        const __m128i dLess1 = _mm_set1_epi32(static_cast<int>(p.d) - 1);
        const __m128i small = _mm_set1_epi32(3996);
        auto quotient = [&](const uint32_t* at, __m128i& q) {
            const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))), inv);
            q = _mm_cvttps_epi32(f);
            const __m128 frac = _mm_sub_ps(f, _mm_cvtepi32_ps(q));
            return _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(frac, low), _mm_cmple_ps(frac, high)));
        };
        // q off by at most one: the remainder t - q d brought into [0, d).
        auto settle = [&](const uint32_t* at, __m128i& q) {
            const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i even = _mm_mul_epu32(q, d);
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(q, 32), d);
            __m128i rem =
                _mm_sub_epi32(tv, _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08)));
            const __m128i under = _mm_cmplt_epi32(rem, zero);
            q = _mm_add_epi32(q, under);
            rem = _mm_add_epi32(rem, _mm_and_si128(under, d));
            const __m128i over = _mm_cmpgt_epi32(rem, dLess1);
            q = _mm_sub_epi32(q, over);
            return _mm_sub_epi32(rem, _mm_and_si128(over, d));
        };
        // Values [at, at + 16): sums from `from`, bytes to `to`.
        auto block = [&](size_t at, const uint32_t* from, BYTE* to) {
            __m128i q[4];
            const int ok = quotient(from, q[0]) | (quotient(from + 4, q[1]) << 4) | (quotient(from + 8, q[2]) << 8) |
                           (quotient(from + 12, q[3]) << 12);
            if (ok != 0xFFFF) {
                __m128i rem[4];
                for (int v = 0; v < 4; ++v) rem[v] = settle(from + 4 * v, q[v]);
                const __m128i lowRem =
                    _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(rem[0], small), _mm_cmplt_epi32(rem[1], small)),
                                 _mm_or_si128(_mm_cmplt_epi32(rem[2], small), _mm_cmplt_epi32(rem[3], small)));
                if (_mm_movemask_epi8(lowRem) != 0 && sums.Uneven(at)) {
                    // R <= 3996 <= rem elsewhere: the value is q - 1 where R > rem.
                    const __m128i r0 = sums.At(at), r1 = sums.At(at + 8);
                    const __m128i r[4] = {_mm_unpacklo_epi16(r0, zero), _mm_unpackhi_epi16(r0, zero),
                                          _mm_unpacklo_epi16(r1, zero), _mm_unpackhi_epi16(r1, zero)};
                    for (int v = 0; v < 4; ++v) q[v] = _mm_add_epi32(q[v], _mm_cmpgt_epi32(r[v], rem[v]));
                }
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                             _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3])));
        };
        for (; i + 16 <= n; i += 16) block(i, t + i, dst + i);
        if (i < n) {
            // The last few values through the same steps, padded with zeros
            // (sums of 0; the corner data is padded with zero shares).
            uint32_t tailSums[16] = {};
            BYTE tailValues[16];
            std::memcpy(tailSums, t + i, (n - i) * sizeof(uint32_t));
            block(i, tailSums, tailValues);
            std::memcpy(dst + i, tailValues, n - i);
            i = n;
        }
    }
#else
    (void)sums;
#endif
    for (; i < n; ++i) {
        const uint32_t q = static_cast<uint32_t>((t[i] * p.m) >> p.shift);
        if (t[i] - q * p.d < 3996u) dst[i] = BoxCornerValue(p, row, i, t[i]);
        else dst[i] = static_cast<BYTE>(q > 255 ? 255 : q);
    }
}

// v[i] = the sum of w[m] rows[m][i] over m < count (2 or 3 rows, shares
// up to 1000, the whole rows' sum S below 2^15 when it stands as a row).
// Rows are bytes, except a row given as `sum` (16 bits), which takes share
// 1000 and comes first.
void WeighRows(const uint16_t* sum, const BYTE* const rows[3], const int w[3], int count, size_t n, uint32_t* v) {
    size_t i = 0;
    const BYTE* r0 = rows[0];
    const BYTE* r1 = rows[1];
    const BYTE* r2 = count > 2 ? rows[2] : rows[1];
    const int w2 = count > 2 ? w[2] : 0;
#if defined(__SSE2__)
    if (!parallel::PlainCode()) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i w01 = _mm_setr_epi16(static_cast<short>(w[0]), static_cast<short>(w[1]), static_cast<short>(w[0]),
                                           static_cast<short>(w[1]), static_cast<short>(w[0]), static_cast<short>(w[1]),
                                           static_cast<short>(w[0]), static_cast<short>(w[1]));
        const __m128i w2v = _mm_setr_epi16(static_cast<short>(w2), 0, static_cast<short>(w2), 0, static_cast<short>(w2),
                                           0, static_cast<short>(w2), 0);
        const bool third = w2 != 0;
        for (; i + 16 <= n; i += 16) {
            __m128i a0, a1;
            if (sum != nullptr) {
                a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i));
                a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 8));
            } else {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
                a0 = _mm_unpacklo_epi8(a, zero);
                a1 = _mm_unpackhi_epi8(a, zero);
            }
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
            const __m128i b0 = _mm_unpacklo_epi8(b, zero), b1 = _mm_unpackhi_epi8(b, zero);
            __m128i s0 = _mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), w01);
            __m128i s1 = _mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), w01);
            __m128i s2 = _mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), w01);
            __m128i s3 = _mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), w01);
            if (third) {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + i));
                const __m128i c0 = _mm_unpacklo_epi8(c, zero), c1 = _mm_unpackhi_epi8(c, zero);
                s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(c0, zero), w2v));
                s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(c0, zero), w2v));
                s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(c1, zero), w2v));
                s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(c1, zero), w2v));
            }
            __m128i* d = reinterpret_cast<__m128i*>(v + i);
            _mm_storeu_si128(d, s0);
            _mm_storeu_si128(d + 1, s1);
            _mm_storeu_si128(d + 2, s2);
            _mm_storeu_si128(d + 3, s3);
        }
    }
#endif
    const uint32_t u0 = static_cast<uint32_t>(w[0]), u1 = static_cast<uint32_t>(w[1]), u2 = static_cast<uint32_t>(w2);
    if (sum != nullptr) {
        for (; i < n; ++i) v[i] = u0 * sum[i] + u1 * r1[i] + u2 * r2[i];
    } else {
        for (; i < n; ++i) v[i] = u0 * r0[i] + u1 * r1[i] + u2 * r2[i];
    }
}

// One new column as at most three taps on v: the split column starting
// it, its whole column (when it has only one) and the split column ending
// it, those with a share only.
struct BoxTaps {
    uint32_t at[3];  // value offsets
    uint32_t w[3];   // shares (0 past `count`)
};

// New rows [first, last). Per new row: v, its source rows weighed; the sums
// of its new pixels, v weighed by the columns' shares; their quotients.
void BoxSeparableRows(const Job& j, const BoxPlan& p, DWORD first, DWORD last) {
    const size_t n3 = static_cast<size_t>(j.width) * 3;
    std::vector<uint16_t> whole(n3 + 16);
    std::vector<uint32_t> weighed(n3 + 16), sums(static_cast<size_t>(p.colCount) * 3 + 4);
    std::vector<BoxTaps> taps(p.colCount);
    std::vector<BoxCornerColumn> cornerCols(p.colCount);
    for (DWORD k = 0; k < p.colCount; ++k) {
        const BoxAxis& ax = p.cols[k];
        cornerCols[k] = {ax.close * 3, ax.open * 3, static_cast<uint32_t>(ax.closeW), static_cast<uint32_t>(ax.openW)};
    }
    bool fewTaps = true;  // every new column has at most one whole column
    int most = 1;         // the most taps of a new column
    for (DWORD k = 0; k < p.colCount; ++k) {
        const BoxAxis& ax = p.cols[k];
        const DWORD wholes = ax.end - ax.first;
        if (wholes > 1) fewTaps = false;
        BoxTaps& t = taps[k];
        int n = 0;
        auto add = [&](DWORD x, uint32_t w) {
            if (w == 0) return;
            t.at[n] = x * 3;
            t.w[n] = w;
            ++n;
        };
        add(ax.open, static_cast<uint32_t>(ax.openW));
        if (wholes == 1) add(ax.first, 1000u);
        add(ax.close, static_cast<uint32_t>(ax.closeW));
        for (int m = n; m < 3; ++m) {
            t.at[m] = 0;
            t.w[m] = 0;
        }
        if (n > most) most = n;
    }
#if defined(__SSE2__)
    // Each tap's share in every 16-bit lane (low halves only: the high
    // halves of v multiply by it too).
    const bool sse2 = !parallel::PlainCode();
    std::vector<int16_t> weights;
    if (fewTaps && sse2) {
        weights.resize(static_cast<size_t>(p.colCount) * 24);
        for (size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<int16_t>(taps[i / 24].w[(i / 8) % 3]);
    }
#endif
    BoxCornerSums cornerSums(cornerCols.data(), static_cast<size_t>(p.colCount) * 3);
    uint16_t* S = whole.data();
    uint32_t* V = weighed.data();
    uint32_t* T = sums.data();
    BYTE* out = j.dst->GetBits(0);
    const size_t outEff = j.dst->GetEffWidth();
    for (DWORD r = first; r < last; ++r) {
        const BoxAxis& ay = p.rows[r];
        // The source rows with a share: the split row starting the new row, its
        // whole rows (or their sum, when there are several), the split row
        // ending it.
        const BYTE* rows[3];
        int w[3];
        int count = 0;
        const uint16_t* sum = nullptr;
        const DWORD rowsWhole = ay.end - ay.first;
        if (rowsWhole > 1) {
            const BYTE* q = j.src->GetBits(ay.first);
            for (size_t i = 0; i < n3; ++i) S[i] = q[i];
            for (DWORD y = ay.first + 1; y < ay.end; ++y) {
                q = j.src->GetBits(y);
                for (size_t i = 0; i < n3; ++i) S[i] = static_cast<uint16_t>(S[i] + q[i]);
            }
            sum = S;
            rows[count] = nullptr;
            w[count++] = 1000;
        } else if (rowsWhole == 1) {
            rows[count] = j.src->GetBits(ay.first);
            w[count++] = 1000;
        }
        if (ay.openW > 0) {
            rows[count] = j.src->GetBits(ay.open);
            w[count++] = ay.openW;
        }
        if (ay.closeW > 0) {
            rows[count] = j.src->GetBits(ay.close);
            w[count++] = ay.closeW;
        }
        while (count < 2) {  // a row with no share, for the two-row kernel
            rows[count] = j.src->GetBits(0);
            w[count++] = 0;
        }
        WeighRows(sum, rows, w, count, n3, V);

        uint32_t* t = T;
#if defined(__SSE2__)
        if (fewTaps && sse2) {
            // The three channels of a new pixel side by side (the fourth lane
            // is the next pixel's, written over by it): w v as the low half
            // products of v's two 16-bit halves, the high half of the low one's
            // shifted in (v < 2^19, w <= 1000: the sums stay below 2^30).
            auto tap = [](const uint32_t* at, const int16_t* share) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(share));
                return _mm_add_epi32(_mm_mullo_epi16(v, w), _mm_slli_epi32(_mm_mulhi_epu16(v, w), 16));
            };
            const int16_t* w = weights.data();
            if (most <= 2) {
                for (DWORD k = 0; k < p.colCount; ++k, t += 3, w += 24) {
                    const BoxTaps& x = taps[k];
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(t),
                                     _mm_add_epi32(tap(V + x.at[0], w), tap(V + x.at[1], w + 8)));
                }
            } else {
                for (DWORD k = 0; k < p.colCount; ++k, t += 3, w += 24) {
                    const BoxTaps& x = taps[k];
                    const __m128i sum3 = _mm_add_epi32(_mm_add_epi32(tap(V + x.at[0], w), tap(V + x.at[1], w + 8)),
                                                       tap(V + x.at[2], w + 16));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(t), sum3);
                }
            }
        } else
#endif
            if (fewTaps) {
            for (DWORD k = 0; k < p.colCount; ++k, t += 3) {
                const BoxTaps& x = taps[k];
                const uint32_t* a = V + x.at[0];
                const uint32_t* b = V + x.at[1];
                const uint32_t* c = V + x.at[2];
                t[0] = x.w[0] * a[0] + x.w[1] * b[0] + x.w[2] * c[0];
                t[1] = x.w[0] * a[1] + x.w[1] * b[1] + x.w[2] * c[1];
                t[2] = x.w[0] * a[2] + x.w[1] * b[2] + x.w[2] * c[2];
            }
        } else {
            for (DWORD k = 0; k < p.colCount; ++k, t += 3) {
                const BoxAxis& ax = p.cols[k];
                uint32_t t0 = 0, t1 = 0, t2 = 0;
                for (const uint32_t *a = V + static_cast<size_t>(ax.first) * 3,
                                    *e = V + static_cast<size_t>(ax.end) * 3;
                     a < e; a += 3) {
                    t0 += a[0];
                    t1 += a[1];
                    t2 += a[2];
                }
                const uint32_t* a = V + static_cast<size_t>(ax.open) * 3;
                const uint32_t* c = V + static_cast<size_t>(ax.close) * 3;
                const uint32_t wo = static_cast<uint32_t>(ax.openW), wc = static_cast<uint32_t>(ax.closeW);
                t[0] = 1000u * t0 + wo * a[0] + wc * c[0];
                t[1] = 1000u * t1 + wo * a[1] + wc * c[1];
                t[2] = 1000u * t2 + wo * a[2] + wc * c[2];
            }
        }
        BoxCornerRow corners;
        corners.close = j.src->GetBits(ay.close);
        corners.open = j.src->GetBits(ay.open);
        corners.closeW = static_cast<uint32_t>(ay.closeW);
        corners.openW = static_cast<uint32_t>(ay.openW);
        corners.cols = cornerCols.data();
        BoxValues(p, corners, T, static_cast<size_t>(p.colCount) * 3, out + static_cast<size_t>(r) * outEff,
                  cornerSums);
    }
}

// The separable pass gains through its SSE2 steps; in plain code it is no
// faster than the bands and slower on flat dark pictures (every value's
// corners worked out one at a time), so the bands take that case.
bool SeparableBoxPays() {
#if defined(__SSE2__)
    return !parallel::PlainCode();
#else
    return false;
#endif
}

void BoxSeparable(const Job& j, const BoxPlan& p) {
    parallel::ForRows(p.rowCount, uint64_t(j.width) * j.height * 3 / 4,
                      [&](uint32_t first, uint32_t last) { BoxSeparableRows(j, p, first, last); });
}

// Exactly half the size both ways: every second column and row ends a new
// pixel with no share in the next (all weights 0), and S = 4000, so each
// new pixel is 1000 times the sum of its 2 x 2 block divided by 4000: the
// sum divided by 4.
bool HalvesExactly(const Job& j, const std::vector<BoxColumn>& cols, const std::vector<BoxColumn>& rows, int64_t s) {
    if (s != 4000 || j.width != 2 * j.newWidth || j.height != 2 * j.newHeight) return false;
    for (DWORD x = 0; x < j.width; ++x) {
        if (cols[x].k != x / 2 || cols[x].w != ((x & 1) ? 0 : -1)) return false;
    }
    for (DWORD y = 0; y < j.height; ++y) {
        if (rows[y].k != y / 2 || rows[y].w != ((y & 1) ? 0 : -1)) return false;
    }
    return true;
}

// The new rows from source rows of `eff` bytes at `bits` into rows of
// `outEff` bytes at `out`, with their fill bytes zeroed. Each new row is
// written front to back after the bytes it comes from are read, so `out`
// may be `bits` itself when the rows go in one band (`oneBand`): row r then
// lies before source row 2 r, or on it, r = 0, and is made from it first.
void BoxHalves(const BYTE* bits, size_t eff, BYTE* out, size_t outEff, DWORD newWidth, DWORD newHeight, bool oneBand) {
    const size_t n = static_cast<size_t>(newWidth);
    auto clearFill = [&](DWORD r) {
        if (outEff > n * 3) std::memset(out + static_cast<size_t>(r) * outEff + n * 3, 0, outEff - n * 3);
    };
#if defined(__SSE2__)
    if (!parallel::PlainCode()) {
        // Per new row: u[i] = (a[i] + a[i + 3] + b[i] + b[i + 3]) >> 2 for every
        // byte i of the two source rows, sixteen at a time; the new pixels are
        // the even 3-byte pixels of u.
        auto band = [&](uint32_t first, uint32_t last) {
            std::vector<BYTE> sums(n * 6 + 16);
            BYTE* u = sums.data();
            const size_t used = n * 6 - 3;  // the last byte whose pixel is kept
            const __m128i zero = _mm_setzero_si128();
            const bool avx2 = parallel::UsableVectorLevel() >= parallel::kAvx2Level;
            for (DWORD r = first; r < last; ++r) {
                const BYTE* a = bits + static_cast<size_t>(2 * r) * eff;
                const BYTE* b = a + eff;
                if (avx2) {
                    BYTE* d = out + static_cast<size_t>(r) * outEff;
                    const size_t done = transformrows::HalveRow24Avx2(a, b, n, d);
                    for (size_t i = done * 3; i < n * 3; ++i) {
                        const size_t at = (i / 3) * 6 + i % 3;
                        d[i] = static_cast<BYTE>((a[at] + a[at + 3] + b[at] + b[at + 3]) >> 2);
                    }
                    clearFill(r);
                    continue;
                }
                size_t i = 0;
                for (; i + 16 + 3 <= n * 6; i += 16) {
                    auto load = [](const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
                    const __m128i a0 = load(a + i), a3 = load(a + i + 3), b0 = load(b + i), b3 = load(b + i + 3);
                    const __m128i lo =
                        _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(a3, zero)),
                                      _mm_add_epi16(_mm_unpacklo_epi8(b0, zero), _mm_unpacklo_epi8(b3, zero)));
                    const __m128i hi =
                        _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(a3, zero)),
                                      _mm_add_epi16(_mm_unpackhi_epi8(b0, zero), _mm_unpackhi_epi8(b3, zero)));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + i),
                                     _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2)));
                }
                for (; i < used; ++i) u[i] = static_cast<BYTE>((a[i] + a[i + 3] + b[i] + b[i + 3]) >> 2);
                // Two new pixels per eight-byte store while two more follow (they
                // overwrite its spare bytes); the rest bytewise.
                BYTE* d = out + static_cast<size_t>(r) * outEff;
                size_t k = 0;
                for (; k + 4 <= n; k += 2) {
                    uint32_t p0, p1;
                    std::memcpy(&p0, u + 6 * k, 4);
                    std::memcpy(&p1, u + 6 * k + 6, 4);
                    const uint64_t v = (p0 & 0xFFFFFFu) | (static_cast<uint64_t>(p1) << 24);
                    std::memcpy(d + 3 * k, &v, 8);
                }
                for (; k < n; ++k) {
                    d[3 * k] = u[6 * k];
                    d[3 * k + 1] = u[6 * k + 1];
                    d[3 * k + 2] = u[6 * k + 2];
                }
                clearFill(r);
            }
        };
        if (oneBand) band(0, newHeight);
        else parallel::ForRows(newHeight, uint64_t(newHeight) * n * 2, band);
        return;
    }
#endif
    for (DWORD r = 0; r < newHeight; ++r) {
        const BYTE* a = bits + static_cast<size_t>(2 * r) * eff;
        const BYTE* b = a + eff;
        BYTE* d = out + static_cast<size_t>(r) * outEff;
        for (size_t k = 0; k < n; ++k, a += 6, b += 6, d += 3) {
            d[0] = static_cast<BYTE>((a[0] + a[3] + b[0] + b[3]) >> 2);
            d[1] = static_cast<BYTE>((a[1] + a[4] + b[1] + b[4]) >> 2);
            d[2] = static_cast<BYTE>((a[2] + a[5] + b[2] + b[5]) >> 2);
        }
        clearFill(r);
    }
}

void BoxHalves(const Job& j) {
    BoxHalves(j.src->GetBits(0), j.src->GetEffWidth(), j.dst->GetBits(0), j.dst->GetEffWidth(), j.newWidth, j.newHeight,
              false);
}

// ---------------------------------------------------------------------------
// Bicubic

float B3(float t) { return Image::b3spline(t); }

struct CubicAxis {
    std::vector<DWORD> at;  // four clamped source positions per new position
    std::vector<float> w;   // their four weights
};

void CubicTable(DWORD count, DWORD limit, float scale, CubicAxis& a) {
    a.at.resize(static_cast<size_t>(count) * 4);
    a.w.resize(static_cast<size_t>(count) * 4);
    for (DWORD i = 0; i < count; ++i) {
        const float f = MulF(static_cast<float>(i), scale);
        const float fl = std::floor(f);
        const int64_t base = fl < 9.0e18f ? static_cast<int64_t>(fl) : INT64_MAX / 2;
        const float frac = SubF(f, static_cast<float>(base));
        for (int m = -1; m <= 2; ++m) {
            int64_t p = base + m;
            if (p < 0) p = 0;
            if (p > static_cast<int64_t>(limit) - 1) p = limit - 1;
            a.at[static_cast<size_t>(i) * 4 + (m + 1)] = static_cast<DWORD>(p);
            a.w[static_cast<size_t>(i) * 4 + (m + 1)] = B3(SubF(static_cast<float>(m), frac));
        }
    }
}

// Source rows as four floats per pixel (blue, green, red, 0), a few at a
// time: each new row reads four of them.
class FloatRows {
public:
    FloatRows(const Job& j) : j_(j), stride_(static_cast<size_t>(j.width) * 4) {
        for (int i = 0; i < kSlots; ++i) {
            row_[i] = static_cast<DWORD>(-1);
            data_[i].resize(stride_);
        }
        if (j.bpp != 24) {
            for (int i = 0; i < 256; ++i) {
                const RGBQUAD c = j.src->GetPaletteColor(static_cast<BYTE>(i));
                pal_[i][0] = c.rgbBlue;
                pal_[i][1] = c.rgbGreen;
                pal_[i][2] = c.rgbRed;
                pal_[i][3] = 0.0f;
            }
        }
    }
    const float* Row(DWORD y) {
        for (int i = 0; i < kSlots; ++i)
            if (row_[i] == y) return data_[i].data();
        const int slot = next_;
        next_ = (next_ + 1) % kSlots;
        row_[slot] = y;
        float* f = data_[slot].data();
        const BYTE* s = j_.src->GetBits(y);
        if (j_.bpp == 24) {
            for (DWORD x = 0; x < j_.width; ++x, f += 4, s += 3) {
                f[0] = s[0];
                f[1] = s[1];
                f[2] = s[2];
                f[3] = 0.0f;
            }
        } else {
            for (DWORD x = 0; x < j_.width; ++x, f += 4) std::memcpy(f, pal_[IndexAt(s, x, j_.bpp)], 16);
        }
        return data_[slot].data();
    }

private:
    static const int kSlots = 8;
    const Job& j_;
    size_t stride_;
    DWORD row_[kSlots];
    std::vector<float> data_[kSlots];
    int next_ = 0;
    float pal_[256][4];
};

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define LUMORA_BICUBIC_AVX2 1
// Two output pixels at once, one in each half of the 32-byte registers:
// every lane takes the same single-precision steps in the same order as the
// SSE2 code (no fused multiply-adds: the function is compiled for AVX2
// only). Answers how many of the pixels from x0 on it did.
__attribute__((target("avx2"))) DWORD BicubicPairsAvx2(const float* const src[4], const float* wy, const CubicAxis& ax,
                                                       DWORD x0, DWORD width, BYTE* d) {
    DWORD x = x0;
    for (; x + 2 <= width; x += 2) {
        const DWORD* c0 = &ax.at[static_cast<size_t>(x) * 4];
        const DWORD* c1 = c0 + 4;
        const __m256 wxv = _mm256_loadu_ps(&ax.w[static_cast<size_t>(x) * 4]);
        __m256 acc = _mm256_setzero_ps();
        for (int m = 0; m < 4; ++m) {
            const __m256 w8 = _mm256_mul_ps(_mm256_set1_ps(wy[m]), wxv);
            const float* row = src[m];
            for (int n = 0; n < 4; ++n) {
                const __m256 p = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(row + c0[n] * 4)),
                                                      _mm_loadu_ps(row + c1[n] * 4), 1);
                __m256 w;
                switch (n) {
                case 0: w = _mm256_shuffle_ps(w8, w8, 0x00); break;
                case 1: w = _mm256_shuffle_ps(w8, w8, 0x55); break;
                case 2: w = _mm256_shuffle_ps(w8, w8, 0xAA); break;
                default: w = _mm256_shuffle_ps(w8, w8, 0xFF); break;
                }
                acc = _mm256_add_ps(acc, _mm256_mul_ps(w, p));
            }
        }
        alignas(32) float sum[8];
        _mm256_store_ps(sum, acc);
        BYTE* o = d + static_cast<size_t>(x) * 3;
        o[0] = static_cast<BYTE>(static_cast<int>(sum[0]));
        o[1] = static_cast<BYTE>(static_cast<int>(sum[1]));
        o[2] = static_cast<BYTE>(static_cast<int>(sum[2]));
        o[3] = static_cast<BYTE>(static_cast<int>(sum[4]));
        o[4] = static_cast<BYTE>(static_cast<int>(sum[5]));
        o[5] = static_cast<BYTE>(static_cast<int>(sum[6]));
    }
    return x;
}
#endif

void FillBicubic(const Job& j, const CubicAxis& ax, const CubicAxis& ay) {
    BYTE* out = j.dst->GetBits(0);
    const size_t outEff = j.dst->GetEffWidth();
    const bool indexed = j.bpp != 24;
    const bool plain = parallel::PlainCode();
    (void)plain;
    const uint64_t work = uint64_t(j.newHeight) * j.newWidth * 4;
    parallel::ForRows(j.newHeight, work, [&](uint32_t first, uint32_t last) {
        FloatRows rows(j);
        geomops::NearestPalette nearest;
        if (indexed) nearest.Init(j.src->GetPalette(), j.src->GetNumColors(), uint64_t(last - first) * j.newWidth);
        for (DWORD y = first; y < last; ++y) {
            const float* src[4];
            for (int m = 0; m < 4; ++m) src[m] = rows.Row(ay.at[static_cast<size_t>(y) * 4 + m]);
            const float* wy = &ay.w[static_cast<size_t>(y) * 4];
            BYTE* d = out + static_cast<size_t>(y) * outEff;
            DWORD x = 0;
#if defined(LUMORA_BICUBIC_AVX2)
            if (!indexed && parallel::UsableVectorLevel() >= parallel::kAvx2Level)
                x = BicubicPairsAvx2(src, wy, ax, 0, j.newWidth, d);
#endif
            for (; x < j.newWidth; ++x) {
                const DWORD* cx = &ax.at[static_cast<size_t>(x) * 4];
                const float* wx = &ax.w[static_cast<size_t>(x) * 4];
                float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
#if defined(__SSE2__)
                if (!plain) {
                    // Lane c of each vector is channel c: the same single-precision
                    // steps, in the same order, as one channel at a time.
                    __m128 acc = _mm_setzero_ps();
                    const __m128 wxv = _mm_loadu_ps(wx);
                    for (int m = 0; m < 4; ++m) {
                        const __m128 w4 = _mm_mul_ps(_mm_set1_ps(wy[m]), wxv);
                        const float* row = src[m];
                        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_shuffle_ps(w4, w4, 0x00), _mm_loadu_ps(row + cx[0] * 4)));
                        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_shuffle_ps(w4, w4, 0x55), _mm_loadu_ps(row + cx[1] * 4)));
                        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_shuffle_ps(w4, w4, 0xAA), _mm_loadu_ps(row + cx[2] * 4)));
                        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_shuffle_ps(w4, w4, 0xFF), _mm_loadu_ps(row + cx[3] * 4)));
                    }
                    _mm_storeu_ps(sum, acc);
                } else
#endif
                {
                    for (int m = 0; m < 4; ++m) {
                        for (int n = 0; n < 4; ++n) {
                            const float w = MulF(wy[m], wx[n]);
                            const float* p = src[m] + cx[n] * 4;
                            for (int c = 0; c < 3; ++c) sum[c] = AddF(sum[c], MulF(w, p[c]));
                        }
                    }
                }
                const BYTE b = static_cast<BYTE>(static_cast<int>(sum[0]));
                const BYTE g = static_cast<BYTE>(static_cast<int>(sum[1]));
                const BYTE r = static_cast<BYTE>(static_cast<int>(sum[2]));
                if (!indexed) {
                    d[x * 3] = b;
                    d[x * 3 + 1] = g;
                    d[x * 3 + 2] = r;
                } else {
                    PutIndex(d, x, j.bpp, nearest.Find(r, g, b));
                }
            }
        }
    });
}

}  // namespace

// The box average of exactly half the size inside the picture's own block
// (BoxHalves writes each new row before or onto the source rows it has
// read), which then shrinks: no new block to fault in.
// Only where the result is what a fresh block adopted would give: a 24-bit
// picture of our own, laid out as Create lays it out, without alpha plane
// or layers. Answers false, nothing changed, elsewhere.
bool Image::HalveInPlace(DWORD nw, DWORD nh) {
    const DWORD width = GetWidth();
    const DWORD height = GetHeight();
    const size_t eff = info.effWidth;
    if (header.biBitCount != 24 || width != 2 * nw || height != 2 * nh || info.escape != 0 || info.ghostOf != nullptr ||
        layers != nullptr || alpha != nullptr || header.biWidth <= 0 || header.biHeight <= 0 || header.biClrUsed != 0 ||
        header.biSizeImage != eff * height || info.bits != dib + sizeof(BITMAPINFOHEADER)) {
        return false;
    }
    uint32_t outEff = 0;
    if (!DibRowBytes(nw, 24, &outEff)) return false;
    Job j = MakeJob(*this, nw, nh);
    std::vector<BoxColumn> bx, by;
    if (!BoxColumns(width, nw, j.xScale, bx) || !BoxColumns(height, nh, j.yScale, by)) return false;
    int64_t s = static_cast<int64_t>(MulF(MulF(j.xScale, j.yScale), 1000.0f));
    if (s <= 0) s = 1;
    if (!HalvesExactly(j, bx, by, s)) return false;

    // Two bands: the second makes its rows inside its own source rows (from
    // row 2 mid on, which the first band never reads), each band in place as
    // one; its rows then move down behind the first band's.
    BYTE* bits = info.bits;
    const uint32_t mid = parallel::SplitPoint(0, nh, uint64_t(nh) * nw * 2);
    BYTE* second = bits + static_cast<size_t>(2) * mid * eff;
    parallel::RunBands(0, mid, nh, [&](int band, uint32_t first, uint32_t last) {
        if (band == 0) BoxHalves(bits, eff, bits, outEff, nw, last - first, true);
        else BoxHalves(second, eff, second, outEff, nw, last - first, true);
    });
    if (mid < nh)
        std::memmove(bits + static_cast<size_t>(mid) * outEff, second, static_cast<size_t>(nh - mid) * outEff);
    const size_t size = sizeof(BITMAPINFOHEADER) + static_cast<size_t>(outEff) * nh;
    BYTE* shrunk = static_cast<BYTE*>(std::realloc(dib, size));
    if (shrunk != nullptr) dib = shrunk;  // else the larger block serves as well

    // What the new picture of the other way carries: the information record,
    // a header as Create writes it, no selection.
    ReleaseBuffer(selection);
    selection = nullptr;
    info.numLayers = 0;
    info.effWidth = outEff;
    info.bits = dib + sizeof(BITMAPINFOHEADER);
    info.lastValid = false;
    std::memset(&header, 0, sizeof(header));
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = static_cast<LONG>(nw);
    header.biHeight = static_cast<LONG>(nh);
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = outEff * nh;
    header.biXPelsPerMeter = PelsPerMeter(info.xDPI);
    header.biYPelsPerMeter = PelsPerMeter(info.yDPI);
    std::memcpy(dib, &header, sizeof(header));
    return true;
}

bool Image::Resample(LONG newWidth, LONG newHeight, int mode, Image* out) {
    const Image& self = *this;
    if (out != nullptr && out != this) return self.Resample(newWidth, newHeight, mode, *out);
    if (dib == nullptr || newWidth <= 0 || newHeight <= 0) return false;
    if (static_cast<DWORD>(newWidth) == GetWidth() && static_cast<DWORD>(newHeight) == GetHeight()) return true;
    if (mode != 1 && mode != 2 && HalveInPlace(static_cast<DWORD>(newWidth), static_cast<DWORD>(newHeight)))
        return true;
    Image resampled;
    if (!self.Resample(newWidth, newHeight, mode, resampled)) return false;
    Adopt(resampled);
    return true;
}

bool Image::Resample(LONG newWidth, LONG newHeight, int mode, Image& out) const {
    if (dib == nullptr || newWidth <= 0 || newHeight <= 0 || &out == this) return false;
    const DWORD width = GetWidth();
    const DWORD height = GetHeight();
    const DWORD nw = static_cast<DWORD>(newWidth);
    const DWORD nh = static_cast<DWORD>(newHeight);
    if (nw == width && nh == height) return out.Copy(*this, true, true, true);
    Job j = MakeJob(*this, nw, nh);

    // Tables first: a size the row loops cannot take goes to the reference
    // before anything is allocated.
    const bool box = mode != 1 && mode != 2 && nw < width && nh < height && j.bpp == 24;
    std::vector<DWORD> xs, ys;
    LinearAxis lx, ly;
    std::vector<BoxColumn> bx, by;
    CubicAxis cx, cy;
    bool ok;
    if (mode == 1) ok = NearestTables(j, xs, ys);
    else if (mode == 2) ok = true;
    else if (box) ok = BoxColumns(width, nw, j.xScale, bx) && BoxColumns(height, nh, j.yScale, by);
    else ok = LinearTable(nw, width, j.xScale, lx) && LinearTable(nh, height, j.yScale, ly);
    std::vector<DWORD> ax, ay;
    if (ok && alpha != nullptr) {
        ax.resize(nw);
        ay.resize(nh);
        for (DWORD x = 0; x < nw && ok; ++x) {
            const int64_t v = CoordBelow(MulF(static_cast<float>(x), j.xScale), width);
            ok = v >= 0;
            ax[x] = static_cast<DWORD>(v);
        }
        for (DWORD y = 0; y < nh && ok; ++y) {
            const int64_t v = CoordBelow(MulF(static_cast<float>(y), j.yScale), height);
            ok = v >= 0;
            ay[y] = static_cast<DWORD>(v);
        }
    }
    if (!ok) return reference::Resample(*this, newWidth, newHeight, mode, out);

    // The exact halving writes every pixel of the new picture: its block
    // need not be zeroed first.
    int64_t s = 0;
    bool halves = false;
    if (box) {
        s = static_cast<int64_t>(MulF(MulF(j.xScale, j.yScale), 1000.0f));
        if (s <= 0) s = 1;
        halves = HalvesExactly(j, bx, by, s);
    }
    const bool filled = info.escape == 0 && halves;

    Image tmp;
    tmp.InheritInfo(*this);
    if ((filled ? tmp.CreateUnfilled(nw, nh, j.bpp, GetType()) : tmp.Create(nw, nh, j.bpp, GetType())) == nullptr)
        return false;
    tmp.SetPalette(GetPalette(), 256);
    j.dst = &tmp;

    // Nothing in the program sets escape; when it is set before the call the
    // row loops stop before their first row.
    if (info.escape == 0) {
        if (mode == 1) {
            FillNearest(j, xs, ys);
        } else if (mode == 2) {
            CubicTable(nw, width, j.xScale, cx);
            CubicTable(nh, height, j.yScale, cy);
            FillBicubic(j, cx, cy);
        } else if (box) {
            // 32-bit sums unless a new pixel can gather more than 2^31.
            const double most = (std::ceil(static_cast<double>(j.xScale)) + 2.0) *
                                (std::ceil(static_cast<double>(j.yScale)) + 2.0) * 1000.0 * 255.0;
            BoxPlan plan;
            if (halves) BoxHalves(j);
            else if (SeparableBoxPays() && PlanSeparableBox(bx, by, nw, nh, s, plan)) BoxSeparable(j, plan);
            else if (most < 2.0e9) BoxBands(j, bx, by, s);
            else BoxRows<int64_t>(j, bx, by, s);
        } else {
            FillBilinear(j, lx, ly);
        }
        SetLoopProgress(*this, box ? height : nh);
    }

    if (alpha != nullptr && tmp.AlphaCreate()) {
        BYTE* plane = tmp.AlphaGetPointer(0, 0);
        for (DWORD y = 0; y < nh; ++y) {
            const BYTE* s = alpha + static_cast<size_t>(ay[y]) * width;
            BYTE* d = plane + static_cast<size_t>(y) * nw;
            for (DWORD x = 0; x < nw; ++x) d[x] = s[ax[x]];
        }
    }
    out.Adopt(tmp);
    return true;
}

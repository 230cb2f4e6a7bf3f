// Image: geometric transforms other than Resample (Resample.cpp):
// Flip, Mirror, the quarter turns, Rotate and Crop.
//
// Each member gives exactly what its reference version in
// TransformReference.cpp gives (the tests compare them byte for byte); the
// row loops here work on raw rows instead of the pixel accessors. Flip and
// Mirror rebuild the picture in its own block where the result is the same
// as a freshly created block would be.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/core/Image.h"
#include "image/core/PackedIndex.h"
#include "image/ops/transform/ReverseRows.h"
#include "image/ops/transform/TransformReference.h"
#include "image/parallel/Parallel.h"
#include "image/parallel/VectorLevel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline double MulD(double a, double b) { return RoundDouble(a * b); }
inline double AddD(double a, double b) { return RoundDouble(a + b); }
inline double SubD(double a, double b) { return RoundDouble(a - b); }

DWORD PaletteEntries(WORD bpp) {
    switch (bpp) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// Exchanges n bytes of two rows.
void SwapBytes(BYTE* a, BYTE* b, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        BYTE ta[16], tb[16];
        std::memcpy(ta, a + i, 16);
        std::memcpy(tb, b + i, 16);
        std::memcpy(a + i, tb, 16);
        std::memcpy(b + i, ta, 16);
    }
    for (; i < n; ++i) {
        const BYTE t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

inline uint64_t Load64(const BYTE* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Store64(BYTE* p, uint64_t v) { std::memcpy(p, &v, 8); }

inline uint64_t ByteSwap64(uint64_t v) {
#if defined(__GNUC__)
    return __builtin_bswap64(v);
#else
    v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
    return (v << 32) | (v >> 32);
#endif
}

// Reverses the first n bytes of a row in place.
void ReverseBytes(BYTE* row, size_t n) {
    size_t lo = 0, hi = n;
    while (hi - lo >= 16) {
        const uint64_t a = Load64(row + lo);
        const uint64_t b = Load64(row + hi - 8);
        Store64(row + lo, ByteSwap64(b));
        Store64(row + hi - 8, ByteSwap64(a));
        lo += 8;
        hi -= 8;
    }
    while (hi - lo >= 2) {
        --hi;
        const BYTE t = row[lo];
        row[lo] = row[hi];
        row[hi] = t;
        ++lo;
    }
}

// Reverses the order of the w 3-byte pixels of `row`; `scratch` holds at
// least 3 * w + 1 bytes.
void ReversePixels24(BYTE* row, BYTE* scratch, size_t w) {
    std::memcpy(scratch, row, 3 * w);
    scratch[3 * w] = 0;
    // Four-byte moves; the spare byte lands on the next pixel, which is
    // written after it. The last pixel is written bytewise.
    const BYTE* src = scratch + 3 * (w - 1);
    BYTE* dst = row;
    for (size_t j = 0; j + 1 < w; ++j, src -= 3, dst += 3) {
        uint32_t v;
        std::memcpy(&v, src, 4);
        std::memcpy(dst, &v, 4);
    }
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

#if defined(__SSE2__)
// The 16 bytes of v in reverse order.
inline __m128i ReverseBytes16(__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    v = _mm_shufflelo_epi16(v, 0x1B);
    v = _mm_shufflehi_epi16(v, 0x1B);
    return _mm_shuffle_epi32(v, 0x4E);
}

// 16 pixels of 3 bytes (p[0..2]) in reverse order into q[0..2]: the 48
// bytes reversed, then the first and last byte of every pixel swapped back
// (byte j takes byte j + 2, j, or j - 2 as j mod 3 is 0, 1 or 2).
inline void ReverseBlock48(const __m128i p[3], __m128i q[3]) {
    const __m128i r0 = ReverseBytes16(p[2]), r1 = ReverseBytes16(p[1]), r2 = ReverseBytes16(p[0]);
    // Byte masks of the three phases: register i starts at byte 16 i, whose
    // position in its pixel is (16 i) mod 3 = 0, 1, 2.
    const __m128i first0 = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
    const __m128i mid0 = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    const __m128i first1 = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    const __m128i mid1 = first0;
    const __m128i first2 = mid0;
    const __m128i mid2 = first1;
    auto fix = [](__m128i prev, __m128i r, __m128i next, __m128i first, __m128i mid) {
        const __m128i down = _mm_or_si128(_mm_srli_si128(r, 2), _mm_slli_si128(next, 14));
        const __m128i up = _mm_or_si128(_mm_slli_si128(r, 2), _mm_srli_si128(prev, 14));
        const __m128i last = _mm_andnot_si128(_mm_or_si128(first, mid), up);
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(first, down), _mm_and_si128(mid, r)), last);
    };
    const __m128i zero = _mm_setzero_si128();
    q[0] = fix(zero, r0, r1, first0, mid0);
    q[1] = fix(r0, r1, r2, first1, mid1);
    q[2] = fix(r1, r2, zero, first2, mid2);
}

// Reverses the w 3-byte pixels of `row` in place, 16 pixels from each end
// at a time while 32 are left; answers the pixels in the middle not done
// (they start at pixel `*from`).
size_t ReversePixels24Sse2(BYTE* row, size_t w, size_t* from) {
    size_t lo = 0, hi = w;
    while (hi - lo >= 32) {
        BYTE* a = row + lo * 3;
        BYTE* b = row + (hi - 16) * 3;
        __m128i pa[3], pb[3], qa[3], qb[3];
        for (int i = 0; i < 3; ++i) {
            pa[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * i));
            pb[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i));
        }
        ReverseBlock48(pa, qa);
        ReverseBlock48(pb, qb);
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
#endif

using packed::IndexAt;
// ORs an index into a row whose pixel is still zero.
constexpr auto OrIndex = packed::PutIndex;

// Clears every bit of the row past `width` pixels.
void ClearFill(BYTE* row, DWORD width, WORD bpp, DWORD effWidth) {
    const uint64_t used = static_cast<uint64_t>(width) * bpp;
    const size_t full = static_cast<size_t>(used / 8);
    const unsigned rest = static_cast<unsigned>(used % 8);
    size_t from = full;
    if (rest != 0) {
        row[full] = static_cast<BYTE>(row[full] & (0xFF00 >> rest));
        from = full + 1;
    }
    if (from < effWidth) std::memset(row + from, 0, effWidth - from);
}

// Quarter turn of a plane of `size`-byte pixels (size 1 or 3): destination
// pixel (x', y') = source pixel at `src0 + y' * rowStep + x' * colStep`
// (steps in bytes, possibly negative). Works in tiles so that the source
// column walks stay in cache.
// Quarter turn of a plane of `size`-byte pixels (size 1 or 3): destination
// pixel (x', y') = source pixel at `src0 + y' * rowStep + x' * colStep`
// (steps in bytes, possibly negative). Works in tiles so that the source
// column walks stay in cache. 3-byte pixels move as four bytes where the
// spare byte read is the next source pixel's (every new row but
// `lastColumnRow`, whose source column is the last one) and the spare byte
// written is the next new pixel's, written after it (every new pixel but a
// row's last).
template <int kSize>
void TurnTiles(const BYTE* src0, ptrdiff_t rowStep, ptrdiff_t colStep, BYTE* dst, size_t dstStride, DWORD dstWidth,
               DWORD firstRow, DWORD lastRow, DWORD lastColumnRow) {
    const DWORD kTile = 64;
    for (DWORD y0 = firstRow; y0 < lastRow; y0 += kTile) {
        const DWORD y1 = y0 + kTile < lastRow ? y0 + kTile : lastRow;
        for (DWORD x0 = 0; x0 < dstWidth; x0 += kTile) {
            const DWORD x1 = x0 + kTile < dstWidth ? x0 + kTile : dstWidth;
            for (DWORD y = y0; y < y1; ++y) {
                const BYTE* s = src0 + static_cast<ptrdiff_t>(y) * rowStep + static_cast<ptrdiff_t>(x0) * colStep;
                BYTE* d = dst + static_cast<size_t>(y) * dstStride + static_cast<size_t>(x0) * kSize;
                DWORD x = x0;
                if (kSize == 3 && y != lastColumnRow) {
                    const DWORD wideEnd = x1 < dstWidth ? x1 : dstWidth - 1;
                    for (; x < wideEnd; ++x, s += colStep, d += 3) {
                        uint32_t v;
                        std::memcpy(&v, s, 4);
                        std::memcpy(d, &v, 4);
                    }
                }
                for (; x < x1; ++x, s += colStep, d += kSize) {
                    d[0] = s[0];
                    if (kSize == 3) {
                        d[1] = s[1];
                        d[2] = s[2];
                    }
                }
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Flip and Mirror

bool Image::Flip() {
    if (dib == nullptr) return false;
    const DWORD height = GetHeight();
    const size_t effWidth = info.effWidth;
    // In place only where the block is our own and laid out as Create lays
    // it out; a ghost must leave the block it views alone.
    if (info.ghostOf != nullptr || layers != nullptr || header.biWidth <= 0 || header.biHeight <= 0 ||
        header.biClrUsed != PaletteEntries(header.biBitCount) || header.biSizeImage != effWidth * height) {
        return reference::Flip(*this);
    }
    for (DWORD lo = 0, hi = height - 1; lo < hi; ++lo, --hi)
        SwapBytes(info.bits + lo * effWidth, info.bits + hi * effWidth, effWidth);
    AlphaFlip();

    // What a freshly created image would hold: a header as Create writes
    // it, no selection (its box stays, copied with the info record).
    BITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof(h));
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = header.biWidth;
    h.biHeight = header.biHeight;
    h.biPlanes = 1;
    h.biBitCount = header.biBitCount;
    h.biCompression = BI_RGB;
    h.biSizeImage = header.biSizeImage;
    h.biXPelsPerMeter = PelsPerMeter(info.xDPI);
    h.biYPelsPerMeter = PelsPerMeter(info.yDPI);
    h.biClrUsed = header.biClrUsed;
    header = h;
    std::memcpy(dib, &header, sizeof(header));
    ReleaseBuffer(selection);
    selection = nullptr;
    info.lastValid = false;
    return true;
}

bool Image::Mirror() {
    if (dib == nullptr) return false;
    const DWORD width = GetWidth();
    const DWORD height = GetHeight();
    const size_t effWidth = info.effWidth;
    const WORD bpp = header.biBitCount;
    if (info.ghostOf != nullptr || layers != nullptr || header.biWidth <= 0 || header.biHeight <= 0 ||
        header.biClrUsed != PaletteEntries(bpp) || header.biSizeImage != effWidth * height) {
        return reference::Mirror(*this);
    }
    BYTE* scratch = nullptr;
    if (bpp != 8) {
        scratch = static_cast<BYTE*>(std::malloc(effWidth + 8));
        if (scratch == nullptr) return reference::Mirror(*this);
    }
    const parallel::VectorLevel vector = parallel::UsableVectorLevel();
    (void)vector;
    for (DWORD y = 0; y < height; ++y) {
        BYTE* row = info.bits + y * effWidth;
        if (bpp == 8) {
            ReverseBytes(row, width);
        } else if (bpp == 24) {
            size_t from = 0, rest = width;
#if defined(__SSE2__)
            if (vector >= parallel::kSsse3Level)
                rest = transformrows::ReversePixels24Ssse3(row, width, &from,
                                                           y + 1 < height ? static_cast<ptrdiff_t>(effWidth) : 0);
            else if (vector == parallel::kSse2Level) rest = ReversePixels24Sse2(row, width, &from);
#endif
            if (rest > 1) ReversePixels24(row + from * 3, scratch, rest);
        } else {
            std::memcpy(scratch, row, effWidth);
            std::memset(row, 0, effWidth);
            for (DWORD j = 0; j < width; ++j) OrIndex(row, j, bpp, IndexAt(scratch, width - 1 - j, bpp));
        }
        // Fresh rows start zero and only their pixels are set.
        ClearFill(row, width, bpp, static_cast<DWORD>(effWidth));
    }
    std::free(scratch);
    AlphaMirror();

    BITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof(h));
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = header.biWidth;
    h.biHeight = header.biHeight;
    h.biPlanes = 1;
    h.biBitCount = bpp;
    h.biCompression = BI_RGB;
    h.biSizeImage = header.biSizeImage;
    h.biXPelsPerMeter = PelsPerMeter(info.xDPI);
    h.biYPelsPerMeter = PelsPerMeter(info.yDPI);
    h.biClrUsed = header.biClrUsed;
    header = h;
    std::memcpy(dib, &header, sizeof(header));
    ReleaseBuffer(selection);
    selection = nullptr;
    info.lastValid = false;
    return true;
}

// ---------------------------------------------------------------------------
// Quarter turns

namespace {

// Destination (x', y') = source (sx, sy) with, turning left, sx = y' and
// sy = height - 1 - x', turning right, sx = width - 1 - y' and sy = x'.
void TurnPixels(const Image& src, Image& dst, bool left) {
    const DWORD width = src.GetWidth();
    const DWORD height = src.GetHeight();
    const WORD bpp = src.GetBpp();
    const ptrdiff_t eff = static_cast<ptrdiff_t>(src.GetEffWidth());
    const BYTE* bits = src.GetBits(0);
    BYTE* out = dst.GetBits(0);
    const size_t outEff = dst.GetEffWidth();
    const DWORD dstWidth = height;
    const DWORD dstHeight = width;

    if (bpp == 8 || bpp == 24) {
        const ptrdiff_t size = bpp / 8;
        // Address of source (sx, sy) = bits + sy * eff + sx * size.
        const BYTE* src0;
        ptrdiff_t rowStep, colStep;
        if (left) {  // sx = y', sy = height - 1 - x'
            src0 = bits + static_cast<ptrdiff_t>(height - 1) * eff;
            rowStep = size;
            colStep = -eff;
        } else {  // sx = width - 1 - y', sy = x'
            src0 = bits + static_cast<ptrdiff_t>(width - 1) * size;
            rowStep = -size;
            colStep = eff;
        }
        // The new row whose source column is the last one.
        const DWORD lastColumnRow = left ? width - 1 : 0;
        parallel::ForRows(dstHeight, static_cast<uint64_t>(dstHeight) * outEff / 4, [&](uint32_t first, uint32_t last) {
            if (size == 1) TurnTiles<1>(src0, rowStep, colStep, out, outEff, dstWidth, first, last, lastColumnRow);
            else TurnTiles<3>(src0, rowStep, colStep, out, outEff, dstWidth, first, last, lastColumnRow);
        });
        return;
    }

    // 1 and 4 bits: index by index into the zeroed new rows.
    parallel::ForRows(dstHeight, static_cast<uint64_t>(dstHeight) * dstWidth / 16, [&](uint32_t first, uint32_t last) {
        for (DWORD y = first; y < last; ++y) {
            BYTE* d = out + static_cast<size_t>(y) * outEff;
            for (DWORD x = 0; x < dstWidth; ++x) {
                const DWORD sx = left ? y : width - 1 - y;
                const DWORD sy = left ? height - 1 - x : x;
                OrIndex(d, x, bpp, IndexAt(bits + static_cast<ptrdiff_t>(sy) * eff, sx, bpp));
            }
        }
    });
}

void TurnPlane(const BYTE* plane, DWORD width, DWORD height, BYTE* out, bool left) {
    const ptrdiff_t w = static_cast<ptrdiff_t>(width);
    const BYTE* src0;
    ptrdiff_t rowStep, colStep;
    if (left) {
        src0 = plane + static_cast<ptrdiff_t>(height - 1) * w;
        rowStep = 1;
        colStep = -w;
    } else {
        src0 = plane + (w - 1);
        rowStep = -1;
        colStep = w;
    }
    parallel::ForRows(width, static_cast<uint64_t>(width) * height / 4, [&](uint32_t first, uint32_t last) {
        TurnTiles<1>(src0, rowStep, colStep, out, height, height, first, last, width - 1);
    });
}

bool Turn(Image& image, Image* out, bool left) {
    const DWORD width = image.GetWidth();
    const DWORD height = image.GetHeight();
    Image tmp;
    tmp.InheritInfo(image);
    if (tmp.Create(height, width, image.GetBpp(), image.GetType()) == nullptr) return false;
    tmp.SetPalette(image.GetPalette(), 256);
    if (image.AlphaIsValid() && tmp.AlphaCreate()) {
        TurnPlane(image.AlphaGetPointer(0, 0), width, height, tmp.AlphaGetPointer(0, 0), left);
    }
    TurnPixels(image, tmp, left);
    // The progress the plain version's row loop leaves behind.
    const DWORD rows = left ? height : width;
    image.SetProgress(static_cast<LONG>(100 * static_cast<uint64_t>(rows - 1) / rows));
    Image& target = out != nullptr ? *out : image;
    target.Adopt(tmp);
    return true;
}

}  // namespace

bool Image::RotateLeft(Image* out) {
    if (dib == nullptr) return false;
    return Turn(*this, out, true);
}

bool Image::RotateRight(Image* out) {
    if (dib == nullptr) return false;
    return Turn(*this, out, false);
}

// ---------------------------------------------------------------------------
// Rotate

namespace {

struct RotateJob {
    const Image* src;
    Image* dst;
    double c, s;
    int64_t minX, minY;
    std::vector<double> xc, xs;  // x * c and x * s per new column
    RGBQUAD background;          // 24 bits: what GetPixelColor answers outside
    BYTE backgroundIndex;        // palette pictures: GetPixelIndex outside
};

// New rows [first, last): new pixel (i, j) shows source pixel
// (trunc(x * c + y * s - 0.5), trunc(y * c - x * s - 0.5)) with x = minX + i,
// y = minY + j, each step rounded to double as the plain version rounds it.
void RotateRows(const RotateJob& r, uint32_t first, uint32_t last) {
    const Image& src = *r.src;
    Image& dst = *r.dst;
    const int32_t width = static_cast<int32_t>(src.GetWidth());
    const int32_t height = static_cast<int32_t>(src.GetHeight());
    const WORD bpp = src.GetBpp();
    const BYTE* bits = src.GetBits(0);
    const size_t eff = src.GetEffWidth();
    const DWORD nw = dst.GetWidth();
    const BYTE* plane = src.AlphaGetPointer(0, 0);
    BYTE* outPlane = dst.AlphaGetPointer(0, 0);
    const DWORD kStrip = 512;
    for (DWORD x0 = 0; x0 < nw; x0 += kStrip) {
        const DWORD x1 = x0 + kStrip < nw ? x0 + kStrip : nw;
        for (DWORD j = first; j < last; ++j) {
            const double fy = static_cast<double>(r.minY + static_cast<int64_t>(j));
            const double ys = MulD(fy, r.s);
            const double yc = MulD(fy, r.c);
            BYTE* d = dst.GetBits(j);
            BYTE* da = outPlane != nullptr ? outPlane + static_cast<size_t>(j) * nw : nullptr;
            for (DWORD i = x0; i < x1; ++i) {
                const int32_t sx = static_cast<int32_t>(SubD(AddD(r.xc[i], ys), 0.5));
                const int32_t sy = static_cast<int32_t>(SubD(SubD(yc, r.xs[i]), 0.5));
                const bool inside = static_cast<uint32_t>(sx) < static_cast<uint32_t>(width) &&
                                    static_cast<uint32_t>(sy) < static_cast<uint32_t>(height);
                if (bpp == 24) {
                    BYTE* p = d + static_cast<size_t>(i) * 3;
                    if (inside) {
                        const BYTE* q = bits + static_cast<size_t>(sy) * eff + static_cast<size_t>(sx) * 3;
                        p[0] = q[0];
                        p[1] = q[1];
                        p[2] = q[2];
                    } else {
                        p[0] = r.background.rgbBlue;
                        p[1] = r.background.rgbGreen;
                        p[2] = r.background.rgbRed;
                    }
                } else if (bpp == 8) {
                    d[i] = inside ? bits[static_cast<size_t>(sy) * eff + static_cast<size_t>(sx)] : r.backgroundIndex;
                } else {
                    OrIndex(d, i, bpp,
                            inside ? IndexAt(bits + static_cast<size_t>(sy) * eff, static_cast<DWORD>(sx), bpp)
                                   : r.backgroundIndex);
                }
                if (da != nullptr && inside) da[i] = plane[static_cast<size_t>(sy) * width + sx];
            }
        }
    }
}

}  // namespace

bool Image::Rotate(float angle, Image* out) {
    if (dib == nullptr) return false;
    const double theta = MulD(MulD(-static_cast<double>(angle), std::acos(0.0)), 1.0 / 90.0);
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double width = GetWidth();
    const double height = GetHeight();
    const double px[4] = {0.0, width, 0.0, width - 1.0};
    const double py[4] = {0.0, 0.0, height, height};
    int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double fx = SubD(MulD(px[i], c), MulD(py[i], s));
        const double fy = AddD(MulD(px[i], s), MulD(py[i], c));
        // Corners stay within the picture's diagonal; the row loops below
        // truncate to 32 bits, so keep well inside that.
        if (!(std::fabs(fx) < 1.0e9 && std::fabs(fy) < 1.0e9)) return reference::Rotate(*this, angle, out);
        const int64_t nx = static_cast<int64_t>(fx);
        const int64_t ny = static_cast<int64_t>(fy);
        if (i == 0 || nx < minX) minX = nx;
        if (i == 0 || nx > maxX) maxX = nx;
        if (i == 0 || ny < minY) minY = ny;
        if (i == 0 || ny > maxY) maxY = ny;
    }
    const int64_t nw = maxX - minX;
    const int64_t nh = maxY - minY;
    if (nw <= 0 || nh <= 0) return false;

    Image tmp;
    tmp.InheritInfo(*this);
    if (tmp.Create(static_cast<DWORD>(nw), static_cast<DWORD>(nh), header.biBitCount, GetType()) == nullptr)
        return false;
    tmp.SetPalette(GetPalette(), 256);
    if (alpha != nullptr && tmp.AlphaCreate()) tmp.AlphaClear();

    if (info.escape == 0) {
        RotateJob r;
        r.src = this;
        r.dst = &tmp;
        r.c = c;
        r.s = s;
        r.minX = minX;
        r.minY = minY;
        r.xc.resize(static_cast<size_t>(nw));
        r.xs.resize(static_cast<size_t>(nw));
        for (int64_t i = 0; i < nw; ++i) {
            const double fx = static_cast<double>(minX + i);
            r.xc[static_cast<size_t>(i)] = MulD(fx, c);
            r.xs[static_cast<size_t>(i)] = MulD(fx, s);
        }
        r.background = GetPixelColor(-1, -1);
        r.backgroundIndex = GetPixelIndex(-1, -1);
        parallel::ForRows(static_cast<uint32_t>(nh), static_cast<uint64_t>(nw) * static_cast<uint64_t>(nh),
                          [&](uint32_t first, uint32_t last) { RotateRows(r, first, last); });
        // The plain version's row loop ends on the row one past the new image.
        SetProgress(100);
    }
    Image& target = out != nullptr ? *out : *this;
    target.Adopt(tmp);
    return true;
}

// ---------------------------------------------------------------------------
// Crop

bool Image::Crop(LONG left, LONG top, LONG right, LONG bottom, Image* out) {
    if (dib == nullptr) return false;
    const int64_t width = GetWidth();
    const int64_t height = GetHeight();
    auto clampTo = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    int64_t l = clampTo(left, width), r = clampTo(right, width);
    const int64_t t = clampTo(top, height), b = clampTo(bottom, height);
    if (l == r || t == b) return false;
    if (r < l) {
        const int64_t s = l;
        l = r;
        r = s;
    }
    int64_t r0 = height - b, r1 = height - t;
    if (r1 < r0) {
        const int64_t s = r0;
        r0 = r1;
        r1 = s;
    }
    const WORD bpp = header.biBitCount;
    const DWORD nw = static_cast<DWORD>(r - l);
    const DWORD nh = static_cast<DWORD>(r1 - r0);
    Image tmp(nw, nh, bpp, GetType());
    if (!tmp.IsValid()) return false;
    tmp.SetPalette(GetPalette(), 256);
    tmp.SetTransIndex(info.transIndex);
    tmp.SetTransColor(info.transColor);

    const size_t oldEff = info.effWidth;
    const size_t newEff = tmp.GetEffWidth();
    for (DWORD y = 0; y < nh; ++y) {
        const BYTE* src = info.bits + static_cast<size_t>(r0 + y) * oldEff;
        BYTE* dst = tmp.GetBits(y);
        if (bpp == 8 || bpp == 24) {
            // One run of the new row's length, but never past the old row.
            const size_t start = static_cast<size_t>(l) * bpp / 8;
            const size_t run = newEff < oldEff - start ? newEff : oldEff - start;
            std::memcpy(dst, src + start, run);
            continue;
        }
        // 1 and 4 bits: shift the kept pixels to the start of the row.
        const unsigned shift = static_cast<unsigned>((static_cast<uint64_t>(l) * bpp) % 8);
        const size_t first = static_cast<size_t>((static_cast<uint64_t>(l) * bpp) / 8);
        const size_t bytes = static_cast<size_t>((static_cast<uint64_t>(nw) * bpp + 7) / 8);
        for (size_t k = 0; k < bytes; ++k) {
            const size_t i = first + k;
            const unsigned hi = src[i];
            const unsigned lo = (shift != 0 && i + 1 < oldEff) ? src[i + 1] : 0;
            dst[k] = static_cast<BYTE>(shift ? ((hi << shift) | (lo >> (8 - shift))) : hi);
        }
        ClearFill(dst, nw, bpp, static_cast<DWORD>(newEff));
    }
    if (nh != 0) SetProgress(static_cast<LONG>(100 * static_cast<uint64_t>(nh - 1) / nh));

    if (alpha != nullptr && tmp.AlphaCreate()) {
        BYTE* plane = tmp.AlphaGetPointer(0, 0);
        for (DWORD y = 0; y < nh; ++y)
            std::memcpy(plane + static_cast<size_t>(y) * nw,
                        alpha + static_cast<size_t>(r0 + y) * GetWidth() + static_cast<size_t>(l), nw);
    }
    Image& target = out != nullptr ? *out : *this;
    target.Adopt(tmp);
    return true;
}

bool Image::Crop(const RECT& rect, Image* out) { return Crop(rect.left, rect.top, rect.right, rect.bottom, out); }

// ---------------------------------------------------------------------------

float Image::b3spline(float t) {
    auto cube = [](float u) {
        const float v = u > 0.0f ? u : 0.0f;
        return RoundFloat(RoundFloat(v * v) * v);
    };
    const float a = cube(RoundFloat(t + 2.0f));
    const float b = cube(RoundFloat(t + 1.0f));
    const float c = cube(t);
    const float d = cube(RoundFloat(t - 1.0f));
    const float sum =
        RoundFloat(RoundFloat(RoundFloat(a - RoundFloat(4.0f * b)) + RoundFloat(6.0f * c)) - RoundFloat(4.0f * d));
    return RoundFloat(sum * 0.16666667f);
}

// "Ellipse" and "Pixelize".
#include "effects/PixelEffects.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "image/ops/mix/MixKernels.h"
#include "image/parallel/Parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------------------
// Ellipse

namespace {

// Each helper passes its one operation through RoundFloat, so every step of the ellipse arithmetic
// is rounded on its own and the nesting of calls fixes both the order and the rounding of the
// whole expression.
inline float Mul(float a, float b) { return RoundFloat(a * b); }
inline float Div(float a, float b) { return RoundFloat(a / b); }
inline float Add(float a, float b) { return RoundFloat(a + b); }
inline float Sub(float a, float b) { return RoundFloat(a - b); }

}  // namespace

// For every output pixel it reads the source pixel along the same ray from the centre, chosen so
// that the output pixel's Euclidean distance equals the source pixel's square (max-norm) distance.
// The picture's square is therefore drawn as an ellipse, and corners fold in along the diagonals.
// Returns false, leaving the picture alone, when the picture or its working copy is invalid.
bool EllipseMap(Image& image) {
    if (!image.IsValid()) return false;
    // The output is built in `work` and only replaces the picture at the end, so every read below
    // still sees the original pixels.
    Image work(image, false, false, true);
    if (!work.IsValid()) return false;

    const DWORD width = image.GetWidth();
    const DWORD height = image.GetHeight();
    const WORD bpp = image.GetBpp();
    const float xc = Mul(static_cast<float>(width), 0.5f);
    const float yc = Mul(static_cast<float>(height), 0.5f);
    // Column offsets are scaled by height/width so that both axes are measured in row units, and
    // `inverse` undoes that when mapping back. For width 200 and height 100, ratio is 0.5 and
    // inverse is 2.
    const float ratio = Div(static_cast<float>(height), static_cast<float>(width));
    const float inverse = Div(1.0f, ratio);

    // What a read outside the picture answers, and for palette pictures the
    // entry each colour is written back as.
    const RGBQUAD background = image.GetPixelColor(-1, -1);
    // Palette pictures are written as indices into `work`'s palette, found by nearest HSL colour.
    // The table starts zeroed, so an index beyond the colour count maps to entry 0.
    BYTE lut[256] = {};
    BYTE backgroundIndex = 0;
    if (bpp < 24) {
        mixkernels::NearestHsl nearest(work);
        for (DWORD i = 0; i < image.GetNumColors() && i < 256; ++i)
            lut[i] = nearest.Find(image.GetPaletteColor(static_cast<BYTE>(i)));
        backgroundIndex = nearest.Find(background);
    }

    // The bytes are in blue, green, red order, the same order in which a 24-bit pixel is copied
    // below, so an outside read can share the copy path.
    const BYTE backgroundBytes[3] = {background.rgbBlue, background.rgbGreen, background.rgbRed};
    // The row pointers come from the original picture, never from `work`, so output pixels cannot
    // read pixels that were already warped.
    std::vector<const BYTE*> rows(height);
    for (DWORD y = 0; y < height; ++y) rows[y] = image.GetBits(y);

    // a depends on the column only.
    std::vector<float> columnA(width);
    // Precomputing this per column saves one Sub and one Mul per pixel, and the values match the
    // inline computation exactly because the same rounded steps are used.
    for (DWORD x = 0; x < width; ++x) columnA[x] = Mul(Sub(static_cast<float>(x), xc), ratio);

    const LONG w = static_cast<LONG>(width);
    const LONG h = static_cast<LONG>(height);
    // One output pixel reads a source pixel on a curve through the picture;
    // neighbouring output pixels read neighbouring source pixels, so tiles
    // keep the reads within a few cached rows. The order does not change
    // any pixel.
    const uint32_t kTileRows = 32;
    const DWORD kTileColumns = 512;
    const uint32_t bands = (height + kTileRows - 1) / kTileRows;
    parallel::ForRows(bands, uint64_t(bands) * 24u * width * kTileRows, [&](uint32_t firstBand, uint32_t endBand) {
        for (uint32_t band = firstBand; band < endBand; ++band) {
            const uint32_t y0 = band * kTileRows;
            // The last band and the last tile are clipped to the picture, so sizes that are not
            // multiples of 32 or 512 are covered without overrun.
            const uint32_t y1 = y0 + kTileRows < height ? y0 + kTileRows : height;
            for (DWORD x0 = 0; x0 < width; x0 += kTileColumns) {
                const DWORD x1 = x0 + kTileColumns < width ? x0 + kTileColumns : width;
                for (uint32_t y = y0; y < y1; ++y) {
                    const float b = Sub(static_cast<float>(y), yc);
                    const float bb = Mul(b, b);
                    const float absB = std::fabs(b);
                    BYTE* out = work.GetBits(y);
                    for (DWORD x = x0; x < x1; ++x) {
                        const float a = columnA[x];
                        LONG sx, sy;
                        // The exact centre would give m = 0 and a division by zero, so it reads
                        // the centre pixel directly. This can only happen when x equals xc, which
                        // needs an even width.
                        if (a == 0.0f && b == 0.0f) {
                            sx = static_cast<LONG>(xc);
                            sy = static_cast<LONG>(yc);
                        } else {
                            const float absA = std::fabs(a);
                            const float m = absA > absB ? absA : absB;
                            // e = |(a,b)| / max(|a|,|b|) is at least 1, and scaling (a,b) by e
                            // makes the max-norm equal the Euclidean length. For a = 3, b = 4 this
                            // gives m = 4 and e = 1.25, so the source offset is (3.75, 5):
                            // max-norm 5, equal to the length 5.
                            const float e = Div(RoundFloat(std::sqrt(Add(Mul(a, a), bb))), m);
                            // Converting to LONG truncates toward zero, so a small negative value
                            // such as -0.5 becomes 0 and still counts as inside.
                            sx = static_cast<LONG>(Add(Mul(Mul(a, e), inverse), xc));
                            sy = static_cast<LONG>(Add(Mul(b, e), yc));
                        }
                        // Any sample that lands off the picture takes the background colour or its
                        // palette index instead.
                        const bool inside = sx >= 0 && sy >= 0 && sx < w && sy < h;
                        if (bpp == 24) {
                            BYTE* p = out + static_cast<size_t>(x) * 3;
                            const BYTE* q = inside ? rows[sy] + static_cast<size_t>(sx) * 3 : backgroundBytes;
                            p[0] = q[0];
                            p[1] = q[1];
                            p[2] = q[2];
                        } else {
                            // The original index is read with GetPixelIndex and then translated
                            // through the table into `work`'s palette.
                            const BYTE index = inside ? lut[image.GetPixelIndex(sx, sy)] : backgroundIndex;
                            if (bpp == 8) {
                                out[x] = index;
                            } else if (bpp == 4) {
                                // At 4 bits per pixel an even x fills the high nibble and an odd x
                                // the low nibble, and the other nibble of the byte is kept.
                                BYTE& v = out[x >> 1];
                                v = (x & 1) ? static_cast<BYTE>((v & 0xF0) | (index & 0x0F))
                                            : static_cast<BYTE>((v & 0x0F) | ((index & 0x0F) << 4));
                            } else {
                                // At 1 bit per pixel, pixel 0 of each byte is its most significant
                                // bit. The bit is set or cleared from the index's lowest bit, and
                                // the neighbouring bits are kept.
                                BYTE& v = out[x >> 3];
                                const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
                                v = (index & 1) ? static_cast<BYTE>(v | bit) : static_cast<BYTE>(v & ~bit);
                            }
                        }
                    }
                }
            }
        }
    });
    // The picture is replaced only after every band has finished.
    image.Adopt(work);
    return true;
}

// ---------------------------------------------------------------------------
// Pixelize

namespace pixelize {

// a(u) * cos((2x + 1) * u * pi / 16) for u = 0..7 (rows) and x = 0..7, each
// the double that expression gives (angle in double, cos correctly
// rounded); kept as literals so that every build uses the same values.
const double kBasis[8][8] = {
    {0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2,
     0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2},
    {0x1.f6297cff75cb0p-2, 0x1.a9b66290ea1a3p-2, 0x1.1c73b39ae68c9p-2, 0x1.8f8b83c69a60dp-4, -0x1.8f8b83c69a608p-4,
     -0x1.1c73b39ae68c6p-2, -0x1.a9b66290ea1a4p-2, -0x1.f6297cff75cb0p-2},
    {0x1.d906bcf328d46p-2, 0x1.87de2a6aea964p-3, -0x1.87de2a6aea962p-3, -0x1.d906bcf328d46p-2, -0x1.d906bcf328d47p-2,
     -0x1.87de2a6aea96dp-3, 0x1.87de2a6aea967p-3, 0x1.d906bcf328d44p-2},
    {0x1.a9b66290ea1a3p-2, -0x1.8f8b83c69a608p-4, -0x1.f6297cff75cb0p-2, -0x1.1c73b39ae68c8p-2, 0x1.1c73b39ae68c5p-2,
     0x1.f6297cff75cb0p-2, 0x1.8f8b83c69a61dp-4, -0x1.a9b66290ea1a2p-2},
    {0x1.6a09e667f3bcdp-2, -0x1.6a09e667f3bccp-2, -0x1.6a09e667f3bcep-2, 0x1.6a09e667f3bcbp-2, 0x1.6a09e667f3bcep-2,
     -0x1.6a09e667f3bc5p-2, -0x1.6a09e667f3bc9p-2, 0x1.6a09e667f3bc4p-2},
    {0x1.1c73b39ae68c9p-2, -0x1.f6297cff75cb0p-2, 0x1.8f8b83c69a60cp-4, 0x1.a9b66290ea1a5p-2, -0x1.a9b66290ea1a2p-2,
     -0x1.8f8b83c69a602p-4, 0x1.f6297cff75cb2p-2, -0x1.1c73b39ae68c2p-2},
    {0x1.87de2a6aea964p-3, -0x1.d906bcf328d47p-2, 0x1.d906bcf328d44p-2, -0x1.87de2a6aea965p-3, -0x1.87de2a6aea971p-3,
     0x1.d906bcf328d46p-2, -0x1.d906bcf328d43p-2, 0x1.87de2a6aea95fp-3},
    {0x1.8f8b83c69a60dp-4, -0x1.1c73b39ae68c8p-2, 0x1.a9b66290ea1a5p-2, -0x1.f6297cff75cb2p-2, 0x1.f6297cff75cb0p-2,
     -0x1.a9b66290ea1a1p-2, 0x1.1c73b39ae68c2p-2, -0x1.8f8b83c69a616p-4},
};

namespace {

// Only the diagonal coefficients survive, so each output pixel is
// sum over u of (M[u][x] * M[u][y]) * C[u][u]: the off-diagonal terms of the
// full inverse are products with +0.0 and leave every partial sum as it is.
struct Tables {
    double k[8][8][8];  // k[u][x][y] = M[u][x] * M[u][y]
    // Each product is rounded to double once here, so both block paths multiply coefficients by
    // identical factors.
    Tables() {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                for (int y = 0; y < 8; ++y) k[u][x][y] = RoundDouble(kBasis[u][x] * kBasis[u][y]);
    }
};

// A function-local static is initialised once, and under C++11 that initialisation is thread-safe,
// which matters because blocks run from parallel workers.
const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

inline BYTE StoreValue(double v) {
    // clamp(trunc(v + 0.5), 0, 255)
    const double t = RoundDouble(v + 0.5);
    if (!(t > 0.0)) return 0;
    if (t >= 255.0) return 255;
    return static_cast<BYTE>(static_cast<int>(t));
}

// The 8 x 8 samples of one block, per channel, mirrored at the picture's
// right and bottom edges.
void Gather(const RgbRows& src, uint32_t bx, uint32_t by, double p[3][8][8]) {
    int64_t column[8];
    // Byte offsets of the eight columns are computed once per block rather than once per row.
    for (int x = 0; x < 8; ++x) column[x] = Mirror(static_cast<int64_t>(bx) + x, src.width) * 3;
    for (int j = 0; j < 8; ++j) {
        const BYTE* row = src.Row(static_cast<uint32_t>(Mirror(static_cast<int64_t>(by) + j, src.height)));
        for (int x = 0; x < 8; ++x) {
            const BYTE* q = row + column[x];
            p[0][j][x] = q[0];
            p[1][j][x] = q[1];
            p[2][j][x] = q[2];
        }
    }
}

void Scatter(const RgbRows& dst, uint32_t bx, uint32_t by, int channel, const double v[8][8]) {
    // v[x][y]; only the picture's own pixels are written.
    const uint32_t xs = dst.width - bx < 8 ? dst.width - bx : 8;
    const uint32_t ys = dst.height - by < 8 ? dst.height - by : 8;
    for (uint32_t y = 0; y < ys; ++y) {
        BYTE* row = dst.Row(by + y) + static_cast<size_t>(bx) * 3 + channel;
        for (uint32_t x = 0; x < xs; ++x) row[3 * x] = StoreValue(v[x][y]);
    }
}

// Per channel it runs the row transform t[u][j] = sum over x of M[u][x]*p[j][x], then keeps the
// diagonal coef[u] = sum over j of M[u][j]*t[u][j], then rebuilds the block from those eight
// coefficients alone. Every product and every partial sum is rounded to double, left to right,
// which is the order the SSE2 lanes reproduce.
void BlockPlain(const RgbRows& src, const RgbRows& dst, uint32_t bx, uint32_t by) {
    const Tables& tab = GetTables();
    double p[3][8][8];
    Gather(src, bx, by, p);
    for (int c = 0; c < 3; ++c) {
        double t[8][8];  // t[u][j]
        for (int u = 0; u < 8; ++u) {
            for (int j = 0; j < 8; ++j) {
                double s = 0.0;
                for (int x = 0; x < 8; ++x) s = RoundDouble(s + RoundDouble(kBasis[u][x] * p[c][j][x]));
                t[u][j] = s;
            }
        }
        double coef[8];
        for (int u = 0; u < 8; ++u) {
            double s = 0.0;
            for (int j = 0; j < 8; ++j) s = RoundDouble(s + RoundDouble(kBasis[u][j] * t[u][j]));
            coef[u] = s;
        }
        double v[8][8];
        for (int x = 0; x < 8; ++x) {
            for (int y = 0; y < 8; ++y) {
                double s = 0.0;
                for (int u = 0; u < 8; ++u) s = RoundDouble(s + RoundDouble(tab.k[u][x][y] * coef[u]));
                v[x][y] = s;
            }
        }
        Scatter(dst, bx, by, c, v);
    }
}

#if defined(__SSE2__)

// The same arithmetic two lanes at a time: lanes run over pairs of u in the
// forward pass and pairs of y in the inverse, each lane doing exactly the
// operations of the plain block in the same order.
struct PairTables {
    // _mm_set_pd takes the high lane first, so the low lane holds row 2p and the high lane holds
    // row 2p+1.
    __m128d m[4][8];     // (M[2p][i], M[2p+1][i])
    __m128d k[8][8][4];  // (k[u][x][2q], k[u][x][2q+1])
    PairTables() {
        const Tables& tab = GetTables();
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < 8; ++i) m[p][i] = _mm_set_pd(kBasis[2 * p + 1][i], kBasis[2 * p][i]);
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                for (int q = 0; q < 4; ++q) k[u][x][q] = _mm_set_pd(tab.k[u][x][2 * q + 1], tab.k[u][x][2 * q]);
    }
};

const PairTables& GetPairTables() {
    static const PairTables tables;
    return tables;
}

void BlockSse2(const RgbRows& src, const RgbRows& dst, uint32_t bx, uint32_t by) {
    const PairTables& tab = GetPairTables();
    double p[3][8][8];
    Gather(src, bx, by, p);
    for (int c = 0; c < 3; ++c) {
        // Two rows j at a time: eight independent sums keep the adders busy.
        __m128d t[8][4];  // t[j][p] = (T[2p][j], T[2p+1][j])
        // a0..a3 accumulate the four u-pairs for row j and b0..b3 those for row j+1. Each adds the
        // products for x = 0..7 in order, starting from zero, just like the plain loop.
        for (int j = 0; j < 8; j += 2) {
            __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(), a3 = _mm_setzero_pd();
            __m128d b0 = _mm_setzero_pd(), b1 = _mm_setzero_pd(), b2 = _mm_setzero_pd(), b3 = _mm_setzero_pd();
            for (int x = 0; x < 8; ++x) {
                const __m128d v = _mm_set1_pd(p[c][j][x]);
                const __m128d w = _mm_set1_pd(p[c][j + 1][x]);
                a0 = _mm_add_pd(a0, _mm_mul_pd(tab.m[0][x], v));
                a1 = _mm_add_pd(a1, _mm_mul_pd(tab.m[1][x], v));
                a2 = _mm_add_pd(a2, _mm_mul_pd(tab.m[2][x], v));
                a3 = _mm_add_pd(a3, _mm_mul_pd(tab.m[3][x], v));
                b0 = _mm_add_pd(b0, _mm_mul_pd(tab.m[0][x], w));
                b1 = _mm_add_pd(b1, _mm_mul_pd(tab.m[1][x], w));
                b2 = _mm_add_pd(b2, _mm_mul_pd(tab.m[2][x], w));
                b3 = _mm_add_pd(b3, _mm_mul_pd(tab.m[3][x], w));
            }
            t[j][0] = a0;
            t[j][1] = a1;
            t[j][2] = a2;
            t[j][3] = a3;
            t[j + 1][0] = b0;
            t[j + 1][1] = b1;
            t[j + 1][2] = b2;
            t[j + 1][3] = b3;
        }
        // The lanes of s_p hold coef[2p] and coef[2p+1]. Each lane is paired only with its own t
        // lane, so no cross-lane sum is needed.
        __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
        for (int j = 0; j < 8; ++j) {
            s0 = _mm_add_pd(s0, _mm_mul_pd(tab.m[0][j], t[j][0]));
            s1 = _mm_add_pd(s1, _mm_mul_pd(tab.m[1][j], t[j][1]));
            s2 = _mm_add_pd(s2, _mm_mul_pd(tab.m[2][j], t[j][2]));
            s3 = _mm_add_pd(s3, _mm_mul_pd(tab.m[3][j], t[j][3]));
        }
        __m128d cu[8];
        // Each coefficient is copied to both lanes so that the inverse can multiply it against
        // pairs of y.
        cu[0] = _mm_unpacklo_pd(s0, s0);
        cu[1] = _mm_unpackhi_pd(s0, s0);
        cu[2] = _mm_unpacklo_pd(s1, s1);
        cu[3] = _mm_unpackhi_pd(s1, s1);
        cu[4] = _mm_unpacklo_pd(s2, s2);
        cu[5] = _mm_unpackhi_pd(s2, s2);
        cu[6] = _mm_unpacklo_pd(s3, s3);
        cu[7] = _mm_unpackhi_pd(s3, s3);
        // _mm_store_pd needs a 16-byte-aligned address. Each v[x][2q] lies a multiple of 16 bytes
        // into the array, so the stores below are valid.
        alignas(16) double v[8][8];
        for (int x = 0; x < 8; x += 2) {
            __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(), a3 = _mm_setzero_pd();
            __m128d b0 = _mm_setzero_pd(), b1 = _mm_setzero_pd(), b2 = _mm_setzero_pd(), b3 = _mm_setzero_pd();
            for (int u = 0; u < 8; ++u) {
                const __m128d k = cu[u];
                a0 = _mm_add_pd(a0, _mm_mul_pd(tab.k[u][x][0], k));
                a1 = _mm_add_pd(a1, _mm_mul_pd(tab.k[u][x][1], k));
                a2 = _mm_add_pd(a2, _mm_mul_pd(tab.k[u][x][2], k));
                a3 = _mm_add_pd(a3, _mm_mul_pd(tab.k[u][x][3], k));
                b0 = _mm_add_pd(b0, _mm_mul_pd(tab.k[u][x + 1][0], k));
                b1 = _mm_add_pd(b1, _mm_mul_pd(tab.k[u][x + 1][1], k));
                b2 = _mm_add_pd(b2, _mm_mul_pd(tab.k[u][x + 1][2], k));
                b3 = _mm_add_pd(b3, _mm_mul_pd(tab.k[u][x + 1][3], k));
            }
            _mm_store_pd(&v[x][0], a0);
            _mm_store_pd(&v[x][2], a1);
            _mm_store_pd(&v[x][4], a2);
            _mm_store_pd(&v[x][6], a3);
            _mm_store_pd(&v[x + 1][0], b0);
            _mm_store_pd(&v[x + 1][2], b1);
            _mm_store_pd(&v[x + 1][4], b2);
            _mm_store_pd(&v[x + 1][6], b3);
        }
        Scatter(dst, bx, by, c, v);
    }
}

#endif  // __SSE2__

typedef void (*BlockFn)(const RgbRows&, const RgbRows&, uint32_t, uint32_t);

// Each worker handles whole bands of eight rows and walks the blocks left to right. A block writes
// only its own 8 x 8 region, so no two bands write the same pixel. An empty source writes nothing.
void Transform(const RgbRows& src, const RgbRows& dst, BlockFn block) {
    if (src.width == 0 || src.height == 0) return;
    const uint32_t blockRows = (src.height + 7) / 8;
    parallel::ForRows(blockRows, uint64_t(blockRows) * src.width * 8 * 60, [&](uint32_t begin, uint32_t end) {
        for (uint32_t r = begin; r < end; ++r)
            for (uint32_t bx = 0; bx < src.width; bx += 8) block(src, dst, bx, r * 8);
    });
}

}  // namespace

// This always takes the per-pixel block, so its results can be compared with the SSE2 path.
void TransformRowsPlain(const RgbRows& source, const RgbRows& destination) {
    Transform(source, destination, BlockPlain);
}

// The SSE2 block is used whenever the build has SSE2; otherwise the result comes from the same
// plain arithmetic.
void TransformRows(const RgbRows& source, const RgbRows& destination) {
#if defined(__SSE2__)
    Transform(source, destination, BlockSse2);
#else
    Transform(source, destination, BlockPlain);
#endif
}

}  // namespace pixelize

bool PixelizeBlocks(const RgbBuffer& source, RgbBuffer& destination) {
    if (source.IsEmpty()) return false;
    // When source and destination are the same buffer, resizing and writing the destination would
    // overwrite pixels still to be read, so the work runs from a copy. The copy is a distinct
    // object, so the recursive call does not copy again, and a failed copy returns false.
    if (&source == &destination) {
        RgbBuffer copy(source);
        if (copy.IsEmpty()) return false;
        return PixelizeBlocks(copy, destination);
    }
    if (!destination.SetSize(source.GetWidth(), source.GetHeight())) return false;
    // RowsOf takes a non-const buffer, but these rows are only read.
    RgbRows src = RowsOf(const_cast<RgbBuffer&>(source));
    pixelize::TransformRows(src, RowsOf(destination));
    return true;
}

bool PixelizeBlocks(Image& image) {
    // `widened` stays in scope until the transform ends, because `src` may point into it.
    RgbBuffer widened;
    RgbRows src;
    if (!SourceRowsOf(image, widened, &src)) return false;
    Image rebuilt;
    rebuilt.InheritInfo(image);
    // The result is always 24 bits per pixel, whatever the picture's depth, and creation failure
    // leaves the picture unchanged.
    if (rebuilt.Create(src.width, src.height, 24, 0) == nullptr) return false;
    pixelize::TransformRows(src, RowsOf(rebuilt));
    image.Adopt(rebuilt);
    // The selection is dropped once the picture has been replaced.
    image.SelectionDelete();
    return true;
}

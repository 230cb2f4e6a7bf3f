// Reference versions of the program's own effects.
#include "effects/EffectsReference.h"

#include <cmath>
#include <cstdint>

#include "effects/PixelEffects.h"

namespace {

// Every arithmetic step goes through RoundFloat or RoundDouble, one rounding per operation. These
// helpers match Mul, Div, Add and Sub in LineWarp.cpp, so both files round the same values in the
// same order.
inline float MulF(float a, float b) { return RoundFloat(a * b); }
inline float DivF(float a, float b) { return RoundFloat(a / b); }
inline float AddF(float a, float b) { return RoundFloat(a + b); }
inline float SubF(float a, float b) { return RoundFloat(a - b); }
inline double MulD(double a, double b) { return RoundDouble(a * b); }
inline double AddD(double a, double b) { return RoundDouble(a + b); }

// Copies the three colour bytes; the RGBQUAD's reserved byte is dropped.
RGBTRIPLE Triple(RGBQUAD c) {
    RGBTRIPLE t;
    t.rgbtBlue = c.rgbBlue;
    t.rgbtGreen = c.rgbGreen;
    t.rgbtRed = c.rgbRed;
    return t;
}

// The reserved byte is set to 0 so that the quad is fully defined.
RGBQUAD Quad(RGBTRIPLE t) {
    RGBQUAD c;
    c.rgbBlue = t.rgbtBlue;
    c.rgbGreen = t.rgbtGreen;
    c.rgbRed = t.rgbtRed;
    c.rgbReserved = 0;
    return c;
}

// The picture's pixels as a device bitmap of it holds them, top row first.
void ToBuffer(const Image& image, RgbBuffer& buffer) {
    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    buffer.SetSize(image.GetWidth(), image.GetHeight());
    // The rows are flipped: with height 4, buffer row 0 comes from image row 3 and buffer row 3
    // from image row 0.
    for (LONG t = 0; t < height; ++t)
        for (LONG x = 0; x < width; ++x) buffer.SetPixel(x, t, Triple(image.GetPixelColor(x, height - 1 - t)));
}

// The picture rebuilt from the top-left width x height pixels of a buffer.
bool FromBuffer(const RgbBuffer& buffer, DWORD width, DWORD height, Image& image) {
    // The new picture is built aside, so a failed Create returns false with `image` as it was.
    // InheritInfo carries the picture's info over to the 24-bit result.
    Image rebuilt;
    rebuilt.InheritInfo(image);
    if (rebuilt.Create(width, height, 24, 0) == nullptr) return false;
    // This applies the same flip as ToBuffer in reverse. Buffer pixels at or beyond width x
    // height, such as padding, are never read.
    for (LONG t = 0; t < static_cast<LONG>(height); ++t)
        for (LONG x = 0; x < static_cast<LONG>(width); ++x)
            rebuilt.SetPixelColor(x, static_cast<LONG>(height) - 1 - t, Quad(buffer.GetPixel(x, t)), false);
    image.Adopt(rebuilt);
    // After the adoption, the selection is removed as well.
    image.SelectionDelete();
    return true;
}

// Index 0 is blue, 1 green and 2 red, the byte order of RGBTRIPLE. The overload below hands back
// the matching Coefficient field, so a loop over c can write into it.
double Channel(RGBTRIPLE t, int c) { return c == 0 ? t.rgbtBlue : (c == 1 ? t.rgbtGreen : t.rgbtRed); }

double& Channel(Coefficient& k, int c) { return c == 0 ? k.blue : (c == 1 ? k.green : k.red); }

// Rounds half up, then clamps. For example, 254.6 becomes 255.1, truncated to 255, and 300 stores
// 255. The value -0.7 becomes -0.2, truncated to -0, which is not below 0 and stores 0.
BYTE Store(double v) {
    const double t = std::trunc(AddD(v, 0.5));
    if (t < 0.0) return 0;
    if (t > 255.0) return 255;
    return static_cast<BYTE>(t);
}

// ---- Warp ------------------------------------------------------------------

// a * b + c * d as the engine defines it: exact in 64 bits for operands
// below 2^31, else in doubles, rounded to float.
float DotF(int64_t a, int64_t b, int64_t c, int64_t d) {
    // With every operand below 2^31 in magnitude, each product is below 2^62 and their sum below
    // 2^63, so the int64 result is exact. Otherwise, each product and then the sum is rounded as a
    // double.
    const int64_t lim = INT64_C(1) << 31;
    const bool small = a > -lim && a < lim && b > -lim && b < lim && c > -lim && c < lim && d > -lim && d < lim;
    if (small) return static_cast<float>(a * b + c * d);
    return static_cast<float>(RoundDouble(RoundDouble(static_cast<double>(a) * static_cast<double>(b)) +
                                          RoundDouble(static_cast<double>(c) * static_cast<double>(d))));
}

// trunc toward zero, in float.
float Trunc(float f) {
    // Below 2^23 in magnitude, the int32 cast truncates toward zero, so -2.7 gives -2. At 2^23 and
    // above, a float has no fractional part; NaN fails the test and comes back unchanged.
    if (std::fabs(f) < 8388608.0f) return static_cast<float>(static_cast<int32_t>(f));
    return f;
}

// Computes one destination pixel: pairs 0 to n-1 are taken in order, with the same steps and
// roundings as Accumulate and Sample in LineWarp.cpp.
RGBTRIPLE WarpPixel(const LineWarp& warp, size_t n, const RgbBuffer& source, int64_t x, int64_t y) {
    float xsum = 0.0f, ysum = 0.0f, weightsum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const float e = warp.GetSourceLength(i);
        const float f = warp.GetDestLength(i);
        // Lines of zero (or NaN) length are skipped, since they would divide by zero in u, v or
        // the source terms.
        if (!(e > 0.0f && f > 0.0f)) continue;
        LONG px, py, qx, qy, ppx, ppy, qqx, qqy;  // source P, Q; destination P', Q'
        warp.GetSourceLine(i, &px, &py, &qx, &qy);
        warp.GetDestLine(i, &ppx, &ppy, &qqx, &qqy);
        const int64_t ax = x - ppx, ay = y - ppy;
        const int64_t dx = static_cast<int64_t>(qqx) - ppx, dy = static_cast<int64_t>(qqy) - ppy;
        const float u = DivF(DotF(ax, dx, ay, dy), MulF(f, f));
        const float v = DivF(DotF(ax, dy, -ay, dx), f);
        const float sdx = static_cast<float>(static_cast<int64_t>(qx) - px);
        const float sdy = static_cast<float>(static_cast<int64_t>(qy) - py);
        // The source point is P, plus u along PQ, plus v scaled by 1/E across it. Adding 0.5
        // before the truncation rounds non-negative values to the nearest integer.
        const float sx = Trunc(AddF(AddF(AddF(static_cast<float>(px), MulF(u, sdx)), DivF(MulF(v, sdy), e)), 0.5f));
        const float sy = Trunc(SubF(AddF(AddF(static_cast<float>(py), MulF(u, sdy)), 0.5f), DivF(MulF(v, sdx), e)));
        float distance;
        // A negative u means X projects before P', and a u above 1 past Q'. Then the distance is
        // to that end point; otherwise it is |v|, the distance from the line.
        if (u < 0.0f) {
            distance = RoundFloat(std::sqrt(DotF(ax, ax, ay, ay)));
        } else if (u > 1.0f) {
            const int64_t bx = x - qqx, by = y - qqy;
            distance = RoundFloat(std::sqrt(DotF(bx, bx, by, by)));
        } else {
            distance = std::fabs(v);
        }
        // With falloff 0.1, a distance of 0.9 gives r = 1 and weight 1, while a distance of 9.9
        // gives r = 0.1 and weight 0.01.
        const float r = DivF(1.0f, AddF(distance, warp.GetFalloff()));
        const float w = MulF(r, r);
        xsum = AddF(xsum, MulF(w, SubF(sx, static_cast<float>(x))));
        ysum = AddF(ysum, MulF(w, SubF(sy, static_cast<float>(y))));
        weightsum = AddF(weightsum, w);
    }
    // A zero weight sum means no pair passed the length test, so the pixel takes the outside
    // colour.
    if (weightsum == 0.0f) return source.GetOutsideColor();
    const float fx = Trunc(AddF(static_cast<float>(x), DivF(xsum, weightsum)));
    const float fy = Trunc(AddF(static_cast<float>(y), DivF(ysum, weightsum)));
    // Negative, NaN or at-least-2^31 targets take the outside colour. All other targets go to
    // GetPixel, which applies its own bounds check.
    if (!(fx >= 0.0f && fy >= 0.0f && fx < 2147483648.0f && fy < 2147483648.0f)) return source.GetOutsideColor();
    return source.GetPixel(static_cast<int64_t>(fx), static_cast<int64_t>(fy));
}

}  // namespace

namespace reference {

bool EllipseMap(Image& image) {
    if (!image.IsValid()) return false;
    // Pixels are read from `image` and written into `work`, so no read ever sees a pixel this pass
    // has already moved.
    Image work(image, false, false, true);
    if (!work.IsValid()) return false;
    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    // For example, take 100x100: the centre is (50, 50) and the ratio 1. Pixel (90, 50) gives a =
    // 40, b = 0 and e = 1, so it reads itself. Pixel (90, 90) gives a = b = 40 and e ≈ 1.414, so
    // it reads (106, 106).
    const float xc = MulF(static_cast<float>(image.GetWidth()), 0.5f);
    const float yc = MulF(static_cast<float>(image.GetHeight()), 0.5f);
    const float ratio = DivF(static_cast<float>(image.GetHeight()), static_cast<float>(image.GetWidth()));
    for (LONG y = 0; y < height; ++y) {
        for (LONG x = 0; x < width; ++x) {
            const float a = MulF(SubF(static_cast<float>(x), xc), ratio);
            const float b = SubF(static_cast<float>(y), yc);
            float sx, sy;
            // The centre is handled apart, because m would be 0 there and e would be 0/0.
            if (a == 0.0f && b == 0.0f) {
                sx = xc;
                sy = yc;
            } else {
                const float m = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
                // e is the distance over the larger of |a| and |b|: it is 1 on the axes and grows
                // to about 1.414 on the diagonals.
                const float e = DivF(RoundFloat(std::sqrt(AddF(MulF(a, a), MulF(b, b)))), m);
                sx = AddF(MulF(MulF(a, e), DivF(1.0f, ratio)), xc);
                sy = AddF(MulF(b, e), yc);
            }
            // The casts truncate toward zero.
            const RGBQUAD c = image.GetPixelColor(static_cast<LONG>(sx), static_cast<LONG>(sy));
            work.SetPixelColor(x, y, c, false);
        }
    }
    image.Adopt(work);
    return true;
}

bool PixelizeBlocks(Image& image) {
    if (!image.IsValid()) return false;
    const DWORD width = image.GetWidth();
    const DWORD height = image.GetHeight();
    RgbBuffer source;
    ToBuffer(image, source);

    RealMatrix m(8, 8);
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) m.Set(u, x, pixelize::kBasis[u][x]);

    // Padding by 8 lets every block fit whole. With width 10, blocks start at columns 0 and 8, and
    // the second spans columns 8 to 15 of 18.
    CoefficientBuffer coefficients(width + 8, height + 8);
    // If the buffer cannot be allocated, the function returns false with the picture unchanged.
    if (coefficients.IsEmpty()) return false;
    // Each coordinate passes through pixelize::Mirror with its side length before the read, so
    // blocks that run past the right or bottom edge still read through it.
    auto sample = [&](int64_t x, int64_t y) {
        return source.GetPixel(pixelize::Mirror(x, width), pixelize::Mirror(y, height));
    };
    for (DWORD by = 0; by < height; by += 8) {
        for (DWORD bx = 0; bx < width; bx += 8) {
            // Rows first: t[c](u, j), then columns.
            RealMatrix t[3];
            // The forward transform is separable. First t[c](u, j) = Σx m(u, x)·p(bx+x, by+j),
            // then K(u, v) = Σj m(v, j)·t[c](u, j), which makes K(u, v) = Σx Σj m(u, x)·m(v,
            // j)·p(x, j).
            for (int c = 0; c < 3; ++c)
                for (int u = 0; u < 8; ++u)
                    for (int j = 0; j < 8; ++j) {
                        double s = 0.0;
                        for (int x = 0; x < 8; ++x) s = AddD(s, MulD(m.Get(u, x), Channel(sample(bx + x, by + j), c)));
                        t[c].Set(u, j, s);
                    }
            for (int u = 0; u < 8; ++u)
                for (int v = 0; v < 8; ++v) {
                    Coefficient k = {0.0, 0.0, 0.0};
                    for (int c = 0; c < 3; ++c) {
                        double s = 0.0;
                        for (int j = 0; j < 8; ++j) s = AddD(s, MulD(m.Get(v, j), t[c].Get(u, j)));
                        Channel(k, c) = s;
                    }
                    coefficients.Set(bx + u, by + v, k);
                }
        }
    }
    // Only the diagonal of each block survives.
    for (DWORD by = 0; by < height; by += 8)
        for (DWORD bx = 0; bx < width; bx += 8)
            for (int u = 0; u < 8; ++u)
                for (int v = 0; v < 8; ++v)
                    if (u != v) coefficients.Set(bx + u, by + v, Coefficient{0.0, 0.0, 0.0});

    RgbBuffer destination(width + 8, height + 8);
    // An allocation failure here also returns false with the picture unchanged.
    if (destination.IsEmpty()) return false;
    // The inverse applies m transposed: value(x, y) = Σu Σv m(u, x)·m(v, y)·K(u, v). After the
    // zeroing, only the 8 terms with u = v are non-zero per channel.
    for (DWORD by = 0; by < height; by += 8) {
        for (DWORD bx = 0; bx < width; bx += 8) {
            for (int x = 0; x < 8; ++x)
                for (int y = 0; y < 8; ++y) {
                    double value[3];
                    for (int c = 0; c < 3; ++c) {
                        double s = 0.0;
                        for (int u = 0; u < 8; ++u)
                            for (int v = 0; v < 8; ++v) {
                                Coefficient k = coefficients.Get(bx + u, by + v);
                                s = AddD(s, MulD(MulD(m.Get(u, x), m.Get(v, y)), Channel(k, c)));
                            }
                        value[c] = s;
                    }
                    RGBTRIPLE p;
                    // Channels 0, 1 and 2 are blue, green and red; Store rounds and clamps each
                    // one to 0..255.
                    p.rgbtBlue = Store(value[0]);
                    p.rgbtGreen = Store(value[1]);
                    p.rgbtRed = Store(value[2]);
                    destination.SetPixel(bx + x, by + y, p);
                }
        }
    }
    // Only the top-left width x height is taken, so the padding rows and columns are discarded.
    return FromBuffer(destination, width, height, image);
}

bool RunLineWarp(const LineWarp& warp, RgbBuffer& destination, const RgbBuffer& source) {
    // When both arguments are the same buffer, the source is copied first, so every pixel reads
    // original values while the destination is overwritten.
    if (&destination == &source) {
        const RgbBuffer copy(source);
        return RunLineWarp(warp, destination, copy);
    }
    // A failed SetSize answers false before any pixel is written.
    if (!destination.SetSize(source.GetWidth(), source.GetHeight())) return false;
    size_t n = warp.GetSourceLineCount();
    if (warp.GetDestLineCount() < n) n = warp.GetDestLineCount();
    // With no pair counts, the destination keeps only what SetSize left in it, and the answer is
    // true.
    if (n < 1) return true;
    const int64_t width = source.GetWidth();
    const int64_t height = source.GetHeight();
    const LineWarp::ProgressCallback& progress = warp.GetProgressCallback();
    // A picture taller than wide goes column by column, reporting (x+1)/width after each column;
    // otherwise it goes row by row, so row 49 of 100 reports 0.5. A false from the callback ends
    // the loops, but the answer stays true.
    if (height > width) {
        for (int64_t x = 0; x < width; ++x) {
            for (int64_t y = 0; y < height; ++y) destination.SetPixel(x, y, WarpPixel(warp, n, source, x, y));
            if (progress && !progress(DivF(static_cast<float>(x + 1), static_cast<float>(width)))) break;
        }
    } else {
        for (int64_t y = 0; y < height; ++y) {
            for (int64_t x = 0; x < width; ++x) destination.SetPixel(x, y, WarpPixel(warp, n, source, x, y));
            if (progress && !progress(DivF(static_cast<float>(y + 1), static_cast<float>(height)))) break;
        }
    }
    return true;
}

bool WarpImage(Image& image, const LineWarp& warp) {
    if (!image.IsValid()) return false;
    RgbBuffer source;
    ToBuffer(image, source);
    RgbBuffer destination(image.GetWidth(), image.GetHeight());
    // The warp's answer is not checked; whatever the destination holds is rebuilt into the
    // picture.
    RunLineWarp(warp, destination, source);
    return FromBuffer(destination, image.GetWidth(), image.GetHeight(), image);
}

}  // namespace reference

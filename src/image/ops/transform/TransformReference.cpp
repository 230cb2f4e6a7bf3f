// Plain versions of the geometric transforms, written out pixel by pixel
// through the image's accessors. See TransformReference.h.
//
// Float and double steps go through RoundFloat / RoundDouble one operation
// at a time, so that an x87 build computes what an SSE build computes.
#include "image/ops/transform/TransformReference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace reference {
namespace {

// Each helper rounds its single result to its own precision, so a chain such as MulF(MulF(a, b),
// c) is rounded after every step rather than kept in wider registers.
inline float MulF(float a, float b) { return RoundFloat(a * b); }
inline float AddF(float a, float b) { return RoundFloat(a + b); }
inline float SubF(float a, float b) { return RoundFloat(a - b); }
inline double MulD(double a, double b) { return RoundDouble(a * b); }
inline double AddD(double a, double b) { return RoundDouble(a + b); }
inline double SubD(double a, double b) { return RoundDouble(a - b); }

// A coordinate for the accessors: values beyond the LONG range are outside
// the picture either way.
LONG Coord(int64_t v) {
    // Clamps to ±0x7FFFFFFF so the accessors still get a coordinate outside the picture rather
    // than a wrapped value that could land inside it.
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
    return static_cast<LONG>(v);
}

// Truncation toward zero of a float that may lie outside the int range.
int64_t TruncF(float v) {
    // A NaN fails both comparisons and takes this branch. The halved limits leave room, so callers
    // can add small offsets (the iy + 1 of the bilinear fill, the ix + n of the bicubic fill)
    // without overflowing int64_t.
    if (!(v > -9.0e18f)) return INT64_MIN / 2;
    if (!(v < 9.0e18f)) return INT64_MAX / 2;
    return static_cast<int64_t>(v);
}

// The same guards as TruncF, for the double steps of Rotate.
int64_t TruncD(double v) {
    if (!(v > -9.0e18)) return INT64_MIN / 2;
    if (!(v < 9.0e18)) return INT64_MAX / 2;
    return static_cast<int64_t>(v);
}

// Reports 100 * row / rows percent, for example row 50 of 200 gives 25. Zero rows report nothing,
// which avoids dividing by zero.
void SetRowProgress(const Image& image, int64_t row, int64_t rows) {
    if (rows > 0) image.SetProgress(static_cast<LONG>(100 * row / rows));
}

// The new image of Resample, Rotate and the quarter turns: this image's
// whole info record, the new size, the same depth and type, the palette.
bool StartLike(const Image& image, DWORD width, DWORD height, Image& tmp) {
    tmp.InheritInfo(image);
    if (tmp.Create(width, height, image.GetBpp(), image.GetType()) == nullptr) return false;
    tmp.SetPalette(image.GetPalette(), 256);
    return true;
}

// A null out means the result replaces the image itself. Otherwise it goes to *out and the image
// is left as it is.
void HandOver(Image& image, Image* out, Image& tmp) {
    Image& target = out != nullptr ? *out : image;
    target.Adopt(tmp);
}

// Cubic B-spline weight of a sample at offset t, built from cubes of the positive parts of t + 2,
// t + 1, t and t - 1 and scaled by one sixth. B3(0) = (8 - 4) / 6 = 2/3, and B3(1) = (27 - 32 + 6)
// / 6 = 1/6.
float B3(float t) {
    auto p3 = [](float u) {
        const float v = u > 0.0f ? u : 0.0f;
        return MulF(MulF(v, v), v);
    };
    const float a = p3(AddF(t, 2.0f));
    const float b = p3(AddF(t, 1.0f));
    const float c = p3(t);
    const float d = p3(SubF(t, 1.0f));
    const float sum = SubF(AddF(SubF(a, MulF(4.0f, b)), MulF(6.0f, c)), MulF(4.0f, d));
    return MulF(sum, 0.16666667f);
}

// Each new pixel takes the source pixel at the truncated scaled position. With xScale 2.5, x = 3
// reads column 7. The escape flag is checked once per row and ends the fill early.
void FillNearest(const Image& image, Image& tmp, float xScale, float yScale) {
    const LONG nw = static_cast<LONG>(tmp.GetWidth());
    const LONG nh = static_cast<LONG>(tmp.GetHeight());
    for (LONG y = 0; y < nh; ++y) {
        if (image.GetEscape() != 0) break;
        SetRowProgress(image, y, nh);
        const LONG sy = Coord(TruncF(MulF(static_cast<float>(y), yScale)));
        for (LONG x = 0; x < nw; ++x) {
            const LONG sx = Coord(TruncF(MulF(static_cast<float>(x), xScale)));
            tmp.SetPixelColor(x, y, image.GetPixelColor(sx, sy), false);
        }
    }
}

// The four neighbours are ix or ix + 1 by iy or iy + 1, with the second clamped to the last column
// and row, so the edge pixel repeats there. For fx = 2.5, ix = 2 and dx = 0.5 mix columns 2 and 3
// equally. The vertical weights are applied first, then the horizontal ones.
void FillBilinear(const Image& image, Image& tmp, float xScale, float yScale) {
    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    const LONG nw = static_cast<LONG>(tmp.GetWidth());
    const LONG nh = static_cast<LONG>(tmp.GetHeight());
    for (LONG y = 0; y < nh; ++y) {
        if (image.GetEscape() != 0) break;
        SetRowProgress(image, y, nh);
        const float fy = MulF(static_cast<float>(y), yScale);
        const int64_t iy = TruncF(fy);
        const int64_t iy1 = iy + 1 < height - 1 ? iy + 1 : height - 1;
        const float dy = SubF(fy, static_cast<float>(iy));
        const float ey = SubF(1.0f, dy);
        for (LONG x = 0; x < nw; ++x) {
            const float fx = MulF(static_cast<float>(x), xScale);
            const int64_t ix = TruncF(fx);
            const int64_t ix1 = ix + 1 < width - 1 ? ix + 1 : width - 1;
            const float dx = SubF(fx, static_cast<float>(ix));
            const float ex = SubF(1.0f, dx);
            const RGBQUAD p00 = image.GetPixelColor(Coord(ix), Coord(iy));
            const RGBQUAD p10 = image.GetPixelColor(Coord(ix1), Coord(iy));
            const RGBQUAD p01 = image.GetPixelColor(Coord(ix), Coord(iy1));
            const RGBQUAD p11 = image.GetPixelColor(Coord(ix1), Coord(iy1));
            auto mix = [&](BYTE v00, BYTE v10, BYTE v01, BYTE v11) {
                const float left = AddF(MulF(ey, static_cast<float>(v00)), MulF(dy, static_cast<float>(v01)));
                const float right = AddF(MulF(ey, static_cast<float>(v10)), MulF(dy, static_cast<float>(v11)));
                const float v = AddF(MulF(ex, left), MulF(dx, right));
                return static_cast<BYTE>(TruncF(v));
            };
            const BYTE r = mix(p00.rgbRed, p10.rgbRed, p01.rgbRed, p11.rgbRed);
            const BYTE g = mix(p00.rgbGreen, p10.rgbGreen, p01.rgbGreen, p11.rgbGreen);
            const BYTE b = mix(p00.rgbBlue, p10.rgbBlue, p01.rgbBlue, p11.rgbBlue);
            tmp.SetPixelColor(x, y, static_cast<COLORREF>(RGB(r, g, b)));
        }
    }
}

// Area-weighted mean over the raw 24-bit rows, weights in thousandths. The
// sums are 64-bit: with 32 bits a strong shrink (a 6000 x 4000 photograph
// to a 64 x 43 thumbnail collects over 2^31 per channel) would wrap.
// Contributions to columns past the accumulator rows and pixels past the
// new image (which float drift of the edges can produce) are dropped.
void FillBoxAverage(const Image& image, Image& tmp, float xScale, float yScale) {
    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    const LONG nw = static_cast<LONG>(tmp.GetWidth());
    const LONG nh = static_cast<LONG>(tmp.GetHeight());
    // s is the weight total that one new pixel collects: each source pixel adds 1000 in all, and a
    // new pixel covers xScale * yScale of them. With both scales 2, four pixels of value 100 sum
    // to 400000, and 400000 / 4000 = 100. The minimum of 1 keeps the division defined.
    int64_t s = TruncF(MulF(MulF(xScale, yScale), 1000.0f));
    if (s <= 0) s = 1;

    // One slot more than the new width, so the k + 1 share of the last column still has a place. a
    // accumulates the current new row and n the next one, three channels per slot.
    const size_t slots = static_cast<size_t>(nw) + 1;
    std::vector<int64_t> a(slots * 3, 0);
    std::vector<int64_t> n(slots * 3, 0);
    // Shares aimed past the accumulator are silently dropped.
    auto add = [&](std::vector<int64_t>& acc, int64_t k, int c, int64_t v) {
        if (k >= 0 && static_cast<size_t>(k) < slots) acc[static_cast<size_t>(k) * 3 + c] += v;
    };
    // Writes the mean of slot k of a into raw row r, clamped to 0..255. Columns and rows beyond
    // the new image are skipped.
    auto emit = [&](int64_t k, LONG r, int c) {
        if (k < 0 || k >= nw || r >= nh) return;
        int64_t q = a[static_cast<size_t>(k) * 3 + c] / s;
        if (q < 0) q = 0;
        if (q > 255) q = 255;
        tmp.GetBits(static_cast<DWORD>(r))[k * 3 + c] = static_cast<BYTE>(q);
    };

    // ey and ex lie one pixel before the next boundary between new pixels. A source pixel at
    // position p with p < e lies wholly inside the current new pixel. Otherwise a fraction p - e
    // of it lies past the boundary. With xScale 2.5, ex starts at 1.5: columns 0 and 1 are whole,
    // and column 2 is split 500 / 500.
    float ey = SubF(yScale, 1.0f);
    LONG r = 0;
    for (LONG y = 0; y < height; ++y) {
        if (image.GetEscape() != 0) break;
        SetRowProgress(image, y, height);
        const BYTE* row = image.GetBits(static_cast<DWORD>(y));
        // Every source row restarts the column boundaries at the first new column.
        float ex = SubF(xScale, 1.0f);
        int64_t k = 0;
        const float fy = static_cast<float>(y);
        // This row lies wholly inside new row r, so its pixels go to a only, split between columns
        // k and k + 1 where a column boundary falls.
        if (fy < ey) {
            for (LONG x = 0; x < width; ++x) {
                const float fx = static_cast<float>(x);
                if (fx < ex) {
                    for (int c = 0; c < 3; ++c) add(a, k, c, 1000 * static_cast<int64_t>(row[x * 3 + c]));
                } else {
                    // w is the share in thousandths past the column boundary. It goes to column k
                    // + 1, and the boundary then moves one scale step on.
                    const int64_t w = TruncF(MulF(SubF(fx, ex), 1000.0f));
                    for (int c = 0; c < 3; ++c) {
                        const int64_t v = row[x * 3 + c];
                        add(a, k, c, (1000 - w) * v);
                        add(a, k + 1, c, w * v);
                    }
                    ++k;
                    ex = AddF(ex, xScale);
                }
            }
        } else {
            // This row straddles the boundary below new row r. A share u in thousandths goes to
            // the next row (n) and 1000 - u stays in a, so that after this row a holds a finished
            // row.
            const int64_t u = TruncF(MulF(SubF(fy, ey), 1000.0f));
            for (LONG x = 0; x < width; ++x) {
                const float fx = static_cast<float>(x);
                if (fx < ex) {
                    for (int c = 0; c < 3; ++c) {
                        const int64_t v = row[x * 3 + c];
                        add(a, k, c, (1000 - u) * v);
                        add(n, k, c, u * v);
                    }
                } else {
                    const int64_t w = TruncF(MulF(SubF(fx, ex), 1000.0f));
                    for (int c = 0; c < 3; ++c) {
                        const int64_t v = row[x * 3 + c];
                        // At a corner both fractions apply. The product of two thousandths is
                        // divided back by 1000, so each source pixel still adds 1000 in all.
                        add(a, k, c, (1000 - u) * (1000 - w) * v / 1000);
                        // Column k of row r now has all its shares, so it is written before the
                        // loop moves to k + 1.
                        emit(k, r, c);
                        add(n, k, c, u * (1000 - w) * v / 1000);
                        add(a, k + 1, c, (1000 - u) * w * v / 1000);
                        add(n, k + 1, c, u * w * v / 1000);
                    }
                    ++k;
                    ex = AddF(ex, xScale);
                }
            }
            // The last column is written here when no boundary fell inside the row's final pixel.
            if (k < nw)
                for (int c = 0; c < 3; ++c) emit(k, r, c);
            // The next row's partial sums become the current ones, and the emptied buffer starts
            // the row after.
            a.swap(n);
            std::fill(n.begin(), n.end(), 0);
            ++r;
            ey = AddF(ey, yScale);
        }
    }
    // The last new row is written here when no source row crossed its lower boundary.
    if (r < nh) {
        for (LONG k = 0; k < nw; ++k)
            for (int c = 0; c < 3; ++c) emit(k, r, c);
    }
}

// A 4 by 4 neighbourhood, rows iy - 1 .. iy + 2 and the same for columns, weighted by B3 of each
// offset. Samples past the edges are clamped to the border pixel.
void FillBicubic(const Image& image, Image& tmp, float xScale, float yScale) {
    const int64_t width = image.GetWidth();
    const int64_t height = image.GetHeight();
    const LONG nw = static_cast<LONG>(tmp.GetWidth());
    const LONG nh = static_cast<LONG>(tmp.GetHeight());
    auto clampTo = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    for (LONG y = 0; y < nh; ++y) {
        if (image.GetEscape() != 0) break;
        SetRowProgress(image, y, nh);
        const float fy = MulF(static_cast<float>(y), yScale);
        // Flooring keeps the fractions a and b in [0, 1), which the four B3 taps expect.
        const int64_t iy = TruncF(std::floor(fy));
        const float a = SubF(fy, static_cast<float>(iy));
        for (LONG x = 0; x < nw; ++x) {
            const float fx = MulF(static_cast<float>(x), xScale);
            const int64_t ix = TruncF(std::floor(fx));
            const float b = SubF(fx, static_cast<float>(ix));
            float red = 0.0f, green = 0.0f, blue = 0.0f;
            for (int m = -1; m <= 2; ++m) {
                for (int n = -1; n <= 2; ++n) {
                    const float w = MulF(B3(SubF(static_cast<float>(m), a)), B3(SubF(static_cast<float>(n), b)));
                    const RGBQUAD c =
                        image.GetPixelColor(Coord(clampTo(ix + n, width - 1)), Coord(clampTo(iy + m, height - 1)));
                    red = AddF(red, MulF(w, static_cast<float>(c.rgbRed)));
                    green = AddF(green, MulF(w, static_cast<float>(c.rgbGreen)));
                    blue = AddF(blue, MulF(w, static_cast<float>(c.rgbBlue)));
                }
            }
            const BYTE r = static_cast<BYTE>(TruncF(red));
            const BYTE g = static_cast<BYTE>(TruncF(green));
            const BYTE bl = static_cast<BYTE>(TruncF(blue));
            tmp.SetPixelColor(x, y, static_cast<COLORREF>(RGB(r, g, bl)));
        }
    }
}

}  // namespace

// Copies the info record into an empty image, whose own transparent index is then cleared, so the
// source's record keeps its index.
RGBQUAD RawTransColor(const Image& image) {
    Image probe;
    probe.InheritInfo(image);
    probe.SetTransIndex(-1);
    return probe.GetTransColor();
}

// An out that names another image goes to the const overload, leaving this image untouched. A null
// out, or out == &image, resizes the image in place. The same size returns true without any
// change.
bool Resample(Image& image, LONG newWidth, LONG newHeight, int mode, Image* out) {
    const Image& source = image;
    if (out != nullptr && out != &image) return Resample(source, newWidth, newHeight, mode, *out);
    if (!image.IsValid() || newWidth <= 0 || newHeight <= 0) return false;
    if (static_cast<DWORD>(newWidth) == image.GetWidth() && static_cast<DWORD>(newHeight) == image.GetHeight())
        return true;
    Image resampled;
    if (!Resample(source, newWidth, newHeight, mode, resampled)) return false;
    image.Adopt(resampled);
    return true;
}

// Refuses out == &image, because out is replaced while the source is still read. The same size
// becomes a full copy.
bool Resample(const Image& image, LONG newWidth, LONG newHeight, int mode, Image& out) {
    if (!image.IsValid() || newWidth <= 0 || newHeight <= 0 || &out == &image) return false;
    const DWORD width = image.GetWidth();
    const DWORD height = image.GetHeight();
    const DWORD nw = static_cast<DWORD>(newWidth);
    const DWORD nh = static_cast<DWORD>(newHeight);
    if (nw == width && nh == height) return out.Copy(image, true, true, true);
    // The scale is old size over new size, source pixels per new pixel: 640 to 320 gives 2.0.
    const float xScale = RoundFloat(static_cast<float>(width) / static_cast<float>(nw));
    const float yScale = RoundFloat(static_cast<float>(height) / static_cast<float>(nh));

    Image tmp;
    if (!StartLike(image, nw, nh, tmp)) return false;

    // Mode 1 is nearest pixel and mode 2 is bicubic. Any other mode averages areas when shrinking
    // both ways from 24 bits, because FillBoxAverage reads raw 24-bit rows. Every other case is
    // bilinear.
    if (mode == 1) {
        FillNearest(image, tmp, xScale, yScale);
    } else if (mode == 2) {
        FillBicubic(image, tmp, xScale, yScale);
    } else if (nw < width && nh < height && image.GetBpp() == 24) {
        FillBoxAverage(image, tmp, xScale, yScale);
    } else {
        FillBilinear(image, tmp, xScale, yScale);
    }

    // Alpha is always resampled by nearest pixel, whatever the mode. When AlphaCreate fails, the
    // result has no alpha.
    if (image.AlphaIsValid() && tmp.AlphaCreate()) {
        for (LONG j = 0; j < newHeight; ++j) {
            const LONG sy = Coord(TruncF(MulF(static_cast<float>(j), yScale)));
            for (LONG i = 0; i < newWidth; ++i) {
                const LONG sx = Coord(TruncF(MulF(static_cast<float>(i), xScale)));
                tmp.AlphaSet(i, j, image.AlphaGet(sx, sy));
            }
        }
    }
    out.Adopt(tmp);
    return true;
}

bool Rotate(Image& image, float angle, Image* out) {
    if (!image.IsValid()) return false;
    // acos(0) is π/2, so this is -angle degrees in radians.
    const double theta = MulD(MulD(-static_cast<double>(angle), std::acos(0.0)), 1.0 / 90.0);
    const double c = std::cos(theta);
    const double s = std::sin(theta);

    const double width = image.GetWidth();
    const double height = image.GetHeight();
    // The corners are mapped through the rotation, and their truncated extremes give the new
    // bounding box.
    const double px[4] = {0.0, width, 0.0, width - 1.0};
    const double py[4] = {0.0, 0.0, height, height};
    int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const int64_t nx = TruncD(SubD(MulD(px[i], c), MulD(py[i], s)));
        const int64_t ny = TruncD(AddD(MulD(px[i], s), MulD(py[i], c)));
        if (i == 0 || nx < minX) minX = nx;
        if (i == 0 || nx > maxX) maxX = nx;
        if (i == 0 || ny < minY) minY = ny;
        if (i == 0 || ny > maxY) maxY = ny;
    }
    const int64_t nw = maxX - minX;
    const int64_t nh = maxY - minY;
    // A turn that leaves no whole pixel (a single pixel turned by a small
    // angle) has no image to build.
    if (nw <= 0 || nh <= 0 || nw > 0x7FFFFFFF || nh > 0x7FFFFFFF) return false;

    Image tmp;
    if (!StartLike(image, static_cast<DWORD>(nw), static_cast<DWORD>(nh), tmp)) return false;
    if (image.AlphaIsValid() && tmp.AlphaCreate()) tmp.AlphaClear();
    const bool indexed = image.GetNumColors() != 0;

    // Each new pixel is mapped back through the inverse rotation to a source pixel. Source
    // positions outside the picture go to the accessors as they are.
    for (int64_t y = minY; y <= maxY; ++y) {
        if (image.GetEscape() != 0) break;
        SetRowProgress(image, y - minY, nh);
        for (int64_t x = minX; x <= maxX; ++x) {
            const double fx = static_cast<double>(x);
            const double fy = static_cast<double>(y);
            const LONG sx = Coord(TruncD(SubD(AddD(MulD(fx, c), MulD(fy, s)), 0.5)));
            const LONG sy = Coord(TruncD(SubD(SubD(MulD(fy, c), MulD(fx, s)), 0.5)));
            // Shifts the bounding box so that its minimum corner becomes (0, 0).
            const LONG dx = Coord(x - minX);
            const LONG dy = Coord(y - minY);
            // Indexed pictures copy palette indices, so the palette StartLike copied keeps its
            // meaning.
            if (indexed) tmp.SetPixelIndex(dx, dy, image.GetPixelIndex(sx, sy));
            else tmp.SetPixelColor(dx, dy, image.GetPixelColor(sx, sy), false);
            tmp.AlphaSet(dx, dy, image.AlphaGet(sx, sy));
        }
    }
    HandOver(image, out, tmp);
    return true;
}

// New pixel (i, j) takes source (j, height - 1 - i), and width and height trade places. In a 3 by
// 2 image, new (0, 0) takes source (0, 1).
bool RotateLeft(Image& image, Image* out) {
    if (!image.IsValid()) return false;
    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    Image tmp;
    if (!StartLike(image, static_cast<DWORD>(height), static_cast<DWORD>(width), tmp)) return false;
    const bool withAlpha = image.AlphaIsValid() && tmp.AlphaCreate();
    const bool indexed = image.GetNumColors() != 0;
    for (LONG i = 0; i < height; ++i) {
        SetRowProgress(image, i, height);
        for (LONG j = 0; j < width; ++j) {
            if (indexed) tmp.SetPixelIndex(i, j, image.GetPixelIndex(j, height - 1 - i));
            else tmp.SetPixelColor(i, j, image.GetPixelColor(j, height - 1 - i), false);
            if (withAlpha) tmp.AlphaSet(i, j, image.AlphaGet(j, height - 1 - i));
        }
    }
    HandOver(image, out, tmp);
    return true;
}

// New pixel (j, i) takes source (width - 1 - i, j), the opposite quarter turn to RotateLeft.
bool RotateRight(Image& image, Image* out) {
    if (!image.IsValid()) return false;
    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    Image tmp;
    if (!StartLike(image, static_cast<DWORD>(height), static_cast<DWORD>(width), tmp)) return false;
    const bool withAlpha = image.AlphaIsValid() && tmp.AlphaCreate();
    const bool indexed = image.GetNumColors() != 0;
    for (LONG i = 0; i < width; ++i) {
        SetRowProgress(image, i, width);
        for (LONG j = 0; j < height; ++j) {
            if (indexed) tmp.SetPixelIndex(j, i, image.GetPixelIndex(width - 1 - i, j));
            else tmp.SetPixelColor(j, i, image.GetPixelColor(width - 1 - i, j), false);
            if (withAlpha) tmp.AlphaSet(j, i, image.AlphaGet(width - 1 - i, j));
        }
    }
    HandOver(image, out, tmp);
    return true;
}

// Copies whole raw rows in reverse order, GetEffWidth bytes each, padding included. The alpha
// plane is flipped to match.
bool Flip(Image& image) {
    if (!image.IsValid()) return false;
    Image tmp(image, false, false, true);
    if (!tmp.IsValid()) return false;
    const DWORD height = image.GetHeight();
    const DWORD eff = image.GetEffWidth();
    for (DWORD i = 0; i < height; ++i) {
        const BYTE* src = image.GetBits(height - 1 - i);
        BYTE* dst = tmp.GetBits(i);
        for (DWORD b = 0; b < eff; ++b) dst[b] = src[b];
    }
    tmp.AlphaFlip();
    image.Adopt(tmp);
    return true;
}

// 8- and 24-bit rows are reversed byte by byte or in three-byte groups. Every other depth goes
// through the index accessors, since there several pixels can share a byte.
bool Mirror(Image& image) {
    if (!image.IsValid()) return false;
    Image tmp(image, false, false, true);
    if (!tmp.IsValid()) return false;
    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    const WORD bpp = image.GetBpp();
    for (LONG y = 0; y < height; ++y) {
        const BYTE* src = image.GetBits(static_cast<DWORD>(y));
        BYTE* dst = tmp.GetBits(static_cast<DWORD>(y));
        if (bpp == 8) {
            for (LONG j = 0; j < width; ++j) dst[j] = src[width - 1 - j];
        } else if (bpp == 24) {
            for (LONG j = 0; j < width; ++j)
                for (int c = 0; c < 3; ++c) dst[j * 3 + c] = src[(width - 1 - j) * 3 + c];
        } else {
            for (LONG j = 0; j < width; ++j) tmp.SetPixelIndex(j, y, image.GetPixelIndex(width - 1 - j, y));
        }
    }
    tmp.AlphaMirror();
    image.Adopt(tmp);
    return true;
}

// The alpha plane comes along, cropped like the pixels: dropping it would
// lose the transparency of every cropped PNG or TIFF.
//
// The 8- and 24-bit rows are copied as runs of the new effective width
// starting at the first kept byte, but never past the end of the old row:
// a run reaching beyond it (for example 4 pixels of 24 bits with the first
// one cropped away) would read into the next row, or past the block on the
// top row. What the run cannot take stays zero.
bool Crop(Image& image, LONG left, LONG top, LONG right, LONG bottom, Image* out) {
    if (!image.IsValid()) return false;
    const int64_t width = image.GetWidth();
    const int64_t height = image.GetHeight();
    auto clampTo = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    // Both edges of each axis are clamped to [0, size]. Equal edges leave an empty rectangle and
    // fail, and reversed left / right edges are swapped.
    int64_t l = clampTo(left, width), r = clampTo(right, width);
    const int64_t t = clampTo(top, height), b = clampTo(bottom, height);
    if (l == r || t == b) return false;
    if (r < l) std::swap(l, r);
    // Top and bottom are counted from the other end of the raw rows. With height 10, top 2 and
    // bottom 5 give rows 5 up to 8, three rows.
    int64_t r0 = height - b, r1 = height - t;
    if (r1 < r0) std::swap(r0, r1);

    const WORD bpp = image.GetBpp();
    Image tmp(static_cast<DWORD>(r - l), static_cast<DWORD>(r1 - r0), bpp, image.GetType());
    if (!tmp.IsValid()) return false;
    // The palette and both transparency settings are carried over. RawTransColor keeps the
    // record's own colour rather than the palette entry.
    tmp.SetPalette(image.GetPalette(), 256);
    tmp.SetTransIndex(image.GetTransIndex());
    tmp.SetTransColor(RawTransColor(image));

    const LONG nw = static_cast<LONG>(r - l);
    const LONG nh = static_cast<LONG>(r1 - r0);
    for (LONG y = 0; y < nh; ++y) {
        SetRowProgress(image, y, nh);
        const LONG sy = static_cast<LONG>(r0 + y);
        if (bpp == 8 || bpp == 24) {
            // The byte offset of the first kept pixel: l = 2 at 24 bits starts at byte 6.
            const size_t start = static_cast<size_t>(l) * bpp / 8;
            size_t run = tmp.GetEffWidth();
            if (run > image.GetEffWidth() - start) run = image.GetEffWidth() - start;
            const BYTE* src = image.GetBits(static_cast<DWORD>(sy)) + start;
            BYTE* dst = tmp.GetBits(static_cast<DWORD>(y));
            for (size_t i = 0; i < run; ++i) dst[i] = src[i];
        } else {
            for (LONG x = 0; x < nw; ++x) tmp.SetPixelIndex(x, y, image.GetPixelIndex(static_cast<LONG>(l + x), sy));
        }
    }
    if (image.AlphaIsValid() && tmp.AlphaCreate()) {
        for (LONG y = 0; y < nh; ++y)
            for (LONG x = 0; x < nw; ++x)
                tmp.AlphaSet(x, y, image.AlphaGet(static_cast<LONG>(l + x), static_cast<LONG>(r0 + y)));
    }
    // The alpha plane is cropped with the same l and r0 as the pixels.
    HandOver(image, out, tmp);
    return true;
}

}  // namespace reference

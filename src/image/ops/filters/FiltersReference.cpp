// Plain versions of the neighbourhood filters, pixel by pixel through the
// image's accessors; the test oracle of Filters.cpp.
//
// Each works on a copy (pixels copied only when a selection exists, since
// otherwise every pixel of the copy is written), reads its samples from the
// unchanged image (outside the picture GetPixelColor answers the background
// colour), writes the selected pixels of the copy and lets the image take
// the copy over.
#include <cstring>
#include <limits>

#include "image/ops/filters/FiltersReference.h"

#include "image/core/GrayLevel.h"
#include "image/ops/filters/FilterFormulas.h"

namespace reference {

using namespace tonefilters;

namespace {

// A sample at 64-bit coordinates; anything beyond 32 bits is outside.
RGBQUAD Sample(const Image& img, int64_t x, int64_t y) {
    const int64_t lo = std::numeric_limits<LONG>::min();
    const int64_t hi = std::numeric_limits<LONG>::max();
    if (x < lo || x > hi || y < lo || y > hi) return img.GetPixelColor(-1, -1);
    return img.GetPixelColor(static_cast<LONG>(x), static_cast<LONG>(y));
}

// The working copy. Answers false (the image untouched) when the copy, its
// mask or its alpha plane could not be allocated.
bool MakeWorkCopy(Image& img, Image& copy) {
    const bool ok = copy.Copy(img, img.SelectionIsValid(), true, true) &&
                    (!img.SelectionIsValid() || copy.SelectionIsValid()) &&
                    (!img.AlphaIsValid() || copy.AlphaIsValid());
    if (!ok) img.SetError("Out of memory");
    return ok;
}

// The row loop of every filter: the selected pixels of the selection box,
// bottom row first, progress per row; a set escape flag stops it, and then
// the operation is abandoned with the image unchanged.
template <class F>
bool ForSelectedRows(Image& img, F f) {
    LONG xmin, ymin, xmax, ymax;
    img.SelectionGetWorkArea(&xmin, &ymin, &xmax, &ymax);
    const int64_t height = img.GetHeight();
    for (LONG y = ymin; y < ymax; ++y) {
        if (img.GetEscape() != 0) {
            img.SetError("Stopped");
            return false;
        }
        img.SetProgress(static_cast<LONG>(100 * static_cast<int64_t>(y) / height));
        for (LONG x = xmin; x < xmax; ++x) {
            if (img.SelectionIsInside(x, y)) f(x, y);
        }
    }
    return true;
}

// Copy, per-pixel colour function, take over.
template <class F>
bool RunFilter(Image& img, F colourAt) {
    Image copy;
    if (!MakeWorkCopy(img, copy)) return false;
    if (!ForSelectedRows(img, [&](LONG x, LONG y) { copy.SetPixelColor(x, y, colourAt(x, y), false); })) return false;
    copy.SetProgress(img.GetProgress());
    img.Adopt(copy);
    return true;
}

RGBQUAD Rgb(BYTE red, BYTE green, BYTE blue) {
    RGBQUAD c;
    c.rgbRed = red;
    c.rgbGreen = green;
    c.rgbBlue = blue;
    c.rgbReserved = 0;
    return c;
}

bool MinMax(Image& img, LONG size, bool maximum) {
    if (!img.IsValid()) return false;
    int64_t lo, hi;
    WindowRange(size, &lo, &hi);
    return RunFilter(img, [&](LONG x, LONG y) {
        int r = maximum ? 0 : 255;
        int g = r;
        int b = r;
        for (int64_t dy = lo; dy <= hi; ++dy) {
            for (int64_t dx = lo; dx <= hi; ++dx) {
                const RGBQUAD c = Sample(img, x + dx, y + dy);
                if (maximum) {
                    if (c.rgbRed > r) r = c.rgbRed;
                    if (c.rgbGreen > g) g = c.rgbGreen;
                    if (c.rgbBlue > b) b = c.rgbBlue;
                } else {
                    if (c.rgbRed < r) r = c.rgbRed;
                    if (c.rgbGreen < g) g = c.rgbGreen;
                    if (c.rgbBlue < b) b = c.rgbBlue;
                }
            }
        }
        return Rgb(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
    });
}

struct MedianEntry {
    RGBQUAD colour;
    int gray;
    size_t position;  // in collection order: rows upward, columns rightward
};

// By gray level; equal levels by position, so that the order is total and
// the pick does not depend on the sort algorithm of the C library.
int CompareMedianEntries(const void* a, const void* b) {
    const MedianEntry& p = *static_cast<const MedianEntry*>(a);
    const MedianEntry& q = *static_cast<const MedianEntry*>(b);
    if (p.gray != q.gray) return p.gray < q.gray ? -1 : 1;
    if (p.position != q.position) return p.position < q.position ? -1 : 1;
    return 0;
}

}  // namespace

bool Filter(Image& img, const LONG* kernel, LONG size, LONG divisor, LONG offset) {
    if (!img.IsValid()) return false;
    if (kernel == nullptr) {
        img.SetError("No kernel");
        return false;
    }
    int64_t lo, hi;
    WindowRange(size, &lo, &hi);
    return RunFilter(img, [&](LONG x, LONG y) {
        // 32-bit sums; unsigned arithmetic wraps where a signed sum would
        // overflow.
        uint32_t r = 0, g = 0, b = 0;
        for (int64_t dy = lo; dy <= hi; ++dy) {
            for (int64_t dx = lo; dx <= hi; ++dx) {
                const uint32_t w = static_cast<uint32_t>(kernel[KernelIndex(size, dx, dy)]);
                const RGBQUAD c = Sample(img, x + dx, y + dy);
                r += w * c.rgbRed;
                g += w * c.rgbGreen;
                b += w * c.rgbBlue;
            }
        }
        return Rgb(FilterResult(static_cast<int32_t>(r), divisor, offset),
                   FilterResult(static_cast<int32_t>(g), divisor, offset),
                   FilterResult(static_cast<int32_t>(b), divisor, offset));
    });
}

bool Erode(Image& img, LONG size) { return MinMax(img, size, false); }

bool Dilate(Image& img, LONG size) { return MinMax(img, size, true); }

bool Median(Image& img, LONG size) {
    if (!img.IsValid()) return false;
    size_t count = 0;
    // An empty window has no middle colour.
    if (size < 1 || !CheckedMul(static_cast<size_t>(size), static_cast<size_t>(size), &count) ||
        count > (std::numeric_limits<size_t>::max() / sizeof(MedianEntry))) {
        img.SetError("Bad window size");
        return false;
    }
    int64_t lo, hi;
    WindowRange(size, &lo, &hi);
    // One array for the whole image.
    MedianEntry* window = count * sizeof(MedianEntry) <= Image::kMaxAllocation
                              ? static_cast<MedianEntry*>(std::malloc(count * sizeof(MedianEntry)))
                              : nullptr;
    if (window == nullptr) {
        img.SetError("Out of memory");
        return false;
    }
    const bool ok = RunFilter(img, [&](LONG x, LONG y) {
        size_t n = 0;
        for (int64_t dy = lo; dy <= hi; ++dy) {
            for (int64_t dx = lo; dx <= hi; ++dx) {
                MedianEntry& e = window[n];
                e.colour = Sample(img, x + dx, y + dy);
                e.gray = GrayLevel(e.colour);
                e.position = n;
                ++n;
            }
        }
        std::qsort(window, n, sizeof(MedianEntry), CompareMedianEntries);
        return window[n / 2].colour;
    });
    std::free(window);
    return ok;
}

bool Contour(Image& img) {
    if (!img.IsValid()) return false;
    return RunFilter(img, [&](LONG x, LONG y) {
        const RGBQUAD centre = img.GetPixelColor(x, y);
        int mr = 0, mg = 0, mb = 0;
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const RGBQUAD c = Sample(img, x + dx, y + dy);
                // The value replaces m, not the difference.
                if (c.rgbRed - centre.rgbRed > mr) mr = c.rgbRed;
                if (c.rgbGreen - centre.rgbGreen > mg) mg = c.rgbGreen;
                if (c.rgbBlue - centre.rgbBlue > mb) mb = c.rgbBlue;
            }
        }
        return Rgb(static_cast<BYTE>(255 - mr), static_cast<BYTE>(255 - mg), static_cast<BYTE>(255 - mb));
    });
}

bool Jitter(Image& img, LONG radius) {
    if (!img.IsValid()) return false;
    EffectRandom random;
    Image copy;
    if (!MakeWorkCopy(img, copy)) return false;
    const bool indexed = img.IsIndexed();
    const bool ok = ForSelectedRows(img, [&](LONG x, LONG y) {
        const int64_t dx = JitterOffset(random.Next(), radius);
        const int64_t dy = JitterOffset(random.Next(), radius);
        int64_t sx = x + dx;
        int64_t sy = y + dy;
        if (sx < 0 || sy < 0 || sx >= static_cast<int64_t>(img.GetWidth()) ||
            sy >= static_cast<int64_t>(img.GetHeight())) {
            sx = x;
            sy = y;
        }
        const LONG px = static_cast<LONG>(sx);
        const LONG py = static_cast<LONG>(sy);
        if (indexed) copy.SetPixelIndex(x, y, img.GetPixelIndex(px, py));
        else copy.SetPixelColor(x, y, img.GetPixelColor(px, py), false);
        if (copy.AlphaIsValid()) copy.AlphaSet(x, y, img.AlphaGet(px, py));
    });
    if (!ok) return false;
    copy.SetProgress(img.GetProgress());
    img.Adopt(copy);
    return true;
}

bool Noise(Image& img, LONG level) {
    if (!img.IsValid()) return false;
    EffectRandom random;
    LONG xmin, ymin, xmax, ymax;
    img.SelectionGetWorkArea(&xmin, &ymin, &xmax, &ymax);
    for (LONG y = ymin; y < ymax; ++y) {
        for (LONG x = xmin; x < xmax; ++x) {
            if (!img.SelectionIsInside(x, y)) continue;
            RGBQUAD c = img.GetPixelColor(x, y);
            c.rgbRed = ClampByte(c.rgbRed + NoiseAmount(random.Next(), level));
            c.rgbGreen = ClampByte(c.rgbGreen + NoiseAmount(random.Next(), level));
            c.rgbBlue = ClampByte(c.rgbBlue + NoiseAmount(random.Next(), level));
            img.SetPixelColor(x, y, c, false);
        }
    }
    return true;
}

}  // namespace reference

// Plain versions of the tone and colour operations, pixel by pixel through
// the image's accessors. See ToneReference.h.
#include <cstring>

#include "image/ops/tone/ToneReference.h"

#include "image/core/GrayLevel.h"
#include "image/ops/tone/ToneFormulas.h"

namespace reference {

using namespace tonefilters;

namespace {

// Every pixel of the selection box (the whole image without a mask) that is
// inside the selection, in row order.
template <class F>
void ForSelected(const Image& img, F f) {
    // The work area bounds are used as half-open ranges, and a false answer from
    // SelectionGetWorkArea leaves f never called.
    LONG xmin, ymin, xmax, ymax;
    if (!img.SelectionGetWorkArea(&xmin, &ymin, &xmax, &ymax)) return;
    for (LONG y = ymin; y < ymax; ++y) {
        for (LONG x = xmin; x < xmax; ++x) {
            // Pixels inside the box but outside the selection are skipped, so f only sees selected
            // pixels.
            if (img.SelectionIsInside(x, y)) f(x, y);
        }
    }
}

// Every pixel, selection or not.
template <class F>
void ForAll(const Image& img, F f) {
    // Width and height are read once. The loop ignores any selection and visits every pixel in row
    // order.
    const LONG w = static_cast<LONG>(img.GetWidth());
    const LONG h = static_cast<LONG>(img.GetHeight());
    for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x) f(x, y);
    }
}

// Each palette entry through f, reserved byte kept.
template <class F>
void ForPalette(Image& img, F f) {
    const DWORD n = img.GetNumColors();
    for (DWORD i = 0; i < n; ++i) {
        // Indices are passed as BYTE, so palettes of up to 256 entries are covered.
        const RGBQUAD c = img.GetPaletteColor(static_cast<BYTE>(i));
        RGBQUAD r = f(c);
        // Whatever f does to rgbReserved is undone, so only the three colour bytes change.
        r.rgbReserved = c.rgbReserved;
        img.SetPaletteColor(static_cast<BYTE>(i), r);
    }
}

// Each channel through a per-value function; the selected pixels of a
// 24-bit image or the entries of a palette.
template <class F>
bool MapChannels(Image& img, F value) {
    // An invalid image is reported as false before anything is touched.
    if (!img.IsValid()) return false;
    auto map = [&](RGBQUAD c) {
        c.rgbRed = value(c.rgbRed);
        c.rgbGreen = value(c.rgbGreen);
        c.rgbBlue = value(c.rgbBlue);
        return c;
    };
    // Palette pictures change their entries, not their pixels, so the selection plays no part for
    // them.
    if (img.IsIndexed()) {
        ForPalette(img, map);
        return true;
    }
    // Only selected pixels are rewritten; the rest keep their colour.
    ForSelected(img, [&](LONG x, LONG y) { img.SetPixelColor(x, y, map(img.GetPixelColor(x, y)), false); });
    return true;
}

}  // namespace

bool Light(Image& img, LONG brightness, LONG contrast) {
    // The factor is worked out once for all values. Contrast 0 gives 1.0, so v = 200 with
    // brightness 10 becomes trunc(72 + 10 + 128) = 210.
    const float factor = LightFactor(contrast);
    return MapChannels(img, [&](BYTE v) { return LightValue(v, factor, brightness); });
}

bool Gamma(Image& img, float gamma) {
    // The curve is built once. Gamma 1 gives exponent 1 and scale 255 / 255 = 1, so every value
    // maps to itself.
    const GammaCurve curve = MakeGammaCurve(gamma);
    return MapChannels(img, [&](BYTE v) { return GammaValue(v, curve); });
}

bool Colorize(Image& img, BYTE hue, BYTE saturation) {
    if (!img.IsValid()) return false;
    auto recolour = [&](RGBQUAD c) {
        RGBQUAD hsl = Image::RGBtoHSL(c);
        hsl.rgbRed = hue;
        hsl.rgbGreen = saturation;
        return Image::HSLtoRGB(hsl);
    };
    if (img.IsIndexed()) {
        // The new entries carry reserved byte 0.
        for (DWORD i = 0; i < img.GetNumColors(); ++i)
            img.SetPaletteColor(static_cast<BYTE>(i), recolour(img.GetPaletteColor(static_cast<BYTE>(i))));
        return true;
    }
    ForSelected(img, [&](LONG x, LONG y) { img.SetPixelColor(x, y, recolour(img.GetPixelColor(x, y)), false); });
    return true;
}

bool HuePalette(Image& img, float correction) {
    if (!img.IsValid()) return false;
    const DWORD n = img.GetNumColors();
    // Fewer than two colours means there is no palette to recolour, and the call counts as done.
    if (n < 2) return true;  // 24 bits: no palette
    // Hues are spread evenly across the entries: 256 entries give step 1, 16 entries give step 17,
    // so entry i gets HueByte(17 i, correction).
    const LONG step = static_cast<LONG>(255 / (n - 1));
    for (DWORD i = 0; i < n; ++i) {
        RGBQUAD hsl;
        hsl.rgbRed = HueByte(step * static_cast<LONG>(i), correction);
        // Saturation and lightness are fixed for every entry; only the hue varies.
        hsl.rgbGreen = 240;
        hsl.rgbBlue = 120;
        hsl.rgbReserved = 0;
        img.SetPaletteColor(static_cast<BYTE>(i), Image::HSLtoRGB(hsl));
    }
    return true;
}

bool Negative(Image& img) {
    if (!img.IsValid()) return false;
    if (!img.IsIndexed()) {
        // With a selection, only the colours inside it are inverted, through the accessors.
        if (img.SelectionIsValid()) {
            ForSelected(img, [&](LONG x, LONG y) {
                RGBQUAD c = img.GetPixelColor(x, y);
                c.rgbRed = static_cast<BYTE>(255 - c.rgbRed);
                c.rgbGreen = static_cast<BYTE>(255 - c.rgbGreen);
                c.rgbBlue = static_cast<BYTE>(255 - c.rgbBlue);
                img.SetPixelColor(x, y, c, false);
            });
        } else {
            // Every byte of the pixel area, fill bytes included.
            BYTE* p = img.GetBits(0);
            // Rows are effWidth bytes wide, so this count also takes in each row's fill bytes past
            // the pixels.
            const size_t n = static_cast<size_t>(img.GetEffWidth()) * img.GetHeight();
            for (size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>(255 - p[i]);
        }
        // The transparent colour is inverted too, so it still names the same pixels after they are
        // inverted.
        RGBQUAD t = img.GetTransColor();
        t.rgbRed = static_cast<BYTE>(255 - t.rgbRed);
        t.rgbGreen = static_cast<BYTE>(255 - t.rgbGreen);
        t.rgbBlue = static_cast<BYTE>(255 - t.rgbBlue);
        img.SetTransColor(t);
        return true;
    }
    // Gray palettes keep their entries; each selected pixel's index i becomes 255 - i instead.
    if (img.IsGrayScale()) {
        ForSelected(img,
                    [&](LONG x, LONG y) { img.SetPixelIndex(x, y, static_cast<BYTE>(255 - img.GetPixelIndex(x, y))); });
        return true;
    }
    // Other palettes invert their entries, and every pixel keeps its index.
    ForPalette(img, [](RGBQUAD c) {
        c.rgbRed = static_cast<BYTE>(255 - c.rgbRed);
        c.rgbGreen = static_cast<BYTE>(255 - c.rgbGreen);
        c.rgbBlue = static_cast<BYTE>(255 - c.rgbBlue);
        return c;
    });
    return true;
}

bool GrayScale(Image& img) {
    if (!img.IsValid()) return false;

    // A new 8-bit gray image of the same size and type, default information,
    // the alpha plane carried over.
    auto newGray = [&](Image& gray) {
        // Failure at any step, including the alpha copy, gives false, which the callers report as
        // out of memory.
        if (gray.Create(img.GetWidth(), img.GetHeight(), 8, img.GetType()) == nullptr) return false;
        gray.SetGrayPalette();
        if (img.AlphaIsValid() && !gray.AlphaCopy(img)) return false;
        return true;
    };

    // True-colour pictures are converted whole, with no regard to the selection, into a new 8-bit
    // picture that then replaces img.
    if (!img.IsIndexed()) {
        Image gray(img.GetType());
        if (!newGray(gray)) {
            img.SetError("Out of memory");
            return false;
        }
        ForAll(img, [&](LONG x, LONG y) {
            const RGBQUAD c = img.GetPixelColor(x, y);
            gray.SetPixelIndex(x, y, static_cast<BYTE>(GrayLevel(c)));
        });
        img.Adopt(gray);
        return true;
    }

    const DWORD n = img.GetNumColors();
    // Entries past n stay at level 0.
    BYTE levels[256] = {0};
    for (DWORD i = 0; i < n; ++i) {
        const RGBQUAD c = img.GetPaletteColor(static_cast<BYTE>(i));
        levels[i] = static_cast<BYTE>(GrayLevel(c));
    }

    // Below 8 bits the indices cannot hold 256 levels, so a new 8-bit picture is built.
    if (img.GetBpp() < 8) {
        // Built aside first: a failure leaves the image as it was.
        Image gray(img.GetType());
        if (!newGray(gray)) {
            img.SetError("Out of memory");
            return false;
        }
        ForAll(img, [&](LONG x, LONG y) { gray.SetPixelIndex(x, y, levels[img.GetPixelIndex(x, y)]); });
        img.Adopt(gray);
        return true;
    }

    // 8 bits: the blue byte of each entry takes its gray level, the pixels
    // take the level of their entry, and the palette becomes the gray ramp.
    for (DWORD i = 0; i < n; ++i) {
        RGBQUAD c = img.GetPaletteColor(static_cast<BYTE>(i));
        // The level is parked in the entry's blue byte so the pixel pass can read each pixel's new
        // index through its old entry. This must come before SetGrayPalette, which overwrites the
        // entries.
        c.rgbBlue = levels[i];
        img.SetPaletteColor(static_cast<BYTE>(i), c);
    }
    const LONG trans = img.GetTransIndex();
    // The transparent index moves to its entry's level, but only when it names an existing entry.
    if (trans >= 0 && static_cast<DWORD>(trans) < n) img.SetTransIndex(levels[trans]);
    // Each pixel reads its index from the blue byte set above, not from the gray ramp, which is
    // not in place yet.
    ForAll(img, [&](LONG x, LONG y) { img.SetPixelIndex(x, y, img.GetPaletteColor(img.GetPixelIndex(x, y)).rgbBlue); });
    img.SetGrayPalette();
    return true;
}

LONG Histogram(const Image& img, LONG* red, LONG* green, LONG* blue, LONG* gray) {
    LONG* arrays[4] = {red, green, blue, gray};
    for (LONG* a : arrays) {
        // Requested arrays are cleared even for an invalid image, so the caller gets zeros
        // together with a result of 0.
        if (a != nullptr) std::memset(a, 0, 256 * sizeof(LONG));
    }
    if (!img.IsValid()) return 0;
    ForSelected(img, [&](LONG x, LONG y) {
        const RGBQUAD c = img.GetPixelColor(x, y);
        if (red != nullptr) red[c.rgbRed]++;
        if (green != nullptr) green[c.rgbGreen]++;
        if (blue != nullptr) blue[c.rgbBlue]++;
        if (gray != nullptr) gray[GrayLevel(c)]++;
    });
    // The answer is the largest count in any requested array, or 0 when all four pointers are
    // null.
    LONG most = 0;
    for (LONG* a : arrays) {
        if (a == nullptr) continue;
        for (int i = 0; i < 256; ++i)
            if (a[i] > most) most = a[i];
    }
    return most;
}

namespace {

// The map applied to every pixel (24 bits) or every palette entry.
void ApplyLuma(Image& img, const BYTE map[256]) {
    if (img.IsIndexed()) {
        ForPalette(img, [&](RGBQUAD c) { return MapLuma(c, map); });
        return;
    }
    // Every pixel is mapped, whatever the selection.
    ForAll(img, [&](LONG x, LONG y) { img.SetPixelColor(x, y, MapLuma(img.GetPixelColor(x, y), map), false); });
}

// Lowest and highest gray level over every pixel (24 bits) or every
// palette entry.
void GrayRange(const Image& img, int* lowest, int* highest) {
    // If nothing is visited, lo stays 255 and hi stays 0.
    int lo = 255;
    int hi = 0;
    auto take = [&](RGBQUAD c) {
        const int g = GrayLevel(c);
        if (g < lo) lo = g;
        if (g > hi) hi = g;
    };
    if (img.IsIndexed()) {
        for (DWORD i = 0; i < img.GetNumColors(); ++i) take(img.GetPaletteColor(static_cast<BYTE>(i)));
    } else {
        ForAll(img, [&](LONG x, LONG y) { take(img.GetPixelColor(x, y)); });
    }
    *lowest = lo;
    *highest = hi;
}

void GrayHistogram(const Image& img, uint64_t histogram[256]) {
    for (int i = 0; i < 256; ++i) histogram[i] = 0;
    // The count covers every pixel, so it matches the width times height total that Normalize
    // passes on.
    ForAll(img, [&](LONG x, LONG y) { histogram[GrayLevel(img.GetPixelColor(x, y))]++; });
}

}  // namespace

bool HistogramStretch(Image& img) {
    if (!img.IsValid()) return false;
    int lo, hi;
    GrayRange(img, &lo, &hi);
    BYTE map[256];
    // A range the map cannot stretch leaves the picture untouched and returns false.
    if (!StretchMap(lo, hi, map)) return false;
    ApplyLuma(img, map);
    return true;
}

bool HistogramEqualize(Image& img) {
    if (!img.IsValid()) return false;
    uint64_t histogram[256];
    GrayHistogram(img, histogram);
    BYTE map[256];
    if (!EqualizeMap(histogram, map)) return false;
    ApplyLuma(img, map);
    return true;
}

bool HistogramNormalize(Image& img) {
    if (!img.IsValid()) return false;
    uint64_t histogram[256];
    GrayHistogram(img, histogram);
    BYTE map[256];
    // Computed in 64 bits, so large pictures cannot overflow the pixel count.
    const uint64_t pixels = static_cast<uint64_t>(img.GetWidth()) * img.GetHeight();
    if (!NormalizeMap(histogram, pixels, map)) return false;
    ApplyLuma(img, map);
    return true;
}

bool HistogramLog(Image& img) {
    if (!img.IsValid()) return false;
    int lo, hi;
    GrayRange(img, &lo, &hi);
    // An all-black picture has highest level 0; it is raised to 1 so LogMap always gets a level of
    // at least 1.
    if (hi < 1) hi = 1;
    BYTE map[256];
    LogMap(hi, map);
    ApplyLuma(img, map);
    return true;
}

bool HistogramRoot(Image& img) {
    if (!img.IsValid()) return false;
    int lo, hi;
    GrayRange(img, &lo, &hi);
    // As in HistogramLog, RootMap always gets a highest level of at least 1.
    if (hi < 1) hi = 1;
    BYTE map[256];
    RootMap(hi, map);
    ApplyLuma(img, map);
    return true;
}

}  // namespace reference

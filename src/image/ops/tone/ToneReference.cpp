// Plain versions of the tone and colour operations, pixel by pixel through
// the image's accessors; the test oracle of Tone.cpp. Also the luma
// maps of the histogram operations, which both versions use.
#include <cstring>

#include "image/ops/tone/ToneFiltersReference.h"

namespace tonefilters {

// Y -> trunc(clamp((Y - min) * 255 / (max - min))). Taken as the exact
// quotient of integers: 255 / (max - min) rounded first would put the top
// level at 254 for many ranges (5.1 * 50 = 254.99999999999997).
bool StretchMap(int lowest, int highest, BYTE map[256]) {
  if (highest == lowest) return false;
  const int span = highest - lowest;
  for (int y = 0; y < 256; ++y) {
    const int v = y - lowest;
    if (v <= 0)
      map[y] = 0;
    else if (v >= span)
      map[y] = 255;
    else
      map[y] = static_cast<BYTE>((v * 255) / span);
  }
  return true;
}

bool EqualizeMap(const uint64_t histogram[256], BYTE map[256]) {
  uint64_t running[256];
  uint64_t sum = 0;
  for (int i = 0; i < 256; ++i) {
    sum += histogram[i];
    running[i] = sum;
  }
  if (running[0] == running[255]) return false;
  // (H[i] - H[0]) * 255 / (H[255] - H[0]) truncated. The counts stay below
  // 2^31, so the product is exact in 64 bits and the integer quotient is
  // what an extended-precision division truncates to: a fraction a / b with
  // b < 2^31 lies at least 2^-31 from the next integer.
  const uint64_t span = running[255] - running[0];
  for (int i = 0; i < 256; ++i) map[i] = static_cast<BYTE>((running[i] - running[0]) * 255 / span);
  return true;
}

namespace {

// First level from the bottom (or from the top) at which the running count
// exceeds limit; 255 (or 0) when none does before the last level.
void NormalizeBounds(const uint64_t histogram[256], uint64_t limit, int* low, int* high) {
  uint64_t sum = 0;
  int l = 0;
  for (; l < 255; ++l) {
    sum += histogram[l];
    if (sum > limit) break;
  }
  sum = 0;
  int h = 255;
  for (; h > 0; --h) {
    sum += histogram[h];
    if (sum > limit) break;
  }
  *low = l;
  *high = h;
}

}  // namespace

bool NormalizeMap(const uint64_t histogram[256], uint64_t pixels, BYTE map[256]) {
  int low = 0;
  int high = 0;
  NormalizeBounds(histogram, pixels / 100, &low, &high);
  if (low == high) NormalizeBounds(histogram, 0, &low, &high);
  // The bounds never cross: both one-percent tails together hold at most
  // 2% of the pixels (and with limit 0 they are the first and last used
  // level). Equal bounds give no range.
  if (low >= high) return false;
  for (int k = 0; k < 256; ++k) {
    if (k < low)
      map[k] = 0;
    else if (k > high)
      map[k] = 255;
    else
      map[k] = static_cast<BYTE>(((k - low) * 254) / (high - low));
  }
  return true;
}

namespace {

// a = base^exponent with the smallest base (a >= 2).
void PowerOf(int a, int* base, int* exponent) {
  for (int c = 2; c <= a; ++c) {
    int x = a;
    int p = 0;
    while (x % c == 0) {
      x /= c;
      ++p;
    }
    if (x == 1 && p > 0) {
      *base = c;
      *exponent = p;
      return;
    }
  }
  *base = a;
  *exponent = 1;
}

}  // namespace

// Y -> trunc(ln(Y + 1) * 255 / ln(high + 1)), kept in 8 bits without
// clamping. The ratio of two logarithms is rational only when both numbers
// are powers of one base (ln 4 / ln 2 = 2); those levels are taken exactly,
// since the floating product lands just below the integer (509.99...). For
// every other pair of levels the value lies more than 4e-7 from an integer,
// far beyond the rounding of the floating evaluation.
void LogMap(int highest, BYTE map[256]) {
  const double f = RoundDouble(255.0 / RoundDouble(std::log(static_cast<double>(highest) + 1.0)));
  int highBase, highPower;
  PowerOf(highest + 1, &highBase, &highPower);
  map[0] = 0;
  for (int y = 1; y < 256; ++y) {
    int base, power;
    PowerOf(y + 1, &base, &power);
    int64_t v;
    if (base == highBase) {
      v = (255 * power) / highPower;
    } else {
      v = static_cast<int64_t>(RoundDouble(RoundDouble(std::log(static_cast<double>(y) + 1.0)) * f));
    }
    // Kept in 8 bits: a dark picture's levels wrap round.
    map[y] = static_cast<BYTE>(v & 0xFF);
  }
}

// Y -> trunc(clamp(sqrt(Y) * 128 / ln(high + 1))). The exact value is never
// an integer (a rational times 1 / ln of an integer) and lies at least
// 2.6e-8 from one for every pair of levels, so the floating evaluation
// truncates exactly.
void RootMap(int highest, BYTE map[256]) {
  const double f = RoundDouble(128.0 / RoundDouble(std::log(static_cast<double>(highest) + 1.0)));
  for (int y = 0; y < 256; ++y) {
    double v = RoundDouble(RoundDouble(std::sqrt(static_cast<double>(y))) * f);
    if (v < 0.0) v = 0.0;
    if (v > 255.0) v = 255.0;
    map[y] = static_cast<BYTE>(v);
  }
}

}  // namespace tonefilters

namespace reference {

using namespace tonefilters;

namespace {

// Every pixel of the selection box (the whole image without a mask) that is
// inside the selection, in row order.
template <class F>
void ForSelected(const Image& img, F f) {
  LONG xmin, ymin, xmax, ymax;
  if (!img.SelectionGetWorkArea(&xmin, &ymin, &xmax, &ymax)) return;
  for (LONG y = ymin; y < ymax; ++y) {
    for (LONG x = xmin; x < xmax; ++x) {
      if (img.SelectionIsInside(x, y)) f(x, y);
    }
  }
}

// Every pixel, selection or not.
template <class F>
void ForAll(const Image& img, F f) {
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
    const RGBQUAD c = img.GetPaletteColor(static_cast<BYTE>(i));
    RGBQUAD r = f(c);
    r.rgbReserved = c.rgbReserved;
    img.SetPaletteColor(static_cast<BYTE>(i), r);
  }
}

// Each channel through a per-value function; the selected pixels of a
// 24-bit image or the entries of a palette.
template <class F>
bool MapChannels(Image& img, F value) {
  if (!img.IsValid()) return false;
  auto map = [&](RGBQUAD c) {
    c.rgbRed = value(c.rgbRed);
    c.rgbGreen = value(c.rgbGreen);
    c.rgbBlue = value(c.rgbBlue);
    return c;
  };
  if (img.IsIndexed()) {
    ForPalette(img, map);
    return true;
  }
  ForSelected(img, [&](LONG x, LONG y) { img.SetPixelColor(x, y, map(img.GetPixelColor(x, y)), false); });
  return true;
}

}  // namespace

bool Light(Image& img, LONG brightness, LONG contrast) {
  const float factor = LightFactor(contrast);
  return MapChannels(img, [&](BYTE v) { return LightValue(v, factor, brightness); });
}

bool Gamma(Image& img, float gamma) {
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
  ForSelected(img, [&](LONG x, LONG y) {
    img.SetPixelColor(x, y, recolour(img.GetPixelColor(x, y)), false);
  });
  return true;
}

bool HuePalette(Image& img, float correction) {
  if (!img.IsValid()) return false;
  const DWORD n = img.GetNumColors();
  if (n < 2) return true;  // 24 bits: no palette
  const LONG step = static_cast<LONG>(255 / (n - 1));
  for (DWORD i = 0; i < n; ++i) {
    RGBQUAD hsl;
    hsl.rgbRed = HueByte(step * static_cast<LONG>(i), correction);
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
      const size_t n = static_cast<size_t>(img.GetEffWidth()) * img.GetHeight();
      for (size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>(255 - p[i]);
    }
    RGBQUAD t = img.GetTransColor();
    t.rgbRed = static_cast<BYTE>(255 - t.rgbRed);
    t.rgbGreen = static_cast<BYTE>(255 - t.rgbGreen);
    t.rgbBlue = static_cast<BYTE>(255 - t.rgbBlue);
    img.SetTransColor(t);
    return true;
  }
  if (img.IsGrayScale()) {
    ForSelected(img, [&](LONG x, LONG y) {
      img.SetPixelIndex(x, y, static_cast<BYTE>(255 - img.GetPixelIndex(x, y)));
    });
    return true;
  }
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
    if (gray.Create(img.GetWidth(), img.GetHeight(), 8, img.GetType()) == nullptr) return false;
    gray.SetGrayPalette();
    if (img.AlphaIsValid() && !gray.AlphaCopy(img)) return false;
    return true;
  };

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
  BYTE levels[256] = {0};
  for (DWORD i = 0; i < n; ++i) {
    const RGBQUAD c = img.GetPaletteColor(static_cast<BYTE>(i));
    levels[i] = static_cast<BYTE>(GrayLevel(c));
  }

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
    c.rgbBlue = levels[i];
    img.SetPaletteColor(static_cast<BYTE>(i), c);
  }
  const LONG trans = img.GetTransIndex();
  if (trans >= 0 && static_cast<DWORD>(trans) < n) img.SetTransIndex(levels[trans]);
  ForAll(img, [&](LONG x, LONG y) {
    img.SetPixelIndex(x, y, img.GetPaletteColor(img.GetPixelIndex(x, y)).rgbBlue);
  });
  img.SetGrayPalette();
  return true;
}

LONG Histogram(const Image& img, LONG* red, LONG* green, LONG* blue, LONG* gray) {
  LONG* arrays[4] = {red, green, blue, gray};
  for (LONG* a : arrays) {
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
  ForAll(img, [&](LONG x, LONG y) { img.SetPixelColor(x, y, MapLuma(img.GetPixelColor(x, y), map), false); });
}

// Lowest and highest gray level over every pixel (24 bits) or every
// palette entry.
void GrayRange(const Image& img, int* lowest, int* highest) {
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
  ForAll(img, [&](LONG x, LONG y) { histogram[GrayLevel(img.GetPixelColor(x, y))]++; });
}

}  // namespace

bool HistogramStretch(Image& img) {
  if (!img.IsValid()) return false;
  int lo, hi;
  GrayRange(img, &lo, &hi);
  BYTE map[256];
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
  const uint64_t pixels = static_cast<uint64_t>(img.GetWidth()) * img.GetHeight();
  if (!NormalizeMap(histogram, pixels, map)) return false;
  ApplyLuma(img, map);
  return true;
}

bool HistogramLog(Image& img) {
  if (!img.IsValid()) return false;
  int lo, hi;
  GrayRange(img, &lo, &hi);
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
  if (hi < 1) hi = 1;
  BYTE map[256];
  RootMap(hi, map);
  ApplyLuma(img, map);
  return true;
}

}  // namespace reference

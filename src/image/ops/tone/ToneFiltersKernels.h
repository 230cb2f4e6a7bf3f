// Building blocks of the fast tone and filter paths that stand in for a
// per-pixel call of a colour conversion. Each is built from the image's own
// conversions or from the shared per-value helpers, and tests compare each
// with the conversion it replaces over every input.
#ifndef LUMORA_IMAGE_TONEFILTERSKERNELS_H
#define LUMORA_IMAGE_TONEFILTERSKERNELS_H

#include <cstdint>
#include <cstdlib>
#include <functional>

#include "image/core/Image.h"
#include "image/parallel/Parallel.h"
#include "image/ops/tone/ToneFiltersReference.h"

namespace tonefilters {

// Calls run(y, x0, x1) for every run of selected pixels of the selection
// box (whole rows of the image without a mask), bottom row first.
template <class F>
void ForSelectedRuns(const Image& img, F run) {
  LONG xmin, ymin, xmax, ymax;
  if (!img.SelectionGetWorkArea(&xmin, &ymin, &xmax, &ymax)) return;
  if (!img.SelectionIsValid()) {
    if (xmin < xmax) {
      for (LONG y = ymin; y < ymax; ++y) run(y, xmin, xmax);
    }
    return;
  }
  for (LONG y = ymin; y < ymax; ++y) {
    const BYTE* mask = img.SelectionGetPointer(0, y);
    LONG x = xmin;
    while (x < xmax) {
      while (x < xmax && mask[x] == 0) ++x;
      const LONG start = x;
      while (x < xmax && mask[x] != 0) ++x;
      if (x > start) run(y, start, x);
    }
  }
}

// ForSelectedRuns over two bands of rows on two threads when the picture is
// large (see parallel::ForBands): run(band, y, x0, x1).
template <class F>
void ForSelectedRunsSplit(const Image& img, F run) {
  LONG xmin, ymin, xmax, ymax;
  if (!img.SelectionGetWorkArea(&xmin, &ymin, &xmax, &ymax) || xmin >= xmax) return;
  const bool masked = img.SelectionIsValid();
  const uint64_t pixels = static_cast<uint64_t>(xmax - xmin) * static_cast<uint64_t>(ymax - ymin);
  parallel::ForBands(ymin, ymax, pixels, [&](int band, LONG y0, LONG y1) {
    for (LONG y = y0; y < y1; ++y) {
      if (!masked) {
        run(band, y, xmin, xmax);
        continue;
      }
      const BYTE* mask = img.SelectionGetPointer(0, y);
      LONG x = xmin;
      while (x < xmax) {
        while (x < xmax && mask[x] == 0) ++x;
        const LONG start = x;
        while (x < xmax && mask[x] != 0) ++x;
        if (x > start) run(band, y, start, x);
      }
    }
  });
}

// The histogram operations' colour mapping, RGBtoYUV, Y through a map,
// YUVtoRGB, from tables: Y from three tables of products, U and V by the
// differences B - Y and R - Y, red by (Y', V), blue by (Y', U), green from
// two tables of products. Every table entry is the very double the
// conversion computes, so the result is the conversion's.
class LumaMapper {
 public:
  explicit LumaMapper(const BYTE map[256]);
  // bgr: blue, green, red in place.
  void MapPixel(BYTE* bgr) const {
    const int y = Luma(bgr[2], bgr[1], bgr[0]);
    FromYuv(map_[y], U(bgr[0], y), V(bgr[2], y), bgr);
  }
  RGBQUAD Map(RGBQUAD c) const {
    BYTE p[3] = {c.rgbBlue, c.rgbGreen, c.rgbRed};
    MapPixel(p);
    c.rgbBlue = p[0];
    c.rgbGreen = p[1];
    c.rgbRed = p[2];
    return c;
  }

  // The steps, open to the tests that compare them with the conversions.
  //
  // Y is a sum of products by factors of three decimals, so thousandfold it
  // is an integer n: the conversion's doubles stray from n / 1000 by far
  // less than 1 / 1000, which cannot carry a value that is not a whole
  // number across one. Only when n is a multiple of 1000 can truncating the
  // doubles give another result; those few colours take the doubles.
  int Luma(int r, int g, int b) const {
    const int n = 299 * r + 587 * g + 114 * b;
    const int y = n / 1000;
    if (y * 1000 != n) return y;
    return static_cast<int>(RoundDouble(RoundDouble(yr_[r] + yg_[g]) + yb_[b]));
  }
  int U(int b, int y) const { return u_[b - y + 255]; }
  int V(int r, int y) const { return v_[r - y + 255]; }
  void FromYuv(int y, int u, int v, BYTE* bgr) const {
    bgr[2] = red_[(y << 8) | v];
    bgr[0] = blue_[(y << 8) | u];
    bgr[1] = TruncClamp(RoundDouble(RoundDouble(static_cast<double>(y) - gu_[u]) - gv_[v]));
  }

 private:
  BYTE map_[256];
  double yr_[256], yg_[256], yb_[256];
  double gu_[256], gv_[256];
  BYTE u_[511], v_[511];
  BYTE red_[65536];
  BYTE blue_[65536];
};

// Colorize of a 24-bit colour: the lightness of RGBtoHSL depends only on
// max + min of the three components; the result is HSLtoRGB of (hue,
// saturation, lightness), one entry per sum.
class ColorizeTable {
 public:
  ColorizeTable(BYTE hue, BYTE saturation);
  void MapPixel(BYTE* bgr) const {
    int hi = bgr[0], lo = bgr[0];
    if (bgr[1] > hi) hi = bgr[1];
    if (bgr[1] < lo) lo = bgr[1];
    if (bgr[2] > hi) hi = bgr[2];
    if (bgr[2] < lo) lo = bgr[2];
    const BYTE* c = rgb_[hi + lo];
    bgr[0] = c[0];
    bgr[1] = c[1];
    bgr[2] = c[2];
  }

 private:
  BYTE rgb_[511][3];
};

// ---- Neighbourhood filters -------------------------------------------------------

// A heap block that frees itself; no exceptions, allocation failure shows
// as a null pointer.
template <class T>
class HeapArray {
 public:
  HeapArray() = default;
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  ~HeapArray() { std::free(p_); }
  bool Allocate(size_t count) {
    std::free(p_);
    p_ = nullptr;
    size_t bytes = 0;
    if (!CheckedMul(count == 0 ? 1 : count, sizeof(T), &bytes)) return false;
    p_ = static_cast<T*>(std::malloc(bytes));
    return p_ != nullptr;
  }
  T* get() const { return p_; }
  T& operator[](size_t i) const { return p_[i]; }

 private:
  T* p_ = nullptr;
};

// The source rows around the row being computed: rows[j] is image row
// y + lo + j (rows outside the picture are background rows), each padded
// with `pad` background pixels on both sides, three bytes per pixel (blue,
// green, red): pixel x at rows[j] + (x + pad) * 3. gray[j] holds the gray
// levels of the same row, pixel x at gray[j][x + pad] (Median only).
struct WindowRows {
  const BYTE* const* rows;
  const BYTE* const* gray;
  int64_t lo;
  int64_t hi;
  LONG pad;
};

// q = trunc(s / divisor), s itself for divisor 0, for |s| <= limit, the way
// the SSE2 convolution divides its 16-bit sums: the magnitude by a
// multiply-high and shift, verified over every |s| when made.
struct Divider16 {
  enum Mode { kIdentity, kNegate, kZero, kMagic };
  Mode mode;
  uint16_t multiplier;
  int shift;
  bool negate;
  // False when no multiplier is exact over the range.
  bool Make(LONG divisor, int limit);
  // The same steps on one value, for the tests.
  int Apply(int s) const;
};

// Convolution with a size x size kernel, rows in storage order.
//
// With SSE2 the sums are taken in 16-bit lanes when the kernel's range
// allows (no partial sum can leave 16 bits). Kernels whose rows repeat a
// pattern (Blur, the Gaussians, Soften, Sharpen, Edge) are then done in two
// passes: the source rows sharing a row pattern are summed first, each
// scaled (Gaussian 3x3: rows 1 2 1 / 2 4 2 / 1 2 1 are 1, 2, 1 times the
// pattern 1 2 1), and each pattern is applied across once to its sum. The
// sums are the same integers in any order, so the result is too.
class Convolution {
 public:
  // width: of the picture, for the pass buffers. False when memory is short.
  bool Init(const LONG* kernel, LONG size, LONG divisor, LONG offset, DWORD width);
  // Not to be called from two threads at once on one object.
  void Row(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) const;
  bool UsesSimd() const { return simd_; }
  bool UsesRowPatterns() const { return patterns_ > 0; }

 private:
  struct Tap {
    int row;  // index into rows
    int64_t dx;
    LONG weight;
  };
  struct Member {  // a source row of a pattern and its scale
    int row;
    LONG scale;
  };
  struct Across {  // a pattern's weight at dx (and at -dx when paired)
    int64_t dx;
    int64_t pairDx;
    bool paired;
    LONG weight;
  };
  struct Pattern {
    size_t firstMember, members;
    size_t firstAcross, across;
  };
  void PlainBytes(const WindowRows& w, LONG x0, size_t from, size_t to, BYTE* dst) const;
  bool InitPatterns(const LONG* kernel, LONG size, int64_t lo, int64_t hi, DWORD width);
  void PatternRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) const;
  void PatternChunk(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) const;
  static const size_t kMaxMembers = 8;
  static const size_t kMaxAcross = 32;

  HeapArray<Tap> taps_;
  size_t count_ = 0;
  LONG divisor_ = 1;
  LONG offset_ = 0;
  int64_t lo_ = 0, hi_ = 0;
  bool simd_ = false;
  Divider16 divider_ = {};
  size_t patterns_ = 0;
  HeapArray<Pattern> pattern_;
  HeapArray<Member> member_;
  HeapArray<Across> across_;
  HeapArray<int16_t> sums_;  // a pattern's first pass over one chunk
  HeapArray<int16_t> acc_;   // the patterns' second passes added up
};

// Per-channel minimum (Erode) or maximum (Dilate) over the window.
void MinMaxRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst, bool maximum);
// Contour: 255 - the value the neighbour scan settles on, per channel.
void ContourRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst);
// The median colour: the window sample of middle rank, ranked by gray level
// and then by position (rows upward, columns rightward). keys: scratch of
// (hi - lo + 1)^2 entries.
void MedianRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst, uint32_t* keys);

// GrayLevel of n pixels of blue, green, red bytes.
void GrayLevels(const BYTE* bgr, size_t n, BYTE* gray);

// Nearest palette index in HSL space, as GetNearestIndex(color, HSL) finds
// it on a palette whose cache is not stale: a pure function of the colour's
// red, green and blue, remembered for the colours met.
class NearestPalette {
 public:
  bool Init(const Image& img);
  BYTE Find(BYTE red, BYTE green, BYTE blue) {
    const uint32_t key = (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
    Slot& s = cache_[(key * 2654435761u) >> (32 - kCacheBits)];
    if (s.key != (key | kValid)) {
      s.key = key | kValid;
      s.index = Search(red, green, blue);
    }
    return s.index;
  }

 private:
  static const int kCacheBits = 14;
  static const uint32_t kValid = 0x80000000u;
  struct Slot {
    uint32_t key;
    BYTE index;
  };
  BYTE Search(BYTE red, BYTE green, BYTE blue) const;
  RGBQUAD hsl_[256];
  DWORD count_ = 0;
  HeapArray<Slot> cache_;
};

// The draws of EffectRandom, the same sequence from the same seed (one
// rand() call when made), made 64 at a time: eight states are stepped at
// once by jumping eight places along the sequence, which frees the draws
// from waiting on each other.
class BufferedRandom {
 public:
  BufferedRandom() : state_(static_cast<uint32_t>(std::rand())) {
    uint32_t a = 1, c = 0;
    for (int j = 0; j < 8; ++j) {
      a = a * 214013u;
      c = c * 214013u + 2531011u;
      mul_[j] = a;
      add_[j] = c;
    }
  }
  int Next() {
    if (pos_ == kBuffer) Refill();
    return buffer_[pos_++];
  }

 private:
  static const int kBuffer = 64;
  void Refill() {
    for (int k = 0; k < kBuffer; k += 8) {
      for (int j = 0; j < 8; ++j) buffer_[k + j] = static_cast<uint16_t>(((mul_[j] * state_ + add_[j]) >> 16) & 0x7FFF);
      state_ = mul_[7] * state_ + add_[7];
    }
    pos_ = 0;
  }
  uint32_t state_;
  uint32_t mul_[8], add_[8];  // state after j + 1 steps: mul_[j] * state + add_[j]
  uint16_t buffer_[kBuffer];
  int pos_ = kBuffer;
};

}  // namespace tonefilters

#endif  // LUMORA_IMAGE_TONEFILTERSKERNELS_H

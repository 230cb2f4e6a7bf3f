// Row kernels of the neighbourhood filters: each computes one run of an
// output row from padded source rows (see WindowRows), with SSE2 where the
// compiler targets it and the same arithmetic in plain code for the rest of
// the run and for machines without SSE2.
#include <algorithm>
#include <cstring>

#include "image/ToneFiltersKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tonefilters {

namespace {

#if defined(__SSE2__)
// Run-time switch for the SSE2 paths; it starts on whenever the build targets SSE2.
bool g_simd = true;
#else
bool g_simd = false;
#endif

// Source rows are padded by w.pad pixels of 3 bytes on the left, so x may go down to -w.pad. row
// indexes w.rows, the window's source rows in order.
inline const BYTE* Pixel(const WindowRows& w, int row, int64_t x) {
  return w.rows[row] + (x + w.pad) * 3;
}

}  // namespace

bool SimdAvailable() {
#if defined(__SSE2__)
  return true;
#else
  return false;
#endif
}

// Enabling has no effect on a build without SSE2.
void SetSimdEnabled(bool enabled) { g_simd = enabled && SimdAvailable(); }

bool SimdEnabled() { return g_simd; }

// ---------------------------------------------------------------------------
// Division of the 16-bit sums

bool Divider16::Make(LONG divisor, int limit) {
  // Make chooses how Apply and the SSE2 path divide sums whose magnitude is at most limit. A false
  // return means no 16-bit multiplier is exact, and Init then keeps to plain code.
  negate = false;
  multiplier = 0;
  shift = 0;
  if (divisor == 0 || divisor == 1) {
    mode = kIdentity;
    return true;
  }
  if (divisor == -1) {
    mode = kNegate;
    return true;
  }
  const int64_t d = divisor < 0 ? -static_cast<int64_t>(divisor) : divisor;
  if (d > limit) {
    mode = kZero;  // every |s| <= limit is below the divisor
    return true;
  }
  mode = kMagic;
  negate = divisor < 0;
  // Tries shifts for m = ceil(2^(16+sh) / d) that fit 16 bits and give a / d for every a from 0 to
  // limit, each checked. For d = 3 and limit 765, sh = 0 with m = 21846 works, since 765 * 21846
  // >> 16 = 255.
  for (int sh = 0; sh < 16; ++sh) {
    const int64_t m = ((static_cast<int64_t>(1) << (16 + sh)) + d - 1) / d;
    if (m > 0xFFFF) break;
    bool exact = true;
    for (int64_t a = 0; a <= limit && exact; ++a) exact = ((a * m) >> (16 + sh)) == a / d;
    if (exact) {
      multiplier = static_cast<uint16_t>(m);
      shift = sh;
      return true;
    }
  }
  return false;
}

int Divider16::Apply(int s) const {
  switch (mode) {
    case kIdentity: return s;
    case kNegate: return -s;
    case kZero: return 0;
    default: break;
  }
  // The sign mask turns s into its magnitude and back, so the quotient truncates toward zero: s =
  // -7 with d = 3 gives a = 7, q = 2 and the result -2.
  const int sign = s < 0 ? -1 : 0;
  const int a = (s ^ sign) - sign;
  int q = static_cast<int>((static_cast<uint32_t>(a) * multiplier) >> 16) >> shift;
  q = (q ^ sign) - sign;
  return negate ? -q : q;
}

// ---------------------------------------------------------------------------
// Convolution

bool Convolution::Init(const LONG* kernel, LONG size, LONG divisor, LONG offset) {
  divisor_ = divisor;
  offset_ = offset;
  count_ = 0;
  int64_t lo, hi;
  WindowRange(size, &lo, &hi);
  // An empty window still allocates one slot. No taps are kept, so every sum is 0 on the plain
  // path.
  if (lo > hi) {
    taps_.Allocate(1);
    simd_ = false;
    return taps_.get() != nullptr;
  }
  const size_t n = static_cast<size_t>(size) * static_cast<size_t>(size);
  if (!taps_.Allocate(n)) return false;
  int64_t sumAbs = 0;
  for (int64_t dy = lo; dy <= hi; ++dy) {
    for (int64_t dx = lo; dx <= hi; ++dx) {
      const LONG weight = kernel[KernelIndex(size, dx, dy)];
      if (weight == 0) continue;  // adds nothing, even to a wrapping sum
      // Each tap keeps its window row (dy - lo, an index into w.rows) and its column offset dx.
      Tap& t = taps_[count_++];
      t.row = static_cast<int>(dy - lo);
      t.dx = dx;
      t.weight = weight;
      sumAbs += weight < 0 ? -static_cast<int64_t>(weight) : weight;
      if (sumAbs > 1000000) sumAbs = 1000000;  // far past the 16-bit range
    }
  }
  // 16-bit lanes hold every partial sum and the result plus offset when
  // sum(|w|) * 255 + |offset| fits; the division must be exact over the
  // sums' range.
  const int64_t limit = sumAbs * 255;
  const int64_t absOffset = offset < 0 ? -static_cast<int64_t>(offset) : offset;
  // For a 3x3 box of ones, sumAbs is 9 and limit is 2295. With offset 0, the SSE2 path is used
  // when SSE2 is enabled and Make(divisor, 2295) finds a multiplier.
  simd_ = SimdEnabled() && limit + absOffset <= 32767 && divider_.Make(divisor, static_cast<int>(limit));
  return true;
}

// Bytes [from, to) of the run starting at pixel x0, each channel on its
// own: the 32-bit wrapping sum of the plain version.
void Convolution::PlainBytes(const WindowRows& w, LONG x0, size_t from, size_t to, BYTE* dst) const {
  for (size_t i = from; i < to; ++i) {
    uint32_t sum = 0;
    for (size_t t = 0; t < count_; ++t) {
      const Tap& tap = taps_[t];
      // Byte i of every tap's pixel belongs to the same channel, because tap offsets move by whole
      // 3-byte pixels.
      sum += static_cast<uint32_t>(tap.weight) * Pixel(w, tap.row, x0 + tap.dx)[i];
    }
    dst[i] = FilterResult(static_cast<int32_t>(sum), divisor_, offset_);
  }
}

void Convolution::Row(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) const {
  const size_t n = static_cast<size_t>(x1 - x0) * 3;
  size_t i = 0;
#if defined(__SSE2__)
  if (simd_) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i offset = _mm_set1_epi16(static_cast<short>(offset_));
    const __m128i mul = _mm_set1_epi16(static_cast<short>(divider_.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(divider_.shift);
    const BYTE* base[64];
    // Up to 64 tap source pointers are worked out once per run; with more taps, each block
    // recomputes them.
    const size_t direct = count_ <= 64 ? count_ : 0;
    for (size_t t = 0; t < direct; ++t) base[t] = Pixel(w, taps_[t].row, x0 + taps_[t].dx);
    // Sixteen bytes per step, five and a third pixels, widened to two sets of eight 16-bit lanes.
    for (; i + 16 <= n; i += 16) {
      __m128i lo = zero;
      __m128i hi = zero;
      for (size_t t = 0; t < count_; ++t) {
        const Tap& tap = taps_[t];
        const BYTE* src = (t < direct ? base[t] : Pixel(w, tap.row, x0 + tap.dx)) + i;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i vl = _mm_unpacklo_epi8(v, zero);
        const __m128i vh = _mm_unpackhi_epi8(v, zero);
        // Weights of 1 and -1 add or subtract without a multiply. Other weights use 16-bit
        // products, which fit because Init bounded sum(|w|) * 255.
        if (tap.weight == 1) {
          lo = _mm_add_epi16(lo, vl);
          hi = _mm_add_epi16(hi, vh);
        } else if (tap.weight == -1) {
          lo = _mm_sub_epi16(lo, vl);
          hi = _mm_sub_epi16(hi, vh);
        } else {
          const __m128i wt = _mm_set1_epi16(static_cast<short>(tap.weight));
          lo = _mm_add_epi16(lo, _mm_mullo_epi16(vl, wt));
          hi = _mm_add_epi16(hi, _mm_mullo_epi16(vh, wt));
        }
      }
      __m128i q[2] = {lo, hi};
      for (__m128i& s : q) {
        switch (divider_.mode) {
          case Divider16::kIdentity:
            break;
          case Divider16::kNegate:
            s = _mm_sub_epi16(zero, s);
            break;
          case Divider16::kZero:
            s = zero;
            break;
          case Divider16::kMagic: {
            const __m128i sign = _mm_srai_epi16(s, 15);
            __m128i a = _mm_sub_epi16(_mm_xor_si128(s, sign), sign);
            // As in Apply: the high 16 bits of magnitude times multiplier, then a right shift by
            // shift.
            a = _mm_srl_epi16(_mm_mulhi_epu16(a, mul), shift);
            s = _mm_sub_epi16(_mm_xor_si128(a, sign), sign);
            if (divider_.negate) s = _mm_sub_epi16(zero, s);
            break;
          }
        }
        s = _mm_add_epi16(s, offset);
      }
      // packus clamps each lane to 0..255 as it packs.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(q[0], q[1]));
    }
  }
#endif
  // The bytes after the last full block of 16 go through the plain loop from i; without SSE2 that
  // is all of them.
  PlainBytes(w, x0, i, n, dst);
}

// ---------------------------------------------------------------------------
// Erode and Dilate

void MinMaxRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst, bool maximum) {
  const size_t n = static_cast<size_t>(x1 - x0) * 3;
  if (w.lo > w.hi) {
    // An empty window yields the neutral value: 0 for a maximum, 255 for a minimum.
    std::memset(dst, maximum ? 0 : 255, n);  // an empty window
    return;
  }
  const int rows = static_cast<int>(w.hi - w.lo + 1);
  size_t i = 0;
#if defined(__SSE2__)
  if (g_simd) {
    for (; i + 16 <= n; i += 16) {
      // The SSE2 path starts from the window's first pixel instead of the neutral value. That
      // pixel is visited again in the loop, which min and max ignore.
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixel(w, 0, x0 + w.lo) + i));
      for (int r = 0; r < rows; ++r) {
        for (int64_t dx = w.lo; dx <= w.hi; ++dx) {
          const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixel(w, r, x0 + dx) + i));
          v = maximum ? _mm_max_epu8(v, s) : _mm_min_epu8(v, s);
        }
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    }
  }
#endif
  for (; i < n; ++i) {
    int v = maximum ? 0 : 255;
    for (int r = 0; r < rows; ++r) {
      for (int64_t dx = w.lo; dx <= w.hi; ++dx) {
        const int s = Pixel(w, r, x0 + dx)[i];
        v = maximum ? (s > v ? s : v) : (s < v ? s : v);
      }
    }
    dst[i] = static_cast<BYTE>(v);
  }
}

// ---------------------------------------------------------------------------
// Contour: for dx = -1, 0, 1 and within it dy = -1, 0, 1, a neighbour n
// replaces m when n - c > m, that is when n > c + m; the centre never does.

void ContourRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) {
  const size_t n = static_cast<size_t>(x1 - x0) * 3;
  size_t i = 0;
#if defined(__SSE2__)
  if (g_simd) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(-1);
    for (; i + 16 <= n; i += 16) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixel(w, 1, x0) + i));
      __m128i m = zero;
      for (int dx = -1; dx <= 1; ++dx) {
        for (int row = 0; row < 3; ++row) {
          if (dx == 0 && row == 1) continue;
          const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixel(w, row, x0 + dx) + i));
          // c + m saturates at 255, above which no byte lies.
          const __m128i limit = _mm_adds_epu8(c, m);
          // keep is all ones where s <= c + m, so m stays; elsewhere s replaces m, as the rule
          // above requires.
          const __m128i keep = _mm_cmpeq_epi8(_mm_subs_epu8(s, limit), zero);
          m = _mm_or_si128(_mm_and_si128(keep, m), _mm_andnot_si128(keep, s));
        }
      }
      // XOR with all ones gives 255 - m in every byte.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(m, ones));
    }
  }
#endif
  for (; i < n; ++i) {
    const int c = Pixel(w, 1, x0)[i];
    int m = 0;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int row = 0; row < 3; ++row) {
        // The centre is not skipped here: s - c is 0 there, which is never above m, since m starts
        // at 0.
        const int s = Pixel(w, row, x0 + dx)[i];
        if (s - c > m) m = s;
      }
    }
    dst[i] = static_cast<BYTE>(255 - m);
  }
}

// ---------------------------------------------------------------------------
// Median

namespace {

// The median of nine distinct keys: the classic 19-exchange network.
template <class T, class Lo, class Hi>
inline T MedianOfNine(T* p, Lo lower, Hi upper) {
  auto sort2 = [&](int a, int b) {
    const T x = lower(p[a], p[b]);
    p[b] = upper(p[a], p[b]);
    p[a] = x;
  };
  sort2(1, 2); sort2(4, 5); sort2(7, 8);
  sort2(0, 1); sort2(3, 4); sort2(6, 7);
  sort2(1, 2); sort2(4, 5); sort2(7, 8);
  sort2(0, 3); sort2(5, 8); sort2(4, 7);
  sort2(3, 6); sort2(1, 4); sort2(2, 5);
  sort2(4, 7); sort2(4, 2); sort2(6, 4);
  sort2(4, 2);
  return p[4];
}

}  // namespace

void MedianRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst, uint32_t* keys) {
  const int64_t side = w.hi - w.lo + 1;
  const size_t count = static_cast<size_t>(side * side);
  // key = gray level, then position in collection order; all distinct.
  int bits = 0;
  while ((static_cast<size_t>(1) << bits) < count) ++bits;
  const uint32_t posMask = (static_cast<uint32_t>(1) << bits) - 1;
  LONG x = x0;
#if defined(__SSE2__)
  // A 3x3 window takes eight pixels per step. Each key is a 16-bit lane holding gray * 16 + j, at
  // most 255 * 16 + 8 = 4088, so signed 16-bit min and max order the keys correctly.
  if (g_simd && side == 3) {
    const __m128i zero = _mm_setzero_si128();
    for (; x + 8 <= x1; x += 8) {
      __m128i k[9];
      for (int j = 0; j < 9; ++j) {
        // Gray rows hold one byte per pixel and are padded by w.pad like the colour rows. j % 3
        // picks a column from x - 1 to x + 1.
        const BYTE* g = w.gray[j / 3] + (x + (j % 3) - 1 + w.pad);
        const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g)), zero);
        k[j] = _mm_or_si128(_mm_slli_epi16(v, 4), _mm_set1_epi16(static_cast<short>(j)));
      }
      const __m128i med = MedianOfNine(
          k, [](__m128i a, __m128i b) { return _mm_min_epi16(a, b); },
          [](__m128i a, __m128i b) { return _mm_max_epi16(a, b); });
      alignas(16) uint16_t picked[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(picked), med);
      for (int lane = 0; lane < 8; ++lane) {
        // The low 4 bits of the median key name one window pixel, and that pixel's full colour is
        // copied rather than a median per channel.
        const int j = picked[lane] & 15;
        const BYTE* s = Pixel(w, j / 3, x + lane + (j % 3) - 1);
        BYTE* d = dst + static_cast<size_t>(x - x0 + lane) * 3;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
  }
#endif
  // keys must hold count entries; windows other than nine pixels go through nth_element.
  for (; x < x1; ++x) {
    size_t n = 0;
    for (int64_t row = 0; row < side; ++row) {
      for (int64_t dx = w.lo; dx <= w.hi; ++dx) {
        keys[n] = (static_cast<uint32_t>(w.gray[row][x + dx + w.pad]) << bits) | static_cast<uint32_t>(n);
        ++n;
      }
    }
    uint32_t pick;
    if (count == 9) {
      pick = MedianOfNine(
          keys, [](uint32_t a, uint32_t b) { return a < b ? a : b; },
          [](uint32_t a, uint32_t b) { return a < b ? b : a; });
    } else {
      // Only the element at count / 2 is placed. Because the keys are distinct, exactly one pixel
      // owns it.
      std::nth_element(keys, keys + count / 2, keys + count);
      pick = keys[count / 2];
    }
    const size_t pos = pick & posMask;
    // pos / side is the window row, and pos % side is the column counted from w.lo.
    const BYTE* s = Pixel(w, static_cast<int>(pos / side), x + w.lo + static_cast<int64_t>(pos % side));
    BYTE* d = dst + static_cast<size_t>(x - x0) * 3;
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

// ---------------------------------------------------------------------------
// Gray levels

void GrayLevels(const BYTE* bgr, size_t n, BYTE* gray) {
  size_t x = 0;
#if defined(__SSE2__)
  if (g_simd) {
    // Four pixels a step: bytes 3k..3k+2 moved to lane k (32 bits each) by
    // byte shifts, then 117 b + 306 r and 601 g by multiply-adds of the
    // even and odd bytes. Each 16-byte load reads 4 bytes past its four
    // pixels, so the last pixels are left to the plain loop.
    const __m128i lane0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0);
    const __m128i lane1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0);
    const __m128i lane2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0);
    const __m128i lane3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
    const __m128i evenMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i wEven = _mm_set1_epi32((306 << 16) | 117);
    const __m128i wOdd = _mm_set1_epi32(601);
    auto four = [&](const BYTE* p) {
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i m = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(l, lane0), _mm_and_si128(_mm_slli_si128(l, 1), lane1)),
          _mm_or_si128(_mm_and_si128(_mm_slli_si128(l, 2), lane2), _mm_and_si128(_mm_slli_si128(l, 3), lane3)));
      const __m128i even = _mm_and_si128(m, evenMask);   // blue, red
      const __m128i odd = _mm_srli_epi16(m, 8);          // green, 0
      const __m128i sum = _mm_add_epi32(_mm_madd_epi16(even, wEven), _mm_madd_epi16(odd, wOdd));
      return _mm_srli_epi32(sum, 10);
    };
    // Each step reads 52 bytes from byte 3x. The last load starts at byte 3x + 36 and ends at byte
    // 3x + 51, inside pixel x + 17, hence the test x + 18 <= n.
    for (; x + 18 <= n; x += 16) {
      const BYTE* p = bgr + x * 3;
      // Each sum is at most 1024 * 255 >> 10 = 255, so both packs keep it exactly.
      const __m128i a = _mm_packs_epi32(four(p), four(p + 12));
      const __m128i b = _mm_packs_epi32(four(p + 24), four(p + 36));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + x), _mm_packus_epi16(a, b));
    }
  }
#endif
  // Pixels the SSE2 loop left, or all pixels without SSE2, are converted one at a time.
  for (; x < n; ++x) gray[x] = static_cast<BYTE>(GrayLevel(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]));
}

// ---------------------------------------------------------------------------
// Nearest palette entry

bool NearestPalette::Init(const Image& img) {
  count_ = img.GetNumColors();
  // At most 256 entries are converted to HSL here, once, so Search compares in HSL space without
  // converting the palette again.
  if (count_ > 256) count_ = 256;
  for (DWORD i = 0; i < count_; ++i) hsl_[i] = Image::RGBtoHSL(img.GetPaletteColor(static_cast<BYTE>(i)));
  if (!cache_.Allocate(static_cast<size_t>(1) << kCacheBits)) return false;
  // Every cache slot starts as zero bytes.
  std::memset(cache_.get(), 0, sizeof(Slot) << kCacheBits);
  return true;
}

BYTE NearestPalette::Search(BYTE red, BYTE green, BYTE blue) const {
  RGBQUAD c;
  c.rgbRed = red;
  c.rgbGreen = green;
  c.rgbBlue = blue;
  c.rgbReserved = 0;
  const RGBQUAD target = Image::RGBtoHSL(c);
  // The largest possible squared distance is 3 * 255 * 255 = 195075, below 200000, so the first
  // entry always sets best. An empty palette yields index 0.
  long best = 200000;
  BYTE bestIndex = 0;
  for (DWORD i = 0; i < count_; ++i) {
    const long d0 = static_cast<long>(hsl_[i].rgbBlue) - target.rgbBlue;
    const long d1 = static_cast<long>(hsl_[i].rgbGreen) - target.rgbGreen;
    const long d2 = static_cast<long>(hsl_[i].rgbRed) - target.rgbRed;
    const long distance = d0 * d0 + d1 * d1 + d2 * d2;
    // An exact match ends the scan. Otherwise ties keep the lowest index, since only a strictly
    // smaller distance replaces best.
    if (distance == 0) return static_cast<BYTE>(i);
    if (distance < best) {
      best = distance;
      bestIndex = static_cast<BYTE>(i);
    }
  }
  return bestIndex;
}

}  // namespace tonefilters

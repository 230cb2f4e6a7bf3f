// NearestPalette: the HSL nearest-entry search of Image::GetNearestIndex,
// fast. See NearestPalette.h.
#include "image/NearestPalette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/Image.h"
#include "image/TransformSupport.h"

namespace geomops {

NearestPalette::NearestPalette() : count_(0), table_(nullptr), shift_(32), black_(0) {
  std::memset(palette_, 0, sizeof(palette_));
  std::memset(start_, 0, sizeof(start_));
}

NearestPalette::~NearestPalette() { std::free(table_); }

void NearestPalette::Init(const RGBQUAD* palette, DWORD count, uint64_t lookups) {
  std::free(table_);
  table_ = nullptr;
  if (count > 256) count = 256;
  if (count < 1) count = 1;
  count_ = static_cast<int>(count);
  std::memset(palette_, 0, sizeof(palette_));
  if (palette != nullptr) std::memcpy(palette_, palette, count * sizeof(RGBQUAD));

  for (int i = 0; i < count_; ++i) {
    const RGBQUAD hsl = Image::RGBtoHSL(palette_[i]);
    sorted_[i].h = hsl.rgbRed;
    sorted_[i].s = hsl.rgbGreen;
    sorted_[i].l = hsl.rgbBlue;
    sorted_[i].index = i;
  }
  std::stable_sort(sorted_, sorted_ + count_,
                   [](const Candidate& a, const Candidate& b) { return a.l < b.l; });
  int p = 0;
  for (int l = 0; l <= 256; ++l) {
    while (p < count_ && sorted_[p].l < l) ++p;
    start_[l] = p;
  }
  black_ = Search(0, 0, 0);

  // Remembered answers: about two slots per expected look-up, between 4 Ki
  // and 4 Mi slots (16 MiB).
  if (lookups >= 256) {
    int bits = 12;
    while (bits < 22 && (uint64_t(1) << bits) < 2 * lookups) ++bits;
    const size_t bytes = (size_t(1) << bits) * sizeof(uint32_t);
    table_ = static_cast<uint32_t*>(std::calloc(size_t(1) << bits, sizeof(uint32_t)));
    if (table_ != nullptr) AdviseLargePages(table_, bytes);
    shift_ = 32 - bits;
  }
}

BYTE NearestPalette::Search(BYTE red, BYTE green, BYTE blue) const {
  RGBQUAD c;
  c.rgbRed = red;
  c.rgbGreen = green;
  c.rgbBlue = blue;
  c.rgbReserved = 0;
  const RGBQUAD hsl = Image::RGBtoHSL(c);
  const int h = hsl.rgbRed, s = hsl.rgbGreen, l = hsl.rgbBlue;

  // The least distance, the lowest index among equals: what the linear
  // search answers (its starting best, 200000, exceeds every distance).
  int best = 200000;
  int bestIndex = 0;
  bool found = false;
  int up = start_[l];
  int down = up - 1;
  while (up < count_ || down >= 0) {
    const int du = up < count_ ? sorted_[up].l - l : 1 << 20;
    const int dd = down >= 0 ? l - sorted_[down].l : 1 << 20;
    const bool takeUp = du <= dd;
    const int dl = takeUp ? du : dd;
    // Entries farther in lightness alone than the best cannot win, nor tie.
    if (found && dl * dl > best) break;
    const Candidate& e = takeUp ? sorted_[up++] : sorted_[down--];
    const int dh = e.h - h, ds = e.s - s;
    const int d = dl * dl + dh * dh + ds * ds;
    if (!found || d < best || (d == best && e.index < bestIndex)) {
      best = d;
      bestIndex = e.index;
      found = true;
    }
  }
  return static_cast<BYTE>(bestIndex);
}

}  // namespace geomops

// NearestPalette: the palette entry Image::GetNearestIndex(colour, HSL)
// answers, found quickly.
//
// The search of GetNearestIndex converts the colour and every entry to HSL
// and answers the first entry of least squared distance. This class gives
// the same answer for every colour (the tests check all 2^24 colours
// against GetNearestIndex on several palettes): the entries are converted
// once and sorted by lightness, and the search walks outwards from the
// colour's lightness, stopping once the lightness difference alone exceeds
// the best distance found. Answers are remembered in a colour-indexed table,
// so a picture pays one search per distinct colour.
#ifndef LUMORA_IMAGE_NEARESTPALETTE_H
#define LUMORA_IMAGE_NEARESTPALETTE_H

#include <cstddef>
#include <cstdint>

#include "image/Platform.h"

namespace geomops {

class NearestPalette {
 public:
  NearestPalette();
  ~NearestPalette();
  NearestPalette(const NearestPalette&) = delete;
  NearestPalette& operator=(const NearestPalette&) = delete;

  // The palette (count entries, 1 .. 256) and about how many look-ups will
  // follow, which sizes the table of remembered answers (none for few).
  void Init(const RGBQUAD* palette, DWORD count, uint64_t lookups);

  // The search itself, without the table.
  BYTE Search(BYTE red, BYTE green, BYTE blue) const;

  // Through the table of answers.
  BYTE Find(BYTE red, BYTE green, BYTE blue) {
    const uint32_t key = (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
    if (table_ == nullptr) return Search(red, green, blue);
    if (key == 0) return black_;
    // Entry: answer in the top byte, colour in the low three; 0 is empty
    // (black never goes into the table).
    uint32_t& slot = table_[(key * 2654435761u) >> shift_];
    if ((slot & 0xFFFFFF) == key) return static_cast<BYTE>(slot >> 24);
    const BYTE index = Search(red, green, blue);
    slot = (static_cast<uint32_t>(index) << 24) | key;
    return index;
  }

  const RGBQUAD& Entry(BYTE index) const { return palette_[index]; }

 private:
  struct Candidate {
    int h, s, l;
    int index;
  };
  Candidate sorted_[256];
  int count_;
  // First position in sorted_ with lightness >= l, for l = 0 .. 256.
  int start_[257];
  RGBQUAD palette_[256];
  uint32_t* table_;
  int shift_;
  BYTE black_;
};

}  // namespace geomops

#endif  // LUMORA_IMAGE_NEARESTPALETTE_H

// Building blocks of the fast colour-depth paths.
#pragma once

#include <cstdint>

#include "image/core/Platform.h"

namespace depthkernels {

// The palette entry NearestPalette::Search answers (least squared HSL
// distance, the lowest index among equals), found without measuring every
// entry: the entries are kept in order of one HSL component (the one they
// spread most over), in blocks of eight, and the blocks are measured from
// the colour's own value of that component outwards, until the
// component's difference alone puts every block left farther than the
// best entry found. Ties go by the entry's index, as each distance carries
// the index in its low byte.
class OrderedNearest {
public:
    // count entries, 1 .. 256 (as NearestPalette::Init takes them).
    void Init(const RGBQUAD* palette, DWORD count);
    BYTE Search(BYTE red, BYTE green, BYTE blue) const;

private:
    static const int kFar = 1023;  // padding entries: farther than any real one
    int blocks_ = 0;
    int axis_ = 0;                    // 0 hue, 1 saturation, 2 lightness
    alignas(16) int16_t c_[3][256];   // the components, in the order kept
    alignas(16) int32_t index_[256];  // each entry's palette index
    int lo_[32], hi_[32];             // each block's range of the ordering component
    uint8_t start_[256];              // first block whose range reaches a value
    bool plain_ = false;
};

}  // namespace depthkernels

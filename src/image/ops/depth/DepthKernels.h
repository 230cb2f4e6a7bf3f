// Building blocks of the fast colour-depth paths.
#pragma once

#include <cstdint>
#include <vector>

#include "image/core/Platform.h"

namespace depthkernels {

// Image::RGBtoHSL's hue, saturation and lightness of a colour, the
// divisions by the colour's spread and sum done as multiplications by
// reciprocals (exact for every colour).
void HslOf(int red, int green, int blue, int* hue, int* saturation, int* lightness);

// The palette entry NearestPalette::Search answers (least squared HSL
// distance, the lowest index among equals), found without measuring every
// entry: HSL space is cut into cells of 16 x 16 x 16 values, and a colour
// is measured against the entries of its cell's list only. The list holds
// every entry that can be nearest to some colour of the cell: each entry
// whose least distance to the cell is within the greatest distance from
// the cell to the entry that is farthest from none of it (the least such
// greatest distance), so the answer's distance never exceeds that bound.
// Lists are made when a colour first falls into their cell. Ties go by the
// entry's index, as each distance carries the index in its low byte.
class GridNearest {
public:
    // count entries, 1 .. 256 (as NearestPalette::Init takes them).
    void Init(const RGBQUAD* palette, DWORD count);
    BYTE Search(BYTE red, BYTE green, BYTE blue);

private:
    static const int kFar = 1023;  // padding entries: farther than any real one
    static const int kCells = 16 * 16 * 16;
    // Eight entries of a cell's list, components apart.
    struct Block {
        alignas(16) int16_t h[8];
        int16_t s[8];
        int16_t l[8];
        int32_t index[8];
    };
    void MakeList(int cell);

    int count_ = 0;
    int hsl_[256][3] = {};         // each entry's hue, saturation, lightness
    int32_t first_[kCells] = {};   // each cell's first block, -1 before its list is made
    uint8_t blocks_[kCells] = {};  // and how many blocks its list takes
    std::vector<Block> lists_;
    bool plain_ = false;
};

}  // namespace depthkernels

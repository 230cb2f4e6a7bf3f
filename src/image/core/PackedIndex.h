// Palette indices in packed 1-, 4- and 8-bit rows: the pixel loops of the
// depth conversions, resampling and transforms read and write them directly.
#pragma once

#include "image/core/Platform.h"

namespace packed {

// The index of pixel x of a row of the given depth (1, 4 or 8 bits).
inline BYTE IndexAt(const BYTE* row, DWORD x, WORD bpp) {
    switch (bpp) {
    case 8: return row[x];
    case 4: return (x & 1) ? static_cast<BYTE>(row[x >> 1] & 0x0F) : static_cast<BYTE>(row[x >> 1] >> 4);
    default: return static_cast<BYTE>((row[x >> 3] >> (7 - (x & 7))) & 1);
    }
}

// Writes an index into a row whose pixel is still zero.
inline void PutIndex(BYTE* row, DWORD x, WORD bpp, BYTE index) {
    switch (bpp) {
    case 8: row[x] = index; break;
    case 4: row[x >> 1] = static_cast<BYTE>(row[x >> 1] | ((x & 1) ? (index & 0x0F) : ((index & 0x0F) << 4))); break;
    default:
        if (index & 1) row[x >> 3] = static_cast<BYTE>(row[x >> 3] | (0x80 >> (x & 7)));
        break;
    }
}

}  // namespace packed

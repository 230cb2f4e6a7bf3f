// Row steps of Mirror for 24-bit rows that use more than SSE2, chosen at
// run time (parallel::UsableVectorLevel).
#pragma once

#include <cstddef>

#include "image/core/Platform.h"

namespace transformrows {

// Reverses the order of the w 3-byte pixels of `row` in place, 16 pixels
// from each end at a time by byte shuffles (SSSE3) while 32 are left;
// answers the pixels in the middle not done (they start at pixel `*from`).
// Does nothing (answers w, *from = 0) where the build has no SSE2 code.
// With `ahead` not 0, asks on the way for the bytes `ahead` bytes past those
// it reverses (the next row's: the processor's own prefetching falls behind
// the two streams that meet in the middle).
size_t ReversePixels24Ssse3(BYTE* row, size_t w, size_t* from, ptrdiff_t ahead = 0);

}  // namespace transformrows

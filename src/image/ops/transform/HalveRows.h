// The row step of Resample's exact halving of 24-bit pictures that uses
// more than SSE2, chosen at run time (parallel::UsableVectorLevel).
#pragma once

#include <cstddef>

#include "image/core/Platform.h"

namespace transformrows {

// New pixels from two source rows a and b (6 n bytes each):
// d[3 k + c] = (a[6 k + c] + a[6 k + 3 + c] + b[6 k + c] + b[6 k + 3 + c]) >> 2,
// sixteen or eight new pixels a step, the sums with AVX2 and the kept bytes gathered
// by byte shuffles; reads nothing past the 6 n bytes of each row and writes
// only the new pixels it makes, each after the bytes it comes from are
// read (so d may be a itself). Answers how many it made (a multiple of 8,
// the rest left to the caller); none where the build has no SSE2 code.
size_t HalveRow24Avx2(const BYTE* a, const BYTE* b, size_t n, BYTE* d);

}  // namespace transformrows

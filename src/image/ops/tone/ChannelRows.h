// Row steps of the channel tables (Light, the negative) that use more than
// SSE2, chosen at run time (parallel::UsableVectorLevel).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/core/Platform.h"

namespace tonefilters {

// Bytes through the clamped line of ByteLine: p[i] = clamp((p[i] * slope +
// 256 * offset) >> shift), 32 bytes a step with AVX2; answers how many
// bytes were done (a multiple of 32, the rest left to the caller). Does
// nothing where the build has no SSE2 code.
size_t LineRunAvx2(BYTE* p, size_t n, int16_t slope, int16_t offset, int shift);

}  // namespace tonefilters

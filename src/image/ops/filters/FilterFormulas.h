// The per-value formulas of the neighbourhood filters and the random
// effects: the single definition of each, used by the fast members and by
// the plain versions alike.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/core/Image.h"
#include "image/ops/OpsShared.h"

namespace tonefilters {

// ---- Neighbourhood windows ---------------------------------------------------------
// Offsets -(k / 2) .. k - k / 2 - 1: 3 gives -1..1, 2 gives -1..0; an empty
// range (low > high) for k < 1.
inline void WindowRange(LONG size, int64_t* low, int64_t* high) {
    const int64_t k = size;
    *low = -(k / 2);
    *high = k - k / 2 - 1;
}

// Weight index of neighbour (dx, dy) in a size x size kernel, rows in
// storage order.
inline int64_t KernelIndex(LONG size, int64_t dx, int64_t dy) {
    const int64_t d = static_cast<int64_t>(size) / 2;
    return (dy + d) * size + (dx + d);
}

// clamp(sum / divisor + offset), clamp(sum + offset) for divisor 0. The sum
// is a 32-bit integer; the quotient is taken in 64 bits so that the one
// quotient 32 bits cannot hold (-2^31 / -1) clamps instead of trapping.
inline BYTE FilterResult(int32_t sum, LONG divisor, LONG offset) {
    int64_t v = sum;
    if (divisor != 0) v /= divisor;
    return ClampByte(v + offset);
}

// ---- Random effects ------------------------------------------------------------------
// The draws of Jitter and Noise: 0..32767, as the C library's rand gives on
// the program's platform, from a linear congruential sequence seeded by one
// rand() call per operation. The sequence is the same on every platform for
// a given seed, and the seed follows the program's srand.
class EffectRandom {
public:
    EffectRandom() : state_(static_cast<uint32_t>(std::rand())) {}
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_;
};

// trunc((r / 32767 - 0.5) * 2 * radius)
inline int64_t JitterOffset(int r, LONG radius) {
    const double f = RoundDouble(static_cast<double>(r) / 32767.0);
    const double t = RoundDouble(RoundDouble(RoundDouble(f - 0.5) * 2.0) * radius);
    return static_cast<int64_t>(t);
}
// trunc((r / 32767 - 0.5) * level)
inline int64_t NoiseAmount(int r, LONG level) {
    const double f = RoundDouble(static_cast<double>(r) / 32767.0);
    return static_cast<int64_t>(RoundDouble(RoundDouble(f - 0.5) * level));
}

}  // namespace tonefilters

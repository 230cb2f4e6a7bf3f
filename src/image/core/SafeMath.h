// Numeric helpers of the image core.
//
// Overflow-checked size arithmetic: every size that comes from a file header
// or a caller goes through these before it reaches an allocation or an index;
// each helper answers false (and leaves *out alone) when the exact result does
// not fit.
//
// Rounding helpers: results of the pixel arithmetic must not depend on the
// floating-point unit. An x87 build (32-bit Windows) keeps intermediate
// values in extended precision; RoundFloat and RoundDouble force a value to
// its declared precision there and cost nothing on SSE builds.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <limits>

inline bool CheckedMul(size_t a, size_t b, size_t* out) {
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return false;
    *out = a * b;
    return true;
}

inline bool CheckedAdd(size_t a, size_t b, size_t* out) {
    if (b > std::numeric_limits<size_t>::max() - a) return false;
    *out = a + b;
    return true;
}

inline bool CheckedMul32(uint32_t a, uint32_t b, uint32_t* out) {
    const uint64_t r = static_cast<uint64_t>(a) * b;
    if (r > 0xFFFFFFFFu) return false;
    *out = static_cast<uint32_t>(r);
    return true;
}

inline bool CheckedAdd32(uint32_t a, uint32_t b, uint32_t* out) {
    const uint64_t r = static_cast<uint64_t>(a) + b;
    if (r > 0xFFFFFFFFu) return false;
    *out = static_cast<uint32_t>(r);
    return true;
}

// a * b + c, all or nothing.
inline bool CheckedMulAdd(size_t a, size_t b, size_t c, size_t* out) {
    size_t p;
    return CheckedMul(a, b, &p) && CheckedAdd(p, c, out);
}

// Bytes of one DIB row: the bits of a row rounded up to whole 32-bit words,
// ((width * bpp + 31) / 32) * 4, or false when it does not fit 32 bits.
inline bool DibRowBytes(uint32_t width, uint32_t bpp, uint32_t* out) {
    const uint64_t rowBits = static_cast<uint64_t>(width) * bpp;
    const uint64_t bytes = ((rowBits + 31) / 32) * 4;
    if (bytes > 0xFFFFFFFFu) return false;
    *out = static_cast<uint32_t>(bytes);
    return true;
}

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
inline float RoundFloat(float v) { return v; }
inline double RoundDouble(double v) { return v; }
#else
inline float RoundFloat(float v) {
    volatile float r = v;
    return r;
}
inline double RoundDouble(double v) {
    volatile double r = v;
    return r;
}
#endif

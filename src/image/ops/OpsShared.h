// Helpers the fast tone and filter paths share: byte clamping, a heap
// block without exceptions and the walk over runs of selected pixels.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/core/Image.h"
#include "image/parallel/Parallel.h"

namespace tonefilters {

inline BYTE ClampByte(int64_t v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<BYTE>(v);
}

// trunc toward zero, then clamp to 0..255; NaN reads as 0 (what the x86
// conversion would give before clamping).
inline BYTE TruncClamp(double v) {
    if (!(v > -1.0)) return 0;
    if (v >= 255.0) return 255;
    return ClampByte(static_cast<int64_t>(v));
}

// A heap block that frees itself; no exceptions, allocation failure shows
// as a null pointer.
template <class T>
class HeapArray {
public:
    HeapArray() = default;
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    ~HeapArray() { std::free(p_); }
    bool Allocate(size_t count) {
        std::free(p_);
        p_ = nullptr;
        size_t bytes = 0;
        if (!CheckedMul(count == 0 ? 1 : count, sizeof(T), &bytes)) return false;
        p_ = static_cast<T*>(std::malloc(bytes));
        return p_ != nullptr;
    }
    T* get() const { return p_; }
    T& operator[](size_t i) const { return p_[i]; }

private:
    T* p_ = nullptr;
};

// Calls run(x0, x1) for every run of pixels of row y between xmin and
// xmax - 1 that the selection mask selects, leftmost first.
template <class F>
void ForMaskRuns(const Image& img, LONG y, LONG xmin, LONG xmax, F run) {
    const BYTE* mask = img.SelectionGetPointer(0, y);
    LONG x = xmin;
    while (x < xmax) {
        while (x < xmax && mask[x] == 0) ++x;
        const LONG start = x;
        while (x < xmax && mask[x] != 0) ++x;
        if (x > start) run(start, x);
    }
}

// Calls run(y, x0, x1) for every run of selected pixels of the selection
// box (whole rows of the image without a mask), bottom row first.
template <class F>
void ForSelectedRuns(const Image& img, F run) {
    LONG xmin, ymin, xmax, ymax;
    if (!img.SelectionGetWorkArea(&xmin, &ymin, &xmax, &ymax)) return;
    if (!img.SelectionIsValid()) {
        if (xmin < xmax) {
            for (LONG y = ymin; y < ymax; ++y) run(y, xmin, xmax);
        }
        return;
    }
    for (LONG y = ymin; y < ymax; ++y) ForMaskRuns(img, y, xmin, xmax, [&](LONG x0, LONG x1) { run(y, x0, x1); });
}

// ForSelectedRuns over two bands of rows on two threads when the picture is
// large (see parallel::ForBands): run(band, y, x0, x1).
template <class F>
void ForSelectedRunsSplit(const Image& img, F run) {
    LONG xmin, ymin, xmax, ymax;
    if (!img.SelectionGetWorkArea(&xmin, &ymin, &xmax, &ymax) || xmin >= xmax) return;
    const bool masked = img.SelectionIsValid();
    const uint64_t pixels = static_cast<uint64_t>(xmax - xmin) * static_cast<uint64_t>(ymax - ymin);
    parallel::ForBands(ymin, ymax, pixels, [&](int band, LONG y0, LONG y1) {
        for (LONG y = y0; y < y1; ++y) {
            if (!masked) {
                run(band, y, xmin, xmax);
                continue;
            }
            ForMaskRuns(img, y, xmin, xmax, [&](LONG x0, LONG x1) { run(band, y, x0, x1); });
        }
    });
}

}  // namespace tonefilters

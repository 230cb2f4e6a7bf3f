// Row kernels of the fast neighbourhood filters and random effects: each
// computes one run of an output row, with SSE2 where the compiler targets it
// and the same arithmetic in plain code otherwise (see parallel::PlainCode).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/core/GrayLevel.h"
#include "image/core/Image.h"
#include "image/core/NearestPalette.h"
#include "image/ops/OpsShared.h"
#include "image/ops/filters/FilterFormulas.h"

namespace tonefilters {

// The source rows around the row being computed: rows[j] is image row
// y + lo + j (rows outside the picture are background rows), each padded
// with `pad` background pixels on both sides, three bytes per pixel (blue,
// green, red): pixel x at rows[j] + (x + pad) * 3. gray[j] holds the gray
// levels of the same row, pixel x at gray[j][x + pad] (Median only).
// ahead: where the stored row that the next row's window adds lies, as
// stored (pixel x of a 24-bit row at ahead + x * 3), or nullptr when there is
// none; a kernel may prefetch it while it works so that its bytes are near
// when the ring copies them.
struct WindowRows {
    const BYTE* const* rows;
    const BYTE* const* gray;
    int64_t lo;
    int64_t hi;
    LONG pad;
    const BYTE* ahead;
};

// q = trunc(s / divisor), s itself for divisor 0, for |s| <= limit, the way
// the SSE2 convolution divides its 16-bit sums: the magnitude by a
// multiply-high and shift, verified over every |s| when made.
struct Divider16 {
    enum Mode { kIdentity, kNegate, kZero, kMagic };
    Mode mode;
    uint16_t multiplier;
    int shift;
    bool negate;
    // False when no multiplier is exact over the range.
    bool Make(LONG divisor, int limit);
    // The same steps on one value, for the tests.
    int Apply(int s) const;
};

// Convolution with a size x size kernel, rows in storage order.
//
// With SSE2 the sums are taken in 16-bit lanes when the kernel's range
// allows (no partial sum can leave 16 bits). Kernels whose rows repeat a
// pattern (Blur, the Gaussians, Soften, Sharpen, Edge) are then done in two
// passes: the source rows sharing a row pattern are summed first, each
// scaled (Gaussian 3x3: rows 1 2 1 / 2 4 2 / 1 2 1 are 1, 2, 1 times the
// pattern 1 2 1), and each pattern is applied across once to its sum. The
// sums are the same integers in any order, so the result is too.
class Convolution {
public:
    // width: of the picture, for the pass buffers. False when memory is short.
    bool Init(const LONG* kernel, LONG size, LONG divisor, LONG offset, DWORD width);
    // Not to be called from two threads at once on one object.
    void Row(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) const;
    bool UsesSimd() const { return simd_; }
    bool UsesRowPatterns() const { return patterns_ > 0; }

private:
    struct Tap {
        int row;  // index into rows
        int64_t dx;
        LONG weight;
    };
    struct Member {  // a source row of a pattern and its scale
        int row;
        LONG scale;
    };
    struct Across {  // a pattern's weight at dx (and at -dx when paired)
        int64_t dx;
        int64_t pairDx;
        bool paired;
        LONG weight;
    };
    struct Pattern {
        size_t firstMember, members;
        size_t firstAcross, across;
    };
    void PlainBytes(const WindowRows& w, LONG x0, size_t from, size_t to, BYTE* dst) const;
    bool InitPatterns(const LONG* kernel, LONG size, int64_t lo, int64_t hi, DWORD width);
    void PatternRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) const;
    void PatternChunk(const WindowRows& w, LONG x0, LONG x1, BYTE* dst) const;
    static const size_t kMaxMembers = 8;
    static const size_t kMaxAcross = 32;

    HeapArray<Tap> taps_;
    size_t count_ = 0;
    LONG divisor_ = 1;
    LONG offset_ = 0;
    int64_t lo_ = 0, hi_ = 0;
    bool simd_ = false;
    Divider16 divider_ = {};
    size_t patterns_ = 0;
    HeapArray<Pattern> pattern_;
    HeapArray<Member> member_;
    HeapArray<Across> across_;
    HeapArray<int16_t> sums_;  // a pattern's first pass over one chunk
    HeapArray<int16_t> acc_;   // the patterns' second passes added up
};

// Per-channel minimum (Erode) or maximum (Dilate) over the window.
void MinMaxRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst, bool maximum);
// Contour: 255 - the value the neighbour scan settles on, per channel.
void ContourRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst);
// The median colour: the window sample of middle rank, ranked by gray level
// and then by position (rows upward, columns rightward). keys: scratch of
// (hi - lo + 1)^2 entries.
void MedianRow(const WindowRows& w, LONG x0, LONG x1, BYTE* dst, uint32_t* keys);

// Nearest palette index in HSL space, as GetNearestIndex(color, HSL) finds
// it on a palette whose cache is not stale: a pure function of the colour's
// red, green and blue, remembered for the colours met.
class NearestPalette {
public:
    bool Init(const Image& img) {
        nearest_.Init(img.GetPalette(), img.GetNumColors(), kLookups);
        return true;
    }
    BYTE Find(BYTE red, BYTE green, BYTE blue) { return nearest_.Find(red, green, blue); }

private:
    static const uint64_t kLookups = uint64_t(1) << 13;  // a table of 16 Ki answers
    geomops::NearestPalette nearest_;
};

// The draws of EffectRandom, the same sequence from the same seed (one
// rand() call when made), made 64 at a time: eight states are stepped at
// once by jumping eight places along the sequence, which frees the draws
// from waiting on each other.
class BufferedRandom {
public:
    BufferedRandom() : state_(static_cast<uint32_t>(std::rand())) {
        uint32_t a = 1, c = 0;
        for (int j = 0; j < 8; ++j) {
            a = a * 214013u;
            c = c * 214013u + 2531011u;
            mul_[j] = a;
            add_[j] = c;
        }
    }
    int Next() {
        if (pos_ == kBuffer) Refill();
        return buffer_[pos_++];
    }

private:
    static const int kBuffer = 64;
    void Refill() {
        for (int k = 0; k < kBuffer; k += 8) {
            for (int j = 0; j < 8; ++j)
                buffer_[k + j] = static_cast<uint16_t>(((mul_[j] * state_ + add_[j]) >> 16) & 0x7FFF);
            state_ = mul_[7] * state_ + add_[7];
        }
        pos_ = 0;
    }
    uint32_t state_;
    uint32_t mul_[8], add_[8];  // state after j + 1 steps: mul_[j] * state + add_[j]
    uint16_t buffer_[kBuffer];
    int pos_ = kBuffer;
};

}  // namespace tonefilters

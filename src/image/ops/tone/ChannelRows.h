// Row steps of the channel tables (Light, the negative): the 16-bit line
// that stands in for a rising table where it gives every entry, and the
// steps that use more than SSE2, chosen at run time
// (parallel::UsableVectorLevel).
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

// Bytes through any byte table with AVX2's byte shuffles, 32 a step and
// one step of 16 at the end: each of the table's sixteen rows of sixteen
// entries is looked up by the low four bits of every byte, and the high
// four bits choose among the rows (a byte of 128 or more gets zero from
// the rows 0 to 7 and a byte below 128 from the rows 8 to 15, so those
// halves are ORed; three rounds of blends by bits 4, 5 and 6 then). About
// twice as fast as the look-ups of byte pairs, whatever the table.
// Answers how many bytes were done (all but the last n % 16); the caller
// checks that the machine has AVX2. Does nothing where the build has no
// AVX2 code. With SSSE3 alone the same steps, 16 bytes each, are slower
// than the pairs' look-ups, so there are none.
size_t TableRunAvx2(BYTE* p, size_t n, const BYTE table[256]);

// A byte table whose rows 1 to 15 (entries 16h to 16h + 15) each follow a
// line to within one: entry 16h + l is base_h + (slope_h * l >> 4) or one
// more, in bytes (wrapping), with an 8-bit base and a slope below 128 per
// row; a 256-bit mask marks the entries that take the one more (by
// columns: bit h & 7 of byte l, or of byte 16 + l for the rows 8 to 15),
// and row 0 has its own sixteen entries. The gamma tables of 0.35 to 1.5 are such (and
// some up to 2: their rows bend little); steeper or falling ones are left
// to TableRunAvx2. A third fewer steps than the shuffles through all sixteen
// rows: the base and slope looked up by the high four bits, the products
// by multiply-adds of byte pairs, the mark by two look-ups in the mask.
class RowLines {
public:
    // Finds a base and slope for each row (false when a row has none) and
    // checks the result against all 256 entries.
    bool Fit(const BYTE table[256]);
    // Bytes through the table, 32 a step and one step of 16 at the end;
    // answers how many were done (all but the last n % 16). The caller
    // checks that the machine has AVX2; nothing is done where the build
    // has no AVX2 code.
    size_t MapRunAvx2(BYTE* p, size_t n) const;
    // The entry for v, as the vector steps compute it.
    BYTE At(int v) const {
        const int h = v >> 4, l = v & 15;
        const int line = base_[h] + ((slope_[h] * l) >> 4);
        const int mark = (marks_[16 * (h >> 3) + l] >> (h & 7)) & 1;
        return static_cast<BYTE>(line + mark + (h == 0 ? first_[l] : 0));
    }

private:
    BYTE base_[16] = {};
    BYTE slope_[16] = {};
    BYTE first_[16] = {};
    BYTE marks_[32] = {};
};

// A rising byte table that is a clamped line in 16-bit steps: table[v] is
// clamp(((256 v + fraction) * scale >> (16 + shift)) + base) for every v,
// with an 8-bit fraction, a 16-bit scale, a shift of 0 to 8 (the slope is
// scale / 2^(8 + shift)) and a 16-bit base: one unpack (the fraction as the
// low byte of each word), one high-half product, a shift and a saturating
// add per eight bytes (SSE2) or sixteen (AVX2), cheaper than ByteLine's
// 32-bit multiply-adds. Fit finds such a line and checks it against all 256
// entries; the tables it cannot give are left to ByteLine or the look-ups.
class WordLine {
public:
    bool Fit(const BYTE table[256]);
    // Bytes through the line: AVX2 or SSE2 steps as the machine allows,
    // the rest (and everything without SSE2) by At.
    void MapRun(BYTE* p, size_t n) const;
    // The line at v, as the vector steps compute it.
    BYTE At(int v) const {
        const uint32_t x = ((256u * static_cast<uint32_t>(v) + fraction_) * scale_) >> 16;
        const int32_t t = static_cast<int32_t>(x >> shift_) + base_;
        return static_cast<BYTE>(t < 0 ? 0 : (t > 255 ? 255 : t));
    }

private:
    uint16_t fraction_ = 0;
    uint16_t scale_ = 0;
    int shift_ = 0;
    int16_t base_ = 0;
};

}  // namespace tonefilters

// NearestPalette: the palette entry Image::GetNearestIndex(colour, HSL)
// answers, found quickly.
//
// The search of GetNearestIndex converts the colour and every entry to HSL
// and answers the first entry of least squared distance. This class gives
// the same answer for every colour (the tests compare it with that search
// over a lattice of the whole colour cube on several palettes): the entries
// are converted once, and the distances to eight entries are computed side
// by side (SSE2, with a plain loop of the same result elsewhere). Answers
// are remembered in a colour-indexed table, so a picture pays one search per
// distinct colour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/core/Platform.h"

namespace geomops {

class NearestPalette {
public:
    NearestPalette();
    ~NearestPalette();
    NearestPalette(const NearestPalette&) = delete;
    NearestPalette& operator=(const NearestPalette&) = delete;

    // The palette (count entries, 1 .. 256) and about how many look-ups will
    // follow, which sizes the table of remembered answers (none for few).
    void Init(const RGBQUAD* palette, DWORD count, uint64_t lookups);

    // The search itself, without the table.
    BYTE Search(BYTE red, BYTE green, BYTE blue) const;
    // The search over HSL components, one entry at a time.
    BYTE SearchPlain(int h, int s, int l) const;

    // Through the table of answers.
    BYTE Find(BYTE red, BYTE green, BYTE blue) {
        const uint32_t key = (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
        if (table_ == nullptr) return Search(red, green, blue);
        if (key == 0) return black_;
        // Entry: answer in the top byte, colour in the low three; 0 is empty
        // (black never goes into the table). The slot is the low bits of the
        // colour's bits interleaved (blue, green, red from the lowest bit up),
        // so that similar colours, which follow each other in a picture, share
        // cache lines.
        uint32_t& slot = table_[(spread_[red] << 2 | spread_[green] << 1 | spread_[blue]) & mask_];
        if ((slot & 0xFFFFFF) == key) return static_cast<BYTE>(slot >> 24);
        const BYTE index = Search(red, green, blue);
        slot = (static_cast<uint32_t>(index) << 24) | key;
        return index;
    }

    const RGBQUAD& Entry(BYTE index) const { return palette_[index]; }

private:
    // The entries' H, S and L, padded to a multiple of eight with entries
    // farther from every colour than any real one.
    alignas(16) int16_t h_[256];
    alignas(16) int16_t s_[256];
    alignas(16) int16_t l_[256];
    int count_;
    bool plain_;  // without SSE2 (see parallel::PlainCode)
    RGBQUAD palette_[256];
    uint32_t* table_;
    uint32_t mask_;
    // Bit i of a byte moved to bit 3 * i.
    uint32_t spread_[256];
    BYTE black_;
};

}  // namespace geomops

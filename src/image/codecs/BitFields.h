// Pixels packed into 16- or 32-bit words by colour masks (BMP bit fields,
// 5-5-5 BMP, TGA and icon pixels), turned into blue, green, red bytes.
#pragma once

#include <cstdint>

#include "image/core/Platform.h"

// One colour component: where its bits sit in the word and their largest value.
struct BitField {
    uint32_t mask;
    unsigned shift;
    uint32_t max;  // mask >> shift; 0 for an empty mask

    explicit BitField(uint32_t m = 0) : mask(m), shift(0), max(0) {
        if (m == 0) return;
        while (((m >> shift) & 1u) == 0) ++shift;
        max = m >> shift;
    }
    // The component scaled to 0..255 (value * 255 / max, truncated).
    BYTE Scale(uint32_t word) const {
        if (max == 0) return 0;
        const uint64_t v = (word & mask) >> shift;
        return static_cast<BYTE>(v * 255u / max);
    }
};

struct BitFields {
    BitField red, green, blue;
    BitFields(uint32_t r, uint32_t g, uint32_t b) : red(r), green(g), blue(b) {}
    // The layout of 16-bit pixels without masks.
    static BitFields Rgb555() { return BitFields(0x7C00u, 0x03E0u, 0x001Fu); }

    // width little-endian words of `bytes` (2 or 4) bytes each from src into
    // blue, green, red triples at dst.
    void ConvertRow(const BYTE* src, uint32_t width, unsigned bytes, BYTE* dst) const {
        for (uint32_t x = 0; x < width; ++x, src += bytes, dst += 3) {
            uint32_t w = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8);
            if (bytes == 4) w |= (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
            dst[0] = blue.Scale(w);
            dst[1] = green.Scale(w);
            dst[2] = red.Scale(w);
        }
    }
};

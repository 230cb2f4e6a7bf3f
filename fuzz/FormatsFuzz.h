// Shared body of the format fuzz targets: decode the input from memory with
// one type (0 = find out), and when that works write the picture back into
// memory, so that every writer meets every picture a reader can produce.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

inline int FuzzDecodeEncode(const uint8_t* data, size_t size, DWORD type) {
    if (size > MemoryStream::kMaxLength) return 0;
    MemoryStream in(const_cast<BYTE*>(data), static_cast<DWORD>(size));
    Image img;
    if (!img.Decode(&in, type)) return 0;
    // Writing a huge picture teaches nothing new and only slows the search.
    if (img.GetSize() > (4u << 20)) return 0;
    const DWORD writeType = type != 0 ? type : img.GetType();
    const DWORD writers[] = {writeType, 1};
    for (DWORD t : writers) {
        if (t == 0) continue;
        MemoryStream out;
        if (out.Open()) img.Encode(&out, t);
    }
    return 0;
}

// A broken promise of the code under test: stop, so the fuzzer keeps the input.
inline void FuzzCheck(bool condition) {
    if (!condition) std::abort();
}

// Reads back what a writer left in `out` with `decode(back, in)` into a fresh
// Picture and stops unless it reads, has the size of `img` and the same
// colour at every pixel. Frees the written buffer.
template <class Picture, class Decode>
void FuzzCheckReadsBack(const Image& img, MemoryStream& out, Decode decode) {
    const long size = out.Size();
    BYTE* buffer = out.GetBuffer();
    MemoryStream in(buffer, static_cast<DWORD>(size));
    Picture back;
    FuzzCheck(decode(back, in));
    FuzzCheck(back.GetWidth() == img.GetWidth() && back.GetHeight() == img.GetHeight());
    for (LONG y = 0; y < static_cast<LONG>(img.GetHeight()); ++y)
        for (LONG x = 0; x < static_cast<LONG>(img.GetWidth()); ++x) {
            const RGBQUAD a = img.GetPixelColor(x, y);
            const RGBQUAD b = back.GetPixelColor(x, y);
            FuzzCheck(a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue);
        }
    std::free(buffer);
}

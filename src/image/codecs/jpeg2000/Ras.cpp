// Sun raster for the JPEG-2000 family reader and writer.
//
// Header: eight big-endian 32-bit words (magic 59A66A95, width, height,
// depth, data length, type, colour-map type, colour-map length), the colour
// map (all reds, all greens, all blues), then rows padded to 16 bits.
// Reading: depths 1, 8, 24 and 32; types old (0), standard (1), run-length
// (2) and RGB order (3); a colour map of equal red, green and blue thirds is
// applied (giving a colour picture), a raw one is skipped. Without a map a
// 1-bit picture has 1 for black and an 8-bit picture is gray.
// Writing: standard type, 8-bit gray without a map or 24-bit blue-green-red.
#include <cstdio>
#include <vector>

#include "image/codecs/jpeg2000/Jpeg2000Family.h"

namespace j2kfamily {

namespace {

const uint32_t kMagic = 0x59A66A95u;

uint32_t Be32(const BYTE* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void PutBe32(BYTE* p, uint32_t v) {
    p[0] = static_cast<BYTE>(v >> 24);
    p[1] = static_cast<BYTE>(v >> 16);
    p[2] = static_cast<BYTE>(v >> 8);
    p[3] = static_cast<BYTE>(v);
}

// Run-length data: 0x80 0 is one 0x80, 0x80 n v is n + 1 copies of v, any
// other byte stands for itself.
class RleReader {
public:
    explicit RleReader(StreamReader& in) : in_(in) {}
    bool Read(BYTE* out, size_t n) {
        while (n > 0) {
            if (count_ > 0) {
                *out++ = value_;
                --count_;
                --n;
                continue;
            }
            const int b = in_.Byte();
            if (b < 0) return false;
            if (b != 0x80) {
                *out++ = static_cast<BYTE>(b);
                --n;
                continue;
            }
            const int k = in_.Byte();
            if (k < 0) return false;
            if (k == 0) {
                *out++ = 0x80;
                --n;
                continue;
            }
            const int v = in_.Byte();
            if (v < 0) return false;
            value_ = static_cast<BYTE>(v);
            count_ = static_cast<size_t>(k) + 1;
        }
        return true;
    }

private:
    StreamReader& in_;
    BYTE value_ = 0;
    size_t count_ = 0;
};

}  // namespace

bool ReadRas(ByteStream* stream, OwnedPlanes* out, const char** error) {
    *error = kErrLoad;
    StreamReader in(stream, kFamilyBufferSize);
    BYTE h[32];
    if (!in.Read(h, sizeof(h)) || Be32(h) != kMagic) return false;
    const uint32_t width = Be32(h + 4), height = Be32(h + 8), depth = Be32(h + 12);
    const uint32_t type = Be32(h + 20), mapType = Be32(h + 24), mapLength = Be32(h + 28);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return false;
    if (type > 3 || mapType > 2) return false;
    if (mapLength > in.Remaining()) return false;

    // Colour map: equal thirds of red, green and blue.
    std::vector<BYTE> map;
    size_t mapEntries = 0;
    if (mapType == 1 && mapLength > 0) {
        if (mapLength % 3 != 0 || mapLength > 3 * 256) return false;
        map.resize(mapLength);
        if (!in.Read(map.data(), mapLength)) return false;
        mapEntries = mapLength / 3;
    } else {
        std::vector<BYTE> skip(4096);
        for (uint32_t left = mapLength; left > 0;) {
            const uint32_t k = left < 4096 ? left : 4096;
            if (!in.Read(skip.data(), k)) return false;
            left -= k;
        }
    }

    const uint64_t rowBytes = ((static_cast<uint64_t>(width) * depth + 15) / 16) * 2;
    const uint64_t dataBytes = rowBytes * height;
    // Run-length data expands at most 256 times for every 3 bytes.
    const uint64_t available = in.Remaining();
    if (type == 2 ? dataBytes > available * 86 + 256 : dataBytes > available) return false;

    const bool colour = depth >= 24 || mapEntries > 0;
    if (!out->Allocate(colour ? 3 : 1, width, height, colour ? 255 : (depth == 1 ? 1 : 255))) {
        *error = kErrMemory;
        return false;
    }
    out->model = colour ? ColorModel::kSrgb : ColorModel::kGray;

    std::vector<BYTE> row(static_cast<size_t>(rowBytes));
    RleReader rle(in);
    for (uint32_t y = 0; y < height; ++y) {
        if (!(type == 2 ? rle.Read(row.data(), row.size()) : in.Read(row.data(), row.size()))) return false;
        const size_t base = static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t r = 0, g = 0, b = 0, index = 0;
            if (depth == 1) {
                index = (row[x >> 3] >> (7 - (x & 7))) & 1;
            } else if (depth == 8) {
                index = row[x];
            } else {
                const BYTE* p = row.data() + static_cast<size_t>(x) * (depth / 8) + (depth == 32 ? 1 : 0);
                if (type == 3) {
                    r = p[0], g = p[1], b = p[2];
                } else {
                    b = p[0], g = p[1], r = p[2];
                }
            }
            if (depth <= 8) {
                if (mapEntries > 0) {
                    if (index < mapEntries) {
                        r = map[index];
                        g = map[mapEntries + index];
                        b = map[2 * mapEntries + index];
                    }
                } else if (depth == 1) {
                    out->samples[0][base + x] = static_cast<uint16_t>(index ^ 1);
                    continue;
                } else {
                    out->samples[0][base + x] = static_cast<uint16_t>(index);
                    continue;
                }
            }
            out->samples[0][base + x] = static_cast<uint16_t>(r);
            out->samples[1][base + x] = static_cast<uint16_t>(g);
            out->samples[2][base + x] = static_cast<uint16_t>(b);
        }
    }
    return true;
}

bool WriteRas(ByteStream* stream, const Image& image, bool gray) {
    const DWORD w = image.GetWidth();
    const DWORD height = image.GetHeight();
    const uint32_t depth = gray ? 8 : 24;
    const uint64_t rowBytes = ((static_cast<uint64_t>(w) * depth + 15) / 16) * 2;
    const uint64_t length = rowBytes * height;
    BYTE h[32];
    PutBe32(h, kMagic);
    PutBe32(h + 4, w);
    PutBe32(h + 8, height);
    PutBe32(h + 12, depth);
    PutBe32(h + 16, length > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(length));
    PutBe32(h + 20, 1);  // standard
    PutBe32(h + 24, 0);  // no colour map
    PutBe32(h + 28, 0);
    if (stream->Write(h, 1, sizeof(h)) != sizeof(h)) return false;
    std::vector<BYTE> row(static_cast<size_t>(rowBytes), 0);
    for (DWORD r = 0; r < height; ++r) {
        TopRowSamples(image, r, gray, row.data());
        if (!gray) {
            for (DWORD x = 0; x < w; ++x) {
                const BYTE t = row[x * 3];
                row[x * 3] = row[x * 3 + 2];
                row[x * 3 + 2] = t;
            }
        }
        if (stream->Write(row.data(), 1, row.size()) != row.size()) return false;
    }
    return true;
}

}  // namespace j2kfamily

// PGX (the JPEG-2000 test format: one component, raw samples) for the
// JPEG-2000 family reader and writer.
//
// Header: "PG", the byte order ("ML" big-endian, "LM" little-endian), an
// optional sign ('+' unsigned, '-' signed), the depth in bits (1 to 16), the
// width and the height, then one line end; samples of 1 byte (up to 8 bits)
// or 2 bytes follow, rows from the top. Written as "PG ML + 8 w h".
#include <cstdio>
#include <vector>

#include "image/codecs/jpeg2000/Jpeg2000Family.h"

namespace j2kfamily {

namespace {

bool IsBlank(int c) { return c == ' ' || c == '\t'; }

int SkipBlanks(StreamReader& in, int c) {
    while (IsBlank(c)) c = in.Byte();
    return c;
}

// A decimal number starting at c; *next is the character after it.
bool Number(StreamReader& in, int c, uint32_t* value, int* next) {
    if (c < '0' || c > '9') return false;
    uint64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 0x7FFFFFFF) return false;
        c = in.Byte();
    }
    *value = static_cast<uint32_t>(v);
    *next = c;
    return true;
}

}  // namespace

bool ReadPgx(ByteStream* stream, OwnedPlanes* out, const char** error) {
    *error = kErrLoad;
    StreamReader in(stream, kFamilyBufferSize);
    if (in.Byte() != 'P' || in.Byte() != 'G') return false;
    int c = SkipBlanks(in, in.Byte());
    const int o1 = c;
    const int o2 = in.Byte();
    bool bigEndian;
    if (o1 == 'M' && o2 == 'L') {
        bigEndian = true;
    } else if (o1 == 'L' && o2 == 'M') {
        bigEndian = false;
    } else {
        return false;
    }
    c = SkipBlanks(in, in.Byte());
    bool sign = false;
    if (c == '+' || c == '-') {
        sign = c == '-';
        c = SkipBlanks(in, in.Byte());
    }
    uint32_t depth = 0, width = 0, height = 0;
    if (!Number(in, c, &depth, &c)) return false;
    if (!Number(in, SkipBlanks(in, c), &width, &c)) return false;
    if (!Number(in, SkipBlanks(in, c), &height, &c)) return false;
    c = SkipBlanks(in, c);
    if (c == '\r') c = in.Byte();
    if (c != '\n') return false;
    if (depth == 0 || depth > 16 || width == 0 || height == 0) return false;

    const size_t bytes = depth <= 8 ? 1 : 2;
    const uint64_t needed = static_cast<uint64_t>(width) * height * bytes;
    if (needed > in.Remaining()) return false;
    const uint32_t maxValue = (1u << depth) - 1;
    if (!out->Allocate(1, width, height, maxValue)) {
        *error = kErrMemory;
        return false;
    }
    out->model = ColorModel::kGray;
    // Signed samples are kept with the offset that makes them run from 0.
    const int32_t offset = sign ? (1 << (depth - 1)) : 0;
    uint16_t* dst = out->samples[0].data();
    std::vector<BYTE> row(static_cast<size_t>(width) * bytes);
    for (uint32_t y = 0; y < height; ++y) {
        if (!in.Read(row.data(), row.size())) return false;
        for (uint32_t x = 0; x < width; ++x) {
            int32_t v;
            if (bytes == 1) {
                v = sign ? static_cast<int8_t>(row[x]) : row[x];
            } else {
                const uint32_t raw = bigEndian ? (static_cast<uint32_t>(row[x * 2]) << 8) | row[x * 2 + 1]
                                               : (static_cast<uint32_t>(row[x * 2 + 1]) << 8) | row[x * 2];
                v = sign ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
            }
            v += offset;
            if (v < 0) v = 0;
            if (v > static_cast<int32_t>(maxValue)) v = static_cast<int32_t>(maxValue);
            dst[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(v);
        }
    }
    return true;
}

bool WritePgx(ByteStream* stream, const Image& image) {
    const DWORD w = image.GetWidth();
    const DWORD h = image.GetHeight();
    char head[64];
    const int n =
        std::snprintf(head, sizeof(head), "PG ML + 8 %u %u\n", static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (stream->Write(head, 1, static_cast<size_t>(n)) != static_cast<size_t>(n)) return false;
    std::vector<BYTE> row(w);
    for (DWORD r = 0; r < h; ++r) {
        TopRowSamples(image, r, true, row.data());
        if (stream->Write(row.data(), 1, w) != w) return false;
    }
    return true;
}

}  // namespace j2kfamily

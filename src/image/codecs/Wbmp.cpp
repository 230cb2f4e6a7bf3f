// WBMP reader and writer (wireless bitmap, type 0: one bit per pixel, 1 is
// white, rows from the top, each padded to whole bytes).
//
// Width and height are multi-byte integers: seven bits per byte, most
// significant group first, the top bit set on every byte but the last.
#include <cstring>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"
#include "image/io/StreamReader.h"

namespace {

const char kUnsupported[] = "Unsupported WBMP type";
const char kCorrupted[] = "Corrupted WBMP";
const char kCreateFailed[] = "WBMP Create failed";
const char kCantSave[] = "Can't save this image as WBMP";

// A multi-byte integer of at most four bytes (28 bits).
bool ReadMultiByte(StreamReader& in, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        BYTE b;
        if (!in.U8(&b)) return false;
        v = (v << 7) | (b & 0x7Fu);
        if ((b & 0x80) == 0) {
            *value = v;
            return true;
        }
    }
    return false;
}

void WriteMultiByte(StreamWriter& out, uint32_t v) {
    if (v >= 0x80) out.U8(0x80 | (v >> 7));
    out.U8(v & 0x7F);
}

}  // namespace

bool Image::DecodeWbmp(ByteStream* stream) {
    StreamReader in(stream);
    uint32_t type = 0;
    if (!ReadMultiByte(in, &type) || type != 0) {
        SetError(kUnsupported);
        return false;
    }
    BYTE fixed = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!in.U8(&fixed) || fixed != 0 || !ReadMultiByte(in, &width) || !ReadMultiByte(in, &height) || width == 0 ||
        height == 0) {
        SetError(kCorrupted);
        return false;
    }
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    size_t needed;
    if (!CheckedMul(rowBytes, height, &needed) || !in.Has(needed)) {
        SetError(kCorrupted);
        return false;
    }
    if (Create(width, height, 1, 9) == nullptr) {
        SetError(kCreateFailed);
        return false;
    }
    SetGrayPalette();  // 0 black, 1 white
    for (uint32_t r = 0; r < height; ++r) {
        if (!in.Read(GetBits(height - 1 - r), rowBytes)) {
            Destroy();
            SetError(kCorrupted);
            return false;
        }
    }
    return true;
}

bool Image::EncodeWbmp(ByteStream* stream) {
    if (!IsValid()) {
        SetError("Encode: Empty image");
        return false;
    }
    const uint32_t width = GetWidth();
    const uint32_t height = GetHeight();
    if (GetBpp() != 1 || width > 255 || height > 255) {
        SetError(kCantSave);
        return false;
    }
    // WBMP has no palette: 1 is white. When entry 0 is the brighter one the
    // bits are written inverted, so that the colours stay.
    const RGBQUAD c0 = GetPaletteColor(0);
    const RGBQUAD c1 = GetPaletteColor(1);
    const bool invert = c0.rgbRed + c0.rgbGreen + c0.rgbBlue > c1.rgbRed + c1.rgbGreen + c1.rgbBlue;

    StreamWriter out(stream);
    out.U8(0);  // type
    out.U8(0);  // fixed header
    WriteMultiByte(out, width);
    WriteMultiByte(out, height);
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    std::vector<BYTE> row(rowBytes);
    for (uint32_t r = 0; r < height && out.Ok(); ++r) {
        const BYTE* src = GetBits(height - 1 - r);
        for (size_t i = 0; i < rowBytes; ++i) row[i] = invert ? static_cast<BYTE>(~src[i]) : src[i];
        if ((width & 7) != 0 && rowBytes > 0)
            row[rowBytes - 1] = static_cast<BYTE>(row[rowBytes - 1] & (0xFF00u >> (width & 7)));
        out.Bytes(row.data(), rowBytes);
    }
    if (!out.Ok()) {
        SetError("Write Error");
        return false;
    }
    return true;
}

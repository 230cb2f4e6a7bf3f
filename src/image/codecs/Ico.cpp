// ICO reader and writer (Windows icons).
//
// The reader takes the entry `frame` of the directory: a bitmap (header,
// palette, colour rows, 1-bit AND mask) or a PNG picture, as the later
// Windows versions store their large icons. The writer writes one bitmap
// icon of at most 255 x 255 pixels.
#include <cstring>
#include <vector>

#include "image/codecs/BitFields.h"
#include "image/io/ByteStream.h"
#include "image/core/Image.h"
#include "image/io/StreamReader.h"

namespace {

const char kNotIco[] = "Not an ICO file";
const char kNoFrame[] = "ICO frame not found";
const char kCorrupted[] = "Corrupted ICO";
const char kNoMemory[] = "Can't allocate memory";
const char kCantSave[] = "Can't save this image as icon";

const BYTE kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

bool Image::DecodeIco(ByteStream* stream) {
    StreamReader in(stream);
    const long start = in.Tell();
    BYTE dir[6];
    // The six-byte directory header needs a reserved word of 0 and a type word of 1; any other
    // value is refused as not an icon.
    if (start < 0 || !in.Read(dir, sizeof(dir)) || LoadLE16(dir) != 0 || LoadLE16(dir + 2) != 1) {
        SetError(kNotIco);
        return false;
    }
    const uint32_t count = LoadLE16(dir + 4);
    const LONG frame = info.frame;
    // The wanted entry comes from info.frame, so a count of 0 refuses every frame.
    if (frame < 0 || static_cast<uint32_t>(frame) >= count) {
        SetError(kNoFrame);
        return false;
    }
    BYTE entry[16];
    // Directory entries are 16 bytes each: frame 2 skips 32 bytes past the header before reading
    // its entry.
    if (!in.Skip(static_cast<size_t>(frame) * 16) || !in.Read(entry, sizeof(entry))) {
        SetError(kCorrupted);
        return false;
    }
    // A size byte of 0 stands for 256.
    const uint32_t width = entry[0] != 0 ? entry[0] : 256;
    const uint32_t height = entry[1] != 0 ? entry[1] : 256;
    const uint32_t offset = LoadLE32(entry + 12);
    // The entry's data offset counts from where the icon started in the stream, not from the
    // stream's beginning.
    if (!in.SeekTo(start, offset)) {
        SetError(kCorrupted);
        return false;
    }

    BYTE bih[40];
    // Eight bytes are enough to compare with the PNG signature; for a bitmap they are the header
    // size and width, and the rest of the 40-byte header follows.
    if (!in.Read(bih, 8)) {
        SetError(kCorrupted);
        return false;
    }
    if (std::memcmp(bih, kPngSignature, sizeof(kPngSignature)) == 0) {
        // A PNG picture stands in for the bitmap.
        if (!in.SeekTo(start, offset) || !DecodePng(stream)) {
            if (GetLastError()[0] == '\0') SetError(kCorrupted);
            return false;
        }
        info.type = 5;
        info.numFrames = static_cast<LONG>(count);
        return true;
    }
    // Only the 40-byte header form is accepted. Width and height come from the directory entry,
    // never from this header, whose height counts the mask rows too.
    if (LoadLE32(bih) != 40 || !in.Read(bih + 8, 32)) {
        SetError(kCorrupted);
        return false;
    }
    const uint32_t bpp = LoadLE16(bih + 14);
    const uint32_t compression = LoadLE32(bih + 16);
    if ((bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) || compression != BI_RGB) {
        SetError(kCorrupted);
        return false;
    }

    // Palette: biClrUsed entries (2^depth when 0), at most 2^depth kept.
    uint32_t declared = LoadLE32(bih + 32);
    if (bpp <= 8 && declared == 0) declared = 1u << bpp;
    // Example: 4 bpp with biClrUsed 0 gives 16 entries and 64 bytes read; 8 bpp declaring 300
    // keeps 256 and skips the other 176 bytes; above 8 bpp every declared entry is skipped.
    const uint32_t entries = bpp > 8 ? 0 : (declared > (1u << bpp) ? (1u << bpp) : declared);
    size_t paletteBytes;
    if (!CheckedMul(declared, 4, &paletteBytes) || !in.Has(paletteBytes)) {
        SetError(kCorrupted);
        return false;
    }
    // Zeroed so entries the file does not supply come out black when all 256 are handed to
    // SetPalette.
    RGBQUAD palette[256];
    std::memset(palette, 0, sizeof(palette));
    if (!in.Read(palette, entries * 4) || !in.Skip(paletteBytes - entries * 4)) {
        SetError(kCorrupted);
        return false;
    }

    uint32_t colorStride = 0;
    uint32_t maskStride = 0;
    DibRowBytes(width, bpp, &colorStride);
    DibRowBytes(width, 1, &maskStride);
    size_t colorBytes = static_cast<size_t>(colorStride) * height;  // at most 256 * 1024 * 256
    size_t maskBytes = static_cast<size_t>(maskStride) * height;
    // Only the colour rows must be present; the mask is optional and checked later.
    if (!in.Has(colorBytes)) {
        SetError(kCorrupted);
        return false;
    }

    info.numFrames = static_cast<LONG>(count);
    if (Create(width, height, bpp, 5) == nullptr) {
        SetError(kNoMemory);
        return false;
    }
    if (bpp <= 8) SetPalette(palette, 256);

    // Destroys the half-built picture before setting the error, so a failed read leaves no partial
    // image behind.
    auto fail = [this](const char* text) {
        Destroy();
        SetError(text);
        return false;
    };
    std::vector<BYTE> row(colorStride);
    if (bpp == 32 && !AlphaCreate()) return fail(kNoMemory);
    for (uint32_t y = 0; y < height; ++y) {
        BYTE* dst = GetBits(y);
        // Indexed and 24-bit rows are read straight into the image row; 16- and 32-bit rows go
        // through the scratch row first.
        if (bpp <= 8 || bpp == 24) {
            if (!in.Read(dst, colorStride)) return fail(kCorrupted);
            continue;
        }
        if (!in.Read(row.data(), colorStride)) return fail(kCorrupted);
        if (bpp == 16) {
            BitFields::Rgb555().ConvertRow(row.data(), width, 2, dst);
        } else {
            // In a 32-bit row each pixel's first three bytes become the colour and the fourth goes
            // to the alpha plane.
            BYTE* a = AlphaGetPointer(0, static_cast<LONG>(y));
            for (uint32_t x = 0; x < width; ++x) {
                dst[3 * x] = row[4 * x];
                dst[3 * x + 1] = row[4 * x + 1];
                dst[3 * x + 2] = row[4 * x + 2];
                a[x] = row[4 * x + 3];
            }
        }
    }

    // The AND mask: a set bit makes the pixel transparent. Some writers leave
    // it out or cut it short; such an icon is read without one.
    if (!in.Has(maskBytes)) return true;
    const bool hadAlpha = AlphaIsValid();
    // An icon without an alpha plane gets a fully opaque one so the mask can clear pixels in it;
    // it is deleted again when no mask bit is set. A 32-bit icon keeps its own alpha, and the mask
    // only clears it further.
    if (!hadAlpha) {
        if (!AlphaCreate()) return fail(kNoMemory);
        AlphaSet(static_cast<BYTE>(255));
    }
    bool anySet = false;
    std::vector<BYTE> mask(maskStride);
    for (uint32_t y = 0; y < height; ++y) {
        if (!in.Read(mask.data(), maskStride)) return fail(kCorrupted);
        BYTE* a = AlphaGetPointer(0, static_cast<LONG>(y));
        for (uint32_t x = 0; x < width; ++x) {
            // Mask bits run from the high bit down: x = 10 reads byte 1 at shift 7 - 2 = 5.
            if ((mask[x >> 3] >> (7 - (x & 7))) & 1) {
                a[x] = 0;
                anySet = true;
            }
        }
    }
    if (!anySet && !hadAlpha) AlphaDelete();
    return true;
}

bool Image::EncodeIco(ByteStream* stream) {
    if (!IsValid()) {
        SetError("Encode: Empty image");
        return false;
    }
    const uint32_t width = GetWidth();
    const uint32_t height = GetHeight();
    const uint32_t bpp = GetBpp();
    // The directory stores each size in one byte, and the reader takes 0 as 256, so 255 is the
    // largest size that can be written.
    if (width > 255 || height > 255 || (bpp <= 8 && GetPalette() == nullptr)) {
        SetError(kCantSave);
        return false;
    }
    // A 24-bit picture with an alpha plane is written as 32-bit, with its alpha in each pixel's
    // fourth byte.
    const bool withAlpha = bpp == 24 && AlphaIsValid();
    const uint32_t outBpp = withAlpha ? 32 : bpp;
    uint32_t colorStride = 0;
    uint32_t maskStride = 0;
    DibRowBytes(width, outBpp, &colorStride);
    DibRowBytes(width, 1, &maskStride);
    const uint32_t colors = GetNumColors();
    const uint32_t bitsBytes = (colorStride + maskStride) * height;
    const uint32_t dataBytes = 40 + colors * 4 + bitsBytes;

    StreamWriter out(stream);
    // Directory with one entry.
    out.U16LE(0);
    out.U16LE(1);
    out.U16LE(1);
    out.U8(width);
    out.U8(height);
    // The one-byte colour count is written as 0 for 256 or more colours.
    out.U8(colors < 256 ? colors : 0);
    out.U8(0);
    out.U16LE(1);
    out.U16LE(outBpp);
    out.U32LE(dataBytes);
    // 22 is the 6-byte directory plus its single 16-byte entry, so the bitmap starts right after
    // them.
    out.U32LE(22);
    // Bitmap header: the height counts the colour rows and the mask rows.
    out.U32LE(40);
    out.U32LE(width);
    out.U32LE(height * 2);
    out.U16LE(1);
    out.U16LE(outBpp);
    out.U32LE(BI_RGB);
    out.U32LE(bitsBytes);
    out.U32LE(static_cast<uint32_t>(header.biXPelsPerMeter));
    out.U32LE(static_cast<uint32_t>(header.biYPelsPerMeter));
    out.U32LE(colors);
    out.U32LE(0);
    out.Bytes(GetPalette(), colors * 4);

    std::vector<BYTE> row(colorStride > maskStride ? colorStride : maskStride);
    // Both row loops stop once a write fails; the single check at the end reports it.
    for (uint32_t y = 0; y < height && out.Ok(); ++y) {
        const BYTE* src = GetBits(y);
        if (!withAlpha) {
            out.Bytes(src, colorStride);
            continue;
        }
        // Cleared so the padding bytes after the last pixel are written as 0.
        std::memset(row.data(), 0, colorStride);
        const BYTE* a = AlphaGetPointer(0, static_cast<LONG>(y));
        for (uint32_t x = 0; x < width; ++x) {
            row[4 * x] = src[3 * x];
            row[4 * x + 1] = src[3 * x + 1];
            row[4 * x + 2] = src[3 * x + 2];
            row[4 * x + 3] = a[x];
        }
        out.Bytes(row.data(), colorStride);
    }

    // The AND mask: transparent where the alpha plane is 0, where the palette
    // alpha of the pixel is 0, or where the pixel has the transparent colour.
    const bool paletteAlpha = bpp <= 8 && AlphaPaletteIsValid();
    const bool transparent = IsTransparent();
    const RGBQUAD trans = GetTransColor();
    for (uint32_t y = 0; y < height && out.Ok(); ++y) {
        std::memset(row.data(), 0, maskStride);
        for (uint32_t x = 0; x < width; ++x) {
            const LONG px = static_cast<LONG>(x);
            const LONG py = static_cast<LONG>(y);
            bool clear = AlphaIsValid() && AlphaGet(px, py) == 0;
            RGBQUAD c;
            if (bpp <= 8) {
                c = GetPaletteColor(GetPixelIndex(px, py));
            } else {
                const BYTE* p = GetBits(y) + 3 * x;
                c.rgbBlue = p[0];
                c.rgbGreen = p[1];
                c.rgbRed = p[2];
                // Copying the reserved byte from the transparent colour makes the memcmp below
                // compare only blue, green and red for true-colour pixels.
                c.rgbReserved = info.transColor.rgbReserved;
            }
            if (paletteAlpha && c.rgbReserved == 0) clear = true;
            if (transparent && std::memcmp(&c, &trans, sizeof(c)) == 0) clear = true;
            // The high bit comes first: x = 10 sets 0x20 in byte 1.
            if (clear) row[x >> 3] = static_cast<BYTE>(row[x >> 3] | (0x80 >> (x & 7)));
        }
        out.Bytes(row.data(), maskStride);
    }
    if (!out.Ok()) {
        SetError("Write Error");
        return false;
    }
    return true;
}

// BMP reader and writer: Windows bitmaps with a file header, and bare DIBs.
//
// The reader takes the 12-byte core header, the 40-byte header, the 64-byte
// OS/2 header and the 52/56/108/124-byte headers of later Windows versions
// (whose colour masks it honours for 16- and 32-bit pixels); depths 1, 4, 8
// (plain, RLE4, RLE8), 16 and 32 (5-5-5 or bit fields) and 24; bottom-up and
// top-down rows. 16- and 32-bit files become 24-bit images.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/codecs/BitFields.h"
#include "image/io/ByteStream.h"
#include "image/core/Image.h"
#include "image/io/StreamReader.h"

namespace {

const char kNotBmp[] = "Not a BMP";
const char kBadInfo[] = "Error reading BMP info";
const char kNoMemory[] = "Can't allocate memory";
const char kCompression[] = "compression type not supported";
const char kUnknownCompression[] = "unknown compression";
const char kCorrupted[] = "corrupted BMP";

const uint32_t kFileHeaderSize = 14;

// The most pixels a byte of run-length data is taken to stand for.
const size_t kRlePixelsPerByte = 4096;

// The resolution a pels-per-metre value stands for; 0 (or less) means the
// file does not say, and the default stays.
LONG DpiFromPelsPerMeter(LONG ppm) {
    if (ppm <= 0) return 96;
    return static_cast<LONG>(std::floor(ppm * 0.0254 + 0.5));
}

// Expands RLE8 (rle4 false) or RLE4 data into the image's rows, first row
// of the file first (the bottom one, or the top one for a top-down file).
// Runs, absolute runs and deltas that reach outside the picture are consumed
// but write nothing. False when the data ends while rows are still missing.
bool ExpandRle(StreamReader& in, Image& img, bool rle4, bool topDown) {
    const uint32_t width = img.GetWidth();
    const uint32_t height = img.GetHeight();
    uint32_t x = 0;
    uint32_t y = 0;
    auto put = [&](BYTE index) {
        if (x < width && y < height) {
            BYTE* row = img.GetBits(topDown ? height - 1 - y : y);
            if (rle4) {
                BYTE& b = row[x >> 1];
                b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (index & 0x0F))
                            : static_cast<BYTE>((b & 0x0F) | (index << 4));
            } else {
                row[x] = index;
            }
        }
        if (x < width) ++x;  // beyond the right edge nothing more is written
    };

    // Data that ends without the end-of-bitmap escape is accepted only when
    // every row has been written.
    auto complete = [&]() { return y >= height || (y + 1 == height && x >= width); };

    while (y < height) {
        const int count = in.Byte();
        const int value = in.Byte();
        if (count < 0 || value < 0) return complete();
        if (count > 0) {
            // Encoded run: count pixels of one index (RLE4: two alternating ones).
            for (int i = 0; i < count; ++i) {
                const BYTE index =
                    rle4 ? static_cast<BYTE>((i & 1) ? (value & 0x0F) : (value >> 4)) : static_cast<BYTE>(value);
                put(index);
            }
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++y;
            break;
        case 1:  // end of bitmap
            return true;
        case 2: {  // delta
            const int dx = in.Byte();
            const int dy = in.Byte();
            if (dx < 0 || dy < 0) return complete();
            x = (x + static_cast<uint32_t>(dx) > width) ? width : x + static_cast<uint32_t>(dx);
            y += static_cast<uint32_t>(dy);
            break;
        }
        default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
            const int n = value;
            const int bytes = rle4 ? (n + 1) / 2 : n;
            BYTE data[256];
            if (!in.Read(data, static_cast<size_t>(bytes))) return complete();
            for (int i = 0; i < n; ++i) {
                const BYTE index =
                    rle4 ? static_cast<BYTE>((i & 1) ? (data[i >> 1] & 0x0F) : (data[i >> 1] >> 4)) : data[i];
                put(index);
            }
            if ((bytes & 1) != 0 && in.Byte() < 0) return complete();
            break;
        }
        }
    }
    return true;
}

}  // namespace

bool Image::DecodeBmp(ByteStream* stream) {
    StreamReader in(stream);
    const long start = in.Tell();
    if (start < 0) {
        SetError(kNotBmp);
        return false;
    }

    // File header, or none for a bare DIB.
    BYTE fileHeader[kFileHeaderSize];
    if (!in.Read(fileHeader, sizeof(fileHeader))) {
        SetError(kNotBmp);
        return false;
    }
    uint32_t dataOffset = 0;
    uint32_t headersEnd = 0;  // bytes from start to the end of the info header
    if (fileHeader[0] == 'B' && fileHeader[1] == 'M') {
        dataOffset = LoadLE32(fileHeader + 10);
        headersEnd = kFileHeaderSize;
    } else if (!in.SeekTo(start)) {
        SetError(kNotBmp);
        return false;
    }

    // Info header, widened to the 40-byte form.
    uint32_t infoSize = 0;
    if (!in.U32LE(&infoSize)) {
        SetError(kBadInfo);
        return false;
    }
    BITMAPINFOHEADER bi;
    std::memset(&bi, 0, sizeof(bi));
    bi.biSize = 40;
    bool core = false;
    uint32_t masks[3] = {0, 0, 0};
    bool masksInHeader = false;
    if (infoSize == 12) {
        BYTE b[8];
        if (!in.Read(b, sizeof(b))) {
            SetError(kBadInfo);
            return false;
        }
        core = true;
        bi.biWidth = LoadLE16(b);
        bi.biHeight = LoadLE16(b + 2);
        bi.biPlanes = LoadLE16(b + 4);
        bi.biBitCount = LoadLE16(b + 6);
        bi.biCompression = BI_RGB;
    } else if (infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 ||
               infoSize == 124) {
        BYTE b[124];
        if (!in.Read(b + 4, infoSize - 4)) {
            SetError(kBadInfo);
            return false;
        }
        bi.biWidth = static_cast<LONG>(LoadLE32(b + 4));
        bi.biHeight = static_cast<LONG>(LoadLE32(b + 8));
        bi.biPlanes = LoadLE16(b + 12);
        bi.biBitCount = LoadLE16(b + 14);
        bi.biCompression = LoadLE32(b + 16);
        bi.biSizeImage = LoadLE32(b + 20);
        bi.biXPelsPerMeter = static_cast<LONG>(LoadLE32(b + 24));
        bi.biYPelsPerMeter = static_cast<LONG>(LoadLE32(b + 28));
        bi.biClrUsed = LoadLE32(b + 32);
        bi.biClrImportant = LoadLE32(b + 36);
        // The later Windows headers carry the colour masks themselves; the OS/2
        // header's extra 24 bytes are something else and are skipped.
        if (infoSize >= 52 && infoSize != 64) {
            masks[0] = LoadLE32(b + 40);
            masks[1] = LoadLE32(b + 44);
            masks[2] = LoadLE32(b + 48);
            masksInHeader = true;
        }
    } else {
        SetError(kBadInfo);
        return false;
    }
    headersEnd += infoSize;

    const uint32_t bpp = bi.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        SetError(kBadInfo);
        return false;
    }
    if (bi.biWidth <= 0 || bi.biHeight == 0 || bi.biHeight == static_cast<LONG>(0x80000000u)) {
        SetError(kBadInfo);
        return false;
    }
    const bool topDown = bi.biHeight < 0;
    const uint32_t width = static_cast<uint32_t>(bi.biWidth);
    const uint32_t height = static_cast<uint32_t>(topDown ? -bi.biHeight : bi.biHeight);

    // Which compressions go with which depth.
    const DWORD compression = bi.biCompression;
    if (bpp <= 8) {
        const bool ok =
            compression == BI_RGB || (compression == BI_RLE8 && bpp == 8) || (compression == BI_RLE4 && bpp == 4);
        if (!ok) {
            SetError(kCompression);
            return false;
        }
    } else if (bpp == 24) {
        if (compression != BI_RGB) {
            SetError(kUnknownCompression);
            return false;
        }
    } else if (compression != BI_RGB && compression != BI_BITFIELDS) {
        SetError(kUnknownCompression);
        return false;
    }

    // Colour masks of bit-field files: inside the later headers, else in the
    // 12 bytes after the 40-byte header.
    BitFields fields = bpp == 16 ? BitFields::Rgb555() : BitFields(0x00FF0000u, 0x0000FF00u, 0x000000FFu);
    if (compression == BI_BITFIELDS) {
        if (!masksInHeader) {
            BYTE b[12];
            if (!in.Read(b, sizeof(b))) {
                SetError(kCorrupted);
                return false;
            }
            masks[0] = LoadLE32(b);
            masks[1] = LoadLE32(b + 4);
            masks[2] = LoadLE32(b + 8);
            headersEnd += 12;
        }
        fields = BitFields(masks[0], masks[1], masks[2]);
    }

    // Palette: biClrUsed entries (2^depth when 0), of which at most 2^depth
    // are kept; the space up to the data offset, when there is one, bounds it.
    const uint32_t entrySize = core ? 3 : 4;
    uint32_t declared = bi.biClrUsed;
    if (core || (declared == 0 && bpp <= 8)) declared = bpp <= 8 ? (1u << bpp) : 0;
    uint32_t entries = declared;
    if (bpp <= 8 && entries > (1u << bpp)) entries = 1u << bpp;
    if (bpp > 8) entries = 0;
    if (dataOffset != 0) {
        const uint32_t room = dataOffset > headersEnd ? (dataOffset - headersEnd) / entrySize : 0;
        if (entries > room) entries = room;
    }
    RGBQUAD palette[256];
    std::memset(palette, 0, sizeof(palette));
    for (uint32_t i = 0; i < entries; ++i) {
        BYTE e[4];
        if (!in.Read(e, entrySize)) {
            SetError(kCorrupted);
            return false;
        }
        palette[i].rgbBlue = e[0];
        palette[i].rgbGreen = e[1];
        palette[i].rgbRed = e[2];
        palette[i].rgbReserved = 0;  // BMP palettes carry no alpha
    }

    // The pixel data: at the data offset, else right after the palette.
    if (dataOffset != 0) {
        if (!in.SeekTo(start, dataOffset)) {
            SetError(kCorrupted);
            return false;
        }
    } else if (declared > entries) {
        size_t rest;
        if (!CheckedMul(declared - entries, entrySize, &rest) || !in.Skip(rest)) {
            SetError(kCorrupted);
            return false;
        }
    }

    uint32_t stride = 0;
    if (!DibRowBytes(width, bpp, &stride)) {
        SetError(kBadInfo);
        return false;
    }
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    if (!rle) {
        // Every row must be there; the last one may lack its fill bytes.
        const size_t lastRow = (static_cast<size_t>(width) * bpp + 7) / 8;
        size_t needed;
        if (!CheckedMulAdd(stride, height - 1, lastRow, &needed) || !in.Has(needed)) {
            SetError(kCorrupted);
            return false;
        }
    } else {
        // Runs, deltas and an early end of the bitmap let a few bytes stand for
        // many pixels; no encoder needs more than 4096 pixels a byte.
        size_t pixels;
        if (!in.Has(2) || !CheckedMul(width, height, &pixels) || pixels / kRlePixelsPerByte > in.Remaining()) {
            SetError(kCorrupted);
            return false;
        }
    }

    info.xDPI = DpiFromPelsPerMeter(bi.biXPelsPerMeter);
    info.yDPI = DpiFromPelsPerMeter(bi.biYPelsPerMeter);
    if (Create(width, height, bpp, 1) == nullptr) {
        SetError(kNoMemory);
        return false;
    }
    if (bpp <= 8) SetPalette(palette, 256);

    if (rle) {
        if (!ExpandRle(in, *this, compression == BI_RLE4, topDown)) {
            Destroy();
            SetError(kCorrupted);
            return false;
        }
        return true;
    }

    const size_t lastRow = (static_cast<size_t>(width) * bpp + 7) / 8;
    if (bpp <= 8 || bpp == 24) {
        // Rows are stored exactly as the image keeps them.
        for (uint32_t r = 0; r < height; ++r) {
            BYTE* dst = GetBits(topDown ? height - 1 - r : r);
            const size_t n = (r + 1 == height) ? lastRow : stride;
            if (!in.Read(dst, n)) {
                Destroy();
                SetError(kCorrupted);
                return false;
            }
        }
        return true;
    }

    // 16 and 32 bits: masks (or 5-5-5, or blue-green-red-unused) to 24 bits.
    std::vector<BYTE> row(stride);
    const unsigned bytes = bpp / 8;
    for (uint32_t r = 0; r < height; ++r) {
        const size_t n = (r + 1 == height) ? lastRow : stride;
        if (!in.Read(row.data(), n)) {
            Destroy();
            SetError(kCorrupted);
            return false;
        }
        fields.ConvertRow(row.data(), width, bytes, GetBits(topDown ? height - 1 - r : r));
    }
    return true;
}

bool Image::EncodeBmp(ByteStream* stream) {
    if (!IsValid()) {
        SetError("Can't save an empty image");
        return false;
    }
    // The block as it is, behind a file header; its header is written from the
    // working copy, which holds the current resolution.
    const uint32_t paletteBytes = GetPaletteSize();
    const uint32_t pixelBytes = header.biSizeImage;
    const uint32_t offset = kFileHeaderSize + 40 + paletteBytes;
    StreamWriter out(stream);
    out.Bytes("BM", 2);
    out.U32LE(offset + pixelBytes);
    out.U16LE(0);
    out.U16LE(0);
    out.U32LE(offset);

    out.U32LE(40);
    out.U32LE(static_cast<uint32_t>(header.biWidth));
    out.U32LE(static_cast<uint32_t>(header.biHeight));
    out.U16LE(1);
    out.U16LE(header.biBitCount);
    out.U32LE(BI_RGB);
    out.U32LE(pixelBytes);
    out.U32LE(static_cast<uint32_t>(header.biXPelsPerMeter));
    out.U32LE(static_cast<uint32_t>(header.biYPelsPerMeter));
    out.U32LE(header.biClrUsed);
    out.U32LE(0);
    out.Bytes(GetPalette(), paletteBytes);
    out.Bytes(info.bits, pixelBytes);
    if (!out.Ok()) {
        SetError("Write Error");
        return false;
    }
    return true;
}

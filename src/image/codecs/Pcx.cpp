// PCX reader and writer.
//
// The reader takes 1 to 4 planes of 1 bit (2, 8 or 16 colours), one plane
// of 2, 4 or 8 bits, and 3 or 4 planes of 8 bits (true colour, the fourth
// plane being alpha). The whole body is run-length decoded first, then the
// planes are put together row by row; rows are stored from the top.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"
#include "image/io/StreamReader.h"

namespace {

const char kCantRead[] = "Can't read PCX image";
const char kNotPcx[] = "Error: Not a PCX file";
const char kEncoding[] = "PCX file has unknown encoding scheme";
const char kPlanes[] = "Can't handle image with more than 4 planes";
const char kUnsupported[] = "Unsupported PCX format";
const char kRunPastEnd[] = "repeat count spans end of image";
const char kCorrupted[] = "corrupted PCX";
const char kBadMap[] = "bad color map signature";
const char kNoMemory[] = "Can't allocate memory";

// Run-length encodes one line of n bytes: a byte of 192 or more, or a run
// of more than one byte, becomes a count byte (192 + length, at most 63)
// followed by the value.
bool PutRleLine(StreamWriter& out, const BYTE* line, size_t n) {
    // Example: three bytes 0x05 become C3 05, and a single 0xC8 becomes C1 C8.
    size_t i = 0;
    while (i < n) {
        const BYTE v = line[i];
        size_t run = 1;
        while (i + run < n && run < 63 && line[i + run] == v) ++run;
        // The length limit is 63 because only the low six bits of the count byte hold it. A lone
        // value of 0xC0 or more still needs a count of 1, or the reader would take it for a count.
        if (run > 1 || v >= 0xC0) out.U8(0xC0 | static_cast<uint32_t>(run));
        out.U8(v);
        i += run;
    }
    // The encoder checks out.Ok() once after all lines rather than using this result.
    return out.Ok();
}

}  // namespace

bool Image::DecodePcx(ByteStream* stream) {
    StreamReader in(stream);
    BYTE h[128];
    if (!in.Read(h, sizeof(h))) {
        SetError(kCantRead);
        return false;
    }
    // Byte 0 must be 10, and the encoding byte (offset 2) must be 1, the run-length scheme.
    if (h[0] != 10) {
        SetError(kNotPcx);
        return false;
    }
    if (h[2] != 1) {
        SetError(kEncoding);
        return false;
    }
    const uint32_t bits = h[3];
    const uint32_t xmin = LoadLE16(h + 4);
    const uint32_t ymin = LoadLE16(h + 6);
    const uint32_t xmax = LoadLE16(h + 8);
    const uint32_t ymax = LoadLE16(h + 10);
    const uint32_t planes = h[65];
    const uint32_t bytesPerLine = LoadLE16(h + 66);
    if (planes > 4) {
        SetError(kPlanes);
        return false;
    }
    if (xmax < xmin || ymax < ymin) {
        SetError(kCorrupted);
        return false;
    }
    // The bounds are inclusive: xmin 0 and xmax 639 give 640 columns.
    const uint32_t width = xmax - xmin + 1;
    const uint32_t height = ymax - ymin + 1;

    // The picture the planes make.
    uint32_t depth = 0;
    // Two or three 1-bit planes also give a 4-bit index image, with indices below 4 or 8. 2-bit
    // pixels are held in a 4-bit image.
    if (bits == 1 && planes >= 1) {
        depth = planes == 1 ? 1 : 4;
    } else if ((bits == 2 || bits == 4) && planes == 1) {
        depth = 4;
    } else if (bits == 8 && planes == 1) {
        depth = 8;
    } else if (bits == 8 && (planes == 3 || planes == 4)) {
        depth = 24;
    } else {
        SetError(kUnsupported);
        return false;
    }
    // Each plane line must hold one row at `bits` per pixel. For example, width 13 at 1 bit needs
    // at least 2 bytes.
    if (bytesPerLine < (static_cast<size_t>(width) * bits + 7) / 8) {
        SetError(kCorrupted);
        return false;
    }

    // The decoded body: planes lines of bytesPerLine bytes for every row. A
    // pair of bytes expands to at most 63, so the body is bounded by what the
    // stream holds.
    const size_t lineBytes = static_cast<size_t>(bytesPerLine) * planes;  // < 2^18
    size_t total;
    // Two stream bytes expand to at most 63, so a body of 6400 bytes needs at least 200 bytes left
    // in the stream. Less is rejected before anything is allocated.
    if (!CheckedMul(lineBytes, height, &total) || total / 32 > in.Remaining()) {
        SetError(kCorrupted);
        return false;
    }
    if (total > Image::kMaxAllocation) {
        SetError(kNoMemory);
        return false;
    }
    // The body start is kept so that the 8-bit palette read from the file end can be refused when
    // it would overlap the header.
    const long bodyStart = in.Tell();
    BYTE* body = static_cast<BYTE*>(std::malloc(total));
    if (body == nullptr) {
        SetError(kNoMemory);
        return false;
    }
    // Frees the body on every return below, on success and on each error.
    struct Free {
        BYTE* p;
        ~Free() { std::free(p); }
    } freeBody{body};

    size_t filled = 0;
    while (filled < total) {
        int c = in.Byte();
        if (c < 0) {
            SetError(kCorrupted);
            return false;
        }
        size_t count = 1;
        // The low six bits give the run length. A count of 0 (0xC0) still consumes the value byte
        // but writes nothing.
        if (c >= 0xC0) {
            count = static_cast<size_t>(c & 0x3F);
            c = in.Byte();
            if (c < 0) {
                SetError(kCorrupted);
                return false;
            }
            // A run longer than what is left of the body is an error, not clipped.
            if (count > total - filled) {
                SetError(kRunPastEnd);
                return false;
            }
        }
        std::memset(body + filled, c, count);
        filled += count;
    }

    // Palette: 256 entries after a byte 12 at the end for 8 bits, black and
    // white for one plane of 1 bit, else the 16 entries of the header.
    RGBQUAD palette[256];
    std::memset(palette, 0, sizeof(palette));
    if (depth == 8) {
        BYTE map[769];
        const long size = in.Size();
        // The palette is taken from the last 769 bytes of the stream (marker 12, then 256 RGB
        // triples), whatever offset the run-length decoding stopped at.
        if (size < 769 || size - 769 < bodyStart || !in.SeekTo(size - 769) || !in.Read(map, 769) || map[0] != 12) {
            SetError(kBadMap);
            return false;
        }
        for (int i = 0; i < 256; ++i) {
            palette[i].rgbRed = map[1 + 3 * i];
            palette[i].rgbGreen = map[2 + 3 * i];
            palette[i].rgbBlue = map[3 + 3 * i];
        }
    } else if (depth == 1) {
        // Entry 0 stays black from the memset; entry 1 is made white.
        palette[1].rgbRed = palette[1].rgbGreen = palette[1].rgbBlue = 255;
    } else if (depth == 4) {
        // The 16-colour map sits in the header at offset 16 as RGB triples.
        for (int i = 0; i < 16; ++i) {
            palette[i].rgbRed = h[16 + 3 * i];
            palette[i].rgbGreen = h[17 + 3 * i];
            palette[i].rgbBlue = h[18 + 3 * i];
        }
    }

    // A resolution of 0 means the file does not say; the default stays.
    if (LoadLE16(h + 12) != 0) info.xDPI = LoadLE16(h + 12);
    if (LoadLE16(h + 14) != 0) info.yDPI = LoadLE16(h + 14);
    // A fourth 8-bit plane is kept as the alpha plane. Any failure destroys the partly made image.
    if (Create(width, height, depth, 8) == nullptr || (depth == 24 && planes == 4 && !AlphaCreate())) {
        Destroy();
        SetError(kNoMemory);
        return false;
    }
    if (depth <= 8) SetPalette(palette, 256);

    for (uint32_t r = 0; r < height; ++r) {
        const BYTE* line = body + lineBytes * r;
        // PCX rows run from the top and image rows from the bottom, so file row r goes to y =
        // height-1-r.
        const uint32_t y = height - 1 - r;
        BYTE* dst = GetBits(y);
        if (depth == 24) {
            const BYTE* red = line;
            const BYTE* green = line + bytesPerLine;
            const BYTE* blue = line + 2 * static_cast<size_t>(bytesPerLine);
            for (uint32_t x = 0; x < width; ++x) {
                // The planes come red, green, blue, and the image stores each pixel blue, green,
                // red.
                dst[3 * x] = blue[x];
                dst[3 * x + 1] = green[x];
                dst[3 * x + 2] = red[x];
            }
            if (planes == 4) {
                std::memcpy(AlphaGetPointer(0, static_cast<LONG>(y)), line + 3 * static_cast<size_t>(bytesPerLine),
                            width);
            }
        } else if (depth == 8 || depth == 1) {
            // One 8-bit or 1-bit plane is copied as packed bytes. For example, width 10 at 1 bit
            // copies 2 bytes.
            std::memcpy(dst, line, (static_cast<size_t>(width) * depth + 7) / 8);
        } else if (bits == 4) {
            // Two pixels per byte: width 5 copies 3 bytes.
            std::memcpy(dst, line, (static_cast<size_t>(width) + 1) / 2);
        } else if (bits == 2) {
            for (uint32_t x = 0; x < width; ++x) {
                // Four pixels per byte, the leftmost in the top two bits. For example, x 5 reads
                // byte 1 shifted right by 4.
                const BYTE v = static_cast<BYTE>((line[x >> 2] >> (6 - 2 * (x & 3))) & 3);
                SetPixelIndex(static_cast<LONG>(x), static_cast<LONG>(y), v);
            }
        } else {
            // Planes of 1 bit: plane k holds bit k of the index.
            for (uint32_t x = 0; x < width; ++x) {
                BYTE v = 0;
                for (uint32_t k = 0; k < planes; ++k) {
                    const BYTE* plane = line + static_cast<size_t>(k) * bytesPerLine;
                    // Example with 4 planes: bits 1,0,1,1 in planes 0..3 give index 1+4+8 = 13.
                    v = static_cast<BYTE>(v | (((plane[x >> 3] >> (7 - (x & 7))) & 1) << k));
                }
                SetPixelIndex(static_cast<LONG>(x), static_cast<LONG>(y), v);
            }
        }
    }
    return true;
}

bool Image::EncodePcx(ByteStream* stream) {
    if (!IsValid()) {
        SetError("Encode: Empty image");
        return false;
    }
    const uint32_t width = GetWidth();
    const uint32_t height = GetHeight();
    // The header stores the last column and row as 16-bit values.
    if (width > 0xFFFF || height > 0xFFFF) {
        SetError("Can't save this image as PCX");
        return false;
    }
    const uint32_t bpp = GetBpp();
    const bool withAlpha = bpp == 24 && AlphaIsValid();
    uint32_t bits, planes;
    // 4-bit images become four 1-bit planes. The default case writes three 8-bit planes, or four
    // when there is alpha.
    switch (bpp) {
    case 1:
        bits = 1;
        planes = 1;
        break;
    case 4:
        bits = 1;
        planes = 4;
        break;
    case 8:
        bits = 8;
        planes = 1;
        break;
    default:
        bits = 8;
        planes = withAlpha ? 4 : 3;
        break;
    }
    uint32_t bytesPerLine = (width * bits + 7) / 8;
    // Plane lines are padded to an even length: width 641 at 8 bits gives 642 bytes.
    bytesPerLine += bytesPerLine & 1;

    // A 1-bit picture is black and white in PCX: when entry 0 is the brighter
    // one, the indices are written inverted so that the colours stay.
    bool invert = false;
    if (bpp == 1) {
        const RGBQUAD c0 = GetPaletteColor(0);
        const RGBQUAD c1 = GetPaletteColor(1);
        // The colour sums decide which entry is brighter. For example, white 0 (765) against black
        // 1 (0) sets invert.
        invert = c0.rgbRed + c0.rgbGreen + c0.rgbBlue > c1.rgbRed + c1.rgbGreen + c1.rgbBlue;
    }

    BYTE h[128];
    std::memset(h, 0, sizeof(h));
    h[0] = 10;
    // The 1 at offset 2 marks run-length encoding. xmin and ymin stay 0 from the memset, so the
    // stored bounds are width-1 and height-1.
    h[1] = 5;
    h[2] = 1;
    h[3] = static_cast<BYTE>(bits);
    StoreLE16(h + 8, width - 1);
    StoreLE16(h + 10, height - 1);
    // Resolutions are clamped to 0..65535 to fit the 16-bit fields.
    const LONG xdpi = info.xDPI < 0 ? 0 : (info.xDPI > 0xFFFF ? 0xFFFF : info.xDPI);
    const LONG ydpi = info.yDPI < 0 ? 0 : (info.yDPI > 0xFFFF ? 0xFFFF : info.yDPI);
    StoreLE16(h + 12, static_cast<uint32_t>(xdpi));
    StoreLE16(h + 14, static_cast<uint32_t>(ydpi));
    if (bpp == 4) {
        for (int i = 0; i < 16; ++i) {
            const RGBQUAD c = GetPaletteColor(static_cast<BYTE>(i));
            h[16 + 3 * i] = c.rgbRed;
            h[17 + 3 * i] = c.rgbGreen;
            h[18 + 3 * i] = c.rgbBlue;
        }
    } else if (bpp == 1) {
        // Entry 0 stays black from the memset, which matches the black-and-white map the reader
        // builds.
        h[19] = h[20] = h[21] = 255;  // entry 1 white
    }
    h[65] = static_cast<BYTE>(planes);
    StoreLE16(h + 66, bytesPerLine);
    StoreLE16(h + 68, 1);
    StreamWriter out(stream);
    if (!out.Bytes(h, sizeof(h))) {
        SetError("cannot write PCX header");
        return false;
    }

    std::vector<BYTE> line(static_cast<size_t>(bytesPerLine) * planes);
    for (uint32_t r = 0; r < height && out.Ok(); ++r) {
        const uint32_t y = height - 1 - r;
        const BYTE* src = GetBits(y);
        // Clearing the line leaves the padding bytes zero and lets the 4-plane case below only set
        // bits.
        std::fill(line.begin(), line.end(), static_cast<BYTE>(0));
        if (bpp == 24) {
            const BYTE* a = withAlpha ? AlphaGetPointer(0, static_cast<LONG>(y)) : nullptr;
            for (uint32_t x = 0; x < width; ++x) {
                line[x] = src[3 * x + 2];
                line[bytesPerLine + x] = src[3 * x + 1];
                line[2 * static_cast<size_t>(bytesPerLine) + x] = src[3 * x];
                if (a != nullptr) line[3 * static_cast<size_t>(bytesPerLine) + x] = a[x];
            }
        } else if (bpp == 8) {
            std::memcpy(line.data(), src, width);
        } else if (bpp == 1) {
            const size_t n = (static_cast<size_t>(width) + 7) / 8;
            for (size_t i = 0; i < n; ++i) line[i] = invert ? static_cast<BYTE>(~src[i]) : src[i];
            // Clears the bits past the last pixel, which inversion would have set. For example,
            // width 13 gives a mask 0xFF00>>5, whose low byte 0xF8 keeps five pixels.
            if ((width & 7) != 0) line[n - 1] = static_cast<BYTE>(line[n - 1] & (0xFF00u >> (width & 7)));
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                const BYTE v = GetPixelIndex(static_cast<LONG>(x), static_cast<LONG>(y));
                for (uint32_t k = 0; k < 4; ++k) {
                    if ((v >> k) & 1) {
                        // Plane k gets bit k of the index, matching how the reader rebuilds it.
                        BYTE& b = line[static_cast<size_t>(k) * bytesPerLine + (x >> 3)];
                        b = static_cast<BYTE>(b | (0x80 >> (x & 7)));
                    }
                }
            }
        }
        for (uint32_t k = 0; k < planes; ++k) {
            // Each plane line is encoded on its own, so no run crosses from one plane into the
            // next.
            PutRleLine(out, line.data() + static_cast<size_t>(k) * bytesPerLine, bytesPerLine);
        }
    }
    if (bpp == 8) {
        // The 8-bit palette follows the body as marker 12 and 256 RGB triples, where the reader
        // looks for it in the last 769 bytes.
        out.U8(12);
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD c = GetPaletteColor(static_cast<BYTE>(i));
            const BYTE e[3] = {c.rgbRed, c.rgbGreen, c.rgbBlue};
            out.Bytes(e, 3);
        }
    }
    // This one check covers the header-free writes above, since a failing StreamWriter stays
    // failed.
    if (!out.Ok()) {
        SetError("Write Error");
        return false;
    }
    return true;
}

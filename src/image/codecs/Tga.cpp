// TGA (Targa) reader and writer.
//
// The reader takes colour-mapped, true-colour and gray pictures, plain or
// run-length encoded (runs may continue into the next row), 8, 15, 16, 24 and
// 32 bits, in any of the four row and column orders. The writer writes 8-bit
// colour-mapped and 24- or 32-bit true-colour pictures, bottom row first.
#include <cstring>
#include <vector>

#include "image/codecs/BitFields.h"
#include "image/io/ByteStream.h"
#include "image/core/Image.h"
#include "image/io/StreamReader.h"

namespace {

const char kNotTga[] = "Not a TGA";
const char kUnknownType[] = "Unknown TGA image type";
const char kBadHeader[] = "bad TGA header";
const char kCreateFailed[] = "TGA Create failed";
const char kCorrupted[] = "corrupted TGA";

// The pixels of a TGA body one row at a time, plain or run-length encoded.
class TgaPixels {
public:
    // bytesPerPixel is 1 to 4 here, which the 4-byte value_ relies on. Packet state starts empty,
    // so the first Row call on run-length data begins by reading a packet header.
    TgaPixels(StreamReader& in, unsigned bytesPerPixel, bool rle) : in_(in), bpp_(bytesPerPixel), rle_(rle) {}

    // width pixels into row (width * bytesPerPixel bytes).
    bool Row(BYTE* row, uint32_t width) {
        // Plain data is one read of width * bytesPerPixel bytes per row, and the packet state is
        // never touched.
        if (!rle_) return in_.Read(row, static_cast<size_t>(width) * bpp_);
        uint32_t x = 0;
        while (x < width) {
            // A packet left unfinished by the previous row is used up first, so runs may cross row
            // ends. A header byte holds the pixel count minus one in its low seven bits and the
            // run flag in its top bit. 0x83 gives 4 copies of the one pixel value that follows.
            // 0x02 gives 3 pixels stored one after another.
            if (left_ == 0) {
                BYTE packet;
                if (!in_.U8(&packet)) return false;
                left_ = (packet & 0x7Fu) + 1;
                run_ = (packet & 0x80) != 0;
                if (run_ && !in_.Read(value_, bpp_)) return false;
            }
            // Take no more than the row still needs or the packet still holds. With width 10, x 8
            // and left_ 5, n is 2, and 3 pixels stay in left_ for the next row.
            uint32_t n = width - x;
            if (n > left_) n = left_;
            BYTE* dst = row + static_cast<size_t>(x) * bpp_;
            // A run repeats the saved value. A raw packet reads its pixels straight into place in
            // the row.
            if (run_) {
                for (uint32_t i = 0; i < n; ++i, dst += bpp_) std::memcpy(dst, value_, bpp_);
            } else if (!in_.Read(dst, static_cast<size_t>(n) * bpp_)) {
                return false;
            }
            left_ -= n;
            x += n;
        }
        return true;
    }

private:
    StreamReader& in_;
    unsigned bpp_;
    bool rle_;
    uint32_t left_ = 0;  // pixels still to come from the current packet
    // True when the current packet is a run, whose single pixel value is kept in value_.
    bool run_ = false;
    BYTE value_[4] = {0, 0, 0, 0};
};

}  // namespace

bool Image::DecodeTga(ByteStream* stream) {
    StreamReader in(stream);
    BYTE h[18];
    if (!in.Read(h, sizeof(h))) {
        SetError(kNotTga);
        return false;
    }
    // The header is fixed at 18 bytes, with multi-byte fields little-endian. Bytes 8 to 11 hold
    // the origin, which is not used.
    const uint32_t idLength = h[0];
    const uint32_t mapType = h[1];
    const uint32_t imageType = h[2];
    const uint32_t mapFirst = LoadLE16(h + 3);
    const uint32_t mapLength = LoadLE16(h + 5);
    const uint32_t mapBits = h[7];
    const uint32_t width = LoadLE16(h + 12);
    const uint32_t height = LoadLE16(h + 14);
    const uint32_t depth = h[16];
    const uint32_t descriptor = h[17];

    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3, and masking with 7 folds them
    // together, so 10 & 7 = 2. The check below leaves only these six types, so rle is true exactly
    // for 9 to 11.
    const uint32_t kind = imageType & 7;  // 1 mapped, 2 true colour, 3 gray
    const bool rle = imageType >= 9;
    if (imageType != 1 && imageType != 2 && imageType != 3 && imageType != 9 && imageType != 10 && imageType != 11) {
        SetError(kUnknownType);
        return false;
    }
    // Mapped pictures need a colour map and 8-bit indices, gray ones need 8 bits, and true colour
    // takes any listed depth but 8. A colour map may hold at most 256 entries of 15, 16, 24 or 32
    // bits.
    bool good = width != 0 && height != 0 && (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32) &&
                mapType <= 1;
    if (mapType == 1) {
        good = good && mapLength <= 256 && (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32);
    }
    if (kind == 1) good = good && mapType == 1 && depth == 8;
    if (kind == 2) good = good && depth != 8;
    if (kind == 3) good = good && depth == 8;
    if (!good) {
        SetError(kBadHeader);
        return false;
    }

    // Image id, then the colour map (kept only for mapped pictures).
    if (!in.Skip(idLength)) {
        SetError(kCorrupted);
        return false;
    }
    // Entries that the map does not set stay all zero, that is black.
    RGBQUAD palette[256];
    std::memset(palette, 0, sizeof(palette));
    if (mapType == 1) {
        // 15- and 16-bit entries take 2 bytes, and 24- and 32-bit entries take 3 and 4. map is
        // sized for the largest case, 256 entries of 4 bytes.
        const unsigned entryBytes = (mapBits + 7) / 8;
        BYTE map[256 * 4];
        if (!in.Read(map, static_cast<size_t>(mapLength) * entryBytes)) {
            SetError(kCorrupted);
            return false;
        }
        const BitFields rgb555 = BitFields::Rgb555();
        // Entries land at mapFirst + i, and any that would pass index 255 are dropped. mapFirst
        // 250 with mapLength 10 keeps 6 of them.
        for (uint32_t i = 0; i < mapLength && mapFirst + i < 256; ++i) {
            const BYTE* e = map + static_cast<size_t>(i) * entryBytes;
            RGBQUAD& q = palette[mapFirst + i];
            // Two-byte entries go through rgb555 into three bytes, taken as blue, green and red.
            // Wider entries are stored blue first, and the fourth byte of a 32-bit entry is not
            // used.
            if (entryBytes == 2) {
                BYTE bgr[3];
                rgb555.ConvertRow(e, 1, 2, bgr);
                q.rgbBlue = bgr[0];
                q.rgbGreen = bgr[1];
                q.rgbRed = bgr[2];
            } else {
                q.rgbBlue = e[0];
                q.rgbGreen = e[1];
                q.rgbRed = e[2];
            }
        }
    }

    // The body must be able to hold the picture: every pixel plainly, or for
    // run-length data at least one packet of 128 pixels per 128 pixels.
    const unsigned bytesPerPixel = (depth + 7) / 8;
    // Run-length data needs at least one packet per 128 pixels, each of 1 + bytesPerPixel bytes.
    // So 1000 pixels at 24 bits need 8 packets of 4 bytes, 32 bytes in all, against 3000 bytes
    // when plain. Doing this check before Create keeps a short file from causing a large
    // allocation.
    const size_t pixels = static_cast<size_t>(width) * height;  // < 2^32
    size_t needed;
    const bool sized =
        rle ? CheckedMul((pixels + 127) / 128, 1 + bytesPerPixel, &needed) : CheckedMul(pixels, bytesPerPixel, &needed);
    if (!sized || !in.Has(needed)) {
        SetError(kCorrupted);
        return false;
    }

    // 32-bit pictures also need the alpha plane. Any failure here releases what Create made.
    if (Create(width, height, depth, 7) == nullptr || (depth == 32 && !AlphaCreate())) {
        Destroy();
        SetError(kCreateFailed);
        return false;
    }
    // Gray pictures get the gray palette, and mapped ones get all 256 entries built above. True
    // colour sets no palette.
    if (kind == 3) {
        SetGrayPalette();
    } else if (kind == 1) {
        SetPalette(palette, 256);
    }

    // Descriptor bit 5 set means the first stored row is the top one. Bit 4 set means each row
    // runs right to left.
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    const BitFields rgb555 = BitFields::Rgb555();
    std::vector<BYTE> row(static_cast<size_t>(width) * bytesPerPixel);
    std::vector<BYTE> bgr(static_cast<size_t>(width) * 3);
    TgaPixels body(in, bytesPerPixel, rle);
    for (uint32_t r = 0; r < height; ++r) {
        if (!body.Row(row.data(), width)) {
            Destroy();
            SetError(kCorrupted);
            return false;
        }
        // Stored row r goes to GetBits(r) for bottom-up files and to GetBits(height - 1 - r) for
        // top-down ones. So the first row of a bottom-up file lands in GetBits(0).
        const uint32_t y = topDown ? height - 1 - r : r;
        BYTE* dst = GetBits(y);
        BYTE* a = depth == 32 ? AlphaGetPointer(0, static_cast<LONG>(y)) : nullptr;
        const BYTE* src = row.data();
        // 15- and 16-bit pixels are first turned into 3 bytes each, so the loop below then steps 3
        // bytes per pixel.
        if (depth == 15 || depth == 16) {
            rgb555.ConvertRow(src, width, 2, bgr.data());
            src = bgr.data();
        }
        const unsigned step = (depth == 15 || depth == 16) ? 3 : bytesPerPixel;
        for (uint32_t x = 0; x < width; ++x, src += step) {
            const uint32_t dx = rightToLeft ? width - 1 - x : x;
            if (depth == 8) {
                dst[dx] = src[0];
                continue;
            }
            // Stored bytes are blue, green and red, plus alpha at 32 bits. They are copied as they
            // are into the 3-byte destination pixel and the alpha plane.
            dst[3 * dx] = src[0];
            dst[3 * dx + 1] = src[1];
            dst[3 * dx + 2] = src[2];
            if (a != nullptr) a[dx] = src[3];
        }
    }
    return true;
}

// Writes an uncompressed file: the header, a 256-entry 24-bit map for 8-bit pictures, then rows
// starting at GetBits(0), as the header's bottom-up setting states.
bool Image::EncodeTga(ByteStream* stream) {
    if (!IsValid()) {
        SetError("Encode: Empty image");
        return false;
    }
    const uint32_t bpp = GetBpp();
    if (bpp < 8) {
        SetError("Bit depth must be 8 or 24");
        return false;
    }
    const uint32_t width = GetWidth();
    const uint32_t height = GetHeight();
    // Width and height are 16-bit fields in the header.
    if (width > 0xFFFF || height > 0xFFFF) {
        SetError("Can't save this image as TGA");
        return false;
    }
    const bool mapped = bpp == 8;
    // Alpha is written only for true colour, which then makes 32-bit pixels. Mapped pictures drop
    // their alpha.
    const bool withAlpha = !mapped && AlphaIsValid();

    StreamWriter out(stream);
    out.U8(0);                    // no image id
    out.U8(mapped ? 1 : 0);       // colour map
    out.U8(mapped ? 1 : 2);       // image type
    out.U16LE(0);                 // first map entry
    out.U16LE(mapped ? 256 : 0);  // map length
    out.U8(mapped ? 24 : 0);      // map entry bits
    out.U16LE(0);                 // origin
    out.U16LE(0);
    out.U16LE(width);
    out.U16LE(height);
    out.U8(mapped ? 8 : (withAlpha ? 32 : 24));
    // The low four bits give 8 alpha bits for 32-bit output. Bits 4 and 5 are clear, meaning left
    // to right and bottom row first.
    out.U8(withAlpha ? 8 : 0);  // bottom-up; alpha bits per pixel
    if (mapped) {
        const RGBQUAD* pal = GetPalette();
        for (uint32_t i = 0; i < 256; ++i) {
            // Map entries go out as blue, green and red, 3 bytes each, to match the 24-bit entry
            // size in the header.
            const BYTE e[3] = {pal[i].rgbBlue, pal[i].rgbGreen, pal[i].rgbRed};
            out.Bytes(e, 3);
        }
    }

    std::vector<BYTE> row(static_cast<size_t>(width) * 4);
    const uint32_t alphaMax = info.alphaMax;
    // The loop stops at the first failed write. out.Ok() is checked once more below to report it.
    for (uint32_t y = 0; y < height && out.Ok(); ++y) {
        const BYTE* src = GetBits(y);
        if (!withAlpha) {
            // Without alpha, the stored row bytes are written unchanged: one index or three colour
            // bytes per pixel.
            out.Bytes(src, static_cast<size_t>(width) * (mapped ? 1 : 3));
            continue;
        }
        const BYTE* a = AlphaGetPointer(0, static_cast<LONG>(y));
        for (uint32_t x = 0; x < width; ++x) {
            row[4 * x] = src[3 * x];
            row[4 * x + 1] = src[3 * x + 1];
            row[4 * x + 2] = src[3 * x + 2];
            // Alpha is scaled by alphaMax / 255. Alpha 200 stays 200 with alphaMax 255 and becomes
            // 100 with alphaMax 128.
            row[4 * x + 3] = static_cast<BYTE>(a[x] * alphaMax / 255);
        }
        out.Bytes(row.data(), static_cast<size_t>(width) * 4);
    }
    if (!out.Ok()) {
        SetError("Write Error");
        return false;
    }
    return true;
}

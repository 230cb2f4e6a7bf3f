// Image: Mix, Combine and the channel split members.
//
// The members work on rows: pixels are read and written through row
// pointers, palettes through lookup tables and a cached nearest-entry
// search. MixReference.cpp holds the per-pixel versions they must equal.
#include <cstring>
#include <vector>

#include "image/core/Image.h"
#include "image/ops/mix/SplitRows.h"
#include "image/ops/mix/MixKernels.h"
#include "image/parallel/Parallel.h"
#include "image/ops/mix/MixReference.h"

namespace {

// Reads colours of one picture row by row the way GetPixelColor answers
// them for pixels inside the picture.
class ColorReader {
public:
    // Reads the transparent colour's reserved byte and, for palette pictures, all 256 palette
    // entries once, so Color needs no image call per pixel. SplitRows builds one reader per worker
    // chunk, so no reader is shared between threads.
    explicit ColorReader(const Image& image) : image_(image), bpp_(image.GetBpp()) {
        // 24-bit pixels carry the reserved byte of transColor, which is what
        // GetTransColor answers for them.
        reserved_ = image.GetTransColor().rgbReserved;
        if (bpp_ < 24) {
            for (DWORD i = 0; i < 256; ++i) palette_[i] = image.GetPaletteColor(static_cast<BYTE>(i));
        }
    }

    // Must be called before Index or Color for each row. Color takes the alpha byte only when
    // AlphaGetPointer gave a row pointer here; otherwise it uses the transparent colour's reserved
    // byte.
    void SetRow(DWORD y) {
        row_ = image_.GetBits(y);
        alpha_ = image_.AlphaGetPointer(0, static_cast<LONG>(y));
    }

    // For 4 bits, an even column is the high nibble: x = 5 reads the low nibble of byte 2. For 1
    // bit, the most significant bit comes first: x = 10 reads bit 5 of byte 1.
    BYTE Index(DWORD x) const {
        switch (bpp_) {
        case 8: return row_[x];
        case 4: return static_cast<BYTE>((x & 1) ? (row_[x >> 1] & 0x0F) : (row_[x >> 1] >> 4));
        default: return static_cast<BYTE>((row_[x >> 3] >> (7 - (x & 7))) & 1);
        }
    }

    // 24-bit rows store blue, green, red in that order. An alpha plane, where one exists,
    // overrides the reserved byte for every bpp.
    RGBQUAD Color(DWORD x) const {
        RGBQUAD c;
        if (bpp_ == 24) {
            const BYTE* p = row_ + static_cast<size_t>(x) * 3;
            c.rgbBlue = p[0];
            c.rgbGreen = p[1];
            c.rgbRed = p[2];
            c.rgbReserved = reserved_;
        } else {
            c = palette_[Index(x)];
        }
        if (alpha_ != nullptr) c.rgbReserved = alpha_[x];
        return c;
    }

private:
    const Image& image_;
    WORD bpp_;
    BYTE reserved_ = 0;
    RGBQUAD palette_[256] = {};
    const BYTE* row_ = nullptr;
    const BYTE* alpha_ = nullptr;
};

// Mirrors ColorReader::Index and keeps the other pixels that share the byte. At 1 bit, x = 3 sets
// or clears mask 0x10 of byte 0, and only the lowest bit of index counts.
void WriteIndex(BYTE* row, DWORD x, WORD bpp, BYTE index) {
    switch (bpp) {
    case 8: row[x] = index; break;
    case 4: {
        BYTE& b = row[x >> 1];
        if (x & 1) b = static_cast<BYTE>((b & 0xF0) | (index & 0x0F));
        else b = static_cast<BYTE>((b & 0x0F) | ((index & 0x0F) << 4));
        break;
    }
    default: {
        BYTE& b = row[x >> 3];
        const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        b = (index & 1) ? static_cast<BYTE>(b | bit) : static_cast<BYTE>(b & ~bit);
        break;
    }
    }
}

// The palette indices of row y as GetPixelIndex answers them, for columns
// 0 .. width - 1: straight from the row for an 8-bit picture that covers
// them, else through GetPixelIndex into `scratch`.
const BYTE* IndexRow(const Image& image, DWORD y, DWORD width, BYTE* scratch) {
    // The fast path returns a pointer into the image's own bits, which callers only read. Any
    // other case, such as a narrower or non-8-bit picture, goes pixel by pixel through
    // GetPixelIndex.
    if (image.GetBpp() == 8 && image.GetWidth() >= width && y < image.GetHeight()) return image.GetBits(y);
    for (DWORD x = 0; x < width; ++x) scratch[x] = image.GetPixelIndex(static_cast<LONG>(x), static_cast<LONG>(y));
    return scratch;
}

// Remembers the last conversion: flat areas convert once.
struct LastConversion {
    // A 24-bit key never has its top byte set, so this start value can match no key and the first
    // call always converts.
    uint32_t key = 0xFFFFFFFFu;
    RGBQUAD value = {0, 0, 0, 0};
};

RGBQUAD Convert(LONG colorSpace, BYTE c1, BYTE c2, BYTE c3, LastConversion& last) {
    // Packs the three components, for example (1, 2, 3) becomes 0x010203. Equal neighbours then
    // reuse the previous result instead of converting again.
    const uint32_t key = (static_cast<uint32_t>(c1) << 16) | (static_cast<uint32_t>(c2) << 8) | c3;
    if (key == last.key) return last.value;
    RGBQUAD c;
    c.rgbRed = c1;
    c.rgbGreen = c2;
    c.rgbBlue = c3;
    c.rgbReserved = 0;
    // Any other colorSpace leaves the components as red, green and blue unchanged, and that result
    // is cached too.
    switch (colorSpace) {
    case 1: c = Image::HSLtoRGB(c); break;
    case 2: c = Image::YUVtoRGB(c); break;
    case 3: c = Image::YIQtoRGB(c); break;
    case 4: c = Image::XYZtoRGB(c); break;
    default: break;
    }
    last.key = key;
    last.value = c;
    return c;
}

// One row of Mix between two 24-bit pictures, for the columns [0, n) of
// the given pointers (already offset to the first mixed column).
struct Row24 {
    // All pointers are already offset to the first mixed column, so index i means column x0 + i
    // here and sx0 + i in the source.
    BYTE* d;
    const BYTE* s;
    const BYTE* dAlpha;  // alpha bytes of this picture, or null
    const BYTE* sAlpha;
    BYTE dReserved;  // reserved byte of pixels without alpha
    BYTE sReserved;
    const BYTE* dMask;  // selection bytes, or null
    const BYTE* sMask;
};

// With the operation as a template argument, each of the nine copies calls its own MixPixel. A
// pixel is skipped when either picture's selection byte is zero. Only the three colour bytes are
// written; alpha is read, never changed.
template <int kOp>
void MixRow24(const Row24& row, size_t n, RGBQUAD g) {
    for (size_t i = 0; i < n; ++i) {
        if (row.dMask != nullptr && row.dMask[i] == 0) continue;
        if (row.sMask != nullptr && row.sMask[i] == 0) continue;
        BYTE* p = row.d + 3 * i;
        const BYTE* q = row.s + 3 * i;
        RGBQUAD d, s;
        d.rgbBlue = p[0];
        d.rgbGreen = p[1];
        d.rgbRed = p[2];
        d.rgbReserved = row.dAlpha != nullptr ? row.dAlpha[i] : row.dReserved;
        s.rgbBlue = q[0];
        s.rgbGreen = q[1];
        s.rgbRed = q[2];
        s.rgbReserved = row.sAlpha != nullptr ? row.sAlpha[i] : row.sReserved;
        const RGBQUAD r = mixkernels::MixPixel<kOp>(d, s, g);
        p[0] = r.rgbBlue;
        p[1] = r.rgbGreen;
        p[2] = r.rgbRed;
    }
}

// Operations outside 0..8 leave the row untouched.
void MixRow24(int op, const Row24& row, size_t n, RGBQUAD g) {
    switch (op) {
    case 0: MixRow24<0>(row, n, g); break;
    case 1: MixRow24<1>(row, n, g); break;
    case 2: MixRow24<2>(row, n, g); break;
    case 3: MixRow24<3>(row, n, g); break;
    case 4: MixRow24<4>(row, n, g); break;
    case 5: MixRow24<5>(row, n, g); break;
    case 6: MixRow24<6>(row, n, g); break;
    case 7: MixRow24<7>(row, n, g); break;
    case 8: MixRow24<8>(row, n, g); break;
    default: break;
    }
}

template <bool kHsl>
bool SplitRows(const Image& image, Image* first, Image* second, Image* third) {
    // Targets are only taken over at the end, so a failed CreateUnfilled returns false with every
    // target still unchanged.
    if (!image.IsValid() || (first == nullptr && second == nullptr && third == nullptr)) return false;
    const DWORD width = image.GetWidth();
    const DWORD height = image.GetHeight();
    Image parts[3];
    Image* const targets[3] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
        if (targets[i] == nullptr) continue;
        // Every pixel of every row is written below.
        if (parts[i].CreateUnfilled(width, height, 8, 0) == nullptr) return false;
    }

    // Palette pictures: the three components of each entry.
    BYTE table[3][256] = {};
    // For palette pictures each entry is split once, and pixels then only look up their index.
    // With kHsl the entry is converted first, so its red, green and blue fields hold the three HSL
    // components.
    if (image.GetBpp() < 24) {
        for (DWORD i = 0; i < 256; ++i) {
            RGBQUAD c = image.GetPaletteColor(static_cast<BYTE>(i));
            if (kHsl) c = Image::RGBtoHSL(c);
            table[0][i] = c.rgbRed;
            table[1][i] = c.rgbGreen;
            table[2][i] = c.rgbBlue;
        }
    }

    const WORD bpp = image.GetBpp();
    // The work estimate counts an HSL pixel four times a plain one. Targets not asked for get a
    // null out pointer, which the row kernels and the palette loop leave alone.
    parallel::ForRows(height, uint64_t(height) * (kHsl ? 4 * width : width), [&](uint32_t begin, uint32_t end) {
        ColorReader reader(image);
        for (uint32_t y = begin; y < end; ++y) {
            BYTE* out[3];
            for (int i = 0; i < 3; ++i) out[i] = targets[i] != nullptr ? parts[i].GetBits(y) : nullptr;
            const BYTE* src = image.GetBits(y);
            reader.SetRow(y);
            if (bpp == 24 && kHsl) {
                mixkernels::HslRow(src, width, out[0], out[1], out[2]);
            } else if (bpp == 24) {
                mixkernels::ChannelsRow(src, width, out[0], out[1], out[2]);
            } else {
                for (DWORD x = 0; x < width; ++x) {
                    const BYTE index = reader.Index(x);
                    for (int i = 0; i < 3; ++i)
                        if (out[i] != nullptr) out[i][x] = table[i][index];
                }
            }
        }
    });

    // The gray palette makes each 8-bit index show as the gray of its component value.
    for (int i = 0; i < 3; ++i) {
        if (targets[i] == nullptr) continue;
        parts[i].SetGrayPalette();
        targets[i]->Adopt(parts[i]);
    }
    return true;
}

}  // namespace

void Image::Mix(const Image& source, ImageOpType op, LONG xOffset, LONG yOffset) {
    const int operation = static_cast<int>(op);
    // An operation out of range, an empty picture or an invalid source returns without any change
    // or error.
    if (operation < OpAdd || operation > OpSrcBlend || dib == nullptr || !source.IsValid()) return;
    // Sharing one block is detected by the DIB pointer. Then the fast paths would read source
    // pixels this loop has already overwritten, so the reference order is used.
    if (source.GetDIB() == dib) {
        // Mixing a picture with itself (or a view of it): pixels are read after
        // earlier rows were written, in the order of the reference.
        reference::Mix(*this, source, operation, xOffset, yOffset);
        return;
    }

    // Unsigned arithmetic followed by a clamp to this picture's size. For example, source width
    // 100 with xOffset 30 gives 70, and a 50-wide picture then caps it at 50.
    DWORD width = source.GetWidth() - static_cast<DWORD>(xOffset);
    DWORD height = source.GetHeight() - static_cast<DWORD>(yOffset);
    if (GetWidth() < width) width = GetWidth();
    if (GetHeight() < height) height = GetHeight();

    const RGBQUAD g = GetTransColor();
    const WORD bpp = GetBpp();
    const bool byteOp =
        operation == OpAdd || operation == OpAnd || operation == OpXor || operation == OpOr || operation == OpSub;
    const bool rawBytes = byteOp && bpp == 24 && source.GetBpp() == 24;
    const int64_t sourceWidth = source.GetWidth();
    const int64_t sourceHeight = source.GetHeight();

    ColorReader mine(*this);
    ColorReader theirs(source);
    mixkernels::NearestHsl nearest(*this);

    // The escape flag is checked once per row; breaking leaves the rows already mixed in place.
    for (DWORD y = 0; y < height; ++y) {
        if (info.escape != 0) break;
        info.progress = static_cast<LONG>(static_cast<uint64_t>(y) * 100 / height);
        // Row y here is mixed with row y + yOffset of the source, and rows outside the source are
        // skipped.
        const int64_t sy = static_cast<int64_t>(y) + yOffset;
        if (sy < 0 || sy >= sourceHeight) continue;
        // Columns x in [x0, x1) map to source column x + xOffset inside the source. For example,
        // xOffset -10, source width 100 and width 50 give x0 = 10 and x1 = min(110, 50) = 50.
        int64_t x0 = -static_cast<int64_t>(xOffset);
        if (x0 < 0) x0 = 0;
        int64_t x1 = sourceWidth - xOffset;
        if (x1 > width) x1 = width;
        if (x0 >= x1) continue;

        BYTE* row = info.bits + static_cast<size_t>(y) * info.effWidth;
        const BYTE* myMask = SelectionGetPointer(0, static_cast<LONG>(y));
        const BYTE* theirMask = source.SelectionGetPointer(0, static_cast<LONG>(sy));
        mine.SetRow(y);
        theirs.SetRow(static_cast<DWORD>(sy));

        // Only with both pictures 24-bit, a byte-wise operation and no selection on either side
        // does MixBytes take the 3·(x1 − x0) bytes in one run.
        if (rawBytes && myMask == nullptr && theirMask == nullptr) {
            const BYTE* src = source.GetBits(static_cast<DWORD>(sy)) + (x0 + xOffset) * 3;
            mixkernels::MixBytes(operation, row + x0 * 3, src, static_cast<size_t>(x1 - x0) * 3);
            continue;
        }
        if (bpp == 24 && source.GetBpp() == 24) {
            const int64_t sx0 = x0 + xOffset;
            const BYTE* myAlpha = AlphaGetPointer(0, static_cast<LONG>(y));
            const BYTE* theirAlpha = source.AlphaGetPointer(0, static_cast<LONG>(sy));
            Row24 r;
            r.d = row + x0 * 3;
            r.s = source.GetBits(static_cast<DWORD>(sy)) + sx0 * 3;
            r.dAlpha = myAlpha != nullptr ? myAlpha + x0 : nullptr;
            r.sAlpha = theirAlpha != nullptr ? theirAlpha + sx0 : nullptr;
            // Pixels without an alpha plane carry the transparent colour's reserved byte, the same
            // value ColorReader gives.
            r.dReserved = info.transColor.rgbReserved;
            r.sReserved = source.GetTransColor().rgbReserved;
            r.dMask = myMask != nullptr ? myMask + x0 : nullptr;
            r.sMask = theirMask != nullptr ? theirMask + sx0 : nullptr;
            MixRow24(operation, r, static_cast<size_t>(x1 - x0), g);
            continue;
        }
        // In the general path both colours come from the readers, and a palette picture stores the
        // palette entry nearest in HSL to the mixed colour.
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t sx = x + xOffset;
            if (myMask != nullptr && myMask[x] == 0) continue;
            if (theirMask != nullptr && theirMask[sx] == 0) continue;
            const RGBQUAD d = mine.Color(static_cast<DWORD>(x));
            const RGBQUAD s = theirs.Color(static_cast<DWORD>(sx));
            const RGBQUAD r = mixkernels::MixColor(operation, d, s, g);
            if (bpp == 24) {
                BYTE* p = row + x * 3;
                p[0] = r.rgbBlue;
                p[1] = r.rgbGreen;
                p[2] = r.rgbRed;
            } else {
                WriteIndex(row, static_cast<DWORD>(x), bpp, nearest.Find(r));
            }
        }
    }
}

// All three channel pictures must be valid. The first sets the size of the result.
bool Image::Combine(const Image* first, Image* second, Image* third, Image* alphaImage, LONG colorSpace) {
    if (first == nullptr || second == nullptr || third == nullptr || !first->IsValid() || !second->IsValid() ||
        !third->IsValid())
        return false;
    // An empty alpha picture adds no alpha plane.
    if (alphaImage != nullptr && !alphaImage->IsValid()) alphaImage = nullptr;
    const DWORD width = first->GetWidth();
    const DWORD height = first->GetHeight();
    Image work;
    // The info is inherited before Create, so the new block is built with this picture's settings.
    work.InheritInfo(*this);
    if (work.Create(width, height, 24, 0) == nullptr) return false;
    if (alphaImage != nullptr && !work.AlphaCreate()) return false;
    // The second, third and alpha pictures are resampled in place to the first's size, so the
    // caller's pictures change. This also lets IndexRow usually return direct row pointers.
    mixkernels::ResampleNearest(*second, width, height);
    mixkernels::ResampleNearest(*third, width, height);
    if (alphaImage != nullptr) mixkernels::ResampleNearest(*alphaImage, width, height);

    const Image* sources[4] = {first, second, third, alphaImage};
    parallel::ForRows(
        height, uint64_t(height) * (colorSpace == 0 ? width : 16 * width), [&](uint32_t begin, uint32_t end) {
            // Each worker gets its own scratch buffer and conversion cache. The buffer has one
            // width-sized slice per source, so the rows that IndexRow fills do not overlap.
            std::vector<BYTE> scratch(static_cast<size_t>(width) * 4);
            LastConversion last;
            for (uint32_t y = begin; y < end; ++y) {
                const BYTE* in[4] = {nullptr, nullptr, nullptr, nullptr};
                for (int i = 0; i < 4; ++i) {
                    if (sources[i] != nullptr)
                        in[i] = IndexRow(*sources[i], y, width, scratch.data() + static_cast<size_t>(i) * width);
                }
                BYTE* out = work.GetBits(y);
                // A colorSpace outside 1..4 uses the indices directly as red, green and blue,
                // written in blue, green, red order.
                if (colorSpace < 1 || colorSpace > 4) {
                    for (DWORD x = 0; x < width; ++x) {
                        out[3 * x] = in[2][x];
                        out[3 * x + 1] = in[1][x];
                        out[3 * x + 2] = in[0][x];
                    }
                } else {
                    for (DWORD x = 0; x < width; ++x) {
                        const RGBQUAD c = Convert(colorSpace, in[0][x], in[1][x], in[2][x], last);
                        out[3 * x] = c.rgbBlue;
                        out[3 * x + 1] = c.rgbGreen;
                        out[3 * x + 2] = c.rgbRed;
                    }
                }
                // The alpha picture's indices become the alpha plane row byte for byte.
                if (in[3] != nullptr) std::memcpy(work.AlphaGetPointer(0, static_cast<LONG>(y)), in[3], width);
            }
        });
    // Sets progress to the value the last row would report: for a height of 200 that is
    // 199·100/200 = 99.
    work.SetProgress(static_cast<LONG>(static_cast<uint64_t>(height - 1) * 100 / height));
    Adopt(work);
    return true;
}

bool Image::SplitRGB(Image* red, Image* green, Image* blue) const { return SplitRows<false>(*this, red, green, blue); }

// Both splits share SplitRows. The template argument only chooses whether colours are converted to
// HSL before their components are taken.
bool Image::SplitHSL(Image* hue, Image* saturation, Image* lightness) const {
    return SplitRows<true>(*this, hue, saturation, lightness);
}

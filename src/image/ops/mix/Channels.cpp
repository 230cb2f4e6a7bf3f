// Image: keeping, removing and permuting colour channels.
//
// Each member rewrites every selected pixel with the new colour of the
// channel map; palette pictures take the palette entry nearest in HSL. The
// picture is rewritten in place, with the same result as building a working
// copy (pixels copied only when a selection exists) and taking it over:
// without a selection the row fill bytes end up zero and the block's header
// copy is rewritten, as a fresh block would have them.
#include <cstring>

#include "image/core/Image.h"
#include "image/ops/mix/MixKernels.h"
#include "image/parallel/Parallel.h"
#include "image/ops/mix/MixReference.h"

namespace {

using mixkernels::ChannelMapId;

// Rows of a palette picture: each index through `lut`. Without a mask the
// bits and bytes after the last pixel are cleared.
void MapIndexRow(BYTE* row, DWORD width, DWORD effWidth, WORD bpp, const BYTE* lut, const BYTE* mask) {
    if (mask != nullptr) {
        for (DWORD x = 0; x < width; ++x) {
            if (mask[x] == 0) continue;
            if (bpp == 8) {
                row[x] = lut[row[x]];
            } else if (bpp == 4) {
                BYTE& b = row[x >> 1];
                if (x & 1) b = static_cast<BYTE>((b & 0xF0) | (lut[b & 0x0F] & 0x0F));
                else b = static_cast<BYTE>((b & 0x0F) | ((lut[b >> 4] & 0x0F) << 4));
            } else {
                BYTE& b = row[x >> 3];
                const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
                if (lut[(b & bit) ? 1 : 0] & 1) b = static_cast<BYTE>(b | bit);
                else b = static_cast<BYTE>(b & ~bit);
            }
        }
        return;
    }

    DWORD used;  // bytes holding pixels
    if (bpp == 8) {
        for (DWORD x = 0; x < width; ++x) row[x] = lut[row[x]];
        used = width;
    } else if (bpp == 4) {
        BYTE pair[256];
        for (int b = 0; b < 256; ++b) pair[b] = static_cast<BYTE>(((lut[b >> 4] & 0x0F) << 4) | (lut[b & 0x0F] & 0x0F));
        used = (width + 1) / 2;
        for (DWORD i = 0; i < used; ++i) row[i] = pair[row[i]];
        if (width & 1) row[used - 1] = static_cast<BYTE>(row[used - 1] & 0xF0);
    } else {
        const BYTE zero = static_cast<BYTE>(lut[0] & 1);
        const BYTE one = static_cast<BYTE>(lut[1] & 1);
        used = (width + 7) / 8;
        for (DWORD i = 0; i < used; ++i) {
            const BYTE b = row[i];
            row[i] = static_cast<BYTE>((one ? b : 0) | (zero ? static_cast<BYTE>(~b) : 0));
        }
        if (width & 7) row[used - 1] = static_cast<BYTE>(row[used - 1] & (0xFF << (8 - (width & 7))));
    }
    if (effWidth > used) std::memset(row + used, 0, effWidth - used);
}

// The header a fresh block of this picture has.
void FreshHeader(Image& image, BITMAPINFOHEADER& header) {
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biPlanes = 1;
    header.biCompression = BI_RGB;
    header.biSizeImage = image.GetEffWidth() * image.GetHeight();
    header.biClrImportant = 0;
    image.SetXDPI(image.GetXDPI());  // recomputes the pels per metre
    image.SetYDPI(image.GetYDPI());
}

bool ApplyChannelMap(Image& image, BITMAPINFOHEADER& header, ImageInfo& info, ChannelMapId id) {
    if (!image.IsValid()) return false;
    if (image.IsGhost()) {
        // A view must not write into the block it borrows: build a copy.
        static bool (*const kReference[])(Image&) = {
            reference::ChannelRed, reference::ChannelGreen, reference::ChannelBlue, reference::MaskRed,
            reference::MaskGreen,  reference::MaskBlue,     reference::RGBxBGR,     reference::RGBxBRG,
            reference::RGBxGBR,    reference::RGBxGRB,      reference::RGBxRBG};
        return kReference[id](image);
    }

    const DWORD width = image.GetWidth();
    const DWORD height = image.GetHeight();
    const DWORD effWidth = image.GetEffWidth();
    const WORD bpp = image.GetBpp();
    const BYTE* mask = image.SelectionGetPointer(0, 0);
    const mixkernels::ChannelMap map = mixkernels::GetChannelMap(id);

    BYTE lut[256] = {};
    if (bpp < 24) {
        mixkernels::NearestHsl nearest(image);
        const RGBQUAD* pal = image.GetPalette();
        for (DWORD i = 0; i < image.GetNumColors() && i < 256; ++i)
            lut[i] = nearest.Find(mixkernels::ApplyMap(map, pal[i]));
    }

    parallel::ForRows(height, uint64_t(height) * width, [&](uint32_t begin, uint32_t end) {
        for (uint32_t y = begin; y < end; ++y) {
            BYTE* row = image.GetBits(y);
            const BYTE* rowMask = mask != nullptr ? mask + static_cast<size_t>(y) * width : nullptr;
            if (bpp == 24) {
                mixkernels::MapRow(id, row, width, rowMask);
                if (rowMask == nullptr && effWidth > width * 3) std::memset(row + width * 3, 0, effWidth - width * 3);
            } else {
                MapIndexRow(row, width, effWidth, bpp, lut, rowMask);
            }
        }
    });

    FreshHeader(image, header);
    if (mask == nullptr) std::memcpy(image.GetDIB(), &header, sizeof(header));
    info.lastValid = false;
    return true;
}

}  // namespace

bool Image::ChannelRed() { return ApplyChannelMap(*this, header, info, mixkernels::kChannelRed); }
bool Image::ChannelGreen() { return ApplyChannelMap(*this, header, info, mixkernels::kChannelGreen); }
bool Image::ChannelBlue() { return ApplyChannelMap(*this, header, info, mixkernels::kChannelBlue); }
bool Image::MaskRed() { return ApplyChannelMap(*this, header, info, mixkernels::kMaskRed); }
bool Image::MaskGreen() { return ApplyChannelMap(*this, header, info, mixkernels::kMaskGreen); }
bool Image::MaskBlue() { return ApplyChannelMap(*this, header, info, mixkernels::kMaskBlue); }
bool Image::RGBxBGR() { return ApplyChannelMap(*this, header, info, mixkernels::kSwapBGR); }
bool Image::RGBxBRG() { return ApplyChannelMap(*this, header, info, mixkernels::kSwapBRG); }
bool Image::RGBxGBR() { return ApplyChannelMap(*this, header, info, mixkernels::kSwapGBR); }
bool Image::RGBxGRB() { return ApplyChannelMap(*this, header, info, mixkernels::kSwapGRB); }
bool Image::RGBxRBG() { return ApplyChannelMap(*this, header, info, mixkernels::kSwapRBG); }

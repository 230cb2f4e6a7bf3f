/*
 * Builds a new image in the shown size and copies every stored pixel to the place the orientation
 * value gives it. The result is then moved into the caller's image with Adopt. Rows are counted
 * from the top while the pixels are placed, and each target row is turned back into the bottom-up
 * index that GetBits, SetPixelIndex and AlphaSet take.
 */
#include "image/codecs/Orientation.h"

#include <cstring>

bool TurnUpright(Image& image, int orientation) {
    // Value 1, any value outside 1..8 and an invalid image all return true and do no work.
    if (orientation < 2 || orientation > 8 || !image.IsValid()) return true;
    const LONG w = static_cast<LONG>(image.GetWidth());
    const LONG h = static_cast<LONG>(image.GetHeight());
    const bool transposed = orientation >= 5;
    const LONG outW = transposed ? h : w;
    const LONG outH = transposed ? w : h;
    const WORD bpp = image.GetBpp();

    Image out;
    out.InheritInfo(image);
    // Every failure returns before `image` is touched, so the caller keeps the picture as it was.
    if (out.Create(static_cast<DWORD>(outW), static_cast<DWORD>(outH), bpp, image.GetType()) == nullptr) return false;
    if (image.IsIndexed()) out.SetPalette(image.GetPalette(), image.GetNumColors());
    const bool withAlpha = image.AlphaIsValid();
    if (withAlpha && !out.AlphaCreate()) return false;

    for (LONG r = 0; r < h; ++r) {
        const LONG srcY = h - 1 - r;  // stored row r, counted from the top
        const BYTE* src = image.GetBits(static_cast<DWORD>(srcY));
        for (LONG c = 0; c < w; ++c) {
            LONG x, top;  // where the pixel shows, top row 0
            switch (orientation) {
            case 2:
                x = w - 1 - c;
                top = r;
                break;
            case 3:
                x = w - 1 - c;
                top = h - 1 - r;
                break;
            case 4:
                x = c;
                top = h - 1 - r;
                break;
            case 5:
                x = r;
                top = c;
                break;
            case 6:
                // Example for 6 with w 4 and h 2: the stored top-left pixel (r 0, c 0) lands at x
                // 1 and top 0, the top-right corner of the 2-wide result, so row 0 ends up on the
                // right.
                x = h - 1 - r;
                top = c;
                break;
            case 7:
                x = h - 1 - r;
                top = w - 1 - c;
                break;
            default:
                x = r;
                top = w - 1 - c;
                break;  // 8
            }
            // For example, top 0 in a 4-row result becomes y 3.
            const LONG y = outH - 1 - top;
            if (bpp == 24) {
                // 24-bit pixels are copied as whole three-byte triples. Every other depth goes
                // through pixel indices, so packed rows need no bit handling here.
                std::memcpy(out.GetBits(static_cast<DWORD>(y)) + 3 * x, src + 3 * c, 3);
            } else {
                out.SetPixelIndex(x, y, image.GetPixelIndex(c, srcY));
            }
            if (withAlpha) out.AlphaSet(x, y, image.AlphaGet(c, srcY));
        }
    }
    // A quarter turn exchanges the axes, so each resolution follows its own axis.
    if (transposed) {
        const LONG xDpi = image.GetXDPI();
        const LONG yDpi = image.GetYDPI();
        out.SetXDPI(yDpi);
        out.SetYDPI(xDpi);
    }
    // Adopt takes the last-error text too: keep the image's own.
    char kept[sizeof(ImageInfo::lastError)];
    std::memcpy(kept, image.GetLastError(), sizeof(kept));
    image.Adopt(out);
    image.SetError(kept);
    return true;
}

// WMF/EMF reader (Windows): a placeable Windows metafile or an enhanced
// metafile is played into a screen-compatible bitmap filled with the window
// colour, and the bitmap becomes the image (type 10).
#include <cstring>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

namespace {

// Little-endian key that opens a placeable metafile header; FromPlaceable refuses any data whose
// first four bytes differ.
const DWORD kPlaceableKey = 0x9AC6CDD7u;
// Longest side in pixels; DecodeWmf scales a larger picture down to it and keeps the ratio of its
// sides.
const LONG kMaxSide = 4000;

// Both readers assemble little-endian values byte by byte, whatever the host's byte order; callers
// must already have checked that the bytes exist.
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Le32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// A placeable metafile: its 22-byte header (key, checksum, units per inch)
// and the 18-byte header of the records after it, whose size must fit the
// data. Answers an enhanced metafile for the screen and the picture size in
// screen pixels, or null.
HENHMETAFILE FromPlaceable(const std::vector<BYTE>& data, HDC screen, LONG* width, LONG* height) {
    // Forty bytes cover both headers, so every fixed-offset read below stays inside the data.
    if (data.size() < 22 + 18) return nullptr;
    const BYTE* p = data.data();
    if (Le32(p) != kPlaceableKey) return nullptr;
    WORD sum = 0;
    // The checksum is the XOR of the first ten 16-bit words (bytes 0 to 19), compared with the
    // word at byte 20.
    for (int i = 0; i < 10; ++i) sum = static_cast<WORD>(sum ^ Le16(p + 2 * i));
    if (sum != Le16(p + 20)) return nullptr;
    const WORD inch = Le16(p + 14);
    // A zero unit count would divide by zero in the size arithmetic below.
    if (inch < 1 || inch > 2540) return nullptr;
    const BYTE* mh = p + 22;
    const WORD mtType = Le16(mh);
    // The records' size is counted in 16-bit words and must fit the bytes after the 22-byte
    // header: 100 such bytes allow at most 50 words.
    const DWORD mtSizeWords = Le32(mh + 6);
    const size_t available = data.size() - 22;
    if ((mtType != 1 && mtType != 2) || mtSizeWords == 0 || mtSizeWords > available / 2) return nullptr;

    // The bounding box is signed 16-bit, so the SHORT cast keeps negative coordinates negative.
    const LONG left = static_cast<SHORT>(Le16(p + 6));
    const LONG top = static_cast<SHORT>(Le16(p + 8));
    const LONG right = static_cast<SHORT>(Le16(p + 10));
    const LONG bottom = static_cast<SHORT>(Le16(p + 12));
    // Screen pixels per inch turn the box into pixels: a box 1440 units wide at 1440 units per
    // inch on a 96 dpi screen gives a width of 96.
    const LONG dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    const LONG dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    *width = static_cast<LONG>(static_cast<LONGLONG>(right - left) * dpiX / inch);
    *height = static_cast<LONG>(static_cast<LONGLONG>(bottom - top) * dpiY / inch);

    METAFILEPICT mfp;
    mfp.mm = MM_ANISOTROPIC;
    // The same box in hundredths of a millimetre: 1440 units at 1440 per inch gives 2540.
    mfp.xExt = static_cast<LONG>(static_cast<LONGLONG>(right - left) * 2540 / inch);  // 0.01 mm
    mfp.yExt = static_cast<LONG>(static_cast<LONGLONG>(bottom - top) * 2540 / inch);
    mfp.hMF = nullptr;
    // The size is passed in bytes (words times two); the METAFILEPICT gives GDI the picture's
    // extent for the conversion.
    return SetWinMetaFileBits(static_cast<UINT>(mtSizeWords * 2), mh, screen, &mfp);
}

// An enhanced metafile: its header record must be sound before GDI sees it.
HENHMETAFILE FromEnhanced(const std::vector<BYTE>& data, LONG* width, LONG* height) {
    // Eighty-eight bytes is the smallest header accepted below, so the reads at offsets 0 to 51
    // stay inside the data.
    if (data.size() < 88) return nullptr;
    const BYTE* p = data.data();
    const DWORD type = Le32(p);
    const DWORD headerSize = Le32(p + 4);
    const DWORD signature = Le32(p + 40);
    const DWORD bytes = Le32(p + 48);
    // The header and the total byte count must both fit the data, and the total must not be
    // smaller than the header.
    if (type != EMR_HEADER || signature != ENHMETA_SIGNATURE || headerSize < 88 || headerSize > data.size() ||
        bytes < headerSize || bytes > data.size())
        return nullptr;
    HENHMETAFILE emf = SetEnhMetaFileBits(bytes, p);
    if (emf == nullptr) return nullptr;
    ENHMETAHEADER h;
    std::memset(&h, 0, sizeof(h));
    if (GetEnhMetaFileHeader(emf, sizeof(h), &h) == 0) {
        DeleteEnhMetaFile(emf);
        return nullptr;
    }
    // The bounds are inclusive on every side.
    *width = static_cast<LONG>(static_cast<LONGLONG>(h.rclBounds.right) - h.rclBounds.left + 1);
    *height = static_cast<LONG>(static_cast<LONGLONG>(h.rclBounds.bottom) - h.rclBounds.top + 1);
    return emf;
}

}  // namespace

// The rest of the stream is read into memory, tried as a placeable metafile and then as an
// enhanced one, sized, played into a screen-compatible bitmap and copied out; every exit releases
// the GDI objects taken up to that point.
bool Image::DecodeWmf(ByteStream* stream) {
    if (stream == nullptr) {
        SetError("corrupted WMF");
        return false;
    }
    const long start = stream->Tell();
    const long size = stream->Size();
    // A size at or before the current position leaves nothing to read.
    if (start < 0 || size <= start) {
        SetError("corrupted WMF");
        return false;
    }
    const size_t length = static_cast<size_t>(size - start);
    if (length > kMaxAllocation) {
        SetError("corrupted WMF");
        return false;
    }
    std::vector<BYTE> data(length);
    // With an item size of 1, Read's count equals the bytes read.
    if (stream->Read(data.data(), 1, length) != length) {
        SetError("corrupted WMF");
        return false;
    }

    // The screen DC supplies the resolution and is the model for the memory DC and bitmap; every
    // later exit releases it.
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        SetError("corrupted WMF");
        return false;
    }
    LONG width = 0;
    LONG height = 0;
    HENHMETAFILE emf = FromPlaceable(data, screen, &width, &height);
    if (emf == nullptr) emf = FromEnhanced(data, &width, &height);
    if (emf == nullptr) {
        ReleaseDC(nullptr, screen);
        SetError("corrupted WMF");
        return false;
    }
    // Reversed bounds or a tiny resolution can yield a width or height of zero or less.
    if (width <= 0 || height <= 0) {
        DeleteEnhMetaFile(emf);
        ReleaseDC(nullptr, screen);
        SetError("empty WMF");
        return false;
    }
    // Width first, then height: 8000 x 2000 becomes 4000 x 1000; the second check catches a height
    // still too large.
    if (width > kMaxSide) {
        height = static_cast<LONG>(static_cast<LONGLONG>(height) * kMaxSide / width);
        width = kMaxSide;
    }
    if (height > kMaxSide) {
        width = static_cast<LONG>(static_cast<LONGLONG>(width) * kMaxSide / height);
        height = kMaxSide;
    }
    // Integer division can reach zero: 100000 x 10 scales to a height of 0, raised to 1.
    if (width < 1) width = 1;
    if (height < 1) height = 1;

    // The image takes the screen's depth so that the pixels copied from the compatible bitmap
    // match its layout.
    const int screenBpp = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    bool ok = memory != nullptr && bitmap != nullptr;
    Image result;
    result.InheritInfo(*this);
    if (ok) {
        HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
        RECT rc = {0, 0, width, height};
        FillRect(memory, &rc, GetSysColorBrush(COLOR_WINDOW));
        // Realise the metafile's own palette when it has one.
        HPALETTE palette = nullptr;
        HPALETTE oldPalette = nullptr;
        const UINT entries = GetEnhMetaFilePaletteEntries(emf, 0, nullptr);
        // Only 1 to 256 entries are taken, which bounds the palette buffer and skips the error
        // value.
        if (entries > 0 && entries != GDI_ERROR && entries <= 256) {
            std::vector<BYTE> buffer(sizeof(LOGPALETTE) + entries * sizeof(PALETTEENTRY));
            LOGPALETTE* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
            lp->palVersion = 0x300;
            lp->palNumEntries = static_cast<WORD>(entries);
            GetEnhMetaFilePaletteEntries(emf, entries, lp->palPalEntry);
            palette = CreatePalette(lp);
            if (palette != nullptr) {
                oldPalette = SelectPalette(memory, palette, FALSE);
                RealizePalette(memory);
            }
        }
        PlayEnhMetaFile(memory, emf, &rc);
        GdiFlush();
        // The bitmap is deselected before GetDIBits, which requires that it not be selected into a
        // DC.
        SelectObject(memory, oldBitmap);

        ok = result.Create(static_cast<DWORD>(width), static_cast<DWORD>(height), static_cast<DWORD>(screenBpp), 10) !=
             nullptr;
        if (ok) {
            // GetDIBits may rewrite the header it is given: hand it a copy, then
            // take its colour table for palette depths.
            std::vector<BYTE> bmi(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
            std::memcpy(bmi.data(), &result.GetHeader(), sizeof(BITMAPINFOHEADER));
            // Success means every one of the height rows was copied.
            ok = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), result.GetBits(0),
                           reinterpret_cast<BITMAPINFO*>(bmi.data()), DIB_RGB_COLORS) == height;
            if (ok && result.IsIndexed())
                result.SetPalette(reinterpret_cast<const RGBQUAD*>(bmi.data() + sizeof(BITMAPINFOHEADER)),
                                  result.GetNumColors());
        }
        if (palette != nullptr) {
            SelectPalette(memory, oldPalette, FALSE);
            DeleteObject(palette);
        }
    }
    // These run on success and failure alike.
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    DeleteEnhMetaFile(emf);
    ReleaseDC(nullptr, screen);
    if (!ok) {
        SetError("Can't allocate memory");
        return false;
    }
    // The result replaces this image only after every step has succeeded.
    Adopt(result);
    return true;
}

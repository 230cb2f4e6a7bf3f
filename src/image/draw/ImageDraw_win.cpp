// Moving pictures between the image object and GDI: drawing with blending and
// scaling, bitmaps, and packed DIBs in global memory (the clipboard).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/core/Image.h"

namespace {

// A 24-bit DIB section selected into a memory DC, for the visible part of a
// destination. Rows are bottom-up.
class WorkingBitmap {
public:
    // On any failure bits_ stays null, so IsValid is false, and the destructor releases only what
    // was made. The row stride comes from DibRowBytes: 5 pixels are 15 bytes, rounded up to 16.
    WorkingBitmap(HDC compatible, LONG width, LONG height) : width_(width), height_(height) {
        if (width <= 0 || height <= 0) return;
        uint32_t row = 0;
        if (!DibRowBytes(static_cast<uint32_t>(width), 24, &row)) return;
        stride_ = row;
        std::memset(&bmi_, 0, sizeof(bmi_));
        bmi_.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi_.bmiHeader.biWidth = width;
        bmi_.bmiHeader.biHeight = height;
        bmi_.bmiHeader.biPlanes = 1;
        bmi_.bmiHeader.biBitCount = 24;
        bmi_.bmiHeader.biCompression = BI_RGB;
        bmi_.bmiHeader.biSizeImage = row * static_cast<DWORD>(height);
        dc_ = CreateCompatibleDC(compatible);
        if (!dc_) return;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &bmi_, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap_) return;
        bits_ = static_cast<BYTE*>(bits);
        // The DC's previous object is remembered so the destructor can select it back before the
        // bitmap is deleted.
        old_ = SelectObject(dc_, bitmap_);
    }
    // The bitmap is selected out first, then the bitmap is deleted, then the DC.
    ~WorkingBitmap() {
        if (old_) SelectObject(dc_, old_);
        if (bitmap_) DeleteObject(bitmap_);
        if (dc_) DeleteDC(dc_);
    }
    WorkingBitmap(const WorkingBitmap&) = delete;
    WorkingBitmap& operator=(const WorkingBitmap&) = delete;

    bool IsValid() const { return bits_ != nullptr; }
    HDC Dc() const { return dc_; }
    // Row `r` counted from the top of the area.
    BYTE* RowFromTop(LONG r) const { return bits_ + static_cast<size_t>(height_ - 1 - r) * stride_; }
    void PutOn(HDC dc, LONG x, LONG y) const {
        // Batched GDI calls are flushed before the bits are handed to SetDIBitsToDevice.
        GdiFlush();
        SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                          static_cast<UINT>(height_), bits_, &bmi_, DIB_RGB_COLORS);
    }

private:
    LONG width_, height_;
    DWORD stride_ = 0;
    BITMAPINFO bmi_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    BYTE* bits_ = nullptr;
};

// Picture column / row (bottom-up) for each destination column / row of the
// visible area.
struct Sampling {
    std::vector<LONG> columns;
    std::vector<LONG> rows;
};

// At the natural size the mapping is a plain offset. When scaling, the ratio is forced to float
// precision so x87 and SSE builds pick the same pixels. For width 100 and cx 200 the ratio is 0.5,
// so X - x = 3 maps to column floor(1.5) = 1. The clamps keep rounding at the edges inside the
// picture.
void BuildSampling(Sampling& s, LONG width, LONG height, long x, long y, long cx, long cy, LONG xmin, LONG xmax,
                   LONG ymin, LONG ymax) {
    s.columns.resize(static_cast<size_t>(xmax - xmin));
    s.rows.resize(static_cast<size_t>(ymax - ymin));
    if (cx == width && cy == height) {
        for (LONG X = xmin; X < xmax; ++X) s.columns[X - xmin] = X - x;
        // The top destination row, Y = y, maps to picture row height - 1, which is the top of a
        // bottom-up DIB.
        for (LONG Y = ymin; Y < ymax; ++Y) s.rows[Y - ymin] = height - 1 - (Y - y);
        return;
    }
    const float xScale = RoundFloat(static_cast<float>(width) / static_cast<float>(cx));
    const float yScale = RoundFloat(static_cast<float>(height) / static_cast<float>(cy));
    for (LONG X = xmin; X < xmax; ++X) {
        LONG c = static_cast<LONG>(std::floor(RoundFloat(static_cast<float>(X - x) * xScale)));
        s.columns[X - xmin] = std::min(std::max(c, 0L), width - 1);
    }
    for (LONG Y = ymin; Y < ymax; ++Y) {
        // Scaled rows count up from the top with a ceiling. For height 100 and cy 200, Y = y gives
        // 100 - ceil(0.5) = 99.
        LONG r = height - static_cast<LONG>(std::ceil(RoundFloat(static_cast<float>(Y - y + 1) * yScale)));
        s.rows[Y - ymin] = std::min(std::max(r, 0L), height - 1);
    }
}

}  // namespace

long Image::Draw(HDC dc, const RECT& rect, const RECT* clip) const {
    return Draw(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, clip);
}

// Draw answers 0 for an invalid picture, a null DC, a zero size or a disabled image. A negative cx
// or cy stands for the picture's own width or height.
long Image::Draw(HDC dc, long x, long y, long cx, long cy, const RECT* clip) const {
    if (!IsValid() || !dc || cx == 0 || cy == 0 || !info.enabled) return 0;
    const LONG width = static_cast<LONG>(GetWidth());
    const LONG height = static_cast<LONG>(GetHeight());
    if (cx < 0) cx = width;
    if (cy < 0) cy = height;

    RECT savedClip = {};
    // The given clip is intersected with the DC's clip for the drawing. Afterwards the saved clip
    // box is combined back in with RGN_OR.
    if (clip) {
        GetClipBox(dc, &savedClip);
        HRGN region = CreateRectRgnIndirect(clip);
        ExtSelectClipRgn(dc, region, RGN_AND);
        DeleteObject(region);
    }

    // Blending is needed whenever there is a transparent index, an alpha plane or palette alpha.
    const bool blend = info.transIndex != -1 || alpha != nullptr || info.alphaPaletteEnabled;
    if (!blend && cx == width && cy == height) {
        SetStretchBltMode(dc, COLORONCOLOR);
        // An unblended picture at its natural size goes straight to the device. The block's own
        // header and palette serve as the BITMAPINFO.
        SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(cx), static_cast<DWORD>(cy), 0, 0, 0, static_cast<UINT>(cy),
                          info.bits, reinterpret_cast<BITMAPINFO*>(dib), DIB_RGB_COLORS);
    } else {
        RECT box;
        GetClipBox(dc, &box);
        // The destination is cut to the DC's clip box. With a box of 0..100, x = -20 and cx = 50,
        // the visible columns are 0..30. When nothing is visible nothing is drawn, yet Draw still
        // answers 1.
        const LONG xmin = std::min(box.right, std::max(box.left, static_cast<LONG>(x)));
        const LONG xmax = std::max(box.left, std::min(box.right, static_cast<LONG>(x + cx)));
        const LONG ymin = std::min(box.bottom, std::max(box.top, static_cast<LONG>(y)));
        const LONG ymax = std::max(box.top, std::min(box.bottom, static_cast<LONG>(y + cy)));
        if (xmax > xmin && ymax > ymin) {
            WorkingBitmap work(dc, xmax - xmin, ymax - ymin);
            if (work.IsValid()) {
                Sampling s;
                BuildSampling(s, width, height, x, y, cx, cy, xmin, xmax, ymin, ymax);
                const RGBQUAD* palette = GetPalette();
                const WORD bpp = GetBpp();
                if (!blend) {
                    for (LONG r = 0; r < ymax - ymin; ++r) {
                        BYTE* out = work.RowFromTop(r);
                        const BYTE* src = GetBits(static_cast<DWORD>(s.rows[r]));
                        for (LONG c = 0; c < xmax - xmin; ++c, out += 3) {
                            const LONG px = s.columns[c];
                            // 24-bit pixels are copied byte for byte. Other depths go through the
                            // palette by pixel index.
                            if (bpp == 24) {
                                const BYTE* p = src + static_cast<size_t>(px) * 3;
                                out[0] = p[0];
                                out[1] = p[1];
                                out[2] = p[2];
                            } else {
                                const RGBQUAD q = palette[GetPixelIndex(px, s.rows[r])];
                                out[0] = q.rgbBlue;
                                out[1] = q.rgbGreen;
                                out[2] = q.rgbRed;
                            }
                        }
                    }
                } else {
                    // For blending, the working bitmap first gets what the DC already shows, so
                    // the picture is mixed over it. The flush lets the CPU read the result.
                    BitBlt(work.Dc(), 0, 0, xmax - xmin, ymax - ymin, dc, xmin, ymin, SRCCOPY);
                    GdiFlush();
                    const RGBQUAD t = GetTransColor();
                    const bool transparent = info.transIndex != -1;
                    const unsigned alphaMax = info.alphaMax;
                    for (LONG r = 0; r < ymax - ymin; ++r) {
                        BYTE* out = work.RowFromTop(r);
                        const LONG py = s.rows[r];
                        const BYTE* src = GetBits(static_cast<DWORD>(py));
                        for (LONG c = 0; c < xmax - xmin; ++c, out += 3) {
                            const LONG px = s.columns[c];
                            unsigned a = alpha ? alpha[PlaneOffset(px, py)] : 255u;
                            // The pixel's alpha is scaled by alphaMax: with a = 255, an alphaMax
                            // of 255 keeps 255 and an alphaMax of 127 gives 127. Palette alpha
                            // scales it the same way.
                            a = (a * (alphaMax + 1)) >> 8;
                            RGBQUAD col;
                            if (bpp == 24) {
                                const BYTE* p = src + static_cast<size_t>(px) * 3;
                                col.rgbBlue = p[0];
                                col.rgbGreen = p[1];
                                col.rgbRed = p[2];
                                col.rgbReserved = 0;
                            } else {
                                col = palette[GetPixelIndex(px, py)];
                                if (info.alphaPaletteEnabled) a = (a * (col.rgbReserved + 1u)) >> 8;
                            }
                            // The transparent colour is compared on all four bytes of the RGBQUAD;
                            // a 24-bit colour has its fourth byte set to 0 for this. A matching
                            // pixel leaves the background as it is.
                            if (transparent && std::memcmp(&col, &t, sizeof(RGBQUAD)) == 0) continue;
                            if (a == 0) continue;
                            if (a == 255) {
                                out[0] = col.rgbBlue;
                                out[1] = col.rgbGreen;
                                out[2] = col.rgbRed;
                            } else {
                                // Partial alpha mixes with a shift by 8: colour 255 over 0 at a =
                                // 128 gives 32640 >> 8 = 127.
                                out[0] = static_cast<BYTE>((col.rgbBlue * a + out[0] * (255 - a)) >> 8);
                                out[1] = static_cast<BYTE>((col.rgbGreen * a + out[1] * (255 - a)) >> 8);
                                out[2] = static_cast<BYTE>((col.rgbRed * a + out[2] * (255 - a)) >> 8);
                            }
                        }
                    }
                }
                work.PutOn(dc, xmin, ymin);
            }
        }
    }

    if (clip) {
        HRGN region = CreateRectRgnIndirect(&savedClip);
        ExtSelectClipRgn(dc, region, RGN_OR);
        DeleteObject(region);
    }
    // Draw answers 1 even when nothing was visible or the working bitmap could not be made.
    return 1;
}

long Image::Stretch(HDC dc, const RECT& rect) {
    return Stretch(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Stretch scales the whole picture into the rectangle with no transparency or alpha, and answers 1
// whatever StretchDIBits does.
long Image::Stretch(HDC dc, long x, long y, long cx, long cy) {
    if (!IsValid() || !dc) return 0;
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, x, y, cx, cy, 0, 0, static_cast<int>(GetWidth()), static_cast<int>(GetHeight()), info.bits,
                  reinterpret_cast<BITMAPINFO*>(dib), DIB_RGB_COLORS, SRCCOPY);
    return 1;
}

// Tiles are laid out at the picture's size across and down the rectangle, each drawn at its
// natural size and clipped to its part of the rectangle. For a picture 64 wide over 0..100, the
// tiles start at 0 and 64, and the second one shows 36 columns.
long Image::Tile(HDC dc, const RECT* rect) const {
    if (!IsValid() || !dc || !rect) return 0;
    const LONG w = static_cast<LONG>(GetWidth());
    const LONG h = static_cast<LONG>(GetHeight());
    for (LONG top = rect->top; top < rect->bottom; top += h) {
        for (LONG left = rect->left; left < rect->right; left += w) {
            RECT tile = {left, top, std::min(left + w, rect->right), std::min(top + h, rect->bottom)};
            Draw(dc, left, top, -1, -1, &tile);
        }
    }
    return 1;
}

// Given a DC, this makes a device-dependent bitmap. Without one, it makes a DIB section and copies
// biSizeImage bytes into it; the memory DC exists only to create the section. The handle returned
// is the caller's to delete.
HBITMAP Image::MakeBitmap(HDC dc) const {
    if (!IsValid()) return nullptr;
    const BITMAPINFO* bmi = reinterpret_cast<const BITMAPINFO*>(dib);
    if (dc) return CreateDIBitmap(dc, &bmi->bmiHeader, CBM_INIT, info.bits, bmi, DIB_RGB_COLORS);
    HDC mem = CreateCompatibleDC(nullptr);
    if (!mem) return nullptr;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(mem, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section && bits) std::memcpy(bits, info.bits, header.biSizeImage);
    DeleteDC(mem);
    return section;
}

// The image is destroyed first, so any failure leaves it empty.
void Image::CreateFromHBITMAP(HBITMAP bitmap) {
    Destroy();
    if (!bitmap) return;
    BITMAP bm;
    if (!GetObject(bitmap, sizeof(bm), &bm)) return;
    if (!Create(static_cast<DWORD>(bm.bmWidth), static_cast<DWORD>(bm.bmHeight), bm.bmBitsPixel, 0)) return;
    HDC screen = GetDC(nullptr);
    // GetDIBits fills the palette after the header: the block's own layout. It
    // may rewrite header fields, so the block gets the picture's header back.
    if (!GetDIBits(screen, bitmap, 0, GetHeight(), info.bits, reinterpret_cast<BITMAPINFO*>(dib), DIB_RGB_COLORS))
        SetError("GetDIBits failed");
    ReleaseDC(nullptr, screen);
    // The block's first 40 bytes get the picture's header back after GetDIBits.
    std::memcpy(dib, &header, sizeof(BITMAPINFOHEADER));
}

// The whole packed block (header, palette and pixels, GetSize bytes) goes into movable global
// memory that the caller then owns.
HANDLE Image::CopyToHandle() const {
    if (!IsValid()) return nullptr;
    const DWORD size = GetSize();
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!mem) return nullptr;
    void* p = GlobalLock(mem);
    if (!p) {
        GlobalFree(mem);
        return nullptr;
    }
    std::memcpy(p, dib, size);
    GlobalUnlock(mem);
    return mem;
}

namespace {

// Each step clears the lowest set bit, so 0x7C00 counts 5.
int CountBits(DWORD v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

}  // namespace

// Every size is checked against GlobalSize before it is read. A failed check breaks out of the
// do-while, so GlobalUnlock runs on every path once the lock has succeeded.
bool Image::CreateFromHANDLE(HANDLE handle) {
    Destroy();
    if (!handle) return false;
    const size_t available = GlobalSize(handle);
    const BYTE* src = static_cast<const BYTE*>(GlobalLock(handle));
    if (!src) return false;
    bool ok = false;
    do {
        if (available < sizeof(BITMAPINFOHEADER)) break;
        BITMAPINFOHEADER bih;
        std::memcpy(&bih, src, sizeof(bih));
        if (bih.biSize < sizeof(BITMAPINFOHEADER) || bih.biSize > available) break;
        // The height 0x80000000 is refused because it cannot be negated.
        if (bih.biWidth <= 0 || bih.biHeight == 0 || bih.biHeight == LONG(0x80000000)) break;
        // A negative height is a top-down DIB; rows are turned as they are copied.
        const bool topDown = bih.biHeight < 0;
        const DWORD width = static_cast<DWORD>(bih.biWidth);
        const DWORD height = static_cast<DWORD>(topDown ? -bih.biHeight : bih.biHeight);
        const WORD bpp = bih.biBitCount;
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) break;
        const bool bitfields = bih.biCompression == BI_BITFIELDS;
        if (bih.biCompression != BI_RGB && !(bitfields && (bpp == 16 || bpp == 32))) break;  // RLE: not decoded

        DWORD colors = 0;
        if (bpp <= 8) {
            // A biClrUsed of 0 means the full 1 << bpp colours.
            colors = bih.biClrUsed ? bih.biClrUsed : (1u << bpp);
            if (colors > (1u << bpp)) break;
        }
        // With bit fields the three masks follow the 40-byte header (inside the
        // larger headers, after it otherwise); 16 bits without them are 5-5-5.
        const size_t paletteOffset = bih.biSize + (bitfields && bih.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0);
        DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
        if (bitfields) {
            if (sizeof(BITMAPINFOHEADER) + 12 > available) break;
            std::memcpy(masks, src + sizeof(BITMAPINFOHEADER), 12);
        }
        size_t pixelOffset;
        uint32_t srcRow;
        size_t need;
        // For example, width 10 at 8 bits, height 3, 256 colours and a 40-byte header give a pixel
        // offset of 40 + 1024 = 1064, a row of 12 bytes and a need of 1064 + 36 = 1100.
        if (!CheckedMulAdd(colors, 4, paletteOffset, &pixelOffset)) break;
        if (!DibRowBytes(width, bpp, &srcRow)) break;
        if (!CheckedMulAdd(srcRow, height, pixelOffset, &need) || need > available) break;

        if (!Create(width, height, bpp, 0)) break;
        const LONG xppm = bih.biXPelsPerMeter, yppm = bih.biYPelsPerMeter;
        // Pixels per metre become dots per inch, rounded: 3780 gives 96.012, so 96. A 0 means 96.
        SetXDPI(xppm ? static_cast<LONG>(std::floor(xppm * 0.0254 + 0.5)) : 96);
        SetYDPI(yppm ? static_cast<LONG>(std::floor(yppm * 0.0254 + 0.5)) : 96);
        std::memcpy(dib, &header, sizeof(BITMAPINFOHEADER));

        if (colors) SetPalette(reinterpret_cast<const RGBQUAD*>(src + paletteOffset), colors);
        for (DWORD row = 0; row < height; ++row) {
            const BYTE* in = src + pixelOffset + static_cast<size_t>(topDown ? height - 1 - row : row) * srcRow;
            BYTE* out = GetBits(row);
            // A row copies the lesser of the two row widths.
            if (bpp <= 8 || bpp == 24) {
                std::memcpy(out, in, GetEffWidth() < srcRow ? GetEffWidth() : srcRow);
            } else if (bpp == 32) {
                // Each 4-byte pixel keeps its first three bytes.
                for (DWORD x = 0; x < width; ++x) {
                    out[3 * x] = in[4 * x];
                    out[3 * x + 1] = in[4 * x + 1];
                    out[3 * x + 2] = in[4 * x + 2];
                }
            } else {
                // The 16-bit word is little-endian. For 5-5-5 masks the shifts are 3, 2 and 7,
                // which put each 5-bit field in bits 3..7. For 5-6-5 masks (F800, 07E0, 001F) they
                // are 3, 3 and 8.
                const int nR = CountBits(masks[0]), nG = CountBits(masks[1]), nB = CountBits(masks[2]);
                for (DWORD x = 0; x < width; ++x) {
                    const DWORD w = static_cast<DWORD>(in[2 * x]) | (static_cast<DWORD>(in[2 * x + 1]) << 8);
                    const int shiftB = 8 - nR, shiftG = nR + nG - 8, shiftR = nR + nG + nB - 8;
                    out[3 * x] = static_cast<BYTE>(shiftB >= 0 ? (w & masks[2]) << shiftB : (w & masks[2]) >> -shiftB);
                    out[3 * x + 1] =
                        static_cast<BYTE>(shiftG >= 0 ? (w & masks[1]) >> shiftG : (w & masks[1]) << -shiftG);
                    out[3 * x + 2] =
                        static_cast<BYTE>(shiftR >= 0 ? (w & masks[0]) >> shiftR : (w & masks[0]) << -shiftR);
                }
            }
        }
        // ok is set only after every row has been copied.
        ok = true;
    } while (false);
    GlobalUnlock(handle);
    return ok;
}

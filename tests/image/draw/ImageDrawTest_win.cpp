// Drawing into device contexts and exchanging bitmaps and packed DIBs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/core/Image.h"

namespace {

// A memory DC holding a 32-bit top-down DIB section, so that the test reads
// back exactly what was drawn.
class Canvas {
public:
    // The negative biHeight makes the section top-down, so bits_[y * w + x] is row y counted from
    // the top. Each 32-bit pixel holds blue in the low byte, then green, then red, which is why
    // the fill is packed as (R << 16) | (G << 8) | B.
    Canvas(int w, int h, COLORREF fill) : w_(w), h_(h) {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<DWORD*>(bits);
        // The bitmap must be selected into the DC for drawing to land in the section, and the old
        // object is kept so the destructor can put it back.
        old_ = SelectObject(dc_, bmp_);
        for (int i = 0; i < w * h; ++i) bits_[i] = (GetRValue(fill) << 16) | (GetGValue(fill) << 8) | GetBValue(fill);
    }
    ~Canvas() {
        // The section is put back out of the DC before it is deleted, because GDI does not delete
        // a bitmap that is still selected.
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    HDC Dc() const { return dc_; }
    COLORREF At(int x, int y) const {
        // GDI may batch drawing calls, so it is flushed before the section's memory is read
        // directly.
        GdiFlush();
        // A 32-bit row has no padding, so the row stride is exactly w_.
        const DWORD p = bits_[y * w_ + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

private:
    int w_, h_;
    HDC dc_;
    HBITMAP bmp_;
    HGDIOBJ old_;
    DWORD* bits_;
};

// Turns a pixel read from an Image into a COLORREF, so it compares directly with Canvas::At.
COLORREF Rgb(RGBQUAD q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }

// A 24-bit picture whose every pixel has its own colour.
Image Pattern(DWORD w, DWORD h) {
    Image img(w, h, 24);
    for (DWORD y = 0; y < h; ++y)
        for (DWORD x = 0; x < w; ++x) img.SetPixelColor(LONG(x), LONG(y), RGB(x * 20 + 5, y * 20 + 7, (x + y) * 3));
    return img;
}

}  // namespace

TEST(ImageDraw, OwnSizeAndHalfSize) {
    Image img = Pattern(8, 6);
    Canvas canvas(20, 20, RGB(1, 2, 3));
    // A negative width and height mean the picture's own size.
    EXPECT_EQ(img.Draw(canvas.Dc(), 2, 3, -1, -1), 1);
    // Canvas row y shows picture row 5 - y, because GetPixelColor counts rows from the bottom.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(canvas.At(2 + x, 3 + y), Rgb(img.GetPixelColor(x, 5 - y))) << x << "," << y;
    // Column 10 = 2 + 8 is the first column past the drawn area.
    EXPECT_EQ(canvas.At(10, 3), RGB(1, 2, 3));

    Canvas half(20, 20, RGB(1, 2, 3));
    // For example, canvas row 0 shows picture row 6 - 2 = 4, and canvas row 2 shows picture row 0.
    EXPECT_EQ(img.Draw(half.Dc(), 0, 0, 4, 3), 1);
    // Every second column; rows from height - ceil((Y + 1) * 2).
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(half.At(x, y), Rgb(img.GetPixelColor(2 * x, 6 - 2 * (y + 1)))) << x << "," << y;
    EXPECT_EQ(half.At(4, 0), RGB(1, 2, 3));
}

TEST(ImageDraw, RefusesWhatCannotBeDrawn) {
    Image img = Pattern(4, 4);
    Canvas canvas(8, 8, RGB(9, 9, 9));
    // These calls are refused in turn: a null DC, a zero width, a disabled picture, and an empty
    // picture.
    EXPECT_EQ(img.Draw(nullptr, 0, 0), 0);
    EXPECT_EQ(img.Draw(canvas.Dc(), 0, 0, 0, 4), 0);
    img.Enable(false);
    EXPECT_EQ(img.Draw(canvas.Dc(), 0, 0), 0);
    // The pixel still has its fill colour, so none of the refused draws touched the canvas.
    EXPECT_EQ(canvas.At(0, 0), RGB(9, 9, 9));
    Image empty;
    EXPECT_EQ(empty.Draw(canvas.Dc(), 0, 0), 0);
    EXPECT_EQ(empty.Stretch(canvas.Dc(), 0, 0, 4, 4), 0);
    EXPECT_EQ(empty.MakeBitmap(), nullptr);
    EXPECT_EQ(empty.CopyToHandle(), nullptr);
}

TEST(ImageDraw, TransparentIndexAndAlphaBlend) {
    Image pal(4, 1, 8);
    pal.SetPaletteColor(0, 200, 0, 0);
    pal.SetPaletteColor(1, 0, 200, 0);
    // The indices alternate 0, 1, 0, 1. With index 0 transparent, the even pixels keep the canvas
    // colour and the odd ones show green.
    for (int x = 0; x < 4; ++x) pal.SetPixelIndex(x, 0, BYTE(x % 2));
    pal.SetTransIndex(0);
    Canvas canvas(4, 1, RGB(10, 20, 30));
    EXPECT_EQ(pal.Draw(canvas.Dc(), 0, 0), 1);
    EXPECT_EQ(canvas.At(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(canvas.At(1, 0), RGB(0, 200, 0));

    Image rgb(2, 1, 24);
    rgb.SetPixelColor(0, 0, RGB(255, 255, 255));
    rgb.SetPixelColor(1, 0, RGB(100, 0, 50));
    rgb.AlphaCreate();
    rgb.AlphaSet(128);
    Canvas blend(2, 1, RGB(0, 100, 200));
    EXPECT_EQ(rgb.Draw(blend.Dc(), 0, 0), 1);
    // The weights are 128 and 255 - 128 = 127. For example, mix(255, 100) = (32640 + 12700) >> 8 =
    // 177.
    auto mix = [](int c, int old) { return (c * 128 + old * 127) >> 8; };
    EXPECT_EQ(blend.At(0, 0), RGB(mix(255, 0), mix(255, 100), mix(255, 200)));
    EXPECT_EQ(blend.At(1, 0), RGB(mix(100, 0), mix(0, 100), mix(50, 200)));
}

TEST(ImageDraw, ClipAndVisibleArea) {
    Image img = Pattern(4, 4);
    Canvas canvas(10, 10, RGB(5, 5, 5));
    // Entirely outside the device: nothing visible changes.
    img.AlphaCreate();
    // Full alpha makes Draw take its alpha path even where nothing is visible.
    img.AlphaSet(255);
    // Drawing at (20, 20) is wholly off the 10 x 10 canvas, yet Draw still reports success.
    EXPECT_EQ(img.Draw(canvas.Dc(), 20, 20, 8, 8), 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(canvas.At(i, i), RGB(5, 5, 5));
    // Clipped to a 2 x 2 corner; the clip is taken back afterwards.
    RECT clip = {0, 0, 2, 2};
    EXPECT_EQ(img.Draw(canvas.Dc(), 0, 0, -1, -1, &clip), 1);
    // Canvas (1, 1) shows picture row 4 - 1 - 1 = 2.
    EXPECT_EQ(canvas.At(1, 1), Rgb(img.GetPixelColor(1, 2)));
    EXPECT_EQ(canvas.At(3, 3), RGB(5, 5, 5));
    // (9, 9) lies outside the earlier clip, so seeing the picture there proves the clip was
    // removed.
    EXPECT_EQ(img.Draw(canvas.Dc(), 6, 6), 1);
    EXPECT_EQ(canvas.At(9, 9), Rgb(img.GetPixelColor(3, 0)));
}

TEST(ImageDraw, TileCoversTheRectangle) {
    Image img = Pattern(3, 2);
    Canvas canvas(8, 5, RGB(0, 0, 0));
    RECT r = {0, 0, 8, 5};
    // Along x, the 3 x 2 picture repeats every 3 columns; along y, it repeats every 2 rows with
    // the row order flipped from bottom-up.
    EXPECT_EQ(img.Tile(canvas.Dc(), &r), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(canvas.At(x, y), Rgb(img.GetPixelColor(x % 3, 1 - y % 2))) << x << "," << y;
    EXPECT_EQ(img.Tile(canvas.Dc(), nullptr), 0);
}

TEST(ImageDraw, HandleRoundTripKeepsPixelsAndPalette) {
    for (WORD bpp : {1, 4, 8, 24}) {
        Image img(5, 3, bpp);
        if (bpp <= 8) img.SetStdPalette();
        if (bpp == 1) {
            img.SetPaletteColor(0, 10, 20, 30);
            img.SetPaletteColor(1, 200, 210, 220);
        }
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                if (bpp == 24) img.SetPixelColor(x, y, RGB(x * 40, y * 60, 7));
                else img.SetPixelIndex(x, y, BYTE((x + 2 * y) % (1 << bpp)));
            }
        // DPI is changed after Create, so the check below can tell the header stored in the block
        // from the current setting.
        img.SetXDPI(300);
        HANDLE h = img.CopyToHandle();
        ASSERT_NE(h, nullptr);
        Image back;
        ASSERT_TRUE(back.CreateFromHANDLE(h));
        // The handle is freed before back is inspected, so every check below reads only what back
        // holds.
        GlobalFree(h);
        EXPECT_EQ(back.GetBpp(), bpp);
        EXPECT_EQ(back.GetType(), 0u);
        ASSERT_EQ(back.GetSize(), img.GetSize());
        // The header inside the block was written by Create: 96 dpi.
        EXPECT_EQ(back.GetXDPI(), 96);
        EXPECT_EQ(std::memcmp(back.GetPalette(), img.GetPalette(), img.GetPaletteSize()), 0);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(back.GetBits(y), img.GetBits(y), (5 * bpp + 7) / 8), 0) << bpp;
    }
}

TEST(ImageDraw, HandleOf32And16BitDibs) {
    struct Dib {
        BITMAPINFOHEADER h;
        DWORD data[8];
    };
    // 2 x 1 pixels of 32 bits: the fourth byte is dropped.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(Dib));
    Dib* d = static_cast<Dib*>(GlobalLock(mem));
    d->h = {sizeof(BITMAPINFOHEADER), 2, 1, 1, 32, BI_RGB, 8, 3780, 0, 0, 0};
    // Stored little-endian as 33 22 11 AA, this gives blue 0x33, green 0x22 and red 0x11; 0xAA is
    // the byte that is dropped.
    d->data[0] = 0xAA112233;
    d->data[1] = 0xBB445566;
    GlobalUnlock(mem);
    Image img;
    ASSERT_TRUE(img.CreateFromHANDLE(mem));
    EXPECT_EQ(img.GetBpp(), 24);
    EXPECT_EQ(img.GetXDPI(), 96);  // floor(3780 * 0.0254 + 0.5)
    EXPECT_EQ(Rgb(img.GetPixelColor(0, 0)), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(Rgb(img.GetPixelColor(1, 0)), RGB(0x44, 0x55, 0x66));
    GlobalFree(mem);

    // 5-6-5 with bit fields: full-scale components come out as 248 / 252.
    mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(Dib));
    d = static_cast<Dib*>(GlobalLock(mem));
    // With BI_BITFIELDS, the three masks follow the header, and the pixels start at data[3].
    d->h = {sizeof(BITMAPINFOHEADER), 2, 1, 1, 16, BI_BITFIELDS, 4, 0, 0, 0, 0};
    d->data[0] = 0xF800;  // red mask
    d->data[1] = 0x07E0;  // green
    d->data[2] = 0x001F;  // blue
    // Two 16-bit pixels share one DWORD: the low half is full red, the high half full green. Red
    // 31 << 3 gives 248, and green 63 << 2 gives 252.
    d->data[3] = 0xF800u | (0x07E0u << 16);
    GlobalUnlock(mem);
    ASSERT_TRUE(img.CreateFromHANDLE(mem));
    EXPECT_EQ(Rgb(img.GetPixelColor(0, 0)), RGB(248, 0, 0));
    EXPECT_EQ(Rgb(img.GetPixelColor(1, 0)), RGB(0, 252, 0));
    GlobalFree(mem);

    // A handle too small for the rows it declares is refused.
    mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + 4);
    BITMAPINFOHEADER* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(mem));
    *h = {sizeof(BITMAPINFOHEADER), 1000, 1000, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    GlobalUnlock(mem);
    EXPECT_FALSE(img.CreateFromHANDLE(mem));
    // A refused handle leaves img empty, even though it held a valid picture before the call.
    EXPECT_FALSE(img.IsValid());
    GlobalFree(mem);
}

TEST(ImageDraw, BitmapRoundTrip) {
    Image img = Pattern(7, 5);
    HBITMAP section = img.MakeBitmap();
    ASSERT_NE(section, nullptr);
    Image back;
    back.CreateFromHBITMAP(section);
    // The section is deleted right after reading, so back must already hold its own pixels.
    DeleteObject(section);
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(back.GetWidth(), 7u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(Rgb(back.GetPixelColor(x, y)), Rgb(img.GetPixelColor(x, y)));
    // A null bitmap leaves back invalid, even though back was valid before.
    back.CreateFromHBITMAP(nullptr);
    EXPECT_FALSE(back.IsValid());
}

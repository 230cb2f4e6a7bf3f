// Image: palette access, the standard palettes, nearest-colour search and
// index swapping.
#include "image/core/Image.h"

#include <cstring>

namespace {

// Three bytes in red, green, blue order; SetStdPalette copies these into RGBQUAD entries and
// clears each reserved byte itself.
struct PaletteRgb {
    BYTE r;
    BYTE g;
    BYTE b;
};

// The classic 16-colour palette.
const PaletteRgb kStdPalette16[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// The standard 256-colour palette, eight entries a line.
const PaletteRgb kStdPalette256[256] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
    {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},  // 0
    {192, 220, 192}, {166, 202, 240}, {255, 240, 212}, {255, 226, 177},
    {255, 212, 142}, {255, 198, 107}, {255, 184, 72},  {255, 170, 37},  // 8
    {255, 170, 0},   {220, 146, 0},   {185, 122, 0},   {150, 98, 0},
    {115, 74, 0},    {80, 50, 0},     {255, 227, 212}, {255, 199, 177},  // 16
    {255, 171, 142}, {255, 143, 107}, {255, 115, 72},  {255, 87, 37},
    {255, 85, 0},    {220, 73, 0},    {185, 61, 0},    {150, 49, 0},  // 24
    {115, 37, 0},    {80, 25, 0},     {255, 212, 212}, {255, 177, 177},
    {255, 142, 142}, {255, 107, 107}, {255, 72, 72},   {255, 37, 37},  // 32
    {254, 0, 0},     {220, 0, 0},     {185, 0, 0},     {150, 0, 0},
    {115, 0, 0},     {80, 0, 0},      {255, 212, 227}, {255, 177, 199},  // 40
    {255, 142, 171}, {255, 107, 143}, {255, 72, 115},  {255, 37, 87},
    {255, 0, 85},    {220, 0, 73},    {185, 0, 61},    {150, 0, 49},  // 48
    {115, 0, 37},    {80, 0, 25},     {255, 212, 240}, {255, 177, 226},
    {255, 142, 212}, {255, 107, 198}, {255, 72, 184},  {255, 37, 170},  // 56
    {255, 0, 170},   {220, 0, 146},   {185, 0, 122},   {150, 0, 98},
    {115, 0, 74},    {80, 0, 50},     {255, 212, 255}, {255, 177, 255},  // 64
    {255, 142, 255}, {255, 107, 255}, {255, 72, 255},  {255, 37, 255},
    {254, 0, 254},   {220, 0, 220},   {185, 0, 185},   {150, 0, 150},  // 72
    {115, 0, 115},   {80, 0, 80},     {240, 212, 255}, {226, 177, 255},
    {212, 142, 255}, {198, 107, 255}, {184, 72, 255},  {170, 37, 255},  // 80
    {170, 0, 255},   {146, 0, 220},   {122, 0, 185},   {98, 0, 150},
    {74, 0, 115},    {50, 0, 80},     {227, 212, 255}, {199, 177, 255},  // 88
    {171, 142, 255}, {143, 107, 255}, {115, 72, 255},  {87, 37, 255},
    {85, 0, 255},    {73, 0, 220},    {61, 0, 185},    {49, 0, 150},  // 96
    {37, 0, 115},    {25, 0, 80},     {212, 212, 255}, {177, 177, 255},
    {142, 142, 255}, {107, 107, 255}, {72, 72, 255},   {37, 37, 255},  // 104
    {0, 0, 254},     {0, 0, 220},     {0, 0, 185},     {0, 0, 150},
    {0, 0, 115},     {0, 0, 80},      {212, 227, 255}, {177, 199, 255},  // 112
    {142, 171, 255}, {107, 143, 255}, {72, 115, 255},  {37, 87, 255},
    {0, 85, 255},    {0, 73, 220},    {0, 61, 185},    {0, 49, 150},  // 120
    {0, 37, 115},    {0, 25, 80},     {212, 240, 255}, {177, 226, 255},
    {142, 212, 255}, {107, 198, 255}, {72, 184, 255},  {37, 170, 255},  // 128
    {0, 170, 255},   {0, 146, 220},   {0, 122, 185},   {0, 98, 150},
    {0, 74, 115},    {0, 50, 80},     {212, 255, 255}, {177, 255, 255},  // 136
    {142, 255, 255}, {107, 255, 255}, {72, 255, 255},  {37, 255, 255},
    {0, 254, 254},   {0, 220, 220},   {0, 185, 185},   {0, 150, 150},  // 144
    {0, 115, 115},   {0, 80, 80},     {212, 255, 240}, {177, 255, 226},
    {142, 255, 212}, {107, 255, 198}, {72, 255, 184},  {37, 255, 170},  // 152
    {0, 255, 170},   {0, 220, 146},   {0, 185, 122},   {0, 150, 98},
    {0, 115, 74},    {0, 80, 50},     {212, 255, 227}, {177, 255, 199},  // 160
    {142, 255, 171}, {107, 255, 143}, {72, 255, 115},  {37, 255, 87},
    {0, 255, 85},    {0, 220, 73},    {0, 185, 61},    {0, 150, 49},  // 168
    {0, 115, 37},    {0, 80, 25},     {212, 255, 212}, {177, 255, 177},
    {142, 255, 142}, {107, 255, 107}, {72, 255, 72},   {37, 255, 37},  // 176
    {0, 254, 0},     {0, 220, 0},     {0, 185, 0},     {0, 150, 0},
    {0, 115, 0},     {0, 80, 0},      {227, 255, 212}, {199, 255, 177},  // 184
    {171, 255, 142}, {143, 255, 107}, {115, 255, 72},  {87, 255, 37},
    {85, 255, 0},    {73, 220, 0},    {61, 185, 0},    {49, 150, 0},  // 192
    {37, 115, 0},    {25, 80, 0},     {240, 255, 212}, {226, 255, 177},
    {212, 255, 142}, {198, 255, 107}, {184, 255, 72},  {170, 255, 37},  // 200
    {170, 255, 0},   {146, 220, 0},   {122, 185, 0},   {98, 150, 0},
    {74, 115, 0},    {50, 80, 0},     {255, 255, 212}, {255, 255, 177},  // 208
    {255, 255, 142}, {255, 255, 107}, {255, 255, 72},  {255, 255, 37},
    {254, 254, 0},   {220, 220, 0},   {185, 185, 0},   {150, 150, 0},  // 216
    {115, 115, 0},   {80, 80, 0},     {242, 242, 242}, {230, 230, 230},
    {218, 218, 218}, {206, 206, 206}, {194, 194, 194}, {182, 182, 182},  // 224
    {170, 170, 170}, {158, 158, 158}, {146, 146, 146}, {134, 134, 134},
    {122, 122, 122}, {110, 110, 110}, {98, 98, 98},    {86, 86, 86},  // 232
    {74, 74, 74},    {62, 62, 62},    {50, 50, 50},    {38, 38, 38},
    {26, 26, 26},    {14, 14, 14},    {255, 251, 240}, {160, 160, 164},  // 240
    {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
    {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},  // 248
};

}  // namespace

// The palette lies directly after the BITMAPINFOHEADER in the dib block. A null answer, when there
// is no dib or biClrUsed is 0, is the "no palette" test that every method below makes before
// touching an entry.
RGBQUAD* Image::GetPalette() const {
    if (dib == nullptr || header.biClrUsed == 0) return nullptr;
    return reinterpret_cast<RGBQUAD*>(dib + sizeof(BITMAPINFOHEADER));
}

// Without a palette, or with an index at or past biClrUsed, the answer is {0,0,0,0}, which looks
// the same as a black entry; the bool overload below tells the two apart.
RGBQUAD Image::GetPaletteColor(BYTE index) const {
    RGBQUAD c = {0, 0, 0, 0};
    const RGBQUAD* pal = GetPalette();
    if (pal != nullptr && index < header.biClrUsed) c = pal[index];
    return c;
}

// Each output pointer may be null and is then skipped, so a caller can ask for one component
// alone.
bool Image::GetPaletteColor(BYTE index, BYTE* red, BYTE* green, BYTE* blue) const {
    const RGBQUAD* pal = GetPalette();
    // Entries past the palette are refused rather than read from the pixels.
    if (pal == nullptr || index >= header.biClrUsed) return false;
    if (red != nullptr) *red = pal[index].rgbRed;
    if (green != nullptr) *green = pal[index].rgbGreen;
    if (blue != nullptr) *blue = pal[index].rgbBlue;
    return true;
}

// The alpha value goes into rgbReserved. Delegating to the RGBQUAD overload keeps the bounds check
// and the cache reset in one place.
void Image::SetPaletteColor(BYTE index, BYTE red, BYTE green, BYTE blue, BYTE alphaValue) {
    RGBQUAD c;
    c.rgbBlue = blue;
    c.rgbGreen = green;
    c.rgbRed = red;
    c.rgbReserved = alphaValue;
    SetPaletteColor(index, c);
}

void Image::SetPaletteColor(BYTE index, RGBQUAD color) {
    RGBQUAD* pal = GetPalette();
    if (pal == nullptr || index >= header.biClrUsed) return;
    pal[index] = color;
    // Clears GetNearestIndex's one-colour cache, since the remembered colour may now map to a
    // different entry. Every method here that writes the palette does the same.
    info.lastValid = false;
}

void Image::SetPaletteColor(BYTE index, COLORREF rgb) { SetPaletteColor(index, RGBtoRGBQUAD(rgb)); }

void Image::SetPalette(const RGBQUAD* palette, DWORD count) {
    RGBQUAD* pal = GetPalette();
    if (pal == nullptr || palette == nullptr) return;
    size_t bytes = 0;
    // The byte count is count × 4, cut to GetPaletteSize() both when it is larger and when the
    // product overflows. For example, if GetPaletteSize() reports 1024, a count of 300 gives 1200,
    // which is cut to 1024. The reserved bytes are copied along with the colours.
    if (!CheckedMul(count, sizeof(RGBQUAD), &bytes) || bytes > GetPaletteSize()) bytes = GetPaletteSize();
    // memmove rather than memcpy, so the source may overlap this image's own palette.
    std::memmove(pal, palette, bytes);
    info.lastValid = false;
}

void Image::SetPalette(DWORD count, const BYTE* red, const BYTE* green, const BYTE* blue) {
    RGBQUAD* pal = GetPalette();
    if (pal == nullptr || red == nullptr) return;
    // A missing green array falls back to red, and a missing blue array to green (which may itself
    // be red). A single array therefore gives a grey palette.
    if (green == nullptr) green = red;
    if (blue == nullptr) blue = green;
    // At most biClrUsed entries are written, and reserved bytes are left as they were.
    const DWORD n = count < header.biClrUsed ? count : header.biClrUsed;
    for (DWORD i = 0; i < n; ++i) {
        pal[i].rgbRed = red[i];
        pal[i].rgbGreen = green[i];
        pal[i].rgbBlue = blue[i];
    }
    info.lastValid = false;
}

void Image::SetPalette(const rgb_color* colors, DWORD count) {
    RGBQUAD* pal = GetPalette();
    if (pal == nullptr || colors == nullptr) return;
    // Same bounds as the byte-array overload; reserved bytes are left untouched.
    const DWORD n = count < header.biClrUsed ? count : header.biClrUsed;
    for (DWORD i = 0; i < n; ++i) {
        pal[i].rgbRed = colors[i].r;
        pal[i].rgbGreen = colors[i].g;
        pal[i].rgbBlue = colors[i].b;
    }
    info.lastValid = false;
}

void Image::SetGrayPalette() {
    RGBQUAD* pal = GetPalette();
    // At least two entries are needed: with one, the step below would divide by zero.
    if (pal == nullptr || header.biClrUsed < 2) return;
    // Integer step. 256 entries give 1 (0..255), 16 give 17 (0..255), and 3 give 127, so the
    // entries are 0, 127, 254 and the last one is not white.
    const DWORD step = 255 / (header.biClrUsed - 1);
    for (DWORD i = 0; i < header.biClrUsed; ++i) {
        const BYTE k = static_cast<BYTE>(step * i);
        pal[i].rgbRed = k;
        pal[i].rgbGreen = k;
        pal[i].rgbBlue = k;
    }
    info.lastValid = false;
}

void Image::SetStdPalette() {
    RGBQUAD* pal = GetPalette();
    if (pal == nullptr) return;
    const PaletteRgb* table;
    DWORD n;
    // Only 4- and 8-bit images get a standard palette. Any other depth returns before anything,
    // including the cache, is touched.
    if (header.biBitCount == 4) {
        table = kStdPalette16;
        n = 16;
    } else if (header.biBitCount == 8) {
        table = kStdPalette256;
        n = 256;
    } else {
        return;
    }
    // A palette shorter than the table takes only its first entries; entries past the table keep
    // their colours.
    if (n > header.biClrUsed) n = header.biClrUsed;
    for (DWORD i = 0; i < n; ++i) {
        pal[i].rgbRed = table[i].r;
        pal[i].rgbGreen = table[i].g;
        pal[i].rgbBlue = table[i].b;
        pal[i].rgbReserved = 0;
    }
    info.lastValid = false;
}

// The test is for the identity ramp: entry i must be exactly (i, i, i), and reserved bytes are
// ignored. A 16-entry palette from SetGrayPalette (0, 17, 34, …) fails at entry 1. An image
// without a palette answers false.
bool Image::IsGrayScale() const {
    const RGBQUAD* pal = GetPalette();
    if (pal == nullptr) return false;
    for (DWORD i = 0; i < header.biClrUsed; ++i) {
        if (pal[i].rgbRed != i || pal[i].rgbGreen != i || pal[i].rgbBlue != i) return false;
    }
    return true;
}

namespace {

// Converts one colour into the space the nearest-colour search measures in. Any space value not
// listed leaves the RGB components as they are.
RGBQUAD ToSpace(RGBQUAD c, int space) {
    switch (space) {
    case Image::kSpaceHSL: return Image::RGBtoHSL(c);
    case Image::kSpaceYUV: return Image::RGBtoYUV(c);
    case Image::kSpaceYIQ: return Image::RGBtoYIQ(c);
    case Image::kSpaceXYZ: return Image::RGBtoXYZ(c);
    default: return c;
    }
}

}  // namespace

// Both the target and every palette entry are converted into the chosen space, and the squared
// distance over the three components picks the entry. Because the comparison is strict, a tie
// keeps the lower index. The method writes the cache in info.
BYTE Image::GetNearestIndex(RGBQUAD color, int space) {
    const RGBQUAD* pal = GetPalette();
    if (pal == nullptr) return 0;

    // Runs of one colour cost a single search.
    if (info.lastValid && std::memcmp(&info.lastColor, &color, sizeof(RGBQUAD)) == 0) return info.lastIndex;
    info.lastColor = color;
    info.lastValid = true;

    const RGBQUAD target = ToSpace(color, space);
    // Greater than the largest possible distance, 3 × 255² = 195075, so the first entry always
    // becomes the best so far. An image with biClrUsed 0 has already returned 0 through the null
    // palette.
    long best = 200000;
    BYTE bestIndex = 0;
    for (DWORD i = 0; i < header.biClrUsed; ++i) {
        const RGBQUAD entry = ToSpace(pal[i], space);
        const long d0 = static_cast<long>(entry.rgbBlue) - target.rgbBlue;
        const long d1 = static_cast<long>(entry.rgbGreen) - target.rgbGreen;
        const long d2 = static_cast<long>(entry.rgbRed) - target.rgbRed;
        const long distance = d0 * d0 + d1 * d1 + d2 * d2;
        // An exact match ends the search at once, at its lowest index.
        if (distance == 0) {
            bestIndex = static_cast<BYTE>(i);
            break;
        }
        if (distance < best) {
            best = distance;
            bestIndex = static_cast<BYTE>(i);
        }
    }
    info.lastIndex = bestIndex;
    return bestIndex;
}

// Exchanges two entries and rewrites every pixel that holds either index, so the picture looks
// unchanged while the indices trade places. Equal indices succeed without any change.
bool Image::SwapIndex(BYTE a, BYTE b) {
    RGBQUAD* pal = GetPalette();
    if (pal == nullptr || a >= header.biClrUsed || b >= header.biClrUsed) return false;
    if (a == b) return true;
    const RGBQUAD t = pal[a];
    pal[a] = pal[b];
    pal[b] = t;
    info.lastValid = false;

    const LONG width = static_cast<LONG>(GetWidth());
    const LONG height = static_cast<LONG>(GetHeight());
    // Visits all GetWidth × GetHeight pixels, reading each index once, so a pixel changed from a
    // to b is not changed back.
    for (LONG y = 0; y < height; ++y) {
        for (LONG x = 0; x < width; ++x) {
            const BYTE i = GetPixelIndex(x, y);
            if (i == a) SetPixelIndex(x, y, b);
            else if (i == b) SetPixelIndex(x, y, a);
        }
    }
    return true;
}

RGBQUAD Image::GetTransColor() const {
    // For an image under 24 bits with a transparent index set (not -1), the colour is read from
    // the palette. An index outside 0 .. biClrUsed − 1 gives all zero. Otherwise info.transColor
    // is returned, including for a palette image whose index is -1.
    if (header.biBitCount < 24 && info.transIndex != -1) {
        RGBQUAD none = {0, 0, 0, 0};
        if (info.transIndex < 0 || static_cast<DWORD>(info.transIndex) >= header.biClrUsed) return none;
        return GetPaletteColor(static_cast<BYTE>(info.transIndex));
    }
    return info.transColor;
}

// The reserved byte is set to 0; RGBQUADtoRGB drops it again.
RGBQUAD Image::RGBtoRGBQUAD(COLORREF rgb) {
    RGBQUAD c;
    c.rgbRed = GetRValue(rgb);
    c.rgbGreen = GetGValue(rgb);
    c.rgbBlue = GetBValue(rgb);
    c.rgbReserved = 0;
    return c;
}

COLORREF Image::RGBQUADtoRGB(RGBQUAD color) { return RGB(color.rgbRed, color.rgbGreen, color.rgbBlue); }

void Image::RGBtoBGR(BYTE* buffer, LONG length) const {
    // Only images without a palette are touched, and at most info.effWidth bytes of the buffer.
    if (buffer == nullptr || dib == nullptr || header.biClrUsed != 0 || length <= 0) return;
    DWORD n = static_cast<DWORD>(length);
    if (n > info.effWidth) n = info.effWidth;
    // Swaps the first and third byte of each whole 3-byte group in place. With n = 8, the groups
    // at 0 and 3 are swapped, and bytes 6 and 7 are left alone.
    for (DWORD i = 0; i + 2 < n; i += 3) {
        const BYTE t = buffer[i];
        buffer[i] = buffer[i + 2];
        buffer[i + 2] = t;
    }
}

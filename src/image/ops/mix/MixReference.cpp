// Reference versions of the channel members, Mix, Combine and the split
// members: every pixel through GetPixelColor / SetPixelColor /
// GetPixelIndex / SelectionIsInside, in the order the operations are
// defined in.
#include "image/ops/mix/MixReference.h"

#include <cstdint>

namespace {

// The reserved byte of c is kept.
RGBQUAD Rgb(RGBQUAD c, BYTE red, BYTE green, BYTE blue) {
    c.rgbRed = red;
    c.rgbGreen = green;
    c.rgbBlue = blue;
    return c;
}

// Unlike the mask test in MixOne, this also compares the reserved byte.
bool Same(RGBQUAD a, RGBQUAD b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue && a.rgbReserved == b.rgbReserved;
}

// Working copy (pixels only when a selection exists; selection and alpha
// copied), every selected pixel rewritten, then taken over.
template <typename NewColor>
bool ChannelOperation(Image& image, NewColor newColor) {
    if (!image.IsValid()) return false;
    Image work(image, image.SelectionIsValid(), true, true);
    if (!work.IsValid()) return false;
    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    for (LONG y = 0; y < height; ++y) {
        for (LONG x = 0; x < width; ++x) {
            // Unselected pixels keep whatever the working copy holds.
            if (!image.SelectionIsInside(x, y)) continue;
            // Reads come from image and writes go to work, so each new colour depends only on the
            // original pixel.
            const RGBQUAD c = image.GetPixelColor(x, y);
            work.SetPixelColor(x, y, newColor(c), false);
        }
    }
    image.Adopt(work);
    return true;
}

// Adding an offset can leave the LONG range. Such coordinates are rejected instead of being
// truncated by the cast; for example, INT32_MAX + 1 is outside.
bool InsideSelection(const Image& image, int64_t x, int64_t y) {
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
    return image.SelectionIsInside(static_cast<LONG>(x), static_cast<LONG>(y));
}

BYTE Clamp(int v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

int Abs(int v) { return v < 0 ? -v : v; }

// The op order is Add, And, Xor, Or, Mask, SrcCopy, DstCopy, Sub and SrcBlend. These are compared
// against mixkernels::MixColor.
RGBQUAD MixOne(int op, RGBQUAD d, RGBQUAD s, RGBQUAD g) {
    switch (op) {
    case 0: return Rgb(d, Clamp(d.rgbRed + s.rgbRed), Clamp(d.rgbGreen + s.rgbGreen), Clamp(d.rgbBlue + s.rgbBlue));
    case 1: return Rgb(d, d.rgbRed & s.rgbRed, d.rgbGreen & s.rgbGreen, d.rgbBlue & s.rgbBlue);
    case 2: return Rgb(d, d.rgbRed ^ s.rgbRed, d.rgbGreen ^ s.rgbGreen, d.rgbBlue ^ s.rgbBlue);
    case 3: return Rgb(d, d.rgbRed | s.rgbRed, d.rgbGreen | s.rgbGreen, d.rgbBlue | s.rgbBlue);
    // A pure black source pixel (alpha ignored) turns the destination into the background colour.
    case 4: return (s.rgbRed != 0 || s.rgbGreen != 0 || s.rgbBlue != 0) ? d : g;
    case 5: return Same(d, g) ? s : d;
    case 6: return Same(s, g) ? d : s;
    case 7: return Rgb(d, Clamp(d.rgbRed - s.rgbRed), Clamp(d.rgbGreen - s.rgbGreen), Clamp(d.rgbBlue - s.rgbBlue));
    default: {  // 8, Source Blend
        if (Same(d, g)) return s;
        // k is the mean absolute difference from the background. The blend weighs d by k/16 and s
        // by (16 - k)/16, so k 0 yields s. Pixels 17 or more away keep d.
        const int k = (Abs(d.rgbRed - g.rgbRed) + Abs(d.rgbGreen - g.rgbGreen) + Abs(d.rgbBlue - g.rgbBlue)) / 3;
        if (k >= 17) return d;
        auto blend = [k](int dc, int sc) {
            const double v = RoundDouble(RoundDouble(RoundDouble(static_cast<double>(dc) * k) * 0.0625) +
                                         RoundDouble(RoundDouble((16 - k) * 0.0625) * sc));
            return Clamp(static_cast<int>(v));
        };
        return Rgb(d, blend(d.rgbRed, s.rgbRed), blend(d.rgbGreen, s.rgbGreen), blend(d.rgbBlue, s.rgbBlue));
    }
    }
}

// Each part is created only for a non-null target. A creation failure returns false before any
// target is touched.
template <bool kHsl>
bool Split(const Image& image, Image* first, Image* second, Image* third) {
    if (!image.IsValid() || (first == nullptr && second == nullptr && third == nullptr)) return false;
    const DWORD width = image.GetWidth();
    const DWORD height = image.GetHeight();
    Image parts[3];
    Image* targets[3] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
        if (targets[i] != nullptr && parts[i].Create(width, height, 8, 0) == nullptr) return false;
    }
    for (LONG y = 0; y < static_cast<LONG>(height); ++y) {
        for (LONG x = 0; x < static_cast<LONG>(width); ++x) {
            RGBQUAD c = image.GetPixelColor(x, y);
            // RGBtoHSL puts H in red, S in green and L in blue, so first receives hue and third
            // receives lightness.
            if (kHsl) c = Image::RGBtoHSL(c);
            if (first != nullptr) parts[0].SetPixelIndex(x, y, c.rgbRed);
            if (second != nullptr) parts[1].SetPixelIndex(x, y, c.rgbGreen);
            if (third != nullptr) parts[2].SetPixelIndex(x, y, c.rgbBlue);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (targets[i] == nullptr) continue;
        // The grey palette makes each stored index show as that intensity. Adopt then hands the
        // part to its target.
        parts[i].SetGrayPalette();
        targets[i]->Adopt(parts[i]);
    }
    return true;
}

}  // namespace

namespace reference {

bool ChannelRed(Image& image) {
    return ChannelOperation(image, [](RGBQUAD c) { return Rgb(c, c.rgbRed, 0, 0); });
}
bool ChannelGreen(Image& image) {
    return ChannelOperation(image, [](RGBQUAD c) { return Rgb(c, 0, c.rgbGreen, 0); });
}
bool ChannelBlue(Image& image) {
    return ChannelOperation(image, [](RGBQUAD c) { return Rgb(c, 0, 0, c.rgbBlue); });
}
bool MaskRed(Image& image) {
    return ChannelOperation(image, [](RGBQUAD c) { return Rgb(c, 0, c.rgbGreen, c.rgbBlue); });
}
bool MaskGreen(Image& image) {
    return ChannelOperation(image, [](RGBQUAD c) { return Rgb(c, c.rgbRed, 0, c.rgbBlue); });
}
bool MaskBlue(Image& image) {
    return ChannelOperation(image, [](RGBQUAD c) { return Rgb(c, c.rgbRed, c.rgbGreen, 0); });
}
bool RGBxBGR(Image& image) {
    return ChannelOperation(image, [](RGBQUAD c) { return Rgb(c, c.rgbBlue, c.rgbGreen, c.rgbRed); });
}
bool RGBxBRG(Image& image) {
    return ChannelOperation(image, [](RGBQUAD c) { return Rgb(c, c.rgbGreen, c.rgbBlue, c.rgbRed); });
}
bool RGBxGBR(Image& image) {
    return ChannelOperation(image, [](RGBQUAD c) { return Rgb(c, c.rgbBlue, c.rgbRed, c.rgbGreen); });
}
bool RGBxGRB(Image& image) {
    return ChannelOperation(image, [](RGBQUAD c) { return Rgb(c, c.rgbGreen, c.rgbRed, c.rgbBlue); });
}
bool RGBxRBG(Image& image) {
    return ChannelOperation(image, [](RGBQUAD c) { return Rgb(c, c.rgbRed, c.rgbBlue, c.rgbGreen); });
}

void Mix(Image& image, const Image& source, int op, LONG xOffset, LONG yOffset) {
    // Ops outside 0..8 leave the picture unchanged.
    if (op < 0 || op > 8) return;
    // The mixed area; the subtraction is unsigned, so an offset beyond the
    // other picture leaves this picture's size (and no pixel qualifies).
    DWORD width = source.GetWidth() - static_cast<DWORD>(xOffset);
    DWORD height = source.GetHeight() - static_cast<DWORD>(yOffset);
    // The area is also limited to this picture's own size.
    if (image.GetWidth() < width) width = image.GetWidth();
    if (image.GetHeight() < height) height = image.GetHeight();
    // This picture's transparent colour serves as the background g for every op.
    const RGBQUAD g = image.GetTransColor();
    for (DWORD y = 0; y < height; ++y) {
        // Escaping stops between rows. Rows already mixed stay mixed.
        if (image.GetEscape() != 0) break;
        // The 64-bit product keeps y * 100 from overflowing for tall pictures.
        image.SetProgress(static_cast<LONG>(static_cast<uint64_t>(y) * 100 / height));
        for (DWORD x = 0; x < width; ++x) {
            const LONG ix = static_cast<LONG>(x);
            const LONG iy = static_cast<LONG>(y);
            // The sums are 64-bit, so adding the offset cannot overflow before InsideSelection
            // checks the range.
            const int64_t sx = static_cast<int64_t>(x) + xOffset;
            const int64_t sy = static_cast<int64_t>(y) + yOffset;
            if (!image.SelectionIsInside(ix, iy) || !InsideSelection(source, sx, sy)) continue;
            const RGBQUAD d = image.GetPixelColor(ix, iy);
            const RGBQUAD s = source.GetPixelColor(static_cast<LONG>(sx), static_cast<LONG>(sy));
            image.SetPixelColor(ix, iy, MixOne(op, d, s, g), false);
        }
    }
}

bool Combine(Image& image, const Image* first, Image* second, Image* third, Image* alpha, LONG colorSpace) {
    // first sets the result size. Its pixel indices become red, or the first component of the
    // colour space.
    if (first == nullptr || second == nullptr || third == nullptr || !first->IsValid() || !second->IsValid() ||
        !third->IsValid())
        return false;
    // An invalid alpha is treated as if none had been given.
    if (alpha != nullptr && !alpha->IsValid()) alpha = nullptr;
    const DWORD width = first->GetWidth();
    const DWORD height = first->GetHeight();
    Image work;
    work.InheritInfo(image);
    if (work.Create(width, height, 24, 0) == nullptr) return false;
    if (alpha != nullptr && !work.AlphaCreate()) return false;
    // These calls rewrite the caller's second, third and alpha images in place to first's size.
    mixkernels::ResampleNearest(*second, width, height);
    mixkernels::ResampleNearest(*third, width, height);
    if (alpha != nullptr) mixkernels::ResampleNearest(*alpha, width, height);

    for (LONG y = 0; y < static_cast<LONG>(height); ++y) {
        work.SetProgress(static_cast<LONG>(static_cast<int64_t>(y) * 100 / height));
        for (LONG x = 0; x < static_cast<LONG>(width); ++x) {
            RGBQUAD c;
            c.rgbRed = first->GetPixelIndex(x, y);
            c.rgbGreen = second->GetPixelIndex(x, y);
            c.rgbBlue = third->GetPixelIndex(x, y);
            c.rgbReserved = 0;
            // colorSpace 0, or any unlisted value, takes the three indices as RGB directly.
            switch (colorSpace) {
            case 1: c = Image::HSLtoRGB(c); break;
            case 2: c = Image::YUVtoRGB(c); break;
            case 3: c = Image::YIQtoRGB(c); break;
            case 4: c = Image::XYZtoRGB(c); break;
            default: break;
            }
            work.SetPixelColor(x, y, c, false);
            if (alpha != nullptr) work.AlphaSet(x, y, alpha->GetPixelIndex(x, y));
        }
    }
    image.Adopt(work);
    return true;
}

bool SplitRGB(const Image& image, Image* red, Image* green, Image* blue) {
    return Split<false>(image, red, green, blue);
}

bool SplitHSL(const Image& image, Image* hue, Image* saturation, Image* lightness) {
    return Split<true>(image, hue, saturation, lightness);
}

}  // namespace reference

namespace mixkernels {

// Nearest-neighbour resize in place. Each target pixel copies the source pixel at its coordinate
// times the rounded old/new scale.
bool ResampleNearest(Image& image, DWORD width, DWORD height) {
    if (!image.IsValid() || width == 0 || height == 0) return false;
    // If the size already matches, the image is left as it is and the call succeeds.
    if (width == image.GetWidth() && height == image.GetHeight()) return true;
    const float xScale = RoundFloat(static_cast<float>(image.GetWidth()) / static_cast<float>(width));
    const float yScale = RoundFloat(static_cast<float>(image.GetHeight()) / static_cast<float>(height));
    Image work;
    work.InheritInfo(image);
    if (work.Create(width, height, image.GetBpp(), image.GetType()) == nullptr) return false;
    // 256 palette entries are copied whatever the bit depth.
    work.SetPalette(image.GetPalette(), 256);
    for (DWORD y = 0; y < height; ++y) {
        const LONG sy = static_cast<LONG>(RoundFloat(static_cast<float>(y) * yScale));
        for (DWORD x = 0; x < width; ++x) {
            const LONG sx = static_cast<LONG>(RoundFloat(static_cast<float>(x) * xScale));
            work.SetPixelColor(static_cast<LONG>(x), static_cast<LONG>(y), image.GetPixelColor(sx, sy), false);
        }
    }
    // Alpha is copied only if the source has it and the new channel can be created. Otherwise the
    // resized image is still adopted, without alpha.
    if (image.AlphaIsValid() && work.AlphaCreate()) {
        for (DWORD y = 0; y < height; ++y) {
            const LONG sy = static_cast<LONG>(RoundFloat(static_cast<float>(y) * yScale));
            for (DWORD x = 0; x < width; ++x) {
                const LONG sx = static_cast<LONG>(RoundFloat(static_cast<float>(x) * xScale));
                work.AlphaSet(static_cast<LONG>(x), static_cast<LONG>(y), image.AlphaGet(sx, sy));
            }
        }
    }
    image.Adopt(work);
    return true;
}

}  // namespace mixkernels

// Reference versions of the colour-depth members and of the octree
// quantizer. See DepthReference.h.
#include "image/ops/depth/DepthReference.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "image/core/GrayLevel.h"

namespace reference {
namespace {

// Clamps to 0 .. 255 the sums the error diffusion builds, which can fall below zero or pass 255;
// for example 250 + 12 gives 255 and 10 - 24 gives 0.
BYTE Clamp255(int v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// A 4 x 4 threshold matrix holding each of 0 .. 15 once. Method 1 of Dither makes a pixel white
// when the entry at (y % 4, x % 4) is below the pixel's level of 0 .. 16, so a level of n whitens
// n cells of every 4 x 4 block.
const int kOrdered[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

}  // namespace

// Only 4, 8 and 24 bits are accepted as targets. The same depth answers true with nothing changed,
// and a lower depth is refused. The image is replaced only after every pixel has been written into
// tmp, so a failed Create leaves it as it was.
bool IncreaseBpp(Image& image, DWORD bpp) {
    if (!image.IsValid()) return false;
    if (bpp != 4 && bpp != 8 && bpp != 24) return false;
    const DWORD current = image.GetBpp();
    if (current == bpp) return true;
    if (current > bpp) return false;

    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    Image tmp;
    tmp.InheritInfo(image);
    if (tmp.Create(image.GetWidth(), image.GetHeight(), bpp, image.GetType()) == nullptr) return false;
    tmp.SelectionCopy(image);
    tmp.AlphaCopy(image);

    if (bpp == 4 || bpp == 8) {
        tmp.SetPalette(image.GetPalette(), image.GetNumColors());
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) tmp.SetPixelIndex(x, y, image.GetPixelIndex(x, y));
    } else {
        // When the source keeps alpha only in its palette, the 24-bit result gets an alpha plane
        // of its own, since it has no palette to carry that alpha.
        if (!image.AlphaIsValid() && image.AlphaPaletteIsValid()) tmp.AlphaCreate();
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) tmp.SetPixelColor(x, y, image.GetPixelColor(x, y), true);
    }
    image.Adopt(tmp);
    return true;
}

// The error is diffused into a full copy of the picture rather than into
// the picture itself: the picture is replaced by the result anyway, and a
// ghost (the view the writers use to save a picture without changing it)
// must not have the errors written into the block it borrows.
bool DecreaseBpp(Image& image, DWORD bpp, bool errorDiffusion, const RGBQUAD* palette) {
    // A deeper target is refused. The same depth answers true and leaves the picture untouched.
    if (!image.IsValid()) return false;
    if (bpp > image.GetBpp()) return false;
    if (bpp == image.GetBpp()) return true;

    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    Image tmp;
    tmp.InheritInfo(image);
    if (tmp.Create(image.GetWidth(), image.GetHeight(), bpp, image.GetType()) == nullptr) return false;
    tmp.SelectionCopy(image);
    tmp.AlphaCopy(image);
    // A 1-bit target gets the two given entries, or black and white. A 4- or 8-bit target gets
    // GetNumColors entries from the given palette, or the standard palette. Any other depth is
    // refused after tmp was built, and the image is left as it was.
    switch (tmp.GetBpp()) {
    case 1:
        if (palette != nullptr) {
            tmp.SetPalette(palette, 2);
        } else {
            tmp.SetPaletteColor(0, 0, 0, 0);
            tmp.SetPaletteColor(1, 255, 255, 255);
        }
        break;
    case 4:
    case 8:
        if (palette != nullptr) tmp.SetPalette(palette, tmp.GetNumColors());
        else tmp.SetStdPalette();
        break;
    default: return false;
    }

    Image work;
    // Without diffusion, work stays empty and is never read.
    if (errorDiffusion && !work.Copy(image, true, true, true)) return false;

    for (LONG y = 0; y < height; ++y) {
        // On escape the loop stops, and the partly written tmp still replaces the image below.
        if (image.GetEscape() != 0) break;
        // The product is formed in 64 bits so that 100 * y cannot overflow LONG. For example, y =
        // 50 with height = 200 gives 25.
        image.SetProgress(static_cast<LONG>(100 * static_cast<int64_t>(y) / height));
        for (LONG x = 0; x < width; ++x) {
            if (!errorDiffusion) {
                tmp.SetPixelColor(x, y, image.GetPixelColor(x, y));
                continue;
            }
            const RGBQUAD c = work.GetPixelColor(x, y);
            // Writing into the palette picture picks an entry, and reading it back gives the
            // colour actually stored. The error is the wanted colour minus that stored colour; for
            // example, a red of 200 stored as 255 gives er = -55.
            tmp.SetPixelColor(x, y, c);
            const RGBQUAD q = tmp.GetPixelColor(x, y);
            const int er = c.rgbRed - q.rgbRed;
            const int eg = c.rgbGreen - q.rgbGreen;
            const int eb = c.rgbBlue - q.rgbBlue;
            // Adds weight/16 of the error to a neighbour that is not yet written, and skips
            // neighbours off the picture. The division truncates toward zero, so er = -55 with
            // weight 7 gives -385 / 16 = -24.
            auto spread = [&](LONG px, LONG py, int weight) {
                if (!work.IsInside(px, py)) return;
                RGBQUAD v = work.GetPixelColor(px, py);
                v.rgbRed = Clamp255(v.rgbRed + er * weight / 16);
                v.rgbGreen = Clamp255(v.rgbGreen + eg * weight / 16);
                v.rgbBlue = Clamp255(v.rgbBlue + eb * weight / 16);
                work.SetPixelColor(px, py, v, false);
            };
            spread(x + 1, y, 7);
            spread(x - 1, y + 1, 2);
            spread(x, y + 1, 4);
            spread(x + 1, y + 1, 1);
        }
    }
    image.Adopt(tmp);
    return true;
}

// The gray scale conversion as it leaves a picture: 24 bits and 4/1 bits
// give a new 8-bit picture of default information with the alpha plane
// copied (and so no selection); 8 bits are converted in place, keeping
// selection and alpha plane.
bool GrayForDither(const Image& image, Image& gray) {
    if (!image.IsValid()) return false;
    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    // The colours are read from image rather than from gray, so indices already rewritten in gray
    // never feed later pixels. The gray palette then makes each index equal its gray level.
    if (image.GetBpp() == 8) {
        if (!gray.Copy(image, true, true, true)) return false;
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                gray.SetPixelIndex(x, y, static_cast<BYTE>(GrayLevel(image.GetPixelColor(x, y))));
        gray.SetGrayPalette();
        return true;
    }
    // Depths other than 8 get a new picture that is moved into gray only once it is complete.
    Image fresh(image.GetWidth(), image.GetHeight(), 8, image.GetType());
    if (!fresh.IsValid()) return false;
    fresh.SetGrayPalette();
    fresh.AlphaCopy(image);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            fresh.SetPixelIndex(x, y, static_cast<BYTE>(GrayLevel(image.GetPixelColor(x, y))));
    gray.Adopt(fresh);
    return true;
}

bool Dither(Image& image, long method) {
    if (!image.IsValid()) return false;
    // A 1-bit picture is already two-level and is left unchanged.
    if (image.GetBpp() == 1) return true;
    Image gray;
    if (!GrayForDither(image, gray)) return false;

    const LONG width = static_cast<LONG>(image.GetWidth());
    const LONG height = static_cast<LONG>(image.GetHeight());
    Image tmp(image.GetWidth(), image.GetHeight(), 1, gray.GetType());
    if (!tmp.IsValid()) return false;
    tmp.SelectionCopy(gray);
    tmp.AlphaCopy(gray);

    if (method == 1) {
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) {
                // The 0 .. 255 gray is scaled to a level of 0 .. 16. For example, gray 128 gives
                // 2048 / 255 = 8, which whitens half of each 4 x 4 block; gray 255 gives 16, which
                // whitens all of it.
                const int level = 16 * gray.GetPixelIndex(x, y) / 255;
                tmp.SetPixelIndex(x, y, kOrdered[y % 4][x % 4] < level ? 1 : 0);
            }
    } else {
        for (LONG y = 0; y < height; ++y) {
            for (LONG x = 0; x < width; ++x) {
                const int v = gray.GetPixelIndex(x, y);
                int e;
                // Gray up to 128 becomes black and carries its value forward as error; anything
                // above becomes white and carries v - 255, which is at most zero. For example, v =
                // 100 is set black, and its right neighbour gains 7 * 100 / 16 = 43. The weights
                // 7, 3, 5 and 1 add to 16.
                if (v <= 128) {
                    tmp.SetPixelIndex(x, y, 0);
                    e = v;
                } else {
                    tmp.SetPixelIndex(x, y, 1);
                    e = v - 255;
                }
                auto spread = [&](LONG px, LONG py, int weight) {
                    if (!gray.IsInside(px, py)) return;
                    gray.SetPixelIndex(px, py, Clamp255(gray.GetPixelIndex(px, py) + weight * e / 16));
                };
                spread(x + 1, y, 7);
                spread(x - 1, y + 1, 3);
                spread(x, y + 1, 5);
                spread(x + 1, y + 1, 1);
            }
        }
    }
    // Index 0 is black and index 1 is white, matching the 0 and 1 written above.
    tmp.SetPaletteColor(0, 0, 0, 0, 0);
    tmp.SetPaletteColor(1, 255, 255, 255, 0);
    image.Adopt(tmp);
    return true;
}

// ---------------------------------------------------------------------------
// The octree, plainly.

namespace {

// The sums are 64-bit, so a leaf can hold far more pixels than 8-bit values times a 32-bit count
// would allow. Inner nodes are chained per level through nextReducible.
struct OctNode {
    bool isLeaf = false;
    uint32_t pixelCount = 0;
    uint64_t redSum = 0, greenSum = 0, blueSum = 0, alphaSum = 0;
    OctNode* children[8] = {};
    OctNode* nextReducible = nullptr;
};

// The constructor raises colors below 1 to 1, and turns bits outside 0 .. 7 into 8. Nodes at depth
// colorBits_ are created as leaves.
class PlainOctree {
public:
    PlainOctree(LONG bits, DWORD colors)
        : maxColors_(colors < 1 ? 1 : colors), colorBits_(bits < 0 || bits > 7 ? 8 : bits) {}
    ~PlainOctree() { Free(root_); }

    // At each level, one bit of each channel picks the child: red counts 4, green 2 and blue 1.
    // For example, at level 0 (mask 128) the colour (200, 100, 50) goes to child 4. If an
    // allocation fails, the pixel is dropped before any reduction.
    void Add(BYTE r, BYTE g, BYTE b, BYTE a) {
        static const BYTE kMask[8] = {128, 64, 32, 16, 8, 4, 2, 1};
        OctNode** slot = &root_;
        for (LONG level = 0;; ++level) {
            if (*slot == nullptr) {
                OctNode* node = new (std::nothrow) OctNode();
                if (node == nullptr) return;
                node->isLeaf = level == colorBits_;
                if (node->isLeaf) {
                    ++leafCount_;
                } else {
                    node->nextReducible = reducible_[level];
                    reducible_[level] = node;
                }
                *slot = node;
            }
            OctNode* node = *slot;
            if (node->isLeaf) {
                ++node->pixelCount;
                node->redSum += r;
                node->greenSum += g;
                node->blueSum += b;
                node->alphaSum += a;
                break;
            }
            const BYTE m = kMask[level];
            slot = &node->children[((r & m) ? 4 : 0) + ((g & m) ? 2 : 0) + ((b & m) ? 1 : 0)];
        }
        // The deepest level below the leaves that still has a reducible node gives up its most
        // recently created node. That node's leaf children are folded into it, so for example 9
        // leaves with 3 children merged become 9 + 1 - 3 = 7. With colorBits_ 0 the root is the
        // only leaf and nothing is reduced.
        while (leafCount_ > maxColors_) {
            LONG level = colorBits_ - 1;
            if (level < 0) break;
            while (level > 0 && reducible_[level] == nullptr) --level;
            OctNode* node = reducible_[level];
            if (node == nullptr) break;
            reducible_[level] = node->nextReducible;
            DWORD merged = 0;
            for (OctNode*& child : node->children) {
                if (child == nullptr) continue;
                node->redSum += child->redSum;
                node->greenSum += child->greenSum;
                node->blueSum += child->blueSum;
                node->alphaSum += child->alphaSum;
                node->pixelCount += child->pixelCount;
                Free(child);
                child = nullptr;
                ++merged;
            }
            node->isLeaf = true;
            leafCount_ = leafCount_ + 1 - merged;
        }
    }

    // Entries are written depth-first in child order 0 .. 7, at most maxColors_ of them. Each
    // entry is its leaf's truncated mean; for example, reds 10, 11 and 11 give 32 / 3 = 10.
    void Fill(RGBQUAD* table) const {
        DWORD written = 0;
        Fill(root_, table, &written);
    }
    DWORD leafCount() const { return leafCount_; }

private:
    static void Free(OctNode* node) {
        if (node == nullptr) return;
        for (OctNode* child : node->children) Free(child);
        delete node;
    }
    void Fill(const OctNode* node, RGBQUAD* table, DWORD* written) const {
        if (node == nullptr) return;
        if (node->isLeaf) {
            if (*written >= maxColors_) return;
            RGBQUAD& e = table[(*written)++];
            const uint64_t n = node->pixelCount;
            e.rgbRed = static_cast<BYTE>(n ? node->redSum / n : 0);
            e.rgbGreen = static_cast<BYTE>(n ? node->greenSum / n : 0);
            e.rgbBlue = static_cast<BYTE>(n ? node->blueSum / n : 0);
            e.rgbReserved = static_cast<BYTE>(n ? node->alphaSum / n : 0);
            return;
        }
        for (const OctNode* child : node->children) Fill(child, table, written);
    }

    OctNode* root_ = nullptr;
    DWORD leafCount_ = 0;
    OctNode* reducible_[9] = {};
    DWORD maxColors_;
    LONG colorBits_;
};

}  // namespace

// The header is read with memcpy, so dib needs no alignment. Without pixels (width <= 0 or height
// 0), nothing is written and 0 is answered.
long OctreePalette(const BYTE* dib, LONG colorBits, DWORD maxColors, RGBQUAD* table) {
    if (dib == nullptr) return -1;
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof(h));
    const DWORD bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return -1;
    if (h.biCompression != BI_RGB || h.biSize < sizeof(BITMAPINFOHEADER)) return -1;
    PlainOctree tree(colorBits, maxColors);
    if (h.biWidth > 0 && h.biHeight != 0) {
        const DWORD width = static_cast<DWORD>(h.biWidth);
        // The magnitude of a negative height is taken by unsigned negation, which holds even for
        // the most negative value. Rows are fed in memory order either way.
        const DWORD height = h.biHeight < 0 ? 0u - static_cast<DWORD>(h.biHeight) : static_cast<DWORD>(h.biHeight);
        // Rows are padded to 4 bytes. For example, 5 pixels at 4 bits take (20 + 31) / 32 * 4 = 4
        // bytes, and 5 pixels at 24 bits take 16 bytes.
        const size_t effWidth = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
        DWORD colors = h.biClrUsed;
        // A biClrUsed of 0 means the full 2^bpp palette. For 24 bits, a nonzero biClrUsed still
        // moves the pixels past that many entries.
        if (colors == 0 && bpp <= 8) colors = 1u << bpp;
        const BYTE* palette = dib + h.biSize;
        const BYTE* pixels = palette + static_cast<size_t>(colors) * 4;
        for (DWORD y = 0; y < height; ++y) {
            const BYTE* row = pixels + static_cast<size_t>(y) * effWidth;
            for (DWORD x = 0; x < width; ++x) {
                if (bpp == 24) {
                    // 24-bit pixels are stored blue, green, red, and are fed with alpha 0.
                    tree.Add(row[x * 3 + 2], row[x * 3 + 1], row[x * 3], 0);
                    continue;
                }
                DWORD index;
                if (bpp == 8) index = row[x];
                else if (bpp == 4) index = (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
                else index = (row[x / 8] >> (7 - x % 8)) & 1;
                RGBQUAD e = {0, 0, 0, 0};
                // An index past the palette reads as black with zero alpha.
                if (index < colors) std::memcpy(&e, palette + index * 4, 4);
                tree.Add(e.rgbRed, e.rgbGreen, e.rgbBlue, e.rgbReserved);
            }
        }
    }
    tree.Fill(table);
    // This answers the tree's leaf count. When the reductions stop early it can exceed the
    // maxColors entries that Fill wrote.
    return static_cast<long>(tree.leafCount());
}

}  // namespace reference

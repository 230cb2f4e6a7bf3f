// PaletteOctree: the octree colour quantizer. See PaletteOctree.h.
#include "image/ops/depth/PaletteOctree.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "image/core/SafeMath.h"

// The colour sums are 64-bit: a leaf of 32-bit sums wraps once it holds
// 16.8 million pixels of one bright colour, which a 24-megapixel scan with a
// white background reaches, and its palette entry would come out dark.
struct PaletteOctree::Node {
    bool isLeaf;
    // A leaf in Feed's table of leaves, entered from a colour of key
    // tableKey, tableDepth levels down (see Feed).
    bool inTable;
    uint8_t tableDepth;
    uint32_t pixelCount;
    uint32_t tableKey;
    uint64_t redSum;
    uint64_t greenSum;
    uint64_t blueSum;
    uint64_t alphaSum;
    // Three more sets of sums, which Feed fills from three pixels in four so
    // that pixels in a row reaching one leaf add to four sets by turns
    // rather than each waiting for the one before; all count for the leaf
    // (a reduction folds them into the parent's first set, FillPalette
    // reads them all).
    struct {
        uint32_t pixelCount;
        uint64_t redSum, greenSum, blueSum, alphaSum;
    } other[3];
    Node* children[8];
    Node* nextReducible;
};

struct PaletteOctree::Chunk {
    static const size_t kNodes = 512;
    Chunk* next;
    Node nodes[kNodes];
    size_t used;
};

PaletteOctree::PaletteOctree(LONG bits, DWORD colors)
    : root(nullptr),
      leafCount(0),
      maxColors(colors < 1 ? 1 : colors),
      colorBits(bits < 0 || bits > 7 ? 8 : bits),
      chunks(nullptr),
      freeNodes(nullptr),
      feedLeaves(nullptr),
      feedKeyBits(0) {
    for (Node*& head : reducible) head = nullptr;
}

PaletteOctree::~PaletteOctree() {
    // Every node lives in a chunk; freeing the chunks frees the tree.
    while (chunks != nullptr) {
        Chunk* next = chunks->next;
        std::free(chunks);
        chunks = next;
    }
}

PaletteOctree::Node* PaletteOctree::NewNode(LONG level) {
    Node* node = freeNodes;
    if (node != nullptr) {
        freeNodes = node->nextReducible;
    } else {
        if (chunks == nullptr || chunks->used == Chunk::kNodes) {
            Chunk* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk)));
            if (chunk == nullptr) return nullptr;
            chunk->next = chunks;
            chunk->used = 0;
            chunks = chunk;
        }
        node = &chunks->nodes[chunks->used++];
    }
    std::memset(node, 0, sizeof(Node));
    node->isLeaf = level == colorBits;
    if (node->isLeaf) {
        ++leafCount;
    } else {
        node->nextReducible = reducible[level];
        reducible[level] = node;
    }
    return node;
}

void PaletteOctree::FreeNode(Node* node) {
    if (node->inTable && feedLeaves != nullptr) Forget(node);
    node->nextReducible = freeNodes;
    freeNodes = node;
}

void PaletteOctree::Forget(const Node* node) {
    // The leaf is the table's entry for every key sharing the first
    // tableDepth bits of each channel with tableKey.
    const int bits = feedKeyBits, free = bits - node->tableDepth;
    const uint32_t channel = (uint32_t(1) << bits) - 1, low = (uint32_t(1) << free) - 1;
    const uint32_t key = node->tableKey;
    const uint32_t r0 = (key >> (2 * bits)) & ~low, g0 = (key >> bits) & channel & ~low, b0 = key & channel & ~low;
    for (uint32_t r = r0; r <= (r0 | low); ++r) {
        for (uint32_t g = g0; g <= (g0 | low); ++g) {
            Node** entry = feedLeaves + ((r << (2 * bits)) | (g << bits));
            for (uint32_t b = b0; b <= (b0 | low); ++b)
                if (entry[b] == node) entry[b] = nullptr;
        }
    }
}

void PaletteOctree::FreeTree(Node* node) {
    if (node == nullptr) return;
    for (Node* child : node->children) FreeTree(child);
    FreeNode(node);
}

PaletteOctree::Node* PaletteOctree::AddRun(BYTE red, BYTE green, BYTE blue, BYTE alpha, uint32_t count, int* depth) {
    static const BYTE kMask[8] = {128, 64, 32, 16, 8, 4, 2, 1};
    Node** slot = &root;
    for (LONG level = 0;; ++level) {
        if (*slot == nullptr) {
            *slot = NewNode(level);
            if (*slot == nullptr) return nullptr;  // out of memory: the colour is left out
        }
        Node* node = *slot;
        if (node->isLeaf) {
            node->pixelCount += count;
            node->redSum += static_cast<uint64_t>(red) * count;
            node->greenSum += static_cast<uint64_t>(green) * count;
            node->blueSum += static_cast<uint64_t>(blue) * count;
            node->alphaSum += static_cast<uint64_t>(alpha) * count;
            break;
        }
        // Inner nodes only exist above colorBits <= 8, so level < 8 here.
        const BYTE m = kMask[level];
        const int child = ((red & m) ? 4 : 0) | ((green & m) ? 2 : 0) | ((blue & m) ? 1 : 0);
        slot = &node->children[child];
    }
    while (leafCount > maxColors) {
        if (!ReduceOnce()) break;
    }
    // The leaf that holds the colour now (reductions may have folded it
    // into an ancestor).
    Node* node = root;
    int level = 0;
    while (node != nullptr && !node->isLeaf) {
        const BYTE m = kMask[level];
        node = node->children[((red & m) ? 4 : 0) | ((green & m) ? 2 : 0) | ((blue & m) ? 1 : 0)];
        ++level;
    }
    *depth = level;
    return node;
}

void PaletteOctree::AddColor(BYTE red, BYTE green, BYTE blue, BYTE alpha) {
    int depth;
    AddRun(red, green, blue, alpha, 1, &depth);
}

bool PaletteOctree::ReduceOnce() {
    LONG level = colorBits - 1;
    if (level < 0) return false;
    while (level > 0 && reducible[level] == nullptr) --level;
    Node* node = reducible[level];
    if (node == nullptr) return false;
    reducible[level] = node->nextReducible;
    node->nextReducible = nullptr;

    DWORD merged = 0;
    for (Node*& child : node->children) {
        if (child == nullptr) continue;
        node->redSum += child->redSum;
        node->greenSum += child->greenSum;
        node->blueSum += child->blueSum;
        node->alphaSum += child->alphaSum;
        node->pixelCount += child->pixelCount;
        for (const auto& o : child->other) {
            node->redSum += o.redSum;
            node->greenSum += o.greenSum;
            node->blueSum += o.blueSum;
            node->alphaSum += o.alphaSum;
            node->pixelCount += o.pixelCount;
        }
        FreeTree(child);
        child = nullptr;
        ++merged;
    }
    node->isLeaf = true;
    leafCount = leafCount + 1 - merged;
    return true;
}

bool PaletteOctree::Feed(const BYTE* dib) {
    if (dib == nullptr) return false;
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof(h));
    const DWORD bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return false;
    // A compressed DIB holds fewer bytes than its rows would need.
    if (h.biCompression != BI_RGB || h.biSize < sizeof(BITMAPINFOHEADER)) return false;
    if (h.biWidth <= 0 || h.biHeight == 0) return true;
    const DWORD width = static_cast<DWORD>(h.biWidth);
    const DWORD height = h.biHeight < 0 ? 0u - static_cast<DWORD>(h.biHeight) : static_cast<DWORD>(h.biHeight);
    uint32_t effWidth = 0;
    if (!DibRowBytes(width, bpp, &effWidth)) return false;

    DWORD colors = h.biClrUsed;
    if (colors == 0 && bpp <= 8) colors = 1u << bpp;
    size_t paletteBytes = 0;
    if (!CheckedMul(colors, sizeof(RGBQUAD), &paletteBytes)) return false;
    const BYTE* palette = dib + h.biSize;
    const BYTE* pixels = palette + paletteBytes;

    // Most colours reach an existing leaf without changing the tree. A table
    // indexed by the top bits of the three channels remembers the leaf of
    // each such group (only leaves no deeper than those bits: every colour of
    // the group reaches them). Such a leaf gets no children; it only stops
    // being the group's leaf when a reduction folds it into its parent and
    // frees it, and freeing it clears it from the table (Forget). Other
    // colours walk down from the root, and only a missing node takes the
    // full path of AddRun.
    typedef Node* Slot;
    const uint64_t count = static_cast<uint64_t>(width) * height;
    int keyBits = count >= (uint64_t(1) << 20) ? 5 : (count >= (uint64_t(1) << 14) ? 4 : 0);
    Slot* table = nullptr;
    if (keyBits != 0) {
        table = static_cast<Slot*>(std::calloc(size_t(1) << (3 * keyBits), sizeof(Slot)));
        if (table == nullptr) keyBits = 0;
    }
    feedLeaves = table;
    feedKeyBits = keyBits;
    static const BYTE kMask[8] = {128, 64, 32, 16, 8, 4, 2, 1};
    // set: the leaf's set of sums the pixel adds to (0: the first, 1 .. 3:
    // the others). bits: keyBits, as a constant where the loop is made for
    // one.
    auto add = [&](auto bits, BYTE r, BYTE g, BYTE b, BYTE a, int set) {
        Slot* slot = nullptr;
        uint32_t key = 0;
        if (bits != 0) {
            const int shift = 8 - bits;
            key = (static_cast<uint32_t>(r >> shift) << (2 * bits)) | (static_cast<uint32_t>(g >> shift) << bits) |
                  static_cast<uint32_t>(b >> shift);
            slot = &table[key];
            Node* leaf = *slot;
            if (leaf != nullptr) {
                if (set != 0) {
                    auto& o = leaf->other[set - 1];
                    ++o.pixelCount;
                    o.redSum += r;
                    o.greenSum += g;
                    o.blueSum += b;
                    o.alphaSum += a;
                } else {
                    ++leaf->pixelCount;
                    leaf->redSum += r;
                    leaf->greenSum += g;
                    leaf->blueSum += b;
                    leaf->alphaSum += a;
                }
                return;
            }
        }
        int depth = 0;
        Node* node = root;
        while (node != nullptr && !node->isLeaf) {
            const BYTE m = kMask[depth];
            node = node->children[((r & m) ? 4 : 0) | ((g & m) ? 2 : 0) | ((b & m) ? 1 : 0)];
            ++depth;
        }
        if (node != nullptr) {
            ++node->pixelCount;
            node->redSum += r;
            node->greenSum += g;
            node->blueSum += b;
            node->alphaSum += a;
        } else {
            node = AddRun(r, g, b, a, 1, &depth);
        }
        if (slot != nullptr && node != nullptr && depth <= keyBits) {
            *slot = node;
            node->inTable = true;
            node->tableKey = key;
            node->tableDepth = static_cast<uint8_t>(depth);
        }
    };

    auto rows24 = [&](auto bits) {
        for (DWORD y = 0; y < height; ++y) {
            const BYTE* row = pixels + static_cast<size_t>(y) * effWidth;
            DWORD x = 0;
            for (; x + 4 <= width; x += 4, row += 12) {
                add(bits, row[2], row[1], row[0], 0, 0);
                add(bits, row[5], row[4], row[3], 0, 1);
                add(bits, row[8], row[7], row[6], 0, 2);
                add(bits, row[11], row[10], row[9], 0, 3);
            }
            for (; x < width; ++x, row += 3) add(bits, row[2], row[1], row[0], 0, 0);
        }
    };
    if (bpp == 24) {
        if (keyBits == 5) rows24(std::integral_constant<int, 5>());
        else rows24(keyBits);
    } else {
        // Entries past the palette read as black, as GetPaletteColor answers.
        RGBQUAD entries[256];
        std::memset(entries, 0, sizeof(entries));
        const DWORD known = colors < 256 ? colors : 256;
        std::memcpy(entries, palette, known * sizeof(RGBQUAD));
        for (DWORD y = 0; y < height; ++y) {
            const BYTE* row = pixels + static_cast<size_t>(y) * effWidth;
            for (DWORD x = 0; x < width; ++x) {
                BYTE index;
                if (bpp == 8) index = row[x];
                else if (bpp == 4)
                    index = (x & 1) ? static_cast<BYTE>(row[x >> 1] & 0x0F) : static_cast<BYTE>(row[x >> 1] >> 4);
                else index = static_cast<BYTE>((row[x >> 3] >> (7 - (x & 7))) & 1);
                const RGBQUAD& e = entries[index];
                add(keyBits, e.rgbRed, e.rgbGreen, e.rgbBlue, e.rgbReserved, static_cast<int>(x & 3));
            }
        }
    }
    // The table goes: no leaf stays marked as in it.
    for (Chunk* chunk = chunks; chunk != nullptr; chunk = chunk->next)
        for (size_t i = 0; i < chunk->used; ++i) chunk->nodes[i].inTable = false;
    feedLeaves = nullptr;
    std::free(table);
    return true;
}

void PaletteOctree::Fill(const Node* node, RGBQUAD* table, DWORD* written) const {
    if (node == nullptr) return;
    if (node->isLeaf) {
        if (*written >= maxColors) return;
        RGBQUAD& e = table[(*written)++];
        uint32_t count = node->pixelCount;
        uint64_t red = node->redSum, green = node->greenSum, blue = node->blueSum, alpha = node->alphaSum;
        for (const auto& o : node->other) {
            count += o.pixelCount;
            red += o.redSum;
            green += o.greenSum;
            blue += o.blueSum;
            alpha += o.alphaSum;
        }
        const uint64_t n = count;
        e.rgbRed = static_cast<BYTE>(n ? red / n : 0);
        e.rgbGreen = static_cast<BYTE>(n ? green / n : 0);
        e.rgbBlue = static_cast<BYTE>(n ? blue / n : 0);
        e.rgbReserved = static_cast<BYTE>(n ? alpha / n : 0);
        return;
    }
    for (const Node* child : node->children) Fill(child, table, written);
}

void PaletteOctree::FillPalette(RGBQUAD* table) const {
    if (table == nullptr) return;
    DWORD written = 0;
    Fill(root, table, &written);
}

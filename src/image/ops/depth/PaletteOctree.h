// PaletteOctree: the octree colour quantizer.
//
// Fed the pixels of one picture, it keeps at most maxColors leaves: after
// every colour added, while there are too many leaves, the deepest
// reducible node (the most recently created one of its level) folds its
// children into itself. FillPalette then writes one palette entry per leaf,
// the mean colour of the pixels that reached it. The effect dispatcher uses
// PaletteOctree(8, 2) for 1 bit and PaletteOctree(7, 16 or 256) for 4 and 8
// bits; the GIF writer uses PaletteOctree(7, 256).
//
// A tree lives for one quantization: construct, Feed, FillPalette, destroy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/core/Platform.h"

class PaletteOctree {
public:
    // colorBits: depth of the leaves, 0 .. 7 (anything else is taken as 8).
    // maxColors: the most leaves kept, at least 1.
    PaletteOctree(LONG colorBits, DWORD maxColors);
    ~PaletteOctree();
    PaletteOctree(const PaletteOctree&) = delete;
    PaletteOctree& operator=(const PaletteOctree&) = delete;

    // Adds every pixel of a packed DIB (BITMAPINFOHEADER, palette, rows; an
    // image block of Image::GetDIB) in storage order. True for uncompressed
    // 1-, 4-, 8- and 24-bit DIBs, false for anything else (nothing added).
    // Palette pixels add their entry's red, green, blue and reserved byte.
    bool Feed(const BYTE* dib);
    // Adds one colour and reduces the tree back to maxColors leaves.
    void AddColor(BYTE red, BYTE green, BYTE blue, BYTE alpha);
    // One entry per leaf from table[0], depth first with the children in
    // order; the table has room for maxColors entries and the entries after
    // the last leaf are not touched.
    void FillPalette(RGBQUAD* table) const;

    DWORD GetLeafCount() const { return leafCount; }
    DWORD GetMaxColors() const { return maxColors; }
    LONG GetColorBits() const { return colorBits; }

private:
    struct Node;
    struct Chunk;

    Node* NewNode(LONG level);
    void FreeNode(Node* node);
    // Adds `count` pixels of one colour and reduces the tree; answers the
    // leaf that holds the colour afterwards and its depth (null when a node
    // could not be allocated). Until the tree changes again, every colour
    // whose path shares the leaf's first `depth` levels reaches that leaf,
    // without creating nodes, so adding it there is the same as adding it
    // through the tree.
    Node* AddRun(BYTE red, BYTE green, BYTE blue, BYTE alpha, uint32_t count, int* depth);
    bool ReduceOnce();
    // Clears a leaf being freed from Feed's table of leaves.
    void Forget(const Node* node);
    void FreeTree(Node* node);
    void Fill(const Node* node, RGBQUAD* table, DWORD* written) const;

    Node* root;
    DWORD leafCount;
    Node* reducible[9];
    DWORD maxColors;
    LONG colorBits;
    // Nodes come from chunks owned by the tree and go back to a free list.
    Chunk* chunks;
    Node* freeNodes;
    // While Feed runs: its table of leaves (null otherwise) and the bits of
    // each channel that make its keys.
    Node** feedLeaves;
    int feedKeyBits;
};

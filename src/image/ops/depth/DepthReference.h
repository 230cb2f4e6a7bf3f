// Plain versions of the colour-depth members and of the octree quantizer.
//
// They work pixel by pixel through the image's accessors (GetPixelColor,
// SetPixelColor and so GetNearestIndex ...). The fast members in Depth.cpp
// and the PaletteOctree class must give byte-identical results; the tests
// and benchmarks compare them. Only tests and benchmarks call these.
#pragma once

#include "image/core/Image.h"

namespace reference {

bool IncreaseBpp(Image& image, DWORD bpp);
bool DecreaseBpp(Image& image, DWORD bpp, bool errorDiffusion, const RGBQUAD* palette);
bool Dither(Image& image, long method);

// The 8-bit gray picture Dither works on: the image as the gray scale
// conversion leaves it (gray palette, index = gray level, selection and
// alpha plane as that conversion keeps them). False when it cannot be built.
bool GrayForDither(const Image& image, Image& gray);

// The octree quantizer written out plainly (one node allocation per node,
// one addition per pixel): feeds the DIB and fills `table` (room for
// maxColors entries). Answers the number of leaves, or -1 when the DIB is
// refused.
long OctreePalette(const BYTE* dib, LONG colorBits, DWORD maxColors, RGBQUAD* table);

}  // namespace reference

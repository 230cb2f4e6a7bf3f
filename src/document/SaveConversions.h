// Conversions the document commands make before writing a picture in a
// format that needs them.
#pragma once

#include <windows.h>

#include "image/core/Image.h"

namespace lumora {

// True colour for JPEG: true when the image is 24 bits afterwards.
bool WidenToTrueColour(Image& image);

// 8 bits for GIF, with error diffusion: the octree palette (7 significant
// bits, at most 256 colours) when optimisedPalette, else the standard one.
// True when the image is 8 bits or fewer afterwards.
bool ReduceToGifPalette(Image& image, bool optimisedPalette);

}  // namespace lumora

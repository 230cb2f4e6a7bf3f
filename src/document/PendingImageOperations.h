// Image operations the document commands need that the image core does not
// offer yet. Each stands for one member of Image and says which; until that
// member exists the stand-in answers "not done" and changes nothing, and the
// callers behave as when the real operation fails.
#pragma once

#include <windows.h>

#include "image/Image.h"

namespace lumora {

// Image::IncreaseBpp(24): true when the image is 24 bits afterwards (already
// was, or was widened). Saving as JPEG widens palette pictures first.
bool WidenToTrueColour(Image& image);

// PaletteOctree(7, 256) fed the image's block, its colours into a zeroed
// 256-entry table, then Image::DecreaseBpp(8, true, table) (optimised
// palette); or Image::DecreaseBpp(8, true, nullptr) without it. True when the
// image is 8 bits afterwards. Saving as GIF narrows true-colour pictures
// first.
bool ReduceToGifPalette(Image& image, bool optimisedPalette);

// Image::Crop(rect, &out) with rows counted from the top: true when out
// holds the cut-out. Copying a selection to the clipboard crops first.
bool CropFromTop(const Image& image, const RECT& rect, Image& out);

}  // namespace lumora

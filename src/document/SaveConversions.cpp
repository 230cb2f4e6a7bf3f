/*
 * Converts the image's depth in place before a JPEG or GIF save, answering from the depth
 * afterwards.
 */
#include "document/SaveConversions.h"

#include "image/ops/depth/PaletteOctree.h"

namespace lumora {

bool WidenToTrueColour(Image& image) {
    if (!image.IsValid()) return false;
    if (image.GetBpp() == 24) return true;
    // The depth is checked again, because the call's result alone does not settle it.
    return image.IncreaseBpp(24) && image.GetBpp() == 24;
}

bool ReduceToGifPalette(Image& image, bool optimisedPalette) {
    if (!image.IsValid()) return false;
    if (image.GetBpp() <= 8) return true;
    if (!optimisedPalette) return image.DecreaseBpp(8, true, nullptr) && image.GetBpp() == 8;
    PaletteOctree octree(7, 256);
    octree.Feed(image.GetDIB());
    // Entries FillPalette leaves unset stay zero.
    RGBQUAD table[256] = {};
    octree.FillPalette(table);
    return image.DecreaseBpp(8, true, table) && image.GetBpp() == 8;
}

}  // namespace lumora

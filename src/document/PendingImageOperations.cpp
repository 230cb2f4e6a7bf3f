#include "document/PendingImageOperations.h"

namespace lumora {

bool WidenToTrueColour(Image& image) {
    // Waits for Image::IncreaseBpp; a 24-bit picture needs no widening.
    return image.IsValid() && image.GetBpp() == 24;
}

bool ReduceToGifPalette(Image& image, bool optimisedPalette) {
    // Waits for PaletteOctree and Image::DecreaseBpp.
    (void)optimisedPalette;
    return image.IsValid() && image.GetBpp() <= 8;
}

bool CropFromTop(const Image& image, const RECT& rect, Image& out) {
    // Waits for Image::Crop.
    (void)image;
    (void)rect;
    (void)out;
    return false;
}

}  // namespace lumora

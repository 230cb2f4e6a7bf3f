// Image: colour depth changes and dithering.
#include "image/Image.h"

#include "image/DepthReference.h"

bool Image::IncreaseBpp(DWORD bpp) { return reference::IncreaseBpp(*this, bpp); }

bool Image::DecreaseBpp(DWORD bpp, bool errorDiffusion, const RGBQUAD* palette) {
  return reference::DecreaseBpp(*this, bpp, errorDiffusion, palette);
}

bool Image::Dither(long method) { return reference::Dither(*this, method); }

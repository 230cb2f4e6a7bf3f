// Reference versions of the geometric transforms.
//
// Each follows the rules of the matching Image member step by step, pixel by
// pixel, through the image's own accessors (GetPixelColor, SetPixelIndex,
// AlphaGet ...). They are slow on purpose: the fast members in
// ImageTransform.cpp and ImageResample.cpp must give byte-identical results,
// and the tests and benchmarks compare the two. Nothing in the program calls
// them, except the fast members themselves for the rare inputs their row
// loops do not handle.
#ifndef LUMORA_IMAGE_TRANSFORMREFERENCE_H
#define LUMORA_IMAGE_TRANSFORMREFERENCE_H

#include "image/Image.h"

namespace reference {

bool Resample(Image& image, LONG newWidth, LONG newHeight, int mode, Image* out);
// The same into `out` (another image), the source left as it is.
bool Resample(const Image& image, LONG newWidth, LONG newHeight, int mode, Image& out);
bool Rotate(Image& image, float angle, Image* out);
bool RotateLeft(Image& image, Image* out);
bool RotateRight(Image& image, Image* out);
bool Flip(Image& image);
bool Mirror(Image& image);
bool Crop(Image& image, LONG left, LONG top, LONG right, LONG bottom, Image* out);

// The raw transparent colour of the info record (GetTransColor answers the
// palette entry instead while a transparent index is set).
RGBQUAD RawTransColor(const Image& image);

}  // namespace reference

#endif  // LUMORA_IMAGE_TRANSFORMREFERENCE_H

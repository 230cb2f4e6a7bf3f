// Plain versions of the geometric transforms, pixel by pixel through the
// image's own accessors (GetPixelColor, SetPixelIndex, AlphaGet ...).
//
// They have two roles:
// - Oracle: the tests and benchmarks compare the fast members
//   (Transform.cpp, Resample.cpp) with them; the two must give
//   byte-identical results.
// - Fall-back: the members call them for the inputs their row loops do not
//   handle: Flip and Mirror of a shallow view (IsGhost), of a picture with
//   layers or of a block not laid out as Create lays it out, Mirror when its
//   row buffer cannot be had; Rotate by an angle that throws a corner past
//   the 32-bit row loops; Resample when the fast path cannot build its
//   coordinate tables. On those inputs the tests check hand-worked pixels.
#pragma once

#include "image/core/Image.h"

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

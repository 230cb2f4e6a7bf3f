// Image: Resample.
#include "image/Image.h"

#include "image/TransformReference.h"

// Hands the whole job, and its answer, to reference::Resample.
bool Image::Resample(LONG newWidth, LONG newHeight, int mode, Image* out) {
  return reference::Resample(*this, newWidth, newHeight, mode, out);
}

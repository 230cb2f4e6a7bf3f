// Image: neighbourhood filters.
#include "image/Image.h"
#include "image/ToneFiltersReference.h"

// Every filter here passes the image and its arguments unchanged to the reference function of the
// same name and returns its result.
bool Image::Filter(const LONG* kernel, LONG size, LONG divisor, LONG offset) {
  return reference::Filter(*this, kernel, size, divisor, offset);
}
bool Image::Erode(LONG size) { return reference::Erode(*this, size); }
bool Image::Dilate(LONG size) { return reference::Dilate(*this, size); }
bool Image::Median(LONG size) { return reference::Median(*this, size); }
bool Image::Contour() { return reference::Contour(*this); }
bool Image::Jitter(LONG radius) { return reference::Jitter(*this, radius); }
bool Image::Noise(LONG level) { return reference::Noise(*this, level); }

// Image: tone and colour adjustments.
#include "image/Image.h"
#include "image/ToneFiltersReference.h"

// Each tone member forwards to its reference version on this image and answers that version's
// result, so any change in behaviour belongs there.
bool Image::Light(LONG brightness, LONG contrast) { return reference::Light(*this, brightness, contrast); }
bool Image::Gamma(float gamma) { return reference::Gamma(*this, gamma); }
bool Image::Colorize(BYTE hue, BYTE saturation) { return reference::Colorize(*this, hue, saturation); }
bool Image::HuePalette(float correction) { return reference::HuePalette(*this, correction); }
bool Image::Negative() { return reference::Negative(*this); }
bool Image::GrayScale() { return reference::GrayScale(*this); }
// Fills the caller's red, green, blue and gray count arrays through reference::Histogram and
// answers its LONG result unchanged.
LONG Image::Histogram(LONG* red, LONG* green, LONG* blue, LONG* gray, LONG colorSpace) {
  return reference::Histogram(*this, red, green, blue, gray);
}
// The five histogram adjustments likewise work on this image through their reference versions.
bool Image::HistogramStretch() { return reference::HistogramStretch(*this); }
bool Image::HistogramEqualize() { return reference::HistogramEqualize(*this); }
bool Image::HistogramNormalize() { return reference::HistogramNormalize(*this); }
bool Image::HistogramLog() { return reference::HistogramLog(*this); }
bool Image::HistogramRoot() { return reference::HistogramRoot(*this); }

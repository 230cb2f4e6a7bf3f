// Image: geometric transforms.
#include "image/Image.h"

#include "image/TransformReference.h"

// The geometric members forward to the reference versions with this image as source; Rotate,
// RotateLeft, RotateRight and Crop also pass out along.
bool Image::Resample(LONG newWidth, LONG newHeight, int mode, Image* out) {
  return reference::Resample(*this, newWidth, newHeight, mode, out);
}

bool Image::Rotate(float angle, Image* out) { return reference::Rotate(*this, angle, out); }

bool Image::RotateLeft(Image* out) { return reference::RotateLeft(*this, out); }

bool Image::RotateRight(Image* out) { return reference::RotateRight(*this, out); }

bool Image::Flip() { return reference::Flip(*this); }

bool Image::Mirror() { return reference::Mirror(*this); }

bool Image::Crop(LONG left, LONG top, LONG right, LONG bottom, Image* out) {
  return reference::Crop(*this, left, top, right, bottom, out);
}

// Passes the RECT's four edges straight through, so right and bottom mean the same as in the
// four-number Crop.
bool Image::Crop(const RECT& rect, Image* out) {
  return Crop(rect.left, rect.top, rect.right, rect.bottom, out);
}

// Cubic B-spline weight: (max(t+2,0)^3 - 4max(t+1,0)^3 + 6max(t,0)^3 - 4max(t-1,0)^3) / 6, each
// step through RoundFloat; t = 0 gives (8 - 4) / 6 ≈ 0.6667, t = 1 gives (27 - 32 + 6) / 6 ≈
// 0.1667, and t = -2 gives 0.
float Image::b3spline(float t) {
  auto cube = [](float u) {
    const float v = u > 0.0f ? u : 0.0f;
    return RoundFloat(RoundFloat(v * v) * v);
  };
  const float a = cube(RoundFloat(t + 2.0f));
  const float b = cube(RoundFloat(t + 1.0f));
  const float c = cube(t);
  const float d = cube(RoundFloat(t - 1.0f));
  const float sum =
      RoundFloat(RoundFloat(RoundFloat(a - RoundFloat(4.0f * b)) + RoundFloat(6.0f * c)) -
                 RoundFloat(4.0f * d));
  return RoundFloat(sum * 0.16666667f);
}

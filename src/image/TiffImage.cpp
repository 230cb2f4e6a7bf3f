// Placeholder until the Tiff codec lands: the reader and writer refuse.
#include "image/TiffImage.h"

TiffImage::TiffImage() : Image(0) {}

bool TiffImage::Decode(ByteStream*) {
  SetError("Tiff support is not built");
  return false;
}

bool TiffImage::Encode(ByteStream*) {
  SetError("Tiff support is not built");
  return false;
}

// Placeholder until the PNG codec lands: the reader and writer refuse.
#include "image/Image.h"

bool Image::DecodePng(ByteStream*) {
  SetError("PNG support is not built");
  return false;
}

bool Image::EncodePng(ByteStream*) {
  SetError("PNG support is not built");
  return false;
}

// Placeholder until the Jpeg codec lands: the reader and writer refuse.
#include "image/JpegImage.h"

JpegImage::JpegImage() : Image(0) {}

bool JpegImage::Decode(ByteStream*) {
  SetError("Jpeg support is not built");
  return false;
}

bool JpegImage::Encode(ByteStream*) {
  SetError("Jpeg support is not built");
  return false;
}

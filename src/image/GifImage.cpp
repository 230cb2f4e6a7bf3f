// Placeholder until the Gif codec lands: the reader and writer refuse.
#include "image/GifImage.h"

GifImage::GifImage() : Image(0) {}

bool GifImage::Decode(ByteStream*) {
  SetError("Gif support is not built");
  return false;
}

bool GifImage::Encode(ByteStream*) {
  SetError("Gif support is not built");
  return false;
}

// Placeholder until the metafile reader lands.
#include "image/Image.h"

bool Image::DecodeWmf(ByteStream*) {
  SetError("corrupted WMF");
  return false;
}

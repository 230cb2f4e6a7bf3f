// Placeholder until the JPEG-2000 family codec lands: the reader and writer refuse.
#include "image/Image.h"

bool Image::DecodeJpeg2000(ByteStream*) {
  SetError("JPEG-2000 support is not built");
  return false;
}

bool Image::EncodeJpeg2000(ByteStream*, DWORD) {
  SetError("JPEG-2000 support is not built");
  return false;
}

// Tiff codec.
#ifndef LUMORA_IMAGE_TIFFIMAGE_H
#define LUMORA_IMAGE_TIFFIMAGE_H

#include "image/ByteStream.h"
#include "image/Image.h"

// Used like JpegImage: a fresh object per read, and a ghost sharing the target's block per write.
class TiffImage : public Image {
 public:
  TiffImage();
  bool Decode(ByteStream* stream);
  bool Encode(ByteStream* stream);
};

#endif

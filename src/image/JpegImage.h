// Jpeg codec.
#ifndef LUMORA_IMAGE_JPEGIMAGE_H
#define LUMORA_IMAGE_JPEGIMAGE_H

#include "image/ByteStream.h"
#include "image/Image.h"

// The codec table reads into a fresh JpegImage and writes through a ghost of one.
class JpegImage : public Image {
 public:
  JpegImage();
  bool Decode(ByteStream* stream);
  bool Encode(ByteStream* stream);
};

#endif

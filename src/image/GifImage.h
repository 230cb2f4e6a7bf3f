// Gif codec.
#ifndef LUMORA_IMAGE_GIFIMAGE_H
#define LUMORA_IMAGE_GIFIMAGE_H

#include "image/ByteStream.h"
#include "image/Image.h"

// An Image built with type 0 whose Decode and Encode only set the last-error text and answer
// false.
class GifImage : public Image {
 public:
  GifImage();
  bool Decode(ByteStream* stream);
  bool Encode(ByteStream* stream);
};

#endif

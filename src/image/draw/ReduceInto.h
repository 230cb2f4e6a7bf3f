// A 24-bit picture written reduced into a pixel buffer of the display: the
// presenter builds its display surface with it, in one pass over the
// picture.
#pragma once

#include <cstddef>

#include "image/core/Image.h"

// Writes the picture into `out` at outWidth x outHeight: rows from the top,
// `pitch` bytes apart, each pixel blue, green, red and, with bytesPerPixel 4,
// a zero byte. Each output pixel is the rounded average of the block of
// picture pixels it covers: output column i covers the columns
// floor(i * w / outWidth) up to floor((i + 1) * w / outWidth), and the rows
// likewise. An output of the picture's own size is a plain copy. Large
// pictures are done in two halves on two threads unless oneThread is set.
// False, with nothing written, unless the picture has 24 bits, the output is
// 1 to the picture's size each way, bytesPerPixel is 3 or 4 and pitch holds a
// row (or when the blocks are so large that their sums would overflow).
bool ReduceInto(const Image& image, BYTE* out, ptrdiff_t pitch, DWORD outWidth, DWORD outHeight, int bytesPerPixel,
                bool oneThread = false);

// Lumora's own pixel effects: "Ellipse" and "Pixelize".
#pragma once

#include "effects/RgbBuffer.h"
#include "image/core/Image.h"

// "Ellipse": squeezes the picture into the ellipse inscribed in it; the
// corners outside show the background (GetPixelColor outside the picture).
// The alpha plane is carried along unchanged, the selection is dropped and
// not honoured. False (picture unchanged) for an empty picture or when
// memory is short.
bool EllipseMap(Image& image);

// "Pixelize": every 8 x 8 block is replaced by its reconstruction from the
// eight diagonal coefficients of its discrete cosine transform. The picture
// is rebuilt as from a 24-bit device bitmap of it (RgbBufferToImage): 24
// bits, type 0, no alpha plane, no selection. Palette pictures are widened
// to 24 bits first. False (picture unchanged) for an empty picture or when
// memory is short.
bool PixelizeBlocks(Image& image);

// The same transform on a three-bytes-per-pixel buffer: `destination` takes
// the source's size and receives the result. This is the form the bitmap
// route uses (bitmap -> RgbBuffer -> PixelizeBlocks -> bitmap). False when
// the destination cannot be sized. The two buffers may be the same object.
bool PixelizeBlocks(const RgbBuffer& source, RgbBuffer& destination);

namespace pixelize {

// The 8 x 8 transform basis M[u][x] = a(u) * cos((2x + 1) * u * pi / 16),
// a(0) = sqrt(1/8), a(u) = sqrt(1/4), pi = 3.141592653589793, as doubles.
extern const double kBasis[8][8];

// Column or row read for position p of a block when the picture has n
// columns or rows: p itself inside, 2n - 2 - p beyond (mirrored without
// repeating the edge), kept within 0 .. n - 1 for pictures under 8 pixels.
inline int64_t Mirror(int64_t p, int64_t n) {
    if (p < n) return p;
    int64_t m = 2 * n - 2 - p;
    if (m < 0) m = 0;
    return m;
}

// The kernel: source rows -> destination rows of the same size (distinct
// memory). Exposed for the tests of its plain and SSE2 variants.
void TransformRows(const RgbRows& source, const RgbRows& destination);
void TransformRowsPlain(const RgbRows& source, const RgbRows& destination);

}  // namespace pixelize

// Pictures stored turned or mirrored: cameras keep the rows as the sensor
// read them and record in an orientation tag (EXIF and TIFF, values 1 to 8)
// where row 0 and column 0 belong when the picture is shown.
#pragma once

#include "image/core/Image.h"

// Turns and mirrors `image`, read in its stored order, so that it shows as
// orientation value `orientation` says it was taken:
//   1 as stored          2 mirrored            3 turned half round
//   4 upside down        5 row 0 on the left, column 0 at the top
//   6 row 0 on the right (a quarter turn clockwise brings it upright)
//   7 row 0 on the right, column 0 at the bottom
//   8 row 0 on the left (a quarter turn counter-clockwise)
// 5 to 8 exchange width and height (and the two resolutions). The palette,
// alpha plane and the rest of the image's information are kept. Values
// outside 2..8 change nothing. False (image unchanged) when memory is short.
bool TurnUpright(Image& image, int orientation);

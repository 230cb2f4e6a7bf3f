// Which image type a file name stands for: the table the picture loader uses
// (type ids as in Image.h), shared by the program and lumora-cli.
#ifndef LUMORA_IMAGE_IMAGETYPES_H
#define LUMORA_IMAGE_IMAGETYPES_H

#include "image/core/Platform.h"

// The type of one extension, with or without its dot, in any case: "jpg",
// ".JPEG" and "Jfif" give 3. 0 when the table has no such extension.
DWORD ImageTypeFromExtension(const char* extension);

// The picture loader's choice for a path, made from its last characters
// alone: when the character four places from the end is not a dot, the last
// four characters are compared with the four-letter extensions ("jpeg",
// "tiff", "wbmp", "jfif"), otherwise the last three with the three-letter
// ones. 0 when nothing matches (the loader then does not open the file).
DWORD ImageTypeFromPath(const char* path);

#endif  // LUMORA_IMAGE_IMAGETYPES_H

// The picture loader every part uses, the start-up picture, and the ways the
// window falls back to it.
#pragma once

#include <windows.h>

#include "image/core/Image.h"

namespace lumora {

struct AppState;

// The ImageType a file name asks for, from its ending (compared ignoring
// case): the four-letter endings "jpeg", "tiff", "wbmp", "jfif" and "webp" when the
// character four places from the end is not a dot, else the three-letter
// endings. 0 when no ending matches: such a file is not opened at all.
DWORD ImageTypeForPath(const char* path);

// Loads the file into image with the type its name asks for (Image::Load
// falls back to trying every reader). Answers whether the image holds a
// picture afterwards; a caller that wants that to mean "this file" empties the
// image first.
bool LoadImageFile(const char* path, Image& image);

// LoadImageFile for a step to another picture of the folder or of the slide
// show: the picture decoded ahead when it is ready and its file unchanged,
// else the file read now. Either way the image ends as LoadImageFile leaves
// it.
bool LoadSteppedImageFile(const char* path, Image& image);

// Decodes the start-up picture (resource 319 of type "JPG" in module) into
// image. Answers whether the image holds a picture afterwards.
bool LoadStartupPicture(Image& image, HMODULE module);

// Start-up: the command-line document when it exists, otherwise the start-up
// picture (the system's text for the last error in a box when that cannot be
// decoded).
void ShowFirstPicture(AppState& app);

// After a failed open or drop: no document, the start-up picture decoded
// into an empty current picture and rendered, the window repainted.
void ShowStartupPictureInstead(AppState& app);

}  // namespace lumora

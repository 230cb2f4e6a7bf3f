// "Resize Image": a new width and height, typed or kept in the picture's
// proportions, and the resampling mode.
#pragma once

#include <windows.h>

#include "image/core/Image.h"

namespace lumora {

struct AppState;

// The resampling mode of the selected radio button (0 "Bilinear", 1 "Nearest
// Pixel", 2 "Bicubic"), or kNoResampleMode when none is selected.
constexpr int kNoResampleMode = -1;

// The other side of a picture of the same proportions as `picture` (its
// own width and height, never the previous contents of the edits).
int HeightForWidth(int width, const Image& picture);
int WidthForHeight(int height, const Image& picture);

// Bytes the resampled picture needs: the header, the palette, the rows at
// the picture's depth and, when the picture has one, the alpha plane.
ULONGLONG ResizedPictureBytes(LONG width, LONG height, const Image& picture);

// The free physical memory in bytes (64-bit). Tests put a figure of their
// own in place with SetAvailableMemorySource; null brings the system's back.
using AvailableMemorySource = ULONGLONG (*)();
ULONGLONG AvailableMemory();
void SetAvailableMemorySource(AvailableMemorySource source);

// The dialog's OK on the current picture: false, with nothing changed, when
// the free memory is less than the result needs. Otherwise the picture is
// resampled (nothing happens for kNoResampleMode; the core refuses a side
// of 0) and true.
bool ResizeCurrentPicture(AppState& app, LONG width, LONG height, int mode);

// Command 10305: opens the dialog over the main window.
void OpenResizeDialog(AppState& app);

}  // namespace lumora

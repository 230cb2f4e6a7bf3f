// "Image Mixer": two pictures from files mixed pixel by pixel with one of
// nine operations into a new, unsaved picture.
#pragma once

#include <windows.h>

#include "image/core/Image.h"

namespace lumora {

struct AppState;

// The mix operations in list order; the index is Image::Mix's operation.
extern const char* const kMixOperationNames[9];

// The dialog's pictures: the two sources (1 and 2) and the preview. They
// live as long as the program and are emptied whenever the dialog closes.
Image& MixerSource(int which);
Image& MixerPreview();

// What a source's "?" button does once a file is chosen: the source emptied,
// the file loaded, its path shown; a file that does not load leaves the
// source empty, its label blank, and says "Error Loading Picture".
void LoadMixerSource(HWND dialog, int which, const char* path);

// Command 10306: opens the dialog over the main window.
void OpenImageMixerDialog(AppState& app);

}  // namespace lumora

// "Image Combiner": the colour channels (and optionally the alpha channel)
// of a new picture taken from up to four pictures, each reduced to one
// channel, read in one of five colour spaces.
#pragma once

#include <windows.h>

#include "image/core/Image.h"

namespace lumora {

struct AppState;

enum CombinerSlot { kCombineRed = 0, kCombineGreen = 1, kCombineBlue = 2, kCombineAlpha = 3 };

// The entries of the channel lists and of the colour-space list, in order.
extern const char* const kCombineChannelNames[4];  // "Gray", "Red", "Green", "Blue"
extern const char* const kColorSpaceNames[5];      // "RGB", "HSL", "YUV", "YIQ", "XYZ"

// The dialog's pictures: the four sources and the preview. They live as
// long as the program and are emptied whenever the dialog closes.
Image& CombinerSource(CombinerSlot slot);
Image& CombinerPreview();

// A source reduced in place to one channel: 0 gray scale, 1 red, 2 green,
// 3 blue (the split-out channel picture, without selection; the alpha
// source's copy takes the channel picture's alpha as well).
void ReduceToChannel(Image& source, int channel, bool keepAlpha);

// What a source's "?" button does once a file is chosen (as the Mixer's).
void LoadCombinerSource(HWND dialog, CombinerSlot slot, const char* path);

// Command 10307: opens the dialog over the main window.
void OpenImageCombineDialog(AppState& app);

}  // namespace lumora

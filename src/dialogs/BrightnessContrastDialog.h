// "Adjust Brightness/Contrast/Gamma": three trackbars and a preview of the
// adjusted picture.
#pragma once

#include <windows.h>

#include "image/core/Image.h"

namespace lumora {

struct AppState;

// The trackbars' ranges and starting positions, and the gamma trackbar's
// upper end (gamma 5.0).
constexpr int kBrightnessMax = 460, kBrightnessStart = 255;
constexpr int kContrastMax = 200, kContrastStart = 100;
constexpr int kGammaMin = 1, kGammaMax = 50, kGammaStart = 10;

struct ToneChoice {
    LONG brightness;  // position - 255
    LONG contrast;    // position - 100
    float gamma;      // position x 0.1
};

// The values of trackbar positions.
ToneChoice ToneChoiceOf(int brightnessPosition, int contrastPosition, int gammaPosition);

// Gamma, then brightness and contrast, on a picture.
void ApplyTone(Image& picture, const ToneChoice& choice);

// The dialog's OK: an undo step, then ApplyTone on the current picture and
// its display rebuilt.
void AdjustCurrentPicture(AppState& app, const ToneChoice& choice);

// Command 10400: opens the dialog over the main window.
void OpenBrightnessContrastDialog(AppState& app);

}  // namespace lumora

// "Decrease Color Debth": the target depth, the quantizer and error
// diffusion, handed to the effect dispatcher through EffectParams.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// The radio selected when the dialog opens: one step below the picture's
// depth (IDC_DEPTH_1BPP for 4 bits, IDC_DEPTH_4BPP for 8, IDC_DEPTH_8BPP for
// 24 and 32), 0 (none) for any other depth.
int InitialDepthRadio(WORD bpp);

// Command 10402: opens the dialog over the main window.
void OpenDecreaseColorDepthDialog(AppState& app);

}  // namespace lumora

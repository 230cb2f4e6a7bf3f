// "Dither": Floyd-Steinberg or ordered dithering, handed to the effect
// dispatcher through EffectParams.
#pragma once

namespace lumora {

struct AppState;

// Command 10405: opens the dialog over the main window.
void OpenDitherDialog(AppState& app);

}  // namespace lumora

// The Warp dialog: an intensity from 1 to 10 for a random line-pair warp.
#pragma once

namespace lumora {

struct AppState;

constexpr int kInitialWarpIntensity = 4;

// The seed of the C library's random generator for the next warp: the
// current time. Tests put a fixed seed in place with SetWarpSeedSource; null
// brings the clock back.
using WarpSeedSource = unsigned (*)();
void SetWarpSeedSource(WarpSeedSource source);

// The dialog's OK: an undo step, the selection dropped, then the current
// picture warped by the four borders and three random line pairs drawn in
// intensity x 10 % of the picture.
void WarpCurrentPicture(AppState& app, int intensity);

// Command 10507: opens the dialog over the main window.
void OpenWarpDialog(AppState& app);

}  // namespace lumora

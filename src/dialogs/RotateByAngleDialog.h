// "Rotate By Angle": a whole number of degrees from 0 to 360 on a trackbar.
#pragma once

namespace lumora {

struct AppState;

constexpr int kInitialRotateAngle = 180;

// The dialog's OK: an undo step, then the current picture turned by `angle`
// degrees.
void RotateCurrentPicture(AppState& app, int angle);

// Command 10503: opens the dialog over the main window.
void OpenRotateByAngleDialog(AppState& app);

}  // namespace lumora

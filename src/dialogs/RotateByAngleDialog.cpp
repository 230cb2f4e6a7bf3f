/*
 * The "Rotate By Angle" dialog, run by TrackbarDialogMessage with g_angle holding its value
 * between messages; OK rotates the current picture.
 */
#include "dialogs/RotateByAngleDialog.h"

#include <windows.h>

#include "app/AppState.h"
#include "dialogs/ParameterDialog.h"
#include "document/UndoHistory.h"
#include "resources/resource.h"

namespace lumora {

namespace {

const TrackbarDialog kRotateDialog = {IDC_ANGLE_TRACKBAR,  IDC_ANGLE_LABEL,     "Angle: %i", 0, 360,
                                      kInitialRotateAngle, RotateCurrentPicture};
// Reset by each opening.
int g_angle = kInitialRotateAngle;

INT_PTR CALLBACK RotateByAngleDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    return TrackbarDialogMessage(kRotateDialog, g_angle, dialog, msg, wParam);
}

}  // namespace

void RotateCurrentPicture(AppState& app, int angle) {
    // No turn without an undo step: a failed push leaves the picture as it is.
    if (!PushUndo(app)) return;
    app.currentImage.Rotate(float(angle));
}

void OpenRotateByAngleDialog(AppState& app) { OpenParameterDialog(app, IDD_ROTATE_BY_ANGLE, RotateByAngleDialogProc); }

}  // namespace lumora

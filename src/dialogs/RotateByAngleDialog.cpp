#include "dialogs/RotateByAngleDialog.h"

#include <windows.h>

#include <cstdio>

#include "app/AppState.h"
#include "app/WindowSizing.h"
#include "dialogs/ParameterDialog.h"
#include "document/UndoHistory.h"
#include "resources/resource.h"

namespace lumora {

namespace {

int g_angle = kInitialRotateAngle;

void ShowAngle(HWND dialog) {
    char text[32];
    std::snprintf(text, sizeof text, "Angle: %i", g_angle);
    SetDlgItemTextA(dialog, IDC_ANGLE_LABEL, text);
}

BOOL OnInitDialog(HWND dialog) {
    g_angle = kInitialRotateAngle;
    SetupTrackbar(dialog, IDC_ANGLE_TRACKBAR, 0, 360, g_angle);
    ShowAngle(dialog);
    return TRUE;
}

void OnTrackbarEnd(HWND dialog) {
    g_angle = TrackbarPosition(dialog, IDC_ANGLE_TRACKBAR);
    ShowAngle(dialog);
}

void OnOk(HWND dialog) {
    AppState& app = App();
    RotateCurrentPicture(app, g_angle);
    EndParameterDialog(app, dialog);
    RefreshView(app);
}

INT_PTR CALLBACK RotateByAngleDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_HSCROLL:
        if (EndsTrackbarInteraction(wParam)) OnTrackbarEnd(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOk(dialog); return TRUE;
        case IDCANCEL: EndParameterDialog(App(), dialog); return TRUE;
        }
        return FALSE;
    case WM_CLOSE: EndParameterDialog(App(), dialog); return TRUE;
    }
    return FALSE;
}

}  // namespace

void RotateCurrentPicture(AppState& app, int angle) {
    if (!PushUndo(app)) return;
    app.currentImage.Rotate(float(angle));
}

void OpenRotateByAngleDialog(AppState& app) { OpenParameterDialog(app, IDD_ROTATE_BY_ANGLE, RotateByAngleDialogProc); }

}  // namespace lumora

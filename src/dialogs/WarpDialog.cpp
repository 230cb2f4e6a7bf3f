#include "dialogs/WarpDialog.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/AppState.h"
#include "app/WindowSizing.h"
#include "dialogs/ParameterDialog.h"
#include "document/UndoHistory.h"
#include "effects/LineWarp.h"
#include "resources/resource.h"

namespace lumora {

namespace {

int g_intensity = kInitialWarpIntensity;
WarpSeedSource g_seedSource = nullptr;

unsigned NextSeed() { return g_seedSource ? g_seedSource() : unsigned(std::time(nullptr)); }

void ShowIntensity(HWND dialog) {
    char text[40];
    std::snprintf(text, sizeof text, "Warp Intensity: %i", g_intensity);
    SetDlgItemTextA(dialog, IDC_WARP_LABEL, text);
}

BOOL OnInitDialog(HWND dialog) {
    g_intensity = kInitialWarpIntensity;
    SetupTrackbar(dialog, IDC_WARP_TRACKBAR, 1, 10, g_intensity);
    ShowIntensity(dialog);
    return TRUE;
}

void OnTrackbarEnd(HWND dialog) {
    g_intensity = TrackbarPosition(dialog, IDC_WARP_TRACKBAR);
    ShowIntensity(dialog);
}

void OnOk(HWND dialog) {
    AppState& app = App();
    WarpCurrentPicture(app, g_intensity);
    EndParameterDialog(app, dialog);
    RefreshView(app);
}

INT_PTR CALLBACK WarpDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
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

void SetWarpSeedSource(WarpSeedSource source) { g_seedSource = source; }

void WarpCurrentPicture(AppState& app, int intensity) {
    Image& picture = app.currentImage;
    if (!PushUndo(app)) return;
    if (picture.SelectionIsValid()) picture.SelectionDelete();
    app.selectArmed = app.selectDragging = app.selectionShown = false;

    std::srand(NextSeed());
    LineWarp warp;
    // A picture too small for a random range (BX or BY of 0) gets its end
    // points at 0 on that axis: the warp then only keeps the borders.
    AddWarpLines(warp, LONG(picture.GetWidth()), LONG(picture.GetHeight()), intensity);
    WarpImage(picture, warp);
}

void OpenWarpDialog(AppState& app) { OpenParameterDialog(app, IDD_WARP, WarpDialogProc); }

}  // namespace lumora

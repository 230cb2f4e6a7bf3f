#include "dialogs/WarpDialog.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>

#include "app/AppState.h"
#include "dialogs/ParameterDialog.h"
#include "document/UndoHistory.h"
#include "effects/LineWarp.h"
#include "resources/resource.h"

namespace lumora {

namespace {

int g_intensity = kInitialWarpIntensity;
WarpSeedSource g_seedSource = nullptr;

unsigned NextSeed() { return g_seedSource ? g_seedSource() : unsigned(std::time(nullptr)); }

const TrackbarDialog kWarpDialog = {IDC_WARP_TRACKBAR,     IDC_WARP_LABEL,    "Warp Intensity: %i", 1, 10,
                                    kInitialWarpIntensity, WarpCurrentPicture};

INT_PTR CALLBACK WarpDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    return TrackbarDialogMessage(kWarpDialog, g_intensity, dialog, msg, wParam);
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

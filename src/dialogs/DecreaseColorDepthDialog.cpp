/*
 * Runs the decrease-colour-depth dialog. On opening, it preselects the depth one step below the
 * picture's and clears both options. OK stores the target depth, quantizer and error-diffusion
 * choices in App().effectParams, runs the kCmdDecreaseDepth effect and then closes. Cancel and
 * closing the window end the dialog without running anything.
 */
#include "dialogs/DecreaseColorDepthDialog.h"

#include "app/AppState.h"
#include "app/EffectDispatcher.h"
#include "dialogs/ParameterDialog.h"
#include "effects/EffectTable.h"
#include "resources/resource.h"

namespace lumora {

namespace {

bool Ticked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

BOOL OnInitDialog(HWND dialog) {
    // For 1 bpp or any unlisted depth, InitialDepthRadio returns 0 and no radio starts checked.
    const int radio = InitialDepthRadio(App().currentImage.GetBpp());
    for (int id : {IDC_DEPTH_1BPP, IDC_DEPTH_4BPP, IDC_DEPTH_8BPP})
        CheckDlgButton(dialog, id, id == radio ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_QUANTIZER, BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_ERROR_DIFFUSION, BST_UNCHECKED);
    return TRUE;
}

void OnOk(HWND dialog) {
    AppState& app = App();
    EffectParams& params = app.effectParams;
    params.useQuantizer = Ticked(dialog, IDC_QUANTIZER);
    params.errorDiffusion = Ticked(dialog, IDC_ERROR_DIFFUSION);
    // 8 takes precedence over 4, and 1 is the fallback, including when no radio is checked. For
    // example, a 24-bit picture left on its preselected radio targets 8 bpp.
    params.targetBpp = Ticked(dialog, IDC_DEPTH_8BPP) ? 8 : Ticked(dialog, IDC_DEPTH_4BPP) ? 4 : 1;
    // RunEffect receives only the command; the options travel through effectParams, so they are
    // stored first.
    RunEffect(kCmdDecreaseDepth);
    EndParameterDialog(app, dialog);
}

INT_PTR CALLBACK DecreaseColorDepthDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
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

int InitialDepthRadio(WORD bpp) {
    switch (bpp) {
    case 4: return IDC_DEPTH_1BPP;
    case 8: return IDC_DEPTH_4BPP;
    case 24:
    case 32: return IDC_DEPTH_8BPP;
    default: return 0;
    }
}

void OpenDecreaseColorDepthDialog(AppState& app) {
    OpenParameterDialog(app, IDD_DECREASE_DEPTH, DecreaseColorDepthDialogProc);
}

}  // namespace lumora

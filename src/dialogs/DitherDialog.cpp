/*
 * Runs the Dither dialog, which starts with Floyd-Steinberg checked. OK stores the chosen method
 * in App().effectParams.ditherMethod, runs the kCmdDither effect and closes. Cancel and closing
 * the window end the dialog without running anything.
 */
#include "dialogs/DitherDialog.h"

#include <windows.h>

#include "app/AppState.h"
#include "app/EffectDispatcher.h"
#include "dialogs/ParameterDialog.h"
#include "effects/EffectTable.h"
#include "resources/resource.h"

namespace lumora {

namespace {

BOOL OnInitDialog(HWND dialog) {
    // Both boxes are set explicitly each time the dialog opens, so an earlier choice is not
    // carried over.
    CheckDlgButton(dialog, IDC_FLOYD_STEINBERG, BST_CHECKED);
    CheckDlgButton(dialog, IDC_ORDERED_DITHERING, BST_UNCHECKED);
    return TRUE;
}

void OnOk(HWND dialog) {
    AppState& app = App();
    // Image::Dither's methods: 0 Floyd-Steinberg, 1 the ordered 4 x 4 matrix.
    app.effectParams.ditherMethod = IsDlgButtonChecked(dialog, IDC_FLOYD_STEINBERG) == BST_CHECKED ? 0 : 1;
    // The command alone is passed; the method travels through effectParams, which is why it is set
    // just before.
    RunEffect(kCmdDither);
    EndParameterDialog(app, dialog);
}

INT_PTR CALLBACK DitherDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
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

void OpenDitherDialog(AppState& app) { OpenParameterDialog(app, IDD_DITHER, DitherDialogProc); }

}  // namespace lumora

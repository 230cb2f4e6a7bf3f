/*
 * Creates a resource dialog owned by the main window, disables the main window, centres the dialog
 * over it and shows it. Closing re-enables the main window before destroying the dialog.
 */
#include "slideshow/DialogOverMain.h"

#include "app/AppState.h"
#include "app/WindowSizing.h"

namespace lumora {

HWND OpenDialogOverMain(AppState& app, int resourceId, DLGPROC procedure) {
    HWND dialog = CreateDialogParamA(app.moduleInstance, MAKEINTRESOURCEA(resourceId), app.mainWindow, procedure, 0);
    if (!dialog) return nullptr;
    EnableWindow(app.mainWindow, FALSE);
    CenterWindowOver(app.mainWindow, dialog);
    ShowWindow(dialog, SW_SHOW);
    return dialog;
}

void CloseDialogOverMain(AppState& app, HWND dialog) {
    EnableWindow(app.mainWindow, TRUE);
    DestroyWindow(dialog);
}

}  // namespace lumora

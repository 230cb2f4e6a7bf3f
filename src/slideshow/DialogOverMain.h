// Opening a modeless dialog over the main window: owned by it, the main
// window disabled while the dialog is open, the dialog centred over it. The
// dialog enables the main window again when it closes.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

HWND OpenDialogOverMain(AppState& app, int resourceId, DLGPROC procedure);

// Closing it again: the main window enabled (first, so that it is activated
// when the dialog goes), the dialog destroyed.
void CloseDialogOverMain(AppState& app, HWND dialog);

}  // namespace lumora

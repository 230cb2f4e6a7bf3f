#include "app/CommandSeams.h"

namespace lumora {

// --- Parameter dialogs, mixer and combiner, file information, about ---------
// Built in src/dialogs, one file per dialog.

// --- Tool windows and the Options sheet --------------------------------------

void ToggleEditToolsWindow(AppState&) {}
void ToggleBrowserWindow(AppState&) {}
void ToggleColorPickerWindow(AppState&) {}
void ToggleHistogramWindow(AppState&) {}
void ToggleMagnifyWindow(AppState&) {}
INT_PTR CALLBACK OptionsPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR CALLBACK MoreOptionsPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR CALLBACK FileAssociationsPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR CALLBACK CaptureOptionsPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// --- Keyboard, slide show, screen capture, wallpaper -------------------------

void OnKeyPollTimer(AppState&) {}
void OnSlideShowTimer(AppState&) {}
void OpenSlideShowDialog(AppState&) {}
void CaptureFromWindow(AppState&) {}
void CaptureFromDesktop(AppState&) {}
void SetWallpaper(AppState&, int) {}

// --- Printing and scanner acquisition ----------------------------------------

void PrintCurrentImage(AppState&) {}
bool ScannerLibraryPresent() { return false; }
void SelectScannerSource(AppState&) {}
void AcquireScannerImage(AppState&) {}
void AcquireFromDevice(AppState&) {}

}  // namespace lumora

#include "app/CommandSeams.h"

namespace lumora {

// --- Parameter dialogs, mixer and combiner, file information, about ---------

void OpenFileInfoDialog(AppState&) {}
void OpenResizeDialog(AppState&) {}
void OpenImageMixerDialog(AppState&) {}
void OpenImageCombineDialog(AppState&) {}
void OpenBrightnessContrastDialog(AppState&) {}
void OpenDecreaseColorDepthDialog(AppState&) {}
void OpenDitherDialog(AppState&) {}
void OpenRotateByAngleDialog(AppState&) {}
void OpenWarpDialog(AppState&) {}
INT_PTR CALLBACK AboutPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR CALLBACK CreditsPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR CALLBACK LicensePageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR CALLBACK HelpPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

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

// Printing and scanner acquisition: src/output/Print.cpp, src/capture/Scanner.cpp.

}  // namespace lumora

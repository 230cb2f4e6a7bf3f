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

// ToolWindows.cpp has the five toggles.
// OptionsSheet.cpp has the four Options pages.

// Printing and scanner acquisition: src/output/Print.cpp, src/capture/Scanner.cpp.

}  // namespace lumora

// Entry points of commands whose dialogs, tool windows and devices are built
// later: each does nothing yet. The command table calls them behind their
// gates; the part that carries a command out fills in its function here (or
// moves it into its own files under the same name).
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// Printing (10004).
void PrintCurrentImage(AppState& app);
// Dialogs opened with the opening sequence.
void OpenFileInfoDialog(AppState& app);            // 10011, dialog 293
void OpenSlideShowDialog(AppState& app);           // 10014 and dropped folders, dialog 294
void OpenResizeDialog(AppState& app);              // 10305, dialog 285
void OpenImageMixerDialog(AppState& app);          // 10306, dialog 299
void OpenImageCombineDialog(AppState& app);        // 10307, dialog 303
void OpenBrightnessContrastDialog(AppState& app);  // 10400, dialog 297
void OpenDecreaseColorDepthDialog(AppState& app);  // 10402, dialog 289
void OpenDitherDialog(AppState& app);              // 10405, dialog 287
void OpenRotateByAngleDialog(AppState& app);       // 10503, dialog 336
void OpenWarpDialog(AppState& app);                // 10507, dialog 337
// Desktop wallpaper with style 0 centered, 1 tiled, 2 stretched (10100-10102).
void SetWallpaper(AppState& app, int style);
// Screen capture (10200, 10201).
void CaptureFromWindow(AppState& app);
void CaptureFromDesktop(AppState& app);
// Scanner acquisition (10202-10204) and whether its library could be loaded.
bool ScannerLibraryPresent();
void SelectScannerSource(AppState& app);  // 10202
void AcquireScannerImage(AppState& app);  // 10203
void AcquireFromDevice(AppState& app);    // 10204
// Switching a tool window on or off (12000-12004).
void ToggleEditToolsWindow(AppState& app);
void ToggleBrowserWindow(AppState& app);
void ToggleColorPickerWindow(AppState& app);
void ToggleHistogramWindow(AppState& app);
void ToggleMagnifyWindow(AppState& app);
// The main window's two timers: the 30 ms key poll (10002) and the slide
// show's step (10001).
void OnKeyPollTimer(AppState& app);
void OnSlideShowTimer(AppState& app);
// The page procedures of the Options sheet (pages 280, 302, 282, 283) and the
// About sheet (pages 328-331).
INT_PTR CALLBACK OptionsPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MoreOptionsPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FileAssociationsPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CaptureOptionsPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CreditsPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LicensePageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK HelpPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace lumora

// Capturing the screen or one window into the current picture, with the
// optional automatic saving into numbered files.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "image/core/Image.h"

namespace lumora {

struct AppState;

// Where an automatic save of a capture goes: the first "Lumora SS %i.<ext>"
// (n = 0, 1, ...) that names no file or folder, in the folder of
// screenShotPath (the path cut after its last backslash). False, with nothing
// chosen, for an "Auto Save Type" other than 0 (BMP), 1 (JPEG), 2 (PNG) or
// when the name does not fit a path.
struct AutoSaveTarget {
    std::string path;
    DWORD formatId = 0;
};
bool ChooseAutoSaveTarget(const char* screenShotPath, LONG autoSaveType, AutoSaveTarget& target);

// The part of a window's rectangle that is on a screen of the given size,
// and where that part starts inside the window.
struct CaptureArea {
    LONG left = 0, top = 0;  // on the screen
    LONG width = 0, height = 0;
    LONG sourceX = 0, sourceY = 0;  // in the window
};
CaptureArea ClipCaptureArea(const RECT& windowRect, LONG screenWidth, LONG screenHeight);

// Copies the visible part of a top-level window into image (brought to the
// top for the moment of the copy). False when none of it is on the screen.
bool CaptureWindowImage(HWND window, LONG screenWidth, LONG screenHeight, Image& image);

// The windows the "Capture Window" list offers: visible, not minimised,
// titled, with a client area larger than 4 x 4, not the shell's desktop and
// not a window of this program; at most 199, in the desktop's order.
struct CaptureCandidate {
    HWND window;
    std::string title;
};
std::vector<CaptureCandidate> CaptureCandidates(HWND mainWindow);

// The dialog's procedure (resource 296).
INT_PTR CALLBACK CaptureWindowDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace lumora

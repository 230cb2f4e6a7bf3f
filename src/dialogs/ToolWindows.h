// The five floating tool windows (Edit Tools, Browser, Color Picker,
// Histogram, Magnify) and what they share: modeless dialogs owned by the main
// window, kept topmost, switched on and off by their commands with an open
// flag in the settings, dragged by their client area, their top-left corner
// stored when they close.
#pragma once

#include <windows.h>

#include "settings/Settings.h"

namespace lumora {

struct AppState;

enum ToolWindowKind { kColorPickerTool, kHistogramTool, kMagnifyTool, kBrowserTool, kEditTools, kToolWindowKinds };

struct ToolWindowInfo {
    ToolWindowKind kind;
    WORD dialogId;
    DLGPROC procedure;
    HWND AppState::*handle;
    LONG Settings::*openFlag;
    LONG Settings::*xPos;
    LONG Settings::*yPos;
    bool keptOnScreen;  // moved back onto the screen when it would lie partly off it
};

// The five windows in the order start-up restores them.
const ToolWindowInfo& ToolWindow(ToolWindowKind kind);

// A top-left corner (x, y) of a w x h window pulled onto a screen of
// screenW x screenH: the left and top edges first, then the right and bottom
// ones, so that a window larger than the screen keeps its right and bottom
// edges on the screen's.
POINT KeepOnScreen(LONG x, LONG y, LONG w, LONG h, LONG screenW, LONG screenH);

// Creates the window, places it topmost at its stored position (pulled onto
// the screen and written back for the windows that are kept there) and shows
// it; sets the open flag. Answers false, with the flag cleared, when the
// window could not be made.
bool OpenToolWindow(AppState& app, ToolWindowKind kind);
// The window's command: closes an open window (its flag cleared first, then a
// close request), opens a closed one.
void ToggleToolWindow(AppState& app, ToolWindowKind kind);
// Start-up: every window whose open flag is set comes back.
void RestoreToolWindows(AppState& app);

// What every tool window's procedure does with the messages they share:
// a left press in the client area drags the window, a close request stores
// the corner, clears the flag and destroys the window. Answers true when the
// message was one of them.
bool HandleToolWindowMessage(ToolWindowKind kind, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The procedures of the two empty frames.
INT_PTR CALLBACK EditToolsWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK BrowserWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace lumora

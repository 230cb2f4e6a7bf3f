// The mouse over the main window: window dragging, rectangular and elliptical
// selections, colour picking, the command menu and the wheel.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// "Select Rect" (shape 1) and "Select Ellipse" (shape 2).
void OnSelectionCommand(AppState& app, int shape);

// Answers true when the press was taken for a selection drag: the window
// procedure then returns 0 without default processing.
bool OnLeftButtonDown(HWND wnd, LPARAM lParam);
void OnMouseMove(HWND wnd, LPARAM lParam);
void OnLeftButtonUp(HWND wnd, LPARAM lParam);
void OnLeftButtonDoubleClick(HWND wnd);
void OnRightButtonDown(HWND wnd, LPARAM lParam);
void OnMouseWheel(HWND wnd, WPARAM wParam);

}  // namespace lumora

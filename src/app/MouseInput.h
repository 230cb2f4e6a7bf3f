// The mouse over the main window: window dragging, rectangular and elliptical
// selections, colour picking, the command menu and the wheel.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// Maps client points of a cw x ch client area to pixel positions of a target
// of wt x ht, for a picture of w x h shown there (the picture's proportions
// decide the bars the presenter leaves around it when keepAspect is set).
// Points in the bars map to negative positions or past the far edge; every
// result is truncated toward zero. Rows are counted from the top.
void MapClientToImage(LONG cw, LONG ch, double w, double h, double wt, double ht, bool keepAspect, POINT* points,
                      int count);
// The same over the main window's client area and the "Maintain Aspect Ratio"
// setting.
void MapClientToImage(const AppState& app, double w, double h, double wt, double ht, POINT* points, int count);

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

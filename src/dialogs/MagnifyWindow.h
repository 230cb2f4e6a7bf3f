// The Magnify window: an enlarged square of the picture around the mouse,
// with a mark at its centre while the colour picker is on.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// The side of the square, in client pixels, of each entry of the size list.
constexpr int kMagnifierSides[] = {256, 128, 64, 32, 16, 8, 4};
constexpr int kMagnifierDefaultEntry = 1;

// The square of side s around the client point, kept inside display: the
// bottom edge first, then the top, the left and the right one.
RECT MagnifierSquare(POINT p, int s, const RECT& display);

// The pixels of a w x h picture under a square of a cw x ch client area
// (rows from the top, right and bottom edges excluded), the picture filling
// the area or fitted into it when keepAspect: at least one pixel each way,
// however much the picture is enlarged.
RECT MagnifierCutOut(const RECT& square, LONG cw, LONG ch, LONG w, LONG h, bool keepAspect);

// Cuts the square around the client point out of the current picture into
// magnifierImage and draws it into the window.
void UpdateMagnifierWindow(AppState& app, POINT client);
// Redraws the window (its centre mark follows pickerEnabled).
void InvalidateMagnifyWindow(AppState& app);

INT_PTR CALLBACK MagnifyWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace lumora

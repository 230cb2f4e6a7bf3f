/*
 * Shows an enlarged square of the current picture around a client point of the main window.
 * UpdateMagnifierWindow fits a square of the selected size inside displayRect, maps it to picture
 * pixels, crops those into app.magnifierImage and draws it at once into the owner-drawn box;
 * WM_DRAWITEM draws the same picture again on later repaints. While pickerEnabled an inverted
 * centre mark is drawn over it, and destroying the window frees magnifierImage.
 */
#include "dialogs/MagnifyWindow.h"

#include <algorithm>
#include <cstdio>

#include "app/AppState.h"
#include "app/MouseInput.h"
#include "app/ScopedWin.h"
#include "dialogs/ToolWindows.h"
#include "resources/resource.h"

namespace lumora {

namespace {

// A missing or out-of-range selection falls back to the default entry, 128 pixels.
int SelectedSide(HWND wnd) {
    const LRESULT i = SendDlgItemMessageA(wnd, IDC_MAGNIFY_AREA, CB_GETCURSEL, 0, 0);
    if (i < 0 || i >= LRESULT(sizeof kMagnifierSides / sizeof kMagnifierSides[0]))
        return kMagnifierSides[kMagnifierDefaultEntry];
    return kMagnifierSides[i];
}

// Three small rectangles drawn with the inverting mix at the box's centre.
void DrawCentreMark(HDC dc, const RECT& box) {
    const int cx = (box.right - box.left) / 2, cy = (box.bottom - box.top) / 2;
    // R2_NOT inverts the pixels under each outline, so the mark shows on any colour; the old mix
    // mode is put back afterwards.
    const int oldRop = SetROP2(dc, R2_NOT);
    {
        // The null brush leaves the inside of each rectangle untouched, so only outlines are
        // drawn.
        ScopedSelect brush(dc, GetStockObject(NULL_BRUSH));
        ScopedSelect pen(dc, GetStockObject(BLACK_PEN));
        Rectangle(dc, cx - 2, cy + 2, cx + 2, cy - 2);
        Rectangle(dc, cx - 1, cy + 1, cx + 1, cy - 1);
        Rectangle(dc, cx, cy, cx, cy);
    }
    SetROP2(dc, oldRop);
}

void DrawMagnifier(AppState& app, HWND box, HDC dc) {
    RECT r = {};
    GetClientRect(box, &r);
    // With no cut picture the box is filled with the button-face colour.
    if (app.magnifierImage.IsValid()) app.magnifierImage.Draw(dc, 0, 0, r.right - r.left, r.bottom - r.top);
    else FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (app.pickerEnabled) DrawCentreMark(dc, r);
}

void OnInitDialog(HWND wnd) {
    HWND list = GetDlgItem(wnd, IDC_MAGNIFY_AREA);
    for (int side : kMagnifierSides) {
        char entry[40];
        // Side 64, for example, gives "Magnify Area: 64x64".
        std::snprintf(entry, sizeof entry, "Magnify Area: %ix%i", side, side);
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
    SendMessageA(list, CB_SETCURSEL, kMagnifierDefaultEntry, 0);
}

bool OnDrawItem(const DRAWITEMSTRUCT* item) {
    // Only the magnifier box is drawn here; a null item or another control returns FALSE.
    if (!item || item->CtlID != IDC_MAGNIFY_BOX) return false;
    DrawMagnifier(App(), item->hwndItem, item->hDC);
    return true;
}

}  // namespace

// Side 128 at (390, 10) in a 400 x 300 display starts as {326, -54, 454, 74}; the top is clamped
// to 0 and the bottom set to 128, then the right to 400 and the left to 272, giving {272, 0, 400,
// 128}.
RECT MagnifierSquare(POINT p, int s, const RECT& d) {
    const LONG half = s / 2;
    RECT q = {p.x - half, p.y - half, p.x + half, p.y + half};
    if (q.bottom >= d.bottom) q.bottom = d.bottom;
    if (q.top >= d.bottom - s) q.top = q.bottom - s;
    if (d.top >= q.top) q.top = d.top;
    if (d.top + s >= q.bottom) q.bottom = q.top + s;
    if (d.left >= q.left) q.left = d.left;
    if (d.left + s >= q.right) q.right = q.left + s;
    if (q.right >= d.right) q.right = d.right;
    if (q.left >= d.right - s) q.left = q.right - s;
    return q;
}

RECT MagnifierCutOut(const RECT& square, LONG cw, LONG ch, LONG w, LONG h, bool keepAspect) {
    POINT corners[2] = {{square.left, square.top}, {square.right, square.bottom}};
    MapClientToImage(cw, ch, w, h, w, h, keepAspect, corners, 2);
    // A square smaller than a pixel of an enlarged picture covers one pixel,
    // not none.
    auto atLeastOne = [](LONG& low, LONG& high, LONG size) {
        if (high > low || size <= 0) return;
        low = std::max(0L, std::min(low, size - 1));
        high = low + 1;
    };
    atLeastOne(corners[0].x, corners[1].x, w);
    atLeastOne(corners[0].y, corners[1].y, h);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void UpdateMagnifierWindow(AppState& app, POINT client) {
    HWND wnd = app.magnifyWindow;
    if (!wnd || !DocumentPresent(app)) return;
    // The point and displayRect are both in the main window's client coordinates.
    const RECT q = MagnifierSquare(client, SelectedSide(wnd), app.displayRect);
    RECT area = {};
    GetClientRect(app.mainWindow, &area);
    const RECT cut = MagnifierCutOut(q, area.right, area.bottom, LONG(app.currentImage.GetWidth()),
                                     LONG(app.currentImage.GetHeight()), app.settings.maintainAspectRatio != 0);
    // The previous cut is dropped before Crop fills magnifierImage with the new one.
    app.magnifierImage.Destroy();
    app.currentImage.Crop(cut, &app.magnifierImage);
    HWND box = GetDlgItem(wnd, IDC_MAGNIFY_BOX);
    ScopedGetDC dc(box);
    // If no DC is got, the box keeps its last drawing until its next WM_DRAWITEM.
    if (dc) DrawMagnifier(app, box, dc);
}

void InvalidateMagnifyWindow(AppState& app) {
    if (app.magnifyWindow)
        RedrawWindow(app.magnifyWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

INT_PTR CALLBACK MagnifyWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: OnInitDialog(wnd); return TRUE;
    case WM_DRAWITEM: return OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    // After freeing, break passes WM_DESTROY on to the tool-window handler as well.
    case WM_DESTROY: App().magnifierImage.Destroy(); break;
    }
    return HandleToolWindowMessage(kMagnifyTool, wnd, msg, wParam, lParam);
}

}  // namespace lumora

/*
 * Runs the Color Picker tool window, whose three 0..255 trackbars set the colour shown in a
 * swatch. ShowPickedColorInPicker pushes a colour picked elsewhere into the swatch, the trackbars
 * and the text. g_swatchColor holds the shared colour: each change writes it first and then paints
 * the swatch at once through its own DC, while WM_DRAWITEM repaints from it. The Enable check box
 * follows AppState::pickerEnabled in both directions. Messages not handled in the switch go to
 * HandleToolWindowMessage.
 */
#include "dialogs/ColorPickerWindow.h"

#include <commctrl.h>

#include <cstdio>

#include "app/AppState.h"
#include "app/ScopedWin.h"
#include "dialogs/MagnifyWindow.h"
#include "dialogs/ToolWindows.h"
#include "resources/resource.h"

namespace lumora {

namespace {

// The colour the swatch shows; it is painted again from here whenever the
// swatch repaints.
COLORREF g_swatchColor = RGB(0, 0, 0);

// Listed in the same order as the r, g and b arguments of SetTrackbars.
constexpr int kTrackbars[] = {IDC_PICKER_RED, IDC_PICKER_GREEN, IDC_PICKER_BLUE};

// The swatch's client area, 3 pixels in at the left and top and 1 pixel out
// at the right and bottom.
RECT SwatchFill(HWND swatch) {
    RECT r = {};
    GetClientRect(swatch, &r);
    return RECT{r.left + 3, r.top + 3, r.right + 1, r.bottom + 1};
}

void FillSwatch(HWND swatch, HDC dc) {
    const RECT fill = SwatchFill(swatch);
    // The scoped brush is deleted after the fill. g_swatchColor is read on each fill, so any
    // repaint shows the latest colour.
    ScopedGdiObj<HBRUSH> brush(CreateSolidBrush(g_swatchColor));
    FillRect(dc, &fill, brush);
}

void PaintSwatchNow(HWND wnd) {
    HWND swatch = GetDlgItem(wnd, IDC_PICKER_SWATCH);
    if (!swatch) return;
    // Painting through GetDC shows the new colour immediately, without waiting for WM_DRAWITEM.
    // Nothing happens if the swatch is missing or no DC is obtained.
    ScopedGetDC dc(swatch);
    if (dc) FillSwatch(swatch, dc);
}

void SetTrackbars(HWND wnd, int r, int g, int b) {
    const int values[] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        HWND bar = GetDlgItem(wnd, kTrackbars[i]);
        // The range is set before the position on every call, so values up to 255 are never
        // clipped by a narrower range. FALSE skips a redraw here; TBM_SETPOS with TRUE redraws
        // afterwards.
        SendMessageA(bar, TBM_SETRANGE, FALSE, MAKELPARAM(0, 255));
        SendMessageA(bar, TBM_SETPOS, TRUE, values[i]);
    }
}

int TrackbarPosition(HWND wnd, int id) { return int(SendDlgItemMessageA(wnd, id, TBM_GETPOS, 0, 0)); }

void OnInitDialog(HWND wnd) {
    // Only the trackbars start at 0, 0, 0; the swatch keeps whatever g_swatchColor already holds.
    SetTrackbars(wnd, 0, 0, 0);
    CheckDlgButton(wnd, IDC_PICKER_ENABLE, App().pickerEnabled ? BST_CHECKED : BST_UNCHECKED);
}

// Line steps, dragging the thumb, the two ends and the end of an interaction
// take the trackbars' colour; page steps and the final thumb position come
// with an end of interaction anyway.
void OnScroll(HWND wnd, WPARAM wParam) {
    switch (LOWORD(wParam)) {
    case TB_LINEUP:
    case TB_LINEDOWN:
    case TB_THUMBTRACK:
    case TB_TOP:
    case TB_BOTTOM:
    case TB_ENDTRACK: break;
    default: return;
    }
    // Example: positions 255, 128 and 0 give RGB(255, 128, 0) and the text "Red : 255 Green : 128
    // Blue : 0".
    const int r = TrackbarPosition(wnd, IDC_PICKER_RED);
    const int g = TrackbarPosition(wnd, IDC_PICKER_GREEN);
    const int b = TrackbarPosition(wnd, IDC_PICKER_BLUE);
    g_swatchColor = RGB(r, g, b);
    PaintSwatchNow(wnd);
    char text[64];
    FormatTrackbarColor(text, r, g, b);
    SetDlgItemTextA(wnd, IDC_PICKER_TEXT, text);
}

void OnCommand(HWND wnd, WPARAM wParam) {
    if (LOWORD(wParam) != IDC_PICKER_ENABLE || HIWORD(wParam) != BN_CLICKED) return;
    AppState& app = App();
    app.pickerEnabled = IsDlgButtonChecked(wnd, IDC_PICKER_ENABLE) == BST_CHECKED;
    // The magnify window is invalidated so that it redraws under the new setting.
    InvalidateMagnifyWindow(app);
}

bool OnDrawItem(const DRAWITEMSTRUCT* item) {
    // Returns FALSE to the dialog manager for a null item or any other control; these are not
    // passed on to HandleToolWindowMessage.
    if (!item || item->CtlID != IDC_PICKER_SWATCH) return false;
    RECT edge = item->rcItem;
    // The sunken edge covers the whole item rectangle. The fill starts 3 pixels in at the left and
    // top, so the edge stays visible on those sides.
    DrawEdge(item->hDC, &edge, EDGE_SUNKEN, BF_RECT);
    FillSwatch(item->hwndItem, item->hDC);
    return true;
}

}  // namespace

COLORREF PickerSwatchColor() { return g_swatchColor; }

void FormatTrackbarColor(char (&text)[64], int r, int g, int b) {
    std::snprintf(text, sizeof text, "Red : %i Green : %i Blue : %i", r, g, b);
}

void FormatPickedColor(char (&text)[64], int r, int g, int b, int a) {
    std::snprintf(text, sizeof text, "RGBA: (%d, %d, %d, %d)", r, g, b, a);
}

void ShowPickedColorInPicker(AppState& app) {
    HWND wnd = app.colorPickerWindow;
    if (!wnd) return;
    // The picked colour replaces g_swatchColor, so later repaints keep showing it until a trackbar
    // moves.
    g_swatchColor = RGB(app.pickedRed, app.pickedGreen, app.pickedBlue);
    PaintSwatchNow(wnd);
    // TBM_SETPOS sends no scroll notification, so OnScroll does not run and overwrite the RGBA
    // text set below.
    SetTrackbars(wnd, app.pickedRed, app.pickedGreen, app.pickedBlue);
    char text[64];
    FormatPickedColor(text, app.pickedRed, app.pickedGreen, app.pickedBlue, app.pickedAlpha);
    SetDlgItemTextA(wnd, IDC_PICKER_TEXT, text);
    // The extra invalidation makes the owner-drawn swatch, edge included, redraw after the
    // immediate paint.
    InvalidateRect(GetDlgItem(wnd, IDC_PICKER_SWATCH), nullptr, FALSE);
}

void SyncPickerCheckBox(AppState& app) {
    // Does nothing while the window is closed; OnInitDialog sets the box from pickerEnabled when
    // the window opens.
    if (app.colorPickerWindow)
        CheckDlgButton(app.colorPickerWindow, IDC_PICKER_ENABLE, app.pickerEnabled ? BST_CHECKED : BST_UNCHECKED);
}

INT_PTR CALLBACK ColorPickerWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: OnInitDialog(wnd); return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL: OnScroll(wnd, wParam); return TRUE;
    case WM_COMMAND: OnCommand(wnd, wParam); return TRUE;
    case WM_DRAWITEM: return OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    }
    return HandleToolWindowMessage(kColorPickerTool, wnd, msg, wParam, lParam);
}

}  // namespace lumora

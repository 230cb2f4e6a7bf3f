/*
 * Handles the mouse over the main window. Presses, moves and releases share the rubber band, the
 * selection flags and the cursor capture in AppState: OnSelectionCommand arms a drag, the press
 * starts it, each move redraws the band, and the release turns it into a selection mask and an
 * outline. MapClientToImage converts client points into picture or display-surface pixels for the
 * selection, the colour picker and other callers. Without an armed selection, a press drags the
 * window, the wheel steps through images and the right button opens the main menu.
 */
#include "app/MouseInput.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/AppState.h"
#include "app/PointerToolWindows.h"
#include "app/ScopedWin.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/DocumentCommands.h"

namespace lumora {

namespace {

// Truncates toward zero into the LONG range; a value that is not a number
// (a zero-sized client area) gives 0.
LONG TruncToLong(double v) {
    // A value that is not a number is the only one not equal to itself.
    if (!(v == v)) return 0;
    v = std::trunc(v);
    if (v <= double(LONG_MIN)) return LONG_MIN;
    if (v >= double(LONG_MAX)) return LONG_MAX;
    return LONG(v);
}

// A point from the message's lParam as signed 16-bit client coordinates.
POINT SignedPoint(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// Draws the rubber band's shape once with the inverting mix: drawn twice at
// the same place it is gone.
void InvertShape(HWND wnd, int shape, const LONG (&band)[4]) {
    ScopedGetDC dc(wnd);
    if (!dc) return;
    // R2_NOT inverts the pixels under the pen, so a second identical draw restores them; the
    // previous mix mode is restored for later painting.
    const int oldRop = SetROP2(dc, R2_NOT);
    {
        // The hollow brush leaves the inside untouched, so only the outline is inverted. A shape
        // other than rect or ellipse draws nothing.
        ScopedSelect brush(dc, GetStockObject(NULL_BRUSH));
        if (shape == kShapeRect) Rectangle(dc, band[0], band[1], band[2], band[3]);
        else if (shape == kShapeEllipse) Ellipse(dc, band[0], band[1], band[2], band[3]);
    }
    SetROP2(dc, oldRop);
}

// Pulls a corner onto displayRect, the row first and then the column.
void ClampOntoDisplay(const RECT& r, POINT& p) {
    if (p.y >= r.bottom) p.y = r.bottom;
    if (p.y <= r.top) p.y = r.top;
    if (p.x <= r.left) p.x = r.left;
    if (p.x >= r.right) p.x = r.right;
}

// Reads the pixel under the client point into the picked colour and shows it.
void PickColor(AppState& app, POINT client) {
    const Image& image = app.currentImage;
    const double w = image.GetWidth(), h = image.GetHeight();
    POINT p = client;
    // Picture and target are both w x h, so the point becomes a picture pixel; a point in the bars
    // lands outside and is rejected below.
    MapClientToImage(app, w, h, w, h, &p, 1);
    // Rows counted from the bottom, as the picture stores them.
    const LONG x = p.x;
    // For example, with height 500 a top row of 0 becomes row 499.
    const LONG y = LONG(image.GetHeight()) - p.y - 1;
    if (!image.IsInside(x, y)) return;
    const RGBQUAD c = image.GetPixelColor(x, y);
    app.pickedBlue = c.rgbBlue;
    app.pickedGreen = c.rgbGreen;
    app.pickedRed = c.rgbRed;
    // A picture without valid alpha reports 0.
    app.pickedAlpha = image.AlphaIsValid() ? image.AlphaGet(x, y) : 0;
    app.pickedDisplayColor = RGB(c.rgbRed, c.rgbGreen, c.rgbBlue);
    ShowPickedColor(app);
}

// Forgets the finished selection: mask gone, outline gone from the surface.
void DiscardShownSelection(AppState& app) {
    app.currentImage.SelectionDelete();
    app.selectionShown = false;
    RedrawDisplaySurface(app.currentImage, PresentModeOf(app));
    InvalidateRect(app.mainWindow, nullptr, TRUE);
}

}  // namespace

void MapClientToImage(LONG cw, LONG ch, double w, double h, double wt, double ht, bool keepAspect, POINT* points,
                      int count) {
    // With keepAspect off the picture is stretched over the whole client area and no bars are
    // subtracted.
    double dw = cw, dh = ch;
    if (keepAspect && dh != 0 && h != 0) {
        const double rd = dw / dh, ri = w / h;
        // For example, cw 800, ch 600 and a 1000 x 500 picture give rd 1.33 < ri 2: shown = 400,
        // bar = 100, dh = 400, and client (400, 300) maps to (500, 250).
        if (rd < ri) {
            // Bars above and below.
            const LONG shown = TruncToLong(dw * h / w);
            const LONG bar = (ch - shown) / 2;
            for (int i = 0; i < count; ++i) points[i].y -= bar;
            // Taken from the integer bar, so an odd leftover pixel is part of the shown height.
            dh = double((ch - bar) - bar);
        } else if (ri < rd) {
            // Bars left and right.
            const LONG shown = TruncToLong(ri * dh);
            const LONG bar = (cw - shown) / 2;
            for (int i = 0; i < count; ++i) points[i].x -= bar;
            dw = double((cw - bar) - bar);
        }
    }
    // A zero-sized client area divides by zero here; TruncToLong turns the infinity or NaN into
    // LONG_MAX, LONG_MIN or 0.
    for (int i = 0; i < count; ++i) {
        points[i].x = TruncToLong(double(points[i].x) * wt / dw);
        points[i].y = TruncToLong(double(points[i].y) * ht / dh);
    }
}

void MapClientToImage(const AppState& app, double w, double h, double wt, double ht, POINT* points, int count) {
    RECT client = {};
    // A client rectangle always starts at (0, 0), so right and bottom are its width and height.
    GetClientRect(app.mainWindow, &client);
    MapClientToImage(client.right, client.bottom, w, h, wt, ht, app.settings.maintainAspectRatio != 0, points, count);
}

void OnSelectionCommand(AppState& app, int shape) {
    if (!DocumentPresent(app)) return;
    // The old mask goes, and the redraw takes its outline off the surface before the new drag
    // starts.
    app.currentImage.SelectionDelete();
    app.selectArmed = true;
    app.selectionShown = false;
    app.selectDragging = false;
    app.selectShape = shape;
    RedrawDisplaySurface(app.currentImage, PresentModeOf(app));
    InvalidateRect(app.mainWindow, nullptr, TRUE);
}

bool OnLeftButtonDown(HWND wnd, LPARAM lParam) {
    AppState& app = App();
    // Any press drops the shown selection, even during a slide show.
    if (app.selectionShown) DiscardShownSelection(app);
    const POINT p = SignedPoint(lParam);
    // Both corners start at the press point, so the band starts with no size.
    app.rubberBand[0] = app.rubberBand[2] = p.x;
    app.rubberBand[1] = app.rubberBand[3] = p.y;
    if (app.slideShow.active) return false;
    if (app.selectArmed) {
        // The capture keeps moves and the release coming to this window when the pointer leaves
        // it.
        SetCapture(wnd);
        SetCursor(LoadCursor(nullptr, IDC_CROSS));
        app.selectDragging = true;
        return true;
    }
    // Anywhere on the picture grabs the window as its caption would.
    PostMessageA(wnd, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
    return false;
}

void OnMouseMove(HWND wnd, LPARAM lParam) {
    AppState& app = App();
    const POINT p = SignedPoint(lParam);
    const Settings& s = app.settings;
    if (s.magnifyOpen && DocumentPresent(app)) UpdateMagnifier(app, p);
    if (s.colorPickerOpen && PtInRect(&app.displayRect, p) && app.pickerEnabled && DocumentPresent(app))
        PickColor(app, p);
    if (app.selectArmed && app.selectDragging && !app.slideShow.active) {
        // Inverting the old band erases it before the band is inverted at its new corner.
        InvertShape(wnd, app.selectShape, app.rubberBand);
        app.rubberBand[2] = p.x;
        app.rubberBand[3] = p.y;
        InvertShape(wnd, app.selectShape, app.rubberBand);
    }
}

void OnLeftButtonUp(HWND wnd, LPARAM lParam) {
    AppState& app = App();
    const POINT released = SignedPoint(lParam);
    app.rubberBand[2] = released.x;
    app.rubberBand[3] = released.y;
    // The press corner and the release point, before any clamping.
    POINT corners[2] = {{app.rubberBand[0], app.rubberBand[1]}, released};
    // A release that did not end a selection drag only records the point.
    if (!app.selectArmed || !app.selectDragging || app.slideShow.active) return;
    app.selectionShown = false;
    app.selectArmed = false;
    app.selectDragging = false;

    // Corners dragged past the picture are pulled onto its edges before mapping.
    ClampOntoDisplay(app.displayRect, corners[0]);
    ClampOntoDisplay(app.displayRect, corners[1]);
    InvertShape(wnd, app.selectShape, app.rubberBand);
    // Marks the selection so that the next press discards it.
    app.selectionShown = true;

    Image& image = app.currentImage;
    if (image.IsValid()) {
        const double w = image.GetWidth(), h = image.GetHeight();
        // The outline goes on the display surface, which holds the picture
        // reduced to at most 2000 pixels a side.
        POINT outline[2] = {corners[0], corners[1]};
        // The target size is the display surface's, e.g. a 4000 x 1000 picture maps onto 2000 x
        // 1000.
        MapClientToImage(app, w, h, std::min(w, double(kMaxDisplaySurface)), std::min(h, double(kMaxDisplaySurface)),
                         outline, 2);
        DrawSelectionOutline(outline[0].x, outline[0].y, outline[1].x, outline[1].y, app.selectShape);

        POINT pixels[2] = {corners[0], corners[1]};
        // The same corners, now in full-picture pixels with rows from the top, as kept in
        // selectionCorners.
        MapClientToImage(app, w, h, w, h, pixels, 2);
        app.selectionCorners[0] = pixels[0].x;
        app.selectionCorners[1] = pixels[0].y;
        app.selectionCorners[2] = pixels[1].x;
        app.selectionCorners[3] = pixels[1].y;

        const LONG height = LONG(image.GetHeight());
        // The mask takes rows from the bottom, so each row is flipped with the picture height.
        const RECT rect = {pixels[0].x, height - pixels[0].y - 1, pixels[1].x, height - pixels[1].y - 1};
        if (app.selectShape == kShapeRect) image.SelectionAddRect(rect);
        else if (app.selectShape == kShapeEllipse) image.SelectionAddEllipse(rect);
    }

    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    // Ends the capture taken at the press; the repaint shows the new outline.
    ReleaseCapture();
    InvalidateRect(wnd, nullptr, TRUE);
}

void OnLeftButtonDoubleClick(HWND) {
    AppState& app = App();
    if (!DocumentPresent(app) || !app.settings.colorPickerOpen) return;
    // Each double click with the Color Picker open flips live picking on or off.
    app.pickerEnabled = !app.pickerEnabled;
    OnPickerSwitched(app);
}

void OnRightButtonDown(HWND wnd, LPARAM lParam) {
    AppState& app = App();
    if (app.slideShow.active) return;
    POINT p = {LONG(LOWORD(lParam)), LONG(HIWORD(lParam))};
    // TrackPopupMenuEx takes screen coordinates.
    ClientToScreen(wnd, &p);
    // menus[0] is the main popup menu; a chosen item reaches wnd as WM_COMMAND.
    if (app.menus[0]) TrackPopupMenuEx(app.menus[0], TPM_RIGHTBUTTON, p.x, p.y, wnd, nullptr);
}

void OnMouseWheel(HWND wnd, WPARAM wParam) {
    if (App().slideShow.active) return;
    // A negative delta, rolling toward the user, steps to the previous image; any other steps to
    // the next.
    const short delta = short(HIWORD(wParam));
    // SendMessageA carries the command out before the handler returns.
    SendMessageA(wnd, WM_COMMAND, delta < 0 ? kCmdPreviousImage : kCmdNextImage, 0);
}

}  // namespace lumora

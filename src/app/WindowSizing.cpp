/*
 * Sizes, titles and places the main window around the current picture. RefreshView runs after any
 * picture change: it may fit the window to the client size that ClientSizeForImage works out from
 * the screen size and the two percentage settings. It then rebuilds app.windowTitle and the
 * presenter's display surface, and repaints. Zoom sets the outer size straight from the picture
 * size and the frame metrics, and can then centre the window over the desktop with
 * CenterWindowOver.
 */
#include "app/WindowSizing.h"

#include <cstdio>
#include <cstring>

namespace lumora {

void BuildWindowTitle(AppState& app) {
    if (app.startupPictureShown) {
        std::strcpy(app.windowTitle, "Lumora");
        return;
    }
    const Image& image = app.currentImage;
    // A long file name is cut to fit the 264-byte title.
    std::snprintf(app.windowTitle, sizeof app.windowTitle, "%s (%i x %i - %i Bpp) - Lumora", app.documentTitle,
                  int(image.GetWidth()), int(image.GetHeight()), int(WORD(image.GetBpp())));
}

}  // namespace lumora

namespace lumora {

void CenterWindowOver(HWND reference, HWND window) {
    RECT outer, ref;
    if (!GetWindowRect(window, &outer) || !GetWindowRect(reference, &ref)) return;
    const int w = outer.right - outer.left;
    const int h = outer.bottom - outer.top;
    // The window is centred on the reference rectangle first and pushed back onto the screen
    // after: an 800 x 600 window over a 1920 x 1080 desktop lands at 560, 240.
    int x = ref.left + (ref.right - ref.left - w) / 2;
    int y = ref.top + (ref.bottom - ref.top - h) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // A window larger than the screen ends at a negative position, its right
    // and bottom edges on the screen's.
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    if (x + w > sw) x = sw - w;
    if (y + h > sh) y = sh - h;
    MoveWindow(window, x, y, w, h, TRUE);
}

}  // namespace lumora

#include "dialogs/HistogramWindow.h"
#include "display/Presenter.h"

namespace lumora {

ClientSize ClientSizeForImage(const AppState& app) {
    const LONG W = LONG(app.currentImage.GetWidth());
    const LONG H = LONG(app.currentImage.GetHeight());
    // The percentages become single-precision factors: 60 gives 0.6f, as the
    // worked sizes expect (700 x 0.6f is 420, not 419).
    const float rp = float(double(app.settings.resizePercent) * 0.01);
    const float wp = float(double(app.settings.windowPercent) * 0.01);
    const LONG sw = app.screenWidth, sh = app.screenHeight;
    ClientSize size;
    // A picture smaller than the screen in both directions keeps its size unless one side passes
    // the Window Percent share of the screen; then both sides take Resize Percent. With a 1920 x
    // 1080 screen, 80 and 60, a 1600 x 900 picture passes 1536 and becomes 960 x 540.
    if (W < sw && H < sh) {
        if (float(W) > RoundFloat(float(sw) * wp) || float(H) > RoundFloat(float(sh) * wp)) {
            size.width = LONG(RoundFloat(float(W) * rp));
            size.height = LONG(RoundFloat(float(H) * rp));
        } else {
            size.width = W;
            size.height = H;
        }
        return size;
    }
    // A picture at least as wide or as tall as the screen gives its longer side Resize Percent of
    // the matching screen side, and the other side follows by integer division: 3000 x 2000 on
    // 1920 x 1080 at 60 gives 1152 x 768.
    const DWORD uw = DWORD(W), uh = DWORD(H);
    if (uw < uh) {
        size.height = LONG(RoundFloat(float(sh) * rp));
        size.width = uh ? LONG(DWORD(size.height) * uw / uh) : 0;
    } else if (uw > uh) {
        size.width = LONG(RoundFloat(float(sw) * rp));
        size.height = uw ? LONG(DWORD(size.width) * uh / uw) : 0;
    } else {
        // A square picture takes the screen-height share for both sides.
        size.width = LONG(RoundFloat(float(sh) * rp));
        size.height = uw ? LONG(DWORD(size.width) * uh / uw) : 0;
    }
    return size;
}

void RefreshView(AppState& app) {
    if (!ImageExists(app)) return;
    HWND wnd = app.mainWindow;
    const bool maximised = (GetWindowLongPtrA(wnd, GWL_STYLE) & WS_MAXIMIZE) != 0;
    // The window is fitted only outside a slide show, only when Auto Resize is on or the start-up
    // picture is up, and only when it is not maximised.
    if (!app.slideShow.active && (app.settings.autoResize || app.startupPictureShown) && !maximised) {
        const ClientSize size = ClientSizeForImage(app);
        // The client size becomes an outer size by adding a frame on each side and the caption.
        const int outerW = size.width + 2 * GetSystemMetrics(SM_CXFRAME);
        const int outerH = size.height + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME);
        SetWindowPos(wnd, nullptr, 0, 0, outerW, outerH, SWP_NOMOVE | SWP_NOZORDER);
    }
    BuildWindowTitle(app);
    ReleaseDisplaySurface();
    // Straight from the picture: a copy of a large photograph would double
    // the memory the refresh needs, for nothing.
    RebuildDisplaySurface(wnd, app.currentImage, PresentModeOf(app));
    InvalidateRect(wnd, nullptr, TRUE);
    // The histogram window computes its histogram again at its next paint.
    MarkHistogramNotComputed(app);
    SetFocus(wnd);
}

bool IsZoomCommand(UINT id) { return id >= 11000 && id <= 11003; }

void Zoom(AppState& app, UINT id) {
    if (!DocumentPresent(app) || !IsZoomCommand(id)) return;
    const DWORD W = app.currentImage.GetWidth(), H = app.currentImage.GetHeight();
    const DWORD F = DWORD(2 * GetSystemMetrics(SM_CXFRAME));
    const DWORD G = DWORD(GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME));
    DWORD outerW = 0, outerH = 0;
    switch (id) {
    case 11000:
        // The frame scales along with the picture at 50 % and 200 %, while 150 % adds half the
        // picture to the 100 % size: an 800-pixel picture with an 8-pixel frame gives 404, 808,
        // 1208 and 1616.
        outerW = (W + F) / 2;
        outerH = (H + G) / 2;
        break;
    case 11001:
        outerW = W + F;
        outerH = H + G;
        break;
    case 11002:
        outerW = DWORD(double(W + F) + 0.5 * double(W));
        outerH = DWORD(double(H + G) + 0.5 * double(H));
        break;
    case 11003:
        outerW = (W + F) * 2;
        outerH = (H + G) * 2;
        break;
    }
    SetWindowPos(app.mainWindow, nullptr, 0, 0, int(outerW), int(outerH), SWP_NOMOVE | SWP_NOZORDER);
    if (app.settings.autoCenter) CenterWindowOver(GetDesktopWindow(), app.mainWindow);
}

}  // namespace lumora

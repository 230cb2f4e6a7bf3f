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

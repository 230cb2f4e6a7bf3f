// The main window's title and size.
#pragma once

#include "app/AppState.h"
#include "display/Presenter.h"

namespace lumora {

// Rebuilds app.windowTitle: "Lumora" while the start-up picture is shown,
// otherwise "<file name> (<width> x <height> - <bits> Bpp) - Lumora".
void BuildWindowTitle(AppState& app);

// How the presenter is to show the current picture in the program's present
// state.
inline PresentMode PresentModeOf(const AppState& app) {
    PresentMode mode;
    mode.slideShow = app.slideShow.active;
    mode.startupPicture = app.startupPictureShown;
    return mode;
}

}  // namespace lumora

namespace lumora {

// Centres window over reference (the desktop window to centre on the screen),
// kept on the primary screen where it fits.
void CenterWindowOver(HWND reference, HWND window);

}  // namespace lumora

namespace lumora {

struct ClientSize {
    LONG width;
    LONG height;
};

// The client size the current picture asks for (the "Resize Percent" and
// "Window Percent" rules against the screen size).
ClientSize ClientSizeForImage(const AppState& app);

// After any change of the current picture: fit the window when asked to,
// rebuild the title and the display surface, repaint.
void RefreshView(AppState& app);

// The zoom commands 11000 to 11003: the window's outer size for 50 %, 100 %,
// 150 % and 200 % of the picture.
bool IsZoomCommand(UINT id);
void Zoom(AppState& app, UINT id);

}  // namespace lumora

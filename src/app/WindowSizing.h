// The main window's title and size.
#pragma once

#include "app/AppState.h"

namespace lumora {

// Rebuilds app.windowTitle: "Lumora" while the start-up picture is shown,
// otherwise "<file name> (<width> x <height> - <bits> Bpp) - Lumora".
void BuildWindowTitle(AppState& app);

}  // namespace lumora

namespace lumora {

// Centres window over reference (the desktop window to centre on the screen),
// kept on the primary screen where it fits.
void CenterWindowOver(HWND reference, HWND window);

}  // namespace lumora

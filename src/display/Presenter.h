// Presents the current picture in the main window through DirectDraw.
#pragma once

#include <windows.h>

namespace lumora {

// Whether DirectDraw with IDirectDraw4 can be created on this system. Start-up
// asks before the main window exists.
bool CheckDirectDraw();

}  // namespace lumora

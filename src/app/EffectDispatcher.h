// The effect dispatcher: runs an effect command on the current picture with
// an undo step before it and a rebuilt display and view after it.
#pragma once

#include <windows.h>

namespace lumora {

// Runs effect command commandId on the current picture. User-interface thread
// only; called by the main window, the Histogram window and the depth and
// dither dialogs.
void RunEffect(UINT commandId);

}  // namespace lumora

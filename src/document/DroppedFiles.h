// Files and folders dropped on the main window.
#pragma once

#include <windows.h>
#include <shellapi.h>

namespace lumora {

struct AppState;

// Each dropped item in turn: a folder becomes the "Slide Show Path" setting
// and opens the Slide Show dialog; a file is loaded as the document. A file
// that does not decode brings back the start-up picture, silently, and ends
// the drop. The drop handle is released in every case.
void OnDropFiles(AppState& app, HDROP drop);

}  // namespace lumora

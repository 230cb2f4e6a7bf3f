// "Copy" and "Paste" through the system clipboard as a device-independent
// bitmap (CF_DIB): no private format, no alpha plane, no selection.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// The rectangle (rows counted from the top) that "Copy" cuts out of the
// current picture: the bounding box of its selection. False without a
// selection.
bool ClipboardSelectionRect(const AppState& app, RECT* rect);

void OnCopyCommand(AppState& app);   // 10001, a document is present
void OnPasteCommand(AppState& app);  // 10003, no precondition

}  // namespace lumora

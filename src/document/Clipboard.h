// "Copy" and "Paste" through the system clipboard as a device-independent
// bitmap (CF_DIB): no private format, no alpha plane, no selection.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// The rectangle that "Copy" and "Crop" both cut out of the current picture
// while it has a selection: the corners of the selection as the user drew
// it (selectionCorners: image pixels, rows counted from the top; the corners
// in either order). False when the picture has no selection.
bool SelectionCutRect(const AppState& app, RECT* rect);

constexpr char kPasteFailed[] = "The picture on the clipboard could not be pasted: the picture is unchanged.";

void OnCopyCommand(AppState& app);   // 10001, a document is present
void OnPasteCommand(AppState& app);  // 10003, no precondition

}  // namespace lumora

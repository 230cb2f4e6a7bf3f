// The commands the shell carries out itself: editing in the shell's editor,
// cropping to the selection, leaving the program and the two property sheets.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// 10002: the shell's "edit" verb on the document's file; the result is not
// reported.
void OnEditCommand(AppState& app);
// 10304: crops the current picture to the selection, with an undo step before
// it. Does nothing unless the picture has a selection.
void OnCropCommand(AppState& app);
// 10017: WM_CLOSE to the main window, synchronously.
void OnExitCommand(AppState& app);
// 10015 "Lumora Options" and 10016 "About Lumora": modal property sheets owned
// by the main window. Answer PropertySheetA's result.
INT_PTR ShowOptionsSheet(AppState& app);
INT_PTR ShowAboutSheet(AppState& app);

}  // namespace lumora

// The open and save dialogs (the system's common file dialogs; the open
// dialog with a preview pane) and the folder browser.
#pragma once

#include <windows.h>

#include "image/core/Image.h"

namespace lumora {

// Shows the open dialog (open true) or the save dialog and answers true when
// the user chose a file; path and title (260 characters each) then hold the
// full path and the file name. The dialogs start in "Default Load/Save Path"
// when "Use Default Load/Save Path" is 1 and that folder exists. A dialog
// that fails reports its extended error code in a box owned by owner and
// answers false; cancelling answers false silently.
bool RunFileDialog(HWND owner, HINSTANCE instance, char* path, char* title, DWORD flags, const char* defaultExtension,
                   bool open);

// The shell's folder browser; on success path (260 characters) holds the
// chosen folder ending in a backslash.
bool BrowseForFolder(HWND owner, char* path);

// The text shown for an extended common-dialog error code.
const char* CommonDialogErrorText(DWORD code);

// The open dialog's preview pane: the picture shown there (empty when none)
// and where it was last drawn in the preview box.
const Image& PreviewImage();
RECT PreviewRect();

// Where a w x h picture is drawn in a box of boxWidth x boxHeight, its
// proportions kept.
RECT PreviewFit(LONG boxWidth, LONG boxHeight, LONG w, LONG h);

}  // namespace lumora

// "Lumora File Information": facts about the current file and picture, and
// the file's Hidden and Read Only attributes.
#pragma once

#include <windows.h>

#include <string>

#include "image/core/Image.h"

namespace lumora {

struct AppState;

// What the file system tells about a file. `opened` is false when the file
// could not be opened (it vanished, or is locked): size and times are then
// unknown.
struct FileFacts {
    bool opened = false;
    ULONGLONG size = 0;
    SYSTEMTIME created = {};   // local time
    SYSTEMTIME modified = {};  // local time
};

FileFacts ReadFileFacts(const char* path);

// The dialog's text for a file named `title` and the picture.
std::string FileInfoText(const char* title, const FileFacts& facts, const Image& picture);

// The attributes the dialog's OK gives the file: exactly read-only and
// hidden as ticked, every other attribute cleared.
DWORD AttributesFor(bool hidden, bool readOnly);

// Command 10011: opens the dialog over the main window.
void OpenFileInfoDialog(AppState& app);

}  // namespace lumora

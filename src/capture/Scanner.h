// Acquiring pictures from scanners and cameras through the TWAIN data
// source manager (TWAIN_32.DLL, loaded at start-up when it is installed).
// The three commands (Select Source, Acquire Image, ...From Device) and
// ScannerLibraryPresent are declared with the other commands in
// CommandSeams.h; these are the hooks of start-up, the message loop and
// shutdown.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// Loads the manager and opens it for the main window.
void InitScanner(AppState& app);
// Offers a message taken from the queue to the enabled source first; true
// when the source took it, and the loop must neither translate nor dispatch
// it.
bool ScannerProcessMessage(MSG& msg);
// Disables and closes an open source, closes the manager and unloads it.
void ShutdownScanner();

// The first free "<folder>Lumora DC <n>.<ext>" for "Auto Save Type" 0, 1 or 2
// (bitmap, JPEG, PNG), and the format id to save it with. The folder is
// "Screen Shot Path" up to and including its last backslash. False for any
// other type or when no number is free.
bool AcquiredImagePath(const char* screenShotPath, long autoSaveType, char (&path)[260], unsigned long* formatId);

}  // namespace lumora

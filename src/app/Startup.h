// The program's entry point: the checks for the system facilities it needs,
// the command line, the single-instance hand-over, the main window and the
// message loop.
#pragma once

#include <windows.h>

namespace lumora {

constexpr int kHandOverBlockSize = 520;  // file name (260 bytes) then full path (260 bytes)
extern const char kMainWindowClass[];    // "Lumora"
extern const char kInstanceMutexName[];  // "LumoraMuteX"
extern const char kErrorCaption[];       // "Lumora Error"

struct AppState;

// Gives back what start-up took from the system, in this order: the instance
// mutex, the Active Desktop object, COM. Start-up does it when it ends early;
// closing the main window does it on the way out.
void ReleaseSessionObjects(AppState& app);

// Runs Lumora; answers the process exit code (always 0).
int RunLumora(HINSTANCE instance, const char* commandLine, int showCommand);

// The document path of a command line: the line without the blanks around it
// and without the double quotes the file association writes, when it has them
// (a path typed without quotes is taken as it stands). A path that does not
// fit the 260-character buffer cannot name a file and gives an empty path.
void CommandLinePath(const char* commandLine, char (&path)[260]);

// The 520-byte block a second start sends to the running copy.
void BuildHandOverBlock(const char* title, const char* path, BYTE (&block)[kHandOverBlockSize]);

// Sends the document of a second start to the running copy's main window, if
// one exists.
void HandOverToRunningCopy(const char* title, const char* path);

}  // namespace lumora

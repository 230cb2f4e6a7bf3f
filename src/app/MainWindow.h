// The main window: its class, its procedure and the handlers of the messages
// the shell owns.
#pragma once

#include <windows.h>

namespace lumora {

bool RegisterMainWindowClass(HINSTANCE instance, HICON icon);
LRESULT CALLBACK MainWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The second-instance block: file name at offset 0, full path at offset 260.
// Blocks of another size are ignored.
void OnCopyData(HWND wnd, const COPYDATASTRUCT* data);

}  // namespace lumora

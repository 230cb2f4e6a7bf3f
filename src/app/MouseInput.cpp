#include "app/MouseInput.h"

namespace lumora {

void OnSelectionCommand(AppState&, int) {}
bool OnLeftButtonDown(HWND, LPARAM) { return false; }
void OnMouseMove(HWND, LPARAM) {}
void OnLeftButtonUp(HWND, LPARAM) {}
void OnLeftButtonDoubleClick(HWND) {}
void OnRightButtonDown(HWND, LPARAM) {}
void OnMouseWheel(HWND, WPARAM) {}

}  // namespace lumora

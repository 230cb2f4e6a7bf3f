#include "app/PointerToolWindows.h"

namespace lumora {

// The Magnify and Color Picker windows do not exist yet: nothing to update.
void UpdateMagnifier(AppState&, POINT) {}
void ShowPickedColor(AppState&) {}
void OnPickerSwitched(AppState&) {}

}  // namespace lumora

/*
 * Passes pointer-tool actions to the Magnify and Color Picker windows; a picker switch updates the
 * check box, then redraws the magnifier.
 */
#include "app/PointerToolWindows.h"

#include "app/AppState.h"
#include "dialogs/ColorPickerWindow.h"
#include "dialogs/MagnifyWindow.h"

namespace lumora {

void UpdateMagnifier(AppState& app, POINT client) { UpdateMagnifierWindow(app, client); }

void ShowPickedColor(AppState& app) { ShowPickedColorInPicker(app); }

void OnPickerSwitched(AppState& app) {
    SyncPickerCheckBox(app);
    InvalidateMagnifyWindow(app);
}

}  // namespace lumora

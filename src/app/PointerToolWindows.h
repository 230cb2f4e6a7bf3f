// What the Magnify and Color Picker windows do when the pointer moves over
// the main window or the picker is switched there. The mouse handlers decide
// when (the window is open, a document is present, the pointer is on the
// picture); these carry it out in the tool windows.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// Renews magnifierImage with the cut-out around the client point and draws
// it into the Magnify window.
void UpdateMagnifier(AppState& app, POINT client);
// Shows the colour just read into the picked fields in the Color Picker
// window (swatch, trackbars, text).
void ShowPickedColor(AppState& app);
// pickerEnabled changed by a double click: the Color Picker's check box
// follows it and the Magnify window redraws its mark.
void OnPickerSwitched(AppState& app);

}  // namespace lumora

// The Color Picker window: a colour built from three trackbars or picked from
// the picture under the mouse, shown in a swatch and as text.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// The swatch's colour and the text of the colour field after a pick.
COLORREF PickerSwatchColor();
// "Red : %i Green : %i Blue : %i" and "RGBA: (%d, %d, %d, %d)".
void FormatTrackbarColor(char (&text)[64], int r, int g, int b);
void FormatPickedColor(char (&text)[64], int r, int g, int b, int a);

// Shows the picked colour of app in the window (swatch, trackbars, text).
void ShowPickedColorInPicker(AppState& app);
// The check box follows pickerEnabled.
void SyncPickerCheckBox(AppState& app);

INT_PTR CALLBACK ColorPickerWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace lumora

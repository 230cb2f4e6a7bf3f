// The four pages of the "Lumora Options" sheet: behaviour and saving, window
// sizing and the default folder, file associations, capture. Each copies the
// settings into its controls when first shown and back on OK.
#pragma once

#include <windows.h>

#include "settings/Settings.h"

namespace lumora {

// Which check box of the associations page stands for which group.
int AssociationCheckBox(AssociationGroup group);

// "Resize window to %i%% if Image is greater than %i%% of desktop".
void FormatSizingRule(char (&text)[128], LONG resizePercent, LONG windowPercent);

// Puts the main window into the band of topmost windows or takes it out of
// it, neither moving nor sizing it.
void PlaceOnTop(HWND main, bool onTop);

// The main window's frame with or without its caption bar: with it, the
// overlapped window's styles are added; without, the caption, system menu and
// minimise and maximise boxes go and a sizeable popup remains.
LONG_PTR CaptionStyle(LONG_PTR style, bool caption);

}  // namespace lumora

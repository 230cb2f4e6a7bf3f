// The thirteen popup menus: the main popup menu opened by the right mouse
// button and its twelve submenus. They are built once at start-up with empty
// owner-drawn items; every label is supplied when an item is measured and
// drawn.
#pragma once

#include <windows.h>

namespace lumora {

struct AppState;

// Positions of the menus in AppState::menus. Submenus come after their
// parents, so destroying from the last to the first destroys mainMenu last.
enum MenuIndex {
    kMainMenu,
    kWallpaperMenu,
    kCaptureMenu,
    kEffectsMenu,
    kColorEffectsMenu,
    kTransitionsMenu,
    kFiltersMenu,
    kHistogramMenu,
    kChannelMenu,
    kMaskMenu,
    kRgbMenu,
    kZoomMenu,
    kViewWindowMenu,
    kMenuIndexCount
};

// One item of a menu as data: a command, a separator (id 10000) or the entry
// of a submenu.
struct MenuEntry {
    UINT id;      // command id, or 10000 for a separator, or 0 for a submenu
    int submenu;  // MenuIndex of the submenu, or -1
};

struct MenuLayout {
    MenuIndex index;
    const char* label;  // label of its entry in the parent; null for mainMenu
    const MenuEntry* entries;
    int entryCount;
};

// The menu tree, one layout per menu in MenuIndex order.
const MenuLayout& MenuLayoutOf(MenuIndex index);

// Creates the thirteen menus into app.menus and appends their items. Answers
// false when a menu could not be created (the ones made are kept in
// app.menus for the shutdown to destroy).
bool BuildMenus(AppState& app);

// The label of a submenu entry by the submenu's handle, or null when the
// handle is not one of the program's menus.
const char* SubmenuLabel(const AppState& app, HMENU submenu);
// The label of an item of an owner-drawn menu by its item id: a command's
// label or a submenu's label (null for separators and unknown ids).
const char* MenuItemLabel(const AppState& app, UINT_PTR itemId);

// WM_MEASUREITEM and WM_DRAWITEM for menu items; other controls are left
// alone. The measuring always uses mainWindow's device context (the Histogram
// window measures the histogram menu through it too).
void OnMeasureMenuItem(HWND mainWindow, MEASUREITEMSTRUCT* item);
void OnDrawMenuItem(const DRAWITEMSTRUCT* item);

}  // namespace lumora

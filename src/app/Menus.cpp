/*
 * Describes the popup menu tree as tables of entries and builds it as owner-drawn menus whose
 * handles sit in app.menus, one per MenuIndex. An entry names a command id, the separator id or
 * the index of a submenu. Items carry no text, so labels come at draw time from CommandLabel or
 * from the submenu's layout label. WM_MEASUREITEM sizes each command item by the id group it falls
 * in, and WM_DRAWITEM paints background, icon column, label, separator line and the
 * open-tool-window mark. BuildMenus must run before either message arrives, since both look up
 * submenu handles in app.menus.
 */
#include "app/Menus.h"

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/ScopedWin.h"

namespace lumora {

namespace {

// A command entry; submenu -1 means the entry opens no submenu.
constexpr MenuEntry Cmd(UINT id) { return {id, -1}; }
constexpr MenuEntry Sep() { return {kCmdSeparator, -1}; }
// A submenu entry; its id 0 goes unused, because BuildMenus gives the item the submenu's handle as
// its id.
constexpr MenuEntry Sub(MenuIndex index) { return {0, index}; }

const MenuEntry kMainEntries[] = {
    Cmd(kCmdCopy),
    Cmd(kCmdEdit),
    Cmd(kCmdPaste),
    Cmd(kCmdPrint),
    Sep(),
    Cmd(kCmdOpen),
    Cmd(kCmdClose),
    Cmd(kCmdSave),
    Cmd(kCmdSaveAs),
    Sep(),
    Cmd(kCmdReload),
    Cmd(kCmdDelete),
    Cmd(kCmdFileInfo),
    Sep(),
    Cmd(kCmdNextImage),
    Cmd(kCmdPreviousImage),
    Sep(),
    Sub(kWallpaperMenu),
    Sub(kCaptureMenu),
    Cmd(kCmdSlideShow),
    Sep(),
    Sub(kEffectsMenu),
    Sub(kZoomMenu),
    Cmd(kCmdOptions),
    Sep(),
    Sub(kViewWindowMenu),
    Sep(),
    Cmd(kCmdAbout),
    Cmd(kCmdExit),
};
const MenuEntry kWallpaperEntries[] = {
    Cmd(kCmdWallpaperTiled),
    Cmd(kCmdWallpaperCentered),
    Cmd(kCmdWallpaperStretched),
};
const MenuEntry kCaptureEntries[] = {
    Cmd(kCmdCaptureDesktop),
    Cmd(kCmdCaptureWindow),
    Cmd(kCmdCaptureDevice),
};
const MenuEntry kEffectsEntries[] = {
    Cmd(kCmdUndo),          Cmd(kCmdRedo),          Sep(),
    Cmd(kCmdSelectRect),    Cmd(kCmdSelectEllipse), Sep(),
    Sub(kColorEffectsMenu), Sub(kTransitionsMenu),  Sub(kFiltersMenu),
    Sub(kHistogramMenu),    Sub(kChannelMenu),      Sub(kMaskMenu),
    Sub(kRgbMenu),          Cmd(kCmdCrop),          Sep(),
    Cmd(kCmdResize),        Cmd(kCmdImageMixer),    Cmd(kCmdImageCombine),
};
const MenuEntry kColorEffectsEntries[] = {
    Cmd(kCmdBrightnessContrastGamma),
    Sep(),
    Cmd(kCmdIncreaseDepth),
    Cmd(kCmdDecreaseDepth),
    Sep(),
    Cmd(kCmdContour),
    Cmd(kCmdGrayScale),
    Cmd(kCmdDither),
    Cmd(kCmdInvert),
    Cmd(kCmdPseudoColors),
    Cmd(kCmdSaturate),
};
// "Reverse Image" stands before "Rotate By Angle".
const MenuEntry kTransitionsEntries[] = {
    Cmd(kCmdEllipse),       Cmd(kCmdFlip),       Cmd(kCmdPixelize),    Cmd(kCmdReverseImage),
    Cmd(kCmdRotateByAngle), Cmd(kCmdRotateLeft), Cmd(kCmdRotateRight), Cmd(kCmdWarp),
};
// "Erode" has no menu entry.
const MenuEntry kFiltersEntries[] = {
    Cmd(kCmdAddNoise),  Cmd(kCmdBlur),   Cmd(kCmdDilate), Cmd(kCmdEdge),    Cmd(kCmdEmboss), Cmd(kCmdGaussian3),
    Cmd(kCmdGaussian5), Cmd(kCmdJitter), Cmd(kCmdMedian), Cmd(kCmdSharpen), Cmd(kCmdSoften),
};
const MenuEntry kHistogramEntries[] = {
    Cmd(kCmdEqualize), Cmd(kCmdNormalize), Cmd(kCmdStretch), Sep(), Cmd(kCmdLog), Cmd(kCmdRoot),
};
const MenuEntry kChannelEntries[] = {
    Cmd(kCmdChannelRed),
    Cmd(kCmdChannelGreen),
    Cmd(kCmdChannelBlue),
};
const MenuEntry kMaskEntries[] = {
    Cmd(kCmdMaskRed),
    Cmd(kCmdMaskGreen),
    Cmd(kCmdMaskBlue),
    Cmd(kCmdMaskAlpha),
};
const MenuEntry kRgbEntries[] = {
    Cmd(kCmdRgbToBgr), Cmd(kCmdRgbToBrg), Cmd(kCmdRgbToGbr), Cmd(kCmdRgbToGrb), Cmd(kCmdRgbToRbg),
};
const MenuEntry kZoomEntries[] = {
    Cmd(kCmdZoom50),
    Cmd(kCmdZoom100),
    Cmd(kCmdZoom150),
    Cmd(kCmdZoom200),
};
// "Edit" (Edit Tools) and "Browser" have no menu entry.
const MenuEntry kViewWindowEntries[] = {
    Cmd(kCmdColorPickerWindow),
    Cmd(kCmdHistogramWindow),
    Cmd(kCmdMagnifyWindow),
};

template <size_t N>
constexpr MenuLayout Layout(MenuIndex index, const char* label, const MenuEntry (&entries)[N]) {
    return {index, label, entries, int(N)};
}

// MenuLayoutOf indexes this array directly, so each layout must sit at the position of its own
// MenuIndex; BuildMenus and SubmenuLabel use the stored index or compare handles instead.
const MenuLayout kLayouts[kMenuIndexCount] = {
    Layout(kMainMenu, nullptr, kMainEntries),
    Layout(kWallpaperMenu, "Set As Wallpaper", kWallpaperEntries),
    Layout(kCaptureMenu, "Capture Image", kCaptureEntries),
    Layout(kEffectsMenu, "Effects", kEffectsEntries),
    Layout(kColorEffectsMenu, "Color Effects", kColorEffectsEntries),
    Layout(kTransitionsMenu, "Transitions", kTransitionsEntries),
    Layout(kFiltersMenu, "Filters", kFiltersEntries),
    Layout(kHistogramMenu, "Histogram", kHistogramEntries),
    Layout(kChannelMenu, "Channel", kChannelEntries),
    Layout(kMaskMenu, "Mask", kMaskEntries),
    Layout(kRgbMenu, "RGB", kRgbEntries),
    Layout(kZoomMenu, "Zoom", kZoomEntries),
    Layout(kViewWindowMenu, "View Window", kViewWindowEntries),
};

// BuildMenus fills kMenuIndexCount handles into app.menus and OnDestroy walks kMenuCount of them;
// the assertion keeps the two counts equal.
static_assert(kMenuIndexCount == kMenuCount, "AppState holds one handle per menu");

// The measuring rule of a command group: every item of the group is as wide
// as its reference text plus the given number of check-mark widths.
struct MeasureGroup {
    // Both bounds are inclusive.
    UINT first, last;
    const char* referenceText;
    int checkMarks;
};

// MeasureGroupOf checks these in order and the first range holding the id wins. Example: Open,
// 10005, falls in 10001-10099, so it is measured as the width of "Set As Wallpaper" plus two
// check-mark widths, the same as every other command row of the main menu.
const MeasureGroup kMeasureGroups[] = {
    {10001, 10099, "Set As Wallpaper", 2},
    {10100, 10199, "Centered", 1},
    {10200, 10299, "Capture Desktop", 1},
    {10300, 10399, "Image Combine", 1},
    {10400, 10499, "Brightness/Contrast/Gamma", 1},
    {10500, 10599, "Reverse Image", 1},
    {10600, 10699, "Gaussian 5x5", 1},
    {10700, 10799, "Green", 1},
    {10800, 10899, "Alpha", 1},
    {10900, 10999, "RGB -> BRG", 1},
    {11000, 11099, "Zoom 200%", 1},
    {12000, 12099, "Color Picker", 1},
    {13000, 13099, "Normalize", 1},
};

// Null for ids outside every range; such items keep the size Windows gave them.
const MeasureGroup* MeasureGroupOf(UINT id) {
    for (const MeasureGroup& g : kMeasureGroups)
        if (id >= g.first && id <= g.last) return &g;
    return nullptr;
}

// The submenu whose handle is an item's id, or null. Owner-drawn items carry
// their id in 32 bits; menu handles fit in them.
HMENU SubmenuOfItem(const AppState& app, UINT_PTR itemId) {
    // Compares only the low 32 bits of handle and id, the width of the itemID in the owner-draw
    // structures.
    for (HMENU menu : app.menus)
        if (menu && UINT(reinterpret_cast<UINT_PTR>(menu)) == UINT(itemId)) return menu;
    return nullptr;
}

// Whether the tool window of an open-window mark is open, from its settings
// flag; false for every other id.
bool ToolWindowOpen(const AppState& app, UINT id) {
    // Reads the open flags kept in settings, not the tool windows' handles, so the mark follows
    // those flags.
    const Settings& s = app.settings;
    switch (id) {
    case kCmdEditToolsWindow: return s.editOpen != 0;
    case kCmdBrowserWindow: return s.browserOpen != 0;
    case kCmdColorPickerWindow: return s.colorPickerOpen != 0;
    case kCmdHistogramWindow: return s.histogramOpen != 0;
    case kCmdMagnifyWindow: return s.magnifyOpen != 0;
    }
    return false;
}

}  // namespace

const MenuLayout& MenuLayoutOf(MenuIndex index) { return kLayouts[index]; }

bool BuildMenus(AppState& app) {
    // All popups are created first because a parent's submenu entry is appended with the submenu's
    // handle, which must already exist; the main menu, for one, refers to submenus at later
    // indices.
    for (int i = 0; i < kMenuIndexCount; ++i) {
        app.menus[i] = CreatePopupMenu();
        // Returns at once on failure; handles already created stay in app.menus and the later
        // slots are left as they were.
        if (!app.menus[i]) return false;
    }
    for (const MenuLayout& layout : kLayouts) {
        HMENU menu = app.menus[layout.index];
        for (int i = 0; i < layout.entryCount; ++i) {
            const MenuEntry& e = layout.entries[i];
            // For MF_POPUP the id argument is the submenu handle, which is how SubmenuOfItem later
            // recognises such items by itemID.
            if (e.submenu >= 0)
                AppendMenuA(menu, MF_OWNERDRAW | MF_POPUP, reinterpret_cast<UINT_PTR>(app.menus[e.submenu]), "");
            else if (e.id == kCmdSeparator) AppendMenuA(menu, MF_OWNERDRAW | MF_SEPARATOR, kCmdSeparator, "");
            else AppendMenuA(menu, MF_OWNERDRAW, e.id, "");
        }
    }
    return true;
}

const char* SubmenuLabel(const AppState& app, HMENU submenu) {
    // Null for a null handle, for an unknown handle and for the main menu, whose layout has no
    // label.
    if (!submenu) return nullptr;
    for (const MenuLayout& layout : kLayouts)
        if (app.menus[layout.index] == submenu) return layout.label;
    return nullptr;
}

const char* MenuItemLabel(const AppState& app, UINT_PTR itemId) {
    if (HMENU submenu = SubmenuOfItem(app, itemId)) return SubmenuLabel(app, submenu);
    // Command ids fit in 16 bits; a larger id that is no submenu handle gets no label.
    if (itemId > 0xFFFF) return nullptr;
    // Null for the separator id, which has no command row, so separators draw no text.
    return CommandLabel(UINT(itemId));
}

void OnMeasureMenuItem(HWND mainWindow, MEASUREITEMSTRUCT* item) {
    // Only menu items are handled; other owner-drawn controls are left alone.
    if (!item || item->CtlType != ODT_MENU) return;
    const AppState& app = App();
    // Submenu entries keep the system's measure.
    if (SubmenuOfItem(app, item->itemID)) return;
    if (item->itemID == kCmdSeparator) {
        item->itemWidth = 0;
        item->itemHeight = 6;
        return;
    }
    const MeasureGroup* group = MeasureGroupOf(item->itemID);
    if (!group) return;
    // Measured in the same stock GUI font that OnDrawMenuItem selects for drawing, so the measured
    // size matches the drawn label.
    ScopedGetDC dc(mainWindow);
    ScopedSelect font(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent = {};
    GetTextExtentPoint32A(dc, group->referenceText, lstrlenA(group->referenceText), &extent);
    // Example: with a reference text 90 pixels wide and a check mark 15, a main-menu item gets 90
    // + 2 * 15 = 120 pixels; every item of a group gets that width whatever its own label, and the
    // text's height as its height.
    item->itemWidth = UINT(extent.cx + group->checkMarks * GetSystemMetrics(SM_CXMENUCHECK));
    item->itemHeight = UINT(extent.cy);
}

void OnDrawMenuItem(const DRAWITEMSTRUCT* item) {
    if (!item || item->CtlType != ODT_MENU) return;
    const AppState& app = App();
    HDC dc = item->hDC;
    const RECT& r = item->rcItem;
    // The small-icon width sets the width of the icon column at the left of every item.
    const int s = GetSystemMetrics(SM_CXSMICON);
    // Submenu items get 0, so they are never taken for a separator nor given a tool-window mark.
    const UINT commandId = SubmenuOfItem(app, item->itemID) ? 0 : item->itemID;

    // 1. The font and the three brushes.
    ScopedSelect font(dc, GetStockObject(DEFAULT_GUI_FONT));
    ScopedGdiObj<HBRUSH> windowBrush(CreateSolidBrush(GetSysColor(COLOR_WINDOW)));
    ScopedGdiObj<HBRUSH> highlightBrush(CreateSolidBrush(GetSysColor(COLOR_MENUHILIGHT)));
    ScopedGdiObj<HBRUSH> menuBrush(CreateSolidBrush(GetSysColor(COLOR_MENU)));

    // 2. Background: a selected item's text area framed in black on the menu
    // colour.
    if (item->itemState & ODS_SELECTED) {
        // The selected frame starts just right of the icon column and reaches the item's right
        // edge.
        const RECT text = {s + 1, r.top, r.right, r.bottom};
        FillRect(dc, &text, menuBrush);
        FrameRect(dc, &text, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    } else {
        FillRect(dc, &r, windowBrush);
    }

    // 3. The icon column.
    const RECT column = {0, r.top, s, r.bottom};
    FillRect(dc, &column, highlightBrush);

    // 4. The label, at the top of the item.
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
    // Drawn from s + 4 at the item's top on a transparent background, so the fill beneath shows
    // through.
    if (const char* label = MenuItemLabel(app, item->itemID)) TextOutA(dc, s + 4, r.top, label, lstrlenA(label));

    // 5. A separator's line.
    if (commandId == kCmdSeparator) {
        // With the 6-pixel separator height, r.top + 2 puts the line near the middle of the item.
        MoveToEx(dc, s + 4, r.top + 2, nullptr);
        LineTo(dc, r.right, r.top + 2);
    }

    // 6. The icon column's edges.
    MoveToEx(dc, 0, r.top, nullptr);
    // The edge lines use whatever pen the menu's device context holds; the left edge is at x 0.
    LineTo(dc, 0, r.bottom);
    // The right edge is at s - 1, the column's last pixel.
    MoveToEx(dc, s - 1, r.top, nullptr);
    LineTo(dc, s - 1, r.bottom);

    // 7. The mark of an open tool window.
    if (ToolWindowOpen(app, commandId)) {
        ScopedSelect brush(dc, menuBrush);
        // The circle is inset 2 pixels from each side of the icon column and filled with the
        // menu-colour brush.
        Ellipse(dc, 2, r.top + 2, s - 2, r.bottom - 2);
    }

    // 8. The device context as it was; the brushes go with their owners.
    SetTextColor(dc, oldColor);
    // Text colour and background mode are put back, since the device context belongs to the menu.
    SetBkMode(dc, oldMode);
}

}  // namespace lumora

// The popup menus as the user meets them: the tree built at start-up, the
// size each owner-drawn item asks for, what an item looks like when drawn,
// and the Ctrl key bindings. Everything goes through the main window's
// procedure, as it does in the running program.
#include "support/ShellTestSupport.h"

#include <functional>

#include "app/Commands.h"
#include "app/Menus.h"
#include "app/ScopedWin.h"

using namespace shelltest;
using lumora::MenuIndex;

namespace {

// One expected item: a command (id and label), a separator ("-") or the
// entry of a submenu (id 0, the submenu's label and index).
struct Expected {
    UINT id;
    const char* label;
    // A value of -1 marks a command or separator; only submenu entries carry a MenuIndex here.
    int submenu = -1;
};

// The tree check recognises separators by id 10000 alone, so this id must not be given to a real
// command.
const Expected kSep = {10000, "-"};
Expected Sub(const char* label, MenuIndex index) { return {0, label, index}; }

struct ExpectedMenu {
    MenuIndex index;
    std::vector<Expected> items;
};

// Items are compared by position, so each list must keep the menu's own order, which is not always
// ascending (10201 comes before 10200, and 10504 before 10503). Labels are compared with STREQ and
// must match the program's text exactly as spelled.
std::vector<ExpectedMenu> ExpectedTree() {
    using namespace lumora;
    return {
        {kMainMenu,
         {{10001, "Copy"},
          {10002, "Edit"},
          {10003, "Paste"},
          {10004, "Print"},
          kSep,
          {10005, "Open...."},
          {10006, "Close"},
          {10007, "Save"},
          {10008, "Save As..."},
          kSep,
          {10009, "Reload"},
          {10010, "Delete"},
          {10011, "File Info"},
          kSep,
          {10012, "Next Image"},
          {10013, "Previous Image"},
          kSep,
          Sub("Set As Wallpaper", kWallpaperMenu),
          Sub("Capture Image", kCaptureMenu),
          {10014, "Slide Show"},
          kSep,
          Sub("Effects", kEffectsMenu),
          Sub("Zoom", kZoomMenu),
          {10015, "Options"},
          kSep,
          Sub("View Window", kViewWindowMenu),
          kSep,
          {10016, "About"},
          {10017, "Exit"}}},
        {kWallpaperMenu, {{10100, "Tiled"}, {10101, "Centered"}, {10102, "Stretched"}}},
        {kCaptureMenu, {{10201, "...From Desktop"}, {10200, "...From Window"}, {10204, "...From Device"}}},
        {kEffectsMenu,
         {{10300, "Undo"},
          {10301, "Redo"},
          kSep,
          {10302, "Select Rect"},
          {10303, "Select Ellipse"},
          kSep,
          Sub("Color Effects", kColorEffectsMenu),
          Sub("Transitions", kTransitionsMenu),
          Sub("Filters", kFiltersMenu),
          Sub("Histogram", kHistogramMenu),
          Sub("Channel", kChannelMenu),
          Sub("Mask", kMaskMenu),
          Sub("RGB", kRgbMenu),
          {10304, "Crop"},
          kSep,
          {10305, "Resize"},
          {10306, "Image Mixer"},
          {10307, "Image Combine"}}},
        {kColorEffectsMenu,
         {{10400, "Brightness/Contrast/Gamma"},
          kSep,
          {10401, "Increase Color Debth"},
          {10402, "Decrease Color Debth"},
          kSep,
          {10403, "Contour"},
          {10404, "Convert to Gray Scale"},
          {10405, "Dither"},
          {10406, "Invert"},
          {10407, "Pseudo Colors"},
          {10408, "Saturate"}}},
        {kTransitionsMenu,
         {{10500, "Ellipse"},
          {10501, "Flip"},
          {10502, "Pixelize"},
          {10504, "Reverse Image"},
          {10503, "Rotate By Angle"},
          {10505, "Rotate Left"},
          {10506, "Rotate Right"},
          {10507, "Warp"}}},
        {kFiltersMenu,
         {{10600, "Add Noise"},
          {10601, "Blur"},
          {10602, "Dilate"},
          {10603, "Edge"},
          {10604, "Emboss"},
          {10606, "Gaussian 3x3"},
          {10607, "Gaussian 5x5"},
          {10608, "Jitter"},
          {10609, "Median"},
          {10610, "Sharpen"},
          {10611, "Soften"}}},
        {kHistogramMenu,
         {{13000, "Equalize"}, {13001, "Normalize"}, {13002, "Stretch"}, kSep, {13003, "Log"}, {13004, "Root"}}},
        {kChannelMenu, {{10700, "Red"}, {10701, "Green"}, {10702, "Blue"}}},
        {kMaskMenu, {{10800, "Red"}, {10801, "Green"}, {10802, "Blue"}, {10803, "Alpha"}}},
        {kRgbMenu,
         {{10900, "RGB -> BGR"},
          {10901, "RGB -> BRG"},
          {10902, "RGB -> GBR"},
          {10903, "RGB -> GRB"},
          {10904, "RGB -> RBG"}}},
        {kZoomMenu, {{11000, "Zoom 50%"}, {11001, "Zoom 100%"}, {11002, "Zoom 150%"}, {11003, "Zoom 200%"}}},
        {kViewWindowMenu, {{12002, "Color Picker"}, {12003, "Histogram"}, {12004, "Magnify"}}},
    };
}

void DestroyMenus(AppState& app) {
    // The indices are walked from last to first and each slot is nulled, so a second call or the
    // next BuildMenus never sees a handle that has already been destroyed.
    for (int i = lumora::kMenuCount - 1; i >= 0; --i) {
        if (app.menus[i]) DestroyMenu(app.menus[i]);
        app.menus[i] = nullptr;
    }
}

// A 32-bit top-down DIB section selected into a memory DC.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), dc_(nullptr) {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        // A negative height makes the DIB top-down, so row y of bits_ is row y of the DC; at 32
        // bits each pixel is one DWORD.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bitmap_.Reset(CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0));
        // The object selected before is kept so the destructor can put it back.
        select_ = SelectObject(dc_, bitmap_);
        // RGB(1, 2, 3) is the marker the drawing tests look for to prove that a pixel was left
        // untouched.
        Fill(RGB(1, 2, 3));
    }
    // The old object is put back before the members are destroyed, so bitmap_ is deleted while it
    // is no longer selected into dc_.
    ~Canvas() { SelectObject(dc_, select_); }
    HDC Dc() const { return dc_; }
    void Fill(COLORREF c) {
        // GdiFlush makes pending GDI work finish before the memory is touched. DIB memory holds
        // blue in the low byte while COLORREF holds red there, so red and blue are swapped: RGB(1,
        // 2, 3) is stored as RGB(3, 2, 1).
        GdiFlush();
        for (int i = 0; i < w_ * h_; ++i) bits_[i] = RGB(GetBValue(c), GetGValue(c), GetRValue(c));
    }
    COLORREF At(int x, int y) const {
        // Flushing makes the item handler's drawing visible in bits_; the swap back turns the
        // stored BGR value into a COLORREF again.
        GdiFlush();
        const DWORD p = bits_[y * w_ + x];
        return RGB(GetBValue(p), GetGValue(p), GetRValue(p));
    }
    int Width() const { return w_; }

private:
    int w_, h_;
    lumora::ScopedMemDC dc_;
    lumora::ScopedGdiObj<HBITMAP> bitmap_;
    DWORD* bits_ = nullptr;
    HGDIOBJ select_ = nullptr;
};

}  // namespace

class Menus : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // A failed BuildMenus stops the test here, before any menu handle is used.
        ASSERT_TRUE(lumora::BuildMenus(App()));
    }
    void TearDown() override {
        // The menus are destroyed before the base fixture tears down the main window.
        DestroyMenus(App());
        MainWindowTest::TearDown();
    }

    // Preset sizes let a test see whether the handler overwrites the fields or leaves them as they
    // were (test 508 relies on this).
    static MEASUREITEMSTRUCT Measure(UINT_PTR itemId, UINT presetWidth = 0, UINT presetHeight = 0) {
        MEASUREITEMSTRUCT m = {};
        m.CtlType = ODT_MENU;
        m.itemID = UINT(itemId);
        m.itemWidth = presetWidth;
        m.itemHeight = presetHeight;
        SendMessageA(App().mainWindow, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&m));
        return m;
    }

    static void Draw(Canvas& canvas, UINT_PTR itemId, const RECT& r, UINT state) {
        DRAWITEMSTRUCT d = {};
        d.CtlType = ODT_MENU;
        d.itemID = UINT(itemId);
        d.itemAction = ODA_DRAWENTIRE;
        d.itemState = state;
        // For owner-drawn menus hwndItem carries the handle of the menu that holds the item, here
        // always the main menu. itemID may be a command id or a submenu handle cast to UINT.
        d.hwndItem = reinterpret_cast<HWND>(App().menus[lumora::kMainMenu]);
        d.hDC = canvas.Dc();
        d.rcItem = r;
        SendMessageA(App().mainWindow, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d));
    }

    // The text is measured with DEFAULT_GUI_FONT in a DC of the main window, the same font the
    // hand-drawn reference at 583 uses. The old font is put back and the DC released.
    static SIZE TextSize(const char* text) {
        HDC dc = GetDC(App().mainWindow);
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SIZE size = {};
        GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
        SelectObject(dc, old);
        ReleaseDC(App().mainWindow, dc);
        return size;
    }
};

TEST_F(Menus, TreeHoldsEveryItemInOrderOwnerDrawnWithoutText) {
    AppState& app = App();
    for (const ExpectedMenu& menu : ExpectedTree()) {
        SCOPED_TRACE(testing::Message() << "menu " << menu.index);
        HMENU handle = app.menus[menu.index];
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(GetMenuItemCount(handle), int(menu.items.size()));
        for (size_t i = 0; i < menu.items.size(); ++i) {
            const Expected& e = menu.items[i];
            SCOPED_TRACE(testing::Message() << "item " << i << " " << e.label);
            // The buffer starts as "x", so reading back an empty string proves the item really
            // holds no text rather than the buffer going unwritten.
            char text[64] = "x";
            MENUITEMINFOA info = {};
            info.cbSize = sizeof info;
            info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
            info.dwTypeData = text;
            info.cch = sizeof text;
            // TRUE looks the item up by position, which is why the expected lists must follow the
            // menu order.
            ASSERT_TRUE(GetMenuItemInfoA(handle, UINT(i), TRUE, &info));
            EXPECT_TRUE(info.fType & MFT_OWNERDRAW);
            // Never greyed, disabled or checked (the system keeps separators
            // disabled itself).
            if (e.id != 10000) {
                // Separators are skipped here because the system itself reports them as disabled.
                EXPECT_EQ(info.fState & (MFS_GRAYED | MFS_DISABLED | MFS_CHECKED), 0u);
            }
            EXPECT_STREQ(text, "");
            if (e.submenu >= 0) {
                EXPECT_EQ(info.hSubMenu, app.menus[e.submenu]);
                EXPECT_STREQ(lumora::SubmenuLabel(app, info.hSubMenu), e.label);
                // A submenu entry's label must be found both by its handle and by that handle used
                // as an item id, since drawing and measuring receive it as an id.
                EXPECT_STREQ(lumora::MenuItemLabel(app, reinterpret_cast<UINT_PTR>(info.hSubMenu)), e.label);
            } else if (e.id == 10000) {
                EXPECT_TRUE(info.fType & MFT_SEPARATOR);
                EXPECT_EQ(info.wID, 10000u);
                EXPECT_EQ(lumora::MenuItemLabel(app, 10000), nullptr);
            } else {
                EXPECT_EQ(info.hSubMenu, nullptr);
                EXPECT_FALSE(info.fType & MFT_SEPARATOR);
                EXPECT_EQ(info.wID, e.id);
                EXPECT_STREQ(lumora::MenuItemLabel(app, info.wID), e.label);
            }
        }
    }
    // The main menu is nobody's submenu, so it has no label.
    EXPECT_EQ(lumora::SubmenuLabel(app, app.menus[lumora::kMainMenu]), nullptr);
}

TEST_F(Menus, CommandsOutsideTheMenusStillHaveTheirLabels) {
    const struct {
        UINT id;
        const char* label;
    } cases[] = {
        {10202, "Select Source"}, {10203, "Acquire Image"}, {10605, "Erode"}, {12000, "Edit"}, {12001, "Browser"},
    };
    for (const auto& c : cases) EXPECT_STREQ(lumora::CommandLabel(c.id), c.label) << c.id;
    // These ids are the separator, ids just past a group's last command (10018, 10308, 11004,
    // 13005) and 10099, just below the wallpaper group.
    for (UINT id : {10000u, 10018u, 10099u, 10308u, 11004u, 13005u}) EXPECT_EQ(lumora::CommandLabel(id), nullptr) << id;
}

// An item's width comes from its group's reference text, not from its own label: "Exit" and "Save
// As..." both measure as "Set As Wallpaper" plus two check-mark widths. For example, "Centered" at
// 45 pixels with SM_CXMENUCHECK at 15 makes each wallpaper item 60 wide. The height is the text's
// height.
TEST_F(Menus, ItemsOfAGroupAreAsWideAsTheGroupsReferenceText) {
    const int check = GetSystemMetrics(SM_CXMENUCHECK);
    const struct {
        std::vector<UINT> ids;
        const char* reference;
        int checks;
    } groups[] = {
        {{10001, 10005, 10008, 10017}, "Set As Wallpaper", 2},
        {{10100, 10101, 10102}, "Centered", 1},
        {{10200, 10201, 10204}, "Capture Desktop", 1},
        {{10300, 10304, 10307}, "Image Combine", 1},
        {{10400, 10404, 10408}, "Brightness/Contrast/Gamma", 1},
        {{10500, 10504, 10507}, "Reverse Image", 1},
        {{10600, 10601, 10611}, "Gaussian 5x5", 1},
        {{10700, 10702}, "Green", 1},
        {{10800, 10803}, "Alpha", 1},
        {{10900, 10904}, "RGB -> BRG", 1},
        {{11000, 11003}, "Zoom 200%", 1},
        {{12002, 12004}, "Color Picker", 1},
        {{13000, 13004}, "Normalize", 1},
    };
    for (const auto& g : groups) {
        const SIZE text = TextSize(g.reference);
        ASSERT_GT(text.cx, 0);
        for (UINT id : g.ids) {
            const MEASUREITEMSTRUCT m = Measure(id);
            EXPECT_EQ(int(m.itemWidth), text.cx + g.checks * check) << id;
            EXPECT_EQ(int(m.itemHeight), text.cy) << id;
        }
    }
}

TEST_F(Menus, SeparatorIsSixHighAndSubmenuEntriesKeepTheSystemsMeasure) {
    // The presets of 50 show that the separator's height is set to 6 and its width to 0 rather
    // than left alone.
    const MEASUREITEMSTRUCT sep = Measure(10000, 50, 50);
    EXPECT_EQ(sep.itemHeight, 6u);
    EXPECT_EQ(sep.itemWidth, 0u);
    for (MenuIndex sub : {lumora::kEffectsMenu, lumora::kFiltersMenu, lumora::kViewWindowMenu}) {
        // Submenu entries arrive with their handle as the item id, and the handler leaves the
        // presets of 77 x 33 as they were.
        const MEASUREITEMSTRUCT m = Measure(reinterpret_cast<UINT_PTR>(App().menus[sub]), 77, 33);
        EXPECT_EQ(m.itemWidth, 77u);
        EXPECT_EQ(m.itemHeight, 33u);
    }
}

TEST_F(Menus, SelectedItemIsFramedInBlackOnTheMenuColour) {
    // s is the width of the icon column. With s = 16, columns 0 and 15 are its black edges, column
    // 16 is left untouched, and the text frame starts at 17.
    const int s = GetSystemMetrics(SM_CXSMICON);
    Canvas canvas(220, 40);
    const RECT r = {0, 10, 200, 28};
    Draw(canvas, 10601, r, ODS_SELECTED);
    const COLORREF black = RGB(0, 0, 0);
    const COLORREF menu = GetSysColor(COLOR_MENU), highlight = GetSysColor(COLOR_MENUHILIGHT);
    // The icon column between its two edge lines, whole height.
    for (int y = r.top; y < r.bottom; ++y) {
        EXPECT_EQ(canvas.At(0, y), black) << y;
        EXPECT_EQ(canvas.At(s - 1, y), black) << y;
        for (int x = 1; x < s - 1; ++x) ASSERT_EQ(canvas.At(x, y), highlight) << x << "," << y;
    }
    // The frame around the text area, from S + 1 to the right edge.
    for (int y = r.top; y < r.bottom; ++y) {
        EXPECT_EQ(canvas.At(s + 1, y), black) << y;
        EXPECT_EQ(canvas.At(r.right - 1, y), black) << y;
    }
    for (int x = s + 1; x < r.right; ++x) {
        EXPECT_EQ(canvas.At(x, r.top), black) << x;
        EXPECT_EQ(canvas.At(x, r.bottom - 1), black) << x;
    }
    // Menu colour inside the frame, past the label.
    const int textEnd = s + 4 + TextSize("Blur").cx;
    for (int x = textEnd + 2; x < r.right - 1; ++x) ASSERT_EQ(canvas.At(x, (r.top + r.bottom) / 2), menu) << x;
    // Column S is left as it was (neither column nor text area).
    EXPECT_EQ(canvas.At(s, r.top + 5), RGB(1, 2, 3));
    // Nothing is drawn outside the item.
    EXPECT_EQ(canvas.At(5, r.top - 1), RGB(1, 2, 3));
    EXPECT_EQ(canvas.At(5, r.bottom), RGB(1, 2, 3));
}

TEST_F(Menus, UnselectedItemIsOnTheWindowColourWithoutFrame) {
    const int s = GetSystemMetrics(SM_CXSMICON);
    Canvas canvas(220, 40);
    const RECT r = {0, 10, 200, 28};
    // A state of 0 is an unselected item: the text area is filled with the window colour and has
    // no frame, while the icon column at 558 still shows the highlight colour.
    Draw(canvas, 10601, r, 0);
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(canvas.At(s, r.top + 5), window);
    for (int x = s + 4 + TextSize("Blur").cx + 2; x < r.right; ++x) {
        ASSERT_EQ(canvas.At(x, r.top), window) << x;
        ASSERT_EQ(canvas.At(x, r.bottom - 1), window) << x;
    }
    EXPECT_EQ(canvas.At(r.right - 1, r.top + 5), window);
    EXPECT_EQ(canvas.At(1, r.top + 5), GetSysColor(COLOR_MENUHILIGHT));
}

TEST_F(Menus, LabelsAreWrittenAtTheTopAfterTheIconColumn) {
    const int s = GetSystemMetrics(SM_CXSMICON);
    struct Case {
        UINT_PTR id;
        const char* label;
    };
    const Case cases[] = {
        {10008, "Save As..."},
        {10005, "Open...."},
        {10401, "Increase Color Debth"},
        {reinterpret_cast<UINT_PTR>(App().menus[lumora::kFiltersMenu]), "Filters"},
        {reinterpret_cast<UINT_PTR>(App().menus[lumora::kViewWindowMenu]), "View Window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RECT r = {0, 7, 240, 27};
        Canvas drawn(260, 40), expected(260, 40);
        Draw(drawn, c.id, r, 0);
        // The same text written by hand on the window colour.
        const RECT area = {s + 1, r.top, r.right, r.bottom};
        lumora::ScopedGdiObj<HBRUSH> window(CreateSolidBrush(GetSysColor(COLOR_WINDOW)));
        FillRect(expected.Dc(), &area, window);
        HGDIOBJ old = SelectObject(expected.Dc(), GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(expected.Dc(), TRANSPARENT);
        SetTextColor(expected.Dc(), GetSysColor(COLOR_MENUTEXT));
        TextOutA(expected.Dc(), s + 4, r.top, c.label, lstrlenA(c.label));
        SelectObject(expected.Dc(), old);
        int differences = 0, inked = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = s + 1; x < r.right; ++x) {
                differences += drawn.At(x, y) != expected.At(x, y);
                // inked counts the reference pixels that differ from the background, so zero
                // differences cannot come from comparing two blank areas.
                inked += expected.At(x, y) != GetSysColor(COLOR_WINDOW);
            }
        EXPECT_GT(inked, 0);
        EXPECT_EQ(differences, 0);
    }
}

TEST_F(Menus, SeparatorIsALineBelowItsTop) {
    const int s = GetSystemMetrics(SM_CXSMICON);
    Canvas canvas(220, 30);
    const RECT r = {0, 10, 200, 16};
    // With the item rectangle starting at row 10, the separator's line lies on row 12 and runs
    // from s + 4 to the right edge; rows 11 and 13 and column s + 2 stay in the window colour.
    Draw(canvas, 10000, r, 0);
    for (int x = s + 4; x < r.right; ++x) ASSERT_EQ(canvas.At(x, r.top + 2), RGB(0, 0, 0)) << x;
    EXPECT_EQ(canvas.At(s + 2, r.top + 2), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(canvas.At(s + 10, r.top + 1), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(canvas.At(s + 10, r.top + 3), GetSysColor(COLOR_WINDOW));
    // The icon column's black edges reach from the item's top row to its bottom row for a
    // separator too.
    EXPECT_EQ(canvas.At(0, r.top), RGB(0, 0, 0));
    EXPECT_EQ(canvas.At(s - 1, r.bottom - 1), RGB(0, 0, 0));
}

TEST_F(Menus, OpenToolWindowsAreMarkedInTheIconColumn) {
    const int s = GetSystemMetrics(SM_CXSMICON);
    lumora::Settings& settings = App().settings;
    struct Case {
        UINT id;
        LONG* flag;
    };
    const Case cases[] = {
        {12000, &settings.editOpen},      {12001, &settings.browserOpen}, {12002, &settings.colorPickerOpen},
        {12003, &settings.histogramOpen}, {12004, &settings.magnifyOpen},
    };
    const RECT r = {0, 4, 150, 24};
    // The mark is checked at the middle of the icon column: with s = 16 and rows 4 to 24 that is
    // (8, 14).
    const int cx = s / 2, cy = (r.top + r.bottom) / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Canvas canvas(160, 30);
        Draw(canvas, c.id, r, 0);
        EXPECT_EQ(canvas.At(cx, cy), GetSysColor(COLOR_MENUHILIGHT));
        *c.flag = 1;
        Draw(canvas, c.id, r, 0);
        EXPECT_EQ(canvas.At(cx, cy), GetSysColor(COLOR_MENU));
        // The ellipse's outline in the current (black) pen, inside the column.
        EXPECT_EQ(canvas.At(2, cy), RGB(0, 0, 0));
        EXPECT_EQ(canvas.At(1, cy), GetSysColor(COLOR_MENUHILIGHT));
        // Another window's flag marks nothing here.
        *c.flag = 0;
        // For every id but 12003 the histogram flag is set, to show that another window's flag
        // leaves this item unmarked; for 12003 itself every flag is zero at this point.
        settings.histogramOpen = c.id == 12003 ? 0 : 1;
        Draw(canvas, c.id, r, 0);
        EXPECT_EQ(canvas.At(cx, cy), GetSysColor(COLOR_MENUHILIGHT));
        settings.histogramOpen = 0;
    }
    // Other items never carry a mark.
    settings.histogramOpen = settings.magnifyOpen = settings.editOpen = 1;
    Canvas canvas(160, 30);
    Draw(canvas, 10601, r, 0);
    EXPECT_EQ(canvas.At(cx, cy), GetSysColor(COLOR_MENUHILIGHT));
    Draw(canvas, reinterpret_cast<UINT_PTR>(App().menus[lumora::kHistogramMenu]), r, 0);
    EXPECT_EQ(canvas.At(cx, cy), GetSysColor(COLOR_MENUHILIGHT));
}

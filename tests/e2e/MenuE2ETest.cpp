// The popup menu as the user meets it: opened with the right mouse button,
// walked with the keyboard, its items drawn by the program; the Options and
// About sheets; "Exit". Lumora.exe is driven from this process and the menu
// read back from the screen.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

// Horizontal bands of colour, so that a blur changes the picture visibly.
COLORREF Bands(int x, int y) { return ((x / 4 + y / 4) % 2) ? RGB(250, 20, 20) : RGB(10, 10, 240); }

struct MenuWindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectMenuWindows(HWND wnd, LPARAM param) {
    auto* s = reinterpret_cast<MenuWindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    char cls[32] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (pid == s->pid && std::strcmp(cls, "#32768") == 0 && IsWindowVisible(wnd)) s->found.push_back(wnd);
    return TRUE;
}

// The visible popup-menu windows of a process.
std::vector<HWND> MenuWindows(DWORD pid) {
    MenuWindowSearch search{pid, {}};
    EnumWindows(CollectMenuWindows, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits for a menu window that is not among `known`.
HWND WaitForNewMenuWindow(DWORD pid, const std::vector<HWND>& known, DWORD timeoutMs = 5000) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND w : MenuWindows(pid))
                if (std::find(known.begin(), known.end(), w) == known.end()) found = w;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

void MouseButton(DWORD flags) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}

// A right click at the middle of the window's client area.
void RightClick(HWND wnd) {
    const RECT client = ClientRectOnScreen(wnd);
    SetCursorPos((client.left + client.right) / 2, (client.top + client.bottom) / 2);
    Sleep(50);
    MouseButton(MOUSEEVENTF_RIGHTDOWN);
    MouseButton(MOUSEEVENTF_RIGHTUP);
}

// A key for the menu's own loop: posted into the thread that tracks the menu.
void MenuKey(HWND menuWindow, WPARAM vk) {
    PostMessageA(menuWindow, WM_KEYDOWN, vk, 1);
    PostMessageA(menuWindow, WM_KEYUP, vk, LPARAM(0xC0000001));
    Sleep(30);
}

// The label as the program writes it: DEFAULT_GUI_FONT, menu text colour, on
// the given background.
std::vector<COLORREF> RenderLabel(const char* label, int w, int h, COLORREF background) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    DWORD* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    HBRUSH brush = CreateSolidBrush(background);
    const RECT all = {0, 0, w, h};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
    TextOutA(dc, 0, 0, label, lstrlenA(label));
    GdiFlush();
    std::vector<COLORREF> out(size_t(w) * h);
    for (int i = 0; i < w * h; ++i) out[i] = RGB(GetBValue(bits[i]), GetGValue(bits[i]), GetRValue(bits[i]));
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return out;
}

SIZE LabelSize(const char* label) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size = {};
    GetTextExtentPoint32A(dc, label, lstrlenA(label), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size;
}

// The highlighted item of a menu window as it is on the screen: the black
// frame's rectangle in screen coordinates (empty when none is seen).
struct Highlight {
    RECT frame = {};
    bool found = false;
};

Highlight FindHighlight(const ScreenShot& shot, const RECT& menu, int iconWidth) {
    Highlight h;
    // The frame's left edge is one pixel right of the icon column; look for
    // the top-left corner along that column, below the menu's border.
    for (int border = 0; border < 6 && !h.found; ++border) {
        const int x = menu.left + border + iconWidth + 1;
        for (int y = menu.top; y < menu.bottom - 1; ++y) {
            if (shot.At(x, y) != RGB(0, 0, 0) || shot.At(x + 1, y) != RGB(0, 0, 0)) continue;
            if (shot.At(x + 1, y + 1) != GetSysColor(COLOR_MENU)) continue;
            // A corner: follow the top edge and the left edge.
            int right = x;
            while (right + 1 < menu.right && shot.At(right + 1, y) == RGB(0, 0, 0)) ++right;
            int bottom = y;
            while (bottom + 1 < menu.bottom && shot.At(x, bottom + 1) == RGB(0, 0, 0)) ++bottom;
            h.frame = RECT{x, y, right + 1, bottom + 1};
            h.found = true;
            break;
        }
    }
    return h;
}

// Whether the highlighted item of a menu window shows `label`: the black
// frame with the label written at its top, 3 pixels into it, and the icon
// column beside it in the highlight colour. frame receives the frame's
// rectangle on the screen.
bool HighlightShows(HWND menuWindow, const char* label, RECT* frame = nullptr) {
    const int s = GetSystemMetrics(SM_CXSMICON);
    const SIZE size = LabelSize(label);
    const std::vector<COLORREF> expected = RenderLabel(label, size.cx, size.cy, GetSysColor(COLOR_MENU));
    RECT menuRect = {};
    GetWindowRect(menuWindow, &menuRect);
    ScreenShot shot(menuRect);
    const Highlight h = FindHighlight(shot, menuRect, s);
    if (!h.found || h.frame.bottom - h.frame.top < size.cy) return false;
    // Rows 0 and the last one are the frame's edges.
    const int rows = std::min<int>(size.cy, h.frame.bottom - h.frame.top - 1);
    for (int y = 1; y < rows; ++y)
        for (int x = 0; x < size.cx; ++x)
            if (shot.At(h.frame.left + 3 + x, h.frame.top + y) != expected[size_t(y) * size.cx + x]) return false;
    // The icon column: between its edge line at S - 1 and the frame at S + 1.
    if (shot.At(h.frame.left - 3, (h.frame.top + h.frame.bottom) / 2) != GetSysColor(COLOR_MENUHILIGHT)) return false;
    if (frame) *frame = h.frame;
    return true;
}

class Menu : public LumoraTest {
protected:
    void TearDown() override {
        if (lumora_.Running()) {
            for (HWND m : MenuWindows(lumora_.Pid())) MenuKey(m, VK_ESCAPE);
            lumora_.Close();
        }
        LumoraTest::TearDown();
    }

    // Starts Lumora on a picture and waits until it shows it.
    HWND StartOn(const std::string& file) {
        const std::string path = MakeFile(file, BmpBytes(kPictureWidth, kPictureHeight, Bands));
        if (!lumora_.Start("\"" + path + "\"")) return nullptr;
        HWND wnd = lumora_.WaitForMainWindow();
        if (!wnd) return nullptr;
        WaitForTitle(wnd, [&](const std::string& t) { return t.rfind(file, 0) == 0; });
        return wnd;
    }

    // Opens the main popup menu with the right button; null when no menu
    // appears (a build whose right button opens nothing).
    HWND OpenMainMenu(HWND wnd) {
        SetForegroundWindow(wnd);
        RightClick(wnd);
        return WaitForNewMenuWindow(lumora_.Pid(), {});
    }

    // Presses Down in the menu window until the highlighted item shows
    // `label` (at most `maxSteps` presses).
    static bool SelectItem(HWND menuWindow, const char* label, int maxSteps = 30) {
        for (int i = 0; i < maxSteps; ++i) {
            const LONG before = HighlightTop(menuWindow);
            MenuKey(menuWindow, VK_DOWN);
            // The frame moves on the screen, then its label is read.
            WaitUntil([&] { return HighlightTop(menuWindow) != before; }, 3000);
            if (WaitUntil([&] { return HighlightShows(menuWindow, label); }, 300)) return true;
        }
        return false;
    }

    // The top of the highlight frame on the screen, or -1.
    static LONG HighlightTop(HWND menuWindow) {
        RECT menuRect = {};
        GetWindowRect(menuWindow, &menuRect);
        const Highlight h = FindHighlight(ScreenShot(menuRect), menuRect, GetSystemMetrics(SM_CXSMICON));
        return h.found ? h.frame.top : -1;
    }

    // Selects the submenu entry `label` and opens it with Right; answers the
    // submenu's window.
    HWND EnterSubmenu(HWND menuWindow, const char* label) {
        if (!SelectItem(menuWindow, label)) return nullptr;
        const std::vector<HWND> known = MenuWindows(lumora_.Pid());
        MenuKey(menuWindow, VK_RIGHT);
        return WaitForNewMenuWindow(lumora_.Pid(), known);
    }

    // Chooses `label` in the menu window with Return; answers whether the
    // menus closed.
    bool Choose(HWND menuWindow, const char* label) {
        // The item may already be highlighted on entering a submenu.
        if (!HighlightShows(menuWindow, label) && !SelectItem(menuWindow, label)) return false;
        MenuKey(menuWindow, VK_RETURN);
        return WaitUntil([&] { return MenuWindows(lumora_.Pid()).empty(); });
    }

    // The client area's pixels, repainted and read until they have held
    // still for half a second (the screen lags behind the other process).
    static std::vector<COLORREF> SettledClient(HWND wnd) {
        InvalidateRect(wnd, nullptr, FALSE);
        std::vector<COLORREF> last;
        int still = 0;
        for (int i = 0; i < 100 && still < 5; ++i) {
            Sleep(100);
            const RECT r = ClientRectOnScreen(wnd);
            ScreenShot shot(r);
            std::vector<COLORREF> now;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) now.push_back(shot.At(x, y));
            still = now == last ? still + 1 : 0;
            last = std::move(now);
        }
        return last;
    }

    static constexpr int kPictureWidth = 120, kPictureHeight = 90;
    LumoraProcess lumora_;
};

}  // namespace

TEST_F(Menu, RightClickOpensTheMenuAndTheKeyboardChoosesZoom) {
    HWND wnd = StartOn("menu zoom.bmp");
    ASSERT_NE(wnd, nullptr);
    HWND menu = OpenMainMenu(wnd);
    ASSERT_NE(menu, nullptr) << "the right button opened no menu";
    HWND zoom = EnterSubmenu(menu, "Zoom");
    ASSERT_NE(zoom, nullptr);
    ASSERT_TRUE(Choose(zoom, "Zoom 200%"));
    // Twice the picture and the frame.
    const int frame = 2 * GetSystemMetrics(SM_CXFRAME);
    RECT after = {};
    EXPECT_TRUE(WaitUntil([&] {
        GetWindowRect(wnd, &after);
        return after.right - after.left == (kPictureWidth + frame) * 2;
    })) << after.right - after.left;
}

TEST_F(Menu, OpenMenuShowsTheLabelsInOrderInTheHighlightFrame) {
    HWND wnd = StartOn("menu look.bmp");
    ASSERT_NE(wnd, nullptr);
    HWND menu = OpenMainMenu(wnd);
    ASSERT_NE(menu, nullptr) << "the right button opened no menu";
    // The selectable items of the main menu from the top (the keyboard
    // skips separators).
    const char* labels[] = {
        "Copy",          "Edit",       "Paste",   "Print",     "Open....",   "Close",          "Save",
        "Save As...",    "Reload",     "Delete",  "File Info", "Next Image", "Previous Image", "Set As Wallpaper",
        "Capture Image", "Slide Show", "Effects", "Zoom",      "Options",    "View Window",    "About",
        "Exit"};
    const SIZE text = LabelSize("Set As Wallpaper");
    LONG lastTop = -1, width = -1;
    for (const char* label : labels) {
        SCOPED_TRACE(label);
        MenuKey(menu, VK_DOWN);
        RECT frame = {};
        ASSERT_TRUE(WaitUntil([&] { return HighlightShows(menu, label, &frame) && frame.top > lastTop; }, 5000));
        // Each item below the one before; the file and program commands all
        // as high as their text and all as wide as one another.
        lastTop = frame.top;
        const bool command = std::strcmp(label, "Set As Wallpaper") != 0 && std::strcmp(label, "Capture Image") != 0 &&
                             std::strcmp(label, "Effects") != 0 && std::strcmp(label, "Zoom") != 0 &&
                             std::strcmp(label, "View Window") != 0;
        if (!command) continue;
        EXPECT_EQ(frame.bottom - frame.top, text.cy);
        if (width < 0) width = frame.right - frame.left;
        EXPECT_EQ(frame.right - frame.left, width);
    }
    // The widest rule of the menu: "Set As Wallpaper" and two check marks
    // past the icon column fit in the frame.
    EXPECT_GE(width + GetSystemMetrics(SM_CXSMICON) + 1, text.cx + 2 * GetSystemMetrics(SM_CXMENUCHECK));
}

// Needs the effect dispatcher: without it "Blur" leaves the picture as it is
// and the test is skipped.
TEST_F(Menu, BlurFromTheFiltersMenuChangesThePictureAndUndoBringsItBack) {
    HWND wnd = StartOn("menu blur.bmp");
    ASSERT_NE(wnd, nullptr);
    const std::vector<COLORREF> original = SettledClient(wnd);
    HWND menu = OpenMainMenu(wnd);
    ASSERT_NE(menu, nullptr) << "the right button opened no menu";
    HWND effects = EnterSubmenu(menu, "Effects");
    ASSERT_NE(effects, nullptr);
    HWND filters = EnterSubmenu(effects, "Filters");
    ASSERT_NE(filters, nullptr);
    ASSERT_TRUE(Choose(filters, "Blur"));
    const std::vector<COLORREF> blurred = SettledClient(wnd);
    ASSERT_EQ(blurred.size(), original.size());
    ASSERT_NE(blurred, original) << "\"Blur\" left the picture on the screen as it was";

    // "Undo" brings the picture back pixel for pixel.
    menu = OpenMainMenu(wnd);
    ASSERT_NE(menu, nullptr);
    effects = EnterSubmenu(menu, "Effects");
    ASSERT_NE(effects, nullptr);
    ASSERT_TRUE(Choose(effects, "Undo"));
    EXPECT_TRUE(SettledClient(wnd) == original);
}

TEST_F(Menu, OptionsAndAboutSheetsShowTheirFourPagesInOrder) {
    HWND wnd = StartOn("menu sheets.bmp");
    ASSERT_NE(wnd, nullptr);
    const struct {
        UINT command;
        const char* caption;
        std::vector<std::string> pages;
    } sheets[] = {
        {10015, "Lumora Options", {"Lumora Options", "More Options", "File Associations", "Capture Options"}},
        {10016, "About Lumora", {"About", "Credits", "License", "Help"}},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.caption);
        PostCommand(wnd, sheet.command);
        HWND dialog = lumora_.WaitForDialog(sheet.caption);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), wnd);
        // The sheet is modal: the main window waits for it.
        EXPECT_FALSE(IsWindowEnabled(wnd));
        for (size_t i = 0; i < sheet.pages.size(); ++i) {
            PostMessageA(dialog, PSM_SETCURSEL, i, 0);
            const std::string& page = sheet.pages[i];
            EXPECT_TRUE(WaitUntil(
                [&] {
                    // The shown page carries its tab's title as its caption.
                    HWND shown = reinterpret_cast<HWND>(SendMessageA(dialog, PSM_GETCURRENTPAGEHWND, 0, 0));
                    return shown && WindowText(shown) == page;
                },
                5000))
                << page;
        }
        // No Apply button.
        HWND apply = GetDlgItem(dialog, 0x3021);
        EXPECT_TRUE(apply == nullptr || !IsWindowVisible(apply));
        PressButton(dialog, IDCANCEL);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
        EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(wnd) != FALSE; }));
    }
}

TEST_F(Menu, ExitEndsTheProgramWithCodeZero) {
    HWND wnd = StartOn("menu exit.bmp");
    ASSERT_NE(wnd, nullptr);
    PostCommand(wnd, 10017);
    ASSERT_TRUE(lumora_.WaitForExit());
    EXPECT_EQ(lumora_.ExitCode(), 0u);
    EXPECT_TRUE(LumoraWindows().empty());
}

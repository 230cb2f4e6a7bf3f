// The five tool windows as the user meets them in the running program: switched
// on and off from the menu and their close boxes, placed where they were left
// (back on the screen for three of them), the Histogram's curves, the Color
// Picker's colours and the Magnify window's cut-out read from the screen.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

struct ToolWindowCase {
    UINT command;
    const char* caption;
    const char* flag;
    const char* xName;
    const char* yName;
    bool keptOnScreen;
};

const ToolWindowCase kToolWindows[] = {
    {12002, "Color Picker", "Color Picker", "ColorPickerX Pos", "ColorPickerY Pos", true},
    {12003, "Histogram", "Histogram", "HistogramX Pos", "HistogramY Pos", true},
    {12004, "Magnify Window", "Magnify", "MagnifyX Pos", "MagnifyY Pos", true},
    {12001, "Browser Window", "Browser", "BrowserX Pos", "BrowserY Pos", false},
    {12000, "Edit Tools", "Edit", "EditX Pos", "EditY Pos", false},
};

RECT WindowRect(HWND wnd) {
    RECT r = {};
    GetWindowRect(wnd, &r);
    return r;
}

LONG Setting(const char* name) {
    DWORD v = 0xDEADBEEF;
    ReadSettingNumber(name, &v);
    return LONG(v);
}

HWND OpenTool(LumoraProcess& lumora, HWND main, const ToolWindowCase& c) {
    PostCommand(main, c.command);
    HWND tool = lumora.WaitForDialog(c.caption, 5000);
    if (tool) WaitUntil([&] { return IsWindowVisible(tool) != FALSE; }, 5000);
    return tool;
}

bool Gone(HWND wnd) {
    return WaitUntil([&] { return !IsWindow(wnd); }, 5000);
}

COLORREF Coded(int x, int y) { return RGB(x * 2, y * 3, 77); }
constexpr int kCodedW = 120, kCodedH = 80;

COLORREF Inverted(COLORREF c) { return RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c)); }

LPARAM At(int x, int y) { return MAKELPARAM(WORD(SHORT(x)), WORD(SHORT(y))); }

// Moves the mouse over a client point of wnd: the pointer itself goes there
// (so that the moves Wine makes up from it agree) and the move is posted.
void MoveMouse(HWND wnd, int x, int y) {
    POINT p = {x, y};
    ClientToScreen(wnd, &p);
    SetCursorPos(p.x, p.y);
    PostMessageA(wnd, WM_MOUSEMOVE, 0, At(x, y));
}

BOOL CALLBACK FindMenuWindow(HWND wnd, LPARAM param) {
    char cls[32] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (std::string(cls) == "#32768" && IsWindowVisible(wnd)) {
        *reinterpret_cast<HWND*>(param) = wnd;
        return FALSE;
    }
    return TRUE;
}

HWND OpenMenuWindow() {
    HWND menu = nullptr;
    EnumWindows(FindMenuWindow, reinterpret_cast<LPARAM>(&menu));
    return menu;
}

class ToolWindows : public LumoraTest {
protected:
    // The coded picture, the picture filling the client area unless
    // keepAspect.
    HWND OpenCoded(LumoraProcess& lumora, bool keepAspect) {
        ResetSettings();
        WriteSettingNumber("Maintain Aspect Ratio", keepAspect ? 1 : 0);
        const std::string path =
            WriteBytes(EmptyFolder("tool-coded") + "\\coded.bmp", BmpBytes(kCodedW, kCodedH, Coded));
        if (!lumora.Start("\"" + path + "\"")) return nullptr;
        HWND wnd = lumora.WaitForMainWindow();
        if (!wnd) return nullptr;
        WaitForTitle(wnd, [](const std::string& t) { return t.rfind("coded.bmp", 0) == 0; });
        ResizeWindow(wnd, 520, 400);
        return wnd;
    }
};

TEST_F(ToolWindows, MenuCommandAndCloseBoxOpenAndCloseEachWindowAndStoreItsCorner) {
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND main = lumora.WaitForMainWindow();
    ASSERT_TRUE(main);
    int i = 0;
    for (const ToolWindowCase& c : kToolWindows) {
        SCOPED_TRACE(c.caption);
        HWND tool = OpenTool(lumora, main, c);
        ASSERT_TRUE(tool);
        EXPECT_TRUE(GetWindowLongA(tool, GWL_EXSTYLE) & WS_EX_TOPMOST);
        EXPECT_EQ(GetWindow(tool, GW_OWNER), main);
        const int x = 140 + 13 * i, y = 90 + 7 * i;
        SetWindowPos(tool, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

        // The command again closes it; opened once more it comes back where
        // it was left.
        PostCommand(main, c.command);
        EXPECT_TRUE(Gone(tool));
        tool = OpenTool(lumora, main, c);
        ASSERT_TRUE(tool);
        EXPECT_EQ(WindowRect(tool).left, x);
        EXPECT_EQ(WindowRect(tool).top, y);

        // The close box stores the corner too.
        SetWindowPos(tool, nullptr, x + 5, y + 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        PostMessageA(tool, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_TRUE(Gone(tool));
        ++i;
    }
    ASSERT_TRUE(lumora.Close());
    i = 0;
    for (const ToolWindowCase& c : kToolWindows) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(Setting(c.flag), 0);
        EXPECT_EQ(Setting(c.xName), 140 + 13 * i + 5);
        EXPECT_EQ(Setting(c.yName), 90 + 7 * i + 6);
        ++i;
    }
}

TEST_F(ToolWindows, OpenWindowsComeBackAtStartAndThreeAreKeptOnTheScreen) {
    const LONG sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    struct Stored {
        LONG x, y;
    } stored[] = {
        {100000, 40},    // Color Picker: far beyond the right edge
        {-40, sh - 20},  // Histogram: off the left and the bottom
        {-3, -9},        // Magnify: a little above and left of the screen
        {sw - 30, 10},   // Browser: mostly off the right edge
        {-25, -15},      // Edit Tools: above and left
    };
    for (int i = 0; i < 5; ++i) {
        WriteSettingNumber(kToolWindows[i].flag, 1);
        WriteSettingNumber(kToolWindows[i].xName, DWORD(stored[i].x));
        WriteSettingNumber(kToolWindows[i].yName, DWORD(stored[i].y));
    }
    RECT placed[5] = {};
    {
        LumoraProcess lumora;
        ASSERT_TRUE(lumora.Start());
        ASSERT_TRUE(lumora.WaitForMainWindow());
        for (int i = 0; i < 5; ++i) {
            const ToolWindowCase& c = kToolWindows[i];
            SCOPED_TRACE(c.caption);
            HWND tool = lumora.WaitForDialog(c.caption, 5000);
            ASSERT_TRUE(tool);
            EXPECT_TRUE(IsWindowVisible(tool));
            placed[i] = WindowRect(tool);
            const LONG w = placed[i].right - placed[i].left, h = placed[i].bottom - placed[i].top;
            LONG ex = stored[i].x, ey = stored[i].y;
            if (c.keptOnScreen) {
                if (ex < 0) ex = 0;
                if (ey < 0) ey = 0;
                if (ex + w > sw) ex = sw - w;
                if (ey + h > sh) ey = sh - h;
                EXPECT_GE(placed[i].left, 0);
                EXPECT_GE(placed[i].top, 0);
                EXPECT_LE(placed[i].right, sw);
                EXPECT_LE(placed[i].bottom, sh);
            }
            EXPECT_EQ(placed[i].left, ex);
            EXPECT_EQ(placed[i].top, ey);
        }
        ASSERT_TRUE(lumora.Close());
    }
    // Stored as placed, flags still set: the next start shows them the same.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kToolWindows[i].caption);
        EXPECT_EQ(Setting(kToolWindows[i].flag), 1);
        EXPECT_EQ(Setting(kToolWindows[i].xName), placed[i].left);
        EXPECT_EQ(Setting(kToolWindows[i].yName), placed[i].top);
    }
    LumoraProcess again;
    ASSERT_TRUE(again.Start());
    ASSERT_TRUE(again.WaitForMainWindow());
    for (int i = 0; i < 5; ++i) {
        HWND tool = again.WaitForDialog(kToolWindows[i].caption, 5000);
        ASSERT_TRUE(tool) << kToolWindows[i].caption;
        EXPECT_EQ(WindowRect(tool).left, placed[i].left) << kToolWindows[i].caption;
        EXPECT_EQ(WindowRect(tool).top, placed[i].top) << kToolWindows[i].caption;
    }
    ASSERT_TRUE(again.Close());
}

TEST_F(ToolWindows, PositionThatIsNotANumberStillPlacesTheWindowOnTheScreen) {
    WriteSettingNumber("Histogram", 1);
    const char text[] = "left";
    RegSetKeyValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvanta\\Lumora\\", "HistogramX Pos", REG_SZ, text, sizeof text);
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    ASSERT_TRUE(lumora.WaitForMainWindow());
    HWND tool = lumora.WaitForDialog("Histogram", 5000);
    ASSERT_TRUE(tool);
    const RECT r = WindowRect(tool);
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.right, GetSystemMetrics(SM_CXSCREEN));
    ASSERT_TRUE(lumora.Close());
    EXPECT_EQ(Setting("HistogramX Pos"), r.left);
}

// Rows 0-29 from the top in one colour, rows 30-39 in another: each channel
// has a count of 1200 and one of 400.
constexpr COLORREF kUpper = RGB(200, 120, 60), kLower = RGB(100, 30, 180);
COLORREF TwoColours(int, int y) { return y < 30 ? kUpper : kLower; }

constexpr COLORREF kRedCurve = RGB(222, 0, 0), kGreenCurve = RGB(0, 222, 0), kBlueCurve = RGB(0, 0, 222);

struct Peak {
    int value;
    float count;
    COLORREF colour;
};

// The row of a count's point in the Histogram window's client area, the
// largest count reaching 50 pixels below the top.
int CurveRow(float count, float largest, int b, bool logarithmic) {
    const float height = float(b - 50);
    return int(logarithmic ? float(b - 10) - std::log10(count + 1.0f) * (height / std::log10(largest + 1.0f))
                           : float(b - 10) - count * (height / largest));
}

// Whether the window shows each peak on the screen: its point in the curve's
// colour and nothing of that colour just above it.
bool PeaksShown(HWND hist, const std::vector<Peak>& peaks, float largest, bool logarithmic) {
    RECT client;
    GetClientRect(hist, &client);
    const RECT screen = ClientRectOnScreen(hist);
    return WaitUntil(
        [&] {
            InvalidateRect(hist, nullptr, TRUE);
            Sleep(100);
            const ScreenShot shot(screen);
            for (const Peak& p : peaks) {
                const int x = screen.left + p.value + 10,
                          y = screen.top + CurveRow(p.count, largest, client.bottom, logarithmic);
                if (shot.At(x, y) != p.colour || shot.At(x, y - 1) == p.colour) return false;
            }
            return true;
        },
        5000);
}

HWND OpenTwoColours(LumoraProcess& lumora) {
    WriteSettingNumber("Maintain Aspect Ratio", 0);
    const std::string path = WriteBytes(EmptyFolder("histogram") + "\\two.bmp", BmpBytes(40, 40, TwoColours));
    if (!lumora.Start("\"" + path + "\"")) return nullptr;
    HWND main = lumora.WaitForMainWindow();
    if (main) WaitForTitle(main, [](const std::string& t) { return t.rfind("two.bmp", 0) == 0; });
    return main;
}

TEST_F(ToolWindows, HistogramCurvesPeakFiftyPixelsBelowTheTopAndItsMenuOpens) {
    LumoraProcess lumora;
    HWND main = OpenTwoColours(lumora);
    ASSERT_TRUE(main);
    HWND hist = OpenTool(lumora, main, kToolWindows[1]);
    ASSERT_TRUE(hist);
    for (int id : {1123, 1124, 1125, 1127, 1128}) EXPECT_EQ(IsDlgButtonChecked(hist, id), BST_CHECKED) << id;
    SendMessageA(GetDlgItem(hist, 1128), BM_CLICK, 0, 0);  // no gray curve

    const std::vector<Peak> peaks = {{200, 1200, kRedCurve}, {100, 400, kRedCurve},  {120, 1200, kGreenCurve},
                                     {30, 400, kGreenCurve}, {60, 1200, kBlueCurve}, {180, 400, kBlueCurve}};
    for (bool logarithmic : {true, false}) {
        SCOPED_TRACE(logarithmic ? "log" : "linear");
        if (!logarithmic) SendMessageA(GetDlgItem(hist, 1127), BM_CLICK, 0, 0);
        EXPECT_TRUE(PeaksShown(hist, peaks, 1200, logarithmic));
    }
    RECT client;
    GetClientRect(hist, &client);
    EXPECT_EQ(CurveRow(1200, 1200, client.bottom, false), 40);

    // The right button opens the histogram menu over the window.
    const RECT screen = ClientRectOnScreen(hist);
    PostMessageA(hist, WM_RBUTTONDOWN, MK_RBUTTON, At(60, 60));
    HWND menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (menu = OpenMenuWindow()) != nullptr; }, 5000));
    EXPECT_GE(WindowRect(menu).left, screen.left + 60 - 2);
    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitUntil([] { return OpenMenuWindow() == nullptr; }, 5000));
    ASSERT_TRUE(lumora.Close());
}

// A colour of the two-colour picture after "Equalize": its luma Y (in YUV)
// replaced by the equalized level, 255 for the upper colour (1600 pixels at
// or below its gray level) and 63 for the lower one (400 of 1600).
COLORREF Equalized(COLORREF c) {
    const double r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    const int y = int(0.299 * r + 0.587 * g + 0.114 * b);
    const double u = int((b - y) * 0.565 + 128) - 128, v = int((r - y) * 0.713 + 128) - 128;
    const double e = c == kUpper ? 255 : 63;
    auto byte = [](double x) { return BYTE(std::min(255.0, std::max(0.0, x))); };
    return RGB(byte(e + 1.403 * v), byte(e - 0.344 * u - 0.714 * v), byte(e + 1.770 * u));
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

BYTE Gray(COLORREF c) { return BYTE((601 * GetGValue(c) + 306 * GetRValue(c) + 117 * GetBValue(c)) >> 10); }

TEST_F(ToolWindows, HistogramCommandFromItsMenuChangesThePictureAndTheCurves) {
    LumoraProcess lumora;
    HWND main = OpenTwoColours(lumora);
    ASSERT_TRUE(main);
    ResizeWindow(main, 300, 300);
    HWND hist = OpenTool(lumora, main, kToolWindows[1]);
    ASSERT_TRUE(hist);
    SendMessageA(GetDlgItem(hist, 1127), BM_CLICK, 0, 0);  // linear
    SendMessageA(GetDlgItem(hist, 1128), BM_CLICK, 0, 0);  // no gray curve

    // The two bands of the picture on the screen.
    const RECT picture = ClientRectOnScreen(main);
    const int x = (picture.left + picture.right) / 2, h = picture.bottom - picture.top;
    const int upperY = picture.top + h * 15 / 40, lowerY = picture.top + h * 35 / 40;
    auto shown = [&] {
        const ScreenShot shot(picture);
        return std::make_pair(shot.At(x, upperY), shot.At(x, lowerY));
    };
    ASSERT_TRUE(WaitUntil([&] { return shown() == std::make_pair(kUpper, kLower); }, 5000));

    // "Equalize", the menu's first entry, chosen with the keyboard.
    PostMessageA(hist, WM_RBUTTONDOWN, MK_RBUTTON, At(60, 60));
    HWND menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (menu = OpenMenuWindow()) != nullptr; }, 5000));
    PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(WaitUntil([] { return OpenMenuWindow() == nullptr; }, 5000));

    // The picture on the screen changes...
    std::pair<COLORREF, COLORREF> now;
    const bool changed = WaitUntil(
        [&] {
            now = shown();
            return now.first != kUpper && now.second != kLower;
        },
        5000);
    ASSERT_TRUE(changed) << std::hex << now.first << " " << now.second;
    const COLORREF upper = now.first, lower = now.second;
    EXPECT_TRUE(Near(upper, Equalized(kUpper), 2)) << std::hex << upper << " " << Equalized(kUpper);
    EXPECT_TRUE(Near(lower, Equalized(kLower), 2)) << std::hex << lower << " " << Equalized(kLower);

    // ...and the curves, one channel at a time, follow the new colours.
    struct Channel {
        int checkBox;
        COLORREF colour;
        BYTE (*of)(COLORREF);
    } channels[] = {
        {1123, kRedCurve, [](COLORREF c) { return GetRValue(c); }},
        {1124, kGreenCurve, [](COLORREF c) { return GetGValue(c); }},
        {1125, kBlueCurve, [](COLORREF c) { return GetBValue(c); }},
    };
    // The largest count of the four histograms: 1600 when both colours share
    // a level in some channel.
    float largest = Gray(upper) == Gray(lower) ? 1600 : 1200;
    for (const Channel& c : channels)
        if (c.of(upper) == c.of(lower)) largest = 1600;
    for (const Channel& shownChannel : channels) {
        for (const Channel& c : channels)
            if (IsDlgButtonChecked(hist, c.checkBox) != (&c == &shownChannel ? BST_CHECKED : BST_UNCHECKED))
                SendMessageA(GetDlgItem(hist, c.checkBox), BM_CLICK, 0, 0);
        const int u = shownChannel.of(upper), l = shownChannel.of(lower);
        SCOPED_TRACE(std::to_string(shownChannel.checkBox) + ": " + std::to_string(u) + ", " + std::to_string(l));
        const std::vector<Peak> peaks =
            u == l ? std::vector<Peak>{{u, 1600, shownChannel.colour}}
                   : std::vector<Peak>{{u, 1200, shownChannel.colour}, {l, 400, shownChannel.colour}};
        EXPECT_TRUE(PeaksShown(hist, peaks, largest, false));
        // The peak of the old upper colour is gone.
        const int old = shownChannel.of(kUpper);
        RECT client;
        GetClientRect(hist, &client);
        const RECT screen = ClientRectOnScreen(hist);
        if (old != u && old != l) {
            EXPECT_NE(ScreenShot(screen).At(screen.left + old + 10,
                                            screen.top + CurveRow(1200, largest, client.bottom, false)),
                      shownChannel.colour);
        }
    }
    ASSERT_TRUE(lumora.Close());
}

// Where a client point lands in the coded picture (its column and its row
// from the top), with the picture filling the client area or fitted into it.
POINT ImagePixelUnder(HWND main, POINT p, bool keepAspect) {
    RECT c;
    GetClientRect(main, &c);
    double cw = c.right, ch = c.bottom, x = p.x, y = p.y;
    if (keepAspect) {
        if (cw / ch < double(kCodedW) / kCodedH) {
            const LONG off = (LONG(ch) - LONG(cw * kCodedH / kCodedW)) / 2;
            y -= off;
            ch -= 2 * off;
        } else {
            const LONG off = (LONG(cw) - LONG(ch * kCodedW / kCodedH)) / 2;
            x -= off;
            cw -= 2 * off;
        }
    }
    return POINT{LONG(kCodedW / cw * x), LONG(kCodedH / ch * y)};
}

TEST_F(ToolWindows, ColorPickerShowsTrackbarColoursAndPicksThePixelUnderTheMouse) {
    for (bool keepAspect : {false, true}) {
        SCOPED_TRACE(keepAspect ? "aspect kept" : "stretched");
        LumoraProcess lumora;
        HWND main = OpenCoded(lumora, keepAspect);
        ASSERT_TRUE(main);
        HWND picker = OpenTool(lumora, main, kToolWindows[0]);
        ASSERT_TRUE(picker);
        HWND swatch = GetDlgItem(picker, 1129);
        HWND text = GetDlgItem(picker, 1134);
        const int bars[] = {1130, 1131, 1132};
        const int values[] = {10, 20, 30};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(SendDlgItemMessageA(picker, bars[i], TBM_GETRANGEMAX, 0, 0), 255);
            EXPECT_EQ(SendDlgItemMessageA(picker, bars[i], TBM_GETPOS, 0, 0), 0);
            SendDlgItemMessageA(picker, bars[i], TBM_SETPOS, TRUE, values[i]);
        }
        SendMessageA(picker, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), LPARAM(GetDlgItem(picker, 1132)));
        EXPECT_EQ(WindowText(text), "Red : 10 Green : 20 Blue : 30");
        const RECT sw = ClientRectOnScreen(swatch);
        const int sx = (sw.left + sw.right) / 2, sy = (sw.top + sw.bottom) / 2;
        EXPECT_TRUE(WaitUntil([&] { return ScreenShot(sw).At(sx, sy) == RGB(10, 20, 30); }, 3000))
            << std::hex << ScreenShot(sw).At(sx, sy);

        // Picking: off until the box is ticked.
        const POINT p = {205, 133};
        MoveMouse(main, p.x, p.y);
        Sleep(300);
        EXPECT_EQ(WindowText(text), "Red : 10 Green : 20 Blue : 30");
        SendMessageA(GetDlgItem(picker, 1133), BM_CLICK, 0, 0);
        MoveMouse(main, p.x, p.y);
        const POINT px = ImagePixelUnder(main, p, keepAspect);
        const COLORREF c = Coded(px.x, px.y);
        char expected[64];
        std::snprintf(expected, sizeof expected, "RGBA: (%d, %d, %d, 0)", GetRValue(c), GetGValue(c), GetBValue(c));
        EXPECT_TRUE(WaitUntil([&] { return WindowText(text) == expected; }, 3000)) << WindowText(text);
        EXPECT_TRUE(WaitUntil([&] { return ScreenShot(sw).At(sx, sy) == c; }, 3000));
        EXPECT_EQ(SendDlgItemMessageA(picker, 1130, TBM_GETPOS, 0, 0), GetRValue(c));
        EXPECT_EQ(SendDlgItemMessageA(picker, 1131, TBM_GETPOS, 0, 0), GetGValue(c));

        // A double click on the picture switches the picker off and on.
        PostMessageA(main, WM_LBUTTONDBLCLK, 0, At(p.x, p.y));
        EXPECT_TRUE(WaitUntil([&] { return IsDlgButtonChecked(picker, 1133) == BST_UNCHECKED; }, 3000));
        PostMessageA(main, WM_LBUTTONDBLCLK, 0, At(p.x, p.y));
        EXPECT_TRUE(WaitUntil([&] { return IsDlgButtonChecked(picker, 1133) == BST_CHECKED; }, 3000));
        ASSERT_TRUE(lumora.Close());
    }
}

TEST_F(ToolWindows, MagnifyShowsTheSquareUnderTheMouseStoppingAtThePictureEdges) {
    LumoraProcess lumora;
    HWND main = OpenCoded(lumora, false);
    ASSERT_TRUE(main);
    HWND magnify = OpenTool(lumora, main, kToolWindows[2]);
    ASSERT_TRUE(magnify);
    HWND list = GetDlgItem(magnify, 1137);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1);
    SendMessageA(list, CB_SETCURSEL, 6, 0);
    EXPECT_EQ(WindowText(list), "Magnify Area: 4x4");
    RECT c;
    GetClientRect(main, &c);
    const LONG cw = c.right, ch = c.bottom;
    const RECT box = ClientRectOnScreen(GetDlgItem(magnify, 1135));

    // The pixels of the picture under the square of a side around the mouse,
    // the square kept on the picture: at least one pixel each way.
    auto cutOut = [&](POINT mouse, int side) {
        LONG l = mouse.x - side / 2, t = mouse.y - side / 2;
        l = std::max(0L, std::min(l, cw - side));
        t = std::max(0L, std::min(t, ch - side));
        RECT cut = {LONG(double(kCodedW) / cw * l), LONG(double(kCodedH) / ch * t),
                    LONG(double(kCodedW) / cw * (l + side)), LONG(double(kCodedH) / ch * (t + side))};
        cut.right = std::max(cut.right, cut.left + 1);
        cut.bottom = std::max(cut.bottom, cut.top + 1);
        return cut;
    };
    // Whether the box shows the cut-out's first and last pixel in its corners.
    auto boxShows = [&](const RECT& cut) {
        return WaitUntil(
            [&] {
                const ScreenShot shot(box);
                return shot.At(box.left + 1, box.top + 1) == Coded(cut.left, cut.top) &&
                       shot.At(box.right - 2, box.bottom - 2) == Coded(cut.right - 1, cut.bottom - 1);
            },
            3000);
    };

    // The picture is shown more than four times its size: somewhere near
    // (100, 100) a 4 x 4 square lies within a single pixel of it.
    ASSERT_GT(cw, 4 * kCodedW);
    ASSERT_GT(ch, 4 * kCodedH);
    auto samePixel = [](double scale, LONG from, LONG to) { return LONG(scale * from) == LONG(scale * to); };
    POINT withinPixel = {100, 100};
    while (!samePixel(double(kCodedW) / cw, withinPixel.x - 2, withinPixel.x + 2)) ++withinPixel.x;
    while (!samePixel(double(kCodedH) / ch, withinPixel.y - 2, withinPixel.y + 2)) ++withinPixel.y;

    struct Case {
        const char* what;
        int entry, side;
        POINT mouse;
    } cases[] = {
        {"4 x 4 inside", 6, 4, {100, 100}},
        {"4 x 4 within one pixel of the picture", 6, 4, withinPixel},
        {"4 x 4 at the bottom-right corner", 6, 4, {cw - 1, ch - 1}},
        {"256 x 256 at the top-left corner", 0, 256, {3, 2}},
        {"256 x 256 at the bottom-right corner", 0, 256, {cw - 1, ch - 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SendMessageA(list, CB_SETCURSEL, k.entry, 0);
        const RECT cut = cutOut(k.mouse, k.side);
        MoveMouse(main, k.mouse.x, k.mouse.y);
        const bool shown = boxShows(cut);
        const ScreenShot shot(box);
        EXPECT_TRUE(shown) << std::hex << shot.At(box.left + 1, box.top + 1) << " " << Coded(cut.left, cut.top) << " "
                           << shot.At(box.right - 2, box.bottom - 2) << " " << Coded(cut.right - 1, cut.bottom - 1);
    }

    // The centre mark shows only while the picker is on.
    HWND picker = OpenTool(lumora, main, kToolWindows[0]);
    ASSERT_TRUE(picker);
    // Both start in the same corner: the picker goes beside the magnifier.
    SetWindowPos(picker, nullptr, WindowRect(magnify).right + 10, WindowRect(magnify).top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(list, CB_SETCURSEL, 6, 0);
    MoveMouse(main, 100, 100);
    ASSERT_TRUE(boxShows(cutOut({100, 100}, 4)));
    const int cx = box.left + (box.right - box.left) / 2, cy = box.top + (box.bottom - box.top) / 2;
    const COLORREF plain = ScreenShot(box).At(cx, cy);
    const COLORREF aside = ScreenShot(box).At(box.left + 1, cy);
    SendMessageA(GetDlgItem(picker, 1133), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return ScreenShot(box).At(cx, cy) == Inverted(plain); }, 3000));
    EXPECT_EQ(ScreenShot(box).At(box.left + 1, cy), aside);
    SendMessageA(GetDlgItem(picker, 1133), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return ScreenShot(box).At(cx, cy) == plain; }, 3000));
    ASSERT_TRUE(lumora.Close());
}

}  // namespace

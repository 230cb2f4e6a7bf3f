// The picture as the user sees it: read from the X display through the
// desktop's device context while Lumora runs in its own process, after
// start-up, a move, a resize, a zoom and being covered by another window, with
// "Auto Resize" and "Maintain Aspect Ratio" on and off, and with DirectDraw on
// both of Wine's Direct3D renderers (OpenGL, Wine's default, and the one
// without 3D that the test prefix uses).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

constexpr int kPictureWidth = 200, kPictureHeight = 100;
constexpr UINT kZoom200 = 11003;

// Left half red, right half blue.
COLORREF Halves(int x, int) { return x < kPictureWidth / 2 ? RGB(255, 0, 0) : RGB(0, 0, 255); }

// The screen colour at (fx, fy), fractions of the picture where the client
// area shows it: fitted with its proportions kept, or stretched over the whole
// client area. Lumora paints on its own time and the X screen follows it with
// a lag: read until the pixel holds still on a colour other than black (a
// picture that never arrived) and the button face (no picture at all).
COLORREF ShownAt(HWND wnd, bool keepAspect, double fx, double fy) {
    const RECT client = ClientRectOnScreen(wnd);
    const double cw = client.right - client.left, ch = client.bottom - client.top;
    double left = client.left, top = client.top, w = cw, h = ch;
    if (keepAspect) {
        const double scale = std::min(cw / kPictureWidth, ch / kPictureHeight);
        w = kPictureWidth * scale;
        h = kPictureHeight * scale;
        left += (cw - w) / 2;
        top += (ch - h) / 2;
    }
    const int x = int(left + fx * w), y = int(top + fy * h);
    COLORREF last = CLR_INVALID;
    for (int i = 0; i < 60; ++i) {
        const COLORREF c = ScreenShot(RECT{x, y, x + 1, y + 1}).At(x, y);
        if (c == last && c != GetSysColor(COLOR_BTNFACE) && c != RGB(0, 0, 0)) return c;
        last = c;
        Sleep(50);
    }
    return last;
}

// Both halves of the picture are on the screen where the window shows it.
void ExpectPictureOnScreen(HWND wnd, bool keepAspect) {
    for (double fy : {0.3, 0.7}) {
        EXPECT_EQ(ShownAt(wnd, keepAspect, 0.25, fy), RGB(255, 0, 0)) << "left half, " << fy;
        EXPECT_EQ(ShownAt(wnd, keepAspect, 0.75, fy), RGB(0, 0, 255)) << "right half, " << fy;
    }
}

RECT WindowRectOf(HWND wnd) {
    RECT r = {};
    GetWindowRect(wnd, &r);
    return r;
}

// Lets the window handle what it was sent before the screen is read.
void Settle(HWND wnd) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(wnd, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
}

LRESULT CALLBACK CoverProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(wnd, &ps);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// Another program's window over the whole of Lumora's window for a moment.
void CoverAndUncover(HWND wnd) {
    static const ATOM cls = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = CoverProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "LumoraE2ECover";
        return RegisterClassA(&wc);
    }();
    ASSERT_NE(cls, 0);
    const RECT r = WindowRectOf(wnd);
    HWND cover = CreateWindowExA(WS_EX_TOPMOST, "LumoraE2ECover", "", WS_POPUP | WS_VISIBLE, r.left - 10, r.top - 10,
                                 r.right - r.left + 20, r.bottom - r.top + 20, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(cover, nullptr);
    UpdateWindow(cover);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // The cover is on the screen before it goes.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ScreenShot(RECT{cx, cy, cx + 1, cy + 1}).At(cx, cy) == RGB(255, 255, 255);
        },
        5000));
    DestroyWindow(cover);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Settle(wnd);
}

struct Combination {
    const char* renderer;
    DWORD autoResize;
    DWORD keepAspect;
};

class Presentation : public LumoraTest, public ::testing::WithParamInterface<Combination> {};

std::string CombinationName(const ::testing::TestParamInfo<Combination>& info) {
    return std::string(info.param.renderer) + "_AutoResize" + std::to_string(info.param.autoResize) + "_Aspect" +
           std::to_string(info.param.keepAspect);
}

}  // namespace

TEST_P(Presentation, PictureStaysOnScreen) {
    const Combination c = GetParam();
    WriteSettingNumber("Auto Resize", c.autoResize);
    WriteSettingNumber("Maintain Aspect Ratio", c.keepAspect);
    const std::string file =
        WriteBytes(EmptyFolder("presentation") + "\\halves.bmp", BmpBytes(kPictureWidth, kPictureHeight, Halves));
    ProgramWithRenderer program(std::string("LumoraOn") + c.renderer + ".exe", c.renderer);

    LumoraProcess lumora;
    lumora.SetExecutable(program.Path());
    // The command line exactly as the file association writes it.
    ASSERT_TRUE(lumora.Start("\"" + file + "\""));
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    // Lumora sets its title as it paints; nothing here asks it to paint again.
    EXPECT_TRUE(WaitUntil([&] { return WindowText(wnd).rfind("halves.bmp (", 0) == 0; }));
    ASSERT_EQ(WindowText(wnd), "halves.bmp (200 x 100 - 24 Bpp) - Lumora");
    if (c.autoResize) {
        RECT client;
        GetClientRect(wnd, &client);
        EXPECT_EQ(client.right, kPictureWidth);
    }
    const bool keepAspect = c.keepAspect != 0;
    {
        SCOPED_TRACE("start-up");
        ExpectPictureOnScreen(wnd, keepAspect);
    }
    {
        SCOPED_TRACE("moved");
        SetWindowPos(wnd, nullptr, 70, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Settle(wnd);
        ExpectPictureOnScreen(wnd, keepAspect);
    }
    {
        SCOPED_TRACE("resized");
        ResizeWindow(wnd, 430, 330);
        ExpectPictureOnScreen(wnd, keepAspect);
    }
    {
        SCOPED_TRACE("zoomed");
        const RECT before = WindowRectOf(wnd);
        PostCommand(wnd, kZoom200);
        EXPECT_TRUE(WaitUntil([&] {
            const RECT now = WindowRectOf(wnd);
            return now.right - now.left != before.right - before.left;
        }));
        Settle(wnd);
        ExpectPictureOnScreen(wnd, keepAspect);
    }
    {
        SCOPED_TRACE("covered and uncovered");
        CoverAndUncover(wnd);
        ExpectPictureOnScreen(wnd, keepAspect);
    }
    {
        SCOPED_TRACE("moved again");
        SetWindowPos(wnd, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Settle(wnd);
        ExpectPictureOnScreen(wnd, keepAspect);
    }
    ASSERT_TRUE(lumora.Close());
    EXPECT_EQ(lumora.ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(RenderersAndSettings, Presentation,
                         ::testing::Values(Combination{"gl", 0, 0}, Combination{"gl", 0, 1}, Combination{"gl", 1, 0},
                                           Combination{"gl", 1, 1}, Combination{"no3d", 0, 0},
                                           Combination{"no3d", 0, 1}, Combination{"no3d", 1, 0},
                                           Combination{"no3d", 1, 1}),
                         CombinationName);

// The window's size and title after a picture change: the client size a
// picture asks for, the view refresh, the zoom commands and centring.
#include "support/ShellTestSupport.h"

using namespace shelltest;

namespace {

SIZE OuterSize(HWND wnd) {
    RECT r;
    GetWindowRect(wnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

LONG FrameWidth() { return 2 * GetSystemMetrics(SM_CXFRAME); }
LONG FrameHeight() { return GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME); }

}  // namespace

class WindowSizing : public MainWindowTest {
protected:
    void Show(LONG w, LONG h, const char* name = "C:\\pics\\p.bmp") {
        AppState& app = App();
        lumora::SetDocument(app, name);
        app.currentImage.Create(DWORD(w), DWORD(h), 24);
        lumora::RefreshView(app);
    }
};

TEST_F(WindowSizing, ClientSizeFollowsThePercentRules) {
    AppState& app = App();
    struct Case {
        LONG screenW, screenH, w, h, rp, wp, expectW, expectH;
    } cases[] = {
        {1024, 768, 500, 400, 60, 60, 500, 400},    // fits: kept
        {1024, 768, 700, 400, 60, 60, 420, 240},    // wider than 60 % of the screen
        {1024, 768, 2000, 1000, 60, 60, 614, 307},  // larger than the screen, landscape
        {1024, 768, 800, 1600, 60, 60, 230, 460},   // portrait
        {1024, 768, 1200, 1200, 60, 60, 460, 460},  // square: the screen height decides
        {1024, 768, 1024, 10, 60, 60, 614, 5},      // as wide as the screen: the second rule
        {1024, 768, 3000, 2000, 0, 60, 0, 0},       // "Resize Percent" 0
        {1280, 1024, 800, 400, 60, 60, 480, 240},
    };
    for (const Case& c : cases) {
        app.screenWidth = c.screenW;
        app.screenHeight = c.screenH;
        app.settings.resizePercent = c.rp;
        app.settings.windowPercent = c.wp;
        app.currentImage.Create(DWORD(c.w), DWORD(c.h), 1);
        const lumora::ClientSize size = lumora::ClientSizeForImage(app);
        EXPECT_EQ(size.width, c.expectW) << c.w << " x " << c.h << " on " << c.screenW;
        EXPECT_EQ(size.height, c.expectH) << c.w << " x " << c.h << " on " << c.screenW;
    }
}

TEST_F(WindowSizing, RefreshFitsTheWindowOnlyWhenAskedAndNotMaximised) {
    AppState& app = App();
    app.settings.autoResize = 1;
    Show(200, 150);
    // The caption's height is counted whether or not the window has one.
    EXPECT_EQ(OuterSize(app.mainWindow).cx, 200 + FrameWidth());
    EXPECT_EQ(OuterSize(app.mainWindow).cy, 150 + FrameHeight());
    EXPECT_EQ(ShownTitle(), "p.bmp (200 x 150 - 24 Bpp) - Lumora");

    // "Auto Resize" off: the window keeps its size, but the start-up picture
    // still sizes it.
    app.settings.autoResize = 0;
    Show(250, 120);
    EXPECT_EQ(OuterSize(app.mainWindow).cx, 200 + FrameWidth());
    app.startupPictureShown = true;
    lumora::RefreshView(app);
    EXPECT_EQ(OuterSize(app.mainWindow).cx, 250 + FrameWidth());
    EXPECT_EQ(ShownTitle(), "Lumora");
    app.startupPictureShown = false;

    // During a slide show only the title and the surface are renewed.
    app.settings.autoResize = 1;
    app.slideShow.active = true;
    Show(300, 90, "C:\\pics\\show.bmp");
    EXPECT_EQ(OuterSize(app.mainWindow).cx, 250 + FrameWidth());
    EXPECT_STREQ(app.windowTitle, "show.bmp (300 x 90 - 24 Bpp) - Lumora");
    app.slideShow.active = false;

    // A maximised window is never resized by the refresh.
    SetWindowLongPtrA(app.mainWindow, GWL_STYLE, GetWindowLongPtrA(app.mainWindow, GWL_STYLE) | WS_MAXIMIZE);
    const SIZE before = OuterSize(app.mainWindow);
    Show(300, 200);
    EXPECT_EQ(OuterSize(app.mainWindow).cx, before.cx);
    EXPECT_EQ(OuterSize(app.mainWindow).cy, before.cy);
}

TEST_F(WindowSizing, ZoomCommandsSetTheOuterSize) {
    AppState& app = App();
    Show(401, 301);
    const LONG F = FrameWidth(), G = FrameHeight();
    struct Case {
        UINT id;
        LONG w, h;
    } cases[] = {
        {11000, (401 + F) / 2, (301 + G) / 2},
        {11001, 401 + F, 301 + G},
        {11002, LONG(401 + F + 200.5), LONG(301 + G + 150.5)},
        {11003, (401 + F) * 2, (301 + G) * 2},
    };
    for (const Case& c : cases) {
        Command(c.id);
        EXPECT_EQ(OuterSize(app.mainWindow).cx, c.w) << c.id;
        EXPECT_EQ(OuterSize(app.mainWindow).cy, c.h) << c.id;
    }
    // Without a document the zoom does nothing.
    const SIZE before = OuterSize(app.mainWindow);
    app.startupPictureShown = true;
    Command(11003);
    EXPECT_EQ(OuterSize(app.mainWindow).cx, before.cx);
}

TEST_F(WindowSizing, CentringKeepsTheWindowOnTheScreen) {
    AppState& app = App();
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    SetWindowPos(app.mainWindow, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    lumora::CenterWindowOver(GetDesktopWindow(), app.mainWindow);
    RECT r;
    GetWindowRect(app.mainWindow, &r);
    EXPECT_EQ(r.left, (sw - 300) / 2);
    EXPECT_EQ(r.top, (sh - 200) / 2);

    // Over a reference near the corner: pulled back onto the screen.
    HWND reference = CreateWindowExA(0, "STATIC", "", WS_POPUP, sw - 50, sh - 40, 40, 30, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
    lumora::CenterWindowOver(reference, app.mainWindow);
    GetWindowRect(app.mainWindow, &r);
    EXPECT_EQ(r.right, sw);
    EXPECT_EQ(r.bottom, sh);
    DestroyWindow(reference);

    // Larger than the screen: right and bottom edges meet the screen's (the
    // system may cap the size a little above the screen's).
    SetWindowPos(app.mainWindow, nullptr, 0, 0, sw + 100, sh + 60, SWP_NOMOVE | SWP_NOZORDER);
    const SIZE big = OuterSize(app.mainWindow);
    ASSERT_GT(big.cx, sw);
    ASSERT_GT(big.cy, sh);
    lumora::CenterWindowOver(GetDesktopWindow(), app.mainWindow);
    GetWindowRect(app.mainWindow, &r);
    EXPECT_EQ(r.left, sw - big.cx);
    EXPECT_EQ(r.top, sh - big.cy);
}

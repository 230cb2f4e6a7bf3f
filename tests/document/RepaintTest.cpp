// Showing a picture: repaints must only blit the rendered display surface.
// (Where the time goes when a large picture is opened and shown is measured
// by bench/win/OpenPathBench.cpp.)
#include "support/ShellTestSupport.h"

#include "display/Presenter.h"

using namespace shelltest;

namespace {

// A pixel of the primary surface (what DirectDraw put on the screen), read
// back through the presenter's own desktop grab: reading the X screen lags.
COLORREF ScreenPixel(int x, int y) {
    Image screen;
    if (!lumora::GrabPrimarySurface(screen)) return CLR_INVALID;
    const RGBQUAD c = screen.GetPixelColor(x, LONG(screen.GetHeight()) - 1 - y);
    return RGB(c.rgbRed, c.rgbGreen, c.rgbBlue);
}

// The pixel once the window's paint has reached the screen: button face
// means "not yet painted", so wait a little while for anything else.
COLORREF PaintedPixel(POINT p) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    COLORREF c = ScreenPixel(p.x, p.y);
    for (int i = 0; i < 20 && c == face; ++i) {
        Sleep(50);
        DrainMessages();
        c = ScreenPixel(p.x, p.y);
    }
    return c;
}

POINT ClientCentre(HWND wnd) {
    RECT r;
    GetClientRect(wnd, &r);
    POINT p = {r.right / 2, r.bottom / 2};
    ClientToScreen(wnd, &p);
    return p;
}

}  // namespace

class Presentation : public MainWindowTest {};

TEST_F(Presentation, RepaintsAfterAResizeOnlyBlitTheRenderedPicture) {
    AppState& app = App();
    app.settings.maintainAspectRatio = 0;  // the picture fills the client area
    Image red(120, 90, 24);
    for (LONG y = 0; y < 90; ++y)
        for (LONG x = 0; x < 120; ++x) red.SetPixelColor(x, y, RGB(255, 0, 0));
    lumora::SetDocument(app, "C:\\pics\\red.bmp");
    app.currentImage.Copy(red);
    lumora::RefreshView(app);
    UpdateWindow(app.mainWindow);
    POINT centre = ClientCentre(app.mainWindow);
    ASSERT_EQ(PaintedPixel(centre), RGB(255, 0, 0));

    // The picture changes in memory behind the presenter's back. Resizing
    // and repainting must keep showing what was rendered: repaints blit the
    // display surface and never draw the picture again.
    for (LONG y = 0; y < 90; ++y)
        for (LONG x = 0; x < 120; ++x) app.currentImage.SetPixelColor(x, y, RGB(0, 0, 255));
    for (int size : {500, 260, 420}) {
        SetWindowPos(app.mainWindow, nullptr, 0, 0, size, size * 3 / 4, SWP_NOMOVE | SWP_NOZORDER);
        RedrawWindow(app.mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        centre = ClientCentre(app.mainWindow);
        EXPECT_EQ(PaintedPixel(centre), RGB(255, 0, 0)) << size;
    }
    // A view refresh renders the changed picture.
    lumora::RefreshView(app);
    UpdateWindow(app.mainWindow);
    Sleep(100);
    EXPECT_EQ(PaintedPixel(centre), RGB(0, 0, 255));
}

// Showing a newly opened picture: repaints must only blit the rendered
// display surface; and where the time goes when a 24-megapixel picture is
// opened and shown (decode, copy, surface build, blit), printed next to what
// decoding the same JPEG alone costs. Times are printed, never checked.
#include "support/ShellTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "JpegReference.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/Loader.h"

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

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

LARGE_INTEGER Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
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

TEST_F(Presentation, OpeningA24MegapixelPictureTimeSplit) {
    AppState& app = App();
    const std::string folder = ScratchFolder("timing");
    const int W = 6000, H = 4000;
    std::vector<unsigned char> rgb(size_t(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            unsigned char* p = &rgb[(size_t(y) * W + x) * 3];
            p[0] = BYTE(x);
            p[1] = BYTE(y);
            p[2] = BYTE((x / 7) ^ (y / 5));
        }
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    ASSERT_TRUE(JpegReferenceEncode(rgb.data(), W, H, 90, &jpeg, &jpegSize));
    rgb.clear();
    rgb.shrink_to_fit();
    const std::string jpegPath = folder + "\\big.jpg";
    WriteBytes(jpegPath, std::string(reinterpret_cast<const char*>(jpeg), jpegSize));

    // What decoding alone costs: libjpeg on the same bytes.
    int w = 0, h = 0;
    const LARGE_INTEGER r0 = Now();
    ASSERT_TRUE(JpegReferenceDecode(jpeg, jpegSize, &w, &h));
    const LARGE_INTEGER r1 = Now();
    std::free(jpeg);

    // The program's own open path: the JPEG when this build reads JPEG, else
    // the same picture as a BMP (then "decode" is mostly reading 72 MB).
    std::string path = jpegPath;
    const char* kind = "JPEG";
    {
        Image probe;
        if (!lumora::LoadImageFile(jpegPath.c_str(), probe)) {
            Image big(W, H, 24);
            for (LONG y = 0; y < H; ++y) {
                BYTE* row = big.GetBits(DWORD(y));
                for (LONG x = 0; x < W; ++x) {
                    row[3 * x] = BYTE((x / 7) ^ (y / 5));
                    row[3 * x + 1] = BYTE(y);
                    row[3 * x + 2] = BYTE(x);
                }
            }
            path = folder + "\\big.bmp";
            kind = "BMP (this build reads no JPEG)";
            ASSERT_TRUE(big.Save(path.c_str(), 1));
        }
    }

    lumora::SetDocument(app, path.c_str());
    const LARGE_INTEGER t0 = Now();
    ASSERT_TRUE(lumora::LoadImageFile(path.c_str(), app.currentImage));
    const LARGE_INTEGER t1 = Now();
    lumora::PushUndo();  // the full copy an effect takes first
    const LARGE_INTEGER t2 = Now();
    lumora::ReleaseDisplaySurface();
    lumora::RebuildDisplaySurface(app.mainWindow, app.currentImage, lumora::PresentModeOf(app));
    const LARGE_INTEGER t3 = Now();
    lumora::PaintPresenter(app.settings, app.mainWindow, app.currentImage, lumora::PresentModeOf(app), &app.displayRect);
    GdiFlush();
    const LARGE_INTEGER t4 = Now();
    lumora::PaintPresenter(app.settings, app.mainWindow, app.currentImage, lumora::PresentModeOf(app), &app.displayRect);
    GdiFlush();
    const LARGE_INTEGER t5 = Now();

    // Inside the surface build of a picture over 2000 pixels: the reduction
    // to the surface's size.
    const LARGE_INTEGER b0 = Now();
    Image reduced;
    ASSERT_TRUE(app.currentImage.Resample(2000, 1333, 0, &reduced));
    const LARGE_INTEGER b1 = Now();

    std::printf("[ timing   ] 6000 x 4000: libjpeg decode alone %.3f s\n", Seconds(r0, r1));
    std::printf("[ timing   ] open path (%s): decode %.3f s, copy for undo %.3f s, surface build %.3f s "
                "(of which the reduction to 2000 x 1333 %.3f s), first blit %.3f s, next blit %.3f s\n",
                kind, Seconds(t0, t1), Seconds(t1, t2), Seconds(t2, t3), Seconds(b0, b1),
                Seconds(t3, t4), Seconds(t4, t5));
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    EXPECT_TRUE(lumora::HasDisplaySurface());
    lumora::ClearHistory();
}

// The DirectDraw presenter through Wine's real DirectDraw: what lands on the
// screen, read back from the screen's device context as a user sees it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/Presenter.h"

#include <ddraw.h>

using namespace lumora;

namespace {

COLORREF ReadPixel(const std::vector<DWORD>& px, int w, int x, int y) {
    const DWORD p = px[size_t(y) * w + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// The client area of wnd as it is on the screen (the screen's device
// context, not any surface of the presenter's), 0x00RRGGBB from the top row.
std::vector<DWORD> ReadClientFromScreen(HWND wnd, int* w, int* h) {
    RECT r;
    GetClientRect(wnd, &r);
    MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    std::vector<DWORD> px(size_t(*w) * *h);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = *w;
    bi.bmiHeader.biHeight = -*h;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, *w, *h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<const DWORD*>(bits)[i] & 0xFFFFFF;
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return px;
}

// The same once the screen has caught up with what the window drew: Wine
// hands a window's drawing to the X server while the thread takes its
// messages, so they are taken until two reads agree.
std::vector<DWORD> CaptureClient(HWND wnd, int* w, int* h) {
    std::vector<DWORD> last;
    for (int i = 0; i < 50; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(40);
        std::vector<DWORD> px = ReadClientFromScreen(wnd, w, h);
        if (px == last) return px;
        last = std::move(px);
    }
    return last;
}

// Left half red, right half blue.
Image TwoColours(DWORD w, DWORD h) {
    Image img(w, h, 24);
    for (DWORD y = 0; y < h; ++y)
        for (DWORD x = 0; x < w; ++x) img.SetPixelColor(LONG(x), LONG(y), x < w / 2 ? RGB(255, 0, 0) : RGB(0, 0, 255));
    return img;
}

class Presenter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "PresenterTest";
        RegisterClassA(&wc);
    }
    void SetUp() override {
        wnd_ = CreateWindowExA(WS_EX_TOPMOST, "PresenterTest", "", WS_POPUP | WS_VISIBLE, 50, 40, 400, 300, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(wnd_, nullptr);
        UpdateWindow(wnd_);
        InitPresenter(wnd_);
        ASSERT_EQ(PresenterLastResult(), DD_OK);
        settings_.maintainAspectRatio = 1;
        settings_.caption = 1;
    }
    void TearDown() override {
        ReleaseDisplaySurface();
        ShutdownPresenter();
        DestroyWindow(wnd_);
    }
    void Show(const Image& img) {
        ReleaseDisplaySurface();
        ASSERT_EQ(RebuildDisplaySurface(wnd_, img, mode_), DD_OK);
        Paint(img);
    }
    // Repaints and reads the result back from the primary surface.
    void Paint(const Image& img) {
        PaintPresenter(settings_, wnd_, img, mode_, &displayRect_);
        px_ = CaptureClient(wnd_, &w_, &h_);
    }
    COLORREF At(int x, int y) const { return ReadPixel(px_, w_, x, y); }

    HWND wnd_ = nullptr;
    Settings settings_;
    PresentMode mode_;
    RECT displayRect_ = {};
    std::vector<DWORD> px_;
    int w_ = 0, h_ = 0;
};

}  // namespace

TEST(FitRule, PlacesThePictureWithItsProportions) {
    struct {
        LONG w, h, cw, ch;
        RECT f;
    } cases[] = {
        {200, 200, 400, 300, {50, 0, 350, 300}},
        {400, 100, 400, 300, {0, 100, 400, 200}},
        {3000, 1000, 600, 400, {0, 100, 600, 300}},
        {800, 600, 400, 300, {0, 0, 400, 300}},
    };
    for (const auto& c : cases) {
        const RECT f = FitRect(c.w, c.h, c.cw, c.ch);
        EXPECT_EQ(f.left, c.f.left) << c.w << "x" << c.h;
        EXPECT_EQ(f.top, c.f.top);
        EXPECT_EQ(f.right, c.f.right);
        EXPECT_EQ(f.bottom, c.f.bottom);
    }
    // The slide show's centre placement on a 1024 x 768 screen.
    RECT c = CenterRect(100, 100, 1024, 768);
    EXPECT_EQ(c.left, 462);
    EXPECT_EQ(c.top, 334);
    EXPECT_EQ(c.right, 562);
    c = CenterRect(2000, 2000, 1024, 768);
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.right, 1024);
    EXPECT_EQ(c.bottom, 768);
    c = CenterRect(100, 1000, 1024, 768);  // fitted to the height
    EXPECT_EQ(c.right - c.left, 76);
    EXPECT_EQ(c.top, 0);
}

TEST_F(Presenter, KeepsProportionsWithButtonFaceBands) {
    Image img = TwoColours(200, 200);
    Show(img);
    ASSERT_EQ(w_, 400);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(At(10, 150), face);
    EXPECT_EQ(At(390, 150), face);
    EXPECT_EQ(At(60, 150), RGB(255, 0, 0));
    EXPECT_EQ(At(340, 150), RGB(0, 0, 255));
    EXPECT_EQ(displayRect_.left, 50);
    EXPECT_EQ(displayRect_.right, 350);
}

TEST_F(Presenter, WithoutAspectRatioFillsTheClientArea) {
    settings_.maintainAspectRatio = 0;
    Image img = TwoColours(200, 200);
    Show(img);
    EXPECT_EQ(At(2, 150), RGB(255, 0, 0));
    EXPECT_EQ(At(397, 150), RGB(0, 0, 255));
    EXPECT_EQ(displayRect_.right, 400);
    EXPECT_EQ(displayRect_.bottom, 300);
}

TEST_F(Presenter, WidePictureIsReducedButStaysThreeToOne) {
    Image img = TwoColours(3000, 1000);
    Show(img);
    // 400 x 300 client: the picture takes 400 x 133, centred vertically.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(At(200, 40), face);
    EXPECT_EQ(At(200, 260), face);
    EXPECT_EQ(At(100, 150), RGB(255, 0, 0));
    EXPECT_EQ(At(300, 150), RGB(0, 0, 255));
    EXPECT_EQ(displayRect_.bottom - displayRect_.top, 133);
}

TEST_F(Presenter, LargePictureIsReducedByAveragingNotDarkened) {
    // Columns alternately white and light grey: each surface pixel covers two
    // of them and shows their average, never the darker of the two.
    Image img(4000, 2400, 24);
    for (LONG y = 0; y < 2400; ++y)
        for (LONG x = 0; x < 4000; ++x) img.SetPixelColor(x, y, x % 2 ? RGB(200, 200, 200) : RGB(255, 255, 255));
    settings_.maintainAspectRatio = 0;
    Show(img);
    for (POINT p : {POINT{50, 50}, POINT{200, 150}, POINT{390, 290}}) {
        const COLORREF c = At(p.x, p.y);
        EXPECT_NEAR(GetRValue(c), 227, 2) << p.x << "," << p.y;
        EXPECT_NEAR(GetGValue(c), 227, 2);
        EXPECT_NEAR(GetBValue(c), 227, 2);
    }
}

// One colour all over.
Image Solid(DWORD w, DWORD h, COLORREF c) {
    Image img(w, h, 24);
    for (DWORD y = 0; y < h; ++y)
        for (DWORD x = 0; x < w; ++x) img.SetPixelColor(LONG(x), LONG(y), c);
    return img;
}

// Surfaces of one picture serve the next: whatever the sizes in a row, the
// screen shows the new picture and nothing of the last, pixels offered ahead
// are used once and handed back.
TEST_F(Presenter, EachPictureReplacesTheLastWhateverItsSize) {
    const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255), white = RGB(255, 255, 255);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    struct Case {
        DWORD w, h;
        COLORREF colour;
        COLORREF offered;  // pixels made ahead for the surface, or 0 for none
        bool bands;        // 3:1 in the 4:3 client: button-face bands above and below
    };
    const Case cases[] = {
        {2400, 1800, red, 0, false},   {2400, 1800, green, blue, false},  // the offered pixels are what shows
        {2400, 1800, white, 0, false},                                    // reduced on the spot into the same surface
        {3000, 1000, green, 0, true},  {3000, 1000, blue, red, true},    {2400, 1800, blue, 0, false},
        {300, 225, red, 0, false},     {300, 100, white, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Image img = Solid(c.w, c.h, c.colour);
        const LONG sw = std::min<LONG>(LONG(c.w), kMaxDisplaySurface),
                   sh = std::min<LONG>(LONG(c.h), kMaxDisplaySurface);
        if (c.offered) {
            std::vector<BYTE> pixels(size_t(sw) * size_t(sh) * 4, 0);
            for (size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = GetBValue(c.offered);
                pixels[i + 1] = GetGValue(c.offered);
                pixels[i + 2] = GetRValue(c.offered);
            }
            OfferReducedPicture(img.GetDIB(), std::move(pixels), sw, sh);
        }
        Show(img);
        const COLORREF expected = c.offered ? c.offered : c.colour;
        for (POINT p : {POINT{200, 150}, POINT{5, 140}, POINT{395, 160}}) EXPECT_EQ(At(p.x, p.y), expected);
        EXPECT_EQ(At(200, 10), c.bands ? face : expected);
        EXPECT_EQ(At(200, 290), c.bands ? face : expected);
        EXPECT_EQ(TakeSpentReducedPixels().size(), c.offered ? size_t(sw) * size_t(sh) * 4 : 0u);
    }
}

TEST_F(Presenter, SelectionOutlineDrawnTwiceLeavesNoTrace) {
    Image img = TwoColours(400, 300);
    settings_.maintainAspectRatio = 0;
    Show(img);
    const std::vector<DWORD> before = px_;
    DrawSelectionOutline(20, 20, 180, 120, kShapeRect);
    Paint(img);
    EXPECT_NE(px_, before);
    EXPECT_EQ(At(20, 60), RGB(0, 255, 255));  // red inverted
    DrawSelectionOutline(20, 20, 180, 120, kShapeRect);
    DrawSelectionOutline(200, 20, 300, 120, kShapeEllipse);
    DrawSelectionOutline(200, 20, 300, 120, kShapeEllipse);
    Paint(img);
    EXPECT_EQ(px_, before);
}

TEST_F(Presenter, SlideShowCentersOnBlack) {
    mode_.slideShow = true;
    settings_.displayMethod = 1;
    Image img = TwoColours(100, 100);
    Show(img);
    EXPECT_EQ(At(100, 150), RGB(0, 0, 0));
    EXPECT_EQ(At(160, 150), RGB(255, 0, 0));
    EXPECT_EQ(At(240, 150), RGB(0, 0, 255));
    EXPECT_EQ(At(260, 150), RGB(0, 0, 0));

    // Tiled from the top-left corner of the screen; a show runs full screen.
    settings_.displayMethod = 2;
    SetWindowPos(wnd_, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), SWP_NOZORDER);
    Show(img);
    EXPECT_EQ(At(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(At(60, 10), RGB(0, 0, 255));
    EXPECT_EQ(At(110, 110), RGB(255, 0, 0));
}

TEST_F(Presenter, GrabsTheDesktop) {
    Image img = TwoColours(400, 300);
    settings_.maintainAspectRatio = 0;
    Show(img);
    Image grab;
    ASSERT_TRUE(GrabPrimarySurface(grab));
    EXPECT_EQ(LONG(grab.GetWidth()), GetSystemMetrics(SM_CXSCREEN));
    const RGBQUAD c = grab.GetPixelColor(50 + 10, LONG(grab.GetHeight()) - 1 - (40 + 10));
    EXPECT_EQ(RGB(c.rgbRed, c.rgbGreen, c.rgbBlue), RGB(255, 0, 0));
}

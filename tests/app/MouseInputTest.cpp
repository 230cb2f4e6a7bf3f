// The mouse over a real main window: the client-to-picture mapping, the
// selection drag driven by real mouse messages (what lands in the picture's
// mask and what outline lands on the display surface), window dragging, the
// wheel and the command menu.
#include "support/ShellTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

#include "app/MouseInput.h"
#include "document/DocumentCommands.h"
#include "document/FolderNavigation.h"

using namespace shelltest;
using lumora::MapClientToImage;

namespace {

struct MapCase {
    LONG cw, ch;
    double w, h, wt, ht;
    bool keepAspect;
    POINT in, out;
};

TEST(MapClientToImage, BarsAndTruncation) {
    const MapCase cases[] = {
        // 200 x 100 in 400 x 300: bars of 50 above and below.
        {400, 300, 200, 100, 200, 100, true, {0, 50}, {0, 0}},
        {400, 300, 200, 100, 200, 100, true, {400, 250}, {200, 100}},
        {400, 300, 200, 100, 200, 100, true, {100, 100}, {50, 25}},
        {400, 300, 200, 100, 200, 100, true, {3, 52}, {1, 1}},
        {400, 300, 200, 100, 200, 100, true, {10, 20}, {5, -15}},   // in the top bar
        {400, 300, 200, 100, 200, 100, true, {10, 49}, {5, 0}},     // -0.5 truncates toward zero
        {400, 300, 200, 100, 200, 100, true, {10, 290}, {5, 120}},  // in the bottom bar
        // An odd difference: the bar is halved toward zero, the rest is the picture.
        {400, 301, 200, 100, 200, 100, true, {0, 251}, {0, 100}},
        // 100 x 200 in 400 x 300: shown 150 wide, bars of 125 left and right.
        {400, 300, 100, 200, 100, 200, true, {125, 0}, {0, 0}},
        {400, 300, 100, 200, 100, 200, true, {275, 300}, {100, 200}},
        {400, 300, 100, 200, 100, 200, true, {0, 150}, {-83, 100}},  // left bar
        {400, 300, 100, 200, 100, 200, true, {124, 3}, {0, 2}},      // -0.67 truncates to 0
        {400, 300, 100, 200, 100, 200, true, {399, 299}, {182, 199}},
        // The same proportions as the client area: no bars.
        {400, 200, 200, 100, 200, 100, true, {399, 199}, {199, 99}},
        // Proportions not kept: the whole client area is the picture.
        {400, 300, 200, 100, 200, 100, false, {100, 150}, {50, 50}},
        {400, 300, 200, 100, 200, 100, false, {-3, -4}, {-1, -1}},
        {400, 300, 200, 100, 200, 100, false, {-10, -6}, {-5, -2}},
        // A wide picture mapped onto its reduced display surface and onto itself.
        {400, 300, 3000, 1000, 2000, 1000, true, {200, 150}, {1000, 500}},
        {400, 300, 3000, 1000, 2000, 1000, true, {400, 217}, {2000, 1000}},
        {400, 300, 3000, 1000, 3000, 1000, true, {200, 150}, {1500, 500}},
        {400, 300, 3000, 1000, 3000, 1000, true, {399, 83}, {2992, 0}},
    };
    for (const MapCase& c : cases) {
        POINT p = c.in;
        MapClientToImage(c.cw, c.ch, c.w, c.h, c.wt, c.ht, c.keepAspect, &p, 1);
        EXPECT_EQ(p.x, c.out.x) << c.cw << "x" << c.ch << " picture " << c.w << "x" << c.h << " target " << c.wt << "x"
                                << c.ht << " point " << c.in.x << "," << c.in.y;
        EXPECT_EQ(p.y, c.out.y) << c.cw << "x" << c.ch << " picture " << c.w << "x" << c.h << " target " << c.wt << "x"
                                << c.ht << " point " << c.in.x << "," << c.in.y;
    }
}

TEST(MapClientToImage, SeveralPointsShareOneBar) {
    POINT p[3] = {{0, 50}, {200, 150}, {400, 250}};
    MapClientToImage(400, 300, 200, 100, 200, 100, true, p, 3);
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[0].y, 0);
    EXPECT_EQ(p[1].x, 100);
    EXPECT_EQ(p[1].y, 50);
    EXPECT_EQ(p[2].x, 200);
    EXPECT_EQ(p[2].y, 100);
}

TEST(MapClientToImage, EmptyClientAreaGivesNoGarbage) {
    // A minimised window reports a zero-sized client area.
    POINT p = {0, 0};
    MapClientToImage(0, 0, 200, 100, 200, 100, true, &p, 1);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

LPARAM PointParam(POINT p) { return MAKELPARAM(WORD(SHORT(p.x)), WORD(SHORT(p.y))); }

// Left half red, right half blue, a gradient down the rows so that no two
// rows look the same.
Image Picture(DWORD w, DWORD h) {
    Image img(w, h, 24);
    for (DWORD y = 0; y < h; ++y)
        for (DWORD x = 0; x < w; ++x)
            img.SetPixelColor(LONG(x), LONG(y), x < w / 2 ? RGB(255, BYTE(y), 0) : RGB(0, BYTE(y), 255));
    return img;
}

// Which pixels of the picture are selected, and its selection box.
struct Mask {
    std::vector<bool> inside;
    RECT box = {};
    bool valid = false;
    bool operator==(const Mask& o) const { return valid == o.valid && inside == o.inside && EqualRect(&box, &o.box); }
};

Mask MaskOf(const Image& img) {
    Mask m;
    m.valid = img.SelectionIsValid();
    img.SelectionGetBox(m.box);
    for (LONG y = 0; y < LONG(img.GetHeight()); ++y)
        for (LONG x = 0; x < LONG(img.GetWidth()); ++x) m.inside.push_back(img.SelectionIsInside(x, y));
    return m;
}

class MouseSelection : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        AppState& app = App();
        app.selectArmed = app.selectDragging = app.selectionShown = false;
        app.selectShape = 1;
        app.pickerEnabled = false;
        app.displayRect = RECT{};
    }

    HWND Wnd() const { return App().mainWindow; }

    // Makes img the document shown in the main window; displayRect is set
    // by the paint.
    void ShowPicture(const Image& img) {
        AppState& app = App();
        app.currentImage = img;
        app.startupPictureShown = false;
        lumora::SetDocument(app, "C:\\pictures\\test.bmp");
        lumora::RefreshView(app);
        UpdateWindow(Wnd());
        ASSERT_LT(app.displayRect.left, app.displayRect.right);
        ASSERT_LT(app.displayRect.top, app.displayRect.bottom);
    }

    RECT Client() const {
        RECT r;
        GetClientRect(Wnd(), &r);
        return r;
    }

    void Select(UINT command) { SendMessageA(Wnd(), WM_COMMAND, command, 0); }

    // A left-button drag from a to b as the system sends it.
    void Drag(POINT a, POINT b) {
        SendMessageA(Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(a));
        const POINT mid = {(a.x + b.x) / 2, (a.y + b.y) / 2};
        SendMessageA(Wnd(), WM_MOUSEMOVE, MK_LBUTTON, PointParam(mid));
        SendMessageA(Wnd(), WM_MOUSEMOVE, MK_LBUTTON, PointParam(b));
        SendMessageA(Wnd(), WM_LBUTTONUP, 0, PointParam(b));
    }

    // The corners a drag from a to b gives in a target of wt x ht.
    POINT Mapped(POINT p, double wt, double ht) const {
        const Image& img = App().currentImage;
        MapClientToImage(App(), img.GetWidth(), img.GetHeight(), wt, ht, &p, 1);
        return p;
    }

    // Drops the WM_NCLBUTTONDOWN the press may have posted; answers whether
    // there was one, with its parameters.
    bool TakeCaptionGrab(MSG* msg) {
        return PeekMessageA(msg, Wnd(), WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE) != 0;
    }
};

// The pixels of a display-surface grab that differ from the clean one lie on
// the border of the rectangle (left, top, right, bottom), every edge has some.
void ExpectOutlineOnly(const Image& clean, const Image& outlined, RECT r) {
    ASSERT_EQ(clean.GetWidth(), outlined.GetWidth());
    ASSERT_EQ(clean.GetHeight(), outlined.GetHeight());
    const LONG w = LONG(clean.GetWidth()), h = LONG(clean.GetHeight());
    int offBorder = 0, left = 0, right = 0, top = 0, bottom = 0;
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const RGBQUAD a = clean.GetPixelColor(x, h - 1 - y), b = outlined.GetPixelColor(x, h - 1 - y);
            if (a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue) continue;
            const bool inSpan = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            bool onBorder = false;
            if (inSpan && x == r.left) onBorder = true, ++left;
            if (inSpan && x == r.right - 1) onBorder = true, ++right;
            if (inSpan && y == r.top) onBorder = true, ++top;
            if (inSpan && y == r.bottom - 1) onBorder = true, ++bottom;
            if (!onBorder) ++offBorder;
        }
    EXPECT_EQ(offBorder, 0);
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_GT(top, 0);
    EXPECT_GT(bottom, 0);
}

TEST_F(MouseSelection, RectangleDragSelectsTheMatchingPixels) {
    ShowPicture(Picture(200, 100));
    AppState& app = App();
    const RECT dr = app.displayRect;
    Image clean;
    ASSERT_TRUE(lumora::GrabDisplaySurface(clean));

    Select(lumora::kCmdSelectRect);
    EXPECT_TRUE(app.selectArmed);
    const POINT a = {dr.left + 40, dr.top + 20}, b = {dr.left + 160, dr.top + 70};
    Drag(a, b);
    EXPECT_FALSE(app.selectArmed);
    EXPECT_FALSE(app.selectDragging);
    EXPECT_TRUE(app.selectionShown);
    EXPECT_EQ(GetCapture(), nullptr);

    const POINT p0 = Mapped(a, 200, 100), p1 = Mapped(b, 200, 100);
    EXPECT_EQ(app.selectionCorners[0], p0.x);
    EXPECT_EQ(app.selectionCorners[1], p0.y);
    EXPECT_EQ(app.selectionCorners[2], p1.x);
    EXPECT_EQ(app.selectionCorners[3], p1.y);
    // Where the user pressed, give or take the rounding of the fit.
    const double scale = 200.0 / (dr.right - dr.left);
    EXPECT_NEAR(p0.x, 40 * scale, 1.5);
    EXPECT_NEAR(p0.y, 20 * scale, 1.5);
    EXPECT_NEAR(p1.x, 160 * scale, 1.5);

    // The mask: columns x0 .. x1-1; rows from the bottom H-y1-1 .. H-y0-2.
    const Image& img = app.currentImage;
    ASSERT_TRUE(img.SelectionIsValid());
    RECT box;
    img.SelectionGetBox(box);
    EXPECT_EQ(box.left, p0.x);
    EXPECT_EQ(box.right, p1.x);
    EXPECT_EQ(box.bottom, 100 - p1.y - 1);
    EXPECT_EQ(box.top, 100 - p0.y - 1);
    EXPECT_TRUE(img.SelectionIsInside(p0.x, 100 - p1.y - 1));
    EXPECT_TRUE(img.SelectionIsInside(p1.x - 1, 100 - p0.y - 2));
    EXPECT_FALSE(img.SelectionIsInside(p0.x - 1, 50));
    EXPECT_FALSE(img.SelectionIsInside(p1.x, 50));

    // The outline, at the same corners on the (full-size) display surface.
    Image outlined;
    ASSERT_TRUE(lumora::GrabDisplaySurface(outlined));
    ExpectOutlineOnly(clean, outlined, RECT{p0.x, p0.y, p1.x, p1.y});

    // The next press forgets the selection and its outline.
    SendMessageA(Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(a));
    MSG msg;
    TakeCaptionGrab(&msg);
    EXPECT_FALSE(app.selectionShown);
    EXPECT_FALSE(app.currentImage.SelectionIsValid());
    Image again;
    ASSERT_TRUE(lumora::GrabDisplaySurface(again));
    EXPECT_TRUE(SamePixels(clean, again));
}

TEST_F(MouseSelection, WidePictureOutlineOnReducedSurfaceSelectionOnFullPicture) {
    ShowPicture(Picture(3000, 1000));
    AppState& app = App();
    const RECT dr = app.displayRect;
    Image clean;
    ASSERT_TRUE(lumora::GrabDisplaySurface(clean));
    ASSERT_EQ(clean.GetWidth(), 2000u);
    ASSERT_EQ(clean.GetHeight(), 1000u);

    Select(lumora::kCmdSelectRect);
    const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    const POINT a = {dr.left + dw / 4, dr.top + dh / 4}, b = {dr.left + dw * 3 / 4, dr.top + dh * 3 / 4};
    Drag(a, b);

    // Full-size picture: a quarter in from each side.
    const LONG x0 = app.selectionCorners[0], y0 = app.selectionCorners[1];
    const LONG x1 = app.selectionCorners[2], y1 = app.selectionCorners[3];
    const double sx = 3000.0 / dw, sy = 1000.0 / dh;
    EXPECT_NEAR(x0, 750, 1.5 * sx);
    EXPECT_NEAR(x1, 2250, 1.5 * sx);
    EXPECT_NEAR(y0, 250, 1.5 * sy);
    EXPECT_NEAR(y1, 750, 1.5 * sy);
    RECT box;
    app.currentImage.SelectionGetBox(box);
    EXPECT_EQ(box.left, x0);
    EXPECT_EQ(box.right, x1);
    EXPECT_EQ(box.top, 1000 - y0 - 1);
    EXPECT_EQ(box.bottom, 1000 - y1 - 1);

    // The outline: the same place on the 2000 x 1000 surface.
    const POINT o0 = Mapped(a, 2000, 1000), o1 = Mapped(b, 2000, 1000);
    EXPECT_NEAR(o0.x, x0 * 2.0 / 3.0, 1.0);
    EXPECT_NEAR(o1.x, x1 * 2.0 / 3.0, 1.0);
    EXPECT_NEAR(o0.y, y0, 1.0);
    Image outlined;
    ASSERT_TRUE(lumora::GrabDisplaySurface(outlined));
    ExpectOutlineOnly(clean, outlined, RECT{o0.x, o0.y, o1.x, o1.y});
}

TEST_F(MouseSelection, OppositeDragsGiveTheSameSelection) {
    ShowPicture(Picture(200, 100));
    const RECT dr = App().displayRect;
    const POINT a = {dr.left + 30, dr.top + 15}, b = {dr.left + 150, dr.top + 80};
    const POINT c = {a.x, b.y}, d = {b.x, a.y};
    for (UINT command : {lumora::kCmdSelectRect, lumora::kCmdSelectEllipse}) {
        Select(command);
        Drag(a, b);
        const Mask forward = MaskOf(App().currentImage);
        ASSERT_TRUE(forward.valid);
        EXPECT_GT(std::count(forward.inside.begin(), forward.inside.end(), true), 1000);
        // Right to left and bottom to top, and the two other diagonals.
        for (auto [from, to] : {std::pair{b, a}, std::pair{c, d}, std::pair{d, c}}) {
            Select(command);
            EXPECT_FALSE(App().currentImage.SelectionIsValid());
            Drag(from, to);
            EXPECT_TRUE(MaskOf(App().currentImage) == forward)
                << command << ": " << from.x << "," << from.y << " to " << to.x << "," << to.y;
        }
    }
}

// Every pixel tells where it is.
Image Coded(DWORD w, DWORD h) {
    Image img(w, h, 24);
    for (DWORD y = 0; y < h; ++y)
        for (DWORD x = 0; x < w; ++x) img.SetPixelColor(LONG(x), LONG(y), RGB(BYTE(x), BYTE(y * 2), 77));
    return img;
}

// The picture on the clipboard, empty when there is none.
Image ClipboardPicture() {
    Image img;
    if (!OpenClipboard(nullptr)) return img;
    if (HANDLE h = GetClipboardData(CF_DIB)) img.CreateFromHANDLE(h);
    CloseClipboard();
    return img;
}

TEST_F(MouseSelection, CopyAndCropCutTheOutlinedPixels) {
    // An asymmetric selection, dragged both ways: "Copy" and "Crop" both take
    // the rectangle the outline shows (columns x0 .. x1-1, rows from the top
    // y0 .. y1-1), pixel for pixel.
    const Image original = Coded(200, 100);
    struct {
        POINT from, to;  // offsets from the picture's top-left on screen
    } drags[] = {{{37, 11}, {151, 83}}, {{151, 83}, {37, 11}}, {{140, 9}, {21, 47}}};
    for (const auto& d : drags) {
        ShowPicture(original);
        AppState& app = App();
        const RECT dr = app.displayRect;
        Select(lumora::kCmdSelectRect);
        Drag({dr.left + d.from.x, dr.top + d.from.y}, {dr.left + d.to.x, dr.top + d.to.y});
        const LONG* k = app.selectionCorners;
        const LONG x0 = std::min(k[0], k[2]), x1 = std::max(k[0], k[2]);
        const LONG y0 = std::min(k[1], k[3]), y1 = std::max(k[1], k[3]);
        ASSERT_GT(x1 - x0, 10);
        ASSERT_GT(y1 - y0, 10);
        ASSERT_NE(x1 - x0, y1 - y0);

        Command(lumora::kCmdCopy);
        const Image copied = ClipboardPicture();
        Command(lumora::kCmdCrop);
        const Image& cropped = app.currentImage;
        for (const Image* cut : {&copied, &cropped}) {
            SCOPED_TRACE(cut == &copied ? "Copy" : "Crop");
            ASSERT_EQ(LONG(cut->GetWidth()), x1 - x0);
            ASSERT_EQ(LONG(cut->GetHeight()), y1 - y0);
            for (LONG y = 0; y < y1 - y0; ++y)
                for (LONG x = 0; x < x1 - x0; ++x) {
                    const RGBQUAD a = cut->GetPixelColor(x, y1 - y0 - 1 - y);
                    const RGBQUAD b = original.GetPixelColor(x0 + x, 100 - 1 - (y0 + y));
                    ASSERT_TRUE(a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue)
                        << "at " << x << "," << y << " from the top";
                }
        }
        EXPECT_TRUE(SamePixels(copied, cropped));
    }
}

TEST_F(MouseSelection, EllipseSelectsInsideTheDraggedBox) {
    ShowPicture(Picture(200, 100));
    const RECT dr = App().displayRect;
    Select(lumora::kCmdSelectEllipse);
    Drag({dr.left + 20, dr.top + 10}, {dr.left + 180, dr.top + 90});
    const Image& img = App().currentImage;
    const LONG* k = App().selectionCorners;
    const LONG cx = (k[0] + k[2]) / 2, cy = 100 - (k[1] + k[3]) / 2 - 1;
    EXPECT_TRUE(img.SelectionIsInside(cx, cy));
    // The box's corners are outside the ellipse.
    EXPECT_FALSE(img.SelectionIsInside(k[0] + 1, 100 - k[1] - 3));
    EXPECT_FALSE(img.SelectionIsInside(k[2] - 2, 100 - k[3]));
    EXPECT_EQ(App().selectShape, 2);
}

TEST_F(MouseSelection, DragFromTheBarsStartsAtThePictureEdge) {
    // Bars above and below: a press in the top bar starts at row 0, a
    // release in the bottom-right corner of the client area ends at the far
    // corner of the picture.
    ShowPicture(Picture(200, 100));
    RECT dr = App().displayRect;
    ASSERT_GT(dr.top, 10);
    Select(lumora::kCmdSelectRect);
    const RECT client = Client();
    Drag({dr.left + 40, 3}, {client.right + 5, client.bottom + 5});
    const LONG* k = App().selectionCorners;
    EXPECT_EQ(k[1], 0);
    EXPECT_EQ(k[2], 200);
    EXPECT_GE(k[3], 99);
    // The rule H - y0 - 1 for the top leaves the picture's top row out and
    // takes the bottom row in.
    RECT box;
    App().currentImage.SelectionGetBox(box);
    EXPECT_EQ(box.right, 200);
    EXPECT_EQ(box.top, 99);  // H - 0 - 1
    EXPECT_EQ(box.bottom, 0);

    // Bars left and right: a press in the left bar starts at column 0.
    ShowPicture(Picture(100, 200));
    dr = App().displayRect;
    ASSERT_GT(dr.left, 10);
    Select(lumora::kCmdSelectRect);
    Drag({2, dr.top + 30}, {dr.left + 50, dr.top + 100});
    EXPECT_EQ(App().selectionCorners[0], 0);
    App().currentImage.SelectionGetBox(box);
    EXPECT_EQ(box.left, 0);
}

TEST_F(MouseSelection, PressWithoutSelectCommandGrabsTheWindow) {
    ShowPicture(Picture(200, 100));
    const POINT p = {120, 90};
    SendMessageA(Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(p));
    MSG msg;
    ASSERT_TRUE(TakeCaptionGrab(&msg));
    EXPECT_EQ(msg.wParam, WPARAM(HTCAPTION));
    EXPECT_EQ(msg.lParam, PointParam(p));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(App().selectDragging);
    SendMessageA(Wnd(), WM_LBUTTONUP, 0, PointParam(p));
    EXPECT_FALSE(App().currentImage.SelectionIsValid());

    // Armed: the press is taken for the drag, the mouse captured, the cross
    // cursor shown; nothing is posted.
    Select(lumora::kCmdSelectRect);
    SendMessageA(Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam(p));
    EXPECT_FALSE(TakeCaptionGrab(&msg));
    EXPECT_EQ(GetCapture(), Wnd());
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_CROSS));
    EXPECT_TRUE(App().selectDragging);
    SendMessageA(Wnd(), WM_LBUTTONUP, 0, PointParam({p.x + 40, p.y + 30}));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
}

TEST_F(MouseSelection, SelectCommandNeedsADocumentAndNothingHappensDuringASlideShow) {
    AppState& app = App();
    Select(lumora::kCmdSelectRect);
    EXPECT_FALSE(app.selectArmed);
    ShowPicture(Picture(200, 100));
    app.startupPictureShown = true;
    Select(lumora::kCmdSelectRect);
    EXPECT_FALSE(app.selectArmed);
    app.startupPictureShown = false;

    Select(lumora::kCmdSelectRect);
    app.slideShow.active = true;
    const RECT dr = app.displayRect;
    SendMessageA(Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, PointParam({dr.left + 10, dr.top + 10}));
    MSG msg;
    EXPECT_FALSE(TakeCaptionGrab(&msg));
    EXPECT_FALSE(app.selectDragging);
    EXPECT_EQ(GetCapture(), nullptr);
    SendMessageA(Wnd(), WM_LBUTTONUP, 0, PointParam({dr.left + 90, dr.top + 50}));
    EXPECT_FALSE(app.selectionShown);
    EXPECT_FALSE(app.currentImage.SelectionIsValid());
    app.slideShow.active = false;
}

TEST_F(MouseSelection, PickerSwitchesOnlyWithTheColorPickerOpen) {
    ShowPicture(Picture(200, 100));
    AppState& app = App();
    SendMessageA(Wnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, PointParam({50, 50}));
    EXPECT_FALSE(app.pickerEnabled);
    app.settings.colorPickerOpen = 1;
    SendMessageA(Wnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, PointParam({50, 50}));
    EXPECT_TRUE(app.pickerEnabled);

    // Moving over the picture reads the pixel under the pointer: the left
    // half is red with the green of the row (counted from the bottom).
    const RECT dr = app.displayRect;
    const POINT p = {dr.left + 10, dr.top + 10};
    SendMessageA(Wnd(), WM_MOUSEMOVE, 0, PointParam(p));
    const POINT m = Mapped(p, 200, 100);
    EXPECT_EQ(app.pickedRed, 255);
    EXPECT_EQ(app.pickedGreen, 100 - m.y - 1);
    EXPECT_EQ(app.pickedBlue, 0);
    EXPECT_EQ(app.pickedDisplayColor, RGB(255, 100 - m.y - 1, 0));
    SendMessageA(Wnd(), WM_MOUSEMOVE, 0, PointParam({dr.right - 10, dr.bottom - 10}));
    EXPECT_EQ(app.pickedBlue, 255);
    // Outside the picture nothing is picked.
    SendMessageA(Wnd(), WM_MOUSEMOVE, 0, PointParam({dr.left + 10, dr.top - 5}));
    EXPECT_EQ(app.pickedBlue, 255);

    SendMessageA(Wnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, PointParam({50, 50}));
    EXPECT_FALSE(app.pickerEnabled);
    SendMessageA(Wnd(), WM_MOUSEMOVE, 0, PointParam(p));
    EXPECT_EQ(app.pickedBlue, 255);
    app.settings.colorPickerOpen = 0;
}

TEST_F(MouseSelection, WheelStepsThroughTheFolder) {
    const std::string folder = ScratchFolder("mouse-wheel");
    for (const char* name : {"one.bmp", "two.bmp", "three.bmp"})
        SaveBmp(TaggedImage(20 + DWORD(std::strlen(name)), 10, 24, BYTE(name[0])), folder + "\\" + name);
    const std::vector<std::string> names = lumora::FolderFileNames(folder + "\\");
    const auto& ext = App().supportedExtensions;
    ASSERT_TRUE(OpenDocument(folder + "\\two.bmp"));

    std::string expected = lumora::PreviousPictureName(names, "two.bmp", ext);
    SendMessageA(Wnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(SHORT(-120))), 0);
    EXPECT_STREQ(App().documentTitle, expected.c_str());

    const std::string back = App().documentTitle;
    expected = lumora::NextPictureName(names, back.c_str(), ext);
    SendMessageA(Wnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120 * 3), 0);  // one step, whatever the delta
    EXPECT_STREQ(App().documentTitle, expected.c_str());

    expected = lumora::NextPictureName(names, App().documentTitle, ext);
    SendMessageA(Wnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, 0), 0);  // zero counts as forward
    EXPECT_STREQ(App().documentTitle, expected.c_str());

    const std::string during = App().documentTitle;
    App().slideShow.active = true;
    SendMessageA(Wnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_STREQ(App().documentTitle, during.c_str());
    App().slideShow.active = false;
}

// The command menu opens where the right button went down, in screen
// coordinates; a command chosen there arrives as WM_COMMAND.
TEST_F(MouseSelection, RightButtonOpensTheCommandMenuAtThePointer) {
    ShowPicture(Picture(200, 100));
    AppState& app = App();
    app.menus[0] = CreatePopupMenu();
    AppendMenuA(app.menus[0], MF_STRING, lumora::kCmdSelectRect, "Select Rect");
    const POINT p = {30, 25};
    POINT screen = p;
    ClientToScreen(Wnd(), &screen);

    RECT menuRect = {};
    bool seen = false;
    HWND wnd = Wnd();
    std::thread watcher([&] {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 10000) {
            HWND menu = FindWindowA("#32768", nullptr);
            if (menu && IsWindowVisible(menu)) {
                GetWindowRect(menu, &menuRect);
                seen = true;
                break;
            }
            Sleep(20);
        }
        // Choose the first item with the keyboard, or leave the menu.
        if (seen) {
            PostMessageA(wnd, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageA(wnd, WM_KEYDOWN, VK_RETURN, 0);
        } else {
            PostMessageA(wnd, WM_CANCELMODE, 0, 0);
        }
    });
    SendMessageA(Wnd(), WM_RBUTTONDOWN, MK_RBUTTON, PointParam(p));
    watcher.join();
    DrainMessages();
    DestroyMenu(app.menus[0]);
    app.menus[0] = nullptr;

    ASSERT_TRUE(seen);
    EXPECT_EQ(menuRect.left, screen.x);
    EXPECT_EQ(menuRect.top, screen.y);
    EXPECT_TRUE(app.selectArmed);

    // Ignored while a slide show runs.
    app.selectArmed = false;
    app.slideShow.active = true;
    app.menus[0] = CreatePopupMenu();
    AppendMenuA(app.menus[0], MF_STRING, lumora::kCmdSelectRect, "Select Rect");
    bool shown = false;
    std::thread guard([&] {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 1000) {
            HWND menu = FindWindowA("#32768", nullptr);
            if (menu && IsWindowVisible(menu)) {
                shown = true;
                PostMessageA(wnd, WM_CANCELMODE, 0, 0);
                break;
            }
            Sleep(20);
        }
    });
    SendMessageA(Wnd(), WM_RBUTTONDOWN, MK_RBUTTON, PointParam(p));
    guard.join();
    EXPECT_FALSE(shown);
    DrainMessages();
    DestroyMenu(app.menus[0]);
    app.menus[0] = nullptr;
    app.slideShow.active = false;
}

// Live GDI objects of this process, as a growth between two readings: the
// system's own count where it gives one, else the objects still to be had
// (brushes are made until the system refuses one, then deleted again), which
// shrinks by one for every object left alive.
class GdiCount {
public:
    GdiCount() : system_(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) != 0) {}
    LONG64 Live() const {
        if (system_) return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
        std::vector<HBRUSH> made;
        made.reserve(70000);
        while (made.size() < 1000000) {
            HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
            if (!b) break;
            made.push_back(b);
        }
        for (HBRUSH b : made) DeleteObject(b);
        return -LONG64(made.size());
    }

private:
    bool system_;
};

TEST_F(MouseSelection, AHundredPictureChangesAndSelectionsLeaveNoGdiObjects) {
    const std::string folder = ScratchFolder("mouse-gdi");
    SaveBmp(Picture(64, 48), folder + "\\first.bmp");
    SaveBmp(Picture(48, 64), folder + "\\second.bmp");
    ASSERT_TRUE(OpenDocument(folder + "\\first.bmp"));
    const auto cycle = [&](int i) {
        Command(lumora::kCmdNextImage);
        UpdateWindow(Wnd());
        const RECT dr = App().displayRect;
        Select(i % 2 ? lumora::kCmdSelectRect : lumora::kCmdSelectEllipse);
        Drag({dr.left + 5, dr.top + 5}, {dr.right - 5, dr.bottom - 5});
        UpdateWindow(Wnd());
        SendMessageA(Wnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(SHORT(-120))), 0);
        UpdateWindow(Wnd());
    };
    for (int i = 0; i < 5; ++i) cycle(i);
    const GdiCount gdi;
    const LONG64 before = gdi.Live();
    ASSERT_NE(before, 0);
    for (int i = 0; i < 100; ++i) cycle(i);
    const LONG64 after = gdi.Live();
    EXPECT_STREQ(App().documentTitle, "first.bmp");
    EXPECT_LE(after - before, 8) << "live GDI objects grew from " << before << " to " << after;
}

}  // namespace

/*
 * Keeps the current picture's red, green, blue and gray counts in one file-wide HistogramData and
 * draws them as curves over a grid in the Histogram tool window. The counts are filled lazily: a
 * largest count of 0 marks them stale, so the first paint after MarkHistogramNotComputed computes
 * them and, when any count came back, asks for one more paint, which draws the curves. Check boxes
 * choose which curves are drawn and whether the scale is logarithmic, and they are read at paint
 * time. Commands in the effect range run that effect, every command repaints, and unhandled
 * messages go on to the shared tool-window handler.
 */
#include "dialogs/HistogramWindow.h"

#include <algorithm>
#include <cmath>

#include "app/AppState.h"
#include "app/EffectDispatcher.h"
#include "app/Menus.h"
#include "app/ScopedWin.h"
#include "dialogs/ToolWindows.h"
#include "effects/EffectTable.h"
#include "resources/resource.h"

namespace lumora {

namespace {

// Shared by Compute, the painting code, CurrentHistogram and MarkHistogramNotComputed; its largest
// field doubles as the "computed" flag.
HistogramData g_histogram;

// The x of each vertical grid line, 32 pixels apart; the curves run from x 10 to 265 and the
// frame's right side is at 266, so every column falls inside the frame.
constexpr int kGridColumns[] = {41, 73, 105, 137, 169, 201, 233};
constexpr int kGridTop = 40;
constexpr int kCurveLeft = 10;

struct Curve {
    int checkBox;
    const LONG* counts;
    COLORREF color;
};

// All four tables are zeroed before the fill, so no count of an earlier picture survives; largest
// is whatever Histogram returns, and 0 leaves the data marked stale.
void Compute(AppState& app) {
    HistogramData& h = g_histogram;
    h = HistogramData();
    h.largest = app.currentImage.Histogram(h.red, h.green, h.blue, h.gray, 0);
}

void DrawGrid(HDC dc, int b) {
    for (int x : kGridColumns) {
        MoveToEx(dc, x, kGridTop, nullptr);
        LineTo(dc, x, b - 6);
    }
    for (int y : HistogramGridRows(b)) {
        MoveToEx(dc, 8, y, nullptr);
        LineTo(dc, 268, y);
    }
    // The frame, open at the top.
    MoveToEx(dc, 9, 38, nullptr);
    LineTo(dc, 9, b - 9);
    LineTo(dc, 266, b - 9);
    LineTo(dc, 266, 38);
}

void DrawCurves(HWND wnd, HDC dc, int b, int t) {
    const HistogramData& h = g_histogram;
    const bool logarithmic = IsDlgButtonChecked(wnd, IDC_HISTOGRAM_LOG) == BST_CHECKED;
    const Curve curves[] = {
        {IDC_HISTOGRAM_RED, h.red, RGB(222, 0, 0)},
        {IDC_HISTOGRAM_GREEN, h.green, RGB(0, 222, 0)},
        {IDC_HISTOGRAM_BLUE, h.blue, RGB(0, 0, 222)},
        {IDC_HISTOGRAM_GRAY, h.gray, RGB(64, 64, 64)},
    };
    for (const Curve& c : curves) {
        if (IsDlgButtonChecked(wnd, c.checkBox) != BST_CHECKED) continue;
        // Pen and selection live for one curve; the selection is declared after the pen, so it is
        // destroyed first and puts the old pen back before this one is deleted.
        ScopedGdiObj<HPEN> pen(CreatePen(PS_SOLID, 1, c.color));
        ScopedSelect selected(dc, pen);
        int x = kCurveLeft, y = 0;
        // One point per level, each one pixel right of the last: level i is drawn at x = i + 10.
        for (int i = 0; i < 256; ++i) {
            x = i + kCurveLeft;
            y = HistogramCurveY(c.counts[i], h.largest, b, t, logarithmic);
            if (i == 0) MoveToEx(dc, x, y, nullptr);
            else LineTo(dc, x, y);
        }
        // A line stops short of its end point: the count of 255 gets its
        // pixel here, so that a peak of white reaches its full height.
        SetPixelV(dc, x, y, c.color);
    }
}

void OnPaint(HWND wnd) {
    AppState& app = App();
    ScopedPaint paint(wnd);
    RECT client;
    GetClientRect(wnd, &client);
    const int b = client.bottom, t = client.top;
    DrawGrid(paint, b);
    // The grid is drawn even without a document; only the curves need one.
    if (!DocumentPresent(app)) return;
    if (g_histogram.largest == 0) {
        Compute(app);
        // The curves come with the next paint (a picture that gives no
        // counts is not asked for again and again).
        if (g_histogram.largest != 0) InvalidateRect(wnd, nullptr, TRUE);
        return;
    }
    DrawCurves(wnd, paint, b, t);
}

void OnInitDialog(HWND wnd) {
    for (int id : {IDC_HISTOGRAM_RED, IDC_HISTOGRAM_GREEN, IDC_HISTOGRAM_BLUE, IDC_HISTOGRAM_GRAY, IDC_HISTOGRAM_LOG})
        CheckDlgButton(wnd, id, BST_CHECKED);
    AppState& app = App();
    // Emptied first, so a window opened without a document shows no counts of an earlier picture.
    g_histogram = HistogramData();
    if (DocumentPresent(app)) Compute(app);
}

void OnCommand(HWND wnd, WPARAM wParam) {
    const UINT id = LOWORD(wParam);
    // Only the commands from kCmdEqualize to kCmdRoot run an effect; any command repaints, which
    // also shows a toggled check box.
    if (id >= kCmdEqualize && id <= kCmdRoot) RunEffect(id);
    InvalidateRect(wnd, nullptr, TRUE);
}

void OnRightButtonDown(HWND wnd, LPARAM lParam) {
    AppState& app = App();
    // The SHORT casts keep the two 16-bit halves of lParam signed.
    POINT p = {SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))};
    ClientToScreen(wnd, &p);
    if (app.menus[kHistogramMenu]) TrackPopupMenuEx(app.menus[kHistogramMenu], TPM_RIGHTBUTTON, p.x, p.y, wnd, nullptr);
}

}  // namespace

const HistogramData& CurrentHistogram() { return g_histogram; }

// Only largest is cleared; the old counts stay until Compute zeroes them at the next paint.
void MarkHistogramNotComputed(AppState& app) {
    g_histogram.largest = 0;
    if (app.histogramWindow) InvalidateRect(app.histogramWindow, nullptr, TRUE);
}

// With b 300 and t 0 the base is 290 and the height 250. Linearly, largest 1000 gives 0.25 pixel
// per count, so count 1000 lands on 40 and count 0 on 290. Logarithmically, largest 999 gives 250
// / 3 pixels per decade, so count 9 lands on 290 - 83.3, truncated to 206. OnPaint draws curves
// only once largest is not 0.
int HistogramCurveY(LONG count, LONG largest, int b, int t, bool logarithmic) {
    const float base = float(b - 10);
    const float height = float(b - t - 50);
    float y;
    if (logarithmic) {
        const float o = height / std::log10(float(largest) + 1.0f);
        y = base - std::log10(float(count) + 1.0f) * o;
    } else {
        const float s = height / float(largest);
        y = base - float(count) * s;
    }
    return int(y);
}

// Rows one step apart counted up from b - 9 while k * step stays under b - 40: b 140 gives a step
// of 10 and rows 131, 121, down to 41; a bottom at or above kGridTop gives no rows.
std::vector<int> HistogramGridRows(int b) {
    std::vector<int> rows;
    if (b - kGridTop <= 0) return rows;
    // At least one pixel apart, whatever the window's height.
    const int step = std::max(1, (b - kGridTop) / 10);
    for (int k = 0; k * step < b - kGridTop; ++k) rows.push_back(b - 9 - k * step);
    return rows;
}

// WM_MEASUREITEM and WM_DRAWITEM serve the popup's menu items, measured against the main window;
// everything this procedure does not handle goes to the tool-window handler for kHistogramTool.
INT_PTR CALLBACK HistogramWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: OnInitDialog(wnd); return TRUE;
    case WM_PAINT: OnPaint(wnd); return TRUE;
    case WM_COMMAND: OnCommand(wnd, wParam); return TRUE;
    case WM_RBUTTONDOWN: OnRightButtonDown(wnd, lParam); return TRUE;
    case WM_MEASUREITEM: OnMeasureMenuItem(App().mainWindow, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)); return TRUE;
    case WM_DRAWITEM: OnDrawMenuItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    }
    return HandleToolWindowMessage(kHistogramTool, wnd, msg, wParam, lParam);
}

}  // namespace lumora

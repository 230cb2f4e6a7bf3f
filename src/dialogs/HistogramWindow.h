// The Histogram window: the current picture's red, green, blue and gray
// histograms drawn as curves over a grid, and a popup menu of the histogram
// commands.
#pragma once

#include <windows.h>

#include <vector>

namespace lumora {

struct AppState;

// The counts of the current picture; largest 0 means not computed yet.
struct HistogramData {
    LONG red[256] = {}, green[256] = {}, blue[256] = {}, gray[256] = {};
    LONG largest = 0;
};
const HistogramData& CurrentHistogram();

// The view changed: the histogram is computed again at the window's next
// paint.
void MarkHistogramNotComputed(AppState& app);

// The row of a curve's point for a count, in a client area whose bottom is b
// and top t: linear or logarithmic, the largest count reaching b - t - 50
// pixels above the base line b - 10.
int HistogramCurveY(LONG count, LONG largest, int b, int t, bool logarithmic);
// The rows of the horizontal grid lines of a client area whose bottom is b.
std::vector<int> HistogramGridRows(int b);

INT_PTR CALLBACK HistogramWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace lumora

// Image: the selection mask and its bounding box.
//
// The mask holds one byte per pixel, rows bottom-up without fill bytes;
// 255 marks a selected pixel. The box is kept in bottom-up coordinates with
// left and bottom inclusive, right and top exclusive; an empty box is
// left = width, bottom = height, right = 0, top = 0, so that the first shape
// added sets every edge.
#include "image/core/Image.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The upper bound itself is allowed, because the callers use it as an exclusive end.
int64_t ClampTo(int64_t v, int64_t hi) {
    if (v < 0) return 0;
    if (v > hi) return hi;
    return v;
}

}  // namespace

// If PlaneSize cannot give a byte count, the old mask is kept. Otherwise the old mask is freed and
// the box emptied, and calloc starts the new mask with nothing selected. A failed allocation
// leaves selection null.
bool Image::SelectionCreate() {
    size_t n = 0;
    if (!PlaneSize(&n)) return false;
    SelectionDelete();
    selection = static_cast<BYTE*>(std::calloc(n, 1));
    return selection != nullptr;
}

// Always succeeds; the box is reset to its empty form, so the first shape added afterwards sets
// every edge.
bool Image::SelectionDelete() {
    ReleaseBuffer(selection);
    selection = nullptr;
    info.selectionBox.left = static_cast<LONG>(GetWidth());
    info.selectionBox.bottom = static_cast<LONG>(GetHeight());
    info.selectionBox.right = 0;
    info.selectionBox.top = 0;
    return true;
}

// Keeps the buffer but deselects everything. Fails when there is no mask.
bool Image::SelectionClear() {
    size_t n = 0;
    if (selection == nullptr || !PlaneSize(&n)) return false;
    std::memset(selection, 0, n);
    info.selectionBox.left = static_cast<LONG>(GetWidth());
    info.selectionBox.bottom = static_cast<LONG>(GetHeight());
    info.selectionBox.right = 0;
    info.selectionBox.top = 0;
    return true;
}

bool Image::SelectionIsInside(LONG x, LONG y) const {
    if (!IsInside(x, y)) return false;
    // With no mask, every pixel inside the image counts as selected.
    if (selection == nullptr) return true;
    return selection[PlaneOffset(x, y)] != 0;
}

BYTE* Image::SelectionGetPointer(LONG x, LONG y) const {
    // Unlike SelectionIsInside, no mask gives null here, not a whole-image answer.
    if (selection == nullptr || !IsInside(x, y)) return nullptr;
    return selection + PlaneOffset(x, y);
}

bool Image::SelectionGetWorkArea(LONG* xmin, LONG* ymin, LONG* xmax, LONG* ymax) const {
    if (dib == nullptr) return false;
    const int64_t w = GetWidth();
    const int64_t h = GetHeight();
    int64_t x0 = 0, y0 = 0, x1 = w, y1 = h;
    // With a mask, the clamped box is used. An empty box gives xmin = width and xmax = 0, a range
    // with nothing in it.
    if (selection != nullptr) {
        x0 = ClampTo(info.selectionBox.left, w);
        y0 = ClampTo(info.selectionBox.bottom, h);
        x1 = ClampTo(info.selectionBox.right, w);
        y1 = ClampTo(info.selectionBox.top, h);
    }
    if (xmin != nullptr) *xmin = static_cast<LONG>(x0);
    if (ymin != nullptr) *ymin = static_cast<LONG>(y0);
    if (xmax != nullptr) *xmax = static_cast<LONG>(x1);
    if (ymax != nullptr) *ymax = static_cast<LONG>(y1);
    return true;
}

bool Image::SelectionAddRect(RECT rect) {
    if (dib == nullptr) return false;
    if (selection == nullptr && !SelectionCreate()) return false;

    const int64_t w = GetWidth();
    const int64_t h = GetHeight();
    // Corners may come in either order; only their minimum and maximum are used, each clamped into
    // the image. For example, {left 2, top 1, right 5, bottom 3} fills columns 2..4 of rows 1..2.
    const int64_t xmin = ClampTo(rect.left < rect.right ? rect.left : rect.right, w);
    const int64_t xmax = ClampTo(rect.left < rect.right ? rect.right : rect.left, w);
    const int64_t ymin = ClampTo(rect.top < rect.bottom ? rect.top : rect.bottom, h);
    const int64_t ymax = ClampTo(rect.top < rect.bottom ? rect.bottom : rect.top, h);

    RECT& box = info.selectionBox;
    if (box.left > xmin) box.left = static_cast<LONG>(xmin);
    if (box.right < xmax) box.right = static_cast<LONG>(xmax);
    if (box.bottom > ymin) box.bottom = static_cast<LONG>(ymin);
    if (box.top < ymax) box.top = static_cast<LONG>(ymax);

    // Half-open: the right column and the top row are not part of it.
    if (xmax > xmin) {
        for (int64_t y = ymin; y < ymax; ++y) {
            // Rows are indexed directly, bottom-up, at y × width, since the mask has no fill
            // bytes.
            std::memset(selection + static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(xmin), 255,
                        static_cast<size_t>(xmax - xmin));
        }
    }
    return true;
}

bool Image::SelectionAddEllipse(RECT rect) {
    if (dib == nullptr) return false;
    if (selection == nullptr && !SelectionCreate()) return false;

    // 64-bit arithmetic: the corners may be any 32-bit values.
    const int64_t left = rect.left, right = rect.right, top = rect.top, bottom = rect.bottom;
    // Each radius is half the absolute span, truncated. A span under 2 in either direction returns
    // false without drawing, though the mask may already have been created.
    const int64_t xr = (right > left ? right - left : left - right) / 2;
    const int64_t yr = (top > bottom ? top - bottom : bottom - top) / 2;
    if (xr == 0 || yr == 0) return false;
    // Integer midpoints. For example, the rect 0..10 × 0..6 gives xr 5, yr 3 and centre (5, 3),
    // and the box grows to 0..10 × 0..6.
    const int64_t xc = (left + right) / 2;
    const int64_t yc = (top + bottom) / 2;

    const int64_t w = GetWidth();
    const int64_t h = GetHeight();
    const int64_t x0 = ClampTo(xc - xr, w);
    const int64_t x1 = ClampTo(xc + xr, w);
    const int64_t y0 = ClampTo(yc - yr, h);
    const int64_t y1 = ClampTo(yc + yr, h);

    RECT& box = info.selectionBox;
    if (box.left > x0) box.left = static_cast<LONG>(x0);
    if (box.right < x1) box.right = static_cast<LONG>(x1);
    if (box.bottom > y0) box.bottom = static_cast<LONG>(y0);
    if (box.top < y1) box.top = static_cast<LONG>(y1);

    const float radiusX = static_cast<float>(xr);
    const double radiusY = static_cast<double>(yr);
    const double centreY = static_cast<double>(yc);
    for (int64_t x = x0; x < x1; ++x) {
        const int64_t t = x - xc;
        // The ratio is taken in single precision, the rest in double.
        const double ratio = RoundFloat(static_cast<float>(t) / radiusX);
        // Half the column's height at this x: at t = −xr the ratio is −1 and half is 0; at t = 0
        // half equals yr.
        const double half = radiusY * std::sqrt(1.0 - ratio * ratio);
        // Both edges are truncated toward zero before they are compared with row numbers.
        const int64_t lower = static_cast<int64_t>(centreY - half);
        const int64_t upper = static_cast<int64_t>(centreY + half);

        // Lower half: rows y0 .. yc-1 strictly above the curve's lower edge.
        int64_t yEnd = yc < h ? yc : h;
        // Worked through for column 5 of the example above: half is 3, lower is 0 and upper is 6.
        // This loop sets rows 1 and 2 and the next one rows 3..5, so row 0 stays clear.
        for (int64_t y = y0; y < yEnd; ++y) {
            if (lower < y) selection[static_cast<size_t>(y * w + x)] = 255;
        }
        // Upper half: rows yc .. y1-1 strictly below the curve's upper edge.
        for (int64_t y = yc < 0 ? 0 : yc; y < y1; ++y) {
            if (upper > y) selection[static_cast<size_t>(y * w + x)] = 255;
        }
    }
    return true;
}

bool Image::SelectionCopy(const Image& source) {
    // The widths must match and the source must have a mask. Copying onto itself succeeds without
    // work.
    if (dib == nullptr || source.selection == nullptr || source.GetWidth() != GetWidth()) return false;
    if (&source == this) return true;
    if (selection == nullptr) {
        size_t n = 0;
        if (!PlaneSize(&n)) return false;
        // Allocated here directly rather than through SelectionCreate, so the box is not reset
        // before it is overwritten below.
        selection = static_cast<BYTE*>(std::calloc(n, 1));
        if (selection == nullptr) return false;
    }
    // Only the common rows are copied. Rows past a shorter source keep what they held, or zero for
    // a new mask, while the box is copied unchanged.
    DWORD rows = GetHeight();
    if (source.GetHeight() < rows) rows = source.GetHeight();
    std::memcpy(selection, source.selection, static_cast<size_t>(rows) * GetWidth());
    info.selectionBox = source.info.selectionBox;
    return true;
}

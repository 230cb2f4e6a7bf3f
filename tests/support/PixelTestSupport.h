// Small building blocks of the image tests: a colour and a rectangle from
// their parts, and RGBQUAD comparison and printing for GoogleTest.
#pragma once

#include <ostream>

#include "image/core/Image.h"

// All four bytes, reserved included.
inline bool operator==(const RGBQUAD& a, const RGBQUAD& b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue && a.rgbReserved == b.rgbReserved;
}
inline void PrintTo(const RGBQUAD& c, std::ostream* os) {
    *os << "(r" << int(c.rgbRed) << " g" << int(c.rgbGreen) << " b" << int(c.rgbBlue) << " a" << int(c.rgbReserved)
        << ")";
}

namespace pixeltest {

// Three components in red, green, blue order; reserved as given.
inline RGBQUAD Quad(int r, int g, int b, int a = 0) {
    RGBQUAD c;
    c.rgbRed = static_cast<BYTE>(r);
    c.rgbGreen = static_cast<BYTE>(g);
    c.rgbBlue = static_cast<BYTE>(b);
    c.rgbReserved = static_cast<BYTE>(a);
    return c;
}

inline RECT Rect(LONG left, LONG top, LONG right, LONG bottom) {
    RECT r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

}  // namespace pixeltest

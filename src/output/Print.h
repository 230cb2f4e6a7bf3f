// Printing the current picture on one page: the print setup dialog, the
// "Printing Options:" dialog with its preview, and the "Printing..." dialog
// that lets the user cancel while the page is spooled. PrintCurrentImage
// (command 10004) is declared with the other commands in CommandSeams.h.
#pragma once

#include <windows.h>

namespace lumora {

// The three page layouts of the options dialog.
enum PrintStyle : int {
    kPrintBestFit = 0,       // the longer side of the picture fills the page
    kPrintStretch = 1,       // the picture fills the page
    kPrintOriginalSize = 2,  // one picture pixel per page pixel
};

// Where a picture of width x height pixels goes on a page of pageWidth x
// pageHeight (all in the same units). Best fit compares the picture's own
// width with its height; centring splits the leftover space in two, the half
// rounded down (toward minus infinity when the picture is larger than the
// page).
RECT PrintLayoutRect(int style, bool center, LONG pageWidth, LONG pageHeight, LONG width, LONG height);

}  // namespace lumora

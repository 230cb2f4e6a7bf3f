#include "output/Print.h"

#include <commdlg.h>
#include <winspool.h>

#include <cstring>

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "app/ScopedWin.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"
#include "resources/resource.h"

namespace lumora {

namespace {

constexpr int kPageInset = 200;   // printer pixels left blank on every side of the picture
constexpr int kPreviewShift = 4;  // the preview shows the page at one sixteenth

constexpr char kPageNotPrinted[] = "The page was not printed: the printer did not accept it.";
constexpr char kNoPrinter[] = "No printer is available. Install a printer, or make one the default, and try again.";

struct PrintOptions {
    int style = kPrintOriginalSize;
    bool center = false;
    bool fileInfo = false;
};

// Everything a print command keeps between its dialogs. One print runs at a
// time: the main window stays disabled from the setup until the page is done.
struct PrintSession {
    HDC printer = nullptr;      // from the setup dialog, until the page is printed
    HGLOBAL devMode = nullptr;  // the settings offered to the next setup dialog
    HGLOBAL devNames = nullptr;
    PrintOptions options;
    bool cancelled = false;  // set by the "Printing..." dialog
    HWND printingDialog = nullptr;
};

PrintSession& Session() {
    static PrintSession session;
    return session;
}

// Half of v rounded toward minus infinity (an arithmetic shift).
LONG HalfDown(LONG v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

LONG ScaledSide(LONG page, LONG numerator, LONG denominator) { return LONG(LONGLONG(page) * numerator / denominator); }

void ReleasePrinter() {
    PrintSession& s = Session();
    if (s.printer) DeleteDC(s.printer);
    s.printer = nullptr;
}

void ReplaceStoredSettings(HGLOBAL devMode, HGLOBAL devNames) {
    PrintSession& s = Session();
    if (s.devMode && s.devMode != devMode) GlobalFree(s.devMode);
    if (s.devNames && s.devNames != devNames) GlobalFree(s.devNames);
    s.devMode = devMode;
    s.devNames = devNames;
}

// Takes the waiting messages out of the queue while the print is not
// cancelled; the "Printing..." dialog gets its keyboard handling.
BOOL CALLBACK AbortProc(HDC, int) {
    PrintSession& s = Session();
    MSG msg;
    while (!s.cancelled && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int(msg.wParam));
            break;
        }
        if (s.printingDialog && IsDialogMessageA(s.printingDialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return !s.cancelled;
}

// The end of every print, finished or not: the main window back and the
// "Printing..." dialog gone.
void FinishPrinting(AppState& app) {
    PrintSession& s = Session();
    EnableWindow(app.mainWindow, TRUE);
    if (s.printingDialog) DestroyWindow(s.printingDialog);
    s.printingDialog = nullptr;
}

void AbandonJob(HDC dc) {
    AbortDoc(dc);
    ReleasePrinter();
}

// The system's text for an error code.
void ShowSystemError(DWORD code) {
    char text[512] = {};
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                        nullptr))
        wsprintfA(text, "Error %lu", static_cast<unsigned long>(code));
    MessageBoxA(nullptr, text, kErrorCaption, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
}

INT_PTR CALLBACK PrintingDialogProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: EnableWindow(App().mainWindow, FALSE); return TRUE;
    case WM_COMMAND:
    case WM_CLOSE: {
        PrintSession& s = Session();
        s.cancelled = true;
        EnableWindow(App().mainWindow, TRUE);
        DestroyWindow(dialog);
        s.printingDialog = nullptr;
        return TRUE;
    }
    }
    return FALSE;
}

// Draws the file's full path under the picture in the fixed-pitch font,
// centred on the paper. The width is measured in the font that draws it
// (and with room for one more character).
void PrintFileInfo(HDC dc, const char* path, LONG pageWidth, LONG y) {
    SetMapMode(dc, MM_TEXT);
    SetTextColor(dc, RGB(0, 0, 0));
    SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    const int length = int(std::strlen(path));
    SIZE extent = {};
    GetTextExtentPoint32A(dc, path, length + 1, &extent);
    TextOutA(dc, HalfDown(pageWidth - extent.cx), y, path, length);
}

// Sends the page to the printer, with "Printing..." up to cancel it.
void PrintPage(AppState& app) {
    PrintSession& s = Session();
    HDC dc = s.printer;
    s.printingDialog =
        CreateDialogParamA(app.moduleInstance, MAKEINTRESOURCEA(IDD_PRINTING), app.mainWindow, PrintingDialogProc, 0);
    if (s.printingDialog) {
        CenterWindowOver(app.mainWindow, s.printingDialog);
        ShowWindow(s.printingDialog, SW_SHOW);
    }

    DOCINFOA doc = {};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = app.documentTitle;
    if (StartDocA(dc, &doc) <= 0) {
        // The abort procedure runs first: a Cancel pressed by then stops
        // the job here, and that is no error.
        if (!s.cancelled) ShowSystemError(GetLastError());
        ReleasePrinter();
        FinishPrinting(app);
        return;
    }
    if (StartPage(dc) <= 0) {
        AbandonJob(dc);
        FinishPrinting(app);
        return;
    }
    if (!(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHDIB)) {
        AbandonJob(dc);
        MessageBoxA(app.mainWindow, "Printer does not support printing images.", "Device Error", MB_OK);
        FinishPrinting(app);
        return;
    }

    // Coordinates count from the corner of the paper.
    SetViewportOrgEx(dc, -GetDeviceCaps(dc, PHYSICALOFFSETX), -GetDeviceCaps(dc, PHYSICALOFFSETY), nullptr);
    const LONG pageWidth = GetDeviceCaps(dc, PHYSICALWIDTH);
    const LONG pageHeight = GetDeviceCaps(dc, PHYSICALHEIGHT);
    RECT place = PrintLayoutRect(s.options.style, s.options.center, pageWidth, pageHeight,
                                 LONG(app.currentImage.GetWidth()), LONG(app.currentImage.GetHeight()));
    InflateRect(&place, -kPageInset, -kPageInset);
    // A picture that the inset leaves no room for is not drawn (a negative
    // size would mirror it instead).
    if (place.right > place.left && place.bottom > place.top) app.currentImage.Stretch(dc, place);
    if (s.options.fileInfo) PrintFileInfo(dc, app.documentPath, pageWidth, place.bottom);

    // The user may have cancelled while the picture was spooled.
    if (!AbortProc(dc, 0)) {
        AbandonJob(dc);
        FinishPrinting(app);
        return;
    }
    if (EndPage(dc) <= 0) {
        AbandonJob(dc);
        FinishPrinting(app);
        return;
    }
    // The page goes to the print server here; one that refuses it must not
    // pass for printed. (The system's error code says nothing useful then.)
    if (EndDoc(dc) <= 0) {
        AbortDoc(dc);
        ReleasePrinter();
        FinishPrinting(app);
        MessageBoxA(app.mainWindow, kPageNotPrinted, kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
    ReleasePrinter();
    FinishPrinting(app);
}

// ---- "Printing Options:" ----------------------------------------------------

struct StyleButton {
    int id;
    int style;
};
constexpr StyleButton kStyleButtons[] = {
    {IDC_PRINT_BEST_FIT, kPrintBestFit},
    {IDC_PRINT_STRETCH, kPrintStretch},
    {IDC_PRINT_ORIGINAL_SIZE, kPrintOriginalSize},
};

void RedrawPreview(HWND dialog) {
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The page at one sixteenth of the printer's printable area, scaled into
// the preview box.
void DrawPreview(const DRAWITEMSTRUCT& item) {
    AppState& app = App();
    PrintSession& s = Session();
    const RECT& box = item.rcItem;
    FillRect(item.hDC, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (!s.printer || !ImageExists(app)) return;
    const LONG pageWidth = GetDeviceCaps(s.printer, HORZRES) >> kPreviewShift;
    const LONG pageHeight = GetDeviceCaps(s.printer, VERTRES) >> kPreviewShift;
    if (pageWidth <= 0 || pageHeight <= 0) return;

    ScopedGetDC screen(nullptr);
    ScopedMemDC page(screen);
    ScopedGdiObj<HBITMAP> bitmap(CreateCompatibleBitmap(screen, pageWidth, pageHeight));
    if (!page || !bitmap) return;
    ScopedSelect select(page, bitmap);
    RECT whole = {0, 0, pageWidth, pageHeight};
    FillRect(page, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

    LONG width = LONG(app.currentImage.GetWidth()), height = LONG(app.currentImage.GetHeight());
    if (s.options.style == kPrintOriginalSize) {
        width >>= kPreviewShift;
        height >>= kPreviewShift;
    }
    const RECT place = PrintLayoutRect(s.options.style, s.options.center, pageWidth, pageHeight, width, height);
    if (place.right > place.left && place.bottom > place.top) app.currentImage.Stretch(page, place);

    SetStretchBltMode(item.hDC, HALFTONE);
    SetBrushOrgEx(item.hDC, 0, 0, nullptr);
    StretchBlt(item.hDC, box.left, box.top, box.right - box.left, box.bottom - box.top, page, 0, 0, pageWidth,
               pageHeight, SRCCOPY);
}

void CloseOptionsDialog(HWND dialog, AppState& app) {
    EnableWindow(app.mainWindow, TRUE);
    DestroyWindow(dialog);
}

void OnOptionsInit(HWND dialog) {
    PrintSession& s = Session();
    s.options = PrintOptions{};
    CheckRadioButton(dialog, IDC_PRINT_BEST_FIT, IDC_PRINT_ORIGINAL_SIZE, IDC_PRINT_ORIGINAL_SIZE);
    CheckDlgButton(dialog, IDC_PRINT_CENTER, BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_PRINT_FILE_INFO, BST_UNCHECKED);
}

void OnOptionsCommand(HWND dialog, int id) {
    AppState& app = App();
    PrintSession& s = Session();
    for (const StyleButton& b : kStyleButtons) {
        if (b.id != id) continue;
        s.options.style = b.style;
        RedrawPreview(dialog);
        return;
    }
    switch (id) {
    case IDC_PRINT_CENTER:
        s.options.center = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
        RedrawPreview(dialog);
        break;
    case IDC_PRINT_FILE_INFO:
        s.options.fileInfo = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
        RedrawPreview(dialog);
        break;
    case IDC_PRINT_PRINT:
        DestroyWindow(dialog);
        PrintPage(app);
        break;
    case IDCANCEL:
        CloseOptionsDialog(dialog, app);
        ReleasePrinter();
        break;
    }
}

INT_PTR CALLBACK PrintOptionsDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: OnOptionsInit(dialog); return TRUE;
    case WM_COMMAND: OnOptionsCommand(dialog, LOWORD(wParam)); return TRUE;
    case WM_CLOSE: OnOptionsCommand(dialog, IDCANCEL); return TRUE;
    case WM_DRAWITEM:
        if (wParam != IDC_PRINT_PREVIEW) break;
        DrawPreview(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

RECT PrintLayoutRect(int style, bool center, LONG pageWidth, LONG pageHeight, LONG width, LONG height) {
    if (style == kPrintBestFit && width > 0 && height > 0 && width != height) {
        if (width > height) {
            const LONG h = ScaledSide(pageWidth, height, width);
            const LONG top = center ? HalfDown(pageHeight - h) : 0;
            return RECT{0, top, pageWidth, top + h};
        }
        const LONG w = ScaledSide(pageHeight, width, height);
        const LONG left = center ? HalfDown(pageWidth - w) : 0;
        return RECT{left, 0, left + w, pageHeight};
    }
    if (style == kPrintOriginalSize) {
        if (!center) return RECT{0, 0, width, height};
        const LONG left = HalfDown(pageWidth - width), top = HalfDown(pageHeight - height);
        return RECT{left, top, left + width, top + height};
    }
    return RECT{0, 0, pageWidth, pageHeight};
}

void PrintCurrentImage(AppState& app) {
    if (!DocumentPresent(app)) return;
    PrintSession& s = Session();

    // Without a default printer the setup dialog has none to offer and its
    // OK does nothing; say so at once instead.
    char printerName[512] = {};
    DWORD nameSize = sizeof printerName;
    if (!GetDefaultPrinterA(printerName, &nameSize) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        MessageBoxA(app.mainWindow, kNoPrinter, kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }

    PRINTDLGA setup = {};
    setup.lStructSize = sizeof setup;
    setup.hwndOwner = app.mainWindow;
    setup.hDevMode = s.devMode;
    setup.hDevNames = s.devNames;
    setup.Flags = PD_RETURNDC | PD_PRINTSETUP | PD_SELECTION;
    setup.nMinPage = 0;
    setup.nMaxPage = 4;
    const BOOL chosen = PrintDlgA(&setup);
    // The dialog may have replaced the settings it was offered.
    s.devMode = setup.hDevMode;
    s.devNames = setup.hDevNames;
    if (!chosen || !setup.hDC) {
        if (setup.hDC) DeleteDC(setup.hDC);
        // Closing the dialog is the user's choice; a dialog that fails, or
        // answers without a printer, is not.
        if ((chosen && !setup.hDC) || CommDlgExtendedError() != 0)
            MessageBoxA(app.mainWindow, kNoPrinter, kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
    ReleasePrinter();
    s.printer = setup.hDC;

    // Next time the setup dialog starts from the system's default printer.
    PAGESETUPDLGA defaults = {};
    defaults.lStructSize = sizeof defaults;
    defaults.Flags = PSD_RETURNDEFAULT;
    if (PageSetupDlgA(&defaults)) ReplaceStoredSettings(defaults.hDevMode, defaults.hDevNames);

    EnableWindow(app.mainWindow, FALSE);
    SetAbortProc(s.printer, AbortProc);
    s.cancelled = false;
    if (!CreateDialogParamA(app.moduleInstance, MAKEINTRESOURCEA(IDD_PRINT_OPTIONS), app.mainWindow,
                            PrintOptionsDialogProc, 0)) {
        ReleasePrinter();
        EnableWindow(app.mainWindow, TRUE);
    }
}

}  // namespace lumora

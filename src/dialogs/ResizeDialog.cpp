/*
 * The "Resize Image" dialog. Its two size edits are subclassed while the dialog lives: with Keep
 * Aspect ticked, each released key rewrites the other edit from the current picture's proportions,
 * and Tab jumps between them. OK reads both numbers, compares the free memory with the bytes the
 * result would need, and only then resamples with the checked mode. The memory figure comes from
 * the system unless a replacement source is set.
 */
#include "dialogs/ResizeDialog.h"

#include <commctrl.h>

#include <cstdio>

#include "app/AppState.h"
#include "app/WindowSizing.h"
#include "dialogs/ParameterDialog.h"
#include "resources/resource.h"

namespace lumora {

namespace {

const char kNotEnoughMemory[] = "Not enough free system memory to complete requested operation.";

ULONGLONG SystemAvailableMemory() {
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    // A failed query counts as no free memory, so every positive size is then refused.
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullAvailPhys;
}

AvailableMemorySource g_memorySource = nullptr;

struct ModeRadio {
    int id;
    int mode;
};
// The first checked button in this order gives the mode.
const ModeRadio kModeRadios[] = {
    {IDC_BILINEAR, 0},
    {IDC_NEAREST_PIXEL, 1},
    {IDC_BICUBIC, 2},
};

int SelectedMode(HWND dialog) {
    for (const ModeRadio& r : kModeRadios)
        if (IsDlgButtonChecked(dialog, r.id) == BST_CHECKED) return r.mode;
    return kNoResampleMode;
}

void SetNumber(HWND dialog, int id, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%i", value);
    SetDlgItemTextA(dialog, id, text);
}

// The subclass of both edits: the other side follows a released key while
// "Keep Aspect" is ticked; Tab moves to the other edit.
constexpr UINT_PTR kEditSubclass = 1;

LRESULT CALLBACK SizeEditProc(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    HWND dialog = GetParent(edit);
    const int id = GetDlgCtrlID(edit);
    const int other = id == IDC_RESIZE_WIDTH ? IDC_RESIZE_HEIGHT : IDC_RESIZE_WIDTH;
    switch (msg) {
    case WM_CHAR:
        // Swallowed, so the edit neither inserts the tab nor beeps.
        if (wParam == '\t') {
            SetFocus(GetDlgItem(dialog, other));
            return 0;
        }
        break;
    case WM_KEYUP: {
        // The default handling runs first; the character is already in the edit, so ReadNumber
        // sees the new text.
        const LRESULT result = DefSubclassProc(edit, msg, wParam, lParam);
        if (IsDlgButtonChecked(dialog, IDC_KEEP_ASPECT) == BST_CHECKED) {
            const Image& picture = App().currentImage;
            // A picture of 800 x 600 with 400 typed as width gives a height of 400 * 600 / 800 =
            // 300; an emptied edit gives 0 on both sides.
            const int typed = ReadNumber(dialog, id);
            if (id == IDC_RESIZE_WIDTH) SetNumber(dialog, IDC_RESIZE_HEIGHT, HeightForWidth(typed, picture));
            else SetNumber(dialog, IDC_RESIZE_WIDTH, WidthForHeight(typed, picture));
        }
        return result;
    }
    }
    return DefSubclassProc(edit, msg, wParam, lParam);
}

BOOL OnInitDialog(HWND dialog) {
    const Image& picture = App().currentImage;
    // The radio ids are not in one run: each is set on its own.
    CheckDlgButton(dialog, IDC_BILINEAR, BST_CHECKED);
    CheckDlgButton(dialog, IDC_NEAREST_PIXEL, BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_BICUBIC, BST_UNCHECKED);
    for (int id : {IDC_RESIZE_WIDTH, IDC_RESIZE_HEIGHT}) {
        // Four characters, so a typed side is at most 9999.
        SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, 4, 0);
        // Removed under the same id in OnDestroy.
        SetWindowSubclass(GetDlgItem(dialog, id), SizeEditProc, kEditSubclass, 0);
    }
    SetNumber(dialog, IDC_RESIZE_WIDTH, int(picture.GetWidth()));
    SetNumber(dialog, IDC_RESIZE_HEIGHT, int(picture.GetHeight()));
    // Each opening starts with Keep Aspect unticked.
    CheckDlgButton(dialog, IDC_KEEP_ASPECT, BST_UNCHECKED);
    return TRUE;
}

void OnKeepAspect(HWND dialog) {
    // Runs on every click, ticking or unticking, and always derives the height from the width.
    SetNumber(dialog, IDC_RESIZE_HEIGHT, HeightForWidth(ReadNumber(dialog, IDC_RESIZE_WIDTH), App().currentImage));
}

void OnOk(HWND dialog) {
    AppState& app = App();
    const LONG width = ReadNumber(dialog, IDC_RESIZE_WIDTH);
    const LONG height = ReadNumber(dialog, IDC_RESIZE_HEIGHT);
    if (!ResizeCurrentPicture(app, width, height, SelectedMode(dialog))) {
        ShowDialogError(app.mainWindow, kNotEnoughMemory);
        // The box gave its owner back its input when it closed; the
        // dialog is still open.
        EnableWindow(app.mainWindow, FALSE);
        return;
    }
    // The dialog ends before the refresh, so the main window is enabled when it repaints.
    EndParameterDialog(app, dialog);
    RefreshView(app);
}

void OnDestroy(HWND dialog) {
    for (int id : {IDC_RESIZE_WIDTH, IDC_RESIZE_HEIGHT})
        RemoveWindowSubclass(GetDlgItem(dialog, id), SizeEditProc, kEditSubclass);
}

INT_PTR CALLBACK ResizeDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOk(dialog); return TRUE;
        case IDCANCEL: EndParameterDialog(App(), dialog); return TRUE;
        case IDC_KEEP_ASPECT: OnKeepAspect(dialog); return TRUE;
        }
        return FALSE;
    case WM_CLOSE: EndParameterDialog(App(), dialog); return TRUE;
    case WM_DESTROY: OnDestroy(dialog); return TRUE;
    }
    return FALSE;
}

}  // namespace

int HeightForWidth(int width, const Image& picture) {
    const LONGLONG w = picture.GetWidth();
    // The product is taken in 64 bits before dividing, and the result is rounded down: 1000 on a
    // 3000 x 2000 picture gives 666. A picture of width 0 gives 0.
    return w ? int(LONGLONG(width) * picture.GetHeight() / w) : 0;
}

int WidthForHeight(int height, const Image& picture) {
    const LONGLONG h = picture.GetHeight();
    return h ? int(LONGLONG(height) * picture.GetWidth() / h) : 0;
}

ULONGLONG ResizedPictureBytes(LONG width, LONG height, const Image& picture) {
    // A side of 0 or less needs no bytes, so the memory test passes and the core decides.
    if (width <= 0 || height <= 0) return 0;
    const ULONGLONG w = ULONGLONG(width), h = ULONGLONG(height);
    // Each row is rounded up to whole 32-bit words: 101 pixels at 24 bits are 2424 bits, (2424 +
    // 31) / 32 = 76 words, or 304 bytes.
    const ULONGLONG stride = (w * picture.GetBpp() + 31) / 32 * 4;
    ULONGLONG bytes = sizeof(BITMAPINFOHEADER) + picture.GetPaletteSize() + stride * h;
    // One alpha byte per pixel.
    if (picture.AlphaIsValid()) bytes += w * h;
    return bytes;
}

ULONGLONG AvailableMemory() { return g_memorySource ? g_memorySource() : SystemAvailableMemory(); }

void SetAvailableMemorySource(AvailableMemorySource source) { g_memorySource = source; }

bool ResizeCurrentPicture(AppState& app, LONG width, LONG height, int mode) {
    Image& picture = app.currentImage;
    // Tested before any change, so a refusal leaves the picture as it was.
    if (AvailableMemory() < ResizedPictureBytes(width, height, picture)) return false;
    if (mode != kNoResampleMode) picture.Resample(width, height, mode);
    return true;
}

// A failed creation is ignored.
void OpenResizeDialog(AppState& app) { OpenParameterDialog(app, IDD_RESIZE, ResizeDialogProc); }

}  // namespace lumora

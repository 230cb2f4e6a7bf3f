/*
 * Shared machinery for the modeless parameter dialogs. OpenParameterDialog disables the main
 * window and centres the dialog over it, and EndParameterDialog undoes both, so each dialog must
 * leave through EndParameterDialog. DeliverNewPicture turns a dialog's result into a fresh
 * untitled document. The preview helpers paint an owner-drawn box, and TrackbarDialogMessage runs
 * a whole one-trackbar dialog whose value the caller keeps between messages.
 */
#include "dialogs/ParameterDialog.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/AppState.h"
#include "app/WindowSizing.h"
#include "document/FileDialogs.h"
#include "document/UndoHistory.h"
#include "resources/resource.h"

namespace lumora {

HWND OpenParameterDialog(AppState& app, WORD templateId, DLGPROC procedure) {
    // A function-local static, so the trackbar and standard classes are registered on the first
    // opening only; a failed registration is not tried again.
    static const bool controlsReady = [] {
        INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        return InitCommonControlsEx(&classes) != FALSE;
    }();
    (void)controlsReady;
    HWND dialog = CreateDialogParamA(app.moduleInstance, MAKEINTRESOURCEA(templateId), app.mainWindow, procedure, 0);
    // Returning before EnableWindow keeps the main window usable when the template could not be
    // made.
    if (!dialog) return nullptr;
    // The dialog is modeless, so this is what keeps input away from the main window until
    // EndParameterDialog.
    EnableWindow(app.mainWindow, FALSE);
    CenterWindowOver(app.mainWindow, dialog);
    ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

void EndParameterDialog(AppState& app, HWND dialog) {
    // Enabled before the dialog goes, so that the main window is the one
    // that becomes active again.
    EnableWindow(app.mainWindow, TRUE);
    DestroyWindow(dialog);
}

void DeliverNewPicture(AppState& app, HWND dialog, const Image& result) {
    app.currentImage.Copy(result, true, false, true);
    ClearDocument(app);
    std::strcpy(app.documentTitle, "Untitled");
    ClearHistory(app.history);
    app.startupPictureShown = false;
    // The view is refreshed and the window shown before the dialog is destroyed.
    RefreshView(app);
    ShowWindow(app.mainWindow, SW_SHOWNORMAL);
    EndParameterDialog(app, dialog);
}

RECT PreviewFitRect(LONG boxWidth, LONG boxHeight, const Image& picture) {
    return PreviewFit(boxWidth, boxHeight, LONG(picture.GetWidth()), LONG(picture.GetHeight()));
}

void DrawPreviewBox(const DRAWITEMSTRUCT& item, Image& picture) {
    const RECT box = item.rcItem;
    // Filled before the validity test, so an empty picture leaves a cleared box rather than old
    // pixels.
    FillRect(item.hDC, &box, GetSysColorBrush(COLOR_BTNFACE));
    if (!picture.IsValid()) return;
    RECT fit = PreviewFitRect(box.right - box.left, box.bottom - box.top, picture);
    // The fit rectangle starts at 0,0, so it is moved into the item's coordinates: with the box at
    // left 10, top 20, a fit of (0,5,100,70) becomes (10,25,110,90).
    OffsetRect(&fit, box.left, box.top);
    picture.Draw(item.hDC, fit);
}

void RepaintPreviewBox(HWND dialog) {
    if (HWND box = GetDlgItem(dialog, IDC_DIALOG_PREVIEW))
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void ShowDialogError(HWND owner, const char* text) {
    UINT flags = MB_OK | MB_ICONERROR;
    // With no owner, the system-modal flag keeps the box above other windows.
    if (!owner) flags |= MB_SYSTEMMODAL;
    MessageBoxA(owner, text, "Lumora Error", flags);
}

int ReadNumber(HWND dialog, int id) {
    char text[32] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    long value = 0;
    // Only leading digits count: "12px" gives 12, "-5" and "" give 0. The break stops the long
    // from growing without end; "1234567" stops at 1234567.
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 999999) break;  // the edits take four digits
    }
    return int(value);
}

void SetupTrackbar(HWND dialog, int id, int low, int high, int position) {
    HWND bar = GetDlgItem(dialog, id);
    // No redraw on the range change; the position call redraws once with both set.
    SendMessageA(bar, TBM_SETRANGE, FALSE, MAKELPARAM(low, high));
    SendMessageA(bar, TBM_SETPOS, TRUE, position);
}

int TrackbarPosition(HWND dialog, int id) { return int(SendDlgItemMessageA(dialog, id, TBM_GETPOS, 0, 0)); }

bool EndsTrackbarInteraction(WPARAM wParam) { return LOWORD(wParam) == TB_ENDTRACK; }

namespace {

void ShowTrackbarValue(const TrackbarDialog& d, int value, HWND dialog) {
    char text[64];
    // The label is cut at 63 characters.
    std::snprintf(text, sizeof text, d.labelFormat, value);
    SetDlgItemTextA(dialog, d.labelId, text);
}

}  // namespace

INT_PTR TrackbarDialogMessage(const TrackbarDialog& d, int& value, HWND dialog, UINT msg, WPARAM wParam) {
    switch (msg) {
    case WM_INITDIALOG:
        // Each opening starts at d.initial, whatever the last one ended at.
        value = d.initial;
        SetupTrackbar(dialog, d.trackbarId, d.minimum, d.maximum, value);
        ShowTrackbarValue(d, value, dialog);
        return TRUE;
    case WM_HSCROLL:
        // The value follows only the end of an interaction; the intermediate positions change
        // neither value nor label.
        if (EndsTrackbarInteraction(wParam)) {
            value = TrackbarPosition(dialog, d.trackbarId);
            ShowTrackbarValue(d, value, dialog);
        }
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            AppState& app = App();
            // The value is applied while the dialog still exists; the view is refreshed after the
            // main window is enabled again.
            d.apply(app, value);
            EndParameterDialog(app, dialog);
            RefreshView(app);
            return TRUE;
        }
        case IDCANCEL: EndParameterDialog(App(), dialog); return TRUE;
        }
        // Other commands go to the default handling.
        return FALSE;
    case WM_CLOSE: EndParameterDialog(App(), dialog); return TRUE;
    }
    return FALSE;
}

}  // namespace lumora

/*
 * Runs four pages of the options sheet: general options, more options, file associations and
 * capture options. Each page's WM_INITDIALOG shows the current App().settings, mostly through
 * tables that pair control ids with setting fields, radio values or association groups, and its
 * PSN_APPLY reads the controls back. The general and more pages then call SaveSettings, the
 * association page calls ApplyAssociations, and the capture page only changes the settings in
 * memory. Some changes act at once: the main window's top-most state and caption style on apply,
 * and the more page's percentages as soon as a trackbar is released.
 */
#include "dialogs/OptionsSheet.h"

#include <commctrl.h>
#include <prsht.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "document/FileDialogs.h"
#include "resources/resource.h"
#include "settings/FileAssociations.h"

namespace lumora {

namespace {

// A check box and a pointer to the LONG field of Settings it shows and sets.
struct CheckBoxSetting {
    int id;
    LONG Settings::*field;
};

// A radio button and the setting value it stands for.
struct RadioSetting {
    int id;
    LONG value;
};

struct AssociationBox {
    AssociationGroup group;
    int id;
};

// Also searched by AssociationCheckBox, which gives 0 for a group not listed.
const AssociationBox kAssociationBoxes[] = {
    {kAssocBmp, IDC_ASSOC_BMP}, {kAssocJpeg, IDC_ASSOC_JPEG}, {kAssocJpeg2k, IDC_ASSOC_JPEG2K},
    {kAssocGif, IDC_ASSOC_GIF}, {kAssocPng, IDC_ASSOC_PNG},   {kAssocTiff, IDC_ASSOC_TIFF},
    {kAssocIco, IDC_ASSOC_ICO}, {kAssocPcx, IDC_ASSOC_PCX},   {kAssocWBmp, IDC_ASSOC_WBMP},
    {kAssocEmf, IDC_ASSOC_EMF}, {kAssocPgx, IDC_ASSOC_PGX},   {kAssocPnm, IDC_ASSOC_PNM},
    {kAssocRas, IDC_ASSOC_RAS},
};

// The radios of "GIF Compressor" in the order apply reads them.
const RadioSetting kGifCompressors[] = {{IDC_OPT_GIF_RLE, 0}, {IDC_OPT_GIF_NONE, 1}, {IDC_OPT_GIF_LZW, 2}};
// Auto-save format radios: 0 BMP, 1 JPEG, 2 PNG.
const RadioSetting kAutoSaveTypes[] = {{IDC_CAPTURE_BMP, 0}, {IDC_CAPTURE_JPEG, 1}, {IDC_CAPTURE_PNG, 2}};

// Every page reads and writes the one settings object held in App().
Settings& S() { return App().settings; }

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void Check(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }

void ShowChecks(HWND page, const CheckBoxSetting* boxes, size_t count) {
    // A box is checked only when its field is exactly 1; 0, 2 or any other value shows it
    // unchecked.
    for (size_t i = 0; i < count; ++i) Check(page, boxes[i].id, S().*boxes[i].field == 1);
}

template <size_t N>
void ShowRadio(HWND page, const RadioSetting (&radios)[N], LONG value) {
    // A value no radio holds leaves every radio unchecked, and ReadRadio then keeps that value.
    for (const RadioSetting& r : radios) Check(page, r.id, r.value == value);
}

// The value of the first selected radio in table order; the old one when
// none is selected.
template <size_t N>
LONG ReadRadio(HWND page, const RadioSetting (&radios)[N], LONG old) {
    for (const RadioSetting& r : radios)
        if (Checked(page, r.id)) return r.value;
    return old;
}

void SetTrackbar(HWND page, int id, int low, int high, LONG position) {
    // MAKELPARAM puts low in the low word and high in the high word; the position is set after the
    // range, so it is clamped to this range and not an earlier one.
    SendDlgItemMessageA(page, id, TBM_SETRANGE, FALSE, MAKELPARAM(low, high));
    SendDlgItemMessageA(page, id, TBM_SETPOS, TRUE, position);
}

LONG TrackbarPosition(HWND page, int id) { return LONG(SendDlgItemMessageA(page, id, TBM_GETPOS, 0, 0)); }

void GetText(HWND page, int id, char (&text)[kPathChars]) {
    // Emptied first so the buffer holds a terminated string even when the control gives no text;
    // longer text is cut to kPathChars - 1 characters.
    text[0] = '\0';
    GetDlgItemTextA(page, id, text, kPathChars);
}

// Runs the folder browser owned by the page; an existing folder goes into the
// static text id.
void ChooseFolderInto(HWND page, int id) {
    char folder[kPathChars] = {};
    if (BrowseForFolder(page, folder) && PathIsDirectoryA(folder)) SetDlgItemTextA(page, id, folder);
}

// PSN_APPLY of a page: apply, then let the sheet close.
bool IsApply(LPARAM lParam) {
    // A null header is not taken as an apply.
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    return header && header->code == PSN_APPLY;
}

INT_PTR Applied(HWND page) {
    // PSNRET_NOERROR in DWLP_MSGRESULT accepts the page's changes; returning TRUE makes the dialog
    // manager use that result.
    SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_NOERROR);
    return TRUE;
}

// --- "Lumora Options" ---------------------------------------------------------

const CheckBoxSetting kBehaviourBoxes[] = {
    {IDC_OPT_ON_TOP, &Settings::onTop},
    {IDC_OPT_AUTO_CENTER, &Settings::autoCenter},
    {IDC_OPT_AUTO_RESIZE, &Settings::autoResize},
    {IDC_OPT_CAPTION, &Settings::caption},
    {IDC_OPT_ASPECT, &Settings::maintainAspectRatio},
    {IDC_OPT_SINGLE_INSTANCE, &Settings::singleInstance},
    {IDC_OPT_GIF_QUANTIZER, &Settings::gifQuantizer},
};

void ShowJpegQuality(HWND page, LONG quality) {
    char text[64];
    // Quality 75 reads "JPEG Save Quality 75%"; %% prints the percent sign.
    std::snprintf(text, sizeof text, "JPEG Save Quality %i%%", int(quality));
    SetDlgItemTextA(page, IDC_OPT_JPEG_QUALITY_TEXT, text);
}

void OnOptionsInit(HWND page) {
    const Settings& s = S();
    ShowChecks(page, kBehaviourBoxes, sizeof kBehaviourBoxes / sizeof kBehaviourBoxes[0]);
    ShowRadio(page, kGifCompressors, s.gifCompressor);
    // JPEG quality runs from 1 to 100.
    SetTrackbar(page, IDC_OPT_JPEG_QUALITY, 1, 100, s.jpegSaveQuality);
    ShowJpegQuality(page, s.jpegSaveQuality);
}

void OnOptionsApply(HWND page) {
    AppState& app = App();
    Settings& s = app.settings;
    HWND main = app.mainWindow;
    const bool onTop = Checked(page, IDC_OPT_ON_TOP);
    // The top-most state takes effect on the main window at once, before it is stored.
    PlaceOnTop(main, onTop);
    s.onTop = onTop ? 1 : 0;
    s.autoCenter = Checked(page, IDC_OPT_AUTO_CENTER) ? 1 : 0;
    s.autoResize = Checked(page, IDC_OPT_AUTO_RESIZE) ? 1 : 0;
    const bool caption = Checked(page, IDC_OPT_CAPTION);
    // CaptionStyle swaps the frame bits; the SetWindowPos with SWP_FRAMECHANGED below makes
    // Windows redraw the frame in the new style.
    SetWindowLongPtrA(main, GWL_STYLE, CaptionStyle(GetWindowLongPtrA(main, GWL_STYLE), caption));
    s.caption = caption ? 1 : 0;
    SetWindowPos(main, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    s.maintainAspectRatio = Checked(page, IDC_OPT_ASPECT) ? 1 : 0;
    s.singleInstance = Checked(page, IDC_OPT_SINGLE_INSTANCE) ? 1 : 0;
    s.gifQuantizer = Checked(page, IDC_OPT_GIF_QUANTIZER) ? 1 : 0;
    // No radio checked keeps the previous compressor.
    s.gifCompressor = ReadRadio(page, kGifCompressors, s.gifCompressor);
    s.jpegSaveQuality = TrackbarPosition(page, IDC_OPT_JPEG_QUALITY);
    // Repainted so a changed aspect-ratio setting shows at once.
    InvalidateRect(main, nullptr, TRUE);
    SaveSettings(s);
}

// --- "More Options" -----------------------------------------------------------

const CheckBoxSetting kMoreBoxes[] = {
    {IDC_MORE_CONFIRM_DELETE, &Settings::confirmDelete},
    {IDC_MORE_USE_DEFAULT_PATH, &Settings::useDefaultLoadSavePath},
};

void ShowSizingRule(HWND page) {
    char text[128];
    // Resize 50 and window 80 read "Resize window to 50% if Image is greater than 80% of desktop".
    FormatSizingRule(text, S().resizePercent, S().windowPercent);
    SetDlgItemTextA(page, IDC_MORE_SIZING_TEXT, text);
}

void OnMoreInit(HWND page) {
    const Settings& s = S();
    // Both percentages run from 0 to 100.
    SetTrackbar(page, IDC_MORE_RESIZE_PERCENT, 0, 100, s.resizePercent);
    SetTrackbar(page, IDC_MORE_WINDOW_PERCENT, 0, 100, s.windowPercent);
    ShowSizingRule(page);
    ShowChecks(page, kMoreBoxes, sizeof kMoreBoxes / sizeof kMoreBoxes[0]);
    SetDlgItemTextA(page, IDC_MORE_DEFAULT_PATH, s.defaultLoadSavePath);
}

// The percentages take the trackbars' positions as soon as they are released;
// Cancel keeps them.
void OnMoreScroll(HWND page, WPARAM wParam, LPARAM lParam) {
    // Only the end of a drag stores a value; positions during a drag are ignored.
    if (LOWORD(wParam) != TB_ENDTRACK) return;
    // The lParam of WM_HSCROLL is the trackbar's window, which gives its id.
    const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    Settings& s = S();
    if (id == IDC_MORE_RESIZE_PERCENT) s.resizePercent = TrackbarPosition(page, id);
    else if (id == IDC_MORE_WINDOW_PERCENT) s.windowPercent = TrackbarPosition(page, id);
    else return;
    ShowSizingRule(page);
}

void OnMoreApply(HWND page) {
    Settings& s = S();
    s.confirmDelete = Checked(page, IDC_MORE_CONFIRM_DELETE) ? 1 : 0;
    s.useDefaultLoadSavePath = Checked(page, IDC_MORE_USE_DEFAULT_PATH) ? 1 : 0;
    // Read again on apply, so the stored values match the trackbars even without an end-of-track
    // notification.
    s.resizePercent = TrackbarPosition(page, IDC_MORE_RESIZE_PERCENT);
    s.windowPercent = TrackbarPosition(page, IDC_MORE_WINDOW_PERCENT);
    // The folder text as ChooseFolderInto or the user left it.
    GetText(page, IDC_MORE_DEFAULT_PATH, s.defaultLoadSavePath);
    SaveSettings(s);
}

// --- "File Associations" ------------------------------------------------------

void OnAssociationsInit(HWND page) {
    Settings& s = S();
    // QueryAssociations runs first to refresh associatedWith before the boxes are set from it.
    QueryAssociations(s);
    for (const AssociationBox& b : kAssociationBoxes) Check(page, b.id, s.associatedWith[b.group] == 1);
}

void CheckAllAssociations(HWND page, bool on) {
    // Select All and Select None only change the boxes; nothing is applied until PSN_APPLY.
    for (const AssociationBox& b : kAssociationBoxes) Check(page, b.id, on);
}

void OnAssociationsApply(HWND page) {
    Settings& s = S();
    for (const AssociationBox& b : kAssociationBoxes) s.associatedWith[b.group] = Checked(page, b.id) ? 1 : 0;
    // The new choices are handed to ApplyAssociations; this page does not call SaveSettings.
    ApplyAssociations(s);
}

// --- "Capture Options" --------------------------------------------------------

void OnCaptureInit(HWND page) {
    const Settings& s = S();
    Check(page, IDC_CAPTURE_AUTO_SAVE, s.autoSaveScreenShots == 1);
    SetDlgItemTextA(page, IDC_CAPTURE_PATH, s.screenShotPath);
    ShowRadio(page, kAutoSaveTypes, s.autoSaveType);
}

// Not saved here: the next settings save writes these values.
void OnCaptureApply(HWND page) {
    Settings& s = S();
    // The path text is taken as shown, cut to kPathChars - 1 characters.
    GetText(page, IDC_CAPTURE_PATH, s.screenShotPath);
    s.autoSaveScreenShots = Checked(page, IDC_CAPTURE_AUTO_SAVE) ? 1 : 0;
    s.autoSaveType = ReadRadio(page, kAutoSaveTypes, s.autoSaveType);
}

}  // namespace

int AssociationCheckBox(AssociationGroup group) {
    for (const AssociationBox& b : kAssociationBoxes)
        if (b.group == group) return b.id;
    return 0;
}

// snprintf cuts the text at 127 characters if the numbers make it longer.
void FormatSizingRule(char (&text)[128], LONG resizePercent, LONG windowPercent) {
    std::snprintf(text, sizeof text, "Resize window to %i%% if Image is greater than %i%% of desktop",
                  int(resizePercent), int(windowPercent));
}

void PlaceOnTop(HWND main, bool onTop) {
    // Only the z-order changes; size and position stay.
    SetWindowPos(main, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

LONG_PTR CaptionStyle(LONG_PTR style, bool caption) {
    // With a caption the full overlapped-window style is added; without, the caption, system menu
    // and minimize and maximize boxes go, and WS_POPUP with WS_THICKFRAME keeps a sizing border.
    if (caption) return style | WS_OVERLAPPEDWINDOW;
    return (style & ~LONG_PTR(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) | WS_POPUP | WS_THICKFRAME;
}

INT_PTR CALLBACK OptionsPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: OnOptionsInit(page); return TRUE;
    // The quality label follows the trackbar at the end of a drag; the value is stored only on
    // apply.
    case WM_HSCROLL:
        if (LOWORD(wParam) == TB_ENDTRACK) ShowJpegQuality(page, TrackbarPosition(page, IDC_OPT_JPEG_QUALITY));
        return TRUE;
    case WM_NOTIFY:
        // Notifications other than apply break out and return FALSE.
        if (!IsApply(lParam)) break;
        OnOptionsApply(page);
        return Applied(page);
    }
    return FALSE;
}

INT_PTR CALLBACK MoreOptionsPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: OnMoreInit(page); return TRUE;
    case WM_HSCROLL: OnMoreScroll(page, wParam, lParam); return TRUE;
    case WM_COMMAND:
        // Only a click on the browse button opens the folder browser.
        if (LOWORD(wParam) == IDC_MORE_BROWSE && HIWORD(wParam) == BN_CLICKED)
            ChooseFolderInto(page, IDC_MORE_DEFAULT_PATH);
        return TRUE;
    case WM_NOTIFY:
        if (!IsApply(lParam)) break;
        OnMoreApply(page);
        return Applied(page);
    }
    return FALSE;
}

INT_PTR CALLBACK FileAssociationsPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: OnAssociationsInit(page); return TRUE;
    case WM_COMMAND:
        // The two select buttons are told apart by id, each only on a click.
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_ASSOC_SELECT_ALL) CheckAllAssociations(page, true);
        else if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_ASSOC_SELECT_NONE)
            CheckAllAssociations(page, false);
        return TRUE;
    case WM_NOTIFY:
        if (!IsApply(lParam)) break;
        OnAssociationsApply(page);
        return Applied(page);
    }
    return FALSE;
}

INT_PTR CALLBACK CaptureOptionsPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: OnCaptureInit(page); return TRUE;
    case WM_COMMAND:
        // Only a click on the capture browse button opens the folder browser.
        if (LOWORD(wParam) == IDC_CAPTURE_BROWSE && HIWORD(wParam) == BN_CLICKED)
            ChooseFolderInto(page, IDC_CAPTURE_PATH);
        return TRUE;
    case WM_NOTIFY:
        if (!IsApply(lParam)) break;
        OnCaptureApply(page);
        return Applied(page);
    }
    return FALSE;
}

}  // namespace lumora

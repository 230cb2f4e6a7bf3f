/*
 * Mixes two source pictures with one of nine operations into a new picture. Source 1 starts as a
 * copy of the document's picture when that was loaded from a file that still exists, and the
 * browse buttons load either source from a file. The sources and the preview are function statics
 * shared by all handlers: Preview stores a mix, OK delivers that preview or a fresh mix, and OK
 * and Cancel both empty all three.
 */
#include "dialogs/ImageMixerDialog.h"

#include <commdlg.h>
#include <shlwapi.h>

#include "app/AppState.h"
#include "dialogs/ParameterDialog.h"
#include "document/FileDialogs.h"
#include "document/Loader.h"
#include "resources/resource.h"

namespace lumora {

// SelectedOperation casts the list index straight to Image::ImageOpType, so this order must follow
// that enum.
const char* const kMixOperationNames[9] = {
    "Add Operation", "And Operation",    "Xor Operation", "Or Operation", "Mask Operation",
    "Source Copy",   "Destination Copy", "Sub Operation", "Source Blend",
};

namespace {

const char kInvalidImages[] = "One or more Images are invalid.";

// The labels that show the sources' paths.
const int kSourceLabels[2] = {IDC_SOURCE1_PATH, IDC_SOURCE2_PATH};

bool BothLoaded() { return MixerSource(1).IsValid() && MixerSource(2).IsValid(); }

// No selection, a negative CB_ERR, reads as entry 0, "Add Operation".
Image::ImageOpType SelectedOperation(HWND dialog) {
    const LRESULT index = SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_GETCURSEL, 0, 0);
    return Image::ImageOpType(index < 0 ? 0 : int(index));
}

void EmptyAll() {
    MixerSource(1).Destroy();
    MixerSource(2).Destroy();
    MixerPreview().Destroy();
}

BOOL OnInitDialog(HWND dialog) {
    // Leftover pictures go before the list is filled and source 1 is offered.
    EmptyAll();
    for (const char* name : kMixOperationNames)
        SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_SETCURSEL, 0, 0);
    // The document's picture is the first source when its file exists: a
    // captured or pasted picture that was never saved is not offered.
    const AppState& app = App();
    if (app.documentPath[0] && PathFileExistsA(app.documentPath) && ImageExists(app)) {
        // The picture in memory is copied rather than the file reread, and its path is shown on
        // the label.
        MixerSource(1).Copy(app.currentImage, true, false, true);
        SetDlgItemTextA(dialog, IDC_SOURCE1_PATH, app.documentPath);
    }
    return TRUE;
}

void OnBrowse(HWND dialog, int which) {
    char path[kPathChars] = {};
    char title[kPathChars] = {};
    const DWORD flags = OFN_EXPLORER | OFN_LONGNAMES | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (RunFileDialog(dialog, App().moduleInstance, path, title, flags, "jpg", true))
        LoadMixerSource(dialog, which, path);
}

// Source 1 with source 2 laid over it by the selected operation.
Image Mixed(HWND dialog, bool secondWithAlpha) {
    // result and second are new Images built from the sources and only result is mixed, so
    // MixerSource(1) itself is never passed to Mix. secondWithAlpha flips the last two flags of
    // the second one: Preview passes true, OK without a preview false.
    Image result(MixerSource(1), true, false, true);
    const Image second(MixerSource(2), true, !secondWithAlpha, secondWithAlpha);
    result.Mix(second, SelectedOperation(dialog));
    return result;
}

void OnPreview(HWND dialog) {
    if (!BothLoaded()) {
        ShowDialogError(nullptr, kInvalidImages);
        return;
    }
    // Each preview replaces the last one.
    MixerPreview() = Mixed(dialog, true);
    RepaintPreviewBox(dialog);
}

void OnOk(HWND dialog) {
    if (!BothLoaded()) {
        ShowDialogError(nullptr, kInvalidImages);
        return;
    }
    // A preview, once made, is what the user saw and gets.
    const Image result = MixerPreview().IsValid() ? MixerPreview() : Mixed(dialog, false);
    // Emptied before delivery, so nothing stays in the statics once the dialog closes.
    EmptyAll();
    DeliverNewPicture(App(), dialog, result);
}

void OnCancel(HWND dialog) {
    EmptyAll();
    EndParameterDialog(App(), dialog);
}

INT_PTR CALLBACK ImageMixerDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlID == IDC_DIALOG_PREVIEW) DrawPreviewBox(*item, MixerPreview());
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_SOURCE1_BROWSE: OnBrowse(dialog, 1); return TRUE;
        case IDC_SOURCE2_BROWSE: OnBrowse(dialog, 2); return TRUE;
        case IDC_PREVIEW_BUTTON: OnPreview(dialog); return TRUE;
        case IDOK: OnOk(dialog); return TRUE;
        case IDCANCEL: OnCancel(dialog); return TRUE;
        }
        return FALSE;
    // Closing the window does what Cancel does.
    case WM_CLOSE: OnCancel(dialog); return TRUE;
    }
    return FALSE;
}

}  // namespace

Image& MixerSource(int which) {
    static Image sources[2];
    // Any value other than 2 maps to source 1: 0 or 3 both return the first picture.
    return sources[which == 2 ? 1 : 0];
}

Image& MixerPreview() {
    static Image preview;
    return preview;
}

void LoadMixerSource(HWND dialog, int which, const char* path) {
    Image& source = MixerSource(which);
    // The label uses the same mapping as MixerSource.
    const int label = kSourceLabels[which == 2 ? 1 : 0];
    // Emptied first so a failing file cannot leave the previous picture; the second Destroy drops
    // whatever a failed load left.
    source.Destroy();
    if (LoadImageFile(path, source)) {
        SetDlgItemTextA(dialog, label, path);
        return;
    }
    source.Destroy();
    SetDlgItemTextA(dialog, label, "");
    ShowDialogError(nullptr, "Error Loading Picture");
}

void OpenImageMixerDialog(AppState& app) { OpenParameterDialog(app, IDD_IMAGE_MIXER, ImageMixerDialogProc); }

}  // namespace lumora

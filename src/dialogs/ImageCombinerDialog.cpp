/*
 * Builds a new picture from up to four source pictures, one each for red, green, blue and alpha.
 * Each browse button loads a file into its slot; Preview and OK then reduce every loaded source in
 * place to the channel chosen in its list and pass the three colour sources, plus alpha when
 * loaded, to Image::Combine with the chosen colour space. The four sources and the preview are
 * function statics shared by all handlers, and OK and Cancel both empty them. OK hands over the
 * preview when one exists, else a fresh combination.
 */
#include "dialogs/ImageCombinerDialog.h"

#include <commdlg.h>

#include "app/AppState.h"
#include "dialogs/ParameterDialog.h"
#include "document/FileDialogs.h"
#include "document/Loader.h"
#include "resources/resource.h"

namespace lumora {

// List positions are the values the code passes on: a channel list's index goes to
// ReduceToChannel, the colour-space index to Image::Combine.
const char* const kCombineChannelNames[4] = {"Gray", "Red", "Green", "Blue"};
const char* const kColorSpaceNames[5] = {"RGB", "HSL", "YUV", "YIQ", "XYZ"};

namespace {

const char kInvalidImages[] = "One or more Images are invalid.";

// Each source's controls and the channel its list starts on.
struct SlotControls {
    CombinerSlot slot;
    int label;
    int button;
    int list;
    int initialChannel;
};
// Each colour list starts on its own channel (the red slot on Red, index 1) and the alpha list on
// Gray, index 0.
const SlotControls kSlots[4] = {
    {kCombineRed, IDC_RED_PATH, IDC_RED_BROWSE, IDC_RED_CHANNEL, 1},
    {kCombineGreen, IDC_GREEN_PATH, IDC_GREEN_BROWSE, IDC_GREEN_CHANNEL, 2},
    {kCombineBlue, IDC_BLUE_PATH, IDC_BLUE_BROWSE, IDC_BLUE_CHANNEL, 3},
    {kCombineAlpha, IDC_ALPHA_PATH, IDC_ALPHA_BROWSE, IDC_ALPHA_CHANNEL, 0},
};

// CB_GETCURSEL gives a negative CB_ERR when nothing is selected; that reads as entry 0, Gray or
// RGB.
int ListChoice(HWND dialog, int list) {
    const LRESULT index = SendDlgItemMessageA(dialog, list, CB_GETCURSEL, 0, 0);
    return index < 0 ? 0 : int(index);
}

void EmptyAll() {
    for (const SlotControls& s : kSlots) CombinerSource(s.slot).Destroy();
    CombinerPreview().Destroy();
}

BOOL OnInitDialog(HWND dialog) {
    // Clears anything left in the statics before the lists are filled.
    EmptyAll();
    for (const SlotControls& s : kSlots) {
        for (const char* name : kCombineChannelNames)
            SendDlgItemMessageA(dialog, s.list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        SendDlgItemMessageA(dialog, s.list, CB_SETCURSEL, WPARAM(s.initialChannel), 0);
    }
    for (const char* name : kColorSpaceNames)
        SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_SETCURSEL, 0, 0);
    return TRUE;
}

void OnBrowse(HWND dialog, CombinerSlot slot) {
    char path[kPathChars] = {};
    char title[kPathChars] = {};
    const DWORD flags = OFN_EXPLORER | OFN_LONGNAMES | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    // Only a path the file dialog returns is loaded; a cancelled dialog leaves the slot as it was.
    if (RunFileDialog(dialog, App().moduleInstance, path, title, flags, "jpg", true))
        LoadCombinerSource(dialog, slot, path);
}

bool ColorsLoaded() {
    return CombinerSource(kCombineRed).IsValid() && CombinerSource(kCombineGreen).IsValid() &&
           CombinerSource(kCombineBlue).IsValid();
}

// Reduces the loaded sources to their channels and combines them; empty
// when red, green or blue is missing.
Image Combined(HWND dialog) {
    for (const SlotControls& s : kSlots) {
        Image& source = CombinerSource(s.slot);
        // Only the alpha slot keeps the channel picture's alpha when reduced.
        if (source.IsValid()) ReduceToChannel(source, ListChoice(dialog, s.list), s.slot == kCombineAlpha);
    }
    Image& alpha = CombinerSource(kCombineAlpha);
    Image result;
    // The core reads every colour source it is given: nothing is combined
    // until all three hold a picture.
    if (!ColorsLoaded()) return result;
    result.Combine(&CombinerSource(kCombineRed), &CombinerSource(kCombineGreen), &CombinerSource(kCombineBlue),
                   alpha.IsValid() ? &alpha : nullptr, ListChoice(dialog, IDC_MIX_LIST));
    return result;
}

void OnPreview(HWND dialog) {
    int loaded = 0;
    // Counts all four slots, alpha included. Red and alpha alone pass this check, but Combined
    // then returns an empty picture, so the preview stays as it was and the box is only repainted.
    for (const SlotControls& s : kSlots) loaded += CombinerSource(s.slot).IsValid() ? 1 : 0;
    if (loaded < 2) {
        ShowDialogError(nullptr, kInvalidImages);
        return;
    }
    const Image result = Combined(dialog);
    if (result.IsValid()) CombinerPreview().Copy(result, true, false, true);
    RepaintPreviewBox(dialog);
}

void OnOk(HWND dialog) {
    // OK needs all three colour sources, whatever the preview holds.
    if (!ColorsLoaded()) {
        ShowDialogError(nullptr, kInvalidImages);
        return;
    }
    // A preview, once made, is what the user saw and gets.
    const Image result = CombinerPreview().IsValid() ? CombinerPreview() : Combined(dialog);
    if (!result.IsValid()) {
        ShowDialogError(nullptr, kInvalidImages);
        return;
    }
    // Emptied before delivery, so the dialog's statics hold nothing once it closes.
    EmptyAll();
    DeliverNewPicture(App(), dialog, result);
}

void OnCancel(HWND dialog) {
    EmptyAll();
    EndParameterDialog(App(), dialog);
}

BOOL OnCommand(HWND dialog, int id) {
    // Browse buttons are found through the slot table; any id not handled returns FALSE to the
    // dialog manager.
    for (const SlotControls& s : kSlots) {
        if (id == s.button) {
            OnBrowse(dialog, s.slot);
            return TRUE;
        }
    }
    switch (id) {
    case IDC_PREVIEW_BUTTON: OnPreview(dialog); return TRUE;
    case IDOK: OnOk(dialog); return TRUE;
    case IDCANCEL: OnCancel(dialog); return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK ImageCombinerDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Only the preview control is drawn from CombinerPreview, but the message is claimed for
        // every control.
        if (item->CtlID == IDC_DIALOG_PREVIEW) DrawPreviewBox(*item, CombinerPreview());
        return TRUE;
    }
    case WM_COMMAND: return OnCommand(dialog, LOWORD(wParam));
    // Closing the window does what Cancel does.
    case WM_CLOSE: OnCancel(dialog); return TRUE;
    }
    return FALSE;
}

}  // namespace

Image& CombinerSource(CombinerSlot slot) {
    static Image sources[4];
    // The & 3 keeps any value inside the four slots: 5 reaches the green slot, index 1.
    return sources[int(slot) & 3];
}

Image& CombinerPreview() {
    static Image preview;
    return preview;
}

void ReduceToChannel(Image& source, int channel, bool keepAlpha) {
    // 0, or any negative channel, makes the source gray scale.
    if (channel <= 0) {
        source.GrayScale();
        return;
    }
    Image part;
    // Only the pointer for the chosen channel is set, so SplitRGB is asked for just that one; a
    // channel above 3 passes none.
    const bool split =
        source.SplitRGB(channel == 1 ? &part : nullptr, channel == 2 ? &part : nullptr, channel == 3 ? &part : nullptr);
    // A failed split or an empty channel picture leaves the source unchanged.
    if (!split || !part.IsValid()) return;
    source.Copy(part, true, false, keepAlpha);
}

void LoadCombinerSource(HWND dialog, CombinerSlot slot, const char* path) {
    Image& source = CombinerSource(slot);
    // The label comes from the same slot table, with the same & 3 mapping as CombinerSource.
    const int label = kSlots[int(slot) & 3].label;
    // Emptied before the load so a failing file cannot leave the previous picture in the slot; the
    // second Destroy drops whatever a failed load left behind.
    source.Destroy();
    if (LoadImageFile(path, source)) {
        SetDlgItemTextA(dialog, label, path);
        return;
    }
    source.Destroy();
    SetDlgItemTextA(dialog, label, "");
    ShowDialogError(nullptr, "Error Loading Picture");
}

void OpenImageCombineDialog(AppState& app) { OpenParameterDialog(app, IDD_IMAGE_COMBINER, ImageCombinerDialogProc); }

}  // namespace lumora

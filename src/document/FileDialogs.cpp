/*
 * Runs the system's open and save dialogs and the shell folder browser, and gives the open dialog
 * a preview panel. The panel's hook reacts to each selection change by decoding the chosen file
 * into one shared preview image, writing its size, depth and colour type into the panel, and
 * drawing it fitted into the preview box. WM_PAINT redraws it from the stored rectangle and
 * WM_DESTROY frees it. A failed dialog's extended error code is turned into text and shown in a
 * message box.
 */
#include "document/FileDialogs.h"

// AppState.h first: it includes the shell's headers in the order they need.
#include "app/AppState.h"

#include <cderr.h>
#include <commdlg.h>

#include <cstring>

#include "app/ScopedWin.h"
#include "document/Loader.h"
#include "resources/resource.h"

namespace lumora {

namespace {

const char kDialogErrorCaption[] = "Lumora Error: Open File Dialog";

// Pairs of description and patterns, each ending in a NUL, the list in two.
const char kOpenFilter[] =
    "Bitmap Files (*.bmp, *.rle, *.dib)\0*.bmp;*.rle;*.dib\0"
    "Jpeg Files (*.jpg, *.jpeg, *.jpe, *.jfif)\0*.jpg;*.jpeg;*.jpe;*.jfif\0"
    "Jpeg 200 Files (*.jp2, *.j2k, *.pgm, *.ppm)\0*.jp2;*.j2k;*.pgm;*.ppm\0"
    "Gif Files (*.gif)\0*.gif\0"
    "Png Files (*.png)\0*.png\0"
    "Tiff Files (*.tif, *.tiff)\0*.tif;*.tiff\0"
    "Icon Files (*.ico)\0*.ico\0"
    "Pcx Files (*.pcx)\0*.pcx\0"
    "WBmp Files (*.wbmp, *.wbm)\0*.wbmp;*.wbm\0"
    "Wmf Files (*.wmf, *.emf)\0*.wmf;*.emf\0"
    "Pgx Files (*.pgx)\0*.pgx\0"
    "Pnm Files (*.pnm)\0*.pnm\0"
    "Ras Files (*.ras)\0*.ras\0"
    "WebP Files (*.webp)\0*.webp\0"
    "Graphic Files\0"
    "*.bmp;*.jpg;*.png;*.tif;*.gif;*.tga;*.jpeg;*.pcx;*.pgm;*.tiff;*.ico;*.wbmp;*.wmf;*.emf;*.pgx;*.jp2;*.j2k;"
    "*.ras;*.pnm;*.ppm;*.jpe;*.jfif;*.webp\0";
// The filter index counts description/pattern pairs from 1, so 15 is the last pair, the combined
// list.
const DWORD kOpenFilterIndex = 15;  // "Graphic Files"

const char kSaveFilter[] =
    "Bitmap (*.bmp)\0*.bmp\0"
    "Jpeg (*.jpg)\0*.jpg\0"
    "Png (*.png)\0*.png\0"
    "Gif (*.gif)\0*.gif\0";
// 2 selects the second pair, Jpeg.
const DWORD kSaveFilterIndex = 2;

struct PreviewState {
    Image image;
    RECT rect = {};
};

// A function-local static, so the hook's messages and PreviewImage/PreviewRect share one image and
// one rectangle for the life of the process.
PreviewState& Preview() {
    static PreviewState state;
    return state;
}

bool IsFolder(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void DrawPreviewInto(HWND box, const RECT& rect) {
    PreviewState& p = Preview();
    if (!p.image.IsValid()) return;
    ScopedGetDC dc(box);
    p.image.Draw(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Kinds not listed give an empty text, which blanks the panel's colour-type field.
const char* ColorKindText(BYTE kind) {
    switch (kind) {
    case 1: return "Palette";
    case 2: return "RGB";
    case 4: return "Alpha";
    default: return "";
    }
}

// A new file is selected in the open dialog: show it in the preview box with
// its width, height, depth and colour type. A file that does not decode
// leaves the previous preview and its figures.
void ShowPreview(HWND panel, const char* path) {
    PreviewState& p = Preview();
    HWND box = GetDlgItem(panel, IDC_PREVIEW_BOX);
    RECT client = {};
    if (box) {
        GetClientRect(box, &client);
        ScopedGetDC dc(box);
        // The box is blanked before decoding, so a larger earlier picture leaves nothing around a
        // smaller new one.
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    }
    LoadImageFile(path, p.image);
    if (!p.image.IsValid()) return;
    SetDlgItemInt(panel, IDC_PREVIEW_WIDTH, UINT(p.image.GetWidth()), FALSE);
    SetDlgItemInt(panel, IDC_PREVIEW_HEIGHT, UINT(p.image.GetHeight()), FALSE);
    SetDlgItemInt(panel, IDC_PREVIEW_DEPTH, UINT(p.image.GetBpp()), FALSE);
    SetDlgItemTextA(panel, IDC_PREVIEW_COLOR_TYPE, ColorKindText(p.image.ColorKind()));
    // The fit uses the client size taken above; when the panel has no preview box that size stays
    // 0 x 0 and PreviewFit answers an empty rectangle.
    p.rect = PreviewFit(client.right - client.left, client.bottom - client.top, LONG(p.image.GetWidth()),
                        LONG(p.image.GetHeight()));
    if (box) DrawPreviewInto(box, p.rect);
}

void OnSelectionChanged(HWND panel) {
    char path[kPathChars] = {};
    // CDM_GETFILEPATH answers the size the path needs including its NUL, or a negative value on
    // failure; a need larger than the buffer leaves no usable path, so nothing is shown.
    const LRESULT needed = SendMessageA(GetParent(panel), CDM_GETFILEPATH, sizeof path, reinterpret_cast<LPARAM>(path));
    if (needed <= 0 || needed > LRESULT(sizeof path)) return;
    if (GetFileAttributesA(path) == FILE_ATTRIBUTE_DIRECTORY) {
        // A folder selection empties the preview and repaints the panel so the old picture
        // disappears.
        Preview().image.Destroy();
        RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return;
    }
    ShowPreview(panel, path);
}

// The hook of the open dialog's preview panel (template 144).
UINT_PTR CALLBACK PreviewHook(HWND panel, UINT msg, WPARAM, LPARAM lParam) {
    switch (msg) {
    // For a hook, lParam here is the dialog's OPENFILENAME structure; it is kept in the panel's
    // user data.
    case WM_INITDIALOG: SetWindowLongPtrA(panel, DWLP_USER, lParam); return TRUE;
    case WM_NOTIFY: {
        const auto* notify = reinterpret_cast<const OFNOTIFYA*>(lParam);
        // Only selection changes are handled; returning 0 leaves the default handling of every
        // notification in place.
        if (notify->hdr.code == UINT(CDN_SELCHANGE)) OnSelectionChanged(panel);
        // CDN_FILEOK: the choice is accepted as it is.
        return 0;
    }
    case WM_PAINT: {
        // The panel is validated first so no further WM_PAINT is queued for it, then the preview
        // is drawn straight into the box through the box's own DC.
        ValidateRect(panel, nullptr);
        HWND box = GetDlgItem(panel, IDC_PREVIEW_BOX);
        if (box) DrawPreviewInto(box, Preview().rect);
        return 0;
    }
    case WM_DESTROY: Preview().image.Destroy(); return 0;
    }
    return 0;
}

}  // namespace

// Scales the picture to fill the box along the axis where it is relatively wider and centres it
// along the other. Example: box 200 x 100, picture 400 x 400 give ratios 2 and 1, so the width is
// 100 * 400 / 400 = 100, left is (200 - 100) / 2 = 50, and the rectangle is 50,0,150,100. Equal
// ratios or any non-positive size answer the whole box.
RECT PreviewFit(LONG boxWidth, LONG boxHeight, LONG w, LONG h) {
    RECT r = {0, 0, boxWidth, boxHeight};
    if (w <= 0 || h <= 0 || boxWidth <= 0 || boxHeight <= 0) return r;
    const double W = boxWidth, H = boxHeight;
    const double boxRatio = W / H, ratio = double(w) / double(h);
    if (boxRatio < ratio) {
        const LONG hp = LONG(W * double(h) / double(w));
        r.top = LONG(H - hp) / 2;
        r.bottom = r.top + hp;
    } else if (boxRatio > ratio) {
        const LONG wp = LONG(H * double(w) / double(h));
        r.left = LONG(W - wp) / 2;
        r.right = r.left + wp;
    }
    return r;
}

const Image& PreviewImage() { return Preview().image; }
RECT PreviewRect() { return Preview().rect; }

const char* CommonDialogErrorText(DWORD code) {
    switch (code) {
    case CDERR_STRUCTSIZE:
        return "The lStructSize member of the initialization structure for the corresponding common dialog box is "
               "invalid. (CDERR_STRUCTSIZE)";
    case CDERR_INITIALIZATION:
        return "The common dialog box function failed during initialization. This error often occurs when "
               "sufficient memory is not available. (CDERR_INITIALIZATION)";
    case CDERR_LOADSTRFAILURE:
        return "The common dialog box function failed to load a specified string. (CDERR_LOADSTRFAILURE)";
    case CDERR_FINDRESFAILURE:
        return "The common dialog box function failed to find a specified resource. (CDERR_FINDRESFAILURE)";
    case CDERR_LOADRESFAILURE:
        return "The common dialog box function failed to load a specified resource. (CDERR_LOADRESFAILURE)";
    case CDERR_LOCKRESFAILURE:
        return "The common dialog box function failed to lock a specified resource. (CDERR_LOCKRESFAILURE)";
    case CDERR_MEMALLOCFAILURE:
        return "The common dialog box function was unable to allocate memory for internal structures. "
               "(CDERR_MEMALLOCFAILURE)";
    case CDERR_MEMLOCKFAILURE:
        return "The common dialog box function was unable to lock the memory associated with a handle. "
               "(CDERR_MEMLOCKFAILURE)";
    case CDERR_DIALOGFAILURE: return "Error creating dialog box. (CDERR_DIALOGFAILURE)";
    default: return "Common dialog caused an interal system error and could not be tracked.";
    }
}

bool RunFileDialog(HWND owner, HINSTANCE instance, char* path, char* title, DWORD flags, const char* defaultExtension,
                   bool open) {
    const Settings& settings = App().settings;
    OPENFILENAMEA ofn;
    std::memset(&ofn, 0, sizeof ofn);
    // The size of the version-4 structure, without the later members.
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    ofn.hwndOwner = owner;
    ofn.hInstance = instance;
    ofn.lpstrFile = path;
    ofn.nMaxFile = kPathChars;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = kPathChars;
    ofn.lpstrDefExt = defaultExtension;
    ofn.lpfnHook = PreviewHook;
    ofn.lpTemplateName = MAKEINTRESOURCEA(IDD_OPEN_PREVIEW);
    // The default folder is used only when the setting is exactly 1 and the folder exists at this
    // moment.
    if (settings.useDefaultLoadSavePath == 1 && IsFolder(settings.defaultLoadSavePath))
        ofn.lpstrInitialDir = settings.defaultLoadSavePath;
    if (open) {
        ofn.lpstrFilter = kOpenFilter;
        ofn.nFilterIndex = kOpenFilterIndex;
        ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY;
    } else {
        ofn.lpstrFilter = kSaveFilter;
        ofn.nFilterIndex = kSaveFilterIndex;
        // Without OFN_ENABLEHOOK and OFN_ENABLETEMPLATE the hook and template set above are
        // ignored, so the save dialog has no preview panel and follows only the caller's flags.
        ofn.Flags = flags;
    }
    const BOOL chosen = open ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
    if (chosen) return true;
    // Cancelling leaves an extended error of 0 and shows nothing; any other code is reported
    // before answering false.
    const DWORD code = CommDlgExtendedError();
    if (code != 0) MessageBoxA(owner, CommonDialogErrorText(code), kDialogErrorCaption, MB_OK);
    return false;
}

bool BrowseForFolder(HWND owner, char* path) {
    BROWSEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.hwndOwner = owner;
    info.pszDisplayName = path;
    info.lpszTitle = "Please Select Image Directory";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_NONEWFOLDERBUTTON;
    // The returned item list is allocated by the shell and is released with CoTaskMemFree below.
    PIDLIST_ABSOLUTE items = SHBrowseForFolderA(&info);
    if (!items) return false;
    // A chosen item that has no file-system path is not a folder to use.
    const bool isPath = SHGetPathFromIDListA(items, path) != FALSE;
    CoTaskMemFree(items);
    if (!isPath) {
        path[0] = '\0';
        return false;
    }
    const size_t length = std::strlen(path);
    if ((length == 0 || path[length - 1] != '\\') && length + 1 < size_t(kPathChars)) {
        path[length] = '\\';
        path[length + 1] = '\0';
    }
    return true;
}

}  // namespace lumora

#include "app/ShellCommands.h"

#include <commctrl.h>
#include <prsht.h>
#include <shellapi.h>

#include <cstring>

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "app/WindowSizing.h"
#include "dialogs/OptionsSheet.h"
#include "display/Presenter.h"
#include "document/Clipboard.h"
#include "document/UndoHistory.h"
#include "resources/resource.h"

namespace lumora {

namespace {

void CenterWhenAsked(AppState& app) {
    if (app.settings.autoCenter) CenterWindowOver(GetDesktopWindow(), app.mainWindow);
}

struct SheetPage {
    WORD templateId;
    DLGPROC procedure;
};

INT_PTR ShowSheet(AppState& app, const char* caption, const SheetPage (&pages)[4]) {
    PROPSHEETPAGEA sheetPages[4] = {};
    for (int i = 0; i < 4; ++i) {
        PROPSHEETPAGEA& p = sheetPages[i];
        p.dwSize = sizeof p;
        p.dwFlags = PSP_DEFAULT;
        p.hInstance = app.moduleInstance;
        p.pszTemplate = MAKEINTRESOURCEA(pages[i].templateId);
        p.pfnDlgProc = pages[i].procedure;
    }
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USEICONID;
    header.hwndParent = app.mainWindow;
    header.hInstance = app.moduleInstance;
    header.pszIcon = MAKEINTRESOURCEA(IDI_LUMORA);
    header.pszCaption = caption;
    header.nPages = 4;
    header.nStartPage = 0;
    header.ppsp = sheetPages;
    return PropertySheetA(&header);
}

}  // namespace

void OnEditCommand(AppState& app) {
    char folder[kPathChars];
    std::strcpy(folder, app.documentPath);
    if (char* slash = std::strrchr(folder, '\\')) *slash = '\0';
    else folder[0] = '\0';
    ShellExecuteA(app.mainWindow, "edit", app.documentPath, nullptr, folder[0] ? folder : nullptr, SW_SHOWNORMAL);
}

void OnCropCommand(AppState& app) {
    Image& image = app.currentImage;
    // The same pixels that "Copy" takes from the selection.
    RECT rect;
    if (!SelectionCutRect(app, &rect)) return;
    // The cut-out is made first: a selection that lies outside the picture
    // leaves the picture (and the history) as they are instead of emptying
    // the picture.
    Image cropped;
    if (!image.Crop(rect, &cropped) || !cropped.IsValid()) return;
    // No room for the undo step: the picture stays whole (the user has been
    // told).
    if (!PushUndo()) return;
    ReleaseDisplaySurface();
    image.Adopt(cropped);
    // RefreshView releases the display surface and rebuilds it from the
    // picture.
    RefreshView(app);
    image.SelectionDelete();
    CenterWhenAsked(app);
}

void OnExitCommand(AppState& app) { SendMessageA(app.mainWindow, WM_CLOSE, 0, 0); }

INT_PTR ShowOptionsSheet(AppState& app) {
    static const SheetPage pages[4] = {
        {IDD_OPTIONS_PAGE, OptionsPageProc},
        {IDD_MORE_OPTIONS_PAGE, MoreOptionsPageProc},
        {IDD_FILE_ASSOCIATIONS_PAGE, FileAssociationsPageProc},
        {IDD_CAPTURE_OPTIONS_PAGE, CaptureOptionsPageProc},
    };
    const INT_PTR result = ShowSheet(app, "Lumora Options", pages);
    // Wine keeps a window that owns a visible window (the sheet, while its
    // pages apply) out of the topmost band: "Always On Top" is placed again
    // once the sheet is gone.
    PlaceOnTop(app.mainWindow, app.settings.onTop != 0);
    return result;
}

INT_PTR ShowAboutSheet(AppState& app) {
    static const SheetPage pages[4] = {
        {IDD_ABOUT_PAGE, AboutPageProc},
        {IDD_CREDITS_PAGE, CreditsPageProc},
        {IDD_LICENSE_PAGE, LicensePageProc},
        {IDD_HELP_PAGE, HelpPageProc},
    };
    return ShowSheet(app, "About Lumora", pages);
}

}  // namespace lumora

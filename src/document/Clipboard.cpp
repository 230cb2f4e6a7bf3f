#include "document/Clipboard.h"

#include <cstring>

#include "app/AppState.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/UndoHistory.h"

namespace lumora {

namespace {

// The clipboard block of the current picture, or of its selected part. The
// part is cut straight out of the picture (which stays as it is), so no
// second full copy is needed. Null when the block cannot be made.
HANDLE MakeClipboardBlock(AppState& app) {
    RECT rect;
    if (!SelectionCutRect(app, &rect)) return app.currentImage.CopyToHandle();
    Image cut;
    if (!app.currentImage.Crop(rect, &cut) || !cut.IsValid()) return nullptr;
    return cut.CopyToHandle();
}

}  // namespace

bool SelectionCutRect(const AppState& app, RECT* rect) {
    const Image& image = app.currentImage;
    if (!image.IsValid() || !image.SelectionIsValid()) return false;
    const LONG* c = app.selectionCorners;
    *rect = RECT{c[0], c[1], c[2], c[3]};
    return true;
}

void OnCopyCommand(AppState& app) {
    if (!DocumentPresent(app)) return;
    HANDLE block = MakeClipboardBlock(app);
    if (!OpenClipboard(app.mainWindow)) {
        if (block) GlobalFree(block);
        return;
    }
    EmptyClipboard();
    // A null block would ask for delayed rendering, which this program does
    // not offer: it counts as refused.
    const bool taken = block && SetClipboardData(CF_DIB, block) != nullptr;
    CloseClipboard();
    if (!taken) {
        if (block) GlobalFree(block);
        MessageBoxA(app.mainWindow, "Unable to copy image to clipboard.", kErrorCaption, MB_OK | MB_ICONERROR);
    }
}

void OnPasteCommand(AppState& app) {
    if (!OpenClipboard(app.mainWindow)) return;
    HANDLE block = GetClipboardData(CF_DIB);
    if (!block) {
        CloseClipboard();
        return;
    }
    // The picture is built aside: one that cannot be made (memory short, a
    // block that is no picture) leaves the current picture as it was. The
    // undo steps, which a paste clears anyway, make room when needed.
    Image pasted;
    bool made = pasted.CreateFromHANDLE(block) && pasted.IsValid();
    if (!made && app.history.position > 0) {
        ClearHistory(app.history);
        made = pasted.CreateFromHANDLE(block) && pasted.IsValid();
    }
    CloseClipboard();
    if (!made) {
        MessageBoxA(app.mainWindow, kPasteFailed, kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
    ReleaseDisplaySurface();
    app.currentImage.Adopt(pasted);
    std::strcpy(app.documentTitle, "Untitled");
    app.documentPath[0] = '\0';
    // The refresh still sees the start-up flag as it was, so pasting over
    // the start-up picture fits the window to the pasted one.
    RefreshView(app);
    ClearHistory(app.history);
    app.startupPictureShown = false;
    // The title is kept in the title buffer too, so that the next paint
    // keeps showing it.
    BuildWindowTitle(app);
    SetWindowTextA(app.mainWindow, app.windowTitle);
}

}  // namespace lumora

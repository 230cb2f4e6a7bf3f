#include "document/Clipboard.h"

#include <cstring>

#include "app/AppState.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"
#include "document/SaveConversions.h"
#include "document/UndoHistory.h"

namespace lumora {

namespace {

// The clipboard block of the current picture, or of its selected part.
HANDLE MakeClipboardBlock(const AppState& app) {
    RECT rect;
    if (!ClipboardSelectionRect(app, &rect)) return app.currentImage.CopyToHandle();
    Image copy(app.currentImage, true, true, true);
    Image cut;
    // A cut-out that cannot be made leaves the whole copy.
    const Image& block = CropFromTop(copy, rect, cut) ? cut : copy;
    return block.CopyToHandle();
}

}  // namespace

bool ClipboardSelectionRect(const AppState& app, RECT* rect) {
    const Image& image = app.currentImage;
    if (!image.IsValid() || !image.SelectionIsValid()) return false;
    RECT box;
    image.SelectionGetBox(box);
    // The box counts rows from the bottom (bottom inclusive, top exclusive).
    const LONG height = LONG(image.GetHeight());
    rect->left = box.left;
    rect->right = box.right;
    rect->top = height - box.top;
    rect->bottom = height - box.bottom;
    return rect->right > rect->left && rect->bottom > rect->top;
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
    app.currentImage.CreateFromHANDLE(block);
    std::strcpy(app.documentTitle, "Untitled");
    app.documentPath[0] = '\0';
    CloseClipboard();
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

/*
 * Handles a shell drop on the main window by walking its items in order: a folder is copied into
 * the slide-show path setting and opens the Slide Show dialog, and a file replaces the current
 * picture. The undo history is cleared before every item, and the first file that fails to load
 * ends the walk.
 */
#include "document/DroppedFiles.h"

#include <cstring>

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/Loader.h"
#include "document/UndoHistory.h"

namespace lumora {

namespace {

constexpr UINT kDroppedPathChars = 256;  // up to 255 characters and the NUL

bool IsFolder(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void DropFolder(AppState& app, const char* path) {
    // strncpy leaves no NUL when the path reaches the limit, so the last byte is set by hand.
    std::strncpy(app.settings.slideShowPath, path, kPathChars - 1);
    app.settings.slideShowPath[kPathChars - 1] = '\0';
    OpenSlideShowDialog(app);
}

// Answers false when the file did not decode (the start-up picture is then
// shown and the remaining items are ignored).
bool DropFile(AppState& app, const char* path) {
    if (ImageExists(app)) {
        ReleaseDisplaySurface();
        app.currentImage.Destroy();
    }
    if (!LoadImageFile(path, app.currentImage)) {
        ShowStartupPictureInstead(app);
        return false;
    }
    SetDocument(app, path);
    app.startupPictureShown = false;
    RefreshView(app);
    if (app.settings.autoCenter) CenterWindowOver(GetDesktopWindow(), app.mainWindow);
    return true;
}

}  // namespace

void OnDropFiles(AppState& app, HDROP drop) {
    // An index of 0xFFFFFFFF asks for the item count rather than a name.
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        ClearHistory(app.history);
        char path[kDroppedPathChars] = {};
        // An item whose name cannot be read gives 0 and is skipped.
        if (DragQueryFileA(drop, i, path, kDroppedPathChars) == 0) continue;
        if (IsFolder(path)) {
            DropFolder(app, path);
            continue;
        }
        if (!DropFile(app, path)) break;
    }
    DragFinish(drop);
}

}  // namespace lumora

/*
 * Loads pictures from files by the type their name asks for, and falls back to a start-up picture
 * built into the module. A step to another picture first tries the copy decoded ahead, then reads
 * the file. ShowFirstPicture picks between the command-line document and the start-up picture at
 * start, and ShowStartupPictureInstead resets the window to the start-up picture after a failure.
 */
#include "document/Loader.h"

#include <shlwapi.h>

#include <cctype>
#include <cstring>

#include "app/AppState.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "image/core/ImageTypes.h"
#include "document/FolderNavigation.h"
#include "document/PicturesAhead.h"
#include "resources/resource.h"

namespace lumora {

namespace {

void ShowLastErrorText(DWORD code) {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    // When FormatMessageA fails, text stays null and an empty message is shown instead.
    MessageBoxA(nullptr, text ? text : "", kErrorCaption, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    if (text) LocalFree(text);
}

}  // namespace

// The extension table is the image core's: see ImageTypes.h.
DWORD ImageTypeForPath(const char* path) { return ImageTypeFromPath(path); }

bool LoadImageFile(const char* path, Image& image) {
    const DWORD type = ImageTypeForPath(path);
    // With type 0 nothing is read, so the result only reports what the image already held.
    if (type != 0) image.Load(path, type);
    return image.IsValid();
}

bool LoadSteppedImageFile(const char* path, Image& image) {
    // TakePictureAhead declines when the image is not empty, so the step then reads the file.
    if (TakePictureAhead(path, image)) return true;
    return LoadImageFile(path, image);
}

bool LoadStartupPicture(Image& image, HMODULE module) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(IDR_STARTUP_PICTURE), "JPG");
    image.LoadResource(resource, kImageJpeg, module);
    return image.IsValid();
}

void ShowFirstPicture(AppState& app) {
    // An empty path or a missing file leads to the start-up picture below.
    if (app.documentPath[0] && PathFileExistsA(app.documentPath)) {
        app.startupPictureShown = false;
        if (LoadImageFile(app.documentPath, app.currentImage)) {
            RefreshView(app);
            LookAheadFromDocument(app);
        }
        return;
    }
    app.startupPictureShown = true;
    // GetLastError is read at once, before RefreshView can make other calls that change it.
    if (!LoadStartupPicture(app.currentImage, app.moduleInstance)) ShowLastErrorText(GetLastError());
    RefreshView(app);
}

void ShowStartupPictureInstead(AppState& app) {
    ClearDocument(app);
    app.startupPictureShown = true;
    // Surface and image are emptied first, so that IsValid afterwards means the start-up picture
    // itself.
    ReleaseDisplaySurface();
    app.currentImage.Destroy();
    LoadStartupPicture(app.currentImage, app.moduleInstance);
    // With no picture decoded, no surface is rebuilt, but the title and the repaint still follow.
    if (ImageExists(app)) RebuildDisplaySurface(app.mainWindow, app.currentImage, PresentModeOf(app));
    // The title follows at once, so that it never names the file that
    // failed.
    BuildWindowTitle(app);
    InvalidateRect(app.mainWindow, nullptr, TRUE);
}

}  // namespace lumora

#include "document/Loader.h"

#include <shlwapi.h>

#include <cctype>
#include <cstring>

#include "app/AppState.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/FolderNavigation.h"
#include "document/PicturesAhead.h"
#include "resources/resource.h"

namespace lumora {

namespace {

struct Ending {
    const char* text;
    DWORD type;
};

// Four-letter endings, tried when the name does not end in a dot and three
// letters.
const Ending kFourLetterEndings[] = {
    {"jpeg", 3}, {"tiff", 6}, {"wbmp", 9}, {"jfif", 3},
};

// Three-letter endings, in the order they are tried. "j2k", "pgm" and "ppm"
// go to the JPEG-2000 reader, which finds out the actual kind from the data.
// "dib" and "rle" are bitmap files (the open dialog lists them as such), so
// they go to the BMP reader rather than being refused.
const Ending kThreeLetterEndings[] = {
    {"bmp", 1},  {"jpg", 3},  {"gif", 2},  {"png", 4},  {"tif", 6},  {"tga", 7},
    {"ico", 5},  {"pcx", 8},  {"wmf", 10}, {"emf", 10}, {"pgx", 13}, {"jp2", 11},
    {"j2k", 11}, {"ras", 15}, {"pnm", 14}, {"pgm", 11}, {"ppm", 11}, {"jpe", 3},
    {"wbm", 9},  {"dib", 1},  {"rle", 1},
};

bool EndsWith(const char* lowered, size_t length, const char* ending) {
    const size_t n = std::strlen(ending);
    return length >= n && std::memcmp(lowered + length - n, ending, n) == 0;
}

void ShowLastErrorText(DWORD code) {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
                   nullptr);
    MessageBoxA(nullptr, text ? text : "", kErrorCaption, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    if (text) LocalFree(text);
}

}  // namespace

DWORD ImageTypeForPath(const char* path) {
    if (!path) return 0;
    // Only the last five characters matter; work on a lower-cased copy.
    const size_t length = std::strlen(path);
    const size_t keep = length < 5 ? length : 5;
    char tail[6] = {};
    for (size_t i = 0; i < keep; ++i)
        tail[i] = char(std::tolower(static_cast<unsigned char>(path[length - keep + i])));
    const bool dotBeforeThree = keep >= 4 && tail[keep - 4] == '.';
    if (!dotBeforeThree) {
        for (const Ending& e : kFourLetterEndings)
            if (EndsWith(tail, keep, e.text)) return e.type;
        return 0;
    }
    for (const Ending& e : kThreeLetterEndings)
        if (EndsWith(tail, keep, e.text)) return e.type;
    return 0;
}

bool LoadImageFile(const char* path, Image& image) {
    const DWORD type = ImageTypeForPath(path);
    if (type != 0) image.Load(path, type);
    return image.IsValid();
}

bool LoadSteppedImageFile(const char* path, Image& image) {
    if (TakePictureAhead(path, image)) return true;
    return LoadImageFile(path, image);
}

bool LoadStartupPicture(Image& image, HMODULE module) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(IDR_STARTUP_PICTURE), "JPG");
    image.LoadResource(resource, 3, module);
    return image.IsValid();
}

void ShowFirstPicture(AppState& app) {
    if (app.documentPath[0] && PathFileExistsA(app.documentPath)) {
        app.startupPictureShown = false;
        if (LoadImageFile(app.documentPath, app.currentImage)) {
            RefreshView(app);
            LookAheadFromDocument(app);
        }
        return;
    }
    app.startupPictureShown = true;
    if (!LoadStartupPicture(app.currentImage, app.moduleInstance)) ShowLastErrorText(GetLastError());
    RefreshView(app);
}

void ShowStartupPictureInstead(AppState& app) {
    ClearDocument(app);
    app.startupPictureShown = true;
    ReleaseDisplaySurface();
    app.currentImage.Destroy();
    LoadStartupPicture(app.currentImage, app.moduleInstance);
    if (ImageExists(app)) RebuildDisplaySurface(app.mainWindow, app.currentImage);
    // The title follows at once, so that it never names the file that
    // failed.
    BuildWindowTitle(app);
    InvalidateRect(app.mainWindow, nullptr, TRUE);
}

}  // namespace lumora

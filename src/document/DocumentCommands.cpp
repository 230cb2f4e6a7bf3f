#include "document/DocumentCommands.h"

#include <commdlg.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/AppState.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/FileDialogs.h"
#include "document/Loader.h"
#include "document/SaveConversions.h"
#include "document/UndoHistory.h"
#include "image/core/ImageTypes.h"
#include "image/io/SafeFileWriter.h"

namespace lumora {

namespace {

void CenterWhenAsked(AppState& app) {
    if (app.settings.autoCenter) CenterWindowOver(GetDesktopWindow(), app.mainWindow);
}

void EmptyCurrentPicture(AppState& app) {
    if (!ImageExists(app)) return;
    ReleaseDisplaySurface();
    app.currentImage.Destroy();
}

// The extension of a path's file name (after its last dot), lower-cased in
// place; empty when the name has none.
char* LowerCaseExtension(char* path) {
    char* name = std::strrchr(path, '\\');
    name = name ? name + 1 : path;
    char* dot = std::strrchr(name, '.');
    if (!dot) return path + std::strlen(path);
    for (char* c = dot + 1; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
    return dot + 1;
}

bool SaveAsGif(AppState& app, const char* path) {
    Image& image = app.currentImage;
    if (image.GetBpp() > 8 && !ReduceToGifPalette(image, app.settings.gifQuantizer != 0)) return false;
    if (image.AlphaIsValid()) image.AlphaPaletteEnable(false);
    image.SetEncodeOption(DWORD(app.settings.gifCompressor));
    return WriteGifFile(image, path);
}

}  // namespace

bool WriteGifFile(Image& image, const char* path) {
    BYTE* bytes = nullptr;
    LONG size = 0;
    if (!image.Encode(bytes, size, kImageGif)) {
        std::free(bytes);
        return false;
    }
    bool written = false;
    SafeFileWriter file;
    if (FILE* out = file.Open(path)) {
        written = size >= 0 && std::fwrite(bytes, 1, size_t(size), out) == size_t(size) && file.Commit();
    }
    std::free(bytes);
    return written;
}

void OnOpenCommand(AppState& app) {
    char path[kPathChars] = {};
    char title[kPathChars] = {};
    if (!RunFileDialog(app.mainWindow, app.moduleInstance, path, title,
                       OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_LONGNAMES | OFN_EXPLORER, "jpg", true))
        return;
    // The title is taken from the path, so that it is always the path's
    // file-name part.
    SetDocument(app, path);
    EmptyCurrentPicture(app);
    if (LoadImageFile(app.documentPath, app.currentImage)) {
        app.startupPictureShown = false;
        RefreshView(app);
        ClearHistory(app.history);
        CenterWhenAsked(app);
        return;
    }
    // The undo history stays as it was.
    ShowStartupPictureInstead(app);
    MessageBoxA(nullptr, kErrorLoadingPicture, kErrorCaption, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
}

void OnCloseCommand(AppState& app) {
    if (!DocumentPresent(app)) return;
    ReleaseDisplaySurface();
    app.currentImage.Destroy();
    app.startupPictureShown = true;
    LoadStartupPicture(app.currentImage, app.moduleInstance);
    RefreshView(app);
    ClearHistory(app.history);
    ClearDocument(app);
    CenterWhenAsked(app);
}

void OnSaveCommand(AppState& app) {
    if (!DocumentPresent(app) || app.documentPath[0] == '\0') return;
    // Written back in the format it was read from; Image::Save replaces the
    // file only when the whole picture was written. Effects that build a new
    // picture (Saturate, Pixelize, Warp, Combine) leave it without a format:
    // it is then written in the format the file's name asks for.
    Image& image = app.currentImage;
    DWORD type = image.GetType();
    if (type == 0) type = ImageTypeForPath(app.documentPath);
    if (image.Save(app.documentPath, type)) return;
    // The file is left as it was; say so rather than let the user think the
    // change was kept.
    char text[kPathChars + 128];
    std::snprintf(text, sizeof text, "The picture could not be saved to %s.\n%s", app.documentPath,
                  image.GetLastError()[0] != '\0' ? image.GetLastError() : "");
    MessageBoxA(app.mainWindow, text, kErrorCaption, MB_OK | MB_ICONERROR);
}

bool SaveAsByExtension(AppState& app, char* path) {
    Image& image = app.currentImage;
    const char* ext = LowerCaseExtension(path);
    if (std::strcmp(ext, "bmp") == 0) return image.Save(path, kImageBmp);
    if (std::strcmp(ext, "jpg") == 0 || std::strcmp(ext, "jpeg") == 0) {
        if (!image.IsGrayScale()) WidenToTrueColour(image);
        image.SetJpegQuality(BYTE(app.settings.jpegSaveQuality & 0xFF));
        return image.Save(path, kImageJpeg);
    }
    if (std::strcmp(ext, "png") == 0) return image.Save(path, kImagePng);
    if (std::strcmp(ext, "gif") == 0) return SaveAsGif(app, path);
    return false;
}

void OnSaveAsCommand(AppState& app) {
    if (!DocumentPresent(app)) return;
    // The dialog proposes the current file; the document takes the choice
    // only when the user made one.
    char path[kPathChars];
    char title[kPathChars];
    std::memcpy(path, app.documentPath, sizeof path);
    std::memcpy(title, app.documentTitle, sizeof title);
    if (!RunFileDialog(app.mainWindow, app.moduleInstance, path, title,
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_CREATEPROMPT, "jpg", false))
        return;
    // The results of saving are not reported: what is shown afterwards is
    // whatever the chosen path holds.
    SaveAsByExtension(app, path);
    SetDocument(app, path);
    ReleaseDisplaySurface();
    app.currentImage.Destroy();
    LoadImageFile(app.documentPath, app.currentImage);
    RefreshView(app);
    CenterWhenAsked(app);
}

void OpenHandedOverDocument(AppState& app) {
    if (!LoadImageFile(app.documentPath, app.currentImage)) return;
    ClearHistory(app.history);
    RefreshView(app);
    CenterWhenAsked(app);
}

}  // namespace lumora

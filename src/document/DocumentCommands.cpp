#include "document/DocumentCommands.h"

#include <commdlg.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

const char kNoMemoryToSave[] = "There is not enough memory to convert the picture for this format.";
const char kNoSaveFormat[] =
    "Lumora writes BMP, JPEG, PNG and GIF files: end the name with .bmp, .jpg, .jpeg, .png or .gif.";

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

// The GIF of the picture: reduced to 8 bits on a copy when it has more, so
// that a save that fails leaves the picture as it was.
bool SaveAsGif(const AppState& app, Image& picture, const char* path, std::string* error) {
    Image reduced;
    Image* target = &picture;
    if (picture.GetBpp() > 8) {
        if (!reduced.Copy(picture, true, false, true)) {
            *error = kNoMemoryToSave;
            return false;
        }
        if (!ReduceToGifPalette(reduced, app.settings.gifQuantizer != 0)) {
            *error = reduced.GetLastError();
            return false;
        }
        target = &reduced;
    }
    const bool alphaPalette = target->AlphaPaletteIsEnabled();
    const DWORD option = target->GetEncodeOption();
    if (target->AlphaIsValid()) target->AlphaPaletteEnable(false);
    target->SetEncodeOption(DWORD(app.settings.gifCompressor));
    const bool written = WriteGifFile(*target, path);
    if (!written) *error = target->GetLastError();
    target->AlphaPaletteEnable(alphaPalette);
    target->SetEncodeOption(option);
    return written;
}

// The JPEG of the picture: widened to true colour on a copy when it is
// neither gray nor 24 bits.
bool SaveAsJpeg(const AppState& app, Image& picture, const char* path, std::string* error) {
    Image widened;
    Image* target = &picture;
    if (!picture.IsGrayScale() && picture.GetBpp() != 24) {
        if (!widened.Copy(picture, true, false, true)) {
            *error = kNoMemoryToSave;
            return false;
        }
        if (!WidenToTrueColour(widened)) {
            *error = widened.GetLastError();
            return false;
        }
        target = &widened;
    }
    const BYTE quality = target->GetJpegQuality();
    target->SetJpegQuality(BYTE(app.settings.jpegSaveQuality & 0xFF));
    const bool written = target->Save(path, kImageJpeg);
    if (!written) *error = target->GetLastError();
    target->SetJpegQuality(quality);
    return written;
}

void ReportSaveFailure(const AppState& app, const char* path, const std::string& reason) {
    char text[kPathChars + 512];
    std::snprintf(text, sizeof text, "The picture could not be saved to %s.\n%s", path, reason.c_str());
    MessageBoxA(app.mainWindow, text, kErrorCaption, MB_OK | MB_ICONERROR);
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

bool SaveAsByExtension(const AppState& app, Image& picture, char* path, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    error->clear();
    picture.SetError("");
    const char* ext = LowerCaseExtension(path);
    bool written = false;
    if (std::strcmp(ext, "bmp") == 0 || std::strcmp(ext, "png") == 0) {
        written = picture.Save(path, ext[0] == 'b' ? kImageBmp : kImagePng);
        if (!written) *error = picture.GetLastError();
    } else if (std::strcmp(ext, "jpg") == 0 || std::strcmp(ext, "jpeg") == 0) {
        written = SaveAsJpeg(app, picture, path, error);
    } else if (std::strcmp(ext, "gif") == 0) {
        written = SaveAsGif(app, picture, path, error);
    } else {
        *error = kNoSaveFormat;
        return false;
    }
    if (!written && error->empty()) *error = "The file could not be written.";
    return written;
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
    // A save that fails changes nothing: the picture, its undo history and
    // the document stay as they were, and the user is told.
    std::string error;
    if (!SaveAsByExtension(app, app.currentImage, path, &error)) {
        ReportSaveFailure(app, path, error);
        return;
    }
    // What is shown afterwards is the file as it was written. Should it not
    // read back, the picture in memory stays.
    SetDocument(app, path);
    Image written;
    if (LoadImageFile(app.documentPath, written)) {
        ReleaseDisplaySurface();
        app.currentImage.Adopt(written);
    }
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

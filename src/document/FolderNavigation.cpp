/*
 * Steps through the current document's folder, reloads and deletes the current file, and scans
 * folders for the slide show. Each step takes the folder from documentPath and documentTitle,
 * lists that folder's files whose full path fits the document buffers, and picks the next or
 * previous picture by extension. It makes that picture the document, loads it, then asks for its
 * own neighbours to be decoded ahead. Deleting runs the Next Image command before removing the
 * file.
 */
#include "document/FolderNavigation.h"

#include <shlwapi.h>

#include <cstring>

#include "app/AppState.h"
#include "app/WindowSizing.h"
#include "display/Presenter.h"
#include "document/DocumentCommands.h"
#include "document/Loader.h"
#include "document/PicturesAhead.h"
#include "document/UndoHistory.h"

namespace lumora {

namespace {

bool IsFile(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Both the path and its file-name part fit the document buffers.
bool FitsDocument(const std::string& folder, const std::string& name) {
    // Strictly less than kPathChars leaves room for the terminating NUL.
    return folder.size() + name.size() < size_t(kPathChars);
}

// The shown picture's neighbours in the same listing of its folder, decoded
// ahead: the next first, then the previous.
void LookAheadAmong(AppState& app, const std::string& folder, const std::vector<std::string>& names,
                    const std::string& shown) {
    // Without a picture or a shown name there are no neighbours, so any pictures decoded ahead are
    // dropped.
    if (!ImageExists(app) || shown.empty()) {
        ForgetPicturesAhead();
        return;
    }
    std::vector<std::string> wanted;
    // An empty neighbour, as Next is when the shown name is not among the pictures, is left out of
    // the request.
    for (const std::string& name : {NextPictureName(names, shown.c_str(), app.supportedExtensions),
                                    PreviousPictureName(names, shown.c_str(), app.supportedExtensions)})
        if (!name.empty()) wanted.push_back(folder + name);
    LookAheadAround(app, wanted);
}

// Next and Previous: the chosen neighbour becomes the
// document and is loaded (taken from the pictures decoded ahead when it is
// there); then its own neighbours are decoded ahead.
void GoTo(AppState& app, const std::string& folder, const std::string& name, const std::vector<std::string>& names) {
    // SetDocument comes first because the load reads the new path from app.documentPath.
    SetDocument(app, (folder + name).c_str());
    ReleaseDisplaySurface();
    app.currentImage.Destroy();
    LoadSteppedImageFile(app.documentPath, app.currentImage);
    RefreshView(app);
    if (app.settings.autoCenter) CenterWindowOver(GetDesktopWindow(), app.mainWindow);
    LookAheadAmong(app, folder, names, name);
}

// Folder entries whose full path fits the document buffers.
std::vector<std::string> UsableNames(const std::string& folder) {
    std::vector<std::string> names;
    for (std::string& name : FolderFileNames(folder))
        if (FitsDocument(folder, name)) names.push_back(std::move(name));
    return names;
}

}  // namespace

// Examples: photo.JPG matches jpg, archive.tar.gz matches only gz, and a name without a dot such
// as jpg is compared whole.
bool ExtensionMatches(const char* name, const std::string& ext) {
    const char* dot = std::strrchr(name, '.');
    const char* own = dot ? dot + 1 : name;
    return _stricmp(own, ext.c_str()) == 0;
}

bool IsPictureName(const char* name, const std::vector<std::string>& extensions) {
    for (const std::string& ext : extensions)
        if (ExtensionMatches(name, ext)) return true;
    return false;
}

std::vector<std::string> FolderFileNames(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    // The folder must end in a backslash for the pattern to name its contents.
    HANDLE find = FindFirstFileA((folder + "*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return names;
}

// Example with names a.jpg, b.txt, c.png, d.jpg: for c.png the picture after it, d.jpg, is taken;
// for d.jpg none follows, so the first picture, a.jpg, is answered. Non-picture names such as
// b.txt are skipped entirely.
std::string NextPictureName(const std::vector<std::string>& names, const char* title,
                            const std::vector<std::string>& extensions) {
    std::string first, candidate;
    bool foundCurrent = false, foundNext = false;
    for (const std::string& name : names) {
        if (!IsPictureName(name.c_str(), extensions)) continue;
        if (first.empty()) first = name;
        if (foundCurrent && !foundNext) {
            candidate = name;
            foundNext = true;
        }
        if (name == title) foundCurrent = true;
    }
    if (foundCurrent && !foundNext) candidate = first;
    return candidate;
}

std::string PreviousPictureName(const std::vector<std::string>& names, const char* title,
                                const std::vector<std::string>& extensions) {
    std::string previous, candidate;
    int count = 0;
    bool found = false;
    for (const std::string& name : names) {
        if (!IsPictureName(name.c_str(), extensions)) continue;
        if (name == title) {
            // A match at the first picture sets found false, so the loop runs on and the last
            // picture seen is answered: for a.jpg in the list a.jpg, b.txt, c.png, d.jpg that is
            // d.jpg.
            candidate = previous;
            found = count != 0;
        }
        previous = name;
        ++count;
    }
    if (!found) candidate = previous;
    return candidate;
}

void ScanFolder(const char* folder, std::vector<std::string>& out, bool includeSubfolders,
                const std::vector<std::string>& extensions) {
    std::string base = folder ? folder : "";
    // A null folder becomes an empty base, which then becomes a single backslash.
    if (base.empty() || base.back() != '\\') base += '\\';
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((base + "*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const bool isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool isDotEntry = std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0;
        // Sub-folders are searched depth-first where they are met and are never added themselves,
        // even when their name ends in a picture extension.
        if (isDirectory && !isDotEntry) {
            if (includeSubfolders) ScanFolder((base + entry.cFileName).c_str(), out, true, extensions);
            continue;
        }
        if (!isDotEntry && IsPictureName(entry.cFileName, extensions)) out.push_back(base + entry.cFileName);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

std::string DocumentFolder(const AppState& app) {
    const size_t pathLength = std::strlen(app.documentPath);
    const size_t titleLength = std::strlen(app.documentTitle);
    // A title longer than the path cannot be its tail, so no folder is answered. Example:
    // C:\P\x.jpg with x.jpg gives C:\P\.
    if (titleLength > pathLength) return std::string();
    return std::string(app.documentPath, pathLength - titleLength);
}

void LookAheadFromDocument(AppState& app) {
    if (!DocumentPresent(app) || !app.documentPath[0]) return;
    const std::string folder = DocumentFolder(app);
    LookAheadAmong(app, folder, UsableNames(folder), app.documentTitle);
}

void OnNextImageCommand(AppState& app) {
    // Nothing happens without a picture or when the document's file no longer exists.
    if (!ImageExists(app) || !PathFileExistsA(app.documentPath)) return;
    ClearHistory(app.history);
    const std::string folder = DocumentFolder(app);
    const std::vector<std::string> names = UsableNames(folder);
    GoTo(app, folder, NextPictureName(names, app.documentTitle, app.supportedExtensions), names);
}

void OnPreviousImageCommand(AppState& app) {
    ClearHistory(app.history);
    if (!ImageExists(app) || !PathFileExistsA(app.documentPath)) return;
    const std::string folder = DocumentFolder(app);
    const std::vector<std::string> names = UsableNames(folder);
    GoTo(app, folder, PreviousPictureName(names, app.documentTitle, app.supportedExtensions), names);
}

void OnReloadCommand(AppState& app) {
    if (!PathFileExistsA(app.documentPath) || app.startupPictureShown) return;
    if (ImageExists(app)) {
        app.currentImage.Destroy();
        ReleaseDisplaySurface();
    }
    // The view refresh renders the display surface afresh.
    LoadImageFile(app.documentPath, app.currentImage);
    RefreshView(app);
    // The history is cleared after the reload, since it described edits to the picture just
    // discarded.
    ClearHistory(app.history);
    if (app.settings.autoCenter) CenterWindowOver(GetDesktopWindow(), app.mainWindow);
}

void OnDeleteCommand(AppState& app) {
    // Only ever the current file, and only a file.
    if (app.startupPictureShown || !ImageExists(app) || !IsFile(app.documentPath)) return;
    if (app.settings.confirmDelete && MessageBoxA(app.mainWindow, "Are you sure you want to delete the specified file?",
                                                  "Are you sure?", MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    char doomed[kPathChars];
    // The path is copied before stepping because the Next Image command replaces documentPath with
    // the neighbour's path.
    std::memcpy(doomed, app.documentPath, sizeof doomed);
    // SendMessageA runs the command synchronously, so the neighbour is loaded before the old file
    // is deleted.
    SendMessageA(app.mainWindow, WM_COMMAND, kCmdNextImage, 0);
    // A file that cannot be deleted (locked, read-only) stays; the step to
    // the next picture has happened.
    DeleteFileA(doomed);
    // When no picture is loaded after the step, the document is reset to Untitled with an empty
    // path.
    if (!ImageExists(app)) {
        std::strcpy(app.documentTitle, "Untitled");
        app.documentPath[0] = '\0';
    }
    RefreshView(app);
}

}  // namespace lumora

// Stepping through the pictures of the current file's folder ("Next Image",
// "Previous Image"), reloading and deleting the current file, and the folder
// scan of the slide show. Every step enumerates the folder afresh in the file
// system's own order; nothing is sorted and no list is kept between steps.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace lumora {

struct AppState;

// Whether a file name's extension (the text after its last dot, the whole
// name when it has none) equals ext, ignoring case.
bool ExtensionMatches(const char* name, const std::string& ext);
bool IsPictureName(const char* name, const std::vector<std::string>& extensions);

// The names of the folder's entries that are not folders, in the order the
// file system returns them for folder followed by "*.*". folder ends in a
// backslash.
std::vector<std::string> FolderFileNames(const std::string& folder);

// The neighbour of `title` among the pictures of `names` (file names in
// enumeration order), wrapping around at both ends. Next: empty when title is
// not among them. Previous: the last picture when title is the first picture
// or is not among them.
std::string NextPictureName(const std::vector<std::string>& names, const char* title,
                            const std::vector<std::string>& extensions);
std::string PreviousPictureName(const std::vector<std::string>& names, const char* title,
                                const std::vector<std::string>& extensions);

// Appends the full path of every picture in folder (a trailing backslash is
// added when missing) to out, in enumeration order; with includeSubfolders a
// sub-folder's pictures come where the sub-folder was met.
void ScanFolder(const char* folder, std::vector<std::string>& out, bool includeSubfolders,
                const std::vector<std::string>& extensions);

// The folder of the current file: documentPath without its last
// (length of documentTitle) characters, so ending in a backslash.
std::string DocumentFolder(const AppState& app);

// After the document's picture was shown: its next and previous picture in
// the folder are decoded ahead.
void LookAheadFromDocument(AppState& app);

void OnNextImageCommand(AppState& app);      // 10012
void OnPreviousImageCommand(AppState& app);  // 10013
void OnReloadCommand(AppState& app);         // 10009
void OnDeleteCommand(AppState& app);         // 10010

}  // namespace lumora

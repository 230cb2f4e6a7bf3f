// The document commands: "Open....", "Close", "Save" and "Save As....", and
// loading the document a second start hands over.
#pragma once

#include <windows.h>

#include <string>

#include "app/Commands.h"
#include "image/core/Image.h"

namespace lumora {

struct AppState;

// The command ids (kCmdOpen, ...) are the command table's (app/Commands.h).

constexpr char kErrorLoadingPicture[] = "Error Loading Picture";

void OnOpenCommand(AppState& app);    // 10005, no precondition
void OnCloseCommand(AppState& app);   // 10006, a document is present
void OnSaveCommand(AppState& app);    // 10007, a document is present
void OnSaveAsCommand(AppState& app);  // 10008, a document is present

// The save step of "Save As....": writes picture to path in the format its
// extension names (bmp, jpg, jpeg, png, gif; anything else writes nothing),
// converting a copy of it first where the format needs it, so that picture
// keeps its pixels whatever happens. path's extension is lower-cased in
// place. Answers whether the file was written; when not, error (if given)
// says why.
bool SaveAsByExtension(const AppState& app, Image& picture, char* path, std::string* error = nullptr);

// Encodes image as GIF in memory and puts the bytes at path only when the
// encoding succeeded, through a temporary file in the same folder, so that a
// failure never costs the file that was there.
bool WriteGifFile(Image& image, const char* path);

// The second start's document (already in documentPath and documentTitle,
// the current picture emptied): load it; on success clear the history,
// refresh the view and centre when asked.
void OpenHandedOverDocument(AppState& app);

}  // namespace lumora

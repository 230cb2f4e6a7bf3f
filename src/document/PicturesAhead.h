// The program's look-ahead over the folder walk: the neighbours of the shown
// picture decoded on a worker thread at the lowest priority, handed over to
// the next step when it asks for one of them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "document/LookAhead.h"
#include "image/core/Image.h"

namespace lumora {

struct AppState;

// A picture decoded ahead.
class AheadImage : public AheadPicture {
public:
    Image image;
    // For a picture larger than the display surface: the surface's pixels,
    // reduced ahead too (rows from the top, blue, green, red, 0).
    std::vector<BYTE> reduced;
    LONG reducedWidth = 0, reducedHeight = 0;
    size_t Bytes() const override;
};

// The process's look-ahead (its worker starts with the first wish).
LookAhead& PicturesAhead();

// Pictures larger than this share of the physical memory are not decoded
// ahead.
constexpr unsigned kAheadShareOfMemory = 16;  // one sixteenth
size_t AheadPictureLimit();
// Sets another limit in bytes (0: back to the share of memory).
void SetAheadPictureLimit(size_t bytes);

// The file's size and last-write time.
FileStamp StampOf(const std::string& path);

// Decodes the file as LoadImageFile does, from a copy of its bytes read
// first (the file is open only while it is read, and then shared for
// deleting and replacing). Null when it does not decode or `cancelled` turned
// true while it was read.
std::unique_ptr<AheadPicture> DecodeAhead(const std::string& path, const std::atomic<bool>& cancelled);

// Hands the picture decoded ahead for path over to image (which is empty),
// exactly as LoadImageFile would have left it. False when there is none, or
// its file changed since: the caller then loads the file.
bool TakePictureAhead(const char* path, Image& image);

// After a picture was shown: decode these (the next and the previous picture)
// ahead, forgetting anything else; nothing when the shown picture is larger
// than the share of memory above.
void LookAheadAround(const AppState& app, const std::vector<std::string>& paths);
void ForgetPicturesAhead();

}  // namespace lumora

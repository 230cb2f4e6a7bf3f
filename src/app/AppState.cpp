/*
 * Holds the single process record and keeps the current document's path and file name in fixed
 * buffers.
 */
#include "app/AppState.h"

#include <cstring>

#include "image/core/ImageTypes.h"

namespace lumora {

AppState& App() {
    static AppState state;
    return state;
}

std::vector<std::string> SupportedExtensions() { return ImageReadExtensions(); }

void SetDocument(AppState& app, const char* path) {
    std::strncpy(app.documentPath, path, kPathChars - 1);
    app.documentPath[kPathChars - 1] = '\0';
    const char* slash = std::strrchr(app.documentPath, '\\');
    // Cannot overflow: the path was cut to kPathChars - 1 characters, and the title buffer has the
    // same size.
    std::strcpy(app.documentTitle, slash ? slash + 1 : app.documentPath);
}

void ClearDocument(AppState& app) {
    app.documentPath[0] = '\0';
    app.documentTitle[0] = '\0';
}

}  // namespace lumora

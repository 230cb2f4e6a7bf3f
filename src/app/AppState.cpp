#include "app/AppState.h"

#include <cstring>

namespace lumora {

AppState& App() {
    static AppState state;
    return state;
}

std::vector<std::string> SupportedExtensions() {
    return {"bmp", "jpg", "png", "gif", "tif", "tiff", "tga", "jpeg", "pcx", "pgm", "ico", "wbmp",
            "wmf", "emf", "pgx", "jp2", "j2k", "pnm", "ras", "ppm", "jpe", "jfif", "dib", "rle"};
}

void SetDocument(AppState& app, const char* path) {
    std::strncpy(app.documentPath, path, kPathChars - 1);
    app.documentPath[kPathChars - 1] = '\0';
    const char* slash = std::strrchr(app.documentPath, '\\');
    std::strcpy(app.documentTitle, slash ? slash + 1 : app.documentPath);
}

void ClearDocument(AppState& app) {
    app.documentPath[0] = '\0';
    app.documentTitle[0] = '\0';
}

}  // namespace lumora

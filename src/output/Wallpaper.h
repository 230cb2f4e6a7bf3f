// Making the current picture the desktop wallpaper: a JPEG copy in the
// Windows folder, handed to the Active Desktop object, or set through the
// system parameters where that object does not implement it.
#pragma once

#include <windows.h>

#include <string>

namespace lumora {

struct AppState;

// Wallpaper styles, as the commands pass them.
enum WallpaperStyle { kWallpaperCenter = 0, kWallpaperTile = 1, kWallpaperStretch = 2 };

// The Windows folder followed by "\Lumora Wallpaper.jpg".
std::string WallpaperPath();

// The values "TileWallpaper" and "WallpaperStyle" of
// HKEY_CURRENT_USER\Control Panel\Desktop for a style.
struct WallpaperRegistryStyle {
    const char* tile;
    const char* style;
};
WallpaperRegistryStyle RegistryStyleFor(int style);

// Sets the wallpaper without the Active Desktop object: the two style values
// and the system parameter (written to the user's profile, announced to every
// window). Answers whether the system took it.
bool SetWallpaperThroughSystem(const char* path, int style);

}  // namespace lumora

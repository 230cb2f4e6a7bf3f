/*
 * Makes the open picture the desktop wallpaper. SetWallpaper saves a copy as JPEG at WallpaperPath
 * and hands that file to the Active Desktop object. Only when the object is missing or answers
 * E_NOTIMPL does it fall back to SetWallpaperThroughSystem, which writes the two Desktop registry
 * values and then the system parameter. Every other failure, including the file step, ends in one
 * error box.
 */
#include "output/Wallpaper.h"

#include "app/AppState.h"
#include "app/CommandSeams.h"
#include "app/ScopedWin.h"
#include "app/Startup.h"

namespace lumora {

namespace {

constexpr DWORD kJpegFormat = 3;
constexpr int kWidePathChars = 2080;
constexpr DWORD kApplyAll = AD_APPLY_SAVE | AD_APPLY_HTMLGEN | AD_APPLY_REFRESH | AD_APPLY_FORCE;
const char kDesktopKey[] = "Control Panel\\Desktop";

void ShowWallpaperError(const AppState& app) {
    MessageBoxA(app.mainWindow, "Error: Unable to set wallpaper!", kErrorCaption, MB_OK | MB_ICONERROR);
}

// The byte count includes the terminating zero that REG_SZ data carries: "1" is stored as 2 bytes.
bool WriteText(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(lstrlenA(text) + 1)) ==
           ERROR_SUCCESS;
}

// The Active Desktop calls, each made only after the one before succeeded.
HRESULT SetThroughActiveDesktop(IActiveDesktop* desktop, const char* path, int style) {
    if (!desktop) return E_NOTIMPL;
    wchar_t wide[kWidePathChars] = {};
    // A path longer than the buffer makes the conversion fail; E_INVALIDARG then reaches the
    // caller as an error instead of sending it to the registry route.
    if (!MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, wide, kWidePathChars)) return E_INVALIDARG;
    WALLPAPEROPT options = {};
    options.dwSize = sizeof options;
    options.dwStyle = DWORD(style);
    HRESULT hr = desktop->SetWallpaperOptions(&options, 0);
    // Each step runs only after exactly S_OK, so a success code such as S_FALSE also stops the
    // chain and counts as a failure to the caller.
    if (hr == S_OK) hr = desktop->SetWallpaper(wide, 0);
    if (hr == S_OK) hr = desktop->ApplyChanges(kApplyAll);
    return hr;
}

}  // namespace

std::string WallpaperPath() {
    char folder[kPathChars] = {};
    const UINT n = GetWindowsDirectoryA(folder, kPathChars);
    // Zero means failure, and n of kPathChars or more means the folder did not fit; both give an
    // empty path, which SetWallpaper reports as an error.
    if (n == 0 || n >= UINT(kPathChars)) return std::string();
    return std::string(folder) + "\\Lumora Wallpaper.jpg";
}

WallpaperRegistryStyle RegistryStyleFor(int style) {
    switch (style) {
    case kWallpaperTile: return {"1", "0"};
    case kWallpaperStretch: return {"0", "2"};
    // Centre and any style value not listed get "0" and "0".
    default: return {"0", "0"};
    }
}

bool SetWallpaperThroughSystem(const char* path, int style) {
    ScopedRegKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(),
                        nullptr) != ERROR_SUCCESS)
        return false;
    const WallpaperRegistryStyle values = RegistryStyleFor(style);
    if (!WriteText(key.Get(), "TileWallpaper", values.tile) || !WriteText(key.Get(), "WallpaperStyle", values.style))
        return false;
    return SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path),
                                 SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) != FALSE;
}

void SetWallpaper(AppState& app, int style) {
    if (!ImageExists(app)) return;
    const std::string path = WallpaperPath();
    // The wallpaper file is written from a copy: the open picture keeps its
    // depth, and nothing of it changes behind the user's back.
    Image wallpaper(app.currentImage);
    if (!wallpaper.IsGrayScale()) wallpaper.IncreaseBpp(24);
    if (path.empty() || !wallpaper.Save(path.c_str(), kJpegFormat)) {
        // Without the new file the wallpaper would name an old one.
        ShowWallpaperError(app);
        return;
    }
    HRESULT hr = SetThroughActiveDesktop(app.activeDesktop.Get(), path.c_str(), style);
    if (hr == E_NOTIMPL) hr = SetWallpaperThroughSystem(path.c_str(), style) ? S_OK : E_FAIL;
    if (hr != S_OK) ShowWallpaperError(app);
}

}  // namespace lumora

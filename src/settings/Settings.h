// The user's preferences: one field per named value under
// HKEY_LOCAL_MACHINE\SOFTWARE\Corvanta\Lumora\, read at start-up and written
// back when the window closes or an options page is applied.
#pragma once

#include <windows.h>

namespace lumora {

constexpr int kPathChars = 260;
extern const char kSettingsKey[];  // "SOFTWARE\Corvanta\Lumora\"

// The thirteen file-type groups the program can be associated with, in the
// order of their "Associated With ..." values.
enum AssociationGroup {
    kAssocBmp,
    kAssocJpeg,
    kAssocPng,
    kAssocGif,
    kAssocEmf,
    kAssocTiff,
    kAssocIco,
    kAssocPcx,
    kAssocWBmp,
    kAssocPgx,
    kAssocPnm,
    kAssocRas,
    kAssocJpeg2k,
    kAssociationGroups
};

struct Settings {
    // Filled in by start-up before the load.
    HWND mainWindow = nullptr;
    char programPath[kPathChars] = {};    // the executable
    char programFolder[kPathChars] = {};  // the executable's folder, ending in a backslash

    LONG onTop = 0;
    LONG caption = 0;
    LONG autoCenter = 0;
    LONG maintainAspectRatio = 0;
    LONG gifQuantizer = 0;
    LONG autoSaveScreenShots = 0;
    LONG singleInstance = 0;
    LONG autoResize = 0;
    LONG confirmDelete = 0;
    LONG jpegSaveQuality = 0;
    LONG resizePercent = 0;
    LONG windowPercent = 0;
    char screenShotPath[kPathChars] = {};
    LONG gifCompressor = 0;  // 0 run-length, 1 uncoded, 2 LZW
    LONG autoSaveType = 0;   // 0 BMP, 1 JPEG, 2 PNG
    LONG useDefaultLoadSavePath = 0;
    char defaultLoadSavePath[kPathChars] = {};
    LONG associatedWith[kAssociationGroups] = {};
    char slideShowPath[kPathChars] = {};
    LONG randomLoad = 0;
    LONG recursiveSearch = 0;
    LONG repeat = 0;
    LONG displayMethod = 0;  // 0 stretch, 1 center, 2 tile
    LONG interval = 0;       // milliseconds

    // Saved top-left corners of the five tool windows.
    LONG histogramXPos = 0, histogramYPos = 0;
    LONG colorPickerXPos = 0, colorPickerYPos = 0;
    LONG magnifyXPos = 0, magnifyYPos = 0;
    LONG browserXPos = 0, browserYPos = 0;
    LONG editXPos = 0, editYPos = 0;

    // Which tool windows were open.
    LONG colorPickerOpen = 0;
    LONG histogramOpen = 0;
    LONG magnifyOpen = 0;
    LONG browserOpen = 0;
    LONG editOpen = 0;
};

// Reads every value; an absent value (or one of an unexpected registry type)
// takes its default, which is written back at once. Applies "On Top" to
// settings.mainWindow on the way.
void LoadSettings(Settings& settings);

// Writes every value back; failures are ignored.
void SaveSettings(const Settings& settings);

// "Single Instance", read straight from the registry before anything else is
// loaded: 0 when absent or not a number. Writes nothing.
LONG ReadSingleInstance();

// Makes sure the program's file type exists under HKEY_CLASSES_ROOT before the
// settings load (RegisterFileType of the file associations).
void EnsureFileTypeRegistered(const Settings& settings);

}  // namespace lumora

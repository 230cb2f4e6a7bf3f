/*
 * Loads and saves the preferences through kFields, a table that ties each registry name to a
 * Settings member by pointer-to-member. LoadSettings walks kFields in order: it reads the
 * association flags just before index kAssociationsAfter and applies "On Top" right after reading
 * it. SaveSettings walks kSaveOrder by name, using marker entries for the values that have no
 * field. A single RegistryValue buffer is reused for every read and write of a call. Loading needs
 * mainWindow, programPath and programFolder filled in beforehand.
 */
#include "settings/Settings.h"

#include <cstring>

#include "settings/Registry.h"

namespace lumora {

const char kSettingsKey[] = "SOFTWARE\\Corvanta\\Lumora\\";

namespace {

// ProgramFolder copies Settings::programFolder; any other choice uses the Windows folder with a
// trailing backslash.
enum class TextDefault { None, ProgramFolder, WindowsFolder };

// One persisted value: its registry name and the field that holds it. Exactly
// one of number and text is set.
struct SettingField {
    const char* name;
    LONG Settings::*number;
    char (Settings::*text)[kPathChars];
    LONG numberDefault;      // what an absent number is written as
    bool fieldStartsAtZero;  // the window positions: written as the default, but the field starts at 0
    TextDefault textDefault;
};

// Number and Position set only number, and Text sets only text; LoadField and SaveSettings choose
// their branch by testing number.
constexpr SettingField Number(const char* name, LONG Settings::*field, LONG def) {
    return {name, field, nullptr, def, false, TextDefault::None};
}
constexpr SettingField Position(const char* name, LONG Settings::*field) {
    return {name, field, nullptr, 100, true, TextDefault::None};
}
constexpr SettingField Text(const char* name, char (Settings::*field)[kPathChars], TextDefault def) {
    return {name, nullptr, field, 0, false, def};
}

// In load order. "On Top" comes first and is applied before anything else.
const SettingField kFields[] = {
    Number("On Top", &Settings::onTop, 0),
    Number("Caption", &Settings::caption, 1),
    Number("Auto Center", &Settings::autoCenter, 0),
    Number("Maintain Aspect Ratio", &Settings::maintainAspectRatio, 1),
    Number("GIF Quantizer", &Settings::gifQuantizer, 1),
    Number("Auto Save Screen Shots", &Settings::autoSaveScreenShots, 0),
    Number("Single Instance", &Settings::singleInstance, 0),
    Number("Auto Resize", &Settings::autoResize, 0),
    Number("Confirm Delete", &Settings::confirmDelete, 1),
    Number("JPEG Save Quality", &Settings::jpegSaveQuality, 90),
    Number("Resize Percent", &Settings::resizePercent, 60),
    Number("Window Percent", &Settings::windowPercent, 60),
    Text("Screen Shot Path", &Settings::screenShotPath, TextDefault::ProgramFolder),
    Number("GIF Compressor", &Settings::gifCompressor, 0),
    Number("Auto Save Type", &Settings::autoSaveType, 0),
    Number("Use Default Load/Save Path", &Settings::useDefaultLoadSavePath, 0),
    Text("Default Load/Save Path", &Settings::defaultLoadSavePath, TextDefault::WindowsFolder),
    // The thirteen association flags follow here (see kAssociationNames).
    Text("Slide Show Path", &Settings::slideShowPath, TextDefault::WindowsFolder),
    Number("Random Load", &Settings::randomLoad, 0),
    Number("Recursive Search", &Settings::recursiveSearch, 0),
    Number("Repeat", &Settings::repeat, 0),
    Number("Display Method", &Settings::displayMethod, 0),
    Number("Interval", &Settings::interval, 2000),
    Position("HistogramX Pos", &Settings::histogramXPos),
    Position("HistogramY Pos", &Settings::histogramYPos),
    Position("ColorPickerX Pos", &Settings::colorPickerXPos),
    Position("ColorPickerY Pos", &Settings::colorPickerYPos),
    Position("MagnifyX Pos", &Settings::magnifyXPos),
    Position("MagnifyY Pos", &Settings::magnifyYPos),
    Position("BrowserX Pos", &Settings::browserXPos),
    Position("BrowserY Pos", &Settings::browserYPos),
    Position("EditX Pos", &Settings::editXPos),
    Position("EditY Pos", &Settings::editYPos),
    Number("Color Picker", &Settings::colorPickerOpen, 0),
    Number("Histogram", &Settings::histogramOpen, 0),
    Number("Magnify", &Settings::magnifyOpen, 0),
    Number("Browser", &Settings::browserOpen, 0),
    Number("Edit", &Settings::editOpen, 0),
};
// Index 17 is "Slide Show Path", so the flags are read after "Default Load/Save Path". Inserting
// or removing an earlier kFields entry means changing this number.
constexpr int kAssociationsAfter = 17;  // index in kFields before which the flags are loaded

// Indexed by AssociationGroup, so this order must follow the enum (Png before Gif), not the order
// of kGroups.
const char* const kAssociationNames[kAssociationGroups] = {
    "Associated With Bmp",     "Associated With Jpeg", "Associated With Png", "Associated With Gif",
    "Associated With Emf",     "Associated With Tiff", "Associated With Ico", "Associated With Pcx",
    "Associated With WBmp",    "Associated With Pgx",  "Associated With Pnm", "Associated With Ras",
    "Associated With JPEG 2k",
};

// The order in which the save writes the values; "Disable Windows Preview" and
// the association flags are handled by name below.
const char* const kSaveOrder[] = {
    "On Top",
    "Caption",
    "Auto Center",
    "Maintain Aspect Ratio",
    "Confirm Delete",
    "GIF Quantizer",
    "GIF Compressor",
    "JPEG Save Quality",
    "Auto Save Screen Shots",
    "Auto Save Type",
    "Screen Shot Path",
    "Single Instance",
    "Auto Resize",
    "Resize Percent",
    "Window Percent",
    "Default Load/Save Path",
    "Use Default Load/Save Path",
    "*associations",
    "*disable preview",
    "Slide Show Path",
    "Random Load",
    "Recursive Search",
    "Repeat",
    "Display Method",
    "Interval",
    "HistogramX Pos",
    "HistogramY Pos",
    "ColorPickerX Pos",
    "ColorPickerY Pos",
    "MagnifyX Pos",
    "MagnifyY Pos",
    "BrowserX Pos",
    "BrowserY Pos",
    "EditX Pos",
    "EditY Pos",
    "Color Picker",
    "Histogram",
    "Magnify",
    "Browser",
    "Edit",
};

void CopyBounded(char* dest, const char* src) {
    // Always terminates the result; a source of kPathChars characters or more is cut to kPathChars
    // - 1.
    std::strncpy(dest, src, kPathChars - 1);
    dest[kPathChars - 1] = '\0';
}

void WindowsFolderWithBackslash(char* dest) {
    char dir[kPathChars + 1] = {};
    const UINT n = GetWindowsDirectoryA(dir, sizeof dir);
    // A return of 0 means failure, and one at least the buffer size means the folder does not fit.
    // In both cases the folder is emptied, and the result is a lone backslash.
    if (n == 0 || n >= sizeof dir) dir[0] = '\0';
    std::strncat(dir, "\\", sizeof dir - std::strlen(dir) - 1);
    CopyBounded(dest, dir);
}

void WriteNumber(const RegistryRoot& reg, RegistryValue& buffer, const char* name, LONG value) {
    buffer.SetNumber(DWORD(value));
    // Write failures are ignored; the caller's buffer is overwritten with this value.
    reg.WriteValue(name, kSettingsKey, buffer);
}

void WriteText(const RegistryRoot& reg, RegistryValue& buffer, const char* name, const char* text) {
    buffer.SetText(text);
    reg.WriteValue(name, kSettingsKey, buffer);
}

// Reads a number; one that is absent, unreadable or of another registry type
// takes the default, which is written back at once.
LONG LoadNumber(const RegistryRoot& reg, RegistryValue& buffer, const char* name, LONG def, LONG fieldDefault) {
    DWORD value = 0;
    // What is written back and what is returned can differ. For an absent window position, 100 is
    // written but 0 is returned because fieldDefault is 0.
    if (reg.ReadValue(name, kSettingsKey, buffer) && buffer.GetNumber(&value)) return LONG(value);
    WriteNumber(reg, buffer, name, def);
    return fieldDefault;
}

void LoadField(const RegistryRoot& reg, RegistryValue& buffer, const SettingField& f, Settings& s) {
    if (f.number) {
        s.*f.number = LoadNumber(reg, buffer, f.name, f.numberDefault, f.fieldStartsAtZero ? 0 : f.numberDefault);
        return;
    }
    char* field = s.*f.text;
    // A value that reads but is not of a text type falls through to the default, just like an
    // absent one.
    if (reg.ReadValue(f.name, kSettingsKey, buffer)) {
        if (const char* text = buffer.GetText()) {
            CopyBounded(field, text);
            return;
        }
    }
    if (f.textDefault == TextDefault::ProgramFolder) CopyBounded(field, s.programFolder);
    else WindowsFolderWithBackslash(field);
    // The default is written back, so the registry holds a value for this name from the first
    // start on.
    WriteText(reg, buffer, f.name, field);
}

void ApplyOnTop(const Settings& s) {
    // Before the main window exists, the flag is only loaded, not applied.
    if (!s.mainWindow) return;
    SetWindowPos(s.mainWindow, s.onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

const SettingField* FindField(const char* name) {
    for (const SettingField& f : kFields)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

}  // namespace

void LoadSettings(Settings& settings) {
    // Runs before any setting is read and needs programPath to be set already to write the icon
    // and command.
    EnsureFileTypeRegistered(settings);

    RegistryRoot reg(HKEY_CLASSES_ROOT);
    // Every setting lives under HKEY_LOCAL_MACHINE; the constructor's root is replaced before the
    // first read.
    reg.SetRoot(HKEY_LOCAL_MACHINE);
    RegistryValue buffer;
    int index = 0;
    for (const SettingField& f : kFields) {
        if (index == kAssociationsAfter) {
            for (int g = 0; g < kAssociationGroups; ++g)
                settings.associatedWith[g] = LoadNumber(reg, buffer, kAssociationNames[g], 0, 0);
        }
        LoadField(reg, buffer, f, settings);
        // "On Top" is applied as soon as it is read, before any later field loads.
        if (index == 0) ApplyOnTop(settings);
        ++index;
    }
    // Frees the last value's bytes now; the heap itself goes with the buffer's destructor.
    buffer.Free();
}

void SaveSettings(const Settings& settings) {
    RegistryRoot reg(HKEY_LOCAL_MACHINE);
    RegistryValue buffer;
    for (const char* name : kSaveOrder) {
        if (std::strcmp(name, "*associations") == 0) {
            for (int g = 0; g < kAssociationGroups; ++g)
                WriteNumber(reg, buffer, kAssociationNames[g], settings.associatedWith[g]);
        } else if (std::strcmp(name, "*disable preview") == 0) {
            // Always written as 0; no Settings field holds this value.
            WriteNumber(reg, buffer, "Disable Windows Preview", 0);
        } else if (const SettingField* f = FindField(name)) {
            if (f->number) WriteNumber(reg, buffer, f->name, settings.*f->number);
            else WriteText(reg, buffer, f->name, settings.*f->text);
        }
    }
}

// Unlike LoadNumber, writes no default and needs no Settings; an absent or non-number value gives
// 0.
LONG ReadSingleInstance() {
    RegistryRoot reg(HKEY_LOCAL_MACHINE);
    RegistryValue buffer;
    DWORD value = 0;
    if (reg.ReadValue("Single Instance", kSettingsKey, buffer) && buffer.GetNumber(&value)) return LONG(value);
    return 0;
}

}  // namespace lumora

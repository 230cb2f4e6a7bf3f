/*
 * Registers the program's file type under HKEY_CLASSES_ROOT and points picture extensions at it or
 * gives them back. kGroups bundles the extensions into groups. QueryAssociations turns the
 * registry state into one flag per group in Settings, and ApplyAssociations writes those flags
 * back. To take an extension, its former default value is first copied into kPreviousHandlerValue;
 * releasing the extension restores that copy. Only extensions whose default value is exactly
 * "Lumora.Image" are ever released.
 */
#include "settings/FileAssociations.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "settings/Registry.h"

namespace lumora {

const char kLumoraFileType[] = "Lumora.Image";
const char kPreviousHandlerValue[] = "Lumora Previous Handler";

namespace {

const char kIconKey[] = "Lumora.Image\\DefaultIcon";
const char kCommandKey[] = "Lumora.Image\\shell\\open\\command\\";
const char kDefault[] = "";  // a key's default value

// Each array's element count becomes its group's extension count through Group, so adding an
// extension here needs no other change.
const char* const kBmp[] = {".bmp", ".dib", ".rle"};
const char* const kJpeg[] = {".jpg", ".jpeg", ".jpe", ".jfif"};
const char* const kGif[] = {".gif"};
const char* const kPng[] = {".png"};
const char* const kEmf[] = {".emf", ".wmf"};
const char* const kTiff[] = {".tif", ".tiff"};
const char* const kIco[] = {".ico"};
const char* const kPcx[] = {".pcx"};
const char* const kWBmp[] = {".wbmp", ".wbm"};
const char* const kPgx[] = {".pgx"};
const char* const kPnm[] = {".pnm"};
const char* const kRas[] = {".ras"};
const char* const kJpeg2k[] = {".jp2", ".j2k", ".pgm", ".ppm"};

// N is deduced from the array, so Group(kAssocBmp, kBmp) yields a count of 3 with no separate
// constant to keep in step.
template <size_t N>
constexpr AssociationGroupInfo Group(AssociationGroup g, const char* const (&extensions)[N]) {
    return {g, extensions, int(N)};
}

// This is the order used for query and apply, and it need not follow the enum order: Gif comes
// before Png here. Each entry carries its own group, and that group, not the position, indexes
// Settings::associatedWith.
const AssociationGroupInfo kGroups[kAssociationGroups] = {
    Group(kAssocBmp, kBmp),       Group(kAssocJpeg, kJpeg), Group(kAssocGif, kGif), Group(kAssocPng, kPng),
    Group(kAssocEmf, kEmf),       Group(kAssocTiff, kTiff), Group(kAssocIco, kIco), Group(kAssocPcx, kPcx),
    Group(kAssocWBmp, kWBmp),     Group(kAssocPgx, kPgx),   Group(kAssocPnm, kPnm), Group(kAssocRas, kRas),
    Group(kAssocJpeg2k, kJpeg2k),
};

// Writes text as the default value of subKey when that value cannot be read.
void WriteDefaultIfMissing(const RegistryRoot& reg, const char* subKey, const char* text) {
    RegistryValue value;
    // Any readable default value counts as present, even one that is not text, so an existing
    // value is never overwritten at start-up.
    if (reg.ReadValue(kDefault, subKey, value)) return;
    value.SetText(text);
    reg.WriteValue(kDefault, subKey, value);
}

bool PointsAtLumora(const RegistryRoot& reg, const char* extension) {
    RegistryValue value;
    // False when the extension key or its default value is absent, or when the value is not a text
    // type.
    if (!reg.ReadValue(kDefault, extension, value)) return false;
    const char* text = value.GetText();
    return text && std::strcmp(text, kLumoraFileType) == 0;
}

void Associate(const RegistryRoot& reg, const char* extension) {
    RegistryValue current;
    if (reg.ReadValue(kDefault, extension, current)) {
        const char* text = current.GetText();
        // An extension that already points at Lumora keeps its saved handler untouched. Writing it
        // here would store "Lumora.Image" as the handler to give back.
        const bool ours = text && std::strcmp(text, kLumoraFileType) == 0;
        // Keep the handler the extension had (whatever its type); without a
        // safe copy of it the extension is not taken.
        if (!ours && !reg.WriteValue(kPreviousHandlerValue, extension, current)) return;
    } else {
        // No handler before: none comes back later.
        reg.DeleteValue(extension, kPreviousHandlerValue);
    }
    RegistryValue ours;
    ours.SetText(kLumoraFileType);
    // The result of this write is not checked. The previous handler may already have been saved
    // even if this write fails.
    reg.WriteValue(kDefault, extension, ours);
}

void Unassociate(const RegistryRoot& reg, const char* extension) {
    // Extensions that point at any other handler, or at none, are never touched.
    if (!PointsAtLumora(reg, extension)) return;
    RegistryValue previous;
    if (reg.ReadValue(kPreviousHandlerValue, extension, previous)) {
        // The saved handler is deleted only once the restore has succeeded, so a failed restore
        // can be attempted again on the next apply.
        if (reg.WriteValue(kDefault, extension, previous)) reg.DeleteValue(extension, kPreviousHandlerValue);
        return;
    }
    // With nothing saved, the default value is removed and the extension key is left without a
    // handler.
    reg.DeleteValue(extension, kDefault);
}

}  // namespace

const AssociationGroupInfo* AssociationGroupsInOrder() { return kGroups; }

void BuildOpenCommand(const char* programPath, char (&command)[2 * kPathChars]) {
    // The %% produces a literal %1, which the shell replaces with the opened file. For example,
    // C:\x\a.exe yields "C:\x\a.exe" "%1". A result that does not fit in 2 * kPathChars is
    // truncated.
    std::snprintf(command, sizeof command, "\"%s\" \"%%1\"", programPath);
}

void RegisterFileType(const Settings& settings) {
    const RegistryRoot reg(HKEY_CLASSES_ROOT);
    // The type's display name is written even when the program path is unknown.
    WriteDefaultIfMissing(reg, kLumoraFileType, "Lumora Image File");
    // Without the program's own path there is nothing sound to point at.
    if (!settings.programPath[0]) return;
    char icon[kPathChars + 4];
    // Selects icon resource 1 of the executable. The four extra characters hold ",1" and the
    // terminator.
    std::snprintf(icon, sizeof icon, "%s,1", settings.programPath);
    WriteDefaultIfMissing(reg, kIconKey, icon);
    char command[2 * kPathChars];
    BuildOpenCommand(settings.programPath, command);
    WriteDefaultIfMissing(reg, kCommandKey, command);
}

void EnsureFileTypeRegistered(const Settings& settings) { RegisterFileType(settings); }

void QueryAssociations(Settings& settings) {
    const RegistryRoot reg(HKEY_CLASSES_ROOT);
    for (const AssociationGroupInfo& g : kGroups) {
        // Starts at 1 and drops to 0 at the first extension that does not point at Lumora, which
        // also ends the inner loop early.
        LONG all = 1;
        for (int i = 0; i < g.extensionCount && all; ++i)
            if (!PointsAtLumora(reg, g.extensions[i])) all = 0;
        settings.associatedWith[g.group] = all;
    }
}

void ApplyAssociations(const Settings& settings) {
    const RegistryRoot reg(HKEY_CLASSES_ROOT);
    for (const AssociationGroupInfo& g : kGroups) {
        // Only a flag of exactly 1 takes the group; 0 or any other stored value releases it.
        const bool take = settings.associatedWith[g.group] == 1;
        for (int i = 0; i < g.extensionCount; ++i) {
            if (take) Associate(reg, g.extensions[i]);
            else Unassociate(reg, g.extensions[i]);
        }
    }
    // A single notification, sent after all the writes, tells the shell that associations changed.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // namespace lumora

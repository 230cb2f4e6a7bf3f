// The program as the shell's handler of picture files: its own file type
// "Lumora.Image" under HKEY_CLASSES_ROOT and the extension keys of thirteen
// groups of picture files pointing at it.
#pragma once

#include <windows.h>

#include "settings/Settings.h"

namespace lumora {

extern const char kLumoraFileType[];  // "Lumora.Image"
// The value of an extension key in which Lumora keeps the handler it replaced,
// so that removing the association gives the extension back to it.
extern const char kPreviousHandlerValue[];  // "Lumora Previous Handler"

struct AssociationGroupInfo {
    AssociationGroup group;
    const char* const* extensions;  // with their dot, e.g. ".jpg"
    int extensionCount;
};

// The thirteen groups in the order in which they are queried and applied.
const AssociationGroupInfo* AssociationGroupsInOrder();

// The open command written for the file type: the executable path and the
// file's path, each in double quotes.
void BuildOpenCommand(const char* programPath, char (&command)[2 * kPathChars]);

// Creates whichever of the file type's three items (its name, its icon, its
// open command) is missing; items already there are left as they are.
void RegisterFileType(const Settings& settings);

// Sets each group's flag to 1 when every extension of the group points at
// "Lumora.Image", else to 0.
void QueryAssociations(Settings& settings);

// Points the extensions of each group whose flag is 1 at "Lumora.Image"
// (keeping the handler each had) and gives the extensions of the other
// groups that are Lumora's back to their previous handler (or leaves them
// without one); then tells the shell. Extensions of other programs are left
// alone.
void ApplyAssociations(const Settings& settings);

}  // namespace lumora

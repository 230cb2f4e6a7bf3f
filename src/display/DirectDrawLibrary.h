// DirectDraw is loaded at run time, so that a system without it still starts
// Lumora far enough to say what is missing.
#pragma once

#include <windows.h>
#include <ddraw.h>

namespace lumora {

// Creates a DirectDraw object on the default device through ddraw.dll.
// Answers DDERR_NODIRECTDRAWSUPPORT-like failure codes when the library or its
// entry point is missing.
HRESULT CreateDirectDraw(IDirectDraw** out);

// IDirectDraw4, {9C59509A-39BD-11D1-8C4A-00C04FD930C5}.
extern const GUID kIID_IDirectDraw4;

}  // namespace lumora

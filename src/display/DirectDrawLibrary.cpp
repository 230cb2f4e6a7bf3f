#include "display/DirectDrawLibrary.h"

namespace lumora {

const GUID kIID_IDirectDraw4 = {0x9c59509a, 0x39bd, 0x11d1, {0x8c, 0x4a, 0x00, 0xc0, 0x4f, 0xd9, 0x30, 0xc5}};

HRESULT CreateDirectDraw(IDirectDraw** out) {
    *out = nullptr;
    using CreateFn = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
    // Loaded once and kept for the life of the process.
    static HMODULE library = LoadLibraryA("ddraw.dll");
    if (!library) return E_FAIL;
    auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate")));
    if (!create) return E_FAIL;
    return create(nullptr, out, nullptr);
}

}  // namespace lumora

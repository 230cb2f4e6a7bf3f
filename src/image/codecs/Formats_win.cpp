// Codec dispatch, Windows parts: wide-character paths and resources.
#include "image/core/Image.h"
#include "image/io/ByteStream.h"
#include "image/io/SafeFileWriter.h"

// Opens the file for binary reading and passes the stream to LoadFrom with the requested type; a
// null path or a file that cannot be opened returns false before any decoding starts.
bool Image::Load(const wchar_t* path, DWORD type) {
    if (path == nullptr) return false;
    FileStream stream;
    if (!stream.Open(path, L"rb")) return false;
    return LoadFrom(stream, type);
}

// The encoder check comes before the file is opened, so a save to a type that cannot be written
// fails without touching the target path; the writer and its Open result both go to SaveTo.
bool Image::Save(const wchar_t* path, DWORD type) {
    if (path == nullptr || !CanEncode(type)) return false;
    SafeFileWriter file;
    return SaveTo(file, file.Open(path), type);
}

bool Image::LoadResource(HRSRC resource, DWORD type, HMODULE module) {
    const char kNoResource[] = "Unable to load resource!";
    if (resource == nullptr) {
        SetError(kNoResource);
        return false;
    }
    const DWORD size = SizeofResource(module, resource);
    HGLOBAL handle = ::LoadResource(module, resource);
    const BYTE* data = handle != nullptr ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
    // A missing resource, a failed lock and an empty resource all end with the same message;
    // Decode gets the locked bytes where they lie.
    if (data == nullptr || size == 0) {
        SetError(kNoResource);
        return false;
    }
    return Decode(data, size, type);
}

// Codec dispatch, Windows parts: wide-character paths and resources.
#include <cstring>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"
#include "image/io/SafeFileWriter.h"

bool Image::Load(const wchar_t* path, DWORD type) {
  if (path == nullptr) return false;
  FileStream stream;
  if (!stream.Open(path, L"rb")) return false;

  if (type >= 1 && type <= 15 && Decode(&stream, type)) return true;

  char named[sizeof(info.lastError)];
  std::memcpy(named, info.lastError, sizeof(named));
  if (!stream.Seek(0, SEEK_SET)) return false;
  if (Decode(&stream, 0)) return true;
  if (type != 0) std::memcpy(info.lastError, named, sizeof(named));
  return false;
}

bool Image::Save(const wchar_t* path, DWORD type) {
  if (path == nullptr || !CanEncode(type)) return false;
  SafeFileWriter file;
  FILE* out = file.Open(path);
  if (out == nullptr) return false;
  FileStream stream(out);
  if (!Encode(&stream, type)) return false;
  if (!file.Commit()) {
    SetError("Save: the file could not be written");
    return false;
  }
  return true;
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
  if (data == nullptr || size == 0) {
    SetError(kNoResource);
    return false;
  }
  return Decode(data, size, type);
}

// Codec dispatch: from an image type to its reader or writer, loading and
// saving by path, and the constructors that decode.
//
// A reader runs on a fresh object of its own kind (the codec classes for GIF,
// JPEG and TIFF, a plain Image for the others) and the target adopts the
// result only when the reader succeeded, so a failed read leaves the target
// as it was. A writer runs on a ghost of the target, which shares the block
// and owns nothing, so writing never changes what the caller holds.
#include <cstring>

#include "image/io/ByteStream.h"
#include "image/codecs/gif/GifImage.h"
#include "image/core/Image.h"
#include "image/codecs/JpegImage.h"
#include "image/io/SafeFileWriter.h"
#include "image/codecs/TiffImage.h"

namespace {

const char kUnknownFormat[] = "Decode: Unknown or wrong format";
const char kEncodeUnknown[] = "Encode: Unknown format";
const char kSaveWmf[] = "Save WMF not supported";
const char kEncodeEmpty[] = "Encode: Empty image";
const char kSaveFailed[] = "Save: the file could not be written";

const DWORD kTypeWmf = 10;
const DWORD kFirstJpeg2000 = 11;
const DWORD kLastType = 15;

// Readers tried, in this order, when the type is not known.
const DWORD kProbeOrder[] = {1, 3, 5, 2, 4, 6, 7, 8, 9, 10, 11};

}  // namespace

// ---------------------------------------------------------------------------
// Constructors that read

Image::Image(const char* path, DWORD type) {
  Startup(type);
  Load(path, type);
}

Image::Image(FILE* file, DWORD type) {
  Startup(type);
  Decode(file, type);
}

Image::Image(ByteStream* stream, DWORD type) {
  Startup(type);
  Decode(stream, type);
}

Image::Image(const BYTE* buffer, DWORD size, DWORD type) {
  Startup(type);
  Decode(buffer, size, type);
}

// ---------------------------------------------------------------------------
// Reading

bool Image::DecodeWith(ByteStream* stream, DWORD reader, DWORD resultType, bool reportError) {
  // What the caller asked of the read (frame to take, stop flag) and the
  // options meant for the next save travel with the picture; everything else
  // comes from the file.
  auto prepare = [this](Image& codec) {
    codec.info.frame = info.frame;
    codec.info.escape = info.escape;
    codec.info.jpegQuality = info.jpegQuality;
    codec.info.encodeOption = info.encodeOption;
  };
  auto finish = [&](Image& codec, bool ok) {
    if (!ok) {
      if (reportError) SetError(codec.GetLastError());
      return false;
    }
    // A read that succeeds leaves the last-error text as it was.
    char kept[sizeof(info.lastError)];
    std::memcpy(kept, info.lastError, sizeof(kept));
    DWORD type = resultType;
    if (reader >= kFirstJpeg2000 && resultType != 0) {
      // The JPEG-2000 family reader may know better which of its kinds it read.
      const DWORD found = codec.GetType();
      if (found >= kFirstJpeg2000 && found <= kLastType) type = found;
    }
    Adopt(codec);
    info.type = type;
    std::memcpy(info.lastError, kept, sizeof(kept));
    return true;
  };

  switch (reader) {
    case 2: {
      GifImage codec;
      prepare(codec);
      return finish(codec, codec.Decode(stream));
    }
    case 3: {
      JpegImage codec;
      prepare(codec);
      return finish(codec, codec.Decode(stream));
    }
    case 6: {
      TiffImage codec;
      prepare(codec);
      return finish(codec, codec.Decode(stream));
    }
    default:
      break;
  }

  Image codec(resultType);
  prepare(codec);
  bool ok = false;
  switch (reader) {
    case 1: ok = codec.DecodeBmp(stream); break;
    case 4: ok = codec.DecodePng(stream); break;
    case 5: ok = codec.DecodeIco(stream); break;
    case 7: ok = codec.DecodeTga(stream); break;
    case 8: ok = codec.DecodePcx(stream); break;
    case 9: ok = codec.DecodeWbmp(stream); break;
    case 10: ok = codec.DecodeWmf(stream); break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: ok = codec.DecodeJpeg2000(stream); break;
    default: codec.SetError(kUnknownFormat); break;
  }
  return finish(codec, ok);
}

bool Image::Decode(ByteStream* stream, DWORD type) {
  if (stream == nullptr) {
    SetError(kUnknownFormat);
    return false;
  }
  if (type >= 1 && type <= kLastType) return DecodeWith(stream, type, type, true);
  if (type != 0) {
    SetError(kUnknownFormat);
    return false;
  }

  // Every reader in turn, each from the same position. A JPEG-2000 family
  // file found this way keeps type 0.
  const long position = stream->Tell();
  for (DWORD reader : kProbeOrder) {
    const DWORD resultType = reader >= kFirstJpeg2000 ? 0 : reader;
    if (DecodeWith(stream, reader, resultType, false)) return true;
    if (position < 0 || !stream->Seek(position, SEEK_SET)) break;
  }
  SetError(kUnknownFormat);
  return false;
}

bool Image::Decode(FILE* file, DWORD type) {
  FileStream stream(file);
  return Decode(&stream, type);
}

bool Image::Decode(const BYTE* buffer, DWORD size, DWORD type) {
  MemoryStream stream(const_cast<BYTE*>(buffer), size);  // read only, never grown
  return Decode(&stream, type);
}

bool Image::Load(const char* path, DWORD type) {
  if (path == nullptr) return false;
  FileStream stream;
  if (!stream.Open(path, "rb")) return false;

  if (type >= 1 && type <= kLastType && Decode(&stream, type)) return true;

  // The named reader failed (or none was named): try them all, but let the
  // caller see the named reader's complaint when nothing fits.
  char named[sizeof(info.lastError)];
  std::memcpy(named, info.lastError, sizeof(named));
  if (!stream.Seek(0, SEEK_SET)) return false;
  if (Decode(&stream, 0)) return true;
  if (type != 0) std::memcpy(info.lastError, named, sizeof(named));
  return false;
}

// ---------------------------------------------------------------------------
// Writing

bool Image::CanEncode(DWORD type) {
  if (type == kTypeWmf) {
    SetError(kSaveWmf);
    return false;
  }
  if (type < 1 || type > kLastType) {
    SetError(kEncodeUnknown);
    return false;
  }
  if (!IsValid()) {
    SetError(kEncodeEmpty);
    return false;
  }
  return true;
}

bool Image::Encode(ByteStream* stream, DWORD type) {
  if (!CanEncode(type)) return false;
  if (stream == nullptr) {
    SetError("Write Error");
    return false;
  }

  auto finish = [this](Image& ghost, bool ok) {
    if (!ok) SetError(ghost.GetLastError());
    return ok;
  };
  switch (type) {
    case 2: {
      GifImage ghost;
      ghost.Ghost(*this);
      return finish(ghost, ghost.Encode(stream));
    }
    case 3: {
      JpegImage ghost;
      ghost.Ghost(*this);
      return finish(ghost, ghost.Encode(stream));
    }
    case 6: {
      TiffImage ghost;
      ghost.Ghost(*this);
      return finish(ghost, ghost.Encode(stream));
    }
    default:
      break;
  }

  Image ghost;
  ghost.Ghost(*this);
  bool ok = false;
  switch (type) {
    case 1: ok = ghost.EncodeBmp(stream); break;
    case 4: ok = ghost.EncodePng(stream); break;
    case 5: ok = ghost.EncodeIco(stream); break;
    case 7: ok = ghost.EncodeTga(stream); break;
    case 8: ok = ghost.EncodePcx(stream); break;
    case 9: ok = ghost.EncodeWbmp(stream); break;
    default: ok = ghost.EncodeJpeg2000(stream, type); break;  // 11 to 15
  }
  return finish(ghost, ok);
}

bool Image::Encode(FILE* file, DWORD type) {
  FileStream stream(file);
  return Encode(&stream, type);
}

bool Image::Encode(BYTE*& buffer, LONG& size, DWORD type) {
  buffer = nullptr;
  size = 0;
  MemoryStream stream;
  if (!stream.Open()) {
    SetError("Can't allocate memory");
    return false;
  }
  if (!Encode(&stream, type)) return false;
  size = static_cast<LONG>(stream.Size());
  buffer = stream.GetBuffer();
  return true;
}

bool Image::Save(const char* path, DWORD type) {
  // Nothing is created or touched for a save that cannot work.
  if (path == nullptr || !CanEncode(type)) return false;
  SafeFileWriter file;
  FILE* out = file.Open(path);
  if (out == nullptr) return false;
  FileStream stream(out);
  if (!Encode(&stream, type)) return false;  // the temporary file goes
  if (!file.Commit()) {
    SetError(kSaveFailed);
    return false;
  }
  return true;
}

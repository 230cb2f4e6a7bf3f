// Codec dispatch: the table of image types with their extensions, signature
// checks, readers and writers; loading and saving by path; the constructors
// that decode.
//
// A reader runs on a fresh object of its own kind (the codec classes for GIF,
// JPEG and TIFF, a plain Image for the others) and the target adopts the
// result only when the reader succeeded, so a failed read leaves the target
// as it was. A writer runs on a ghost of the target, which shares the block
// and owns nothing, so writing never changes what the caller holds.
#include <cctype>
#include <cstring>

#include "image/codecs/Formats.h"
#include "image/codecs/JpegImage.h"
#include "image/codecs/TiffImage.h"
#include "image/codecs/gif/GifImage.h"
#include "image/codecs/jpeg2000/Jpeg2000Family.h"
#include "image/core/Image.h"
#include "image/core/ImageTypes.h"
#include "image/io/ByteStream.h"
#include "image/io/SafeFileWriter.h"
#include "image/io/StreamReader.h"

namespace {

const char kUnknownFormat[] = "Decode: Unknown or wrong format";
const char kEncodeUnknown[] = "Encode: Unknown format";
const char kEncodeEmpty[] = "Encode: Empty image";
const char kSaveFailed[] = "Save: the file could not be written";

// ---------------------------------------------------------------------------
// Readers and writers, each on an object of its own kind

// Sets up a reader's object with what the caller asked of the read (frame to
// take, stop flag) and the options meant for the next save, which travel
// with the picture; everything else comes from the file.
void Prepare(const Image& request, Image& codec) {
    codec.SetFrame(request.GetFrame());
    codec.SetEscape(request.GetEscape());
    codec.SetJpegQuality(request.GetJpegQuality());
    codec.SetEncodeOption(request.GetEncodeOption());
    codec.SetFlags(request.GetFlags());
}

bool Finish(Image& codec, bool ok, Image& result) {
    if (ok) {
        result.Adopt(codec);
    } else {
        result.SetError(codec.GetLastError());
    }
    return ok;
}

// A codec class with its own Decode and Encode.
template <class Codec>
bool ReadClass(const Image& request, ByteStream* stream, Image& result) {
    Codec codec;
    Prepare(request, codec);
    return Finish(codec, codec.Decode(stream), result);
}

template <class Codec>
bool WriteClass(Image& source, ByteStream* stream, DWORD) {
    Codec ghost;
    ghost.Ghost(source);
    const bool ok = ghost.Encode(stream);
    if (!ok) source.SetError(ghost.GetLastError());
    return ok;
}

// A format kept in Image itself.
template <ImageType kType, bool (Image::*kRead)(ByteStream*)>
bool ReadMember(const Image& request, ByteStream* stream, Image& result) {
    Image codec(kType);
    Prepare(request, codec);
    return Finish(codec, (codec.*kRead)(stream), result);
}

template <bool (Image::*kWrite)(ByteStream*)>
bool WriteMember(Image& source, ByteStream* stream, DWORD) {
    Image ghost;
    ghost.Ghost(source);
    const bool ok = (ghost.*kWrite)(stream);
    if (!ok) source.SetError(ghost.GetLastError());
    return ok;
}

// The JPEG-2000 family: one reader finds out which of its kinds it reads
// (and says so in the type); the writer writes the kind it is asked for.
bool ReadJpeg2000(const Image& request, ByteStream* stream, Image& result) {
    Image codec(kImageDetect);
    Prepare(request, codec);
    return Finish(codec, codec.DecodeJpeg2000(stream), result);
}

bool WriteJpeg2000(Image& source, ByteStream* stream, DWORD type) {
    Image ghost;
    ghost.Ghost(source);
    const bool ok = ghost.EncodeJpeg2000(stream, type);
    if (!ok) source.SetError(ghost.GetLastError());
    return ok;
}

// ---------------------------------------------------------------------------
// Signature checks: a cheap look at the first bytes. kNo is answered only
// where the reader would surely refuse the data.

using codecs::Verdict;

Verdict SniffBmp(const BYTE* h, size_t n) {
    // The reader needs a 14-byte file header, or else reads a bare DIB whose
    // first word is the size of one of the info headers it knows.
    if (n < 14) return Verdict::kNo;
    if (h[0] == 'B' && h[1] == 'M') return Verdict::kYes;
    switch (LoadLE32(h)) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124: return Verdict::kMaybe;
    default: return Verdict::kNo;
    }
}

Verdict SniffJpeg(const BYTE* h, size_t n) {
    return n >= 2 && h[0] == 0xFF && h[1] == 0xD8 ? Verdict::kYes : Verdict::kNo;
}

Verdict SniffIco(const BYTE* h, size_t n) {
    return n >= 6 && LoadLE16(h) == 0 && LoadLE16(h + 2) == 1 ? Verdict::kYes : Verdict::kNo;
}

Verdict SniffGif(const BYTE* h, size_t n) {
    return n >= 4 && std::memcmp(h, "GIF8", 4) == 0 ? Verdict::kYes : Verdict::kNo;
}

Verdict SniffPng(const BYTE* h, size_t n) {
    static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return n >= 8 && std::memcmp(h, kSignature, 8) == 0 ? Verdict::kYes : Verdict::kNo;
}

Verdict SniffTiff(const BYTE* h, size_t n) {
    if (n < 4) return Verdict::kNo;
    // Classic (42) and big (43) TIFF, in either byte order.
    if (h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) return Verdict::kYes;
    if (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43)) return Verdict::kYes;
    return Verdict::kNo;
}

Verdict SniffWebp(const BYTE* h, size_t n) {
    return n >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0 ? Verdict::kYes
                                                                                           : Verdict::kNo;
}

// Targa has no signature: the header's own fields must make sense.
Verdict SniffTga(const BYTE* h, size_t n) {
    if (n < 18) return Verdict::kNo;
    const unsigned mapType = h[1], imageType = h[2], mapBits = h[7], depth = h[16];
    const unsigned width = LoadLE16(h + 12), height = LoadLE16(h + 14);
    const bool typeKnown =
        imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 || imageType == 11;
    bool good = typeKnown && width != 0 && height != 0 && mapType <= 1 &&
                (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
    if (mapType == 1) {
        good = good && LoadLE16(h + 5) <= 256 && (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32);
    }
    return good ? Verdict::kMaybe : Verdict::kNo;
}

Verdict SniffPcx(const BYTE* h, size_t n) { return n >= 3 && h[0] == 10 && h[2] == 1 ? Verdict::kMaybe : Verdict::kNo; }

// The type field (a multi-byte integer) must be 0 and the fixed header byte 0.
Verdict SniffWbmp(const BYTE* h, size_t n) {
    size_t i = 0;
    while (i < n && i < 4 && h[i] == 0x80) ++i;
    if (i + 1 >= n || h[i] != 0 || h[i + 1] != 0) return Verdict::kNo;
    return Verdict::kMaybe;
}

// A placeable metafile's key, or an enhanced metafile's header record.
Verdict SniffWmf(const BYTE* h, size_t n) {
    if (n >= 4 && LoadLE32(h) == 0x9AC6CDD7u) return Verdict::kYes;
    if (n >= 4 && LoadLE32(h) == 1) return Verdict::kMaybe;
    return Verdict::kNo;
}

Verdict SniffJpeg2000(const BYTE* h, size_t n) {
    return j2kfamily::KindOfHead(h, n) != 0 ? Verdict::kYes : Verdict::kNo;
}

// In the order the readers are tried when the type is not known; each
// extension opens as the type of its row. The JPEG-2000 family reads all five
// of its kinds with one reader, listed once (as JP2): "j2k", "pgm" and "ppm"
// open as JP2, and the reader finds out the real kind from the data.
const codecs::Codec kCodecs[] = {
    {kImageBmp, "bmp dib rle", "bmp", SniffBmp, ReadMember<kImageBmp, &Image::DecodeBmp>,
     WriteMember<&Image::EncodeBmp>, nullptr},
    {kImageJpeg, "jpeg jfif jpg jpe", "jpg jpeg", SniffJpeg, ReadClass<JpegImage>, WriteClass<JpegImage>, nullptr},
    {kImageIco, "ico", "ico", SniffIco, ReadMember<kImageIco, &Image::DecodeIco>, WriteMember<&Image::EncodeIco>,
     nullptr},
    {kImageGif, "gif", "gif", SniffGif, ReadClass<GifImage>, WriteClass<GifImage>, nullptr},
    {kImagePng, "png", "png", SniffPng, ReadMember<kImagePng, &Image::DecodePng>, WriteMember<&Image::EncodePng>,
     nullptr},
    {kImageTiff, "tiff tif", "tif tiff", SniffTiff, ReadClass<TiffImage>, WriteClass<TiffImage>, nullptr},
    {kImageWebp, "webp", "", SniffWebp, ReadMember<kImageWebp, &Image::DecodeWebp>, nullptr, "Save WebP not supported"},
    {kImageTga, "tga", "tga", SniffTga, ReadMember<kImageTga, &Image::DecodeTga>, WriteMember<&Image::EncodeTga>,
     nullptr},
    {kImagePcx, "pcx", "pcx", SniffPcx, ReadMember<kImagePcx, &Image::DecodePcx>, WriteMember<&Image::EncodePcx>,
     nullptr},
    {kImageWbmp, "wbmp wbm", "wbmp", SniffWbmp, ReadMember<kImageWbmp, &Image::DecodeWbmp>,
     WriteMember<&Image::EncodeWbmp>, nullptr},
    {kImageWmf, "wmf emf", "", SniffWmf, ReadMember<kImageWmf, &Image::DecodeWmf>, nullptr, "Save WMF not supported"},
    {kImageJp2, "jp2 j2k pgm ppm", "jp2", SniffJpeg2000, ReadJpeg2000, WriteJpeg2000, nullptr},
    {kImageJpc, "", "j2k jpc", SniffJpeg2000, ReadJpeg2000, WriteJpeg2000, nullptr},
    {kImagePgx, "pgx", "pgx", SniffJpeg2000, ReadJpeg2000, WriteJpeg2000, nullptr},
    {kImagePnm, "pnm", "pnm pgm ppm", SniffJpeg2000, ReadJpeg2000, WriteJpeg2000, nullptr},
    {kImageRas, "ras", "ras", SniffJpeg2000, ReadJpeg2000, WriteJpeg2000, nullptr},
};

// The JPEG-2000 family is tried once when the type is not known, as its
// first row.
bool IsFamilyRepeat(const codecs::Codec& c) { return c.type > kImageJp2 && c.type <= kImageRas; }

// Compares n characters of text, lower-cased, with a lower-case word that
// ends at a space or the end of the list.
bool SameLower(const char* text, const char* word, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    }
    return word[n] == ' ' || word[n] == '\0';
}

// Whether a space-separated list holds the n characters of text (any case).
bool ListHas(const char* list, const char* text, size_t n) {
    if (n == 0) return false;
    for (const char* w = list; *w != '\0';) {
        if (SameLower(text, w, n)) return true;
        while (*w != '\0' && *w != ' ') ++w;
        while (*w == ' ') ++w;
    }
    return false;
}

DWORD OpenTypeOf(const char* text, size_t n) {
    for (const codecs::Codec& c : kCodecs) {
        if (ListHas(c.extensions, text, n)) return c.type;
    }
    return 0;
}

}  // namespace

namespace codecs {

const Codec* Find(DWORD type) {
    for (const Codec& c : kCodecs) {
        if (c.type == type) return &c;
    }
    return nullptr;
}

const Codec* Begin() { return kCodecs; }
const Codec* End() { return kCodecs + sizeof(kCodecs) / sizeof(kCodecs[0]); }

}  // namespace codecs

// ---------------------------------------------------------------------------
// Types and file names

bool ImageTypeCanRead(DWORD type) { return codecs::Find(type) != nullptr; }

bool ImageTypeCanWrite(DWORD type) {
    const codecs::Codec* c = codecs::Find(type);
    return c != nullptr && c->write != nullptr;
}

DWORD ImageTypeFromExtension(const char* extension) {
    if (extension == nullptr) return 0;
    if (*extension == '.') ++extension;
    const size_t n = std::strlen(extension);
    return n == 3 || n == 4 ? OpenTypeOf(extension, n) : 0;
}

DWORD ImageTypeFromPath(const char* path) {
    if (path == nullptr) return 0;
    const size_t n = std::strlen(path);
    if (n < 4) return 0;
    if (path[n - 4] != '.') return OpenTypeOf(path + n - 4, 4);
    return OpenTypeOf(path + n - 3, 3);
}

DWORD ImageSaveTypeFromExtension(const char* extension) {
    if (extension == nullptr) return 0;
    if (*extension == '.') ++extension;
    const size_t n = std::strlen(extension);
    for (const codecs::Codec& c : kCodecs) {
        if (ListHas(c.saveExtensions, extension, n)) return c.type;
    }
    return 0;
}

std::vector<std::string> ImageReadExtensions() {
    std::vector<std::string> out;
    for (const codecs::Codec& c : kCodecs) {
        for (const char* w = c.extensions; *w != '\0';) {
            const char* end = w;
            while (*end != '\0' && *end != ' ') ++end;
            out.emplace_back(w, end);
            w = end;
            while (*w == ' ') ++w;
        }
    }
    return out;
}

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

bool Image::DecodeWith(ByteStream* stream, const codecs::Codec& codec, DWORD resultType, bool reportError) {
    Image result;
    if (!codec.read(*this, stream, result)) {
        if (reportError) SetError(result.GetLastError());
        return false;
    }
    // A read that succeeds leaves the last-error text as it was.
    char kept[sizeof(info.lastError)];
    std::memcpy(kept, info.lastError, sizeof(kept));
    DWORD type = resultType;
    if (codec.read == ReadJpeg2000 && resultType != 0) {
        // The JPEG-2000 family reader may know better which of its kinds it read.
        const DWORD found = result.GetType();
        if (found >= kImageJp2 && found <= kImageRas) type = found;
    }
    Adopt(result);
    info.type = type;
    std::memcpy(info.lastError, kept, sizeof(kept));
    return true;
}

bool Image::Decode(ByteStream* stream, DWORD type) {
    if (stream == nullptr) {
        SetError(kUnknownFormat);
        return false;
    }
    if (type != kImageDetect) {
        const codecs::Codec* codec = codecs::Find(type);
        if (codec == nullptr) {
            SetError(kUnknownFormat);
            return false;
        }
        return DecodeWith(stream, *codec, type, true);
    }

    // A look at the first bytes rules out the readers that would refuse them;
    // the others are tried in turn, each from the same position. A JPEG-2000
    // family file found this way keeps type 0.
    const long position = stream->Tell();
    BYTE head[64];
    size_t n = 0;
    if (position >= 0) {
        n = stream->Read(head, 1, sizeof(head));
        if (!stream->Seek(position, SEEK_SET)) n = 0;
    }
    for (const codecs::Codec* c = codecs::Begin(); c != codecs::End(); ++c) {
        if (IsFamilyRepeat(*c) || c->sniff(head, n) == codecs::Verdict::kNo) continue;
        const DWORD resultType = c->read == ReadJpeg2000 ? DWORD(kImageDetect) : DWORD(c->type);
        if (DecodeWith(stream, *c, resultType, false)) return true;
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

bool Image::LoadFrom(FileStream& stream, DWORD type) {
    if (type != kImageDetect && ImageTypeCanRead(type) && Decode(&stream, type)) return true;

    // The named reader failed (or none was named): try them all, but let the
    // caller see the named reader's complaint when nothing fits.
    char named[sizeof(info.lastError)];
    std::memcpy(named, info.lastError, sizeof(named));
    if (!stream.Seek(0, SEEK_SET)) return false;
    if (Decode(&stream, kImageDetect)) return true;
    if (type != kImageDetect) std::memcpy(info.lastError, named, sizeof(named));
    return false;
}

bool Image::Load(const char* path, DWORD type) {
    if (path == nullptr) return false;
    FileStream stream;
    if (!stream.Open(path, "rb")) return false;
    return LoadFrom(stream, type);
}

// ---------------------------------------------------------------------------
// Writing

bool Image::CanEncode(DWORD type) {
    const codecs::Codec* codec = codecs::Find(type);
    if (codec == nullptr) {
        SetError(kEncodeUnknown);
        return false;
    }
    if (codec->write == nullptr) {
        SetError(codec->noWriter);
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
    return codecs::Find(type)->write(*this, stream, type);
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

bool Image::SaveTo(SafeFileWriter& file, FILE* out, DWORD type) {
    if (out == nullptr) return false;
    FileStream stream(out);
    if (!Encode(&stream, type)) return false;  // the temporary file goes
    if (!file.Commit()) {
        SetError(kSaveFailed);
        return false;
    }
    return true;
}

bool Image::Save(const char* path, DWORD type) {
    // Nothing is created or touched for a save that cannot work.
    if (path == nullptr || !CanEncode(type)) return false;
    SafeFileWriter file;
    return SaveTo(file, file.Open(path), type);
}

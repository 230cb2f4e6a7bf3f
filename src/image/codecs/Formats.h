// The codec table: one row per image type with the extensions that open as
// it, the extensions a save names it by, a signature check, its reader and
// its writer. Internal to the image core (Formats.cpp); the rest of the
// program asks through Image and ImageTypes.h.
#pragma once

#include <cstddef>

#include "image/core/ImageTypes.h"
#include "image/core/Platform.h"

class ByteStream;
class Image;

namespace codecs {

// What a signature check makes of the first bytes of a stream: surely this
// format, surely not (the reader would refuse the data), or a format without
// a signature whose reader has to try.
enum class Verdict { kNo, kMaybe, kYes };

struct Codec {
    ImageType type;
    // Space-separated, lower case, without dots.
    const char* extensions;      // names the picture loader opens as this type
    const char* saveExtensions;  // names a save by file name writes as this type
    // The first bytes of the stream (n may be fewer than a header).
    Verdict (*sniff)(const BYTE* head, size_t n);
    // Reads from the stream's position on a fresh object set up from `request`
    // (frame, stop flag, save options); on success `result` takes the picture
    // over, else it gets the reader's error text.
    bool (*read)(const Image& request, ByteStream* stream, Image& result);
    // Writes `source` (unchanged but for what its writer documents); null for
    // a type that cannot be written, whose save fails with `noWriter`.
    bool (*write)(Image& source, ByteStream* stream, DWORD type);
    const char* noWriter;
};

// The row of a type, or null.
const Codec* Find(DWORD type);
// Every row, in the order the readers are tried when the type is not known.
const Codec* Begin();
const Codec* End();

}  // namespace codecs

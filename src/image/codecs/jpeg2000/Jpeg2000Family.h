// The JPEG-2000 family (JP2, code stream, PGX, PNM, Sun raster): what its
// readers and writers share. Internal to the image core.
//
// Every reader delivers its picture as planes of samples, one per component,
// the way the JPEG-2000 library does; PlanesToImage turns them into an
// image: three (or four, the last being alpha) components of one size and
// depth give a 24-bit picture, anything else one component (the image's
// `frame`) as a gray picture of up to 8 bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/core/Image.h"
#include "image/io/ByteStream.h"
#include "image/io/StreamReader.h"

namespace j2kfamily {

// Texts of the family's reader and writer.
extern const char kErrNoInput[];     // "error: cannot open standard input"
extern const char kErrLoad[];        // "error: cannot load image data"
extern const char kErrComponents[];  // "error: too much components"
extern const char kErrFrame[];       // "wrong frame!"
extern const char kErrConvert[];     // "cannot convert to sRGB"
extern const char kErrNoOutput[];    // "error: cannot open standard output"
extern const char kErrCreate[];      // "error : jas_image_create"
extern const char kErrMemory[];      // "error : can't allocate memory"
extern const char kErrWrite[];       // "error : jas_image_writecmpt"
extern const char kErrEncode[];      // "error: cannot encode image\n"
extern const char kErrKind[];        // "JPEG-2000 can save only RGB or GrayScale images"
extern const char kErrPgxGray[];     // "PGX can save only GrayScale images"

// One component. Samples are read as value + offset and kept within
// 0 ... maxValue.
struct Plane {
    DWORD width = 0;
    DWORD height = 0;
    DWORD dx = 1;  // subsampling against the picture grid
    DWORD dy = 1;
    uint32_t maxValue = 255;
    int64_t offset = 0;
    const int32_t* data32 = nullptr;
    const uint16_t* data16 = nullptr;

    uint32_t Get(size_t i) const {
        int64_t v = (data32 != nullptr ? static_cast<int64_t>(data32[i]) : static_cast<int64_t>(data16[i])) + offset;
        if (v < 0) v = 0;
        if (v > maxValue) v = maxValue;
        return static_cast<uint32_t>(v);
    }
};

enum class ColorModel { kUnknown, kSrgb, kGray, kSycc, kCmyk };

// Planes of 16-bit samples owned by the small readers (PNM, PGX, Sun raster).
struct OwnedPlanes {
    std::vector<std::vector<uint16_t>> samples;
    std::vector<Plane> planes;
    ColorModel model = ColorModel::kUnknown;

    // Adds `count` planes of width x height samples of at most maxValue; false
    // when memory is short.
    bool Allocate(int count, DWORD width, DWORD height, uint32_t maxValue);
};

// Builds the picture (type `type`) from the planes into `out`; reads
// `frame` for single components; luma-chroma and CMYK pictures are turned
// into red, green and blue. False with *error set on failure.
bool PlanesToImage(const Plane* planes, int count, ColorModel model, LONG frame, DWORD type, Image& out,
                   const char** error);

// The small readers go byte by byte through a buffer of this size.
const size_t kFamilyBufferSize = 65536;

// The type (11 JP2, 12 code stream, 13 PGX, 14 PNM, 15 Sun raster) the
// first bytes of a file show, 0 for none of the family.
DWORD KindOfHead(const BYTE* head, size_t n);

// The three small formats (Pnm.cpp, Pgx.cpp, Ras.cpp).
bool ReadPnm(ByteStream* stream, OwnedPlanes* out, const char** error);
bool ReadPgx(ByteStream* stream, OwnedPlanes* out, const char** error);
bool ReadRas(ByteStream* stream, OwnedPlanes* out, const char** error);
// Writers: `gray` images are written as one 8-bit component (the palette
// index, which equals the gray level), the others as 8-bit red, green, blue.
bool WritePnm(ByteStream* stream, const Image& image, bool gray);
bool WritePgx(ByteStream* stream, const Image& image);
bool WriteRas(ByteStream* stream, const Image& image, bool gray);

// Row `row` from the top of a gray image (palette index per pixel) or of a
// 24-bit image (red, green, blue per pixel) into `out`.
void TopRowSamples(const Image& image, DWORD row, bool gray, BYTE* out);

}  // namespace j2kfamily

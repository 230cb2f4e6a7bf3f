// PNG reader and writer on libpng 1.6.
//
// All libpng calls of an operation sit in one C-style function (RunPngRead,
// RunPngWrite) that owns the setjmp; libpng's error callback copies the
// library's message into the job and jumps back there. Nothing with a
// destructor lives in those functions, and the C++ callbacks they call never
// call libpng.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

namespace {

// Deflate never expands data by more than 1032 to 1; a stream with fewer
// bytes left than that allows cannot hold the rows its header declares.
const uint64_t kMaxInflateRatio = 1032;

void PngErrorFn(png_structp png, png_const_charp message);
void PngWarningFn(png_structp, png_const_charp) {}

// Runs inside png_read_row or png_read_info; a short read calls png_error, which reaches
// PngErrorFn and jumps back to the setjmp in RunPngRead with the text "Read Error".
void PngReadFn(png_structp png, png_bytep data, png_size_t length) {
    ByteStream* stream = static_cast<ByteStream*>(png_get_io_ptr(png));
    if (stream->Read(data, 1, length) != length) png_error(png, "Read Error");
}

void PngWriteFn(png_structp png, png_bytep data, png_size_t length) {
    ByteStream* stream = static_cast<ByteStream*>(png_get_io_ptr(png));
    if (stream->Write(data, 1, length) != length) png_error(png, "Write Error");
}

// Called by libpng only when it chooses to flush; EncodePng flushes once more itself after the
// write completes.
void PngFlushFn(png_structp png) {
    ByteStream* stream = static_cast<ByteStream*>(png_get_io_ptr(png));
    if (!stream->Flush()) png_error(png, "Flush Error");
}

// Both jobs start with the message buffer, which is all the error callback
// touches.
struct PngMessage {
    // snprintf truncates longer library messages to 255 characters plus the terminator.
    char text[256];
};

void PngErrorFn(png_structp png, png_const_charp message) {
    // The error pointer registered is &job->message, and the message is the first member of both
    // job structs, so the same cast serves reading and writing.
    PngMessage* target = static_cast<PngMessage*>(png_get_error_ptr(png));
    std::snprintf(target->text, sizeof target->text, "%s", message != nullptr ? message : "");
    // Does not return: control resumes at the setjmp of whichever Run function created this png
    // struct.
    png_longjmp(png, 1);
}

// ---------------------------------------------------------------------------
// Reading

struct PngReadJob {
    PngMessage message;
    ByteStream* stream;
    // Set by DecodePng from Tell and Size; BeginPngRead skips its size check when this is
    // negative.
    long available;  // bytes left in the stream after the header, -1 unknown

    // The file as declared.
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colorType;
    int interlace;
    // The rows libpng hands out after the transformations.
    int outBitDepth;
    int outColorType;
    int outChannels;
    size_t outRowBytes;
    int passes;

    png_color palette[256];
    int numPalette;
    BYTE transAlpha[256];
    int numTrans;
    bool hasBackground;
    BYTE background[3];  // red, green, blue, 8 bits
    bool hasPhys;
    png_uint_32 physX;
    png_uint_32 physY;
    int physUnit;

    // C++ side: begin creates the image; rowFor answers where libpng writes
    // row y (top first) in this pass; stored takes the row over.
    void* owner;
    int (*begin)(PngReadJob* job);
    png_bytep (*rowFor)(PngReadJob* job, png_uint_32 y, int pass);
    void (*stored)(PngReadJob* job, png_uint_32 y);
};

// Scales a bKGD sample to 8 bits so each depth's maximum maps to 255: 3 at 2 bits gives 255, 15 at
// 4 bits gives 255, 16-bit keeps the high byte, and 8 bits passes through.
BYTE To8Bits(png_uint_16 value, int bitDepth) {
    switch (bitDepth) {
    case 1: return value ? 255 : 0;
    case 2: return static_cast<BYTE>((value & 3) * 85);
    case 4: return static_cast<BYTE>((value & 15) * 17);
    case 16: return static_cast<BYTE>(value >> 8);
    default: return static_cast<BYTE>(value);
    }
}

// Returns 1 once all rows are stored and 0 on any failure, with job->message.text holding the
// reason except when BeginPngRead refused the size. Ancillary chunks are read before
// transformations are set, and output sizes only after png_read_update_info.
int RunPngRead(PngReadJob* job) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job->message, PngErrorFn, PngWarningFn);
    if (png == nullptr) {
        std::snprintf(job->message.text, sizeof job->message.text, "Failed to create PNG structure");
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(job->message.text, sizeof job->message.text, "Failed to initialize PNG info structure");
        return 0;
    }
    // Reached a second time with a nonzero value when PngErrorFn jumps back; both structs are
    // destroyed and the job, being calloc'd memory with no destructors, stays valid for the
    // caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    png_set_read_fn(png, job->stream, PngReadFn);
    png_read_info(png, info);
    png_get_IHDR(png, info, &job->width, &job->height, &job->bitDepth, &job->colorType, &job->interlace, nullptr,
                 nullptr);

    // What the file carries besides the pixels, before any transformation.
    png_color_16p fileBackground = nullptr;
    // png_get_bKGD returns nonzero only when the chunk was present.
    job->hasBackground = png_get_bKGD(png, info, &fileBackground) != 0 && fileBackground != nullptr;
    if (job->hasBackground) {
        // For palette files the stored red, green and blue are taken as 8-bit values; gray files
        // copy one scaled sample into all three channels.
        if (job->colorType == PNG_COLOR_TYPE_PALETTE) {
            job->background[0] = static_cast<BYTE>(fileBackground->red);
            job->background[1] = static_cast<BYTE>(fileBackground->green);
            job->background[2] = static_cast<BYTE>(fileBackground->blue);
        } else if ((job->colorType & PNG_COLOR_MASK_COLOR) == 0) {
            job->background[0] = job->background[1] = job->background[2] = To8Bits(fileBackground->gray, job->bitDepth);
        } else {
            job->background[0] = To8Bits(fileBackground->red, job->bitDepth);
            job->background[1] = To8Bits(fileBackground->green, job->bitDepth);
            job->background[2] = To8Bits(fileBackground->blue, job->bitDepth);
        }
    }
    png_bytep transAlpha = nullptr;
    int numTrans = 0;
    png_color_16p transColor = nullptr;
    const bool hasTrans = png_get_tRNS(png, info, &transAlpha, &numTrans, &transColor) != 0;
    // Only palette transparency is kept in the job; for gray and RGB files the tRNS colour is
    // consumed by the transformations below.
    if (hasTrans && job->colorType == PNG_COLOR_TYPE_PALETTE && transAlpha != nullptr) {
        // Clamped to 0..256 so the memcpy cannot run past transAlpha.
        job->numTrans = numTrans < 0 ? 0 : (numTrans > 256 ? 256 : numTrans);
        std::memcpy(job->transAlpha, transAlpha, static_cast<size_t>(job->numTrans));
    }
    int physUnit = 0;
    job->hasPhys = png_get_pHYs(png, info, &job->physX, &job->physY, &physUnit) != 0;
    job->physUnit = physUnit;

    // Transformations: 8 bits per sample; alpha channels kept for the alpha
    // plane; single-colour and palette transparency composed against the
    // file's background (with the file's gamma) or against gray 192.
    if (job->bitDepth == 16) png_set_strip_16(png);
    // Files with an alpha channel come out as four 8-bit channels in blue, green, red, alpha order
    // (gray alpha widened to RGB first), which BeginPngRead maps to kPngBgra.
    if ((job->colorType & PNG_COLOR_MASK_ALPHA) != 0) {
        if (job->colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        png_set_bgr(png);
    } else {
        if (hasTrans) {
            // Gray and RGB tRNS become an alpha channel that png_set_background then composes
            // away; a palette file stays indexed and its palette entries are composed instead.
            if (job->colorType != PNG_COLOR_TYPE_PALETTE) png_set_tRNS_to_alpha(png);
            if (job->hasBackground) {
                png_set_background_fixed(png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, PNG_FP_1);
            } else {
                // Fallback background given as an 8-bit output value, hence need_expand 0 and
                // screen gamma, while the file's own bKGD is passed in file terms with need_expand
                // 1.
                png_color_16 gray;
                gray.index = 0;
                gray.red = gray.green = gray.blue = gray.gray = 192;
                png_set_background_fixed(png, &gray, PNG_BACKGROUND_GAMMA_SCREEN, 0, PNG_FP_1);
            }
        }
        if (job->colorType == PNG_COLOR_TYPE_RGB) png_set_bgr(png);
    }
    // Returns 7 for Adam7 files and 1 otherwise; the row loop below runs every row once per pass.
    job->passes = png_set_interlace_handling(png);
    // Must follow every png_set_* call, since it fixes the output format that the getters below
    // report.
    png_read_update_info(png, info);

    job->outBitDepth = png_get_bit_depth(png, info);
    job->outColorType = png_get_color_type(png, info);
    job->outChannels = png_get_channels(png, info);
    job->outRowBytes = png_get_rowbytes(png, info);
    // The palette after composition.
    png_colorp palette = nullptr;
    int numPalette = 0;
    // Read after the update so composed palette colours are the ones copied; the count is clamped
    // to the 256-entry buffer.
    if (png_get_PLTE(png, info, &palette, &numPalette) != 0 && palette != nullptr) {
        job->numPalette = numPalette < 0 ? 0 : (numPalette > 256 ? 256 : numPalette);
        std::memcpy(job->palette, palette, sizeof(png_color) * static_cast<size_t>(job->numPalette));
    }

    // A refusal here returns 0 without touching libpng again; begin sets the message itself, or
    // sets sizeRefused instead.
    if (!job->begin(job)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    for (int pass = 0; pass < job->passes; ++pass) {
        for (png_uint_32 y = 0; y < job->height; ++y) {
            // With a row pointer given, libpng overwrites only the pixels belonging to this pass,
            // so the buffer must already hold earlier passes' pixels in libpng's layout.
            png_read_row(png, job->rowFor(job, y, pass), nullptr);
            job->stored(job, y);
        }
    }
    // Chunks after the image data are not needed; a file cut after its last
    // row still loads.
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
}

// How rows travel between libpng and the image.
enum PngRowKind {
    // Returns the image row itself; no conversion step runs.
    kPngDirect,  // palette or gray at 1, 4, 8 bits, or 24-bit BGR: into the image row
    kPng2Bit,    // 2-bit indices, widened to the nibbles of a 4-bit image
    kPngBgra,    // blue, green, red, alpha: colour into the row, alpha into the plane
};

// scratch is one libpng row, allocated by BeginPngRead and freed by DecodePng on success and
// failure alike; sizeRefused marks the size check's refusal.
struct PngReadTarget {
    Image* image;
    int kind;
    BYTE* scratch;
    bool sizeRefused;
};

// Image rows are stored bottom-up, so file row 0 is image row height-1; with height 10, y 3 is
// image row 6.
BYTE* ImageRowFromTop(Image* image, png_uint_32 y) { return image->GetBits(image->GetHeight() - 1 - y); }

int BeginPngRead(PngReadJob* job) {
    PngReadTarget* target = static_cast<PngReadTarget*>(job->owner);
    Image* image = target->image;

    // The rows in the file's own layout, without the filter bytes.
    const int channels = job->colorType == PNG_COLOR_TYPE_RGB          ? 3
                         : job->colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : job->colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                       : 1;
    // Channel count times bit depth gives bits per row: width 100, RGB, 8 bits gives 2400 bits,
    // 300 bytes; palette and gray count one channel.
    const uint64_t rowBits = static_cast<uint64_t>(job->width) * channels * static_cast<unsigned>(job->bitDepth);
    const uint64_t rawBytes = (rowBits + 7) / 8 * job->height;
    // A known stream of 1000 bytes allows at most 1000*1032+1024 = 1,033,024 raw bytes, so a
    // declared 2000x2000 RGB image (12,000,000 bytes) is refused before any allocation.
    if (job->available >= 0 && rawBytes > static_cast<uint64_t>(job->available) * kMaxInflateRatio + 1024) {
        target->sizeRefused = true;
        return 0;
    }

    DWORD bpp;
    // One channel of at most 8 bits is palette or gray; 2-bit rows are converted because PngStored
    // writes them two pixels per byte, as in a 4-bit row.
    if (job->outChannels == 1 && job->outBitDepth <= 8) {
        bpp = static_cast<DWORD>(job->outBitDepth);
        target->kind = job->outBitDepth == 2 ? kPng2Bit : kPngDirect;
    } else if (job->outChannels == 3 && job->outBitDepth == 8) {
        bpp = 24;
        target->kind = kPngDirect;
    } else if (job->outChannels == 4 && job->outBitDepth == 8) {
        bpp = 24;
        target->kind = kPngBgra;
    } else {
        std::snprintf(job->message.text, sizeof job->message.text, "Unsupported PNG format");
        return 0;
    }
    if (image->Create(job->width, job->height, bpp, 4) == nullptr) {
        std::snprintf(job->message.text, sizeof job->message.text, "Can't allocate memory");
        return 0;
    }
    if (target->kind == kPngBgra && !image->AlphaCreate()) {
        std::snprintf(job->message.text, sizeof job->message.text, "Can't allocate memory");
        return 0;
    }
    if (target->kind != kPngDirect) {
        // Sized to libpng's row bytes (at least 1) and zeroed, so a converted row starts empty.
        target->scratch = static_cast<BYTE*>(std::calloc(job->outRowBytes > 0 ? job->outRowBytes : 1, 1));
        if (target->scratch == nullptr) {
            std::snprintf(job->message.text, sizeof job->message.text, "Can't allocate memory");
            return 0;
        }
    }
    return 1;
}

// With a single pass the scratch row is handed back unchanged, since libpng then writes every
// pixel of the row.
png_bytep PngRowFor(PngReadJob* job, png_uint_32 y, int) {
    PngReadTarget* target = static_cast<PngReadTarget*>(job->owner);
    Image* image = target->image;
    BYTE* row = ImageRowFromTop(image, y);
    if (target->kind == kPngDirect) return row;

    // Each pass of an interlaced file adds pixels to what the row already
    // holds: give libpng the row back in its own layout.
    const DWORD width = image->GetWidth();
    BYTE* s = target->scratch;
    if (job->passes > 1) {
        if (target->kind == kPng2Bit) {
            std::memset(s, 0, job->outRowBytes);
            for (DWORD x = 0; x < width; ++x) {
                // Reads pixel x from the image's nibble layout: even x from the high nibble, odd x
                // from the low, keeping its two bits.
                const BYTE v = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x03;
                // Packs 2-bit pixels leftmost-high: x 0 goes to bits 6-7, x 3 to bits 0-1 of byte
                // 0.
                s[x >> 2] |= static_cast<BYTE>(v << (6 - 2 * (x & 3)));
            }
        } else {
            // The alpha plane uses the same bottom-up row number as the pixel bits.
            const BYTE* a = image->AlphaGetPointer(0, static_cast<LONG>(image->GetHeight() - 1 - y));
            for (DWORD x = 0; x < width; ++x) {
                s[4 * x] = row[3 * x];
                s[4 * x + 1] = row[3 * x + 1];
                s[4 * x + 2] = row[3 * x + 2];
                s[4 * x + 3] = a[x];
            }
        }
    }
    return s;
}

// Runs after each png_read_row and moves the scratch row into the image; direct rows are already
// in place.
void PngStored(PngReadJob* job, png_uint_32 y) {
    PngReadTarget* target = static_cast<PngReadTarget*>(job->owner);
    if (target->kind == kPngDirect) return;
    Image* image = target->image;
    BYTE* row = ImageRowFromTop(image, y);
    const DWORD width = image->GetWidth();
    const BYTE* s = target->scratch;
    if (target->kind == kPng2Bit) {
        // The whole row, padding included, is cleared first because the loop only ORs bits in.
        std::memset(row, 0, image->GetEffWidth());
        for (DWORD x = 0; x < width; ++x) {
            // Reverses the packing above: x 1 comes from bits 4-5 of s[0] and lands in the low
            // nibble of row[0].
            const BYTE v = (s[x >> 2] >> (6 - 2 * (x & 3))) & 0x03;
            row[x >> 1] |= static_cast<BYTE>((x & 1) ? v : v << 4);
        }
    } else {
        BYTE* a = image->AlphaGetPointer(0, static_cast<LONG>(image->GetHeight() - 1 - y));
        for (DWORD x = 0; x < width; ++x) {
            row[3 * x] = s[4 * x];
            row[3 * x + 1] = s[4 * x + 1];
            row[3 * x + 2] = s[4 * x + 2];
            a[x] = s[4 * x + 3];
        }
    }
}

// ---------------------------------------------------------------------------
// Writing

struct PngWriteJob {
    PngMessage message;
    ByteStream* stream;
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colorType;
    // Rows are stored blue first; png_set_bgr makes libpng swap them to RGB on output.
    bool bgr;
    png_color palette[256];
    int numPalette;
    BYTE trans[256];
    int numTrans;
    bool hasPhys;
    png_uint_32 physX;
    png_uint_32 physY;
    void* owner;
    // Returns file row y counted from the top; RunPngWrite asks for rows 0..height-1 in order.
    png_const_bytep (*row)(PngWriteJob* job, png_uint_32 y);
};

// Follows the same pattern as RunPngRead: 1 after png_write_end, 0 with the message set on any
// failure.
int RunPngWrite(PngWriteJob* job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job->message, PngErrorFn, PngWarningFn);
    if (png == nullptr) {
        std::snprintf(job->message.text, sizeof job->message.text, "Failed to create PNG structure");
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(job->message.text, sizeof job->message.text, "Failed to initialize PNG info structure");
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, job->stream, PngWriteFn, PngFlushFn);
    // Files are always written without interlacing, so each row is requested once.
    png_set_IHDR(png, info, job->width, job->height, job->bitDepth, job->colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Both counts stay zero for RGB and RGBA jobs because EncodePng allocates the job with calloc.
    if (job->numPalette > 0) png_set_PLTE(png, info, job->palette, job->numPalette);
    if (job->numTrans > 0) png_set_tRNS(png, info, job->trans, job->numTrans, nullptr);
    if (job->hasPhys) png_set_pHYs(png, info, job->physX, job->physY, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // Set after png_write_info so it applies to the pixel rows that follow.
    if (job->bgr) png_set_bgr(png);
    for (png_uint_32 y = 0; y < job->height; ++y) {
        png_write_row(png, job->row(job, y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 1;
}

enum PngWriteKind {
    kWriteDirect,    // palette indices or BGR rows as stored
    kWriteRemapped,  // palette indices with entry 0 and the transparent entry exchanged
    kWriteRgba,      // red, green, blue, alpha built per row
};

struct PngWriteSource {
    const Image* image;
    int kind;
    // One entry per possible byte value, so a whole byte of packed pixels is remapped in one
    // lookup.
    BYTE lut[256];  // kWriteRemapped: packed byte -> packed byte
    BYTE* scratch;
    bool keyed;  // 24 bits with a transparent colour: that colour gets alpha 0
    RGBQUAD key;
};

png_const_bytep PngWriteRow(PngWriteJob* job, png_uint_32 y) {
    PngWriteSource* source = static_cast<PngWriteSource*>(job->owner);
    const Image* image = source->image;
    // Converts the top-first y to the bottom-up row used by GetBits, GetPixelColor and AlphaGet.
    const LONG row = static_cast<LONG>(image->GetHeight() - 1 - y);
    const BYTE* bits = image->GetBits(static_cast<DWORD>(row));
    if (source->kind == kWriteDirect) return bits;

    const DWORD width = image->GetWidth();
    BYTE* s = source->scratch;
    if (source->kind == kWriteRemapped) {
        // Only the bytes holding pixels are mapped, not the row padding: width 5 at 4 bpp gives 3
        // bytes.
        const DWORD bytes = (width * image->GetBpp() + 7) / 8;
        for (DWORD i = 0; i < bytes; ++i) s[i] = source->lut[bits[i]];
        return s;
    }
    const BYTE alphaMax = image->AlphaGetMax();
    for (DWORD x = 0; x < width; ++x) {
        const RGBQUAD c = image->GetPixelColor(static_cast<LONG>(x), row);
        // Without an alpha plane every pixel starts opaque; the keyed test may still drop it to 0.
        unsigned a = image->AlphaIsValid() ? image->AlphaGet(static_cast<LONG>(x), row) : 255;
        // The key is matched on blue, green and red only; rgbReserved is ignored.
        if (source->keyed && c.rgbBlue == source->key.rgbBlue && c.rgbGreen == source->key.rgbGreen &&
            c.rgbRed == source->key.rgbRed) {
            a = 0;
        }
        s[4 * x] = c.rgbRed;
        s[4 * x + 1] = c.rgbGreen;
        s[4 * x + 2] = c.rgbBlue;
        // Alpha is scaled by AlphaGetMax: a = 255 with a maximum of 128 writes 128. Bytes go in
        // red, green, blue, alpha order, so no bgr swap is needed.
        s[4 * x + 3] = static_cast<BYTE>(a * alphaMax / 255);
    }
    return s;
}

// Byte table exchanging the indices 0 and t in every pixel of a packed byte.
void BuildSwapTable(BYTE lut[256], unsigned bpp, unsigned t) {
    // bpp must divide 8 and t must fit in bpp bits; bpp 4 gives mask 15.
    const unsigned mask = (1u << bpp) - 1;
    for (unsigned b = 0; b < 256; ++b) {
        unsigned out = 0;
        // Each pixel field of the byte is swapped separately: with bpp 4 and t 3, byte 0x30
        // becomes 0x03. With bpp 8 the loop runs once.
        for (unsigned shift = 0; shift < 8; shift += bpp) {
            unsigned v = (b >> shift) & mask;
            if (v == 0) {
                v = t;
            } else if (v == t) {
                v = 0;
            }
            out |= v << shift;
        }
        lut[b] = static_cast<BYTE>(out);
    }
}

}  // namespace

// Decodes into a local image and adopts it only on success, so a failed decode leaves this image's
// pixels as they were and just sets the error.
bool Image::DecodePng(ByteStream* stream) {
    if (stream == nullptr) {
        SetError("Read Error");
        return false;
    }
    Image work(4);
    PngReadTarget target = {&work, kPngDirect, nullptr, false};
    // Zero-filled heap memory: counts and flags start at zero or false, and nothing in the job
    // needs a destructor across the longjmp.
    PngReadJob* job = static_cast<PngReadJob*>(std::calloc(1, sizeof(PngReadJob)));
    if (job == nullptr) {
        SetError("Can't allocate memory");
        return false;
    }
    job->stream = stream;
    job->available = -1;
    const long start = stream->Tell();
    const long size = stream->Size();
    // A negative Tell or a size before the start leaves available at -1, which disables the size
    // check.
    if (start >= 0 && size >= start) job->available = size - start;
    job->owner = &target;
    job->begin = BeginPngRead;
    job->rowFor = PngRowFor;
    job->stored = PngStored;

    const int ok = RunPngRead(job);
    // The scratch row is freed before either outcome is handled, covering failure inside or after
    // BeginPngRead.
    std::free(target.scratch);
    if (!ok) {
        // The size refusal sets no message, so it is reported as a plain read error.
        SetError(target.sizeRefused ? "Read Error" : job->message.text);
        std::free(job);
        return false;
    }

    if (work.IsIndexed()) {
        if (job->outColorType == PNG_COLOR_TYPE_PALETTE) {
            // Copies at most as many palette entries as the image holds.
            const DWORD n = static_cast<DWORD>(job->numPalette) < work.GetNumColors()
                                ? static_cast<DWORD>(job->numPalette)
                                : work.GetNumColors();
            for (DWORD i = 0; i < n; ++i) {
                work.SetPaletteColor(static_cast<BYTE>(i), job->palette[i].red, job->palette[i].green,
                                     job->palette[i].blue);
            }
            // Palette alpha goes into rgbReserved; one fully transparent first entry is kept as a
            // transparent index, anything else enables the alpha palette with the entries beyond
            // tRNS made opaque.
            if (job->numTrans > 0) {
                RGBQUAD* pal = work.GetPalette();
                const DWORD count = work.GetNumColors();
                const DWORD t = static_cast<DWORD>(job->numTrans) < count ? static_cast<DWORD>(job->numTrans) : count;
                for (DWORD i = 0; i < t; ++i) pal[i].rgbReserved = job->transAlpha[i];
                if (job->numTrans == 1 && job->transAlpha[0] == 0) {
                    work.SetTransIndex(0);
                } else {
                    work.AlphaPaletteEnable(true);
                    for (DWORD i = t; i < count; ++i) pal[i].rgbReserved = 255;
                }
            }
        } else if (job->outBitDepth == 2) {
            work.SetGrayPalette();
            for (BYTE i = 0; i < 4; ++i) work.SetPaletteColor(i, BYTE(i * 85), BYTE(i * 85), BYTE(i * 85));
        } else {
            work.SetGrayPalette();
        }
    }
    // The file's background colour, in 8 bits, becomes the image's transparent colour.
    if (job->hasBackground) {
        RGBQUAD key;
        key.rgbRed = job->background[0];
        key.rgbGreen = job->background[1];
        key.rgbBlue = job->background[2];
        key.rgbReserved = 0;
        work.SetTransColor(key);
    }
    // pHYs in dots per metre; unit 0 gives only the aspect ratio, so the
    // default resolution stays.
    if (job->hasPhys && job->physUnit == PNG_RESOLUTION_METER) {
        // Dots per metre times 0.0254, rounded: 2835 gives 72.009, stored as 72.
        if (job->physX > 0) work.SetXDPI(static_cast<LONG>(job->physX * 0.0254 + 0.5));
        if (job->physY > 0) work.SetYDPI(static_cast<LONG>(job->physY * 0.0254 + 0.5));
    }
    std::free(job);
    Adopt(work);
    return true;
}

// Chooses RGBA, RGB or palette output from the image's alpha, transparency and depth, fills the
// job, then writes and flushes; the image itself is never modified.
bool Image::EncodePng(ByteStream* stream) {
    if (stream == nullptr || !IsValid()) {
        SetError("Error saving PNG file");
        return false;
    }
    // Zeroing leaves bgr false and numPalette, numTrans and hasPhys unset unless a branch below
    // sets them.
    PngWriteJob* job = static_cast<PngWriteJob*>(std::calloc(1, sizeof(PngWriteJob)));
    if (job == nullptr) {
        SetError("Can't allocate memory");
        return false;
    }
    PngWriteSource source;
    std::memset(&source, 0, sizeof source);
    source.image = this;
    job->stream = stream;
    job->width = GetWidth();
    job->height = GetHeight();
    job->owner = &source;
    job->row = PngWriteRow;

    const WORD bpp = GetBpp();
    // A 24-bit image with a transparent index is written with alpha, its transparent colour mapped
    // to alpha 0.
    const bool keyed = bpp == 24 && GetTransIndex() >= 0;
    size_t scratchBytes = 0;
    if (AlphaIsValid() || keyed) {
        source.kind = kWriteRgba;
        source.keyed = keyed;
        source.key = GetTransColor();
        job->bitDepth = 8;
        job->colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        scratchBytes = static_cast<size_t>(GetWidth()) * 4;
    } else if (bpp == 24) {
        source.kind = kWriteDirect;
        job->bitDepth = 8;
        job->colorType = PNG_COLOR_TYPE_RGB;
        job->bgr = true;
    } else {
        source.kind = kWriteDirect;
        job->bitDepth = bpp;
        job->colorType = PNG_COLOR_TYPE_PALETTE;
        const RGBQUAD* pal = GetPalette();
        const DWORD count = GetNumColors();
        RGBQUAD entries[256];
        std::memcpy(entries, pal, count * sizeof(RGBQUAD));
        const LONG t = GetTransIndex();
        // Index 0 needs no swap; an out-of-range index is left as is.
        if (t > 0 && static_cast<DWORD>(t) < count) {
            // The transparent entry goes first, in the file only: the image being
            // saved keeps its palette and pixels.
            const RGBQUAD first = entries[0];
            entries[0] = entries[t];
            entries[t] = first;
            source.kind = kWriteRemapped;
            // Pixels are remapped per row with the same exchange as the palette, so every pixel
            // keeps its colour in the file.
            BuildSwapTable(source.lut, bpp, static_cast<unsigned>(t));
            scratchBytes = (static_cast<size_t>(GetWidth()) * bpp + 7) / 8;
        }
        job->numPalette = static_cast<int>(count);
        for (DWORD i = 0; i < count; ++i) {
            job->palette[i].red = entries[i].rgbRed;
            job->palette[i].green = entries[i].rgbGreen;
            job->palette[i].blue = entries[i].rgbBlue;
        }
        // An alpha palette writes one tRNS entry per palette entry, taken after the swap so each
        // follows its colour.
        if (AlphaPaletteIsEnabled()) {
            job->numTrans = static_cast<int>(count);
            for (DWORD i = 0; i < count; ++i) job->trans[i] = entries[i].rgbReserved;
        } else if (t >= 0 && static_cast<DWORD>(t) < count) {
            job->numTrans = 1;
            job->trans[0] = 0;
        }
    }
    // pHYs is written only when both resolutions are positive, in the image's own dots per metre.
    if (header.biXPelsPerMeter > 0 && header.biYPelsPerMeter > 0) {
        job->hasPhys = true;
        job->physX = static_cast<png_uint_32>(header.biXPelsPerMeter);
        job->physY = static_cast<png_uint_32>(header.biYPelsPerMeter);
    }
    // Only RGBA and remapped rows need a scratch buffer; direct rows point into the image.
    if (scratchBytes > 0) {
        source.scratch = static_cast<BYTE*>(std::malloc(scratchBytes));
        if (source.scratch == nullptr) {
            std::free(job);
            SetError("Can't allocate memory");
            return false;
        }
    }
    int ok = RunPngWrite(job);
    if (!ok) {
        // An empty message means the failure came without library text, so a generic one is used.
        SetError(job->message.text[0] != '\0' ? job->message.text : "Error saving PNG file");
    } else if (!stream->Flush()) {
        // libpng flushes only on request; a full disk shows here, not in a
        // later close that nobody checks.
        SetError("Flush Error");
        ok = 0;
    }
    std::free(source.scratch);
    std::free(job);
    return ok != 0;
}

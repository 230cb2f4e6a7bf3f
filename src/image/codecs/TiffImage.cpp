// TIFF codec on libtiff 4.
//
// libtiff reaches the stream through TIFFClientOpenExt with read, write,
// seek, size and close procedures over a ByteStream. Its messages go to
// per-handle handlers (TIFFOpenOptions) that keep the text for the image's
// last error; the process-wide handlers are replaced once so that nothing is
// printed, and the few messages libtiff still sends through them are kept
// when they belong to the handle this thread is working on.
//
// Gray and palette pages (1, 2, 4, 8 and 16 bits), and RGB with or without
// alpha at 8 or 16 bits, are read directly by scanlines or tiles; every other
// colour model goes through libtiff's RGBA reader. Either way the rows arrive
// in the file's stored order and the orientation tag is applied at the end,
// as the TIFF standard defines it.
#include "image/codecs/TiffImage.h"
#include "image/codecs/Orientation.h"
#include "image/core/ImageTypes.h"

#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Largest single allocation libtiff may make for one handle, and largest
// working buffer (scanline, tile, raster band) made here.
const tmsize_t kMaxLibraryAllocation = static_cast<tmsize_t>(1) << 30;
// 256 MiB. ReadDirect refuses pages whose scanline, tile or tile band is larger, and ReadRgba
// shrinks its band of rows to fit under it.
const uint64_t kMaxWorkBuffer = static_cast<uint64_t>(256) << 20;

// This is the handle libtiff passes to every stream procedure and per-handle message handler.
// Offsets that libtiff sees count from base, so a TIFF that starts partway into the stream reads
// as if it began at 0. An empty message means no library error has been kept.
struct TiffClient {
    ByteStream* stream;
    long base;  // stream position of the file's first byte
    char message[256];
};

// This is per thread, so the process-wide error handler, which all threads share, only writes into
// the client of the thread it runs on.
thread_local TiffClient* tCurrentClient = nullptr;

// Marks the handle this thread works on while it lives.
class CurrentClient {
public:
    // Destruction restores the previous client, so nested scopes on one thread leave the outer
    // client in place.
    explicit CurrentClient(TiffClient* client) : previous_(tCurrentClient) { tCurrentClient = client; }
    ~CurrentClient() { tCurrentClient = previous_; }
    CurrentClient(const CurrentClient&) = delete;
    CurrentClient& operator=(const CurrentClient&) = delete;

private:
    TiffClient* previous_;
};

// Writes "module: " and then the formatted text, cut to 255 characters. If the prefix alone is
// truncated, used is clamped to size - 1, so vsnprintf still gets one byte and only writes the
// terminator.
void KeepMessage(TiffClient* client, const char* module, const char* format, va_list args) {
    const size_t size = sizeof client->message;
    size_t used = 0;
    client->message[0] = '\0';
    if (module != nullptr && module[0] != '\0') {
        const int n = std::snprintf(client->message, size, "%s: ", module);
        used = n < 0 ? 0 : (static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1);
    }
    std::vsnprintf(client->message + used, size - used, format, args);
}

// OpenTiff sets this per handle, with user being that handle's TiffClient. Each error replaces the
// previous text.
int HandleError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    KeepMessage(static_cast<TiffClient*>(user), module, format, args);
    return 1;  // handled: the process-wide handlers are not called
}

// Warnings are dropped. Returning 1 also keeps them away from the process-wide handler.
int HandleWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// handle is compared with this thread's current client, whose pointer is the thandle_t given at
// open. Messages from other handles, or with no current client, are dropped.
void GlobalError(thandle_t handle, const char* module, const char* format, va_list args) {
    TiffClient* client = tCurrentClient;
    if (client != nullptr && handle == static_cast<thandle_t>(client)) KeepMessage(client, module, format, args);
}

// The static's initialiser runs once per process, and C++ makes its first run thread-safe. The
// plain handlers are cleared so nothing is printed, and only errors get an extended handler.
void InstallGlobalHandlers() {
    static const bool installed = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandlerExt(GlobalError);
        TIFFSetWarningHandlerExt(nullptr);
        return true;
    }();
    (void)installed;
}

// With an item size of 1, the stream's item count is a byte count.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    if (size <= 0) return 0;
    TiffClient* client = static_cast<TiffClient*>(handle);
    return static_cast<tmsize_t>(client->stream->Read(buffer, 1, static_cast<size_t>(size)));
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
    if (size <= 0) return 0;
    TiffClient* client = static_cast<TiffClient*>(handle);
    return static_cast<tmsize_t>(client->stream->Write(buffer, 1, static_cast<size_t>(size)));
}

// Positions are shifted by base: with base 100, SEEK_SET to 20 moves the stream to 120 and returns
// 20. Targets before base or beyond the range of long are refused with (toff_t)-1, and so is any
// unknown whence.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    TiffClient* client = static_cast<TiffClient*>(handle);
    const int64_t longMax = std::numeric_limits<long>::max();
    if (offset > static_cast<toff_t>(longMax)) return static_cast<toff_t>(-1);
    int64_t target;
    switch (whence) {
    case SEEK_SET: target = static_cast<int64_t>(client->base) + static_cast<int64_t>(offset); break;
    case SEEK_CUR: target = static_cast<int64_t>(client->stream->Tell()) + static_cast<int64_t>(offset); break;
    case SEEK_END: target = static_cast<int64_t>(client->stream->Size()) + static_cast<int64_t>(offset); break;
    default: return static_cast<toff_t>(-1);
    }
    if (target < client->base || target > longMax) return static_cast<toff_t>(-1);
    if (!client->stream->Seek(static_cast<long>(target), SEEK_SET)) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(target - client->base);
}

int CloseProc(thandle_t) { return 0; }  // the stream belongs to the caller

// Gives the length from base to the end, or 0 when the stream is no longer than base.
// DataCanHoldPicture also calls this directly.
toff_t SizeProc(thandle_t handle) {
    TiffClient* client = static_cast<TiffClient*>(handle);
    const long size = client->stream->Size();
    return size > client->base ? static_cast<toff_t>(size - client->base) : 0;
}

// Returning 0 refuses mapping, so all reads go through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Each handle gets its own handlers, with client as their user data, and a cap of
// kMaxLibraryAllocation on any one allocation. The options object is freed after the open whatever
// the result. Null comes back if either the options allocation or the open fails.
TIFF* OpenTiff(TiffClient* client, const char* mode) {
    InstallGlobalHandlers();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, HandleError, client);
    TIFFOpenOptionsSetWarningHandlerExtR(options, HandleWarning, client);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
    TIFF* tif = TIFFClientOpenExt("TIFF", mode, static_cast<thandle_t>(client), ReadProc, WriteProc, SeekProc,
                                  CloseProc, SizeProc, MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// ---------------------------------------------------------------------------
// Reading

enum RowKind {
    kRowCopy,       // 1, 4 or 8 bits per pixel, one sample: the row as it is
    kRowTwoBit,     // 2 bits per pixel, widened to nibbles
    kRowGray16,     // 16-bit gray, high byte
    kRowGrayAlpha,  // gray and alpha, 8 or 16 bits: 24 bits and the alpha plane
    kRowRgb,        // RGB or RGBA, 8 or 16 bits
};

// ReadLayout fills this from the page's tags, and the defaults hold only where a tag read leaves a
// field unset. Direct later sets kind.
struct PageLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bps = 1;
    uint16_t spp = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t alpha = 0;  // EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA or 0
    bool tiled = false;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t rowsPerStrip = 0;
    int kind = kRowCopy;
};

// index counts samples, not bytes. At 16 bits, sample 3 starts at byte 6 and a value of 0x1234
// yields 0x12. Every other depth reads one byte.
BYTE Sample(const BYTE* row, size_t index, uint16_t bps) {
    if (bps == 16) {
        uint16_t v;
        std::memcpy(&v, row + 2 * index, 2);  // libtiff hands 16-bit samples over in host order
        return static_cast<BYTE>(v >> 8);
    }
    return row[index];
}

// Rounds c * 255 / a to the nearest value: c 64 and a 128 give (16320 + 64) / 128 = 128. Zero
// alpha gives 0, and a colour above its alpha is clamped to 255.
BYTE Unpremultiply(unsigned c, unsigned a) {
    if (a == 0) return 0;
    const unsigned v = (c * 255 + a / 2) / a;
    return static_cast<BYTE>(v > 255 ? 255 : v);
}

// Turns one decoded row, in stored sample order, into an image row of at most dstBytes bytes.
// Where alpha is given, it also writes one byte per pixel of the alpha plane. Colour comes out as
// blue, green, red.
void ConvertRow(const PageLayout& page, const BYTE* src, BYTE* dst, DWORD dstBytes, BYTE* alpha) {
    const uint32_t w = page.width;
    switch (page.kind) {
    case kRowCopy: {
        // Packed rows keep their layout. The copy is limited to the smaller of the row's own bytes
        // and dstBytes.
        const uint64_t bytes = (static_cast<uint64_t>(w) * page.bps + 7) / 8;
        std::memcpy(dst, src, static_cast<size_t>(bytes < dstBytes ? bytes : dstBytes));
        break;
    }
    case kRowTwoBit:
        std::memset(dst, 0, dstBytes);
        for (uint32_t x = 0; x < w; ++x) {
            // Pixel x sits in byte x / 4, top bits first, and goes to byte x / 2, with even pixels
            // in the high nibble. Pixel 5 is bits 5-4 of src[1] and lands in the low nibble of
            // dst[2].
            const BYTE v = (src[x >> 2] >> (6 - 2 * (x & 3))) & 0x03;
            dst[x >> 1] |= static_cast<BYTE>((x & 1) ? v : v << 4);
        }
        break;
    case kRowGray16:
        for (uint32_t x = 0; x < w; ++x) dst[x] = Sample(src, x, 16);
        break;
    case kRowGrayAlpha:
        for (uint32_t x = 0; x < w; ++x) {
            BYTE g = Sample(src, 2 * static_cast<size_t>(x), page.bps);
            const BYTE a = Sample(src, 2 * static_cast<size_t>(x) + 1, page.bps);
            // Associated alpha is undone before min-is-white is inverted, so the inversion acts on
            // the straight gray value.
            if (page.alpha == EXTRASAMPLE_ASSOCALPHA) g = Unpremultiply(g, a);
            if (page.photometric == PHOTOMETRIC_MINISWHITE) g = static_cast<BYTE>(255 - g);
            dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = g;
            alpha[x] = a;
        }
        break;
    case kRowRgb:
        for (uint32_t x = 0; x < w; ++x) {
            // Pixels are spp samples apart, so a fourth sample that is not alpha is stepped over.
            // The fourth sample is read as alpha only when an alpha plane was passed.
            const size_t at = static_cast<size_t>(x) * page.spp;
            BYTE r = Sample(src, at, page.bps);
            BYTE g = Sample(src, at + 1, page.bps);
            BYTE b = Sample(src, at + 2, page.bps);
            if (alpha != nullptr) {
                const BYTE a = Sample(src, at + 3, page.bps);
                if (page.alpha == EXTRASAMPLE_ASSOCALPHA) {
                    r = Unpremultiply(r, a);
                    g = Unpremultiply(g, a);
                    b = Unpremultiply(b, a);
                }
                alpha[x] = a;
            }
            dst[3 * x] = b;
            dst[3 * x + 1] = g;
            dst[3 * x + 2] = r;
        }
        break;
    default: break;
    }
}

// Upper bound of how far each compression can expand data; 0 when there is
// none worth checking.
uint64_t MaxExpansion(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // 2 bytes give at most 128
    case COMPRESSION_LZW: return 4096;     // a 9-bit code gives at most a 4096-byte string
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    case COMPRESSION_JPEG: return 1024;  // at least one bit per 8 x 8 block of 16-bit samples
    // Compressions not listed return 0, and DataCanHoldPicture then lets the page through
    // unchecked.
    default: return 0;
    }
}

// Reads the current directory of an open TIFF into image_. Read runs fixed steps in order:
// ReadLayout fills page_, and Direct picks a row kind. ReadDirect or ReadRgba then fills the
// image, and ApplyOrientation may swap the width, the height and the resolution axes.
// ReadResolution relies on that swap.
class PageReader {
public:
    PageReader(TIFF* tif, TiffClient* client, Image* image) : tif_(tif), client_(client), image_(image) {}

    // Null on success, else the message.
    const char* Read() {
        const char* failure = ReadLayout();
        if (failure != nullptr) return failure;
        if (!DataCanHoldPicture()) return "Corrupted TIFF file!";
        // Direct must run first, because it sets page_.kind, which ReadDirect and ConvertRow
        // depend on.
        failure = Direct() ? ReadDirect() : ReadRgba();
        if (failure != nullptr) return failure;
        if (!ApplyOrientation()) return "Can't allocate memory";
        ReadResolution();
        return nullptr;
    }

private:
    // A message kept by the handlers takes the place of the fixed fallback text.
    const char* Library(const char* fallback) const {
        return client_->message[0] != '\0' ? client_->message : fallback;
    }

    // Only width and height are required, and the other tags fall back to libtiff's defaults. A
    // missing photometric tag is taken as RGB for 3 or more samples, else as min-is-black. Only
    // the first extra sample is looked at for alpha.
    const char* ReadLayout() {
        PageLayout& p = page_;
        if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &p.width) || !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &p.height) ||
            p.width == 0 || p.height == 0) {
            return "Corrupted TIFF file!";
        }
        TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &p.bps);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &p.planar);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_ORIENTATION, &p.orientation);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &p.sampleFormat);
        if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &p.photometric)) {
            p.photometric = p.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        }
        uint16_t extraCount = 0;
        uint16_t* extraTypes = nullptr;
        if (TIFFGetFieldDefaulted(tif_, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 &&
            extraTypes != nullptr &&
            (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA)) {
            p.alpha = extraTypes[0];
        }
        p.tiled = TIFFIsTiled(tif_) != 0;
        if (p.tiled) {
            TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &p.tileWidth);
            TIFFGetField(tif_, TIFFTAG_TILELENGTH, &p.tileHeight);
            if (p.tileWidth == 0 || p.tileHeight == 0) return "Corrupted tiled TIFF file!";
        } else {
            TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
        }
        return nullptr;
    }

    // Rejects a page whose stored data could not decode to its declared size. 10000 x 10000 8-bit
    // gray in LZW is 100,000,000 bytes raw, and even at 4096 to 1 that needs 24,414 bytes. So a 1
    // KB file fails, since 24,414 exceeds 1024 + 4096.
    bool DataCanHoldPicture() const {
        const uint64_t ratio = MaxExpansion(page_.compression);
        if (ratio == 0) return true;
        const uint64_t bits = static_cast<uint64_t>(page_.width) * page_.spp * page_.bps;
        const uint64_t raw = (bits + 7) / 8 * page_.height;
        const uint64_t available = SizeProc(static_cast<thandle_t>(client_));
        return raw / ratio <= available + 4096;
    }

    // Whether the page is read by scanlines or tiles here, and how its rows
    // are converted.
    bool Direct() {
        PageLayout& p = page_;
        // Floating-point and signed samples always go through the RGBA reader.
        if (p.sampleFormat != SAMPLEFORMAT_UINT) return false;
        const bool gray = p.photometric == PHOTOMETRIC_MINISBLACK || p.photometric == PHOTOMETRIC_MINISWHITE;
        if (p.spp == 1 && (gray || p.photometric == PHOTOMETRIC_PALETTE)) {
            switch (p.bps) {
            case 1:
            case 4:
            case 8: p.kind = kRowCopy; break;
            case 2: p.kind = kRowTwoBit; break;
            case 16:
                if (!gray) return false;
                p.kind = kRowGray16;
                break;
            default: return false;
            }
        } else if (p.planar != PLANARCONFIG_CONTIG || (p.bps != 8 && p.bps != 16)) {
            return false;
        } else if (gray && p.spp == 2 && p.alpha != 0) {
            p.kind = kRowGrayAlpha;
        } else if (p.photometric == PHOTOMETRIC_RGB && (p.spp == 3 || p.spp == 4)) {
            p.kind = kRowRgb;
            // A 3-sample page has no alpha, whatever the extra-samples tag said.
            if (p.spp == 3) p.alpha = 0;
        } else {
            return false;
        }
        // Tiles must start on whole bytes of a row.
        if (p.tiled && (static_cast<uint64_t>(p.tileWidth) * p.spp * p.bps) % 8 != 0) return false;
        return true;
    }

    // The alpha plane is made only when asked for. The result is false if either step fails.
    bool CreatePicture(DWORD bpp, bool withAlpha) {
        if (image_->Create(page_.width, page_.height, bpp, 6) == nullptr) return false;
        return !withAlpha || image_->AlphaCreate();
    }

    void SetPalette() {
        const PageLayout& p = page_;
        // levels is 2, 4 or 16 below 8 bits and 256 otherwise. 16-bit gray keeps only its high
        // byte, so 256 entries suit it too.
        const unsigned levels = p.bps >= 8 ? 256 : (1u << p.bps);
        if (p.photometric == PHOTOMETRIC_PALETTE) {
            uint16_t* red = nullptr;
            uint16_t* green = nullptr;
            uint16_t* blue = nullptr;
            if (TIFFGetField(tif_, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue) {
                // Old writers stored 8-bit values; a map with any value above 255
                // holds 16-bit ones.
                bool wide = false;
                for (unsigned i = 0; i < levels; ++i) wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
                const int shift = wide ? 8 : 0;
                for (unsigned i = 0; i < levels; ++i) {
                    image_->SetPaletteColor(static_cast<BYTE>(i), static_cast<BYTE>(red[i] >> shift),
                                            static_cast<BYTE>(green[i] >> shift), static_cast<BYTE>(blue[i] >> shift));
                }
                return;
            }
        }
        // Builds a gray ramp for min-is-black and a reversed one for min-is-white. The ramp is
        // also used when a palette page has no usable colour map. At 2 bits the levels are 0, 85,
        // 170 and 255. Copied min-is-white rows keep their bits and rely on this reversed palette.
        const bool inverted = p.photometric == PHOTOMETRIC_MINISWHITE;
        for (unsigned i = 0; i < levels; ++i) {
            BYTE v = static_cast<BYTE>(i * 255 / (levels - 1));
            if (inverted) v = static_cast<BYTE>(255 - v);
            image_->SetPaletteColor(static_cast<BYTE>(i), v, v, v);
        }
    }

    // Row r, counted from the top of the stored order, is image row height - 1 - r, so GetBits(0)
    // holds the last stored row.
    BYTE* RowFromTop(uint32_t r) const { return image_->GetBits(page_.height - 1 - r); }
    BYTE* AlphaFromTop(uint32_t r) const { return image_->AlphaGetPointer(0, static_cast<LONG>(page_.height - 1 - r)); }

    const char* ReadDirect() {
        const PageLayout& p = page_;
        // Copied rows keep their depth of 1, 4 or 8, and 2-bit rows widen to 4. 16-bit gray
        // narrows to 8, and gray-alpha and RGB become 24 bits.
        DWORD bpp = 24;
        if (p.kind == kRowCopy) bpp = p.bps;
        if (p.kind == kRowTwoBit) bpp = 4;
        if (p.kind == kRowGray16) bpp = 8;
        const bool withAlpha = p.alpha != 0 && (p.kind == kRowRgb || p.kind == kRowGrayAlpha);
        if (!CreatePicture(bpp, withAlpha)) return "Can't allocate memory";
        if (bpp <= 8) SetPalette();
        page_.alpha = withAlpha ? p.alpha : 0;

        // A scanline larger than kMaxWorkBuffer, or a size of zero or less from libtiff, ends the
        // read before any buffer is made.
        const tmsize_t lineSize = TIFFScanlineSize(tif_);
        if (lineSize <= 0 || static_cast<uint64_t>(lineSize) > kMaxWorkBuffer) return "Corrupted TIFF file!";
        const DWORD dstBytes = image_->GetEffWidth();
        if (!p.tiled) {
            BYTE* line = static_cast<BYTE*>(std::calloc(static_cast<size_t>(lineSize), 1));
            if (line == nullptr) return "Can't allocate memory";
            // Rows are requested in order 0, 1, 2 and on, one at a time, through the same buffer.
            for (uint32_t r = 0; r < p.height; ++r) {
                if (TIFFReadScanline(tif_, line, r, 0) < 0) {
                    std::free(line);
                    return Library("Corrupted TIFF file!");
                }
                ConvertRow(page_, line, RowFromTop(r), dstBytes, withAlpha ? AlphaFromTop(r) : nullptr);
            }
            std::free(line);
            return nullptr;
        }

        const tmsize_t tileSize = TIFFTileSize(tif_);
        const tmsize_t tileRowSize = TIFFTileRowSize(tif_);
        // A band is tileHeight full rows. Each tile column is copied into it before its rows are
        // converted.
        uint64_t bandSize = static_cast<uint64_t>(lineSize) * p.tileHeight;
        if (tileSize <= 0 || tileRowSize <= 0 || static_cast<uint64_t>(tileSize) > kMaxWorkBuffer ||
            bandSize > kMaxWorkBuffer) {
            return "Corrupted tiled TIFF file!";
        }
        BYTE* tile = static_cast<BYTE*>(std::calloc(static_cast<size_t>(tileSize), 1));
        BYTE* band = static_cast<BYTE*>(std::calloc(static_cast<size_t>(bandSize), 1));
        const char* failure = nullptr;
        if (tile == nullptr || band == nullptr) failure = "Can't allocate memory";
        for (uint64_t ty = 0; failure == nullptr && ty < p.height; ty += p.tileHeight) {
            // The last band may be short: a height of 100 with tiles 64 high gives bands of 64 and
            // 36 rows.
            const uint32_t rows = static_cast<uint32_t>(p.height - ty < p.tileHeight ? p.height - ty : p.tileHeight);
            for (uint64_t tx = 0; tx < p.width; tx += p.tileWidth) {
                if (TIFFReadTile(tif_, tile, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0) < 0) {
                    failure = "Corrupted tiled TIFF file!";
                    break;
                }
                // Tile tx starts column bytes into a row, and the last tile in a row is cut to
                // what is left. Width 100, 8-bit RGB, tiles 64 wide: lineSize is 300 and
                // tileRowSize 192. The tile at 64 starts at byte 192 and copies 108 of its 192
                // bytes.
                const uint64_t column = tx * p.spp * p.bps / 8;
                const uint64_t left = static_cast<uint64_t>(lineSize) - column;
                const size_t bytes =
                    static_cast<size_t>(static_cast<uint64_t>(tileRowSize) < left ? tileRowSize : left);
                for (uint32_t i = 0; i < rows; ++i) {
                    std::memcpy(band + static_cast<size_t>(i) * lineSize + column,
                                tile + static_cast<size_t>(i) * tileRowSize, bytes);
                }
            }
            // A tile that fails to read leaves failure set, so the partly filled band is not
            // converted.
            for (uint32_t i = 0; failure == nullptr && i < rows; ++i) {
                const uint32_t r = static_cast<uint32_t>(ty) + i;
                ConvertRow(page_, band + static_cast<size_t>(i) * lineSize, RowFromTop(r), dstBytes,
                           withAlpha ? AlphaFromTop(r) : nullptr);
            }
        }
        std::free(tile);
        std::free(band);
        return failure;
    }

    // Handles the pages Direct turns down. libtiff's check text is copied by KeepText into the
    // client, so the returned pointer outlives message.
    const char* ReadRgba() {
        const PageLayout& p = page_;
        char message[1024] = "";
        if (!TIFFRGBAImageOK(tif_, message)) return KeepText(message);
        TIFFRGBAImage rgba;
        std::memset(&rgba, 0, sizeof rgba);
        if (!TIFFRGBAImageBegin(&rgba, tif_, 0, message)) return KeepText(message);
        // Rows in stored order; the orientation is applied afterwards.
        rgba.req_orientation = ORIENTATION_TOPLEFT;
        rgba.orientation = ORIENTATION_TOPLEFT;
        const bool withAlpha = rgba.alpha != 0;
        if (!CreatePicture(24, withAlpha)) {
            TIFFRGBAImageEnd(&rgba);
            return "Can't allocate memory";
        }

        // Rows are fetched in bands of one strip or tile height, at most the page height. The band
        // is then cut so that band * width * 4 bytes stays within kMaxWorkBuffer. A width of
        // 100000 gives 400000-byte rows and at most 671 rows per band.
        uint32_t band = p.tiled ? p.tileHeight : p.rowsPerStrip;
        if (band == 0 || band > p.height) band = p.height;
        const uint64_t rowBytes = static_cast<uint64_t>(p.width) * 4;
        if (rowBytes * band > kMaxWorkBuffer)
            band = static_cast<uint32_t>(kMaxWorkBuffer / rowBytes > 0 ? kMaxWorkBuffer / rowBytes : 1);
        uint32_t* raster = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(rowBytes * band)));
        if (raster == nullptr) {
            TIFFRGBAImageEnd(&rgba);
            return "No space for raster buffer";
        }
        const char* failure = nullptr;
        for (uint64_t next = 0; next < p.height; next += band) {
            const uint32_t r0 = static_cast<uint32_t>(next);
            const uint32_t rows = p.height - r0 < band ? p.height - r0 : band;
            // row_offset tells TIFFRGBAImageGet which stored row the band starts at.
            rgba.row_offset = static_cast<int>(r0);
            rgba.col_offset = 0;
            if (!TIFFRGBAImageGet(&rgba, raster, p.width, rows)) {
                failure = "Corrupted TIFF file!";
                break;
            }
            for (uint32_t i = 0; i < rows; ++i) {
                const uint32_t* src = raster + static_cast<size_t>(i) * p.width;
                BYTE* dst = RowFromTop(r0 + i);
                BYTE* a = withAlpha ? AlphaFromTop(r0 + i) : nullptr;
                for (uint32_t x = 0; x < p.width; ++x) {
                    const uint32_t px = src[x];
                    BYTE red = static_cast<BYTE>(TIFFGetR(px));
                    BYTE green = static_cast<BYTE>(TIFFGetG(px));
                    BYTE blue = static_cast<BYTE>(TIFFGetB(px));
                    if (a != nullptr) {
                        // The RGBA reader hands out premultiplied colour.
                        const BYTE alpha = static_cast<BYTE>(TIFFGetA(px));
                        red = Unpremultiply(red, alpha);
                        green = Unpremultiply(green, alpha);
                        blue = Unpremultiply(blue, alpha);
                        a[x] = alpha;
                    }
                    dst[3 * x] = blue;
                    dst[3 * x + 1] = green;
                    dst[3 * x + 2] = red;
                }
            }
        }
        std::free(raster);
        TIFFRGBAImageEnd(&rgba);
        return failure;
    }

    // Empty text is replaced by the generic message. Storing the text in client_ keeps the result
    // valid after the caller's buffer is gone.
    const char* KeepText(const char* text) {
        std::snprintf(client_->message, sizeof client_->message, "%s", text[0] != '\0' ? text : "Corrupted TIFF file!");
        return client_->message;
    }

    // The stored rows run as the orientation tag says (row 0 at the top,
    // bottom, left or right; column 0 at the left, right, top or bottom); turn
    // the picture so that it shows upright.
    bool ApplyOrientation() {
        const int o = page_.orientation;
        // Only tag values 2 to 8 need turning, so 1 and out-of-range values are left as they are.
        // kImageFlagKeepOrientation skips the turn altogether.
        if (o <= ORIENTATION_TOPLEFT || o > ORIENTATION_LEFTBOT) return true;
        if ((image_->GetFlags() & kImageFlagKeepOrientation) != 0) return true;
        // Read reports a TurnUpright failure as a memory error.
        if (!TurnUpright(*image_, o)) return false;
        // Orientations from LEFTTOP on swap rows and columns. So the page's width and height trade
        // places, and later the X and Y resolutions do too.
        const bool transposed = o >= ORIENTATION_LEFTTOP;
        if (transposed) {
            const uint32_t t = page_.width;
            page_.width = page_.height;
            page_.height = t;
            swapResolution_ = true;
        }
        return true;
    }

    void ReadResolution() {
        float x = 0, y = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_RESOLUTIONUNIT, &unit);
        // Centimetre units are converted to inches: 118.11 per centimetre becomes 299.9994, and
        // adding 0.5 rounds it to 300. Missing or out-of-range values leave the image's DPI
        // unchanged.
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        if (!TIFFGetField(tif_, TIFFTAG_XRESOLUTION, &x)) x = 0;
        if (!TIFFGetField(tif_, TIFFTAG_YRESOLUTION, &y)) y = 0;
        if (swapResolution_) std::swap(x, y);
        const double dx = x * scale + 0.5;
        const double dy = y * scale + 0.5;
        if (dx >= 1.0 && dx < 2147483647.0) image_->SetXDPI(static_cast<LONG>(dx));
        if (dy >= 1.0 && dy < 2147483647.0) image_->SetYDPI(static_cast<LONG>(dy));
    }

    TIFF* tif_;
    TiffClient* client_;
    Image* image_;
    PageLayout page_;
    // ApplyOrientation sets this when the axes swap, and ReadResolution reads it.
    bool swapResolution_ = false;
};

// ---------------------------------------------------------------------------
// Writing

enum WriteKind {
    kWriteCopy,       // 1, 4 or 8 bits as stored (1 bit possibly inverted)
    kWriteGrayAlpha,  // 8-bit gray and the alpha plane
    kWriteRgb,        // 24 bits as red, green, blue
    kWriteRgba,       // red, green, blue and the alpha plane
};

// Every entry i is the gray level of i on the depth's ramp: i for 8 bits,
// 17 i for 4 bits.
bool IsGrayRamp(const Image& image) {
    // Fewer than 16 entries never counts, so a 2-colour palette is never a gray ramp. The step is
    // 255 / (n - 1), which is 1 for 256 entries and 17 for 16.
    const DWORD n = image.GetNumColors();
    if (n < 16) return false;
    const unsigned step = 255 / (n - 1);
    for (DWORD i = 0; i < n; ++i) {
        const RGBQUAD c = image.GetPaletteColor(static_cast<BYTE>(i));
        const unsigned v = i * step;
        if (c.rgbRed != v || c.rgbGreen != v || c.rgbBlue != v) return false;
    }
    return true;
}

// The weights add to 1024, so the shift by 10 keeps white at 255 and black at 0.
unsigned Luminance(RGBQUAD c) { return (306u * c.rgbRed + 601u * c.rgbGreen + 117u * c.rgbBlue) >> 10; }

}  // namespace

// No libtiff handle or client exists until OpenForWriting.
TiffImage::TiffImage() : Image(6), handle(nullptr), client(nullptr), multiPage(false), pageCount(0), pageTotal(0) {}

TiffImage::~TiffImage() { CloseHandle(); }

// The client is made current so that errors libtiff reports while closing land in it. It is
// deleted only after TIFFClose, whose stream procedures still use it. With nothing open, this only
// resets client.
void TiffImage::CloseHandle() {
    if (handle != nullptr) {
        CurrentClient current(static_cast<TiffClient*>(client));
        TIFFClose(handle);
        handle = nullptr;
    }
    delete static_cast<TiffClient*>(client);
    client = nullptr;
}

bool TiffImage::Decode(ByteStream* stream) {
    if (stream == nullptr) {
        SetError("Error encountered while opening TIFF file");
        return false;
    }
    // The client lives on the stack, and every path closes the handle before Decode returns.
    TiffClient bridge;
    bridge.stream = stream;
    // A negative position from Tell is taken as 0.
    bridge.base = stream->Tell();
    bridge.message[0] = '\0';
    if (bridge.base < 0) bridge.base = 0;
    CurrentClient current(&bridge);

    TIFF* tif = OpenTiff(&bridge, "r");
    if (tif == nullptr) {
        SetError("Error encountered while opening TIFF file");
        return false;
    }
    const LONG pages = static_cast<LONG>(TIFFNumberOfDirectories(tif));
    const LONG frame = GetFrame();
    // SetNumFrames runs even on this failure, so the page count is still recorded.
    if (frame < 0 || frame >= pages || !TIFFSetDirectory(tif, static_cast<tdir_t>(frame))) {
        TIFFClose(tif);
        SetNumFrames(pages);
        SetError("Error: page not present in TIFF file");
        return false;
    }
    // Errors left over from opening and choosing the directory are cleared, so Library reports
    // only the page's own errors.
    bridge.message[0] = '\0';

    // The page is read into a separate image that carries this object's flags. Only after a full
    // read does Adopt pass it over, with the frame and page count set.
    Image work(6);
    work.SetFlags(GetFlags());
    PageReader reader(tif, &bridge, &work);
    const char* failure = reader.Read();
    if (failure != nullptr) {
        SetError(failure);
        TIFFClose(tif);
        return false;
    }
    TIFFClose(tif);
    work.SetFrame(frame);
    work.SetNumFrames(pages);
    Adopt(work);
    return true;
}

// Any earlier handle is closed first. The client goes on the heap because WritePage and
// CloseHandle use it after this call. It is stored in client before the open, so CloseHandle frees
// it if the open fails.
bool TiffImage::OpenForWriting(ByteStream* stream) {
    CloseHandle();
    if (stream == nullptr) {
        SetError("invalid file pointer");
        return false;
    }
    TiffClient* bridge = new TiffClient;
    bridge->stream = stream;
    bridge->base = stream->Tell() < 0 ? 0 : stream->Tell();
    bridge->message[0] = '\0';
    client = bridge;
    CurrentClient current(bridge);
    handle = OpenTiff(bridge, "w");
    if (handle == nullptr) {
        CloseHandle();
        SetError("initialization fail");
        return false;
    }
    pageCount = 0;
    return true;
}

// Needs a prior successful OpenForWriting, since handle and client are used without a check.
// Writes one page as a new directory, top row first.
bool TiffImage::WritePage(const Image& page) {
    TiffClient* bridge = static_cast<TiffClient*>(client);
    CurrentClient current(bridge);
    bridge->message[0] = '\0';
    TIFF* tif = handle;
    if (!page.IsValid()) {
        SetError("Error saving TIFF file");
        return false;
    }
    const uint32_t width = page.GetWidth();
    const uint32_t height = page.GetHeight();
    const WORD bpp = page.GetBpp();
    const bool hasAlpha = page.AlphaIsValid();

    // Layout of the written samples.
    WriteKind kind = kWriteCopy;
    uint16_t spp = 1;
    uint16_t bps = bpp;
    // These defaults suit 1-bit pages; other depths overwrite them below.
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    bool invert = false;
    bool colormap = false;
    if (bpp == 24) {
        kind = hasAlpha ? kWriteRgba : kWriteRgb;
        spp = hasAlpha ? 4 : 3;
        bps = 8;
        photometric = PHOTOMETRIC_RGB;
    } else if (bpp == 1) {
        // Written min-is-white: index 0 must be the brighter entry, or every bit
        // is inverted on the way out.
        invert = Luminance(page.GetPaletteColor(0)) < Luminance(page.GetPaletteColor(1));
    } else if (bpp == 8 && hasAlpha) {
        // With a gray-ramp palette, the index is the gray level and is written with its alpha. Any
        // other palette is expanded to colour.
        if (IsGrayRamp(page)) {
            kind = kWriteGrayAlpha;
            spp = 2;
            photometric = PHOTOMETRIC_MINISBLACK;
        } else {
            // A palette cannot carry an extra sample: colour and alpha instead.
            kind = kWriteRgba;
            spp = 4;
            photometric = PHOTOMETRIC_RGB;
        }
    } else {
        // Pages without alpha that are neither 1- nor 24-bit keep their stored values. A gray ramp
        // is written as min-is-black, and any other palette as a palette.
        photometric = IsGrayRamp(page) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
        colormap = photometric == PHOTOMETRIC_PALETTE;
    }

    // A non-zero encode option is used as a TIFF compression code as it stands. Otherwise 1-bit
    // gets CCITT Group 4, 8-bit PackBits, 24-bit JPEG, and any other depth none. The choice goes
    // by the image's depth, so an 8-bit page written as RGBA still gets PackBits.
    const DWORD option = page.GetEncodeOption();
    uint16_t compression = COMPRESSION_NONE;
    if (option != 0) {
        compression = static_cast<uint16_t>(option);
    } else if (bpp == 1) {
        compression = COMPRESSION_CCITTFAX4;
    } else if (bpp == 8) {
        compression = COMPRESSION_PACKBITS;
    } else if (bpp == 24) {
        compression = COMPRESSION_JPEG;
    }

    // Tags are set in one chain that stops at the first failure, and ok then carries through every
    // later step.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Resolution is written, in inches, only when both axes are known.
    if (ok && page.GetXDPI() > 0 && page.GetYDPI() > 0) {
        ok = TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
             TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(page.GetXDPI())) &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(page.GetYDPI()));
    }
    // Two or four samples here always mean gray or colour plus alpha, declared unassociated.
    if (ok && (spp == 2 || spp == 4)) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        ok = ok && TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    uint16_t map[3][256];
    if (ok && colormap) {
        // Entries scale from 8 to 16 bits by 257, so 255 becomes 65535 and 128 becomes 32896. A
        // 4-bit page writes 16 entries.
        const unsigned entries = 1u << bps;
        for (unsigned i = 0; i < entries; ++i) {
            const RGBQUAD c = page.GetPaletteColor(static_cast<BYTE>(i));
            map[0][i] = static_cast<uint16_t>(c.rgbRed * 257);
            map[1][i] = static_cast<uint16_t>(c.rgbGreen * 257);
            map[2][i] = static_cast<uint16_t>(c.rgbBlue * 257);
        }
        ok = TIFFSetField(tif, TIFFTAG_COLORMAP, map[0], map[1], map[2]) != 0;
    }
    if (ok && multiPage) {
        char name[32];
        // Every page gets a name, a number and a total. The 16-bit number and total are capped at
        // 65535.
        std::snprintf(name, sizeof name, "Page %d", pageCount);
        const uint16_t number = static_cast<uint16_t>(pageCount > 65535 ? 65535 : pageCount);
        const uint16_t total = static_cast<uint16_t>(pageTotal > 65535 ? 65535 : pageTotal);
        ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
             TIFFSetField(tif, TIFFTAG_PAGENUMBER, number, total) && TIFFSetField(tif, TIFFTAG_PAGENAME, name);
    } else if (ok) {
        ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) != 0;
    }
    ok = ok && TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // Horizontal prediction is added for LZW at 8 bits per sample and above.
    if (ok && compression == COMPRESSION_LZW && bps >= 8)
        ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (ok && compression == COMPRESSION_JPEG) ok = TIFFSetField(tif, TIFFTAG_JPEGQUALITY, int(page.GetJpegQuality()));
    if (ok) {
        uint32_t rows = TIFFDefaultStripSize(tif, static_cast<uint32_t>(-1));
        // JPEG strips are rounded up to a multiple of 8 rows, so 13 becomes 16.
        if (compression == COMPRESSION_JPEG) rows = (rows + 7) / 8 * 8;
        ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows) != 0;
    }
    if (!ok) {
        // A message kept by the handler is preferred over the generic text.
        SetError(bridge->message[0] != '\0' ? bridge->message : "Error saving TIFF file");
        return false;
    }

    // Rows, top first, built in a buffer: the image itself is never touched.
    const size_t lineBytes = static_cast<size_t>(width) * 4 + 4;
    // Four bytes per pixel covers the widest row kind, RGBA.
    BYTE* line = static_cast<BYTE*>(std::calloc(lineBytes, 1));
    if (line == nullptr) {
        SetError("Can't allocate memory");
        return false;
    }
    // These are the packed source bytes per row: 10 pixels at 1 bit need 2 bytes.
    const size_t packed = (static_cast<size_t>(width) * bpp + 7) / 8;
    for (uint32_t r = 0; ok && r < height; ++r) {
        // Row r from the top is image row height - 1 - r, matching RowFromTop in the reader.
        const LONG y = static_cast<LONG>(height - 1 - r);
        const BYTE* src = page.GetBits(static_cast<DWORD>(y));
        switch (kind) {
        case kWriteCopy:
            std::memcpy(line, src, packed);
            if (invert) {
                for (size_t i = 0; i < packed; ++i) line[i] = static_cast<BYTE>(~line[i]);
            }
            break;
        case kWriteGrayAlpha:
            for (uint32_t x = 0; x < width; ++x) {
                line[2 * x] = src[x];
                line[2 * x + 1] = page.AlphaGet(static_cast<LONG>(x), y);
            }
            break;
        case kWriteRgb:
            for (uint32_t x = 0; x < width; ++x) {
                // The stored bytes are blue, green and red, and the file takes red first.
                line[3 * x] = src[3 * x + 2];
                line[3 * x + 1] = src[3 * x + 1];
                line[3 * x + 2] = src[3 * x];
            }
            break;
        case kWriteRgba:
            for (uint32_t x = 0; x < width; ++x) {
                // GetPixelColor gives colour for palette pages and 24-bit pages alike.
                const RGBQUAD c = page.GetPixelColor(static_cast<LONG>(x), y);
                line[4 * x] = c.rgbRed;
                line[4 * x + 1] = c.rgbGreen;
                line[4 * x + 2] = c.rgbBlue;
                line[4 * x + 3] = page.AlphaGet(static_cast<LONG>(x), y);
            }
            break;
        }
        // Scanlines are written in order, one per row, and a failure ends the loop through ok.
        if (TIFFWriteScanline(tif, line, r, 0) < 0) ok = false;
    }
    std::free(line);
    if (!ok) {
        SetError(bridge->message[0] != '\0' ? bridge->message : "Error saving TIFF file");
        return false;
    }
    // Writing the directory ends this page, and the next WritePage fills a fresh one.
    if (!TIFFWriteDirectory(tif)) {
        SetError("Error saving TIFF directory");
        return false;
    }
    ++pageCount;
    return true;
}

// Writes this image as a single page. CloseHandle runs before the stream is flushed, so libtiff's
// final writes reach the stream first.
bool TiffImage::Encode(ByteStream* stream) {
    if (!OpenForWriting(stream)) return false;
    multiPage = false;
    pageTotal = 1;
    bool ok = WritePage(*this);
    CloseHandle();
    if (ok && !stream->Flush()) {
        SetError("Error saving TIFF file");
        ok = false;
    }
    return ok;
}

// Writes count pages into one file, stopping at the first null or failed page. Once the open
// succeeds, the handle is closed in every case.
bool TiffImage::EncodePages(ByteStream* stream, Image* const* pages, int count) {
    if (pages == nullptr || count <= 0) {
        SetError("Error saving TIFF file");
        return false;
    }
    if (!OpenForWriting(stream)) return false;
    multiPage = true;
    pageTotal = count;
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) {
        if (pages[i] == nullptr) {
            SetError("Error saving TIFF file");
            ok = false;
        } else {
            ok = WritePage(*pages[i]);
        }
    }
    CloseHandle();
    multiPage = false;
    if (ok && !stream->Flush()) {
        SetError("Error saving TIFF file");
        ok = false;
    }
    return ok;
}

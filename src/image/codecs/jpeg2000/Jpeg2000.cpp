// The JPEG-2000 family reader and writer: JP2 files and JPEG-2000 code
// streams through OpenJPEG, PNM, PGX and Sun raster through the small
// readers and writers of Pnm.cpp, Pgx.cpp and Ras.cpp. The
// reader finds out from the data which of the five it has.
#include <openjpeg.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "image/codecs/jpeg2000/Jpeg2000Family.h"

namespace j2kfamily {

const char kErrNoInput[] = "error: cannot open standard input";
const char kErrLoad[] = "error: cannot load image data";
const char kErrComponents[] = "error: too much components";
const char kErrFrame[] = "wrong frame!";
const char kErrConvert[] = "cannot convert to sRGB";
const char kErrNoOutput[] = "error: cannot open standard output";
const char kErrCreate[] = "error : jas_image_create";
const char kErrMemory[] = "error : can't allocate memory";
const char kErrWrite[] = "error : jas_image_writecmpt";
const char kErrEncode[] = "error: cannot encode image\n";
const char kErrKind[] = "JPEG-2000 can save only RGB or GrayScale images";
const char kErrPgxGray[] = "PGX can save only GrayScale images";

namespace {

// Upper bound on component counts, shared by PlanesToImage, CheckSiz and the check after the
// header is read; it also matches the 64-entry Plane array in DecodeWithOpenJpeg.
const int kMaxComponents = 64;

// Rescales a sample from 0..maxValue to 0..levels, rounding to nearest, and leaves it unchanged
// when the ranges match. The product is formed in 64 bits so v * levels cannot overflow. Example:
// v = 2047, maxValue = 4095, levels = 255 gives (521985 + 2047) / 4095 = 127.
uint32_t Scale(uint32_t v, uint32_t maxValue, uint32_t levels) {
    if (maxValue == levels) return v;
    return static_cast<uint32_t>((static_cast<uint64_t>(v) * levels + maxValue / 2) / maxValue);
}

// Counts significant bits, which is the highest set bit plus one: 0 gives 0, 1 gives 1, 255 gives
// 8, 4095 gives 12. The n < 32 bound keeps the shift defined.
int BitsOf(uint32_t v) {
    int n = 0;
    while (n < 32 && (v >> n) != 0) ++n;
    return n;
}

BYTE Clamp8(int64_t v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// Adds count planes of width x height 16-bit samples that all share maxValue. It refuses when the
// product overflows or exceeds half the allocation limit, because each sample takes two bytes.
bool OwnedPlanes::Allocate(int count, DWORD width, DWORD height, uint32_t maxValue) {
    size_t n = 0;
    if (!CheckedMul(width, height, &n) || n > Image::kMaxAllocation / 2) return false;
    for (int i = 0; i < count; ++i) {
        samples.emplace_back();
        std::vector<uint16_t>& s = samples.back();
        s.resize(n);
        Plane p;
        p.width = width;
        p.height = height;
        p.maxValue = maxValue;
        planes.push_back(p);
    }
    // The data16 pointers are set only after both vectors have reached their final size, so no
    // plane keeps a pointer taken before a later growth.
    for (size_t i = 0; i < planes.size(); ++i) planes[i].data16 = samples[i].data();
    return true;
}

// Turns decoded component planes into a 24-bit picture (CMYK, sYCC, RGB, RGB with alpha) or into a
// gray picture of the single component chosen by frame. Plane row r always lands in GetBits(h - 1
// - r), so the output rows are stored bottom-up. Each failure sets *error and returns false.
bool PlanesToImage(const Plane* planes, int count, ColorModel model, LONG frame, DWORD type, Image& out,
                   const char** error) {
    if (count <= 0) {
        *error = kErrLoad;
        return false;
    }
    if (count > kMaxComponents) {
        *error = kErrComponents;
        return false;
    }
    const Plane& p0 = planes[0];
    auto sameGrid = [](const Plane& a, const Plane& b) {
        return a.width == b.width && a.height == b.height && a.dx == b.dx && a.dy == b.dy;
    };
    auto sameKind = [&](const Plane& a, const Plane& b) { return sameGrid(a, b) && a.maxValue == b.maxValue; };

    bool sycc = false;
    bool rgb = false;
    bool withAlpha = false;
    // CMYK is accepted only for exactly four planes with identical grid and depth; any other CMYK
    // layout falls through to the tests below.
    const bool cmyk = count == 4 && model == ColorModel::kCmyk && sameKind(p0, planes[1]) && sameKind(p0, planes[2]) &&
                      sameKind(p0, planes[3]);
    if (cmyk) {
        // Naive inks: each of red, green, blue is what its ink and black leave.
        const DWORD w = p0.width;
        const DWORD h = p0.height;
        if (out.Create(w, h, 24, type) == nullptr) {
            *error = kErrMemory;
            return false;
        }
        const uint64_t m = p0.maxValue;
        for (DWORD r = 0; r < h; ++r) {
            BYTE* dst = out.GetBits(h - 1 - r);
            for (DWORD x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(r) * w + x;
                // Example with m = 255: black 0 gives k = 255, and cyan 0 then gives red 255 * 255
                // / 255 = 255. Black 128 gives k = 127, so the same pixel's red drops to 127.
                const uint64_t k = m - planes[3].Get(i);
                for (int c = 0; c < 3; ++c) {
                    const uint64_t v = (m - planes[c].Get(i)) * k / m;
                    // Component c is written to byte 2 - c because pixels are stored blue, green,
                    // red.
                    dst[x * 3 + 2 - c] = static_cast<BYTE>(Scale(static_cast<uint32_t>(v), p0.maxValue, 255));
                }
            }
        }
        // Colour pictures report one frame, whatever their component count.
        out.SetNumFrames(1);
        return true;
    }
    // sYCC needs both chroma planes alike in grid and depth, and in depth equal to luma; their
    // size may differ from luma's. The non-zero sizes matter because h, w and the chroma sizes are
    // used as divisors and in cb.height - 1 below.
    if (count == 3 && model == ColorModel::kSycc && p0.width > 0 && p0.height > 0 && planes[1].width > 0 &&
        planes[1].height > 0 && sameKind(planes[1], planes[2]) && planes[1].maxValue == p0.maxValue) {
        sycc = true;
    } else if ((count == 3 || count == 4) && model != ColorModel::kGray && sameKind(p0, planes[1]) &&
               sameKind(p0, planes[2])) {
        rgb = true;
        if (count == 4) {
            if (sameGrid(p0, planes[3])) {
                withAlpha = true;
            } else {
                rgb = false;
            }
        }
    }

    if (sycc || rgb) {
        const DWORD w = p0.width;
        const DWORD h = p0.height;
        if (out.Create(w, h, 24, type) == nullptr) {
            *error = kErrMemory;
            return false;
        }
        const uint32_t maxValue = p0.maxValue;
        if (withAlpha && !out.AlphaCreate()) {
            *error = kErrMemory;
            return false;
        }
        // Chroma midpoint, for example (255 + 1) / 2 = 128 for 8-bit samples.
        const int64_t half = (static_cast<int64_t>(maxValue) + 1) / 2;
        for (DWORD r = 0; r < h; ++r) {
            BYTE* dst = out.GetBits(h - 1 - r);
            const size_t rowStart = static_cast<size_t>(r) * w;
            if (rgb) {
                for (DWORD x = 0; x < w; ++x) {
                    const size_t i = rowStart + x;
                    dst[x * 3 + 2] = static_cast<BYTE>(Scale(planes[0].Get(i), maxValue, 255));
                    dst[x * 3 + 1] = static_cast<BYTE>(Scale(planes[1].Get(i), maxValue, 255));
                    dst[x * 3 + 0] = static_cast<BYTE>(Scale(planes[2].Get(i), maxValue, 255));
                }
                if (withAlpha) {
                    BYTE* a = out.AlphaGetPointer(0, static_cast<LONG>(h - 1 - r));
                    for (DWORD x = 0; x < w; ++x)
                        a[x] = static_cast<BYTE>(Scale(planes[3].Get(rowStart + x), planes[3].maxValue, 255));
                }
            } else {
                // Luma at full size, chroma possibly subsampled: each pixel takes the
                // chroma sample that covers it. Fixed-point weights of the sYCC matrix.
                const Plane& cb = planes[1];
                const Plane& cr = planes[2];
                // Picks the chroma row covering luma row r. With h = 100 and cb.height = 50, row
                // 51 uses chroma row 25; the clamp keeps the index inside the plane.
                DWORD cy = static_cast<DWORD>(static_cast<uint64_t>(r) * cb.height / h);
                if (cy >= cb.height) cy = cb.height - 1;
                for (DWORD x = 0; x < w; ++x) {
                    DWORD cx = static_cast<DWORD>(static_cast<uint64_t>(x) * cb.width / w);
                    if (cx >= cb.width) cx = cb.width - 1;
                    const size_t ci = static_cast<size_t>(cy) * cb.width + cx;
                    const int64_t y = p0.Get(rowStart + x);
                    const int64_t u = static_cast<int64_t>(cb.Get(ci)) - half;
                    const int64_t v = static_cast<int64_t>(cr.Get(ci)) - half;
                    // The weights are 65536 times the matrix coefficients (91881 / 65536 is about
                    // 1.402, 116130 / 65536 about 1.772), and adding 32768 before the shift rounds
                    // to nearest.
                    int64_t red = y + ((91881 * v + 32768) >> 16);
                    int64_t green = y - ((22554 * u + 46802 * v + 32768) >> 16);
                    int64_t blue = y + ((116130 * u + 32768) >> 16);
                    const int64_t m = maxValue;
                    // The results are clamped to the sample range before Scale, which takes
                    // unsigned values and must stay within 0..255.
                    red = red < 0 ? 0 : red > m ? m : red;
                    green = green < 0 ? 0 : green > m ? m : green;
                    blue = blue < 0 ? 0 : blue > m ? m : blue;
                    dst[x * 3 + 2] = Clamp8(Scale(static_cast<uint32_t>(red), maxValue, 255));
                    dst[x * 3 + 1] = Clamp8(Scale(static_cast<uint32_t>(green), maxValue, 255));
                    dst[x * 3 + 0] = Clamp8(Scale(static_cast<uint32_t>(blue), maxValue, 255));
                }
            }
        }
        out.SetNumFrames(1);
        return true;
    }

    // One component as a gray picture of up to 8 bits.
    if (frame < 0 || frame >= count) {
        *error = kErrFrame;
        return false;
    }
    const Plane& p = planes[frame];
    const int bits = BitsOf(p.maxValue);
    // Depth is the bit count of maxValue capped at 8: a 1-bit plane makes 1 bpp, and a 12-bit
    // plane makes 8.
    if (out.Create(p.width, p.height, static_cast<DWORD>(bits < 8 ? bits : 8), type) == nullptr) {
        *error = kErrMemory;
        return false;
    }
    out.SetGrayPalette();
    // The depth is read back from the created image. The packing below handles 8 and 4 and treats
    // every other depth as one bit per pixel.
    const WORD bpp = out.GetBpp();
    // Highest index at that depth, for example 15 for 4 bpp.
    const uint32_t levels = (1u << bpp) - 1;
    const DWORD w = p.width;
    const DWORD h = p.height;
    for (DWORD r = 0; r < h; ++r) {
        BYTE* dst = out.GetBits(h - 1 - r);
        const size_t rowStart = static_cast<size_t>(r) * w;
        if (bpp == 8) {
            for (DWORD x = 0; x < w; ++x) dst[x] = static_cast<BYTE>(Scale(p.Get(rowStart + x), p.maxValue, 255));
        } else {
            // Packed pixels are ORed into place, so the row must start at zero.
            std::memset(dst, 0, out.GetEffWidth());
            for (DWORD x = 0; x < w; ++x) {
                const uint32_t v = Scale(p.Get(rowStart + x), p.maxValue, levels);
                if (bpp == 4) {
                    // Even x goes to the high nibble, odd x to the low one.
                    dst[x >> 1] |= static_cast<BYTE>(v << ((x & 1) ? 0 : 4));
                } else {
                    // Most significant bit first: x = 0 uses bit 7.
                    dst[x >> 3] |= static_cast<BYTE>(v << (7 - (x & 7)));
                }
            }
        }
    }
    out.SetNumFrames(count);
    return true;
}

// Fills out with image row `row` counted from the top. Colour rows become interleaved red, green,
// blue (3 * width bytes). Gray rows become one byte per pixel holding the unpacked palette index,
// unscaled, so a 4-bit image yields 0..15.
void TopRowSamples(const Image& image, DWORD row, bool gray, BYTE* out) {
    const BYTE* src = image.GetBits(image.GetHeight() - 1 - row);
    const DWORD w = image.GetWidth();
    if (!gray) {
        for (DWORD x = 0; x < w; ++x) {
            out[x * 3] = src[x * 3 + 2];
            out[x * 3 + 1] = src[x * 3 + 1];
            out[x * 3 + 2] = src[x * 3];
        }
        return;
    }
    switch (image.GetBpp()) {
    case 8: std::memcpy(out, src, w); break;
    case 4:
        for (DWORD x = 0; x < w; ++x) out[x] = static_cast<BYTE>((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4));
        break;
    default:
        for (DWORD x = 0; x < w; ++x) out[x] = static_cast<BYTE>((src[x >> 3] >> (7 - (x & 7))) & 1);
        break;
    }
}

}  // namespace j2kfamily

using namespace j2kfamily;

namespace {

enum class Kind { kUnknown, kJp2, kCodeStream, kPgx, kPnm, kRas };

// JP2 files begin with these twelve bytes, and KindOf compares them exactly.
const BYTE kJp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// Each test first checks that enough bytes were read, so a short head yields kUnknown rather than
// a read past n. PGX needs a space or tab after "PG", and PNM needs a digit 1 to 6 after 'P', so
// the two never both match.
Kind KindOf(const BYTE* head, size_t n) {
    if (n >= 12 && std::memcmp(head, kJp2Signature, 12) == 0) return Kind::kJp2;
    if (n >= 4 && head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51) return Kind::kCodeStream;
    if (n >= 4 && head[0] == 0x59 && head[1] == 0xA6 && head[2] == 0x6A && head[3] == 0x95) return Kind::kRas;
    if (n >= 3 && head[0] == 'P' && head[1] == 'G' && (head[2] == ' ' || head[2] == '\t')) return Kind::kPgx;
    if (n >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') return Kind::kPnm;
    return Kind::kUnknown;
}

// The same numbers select the formats in EncodeJpeg2000's switch: 11 JP2, 12 code stream, 13 PGX,
// 14 PNM, 15 RAS. 0 means unrecognised.
DWORD TypeOf(Kind kind) {
    switch (kind) {
    case Kind::kJp2: return 11;
    case Kind::kCodeStream: return 12;
    case Kind::kPgx: return 13;
    case Kind::kPnm: return 14;
    case Kind::kRas: return 15;
    default: return 0;
    }
}

}  // namespace

// Public form of the detection; it returns 0 when the head matches none of the five.
DWORD j2kfamily::KindOfHead(const BYTE* head, size_t n) { return TypeOf(KindOf(head, n)); }

namespace {

// Reads a big-endian 32-bit value, the byte order of JP2 boxes and code-stream markers.
uint32_t Be32(const BYTE* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint32_t Be16(const BYTE* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

// ---------------------------------------------------------------------------
// OpenJPEG glue: stream callbacks over a ByteStream, quiet message handlers
// that keep the first error text.

struct OpjSource {
    ByteStream* stream;
    // Stream position where the library's data begins; library seek offsets are added to it.
    long base;
};

// Zero bytes read is reported as (OPJ_SIZE_T)-1, which OpenJPEG takes as end of stream; short
// reads are passed on as they are.
OPJ_SIZE_T OpjRead(void* buffer, OPJ_SIZE_T n, void* user) {
    OpjSource* src = static_cast<OpjSource*>(user);
    const size_t got = src->stream->Read(buffer, 1, n);
    return got == 0 ? static_cast<OPJ_SIZE_T>(-1) : got;
}

// All or nothing: a partial write counts as failure.
OPJ_SIZE_T OpjWrite(void* buffer, OPJ_SIZE_T n, void* user) {
    OpjSource* src = static_cast<OpjSource*>(user);
    return src->stream->Write(buffer, 1, n) == n ? n : static_cast<OPJ_SIZE_T>(-1);
}

// Relative move from the current position. Targets below zero or beyond LONG_MAX are refused so
// the cast to long cannot overflow; success returns n.
OPJ_OFF_T OpjSkip(OPJ_OFF_T n, void* user) {
    OpjSource* src = static_cast<OpjSource*>(user);
    const long pos = src->stream->Tell();
    if (pos < 0 || n > static_cast<OPJ_OFF_T>(LONG_MAX) - pos || n < -static_cast<OPJ_OFF_T>(pos)) return -1;
    return src->stream->Seek(static_cast<long>(pos + n), SEEK_SET) ? n : -1;
}

// Absolute position in the library's view, offset by base.
OPJ_BOOL OpjSeek(OPJ_OFF_T pos, void* user) {
    OpjSource* src = static_cast<OpjSource*>(user);
    if (pos < 0 || pos > static_cast<OPJ_OFF_T>(LONG_MAX) - src->base) return OPJ_FALSE;
    return src->stream->Seek(static_cast<long>(src->base + pos), SEEK_SET) ? OPJ_TRUE : OPJ_FALSE;
}

struct OpjLog {
    char text[256];
};

// Keeps only the first message, with trailing line breaks removed and at most 255 characters;
// later errors are ignored.
void OpjOnError(const char* message, void* user) {
    OpjLog* log = static_cast<OpjLog*>(user);
    if (log->text[0] != '\0' || message == nullptr) return;
    size_t n = std::strlen(message);
    while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == '\r')) --n;
    if (n > sizeof(log->text) - 1) n = sizeof(log->text) - 1;
    std::memcpy(log->text, message, n);
    log->text[n] = '\0';
}

// Info and warning messages are discarded.
void OpjOnNothing(const char*, void*) {}

// What the code stream's SIZ marker declares, read before the library sees
// the data, so that absurd sizes and tile counts are refused before it
// allocates anything for them.
bool CheckSiz(const BYTE* p, size_t n, uint64_t streamBytes, const char** error) {
    *error = kErrLoad;
    // 42 bytes reach the component-count field of SIZ: the SOC and SIZ markers, Lsiz, Rsiz, then
    // eight 32-bit sizes and offsets from offset 8.
    if (n < 42 || p[0] != 0xFF || p[1] != 0x4F || p[2] != 0xFF || p[3] != 0x51) return false;
    const uint32_t xsiz = Be32(p + 8), ysiz = Be32(p + 12), xo = Be32(p + 16), yo = Be32(p + 20);
    const uint32_t xt = Be32(p + 24), yt = Be32(p + 28), xto = Be32(p + 32), yto = Be32(p + 36);
    const uint32_t comps = Be16(p + 40);
    if (comps == 0) return false;
    if (comps > 64) {
        *error = kErrComponents;
        return false;
    }
    // Picture and tile sizes must be non-empty, and the tile grid origin must lie at or before the
    // image origin.
    if (xsiz <= xo || ysiz <= yo || xt == 0 || yt == 0 || xto > xo || yto > yo) return false;
    // Each component adds three bytes: precision, then horizontal and vertical subsampling.
    if (n < 42 + 3 * static_cast<size_t>(comps)) return false;
    const uint64_t w = xsiz - xo;
    const uint64_t h = ysiz - yo;
    // Tile columns times tile rows, each a ceiling division. Example: xsiz = 1000, xto = 0, xt =
    // 256 gives 4 columns; ysiz = 600, yt = 256 gives 3 rows; 12 tiles.
    const uint64_t tiles =
        ((static_cast<uint64_t>(xsiz) - xto + xt - 1) / xt) * ((static_cast<uint64_t>(ysiz) - yto + yt - 1) / yt);
    uint64_t samples = 0;
    for (uint32_t c = 0; c < comps; ++c) {
        const BYTE* s = p + 42 + 3 * c;
        // Precision is the low seven bits plus one; the top bit marks signed samples.
        const uint32_t prec = (s[0] & 0x7F) + 1u;
        const uint32_t dx = s[1], dy = s[2];
        if (prec > 31 || dx == 0 || dy == 0) return false;
        // A component's width is ceil(xsiz / dx) - ceil(xo / dx). For example, xsiz = 1001, xo =
        // 1, dx = 2 gives 501 - 1 = 500.
        samples += ((static_cast<uint64_t>(xsiz) + dx - 1) / dx - (static_cast<uint64_t>(xo) + dx - 1) / dx) *
                   ((static_cast<uint64_t>(ysiz) + dy - 1) / dy - (static_cast<uint64_t>(yo) + dy - 1) / dy);
    }
    // The picture must be one the image object can hold, the library's
    // samples (4 bytes each) must stay within the same limit, the tile
    // tables within reason, and even an extremely compressible stream cannot
    // stand for more than 2^18 samples per byte.
    const uint64_t limit = Image::kMaxAllocation;
    // Example of the last test: a 1000-byte stream may declare at most 262,144,000 samples.
    if (w * h > limit / 3 || samples > limit / 4 || tiles * comps > 65536 || samples > (streamBytes << 18)) {
        *error = kErrMemory;
        return false;
    }
    // Every tile has at least one tile-part, and a tile-part takes at least
    // its SOT marker segment (12 bytes) and SOD (2): a stream shorter than
    // that cannot hold the tiles it declares.
    if (tiles * 14 > streamBytes) return false;
    return true;
}

// Finds the code stream inside a JP2 file (the contents of its jp2c box) and
// reads its first bytes; the stream position is left anywhere.
bool FindCodeStream(ByteStream* stream, long start, long size, BYTE* head, size_t* n) {
    // Walks the top-level boxes from start, at most 10000 of them. *n enters as the capacity of
    // head and leaves as the number of bytes read.
    long pos = start;
    for (int boxes = 0; boxes < 10000; ++boxes) {
        BYTE b[16];
        if (!stream->Seek(pos, SEEK_SET) || stream->Read(b, 1, 8) != 8) return false;
        uint64_t len = Be32(b);
        long header = 8;
        // A length of 1 means a 64-bit length follows the type; 0 means the box runs to the end of
        // the data.
        if (len == 1) {
            if (stream->Read(b + 8, 1, 8) != 8) return false;
            len = (static_cast<uint64_t>(Be32(b + 8)) << 32) | Be32(b + 12);
            header = 16;
        } else if (len == 0) {
            len = static_cast<uint64_t>(size - pos);
        }
        // The read continues right after the box header, so head receives the first bytes of the
        // code stream.
        if (std::memcmp(b + 4, "jp2c", 4) == 0) {
            *n = stream->Read(head, 1, *n);
            return true;
        }
        // A length shorter than its own header would not advance pos, and one reaching past the
        // end cannot be followed; either ends the search.
        if (len < static_cast<uint64_t>(header) || len > static_cast<uint64_t>(size - pos)) return false;
        pos += static_cast<long>(len);
    }
    return false;
}

// Checks SIZ on its own, then runs OpenJPEG over the stream from start and converts the result
// with PlanesToImage. On failure, error receives the library's first message if there is one, else
// this function's own text.
bool DecodeWithOpenJpeg(ByteStream* stream, Kind kind, Image& out, LONG frame, char* error, size_t errorSize) {
    const char* text = kErrLoad;
    const long start = stream->Tell();
    const long size = stream->Size();
    if (start < 0 || size < start) {
        std::snprintf(error, errorSize, "%s", kErrNoInput);
        return false;
    }
    BYTE head[256];
    size_t n = sizeof(head);
    bool found = true;
    if (kind == Kind::kJp2) {
        found = FindCodeStream(stream, start, size, head, &n);
    } else {
        n = stream->Read(head, 1, n);
    }
    // Rewinding to start lets the library read the whole file, JP2 boxes included, from its
    // beginning.
    if (!found || !CheckSiz(head, n, static_cast<uint64_t>(size - start), &text) || !stream->Seek(start, SEEK_SET)) {
        std::snprintf(error, errorSize, "%s", text);
        return false;
    }

    OpjLog log;
    log.text[0] = '\0';
    OpjSource source{stream, start};
    opj_codec_t* codec = opj_create_decompress(kind == Kind::kJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    // OPJ_TRUE makes this an input stream.
    opj_stream_t* input = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_image_t* image = nullptr;
    bool ok = codec != nullptr && input != nullptr;
    if (!ok) text = "cannot initialize JPEG-2000";
    if (ok) {
        opj_set_info_handler(codec, OpjOnNothing, nullptr);
        opj_set_warning_handler(codec, OpjOnNothing, nullptr);
        opj_set_error_handler(codec, OpjOnError, &log);
        opj_stream_set_user_data(input, &source, nullptr);
        opj_stream_set_user_data_length(input, static_cast<OPJ_UINT64>(size - start));
        opj_stream_set_read_function(input, OpjRead);
        opj_stream_set_skip_function(input, OpjSkip);
        opj_stream_set_seek_function(input, OpjSeek);
        opj_dparameters_t params;
        opj_set_default_decoder_parameters(&params);
        ok = opj_setup_decoder(codec, &params);
        if (ok) {
            // One thread; a library built without threads simply says no.
            opj_codec_set_threads(codec, 1);
            ok = opj_read_header(input, codec, &image) && image != nullptr;
        }
    }
    // More than 64 components would overrun the planes array below. The library log is cleared so
    // that this function's own message is the one reported.
    if (ok && (image->numcomps == 0 || image->numcomps > 64)) {
        text = image->numcomps > 64 ? kErrComponents : kErrLoad;
        ok = false;
        log.text[0] = '\0';
    }
    // Short-circuit order: decoding runs only when setup and header succeeded, and end_decompress
    // only after a successful decode.
    ok = ok && opj_decode(codec, input, image) && opj_end_decompress(codec, input);

    if (ok) {
        Plane planes[64];
        const int count = static_cast<int>(image->numcomps);
        for (int i = 0; i < count && ok; ++i) {
            const opj_image_comp_t& c = image->comps[i];
            // A precision of at most 31 keeps 1ull << prec - 1 within uint32_t.
            if (c.data == nullptr || c.prec == 0 || c.prec > 31 || c.w == 0 || c.h == 0) {
                ok = false;
                break;
            }
            planes[i].width = c.w;
            planes[i].height = c.h;
            planes[i].dx = c.dx;
            planes[i].dy = c.dy;
            planes[i].maxValue = static_cast<uint32_t>((1ull << c.prec) - 1);
            // Signed components get half their range as offset, 128 for 8 bits; unsigned ones get
            // zero.
            planes[i].offset = c.sgnd ? (1ll << (c.prec - 1)) : 0;
            // The planes point into the library's image, so conversion must finish before
            // opj_image_destroy below.
            planes[i].data32 = c.data;
        }
        if (ok) {
            ColorModel model = ColorModel::kUnknown;
            switch (image->color_space) {
            case OPJ_CLRSPC_SRGB: model = ColorModel::kSrgb; break;
            case OPJ_CLRSPC_GRAY: model = ColorModel::kGray; break;
            case OPJ_CLRSPC_SYCC: model = ColorModel::kSycc; break;
            case OPJ_CLRSPC_CMYK: model = ColorModel::kCmyk; break;
            default: break;
            }
            // Three components with subsampled chroma and no colour space of
            // their own are taken for luma and chroma.
            if (count == 3 && model == ColorModel::kUnknown && planes[1].dx == planes[2].dx &&
                planes[1].dy == planes[2].dy && (planes[1].dx > planes[0].dx || planes[1].dy > planes[0].dy))
                model = ColorModel::kSycc;
            const char* convError = kErrLoad;
            ok = PlanesToImage(planes, count, model, frame, TypeOf(kind), out, &convError);
            if (!ok) {
                text = convError;
                // Cleared so the conversion error is reported rather than an earlier library
                // message.
                log.text[0] = '\0';
            }
        }
    }
    if (!ok) std::snprintf(error, errorSize, "%s", log.text[0] != '\0' ? log.text : text);
    // Each object is released only if it was created, image first.
    if (image != nullptr) opj_image_destroy(image);
    if (input != nullptr) opj_stream_destroy(input);
    if (codec != nullptr) opj_destroy_codec(codec);
    return ok;
}

// Builds one 8-bit gray or three 8-bit sRGB components from the image rows, top row first, and
// encodes them as a single quality layer. error receives one fixed text for any library failure.
bool EncodeWithOpenJpeg(ByteStream* stream, const Image& src, bool gray, bool jp2, BYTE quality, char* error,
                        size_t errorSize) {
    const DWORD w = src.GetWidth();
    const DWORD h = src.GetHeight();
    const int count = gray ? 1 : 3;
    opj_image_cmptparm_t parms[3];
    std::memset(parms, 0, sizeof(parms));
    for (int i = 0; i < count; ++i) {
        parms[i].dx = 1;
        parms[i].dy = 1;
        parms[i].w = w;
        parms[i].h = h;
        parms[i].prec = 8;
        parms[i].sgnd = 0;
    }
    opj_image_t* image =
        opj_image_create(static_cast<OPJ_UINT32>(count), parms, gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (image == nullptr) {
        std::snprintf(error, errorSize, "%s", kErrCreate);
        return false;
    }
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = w;
    image->y1 = h;
    // Three bytes per pixel even for gray, the most TopRowSamples writes.
    std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[static_cast<size_t>(w) * 3]);
    bool ok = row != nullptr;
    for (DWORD r = 0; ok && r < h; ++r) {
        TopRowSamples(src, r, gray, row.get());
        const size_t base = static_cast<size_t>(r) * w;
        for (int c = 0; c < count; ++c) {
            OPJ_INT32* d = image->comps[c].data + base;
            // Samples sit interleaved in row, component c of pixel x at x * count + c.
            for (DWORD x = 0; x < w; ++x) d[x] = row[static_cast<size_t>(x) * count + c];
        }
    }
    if (!ok) {
        opj_image_destroy(image);
        std::snprintf(error, errorSize, "%s", kErrMemory);
        return false;
    }

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    // The rate is the quality as a fraction of the uncompressed size; the
    // library takes it as a compression ratio, 1 meaning lossless.
    const int q = quality < 1 ? 1 : quality > 100 ? 100 : quality;
    // Quality 100 gives 0, quality 25 gives 4, and quality 10 gives 10; values outside 1..100 are
    // clamped first.
    params.tcp_rates[0] = q >= 100 ? 0.0f : 100.0f / static_cast<float>(q);
    // The component transform applies only to three components.
    params.tcp_mct = count == 3 ? 1 : 0;
    // Fewer resolution levels for small pictures: each level halves the size.
    int levels = 1;
    DWORD side = w < h ? w : h;
    while (levels < 6 && (side >> levels) > 0) ++levels;
    params.numresolution = levels;

    OpjLog log;
    log.text[0] = '\0';
    const long start = stream->Tell();
    OpjSource target{stream, start < 0 ? 0 : start};
    opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    // OPJ_FALSE makes this an output stream.
    opj_stream_t* output = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    // A negative start fails here, after creation, so the same cleanup below still runs.
    ok = codec != nullptr && output != nullptr && start >= 0;
    if (ok) {
        opj_set_info_handler(codec, OpjOnNothing, nullptr);
        opj_set_warning_handler(codec, OpjOnNothing, nullptr);
        opj_set_error_handler(codec, OpjOnError, &log);
        opj_stream_set_user_data(output, &target, nullptr);
        opj_stream_set_write_function(output, OpjWrite);
        opj_stream_set_skip_function(output, OpjSkip);
        opj_stream_set_seek_function(output, OpjSeek);
        ok = opj_setup_encoder(codec, &params, image) && opj_start_compress(codec, image, output) &&
             opj_encode(codec, output) && opj_end_compress(codec, output);
    }
    if (!ok) std::snprintf(error, errorSize, "%s", kErrEncode);
    if (output != nullptr) opj_stream_destroy(output);
    if (codec != nullptr) opj_destroy_codec(codec);
    // The image is destroyed on every path that created it.
    opj_image_destroy(image);
    return ok;
}

}  // namespace

// Sniffs up to 12 bytes, rewinds, and decodes into a separate Image that inherits this one's
// settings. Only on success does Adopt replace this image, so a failure leaves it unchanged apart
// from the error text.
bool Image::DecodeJpeg2000(ByteStream* stream) {
    if (stream == nullptr) {
        SetError(kErrNoInput);
        return false;
    }
    const long start = stream->Tell();
    BYTE head[12];
    // Short streams give n < 12; KindOf checks lengths itself.
    const size_t n = stream->Read(head, 1, sizeof(head));
    if (start < 0 || !stream->Seek(start, SEEK_SET)) {
        SetError(kErrNoInput);
        return false;
    }
    const Kind kind = KindOf(head, n);
    if (kind == Kind::kUnknown) {
        SetError(kErrLoad);
        return false;
    }

    Image result;
    result.InheritInfo(*this);
    const char* error = kErrLoad;
    bool ok = false;
    if (kind == Kind::kJp2 || kind == Kind::kCodeStream) {
        char text[256];
        ok = DecodeWithOpenJpeg(stream, kind, result, info.frame, text, sizeof(text));
        if (!ok) {
            SetError(text);
            return false;
        }
    } else {
        OwnedPlanes planes;
        switch (kind) {
        case Kind::kPnm: ok = ReadPnm(stream, &planes, &error); break;
        case Kind::kPgx: ok = ReadPgx(stream, &planes, &error); break;
        // Only RAS remains here, since unknown kinds were rejected above.
        default: ok = ReadRas(stream, &planes, &error); break;
        }
        // planes owns the samples and lives to the end of this block, past the conversion.
        ok = ok && PlanesToImage(planes.planes.data(), static_cast<int>(planes.planes.size()), planes.model, info.frame,
                                 TypeOf(kind), result, &error);
        if (!ok) {
            SetError(error);
            return false;
        }
    }
    Adopt(result);
    return true;
}

// type picks the format with the numbers TypeOf returns, and any other value is refused.
bool Image::EncodeJpeg2000(ByteStream* stream, DWORD type) {
    if (stream == nullptr) {
        SetError(kErrNoOutput);
        return false;
    }
    if (!IsValid()) {
        SetError(kErrCreate);
        return false;
    }
    // Every palette image is handled as gray and must have a gray palette; deeper images are
    // written as RGB.
    const bool gray = GetBpp() <= 8;
    if (gray && !IsGrayScale()) {
        SetError(kErrKind);
        return false;
    }
    switch (type) {
    case 11:
    case 12: {
        char text[256];
        // JP2 container for 11, bare code stream for 12, both at the image's jpegQuality.
        if (!EncodeWithOpenJpeg(stream, *this, gray, type == 11, info.jpegQuality, text, sizeof(text))) {
            SetError(text);
            return false;
        }
        return true;
    }
    case 13:
        if (!gray) {
            SetError(kErrPgxGray);
            return false;
        }
        if (!WritePgx(stream, *this)) {
            SetError(kErrWrite);
            return false;
        }
        return true;
    case 14:
        if (!WritePnm(stream, *this, gray)) {
            SetError(kErrWrite);
            return false;
        }
        return true;
    case 15:
        if (!WriteRas(stream, *this, gray)) {
            SetError(kErrWrite);
            return false;
        }
        return true;
    default: SetError(kErrEncode); return false;
    }
}

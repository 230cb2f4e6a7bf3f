// JPEG codec on libjpeg (libjpeg-turbo with the 6b interface).
//
// Every call into libjpeg happens inside one C-style function per operation
// (RunJpegDecode, RunJpegEncode). libjpeg reports a fatal error by calling
// error_exit, which here formats the library's message into the job and
// longjmps back into that function; nothing with a destructor lives in it, so
// the jump skips no C++ clean-up. The C++ side talks to it through plain job
// records and a few callbacks that never call libjpeg themselves.
#include "image/codecs/JpegImage.h"
#include "image/codecs/Orientation.h"
#include "image/core/ImageTypes.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace {

// ---------------------------------------------------------------------------
// libjpeg glue

const size_t kStreamBufferSize = 4096;
// Reading takes larger bites: a large photograph is then read in a few
// hundred calls rather than a few thousand.
const size_t kSourceBufferSize = size_t(64) << 10;
// libjpeg's own working memory (whole-image coefficient arrays of progressive
// files) may not grow past this; beyond it the library fails cleanly.
const long kMaxLibraryMemory = 1L << 30;
// A progressive file may repeat scans without end; each one costs a pass
// over the whole picture.
const int kMaxScans = 500;

struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool ownMessage;  // message set by us, not by the library
    int warnings;
};

void JpegErrorExit(j_common_ptr cinfo) {
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    if (!err->ownMessage) (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

// Warnings (corrupt data the library works around) are counted, never printed.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0) reinterpret_cast<JpegErrorManager*>(cinfo->err)->warnings++;
}

void JpegOutputMessage(j_common_ptr) {}

void JpegFail(j_common_ptr cinfo, const char* text) {
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", text);
    err->ownMessage = true;
    (*cinfo->err->error_exit)(cinfo);
}

void JpegInstallErrors(j_common_ptr cinfo, JpegErrorManager* err) {
    cinfo->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = JpegErrorExit;
    err->pub.emit_message = JpegEmitMessage;
    err->pub.output_message = JpegOutputMessage;
    err->message[0] = '\0';
    err->ownMessage = false;
    err->warnings = 0;
}

void JpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) JpegFail(cinfo, "Too many scans in JPEG file");
}

// Source manager over a ByteStream. At the end of the data it hands libjpeg
// a fake end-of-image marker (with a warning), as the library's own stdio
// source does, so that a truncated file still shows what it holds.
struct JpegSource {
    jpeg_source_mgr pub;
    ByteStream* stream;
    bool startOfFile;
    bool atEnd;  // the buffer holds the fake end-of-image marker
    JOCTET buffer[kSourceBufferSize];
};

void SourceInit(j_decompress_ptr cinfo) {
    JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
    src->startOfFile = true;
    src->atEnd = false;
}

boolean SourceFill(j_decompress_ptr cinfo) {
    JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
    size_t n = src->stream->Read(src->buffer, 1, kSourceBufferSize);
    if (n == 0) {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
        src->atEnd = true;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->startOfFile = false;
    return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        (*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

// Gives back what was read ahead, so that the stream ends up right after
// the data libjpeg consumed.
void SourceTerm(j_decompress_ptr cinfo) {
    JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
    const size_t left = src->pub.bytes_in_buffer;
    if (left > 0 && left <= kSourceBufferSize && !src->atEnd) {
        src->stream->Seek(-static_cast<long>(left), SEEK_CUR);
    }
    src->pub.bytes_in_buffer = 0;
}

void JpegUseStreamSource(j_decompress_ptr cinfo, JpegSource* src, ByteStream* stream) {
    src->stream = stream;
    src->pub.init_source = SourceInit;
    src->pub.fill_input_buffer = SourceFill;
    src->pub.skip_input_data = SourceSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = SourceTerm;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    cinfo->src = &src->pub;
}

// Destination manager over a ByteStream.
struct JpegDestination {
    jpeg_destination_mgr pub;
    ByteStream* stream;
    JOCTET buffer[kStreamBufferSize];
};

void DestinationInit(j_compress_ptr cinfo) {
    JpegDestination* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kStreamBufferSize;
}

boolean DestinationEmpty(j_compress_ptr cinfo) {
    JpegDestination* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    if (dest->stream->Write(dest->buffer, 1, kStreamBufferSize) != kStreamBufferSize) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kStreamBufferSize;
    return TRUE;
}

void DestinationTerm(j_compress_ptr cinfo) {
    JpegDestination* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    const size_t n = kStreamBufferSize - dest->pub.free_in_buffer;
    if (n > 0 && dest->stream->Write(dest->buffer, 1, n) != n) ERREXIT(cinfo, JERR_FILE_WRITE);
    if (!dest->stream->Flush()) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void JpegUseStreamDestination(j_compress_ptr cinfo, JpegDestination* dest, ByteStream* stream) {
    dest->stream = stream;
    dest->pub.init_destination = DestinationInit;
    dest->pub.empty_output_buffer = DestinationEmpty;
    dest->pub.term_destination = DestinationTerm;
    cinfo->dest = &dest->pub;
}

// How decoded rows reach the image.
enum JpegRowKind {
    kRowsDirect = 0,  // gray or BGR straight into the image row
    kRowsRgb = 1,     // RGB into the image row, red and blue swapped after
    kRowsCmyk = 2,    // four components through a scratch row
};

struct JpegDecodeJob {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    JpegSource source;
    jpeg_progress_mgr progress;
    ByteStream* stream;
    // Set by begin: where the rows go. Row 0 of the file is the top row,
    // stored last in the bottom-up block, which comes unfilled: every row is
    // written.
    void* owner;
    int (*begin)(JpegDecodeJob* job);
    BYTE* bits;
    DWORD effWidth;
    int rowKind;
};

// All of the reading. Answers 1 on success; 0 with err.message set (or empty
// when begin refused, which leaves its own text).
int RunJpegDecode(JpegDecodeJob* job) {
    j_decompress_ptr cinfo = &job->cinfo;
    JpegInstallErrors(reinterpret_cast<j_common_ptr>(cinfo), &job->err);
    if (setjmp(job->err.jump)) {
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxLibraryMemory;
    job->progress.progress_monitor = JpegProgress;
    cinfo->progress = &job->progress;
    JpegUseStreamSource(cinfo, &job->source, job->stream);

    jpeg_read_header(cinfo, TRUE);
    job->rowKind = kRowsDirect;
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo->out_color_space = JCS_GRAYSCALE; break;
    case JCS_YCbCr:
    case JCS_RGB: cinfo->out_color_space = JCS_EXT_BGR; break;
    case JCS_CMYK:
    case JCS_YCCK: cinfo->out_color_space = JCS_CMYK; break;
    default: break;  // components as they are
    }
    jpeg_calc_output_dimensions(cinfo);
    const int components = cinfo->output_components;
    if (components == 3 && cinfo->out_color_space != JCS_EXT_BGR) job->rowKind = kRowsRgb;
    if (components == 4) job->rowKind = kRowsCmyk;
    if (components != 1 && components != 3 && components != 4) {
        JpegFail(reinterpret_cast<j_common_ptr>(cinfo), "Unsupported color conversion request");
    }
    if (!job->begin(job)) {
        jpeg_destroy_decompress(cinfo);
        return 0;
    }

    jpeg_start_decompress(cinfo);
    const JDIMENSION width = cinfo->output_width;
    const JDIMENSION height = cinfo->output_height;
    JSAMPARRAY scratch = nullptr;
    if (job->rowKind == kRowsCmyk) {
        scratch = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, width * 4, 1);
    }
    while (cinfo->output_scanline < height) {
        BYTE* row = job->bits + static_cast<size_t>(height - 1 - cinfo->output_scanline) * job->effWidth;
        JSAMPROW target = scratch != nullptr ? scratch[0] : row;
        if (jpeg_read_scanlines(cinfo, &target, 1) != 1) break;
        if (job->rowKind == kRowsCmyk) {
            const JSAMPLE* c = scratch[0];
            for (JDIMENSION x = 0; x < width; ++x, c += 4, row += 3) {
                const unsigned k = c[3];
                row[0] = static_cast<BYTE>(c[2] * k / 255);
                row[1] = static_cast<BYTE>(c[1] * k / 255);
                row[2] = static_cast<BYTE>(c[0] * k / 255);
            }
        } else if (job->rowKind == kRowsRgb) {
            for (JDIMENSION x = 0; x < width; ++x, row += 3) {
                const BYTE r = row[0];
                row[0] = row[2];
                row[2] = r;
            }
        }
    }
    // Rows the library did not give are blank rather than what the memory held.
    for (JDIMENSION y = cinfo->output_scanline; y < height; ++y)
        std::memset(job->bits + static_cast<size_t>(height - 1 - y) * job->effWidth, 0, job->effWidth);
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return 1;
}

struct JpegEncodeJob {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    JpegDestination dest;
    ByteStream* stream;
    JDIMENSION width;
    JDIMENSION height;
    int components;  // 1 gray, 3 blue-green-red
    int quality;
    UINT16 xDensity;
    UINT16 yDensity;
    // Row y counted from the top, in the layout above.
    void* owner;
    const BYTE* (*row)(JpegEncodeJob* job, JDIMENSION y);
};

int RunJpegEncode(JpegEncodeJob* job) {
    j_compress_ptr cinfo = &job->cinfo;
    JpegInstallErrors(reinterpret_cast<j_common_ptr>(cinfo), &job->err);
    if (setjmp(job->err.jump)) {
        jpeg_destroy_compress(cinfo);
        return 0;
    }
    jpeg_create_compress(cinfo);
    JpegUseStreamDestination(cinfo, &job->dest, job->stream);
    cinfo->image_width = job->width;
    cinfo->image_height = job->height;
    cinfo->input_components = job->components;
    cinfo->in_color_space = job->components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, TRUE);
    cinfo->density_unit = 1;
    cinfo->X_density = job->xDensity;
    cinfo->Y_density = job->yDensity;
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(job->row(job, cinfo->next_scanline));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return 1;
}

// ---------------------------------------------------------------------------
// EXIF

const int kMaxSections = 256;
const int kMaxPadding = 16;
const int kMaxDirectoryDepth = 4;

const BYTE kMarkerSoi = 0xD8;
const BYTE kMarkerEoi = 0xD9;
const BYTE kMarkerSos = 0xDA;
const BYTE kMarkerApp1 = 0xE1;

const unsigned kTagMake = 0x010F;
const unsigned kTagModel = 0x0110;
const unsigned kTagOrientation = 0x0112;
const unsigned kTagDateTime = 0x0132;
const unsigned kTagExifDirectory = 0x8769;
const unsigned kTagDateTimeOriginal = 0x9003;
const unsigned kTagInteropDirectory = 0xA005;
const unsigned kTagFocalPlaneXRes = 0xA20E;
const unsigned kTagFocalPlaneYRes = 0xA20F;
const unsigned kTagFocalPlaneUnit = 0xA210;

// Bytes per component of the TIFF field types 1..12.
const unsigned kFormatBytes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Reads the TIFF structure inside an EXIF block. Every offset is checked
// against the block before it is used.
class ExifParser {
public:
    ExifParser(const BYTE* data, size_t size, JpegImage::ExifInfo* out)
        : data_(data), size_(size), out_(out), motorola_(false) {}

    // Null on success, else the message.
    const char* Parse() {
        if (size_ < 6 || std::memcmp(data_, "Exif\0\0", 6) != 0) return "Incorrect Exif header";
        tiff_ = data_ + 6;
        tiffSize_ = size_ - 6;
        if (tiffSize_ < 8) return "Incorrect Exif header";
        if (tiff_[0] == 'I' && tiff_[1] == 'I') {
            motorola_ = false;
        } else if (tiff_[0] == 'M' && tiff_[1] == 'M') {
            motorola_ = true;
        } else {
            return "Invalid Exif alignment marker.";
        }
        if (Get16(tiff_ + 2) != 0x2A) return "Invalid Exif start (1)";
        const uint32_t first = Get32(tiff_ + 4);
        if (first < 8 || first > tiffSize_ - 2) return "Suspicious offset of first IFD value";
        return ReadDirectory(first, 0);
    }

private:
    unsigned Get16(const BYTE* p) const {
        return motorola_ ? (unsigned(p[0]) << 8) | p[1] : (unsigned(p[1]) << 8) | p[0];
    }
    uint32_t Get32(const BYTE* p) const {
        return motorola_ ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                         : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }

    // One value of the given format at p (which holds kFormatBytes[format]
    // bytes).
    double Number(const BYTE* p, unsigned format) const {
        switch (format) {
        case 1: return p[0];
        case 6: return static_cast<int8_t>(p[0]);
        case 3: return Get16(p);
        case 8: return static_cast<int16_t>(Get16(p));
        case 4: return Get32(p);
        case 9: return static_cast<int32_t>(Get32(p));
        case 5: {
            const uint32_t den = Get32(p + 4);
            return den == 0 ? 0.0 : static_cast<double>(Get32(p)) / den;
        }
        case 10: {
            const int32_t den = static_cast<int32_t>(Get32(p + 4));
            return den == 0 ? 0.0 : static_cast<double>(static_cast<int32_t>(Get32(p))) / den;
        }
        case 11: {
            const uint32_t bits = Get32(p);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        case 12: {
            const uint64_t hi = Get32(motorola_ ? p : p + 4);
            const uint64_t lo = Get32(motorola_ ? p + 4 : p);
            const uint64_t bits = (hi << 32) | lo;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        default: return 0.0;
        }
    }

    static void CopyText(char* target, size_t capacity, const BYTE* p, size_t n) {
        size_t i = 0;
        for (; i < n && i + 1 < capacity && p[i] != 0; ++i) target[i] = static_cast<char>(p[i]);
        target[i] = '\0';
    }

    const char* ReadDirectory(size_t offset, int depth) {
        if (depth > kMaxDirectoryDepth) return "Illegal subdirectory link";
        if (offset > tiffSize_ || tiffSize_ - offset < 2) return "Illegally sized directory";
        const unsigned entries = Get16(tiff_ + offset);
        if (static_cast<uint64_t>(offset) + 2 + 12ull * entries > tiffSize_) return "Illegally sized directory";

        for (unsigned i = 0; i < entries; ++i) {
            const BYTE* entry = tiff_ + offset + 2 + 12 * static_cast<size_t>(i);
            const unsigned tag = Get16(entry);
            const unsigned format = Get16(entry + 2);
            const uint32_t count = Get32(entry + 4);
            if (format < 1 || format > 12) return "Illegal format code in EXIF dir";
            const uint64_t byteCount = static_cast<uint64_t>(count) * kFormatBytes[format];
            const BYTE* value = entry + 8;
            if (byteCount > 4) {
                const uint32_t at = Get32(entry + 8);
                if (static_cast<uint64_t>(at) + byteCount > tiffSize_) return "Illegal pointer offset value in EXIF.";
                value = tiff_ + at;
            }
            if (count == 0) continue;  // nothing to read, not even inline

            switch (tag) {
            case kTagMake:
                CopyText(out_->cameraMake, sizeof out_->cameraMake, value, static_cast<size_t>(byteCount));
                break;
            case kTagModel:
                CopyText(out_->cameraModel, sizeof out_->cameraModel, value, static_cast<size_t>(byteCount));
                break;
            case kTagDateTimeOriginal:
                CopyText(out_->dateTime, sizeof out_->dateTime, value, static_cast<size_t>(byteCount));
                break;
            case kTagDateTime:
                if (out_->dateTime[0] == '\0') {
                    CopyText(out_->dateTime, sizeof out_->dateTime, value, static_cast<size_t>(byteCount));
                }
                break;
            case kTagOrientation: {
                const double v = Number(value, format);
                if (!(v >= 1 && v <= 8)) return "Undefined rotation value";
                out_->orientation = static_cast<int>(v);
                break;
            }
            case kTagFocalPlaneXRes: out_->focalPlaneXRes = Number(value, format); break;
            case kTagFocalPlaneYRes: out_->focalPlaneYRes = Number(value, format); break;
            case kTagFocalPlaneUnit:
                switch (static_cast<int>(Number(value, format))) {
                case 3: out_->focalPlaneUnits = 0.3937; break;
                case 4: out_->focalPlaneUnits = 0.03937; break;
                case 5: out_->focalPlaneUnits = 0.00003937; break;
                default: out_->focalPlaneUnits = 1.0; break;
                }
                break;
            case kTagExifDirectory:
            case kTagInteropDirectory: {
                const uint32_t sub = (format == 3 || format == 8) ? Get16(value) : Get32(value);
                if (sub >= tiffSize_) return "Illegal subdirectory link";
                const char* failure = ReadDirectory(sub, depth + 1);
                if (failure != nullptr) return failure;
                break;
            }
            default: break;
            }
        }
        return nullptr;
    }

    const BYTE* data_;
    size_t size_;
    JpegImage::ExifInfo* out_;
    const BYTE* tiff_ = nullptr;
    size_t tiffSize_ = 0;
    bool motorola_;
};

// Walks the marker sections from the stream's position up to the start of
// scan. Null when done (found tells whether an EXIF block was read), else the
// message.
const char* WalkExifSections(ByteStream* stream, JpegImage::ExifInfo* out, bool* found) {
    *found = false;
    if (stream->GetC() != 0xFF || stream->GetC() != kMarkerSoi) return "No image in jpeg!";
    for (int section = 0;; ++section) {
        if (section >= kMaxSections) return "Too many sections in jpg file";
        long c = stream->GetC();
        if (c < 0) return "Premature end of file?";
        if (c != 0xFF) return "invalid marker";
        int padding = 0;
        long marker = 0xFF;
        while (marker == 0xFF) {
            marker = stream->GetC();
            if (marker < 0) return "Premature end of file?";
            if (marker == 0xFF && ++padding > kMaxPadding) return "too many padding bytes!";
        }
        if (marker == kMarkerEoi) return "No image in jpeg!";
        if (marker == kMarkerSos) return nullptr;

        const long hi = stream->GetC();
        const long lo = stream->GetC();
        if (hi < 0 || lo < 0) return "Premature end of file?";
        const size_t length = static_cast<size_t>((hi << 8) | lo);
        if (length < 2) return "invalid marker";
        const size_t body = length - 2;

        if (marker == kMarkerApp1 && !*found) {
            BYTE* data = static_cast<BYTE*>(std::malloc(body > 0 ? body : 1));
            if (data == nullptr) return "Could not allocate memory";
            if (stream->Read(data, 1, body) != body) {
                std::free(data);
                return "Premature end of file?";
            }
            if (body >= 4 && std::memcmp(data, "Exif", 4) == 0) {
                ExifParser parser(data, body, out);
                const char* failure = parser.Parse();
                std::free(data);
                if (failure != nullptr) return failure;
                *found = true;
            } else {
                std::free(data);
            }
        } else if (body > 0) {
            if (!stream->Seek(static_cast<long>(body), SEEK_CUR)) return "Premature end of file?";
        }
    }
}

// ---------------------------------------------------------------------------
// Image side

LONG ClampDpi(double dpi) {
    if (!(dpi >= 1.0)) return 0;
    if (dpi > 2147483647.0) return 0x7FFFFFFF;
    return static_cast<LONG>(dpi);
}

struct DecodeTarget {
    Image* image;
    long available;  // bytes from the start of the file to the end, -1 unknown
    bool sizeRefused;
};

int BeginDecode(JpegDecodeJob* job) {
    DecodeTarget* target = static_cast<DecodeTarget*>(job->owner);
    j_decompress_ptr cinfo = &job->cinfo;

    // A Huffman-coded file spends at least one bit on every 8 x 8 block of
    // every component; a stream shorter than that cannot hold the picture it
    // declares. (Arithmetic coding has no such floor.)
    if (!cinfo->arith_code && target->available >= 0) {
        uint64_t blocks = 0;
        for (int i = 0; i < cinfo->num_components; ++i) {
            const jpeg_component_info& c = cinfo->comp_info[i];
            blocks += static_cast<uint64_t>(c.width_in_blocks) * c.height_in_blocks;
        }
        if (blocks / 8 > static_cast<uint64_t>(target->available)) {
            target->sizeRefused = true;
            return 0;
        }
    }

    Image* image = target->image;
    const DWORD bpp = cinfo->output_components == 1 ? 8 : 24;
    if (image->CreateUnfilled(cinfo->output_width, cinfo->output_height, bpp, 3) == nullptr) return 0;
    if (bpp == 8) image->SetGrayPalette();
    job->bits = image->GetBits(0);
    job->effWidth = image->GetEffWidth();
    return 1;
}

struct EncodeSource {
    const Image* image;
    BYTE* scratch;  // unpacked row of a 1- or 4-bit gray image
};

const BYTE* EncodeRow(JpegEncodeJob* job, JDIMENSION y) {
    EncodeSource* source = static_cast<EncodeSource*>(job->owner);
    const Image* image = source->image;
    const BYTE* row = image->GetBits(image->GetHeight() - 1 - y);
    const WORD bpp = image->GetBpp();
    if (bpp == 24 || bpp == 8) return row;
    // The palette is the identity gray ramp, so an index is its gray level.
    const DWORD width = image->GetWidth();
    for (DWORD x = 0; x < width; ++x) {
        source->scratch[x] =
            bpp == 4 ? ((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F) : ((row[x >> 3] >> (7 - (x & 7))) & 0x01);
    }
    return source->scratch;
}

UINT16 DensityOf(LONG dpi) {
    if (dpi < 1) return 1;
    if (dpi > 65535) return 65535;
    return static_cast<UINT16>(dpi);
}

}  // namespace

JpegImage::JpegImage() : Image(3) { std::memset(&exifInfo, 0, sizeof exifInfo); }

bool JpegImage::DecodeExif(ByteStream* stream) {
    std::memset(&exifInfo, 0, sizeof exifInfo);
    if (stream == nullptr) return false;
    const long start = stream->Tell();
    bool found = false;
    const char* failure = WalkExifSections(stream, &exifInfo, &found);
    stream->Seek(start, SEEK_SET);
    if (failure != nullptr) {
        std::memset(&exifInfo, 0, sizeof exifInfo);
        SetError(failure);
        return false;
    }
    exifInfo.valid = found;
    return found;
}

bool JpegImage::Decode(ByteStream* stream) {
    if (stream == nullptr) {
        SetError("invalid file pointer");
        return false;
    }
    DecodeExif(stream);

    Image work(3);
    DecodeTarget target = {&work, -1, false};
    const long start = stream->Tell();
    const long size = stream->Size();
    if (start >= 0 && size >= start) target.available = size - start;

    JpegDecodeJob* job = static_cast<JpegDecodeJob*>(std::calloc(1, sizeof(JpegDecodeJob)));
    if (job == nullptr) {
        SetError("Can't allocate memory");
        return false;
    }
    job->stream = stream;
    job->owner = &target;
    job->begin = BeginDecode;
    const int ok = RunJpegDecode(job);
    if (!ok) {
        if (target.sizeRefused) {
            SetError("Premature end of JPEG file");
        } else if (job->err.message[0] != '\0') {
            SetError(job->err.message);
        } else {
            SetError("Can't allocate memory");
        }
        std::free(job);
        return false;
    }

    // Resolution: the EXIF focal plane when it is known, else JFIF density.
    LONG xDpi = 0;
    LONG yDpi = 0;
    if (exifInfo.valid && exifInfo.focalPlaneUnits != 0) {
        if (exifInfo.focalPlaneXRes != 0) xDpi = ClampDpi(exifInfo.focalPlaneXRes / exifInfo.focalPlaneUnits);
        if (exifInfo.focalPlaneYRes != 0) yDpi = ClampDpi(exifInfo.focalPlaneYRes / exifInfo.focalPlaneUnits);
    }
    const jpeg_decompress_struct& cinfo = job->cinfo;
    if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2)) {
        // Unit 0 only gives the aspect ratio: the default resolution stays.
        const double scale = cinfo.density_unit == 2 ? 2.54 : 1.0;
        if (xDpi == 0 && cinfo.X_density != 0) xDpi = ClampDpi(cinfo.X_density * scale + (scale > 1 ? 0.5 : 0));
        if (yDpi == 0 && cinfo.Y_density != 0) yDpi = ClampDpi(cinfo.Y_density * scale + (scale > 1 ? 0.5 : 0));
    }
    std::free(job);
    if (xDpi > 0) work.SetXDPI(xDpi);
    if (yDpi > 0) work.SetYDPI(yDpi);
    // A photo taken with the camera turned shows upright (short of memory it
    // shows as stored).
    if (exifInfo.valid && (GetFlags() & kImageFlagKeepOrientation) == 0) TurnUpright(work, exifInfo.orientation);
    work.SetFlags(GetFlags());
    Adopt(work);
    return true;
}

bool JpegImage::Encode(ByteStream* stream) {
    if (stream == nullptr) {
        SetError("invalid file pointer");
        return false;
    }
    if (!IsValid()) {
        SetError("Error saving JPEG file");
        return false;
    }
    if (IsIndexed() && !IsGrayScale()) {
        SetError("JPEG can save only RGB or GreyScale images");
        return false;
    }

    EncodeSource source = {this, nullptr};
    if (GetBpp() < 8) {
        source.scratch = static_cast<BYTE*>(std::malloc(GetWidth()));
        if (source.scratch == nullptr) {
            SetError("Can't allocate memory");
            return false;
        }
    }
    JpegEncodeJob* job = static_cast<JpegEncodeJob*>(std::calloc(1, sizeof(JpegEncodeJob)));
    if (job == nullptr) {
        std::free(source.scratch);
        SetError("Can't allocate memory");
        return false;
    }
    job->stream = stream;
    job->width = GetWidth();
    job->height = GetHeight();
    job->components = IsIndexed() ? 1 : 3;
    job->quality = GetJpegQuality();
    job->xDensity = DensityOf(GetXDPI());
    job->yDensity = DensityOf(GetYDPI());
    job->owner = &source;
    job->row = EncodeRow;
    const int ok = RunJpegEncode(job);
    if (!ok) SetError(job->err.message[0] != '\0' ? job->err.message : "Error saving JPEG file");
    std::free(job);
    std::free(source.scratch);
    return ok != 0;
}

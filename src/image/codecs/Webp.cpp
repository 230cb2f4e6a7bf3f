// WebP reader on libwebp: still pictures (lossy and lossless, with or
// without alpha) and one frame of an animation (the first by default),
// composed on the animation's canvas by libwebp's demuxer.
//
// The whole RIFF file is read into memory first, as far as its header says
// and the stream holds: libwebp works on one buffer. Every picture size is
// checked against the image size limit before libwebp is asked to allocate
// or decode anything, so a file declaring a huge canvas in a few bytes is
// refused, not decoded.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <new>

#include "image/core/Image.h"
#include "image/io/StreamReader.h"

namespace {

const char kNotWebp[] = "WebP: not a WebP file";
const char kTruncated[] = "WebP: file truncated";
const char kCorrupted[] = "WebP: corrupted data";
const char kUnsupported[] = "WebP: unsupported feature";
const char kTooLarge[] = "WebP: picture too large";
const char kNoMemory[] = "Can't allocate memory";
const char kNoFrame[] = "WebP: frame not present";

// Pixels of an animation's canvas allowed whatever its frames cover.
const uint64_t kCanvasSlack = static_cast<uint64_t>(1) << 22;

const char* StatusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return kTruncated;
    case VP8_STATUS_OUT_OF_MEMORY: return kNoMemory;
    case VP8_STATUS_UNSUPPORTED_FEATURE: return kUnsupported;
    default: return kCorrupted;
    }
}

// Puts the rows of a top-down buffer of 4-byte blue, green, red, alpha
// pixels into a 24-bit picture and, when asked, its alpha plane.
void SplitBgra(const uint8_t* pixels, size_t stride, Image& out, bool withAlpha) {
    const DWORD w = out.GetWidth();
    const DWORD h = out.GetHeight();
    for (DWORD top = 0; top < h; ++top) {
        const uint8_t* src = pixels + top * stride;
        const LONG y = static_cast<LONG>(h - 1 - top);
        BYTE* dst = out.GetBits(static_cast<DWORD>(y));
        BYTE* alpha = withAlpha ? out.AlphaGetPointer(0, y) : nullptr;
        for (DWORD x = 0; x < w; ++x, src += 4) {
            dst[3 * x] = src[0];
            dst[3 * x + 1] = src[1];
            dst[3 * x + 2] = src[2];
            if (alpha != nullptr) alpha[x] = src[3];
        }
    }
}

// Exchanges the rows of a picture end for end (libwebp writes them top row
// first, the picture keeps them bottom row first).
bool ReverseRows(Image& image) {
    const DWORD h = image.GetHeight();
    const DWORD n = image.GetEffWidth();
    std::unique_ptr<BYTE[]> line(new (std::nothrow) BYTE[n]);
    if (!line) return false;
    for (DWORD a = 0, b = h - 1; a < b; ++a, --b) {
        BYTE* ra = image.GetBits(a);
        BYTE* rb = image.GetBits(b);
        std::memcpy(line.get(), ra, n);
        std::memcpy(ra, rb, n);
        std::memcpy(rb, line.get(), n);
    }
    return true;
}

// Whether a w x h picture of 4-byte pixels stays within the size limit
// (libwebp's own working buffers are of that size).
bool WithinLimit(uint64_t w, uint64_t h) { return w != 0 && h != 0 && w * h * 4 <= Image::kMaxAllocation; }

// A still picture.
const char* DecodeStill(const uint8_t* data, size_t size, const WebPBitstreamFeatures& features, Image& out) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return kUnsupported;
    const DWORD w = static_cast<DWORD>(features.width);
    const DWORD h = static_cast<DWORD>(features.height);
    if (out.Create(w, h, 24, 16) == nullptr) return kTooLarge;
    std::unique_ptr<uint8_t[]> bgra;
    config.output.is_external_memory = 1;
    if (features.has_alpha) {
        if (!out.AlphaCreate()) return kNoMemory;
        const size_t bytes = static_cast<size_t>(w) * h * 4;
        bgra.reset(new (std::nothrow) uint8_t[bytes]);
        if (!bgra) return kNoMemory;
        config.output.colorspace = MODE_BGRA;
        config.output.u.RGBA.rgba = bgra.get();
        config.output.u.RGBA.stride = static_cast<int>(w * 4);
        config.output.u.RGBA.size = bytes;
    } else {
        // Straight into the picture's rows, then turned end for end.
        config.output.colorspace = MODE_BGR;
        config.output.u.RGBA.rgba = out.GetBits(0);
        config.output.u.RGBA.stride = static_cast<int>(out.GetEffWidth());
        config.output.u.RGBA.size = static_cast<size_t>(out.GetEffWidth()) * h;
    }
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return StatusText(status);
    if (features.has_alpha) {
        SplitBgra(bgra.get(), static_cast<size_t>(w) * 4, out, true);
    } else if (!ReverseRows(out)) {
        return kNoMemory;
    }
    return nullptr;
}

// Frame `frame` of an animation, as the canvas shows it then.
const char* DecodeAnimationFrame(const uint8_t* data, size_t size, bool withAlpha, LONG frame, Image& out) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return kUnsupported;
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    WebPData webp = {data, size};
    // A few bytes can declare a huge canvas that no frame covers, which would
    // be painted for nothing: a canvas above 4 megapixels must be covered by
    // the frames the file holds.
    WebPDemuxer* demux = WebPDemux(&webp);
    if (demux == nullptr) return kCorrupted;
    uint64_t covered = 0;
    WebPIterator it;
    if (WebPDemuxGetFrame(demux, 1, &it)) {
        do {
            covered += static_cast<uint64_t>(it.width) * static_cast<uint64_t>(it.height);
        } while (WebPDemuxNextFrame(&it));
        WebPDemuxReleaseIterator(&it);
    }
    const uint64_t canvasPixels =
        static_cast<uint64_t>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH)) * WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    WebPDemuxDelete(demux);
    if (canvasPixels > kCanvasSlack + covered) return kTooLarge;
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&webp, &options),
                                                                         WebPAnimDecoderDelete);
    if (!decoder) return kCorrupted;
    WebPAnimInfo anim;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &anim)) return kCorrupted;
    out.SetNumFrames(static_cast<LONG>(anim.frame_count));
    if (frame < 0 || static_cast<uint32_t>(frame) >= anim.frame_count) return kNoFrame;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    int previous = 0;
    for (LONG i = 0; i <= frame; ++i) {
        previous = timestamp;
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
            return WebPAnimDecoderHasMoreFrames(decoder.get()) ? kCorrupted : kTruncated;
        }
    }
    const LONG frames = static_cast<LONG>(anim.frame_count);
    if (out.Create(anim.canvas_width, anim.canvas_height, 24, 16) == nullptr) return kTooLarge;
    if (withAlpha && !out.AlphaCreate()) return kNoMemory;
    SplitBgra(canvas, static_cast<size_t>(anim.canvas_width) * 4, out, withAlpha);
    out.SetNumFrames(frames);
    // Time stamps are the end of each frame in milliseconds; the delay is
    // kept in hundredths of a second.
    out.SetFrameDelay(static_cast<DWORD>(timestamp > previous ? (timestamp - previous) / 10 : 0));
    return nullptr;
}

}  // namespace

bool Image::DecodeWebp(ByteStream* stream) {
    StreamReader in(stream);
    BYTE head[12];
    if (!in.Read(head, sizeof(head)) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0) {
        SetError(kNotWebp);
        return false;
    }
    // The file as far as its RIFF header says and the stream holds.
    const uint64_t declared = static_cast<uint64_t>(LoadLE32(head + 4)) + 8;
    if (declared < sizeof(head)) {  // the RIFF size does not even cover "WEBP"
        SetError(kCorrupted);
        return false;
    }
    uint64_t size = declared;
    if (in.SizeKnown() && in.Remaining() + sizeof(head) < size) size = in.Remaining() + sizeof(head);
    if (size > kMaxAllocation) {
        SetError(kTooLarge);
        return false;
    }
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!data) {
        SetError(kNoMemory);
        return false;
    }
    std::memcpy(data.get(), head, sizeof(head));
    if (!in.Read(data.get() + sizeof(head), static_cast<size_t>(size) - sizeof(head))) {
        SetError(kTruncated);
        return false;
    }

    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data.get(), static_cast<size_t>(size), &features);
    if (status != VP8_STATUS_OK) {
        SetError(size < declared && status == VP8_STATUS_BITSTREAM_ERROR ? kTruncated : StatusText(status));
        return false;
    }
    // For an animation these are the canvas's size.
    if (!WithinLimit(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height))) {
        SetError(kTooLarge);
        return false;
    }

    Image result;
    result.InheritInfo(*this);
    const char* failure = features.has_animation ? DecodeAnimationFrame(data.get(), static_cast<size_t>(size),
                                                                        features.has_alpha != 0, info.frame, result)
                                                 : DecodeStill(data.get(), static_cast<size_t>(size), features, result);
    if (failure != nullptr) {
        if (size < declared && failure == kCorrupted) failure = kTruncated;
        info.numFrames = result.GetNumFrames();
        SetError(failure);
        return false;
    }
    if (!features.has_animation) {
        if (info.frame != 0) {
            info.numFrames = 1;
            SetError(kNoFrame);
            return false;
        }
        result.SetNumFrames(1);
    }
    result.SetFrame(info.frame);
    Adopt(result);
    return true;
}

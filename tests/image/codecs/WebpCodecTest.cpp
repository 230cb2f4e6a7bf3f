// WebP reader: pictures made here with libwebp's encoder, read back through
// the image's own dispatch. Lossless files must give the source pixels
// exactly, lossy ones exactly what libwebp's own decoder gives; alpha lands
// in the alpha plane; an animation gives the frame asked for. Damaged,
// truncated and oversized files fail with a clear text and change nothing.
#include <gtest/gtest.h>

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/core/Image.h"
#include "image/core/ImageTypes.h"
#include "image/io/ByteStream.h"

namespace {

using Bytes = std::vector<BYTE>;

// Four bytes per pixel, top row first, blue, green, red, alpha: a pattern in
// which no two neighbours are alike; alpha never 0, so that a lossless
// encoder keeps every colour.
struct Bgra {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> px;
};

Bgra Pattern(int w, int h, int seed, bool withAlpha) {
    Bgra p;
    p.width = w;
    p.height = h;
    p.px.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p.px[(static_cast<size_t>(y) * w + x) * 4];
            q[0] = static_cast<uint8_t>(x * 37 + y * 11 + seed);
            q[1] = static_cast<uint8_t>(x * 5 + y * 71 + 3 * seed);
            q[2] = static_cast<uint8_t>((x ^ y) * 29 + seed);
            q[3] = withAlpha ? static_cast<uint8_t>(1 + (x * 13 + y * 7 + seed) % 255) : 255;
        }
    return p;
}

Bytes Take(uint8_t* out, size_t n) {
    Bytes b(out, out + n);
    WebPFree(out);
    return b;
}

Bytes Lossless(const Bgra& p, bool withAlpha) {
    uint8_t* out = nullptr;
    size_t n = 0;
    if (withAlpha) {
        n = WebPEncodeLosslessBGRA(p.px.data(), p.width, p.height, p.width * 4, &out);
    } else {
        std::vector<uint8_t> bgr;
        for (size_t i = 0; i < p.px.size(); i += 4) bgr.insert(bgr.end(), &p.px[i], &p.px[i] + 3);
        n = WebPEncodeLosslessBGR(bgr.data(), p.width, p.height, p.width * 3, &out);
    }
    EXPECT_GT(n, 0u);
    return Take(out, n);
}

Bytes Lossy(const Bgra& p, bool withAlpha) {
    uint8_t* out = nullptr;
    size_t n = 0;
    if (withAlpha) {
        n = WebPEncodeBGRA(p.px.data(), p.width, p.height, p.width * 4, 70, &out);
    } else {
        std::vector<uint8_t> bgr;
        for (size_t i = 0; i < p.px.size(); i += 4) bgr.insert(bgr.end(), &p.px[i], &p.px[i] + 3);
        n = WebPEncodeBGR(bgr.data(), p.width, p.height, p.width * 3, 70, &out);
    }
    EXPECT_GT(n, 0u);
    return Take(out, n);
}

// An animation of the given frames, each lossless and covering the canvas,
// shown for 120 ms each.
Bytes Animation(const std::vector<Bgra>& frames) {
    WebPAnimEncoderOptions options;
    EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder* enc = WebPAnimEncoderNew(frames[0].width, frames[0].height, &options);
    EXPECT_NE(enc, nullptr);
    WebPConfig config;
    EXPECT_TRUE(WebPConfigInit(&config));
    config.lossless = 1;
    config.exact = 1;
    int timestamp = 0;
    for (const Bgra& f : frames) {
        WebPPicture pic;
        EXPECT_TRUE(WebPPictureInit(&pic));
        pic.use_argb = 1;
        pic.width = f.width;
        pic.height = f.height;
        EXPECT_TRUE(WebPPictureImportBGRA(&pic, f.px.data(), f.width * 4));
        EXPECT_TRUE(WebPAnimEncoderAdd(enc, &pic, timestamp, &config));
        WebPPictureFree(&pic);
        timestamp += 120;
    }
    EXPECT_TRUE(WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr));
    WebPData data;
    WebPDataInit(&data);
    EXPECT_TRUE(WebPAnimEncoderAssemble(enc, &data));
    Bytes b(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return b;
}

bool Decode(const Bytes& bytes, Image* image, DWORD type) {
    return image->Decode(bytes.data(), static_cast<DWORD>(bytes.size()), type);
}

// The picture against a top-down BGRA buffer: colour always, alpha when
// `alpha` (and then the image must have a plane).
::testing::AssertionResult Matches(const Image& image, const uint8_t* px, int w, int h, bool alpha) {
    if (image.GetWidth() != static_cast<DWORD>(w) || image.GetHeight() != static_cast<DWORD>(h) || image.GetBpp() != 24)
        return ::testing::AssertionFailure() << image.GetWidth() << "x" << image.GetHeight() << "x" << image.GetBpp();
    if (image.AlphaIsValid() != alpha) return ::testing::AssertionFailure() << "alpha plane " << image.AlphaIsValid();
    for (int top = 0; top < h; ++top)
        for (int x = 0; x < w; ++x) {
            const uint8_t* q = px + (static_cast<size_t>(top) * w + x) * 4;
            const LONG y = h - 1 - top;
            const RGBQUAD c = image.GetPixelColor(x, y);
            if (c.rgbBlue != q[0] || c.rgbGreen != q[1] || c.rgbRed != q[2])
                return ::testing::AssertionFailure() << "colour at " << x << "," << top << " from the top";
            if (alpha && image.AlphaGet(x, y) != q[3])
                return ::testing::AssertionFailure() << "alpha at " << x << "," << top << " from the top";
        }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Still pictures in the four kinds, read with the WebP type and found by
// content: lossless ones give the source, lossy ones what libwebp decodes.
TEST(WebpReader, StillPicturesInEveryKind) {
    struct Case {
        const char* name;
        bool lossless;
        bool alpha;
    } const cases[] = {
        {"lossless", true, false},
        {"lossless with alpha", true, true},
        {"lossy", false, false},
        {"lossy with alpha", false, true},
    };
    const Bgra source = Pattern(37, 23, 5, true);
    for (const Case& c : cases) {
        const Bytes file = c.lossless ? Lossless(source, c.alpha) : Lossy(source, c.alpha);
        std::vector<uint8_t> expected = source.px;
        if (!c.lossless) {
            int w = 0, h = 0;
            uint8_t* ref = WebPDecodeBGRA(file.data(), file.size(), &w, &h);
            ASSERT_NE(ref, nullptr);
            expected.assign(ref, ref + static_cast<size_t>(w) * h * 4);
            WebPFree(ref);
        }
        for (DWORD type : {DWORD(kImageWebp), DWORD(kImageDetect)}) {
            SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
            Image image;
            ASSERT_TRUE(Decode(file, &image, type)) << image.GetLastError();
            EXPECT_EQ(image.GetType(), 16u);
            EXPECT_EQ(image.GetNumFrames(), 1);
            EXPECT_TRUE(Matches(image, expected.data(), source.width, source.height, c.alpha));
        }
    }
}

// An animation shows its first frame unless another is asked for; the
// frame count and the frame's delay come with it.
TEST(WebpReader, AnimationGivesTheFrameAskedFor) {
    const std::vector<Bgra> frames = {Pattern(19, 11, 1, true), Pattern(19, 11, 90, true), Pattern(19, 11, 170, true)};
    const Bytes file = Animation(frames);
    for (LONG k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        Image image;
        image.SetFrame(k);
        ASSERT_TRUE(Decode(file, &image, k == 0 ? kImageDetect : kImageWebp)) << image.GetLastError();
        EXPECT_EQ(image.GetNumFrames(), 3);
        EXPECT_EQ(image.GetFrameDelay(), 12u);
        EXPECT_TRUE(Matches(image, frames[static_cast<size_t>(k)].px.data(), 19, 11, true));
    }
    Image image;
    image.SetFrame(3);
    EXPECT_FALSE(Decode(file, &image, kImageWebp));
    EXPECT_STREQ(image.GetLastError(), "WebP: frame not present");
}

// Bad files: each fails with its text, and the picture held before stays.
TEST(WebpReader, BadFilesFailClearlyAndChangeNothing) {
    const Bytes good = Lossless(Pattern(40, 30, 9, false), false);
    const Bytes lossy = Lossy(Pattern(40, 30, 9, false), false);
    const Bytes anim = Animation({Pattern(8, 8, 1, true), Pattern(8, 8, 2, true)});

    // A VP8X header declaring an animation on a canvas of 65536 x 32768
    // pixels (8 GB of pixels), then nothing.
    Bytes huge = {'R', 'I', 'F', 'F', 22, 0,    0, 0, 'W', 'E',  'B',  'P',  'V',  'P',  '8',
                  'X', 10,  0,   0,   0,  0x02, 0, 0, 0,   0xFF, 0xFF, 0x00, 0xFF, 0x7F, 0x00};
    Bytes flipped = good;
    for (size_t i = 30; i < flipped.size(); i += 3) flipped[i] ^= 0x5A;
    Bytes riffTooLong = good;
    riffTooLong[5] = 0x70;  // the RIFF header claims more than the file holds
    Bytes notRiff = good;
    notRiff[0] = 'X';

    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    } const cases[] = {
        {"header only", Bytes(good.begin(), good.begin() + 12), "WebP: file truncated"},
        {"lossless cut in half", Bytes(good.begin(), good.begin() + good.size() / 2), "WebP: file truncated"},
        {"lossy cut in half", Bytes(lossy.begin(), lossy.begin() + lossy.size() / 2), "WebP: file truncated"},
        {"animation cut", Bytes(anim.begin(), anim.end() - 10), "WebP: file truncated"},
        {"RIFF size past the end", riffTooLong, "WebP: file truncated"},
        {"RIFF size 0", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 0x10}, "WebP: corrupted data"},
        {"damaged data", flipped, "WebP: corrupted data"},
        {"huge canvas", huge, "WebP: picture too large"},
        {"not RIFF", notRiff, "WebP: not a WebP file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(5, 4, 24);
        image.SetPixelColor(1, 1, RGB(1, 2, 3));
        EXPECT_FALSE(Decode(c.bytes, &image, kImageWebp));
        EXPECT_STREQ(image.GetLastError(), c.message);
        EXPECT_EQ(image.GetWidth(), 5u);
        EXPECT_EQ(image.GetPixelColor(1, 1).rgbBlue, 3);
        // With no type given the content is not claimed by any other reader.
        Image probe;
        EXPECT_FALSE(Decode(c.bytes, &probe, kImageDetect));
    }
}

// WebP opens by its extension and cannot be written.
TEST(WebpReader, OpensByNameAndIsNotWritten) {
    EXPECT_EQ(ImageTypeFromPath("C:\\photos\\holiday.WebP"), 16u);
    EXPECT_TRUE(ImageTypeCanRead(kImageWebp));
    EXPECT_FALSE(ImageTypeCanWrite(kImageWebp));
    Image image;
    ASSERT_TRUE(Decode(Lossless(Pattern(4, 4, 0, false), false), &image, kImageWebp));
    BYTE* buffer = nullptr;
    LONG size = 0;
    EXPECT_FALSE(image.Encode(buffer, size, kImageWebp));
    EXPECT_STREQ(image.GetLastError(), "Save WebP not supported");
    std::free(buffer);
}

// PNG reader and writer: the PNG suite shipped with libpng against
// ImageMagick, files made by Pillow, the composition of
// transparency, metadata, failures, and writer round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "LibCodecTestSupport.h"
#include "image/io/ByteStream.h"
#include "image/core/Image.h"

using namespace codectest;

namespace {

// The libpng PNG suite is read from the test data folder given to the build; every file in it and
// its subfolders with the .png extension takes part.
const std::string kSuite = std::string(LUMORA_TEST_DATA) + "/pngsuite";

bool DecodePng(const std::vector<BYTE>& bytes, Image* out) {
    // The MemoryStream is given a writable pointer, so it works on a private copy and the caller's
    // bytes stay as they were.
    std::vector<BYTE> copy(bytes);
    MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<DWORD>(copy.size()));
    // An empty vector has no data pointer, so the stream is built with null and then opened before
    // reading; the empty case in the failure test expects "Read Error" from this path.
    if (copy.empty()) stream.Open();
    return out->DecodePng(&stream);
}

Image MustDecode(const std::vector<BYTE>& bytes) {
    Image image;
    // EXPECT rather than ASSERT: a failed decode is reported with the reader's message, but the
    // (possibly invalid) image is still returned and the test goes on.
    EXPECT_TRUE(DecodePng(bytes, &image)) << image.GetLastError();
    return image;
}

std::vector<BYTE> EncodePng(Image& image, bool* ok) {
    Image writer;
    // The save goes through a separate Image ghosted from the source; on failure the writer's
    // message is copied into the source, so callers read the error from the image they passed in.
    writer.Ghost(image);
    std::vector<BYTE> bytes = EncodeToBytes([&](ByteStream* s) { return writer.EncodePng(s); }, ok);
    if (!*ok) image.SetError(writer.GetLastError());
    return bytes;
}

// ---- A small PNG builder for hand-made files ------------------------------

uint32_t Crc32(const BYTE* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    // Bitwise CRC-32 as PNG uses it: 0xEDB88320 is the reflected polynomial, the caller passes the
    // running value and XORs the final result itself.
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // (0u - (crc & 1u)) is all ones when the bit shifted out is 1 and zero otherwise, so the
        // polynomial is XORed in only for odd values, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

void Put32(std::vector<BYTE>& v, uint32_t x) {
    // Big-endian, as PNG lengths, sizes and CRCs are stored: 0x0102 becomes 00 00 01 02.
    for (int i = 3; i >= 0; --i) v.push_back(BYTE(x >> (8 * i)));
}

std::vector<BYTE> Chunk(const char* type, const std::vector<BYTE>& data) {
    std::vector<BYTE> c;
    Put32(c, static_cast<uint32_t>(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    // The CRC covers the four type bytes and the data (from c[4]) but not the length, and is
    // finished by XOR with all ones.
    Put32(c, Crc32(&c[4], data.size() + 4) ^ 0xFFFFFFFFu);
    return c;
}

// zlib stream of stored (uncompressed) blocks.
std::vector<BYTE> StoredZlib(const std::vector<BYTE>& raw) {
    // zlib header for deflate with a 32K window; 0x7801 is 30721 = 31 × 991, which satisfies the
    // header check that the pair be a multiple of 31.
    std::vector<BYTE> z = {0x78, 0x01};
    size_t at = 0;
    // do-while so that empty input still yields one final stored block of length 0; inputs over
    // 65535 bytes are split because a stored block's length field is 16 bits.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // First header byte: BFINAL set on the last block only, BTYPE 00 (stored); then LEN and
        // its ones' complement NLEN, both little-endian.
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(BYTE(n));
        z.push_back(BYTE(n >> 8));
        z.push_back(BYTE(~n));
        z.push_back(BYTE(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, modulo 65521, appended big-endian as zlib requires.
    uint32_t a = 1, b = 0;
    for (BYTE x : raw) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    Put32(z, (b << 16) | a);
    return z;
}

// Defaults describe a 4×2 picture with 8-bit palette indices (colour type 3); such a file also
// needs a PLTE in chunks, which every caller supplies.
struct PngParts {
    uint32_t width = 4, height = 2;
    BYTE bitDepth = 8, colorType = 3;
    std::vector<std::vector<BYTE>> chunks;  // between IHDR and IDAT
    std::vector<BYTE> raw;                  // filtered rows; empty: zero rows
};

std::vector<BYTE> BuildPng(const PngParts& parts) {
    std::vector<BYTE> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    std::vector<BYTE> ihdr;
    Put32(ihdr, parts.width);
    Put32(ihdr, parts.height);
    // Compression, filter method and interlace are all 0.
    ihdr.insert(ihdr.end(), {parts.bitDepth, parts.colorType, 0, 0, 0});
    auto add = [&](const std::vector<BYTE>& c) { png.insert(png.end(), c.begin(), c.end()); };
    add(Chunk("IHDR", ihdr));
    for (const auto& c : parts.chunks) add(c);
    std::vector<BYTE> raw = parts.raw;
    if (raw.empty()) {
        // Samples per pixel by colour type: 2 (RGB) 3, 6 (RGBA) 4, 4 (gray with alpha) 2, gray and
        // palette 1.
        const int channels = parts.colorType == 2 ? 3 : parts.colorType == 6 ? 4 : parts.colorType == 4 ? 2 : 1;
        // Rows round up to whole bytes and each gets one filter byte: the default 4-wide 8-bit
        // palette gives 4 + 1 = 5 bytes a row, 10 zero bytes in all, so every pixel is index 0
        // with filter None.
        const size_t rowBytes = (static_cast<size_t>(parts.width) * channels * parts.bitDepth + 7) / 8;
        raw.assign((rowBytes + 1) * parts.height, 0);
    }
    add(Chunk("IDAT", StoredZlib(raw)));
    add(Chunk("IEND", {}));
    return png;
}

std::vector<BYTE> Palette(int n) {
    std::vector<BYTE> p;
    for (int i = 0; i < n; ++i) p.insert(p.end(), {BYTE(i * 40), BYTE(255 - i * 40), BYTE(i * 7)});
    return p;
}

// ---- What a suite file declares ------------------------------------------

struct PngFacts {
    int colorType = 0;
    int bitDepth = 0;
    bool interlaced = false;
    bool hasTrns = false;
    bool hasBkgd = false;
    BYTE bkgd[3] = {0, 0, 0};  // red, green, blue, 8 bits
};

// Only the chunks the tests need are read; CRCs are not checked, and the walk stops once fewer
// than 12 bytes (length, type, CRC) remain.
PngFacts ReadFacts(const std::vector<BYTE>& png) {
    PngFacts f;
    std::vector<BYTE> plte;
    std::vector<BYTE> bkgd;
    // Starts after the 8-byte signature and steps by 12 plus the data length to the next chunk.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n = (uint32_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        const std::string type(png.begin() + at + 4, png.begin() + at + 8);
        const BYTE* d = &png[at + 8];
        if (type == "IHDR") {
            // IHDR data: width and height in bytes 0 to 7, then bit depth, colour type,
            // compression, filter, interlace at byte 12.
            f.bitDepth = d[8];
            f.colorType = d[9];
            f.interlaced = d[12] != 0;
        }
        if (type == "PLTE") plte.assign(d, d + n);
        if (type == "tRNS") f.hasTrns = true;
        if (type == "bKGD") bkgd.assign(d, d + n);
        at += 12 + n;
    }
    if (!bkgd.empty()) {
        f.hasBkgd = true;
        auto sample = [&](size_t i) {
            // bKGD samples are 16-bit big-endian, scaled to 8 bits by depth: a 2-bit 3 gives 3 ×
            // 85 = 255, a 4-bit 15 gives 15 × 17 = 255, a 16-bit value keeps its high byte.
            const unsigned v = (bkgd[i] << 8) | bkgd[i + 1];
            switch (f.bitDepth) {
            case 1: return BYTE(v ? 255 : 0);
            case 2: return BYTE(v * 85);
            case 4: return BYTE(v * 17);
            case 16: return BYTE(v >> 8);
            default: return BYTE(v);
            }
        };
        if (f.colorType == 3) {
            // For palette images bKGD holds one index byte, and the colour comes from PLTE.
            for (int c = 0; c < 3; ++c) f.bkgd[c] = plte[bkgd[0] * 3 + c];
        } else if (f.colorType == 0 || f.colorType == 4) {
            f.bkgd[0] = f.bkgd[1] = f.bkgd[2] = sample(0);
        } else {
            // RGB backgrounds are three 16-bit samples at byte offsets 0, 2 and 4.
            for (int c = 0; c < 3; ++c) f.bkgd[c] = sample(2 * c);
        }
    }
    return f;
}

// ImageMagick's reading at 16 bits per sample, reduced to 8 as libpng's
// strip does (high byte): colour and alpha without any composition. The
// suite's gAMA 1.0 would make ImageMagick convert linear values to sRGB;
// the reader hands out the stored values, so that conversion is switched off.
// All files in one run: out-0.raw, out-1.raw, ...
#if !defined(_WIN32)  // ImageMagick is a Linux program; the native build runs these comparisons
bool MagickStraight(const TempDir& dir, const std::vector<std::string>& files) {
    std::string command = ImageMagick();
    for (const std::string& f : files) command += " " + f;
    // +adjoin writes one raw file per input, numbered in the order of the arguments, which is the
    // index LoadStraight uses.
    return RunCommand(command + " -set colorspace sRGB -depth 16 +adjoin rgba:" + dir.File("out-%d.raw")) == 0;
}

bool LoadStraight(const TempDir& dir, size_t index, int w, int h, Rgba* out) {
    const std::vector<BYTE> bytes = ReadFile(dir.File("out-" + std::to_string(index) + ".raw"));
    // Four samples of two bytes each: a 32×32 file must give exactly 8192 bytes.
    if (bytes.size() != static_cast<size_t>(w) * h * 8) return false;
    out->width = w;
    out->height = h;
    out->px.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < out->px.size(); ++i) out->px[i] = bytes[2 * i + 1];  // little-endian: high byte second
    return true;
}
#endif  // !_WIN32

// A short stream whose Flush succeeds or fails as asked.
class ShortFlushStream : public ShortStream {
public:
    ShortFlushStream(size_t limit, bool flushFails) : ShortStream(limit), flushFails_(flushFails) {}
    // Lets a writer test reach the flush step with room to spare and see it fail there.
    bool Flush() override { return !flushFails_; }

private:
    bool flushFails_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The PNG suite against ImageMagick

std::vector<std::string> SuiteFiles() {
    std::vector<std::string> files;
    // Sorted after the walk so the order, and with it the out-N.raw numbering, is the same on
    // every run.
    for (const auto& e : fs::recursive_directory_iterator(kSuite))
        if (e.path().extension() == ".png") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Depth and planes: palette and gray keep their depth (2
// becomes 4, 16 becomes 8); single-colour transparency of gray images is
// composed at 8 bits; alpha channels give 24 bits and an alpha plane.
TEST(PngSuite, EveryFileDecodesWithItsDepth) {
    const std::vector<std::string> files = SuiteFiles();
    // A floor on the count so that a missing or emptied suite folder fails instead of passing with
    // nothing checked.
    ASSERT_GE(files.size(), 60u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::vector<BYTE> bytes = ReadFile(file);
        const PngFacts f = ReadFacts(bytes);
        Image image = MustDecode(bytes);
        ASSERT_TRUE(image.IsValid());
        WORD bpp = 24;
        // Palette images keep their depth except 2 bits, which become 4: a 2-bit palette file
        // gives 4, an 8-bit one 8.
        if (f.colorType == 3) bpp = f.bitDepth == 2 ? 4 : f.bitDepth;
        // Gray: 8 bits when tRNS is present or the depth is 16, otherwise its depth with 2 raised
        // to 4; e.g. 4-bit gray without tRNS stays 4, 2-bit gray with tRNS gives 8.
        if (f.colorType == 0) bpp = (f.hasTrns || f.bitDepth == 16) ? 8 : (f.bitDepth == 2 ? 4 : f.bitDepth);
        EXPECT_EQ(image.GetBpp(), bpp);
        // Only colour types 4 and 6 (bit 4 set) carry an alpha channel and so an alpha plane.
        EXPECT_EQ(image.AlphaIsValid(), (f.colorType & 4) != 0);
        EXPECT_EQ(image.GetType(), 4u);
        // Each file the suite holds is 32×32, which the per-file comparisons below also assume.
        EXPECT_EQ(image.GetWidth(), 32u);
        EXPECT_EQ(image.GetHeight(), 32u);
    }
}

#if !defined(_WIN32)  // the peer programs are Linux programs; the native build runs these comparisons
TEST(PngSuite, DecodesLikeImageMagickWithTransparencyComposed) {
    ASSERT_TRUE(HaveImageMagick()) << "ImageMagick (imagemagick) is missing; scripts/test.sh installs it";
    TempDir dir("pngsuite");
    const std::vector<std::string> files = SuiteFiles();
    // One ImageMagick run converts the whole sorted list; file index i is read back from
    // out-i.raw.
    ASSERT_TRUE(MagickStraight(dir, files));

    for (size_t index = 0; index < files.size(); ++index) {
        const std::string& file = files[index];
        SCOPED_TRACE(file);
        const std::vector<BYTE> bytes = ReadFile(file);
        const PngFacts f = ReadFacts(bytes);
        Image image = MustDecode(bytes);
        ASSERT_TRUE(image.IsValid());
        Rgba straight;
        ASSERT_TRUE(LoadStraight(dir, index, 32, 32, &straight));
        const bool alphaChannel = (f.colorType & 4) != 0;

        // Expected picture: alpha channels go to the plane unchanged; tRNS
        // transparency is composed against bKGD, or gray 192 without one.
        Rgba expected = straight;
        const BYTE gray192[3] = {192, 192, 192};
        const BYTE* bg = f.hasBkgd ? f.bkgd : gray192;
        int tolerance = 0;
        for (size_t i = 0; i < expected.px.size(); i += 4) {
            BYTE* p = &expected.px[i];
            // With an alpha channel the ImageMagick colour and alpha are expected as they stand.
            if (alphaChannel) continue;
            const int a = p[3];
            if (f.hasTrns && a != 255) {
                // Example: sample 100, alpha 128, background 192 gives (12800 + 24384) / 255 =
                // 145; alpha 0 gives the background exactly, so only partial alpha needs tolerance
                // 1.
                for (int c = 0; c < 3; ++c) p[c] = BYTE((p[c] * a + bg[c] * (255 - a)) / 255);
                if (a != 0) tolerance = 1;  // libpng rounds the blend
            }
            // Files without an alpha channel decode with no plane, and ToRgba then reports 255.
            p[3] = 255;
        }
        EXPECT_TRUE(SamePixels(expected, ToRgba(image), tolerance, true));

        if (f.colorType == 3 && f.hasTrns) {
            // The tRNS values reach the palette: as the transparent index when
            // the chunk holds a single 0, else as alpha in the reserved bytes.
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x) {
                    const BYTE a = straight.At(x, y)[3];
                    if (image.AlphaPaletteIsEnabled()) {
                        // Image rows run bottom-up, so top-down row y is image row 31 - y.
                        ASSERT_EQ(image.GetPixelColor(x, 31 - y).rgbReserved, a) << x << "," << y;
                    } else {
                        // A key rather than an alpha palette: index 0 must be exactly the pixels
                        // ImageMagick gives alpha 0.
                        ASSERT_EQ(image.GetTransIndex(), 0);
                        ASSERT_EQ(image.GetPixelIndex(x, 31 - y) == 0, a == 0) << x << "," << y;
                    }
                }
            }
        }
        if (f.hasBkgd) {
            // The background colour is handed out as the image's transparent colour, converted to
            // 8 bits as ReadFacts does.
            const RGBQUAD key = image.GetTransColor();
            EXPECT_EQ(key.rgbRed, f.bkgd[0]);
            EXPECT_EQ(key.rgbGreen, f.bkgd[1]);
            EXPECT_EQ(key.rgbBlue, f.bkgd[2]);
        }
    }
}

// ---------------------------------------------------------------------------
// Files made by Pillow

TEST(PngIndependent, PillowFiles) {
    // The script writes each PNG with Pillow and Pillow's own RGBA reading of it as a dump file
    // beside it.
    ASSERT_FALSE(PillowPython().empty()) << "Pillow (python3-pil) is missing; scripts/test.sh installs it";
    TempDir dir("pngpil");
    ASSERT_TRUE(RunPython(dir,
                          std::string(kDumpFunction) +
                              "d = sys.argv[1]\n"
                              "w, h = 37, 23\n"
                              "rgba = Image.new('RGBA', (w, h))\n"
                              "rgba.putdata([((x * 7) % 256, (y * 11) % 256, (x * y) % 256, (x * 13 + y * 3) % 256)\n"
                              "              for y in range(h) for x in range(w)])\n"
                              "rgba.save(d + '/rgba.png')\n"
                              "rgba.convert('RGB').save(d + '/rgb.png', dpi=(300, 150))\n"
                              "la = rgba.convert('LA'); la.save(d + '/la.png')\n"
                              "rgba.convert('L').save(d + '/l.png')\n"
                              "rgba.convert('1').save(d + '/mono.png')\n"
                              "p = rgba.convert('RGB').quantize(16)\n"
                              "p.save(d + '/p4.png', bits=4)\n"
                              "p.save(d + '/ptrans.png', transparency=bytes([0, 60, 128] + [255] * 4))\n"
                              "p.save(d + '/pkey.png', transparency=0)\n"
                              "for n in ['rgba', 'rgb', 'la', 'l', 'mono', 'p4']:\n"
                              "    dump(Image.open(d + '/' + n + '.png'), d + '/' + n + '.rgba')\n"
                              "for n in ['ptrans', 'pkey']:\n"
                              "    dump(Image.open(d + '/' + n + '.png').convert('RGBA'), d + '/' + n + '.rgba')\n",
                          dir.Path()));

    struct Case {
        const char* name;
        WORD bpp;
        bool alpha;
    } const cases[] = {
        {"rgba", 24, true}, {"rgb", 24, false}, {"la", 24, true},     {"l", 8, false},
        {"mono", 1, false}, {"p4", 4, false},   {"ptrans", 4, false}, {"pkey", 4, false},
    };
    // Expected depths: gray becomes 8 bits, gray with alpha and RGBA become 24 with a plane, and
    // the 16-colour quantized images stay 4-bit palettes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = MustDecode(ReadFile(dir.File(std::string(c.name) + ".png")));
        Rgba expected;
        ASSERT_TRUE(LoadDump(dir.File(std::string(c.name) + ".rgba"), &expected));
        EXPECT_EQ(image.GetBpp(), c.bpp);
        EXPECT_EQ(image.AlphaIsValid(), c.alpha);
        Rgba actual = ToRgba(image);
        // For palettes the expected colour is composed against gray 192, and the actual alpha is
        // overwritten with the expected one so SamePixels checks colour only; palette alpha is
        // checked on its own just below.
        if (image.IsIndexed()) {
            // Transparent entries are composed against gray 192 in the pixels;
            // their alpha stays in the palette's reserved bytes.
            for (int y = 0; y < actual.height; ++y) {
                for (int x = 0; x < actual.width; ++x) {
                    BYTE* e = &expected.px[(static_cast<size_t>(y) * expected.width + x) * 4];
                    const int a = e[3];
                    for (int k = 0; k < 3; ++k) e[k] = BYTE((e[k] * a + 192 * (255 - a)) / 255);
                    const RGBQUAD q = image.GetPixelColor(x, actual.height - 1 - y);
                    if (image.AlphaPaletteIsEnabled()) {
                        EXPECT_EQ(q.rgbReserved, a);
                    } else if (image.IsTransparent()) {
                        // With a key only, pixels at the transparent index must be exactly those
                        // with alpha 0.
                        EXPECT_EQ(image.GetPixelIndex(x, actual.height - 1 - y) == image.GetTransIndex(), a == 0);
                    }
                    actual.px[(static_cast<size_t>(y) * actual.width + x) * 4 + 3] = BYTE(a);
                }
            }
        }
        // Tolerance 1 for indexed images covers rounding in the blend; direct colour must match
        // exactly.
        EXPECT_TRUE(SamePixels(expected, actual, image.IsIndexed() ? 1 : 0, true));
    }

    Image rgb = MustDecode(ReadFile(dir.File("rgb.png")));
    EXPECT_EQ(rgb.GetXDPI(), 300);
    EXPECT_EQ(rgb.GetYDPI(), 150);
    Image key = MustDecode(ReadFile(dir.File("pkey.png")));
    EXPECT_EQ(key.GetTransIndex(), 0);
    EXPECT_FALSE(key.AlphaPaletteIsEnabled());
    Image trans = MustDecode(ReadFile(dir.File("ptrans.png")));
    // The tRNS here has seven entries, not a single 0, so no transparent index is set and the
    // alpha goes to the palette instead.
    EXPECT_EQ(trans.GetTransIndex(), -1);
    EXPECT_TRUE(trans.AlphaPaletteIsEnabled());
    // Entries beyond the tRNS list are opaque.
    EXPECT_EQ(trans.GetPaletteColor(15).rgbReserved, 255);  // past the tRNS entries
}
#endif  // !_WIN32

// ---------------------------------------------------------------------------
// Reader rules on hand-made files

TEST(PngReader, PhysGivesDpi) {
    // pHYs gives pixels per metre with unit 1; 3780 × 0.0254 is about 96, 11811 about 300 and 2835
    // about 72, so those cases expect the rounded inch values.
    struct Case {
        uint32_t x, y;
        BYTE unit;
        LONG xDpi, yDpi;
    } const cases[] = {
        {3780, 3780, 1, 96, 96},
        {11811, 2835, 1, 300, 72},
        {2, 3, 0, 96, 96},  // aspect ratio only: the default stays
        {0, 0, 1, 96, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << " unit " << int(c.unit));
        std::vector<BYTE> phys;
        Put32(phys, c.x);
        Put32(phys, c.y);
        phys.push_back(c.unit);
        PngParts parts;
        parts.chunks = {Chunk("PLTE", Palette(4)), Chunk("pHYs", phys)};
        Image image = MustDecode(BuildPng(parts));
        EXPECT_EQ(image.GetXDPI(), c.xDpi);
        EXPECT_EQ(image.GetYDPI(), c.yDpi);
    }
}

// Only a tRNS of one 0 becomes a transparent index; any other content, even several zeros, fills
// the palette's reserved bytes.
TEST(PngReader, PaletteTransparencyRules) {
    struct Case {
        std::vector<BYTE> trns;
        LONG transIndex;
        bool alphaPalette;
    } const cases[] = {
        {{0}, 0, false},
        {{128}, -1, true},
        {{255, 0}, -1, true},
        {{0, 0, 0}, -1, true},
    };
    for (const Case& c : cases) {
        PngParts parts;
        parts.bitDepth = 4;
        parts.chunks = {Chunk("PLTE", Palette(6)), Chunk("tRNS", c.trns)};
        Image image = MustDecode(BuildPng(parts));
        EXPECT_EQ(image.GetTransIndex(), c.transIndex);
        EXPECT_EQ(image.AlphaPaletteIsEnabled(), c.alphaPalette);
        for (size_t i = 0; i < c.trns.size(); ++i) EXPECT_EQ(image.GetPaletteColor(BYTE(i)).rgbReserved, c.trns[i]);
        if (c.alphaPalette) {
            EXPECT_EQ(image.GetPaletteColor(BYTE(c.trns.size())).rgbReserved, 255);
        }
    }
}

TEST(PngReader, TwoBitImagesGetFourLevels) {
    // Gray 2 bits, one row 0 1 2 3: a 4-bit image with the levels 0, 85, 170, 255.
    PngParts parts;
    parts.colorType = 0;
    parts.bitDepth = 2;
    parts.height = 1;
    // Filter byte 0, then 0x1B = 00 01 10 11 in 2-bit fields: pixels 0, 1, 2, 3.
    parts.raw = {0, 0x1B};
    Image image = MustDecode(BuildPng(parts));
    ASSERT_EQ(image.GetBpp(), 4);
    for (LONG x = 0; x < 4; ++x) {
        EXPECT_EQ(image.GetPixelIndex(x, 0), x);
        // Levels are 85 apart: 0, 85, 170, 255.
        EXPECT_EQ(image.GetPixelColor(x, 0).rgbRed, x * 85);
    }
}

TEST(PngReader, FailuresKeepThePictureAndNameTheFault) {
    PngParts small;
    small.chunks = {Chunk("PLTE", Palette(4))};
    const std::vector<BYTE> good = BuildPng(small);
    std::vector<BYTE> badCrc = good;
    // 8 signature + 4 length + 4 type + 13 data = 29, the first byte of IHDR's CRC.
    badCrc[29] ^= 0xFF;  // IHDR's CRC
    PngParts huge = small;
    huge.width = 100000;
    huge.height = 100000;
    // Five raw bytes, one filter byte and four pixels, against 100000 declared rows of 100000
    // pixels.
    huge.raw = {0, 0, 0, 0, 0};
    PngParts tooWide = small;
    // No raw bytes are given, so BuildPng fills 2000001-byte rows itself; the reader must reject
    // the IHDR before reaching them.
    tooWide.width = 2000000;
    std::vector<BYTE> cut = BuildPng(huge);
    // The last 20 bytes are IEND (12) plus IDAT's CRC and the zlib Adler-32 (8), so the data is
    // present but unterminated.
    cut.resize(cut.size() - 20);

    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        const char* message;
    } const cases[] = {
        {"empty", {}, "Read Error"},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1}, "Not a PNG file"},
        {"signature only", std::vector<BYTE>(good.begin(), good.begin() + 8), "Read Error"},
        {"CRC", badCrc, "IHDR: CRC error"},
        {"declared size with no data", BuildPng(huge), "Read Error"},
        {"declared size, data cut", cut, "Read Error"},
        {"width limit", BuildPng(tooWide), "Invalid IHDR data"},
    };
    // All cases decode into one image holding a good picture; each failure must leave its whole
    // block unchanged and set the named message.
    Image image = MustDecode(good);
    const std::vector<BYTE> before = BlockBytes(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DecodePng(c.bytes, &image));
        EXPECT_STREQ(image.GetLastError(), c.message);
        EXPECT_EQ(BlockBytes(image), before);
    }
}

// ---------------------------------------------------------------------------
// Writer

namespace {

Image PatternImage(DWORD bpp, DWORD w = 19, DWORD h = 7) {
    Image image(w, h, bpp);
    // Indexed images get a fixed palette so their colours are known; 24-bit images need none.
    if (bpp <= 8) {
        for (DWORD i = 0; i < image.GetNumColors(); ++i)
            image.SetPaletteColor(BYTE(i), BYTE(i * 37), BYTE(255 - i * 11), BYTE(i * 3));
    }
    FillTestPattern(&image);
    return image;
}

}  // namespace

TEST(PngWriter, RoundTripsEveryDepth) {
    struct Case {
        const char* name;
        DWORD bpp;
        bool alphaPlane;
    } const cases[] = {
        {"1-bit", 1, false},   {"4-bit", 4, false},        {"8-bit", 8, false},
        {"24-bit", 24, false}, {"24-bit alpha", 24, true}, {"8-bit alpha", 8, true},
    };
    // In the native build a missing Pillow is already a test failure here; the round trips below
    // run either way.
    const bool pillow = PillowComparisonsRun();
    TempDir dir("pngw");
    std::vector<std::pair<std::string, Rgba>> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image source = PatternImage(c.bpp);
        if (c.alphaPlane) {
            source.AlphaCreate();
            for (LONG y = 0; y < 7; ++y)
                for (LONG x = 0; x < 19; ++x) source.AlphaSet(x, y, BYTE(x * 13 + y));
        }
        bool ok = false;
        const std::vector<BYTE> bytes = EncodePng(source, &ok);
        ASSERT_TRUE(ok) << source.GetLastError();
        Image back = MustDecode(bytes);
        // Any alpha plane, even on an 8-bit source, comes back as 24 bits with a plane.
        EXPECT_EQ(back.GetBpp(), c.alphaPlane ? 24 : c.bpp);
        EXPECT_TRUE(SamePixels(ToRgba(source), ToRgba(back), 0, true));
        if (pillow) {
            const std::string file =
                dir.File(std::string("w") + std::to_string(c.bpp) + (c.alphaPlane ? "a" : "") + ".png");
            WriteFile(file, bytes);
            written.push_back({file, ToRgba(source)});
        }
    }
    // Pillow reads what was written, all files in one run.
    if (!written.empty()) {
        std::string args;
        for (const auto& w : written) args += " " + w.first;
        ASSERT_TRUE(RunPython(
            dir, std::string(kDumpFunction) + "for p in sys.argv[1:]: dump(Image.open(p), p + '.rgba')\n", args));
        for (const auto& w : written) {
            SCOPED_TRACE(w.first);
            Rgba theirs;
            ASSERT_TRUE(LoadDump(w.first + ".rgba", &theirs));
            EXPECT_TRUE(SamePixels(w.second, theirs, 0, true));
        }
    }
}

TEST(PngWriter, TransparentEntryGoesFirstInTheFileOnly) {
    struct Case {
        DWORD bpp;
        LONG transIndex;
    } const cases[] = {{1, 1}, {4, 9}, {8, 200}, {8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits, index " << c.transIndex);
        Image source = PatternImage(c.bpp, 23, 5);
        // At least pixel (2,2) uses the transparent index, so the reordered file has a transparent
        // pixel to check.
        source.SetPixelIndex(2, 2, BYTE(c.transIndex));
        source.SetTransIndex(c.transIndex);
        const std::vector<BYTE> before = BlockBytes(source);
        bool ok = false;
        const std::vector<BYTE> bytes = EncodePng(source, &ok);
        ASSERT_TRUE(ok) << source.GetLastError();
        // The entry is moved to index 0 in the file only: the source's block and transparent index
        // must be unchanged after the save.
        EXPECT_EQ(BlockBytes(source), before);
        EXPECT_EQ(source.GetTransIndex(), c.transIndex);

        Image back = MustDecode(bytes);
        EXPECT_EQ(back.GetTransIndex(), 0);
        EXPECT_EQ(back.GetPixelIndex(2, 2), 0);
        // Colours as before, the transparent one composed against gray 192.
        for (LONG y = 0; y < 5; ++y) {
            for (LONG x = 0; x < 23; ++x) {
                const RGBQUAD a = source.GetPixelColor(x, y);
                const RGBQUAD b = back.GetPixelColor(x, y);
                // Transparent pixels read back as gray 192 with reserved 0; the rest keep their
                // colour although their indices may have moved.
                if (source.GetPixelIndex(x, y) == c.transIndex) {
                    EXPECT_EQ(b.rgbRed, 192);
                    EXPECT_EQ(b.rgbReserved, 0);
                } else {
                    ASSERT_EQ(RGB(a.rgbRed, a.rgbGreen, a.rgbBlue), RGB(b.rgbRed, b.rgbGreen, b.rgbBlue))
                        << x << "," << y;
                }
            }
        }
    }
}

TEST(PngWriter, AlphaPaletteWritesEveryReservedByte) {
    Image source = PatternImage(8, 16, 16);
    for (DWORD i = 0; i < 256; ++i) {
        RGBQUAD q = source.GetPaletteColor(BYTE(i));
        // Distinct values 255 - i, so a shifted or dropped entry shows up.
        q.rgbReserved = BYTE(255 - i);
        source.SetPaletteColor(BYTE(i), q);
    }
    source.AlphaPaletteEnable(true);
    bool ok = false;
    Image back = MustDecode(EncodePng(source, &ok));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(back.AlphaPaletteIsEnabled());
    for (DWORD i = 0; i < 256; ++i) EXPECT_EQ(back.GetPaletteColor(BYTE(i)).rgbReserved, 255 - i);
    for (LONG x = 0; x < 16; ++x) EXPECT_EQ(back.GetPixelIndex(x, 3), source.GetPixelIndex(x, 3));
}

TEST(PngWriter, TrueColourKeyAndAlphaMax) {
    Image source = PatternImage(24, 10, 4);
    const RGBQUAD key = source.GetPixelColor(3, 1);
    // The test sets both the key colour and index 0 before saving a 24-bit image.
    source.SetTransColor(key);
    source.SetTransIndex(0);
    bool ok = false;
    Image keyed = MustDecode(EncodePng(source, &ok));
    ASSERT_TRUE(ok);
    // The writer built a plane for the key during the save; the source must still have none
    // afterwards.
    EXPECT_FALSE(source.AlphaIsValid());  // the plane existed for the save only
    ASSERT_TRUE(keyed.AlphaIsValid());
    for (LONG y = 0; y < 4; ++y) {
        for (LONG x = 0; x < 10; ++x) {
            const RGBQUAD c = source.GetPixelColor(x, y);
            const bool same = c.rgbRed == key.rgbRed && c.rgbGreen == key.rgbGreen && c.rgbBlue == key.rgbBlue;
            // Pixels matching the key exactly get alpha 0, all others 255.
            EXPECT_EQ(keyed.AlphaGet(x, y), same ? 0 : 255) << x << "," << y;
        }
    }

    Image faded = PatternImage(24, 10, 4);
    faded.AlphaCreate();
    faded.AlphaSet(200);
    faded.AlphaSet(0, 0, 255);
    // AlphaSetMax scales on save: 200 becomes 200 × 128 / 255 = 100 and 255 becomes 128, while the
    // source plane keeps 255.
    faded.AlphaSetMax(128);
    Image back = MustDecode(EncodePng(faded, &ok));
    ASSERT_TRUE(ok);
    EXPECT_EQ(back.AlphaGet(5, 2), 200 * 128 / 255);
    EXPECT_EQ(back.AlphaGet(0, 0), 128);
    EXPECT_EQ(faded.AlphaGet(0, 0), 255);
}

TEST(PngWriter, ResolutionAndFailures) {
    Image source = PatternImage(24, 30, 30);
    source.SetXDPI(300);
    source.SetYDPI(72);
    bool ok = false;
    Image back = MustDecode(EncodePng(source, &ok));
    ASSERT_TRUE(ok);
    EXPECT_EQ(back.GetXDPI(), 300);
    EXPECT_EQ(back.GetYDPI(), 72);

    Image writer;
    writer.Ghost(source);
    // 50 bytes are not enough for this file, so writing fails before the flush.
    ShortFlushStream full(50, false);
    EXPECT_FALSE(writer.EncodePng(&full));
    EXPECT_STREQ(writer.GetLastError(), "Write Error");
    // 1 MiB is room enough, so only the failing flush can stop the save.
    ShortFlushStream noFlush(1 << 20, true);
    EXPECT_FALSE(writer.EncodePng(&noFlush));
    EXPECT_STREQ(writer.GetLastError(), "Flush Error");
    Image empty;
    MemoryStream stream;
    stream.Open();
    // An image with no picture fails with the general save message.
    EXPECT_FALSE(empty.EncodePng(&stream));
    EXPECT_STREQ(empty.GetLastError(), "Error saving PNG file");
}

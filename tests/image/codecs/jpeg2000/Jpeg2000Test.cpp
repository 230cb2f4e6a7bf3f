// JP2 files and JPEG-2000 code streams: round trips through our writer,
// files made by OpenJPEG's own tools and by its library with unusual
// component layouts, and damaged or oversized files.
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Jpeg2000TestSupport.h"
#include "support/ThirdPartyTools.h"
#include "image/io/ByteStream.h"
#include "image/core/Image.h"

using namespace j2ktest;

namespace {

// The 12 bytes that every type 11 file must begin with, checked in the round-trip test.
const uint8_t kJp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// A code stream or JP2 file written straight through OpenJPEG, for layouts
// our writer never makes.
struct Component {
    // dx and dy are the subsampling factors, prec the bit depth and sgnd marks signed samples; the
    // defaults make a full-size unsigned 8-bit component.
    unsigned dx = 1, dy = 1, prec = 8;
    bool sgnd = false;
};

// Output buffer for the OpenJPEG stream; `pos` is the write position, so a seek back lets later
// writes overwrite earlier bytes.
struct MemoryOut {
    Bytes data;
    size_t pos = 0;
};

// Grows the buffer to cover pos + n (resize fills any gap left by a skip or seek with zeros),
// copies the bytes and always reports all n as written.
OPJ_SIZE_T MemWrite(void* buffer, OPJ_SIZE_T n, void* user) {
    MemoryOut* m = static_cast<MemoryOut*>(user);
    if (m->pos + n > m->data.size()) m->data.resize(m->pos + n);
    std::memcpy(m->data.data() + m->pos, buffer, n);
    m->pos += n;
    return n;
}
// Only moves the position; the skipped bytes appear once a later write reaches past them.
OPJ_OFF_T MemSkip(OPJ_OFF_T n, void* user) {
    static_cast<MemoryOut*>(user)->pos += static_cast<size_t>(n);
    return n;
}
// Sets the absolute position.
OPJ_BOOL MemSeek(OPJ_OFF_T n, void* user) {
    static_cast<MemoryOut*>(user)->pos = static_cast<size_t>(n);
    return OPJ_TRUE;
}

// Builds an OpenJPEG image from `comps`, fills every sample with value(c, x, y) in that
// component's own subsampled coordinates, and encodes it to a raw code stream, or to a JP2 file
// when `jp2` is set; any failing step gives an empty result.
Bytes LibraryEncode(const std::vector<Component>& comps, unsigned w, unsigned h, OPJ_COLOR_SPACE space,
                    const std::function<int(int, unsigned, unsigned)>& value, bool jp2 = false) {
    std::vector<opj_image_cmptparm_t> parms(comps.size());
    for (size_t i = 0; i < comps.size(); ++i) {
        std::memset(&parms[i], 0, sizeof(parms[i]));
        parms[i].dx = comps[i].dx;
        parms[i].dy = comps[i].dy;
        // Component size rounds up: w = 5 with dx = 2 gives 3 columns.
        parms[i].w = (w + comps[i].dx - 1) / comps[i].dx;
        parms[i].h = (h + comps[i].dy - 1) / comps[i].dy;
        parms[i].prec = comps[i].prec;
        parms[i].sgnd = comps[i].sgnd;
    }
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(comps.size()), parms.data(), space);
    if (image == nullptr) return {};
    // Sets the reference grid extent to the full picture size.
    image->x1 = w;
    image->y1 = h;
    for (size_t c = 0; c < comps.size(); ++c)
        for (unsigned y = 0; y < parms[c].h; ++y)
            for (unsigned x = 0; x < parms[c].w; ++x)
                image->comps[c].data[y * parms[c].w + x] = value(static_cast<int>(c), x, y);
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    // One quality layer with a rate of 0 and a single resolution level.
    p.tcp_numlayers = 1;
    p.cp_disto_alloc = 1;
    p.tcp_rates[0] = 0;
    p.numresolution = 1;
    opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    MemoryOut out;
    // OPJ_FALSE makes this an output stream, served by the three callbacks on `out`.
    opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    opj_stream_set_user_data(s, &out, nullptr);
    opj_stream_set_write_function(s, MemWrite);
    opj_stream_set_skip_function(s, MemSkip);
    opj_stream_set_seek_function(s, MemSeek);
    // Short-circuits at the first failing step, and the stream, codec and image are destroyed in
    // every case.
    const bool ok = opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, s) &&
                    opj_encode(codec, s) && opj_end_compress(codec, s);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? out.data : Bytes();
}

// Offset of the SIZ marker's Xsiz inside a JP2 file or code stream.
size_t SizOffset(const Bytes& f) {
    // Looks for SOC (FF 4F) immediately followed by SIZ (FF 51); the 8 skipped bytes are the two
    // markers, Lsiz and Rsiz, so Ysiz is at +4 and the tile sizes at +16 and +20. 0 means not
    // found, since a match is never below 8.
    for (size_t i = 0; i + 4 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0x4F && f[i + 2] == 0xFF && f[i + 3] == 0x51) return i + 8;
    return 0;
}

void PutBe32At(Bytes& b, size_t at, uint32_t v) {
    // Writes v big-endian; at + 4 must not exceed the size.
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

TEST(Jpeg2000Writer, RoundTripsLosslessAtFullQualityAndCloseBelow) {
    struct Size {
        unsigned w, h;
    } sizes[] = {{1, 1}, {3, 2}, {67, 43}, {300, 200}};
    // Type 11 is checked as a JP2 file and type 12 as a bare code stream, each in colour and gray,
    // at four sizes and two qualities.
    for (DWORD type : {11u, 12u})
        for (bool gray : {false, true})
            for (const Size& s : sizes)
                for (BYTE quality : {100, 75}) {
                    SCOPED_TRACE(testing::Message() << "type " << type << (gray ? " gray " : " rgb ") << s.w << "x"
                                                    << s.h << " quality " << int(quality));
                    Image img;
                    if (gray) {
                        MakeGrayPicture(img, s.w, s.h, 8, s.w);
                    } else {
                        MakeColourPicture(img, s.w, s.h, s.h);
                    }
                    img.SetJpegQuality(quality);
                    const Bytes file = Encode(img, type);
                    ASSERT_GT(file.size(), 12u) << img.GetLastError();
                    if (type == 11) {
                        EXPECT_EQ(std::memcmp(file.data(), kJp2Signature, 12), 0);
                    } else {
                        EXPECT_TRUE(file[0] == 0xFF && file[1] == 0x4F && file[2] == 0xFF && file[3] == 0x51);
                    }
                    Image back;
                    ASSERT_TRUE(Decode(file, back)) << back.GetLastError();
                    EXPECT_EQ(back.GetType(), type);
                    EXPECT_EQ(back.GetBpp(), gray ? 8 : 24);
                    const Difference d = Compare(img, back);
                    // Quality 100 must be lossless; lower quality is bounded only for pictures of
                    // at least 1000 pixels, and smaller ones only need to decode.
                    if (quality == 100) {
                        EXPECT_EQ(d.max, 0);
                    } else if (s.w * s.h >= 1000) {
                        // A rate of 0.75 keeps the picture within a few levels.
                        EXPECT_LE(d.mean, 1.5);
                        EXPECT_LE(d.max, 24);
                    }
                }
    // Lower qualities make smaller files.
    Image img;
    MakeColourPicture(img, 200, 150, 4);
    img.SetJpegQuality(100);
    const size_t full = Encode(img, 12).size();
    img.SetJpegQuality(10);
    const size_t small = Encode(img, 12).size();
    // Quality 10 must give a file under a fifth of the quality 100 size, and quality 0 must still
    // produce a file.
    EXPECT_LT(small * 5, full);
    img.SetJpegQuality(0);
    EXPECT_FALSE(Encode(img, 12).empty());
}

TEST(Jpeg2000Reader, LayoutsOurWriterNeverMakes) {
    Image img;
    // Two components: a gray picture of the component asked for.
    const Bytes two = LibraryEncode({{}, {}}, 5, 4, OPJ_CLRSPC_UNSPECIFIED, [](int c, unsigned x, unsigned y) {
        return c == 0 ? static_cast<int>(x * 40 + y) : 200;
    });
    ASSERT_FALSE(two.empty());
    ASSERT_TRUE(Decode(two, img, 0)) << img.GetLastError();
    EXPECT_EQ(img.GetBpp(), 8);
    EXPECT_EQ(img.GetNumFrames(), 2);
    EXPECT_EQ(RgbAt(img, 3, 2), Gray(122));
    ASSERT_TRUE(Decode(two, img, 1));
    EXPECT_EQ(RgbAt(img, 3, 2), Gray(200));
    // A frame past the last component fails and names the error.
    EXPECT_FALSE(Decode(two, img, 2));
    EXPECT_STREQ(img.GetLastError(), "wrong frame!");

    // Four equal components: colour and an alpha plane.
    const Bytes four = LibraryEncode(
        {{}, {}, {}, {}}, 6, 3, OPJ_CLRSPC_SRGB,
        [](int c, unsigned x, unsigned y) { return static_cast<int>(c * 60 + x + y); }, true);
    // Components at (2, 1) are c * 60 + 3, giving 3, 63 and 123 as colour and 183 as alpha; the
    // alpha row is given bottom-up as 3 - 1 - 1, which for height 3 is row 1 again.
    ASSERT_TRUE(Decode(four, img)) << img.GetLastError();
    EXPECT_EQ(img.GetType(), 11u);
    EXPECT_EQ(img.GetBpp(), 24);
    ASSERT_TRUE(img.AlphaIsValid());
    EXPECT_EQ(RgbAt(img, 2, 1), (3u << 16) | (63u << 8) | 123u);
    EXPECT_EQ(img.AlphaGet(2, 3 - 1 - 1), 183);

    // Four components marked as CMYK are inks, not colour and alpha.
    // (The library does not write the CMYK colour space itself: the
    // colour box (colr) is set to it here, enumerated space 12.)
    Bytes cmyk = LibraryEncode(
        {{}, {}, {}, {}}, 4, 2, OPJ_CLRSPC_CMYK,
        [](int c, unsigned x, unsigned) { return c == 3 ? static_cast<int>(x * 85) : c * 100; }, true);
    // `colr` becomes the offset just past the box type, where the method byte is; the enumerated
    // space follows at +3, and the loop bound keeps those four bytes inside the file.
    size_t colr = 0;
    for (size_t i = 0; i + 11 < cmyk.size() && colr == 0; ++i)
        if (std::memcmp(cmyk.data() + i, "colr", 4) == 0) colr = i + 4;
    ASSERT_GT(colr, 0u);
    ASSERT_EQ(cmyk[colr], 1);  // an enumerated colour space
    PutBe32At(cmyk, colr + 3, 12);
    ASSERT_TRUE(Decode(cmyk, img)) << img.GetLastError();
    EXPECT_FALSE(img.AlphaIsValid());
    for (LONG x = 0; x < 4; ++x) {
        // With C = 0, M = 100, Y = 200 and K = x * 85, each channel is (255 - ink) * (255 - K) /
        // 255; at x = 1, k = 170 gives 170, 103 and 36.
        const uint32_t k = 255 - static_cast<uint32_t>(x * 85);
        const uint32_t r = 255 * k / 255, g = 155 * k / 255, b = 55 * k / 255;
        EXPECT_EQ(RgbAt(img, x, 1), (r << 16) | (g << 8) | b) << x;
    }

    // Twelve-bit and signed samples are brought to 8 bits.
    const Bytes deep = LibraryEncode({{1, 1, 12, false}}, 3, 1, OPJ_CLRSPC_GRAY,
                                     [](int, unsigned x, unsigned) { return static_cast<int>(x * 2047); });
    ASSERT_TRUE(Decode(deep, img));
    EXPECT_EQ(RgbAt(img, 0, 0), Gray(0));
    // Twelve-bit samples scale as (v * 255 + 2047) / 4095: 2047 gives 127 and 4094 gives 255.
    EXPECT_EQ(RgbAt(img, 1, 0), Gray((2047 * 255 + 2047) / 4095));
    EXPECT_EQ(RgbAt(img, 2, 0), Gray(255));
    const Bytes sgn = LibraryEncode({{1, 1, 8, true}}, 3, 1, OPJ_CLRSPC_GRAY,
                                    [](int, unsigned x, unsigned) { return static_cast<int>(x) * 127 - 128; });
    // Signed samples -128, -1 and 126 are shifted by 128 to 0, 127 and 254.
    ASSERT_TRUE(Decode(sgn, img));
    EXPECT_EQ(RgbAt(img, 0, 0), Gray(0));
    EXPECT_EQ(RgbAt(img, 2, 0), Gray(254));

    // Luma with chroma at half size: converted from YCbCr to RGB.
    const Bytes ycc =
        LibraryEncode({{1, 1}, {2, 2}, {2, 2}}, 8, 6, OPJ_CLRSPC_UNSPECIFIED, [](int c, unsigned x, unsigned) {
            return c == 0 ? static_cast<int>(x * 30) : c == 1 ? 128 : 200;
        });
    ASSERT_TRUE(Decode(ycc, img)) << img.GetLastError();
    ASSERT_EQ(img.GetBpp(), 24);
    for (LONG x = 0; x < 8; ++x) {
        const int y = x * 30;
        // Cr - 128 = 72 adds about 1.402 * 72 = 101 to red (clamped at 255) and takes about 0.714
        // * 72 = 51 from green, while blue stays at the luma since Cb is 128; at x = 7 that is
        // 255, 159, 210.
        const int r = std::min(255, y + (91881 * 72 + 32768) / 65536);
        const int g = std::max(0, y - (46802 * 72 + 32768) / 65536);
        EXPECT_EQ(RgbAt(img, x, 3),
                  (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(y))
            << x;
    }

    // More than 64 components.
    std::vector<Component> many(65);
    // Sixty-five components encode fine but the reader refuses them with its own message.
    const Bytes lots = LibraryEncode(many, 2, 2, OPJ_CLRSPC_UNSPECIFIED, [](int, unsigned, unsigned) { return 1; });
    ASSERT_FALSE(lots.empty());
    EXPECT_FALSE(Decode(lots, img));
    EXPECT_STREQ(img.GetLastError(), "error: too much components");
}

TEST(Jpeg2000Reader, HugeDeclaredSizesFailBeforeDecoding) {
    Image colour;
    MakeColourPicture(colour, 16, 16, 1);
    colour.SetJpegQuality(100);
    Image gray;
    MakeGrayPicture(gray, 16, 16, 8, 1);
    gray.SetJpegQuality(100);
    struct Patch {
        const char* name;
        bool gray;
        // Each patch rewrites Xsiz, Ysiz and the tile sizes; "a million tiles" is 4000 / 4
        // squared. Every decode must fail with the allocation error and leave the 2x2 target image
        // untouched.
        uint32_t xsiz, ysiz, xt, yt;
    } patches[] = {{"more pixels than a picture may have", false, 30000, 30000, 30000, 30000},
                   {"2^31 square", false, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u},
                   {"more samples than the library may hold", false, 12000, 12000, 12000, 12000},
                   {"a million tiles", false, 4000, 4000, 4, 4},
                   {"far more samples than the stream can code", true, 15000, 15000, 15000, 15000}};
    for (DWORD type : {11u, 12u})
        for (const Patch& p : patches) {
            SCOPED_TRACE(testing::Message() << type << " " << p.name);
            const Bytes good = Encode(p.gray ? gray : colour, type);
            const size_t siz = SizOffset(good);
            ASSERT_GT(siz, 0u);
            Bytes bad = good;
            PutBe32At(bad, siz, p.xsiz);
            PutBe32At(bad, siz + 4, p.ysiz);
            PutBe32At(bad, siz + 16, p.xt);
            PutBe32At(bad, siz + 20, p.yt);
            Image img(2, 2, 24);
            EXPECT_FALSE(Decode(bad, img));
            EXPECT_STREQ(img.GetLastError(), "error : can't allocate memory");
            EXPECT_EQ(img.GetWidth(), 2u);
        }
    // Fewer tiles than the memory limits allow, but more than the stream has
    // bytes for (each tile needs a tile-part of 14 bytes at least): refused
    // before the library builds its tile tables.
    for (DWORD type : {11u, 12u}) {
        const Bytes good = Encode(gray, type);
        const size_t siz = SizOffset(good);
        ASSERT_GT(siz, 0u);
        Bytes bad = good;
        // 250 by 10000 with 9 by 7 tiles is 28 * 1429 = 40012 tiles, needing over 560000 bytes of
        // tile-parts from a 16 by 16 picture's file.
        PutBe32At(bad, siz, 250);
        PutBe32At(bad, siz + 4, 10000);
        PutBe32At(bad, siz + 16, 9);
        PutBe32At(bad, siz + 20, 7);
        Image img(2, 2, 24);
        EXPECT_FALSE(Decode(bad, img)) << type;
        EXPECT_STREQ(img.GetLastError(), "error: cannot load image data");
        EXPECT_EQ(img.GetWidth(), 2u);
    }
}

TEST(Jpeg2000Reader, DamagedFilesFailCleanly) {
    Image src;
    MakeColourPicture(src, 40, 30, 2);
    for (DWORD type : {11u, 12u})
        for (BYTE quality : {100, 50}) {
            src.SetJpegQuality(quality);
            const Bytes good = Encode(src, type);
            ASSERT_FALSE(good.empty());
            // Cuts the file every 5 bytes; a cut that still decodes is accepted, and one that
            // fails must leave the target's width and give a message.
            for (size_t n = 0; n < good.size(); n += 5) {
                Image img(2, 2, 8);
                if (!Decode(Bytes(good.begin(), good.begin() + static_cast<long>(n)), img)) {
                    EXPECT_EQ(img.GetWidth(), 2u);
                    EXPECT_STRNE(img.GetLastError(), "");
                }
            }
            // Seeded per type and quality, so each run changes the same bytes; the 120 noisy
            // copies only have to be decoded without crashing.
            std::mt19937 rng(type * 100 + quality);
            for (int i = 0; i < 120; ++i) {
                Bytes noisy = good;
                for (int k = 0; k < 4; ++k) noisy[rng() % noisy.size()] = static_cast<uint8_t>(rng());
                Image img;
                Decode(noisy, img);
            }
        }
}

// ---------------------------------------------------------------------------
// Files made by OpenJPEG's own tools

#if !defined(_WIN32)  // the peer programs are Linux programs; the native build runs these comparisons
class OpenJpegTools : public testing::Test {
protected:
    // A failed assertion here stops each test of the fixture before it starts.
    void SetUp() override {
        ASSERT_FALSE(tptools::OpjCompress().empty()) << "OpenJPEG's opj_compress and opj_decompress (libopenjp2-tools) "
                                                        "are missing; scripts/test.sh installs them";
        ASSERT_TRUE(dir_.Ok()) << "no temporary folder";
    }
    tptools::TempDir dir_;
};

TEST_F(OpenJpegTools, LosslessFilesOfEveryCodingOption) {
    Image rgb;
    MakeColourPicture(rgb, 91, 57, 8);
    Image gray;
    MakeGrayPicture(gray, 91, 57, 8, 8);
    // Type 14 is written as the .ppm and .pgm sources and type 13 as the .pgx source.
    ASSERT_TRUE(tptools::WriteFile(dir_.File("src.ppm"), Encode(rgb, 14)));
    ASSERT_TRUE(tptools::WriteFile(dir_.File("src.pgm"), Encode(gray, 14)));
    ASSERT_TRUE(tptools::WriteFile(dir_.File("src.pgx"), Encode(gray, 13)));
    const char* options[] = {"",          "-t 32,32", "-n 2",
                             "-b 16,16",  "-p RPCL",  "-c [32,32],[16,16]",
                             "-SOP -EPH", "-M 63",    "-t 40,20 -p CPRL -n 3"};
    // Gives every output file its own name across all option, source and container combinations.
    int index = 0;
    for (const char* opt : options)
        for (const char* src : {"src.ppm", "src.pgm", "src.pgx"})
            for (const char* ext : {"j2k", "jp2"}) {
                const std::string out = dir_.File("o" + std::to_string(index++) + "." + ext);
                SCOPED_TRACE(testing::Message() << src << " " << opt << " " << ext);
                ASSERT_TRUE(tptools::Run(tptools::OpjCompress() + " -i " + tptools::Quote(dir_.File(src)) + " -o " +
                                         tptools::Quote(out) + " " + opt));
                Image img;
                ASSERT_TRUE(Decode(tptools::ReadFile(out), img)) << img.GetLastError();
                // The container follows the extension: .jp2 must read as type 11 and .j2k as type
                // 12, and every option must stay lossless.
                EXPECT_EQ(img.GetType(), std::string(ext) == "jp2" ? 11u : 12u);
                EXPECT_EQ(Compare(std::string(src) == "src.ppm" ? rgb : gray, img).max, 0);
            }
}

TEST_F(OpenJpegTools, LossyAndDeepFilesMatchOpenJpegsOwnDecoder) {
    ASSERT_FALSE(tptools::Python().empty()) << "Pillow (python3-pil) is missing; scripts/test.sh installs it";
    // Writes a 16-bit gray picture and a colour picture into the folder passed as the first
    // argument.
    const std::string program =
        "import sys\n"
        "from PIL import Image\n"
        "d = sys.argv[1]\n"
        "im = Image.new('I', (45, 31))\n"
        "im.putdata([(x * 1400 + y * 900) % 65536 for y in range(31) for x in range(45)])\n"
        "im.save(d + '/deep.pgm')\n"
        "rgb = Image.new('RGB', (45, 31))\n"
        "rgb.putdata([((x * 9) % 256, (y * 13) % 256, (x * y) % 256) for y in range(31) for x in range(45)])\n"
        "rgb.save(d + '/src.ppm')\n";
    ASSERT_TRUE(tptools::PillowScript(dir_, program, tptools::Quote(dir_.File(""))));
    struct Case {
        const char* src;
        const char* options;
        const char* ext;
    } cases[] = {{"deep.pgm", "-n 4", "j2k"},
                 {"deep.pgm", "-n 4 -r 8", "jp2"},
                 {"src.ppm", "-n 4 -I -r 20", "j2k"},
                 {"src.ppm", "-n 4 -I -q 30", "jp2"},
                 {"src.ppm", "-n 4 -r 40,10", "j2k"}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << " " << c.options);
        const std::string coded = dir_.File("l" + std::to_string(index) + "." + c.ext);
        // Both names share one index, which the second one increments; the decoded file keeps the
        // source's PNM kind.
        const std::string plain =
            dir_.File("l" + std::to_string(index++) + (std::string(c.src) == "deep.pgm" ? ".pgm" : ".ppm"));
        ASSERT_TRUE(tptools::Run(tptools::OpjCompress() + " -i " + tptools::Quote(dir_.File(c.src)) + " -o " +
                                 tptools::Quote(coded) + " " + c.options));
        ASSERT_TRUE(tptools::Run("opj_decompress -i " + tptools::Quote(coded) + " -o " + tptools::Quote(plain)));
        Image ours, theirs;
        ASSERT_TRUE(Decode(tptools::ReadFile(coded), ours)) << ours.GetLastError();
        ASSERT_TRUE(Decode(tptools::ReadFile(plain), theirs)) << theirs.GetLastError();
        // Our decoding of the coded file must equal OpenJPEG's decoding exactly, lossy and deep
        // files included.
        EXPECT_EQ(Compare(ours, theirs).max, 0);
    }
}

TEST_F(OpenJpegTools, OurFilesDecodeInOpenJpegsOwnDecoder) {
    Image rgb;
    MakeColourPicture(rgb, 64, 40, 3);
    Image gray;
    MakeGrayPicture(gray, 64, 40, 8, 3);
    int index = 0;
    for (Image* img : {&rgb, &gray})
        for (DWORD type : {11u, 12u})
            for (BYTE quality : {100, 60}) {
                SCOPED_TRACE(testing::Message() << index << " type " << type << " quality " << int(quality));
                img->SetJpegQuality(quality);
                const std::string coded = dir_.File("ours" + std::to_string(index) + (type == 11 ? ".jp2" : ".j2k"));
                // The coded and decoded names share one index, which this line increments.
                const std::string plain = dir_.File("ours" + std::to_string(index++) + (img == &rgb ? ".ppm" : ".pgm"));
                ASSERT_TRUE(tptools::WriteFile(coded, Encode(*img, type)));
                ASSERT_TRUE(
                    tptools::Run("opj_decompress -i " + tptools::Quote(coded) + " -o " + tptools::Quote(plain)));
                Image ours, theirs;
                ASSERT_TRUE(Decode(tptools::ReadFile(coded), ours));
                ASSERT_TRUE(Decode(tptools::ReadFile(plain), theirs));
                EXPECT_EQ(Compare(ours, theirs).max, 0);
                // At quality 100 OpenJPEG's output must also equal the original picture.
                if (quality == 100) {
                    EXPECT_EQ(Compare(*img, theirs).max, 0);
                }
                if (img == &gray) {
                    // OpenJPEG's PGX writer, read by ours.
                    const std::string pgx = dir_.File("ours" + std::to_string(index) + ".pgx");
                    ASSERT_TRUE(
                        tptools::Run("opj_decompress -i " + tptools::Quote(coded) + " -o " + tptools::Quote(pgx)));
                    // It names the file of component 0 "<name>_0.pgx".
                    const std::string written = pgx.substr(0, pgx.size() - 4) + "_0.pgx";
                    Image fromPgx;
                    ASSERT_TRUE(Decode(tptools::ReadFile(written), fromPgx)) << fromPgx.GetLastError();
                    EXPECT_EQ(fromPgx.GetType(), 13u);
                    EXPECT_EQ(Compare(ours, fromPgx).max, 0);
                }
            }
}
#endif  // !_WIN32

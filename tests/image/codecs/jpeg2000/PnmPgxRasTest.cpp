// PNM, PGX and Sun raster through the JPEG-2000 family reader and writer:
// round trips, the readers on hand-made files of every variant, damaged and
// oversized files, and files made by Pillow and ImageMagick.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Jpeg2000TestSupport.h"
#include "support/ThirdPartyTools.h"
#include "image/io/ByteStream.h"
#include "image/core/Image.h"

using namespace j2ktest;

namespace {

// A memory stream whose Write always reports zero bytes written, so each encoder reaches its
// write-failure path; Refusals expects the jas_image_writecmpt message from it.
class BrokenStream : public MemoryStream {
public:
    BrokenStream() { Open(); }
    size_t Write(const void*, size_t, size_t) override { return 0; }
};

void PutBe32(Bytes& b, uint32_t v) {
    // Most significant byte first: 0x01020304 is pushed as 01 02 03 04.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Builds the 32-byte header as eight big-endian words: the fixed first word, then the arguments in
// the order given. The writer's output is checked against it byte for byte.
Bytes RasHeader(uint32_t w, uint32_t h, uint32_t depth, uint32_t length, uint32_t type, uint32_t mapType,
                uint32_t mapLength) {
    Bytes b;
    for (uint32_t v : {0x59A66A95u, w, h, depth, length, type, mapType, mapLength}) PutBe32(b, v);
    return b;
}

// Expected value of sample v of maxval m on 8 bits.
int To8(int v, int m) { return (v * 255 + m / 2) / m; }

}  // namespace

// Runs every writer type against every bit depth it accepts and every size. 1x1 and the odd widths
// exercise row padding. Type 13 has no 24-bit case because it refuses RGB (see Refusals). A max
// error of 0 means each round trip is exact.
TEST(SmallFamilyWriters, RoundTripEveryKindAndDepth) {
    struct Case {
        DWORD type;
        unsigned bpp;
    } cases[] = {{14, 8}, {14, 24}, {14, 4}, {14, 1}, {13, 8}, {13, 4}, {15, 8}, {15, 24}, {15, 4}};
    struct Size {
        unsigned w, h;
    } sizes[] = {{1, 1}, {3, 2}, {5, 7}, {67, 43}};
    for (const Case& c : cases)
        for (const Size& s : sizes) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " bpp " << c.bpp << " " << s.w << "x" << s.h);
            Image img;
            if (c.bpp == 24) {
                // Seeding from the width or height gives each size different noise.
                MakeColourPicture(img, s.w, s.h, s.w);
            } else {
                MakeGrayPicture(img, s.w, s.h, c.bpp, s.h);
            }
            const Bytes file = Encode(img, c.type);
            ASSERT_FALSE(file.empty()) << img.GetLastError();
            Image back;
            ASSERT_TRUE(Decode(file, back)) << back.GetLastError();
            EXPECT_EQ(back.GetType(), c.type);
            EXPECT_EQ(back.GetBpp(), c.bpp == 24 ? 24 : 8);  // gray is written as 8-bit samples
            EXPECT_EQ(Compare(img, back).max, 0);
        }
}

// A 3x2 picture keeps the expected byte counts small enough to state exactly. The 11-byte P5/P6
// header is followed by 3*2*3 = 18 RGB bytes for the colour picture. The 14-byte PGX header is
// followed by one byte for each of the six samples.
TEST(SmallFamilyWriters, HeadersAndRows) {
    Image gray;
    MakeGrayPicture(gray, 3, 2, 8, 1);
    Image rgb;
    MakeColourPicture(rgb, 3, 2, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Encode(gray, 14).data()), 11), "P5\n3 2\n255\n");
    const Bytes ppm = Encode(rgb, 14);
    ASSERT_EQ(ppm.size(), 11u + 18);
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + 11), "P6\n3 2\n255\n");
    EXPECT_EQ(ppm[11] * 65536u + ppm[12] * 256u + ppm[13], RgbAt(rgb, 0, 0));  // top row first, red first
    const Bytes pgx = Encode(gray, 13);
    EXPECT_EQ(std::string(pgx.begin(), pgx.begin() + 14), "PG ML + 8 3 2\n");
    EXPECT_EQ(pgx.size(), 14u + 6);
    const Bytes ras = Encode(rgb, 15);
    // 32-byte header, rows of 9 bytes padded to 10, blue first.
    ASSERT_EQ(ras.size(), 32u + 20);
    // The length word 20 is two rows of 10 bytes; the 24 is the depth.
    const Bytes head = RasHeader(3, 2, 24, 20, 1, 0, 0);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), ras.begin()));
    // Blue sits at offset 32, green at 33 and red at 34, so the bytes are read back in reverse to
    // form 0xRRGGBB.
    EXPECT_EQ(ras[32 + 2] * 65536u + ras[32 + 1] * 256u + ras[32], RgbAt(rgb, 0, 0));
    // Offset 41 is the pad byte after the first 9-byte row.
    EXPECT_EQ(ras[32 + 9], 0);
}

// Each case must fail and leave exactly this message. STREQ means wording and any trailing newline
// must match. The null stream, the empty picture and the stream that refuses writes each reach a
// different error path.
TEST(SmallFamilyWriters, Refusals) {
    Image colourPalette(4, 4, 8);
    colourPalette.SetStdPalette();
    Image rgb;
    MakeColourPicture(rgb, 4, 4, 2);
    Image gray;
    MakeGrayPicture(gray, 4, 4, 8, 2);
    Image empty;
    MemoryStream s;
    s.Open();
    BrokenStream broken;
    struct Case {
        Image* image;
        ByteStream* stream;
        DWORD type;
        const char* text;
    } cases[] = {{&colourPalette, &s, 14, "JPEG-2000 can save only RGB or GrayScale images"},
                 {&colourPalette, &s, 11, "JPEG-2000 can save only RGB or GrayScale images"},
                 {&rgb, &s, 13, "PGX can save only GrayScale images"},
                 {&gray, nullptr, 14, "error: cannot open standard output"},
                 {&empty, &s, 14, "error : jas_image_create"},
                 {&gray, &broken, 13, "error : jas_image_writecmpt"},
                 {&rgb, &broken, 14, "error : jas_image_writecmpt"},
                 {&rgb, &broken, 15, "error : jas_image_writecmpt"},
                 {&rgb, &broken, 12, "error: cannot encode image\n"},
                 {&rgb, &s, 3, "error: cannot encode image\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(c.image->EncodeJpeg2000(c.stream, c.type));
        EXPECT_STREQ(c.image->GetLastError(), c.text);
    }
}

// Each case lists the expected pixels top row first, as RgbAt reads them back.
TEST(PnmReader, EveryKindWithCommentsAndMaxvals) {
    struct Case {
        const char* name;
        Bytes file;
        unsigned bpp;
        std::vector<uint32_t> pixels;  // top row first
    };
    std::vector<Case> cases;
    // Plain bitmap: 1 is black; digits may touch; comments anywhere.
    cases.push_back({"P1",
                     FromText("P1\n# made by hand\n3 2 # size\n1 0 1\n0110"),
                     1,
                     {Gray(0), Gray(255), Gray(0), Gray(255), Gray(0), Gray(0)}});
    // The header spans lines and spaces freely; 50 of 100 becomes 128.
    cases.push_back(
        {"P2 maxval 100", FromText("P2 3 1\n100\n0 50\n 100"), 8, {Gray(0), Gray(To8(50, 100)), Gray(255)}});
    // Maxval 15 decodes to 4 bits, and each step is 17 on 8 bits: 7 becomes 119.
    cases.push_back({"P2 maxval 15", FromText("P2\n2 1\n15\n7 15\n"), 4, {Gray(7 * 17), Gray(255)}});
    cases.push_back({"P3", FromText("P3\n2 1\n255\n255 0 0  0 128 #c\n 255\n"), 24, {0xFF0000, 0x0080FF}});
    // The sample 20 is above maxval 10 and comes out as 255; 5 of 10 becomes 128.
    cases.push_back({"P3 values above maxval",
                     FromText("P3 1 1 10 20 5 0"),
                     24,
                     {(255u << 16) | (static_cast<uint32_t>(To8(5, 10)) << 8)}});
    {
        // Width 10 takes two bytes per row, read most significant bit first. 0xA5 0xC0 gives
        // 1010010111, and the last six bits of the second byte are padding.
        Bytes p4 = FromText("P4\n# odd width\n10 2\n");
        p4.insert(p4.end(), {0xA5, 0xC0, 0x00, 0x40});
        std::vector<uint32_t> px;
        const int bits[2][10] = {{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
        for (auto& row : bits)
            for (int b : row) px.push_back(Gray(b ? 0 : 255));
        cases.push_back({"P4", p4, 1, px});
    }
    {
        Bytes p5 = FromText("P5 2 2 255\n");
        p5.insert(p5.end(), {0, 100, 200, 255});
        cases.push_back({"P5", p5, 8, {Gray(0), Gray(100), Gray(200), Gray(255)}});
    }
    {
        // Maxval 65535 makes each sample two big-endian bytes, and the result is still 8 bits per
        // pixel: 0x1234 gives 18.
        Bytes p5 = FromText("P5\n2 1\n65535\n");
        p5.insert(p5.end(), {0x12, 0x34, 0xFF, 0xFF});
        cases.push_back({"P5 16-bit", p5, 8, {Gray(To8(0x1234, 65535)), Gray(255)}});
    }
    {
        // Any maxval above 255 also means two bytes per sample. 1000 gives 255 and 500 gives 128.
        // The second pixel, 1 2 3, rounds to 0 1 1.
        Bytes p6 = FromText("P6\n1 2\n1000\n");
        p6.insert(p6.end(), {0x03, 0xE8, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03});
        cases.push_back({"P6 maxval 1000",
                         p6,
                         24,
                         {(255u << 16) | static_cast<uint32_t>(To8(500, 1000)),
                          (static_cast<uint32_t>(To8(1, 1000)) << 16) | (static_cast<uint32_t>(To8(2, 1000)) << 8) |
                              static_cast<uint32_t>(To8(3, 1000))}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        ASSERT_TRUE(Decode(c.file, img)) << img.GetLastError();
        // Every PNM variant reports the same type, 14, whatever its magic.
        EXPECT_EQ(img.GetType(), 14u);
        EXPECT_EQ(img.GetBpp(), c.bpp);
        std::vector<uint32_t> got;
        for (LONG r = 0; r < static_cast<LONG>(img.GetHeight()); ++r)
            for (LONG x = 0; x < static_cast<LONG>(img.GetWidth()); ++x) got.push_back(RgbAt(img, x, r));
        EXPECT_EQ(got, c.pixels);
    }
}

// ML stores samples big-endian and LM little-endian. Depths above 8 take two bytes per sample, so
// both 12-bit cases read 4095 and 2048. The sign may touch the depth, as in "+12".
TEST(PgxReader, ByteOrderSignAndDepth) {
    struct Case {
        const char* name;
        Bytes file;
        unsigned bpp;
        std::vector<uint32_t> pixels;
    };
    std::vector<Case> cases;
    Bytes ml = FromText("PG ML + 12 2 1\n");
    ml.insert(ml.end(), {0x0F, 0xFF, 0x08, 0x00});
    cases.push_back({"12-bit big-endian", ml, 8, {Gray(255), Gray(To8(0x800, 4095))}});
    Bytes lm = FromText("PG LM +12 2 1\n");
    lm.insert(lm.end(), {0xFF, 0x0F, 0x00, 0x08});
    cases.push_back({"12-bit little-endian", lm, 8, {Gray(255), Gray(To8(0x800, 4095))}});
    Bytes sgn = FromText("PG ML - 8 3 1\n");
    sgn.insert(sgn.end(), {0x80, 0x00, 0x7F});  // -128, 0, 127
    // Signed samples are shifted by 128: -128 gives 0, 0 gives 128, 127 gives 255.
    cases.push_back({"signed", sgn, 8, {Gray(0), Gray(128), Gray(255)}});
    Bytes one = FromText("PG ML 1 2 1\n");
    one.insert(one.end(), {1, 0});
    // With no sign field the samples are unsigned. Depth 1 gives a 1 bpp picture, still one byte
    // per sample.
    cases.push_back({"1-bit, no sign", one, 1, {Gray(255), Gray(0)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        ASSERT_TRUE(Decode(c.file, img)) << img.GetLastError();
        EXPECT_EQ(img.GetType(), 13u);
        EXPECT_EQ(img.GetBpp(), c.bpp);
        std::vector<uint32_t> got;
        // Each file here has a single row, so only row 0 is read.
        for (LONG x = 0; x < static_cast<LONG>(img.GetWidth()); ++x) got.push_back(RgbAt(img, x, 0));
        EXPECT_EQ(got, c.pixels);
    }
}

// Every case is 3x2 with the pixels listed top row first.
TEST(RasReader, DepthsMapsTypesAndRunLength) {
    struct Case {
        const char* name;
        Bytes file;
        unsigned bpp;
        std::vector<uint32_t> pixels;  // 3 x 2, top row first
    };
    std::vector<Case> cases;
    {
        // Three bits per row are padded to 16: 0xA0 reads 101 and 0x60 reads 011.
        Bytes f = RasHeader(3, 2, 1, 4, 1, 0, 0);  // rows of 1 byte padded to 2
        f.insert(f.end(), {0xA0, 0x00, 0x60, 0x00});
        cases.push_back({"1-bit, 1 is black", f, 1, {Gray(0), Gray(255), Gray(0), Gray(255), Gray(0), Gray(0)}});
    }
    {
        // The map holds all reds, then all greens, then all blues. So {255,0}{0,0}{0,255} makes
        // entry 0 red and entry 1 blue, and the picture decodes to 24 bits.
        Bytes f = RasHeader(3, 2, 8, 8, 1, 1, 6);  // two map entries: red and blue
        f.insert(f.end(), {255, 0, 0, 0, 0, 255});
        // Rows of three indices padded to four: 0 1 0 and 1 1 0.
        f.insert(f.end(), {0, 1, 0, 0, 1, 1, 0, 0});
        cases.push_back({"8-bit with map", f, 24, {0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000}});
    }
    {
        Bytes f = RasHeader(3, 2, 8, 8, 0, 0, 0);  // old type, gray
        f.insert(f.end(), {0, 100, 200, 0, 1, 2, 3, 0});
        cases.push_back({"8-bit gray", f, 8, {Gray(0), Gray(100), Gray(200), Gray(1), Gray(2), Gray(3)}});
    }
    {
        Bytes f = RasHeader(3, 2, 24, 20, 1, 0, 0);
        for (int r = 0; r < 2; ++r) {
            // Each pixel is stored blue, green, red, so x lands in blue and the row number in
            // green. The pushed zero pads the 9-byte row to 10.
            for (int x = 0; x < 3; ++x) f.insert(f.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(r), 200});
            f.push_back(0);
        }
        cases.push_back({"24-bit blue first", f, 24, {0xC80000, 0xC80001, 0xC80002, 0xC80100, 0xC80101, 0xC80102}});
    }
    {
        Bytes f = RasHeader(3, 2, 32, 24, 3, 0, 0);
        for (int r = 0; r < 2; ++r)
            for (int x = 0; x < 3; ++x) f.insert(f.end(), {0xEE, static_cast<uint8_t>(x), static_cast<uint8_t>(r), 9});
        cases.push_back({"32-bit red first", f, 24, {0x000009, 0x010009, 0x020009, 0x000109, 0x010109, 0x020109}});
    }
    {
        Bytes f = RasHeader(3, 2, 8, 0, 2, 0, 0);
        // 0x80 0 is a literal 0x80; 0x80 1 7 is two sevens (a pixel and the pad).
        f.insert(f.end(), {0x80, 0x00, 5, 0x80, 0x01, 7, 1, 2, 3, 0});
        cases.push_back({"run-length", f, 8, {Gray(128), Gray(5), Gray(7), Gray(1), Gray(2), Gray(3)}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        ASSERT_TRUE(Decode(c.file, img)) << img.GetLastError();
        EXPECT_EQ(img.GetType(), 15u);
        EXPECT_EQ(img.GetBpp(), c.bpp);
        std::vector<uint32_t> got;
        for (LONG r = 0; r < 2; ++r)
            for (LONG x = 0; x < 3; ++x) got.push_back(RgbAt(img, x, r));
        EXPECT_EQ(got, c.pixels);
    }
}

// Every proper prefix of each good file, from empty up, must fail and leave the 2x2 picture
// untouched. Then 500 copies with three random bytes each are decoded with frames -1, 0 and 1;
// their results are ignored, so these calls only have to return. Seeding from the file size keeps
// each run the same.
TEST(SmallFamilyReaders, DamagedAndOversizedFilesFailCleanly) {
    Image rgb;
    MakeColourPicture(rgb, 9, 5, 3);
    Image gray;
    MakeGrayPicture(gray, 9, 5, 8, 3);
    std::vector<Bytes> goods = {Encode(rgb, 14),           Encode(gray, 14),
                                Encode(gray, 13),          Encode(rgb, 15),
                                Encode(gray, 15),          FromText("P3 2 2 255 1 2 3 4 5 6 7 8 9 10 11 7"),
                                FromText("P1 2 2 1 0 0 1")};
    for (const Bytes& good : goods) {
        for (size_t n = 0; n < good.size(); ++n) {
            Image img(2, 2, 8);
            EXPECT_FALSE(Decode(Bytes(good.begin(), good.begin() + static_cast<long>(n)), img)) << n;
            EXPECT_EQ(img.GetWidth(), 2u);  // kept
        }
        std::mt19937 rng(static_cast<unsigned>(good.size()));
        for (int i = 0; i < 500; ++i) {
            Bytes noisy = good;
            for (int k = 0; k < 3; ++k) noisy[rng() % noisy.size()] = static_cast<uint8_t>(rng());
            Image img;
            Decode(noisy, img, static_cast<LONG>(rng() % 3) - 1);
        }
    }
    // Sizes the data cannot hold fail before anything is allocated for them.
    const Bytes oversized[] = {FromText("P6 2000000000 2000000000 255\n\1\2\3"),
                               FromText("P5 65535 65535 65535\n12"),
                               FromText("P1 100000 100000 0 1"),
                               FromText("PG ML + 16 60000 60000\n\1\2"),
                               RasHeader(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, 2, 0, 0),
                               RasHeader(60000, 60000, 32, 0, 1, 0, 0),
                               FromText("P2 4294967296 1 255 1")};
    for (const Bytes& f : oversized) {
        Image img;
        EXPECT_FALSE(Decode(f, img));
        EXPECT_STREQ(img.GetLastError(), "error: cannot load image data");
    }
    // Not one of the family at all, and a single component asked for frame 1.
    Image img;
    EXPECT_FALSE(Decode(FromText("GIF89a"), img));
    EXPECT_STREQ(img.GetLastError(), "error: cannot load image data");
    // A gray PNM has one component, so frame 1 is refused.
    EXPECT_FALSE(Decode(Encode(gray, 14), img, 1));
    EXPECT_STREQ(img.GetLastError(), "wrong frame!");
    // A null stream is reported as missing standard input.
    EXPECT_FALSE(img.DecodeJpeg2000(nullptr));
    EXPECT_STREQ(img.GetLastError(), "error: cannot open standard input");
}

// ---------------------------------------------------------------------------
// Other programs' files and other programs' readers

#if !defined(_WIN32)  // the peer programs are Linux programs; the native build runs these comparisons
class SmallFamilyInterop : public testing::Test {
protected:
    void SetUp() override {
        // Every test in the fixture needs both external programs and a temporary folder, so a
        // missing one stops the test here.
        ASSERT_FALSE(tptools::Python().empty()) << "Pillow (python3-pil) is missing; scripts/test.sh installs it";
        ASSERT_FALSE(tptools::Convert().empty()) << "ImageMagick (imagemagick) is missing; scripts/test.sh installs it";
        ASSERT_TRUE(dir_.Ok()) << "no temporary folder";
    }
    // ImageMagick's RGBA decode of a file.
    Bytes Magick(const std::string& path) {
        // Decodes the file to raw 8-bit RGBA. A failed run returns an empty buffer, which
        // SameAsRaw reports. The output file is reused and overwritten on each call.
        const std::string out = dir_.File("magick.rgba");
        if (!tptools::Run(tptools::Convert() + " " + tptools::Quote(path) + " -depth 8 " +
                          tptools::Quote("rgba:" + out)))
            return {};
        return tptools::ReadFile(out);
    }
    tptools::TempDir dir_;
};

// 37x23 has an odd width, so every writer's row padding is exercised. Multiplying by 257 spreads
// 0..255 across 0..65535. Each file is decoded by us and must equal ImageMagick's decode of the
// same file pixel for pixel.
TEST_F(SmallFamilyInterop, FilesMadeByPillowAndImageMagick) {
    // A source picture with gradients and noise, saved by the two programs in
    // their PNM and Sun raster flavours.
    const std::string program =
        "import sys, random\n"
        "from PIL import Image\n"
        "d = sys.argv[1]\n"
        "random.seed(4)\n"
        "im = Image.new('RGB', (37, 23))\n"
        "im.putdata([((x * 7) % 256, (y * 11 + random.randrange(5)) % 256, (x * y) % 256) for y in range(23) for x in "
        "range(37)])\n"
        "im.save(d + '/src.png')\n"
        "im.save(d + '/pil.ppm')\n"
        "im.convert('L').save(d + '/pil.pgm')\n"
        "im.convert('1').save(d + '/pil.pbm')\n"
        "im.convert('I').point(lambda v: v * 257).save(d + '/pil16.pgm')\n";
    ASSERT_TRUE(tptools::PillowScript(dir_, program, tptools::Quote(dir_.File(""))));
    const std::string cv = tptools::Convert() + " " + tptools::Quote(dir_.File("src.png")) + " ";
    struct Made {
        const char* name;
        std::string options;
    } made[] = {{"im_plain.ppm", "-compress none"},
                {"im_plain.pgm", "-colorspace gray -compress none"},
                {"im_plain.pbm", "-monochrome -compress none"},
                {"im.ppm", ""},
                {"im16.ppm", "-depth 16"},
                {"im.pbm", "-monochrome"},
                {"im24.ras", ""},
                {"im8.ras", "-type Palette"},
                {"im1.ras", "-monochrome"},
                {"img.ras", "-colorspace gray -type Grayscale"}};
    for (const Made& m : made)
        ASSERT_TRUE(tptools::Run(cv + m.options + " " + tptools::Quote(dir_.File(m.name)))) << m.name;

    const char* files[] = {"pil.ppm",      "pil.pgm",      "pil.pbm", "pil16.pgm", "im_plain.ppm",
                           "im_plain.pgm", "im_plain.pbm", "im.ppm",  "im16.ppm",  "im.pbm",
                           "im24.ras",     "im8.ras",      "im1.ras", "img.ras"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const Bytes file = tptools::ReadFile(dir_.File(name));
        Image img;
        ASSERT_TRUE(Decode(file, img)) << img.GetLastError();
        EXPECT_TRUE(SameAsRaw(img, Magick(dir_.File(name)), 37, 23));
    }
    // A plain PBM really is P1, the 16-bit files really have maxval 65535.
    EXPECT_EQ(tptools::ReadFile(dir_.File("im_plain.pbm"))[1], '1');
    const Bytes p16 = tptools::ReadFile(dir_.File("pil16.pgm"));
    EXPECT_NE(std::string(p16.begin(), p16.begin() + 20).find("65535"), std::string::npos);
}

// Our encodes must decode in both programs to exactly the source picture. The loop reads pillow[i]
// as the result for pil[i], so the two lists must keep the same order.
TEST_F(SmallFamilyInterop, OurFilesDecodeElsewhere) {
    Image rgb;
    MakeColourPicture(rgb, 37, 23, 9);
    Image gray;
    MakeGrayPicture(gray, 37, 23, 8, 9);
    struct Case {
        const char* name;
        Image* image;
        DWORD type;
    } cases[] = {{"ours.ppm", &rgb, 14}, {"ours.pgm", &gray, 14}, {"ours.ras", &rgb, 15}, {"oursg.ras", &gray, 15}};
    std::vector<std::pair<std::string, int>> pil;
    for (const Case& c : cases) {
        ASSERT_TRUE(tptools::WriteFile(dir_.File(c.name), Encode(*c.image, c.type)));
        pil.push_back({dir_.File(c.name), 0});
    }
    const std::vector<tptools::Rgba> pillow = tptools::PillowDecode(dir_, pil);
    for (size_t i = 0; i < pil.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(SameAsRaw(*cases[i].image, Magick(dir_.File(cases[i].name)), 37, 23)) << "ImageMagick";
        EXPECT_TRUE(SameAsRaw(*cases[i].image, pillow[i].pixels, pillow[i].width, pillow[i].height)) << "Pillow";
    }
}
#endif  // !_WIN32

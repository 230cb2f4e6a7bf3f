// JPEG reader and writer: pixels against Pillow's decoding of files made by
// Pillow and ImageMagick, resolution from JFIF and EXIF, the EXIF walk on
// malformed blocks, and the writer's rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LibCodecTestSupport.h"
#include "image/io/ByteStream.h"
#include "image/core/Image.h"
#include "image/core/PixelBlocks.h"
#include "image/codecs/JpegImage.h"
#include "image/core/ImageTypes.h"

using namespace codectest;

namespace {

// Copies the bytes because the stream is given a writable pointer; an empty vector is passed as a
// null pointer with size zero.
bool DecodeJpeg(const std::vector<BYTE>& bytes, JpegImage* out) {
    std::vector<BYTE> copy(bytes);
    MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<DWORD>(copy.size()));
    return out->Decode(&stream);
}

// Encodes through a separate JpegImage set up with Ghost from the image; on failure the writer's
// message is copied onto the image, so callers read the reason from the image they passed in.
std::vector<BYTE> EncodeJpeg(Image& image, bool* ok) {
    JpegImage writer;
    writer.Ghost(image);
    std::vector<BYTE> bytes = EncodeToBytes([&](ByteStream* s) { return writer.Encode(s); }, ok);
    if (!*ok) image.SetError(writer.GetLastError());
    return bytes;
}

// A small 24-bit test pattern encoded with default settings; a failed encode is reported but the
// bytes are still returned.
std::vector<BYTE> SmallJpeg(int width = 24, int height = 16) {
    Image image(width, height, 24);
    FillTestPattern(&image);
    bool ok = false;
    std::vector<BYTE> bytes = EncodeJpeg(image, &ok);
    EXPECT_TRUE(ok);
    return bytes;
}

// Inserts an APP1 section with the given body right after the SOI marker.
std::vector<BYTE> WithApp1(const std::vector<BYTE>& jpeg, const std::vector<BYTE>& body) {
    // Keeps only the two SOI bytes; the rest of the original file follows the new section.
    std::vector<BYTE> out(jpeg.begin(), jpeg.begin() + 2);
    // The JPEG length field counts its own two bytes but not the marker: the 122-byte EXIF block
    // gives 124, written as 0x00 0x7C.
    const size_t length = body.size() + 2;
    out.push_back(0xFF);
    out.push_back(0xE1);
    out.push_back(static_cast<BYTE>(length >> 8));
    out.push_back(static_cast<BYTE>(length & 0xFF));
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A valid EXIF block: IFD0 with Make, Orientation and the EXIF pointer; the
// EXIF directory with the focal-plane resolution and unit.
//   TIFF offsets: IFD0 at 8 (entries at 10, 22, 34), Make text at 50,
//   EXIF directory at 58 (entries at 60, 72, 84), rationals at 100 and 108.
struct ExifBlock {
    // True writes the block in "MM" (big-endian) order, false in "II" (little-endian) order.
    bool motorola = false;
    std::vector<BYTE> bytes;  // "Exif\0\0" + TIFF structure

    // TIFF offsets are counted from the byte after the six-byte "Exif\0\0" header, so every Put
    // adds this to its offset.
    static const size_t kTiff = 6;
    void Put16(size_t at, unsigned v) {
        BYTE* p = &bytes[kTiff + at];
        if (motorola) {
            p[0] = BYTE(v >> 8);
            p[1] = BYTE(v);
        } else {
            p[0] = BYTE(v);
            p[1] = BYTE(v >> 8);
        }
    }
    void Put32(size_t at, uint32_t v) {
        BYTE* p = &bytes[kTiff + at];
        // Byte i of the value, lowest first, goes to p[i] in Intel order and to p[3 - i] in
        // Motorola order: 8 becomes 08 00 00 00 or 00 00 00 08.
        for (int i = 0; i < 4; ++i) p[motorola ? 3 - i : i] = BYTE(v >> (8 * i));
    }
    // Writes one 12-byte directory entry: tag, format, count, then the value or the offset of the
    // value.
    void Entry(size_t at, unsigned tag, unsigned format, uint32_t count, uint32_t value) {
        Put16(at, tag);
        Put16(at + 2, format);
        Put32(at + 4, count);
        // A single SHORT (format 3) sits in the first two bytes of the four-byte field; zeroing
        // the field first keeps the other two bytes zero in either byte order.
        if (format == 3 && count == 1) {
            Put32(at + 8, 0);
            Put16(at + 8, value);
        } else {
            Put32(at + 8, value);
        }
    }

    // Allocates exactly 116 TIFF bytes, so anything read past offset 116 is outside the block.
    ExifBlock(bool bigEndian, uint32_t xRes, uint32_t yRes, int unit, int orientation = 1) : motorola(bigEndian) {
        bytes.assign(kTiff + 116, 0);
        std::memcpy(bytes.data(), "Exif\0\0", 6);
        // The two identical byte-order letters, then magic 0x2A and the first directory at offset
        // 8.
        bytes[kTiff] = bytes[kTiff + 1] = motorola ? 'M' : 'I';
        Put16(2, 0x2A);
        Put32(4, 8);
        // IFD0 holds three entries, at 10, 22 and 34.
        Put16(8, 3);
        // Make as ASCII text, seven bytes including the terminating zero, stored at offset 50.
        Entry(10, 0x010F, 2, 7, 50);
        Entry(22, 0x0112, 3, 1, static_cast<unsigned>(orientation));
        // The EXIF sub-directory pointer, a LONG whose value is offset 58.
        Entry(34, 0x8769, 4, 1, 58);
        // A zero next-directory link ends the chain after IFD0.
        Put32(46, 0);
        std::memcpy(&bytes[kTiff + 50], "Lumora", 7);
        // The EXIF directory has three entries with a unit tag and two without.
        Put16(58, unit > 0 ? 3 : 2);
        // Focal-plane X and Y resolutions are RATIONALs (format 5) whose eight bytes lie at 100
        // and 108.
        Entry(60, 0xA20E, 5, 1, 100);
        Entry(72, 0xA20F, 5, 1, 108);
        if (unit > 0) Entry(84, 0xA210, 3, 1, static_cast<unsigned>(unit));
        // Each denominator is 1, so the rational equals the integer passed in.
        Put32(100, xRes);
        Put32(104, 1);
        Put32(108, yRes);
        Put32(112, 1);
    }
};

// Decodes bytes into a JpegImage; fails the test when the decode fails.
JpegImage MustDecode(const std::vector<BYTE>& bytes) {
    // Uses EXPECT rather than ASSERT, so a failed decode still returns the image and the test goes
    // on.
    JpegImage image;
    EXPECT_TRUE(DecodeJpeg(bytes, &image)) << image.GetLastError();
    return image;
}

}  // namespace

// ---------------------------------------------------------------------------
// Against an independent decoder

#if !defined(_WIN32)  // the peer programs are Linux programs; the native build runs these comparisons
class JpegIndependent : public IndependentSuite<JpegIndependent> {
protected:
    // The text shown when the suite cannot run.
    JpegIndependent()
        : IndependentSuite(
              "Pillow (python3-pil) or ImageMagick (imagemagick) is missing, or the reference "
              "files could not be made") {}
    static void SetUpTestSuite() {
        // With either tool missing, nothing is made and ready_ is not set here.
        if (PillowPython().empty() || !HaveImageMagick()) return;
        dir_ = new TempDir("jpeg");
        // The script writes five files with Pillow, four from one 61 x 47 picture and a CMYK copy,
        // and dumps Pillow's own decoding of each as a reference.
        const std::string script =
            std::string(kDumpFunction) +
            "d = sys.argv[1]\n"
            "w, h = 61, 47\n"
            "im = Image.new('RGB', (w, h))\n"
            "px = im.load()\n"
            "for y in range(h):\n"
            "    for x in range(w):\n"
            "        px[x, y] = ((x * 4) % 256, (y * 5) % 256, (x * y) % 256)\n"
            "im.save(d + '/rgb420.jpg', quality=90)\n"
            "im.save(d + '/rgb444.jpg', quality=95, subsampling=0)\n"
            "im.save(d + '/progressive.jpg', quality=85, progressive=True)\n"
            "im.convert('L').save(d + '/gray.jpg', quality=90)\n"
            "im.convert('CMYK').save(d + '/cmyk.jpg', quality=92)\n"
            "for n in ['rgb420', 'rgb444', 'progressive', 'gray']:\n"
            "    dump(Image.open(d + '/' + n + '.jpg'), d + '/' + n + '.rgba')\n"
            "def from_cmyk(name):\n"
            "    # Pillow hands back C, M, Y, K; libjpeg delivers the stored,\n"
            "    # inverted bytes 255 - v. red = c0 * c3 / 255 on those.\n"
            "    src = Image.open(d + '/' + name)\n"
            "    out = Image.new('RGB', src.size)\n"
            "    o = out.load(); s = src.load()\n"
            "    for y in range(src.size[1]):\n"
            "        for x in range(src.size[0]):\n"
            "            c, m, yy, k = s[x, y]\n"
            "            k = 255 - k\n"
            "            o[x, y] = ((255 - c) * k // 255, (255 - m) * k // 255, (255 - yy) * k // 255)\n"
            "    dump(out, d + '/' + name + '.formula.rgba')\n"
            "    dump(src, d + '/' + name + '.rgba')\n"
            "from_cmyk('cmyk.jpg')\n"
            "import os\n"
            "if os.path.exists(d + '/magick-cmyk.jpg'): from_cmyk('magick-cmyk.jpg')\n"
            "if os.path.exists(d + '/magick-rgb.jpg'): dump(Image.open(d + '/magick-rgb.jpg'), d + "
            "'/magick-rgb.rgba')\n";
        {
            // These commands run before the script, because the script's os.path.exists checks
            // only find the ImageMagick files once they have been written.
            const std::string im = ImageMagick();
            // The same picture, written by ImageMagick from a PPM made here.
            RunCommand(PillowPython() +
                       " -c \"from PIL import Image; im = Image.new('RGB', (40, 30)); "
                       "im.putdata([((x * 6) % 256, (y * 8) % 256, 128) for y in range(30) for x in range(40)]); "
                       "im.save('" +
                       dir_->File("src.ppm") + "')\"");
            RunCommand(im + " " + dir_->File("src.ppm") + " -quality 88 " + dir_->File("magick-rgb.jpg"));
            RunCommand(im + " " + dir_->File("src.ppm") + " -colorspace CMYK -quality 95 " +
                       dir_->File("magick-cmyk.jpg"));
        }
        // The suite counts as ready only when the script succeeds.
        ready_ = RunPython(*dir_, script, dir_->Path());
    }
};

// Each file must decode to the reported depth and match its reference exactly, except Pillow's own
// CMYK conversion, which is allowed a difference of 1.
TEST_F(JpegIndependent, DecodesLikePillow) {
    struct Case {
        const char* file;
        const char* reference;
        int tolerance;
        WORD bpp;
    };
    const Case cases[] = {
        {"rgb420.jpg", "rgb420.rgba", 0, 24},
        {"rgb444.jpg", "rgb444.rgba", 0, 24},
        {"progressive.jpg", "progressive.rgba", 0, 24},
        {"gray.jpg", "gray.rgba", 0, 8},
        // CMYK: exactly the formula on the decoded components, and within
        // rounding of Pillow's own conversion.
        {"cmyk.jpg", "cmyk.jpg.formula.rgba", 0, 24},
        {"cmyk.jpg", "cmyk.jpg.rgba", 1, 24},
        {"magick-rgb.jpg", "magick-rgb.rgba", 0, 24},
        {"magick-cmyk.jpg", "magick-cmyk.jpg.formula.rgba", 0, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " vs " + c.reference);
        Rgba expected;
        ASSERT_TRUE(LoadDump(dir_->File(c.reference), &expected)) << "reference missing";
        JpegImage image = MustDecode(ReadFile(dir_->File(c.file)));
        EXPECT_EQ(image.GetBpp(), c.bpp);
        // Every decode here reports type 3.
        EXPECT_EQ(image.GetType(), 3u);
        if (c.bpp == 8) {
            EXPECT_TRUE(image.IsGrayScale());
        }
        EXPECT_TRUE(SamePixels(expected, ToRgba(image), c.tolerance, false));
    }
}

TEST_F(JpegIndependent, ReadsExifWrittenByPillow) {
    const std::string file = dir_->File("exif.jpg");
    // Pillow writes the EXIF with Make, Model, orientation 6 and a focal-plane resolution in unit
    // 3; the JFIF density is set to 72 dpi.
    ASSERT_TRUE(RunPython(*dir_,
                          "import sys\n"
                          "from PIL import Image, TiffImagePlugin\n"
                          "R = TiffImagePlugin.IFDRational\n"
                          "ex = Image.Exif()\n"
                          "ex[0x010F] = 'Lumora Cam'\n"
                          "ex[0x0110] = 'Model 7'\n"
                          "ex[0x0112] = 6\n"
                          "ex[0x8769] = {0xA20E: R(1000, 1), 0xA20F: R(500, 1), 0xA210: 3}\n"
                          "Image.new('RGB', (16, 8), (10, 20, 30)).save(sys.argv[1], exif=ex, dpi=(72, 72))\n",
                          file));
    JpegImage image = MustDecode(ReadFile(file));
    const JpegImage::ExifInfo& exif = image.GetExifInfo();
    EXPECT_TRUE(exif.valid);
    EXPECT_STREQ(exif.cameraMake, "Lumora Cam");
    EXPECT_STREQ(exif.cameraModel, "Model 7");
    EXPECT_EQ(exif.orientation, 6);
    // 1000 per centimetre = trunc(1000 / 0.3937) dpi; the JFIF 72 is not used.
    // Orientation 6 turns the 16 x 8 picture a quarter round, and its two
    // resolutions with it.
    EXPECT_EQ(image.GetWidth(), 8u);
    EXPECT_EQ(image.GetHeight(), 16u);
    // 500 / 0.3937 = 1270.002 gives 1270 and 1000 / 0.3937 = 2540.005 gives 2540; after the
    // quarter turn, X carries the former Y value.
    EXPECT_EQ(image.GetXDPI(), 1270);
    EXPECT_EQ(image.GetYDPI(), 2540);
}

// The writer's output, read by Pillow, must match this reader's decoding of the same bytes with no
// tolerance.
TEST_F(JpegIndependent, PillowReadsWhatTheWriterWrites) {
    struct Case {
        DWORD bpp;
        const char* name;
    } const cases[] = {{24, "rgb"}, {8, "gray"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image source(45, 33, c.bpp);
        if (c.bpp == 8) {
            // Palette entry i is gray level i, which makes the 8-bit source a grayscale image, the
            // only palette kind the writer accepts.
            for (DWORD i = 0; i < 256; ++i) source.SetPaletteColor(BYTE(i), BYTE(i), BYTE(i), BYTE(i));
        }
        FillTestPattern(&source);
        bool ok = false;
        const std::vector<BYTE> bytes = EncodeJpeg(source, &ok);
        ASSERT_TRUE(ok);
        const std::string file = dir_->File(std::string("ours-") + c.name + ".jpg");
        WriteFile(file, bytes);
        ASSERT_TRUE(RunPython(
            *dir_, std::string(kDumpFunction) + "dump(Image.open(sys.argv[1]), sys.argv[1] + '.rgba')\n", file));
        Rgba expected;
        ASSERT_TRUE(LoadDump(file + ".rgba", &expected));
        EXPECT_TRUE(SamePixels(expected, ToRgba(MustDecode(bytes)), 0, false));
    }
}
#endif  // !_WIN32

// ---------------------------------------------------------------------------
// Resolution

TEST(JpegResolution, FromJfifDensity) {
    struct Case {
        BYTE unit;
        unsigned x, y;
        LONG xDpi, yDpi;
    } const cases[] = {
        {2, 38, 38, 97, 97},                         // dots per centimetre, rounded
        {2, 118, 40, 300, 102},                      // 299.72 and 101.6
        {1, 300, 150, 300, 150}, {0, 1, 1, 96, 96},  // aspect ratio only: the default stays
        {1, 0, 0, 96, 96},                           // no density
    };
    const std::vector<BYTE> base = SmallJpeg();
    // Offsets 13 to 17 are used below as the JFIF fields, which holds only when the JFIF APP0
    // directly follows SOI: marker 2, length 2, "JFIF\0" 5 and version 2 bytes put the unit at 13.
    ASSERT_EQ(std::string(base.begin() + 6, base.begin() + 10), "JFIF");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << int(c.unit) << " density " << c.x << "x" << c.y);
        std::vector<BYTE> bytes = base;
        // Unit, then the X and Y densities as big-endian 16-bit values.
        bytes[13] = c.unit;
        bytes[14] = BYTE(c.x >> 8);
        bytes[15] = BYTE(c.x);
        bytes[16] = BYTE(c.y >> 8);
        bytes[17] = BYTE(c.y);
        // Dots per centimetre are multiplied by 2.54 and rounded: 38 gives 96.52, so 97.
        JpegImage image = MustDecode(bytes);
        EXPECT_EQ(image.GetXDPI(), c.xDpi);
        EXPECT_EQ(image.GetYDPI(), c.yDpi);
    }
}

TEST(JpegResolution, FromExifFocalPlane) {
    struct Case {
        bool motorola;
        uint32_t x, y;
        int unit;  // 0: no unit tag
        LONG xDpi, yDpi;
    } const cases[] = {
        {false, 4000, 3000, 2, 4000, 3000},                                 // inch: factor 1
        {true, 4000, 3000, 2, 4000, 3000},  {false, 100, 50, 3, 254, 127},  // per cm: 100 / 0.3937 = 254.0005
        {true, 10, 5, 4, 254, 127},                                         // per mm: 10 / 0.03937 = 254.0005
        {false, 1, 2, 5, 25400, 50800},                                     // per micrometre
        {false, 4000, 3000, 0, 96, 96},  // no unit: the JFIF density (unit 0 here) stays
        {false, 0, 300, 2, 96, 300},     // a zero resolution is not used
    };
    // Each case writes its own EXIF block into a copy of the same base file.
    const std::vector<BYTE> base = SmallJpeg();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.motorola ? "MM" : "II") << " " << c.x << "x" << c.y << " unit "
                                        << c.unit);
        ExifBlock exif(c.motorola, c.x, c.y, c.unit);
        std::vector<BYTE> jfif = base;
        // Sets the JFIF unit to 0, so the file carries no resolution of its own.
        jfif[13] = 0;  // aspect ratio only, so that only EXIF can set a resolution
        // The EXIF focal-plane values are truncated: 100 per cm is 254.0005 and becomes 254, and 1
        // per micrometre becomes 25400.
        JpegImage image = MustDecode(WithApp1(jfif, exif.bytes));
        EXPECT_TRUE(image.GetExifInfo().valid);
        EXPECT_STREQ(image.GetExifInfo().cameraMake, "Lumora");
        // Each axis is taken on its own: a zero X keeps the default 96 while Y still becomes 300.
        EXPECT_EQ(image.GetXDPI(), c.xDpi);
        EXPECT_EQ(image.GetYDPI(), c.yDpi);
    }
}

// ---------------------------------------------------------------------------
// EXIF walk on damaged data: each fault is named, the picture still loads
// with its JFIF resolution, and nothing is read outside the block (the
// sanitizer build checks the last part).

TEST(JpegExif, MalformedBlocksAreNamed) {
    struct Case {
        const char* name;
        void (*damage)(ExifBlock&);
        const char* message;
    } const cases[] = {
        {"no zero bytes after Exif", [](ExifBlock& b) { b.bytes[4] = 'X'; }, "Incorrect Exif header"},
        {"TIFF header cut", [](ExifBlock& b) { b.bytes.resize(10); }, "Incorrect Exif header"},
        {"byte order", [](ExifBlock& b) { b.bytes[6] = 'X'; }, "Invalid Exif alignment marker."},
        {"magic number", [](ExifBlock& b) { b.Put16(2, 0x2B); }, "Invalid Exif start (1)"},
        {"first IFD inside header", [](ExifBlock& b) { b.Put32(4, 4); }, "Suspicious offset of first IFD value"},
        {"first IFD past the end", [](ExifBlock& b) { b.Put32(4, 0xFFFFFFF0u); },
         "Suspicious offset of first IFD value"},
        {"entry count past the end", [](ExifBlock& b) { b.Put16(8, 200); }, "Illegally sized directory"},
        {"directory cut", [](ExifBlock& b) { b.bytes.resize(6 + 40); }, "Illegally sized directory"},
        {"format 0", [](ExifBlock& b) { b.Put16(22 + 2, 0); }, "Illegal format code in EXIF dir"},
        {"format 13", [](ExifBlock& b) { b.Put16(60 + 2, 13); }, "Illegal format code in EXIF dir"},
        {"value offset past the end", [](ExifBlock& b) { b.Put32(10 + 8, 112); },
         "Illegal pointer offset value in EXIF."},
        {"value offset wraps", [](ExifBlock& b) { b.Put32(60 + 8, 0xFFFFFFFCu); },
         "Illegal pointer offset value in EXIF."},
        {"count overflows", [](ExifBlock& b) { b.Put32(60 + 4, 0x40000000u); },
         "Illegal pointer offset value in EXIF."},
        {"sub-directory past the end", [](ExifBlock& b) { b.Put32(34 + 8, 5000); }, "Illegal subdirectory link"},
        {"sub-directory loops", [](ExifBlock& b) { b.Put32(34 + 8, 8); }, "Illegal subdirectory link"},
        {"orientation 0", [](ExifBlock& b) { b.Put16(22 + 8, 0); }, "Undefined rotation value"},
        {"orientation 9", [](ExifBlock& b) { b.Put16(22 + 8, 9); }, "Undefined rotation value"},
    };
    const std::vector<BYTE> base = SmallJpeg();
    // Every fault is tried in both byte orders.
    for (bool motorola : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (motorola ? " (MM)" : " (II)"));
            // Every damaged block also says the picture was taken turned: a block
            // that cannot be read turns nothing.
            ExifBlock exif(motorola, 4000, 3000, 2, 6);
            c.damage(exif);
            const std::vector<BYTE> bytes = WithApp1(base, exif.bytes);

            JpegImage probe;
            std::vector<BYTE> copy(bytes);
            // DecodeExif must fail, name the fault, report no valid EXIF and leave the stream
            // where it started.
            MemoryStream stream(copy.data(), static_cast<DWORD>(copy.size()));
            ASSERT_TRUE(stream.Seek(0, SEEK_SET));
            EXPECT_FALSE(probe.DecodeExif(&stream));
            EXPECT_STREQ(probe.GetLastError(), c.message);
            EXPECT_EQ(stream.Tell(), 0);
            EXPECT_FALSE(probe.GetExifInfo().valid);

            // The full decode still succeeds: 24 x 16 shows the orientation 6 of the damaged block
            // was not applied.
            JpegImage image = MustDecode(bytes);
            EXPECT_EQ(image.GetWidth(), 24u);
            EXPECT_EQ(image.GetHeight(), 16u);
            EXPECT_EQ(image.GetXDPI(), 96);  // the writer's JFIF density, not EXIF's 4000
        }
    }
}

TEST(JpegExif, MarkerWalkFaults) {
    const std::vector<BYTE> base = SmallJpeg();
    const std::vector<BYTE> soi(base.begin(), base.begin() + 2);
    // A section of the given marker: the length field counts itself, followed by that many zero
    // bytes.
    auto section = [](BYTE marker, size_t bodyLength) {
        std::vector<BYTE> s = {0xFF, marker, BYTE((bodyLength + 2) >> 8), BYTE(bodyLength + 2)};
        s.resize(4 + bodyLength, 0);
        return s;
    };
    auto join = [](std::vector<std::vector<BYTE>> parts) {
        std::vector<BYTE> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    std::vector<BYTE> manySections = soi;
    // Three hundred empty APP5 sections, enough for the walk to stop with its section limit.
    for (int i = 0; i < 300; ++i) {
        const std::vector<BYTE> s = section(0xE5, 0);
        manySections.insert(manySections.end(), s.begin(), s.end());
    }
    std::vector<BYTE> padded = soi;
    // Eighteen 0xFF fill bytes before the next marker, more than the walk accepts.
    padded.insert(padded.end(), 18, 0xFF);
    padded.push_back(0xE0);

    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        const char* message;
    } const cases[] = {
        {"not a JPEG", {'G', 'I', 'F', '8'}, "No image in jpeg!"},
        {"empty", {}, "No image in jpeg!"},
        {"end of image before scan", join({soi, section(0xE0, 3), {0xFF, 0xD9}}), "No image in jpeg!"},
        {"ends after SOI", soi, "Premature end of file?"},
        {"ends inside a length", join({soi, {0xFF, 0xE1, 0x00}}), "Premature end of file?"},
        {"APP1 longer than the file", join({soi, {0xFF, 0xE1, 0x10, 0x00, 'E', 'x', 'i', 'f'}}),
         "Premature end of file?"},
        {"length below two", join({soi, {0xFF, 0xE0, 0x00, 0x01}}), "invalid marker"},
        {"garbage between sections", join({soi, section(0xE0, 2), {0x12}}), "invalid marker"},
        {"padding", padded, "too many padding bytes!"},
        {"sections", manySections, "Too many sections in jpg file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> copy(c.bytes);
        MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<DWORD>(copy.size()));
        // An empty input has no buffer, so the stream is opened separately.
        if (copy.empty()) stream.Open();
        JpegImage probe;
        EXPECT_FALSE(probe.DecodeExif(&stream));
        EXPECT_STREQ(probe.GetLastError(), c.message);
    }

    // No EXIF at all is no fault.
    JpegImage plain;
    std::vector<BYTE> copy(base);
    MemoryStream stream(copy.data(), static_cast<DWORD>(copy.size()));
    // The error is cleared first, so the check below sees only what DecodeExif leaves behind.
    plain.SetError("");
    // A file with no APP1 makes DecodeExif return false but leaves the error empty.
    EXPECT_FALSE(plain.DecodeExif(&stream));
    EXPECT_STREQ(plain.GetLastError(), "");
}

// ---------------------------------------------------------------------------
// Reader

TEST(JpegReader, LibraryMessagesBecomeTheError) {
    const std::vector<BYTE> good = SmallJpeg(64, 64);
    std::vector<BYTE> badMarker(good);
    badMarker[3] = 0x01;  // APP0 marker becomes TEM inside the header
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        const char* message;
    } const cases[] = {
        {"empty", {}, "Empty input file"},
        {"PNG signature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, "Not a JPEG file: starts with 0x89 0x50"},
        {"header cut short", std::vector<BYTE>(good.begin(), good.begin() + 100), "JPEG datastream contains no image"},
        {"no data for the size", std::vector<BYTE>(good.begin(), good.begin() + good.size() / 4 + 600), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegImage image;
        std::vector<BYTE> copy(c.bytes);
        MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<DWORD>(copy.size()));
        if (copy.empty()) stream.Open();
        if (c.message == nullptr) {
            // Cut inside the scan but with enough bytes for the declared size:
            // libjpeg shows what there is.
            EXPECT_TRUE(image.Decode(&stream)) << image.GetLastError();
            EXPECT_EQ(image.GetHeight(), 64u);
            continue;
        }
        EXPECT_FALSE(image.Decode(&stream));
        EXPECT_STREQ(image.GetLastError(), c.message);
        // A failed decode into a fresh image leaves it without a picture.
        EXPECT_FALSE(image.IsValid());
    }
}

TEST(JpegReader, DeclaredSizeTheStreamCannotHoldIsRefused) {
    // A baseline header for 30000 x 30000 followed by a few bytes of scan:
    // refused before the picture is allocated.
    std::vector<BYTE> bytes = SmallJpeg(8, 8);
    size_t sof = 0;
    // The bound i + 8 < size keeps every byte up to sof + 8 inside the file.
    for (size_t i = 2; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    }
    ASSERT_NE(sof, 0u);
    // After marker (2), length (2) and precision (1), the height sits at sof + 5 and the width at
    // sof + 7; 0x7530 is 30000.
    bytes[sof + 5] = 0x75;  // height 30000
    bytes[sof + 6] = 0x30;
    bytes[sof + 7] = 0x75;  // width 30000
    bytes[sof + 8] = 0x30;
    JpegImage image;
    EXPECT_FALSE(DecodeJpeg(bytes, &image));
    // The stream's few bytes of scan cannot hold 30000 x 30000, so the decode stops with this
    // message.
    EXPECT_STREQ(image.GetLastError(), "Premature end of JPEG file");
}

TEST(JpegReader, FailedDecodeKeepsThePicture) {
    JpegImage image = MustDecode(SmallJpeg(24, 16));
    const std::vector<BYTE> before = BlockBytes(image);
    // Three bytes, an SOI and a lone 0xFF, fail, and the earlier picture's block stays byte for
    // byte the same.
    EXPECT_FALSE(DecodeJpeg({0xFF, 0xD8, 0xFF}, &image));
    EXPECT_EQ(BlockBytes(image), before);
}

// A large picture is decoded into a block let go of by the last picture,
// without zeroing it first: the result must not depend on what the block
// held, padding at the end of the rows included.
TEST(JpegReader, DecodesTheSameIntoAReusedBlock) {
    struct Case {
        DWORD width, height, bpp;
    } cases[] = {
        {1999, 1500, 24},  // odd width: three bytes of padding a row
        {2001, 4400, 8},   // gray: three bytes of padding a row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
        Image source(c.width, c.height, c.bpp);
        if (c.bpp == 8) source.SetGrayPalette();
        FillTestPattern(&source);
        bool ok = false;
        const std::vector<BYTE> bytes = EncodeJpeg(source, &ok);
        ASSERT_TRUE(ok);

        // Starts from no kept blocks, so the first decode gets a new one.
        pixelblocks::ReleaseKept();
        JpegImage fresh = MustDecode(bytes);
        ASSERT_TRUE(fresh.IsValid());
        const std::vector<BYTE> expected(fresh.GetDIB(), fresh.GetDIB() + fresh.GetSize());
        // Fills the block with 0xA7, so any byte the next decode does not write shows up as a
        // difference, padding included.
        std::memset(fresh.GetDIB(), 0xA7, fresh.GetSize());
        const BYTE* dirty = fresh.GetDIB();
        fresh.Destroy();

        JpegImage again = MustDecode(bytes);
        ASSERT_TRUE(again.IsValid());
        // The same address proves the second decode really received the dirtied block.
        EXPECT_EQ(again.GetDIB(), dirty);
        ASSERT_EQ(again.GetSize(), expected.size());
        EXPECT_TRUE(std::memcmp(again.GetDIB(), expected.data(), expected.size()) == 0);
        again.Destroy();
        pixelblocks::ReleaseKept();
    }
}

TEST(JpegReader, StopsRightAfterItsImage) {
    // Two pictures back to back in one stream: each decode takes one.
    std::vector<BYTE> both = SmallJpeg(24, 16);
    const std::vector<BYTE> second = SmallJpeg(10, 30);
    const size_t firstLength = both.size();
    both.insert(both.end(), second.begin(), second.end());
    MemoryStream stream(both.data(), static_cast<DWORD>(both.size()));
    JpegImage a, b;
    ASSERT_TRUE(a.Decode(&stream));
    // The reader leaves the stream right at the end of the first picture, so the second decode
    // starts at the second SOI.
    EXPECT_EQ(stream.Tell(), static_cast<long>(firstLength));
    ASSERT_TRUE(b.Decode(&stream));
    EXPECT_EQ(a.GetWidth(), 24u);
    EXPECT_EQ(b.GetWidth(), 10u);
    EXPECT_EQ(b.GetHeight(), 30u);
}

// ---------------------------------------------------------------------------
// Writer

TEST(JpegWriter, RoundTripStaysClose) {
    struct Case {
        DWORD width, height;
        BYTE quality;
        double meanLimit;
    } const cases[] = {
        // The blue checkerboard's hard edges suffer from the 4:2:0 chroma
        // subsampling of libjpeg's defaults (Pillow's encoder gives 7.96 on
        // the first case too).
        {64, 48, 95, 9.0},
        {61, 47, 75, 14.0},  // odd size: partial blocks
        {1, 1, 90, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " q" << int(c.quality));
        Image source(c.width, c.height, 24);
        FillTestPattern(&source);
        source.SetJpegQuality(c.quality);
        bool ok = false;
        const std::vector<BYTE> bytes = EncodeJpeg(source, &ok);
        ASSERT_TRUE(ok) << source.GetLastError();
        JpegImage back = MustDecode(bytes);
        ASSERT_EQ(back.GetWidth(), c.width);
        ASSERT_EQ(back.GetHeight(), c.height);
        const Rgba a = ToRgba(source), b = ToRgba(back);
        double total = 0;
        for (size_t i = 0; i < a.px.size(); ++i) total += std::abs(int(a.px[i]) - int(b.px[i]));
        // The sum covers all four bytes of each pixel but is divided by three quarters of the byte
        // count, the number of colour bytes when each pixel has four.
        EXPECT_LT(total / (a.px.size() * 3 / 4), c.meanLimit);
    }
}

TEST(JpegWriter, QualityIsPassedOn) {
    Image source(64, 64, 24);
    FillTestPattern(&source);
    bool ok = false;
    source.SetJpegQuality(10);
    const size_t low = EncodeJpeg(source, &ok).size();
    ASSERT_TRUE(ok);
    source.SetJpegQuality(100);
    const size_t high = EncodeJpeg(source, &ok).size();
    ASSERT_TRUE(ok);
    // Quality 10 must give less than half the bytes of quality 100.
    EXPECT_LT(low * 2, high);
}

TEST(JpegWriter, GrayPaletteSavesOneComponent) {
    for (DWORD bpp : {8u, 4u, 1u}) {
        SCOPED_TRACE(testing::Message() << bpp << " bits");
        Image gray(20, 10, bpp);
        // Entry i is gray level i, so at every depth an index and its level are the same number
        // and the decoded 8-bit levels compare directly with the source indices.
        for (DWORD i = 0; i < gray.GetNumColors(); ++i) gray.SetPaletteColor(BYTE(i), BYTE(i), BYTE(i), BYTE(i));
        ASSERT_TRUE(gray.IsGrayScale());
        for (LONG y = 0; y < 10; ++y)
            for (LONG x = 0; x < 20; ++x) gray.SetPixelIndex(x, y, BYTE((x * 12 + y) % gray.GetNumColors()));
        gray.SetJpegQuality(100);
        bool ok = false;
        const std::vector<BYTE> bytes = EncodeJpeg(gray, &ok);
        ASSERT_TRUE(ok) << gray.GetLastError();
        // Baseline SOF: FF C0, length, precision, height, width, components.
        size_t sof = 0;
        // Byte sof + 9 is the component count; the bound keeps it inside the file.
        for (size_t i = 2; i + 9 < bytes.size() && sof == 0; ++i)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) sof = i;
        ASSERT_NE(sof, 0u);
        EXPECT_EQ(bytes[sof + 9], 1);
        JpegImage back = MustDecode(bytes);
        EXPECT_EQ(back.GetBpp(), 8);
        for (LONG y = 0; y < 10; ++y)
            for (LONG x = 0; x < 20; ++x)
                EXPECT_NEAR(back.GetPixelIndex(x, y), gray.GetPixelIndex(x, y), 2) << x << "," << y;
    }
}

TEST(JpegWriter, RefusesColourPalettes) {
    for (DWORD bpp : {1u, 4u, 8u}) {
        Image image(8, 8, bpp);
        image.SetStdPalette();
        if (bpp == 1) image.SetPaletteColor(1, 255, 255, 255);
        // Starts at true, so only a reported failure can make it false.
        bool ok = true;
        const std::vector<BYTE> bytes = EncodeJpeg(image, &ok);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(image.GetLastError(), "JPEG can save only RGB or GreyScale images");
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(JpegWriter, WritesDensityInDpiAndLeavesTheImageAlone) {
    Image source(30, 20, 24);
    FillTestPattern(&source);
    source.SetXDPI(300);
    source.SetYDPI(72);
    source.AlphaCreate();
    source.AlphaSet(77);
    const std::vector<BYTE> before = BlockBytes(source);
    bool ok = false;
    const std::vector<BYTE> bytes = EncodeJpeg(source, &ok);
    ASSERT_TRUE(ok);
    // Neither the pixels nor the alpha channel of the source change during the save.
    EXPECT_EQ(BlockBytes(source), before);
    EXPECT_EQ(source.AlphaGet(3, 3), 77);
    ASSERT_GT(bytes.size(), 18u);
    // The JFIF fields sit at the same offsets 13 to 17 used in the density test above.
    EXPECT_EQ(bytes[13], 1);  // dots per inch
    EXPECT_EQ((bytes[14] << 8) | bytes[15], 300);
    EXPECT_EQ((bytes[16] << 8) | bytes[17], 72);
    JpegImage back = MustDecode(bytes);
    EXPECT_EQ(back.GetXDPI(), 300);
    EXPECT_EQ(back.GetYDPI(), 72);
}

TEST(JpegWriter, ReportsWriteFailureAndEmptyImage) {
    Image source(64, 64, 24);
    FillTestPattern(&source);
    JpegImage writer;
    writer.Ghost(source);
    ShortStream full(100);
    // The stream refuses the writer's output partway, and libjpeg's write-error message becomes
    // the error.
    EXPECT_FALSE(writer.Encode(&full));
    EXPECT_STREQ(writer.GetLastError(), "Output file write error --- out of disk space?");

    JpegImage empty;
    MemoryStream stream;
    stream.Open();
    // A JpegImage with no picture fails with the writer's general message.
    EXPECT_FALSE(empty.Encode(&stream));
    EXPECT_STREQ(empty.GetLastError(), "Error saving JPEG file");
}

// ---------------------------------------------------------------------------
// The orientation tag

namespace {

// 32 x 16 pixels in 8 x 8 blocks of one gray level each, no two alike: such
// blocks come out of the JPEG coding exactly as they went in, whichever way
// the picture was turned before it was written.
Image BlockPicture(WORD bpp) {
    Image image(32, 16, bpp);
    if (bpp == 8) image.SetGrayPalette();
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 32; ++x) {
            // Levels run 20 + 25 * (block column + 4 * block row): 20 for the top-left block, 195
            // for the bottom-right.
            const BYTE level = static_cast<BYTE>(20 + 25 * ((x / 8) + 4 * (y / 8)));
            if (bpp == 8) {
                image.SetPixelIndex(x, y, level);
            } else {
                image.SetPixelColor(x, y, RGB(level, level, level));
            }
        }
    return image;
}

// The picture as a camera held in the way orientation k says stores it,
// made with the image's own turns and mirrors.
Image StoredAs(const Image& upright, int k) {
    // Works on a copy; for 5 to 8 the result is 16 x 32.
    Image s(upright);
    switch (k) {
    case 2: s.Mirror(); break;
    case 3:
        s.Mirror();
        s.Flip();
        break;
    case 4: s.Flip(); break;
    case 5:
        s.RotateRight();
        s.Mirror();
        break;
    case 6: s.RotateLeft(); break;
    case 7:
        s.RotateLeft();
        s.Mirror();
        break;
    case 8: s.RotateRight(); break;
    default: break;
    }
    return s;
}

std::vector<BYTE> TaggedJpeg(const Image& stored, int orientation, bool motorola) {
    Image copy(stored);
    bool ok = false;
    const std::vector<BYTE> plain = EncodeJpeg(copy, &ok);
    EXPECT_TRUE(ok) << copy.GetLastError();
    // Unit 0 adds no unit tag, so the block only supplies the orientation and does not change the
    // resolution.
    return WithApp1(plain, ExifBlock(motorola, 4000, 3000, 0, orientation).bytes);
}

::testing::AssertionResult SameColours(const Image& a, const Image& b) {
    // Sizes are compared first; pixels are compared on red, green and blue only.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return ::testing::AssertionFailure()
               << a.GetWidth() << "x" << a.GetHeight() << " against " << b.GetWidth() << "x" << b.GetHeight();
    for (LONG y = 0; y < static_cast<LONG>(a.GetHeight()); ++y)
        for (LONG x = 0; x < static_cast<LONG>(a.GetWidth()); ++x) {
            const RGBQUAD p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
            if (p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
        }
    return ::testing::AssertionSuccess();
}

bool DecodeBytes(const std::vector<BYTE>& bytes, Image* out, DWORD type) {
    return out->Decode(bytes.data(), static_cast<DWORD>(bytes.size()), type);
}

}  // namespace

// The same picture stored in the eight ways, each tagged with the way it was
// stored, opens identical in all eight: the size and every pixel of the
// upright picture, in colour and in gray, through a named and a found type.
TEST(JpegOrientation, EightWaysOpenAsTheSamePicture) {
    for (WORD bpp : {WORD(24), WORD(8)}) {
        const Image upright = BlockPicture(bpp);
        Image reference;
        // Orientation 1 leaves the picture as stored, so this is the upright reference against
        // which the eight cases are checked.
        ASSERT_TRUE(DecodeBytes(TaggedJpeg(upright, 1, false), &reference, kImageJpeg));
        ASSERT_EQ(reference.GetBpp(), bpp);
        ASSERT_TRUE(SameColours(upright, reference));  // the blocks survive the coding
        for (int k = 1; k <= 8; ++k) {
            for (DWORD type : {DWORD(kImageJpeg), DWORD(kImageDetect)}) {
                SCOPED_TRACE(testing::Message() << bpp << " bits, orientation " << k << ", type " << type);
                const Image stored = StoredAs(upright, k);
                // Even orientations use Motorola order and odd ones Intel, so both byte orders are
                // covered.
                const std::vector<BYTE> bytes = TaggedJpeg(stored, k, k % 2 == 0);
                Image image;
                ASSERT_TRUE(DecodeBytes(bytes, &image, type)) << image.GetLastError();
                EXPECT_EQ(image.GetType(), 3u);
                EXPECT_EQ(image.GetBpp(), bpp);
                EXPECT_TRUE(SameColours(reference, image));

                // Asked to, the reader leaves the picture as it is stored.
                Image kept;
                // With this flag the reader must return the stored pixels, untouched by the tag.
                kept.SetFlags(kImageFlagKeepOrientation);
                ASSERT_TRUE(DecodeBytes(bytes, &kept, type));
                EXPECT_TRUE(SameColours(stored, kept));
            }
        }
    }
}

// Saving writes the upright picture and no orientation tag, so that opening
// the saved file does not turn it a second time.
TEST(JpegOrientation, SavedPictureIsUprightOnceAndForAll) {
    const Image upright = BlockPicture(24);
    Image image;
    // The decode applies orientation 6, so the picture saved below is already upright.
    ASSERT_TRUE(DecodeBytes(TaggedJpeg(StoredAs(upright, 6), 6, false), &image, kImageJpeg));
    bool ok = false;
    const std::vector<BYTE> saved = EncodeJpeg(image, &ok);
    ASSERT_TRUE(ok);
    JpegImage again = MustDecode(saved);
    // The saved file has no valid EXIF, so no tag is left to turn the picture again.
    EXPECT_FALSE(again.GetExifInfo().valid);
    EXPECT_TRUE(SameColours(upright, again));
}

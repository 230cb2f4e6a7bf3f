// Codec dispatch, loading and saving, round trips through every writer the
// image core keeps itself, and the BMP reader's header forms, escapes and
// failures.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/FormatsTestSupport.h"
#include "image/io/ByteStream.h"
#include "image/core/Image.h"
#include "image/codecs/JpegImage.h"

namespace {

using namespace formats_test;

// Compares GetSize bytes from GetDIB on, so any change anywhere in that block counts, not just in
// visible pixels; the memcmp runs only when the sizes agree, so it never reads past the smaller
// block.
bool SameBlock(const Image& a, const Image& b) {
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetDIB(), b.GetDIB(), a.GetSize()) == 0;
}

// ---------------------------------------------------------------------------
// Round trips

struct RoundTrip {
    // The codec number handed to Encode, Decode and Load; the tables here use 1 for BMP, 5 for
    // icons, 7 for TGA, 8 for PCX and 9 for WBMP.
    DWORD type;
    DWORD bpp;
    // Whether MakePicture adds an alpha channel; the bit depth stays 24 and the alpha is checked
    // apart from the colours.
    bool alpha;
};

TEST(FormatsRoundTrip, EveryWriterAndDepthGivesBackThePixels) {
    const RoundTrip cases[] = {
        {1, 1, false}, {1, 4, false},  {1, 8, false}, {1, 24, false}, {5, 1, false},  {5, 4, false},
        {5, 8, false}, {5, 24, false}, {5, 24, true}, {7, 8, false},  {7, 24, false}, {7, 24, true},
        {8, 1, false}, {8, 4, false},  {8, 8, false}, {8, 24, false}, {8, 24, true},  {9, 1, false},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.bpp << " bits"
                                        << (c.alpha ? " with alpha" : ""));
        // An odd size, so rows end inside a byte or a word: 13 pixels at 1 bit need 2 bytes with 3
        // bits unused, at 4 bits 6.5 bytes, at 24 bits 39 bytes.
        Image img = MakePicture(13, 7, c.bpp, c.alpha);
        // The resolution and the error text are set only so that the checks below can see whether
        // writing or reading touched them.
        img.SetXDPI(150);
        img.SetYDPI(200);
        img.SetError("before");
        // A copy from before writing, for SameBlock to prove that Encode leaves the picture's
        // block as it was.
        const Image before(img);

        // Encode gives an empty buffer when it fails, with the reason in GetLastError.
        const Bytes data = Encode(img, c.type);
        ASSERT_FALSE(data.empty()) << img.GetLastError();
        // Writing changes nothing in the picture.
        EXPECT_TRUE(SameBlock(before, img));
        // A successful write leaves the earlier error text in place.
        EXPECT_STREQ(img.GetLastError(), "before");

        Image back;
        ASSERT_TRUE(Decode(back, data, c.type)) << back.GetLastError();
        EXPECT_EQ(back.GetType(), c.type);
        ExpectSameColors(img, back, c.alpha);
        // Only the BMP and PCX cases are expected to carry the 150 by 200 resolution through; for
        // the other types it is not checked.
        if (c.type == 1 || c.type == 8) {
            EXPECT_EQ(back.GetXDPI(), 150);
            EXPECT_EQ(back.GetYDPI(), 200);
        }
        // The depth comes back as written: 24 with alpha stays 24, since alpha is held apart from
        // the colour bits.
        EXPECT_EQ(back.GetBpp(), c.bpp);

        // Found again by content.
        Image probed;
        // Type 0 makes the decoder find the format from the content itself.
        ASSERT_TRUE(Decode(probed, data, 0));
        EXPECT_EQ(probed.GetType(), c.type);
    }
}

struct Refusal {
    DWORD width, height, bpp, type;
    const char* text;
};

TEST(FormatsRoundTrip, WritersRefuseWhatTheirFormatCannotHold) {
    // Each writer refuses by size or depth: icons refuse 300 wide and 256 x 256 at 24 bits, TGA
    // refuses 1 and 4 bits, WBMP refuses 8 bits and 256 wide. WMF and WebP have readers' names but
    // no writers, while 0 and 17 name no codec at all.
    const Refusal cases[] = {
        {300, 100, 8, 5, "Can't save this image as icon"}, {256, 256, 24, 5, "Can't save this image as icon"},
        {20, 20, 4, 7, "Bit depth must be 8 or 24"},       {20, 20, 1, 7, "Bit depth must be 8 or 24"},
        {20, 20, 8, 9, "Can't save this image as WBMP"},   {256, 10, 1, 9, "Can't save this image as WBMP"},
        {20, 20, 24, 10, "Save WMF not supported"},        {20, 20, 24, 0, "Encode: Unknown format"},
        {20, 20, 24, 16, "Save WebP not supported"},       {20, 20, 24, 17, "Encode: Unknown format"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.text);
        Image img = MakePicture(c.width, c.height, c.bpp);
        const Image before(img);
        EXPECT_TRUE(Encode(img, c.type).empty());
        EXPECT_STREQ(img.GetLastError(), c.text);
        // A refused write must leave the picture's block unchanged, just as a successful one does.
        EXPECT_TRUE(SameBlock(before, img));
    }
    Image empty;
    // A default Image is refused as empty, even for BMP, which takes every depth here.
    EXPECT_TRUE(Encode(empty, 1).empty());
    EXPECT_STREQ(empty.GetLastError(), "Encode: Empty image");
}

// ---------------------------------------------------------------------------
// Dispatch

TEST(FormatsDispatch, AFailedDecodeKeepsThePictureAndNamesTheReader) {
    Image img = MakePicture(5, 4, 24);
    const Image before(img);
    // Twenty bytes that do not start with 'BM'; the BMP reader reports its info header rather than
    // a missing signature, unlike the four-byte case in the malformed-file table.
    const Bytes junk = {'X', 'Y', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

    EXPECT_FALSE(Decode(img, junk, 1));
    EXPECT_STREQ(img.GetLastError(), "Error reading BMP info");
    EXPECT_TRUE(SameBlock(before, img));

    // Probing gives one generic text and not the text of whichever reader it tried last.
    EXPECT_FALSE(Decode(img, junk, 0));
    EXPECT_STREQ(img.GetLastError(), "Decode: Unknown or wrong format");
    EXPECT_FALSE(Decode(img, junk, 16));
    EXPECT_STREQ(img.GetLastError(), "WebP: not a WebP file");
    // An unused codec number fails with the same text as a probe that finds nothing.
    EXPECT_FALSE(Decode(img, junk, 17));
    EXPECT_STREQ(img.GetLastError(), "Decode: Unknown or wrong format");
    // A null stream fails at once, and the picture is left as it was.
    EXPECT_FALSE(img.Decode(static_cast<ByteStream*>(nullptr), 1));
    EXPECT_TRUE(SameBlock(before, img));
}

TEST(FormatsDispatch, ASuccessfulDecodeReplacesEverythingButKeepsTheErrorText) {
    Image src = MakePicture(6, 3, 8);
    const Bytes bmp = Encode(src, 1);

    // Alpha, a selection, a transparent index, an error text and a JPEG quality are set first, so
    // the decode below can show which of them it replaces.
    Image img = MakePicture(40, 40, 24, true);
    img.SelectionCreate();
    img.SetTransIndex(4);
    img.SetError("earlier");
    img.SetJpegQuality(33);
    // The decode replaces alpha, selection and transparent index with what the file holds, and
    // here that is none of them; the error text and the save setting carry on.
    ASSERT_TRUE(Decode(img, bmp, 1));
    EXPECT_EQ(img.GetWidth(), 6u);
    EXPECT_FALSE(img.AlphaIsValid());
    EXPECT_FALSE(img.SelectionIsValid());
    EXPECT_EQ(img.GetTransIndex(), -1);
    EXPECT_STREQ(img.GetLastError(), "earlier");
    EXPECT_EQ(img.GetJpegQuality(), 33);  // a setting for the next save stays
}

TEST(FormatsDispatch, ProbingStartsWhereTheStreamStands) {
    Image src = MakePicture(9, 5, 8);
    const Bytes tga = Encode(src, 7);
    // Seven 0xEE bytes come before the TGA data; the seek below leaves the stream standing on the
    // first TGA byte.
    Bytes data(7, 0xEE);  // something before the picture
    data.insert(data.end(), tga.begin(), tga.end());
    MemoryStream stream(data.data(), static_cast<DWORD>(data.size()));
    ASSERT_TRUE(stream.Seek(7, SEEK_SET));
    Image img;
    // Probing has to start at offset 7, the stream's current place, not at its beginning, or it
    // would see the 0xEE bytes first.
    ASSERT_TRUE(img.Decode(&stream, 0)) << img.GetLastError();
    EXPECT_EQ(img.GetType(), 7u);
    ExpectSameColors(src, img);
}

TEST(FormatsDispatch, ConstructorsAndStreamFormsDecode) {
    TempDir dir;
    Image src = MakePicture(7, 3, 24);
    const std::string path = dir.File("c.bmp");
    ASSERT_TRUE(src.Save(path.c_str(), 1));
    const Bytes data = ReadFile(path);

    Image fromPath(path.c_str(), 1);
    ExpectSameColors(src, fromPath);
    // The buffer form is given type 0, so it also checks probing; the path, FILE and stream forms
    // name BMP.
    Image fromBuffer(data.data(), static_cast<DWORD>(data.size()), 0);
    ExpectSameColors(src, fromBuffer);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Image fromFile(f, 1);
    std::fclose(f);
    ExpectSameColors(src, fromFile);
    // MemoryStream takes a non-const pointer, so the const cast is needed; the stream is only read
    // here.
    MemoryStream stream(const_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    Image fromStream(&stream, 1);
    ExpectSameColors(src, fromStream);

    // Encode into a caller's C stream.
    const std::string copy = dir.File("copy.bmp");
    f = std::fopen(copy.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(src.Encode(f, 1));
    std::fclose(f);
    // Encoding into a FILE must give the same bytes that Save wrote.
    EXPECT_EQ(ReadFile(copy), data);
}

TEST(FormatsDispatch, LoadFallsBackToProbingAndKeepsTheNamedReadersText) {
    TempDir dir;
    Image src = MakePicture(7, 3, 24);
    const std::string bmpNamedJpg = dir.File("really-a-bmp.jpg");
    ASSERT_TRUE(src.Save(bmpNamedJpg.c_str(), 1));
    const std::string junk = dir.File("junk.jpg");
    WriteFile(junk, Bytes(64, 0x5A));

    // What the JPEG reader says about a file it cannot read.
    auto jpegText = [](const std::string& path) {
        Bytes data = ReadFile(path);
        MemoryStream stream(data.data(), static_cast<DWORD>(data.size()));
        JpegImage jpeg;
        EXPECT_FALSE(jpeg.Decode(&stream));
        return std::string(jpeg.GetLastError());
    };

    Image img;
    // Type 3 names the JPEG reader; it fails on the BMP data, Load then probes and finds BMP, yet
    // the error text is the JPEG reader's.
    ASSERT_TRUE(img.Load(bmpNamedJpg.c_str(), 3));
    EXPECT_EQ(img.GetType(), 1u);
    EXPECT_EQ(jpegText(bmpNamedJpg), img.GetLastError());  // from the failed first attempt
    ExpectSameColors(src, img);

    // When the named reader and the probe both fail, Load still reports the named reader's text
    // and keeps the picture it had.
    EXPECT_FALSE(img.Load(junk.c_str(), 3));
    EXPECT_EQ(jpegText(junk), img.GetLastError());
    EXPECT_TRUE(img.IsValid());  // still the picture loaded before

    EXPECT_FALSE(img.Load(junk.c_str(), 0));
    EXPECT_STREQ(img.GetLastError(), "Decode: Unknown or wrong format");

    img.SetError("untouched");
    // A file that cannot be opened fails before any reader runs, so the error text stays
    // unchanged.
    EXPECT_FALSE(img.Load(dir.File("missing.bmp").c_str(), 1));
    EXPECT_STREQ(img.GetLastError(), "untouched");
}

// ---------------------------------------------------------------------------
// Saving

TEST(FormatsSave, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.File("keep.ico");
    const Bytes old = {1, 2, 3, 4, 5};
    WriteFile(path, old);

    // 300 pixels is too wide for an icon, so the write is refused before anything replaces
    // keep.ico.
    Image tooBig = MakePicture(300, 10, 8);
    EXPECT_FALSE(tooBig.Save(path.c_str(), 5));
    EXPECT_STREQ(tooBig.GetLastError(), "Can't save this image as icon");
    Image small = MakePicture(10, 10, 24);
    EXPECT_FALSE(small.Save(path.c_str(), 10));
    EXPECT_STREQ(small.GetLastError(), "Save WMF not supported");
    // Both refused saves leave the old five bytes, and the listing shows that no temporary file is
    // left behind.
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"keep.ico"});

    // A WMF save creates nothing either.
    EXPECT_FALSE(small.Save(dir.File("new.wmf").c_str(), 10));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"keep.ico"});

    // A folder that does not exist: false, and no text.
    small.SetError("untouched");
    // A path that cannot be created fails without setting any error text.
    EXPECT_FALSE(small.Save(dir.File("no/such/folder/x.bmp").c_str(), 1));
    EXPECT_STREQ(small.GetLastError(), "untouched");
}

TEST(FormatsSave, ASuccessfulSaveReplacesTheFile) {
    TempDir dir;
    const std::string path = dir.File("pic.bmp");
    // The old file, 100000 bytes, is far longer than the new one, so an overwrite that kept the
    // old length would leave its tail and fail the equality check below.
    WriteFile(path, Bytes(100000, 7));
#ifndef _WIN32
    // Odd permissions, so the check at the end can see that the replaced file keeps them.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
#endif
    Image img = MakePicture(11, 5, 4);
    ASSERT_TRUE(img.Save(path.c_str(), 1));
    EXPECT_EQ(ReadFile(path), Encode(img, 1));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"pic.bmp"});
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions stay
#endif
}

// ---------------------------------------------------------------------------
// BMP reader

// A BMP file: file header, 40-byte info header (or `infoSize` bytes), the
// masks, a palette of `colors` entries (2^bpp when 0), then the pixel bytes.
Bytes Bmp(int32_t width, int32_t height, uint32_t bpp, uint32_t compression, const Bytes& pixels, uint32_t colors = 0,
          uint32_t infoSize = 40, int32_t ppm = 2835, const Bytes& masks = {}) {
    // Depths up to 8 get the colours count, or 2^bpp when it is 0; higher depths get only the
    // colours count. For example, 8 bits with no count gives 256 entries and a data offset of 14 +
    // 40 + 1024 = 1078.
    const uint32_t paletteEntries = bpp <= 8 ? (colors ? colors : (1u << bpp)) : colors;
    const uint32_t offset = 14 + infoSize + static_cast<uint32_t>(masks.size()) + paletteEntries * 4;
    ByteBuilder b;
    // File header: the 'BM' signature, the whole file size, four reserved zero bytes, then the
    // offset of the pixel data.
    b.u8('B').u8('M').u32(offset + static_cast<uint32_t>(pixels.size())).u32(0).u32(offset);
    // Info header: its size, width, height (negative for top-down), one plane and the depth, then
    // the compression, the size of the image data and both resolutions.
    b.u32(infoSize).u32(static_cast<uint32_t>(width)).u32(static_cast<uint32_t>(height)).u16(1).u16(bpp);
    b.u32(compression).u32(static_cast<uint32_t>(pixels.size())).u32(static_cast<uint32_t>(ppm));
    b.u32(static_cast<uint32_t>(ppm)).u32(colors).u32(0);
    // A header longer than 40 bytes is padded with zero bytes, 68 of them for 108; the V4 case
    // below then writes masks into that space.
    b.fill(infoSize - 40);
    b.raw(masks);
    // Palette entries are stored blue, green, red, reserved, so entry 1 has red 254, as the
    // bare-DIB case checks.
    for (uint32_t i = 0; i < paletteEntries; ++i) b.u8(i * 16).u8(i * 2).u8(255 - i).u8(0);
    b.raw(pixels);
    return b.bytes;
}

struct BadBmp {
    const char* what;
    Bytes data;
    const char* text;
};

TEST(FormatsBmp, MalformedFilesFailWithTheReadersText) {
    const Bytes row8(4, 1);
    // A 4 x 3 picture at 8 bits has 12 bytes of rows; cutting 5 leaves 7, more than a row short,
    // unlike the missing fill bytes the reader accepts.
    Bytes truncated = Bmp(4, 3, 8, 0, Bytes(12, 1));
    truncated.resize(truncated.size() - 5);
    Bytes badOffset = Bmp(4, 1, 24, 0, Bytes(12, 1));
    // Bytes 10 and 11 are the low half of the data offset, so 54 becomes 65535, far past the end
    // of the file.
    badOffset[10] = 0xFF;
    badOffset[11] = 0xFF;
    Bytes badInfoSize = Bmp(4, 1, 8, 0, row8);
    // Byte 14 is the low byte of the info header size; 41 is not a size the reader takes.
    badInfoSize[14] = 41;
    // The huge sizes would need about 2.7 GB (30000 x 30000 x 3) and 400 MB, so the reader must
    // compare them with the data it has before making the picture.
    const BadBmp cases[] = {
        {"too short", {'B', 'M', 0, 0}, "Not a BMP"},
        {"info size", badInfoSize, "Error reading BMP info"},
        {"2 bits", Bmp(4, 1, 2, 0, row8), "Error reading BMP info"},
        {"zero width", Bmp(0, 1, 8, 0, row8), "Error reading BMP info"},
        {"negative width", Bmp(-4, 1, 8, 0, row8), "Error reading BMP info"},
        {"zero height", Bmp(4, 0, 8, 0, row8), "Error reading BMP info"},
        {"RLE8 on 4 bits", Bmp(4, 1, 4, 1, row8), "compression type not supported"},
        {"RLE4 on 8 bits", Bmp(4, 1, 8, 2, row8), "compression type not supported"},
        {"bit fields on 8 bits", Bmp(4, 1, 8, 3, row8), "compression type not supported"},
        {"24 bits RLE", Bmp(4, 1, 24, 1, Bytes(12)), "unknown compression"},
        {"32 bits RLE4", Bmp(4, 1, 32, 2, Bytes(16)), "unknown compression"},
        {"16 bits JPEG", Bmp(4, 1, 16, 4, Bytes(8)), "unknown compression"},
        {"rows missing", truncated, "corrupted BMP"},
        {"data offset past the end", badOffset, "corrupted BMP"},
        // Sizes the data cannot hold fail before anything that large is made.
        {"30000 x 30000 x 24 in 100 bytes", Bmp(30000, 30000, 24, 0, Bytes(100)), "corrupted BMP"},
        {"20000 x -20000 x 8", Bmp(20000, -20000, 8, 0, Bytes(100)), "corrupted BMP"},
        {"RLE that stops half way", Bmp(4, 3, 8, 1, {4, 9, 0, 0}), "corrupted BMP"},
        {"RLE of 20000 x 20000 in 2 bytes", Bmp(20000, 20000, 8, 1, {0, 1}), "corrupted BMP"},
    };
    for (const BadBmp& c : cases) {
        SCOPED_TRACE(c.what);
        Image img;
        EXPECT_FALSE(Decode(img, c.data, 1));
        EXPECT_STREQ(img.GetLastError(), c.text);
        // A failed decode into an empty Image leaves it empty.
        EXPECT_FALSE(img.IsValid());
    }
}

TEST(FormatsBmp, HeaderFormsDepthsAndOrientation) {
    // Top-down 8 bits: the first row in the file is the top one.
    {
        Image img;
        // Each 2-pixel row is padded to 4 bytes. The first row in the file (1, 2) is the top, at y
        // 1, since y counts from the bottom row.
        ASSERT_TRUE(Decode(img, Bmp(2, -2, 8, 0, {1, 2, 0, 0, 3, 4, 0, 0}), 1));
        EXPECT_EQ(img.GetHeight(), 2u);
        EXPECT_EQ(img.GetPixelIndex(0, 1), 1);
        EXPECT_EQ(img.GetPixelIndex(1, 0), 4);
    }
    // A bare DIB: no file header, pixels right after the palette.
    {
        Bytes dib = Bmp(2, 1, 8, 0, {5, 6, 0, 0}, 2);
        // Dropping the 14-byte file header leaves the info header first; with two palette entries,
        // the pixels come right after them.
        dib.erase(dib.begin(), dib.begin() + 14);
        Image img;
        ASSERT_TRUE(Decode(img, dib, 1));
        EXPECT_EQ(img.GetPixelIndex(1, 0), 6);
        EXPECT_EQ(img.GetPaletteColor(1).rgbRed, 254);
    }
    // 16 bits without masks are 5-5-5; 32 bits without masks drop the 4th byte.
    {
        Image img;
        // Little-endian 0x7C00 sets all five red bits and 0x001F all five blue bits; both read as
        // 255, and the picture is made at 24 bits.
        ASSERT_TRUE(Decode(img, Bmp(2, 1, 16, 0, {0x00, 0x7C, 0x1F, 0x00}), 1));
        EXPECT_EQ(img.GetBpp(), 24);
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 255);
        EXPECT_EQ(img.GetPixelColor(1, 0).rgbBlue, 255);
        EXPECT_EQ(img.GetPixelColor(1, 0).rgbRed, 0);
        // Bytes come blue, green, red, so red is 30; the fourth byte, 99, is dropped and no alpha
        // is made.
        ASSERT_TRUE(Decode(img, Bmp(1, 1, 32, 0, {10, 20, 30, 99}), 1));
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 30);
        EXPECT_FALSE(img.AlphaIsValid());
    }
    // Bit fields after a 40-byte header, and inside a 108-byte one.
    {
        ByteBuilder masks;
        // 5-6-5 masks; the pixel 0x07E0 sets all six green bits, giving green 255 and red 0.
        masks.u32(0xF800).u32(0x07E0).u32(0x001F);
        Bytes file = Bmp(1, 1, 16, 3, {0xE0, 0x07, 0, 0}, 0, 40, 2835, masks.bytes);
        Image img;
        ASSERT_TRUE(Decode(img, file, 1)) << img.GetLastError();
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbGreen, 255);
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 0);

        // Offset 54 is right after the 40 bytes that a 108-byte header shares with the short one.
        // The pixel bytes read as 0x44332211, so the masks give red 0x44, green 0x33 and blue
        // 0x11.
        Bytes v4 = Bmp(1, 1, 32, 3, {0x11, 0x22, 0x33, 0x44}, 0, 108);
        // masks at offset 14 + 40: red in the top byte, blue in the low one
        const uint32_t m[3] = {0xFF000000u, 0x00FF0000u, 0x000000FFu};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k) v4[54 + 4 * i + k] = static_cast<BYTE>(m[i] >> (8 * k));
        ASSERT_TRUE(Decode(img, v4, 1)) << img.GetLastError();
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 0x44);
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbGreen, 0x33);
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbBlue, 0x11);
    }
    // Resolution from pels per metre; none given keeps 96 dpi.
    {
        Image img;
        ASSERT_TRUE(Decode(img, Bmp(1, 1, 24, 0, Bytes(4), 0, 40, 2835), 1));
        // 2835 pels per metre times 0.0254 is 72.009, which rounds to 72 dpi.
        EXPECT_EQ(img.GetXDPI(), 72);
        ASSERT_TRUE(Decode(img, Bmp(1, 1, 24, 0, Bytes(4), 0, 40, 0), 1));
        EXPECT_EQ(img.GetXDPI(), 96);
    }
    // The last row may come without its fill bytes.
    {
        Image img;
        // Rows of 3 bytes are padded to 4. The second row, 4 5 6, has no fill byte and is the top
        // row, y 1; it is stored blue first, so its red is 6.
        ASSERT_TRUE(Decode(img, Bmp(1, 2, 24, 0, {1, 2, 3, 0, 4, 5, 6}), 1));
        EXPECT_EQ(img.GetPixelColor(0, 1).rgbRed, 6);
    }
}

TEST(FormatsBmp, RleRunsAndDeltasBeyondThePictureWriteNothingOutside) {
    // 4 x 3, 8 bits: a run longer than the row, an absolute run crossing the
    // right edge, a delta past the right edge, a delta past the top.
    const Bytes rle8 = {
        9, 7, 0,   0,                // row 0: 4 x 7, the other 5 dropped
        0, 5, 1,   2,   3, 4, 5, 0,  // row 1: 1 2 3 4 (5 dropped), pad byte
        0, 2, 200, 0,   1, 8, 0, 0,  // delta to the right edge: the 8 is dropped
        2, 9,                        // row 2: 9 9
        0, 2, 0,   250, 3, 1,        // delta far above the top: done
    };
    Image img;
    ASSERT_TRUE(Decode(img, Bmp(4, 3, 8, 1, rle8), 1)) << img.GetLastError();
    // Row 0 is the first one in the file, at the bottom; the last two pixels of row 2 are never
    // written and stay 0.
    const BYTE expected[3][4] = {{7, 7, 7, 7}, {1, 2, 3, 4}, {9, 9, 0, 0}};
    for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < 4; ++x) EXPECT_EQ(img.GetPixelIndex(x, y), expected[y][x]) << x << "," << y;

    // Top-down RLE: the first row in the file is the top one.
    ASSERT_TRUE(Decode(img, Bmp(2, -2, 8, 1, {2, 5, 0, 0, 2, 6, 0, 1}), 1)) << img.GetLastError();
    EXPECT_EQ(img.GetPixelIndex(1, 1), 5);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 6);

    // RLE4, 5 x 2: alternating nibbles, an odd absolute run, end of bitmap.
    const Bytes rle4 = {5, 0x1F, 0, 0, 0, 3, 0xAB, 0xC0, 0, 1};
    ASSERT_TRUE(Decode(img, Bmp(5, 2, 4, 2, rle4), 1)) << img.GetLastError();
    const BYTE expected4[2][5] = {{1, 15, 1, 15, 1}, {10, 11, 12, 0, 0}};
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 5; ++x) EXPECT_EQ(img.GetPixelIndex(x, y), expected4[y][x]) << x << "," << y;
}

// ---------------------------------------------------------------------------
// Every reader on every prefix of a valid file: no crash, no read outside,
// and nothing shorter than the headers is taken for a picture.

TEST(FormatsRobustness, EveryPrefixOfAValidFileIsHandled) {
    const RoundTrip cases[] = {
        {1, 8, false}, {1, 24, false}, {5, 4, false}, {5, 24, true},
        {7, 24, true}, {8, 8, false},  {8, 4, false}, {9, 1, false},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.bpp << " bits");
        Image img = MakePicture(9, 5, c.bpp, c.alpha);
        const Bytes data = Encode(img, c.type);
        ASSERT_FALSE(data.empty());
        // Every length from 0 up to one byte short of the whole file.
        for (size_t n = 0; n < data.size(); ++n) {
            const Bytes prefix(data.begin(), data.begin() + n);
            Image a;
            const bool ok = Decode(a, prefix, c.type);
            // Below 6 bytes no reader may report a picture; for longer prefixes any result is
            // accepted as long as nothing crashes.
            if (n < 6) {
                EXPECT_FALSE(ok) << n;
            }
            Image b;
            // The probe's result is ignored; this only has to run every reader's check on the
            // short data without a crash.
            Decode(b, prefix, 0);
        }
    }
}

}  // namespace

// The ICO, TGA, PCX and WBMP readers and writers: layouts the reference
// tools do not write, and how each reader refuses a bad file.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/FormatsTestSupport.h"
#include "image/core/Image.h"

namespace {

using namespace formats_test;

// A case name, the file bytes, the format number passed to Decode, and the error text the reader
// must leave.
struct BadFile {
    const char* what;
    Bytes data;
    DWORD type;
    const char* text;
};

void ExpectRefused(const BadFile* begin, const BadFile* end) {
    // Each case decodes into a fresh Image, must fail with exactly the expected text, and must
    // leave the image invalid.
    for (const BadFile* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->what);
        Image img;
        EXPECT_FALSE(Decode(img, c->data, c->type));
        EXPECT_STREQ(img.GetLastError(), c->text);
        EXPECT_FALSE(img.IsValid());
    }
}

// ---------------------------------------------------------------------------
// TGA

// An 18-byte TGA header.
ByteBuilder TgaHeader(uint32_t imageType, uint32_t width, uint32_t height, uint32_t depth, uint32_t descriptor = 0,
                      uint32_t mapType = 0, uint32_t mapFirst = 0, uint32_t mapLength = 0, uint32_t mapBits = 0,
                      uint32_t idLength = 0) {
    // Fields in header order: id length, map type, image type, 16-bit map start and length, map
    // entry bits, a zero origin, width, height, depth and descriptor, 18 bytes in all.
    ByteBuilder b;
    b.u8(idLength).u8(mapType).u8(imageType).u16(mapFirst).u16(mapLength).u8(mapBits);
    b.u16(0).u16(0).u16(width).u16(height).u8(depth).u8(descriptor);
    return b;
}

TEST(FormatsTga, TheFourRowAndColumnOrders) {
    // Pixels in file order: red, green (first row), blue, white (second row).
    const Bytes pixels = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    struct Order {
        uint32_t descriptor;
        // red's position in the picture (x, y from the bottom)
        LONG redX, redY;
    } orders[] = {{0x00, 0, 0}, {0x20, 0, 1}, {0x10, 1, 0}, {0x30, 1, 1}};
    for (const Order& o : orders) {
        SCOPED_TRACE(o.descriptor);
        Image img;
        ASSERT_TRUE(Decode(img, TgaHeader(2, 2, 2, 24, o.descriptor).raw(pixels).bytes, 7));
        const RGBQUAD red = img.GetPixelColor(o.redX, o.redY);
        EXPECT_EQ(red.rgbRed, 255);
        EXPECT_EQ(red.rgbGreen, 0);
        const RGBQUAD white = img.GetPixelColor(1 - o.redX, 1 - o.redY);
        EXPECT_EQ(white.rgbBlue, 255);
        EXPECT_EQ(white.rgbRed, 255);
    }
}

TEST(FormatsTga, RunsCrossRowsAndColourMapsStartWhereTheySay) {
    // 3 x 2, 8-bit colour-mapped, RLE: one run of 4 pixels crosses into the
    // second row, then 2 raw pixels. The 16-bit map starts at entry 5.
    ByteBuilder b = TgaHeader(9, 3, 2, 8, 0, 1, 5, 2, 16, 3);
    b.u8('i').u8('d').u8('!');  // image id, skipped
    b.u16(0x7C00).u16(0x001F);  // entries 5 (red), 6 (blue)
    // 0x83 has the run bit set with count 3 + 1, four pixels of index 5. 0x01 starts 2 raw pixels,
    // 6 and 5. Row 0 is then 5 5 5 and row 1 is 5 6 5.
    b.u8(0x83).u8(5).u8(0x01).u8(6).u8(5);
    Image img;
    ASSERT_TRUE(Decode(img, b.bytes, 7)) << img.GetLastError();
    EXPECT_EQ(img.GetBpp(), 8);
    const BYTE expected[2][3] = {{5, 5, 5}, {5, 6, 5}};  // bottom row first in file
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 3; ++x) EXPECT_EQ(img.GetPixelIndex(x, y), expected[y][x]);
    EXPECT_EQ(img.GetPaletteColor(5).rgbRed, 255);
    EXPECT_EQ(img.GetPaletteColor(6).rgbBlue, 255);
    EXPECT_EQ(img.GetPaletteColor(6).rgbRed, 0);
}

TEST(FormatsTga, AlphaIsScaledByTheOverallOpacityWhenWritten) {
    Image img = MakePicture(3, 2, 24, true);
    // With the overall opacity at 128, a stored alpha of 255 is written as 255 * 128 / 255 = 128.
    img.AlphaSetMax(128);
    Image back;
    ASSERT_TRUE(Decode(back, Encode(img, 7), 7));
    ASSERT_TRUE(back.AlphaIsValid());
    EXPECT_EQ(back.AlphaGet(1, 1), img.AlphaGet(1, 1) * 128 / 255);
}

TEST(FormatsTga, MalformedFilesFailWithTheReadersText) {
    const BadFile cases[] = {
        {"short header", Bytes(17, 0), 7, "Not a TGA"},
        {"image type 4", TgaHeader(4, 2, 2, 24).fill(12).bytes, 7, "Unknown TGA image type"},
        {"image type 0", TgaHeader(0, 2, 2, 24).fill(12).bytes, 7, "Unknown TGA image type"},
        {"width 0", TgaHeader(2, 0, 2, 24).fill(12).bytes, 7, "bad TGA header"},
        {"depth 12", TgaHeader(2, 2, 2, 12).fill(12).bytes, 7, "bad TGA header"},
        {"map of 300", TgaHeader(1, 2, 2, 8, 0, 1, 0, 300, 24).fill(904).bytes, 7, "bad TGA header"},
        {"mapped without map", TgaHeader(1, 2, 2, 8).fill(4).bytes, 7, "bad TGA header"},
        {"map type 5", TgaHeader(2, 2, 2, 24, 0, 5).fill(12).bytes, 7, "bad TGA header"},
        {"pixels missing", TgaHeader(2, 2, 2, 24).fill(11).bytes, 7, "corrupted TGA"},
        {"run data missing", TgaHeader(10, 200, 2, 24).u8(0xFF).u8(1).u8(2).u8(3).bytes, 7, "corrupted TGA"},
        {"65535 x 65535 x 32 in a few bytes", TgaHeader(2, 65535, 65535, 32).fill(64).bytes, 7, "corrupted TGA"},
    };
    ExpectRefused(std::begin(cases), std::end(cases));
}

// ---------------------------------------------------------------------------
// PCX

ByteBuilder PcxHeader(uint32_t bits, uint32_t planes, uint32_t width, uint32_t height, uint32_t bytesPerLine,
                      uint32_t manufacturer = 10, uint32_t encoding = 1) {
    ByteBuilder b;
    // Width and height are stored as their last coordinates, width - 1 and height - 1, followed by
    // 300 x 150 dpi.
    b.u8(manufacturer).u8(5).u8(encoding).u8(bits).u16(0).u16(0).u16(width - 1).u16(height - 1);
    b.u16(300).u16(150);
    // The 16-entry palette has red i * 16, so entry 3 has red 48.
    for (int i = 0; i < 16; ++i) b.u8(i * 16).u8(255 - i * 16).u8(i * 8);
    // Reserved byte, planes, bytes per line and palette info, then 58 fill bytes, for a 128-byte
    // header.
    b.u8(0).u8(planes).u16(bytesPerLine).u16(1).fill(58);
    return b;
}

TEST(FormatsPcx, PlanesDepthsAndResolution) {
    // 2-bit CGA-style: 4 pixels 0 1 2 3 in one byte.
    {
        Image img;
        // 0x1B is 00 01 10 11, pixels 0 1 2 3. Its top two bits are clear, so it is data, not a
        // run. The second byte fills the line of 2 bytes.
        ASSERT_TRUE(Decode(img, PcxHeader(2, 1, 4, 1, 2).u8(0x1B).u8(0).bytes, 8)) << img.GetLastError();
        EXPECT_EQ(img.GetBpp(), 4);
        for (LONG x = 0; x < 4; ++x) EXPECT_EQ(img.GetPixelIndex(x, 0), x);
        EXPECT_EQ(img.GetPaletteColor(3).rgbRed, 48);
        EXPECT_EQ(img.GetXDPI(), 300);
        EXPECT_EQ(img.GetYDPI(), 150);
    }
    // Two planes of 1 bit make indices 0 to 3; the runs fill the pad bytes too.
    {
        ByteBuilder b = PcxHeader(1, 2, 8, 1, 2);
        // 0xC2 repeats the next byte twice. Plane 0 gives bit 1 and plane 1 bit 2, so F0 and CC
        // give 3 3 1 1 2 2 0 0.
        b.u8(0xC2).u8(0xF0).u8(0xC2).u8(0xCC);  // plane 0: F0 F0 (pad), plane 1: CC CC
        Image img;
        ASSERT_TRUE(Decode(img, b.bytes, 8)) << img.GetLastError();
        const BYTE expected[8] = {3, 3, 1, 1, 2, 2, 0, 0};
        for (LONG x = 0; x < 8; ++x) EXPECT_EQ(img.GetPixelIndex(x, 0), expected[x]);
    }
    // Four planes of 8 bits: the fourth is alpha. Rows are stored from the top.
    {
        ByteBuilder b = PcxHeader(8, 4, 1, 2, 2);
        // Each plane line is 2 bytes, a value and a pad. The top row stored first becomes y = 1 in
        // the bottom-up picture.
        b.u8(10).u8(0).u8(20).u8(0).u8(30).u8(0).u8(40).u8(0);  // top: r g b a
        b.u8(1).u8(0).u8(2).u8(0).u8(3).u8(0).u8(4).u8(0);      // bottom
        Image img;
        ASSERT_TRUE(Decode(img, b.bytes, 8)) << img.GetLastError();
        EXPECT_EQ(img.GetPixelColor(0, 1).rgbRed, 10);
        EXPECT_EQ(img.GetPixelColor(0, 1).rgbBlue, 30);
        EXPECT_EQ(img.AlphaGet(0, 1), 40);
        EXPECT_EQ(img.AlphaGet(0, 0), 4);
    }
}

TEST(FormatsPcx, MalformedFilesFailWithTheReadersText) {
    // After the pixel data comes a marker byte and 768 palette bytes. The 769 zero bytes give the
    // marker the wrong value.
    Bytes noSignature = PcxHeader(8, 1, 2, 1, 2).u8(1).u8(2).fill(769).bytes;
    const BadFile cases[] = {
        {"short header", Bytes(100, 10), 8, "Can't read PCX image"},
        {"manufacturer", PcxHeader(8, 1, 2, 1, 2, 11).fill(800).bytes, 8, "Error: Not a PCX file"},
        {"encoding", PcxHeader(8, 1, 2, 1, 2, 10, 0).fill(800).bytes, 8, "PCX file has unknown encoding scheme"},
        {"5 planes", PcxHeader(1, 5, 8, 1, 2).fill(10).bytes, 8, "Can't handle image with more than 4 planes"},
        {"8 bits in 2 planes", PcxHeader(8, 2, 8, 1, 8).fill(20).bytes, 8, "Unsupported PCX format"},
        {"line shorter than the width", PcxHeader(8, 1, 8, 1, 4).fill(800).bytes, 8, "corrupted PCX"},
        {"run past the end", PcxHeader(8, 3, 2, 1, 2).u8(0xC4).u8(1).u8(0xC3).u8(2).bytes, 8,
         "repeat count spans end of image"},
        {"data ends early", PcxHeader(8, 3, 2, 2, 2).u8(0xC4).u8(1).bytes, 8, "corrupted PCX"},
        {"palette byte missing", noSignature, 8, "bad color map signature"},
        {"65535 x 65535 x 24 in a few bytes", PcxHeader(8, 3, 65535, 65535, 65535).fill(100).bytes, 8, "corrupted PCX"},
    };
    ExpectRefused(std::begin(cases), std::end(cases));
}

TEST(FormatsPcx, MonochromeKeepsItsColoursWhateverThePaletteOrder) {
    Image img = MakePicture(11, 3, 1);
    // White at index 0 and black at 1 must still give the same colours after a round trip.
    img.SetPaletteColor(0, 255, 255, 255);
    img.SetPaletteColor(1, 0, 0, 0);
    Image back;
    ASSERT_TRUE(Decode(back, Encode(img, 8), 8));
    ExpectSameColors(img, back);
}

// ---------------------------------------------------------------------------
// WBMP

TEST(FormatsWbmp, SizesOfMoreThanSevenBitsAndColourOrder) {
    Image img = MakePicture(200, 3, 1);
    const Bytes data = Encode(img, 9);
    // Byte 0 is the type and byte 1 the fixed header, so the width starts at byte 2.
    ASSERT_GE(data.size(), 6u);
    // 200 = 1 * 128 + 72: two bytes, the first with its top bit set.
    EXPECT_EQ(data[2], 0x81);
    EXPECT_EQ(data[3], 72);
    EXPECT_EQ(data[4], 3);
    // 200 pixels make 25 bytes per row, so the file is 5 header bytes plus 3 rows of 25.
    EXPECT_EQ(data.size(), 5u + 25 * 3);
    Image back;
    ASSERT_TRUE(Decode(back, data, 9));
    ExpectSameColors(img, back);

    // A palette with white first is written as WBMP's 1 = white.
    img.SetPaletteColor(0, 255, 255, 255);
    img.SetPaletteColor(1, 0, 0, 0);
    ASSERT_TRUE(Decode(back, Encode(img, 9), 9));
    ExpectSameColors(img, back);
}

TEST(FormatsWbmp, MalformedFilesFailWithTheReadersText) {
    const BadFile cases[] = {
        {"type 1", {1, 0, 1, 1, 0}, 9, "Unsupported WBMP type"},
        {"empty", {}, 9, "Unsupported WBMP type"},
        {"fixed header not 0", {0, 1, 1, 1, 0}, 9, "Corrupted WBMP"},
        {"width 0", {0, 0, 0, 1, 0}, 9, "Corrupted WBMP"},
        {"height missing", {0, 0, 5}, 9, "Corrupted WBMP"},
        {"size of five bytes", {0, 0, 0x81, 0x81, 0x81, 0x81, 0x01, 1, 0}, 9, "Corrupted WBMP"},
        {"rows missing", {0, 0, 9, 3, 0, 0, 0, 0, 0}, 9, "Corrupted WBMP"},
    };
    ExpectRefused(std::begin(cases), std::end(cases));
}

// ---------------------------------------------------------------------------
// ICO

// One bitmap icon of width x height (a size byte of 0 meaning 256).
ByteBuilder Icon(uint32_t width, uint32_t height, uint32_t bpp, const Bytes& palette, const Bytes& colorRows,
                 const Bytes& maskRows) {
    ByteBuilder b;
    const uint32_t size = 40 + static_cast<uint32_t>(palette.size() + colorRows.size() + maskRows.size());
    // A 6-byte directory of one image, then its 16-byte entry. The width and height bytes keep
    // only the low 8 bits, and the data starts at 6 + 16 = 22.
    b.u16(0).u16(1).u16(1).u8(width & 0xFF).u8(height & 0xFF).u8(0).u8(0).u16(1).u16(bpp).u32(size).u32(22);
    // The 40-byte bitmap header doubles the height to cover the colour rows and the AND mask.
    b.u32(40).u32(width).u32(height * 2).u16(1).u16(bpp).u32(0).u32(0).u32(0).u32(0);
    b.u32(static_cast<uint32_t>(palette.size() / 4)).u32(0);
    b.raw(palette).raw(colorRows).raw(maskRows);
    return b;
}

TEST(FormatsIco, TheAndMaskBecomesAlpha) {
    // Palette entry 0 is black and entry 1 white.
    const Bytes palette = {0, 0, 0, 0, 255, 255, 255, 0};
    // 3 x 2, 1 bit: rows of 4 bytes, bottom first.
    const Bytes colors = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
    {
        // The bottom row's colour byte 0xA0 gives 1 0 1, so (2, 0) has index 1. Mask bit 0x80
        // marks (0, 0), whose alpha becomes 0.
        const Bytes mask = {0x80, 0, 0, 0, 0x00, 0, 0, 0};  // bottom-left transparent
        Image img;
        ASSERT_TRUE(Decode(img, Icon(3, 2, 1, palette, colors, mask).bytes, 5)) << img.GetLastError();
        ASSERT_TRUE(img.AlphaIsValid());
        EXPECT_EQ(img.AlphaGet(0, 0), 0);
        EXPECT_EQ(img.AlphaGet(1, 0), 255);
        EXPECT_EQ(img.AlphaGet(0, 1), 255);
        EXPECT_EQ(img.GetPixelIndex(2, 0), 1);
        EXPECT_EQ(img.GetNumFrames(), 1);
    }
    {
        // No bit set: no alpha plane at all.
        Image img;
        ASSERT_TRUE(Decode(img, Icon(3, 2, 1, palette, colors, Bytes(8, 0)).bytes, 5));
        EXPECT_FALSE(img.AlphaIsValid());
    }
    {
        // A 32-bit icon keeps its alpha, and the mask still clears pixels.
        const Bytes bgra = {1, 2, 3, 200, 4, 5, 6, 100};
        Image img;
        // Pixel 1 is blue 4, green 5, red 6 with alpha 100, but its mask bit 0x40 sets alpha to 0.
        // The result is 24-bit plus alpha.
        ASSERT_TRUE(Decode(img, Icon(2, 1, 32, {}, bgra, {0x40, 0, 0, 0}).bytes, 5));
        EXPECT_EQ(img.GetBpp(), 24);
        EXPECT_EQ(img.AlphaGet(0, 0), 200);
        EXPECT_EQ(img.AlphaGet(1, 0), 0);
        EXPECT_EQ(img.GetPixelColor(1, 0).rgbRed, 6);
    }
    {
        // A size byte of 0 stands for 256.
        Image img;
        // 256 & 0xFF writes a width byte of 0, while the bitmap header holds 256. A 1-bit row of
        // 256 pixels takes 32 bytes.
        ASSERT_TRUE(Decode(img, Icon(256, 1, 1, palette, Bytes(32, 0xFF), Bytes(32, 0)).bytes, 5));
        EXPECT_EQ(img.GetWidth(), 256u);
    }
}

TEST(FormatsIco, TransparencyIsWrittenAsTheAndMask) {
    Image img = MakePicture(5, 4, 8);
    // Every pixel with the transparent index must come back with alpha 0, and every other pixel
    // with 255.
    img.SetTransIndex(img.GetPixelIndex(2, 1));
    Image back;
    ASSERT_TRUE(Decode(back, Encode(img, 5), 5));
    ASSERT_TRUE(back.AlphaIsValid());
    const BYTE trans = img.GetPixelIndex(2, 1);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 5; ++x)
            EXPECT_EQ(back.AlphaGet(x, y), img.GetPixelIndex(x, y) == trans ? 0 : 255) << x << "," << y;
    ExpectSameColors(img, back);
}

TEST(FormatsIco, FramesAreChosenByFrame) {
    // Two icons in one directory: 4 x 4 then 6 x 2.
    Image a = MakePicture(4, 4, 4);
    Image b = MakePicture(6, 2, 24);
    const Bytes ia = Encode(a, 5);
    const Bytes ib = Encode(b, 5);
    ASSERT_FALSE(ia.empty());
    ASSERT_FALSE(ib.empty());
    // Each single-image file has 22 bytes before its data: the directory and one entry.
    const Bytes dataA(ia.begin() + 22, ia.end());
    const Bytes dataB(ib.begin() + 22, ib.end());
    ByteBuilder file;
    file.u16(0).u16(1).u16(2);
    Bytes entryA(ia.begin() + 6, ia.begin() + 22);
    Bytes entryB(ib.begin() + 6, ib.begin() + 22);
    // The new file has a 6-byte directory and two 16-byte entries, so A's data starts at 38 and
    // B's right after it.
    const uint32_t offsetB = 6 + 32 + static_cast<uint32_t>(dataA.size());
    // The offset field sits at byte 12 of an entry, little-endian. A's old offset of 22 has only a
    // low byte, so setting that byte is enough.
    entryA[12] = 38;
    for (int k = 0; k < 4; ++k) entryB[12 + k] = static_cast<BYTE>(offsetB >> (8 * k));
    file.raw(entryA).raw(entryB).raw(dataA).raw(dataB);

    for (LONG frame = 0; frame < 2; ++frame) {
        Image img;
        img.SetFrame(frame);
        ASSERT_TRUE(Decode(img, file.bytes, 5)) << img.GetLastError();
        EXPECT_EQ(img.GetNumFrames(), 2);
        EXPECT_EQ(img.GetFrame(), frame);
        ExpectSameColors(frame == 0 ? a : b, img);
    }
    Image img;
    // There are only frames 0 and 1, so frame 2 is not found.
    img.SetFrame(2);
    EXPECT_FALSE(Decode(img, file.bytes, 5));
    EXPECT_STREQ(img.GetLastError(), "ICO frame not found");
}

TEST(FormatsIco, MalformedFilesFailWithTheReadersText) {
    const Bytes palette = {0, 0, 0, 0, 255, 255, 255, 0};
    Bytes badOffset = Icon(3, 2, 1, palette, Bytes(8), Bytes(8)).bytes;
    // Byte 18 is the low byte of the data offset. 0xFF gives 255, past the end of the 86-byte
    // file.
    badOffset[18] = 0xFF;
    Bytes badHeader = Icon(3, 2, 1, palette, Bytes(8), Bytes(8)).bytes;
    // Byte 22 is the start of the bitmap header's size field, changed from 40 to 12.
    badHeader[22] = 12;
    const BadFile cases[] = {
        {"short", {0, 0, 1}, 5, "Not an ICO file"},
        {"type 2 (cursor)", {0, 0, 2, 0, 1, 0}, 5, "Not an ICO file"},
        {"no images", {0, 0, 1, 0, 0, 0}, 5, "ICO frame not found"},
        {"entry missing", {0, 0, 1, 0, 1, 0, 16, 16}, 5, "Corrupted ICO"},
        {"offset past the end", badOffset, 5, "Corrupted ICO"},
        {"header size 12", badHeader, 5, "Corrupted ICO"},
        {"2 bits", Icon(3, 2, 2, palette, Bytes(8), Bytes(8)).bytes, 5, "Corrupted ICO"},
        {"colour rows missing", Icon(3, 2, 24, {}, Bytes(12), {}).bytes, 5, "Corrupted ICO"},
    };
    ExpectRefused(std::begin(cases), std::end(cases));
}

}  // namespace

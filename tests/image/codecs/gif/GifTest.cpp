// GIF codec: the writers' bytes, round trips through every writer and
// depth, the reader on hand-made files (frames, disposal, interlace, tables,
// transparency) and on damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "GifTestSupport.h"
#include "image/io/ByteStream.h"
#include "image/codecs/gif/GifImage.h"
#include "image/core/Image.h"

using namespace giftest;

namespace {

// A stream that accepts nothing.
class BrokenStream : public MemoryStream {
public:
    // The stream is opened at once so Encode reaches its writes. Every write reports 0 bytes and
    // Error reports 1, so each writer sees a failed write.
    BrokenStream() { Open(); }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    long Error() override { return 1; }
};

// Red, green and blue are compared at equal coordinates, ignoring the fourth byte, so a palette
// picture and a 24-bit one with the same colours match. ASSERT stops at the first differing pixel.
void ExpectSamePicture(const Image& a, const Image& b) {
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    for (long y = 0; y < static_cast<long>(a.GetHeight()); ++y)
        for (long x = 0; x < static_cast<long>(a.GetWidth()); ++x) {
            const RGBQUAD p = a.GetPixelColor(x, y);
            const RGBQUAD q = b.GetPixelColor(x, y);
            ASSERT_TRUE(p.rgbRed == q.rgbRed && p.rgbGreen == q.rgbGreen && p.rgbBlue == q.rgbBlue)
                << "pixel " << x << "," << y;
        }
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer bytes

TEST(GifWriter, ScreenFlagsCodeSizeAndControlBlockByDepth) {
    // Per depth: the screen packed byte, the minimum code size and the global table bytes. 1 bit
    // gives 0x80 and 2 entries (6 bytes, code size 2). 4 bits gives 0xE3, whose low bits 3 mean
    // 2^(3+1) = 16 entries, 48 bytes. 8 bits gives 0xE7: 256 entries, 768 bytes.
    struct Case {
        unsigned bpp;
        uint8_t flags;
        int codeSize;
        size_t tableBytes;
    } cases[] = {{1, 0x80, 2, 6}, {4, 0xE3, 4, 48}, {8, 0xE7, 8, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        Image img;
        MakePaletteImage(img, 5, 3, c.bpp, [](unsigned x, unsigned y) { return x + y; });
        const Bytes file = EncodeImageAsGif(img, 0);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
        const ParsedGif g = ParseGif(file);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.width, 5u);
        EXPECT_EQ(g.height, 3u);
        EXPECT_EQ(g.flags, c.flags);
        EXPECT_EQ(g.globalTable.size(), c.tableBytes);
        // Entry 1 starts at byte 3 of the table.
        EXPECT_EQ(g.globalTable[3], img.GetPaletteColor(1).rgbRed);  // stored red, green, blue
        EXPECT_EQ(g.globalTable[5], img.GetPaletteColor(1).rgbBlue);
        EXPECT_EQ(g.order, "EIT");
        ASSERT_EQ(g.images.size(), 1u);
        EXPECT_EQ(g.images[0].codeSize, c.codeSize);
        // Image descriptor packed byte 0: no local table, not interlaced.
        EXPECT_EQ(g.images[0].flags, 0);
        // No transparency: packed byte 0, transparent index byte 0xFF.
        ASSERT_EQ(g.extensions[0].label, 0xF9);
        const Bytes gce = {0, 0, 0, 0xFF};
        EXPECT_EQ(g.extensions[0].blocks[0], gce);
    }

    Image img;
    MakePaletteImage(img, 4, 4, 8, [](unsigned x, unsigned) { return x; });
    img.SetTransIndex(5);
    img.SetFrameDelay(0x12345);
    GifImage gif;
    gif.Ghost(img);
    gif.SetDisposalMethod(2);
    const ParsedGif g = ParseGif(EncodeGif(gif));
    // The packed byte holds disposal 2 in bits 2 to 4 plus the transparency bit. Delay 0x12345
    // keeps only its low 16 bits, 0x2345, stored low byte first. The last byte is index 5.
    const Bytes gce = {(2 << 2) | 1, 0x45, 0x23, 5};
    EXPECT_EQ(g.extensions[0].blocks[0], gce);
}

TEST(GifWriter, RunLengthCodesRunsOfOneTwoThreeFour) {
    Image img;
    MakePaletteImage(img, 10, 1, 8, [](unsigned, unsigned) { return 7; });
    const ParsedGif g = ParseGif(EncodeImageAsGif(img, 0));
    ASSERT_EQ(g.images.size(), 1u);
    // Clear 256, end 257, first run code 258: 7, 7-7, 7-7-7, 7-7-7-7.
    const std::vector<int> expected = {256, 7, 258, 259, 260, 257};
    // Code size 8 for an 8-bit picture. The four codes after the clear cover 1 + 2 + 3 + 4 = 10
    // pixels, the whole row.
    EXPECT_EQ(ListCodes(g.images[0].data, 8), expected);
}

TEST(GifWriter, SubBlockSizesOfEachWriter) {
    Image img;
    std::mt19937 rng(3);
    // 97x61 random indices make enough data for many sub-blocks.
    MakePaletteImage(img, 97, 61, 8, [&](unsigned, unsigned) { return rng(); });
    // Run-length writes blocks of 255 bytes, the other two of 254.
    const size_t expected[3] = {255, 254, 254};
    for (DWORD option = 0; option < 3; ++option) {
        const ParsedGif g = ParseGif(EncodeImageAsGif(img, option));
        ASSERT_EQ(g.images.size(), 1u);
        const std::vector<size_t>& sizes = g.images[0].blockSizes;
        ASSERT_GT(sizes.size(), 2u);
        // Every block except the last must be full for its writer; the last holds the remainder.
        for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], expected[option]) << option;
    }
}

TEST(GifWriter, UncodedWriterEmitsEveryPixelAsACode) {
    Image img;
    // 5000 pixels in one row, with values x * 7 mod 256.
    MakePaletteImage(img, 5000, 1, 8, [](unsigned x, unsigned) { return x * 7; });
    const ParsedGif g = ParseGif(EncodeImageAsGif(img, 1));
    const std::vector<int> codes = ListCodes(g.images[0].data, 8);
    std::vector<int> pixels;
    int clears = 0;
    // Clear (256) and end (257) codes are counted or dropped. Every other code is taken as one
    // pixel, so a single string code from the writer would break the count or the values.
    for (int c : codes) {
        if (c == 256) {
            ++clears;
        } else if (c != 257) {
            pixels.push_back(c);
        }
    }
    ASSERT_EQ(pixels.size(), 5000u);
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], static_cast<int>(i * 7 % 256));
    EXPECT_EQ(clears, 2);  // the first, and one before the table would fill
    EXPECT_EQ(codes.back(), 257);
}

TEST(GifWriter, TrueColourTilesKeepEveryColour) {
    // Tiles are at most 17x15, so the count is columns x rows. 35x16 gives 3 columns (17, 17, 1)
    // by 2 rows (15, 1) = 6. 18x31 gives 2 by 3 (15, 15, 1) = 6. 40x15 gives 3 by 1.
    struct Case {
        unsigned w, h;
        size_t tiles;
    } cases[] = {{34, 15, 2}, {35, 16, 6}, {1, 1, 1},  {17, 15, 1},
                 {18, 31, 6}, {17, 31, 3}, {40, 15, 3}};  // tiles as wide or as high as the picture
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Image img(c.w, c.h, 24);
        std::mt19937 rng(c.w * 100 + c.h);
        for (unsigned y = 0; y < c.h; ++y)
            for (unsigned x = 0; x < c.w; ++x) img.SetPixelColor(x, y, RGB(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF));
        for (DWORD option = 0; option < 3; ++option) {
            const Bytes file = EncodeImageAsGif(img, option);
            const ParsedGif g = ParseGif(file);
            ASSERT_TRUE(g.ok);
            // There is no global table; each tile carries its own 256-entry local table (packed
            // byte 0x87, 768 bytes).
            EXPECT_EQ(g.flags, 0x11);
            EXPECT_TRUE(g.globalTable.empty());
            ASSERT_EQ(g.images.size(), c.tiles);
            for (const ParsedImage& t : g.images) {
                EXPECT_EQ(t.flags, 0x87);
                EXPECT_EQ(t.localTable.size(), 768u);
                EXPECT_LE(t.width, 17u);
                EXPECT_LE(t.height, 15u);
            }
            // The last tile reaches the right and bottom edges, so the tiles cover the whole
            // picture.
            EXPECT_EQ(g.images.back().left + g.images.back().width, c.w);
            EXPECT_EQ(g.images.back().top + g.images.back().height, c.h);
            GifImage back;
            ASSERT_TRUE(DecodeGif(file, back)) << back.GetLastError();
            // One tile reads back as an 8-bit palette picture; several are composed into 24 bits.
            EXPECT_EQ(back.GetBpp(), c.tiles > 1 ? 24 : 8);
            ExpectSamePicture(img, back);
        }
    }
}

TEST(GifWriter, TrueColourTilesTellApartColoursOfEqualHsl) {
    // Blue 1 and blue 2 have the same hue, saturation and lightness bytes;
    // a tile holding both must keep both.
    RGBQUAD blue1 = {1, 0, 0, 0};
    RGBQUAD blue2 = {2, 0, 0, 0};
    const RGBQUAD hsl1 = Image::RGBtoHSL(blue1);
    const RGBQUAD hsl2 = Image::RGBtoHSL(blue2);
    // Only the first three bytes, the HSL values, are compared.
    ASSERT_EQ(std::memcmp(&hsl1, &hsl2, 3), 0);
    Image img(2, 1, 24);
    img.SetPixelColor(0, 0, RGB(0, 0, 1));
    img.SetPixelColor(1, 0, RGB(0, 0, 2));
    GifImage back;
    ASSERT_TRUE(DecodeGif(EncodeImageAsGif(img, 0), back));
    EXPECT_EQ(back.GetPixelColor(0, 0).rgbBlue, 1);
    EXPECT_EQ(back.GetPixelColor(1, 0).rgbBlue, 2);
}

TEST(GifWriter, TrueColourTransparentColourStaysTransparent) {
    Image img(40, 20, 24);
    for (unsigned y = 0; y < 20; ++y)
        for (unsigned x = 0; x < 40; ++x)
            img.SetPixelColor(x, y, (x + y) % 3 == 0 ? RGB(10, 20, 30) : RGB(x * 6, y * 12, 99));
    RGBQUAD t = {30, 20, 10, 0};  // blue, green, red
    // This is RGB(10, 20, 30), the colour of every pixel where x + y is divisible by 3.
    img.SetTransColor(t);
    img.SetTransIndex(0);
    const Bytes file = EncodeImageAsGif(img, 0);
    const ParsedGif g = ParseGif(file);
    ASSERT_TRUE(g.ok);
    // The graphic control block has its transparency bit set and index 0.
    EXPECT_EQ(g.extensions[0].blocks[0][0] & 1, 1);
    EXPECT_EQ(g.extensions[0].blocks[0][3], 0);
    EXPECT_EQ(g.images[0].localTable[0], 10);  // entry 0 is the transparent colour
    GifImage back;
    ASSERT_TRUE(DecodeGif(file, back));
    ASSERT_EQ(back.GetBpp(), 24);
    EXPECT_TRUE(back.IsTransparent());
    const RGBQUAD bt = back.GetTransColor();
    EXPECT_EQ(bt.rgbRed, 10);
    EXPECT_EQ(bt.rgbGreen, 20);
    EXPECT_EQ(bt.rgbBlue, 30);
    ExpectSamePicture(img, back);
}

TEST(GifWriter, CommentAndFailures) {
    Image img;
    MakePaletteImage(img, 3, 3, 4, [](unsigned x, unsigned y) { return x * y; });
    GifImage gif;
    gif.Ghost(img);
    // 300 characters exceed one 255-byte sub-block, so the comment is split and its first block is
    // full.
    gif.SetComment(std::string(300, 'c').c_str());
    const ParsedGif g = ParseGif(EncodeGif(gif));
    EXPECT_EQ(g.order, "EIET");
    ASSERT_EQ(g.extensions[1].label, 0xFE);
    EXPECT_EQ(g.extensions[1].blocks[0].size(), 255u);

    // A null stream fails before anything is written and sets the error text.
    EXPECT_FALSE(gif.Encode(nullptr));
    EXPECT_STREQ(gif.GetLastError(), "Can't open GIF for writing");

    BrokenStream broken;
    // Each writer option must report the failed write with the same text.
    for (DWORD option = 0; option < 3; ++option) {
        gif.SetEncodeOption(option);
        EXPECT_FALSE(gif.Encode(&broken));
        EXPECT_STREQ(gif.GetLastError(), "Write Error in GIF file");
    }

    // A GifImage holding no picture has nothing to write and fails.
    GifImage empty;
    MemoryStream s;
    s.Open();
    EXPECT_FALSE(empty.Encode(&s));
}

TEST(GifWriter, SingleImageIsWrittenAtTheScreenOrigin) {
    Image img;
    MakePaletteImage(img, 6, 4, 8, [](unsigned x, unsigned y) { return x ^ y; });
    img.SetOffset(30, 40);  // as read from a later frame of an animation
    const Bytes file = EncodeImageAsGif(img, 2);
    const ParsedGif g = ParseGif(file);
    // A single picture is written at 0,0 whatever offset it carries.
    EXPECT_EQ(g.images[0].left, 0u);
    EXPECT_EQ(g.images[0].top, 0u);
    GifImage back;
    ASSERT_TRUE(DecodeGif(file, back));
    EXPECT_EQ(IndicesTopDown(back), IndicesTopDown(img));
}

// ---------------------------------------------------------------------------
// Round trips

TEST(GifRoundTrip, EveryWriterDepthAndPattern) {
    // 3 depths x 4 sizes x 4 patterns x 3 writers = 144 round trips, from 1x1 to 300x200.
    struct Size {
        unsigned w, h;
    } sizes[] = {{1, 1}, {3, 2}, {33, 17}, {300, 200}};
    const Pattern patterns[] = {Pattern::kNoise, Pattern::kRuns, Pattern::kGradient, Pattern::kFlat};
    for (unsigned bpp : {1u, 4u, 8u})
        for (const Size& s : sizes)
            for (Pattern p : patterns)
                for (DWORD option = 0; option < 3; ++option) {
                    SCOPED_TRACE(testing::Message() << "bpp " << bpp << " " << s.w << "x" << s.h << " pattern "
                                                    << static_cast<int>(p) << " option " << option);
                    // Seeded by size and depth, so every pattern and writer of one size and depth
                    // starts from the same sequence.
                    std::mt19937 rng(s.w * 7 + bpp);
                    Image img;
                    MakePaletteImage(img, s.w, s.h, bpp,
                                     [&](unsigned x, unsigned y) { return PatternValue(p, x, y, rng); });
                    const Bytes file = EncodeImageAsGif(img, option);
                    ASSERT_FALSE(file.empty());
                    GifImage back;
                    ASSERT_TRUE(DecodeGif(file, back)) << back.GetLastError();
                    ASSERT_EQ(back.GetBpp(), bpp);
                    ASSERT_EQ(back.GetNumColors(), img.GetNumColors());
                    // The palette bytes must come back unchanged, not only the indices.
                    EXPECT_EQ(std::memcmp(back.GetPalette(), img.GetPalette(), img.GetPaletteSize()), 0);
                    ASSERT_EQ(IndicesTopDown(back), IndicesTopDown(img));
                    EXPECT_EQ(back.GetType(), 2u);
                    EXPECT_EQ(back.GetNumFrames(), 1);
                }
}

// Long runs and long streams push every writer through its clears and the
// code-width limit of 12 bits.
TEST(GifRoundTrip, LongRunsAndFullTables) {
    // `kind` selects the pixel function below; the sizes run from 4000 x 3 = 12000 pixels up to 4
    // million.
    struct Case {
        unsigned w, h;
        int kind;
    } cases[] = {{4000, 3, 0}, {1500, 1000, 1}, {257, 300, 2}, {2000, 2000, 3}};
    for (const Case& c : cases)
        for (DWORD option = 0; option < 3; ++option) {
            SCOPED_TRACE(testing::Message() << c.kind << " option " << option);
            std::mt19937 rng(c.kind);
            Image img;
            MakePaletteImage(img, c.w, c.h, 8, [&](unsigned x, unsigned y) -> unsigned {
                switch (c.kind) {
                case 0: return x < 3999 ? 9 : 10;                    // one run across rows
                case 1: return (rng() % 50) == 0 ? rng() : (y / 3);  // long runs, rare noise
                case 2: return (x * x + y * 3) / 5;                  // many distinct strings
                default: return 200;                                 // one colour, 4 million pixels
                }
            });
            GifImage back;
            // Each writer is checked only by what our decoder reads back.
            ASSERT_TRUE(DecodeGif(EncodeImageAsGif(img, option), back));
            ASSERT_EQ(IndicesTopDown(back), IndicesTopDown(img));
        }
}

TEST(GifRoundTrip, TransparencyDelayCommentAndDisposalAreRead) {
    Image img;
    MakePaletteImage(img, 9, 9, 4, [](unsigned x, unsigned y) { return (x + y) % 16; });
    img.SetTransIndex(3);
    img.SetFrameDelay(25);
    GifImage gif;
    gif.Ghost(img);
    // Comment, delay, transparent index and disposal are all written and must read back as set.
    gif.SetComment("made by Lumora");
    gif.SetDisposalMethod(1);
    const Bytes file = EncodeGif(gif);
    GifImage back;
    ASSERT_TRUE(DecodeGif(file, back));
    EXPECT_EQ(back.GetTransIndex(), 3);
    EXPECT_EQ(back.GetFrameDelay(), 25u);
    EXPECT_STREQ(back.GetComment(), "made by Lumora");
    EXPECT_EQ(back.GetDisposalMethod(), 1);
    // The second GetComment form copies into a caller's buffer; 256 bytes hold this comment.
    char copy[256];
    back.GetComment(copy);
    EXPECT_STREQ(copy, "made by Lumora");
}

// ---------------------------------------------------------------------------
// Animation writer

TEST(GifAnimation, FramesLoopsAndOffsetsReadBack) {
    Image frames[3];
    MakePaletteImage(frames[0], 20, 10, 8, [](unsigned x, unsigned y) { return x + y; });
    MakePaletteImage(frames[1], 5, 4, 8, [](unsigned x, unsigned) { return 100 + x; });
    MakePaletteImage(frames[2], 8, 8, 8, [](unsigned, unsigned y) { return 50 + y; });
    frames[1].SetOffset(3, 2);
    frames[2].SetOffset(15, 5);  // reaches past the first frame: the screen grows
    frames[1].SetTransIndex(101);
    frames[2].SetFrameDelay(7);
    // Frame 2 ends at 15 + 8 = 23 and 5 + 8 = 13, the screen size checked below.
    Image* list[3] = {&frames[0], &frames[1], &frames[2]};

    for (DWORD option = 0; option < 3; ++option) {
        SCOPED_TRACE(option);
        GifImage gif;
        gif.SetLoops(3);
        gif.SetDisposalMethod(1);
        gif.SetEncodeOption(option);
        MemoryStream s;
        s.Open();
        // Only option 1 passes true, so only it writes later frames with a local table (packed
        // byte 0x87).
        ASSERT_TRUE(gif.Encode(&s, list, 3, option == 1));
        Bytes file(static_cast<size_t>(s.Size()));
        s.Seek(0, SEEK_SET);
        s.Read(file.data(), 1, file.size());

        const ParsedGif g = ParseGif(file);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.width, 23u);
        EXPECT_EQ(g.height, 13u);
        // With loops other than 1, an application extension comes first.
        ASSERT_EQ(g.extensions[0].label, 0xFF);
        EXPECT_EQ(std::string(g.extensions[0].blocks[0].begin(), g.extensions[0].blocks[0].end()), "NETSCAPE2.0");
        const Bytes loop = {1, 2, 0};  // loops - 1
        EXPECT_EQ(g.extensions[0].blocks[1], loop);
        ASSERT_EQ(g.images.size(), 3u);
        EXPECT_EQ(g.images[1].left, 3u);
        EXPECT_EQ(g.images[1].flags, option == 1 ? 0x87 : 0x00);

        GifImage back;
        // Frame 0 reads at its own 20-pixel width, not the 23-wide screen.
        ASSERT_TRUE(DecodeGif(file, back, 0));
        EXPECT_EQ(back.GetNumFrames(), 3);
        EXPECT_EQ(back.GetLoops(), 2);    // the file's repeat count, as stored
        EXPECT_EQ(back.GetWidth(), 20u);  // the frame at its own size
        EXPECT_EQ(IndicesTopDown(back), IndicesTopDown(frames[0]));

        // Frame 1 is laid over frame 0, which asked to stay in place.
        ASSERT_TRUE(DecodeGif(file, back, 1));
        ASSERT_EQ(back.GetWidth(), 20u);
        for (long y = 0; y < 4; ++y)
            for (long x = 0; x < 5; ++x) {
                // frames[1] is 4 high, so top-down row y is stored row 3 - y. Frame 0 is 10 high,
                // so screen row 2 + y is stored row 9 - (2 + y). Where frames[1] holds 101, frame
                // 0's index shows through.
                const BYTE f1 = frames[1].GetPixelIndex(x, 3 - y);
                const BYTE expected = f1 == 101 ? frames[0].GetPixelIndex(3 + x, 9 - (2 + y)) : f1;
                EXPECT_EQ(back.GetPixelIndex(3 + x, 9 - (2 + y)), expected);
            }
        // Outside the patch, frame 0's top-left pixel is unchanged.
        EXPECT_EQ(back.GetPixelIndex(0, 9), frames[0].GetPixelIndex(0, 9));

        // Frame 2 reaches past frame 0: what lies outside it is dropped.
        ASSERT_TRUE(DecodeGif(file, back, 2));
        EXPECT_EQ(back.GetWidth(), 20u);
        EXPECT_EQ(back.GetFrameDelay(), 7u);
        // Frame 2's top-left pixel lands at x 15, row 5 from the top, stored row 9 - 5. In
        // frames[2], which is 8 high, the top row is stored row 7.
        EXPECT_EQ(back.GetPixelIndex(15, 9 - 5), frames[2].GetPixelIndex(0, 7));
    }

    GifImage gif;
    MemoryStream s;
    s.Open();
    Image empty;
    // Failure cases: a null stream, a null or empty list, an empty or null frame, and a 24-bit
    // frame, each with its own error text.
    Image* bad[2] = {&frames[0], &empty};
    Image* none[1] = {nullptr};
    Image rgb(4, 4, 24);
    Image* deep[1] = {&rgb};
    struct Failure {
        ByteStream* stream;
        Image** images;
        int count;
        const char* text;
    } failures[] = {
        {nullptr, list, 3, "invalid file pointer"}, {&s, nullptr, 3, "multipage GIF, no images!"},
        {&s, list, 0, "multipage GIF, no images!"}, {&s, bad, 2, "Bad image pointer"},
        {&s, none, 1, "Bad image pointer"},         {&s, deep, 1, "GIF animation frames must be palette images"}};
    for (const Failure& f : failures) {
        EXPECT_FALSE(gif.Encode(f.stream, f.images, f.count));
        EXPECT_STREQ(gif.GetLastError(), f.text);
    }

    // loops == 1: no loop extension; loops 0 (forever) writes 0.
    GifImage once;
    once.SetLoops(1);
    MemoryStream s1;
    s1.Open();
    ASSERT_TRUE(once.Encode(&s1, list, 1));
    Bytes f1(static_cast<size_t>(s1.Size()));
    s1.Seek(0, SEEK_SET);
    s1.Read(f1.data(), 1, f1.size());
    // With loops 1 no application extension is written.
    EXPECT_EQ(ParseGif(f1).order, "EIT");
}

// ---------------------------------------------------------------------------
// Reader on hand-made files

TEST(GifReader, TableSizeGivesDepthAndPalette) {
    // Table entries and the depth they read as: 2 gives 1 bit, 4 to 16 give 4 bits, 32 and 256
    // give 8 bits. The palette is padded to 2, 16 or 256 colours.
    struct Case {
        int entries;
        bool transparent;
        unsigned bpp;
    } cases[] = {{2, false, 1},  {4, false, 4},   {8, false, 4}, {16, false, 4},
                 {32, false, 8}, {256, false, 8}, {8, true, 4},  {32, true, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << (c.transparent ? " transparent" : ""));
        HandFrame f;
        f.width = 6;
        f.height = 5;
        // Code size 2 is the smallest allowed and serves tables of up to 4 entries.
        f.codeSize = c.entries <= 4 ? 2 : TableBits(static_cast<size_t>(c.entries)) + 1;
        f.control = c.transparent;
        f.transparent = c.transparent;
        f.transIndex = 1;
        // 30 pixels for 6x5, with indices (i * 5) mod entries, so every value stays inside the
        // table.
        for (unsigned i = 0; i < 30; ++i) f.pixels.push_back(static_cast<uint8_t>((i * 5) % c.entries));
        const Bytes table = Table(c.entries);
        GifImage img;
        ASSERT_TRUE(DecodeGif(HandGif(6, 5, table, {f}), img)) << img.GetLastError();
        EXPECT_EQ(img.GetBpp(), c.bpp);
        EXPECT_EQ(img.GetNumColors(), c.bpp == 1 ? 2u : c.bpp == 4 ? 16u : 256u);
        EXPECT_EQ(IndicesTopDown(img), f.pixels);
        EXPECT_EQ(img.GetTransIndex(), c.transparent ? 1 : -1);
        for (unsigned i = 0; i < img.GetNumColors(); ++i) {
            const RGBQUAD q = img.GetPaletteColor(static_cast<BYTE>(i));
            if (i < static_cast<unsigned>(c.entries)) {
                EXPECT_EQ(q.rgbRed, table[i * 3]);
                EXPECT_EQ(q.rgbGreen, table[i * 3 + 1]);
                EXPECT_EQ(q.rgbBlue, table[i * 3 + 2]);
            } else {
                const int fill = c.transparent ? 255 : 0;  // beyond the table: white when transparent
                EXPECT_EQ(q.rgbRed, fill);
                EXPECT_EQ(q.rgbBlue, fill);
            }
        }
    }
}

TEST(GifReader, InterlacedRowsForEveryShortHeight) {
    for (unsigned h = 1; h <= 19; ++h) {
        SCOPED_TRACE(h);
        HandFrame f;
        f.width = 3;
        f.height = h;
        f.interlaced = true;
        // Row r holds r * 11, r * 11 + 1 and r * 11 + 2, so a row placed in the wrong pass shows
        // as a mismatch. Heights 1 to 19 include pictures that leave some of the four interlace
        // passes empty.
        for (unsigned i = 0; i < 3 * h; ++i) f.pixels.push_back(static_cast<uint8_t>(i / 3 * 11 + i % 3));
        GifImage img;
        ASSERT_TRUE(DecodeGif(HandGif(3, h, Table(256), {f}), img));
        EXPECT_EQ(IndicesTopDown(img), f.pixels);
    }
}

TEST(GifReader, LocalTableAndFrameOffsets) {
    HandFrame a;
    a.width = 4;
    a.height = 2;
    a.pixels = {0, 1, 2, 3, 3, 2, 1, 0};
    HandFrame b = a;
    b.left = 6;
    b.top = 3;
    // Frame b gets a 4-entry local table with other colours, and code size 2.
    b.localTable = Table(4, 9);
    b.codeSize = 2;
    const Bytes file = HandGif(10, 5, Table(4), {a, b});
    GifImage img;
    // Frame 1 reads at its own 4x2 size, keeps its offset and takes its colours from the local
    // table.
    ASSERT_TRUE(DecodeGif(file, img, 1));
    EXPECT_EQ(img.GetWidth(), 4u);
    EXPECT_EQ(img.GetHeight(), 2u);
    LONG x = 0, y = 0;
    img.GetOffset(&x, &y);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(img.GetPaletteColor(1).rgbRed, b.localTable[3]);
    EXPECT_EQ(IndicesTopDown(img), b.pixels);
}

TEST(GifReader, DisposalOfThePreviousFrameDecidesComposition) {
    // Frame 0 covers the screen; frame 1 is a 2x2 patch with a transparent
    // pixel. It is laid over frame 0 only when frame 0 asked to stay (1).
    HandFrame base;
    base.width = 4;
    base.height = 3;
    base.control = true;
    base.pixels = std::vector<uint8_t>(12, 2);
    HandFrame patch;
    patch.left = 1;
    patch.top = 1;
    patch.width = 2;
    patch.height = 2;
    patch.control = true;
    patch.transparent = true;
    patch.transIndex = 0;
    patch.pixels = {5, 0, 6, 7};
    // Frame 0 is all 2. With disposal 1, frame 1 puts 5 at (1,1), leaves 2 under its transparent 0
    // at (2,1), and puts 6 and 7 in row 2, which gives the expected list. Any other disposal
    // returns the patch alone.
    for (int disposal : {0, 1, 2, 3}) {
        SCOPED_TRACE(disposal);
        base.disposal = disposal;
        GifImage img;
        ASSERT_TRUE(DecodeGif(HandGif(4, 3, Table(8), {base, patch}), img, 1));
        if (disposal == 1) {
            const Bytes expected = {2, 2, 2, 2, 2, 5, 2, 2, 2, 6, 7, 2};
            EXPECT_EQ(IndicesTopDown(img), expected);
            EXPECT_EQ(img.GetWidth(), 4u);
        } else {
            EXPECT_EQ(IndicesTopDown(img), patch.pixels);
            EXPECT_EQ(img.GetTransIndex(), 0);
        }
    }

    // A patch with other colours turns the composite into true colour.
    base.disposal = 1;
    patch.localTable = Table(8, 77);
    patch.codeSize = 3;
    GifImage img;
    ASSERT_TRUE(DecodeGif(HandGif(4, 3, Table(8), {base, patch}), img, 1));
    ASSERT_EQ(img.GetBpp(), 24);
    const RGBQUAD kept = img.GetPixelColor(2, 1);  // transparent patch pixel: frame 0 shows
    // Frame 0 is index 2 everywhere, whose red is Table(8)[6].
    EXPECT_EQ(kept.rgbRed, Table(8)[6]);
    const RGBQUAD laid = img.GetPixelColor(1, 1);  // patch colour 5 from its own table
    EXPECT_EQ(laid.rgbRed, patch.localTable[15]);
}

TEST(GifReader, NoGlobalTableAndASmallFirstFrameComposeTheScreen) {
    HandFrame a;
    a.width = 2;
    a.height = 2;
    a.localTable = Table(4, 1);
    a.codeSize = 2;
    a.pixels = {0, 1, 2, 3};
    HandFrame b = a;
    b.left = 2;
    b.top = 1;
    b.localTable = Table(4, 50);
    b.control = true;
    b.transparent = true;
    b.transIndex = 3;
    GifImage img;
    // With no global table, frame 0 is composed onto the 5x3 screen in 24 bits, even though it
    // covers only 2x2.
    ASSERT_TRUE(DecodeGif(HandGif(5, 3, {}, {a, b}), img, 0));
    ASSERT_EQ(img.GetBpp(), 24);
    EXPECT_EQ(img.GetWidth(), 5u);
    EXPECT_EQ(img.GetHeight(), 3u);
    EXPECT_EQ(img.GetNumFrames(), 2);
    // Rows are counted from the top; the stored row is 2 - rowFromTop.
    auto red = [&](long x, long rowFromTop) { return img.GetPixelColor(x, 2 - rowFromTop).rgbRed; };
    EXPECT_EQ(red(1, 0), a.localTable[3]);
    // Frame b sits at 2,1. Its top-left pixel 0 gives entry 0, and its second-row first pixel 2
    // gives entry 2, at byte 6.
    EXPECT_EQ(red(2, 1), b.localTable[0]);
    EXPECT_EQ(red(2, 2), b.localTable[6]);
    // The last control block had a transparent index: its colour becomes the
    // transparent colour, and so do the uncovered and transparent pixels.
    EXPECT_TRUE(img.IsTransparent());
    EXPECT_EQ(img.GetTransColor().rgbRed, b.localTable[9]);
    EXPECT_EQ(red(4, 0), b.localTable[9]);
    EXPECT_EQ(red(3, 2), b.localTable[9]);
}

TEST(GifReader, ComposedScreenSizeIsBoundedByTheData) {
    HandFrame f;
    f.width = 10;
    f.height = 10;
    f.localTable = Table(4);
    f.codeSize = 2;
    f.pixels.assign(100, 2);
    // A small frame on a large screen is composed...
    GifImage img;
    ASSERT_TRUE(DecodeGif(HandGif(1000, 1000, {}, {f}), img)) << img.GetLastError();
    EXPECT_EQ(img.GetWidth(), 1000u);
    EXPECT_EQ(img.GetBpp(), 24);
    // Row 999 is the top row; x 5 there lies inside the frame, whose index 2 has red at byte 6.
    EXPECT_EQ(img.GetPixelColor(5, 999).rgbRed, f.localTable[6]);
    // ...but a screen far beyond what the data could fill is refused.
    EXPECT_FALSE(DecodeGif(HandGif(65535, 65535, {}, {f}), img));
    EXPECT_STREQ(img.GetLastError(), "Can't allocate memory");
    // The failed decode leaves the earlier 1000-wide picture in place.
    EXPECT_EQ(img.GetWidth(), 1000u);
}

TEST(GifReader, FramesOutsideTheScreenAreSkipped) {
    HandFrame inside;
    inside.width = 2;
    inside.height = 2;
    inside.pixels = {1, 2, 3, 4};
    HandFrame outside = inside;
    outside.left = 3;  // 3 + 2 > 4
    GifImage img;
    ASSERT_TRUE(DecodeGif(HandGif(4, 4, Table(8), {outside, inside}), img, 0));
    // The skipped frame 0 decodes without error and gives no picture, yet it still counts as a
    // frame.
    EXPECT_FALSE(img.IsValid());
    EXPECT_EQ(img.GetNumFrames(), 2);
    ASSERT_TRUE(DecodeGif(HandGif(4, 4, Table(8), {outside, inside}), img, 1));
    EXPECT_EQ(IndicesTopDown(img), inside.pixels);
    // Frames that are wider or higher than the screen, or of no size.
    HandFrame huge = inside;
    huge.width = 65535;
    huge.height = 1;
    // A single row 65535 wide with only 10 pixels of data.
    huge.pixels.assign(10, 1);
    ASSERT_TRUE(DecodeGif(HandGif(4, 4, Table(8), {huge}), img, 0));
    EXPECT_FALSE(img.IsValid());
}

TEST(GifReader, Failures) {
    HandFrame f;
    f.width = 2;
    f.height = 2;
    f.pixels = {1, 2, 3, 4};
    const Bytes good = HandGif(2, 2, Table(8), {f});
    GifImage img;
    MakePaletteImage(img, 7, 7, 8, [](unsigned, unsigned) { return 1; });

    struct Case {
        const char* name;
        Bytes file;
        long frame;
        const char* text;
    };
    std::vector<Case> cases;
    // Two bytes of the signature are changed.
    Bytes sig = good;
    sig[3] = '7';
    sig[0] = 'J';
    cases.push_back({"signature", sig, 0, "Not a GIF"});
    // 10 bytes stop before the 13-byte header and screen descriptor end.
    cases.push_back({"short header", Bytes(good.begin(), good.begin() + 10), 0, "Not a GIF"});
    // 20 bytes stop inside the 24-byte global table.
    cases.push_back({"short table", Bytes(good.begin(), good.begin() + 20), 0, "GIF: file too short"});
    cases.push_back({"frame 1 of 1", good, 1, "GIF: frame not present"});
    cases.push_back({"frame -1", good, -1, "GIF: frame not present"});
    cases.push_back({"no frames", HandGif(2, 2, Table(8), {}), 0, "GIF: frame not present"});
    // 13 header bytes plus 24 table bytes reach the image descriptor, whose code size byte is at
    // +10. Both 1 and 10 must be rejected.
    for (int size : {1, 10}) {
        Bytes bad = good;
        bad[13 + 24 + 10] = static_cast<uint8_t>(size);  // the code size byte
        cases.push_back({"code size", bad, 0, "GIF: bad LZW code size"});
    }
    // An application extension needs its 11-byte identifier.
    Bytes app = {0x21, 0xFF, 3, 'a', 'b', 'c', 0};
    // The 3-byte application block is inserted just before the image descriptor.
    Bytes appFirst(good.begin(), good.begin() + 13 + 24);
    appFirst.insert(appFirst.end(), app.begin(), app.end());
    appFirst.insert(appFirst.end(), good.begin() + 13 + 24, good.end());
    cases.push_back({"bad application block", appFirst, 0, "GIF: frame not present"});
    // A frame declaring far more pixels than its data can hold.
    Bytes big = good;
    // Frame width and height become 0xFFFF (bytes +5 to +8), and the screen the same, so the frame
    // fits the screen but its data covers only 4 pixels.
    big[13 + 24 + 5] = 0xFF;
    big[13 + 24 + 6] = 0xFF;
    big[13 + 24 + 7] = 0xFF;
    big[13 + 24 + 8] = 0xFF;
    big[6] = big[7] = big[8] = big[9] = 0xFF;
    cases.push_back({"huge frame", big, 0, "GIF: image data too short"});

    // After each failure, the 7x7 picture made above must remain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DecodeGif(c.file, img, c.frame));
        EXPECT_STREQ(img.GetLastError(), c.text);
        // The image keeps what it had.
        ASSERT_TRUE(img.IsValid());
        EXPECT_EQ(img.GetWidth(), 7u);
    }
    MemoryStream none;
    // Both an empty stream and a null one fail.
    EXPECT_FALSE(img.Decode(&none));
    EXPECT_FALSE(img.Decode(nullptr));
}

TEST(GifReader, DamagedCodeStreamsKeepWhatWasDecoded) {
    HandFrame f;
    f.width = 8;
    f.height = 8;
    for (unsigned i = 0; i < 64; ++i) f.pixels.push_back(static_cast<uint8_t>(i + 1));
    const Bytes good = HandGif(8, 8, Table(256), {f});
    // Every truncation reads or fails cleanly; a frame cut short keeps its
    // decoded pixels and zeroes the rest.
    for (size_t n = 0; n < good.size(); ++n) {
        // n runs from 0 to size - 1, so every prefix short of the whole file is tried.
        Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        GifImage img;
        // A cut file may fail, or succeed without a picture; only decoded pictures are checked.
        if (DecodeGif(cut, img) && img.IsValid()) {
            const Bytes got = IndicesTopDown(img);
            size_t same = 0;
            while (same < got.size() && got[same] == f.pixels[same]) ++same;
            for (size_t i = same; i < got.size(); ++i) EXPECT_EQ(got[i], 0) << n;
        }
    }
    // Codes the table does not hold end the frame.
    Bytes bad = good;
    // 13 header bytes, 768 table bytes, 10 descriptor bytes, the code size byte and the first
    // sub-block's length byte.
    const size_t data = 13 + 768 + 10 + 1 + 1;  // first data byte
    // Two 0xFF bytes early in the stream form codes beyond the table built so far; the decode must
    // still succeed.
    bad[data + 2] = 0xFF;
    bad[data + 3] = 0xFF;
    GifImage img;
    EXPECT_TRUE(DecodeGif(bad, img));
    // Random damage anywhere never crashes.
    std::mt19937 rng(11);
    // Each run changes four random bytes and asks for a random frame from 0 to 2; only the absence
    // of a crash is tested.
    for (int i = 0; i < 3000; ++i) {
        Bytes noisy = good;
        for (int k = 0; k < 4; ++k) noisy[rng() % noisy.size()] = static_cast<uint8_t>(rng());
        GifImage any;
        DecodeGif(noisy, any, static_cast<long>(rng() % 3));
    }
}

TEST(GifReader, ReadsFromTheStreamPosition) {
    HandFrame f;
    f.width = 3;
    f.height = 1;
    f.pixels = {7, 8, 9};
    f.control = true;
    f.delay = 40;
    // Four junk bytes come before the GIF; the seek to 4 leaves the stream at its signature.
    Bytes file = {'j', 'u', 'n', 'k'};
    const Bytes gif = HandGif(3, 1, Table(16), {f, f});
    file.insert(file.end(), gif.begin(), gif.end());
    MemoryStream s(file.data(), static_cast<DWORD>(file.size()));
    s.Seek(4, SEEK_SET);
    GifImage img;
    // SetFrame before Decode picks frame 1 of two identical frames.
    img.SetFrame(1);
    ASSERT_TRUE(img.Decode(&s));
    EXPECT_EQ(IndicesTopDown(img), f.pixels);
    EXPECT_EQ(img.GetFrameDelay(), 40u);
    EXPECT_EQ(img.GetNumFrames(), 2);
    EXPECT_EQ(img.GetFrame(), 1);
}

// Frame a has a control block making index 2 transparent; b has no control block.
TEST(GifReader, ControlBlockAppliesToItsOwnFrameOnly) {
    HandFrame a;
    a.width = 2;
    a.height = 1;
    a.pixels = {1, 2};
    a.control = true;
    a.transparent = true;
    a.transIndex = 2;
    HandFrame b = a;
    b.control = false;
    GifImage img;
    ASSERT_TRUE(DecodeGif(HandGif(2, 1, Table(4), {a, b}), img, 1));
    // Frame b, read after a, has no transparent index.
    EXPECT_EQ(img.GetTransIndex(), -1);
    ASSERT_TRUE(DecodeGif(HandGif(2, 1, Table(4), {b, a}), img, 0));
    EXPECT_EQ(img.GetTransIndex(), -1);  // the later frame's control is not carried back
}

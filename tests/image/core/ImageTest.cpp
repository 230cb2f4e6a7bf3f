// Image object: creation, copying and transfer, information, pixel and
// palette access.
#include "image/core/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/PixelTestSupport.h"

namespace {

using pixeltest::Quad;

// ---------------------------------------------------------------------------
// Creation

struct CreateCase {
    // bppOut is the depth Create settles on, effWidth the bytes of one row, sizeImage the bytes of
    // all rows, and colors the number of palette entries.
    DWORD width, height, bpp;
    WORD bppOut;
    DWORD effWidth, sizeImage, colors;
};

TEST(ImageCreate, SizesDepthsAndBlockLayout) {
    // Depths are mapped: 0 to 1, 2 and 3 to 4, 5 to 8, and 9, 16 and 32 to 24. Rows are padded to
    // a multiple of four bytes, so 3 pixels at 24 bits (9 bytes) take 12, and 33 pixels at 1 bit
    // (5 bytes) take 8.
    const CreateCase cases[] = {
        {3, 2, 24, 24, 12, 24, 0}, {3, 2, 1, 1, 4, 8, 2},   {3, 2, 16, 24, 12, 24, 0}, {3, 2, 32, 24, 12, 24, 0},
        {5, 3, 2, 4, 4, 12, 16},   {9, 1, 4, 4, 8, 8, 16},  {33, 2, 1, 1, 8, 16, 2},   {5, 2, 8, 8, 8, 16, 256},
        {1, 1, 0, 1, 4, 4, 2},     {7, 3, 3, 4, 4, 12, 16}, {4, 1, 5, 8, 4, 4, 256},   {1, 1, 9, 24, 4, 4, 0},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.bpp);
        Image img;
        // The fourth argument is the image type, which GetType reports back as 4.
        BYTE* block = img.Create(c.width, c.height, c.bpp, 4);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(img.IsValid());
        EXPECT_EQ(block, img.GetDIB());
        EXPECT_EQ(img.GetBpp(), c.bppOut);
        EXPECT_EQ(img.GetEffWidth(), c.effWidth);
        EXPECT_EQ(img.GetNumColors(), c.colors);
        EXPECT_EQ(img.IsIndexed(), c.colors != 0);
        EXPECT_EQ(img.GetType(), 4u);
        EXPECT_EQ(img.GetPaletteSize(), c.colors * 4);
        // The total block size is the 40-byte header, then 4 bytes for each palette entry, then
        // the rows: at 8 bits, 5 x 2 gives 40 + 1024 + 16.
        EXPECT_EQ(img.GetSize(), 40 + c.colors * 4 + c.sizeImage);

        // The block starts with the header, then the palette, then the rows.
        BITMAPINFOHEADER h;
        std::memcpy(&h, block, sizeof(h));
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, static_cast<LONG>(c.width));
        EXPECT_EQ(h.biHeight, static_cast<LONG>(c.height));
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.bppOut);
        EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
        EXPECT_EQ(h.biSizeImage, c.sizeImage);
        EXPECT_EQ(h.biClrUsed, c.colors);
        EXPECT_EQ(h.biClrImportant, 0u);
        // 3780 pels per metre is what a resolution of 96 DPI gives; the resolution test below
        // shows the same figure.
        EXPECT_EQ(h.biXPelsPerMeter, 3780);
        // The working header held by the object matches the header written into the block.
        EXPECT_EQ(0, std::memcmp(&h, &img.GetHeader(), sizeof(h)));
        // Rows follow the palette, effWidth bytes apart, and a row index equal to the height
        // answers nullptr.
        EXPECT_EQ(img.GetBits(0), block + 40 + c.colors * 4);
        EXPECT_EQ(img.GetBits(c.height - 1), img.GetBits(0) + (c.height - 1) * c.effWidth);
        EXPECT_EQ(img.GetBits(c.height), nullptr);

        // A fresh palette is all zero.
        for (DWORD i = 0; i < c.colors; ++i) EXPECT_EQ(img.GetPaletteColor(BYTE(i)), Quad(0, 0, 0));
    }
}

TEST(ImageCreate, AbsurdSizesFailCleanly) {
    struct Bad {
        DWORD width, height, bpp;
    };
    const Bad cases[] = {
        {0, 5, 8},             // no columns
        {5, 0, 8},             // no rows
        {0xFFFFFFFFu, 1, 24},  // a negative width read as unsigned
        {1, 0x80000000u, 1},   // beyond what the header can hold
        {0x7FFFFFFFu, 0x7FFFFFFFu, 24},
        {65536, 65536, 24},    // 12 GiB of pixels
        {40000, 40000, 1},     // 200 MB block, but a 1.6 GB mask
        {0x7FFFFFFFu, 1, 24},  // row bytes overflow 32 bits
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.bpp);
        // The image starts valid with a plane and an error text, so the checks show that a failed
        // Create drops the old block and plane, zeroes the size, and leaves the error text as it
        // was.
        Image img(10, 10, 24);
        ASSERT_TRUE(img.IsValid());
        img.AlphaCreate();
        img.SetError("earlier");
        EXPECT_EQ(img.Create(c.width, c.height, c.bpp), nullptr);
        EXPECT_FALSE(img.IsValid());
        EXPECT_FALSE(img.AlphaIsValid());
        EXPECT_EQ(img.GetWidth(), 0u);
        EXPECT_EQ(img.GetHeight(), 0u);
        EXPECT_EQ(img.GetBits(0), nullptr);
        EXPECT_EQ(img.GetSize(), 0u);
        EXPECT_STREQ(img.GetLastError(), "earlier");
    }
}

// Create on an image that already has content drops its plane and its mask as well as its block.
TEST(ImageCreate, RecreateDropsSelectionAndAlpha) {
    Image img(4, 4, 24);
    img.AlphaCreate();
    RECT r = {0, 2, 2, 0};
    img.SelectionAddRect(r);
    ASSERT_TRUE(img.AlphaIsValid() && img.SelectionIsValid());
    ASSERT_NE(img.Create(8, 8, 8), nullptr);
    EXPECT_FALSE(img.AlphaIsValid());
    EXPECT_FALSE(img.SelectionIsValid());
}

// ---------------------------------------------------------------------------
// Defaults and information

TEST(ImageInfo, DefaultsOfEveryConstructor) {
    // Image(7) makes an image with no block and type 7; the four-argument form makes a 2 x 2,
    // 8-bit block of type 3. Both start with the same information record.
    Image a(7);
    Image b(2, 2, 8, 3);
    for (const Image* img : {&a, &b}) {
        EXPECT_EQ(img->GetJpegQuality(), 75);
        EXPECT_EQ(img->AlphaGetMax(), 255);
        EXPECT_EQ(img->GetTransIndex(), -1);
        EXPECT_FALSE(img->IsTransparent());
        EXPECT_TRUE(img->IsEnabled());
        EXPECT_EQ(img->GetXDPI(), 96);
        EXPECT_EQ(img->GetYDPI(), 96);
        EXPECT_EQ(img->GetHeader().biSize, 40u);
        EXPECT_EQ(img->GetHeader().biXPelsPerMeter, 3780);
        EXPECT_FALSE(img->SelectionIsValid());
        EXPECT_FALSE(img->AlphaIsValid());
        EXPECT_STREQ(img->GetLastError(), "");
    }
    EXPECT_EQ(a.GetType(), 7u);
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(b.GetType(), 3u);
    EXPECT_TRUE(b.IsValid());
}

TEST(ImageInfo, ResolutionStoresPelsPerMeterInWorkingHeaderOnly) {
    const struct {
        LONG dpi;
        LONG ppm;
    } cases[] = {{96, 3780}, {72, 2835}, {300, 11811}, {0, 0}, {1, 39}, {-1, -39}, {254, 10000}};
    for (const auto& c : cases) {
        Image img(2, 2, 24);
        img.SetXDPI(c.dpi);
        // Y gets a different value so that the check shows the two resolutions are stored apart.
        img.SetYDPI(c.dpi + 1);
        EXPECT_EQ(img.GetXDPI(), c.dpi);
        EXPECT_EQ(img.GetHeader().biXPelsPerMeter, c.ppm) << c.dpi;
        EXPECT_EQ(img.GetYDPI(), c.dpi + 1);
        // The block keeps the header written by Create.
        BITMAPINFOHEADER h;
        std::memcpy(&h, img.GetDIB(), sizeof(h));
        EXPECT_EQ(h.biXPelsPerMeter, 3780);
    }
    // A huge resolution saturates instead of overflowing.
    Image img;
    // The resolution is set on an image with no block; the working header still takes the clamped
    // value.
    img.SetXDPI(0x7FFFFFFF);
    EXPECT_EQ(img.GetHeader().biXPelsPerMeter, 0x7FFFFFFF);
}

TEST(ImageInfo, LastErrorIsBoundedAndTerminated) {
    Image img;
    std::string longText(400, 'x');
    // Text longer than the buffer is cut at 255 characters and still ends in a terminator; a null
    // pointer stores empty text.
    img.SetError(longText.c_str());
    EXPECT_EQ(std::strlen(img.GetLastError()), 255u);
    img.SetError("short");
    EXPECT_STREQ(img.GetLastError(), "short");
    img.SetError(nullptr);
    EXPECT_STREQ(img.GetLastError(), "");
}

TEST(ImageInfo, TransparentColourFollowsDepth) {
    Image pal(2, 2, 8);
    pal.SetPaletteColor(5, 10, 20, 30);
    // A palette image with no transparent index answers the stored transparent colour; once the
    // index is set, it answers that palette entry instead.
    pal.SetTransColor(Quad(1, 2, 3));
    EXPECT_EQ(pal.GetTransColor(), Quad(1, 2, 3));  // no transparent index
    pal.SetTransIndex(5);
    EXPECT_EQ(pal.GetTransColor(), Quad(10, 20, 30));
    EXPECT_TRUE(pal.IsTransparent());

    Image rgb(2, 2, 24);
    rgb.SetTransColor(Quad(1, 2, 3));
    // A 24-bit image has no palette, so the stored colour is answered even with an index set.
    rgb.SetTransIndex(0);
    EXPECT_EQ(rgb.GetTransColor(), Quad(1, 2, 3));
}

TEST(ImageInfo, ColorKind) {
    Image empty;
    Image pal(2, 2, 4);
    Image rgb(2, 2, 24);
    // The kinds seen here are 0 with no block, 1 for a palette, 2 for RGB, and 4 once a plane
    // exists, whatever the depth.
    EXPECT_EQ(empty.ColorKind(), 0);
    EXPECT_EQ(pal.ColorKind(), 1);
    EXPECT_EQ(rgb.ColorKind(), 2);
    pal.AlphaCreate();
    rgb.AlphaCreate();
    EXPECT_EQ(pal.ColorKind(), 4);
    EXPECT_EQ(rgb.ColorKind(), 4);
}

// ---------------------------------------------------------------------------
// Copy, Adopt, InheritInfo, Ghost

// A 4 x 3 palette image with distinct pixels, a selection, an alpha plane
// and some non-default information.
void MakeRichSource(Image& src) {
    // Type 2, palette entry i = (i, 255 - i, i / 2), and pixel index 10 * y + x, so (3, 2) holds
    // 23.
    src.Create(4, 3, 8, 2);
    for (int i = 0; i < 256; ++i) src.SetPaletteColor(BYTE(i), BYTE(i), BYTE(255 - i), BYTE(i / 2));
    for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < 4; ++x) src.SetPixelIndex(x, y, BYTE(10 * y + x));
    // Columns 1 and 2 of rows 0 and 1.
    RECT r = {1, 2, 3, 0};
    src.SelectionAddRect(r);
    src.AlphaCreate();
    src.AlphaSet(2, 1, 77);
    src.SetTransIndex(7);
    src.SetXDPI(300);
    src.SetJpegQuality(90);
    src.SetError("from source");
}

TEST(ImageCopy, FlagsChooseWhatComesAlong) {
    Image src;
    MakeRichSource(src);

    // Bit 0 asks for the pixels, bit 1 for the mask and bit 2 for the plane; all eight
    // combinations are tried.
    for (int flags = 0; flags < 8; ++flags) {
        const bool pixels = flags & 1, sel = flags & 2, alp = flags & 4;
        SCOPED_TRACE(testing::Message() << "pixels " << pixels << " selection " << sel << " alpha " << alp);
        Image dst(src, pixels, sel, alp);
        ASSERT_TRUE(dst.IsValid());
        // Every copy gets its own block, whatever the flags.
        EXPECT_NE(dst.GetDIB(), src.GetDIB());
        EXPECT_EQ(dst.GetWidth(), 4u);
        EXPECT_EQ(dst.GetHeight(), 3u);
        EXPECT_EQ(dst.GetBpp(), 8);
        EXPECT_EQ(dst.GetType(), 2u);
        // The info record always comes along.
        EXPECT_EQ(dst.GetTransIndex(), 7);
        EXPECT_EQ(dst.GetXDPI(), 300);
        EXPECT_EQ(dst.GetJpegQuality(), 90);
        EXPECT_STREQ(dst.GetLastError(), "from source");
        // The palette always comes along.
        EXPECT_EQ(0, std::memcmp(dst.GetPalette(), src.GetPalette(), 1024));
        // The whole block, header and palette included, is compared only when the pixels were
        // asked for; otherwise nothing is said about the pixel bytes.
        if (pixels) {
            EXPECT_EQ(0, std::memcmp(dst.GetDIB(), src.GetDIB(), src.GetSize()));
        }
        EXPECT_EQ(dst.SelectionIsValid(), sel);
        EXPECT_EQ(dst.AlphaIsValid(), alp);
        if (sel) {
            EXPECT_TRUE(dst.SelectionIsInside(1, 0));
            EXPECT_FALSE(dst.SelectionIsInside(3, 0));
            RECT a, b;
            dst.SelectionGetBox(a);
            src.SelectionGetBox(b);
            EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(RECT)));
        }
        if (alp) {
            EXPECT_EQ(dst.AlphaGet(2, 1), 77);
        }
    }
}

TEST(ImageCopy, CopiesAreIndependentAndSelfAssignmentIsHarmless) {
    Image src;
    MakeRichSource(src);
    Image copy(src);
    Image assigned;
    assigned = src;
    // Writes to the copy's pixels and plane leave the source's unchanged, so the copy holds blocks
    // of its own.
    copy.SetPixelIndex(0, 0, 200);
    copy.AlphaSet(2, 1, 1);
    EXPECT_EQ(src.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(src.AlphaGet(2, 1), 77);
    EXPECT_EQ(0, std::memcmp(assigned.GetDIB(), src.GetDIB(), src.GetSize()));

    Image& alias = assigned;
    // Assigning an image to itself through a reference, and Copy from itself, both keep the block,
    // the pixels and the plane.
    assigned = alias;
    EXPECT_TRUE(assigned.IsValid());
    EXPECT_EQ(assigned.GetPixelIndex(3, 2), 23);
    EXPECT_TRUE(assigned.Copy(assigned));
    EXPECT_EQ(assigned.AlphaGet(2, 1), 77);
}

TEST(ImageCopy, CopyOfEmptyImageIsEmpty) {
    Image empty(5);
    empty.SetXDPI(123);
    Image dst(4, 4, 24);
    // Copy from an image with no block answers false and leaves the target empty, yet it still
    // takes the source's information (XDPI 123).
    EXPECT_FALSE(dst.Copy(empty));
    EXPECT_FALSE(dst.IsValid());
    EXPECT_EQ(dst.GetXDPI(), 123);
}

TEST(ImageAdopt, TakesEverythingAndEmptiesSource) {
    Image src;
    MakeRichSource(src);
    BYTE* block = src.GetDIB();
    Image dst(8, 8, 24);
    dst.AlphaCreate();
    // The target's own block and plane are given up, and it takes the source's block pointer
    // itself rather than a duplicate.
    dst.Adopt(src);

    EXPECT_EQ(dst.GetDIB(), block);
    EXPECT_EQ(dst.GetWidth(), 4u);
    EXPECT_EQ(dst.GetTransIndex(), 7);
    EXPECT_EQ(dst.GetXDPI(), 300);
    EXPECT_EQ(dst.AlphaGet(2, 1), 77);
    EXPECT_TRUE(dst.SelectionIsInside(2, 1));
    EXPECT_FALSE(dst.SelectionIsInside(3, 1));
    EXPECT_STREQ(dst.GetLastError(), "from source");

    // Everything of the source is zero, information included.
    EXPECT_FALSE(src.IsValid());
    EXPECT_EQ(src.GetDIB(), nullptr);
    EXPECT_FALSE(src.AlphaIsValid());
    EXPECT_FALSE(src.SelectionIsValid());
    EXPECT_EQ(src.GetWidth(), 0u);
    EXPECT_EQ(src.GetHeader().biSize, 0u);
    // The source's information is zeroed outright rather than reset to defaults: the transparent
    // index becomes 0, not -1, and the quality becomes 0, not 75.
    EXPECT_EQ(src.GetTransIndex(), 0);
    EXPECT_EQ(src.GetJpegQuality(), 0);
    EXPECT_EQ(src.GetXDPI(), 0);
    EXPECT_STREQ(src.GetLastError(), "");

    // Adopting itself changes nothing.
    dst.Adopt(dst);  // no-op
    EXPECT_EQ(dst.GetDIB(), block);
}

TEST(ImageInheritInfo, OnlyWhileEmpty) {
    Image src;
    MakeRichSource(src);

    Image empty;
    // The target has no block, so it takes the source's information (type, transparent index,
    // resolution, error text) but nothing of the block layout.
    empty.InheritInfo(src);
    EXPECT_EQ(empty.GetTransIndex(), 7);
    EXPECT_EQ(empty.GetXDPI(), 300);
    EXPECT_EQ(empty.GetType(), 2u);
    EXPECT_STREQ(empty.GetLastError(), "from source");
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetEffWidth(), 0u);  // nothing of the source's block
    EXPECT_EQ(empty.GetBits(0), nullptr);

    Image full(2, 2, 24, 1);
    // A target that already has a block keeps its own information.
    full.InheritInfo(src);
    EXPECT_EQ(full.GetTransIndex(), -1);
    EXPECT_EQ(full.GetXDPI(), 96);
    EXPECT_EQ(full.GetType(), 1u);
}

TEST(ImageGhost, SharesWithoutOwning) {
    Image src;
    MakeRichSource(src);
    {
        Image view;
        // The view points at the source's block without owning it, so reads and writes go straight
        // to the source's pixels.
        view.Ghost(src);
        EXPECT_TRUE(view.IsGhost());
        EXPECT_EQ(view.GetDIB(), src.GetDIB());
        EXPECT_EQ(view.GetPixelIndex(3, 2), 23);
        view.SetPixelIndex(0, 0, 99);  // writes reach the source
        // Replacing the plane or the mask must not free the source's.
        view.AlphaCreate();
        view.SelectionDelete();
        EXPECT_NE(view.AlphaGetPointer(), src.AlphaGetPointer());
    }  // the view's destructor frees only its own plane
    EXPECT_TRUE(src.IsValid());
    EXPECT_EQ(src.GetPixelIndex(0, 0), 99);
    EXPECT_EQ(src.AlphaGet(2, 1), 77);
    EXPECT_TRUE(src.SelectionIsValid());

    // A view that is given its own block owns it.
    Image view;
    view.Ghost(src);
    // Create on a view gives it a block of its own, so it stops being a view, and the source is
    // left as it was.
    ASSERT_NE(view.Create(3, 3, 24), nullptr);
    EXPECT_FALSE(view.IsGhost());
    EXPECT_EQ(src.GetWidth(), 4u);

    // Copying a view of oneself keeps the content.
    Image self(src);
    Image selfView;
    selfView.Ghost(self);
    // The source and the target of this Copy share one block; the content survives it.
    EXPECT_TRUE(self.Copy(selfView));
    EXPECT_EQ(self.GetPixelIndex(3, 2), 23);
}

// Codec classes derive from Image and fill the block themselves.
class TestCodec : public Image {
public:
    // Create with type 9, then bytes written straight into the rows (row 0 is the bottom); info is
    // reachable from a derived class, so frames and the transparent index are set directly.
    bool Decode() {
        if (Create(2, 2, 8, 9) == nullptr) return false;
        SetGrayPalette();
        GetBits(0)[0] = 1;
        GetBits(0)[1] = 2;
        GetBits(1)[0] = 3;
        GetBits(1)[1] = 4;
        info.transIndex = 4;
        info.numFrames = 3;
        SetXDPI(150);
        return true;
    }
};

TEST(ImageDerived, CodecFillsBlockAndTargetAdoptsIt) {
    TestCodec codec;
    ASSERT_TRUE(codec.Decode());
    Image target;
    target.Adopt(codec);
    EXPECT_EQ(target.GetType(), 9u);
    EXPECT_EQ(target.GetNumFrames(), 3);
    EXPECT_EQ(target.GetTransIndex(), 4);
    EXPECT_EQ(target.GetXDPI(), 150);
    EXPECT_EQ(target.GetPixelIndex(1, 1), 4);
    // Pixel (0, 1) holds index 3, and on the gray palette that entry is (3, 3, 3).
    EXPECT_EQ(target.GetPixelColor(0, 1), Quad(3, 3, 3));
}

// ---------------------------------------------------------------------------
// Pixels

TEST(ImagePixels, IndexPackingPerDepth) {
    // 1 bit: most significant bit first.
    Image one(12, 2, 1);
    // Clear(0) zeroes the bits, so each check below sees only the bits set here.
    one.Clear(0);
    one.SetPixelIndex(0, 0, 1);
    // x = 9 is bit 1 of byte 1, counting from the top bit, so 0x80 >> 1 = 0x40; x = 11 in row 1
    // gives 0x80 >> 3 = 0x10.
    one.SetPixelIndex(9, 0, 3);  // masked to 1
    one.SetPixelIndex(11, 1, 1);
    EXPECT_EQ(one.GetBits(0)[0], 0x80);
    EXPECT_EQ(one.GetBits(0)[1], 0x40);
    EXPECT_EQ(one.GetBits(1)[1], 0x10);
    EXPECT_EQ(one.GetPixelIndex(9, 0), 1);
    EXPECT_EQ(one.GetPixelIndex(8, 0), 0);
    // Writing 0 clears only that bit.
    one.SetPixelIndex(0, 0, 0);
    EXPECT_EQ(one.GetBits(0)[0], 0x00);

    // 4 bits: x = 0 is the high nibble, x = 1 the low one.
    Image four(3, 1, 4);
    four.Clear(0);
    four.GetBits(0)[0] = 0xC5;
    EXPECT_EQ(four.GetPixelIndex(0, 0), 0x0C);
    EXPECT_EQ(four.GetPixelIndex(1, 0), 0x05);
    // Only the low nibble of the value is kept, and the high nibble, 0xC, stays, so the byte
    // becomes 0xCB; x = 2 fills the high nibble of the next byte.
    four.SetPixelIndex(1, 0, 0xAB);  // masked to 0x0B
    four.SetPixelIndex(2, 0, 0x07);
    EXPECT_EQ(four.GetBits(0)[0], 0xCB);
    EXPECT_EQ(four.GetBits(0)[1], 0x70);

    // 8 bits, and rows counted from the bottom.
    Image eight(3, 2, 8);
    eight.Clear(0);
    eight.SetPixelIndex(2, 1, 201);
    EXPECT_EQ(eight.GetBits(1)[2], 201);
    EXPECT_EQ(eight.GetPixelIndex(2, 1), 201);

    // 24 bits have no index.
    Image rgb(2, 2, 24);
    // At 24 bits SetPixelIndex writes nothing and GetPixelIndex answers 0.
    rgb.Clear(9);
    rgb.SetPixelIndex(0, 0, 5);
    EXPECT_EQ(rgb.GetBits(0)[0], 9);
    EXPECT_EQ(rgb.GetPixelIndex(0, 0), 0);
}

TEST(ImagePixels, OutsideWritesAreIgnored) {
    Image img(2, 2, 8);
    img.Clear(1);
    const LONG outside[][2] = {{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {0x7FFFFFFF, 0}};
    for (const auto& p : outside) {
        img.SetPixelIndex(p[0], p[1], 9);
        img.SetPixelColor(p[0], p[1], Quad(1, 2, 3));
    }
    // Every byte of the pixel area still holds the 1 written by Clear.
    for (DWORD i = 0; i < img.GetHeader().biSizeImage; ++i) EXPECT_EQ(img.GetBits(0)[i], 1);
}

TEST(ImagePixels, Colour24BitAndAlpha) {
    Image img(3, 2, 24);
    img.Clear(0);
    img.SetPixelColor(1, 1, Quad(10, 20, 30, 99));
    const BYTE* p = img.GetBits(1) + 3;
    EXPECT_EQ(p[0], 30);  // blue, green, red
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    // With no plane, the reserved byte read back comes from the reserved byte of the transparent
    // colour.
    img.SetTransColor(Quad(0, 0, 0, 42));
    EXPECT_EQ(img.GetPixelColor(1, 1), Quad(10, 20, 30, 42));  // reserved from transColor

    img.AlphaCreate();
    img.SetPixelColor(1, 1, Quad(10, 20, 30, 99));  // setAlpha false leaves the plane
    EXPECT_EQ(img.AlphaGet(1, 1), 0);
    // Only the form with the last argument true writes the reserved byte into the plane, and once
    // a plane exists GetPixelColor reads its reserved byte from there.
    img.SetPixelColor(1, 1, Quad(10, 20, 30, 99), true);
    EXPECT_EQ(img.AlphaGet(1, 1), 99);
    EXPECT_EQ(img.GetPixelColor(1, 1), Quad(10, 20, 30, 99));  // reserved from the plane

    // The packed form carries no reserved byte, so 0 is read back.
    img.SetPixelColor(2, 0, RGB(1, 2, 3));
    EXPECT_EQ(img.GetPixelColor(2, 0), Quad(1, 2, 3, 0));
    // The gray level weighs the channels 306, 601 and 117 and shifts by 10: (3060 + 12020 + 3510)
    // >> 10 = 18590 >> 10 = 18.
    EXPECT_EQ(img.GetPixelGray(1, 1), (306 * 10 + 601 * 20 + 117 * 30) >> 10);
}

TEST(ImagePixels, ColourOnPaletteDepthsStoresNearestInHsl) {
    // 1 bit, black and white.
    Image one(8, 1, 1);
    one.Clear(0);
    one.SetPaletteColor(0, 0, 0, 0);
    one.SetPaletteColor(1, 255, 255, 255);
    // On palette depths the colour is stored as the index of the nearest entry, here white.
    one.SetPixelColor(3, 0, Quad(250, 240, 245));
    EXPECT_EQ(one.GetPixelIndex(3, 0), 1);
    EXPECT_EQ(one.GetPixelColor(3, 0), Quad(255, 255, 255));

    // 4 bits with the standard palette: exact colours find their entry.
    Image four(4, 1, 4);
    four.SetStdPalette();
    four.SetPixelColor(0, 0, Quad(255, 0, 0));
    four.SetPixelColor(1, 0, Quad(0, 128, 128));
    EXPECT_EQ(four.GetPixelIndex(0, 0), 9);
    EXPECT_EQ(four.GetPixelIndex(1, 0), 6);
    EXPECT_EQ(four.GetPixelColor(1, 0), Quad(0, 128, 128));

    // 8 bits: the first of two equal entries wins; the nearest entry is the
    // nearest in HSL, not in RGB.
    Image eight(2, 1, 8);
    eight.SetPaletteColor(0, 0, 0, 255);
    eight.SetPaletteColor(1, 200, 60, 60);  // nearer in RGB
    eight.SetPaletteColor(2, 100, 0, 0);    // nearer in HSL
    eight.SetPaletteColor(3, 7, 8, 9);
    eight.SetPaletteColor(7, 7, 8, 9);
    eight.SetPixelColor(0, 0, Quad(7, 8, 9));
    EXPECT_EQ(eight.GetPixelIndex(0, 0), 3);
    eight.SetPixelColor(1, 0, Quad(200, 0, 0));
    EXPECT_EQ(eight.GetPixelIndex(1, 0), 2);
}

// Outside the image, a 24-bit image with no transparent index answers the colour of pixel (0, 0),
// the bottom-left one.
TEST(ImagePixels, BackgroundOutsideTheImage) {
    // 24 bits without transparency: the bottom-left pixel.
    Image rgb(3, 2, 24);
    rgb.Clear(0);
    rgb.SetPixelColor(0, 0, Quad(11, 22, 33));
    rgb.SetPixelColor(2, 1, Quad(1, 1, 1));
    const LONG outside[][2] = {{-1, 0}, {3, 0}, {0, 2}, {-5, -5}};
    for (const auto& p : outside) EXPECT_EQ(rgb.GetPixelColor(p[0], p[1]), Quad(11, 22, 33));
    // 24 bits with a transparent index: the transparent colour.
    rgb.SetTransColor(Quad(4, 5, 6, 7));
    rgb.SetTransIndex(0);
    // With a transparent index set, outside points answer the transparent colour, reserved byte
    // included.
    EXPECT_EQ(rgb.GetPixelColor(-1, 0), Quad(4, 5, 6, 7));

    // Palette image with transIndex 5: entry 5, and index 5 outside.
    Image gif(2, 2, 8, 2);
    gif.Clear(1);
    gif.SetPaletteColor(1, 50, 60, 70);
    gif.SetPaletteColor(5, 9, 8, 7, 0);
    // Without a transparent index an outside index is 0, while an outside colour is that of pixel
    // (0, 0), whose index 1 gives entry 1.
    EXPECT_EQ(gif.GetPixelIndex(-1, 0), 0);
    EXPECT_EQ(gif.GetPixelColor(2, 0), Quad(50, 60, 70));
    gif.SetTransIndex(5);
    // With a transparent index, outside points answer that index and its palette entry.
    EXPECT_EQ(gif.GetPixelIndex(-1, 0), 5);
    EXPECT_EQ(gif.GetPixelIndex(0, 2), 5);
    EXPECT_EQ(gif.GetPixelColor(0, 2), Quad(9, 8, 7));
    EXPECT_EQ(gif.GetPixelIndex(0, 0), 1);  // inside is unaffected

    // Empty image: the transparent colour; index 0.
    Image empty;
    empty.SetTransColor(Quad(3, 2, 1));
    EXPECT_EQ(empty.GetPixelColor(0, 0), Quad(3, 2, 1));
    EXPECT_EQ(empty.GetPixelIndex(0, 0), 0);
}

// IsInside tests 0 <= x < width and 0 <= y < height; with no block nothing is inside, no row
// pointer is given, and Clear fails.
TEST(ImagePixels, InsideTestAndRows) {
    Image img(3, 2, 8);
    EXPECT_TRUE(img.IsInside(0, 0));
    EXPECT_TRUE(img.IsInside(2, 1));
    EXPECT_FALSE(img.IsInside(3, 0));
    EXPECT_FALSE(img.IsInside(0, 2));
    EXPECT_FALSE(img.IsInside(-1, 0));
    Image empty;
    EXPECT_FALSE(empty.IsInside(0, 0));
    EXPECT_EQ(empty.GetBits(), nullptr);
    EXPECT_FALSE(empty.Clear(1));
}

TEST(ImagePixels, ClearIncludesFillBytes) {
    // 3 pixels at 1 bit need one byte, padded to four, so the two rows span 8 bytes, and Clear
    // fills the fill bytes as well.
    Image img(3, 2, 1);  // 1 byte of pixels and 3 fill bytes a row
    ASSERT_TRUE(img.Clear(0xA5));
    for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(img.GetBits(0)[i], 0xA5);
}

// ---------------------------------------------------------------------------
// Palette

TEST(ImagePalette, EntryAccessRespectsPaletteLength) {
    Image img(2, 2, 4);
    // The component form takes a reserved byte, the RGBQUAD form copies all four bytes, and the
    // packed form leaves the reserved byte 0.
    img.SetPaletteColor(3, 1, 2, 3, 4);
    EXPECT_EQ(img.GetPaletteColor(3), Quad(1, 2, 3, 4));
    img.SetPaletteColor(4, Quad(5, 6, 7, 8));
    EXPECT_EQ(img.GetPaletteColor(4), Quad(5, 6, 7, 8));
    img.SetPaletteColor(5, RGB(9, 10, 11));
    EXPECT_EQ(img.GetPaletteColor(5), Quad(9, 10, 11, 0));

    // A 4-bit palette has entries 0 to 15, so index 16 is ignored on write and reads back as an
    // all-zero entry.
    img.SetPaletteColor(16, 1, 1, 1);  // beyond 16 entries: ignored
    EXPECT_EQ(img.GetPaletteColor(16), Quad(0, 0, 0, 0));
    BYTE r = 0, g = 0, b = 0;
    EXPECT_TRUE(img.GetPaletteColor(3, &r, &g, &b));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 3);
    // The pointer form answers false for an index past the palette instead of reading into the
    // pixels behind it.
    EXPECT_FALSE(img.GetPaletteColor(200, &r, &g, &b));  // no reading into the pixels

    Image rgb(2, 2, 24);
    EXPECT_EQ(rgb.GetPalette(), nullptr);
    EXPECT_FALSE(rgb.GetPaletteColor(0, &r, &g, &b));
    EXPECT_EQ(rgb.GetPaletteColor(0), Quad(0, 0, 0, 0));
}

TEST(ImagePalette, SetPaletteForms) {
    Image img(2, 2, 4);
    RGBQUAD quads[20];
    for (int i = 0; i < 20; ++i) quads[i] = Quad(i, i + 1, i + 2, i + 3);
    // Only the first 16 of the 20 entries are taken, so entry 15 is quads[15].
    img.SetPalette(quads, 20);  // clamped to the 16 entries
    EXPECT_EQ(img.GetPaletteColor(15), Quad(15, 16, 17, 18));
    // Two entries from quads[10] overwrite entries 0 and 1; entry 2 still holds quads[2].
    img.SetPalette(quads + 10, 2);
    EXPECT_EQ(img.GetPaletteColor(1), Quad(11, 12, 13, 14));
    EXPECT_EQ(img.GetPaletteColor(2), Quad(2, 3, 4, 5));

    // Component arrays: a missing green is the red, a missing blue the green;
    // reserved bytes stay.
    const BYTE red[3] = {100, 101, 102};
    const BYTE green[3] = {50, 51, 52};
    // Entry 0 keeps the reserved byte 13 from quads[10] and takes 100 for all three channels.
    img.SetPalette(3, red);
    EXPECT_EQ(img.GetPaletteColor(0), Quad(100, 100, 100, 13));
    // Entry 2 takes red 102 and green 52, and its blue copies the green; its reserved byte stays
    // 5, from quads[2].
    img.SetPalette(3, red, green);
    EXPECT_EQ(img.GetPaletteColor(2), Quad(102, 52, 52, 5));

    const rgb_color triples[2] = {{1, 2, 3}, {4, 5, 6}};
    // Only entries 0 and 1 change, so entry 2 is as before.
    img.SetPalette(triples, 2);
    EXPECT_EQ(img.GetPaletteColor(1).rgbRed, 4);
    EXPECT_EQ(img.GetPaletteColor(1).rgbGreen, 5);
    EXPECT_EQ(img.GetPaletteColor(1).rgbBlue, 6);
    EXPECT_EQ(img.GetPaletteColor(2), Quad(102, 52, 52, 5));
}

TEST(ImagePalette, GrayPaletteLevels) {
    Image four(2, 2, 4);
    four.SetPaletteColor(3, 0, 0, 0, 77);
    // 16 levels step by 17 from 0 to 255, and only the three channels change.
    four.SetGrayPalette();
    for (int i = 0; i < 16; ++i) {
        const RGBQUAD c = four.GetPaletteColor(BYTE(i));
        EXPECT_EQ(c.rgbRed, 17 * i);
        EXPECT_EQ(c.rgbGreen, 17 * i);
        EXPECT_EQ(c.rgbBlue, 17 * i);
    }
    EXPECT_EQ(four.GetPaletteColor(3).rgbReserved, 77);  // untouched

    Image one(2, 2, 1);
    one.SetGrayPalette();
    // At 1 bit the two levels are 0 and 255.
    EXPECT_EQ(one.GetPaletteColor(1), Quad(255, 255, 255));
}

TEST(ImagePalette, IsGrayScaleMeansIdentityRamp) {
    Image gray8(2, 2, 8);
    gray8.SetGrayPalette();
    Image bent8(gray8);
    bent8.SetPaletteColor(200, 200, 200, 201);
    Image gray4(2, 2, 4);
    gray4.SetGrayPalette();  // 0, 17, 34 ... is not the identity
    Image ident1(2, 2, 1);
    ident1.SetPaletteColor(1, 1, 1, 1);
    Image rgb(2, 2, 24);
    Image empty;

    // IsGrayScale is true only when every entry i is (i, i, i): the 8-bit ramp and the 1-bit
    // palette with entries 0 and 1 pass; the bent entry, the 4-bit steps of 17, and images with no
    // palette fail.
    EXPECT_TRUE(gray8.IsGrayScale());
    EXPECT_FALSE(bent8.IsGrayScale());
    EXPECT_FALSE(gray4.IsGrayScale());
    EXPECT_TRUE(ident1.IsGrayScale());
    EXPECT_FALSE(rgb.IsGrayScale());
    EXPECT_FALSE(empty.IsGrayScale());
}

TEST(ImagePalette, StandardPalettes) {
    Image four(2, 2, 4);
    four.SetStdPalette();
    const struct {
        int i, r, g, b;
    } c16[] = {{0, 0, 0, 0},   {1, 128, 0, 0},  {7, 192, 192, 192}, {8, 128, 128, 128},
               {9, 255, 0, 0}, {12, 0, 0, 255}, {14, 0, 255, 255},  {15, 255, 255, 255}};
    for (const auto& c : c16) EXPECT_EQ(four.GetPaletteColor(BYTE(c.i)), Quad(c.r, c.g, c.b)) << c.i;

    Image eight(2, 2, 8);
    eight.SetPaletteColor(100, 1, 1, 1, 50);
    // Entry 100, set beforehand, is overwritten by the standard palette.
    eight.SetStdPalette();
    const struct {
        int i, r, g, b;
    } c256[] = {{7, 192, 192, 192},   {8, 192, 220, 192},  {9, 166, 202, 240},   {22, 255, 227, 212},
                {40, 254, 0, 0},      {76, 254, 0, 254},   {100, 85, 0, 255},    {112, 0, 0, 254},
                {148, 0, 254, 254},   {184, 0, 254, 0},    {199, 49, 150, 0},    {220, 254, 254, 0},
                {226, 242, 242, 242}, {245, 14, 14, 14},   {246, 255, 251, 240}, {247, 160, 160, 164},
                {248, 128, 128, 128}, {255, 255, 255, 255}};
    for (const auto& c : c256) EXPECT_EQ(eight.GetPaletteColor(BYTE(c.i)), Quad(c.r, c.g, c.b)) << c.i;

    Image one(2, 2, 1);
    one.SetPaletteColor(1, 9, 9, 9);
    // Only 4-bit and 8-bit images get a standard palette; a 1-bit palette is left alone.
    one.SetStdPalette();  // other depths unchanged
    EXPECT_EQ(one.GetPaletteColor(1), Quad(9, 9, 9));
}

TEST(ImagePalette, NearestIndexCacheHoldsOneColour) {
    Image img(4, 1, 8);
    img.SetPaletteColor(0, 0, 0, 255);
    img.SetPaletteColor(1, 200, 60, 60);
    img.SetPaletteColor(2, 100, 0, 0);
    const RGBQUAD red = Quad(200, 0, 0);

    // In RGB the nearest entry is 1, and that colour and index are remembered.
    EXPECT_EQ(img.GetNearestIndex(red, Image::kSpaceRGB), 1);
    // The same colour again answers the remembered index, whatever the space.
    EXPECT_EQ(img.GetNearestIndex(red, Image::kSpaceHSL), 1);
    // A palette change forgets it.
    img.SetPaletteColor(2, 100, 0, 0);
    EXPECT_EQ(img.GetNearestIndex(red, Image::kSpaceHSL), 2);

    // A run of one colour searches once: a change behind the palette
    // setters' back is not seen until a setter runs.
    img.SetPixelColor(0, 0, red);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 2);
    img.GetPalette()[0] = Quad(200, 0, 0);
    img.SetPixelColor(1, 0, red);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 2);
    img.SetPalette(img.GetPalette(), 256);
    img.SetPixelColor(2, 0, red);
    EXPECT_EQ(img.GetPixelIndex(2, 0), 0);

    // The key is all four bytes.
    img.SetPaletteColor(3, 200, 0, 0);
    // The reserved byte 1 makes the key differ from the remembered one, so the search runs and
    // entry 0, the first of the two exact matches, wins.
    EXPECT_EQ(img.GetNearestIndex(Quad(200, 0, 0, 1), Image::kSpaceRGB), 0);
    img.GetPalette()[0] = Quad(0, 0, 0);
    // After entry 0 is written directly, the new key (reserved byte 2) forces a search, which now
    // finds entry 3.
    EXPECT_EQ(img.GetNearestIndex(Quad(200, 0, 0, 2), Image::kSpaceRGB), 3);

    Image rgb(2, 2, 24);
    // A 24-bit image has no palette, so the answer is 0.
    EXPECT_EQ(rgb.GetNearestIndex(red, Image::kSpaceRGB), 0);
}

TEST(ImagePalette, SwapIndexRenumbersPixels) {
    for (DWORD bpp : {4u, 8u}) {
        Image img(3, 2, bpp);
        img.SetPaletteColor(1, 10, 10, 10);
        img.SetPaletteColor(2, 20, 20, 20);
        img.SetPixelIndex(0, 0, 1);
        img.SetPixelIndex(1, 0, 2);
        img.SetPixelIndex(2, 0, 3);
        img.SetPixelIndex(2, 1, 2);
        const RGBQUAD before[3] = {img.GetPixelColor(0, 0), img.GetPixelColor(1, 0), img.GetPixelColor(2, 1)};
        // SwapIndex swaps palette entries 1 and 2 and renumbers every pixel that used them, so
        // each pixel keeps its colour; index 3 is left alone.
        ASSERT_TRUE(img.SwapIndex(1, 2));
        EXPECT_EQ(img.GetPixelIndex(0, 0), 2);
        EXPECT_EQ(img.GetPixelIndex(1, 0), 1);
        EXPECT_EQ(img.GetPixelIndex(2, 0), 3);
        EXPECT_EQ(img.GetPixelIndex(2, 1), 1);
        EXPECT_EQ(img.GetPaletteColor(1), Quad(20, 20, 20));
        EXPECT_EQ(img.GetPixelColor(0, 0), before[0]);
        EXPECT_EQ(img.GetPixelColor(1, 0), before[1]);
        EXPECT_EQ(img.GetPixelColor(2, 1), before[2]);
    }
    Image four(2, 2, 4);
    // Index 16 is past a 16-entry palette, so the swap is refused.
    EXPECT_FALSE(four.SwapIndex(0, 16));
}

TEST(ImagePalette, RgbConversionsAndByteSwap) {
    // The packed value has red in the low byte, as in 0x00BBGGRR; converting back drops the
    // reserved byte.
    const RGBQUAD c = Image::RGBtoRGBQUAD(RGB(1, 2, 3));
    EXPECT_EQ(c, Quad(1, 2, 3, 0));
    EXPECT_EQ(Image::RGBQUADtoRGB(Quad(1, 2, 3, 99)), 0x00030201u);

    Image rgb(2, 1, 24);  // 8 bytes a row
    BYTE buf[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Of the nine bytes passed, only the first two triples have bytes 0 and 2 swapped; bytes 7 to
    // 9 stay as they were.
    rgb.RGBtoBGR(buf, 9);
    const BYTE want[9] = {3, 2, 1, 6, 5, 4, 7, 8, 9};
    EXPECT_EQ(0, std::memcmp(buf, want, 9));

    Image pal(2, 1, 8);
    BYTE buf2[3] = {1, 2, 3};
    // On an 8-bit image the buffer is left unchanged.
    pal.RGBtoBGR(buf2, 3);
    EXPECT_EQ(buf2[0], 1);
}

}  // namespace

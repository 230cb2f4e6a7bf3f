// WMF/EMF reader (Windows): metafiles made here through GDI, with
// rectangles of known colours, read back and checked pixel by pixel; the
// placeable header checks, the 4000-pixel cap and empty metafiles.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

namespace {

using Bytes = std::vector<BYTE>;

// One rectangle in logical units, filled with one solid colour.
struct Box {
    RECT rect;
    COLORREF color;
};

// Boxes are filled in order, so a later box paints over an earlier one where they overlap. Each
// brush is deleted right after its fill, so no GDI brush outlives the call.
void Paint(HDC dc, const std::vector<Box>& boxes) {
    for (const Box& b : boxes) {
        HBRUSH brush = CreateSolidBrush(b.color);
        FillRect(dc, &b.rect, brush);
        DeleteObject(brush);
    }
}

// An enhanced metafile in memory, made against the screen.
Bytes MakeEmf(const std::vector<Box>& boxes) {
    // With no reference device the metafile is measured against the screen. A failed GDI call
    // gives an empty vector, which every test asserts against.
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    if (dc == nullptr) return {};
    Paint(dc, boxes);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    if (emf == nullptr) return {};
    // The first call with no buffer only returns the size. The second call copies that many bytes.
    const UINT n = GetEnhMetaFileBits(emf, 0, nullptr);
    Bytes out(n);
    GetEnhMetaFileBits(emf, n, out.data());
    DeleteEnhMetaFile(emf);
    return out;
}

// Writes v little-endian at `at` and `at + 1`; the vector must already hold both bytes.
void Put16(Bytes& b, size_t at, WORD v) {
    b[at] = static_cast<BYTE>(v);
    b[at + 1] = static_cast<BYTE>(v >> 8);
}

// A placeable Windows metafile: the 22-byte header, then the records of a
// metafile whose window spans the bounding box.
Bytes MakePlaceable(const std::vector<Box>& boxes, SHORT right, SHORT bottom, WORD inch) {
    HDC dc = CreateMetaFileA(nullptr);
    if (dc == nullptr) return {};
    // The window starts at 0,0 and spans right x bottom, so the records' logical space matches the
    // bounding box written into the header below.
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, right, bottom, nullptr);
    Paint(dc, boxes);
    HMETAFILE wmf = CloseMetaFile(dc);
    if (wmf == nullptr) return {};
    const UINT n = GetMetaFileBitsEx(wmf, 0, nullptr);
    Bytes records(n);
    GetMetaFileBitsEx(wmf, n, records.data());
    DeleteMetaFile(wmf);
    // The header is zero except for the key in bytes 0 to 3, the right and bottom edges at 10 and
    // 12, the units per inch at 14 and the checksum at 20. The left and top edges therefore stay
    // 0.
    Bytes out(22, 0);
    out[0] = 0xD7;
    out[1] = 0xCD;
    out[2] = 0xC6;
    out[3] = 0x9A;
    Put16(out, 10, static_cast<WORD>(right));
    Put16(out, 12, static_cast<WORD>(bottom));
    Put16(out, 14, inch);
    WORD sum = 0;
    // The checksum is the XOR of the first ten little-endian words, bytes 0 to 19. Any change to
    // those bytes needs it recomputed.
    for (int i = 0; i < 10; ++i) sum = static_cast<WORD>(sum ^ (out[2 * i] | (out[2 * i + 1] << 8)));
    Put16(out, 20, sum);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

bool Decode(const Bytes& bytes, Image& img) {
    // The stream points into the vector, which lives until the decode returns.
    MemoryStream s(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    return img.DecodeWmf(&s);
}

// Rows are counted from the top and turned into the image's bottom-up y. For a height of 100, row
// 0 is y 99. The colour comes back as a COLORREF so it compares directly with RGB().
COLORREF At(const Image& img, LONG x, LONG rowFromTop) {
    const RGBQUAD c = img.GetPixelColor(x, static_cast<LONG>(img.GetHeight()) - 1 - rowFromTop);
    return RGB(c.rgbRed, c.rgbGreen, c.rgbBlue);
}

// This is the screen's horizontal logical DPI. A placeable header with this many units per inch
// gives one pixel per logical unit.
int ScreenDpiX() {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    return dpi;
}

// The boxes make a 200 x 100 picture: red and blue halves across the top 60 rows, and green across
// the bottom 40.
const std::vector<Box> kBoxes = {
    {{0, 0, 100, 60}, RGB(255, 0, 0)}, {{100, 0, 200, 60}, RGB(0, 128, 255)}, {{0, 60, 200, 100}, RGB(20, 200, 40)}};

}  // namespace

TEST(WmfReader, EnhancedMetafileKeepsItsColoursAndSize) {
    const Bytes emf = MakeEmf(kBoxes);
    ASSERT_FALSE(emf.empty());
    Image img;
    ASSERT_TRUE(Decode(emf, img)) << img.GetLastError();
    EXPECT_EQ(img.GetType(), 10u);
    EXPECT_EQ(img.GetWidth(), 200u);
    EXPECT_EQ(img.GetHeight(), 100u);
    // The picture takes the screen's depth; the test display is true colour.
    ASSERT_EQ(img.GetBpp(), 24u);
    // One sample sits at the centre of each box, and two more sit near opposite corners.
    EXPECT_EQ(At(img, 50, 30), RGB(255, 0, 0));
    EXPECT_EQ(At(img, 150, 30), RGB(0, 128, 255));
    EXPECT_EQ(At(img, 100, 80), RGB(20, 200, 40));
    EXPECT_EQ(At(img, 5, 5), RGB(255, 0, 0));
    EXPECT_EQ(At(img, 195, 95), RGB(20, 200, 40));
}

TEST(WmfReader, PlaceableMetafileScaledByItsUnitsPerInch) {
    const int dpi = ScreenDpiX();
    struct Case {
        WORD inch;
        LONG width, height;
    } cases[] = {{static_cast<WORD>(dpi), 200, 100}, {static_cast<WORD>(dpi * 2), 100, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inch);
        const Bytes wmf = MakePlaceable(kBoxes, 200, 100, c.inch);
        ASSERT_FALSE(wmf.empty());
        Image img;
        ASSERT_TRUE(Decode(wmf, img)) << img.GetLastError();
        EXPECT_EQ(img.GetType(), 10u);
        EXPECT_EQ(static_cast<LONG>(img.GetWidth()), c.width);
        EXPECT_EQ(static_cast<LONG>(img.GetHeight()), c.height);
        ASSERT_EQ(img.GetBpp(), 24u);
        // For 100 x 50 this reads 25,15, which lies in the red part: the top 60% of the height and
        // the left half of the width.
        EXPECT_EQ(At(img, c.width / 4, c.height * 3 / 10), RGB(255, 0, 0));
        EXPECT_EQ(At(img, c.width * 3 / 4, c.height * 3 / 10), RGB(0, 128, 255));
        EXPECT_EQ(At(img, c.width / 2, c.height * 8 / 10), RGB(20, 200, 40));
    }
}

TEST(WmfReader, PlaceableHeaderChecks) {
    const Bytes good = MakePlaceable(kBoxes, 200, 100, static_cast<WORD>(ScreenDpiX()));
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* name;
        size_t at;
        WORD value;
        bool fixSum;
    } cases[] = {{"key", 0, 0x1234, true},           {"checksum", 20, 0xBEEF, false},
                 {"no units per inch", 14, 0, true}, {"2541 units per inch", 14, 2541, true},
                 {"metafile type 3", 22, 3, true},   {"more words than the file has", 22 + 6, 0xFFFF, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        // Each case changes one word. When fixSum is set the checksum is recomputed, so only the
        // targeted check can fail. The checksum case keeps the stale sum.
        Put16(bad, c.at, c.value);
        if (c.fixSum) {
            WORD sum = 0;
            for (int i = 0; i < 10; ++i) sum = static_cast<WORD>(sum ^ (bad[2 * i] | (bad[2 * i + 1] << 8)));
            Put16(bad, 20, sum);
        }
        // The image starts at 3 x 3, so a failed read can be seen to leave it unchanged.
        Image img(3, 3, 8);
        EXPECT_FALSE(Decode(bad, img));
        EXPECT_STREQ(img.GetLastError(), "corrupted WMF");
        EXPECT_EQ(img.GetWidth(), 3u);
    }
    // A truncated file, garbage, and nothing at all.
    Image img;
    // Thirty bytes hold the header and only eight bytes of records.
    EXPECT_FALSE(Decode(Bytes(good.begin(), good.begin() + 30), img));
    EXPECT_STREQ(img.GetLastError(), "corrupted WMF");
    EXPECT_FALSE(Decode(Bytes(200, 0x41), img));
    EXPECT_STREQ(img.GetLastError(), "corrupted WMF");
    // An empty stream and a null stream must both fail; their texts are not checked.
    MemoryStream empty;
    EXPECT_FALSE(img.DecodeWmf(&empty));
    EXPECT_FALSE(img.DecodeWmf(nullptr));
}

// The larger side is scaled to 4000 and the ratio kept. For example 8000 x 2000 gives 4000 x 1000,
// and 300 x 6000 gives 300 * 4000 / 6000 = 200 x 4000.
TEST(WmfReader, SizesAreCappedAt4000) {
    const int dpi = ScreenDpiX();
    struct Case {
        const char* name;
        Bytes file;
        LONG width, height;
    } cases[] = {
        {"wide enhanced", MakeEmf({{{0, 0, 8000, 2000}, RGB(1, 2, 3)}}), 4000, 1000},
        {"square enhanced", MakeEmf({{{0, 0, 8000, 8000}, RGB(1, 2, 3)}}), 4000, 4000},
        {"tall enhanced", MakeEmf({{{0, 0, 300, 6000}, RGB(1, 2, 3)}}), 200, 4000},
        {"wide placeable", MakePlaceable({{{0, 0, 10000, 3000}, RGB(1, 2, 3)}}, 10000, 3000, static_cast<WORD>(dpi)),
         4000, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        Image img;
        ASSERT_TRUE(Decode(c.file, img)) << img.GetLastError();
        EXPECT_EQ(static_cast<LONG>(img.GetWidth()), c.width);
        EXPECT_EQ(static_cast<LONG>(img.GetHeight()), c.height);
        // The depth follows the screen, so the colour is only checked when the picture is true
        // colour.
        if (img.GetBpp() == 24) {
            EXPECT_EQ(At(img, c.width / 2, c.height / 2), RGB(1, 2, 3));
        }
    }
}

TEST(WmfReader, EmptyMetafiles) {
    Image img(3, 3, 8);
    const Bytes emptyEmf = MakeEmf({});
    ASSERT_FALSE(emptyEmf.empty());
    EXPECT_FALSE(Decode(emptyEmf, img));
    EXPECT_STREQ(img.GetLastError(), "empty WMF");
    // A right edge of 0 gives a bounding box with no width, which the reader reports as empty.
    const Bytes flat = MakePlaceable(kBoxes, 0, 100, 96);
    ASSERT_FALSE(flat.empty());
    EXPECT_FALSE(Decode(flat, img));
    EXPECT_STREQ(img.GetLastError(), "empty WMF");
    EXPECT_EQ(img.GetWidth(), 3u);
}

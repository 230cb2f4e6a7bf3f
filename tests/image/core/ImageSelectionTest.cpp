// Image selection mask and alpha plane.
#include "image/core/Image.h"

#include <gtest/gtest.h>

#include "support/PixelTestSupport.h"

#include <string>
#include <vector>

namespace {

using pixeltest::Rect;

// The mask drawn top row first, 'X' selected, '.' not.
std::vector<std::string> MaskPicture(const Image& img) {
    std::vector<std::string> rows;
    // Image rows are numbered from the bottom, so y counts down from height - 1 to make the first
    // string the top row, as the pictures below are drawn; the signed LONG counter lets the loop
    // stop below 0 instead of wrapping.
    for (LONG y = static_cast<LONG>(img.GetHeight()) - 1; y >= 0; --y) {
        std::string row;
        for (LONG x = 0; x < static_cast<LONG>(img.GetWidth()); ++x) row += img.SelectionIsInside(x, y) ? 'X' : '.';
        rows.push_back(row);
    }
    return rows;
}

// The box keeps bottom-up rows, so its top is the larger, exclusive y and its bottom the smaller
// one: rows 2 to 5 come back as top 6, bottom 2.
void ExpectBox(const Image& img, LONG left, LONG top, LONG right, LONG bottom) {
    RECT b;
    img.SelectionGetBox(b);
    EXPECT_EQ(b.left, left);
    EXPECT_EQ(b.top, top);
    EXPECT_EQ(b.right, right);
    EXPECT_EQ(b.bottom, bottom);
}

// ---------------------------------------------------------------------------
// Selection

TEST(ImageSelection, WithoutMaskEverythingInsideIsSelected) {
    Image img(5, 4, 24);
    // With no mask, SelectionIsValid is false, yet every point inside the image counts as
    // selected; x = 5 and y = 4 equal the width and height and are outside.
    EXPECT_FALSE(img.SelectionIsValid());
    EXPECT_TRUE(img.SelectionIsInside(0, 0));
    EXPECT_TRUE(img.SelectionIsInside(4, 3));
    EXPECT_FALSE(img.SelectionIsInside(5, 0));
    EXPECT_FALSE(img.SelectionIsInside(0, 4));
    EXPECT_FALSE(img.SelectionIsInside(-1, 0));
    // SelectionClear needs a mask, so it answers false here.
    EXPECT_FALSE(img.SelectionClear());
    LONG x0, y0, x1, y1;
    // With no mask the work area is the whole image, with exclusive upper corners equal to the
    // width and height.
    ASSERT_TRUE(img.SelectionGetWorkArea(&x0, &y0, &x1, &y1));
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(x1, 5);
    EXPECT_EQ(y1, 4);

    // An image with no block selects nothing, refuses to make a mask or add a shape, and has no
    // work area.
    Image empty;
    EXPECT_FALSE(empty.SelectionIsInside(0, 0));
    EXPECT_FALSE(empty.SelectionCreate());
    EXPECT_FALSE(empty.SelectionAddRect(Rect(0, 1, 1, 0)));
    EXPECT_FALSE(empty.SelectionGetWorkArea(&x0, &y0, &x1, &y1));
}

TEST(ImageSelection, RectIsHalfOpenAndOrdersItsCorners) {
    // left 10, right 5 selects columns 5 to 9; top 2, bottom 6 rows 2 to 5.
    Image img(12, 8, 8);
    ASSERT_TRUE(img.SelectionAddRect(Rect(10, 2, 5, 6)));
    const std::vector<std::string> want = {
        "............",  // y = 7
        "............",
        ".....XXXXX..",  // y = 5
        ".....XXXXX..", ".....XXXXX..",
        ".....XXXXX..",  // y = 2
        "............",
        "............",  // y = 0
    };
    EXPECT_EQ(MaskPicture(img), want);
    // The box comes back ordered whichever way the corners were given: left 5 and right 10
    // (exclusive), top 6 (exclusive) and bottom 2.
    ExpectBox(img, 5, 6, 10, 2);

    LONG x0, y0, x1, y1;
    // The work area gives the same bounds as lower and exclusive upper corners: x0 5, y0 2, x1 10,
    // y1 6.
    ASSERT_TRUE(img.SelectionGetWorkArea(&x0, &y0, &x1, &y1));
    EXPECT_EQ(x0, 5);
    EXPECT_EQ(y0, 2);
    EXPECT_EQ(x1, 10);
    EXPECT_EQ(y1, 6);
}

TEST(ImageSelection, RectsAddUpAndTheBoxGrows) {
    Image img(10, 6, 24);
    // Columns 1 and 2 of row 1, so the box is left 1, top 2, right 3, bottom 1.
    img.SelectionAddRect(Rect(1, 2, 3, 1));
    ExpectBox(img, 1, 2, 3, 1);
    // Columns 6 and 7 of row 4: the box widens to the union of both, left 1, top 5, right 8,
    // bottom 1.
    img.SelectionAddRect(Rect(6, 5, 8, 4));
    ExpectBox(img, 1, 5, 8, 1);
    img.SelectionAddRect(Rect(2, 3, 4, 2));  // inside the box: no growth
    ExpectBox(img, 1, 5, 8, 1);
    EXPECT_TRUE(img.SelectionIsInside(1, 1));
    EXPECT_TRUE(img.SelectionIsInside(7, 4));
    EXPECT_TRUE(img.SelectionIsInside(3, 2));
    // The mask holds only the rects added; the box merely bounds them, so (5, 3) lies inside the
    // box but is not selected.
    EXPECT_FALSE(img.SelectionIsInside(5, 3));  // in the box, not in a rect
}

TEST(ImageSelection, RectIsClampedToTheImage) {
    Image img(6, 4, 24);
    // Left -5 is clamped to 0 and top 100 to the height 4, which leaves columns 0 and 1 of rows 2
    // and 3.
    img.SelectionAddRect(Rect(-5, 100, 2, 2));
    const std::vector<std::string> want = {"XX....", "XX....", "......", "......"};
    EXPECT_EQ(MaskPicture(img), want);
    ExpectBox(img, 0, 4, 2, 2);

    Image spanning(6, 4, 24);
    // Corners at both ends of the LONG range are clamped to the image, and the whole image is
    // selected.
    EXPECT_TRUE(spanning.SelectionAddRect(Rect(0x7FFFFFFF, -0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF)));
    EXPECT_TRUE(spanning.SelectionIsInside(5, 3));
    EXPECT_TRUE(spanning.SelectionIsInside(0, 0));
}

TEST(ImageSelection, DeleteAndClearResetTheBox) {
    Image img(7, 5, 8);
    img.SelectionAddRect(Rect(1, 3, 4, 1));
    // Clear keeps the mask but empties it and resets the box to an inverted one, so the next
    // shape's corners replace it outright.
    ASSERT_TRUE(img.SelectionClear());
    EXPECT_TRUE(img.SelectionIsValid());
    EXPECT_FALSE(img.SelectionIsInside(2, 2));
    ExpectBox(img, 7, 0, 0, 5);  // left = width, bottom = height, right = top = 0

    img.SelectionAddRect(Rect(1, 3, 4, 1));
    // Delete drops the mask altogether, so every point inside counts as selected again, as with no
    // mask at all.
    ASSERT_TRUE(img.SelectionDelete());
    EXPECT_FALSE(img.SelectionIsValid());
    EXPECT_TRUE(img.SelectionIsInside(2, 2));
    ExpectBox(img, 7, 0, 0, 5);

    // A mask made afresh starts with an empty box, so the first shape sets it.
    ASSERT_TRUE(img.SelectionCreate());
    // Column 2 of row 2 is the only pixel, and the box is exactly its corners.
    img.SelectionAddRect(Rect(2, 3, 3, 2));
    ExpectBox(img, 2, 3, 3, 2);
}

TEST(ImageSelection, EllipseWithoutExtentAnswersFalseAndLeavesEmptyMask) {
    // These rects span one column, one row, or nothing; each call answers false but still leaves a
    // valid, empty mask behind.
    const RECT flat[] = {Rect(2, 2, 3, 8), Rect(2, 8, 9, 7), Rect(4, 4, 4, 4)};
    for (const RECT& r : flat) {
        Image img(10, 10, 24);
        EXPECT_FALSE(img.SelectionAddEllipse(r));
        EXPECT_TRUE(img.SelectionIsValid());
        for (LONG y = 0; y < 10; ++y)
            for (LONG x = 0; x < 10; ++x) ASSERT_FALSE(img.SelectionIsInside(x, y));
    }
}

TEST(ImageSelection, EllipseMasks) {
    const struct {
        DWORD width, height;
        RECT rect;
        std::vector<std::string> want;  // top row first
        LONG boxLeft, boxTop, boxRight, boxBottom;
    } cases[] = {
        // Radii 2 and 2 around (2, 2).
        {6, 6, Rect(0, 4, 4, 0), {"......", "......", "..X...", ".XXX..", ".XXX..", "......"}, 0, 4, 4, 0},
        // Radii 3 and 2 around (4, 3).
        {8, 6, Rect(1, 5, 7, 1), {"........", "....X...", "..XXXXX.", "..XXXXX.", "........", "........"}, 1, 5, 7, 1},
        // The same with the corners given the other way round.
        {8, 6, Rect(7, 1, 1, 5), {"........", "....X...", "..XXXXX.", "..XXXXX.", "........", "........"}, 1, 5, 7, 1},
        // Centre (1, 1), radii 3 and 2: clipped at the left and bottom edges.
        // At x = 0 the lower edge is 1 - 1.886 = -0.886, truncated to 0, so
        // row 0 is not selected there.
        {5, 4, Rect(-2, 3, 4, -1), {".....", ".X...", "XXXX.", ".X..."}, 0, 3, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
                                        << c.rect.bottom);
        Image img(c.width, c.height, 24);
        // The box recorded for an ellipse is its rect clamped to the image and ordered; in the
        // last case left -2 becomes 0 and bottom -1 becomes 0.
        ASSERT_TRUE(img.SelectionAddEllipse(c.rect));
        EXPECT_EQ(MaskPicture(img), c.want);
        ExpectBox(img, c.boxLeft, c.boxTop, c.boxRight, c.boxBottom);
    }
}

TEST(ImageSelection, EllipseTakesTheColumnRatioInSinglePrecision) {
    // Circle of radius 5 around (5, 5). At x = 2 and x = 8 the ratio is 0.6;
    // exactly, the upper edge would be 5 + 5 * 0.8 = 9 and row 8 would be
    // selected, but 0.6 in single precision puts the edge just below 9.
    Image img(10, 10, 24);
    ASSERT_TRUE(img.SelectionAddEllipse(Rect(0, 10, 10, 0)));
    EXPECT_TRUE(img.SelectionIsInside(2, 7));
    EXPECT_FALSE(img.SelectionIsInside(2, 8));
    EXPECT_FALSE(img.SelectionIsInside(8, 8));
    // At x = 3 and x = 7 the ratio is 0.4, so the upper edge is 5 + 5 * 0.9165, about 9.58, well
    // above 9, and row 8 is selected.
    EXPECT_TRUE(img.SelectionIsInside(7, 8));
    EXPECT_TRUE(img.SelectionIsInside(3, 8));
}

TEST(ImageSelection, CopyNeedsMaskAndSameWidth) {
    Image src(6, 4, 24);
    src.SelectionAddRect(Rect(1, 3, 3, 1));
    Image same(6, 4, 8);
    // Only the width must match; the depth may differ (8 bits here, 24 in the source), and the box
    // comes across with the mask.
    ASSERT_TRUE(same.SelectionCopy(src));
    EXPECT_EQ(MaskPicture(same), MaskPicture(src));
    ExpectBox(same, 1, 3, 3, 1);

    Image narrow(5, 4, 24);
    // A width mismatch fails before anything is made, so the target is left with no mask.
    EXPECT_FALSE(narrow.SelectionCopy(src));
    EXPECT_FALSE(narrow.SelectionIsValid());
    Image noMask(6, 4, 24);
    // A source without a mask has nothing to copy, so the call answers false.
    EXPECT_FALSE(same.SelectionCopy(noMask));

    // A shorter source fills only the rows it has.
    Image taller(6, 9, 24);
    // The target is taller than the source: the copy succeeds, and rows 4 to 8, which the source
    // lacks, stay unselected.
    ASSERT_TRUE(taller.SelectionCopy(src));
    EXPECT_TRUE(taller.SelectionIsInside(1, 1));
    EXPECT_FALSE(taller.SelectionIsInside(1, 5));
}

// ---------------------------------------------------------------------------
// Alpha plane

TEST(ImageAlpha, CreateSetGetAndBounds) {
    Image empty;
    // An image with no block cannot have a plane.
    EXPECT_FALSE(empty.AlphaCreate());

    Image img(3, 2, 24);
    // With no plane, AlphaGet answers 0 and AlphaSet does nothing.
    EXPECT_EQ(img.AlphaGet(0, 0), 0);
    img.AlphaSet(0, 0, 5);  // no plane: ignored
    // A new plane starts at 0 for every pixel.
    ASSERT_TRUE(img.AlphaCreate());
    EXPECT_EQ(img.AlphaGet(2, 1), 0);
    img.AlphaSet(2, 1, 200);
    img.AlphaSet(3, 1, 9);  // outside: ignored
    img.AlphaSet(-1, 0, 9);
    EXPECT_EQ(img.AlphaGet(2, 1), 200);
    // Reads outside the plane answer 0, and AlphaGetPointer answers nullptr for y = 2, which
    // equals the height.
    EXPECT_EQ(img.AlphaGet(3, 1), 0);
    EXPECT_EQ(*img.AlphaGetPointer(2, 1), 200);
    EXPECT_EQ(img.AlphaGetPointer(0, 2), nullptr);

    // The BYTE cast selects the whole-plane fill form of AlphaSet, which sets all six values to
    // 128.
    img.AlphaSet(static_cast<BYTE>(128));
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 3; ++x) EXPECT_EQ(img.AlphaGet(x, y), 128);
    img.AlphaClear();
    EXPECT_EQ(img.AlphaGet(1, 1), 0);

    img.AlphaSet(1, 1, 7);
    // AlphaCreate on an image that already has a plane replaces it with one that is zero
    // throughout.
    ASSERT_TRUE(img.AlphaCreate());  // replaces: all zero again
    EXPECT_EQ(img.AlphaGet(1, 1), 0);
    img.AlphaDelete();
    EXPECT_FALSE(img.AlphaIsValid());
}

TEST(ImageAlpha, FlipAndMirror) {
    Image img(3, 2, 24);
    // Both answer false while there is no plane.
    EXPECT_FALSE(img.AlphaFlip());
    EXPECT_FALSE(img.AlphaMirror());
    img.AlphaCreate();
    // Row 0: 1 2 3, row 1: 4 5 6.
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 3; ++x) img.AlphaSet(x, y, BYTE(1 + x + 3 * y));
    // Flip swaps rows, so row 0 becomes 4 5 6 and row 1 becomes 1 2 3; Mirror then reverses each
    // row, to 6 5 4 and 3 2 1.
    ASSERT_TRUE(img.AlphaFlip());
    EXPECT_EQ(img.AlphaGet(0, 0), 4);
    EXPECT_EQ(img.AlphaGet(2, 1), 3);
    ASSERT_TRUE(img.AlphaMirror());
    EXPECT_EQ(img.AlphaGet(0, 0), 6);
    EXPECT_EQ(img.AlphaGet(1, 0), 5);
    EXPECT_EQ(img.AlphaGet(0, 1), 3);

    Image odd(1, 3, 24);  // one column, odd row count
    odd.AlphaCreate();
    odd.AlphaSet(0, 0, 1);
    odd.AlphaSet(0, 2, 3);
    // Flip swaps rows 0 and 2 and leaves the middle row alone; Mirror changes nothing in a single
    // column.
    ASSERT_TRUE(odd.AlphaFlip());
    ASSERT_TRUE(odd.AlphaMirror());
    EXPECT_EQ(odd.AlphaGet(0, 0), 3);
    EXPECT_EQ(odd.AlphaGet(0, 2), 1);
}

TEST(ImageAlpha, PlaneFromGrayImage) {
    Image img(4, 2, 24);
    Image gray(4, 2, 8);
    gray.SetGrayPalette();
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 4; ++x) gray.SetPixelIndex(x, y, BYTE(10 * x + 100 * y));
    // AlphaSet from a gray image makes the plane if needed and copies the indices into it: pixel
    // (3, 1) holds 10 * 3 + 100 * 1 = 130.
    ASSERT_TRUE(img.AlphaSet(gray));
    EXPECT_EQ(img.AlphaGet(3, 1), 130);
    EXPECT_EQ(img.AlphaGet(0, 0), 0);

    Image ramp4(4, 2, 4);  // 16-level ramp: not gray by the identity test
    ramp4.SetGrayPalette();
    // Each source is refused: a ramp that is not the identity, a width different from the
    // target's, or a colour palette.
    EXPECT_FALSE(img.AlphaSet(ramp4));
    Image wide(5, 2, 8);
    wide.SetGrayPalette();
    EXPECT_FALSE(img.AlphaSet(wide));
    Image colour(4, 2, 8);
    colour.SetStdPalette();
    EXPECT_FALSE(img.AlphaSet(colour));

    // A 1-bit identity palette (0, 1) is gray too; its indices become the plane.
    Image bits(4, 2, 1);
    // Entry 0 stays zero, so entries 0 and 1 are (0, 0, 0) and (1, 1, 1), which is the identity.
    bits.SetPaletteColor(1, 1, 1, 1);
    bits.Clear(0);
    bits.SetPixelIndex(2, 1, 1);
    Image target(4, 2, 8);
    ASSERT_TRUE(target.AlphaSet(bits));
    EXPECT_EQ(target.AlphaGet(2, 1), 1);
    EXPECT_EQ(target.AlphaGet(3, 1), 0);
}

TEST(ImageAlpha, CopyTakesPlaneAndMaximum) {
    Image src(3, 2, 24);
    src.AlphaCreate();
    src.AlphaSet(1, 1, 44);
    src.AlphaSetMax(100);
    Image dst(3, 2, 8);
    // AlphaCopy takes the plane values together with the maximum set by AlphaSetMax.
    ASSERT_TRUE(dst.AlphaCopy(src));
    EXPECT_EQ(dst.AlphaGet(1, 1), 44);
    EXPECT_EQ(dst.AlphaGetMax(), 100);

    Image noPlane(3, 2, 24);
    EXPECT_FALSE(dst.AlphaCopy(noPlane));
    Image narrow(2, 2, 24);
    // The widths differ, so the copy fails and the narrow image is left with no plane.
    EXPECT_FALSE(narrow.AlphaCopy(src));
    EXPECT_FALSE(narrow.AlphaIsValid());
}

TEST(ImageAlpha, PaletteAlpha) {
    Image img(2, 2, 8);
    EXPECT_FALSE(img.AlphaPaletteIsValid());
    // Setting entry 200 with a reserved byte of 9 makes the palette alpha valid; enabling is a
    // separate switch that starts off.
    img.SetPaletteColor(200, 1, 2, 3, 9);
    EXPECT_TRUE(img.AlphaPaletteIsValid());
    EXPECT_FALSE(img.AlphaPaletteIsEnabled());
    img.AlphaPaletteEnable();
    EXPECT_TRUE(img.AlphaPaletteIsEnabled());
    Image rgb(2, 2, 24);
    // A 24-bit image has no palette, so its palette alpha is never valid.
    EXPECT_FALSE(rgb.AlphaPaletteIsValid());
}

}  // namespace

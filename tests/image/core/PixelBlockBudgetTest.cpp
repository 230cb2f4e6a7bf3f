// The ceiling on pixel blocks: Create refuses what would go over it as it
// refuses when the heap is exhausted, and a freed block gives its room back.
#include <gtest/gtest.h>

#include <cstring>

#include "image/core/Image.h"
#include "image/core/PixelBlockBudget.h"

namespace {

constexpr size_t kBlock = 40 + 300 * 50;  // a 100 x 50 picture of 24 bits

class PixelBlockCeiling : public ::testing::Test {
protected:
    void TearDown() override { SetPixelBlockBudget(0); }
};

TEST_F(PixelBlockCeiling, CreateAndCopyFailAsWhenMemoryIsShort) {
    const Image before(100, 50, 24);  // made before the ceiling: not counted
    SetPixelBlockBudget(2 * kBlock + 2000);
    EXPECT_EQ(PixelBlockBytesInUse(), 0u);
    Image a(100, 50, 24), b(100, 50, 24);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    EXPECT_EQ(PixelBlockBytesInUse(), 2 * kBlock);

    // Over the ceiling: an empty image, a null answer, lastError untouched.
    Image c;
    c.SetError("earlier");
    EXPECT_EQ(c.Create(100, 50, 24), nullptr);
    EXPECT_FALSE(c.IsValid());
    EXPECT_STREQ(c.GetLastError(), "earlier");
    EXPECT_FALSE(c.Copy(before));
    EXPECT_FALSE(c.IsValid());
    // A smaller block still fits.
    EXPECT_NE(c.Create(10, 10, 8), nullptr);

    // Freed blocks give their room back; adopted ones keep counting.
    c.Destroy();
    a.Destroy();
    EXPECT_EQ(PixelBlockBytesInUse(), kBlock);
    Image d;
    d.Adopt(b);
    EXPECT_EQ(PixelBlockBytesInUse(), kBlock);
    EXPECT_TRUE(c.Copy(d));
    EXPECT_EQ(PixelBlockBytesInUse(), 2 * kBlock);

    // No ceiling: everything fits again, and nothing is counted.
    SetPixelBlockBudget(0);
    Image e(100, 50, 24), f(100, 50, 24);
    EXPECT_TRUE(e.IsValid() && f.IsValid());
    EXPECT_EQ(PixelBlockBytesInUse(), 0u);
}

TEST_F(PixelBlockCeiling, OperationsThatCannotGetTheirBlockLeaveThePictureWhole) {
    Image picture(100, 50, 24);
    for (LONG y = 0; y < 50; ++y)
        for (LONG x = 0; x < 100; ++x) picture.SetPixelColor(x, y, RGB(x, y, 7));
    const Image original(picture);
    SetPixelBlockBudget(kBlock / 2);  // no room for a second picture
    EXPECT_FALSE(picture.Resample(200, 100, 1));
    EXPECT_FALSE(picture.Crop(0, 0, 90, 40));
    EXPECT_FALSE(picture.RotateLeft());
    EXPECT_FALSE(picture.Rotate(45.0f));
    SetPixelBlockBudget(0);
    ASSERT_TRUE(picture.IsValid());
    ASSERT_EQ(picture.GetWidth(), 100u);
    ASSERT_EQ(picture.GetHeight(), 50u);
    EXPECT_EQ(std::memcmp(picture.GetDIB(), original.GetDIB(), original.GetSize()), 0);
}

}  // namespace

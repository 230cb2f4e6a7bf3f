// Large pixel blocks kept for the next picture: a block let go of comes back
// for a picture of about its size, always zeroed; small and oversized blocks
// are never kept, and the store holds a bounded number.
#include "image/core/PixelBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/core/Image.h"

namespace {

constexpr size_t kMB = size_t(1) << 20;

class PixelBlocks : public testing::Test {
protected:
    void SetUp() override { pixelblocks::ReleaseKept(); }
    void TearDown() override { pixelblocks::ReleaseKept(); }
};

bool AllZero(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; i += 4093)
        if (b[i] != 0) return false;
    return b[n - 1] == 0;
}

TEST_F(PixelBlocks, ALargeBlockComesBackZeroedForAPictureOfAboutItsSize) {
    void* block = pixelblocks::TakeZeroed(40 * kMB);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 40 * kMB);
    pixelblocks::Release(block);
    EXPECT_GE(pixelblocks::KeptBytes(), 40 * kMB);

    // Asking for much less does not take a block four fifths unused.
    void* small = pixelblocks::TakeZeroed(20 * kMB);
    EXPECT_NE(small, block);
    pixelblocks::Release(small);

    void* again = pixelblocks::TakeZeroed(38 * kMB);
    EXPECT_EQ(again, block);
    EXPECT_TRUE(AllZero(again, 38 * kMB));
    pixelblocks::Release(again);
}

TEST_F(PixelBlocks, OnlyLargeBlocksAreKeptAndOnlyAFew) {
    struct Case {
        size_t size;
        bool kept;
    } cases[] = {
        {pixelblocks::kSmallestKept / 2, false},
        {pixelblocks::kSmallestKept, true},
        {pixelblocks::kLargestKept + kMB, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        pixelblocks::ReleaseKept();
        pixelblocks::Release(pixelblocks::TakeZeroed(c.size));
        EXPECT_EQ(pixelblocks::KeptBytes() != 0, c.kept);
    }

    pixelblocks::ReleaseKept();
    std::vector<void*> blocks;
    for (int i = 0; i < pixelblocks::kKeptBlocks + 3; ++i) blocks.push_back(pixelblocks::TakeZeroed(10 * kMB));
    for (void* b : blocks) pixelblocks::Release(b);
    EXPECT_LE(pixelblocks::KeptBytes(), size_t(pixelblocks::kKeptBlocks) * 11 * kMB);
    EXPECT_GT(pixelblocks::ReleaseKept(), 0u);
    EXPECT_EQ(pixelblocks::KeptBytes(), 0u);
}

TEST_F(PixelBlocks, PicturesStepAfterPictureReuseTheBlockAndStartBlack) {
    Image first(3000, 2000, 24);
    ASSERT_TRUE(first.IsValid());
    std::memset(first.GetBits(0), 0x5A, first.GetHeader().biSizeImage);
    const BYTE* firstBlock = first.GetDIB();
    first.Destroy();
    Image second(2990, 2000, 24);
    ASSERT_TRUE(second.IsValid());
    EXPECT_EQ(second.GetDIB(), firstBlock);
    EXPECT_TRUE(AllZero(second.GetBits(0), second.GetHeader().biSizeImage));
    EXPECT_EQ(second.GetPixelColor(1500, 1000).rgbRed, 0);
}

TEST_F(PixelBlocks, AnUnfilledPictureReusesTheBlockWithItsPaletteAndRowEndsZeroed) {
    // 8 bits, 2999 pixels a row: one byte at the end of every row is padding.
    Image first(2999, 3000, 8);
    ASSERT_TRUE(first.IsValid());
    std::memset(first.GetDIB(), 0x5A, first.GetSize());
    const BYTE* firstBlock = first.GetDIB();
    first.Destroy();
    Image second;
    ASSERT_NE(second.CreateUnfilled(2999, 3000, 8), nullptr);
    EXPECT_EQ(second.GetDIB(), firstBlock);
    EXPECT_EQ(second.GetEffWidth(), 3000u);
    EXPECT_EQ(second.GetHeader().biWidth, 2999);
    EXPECT_TRUE(AllZero(second.GetPalette(), 256 * sizeof(RGBQUAD)));
    int dirtyEnds = 0;
    for (DWORD y = 0; y < 3000; ++y) dirtyEnds += second.GetBits(y)[2999] != 0;
    EXPECT_EQ(dirtyEnds, 0);
    EXPECT_EQ(second.GetBits(1500)[100], 0x5A);  // the pixels are left to the caller
}

}  // namespace

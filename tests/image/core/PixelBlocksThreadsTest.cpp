// The kept-block store used from two threads at once (the worker that
// decodes ahead and the window's thread). Also built under ThreadSanitizer.
#include "image/core/PixelBlocks.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr size_t kMB = size_t(1) << 20;

TEST(PixelBlocksThreads, TakingAndLettingGoFromTwoThreads) {
    pixelblocks::ReleaseKept();
    auto churn = [](unsigned char tag) {
        for (int i = 0; i < 40; ++i) {
            unsigned char* b = static_cast<unsigned char*>(pixelblocks::TakeZeroed(9 * kMB));
            ASSERT_NE(b, nullptr);
            // Whoever had the block last wrote its tag: it comes back zeroed.
            ASSERT_EQ(b[9 * kMB / 2], 0);
            b[9 * kMB / 2] = tag;
            pixelblocks::Release(b);
        }
    };
    std::thread other(churn, 1);
    churn(2);
    other.join();
    EXPECT_LE(pixelblocks::KeptBytes(), size_t(pixelblocks::kKeptBlocks) * 10 * kMB);
    pixelblocks::ReleaseKept();
}

}  // namespace

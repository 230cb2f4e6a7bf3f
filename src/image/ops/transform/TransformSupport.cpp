// Internal helpers of the fast transform and colour-depth members. See
// TransformSupport.h.
#include "image/ops/transform/TransformSupport.h"

#include <atomic>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace geomops {
namespace {

// Reports 2 threads when the machine has two processors or more, otherwise 1. That includes a
// count of 0, which means unknown.
int DefaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n >= 2 ? 2 : 1;
}

// -1 means not yet chosen, and MaxThreads fills in the default on first use.
std::atomic<int> gThreads{-1};
// 1 << 20 bytes or pixels by default. The relaxed atomics carry only settings, with no ordering
// between them.
std::atomic<uint64_t> gParallelWork{uint64_t(1) << 20};
std::atomic<bool> gPlainCode{false};

}  // namespace

void AdviseLargePages(void* p, size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t kHuge = uintptr_t(2) << 20;
  if (p == nullptr || n < 2 * kHuge) return;
  // Rounds the start up and the end down to 2 MiB boundaries, so only whole large pages are
  // advised. A block of 5 MiB at offset 1 MiB advises 2 MiB to 6 MiB.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

void AdviseFreshPixels(Image& image) {
  if (image.IsValid()) AdviseLargePages(image.GetBits(0), image.GetHeader().biSizeImage);
}

int MaxThreads() {
  int n = gThreads.load(std::memory_order_relaxed);
  if (n < 0) {
    n = DefaultThreads();
    gThreads.store(n, std::memory_order_relaxed);
  }
  return n;
}

uint64_t ParallelWork() { return gParallelWork.load(std::memory_order_relaxed); }

void SetParallelWork(uint64_t work) { gParallelWork.store(work, std::memory_order_relaxed); }

bool PlainCode() { return gPlainCode.load(std::memory_order_relaxed); }

void SetPlainCode(bool plain) { gPlainCode.store(plain, std::memory_order_relaxed); }

void SetMaxThreads(int threads) {
  // Values below 1 become 1 and values above 2 become 2.
  gThreads.store(threads < 1 ? 1 : (threads > 2 ? 2 : threads), std::memory_order_relaxed);
}

void RunParts(uint32_t rows, int parts, void (*fn)(void*, uint32_t, uint32_t), void* ctx) {
  if (parts <= 1 || rows < 2) {
    fn(ctx, 0, rows);
    return;
  }
  // The helper thread takes the rows from half up to rows, and the calling thread takes the first
  // half. If the thread cannot start, the caller runs both halves in order.
  const uint32_t half = rows / 2;
  // A thread that cannot be started leaves its part to this one.
  std::thread helper;
  bool started = false;
  try {
    helper = std::thread(fn, ctx, half, rows);
    started = true;
  } catch (...) {
    started = false;
  }
  fn(ctx, 0, half);
  if (started)
    helper.join();
  else
    fn(ctx, half, rows);
}

}  // namespace geomops

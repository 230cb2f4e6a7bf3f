// Row bands over worker threads, and the large-page hint.
#include "image/parallel/Parallel.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace mixpar {

namespace {

std::atomic<int> threadCount{2};

// Below this much work a second thread costs more than it saves.
const uint64_t kMinWorkForThreads = 1u << 18;

}  // namespace

int GetThreadCount() { return threadCount.load(std::memory_order_relaxed); }

void SetThreadCount(int count) {
  if (count < 1) count = 1;
  if (count > 8) count = 8;
  threadCount.store(count, std::memory_order_relaxed);
}

void ForBands(uint32_t count, uint64_t workPerItem,
              const std::function<void(uint32_t, uint32_t)>& fn) {
  if (count == 0) return;
  uint32_t threads = static_cast<uint32_t>(GetThreadCount());
  if (threads > count) threads = count;
  const uint64_t work = static_cast<uint64_t>(count) * workPerItem;
  if (threads <= 1 || work < kMinWorkForThreads) {
    fn(0, count);
    return;
  }

  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  uint32_t begin = 0;
  std::vector<uint32_t> leftover;  // bands whose thread could not start
  for (uint32_t t = 0; t < threads; ++t) {
    const uint32_t end = static_cast<uint32_t>(static_cast<uint64_t>(count) * (t + 1) / threads);
    if (t + 1 < threads) {
      try {
        workers.emplace_back([&fn, begin, end] { fn(begin, end); });
      } catch (const std::system_error&) {
        leftover.push_back(begin);
        leftover.push_back(end);
      }
    } else {
      fn(begin, end);
    }
    begin = end;
  }
  for (size_t i = 0; i + 1 < leftover.size(); i += 2) fn(leftover[i], leftover[i + 1]);
  for (std::thread& w : workers) w.join();
}

void AdviseHugePages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t kPage = static_cast<uintptr_t>(2) << 20;
  if (p == nullptr || bytes < 4 * kPage) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace mixpar

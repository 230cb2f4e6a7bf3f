// Helpers of the channel, mix and effect fast paths: splitting rows over
// worker threads, and asking the system for large pages on big fresh blocks.
//
// Work is split into contiguous bands of rows; every row is computed by
// exactly the same code whichever thread runs it, so results never depend on
// the number of threads.
#ifndef LUMORA_IMAGE_PARALLEL_H
#define LUMORA_IMAGE_PARALLEL_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace mixpar {

// Threads the fast paths may use (1 = the calling thread only). Default 2;
// values are clamped to 1..8. Process-wide; benchmarks set 1 to measure the
// single-threaded cost.
int GetThreadCount();
void SetThreadCount(int count);

// Calls fn(begin, end) over [0, count) split into bands, one per thread,
// when the total work (count * workPerItem, in rough pixel-operations) is
// worth a thread; otherwise one call on the calling thread. If a thread
// cannot be started its band runs on the calling thread.
void ForBands(uint32_t count, uint64_t workPerItem,
              const std::function<void(uint32_t begin, uint32_t end)>& fn);

// Hints that a freshly allocated, not yet written block of `bytes` bytes at
// p will be written whole: on Linux the whole 2 MiB pages inside it are
// marked for transparent huge pages, which turns hundreds of thousands of
// page faults into a few hundred. No effect elsewhere or for small blocks.
void AdviseHugePages(void* p, size_t bytes);

}  // namespace mixpar

#endif  // LUMORA_IMAGE_PARALLEL_H

// Internal helpers of the fast transform and colour-depth members: fresh
// blocks that fault in cheaply, and row loops split over two threads.
#ifndef LUMORA_IMAGE_TRANSFORMSUPPORT_H
#define LUMORA_IMAGE_TRANSFORMSUPPORT_H

#include <cstddef>
#include <cstdint>

#include "image/core/Image.h"

namespace geomops {

// Asks the system to back [p, p + n) with large pages where it can (Linux
// transparent huge pages). A freshly allocated block is then faulted in a
// few hundred times instead of once per 4 KiB page, which on some systems
// costs more than the operation itself. Contents are unchanged; a no-op
// elsewhere and for small blocks.
void AdviseLargePages(void* p, size_t n);

// The pixel area of a block just made by Create, before anything is written.
void AdviseFreshPixels(Image& image);

// Threads the row loops may use: 1 or 2 (default 2 where the machine has
// two processors or more). The benchmarks set 1 to measure one thread.
int MaxThreads();
void SetMaxThreads(int threads);

// Least work (bytes or pixels) for which the row loops use a second thread;
// the tests lower it to run the threaded paths on small pictures.
uint64_t ParallelWork();
void SetParallelWork(uint64_t work);

// When set, the members skip their SSE2 code for the plain code that builds
// without it (the i686 product), which gives the same results; the tests
// set it to compare the two.
bool PlainCode();
void SetPlainCode(bool plain);

// Runs body(first, last) over [0, rows) in one or two contiguous parts (the
// calling thread takes the first). Split only when `work` (bytes or pixels
// touched) is large enough to pay for a thread. body must only write rows
// of its own part.
template <class Body>
void ForRows(uint32_t rows, uint64_t work, Body body);

// The same with an explicit number of parts (used by tests).
void RunParts(uint32_t rows, int parts, void (*fn)(void*, uint32_t, uint32_t), void* ctx);

template <class Body>
void ForRows(uint32_t rows, uint64_t work, Body body) {
  const int parts = (work >= ParallelWork() && rows >= 2) ? MaxThreads() : 1;
  if (parts <= 1) {
    body(0u, rows);
    return;
  }
  RunParts(
      rows, parts,
      [](void* ctx, uint32_t first, uint32_t last) { (*static_cast<Body*>(ctx))(first, last); },
      &body);
}

}  // namespace geomops

#endif  // LUMORA_IMAGE_TRANSFORMSUPPORT_H

// How the fast paths of every operation family use the machine: rows split
// over worker threads, SSE2 or the plain code that builds without it, and
// large pages for big fresh blocks.
//
// Work is split into contiguous bands of rows; every row is computed by
// exactly the same code whichever thread runs it, so results never depend on
// the number of threads. The SSE2 code and the plain code give the same
// bytes too; the switch exists so that tests can run the plain code (what
// the i686 product runs) on a machine with SSE2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace parallel {

// Threads one operation may use: 1 or 2 (default 2 where the machine has
// two processors or more). Process-wide; benchmarks set 1 to measure the
// single-threaded cost.
int ThreadLimit();
void SetThreadLimit(int threads);

// Least work, in rough pixel-operations, for which a second thread pays.
// Tests lower it to 0 to run the threaded paths on small pictures.
const uint64_t kDefaultMinWork = uint64_t(1) << 18;
uint64_t MinWork();
void SetMinWork(uint64_t work);

// Where rows [first, last) split into two bands: the first row of the
// second band, or last when the job runs as one band (one thread allowed,
// less than MinWork() of `work`, or fewer than `minRows` rows).
uint32_t SplitPoint(uint32_t first, uint32_t last, uint64_t work, uint32_t minRows = 2);

// fn(0, first, mid) and fn(1, mid, last), the first on a second thread;
// just fn(0, first, last) when mid >= last. The bands never share a row.
// A thread that cannot be started leaves both bands to the calling thread.
void RunBands(uint32_t first, uint32_t mid, uint32_t last,
              const std::function<void(int band, uint32_t first, uint32_t last)>& fn);

// Rows [first, last) in one or two bands as SplitPoint decides:
// fn(band, first, last), band 0 or 1, so that each band can keep its own
// scratch.
inline void ForBands(uint32_t first, uint32_t last, uint64_t work,
                     const std::function<void(int band, uint32_t first, uint32_t last)>& fn) {
    RunBands(first, SplitPoint(first, last, work), last, fn);
}

// Rows [0, rows) in one or two bands: body(first, last).
template <class Body>
void ForRows(uint32_t rows, uint64_t work, Body body) {
    const uint32_t mid = SplitPoint(0, rows, work);
    if (mid >= rows) {
        body(0u, rows);
        return;
    }
    RunBands(0, mid, rows, [&body](int, uint32_t first, uint32_t last) { body(first, last); });
}

// True when the build has SSE2 code (x86_64, or i686 built for SSE2).
bool Sse2Built();
// When set, the fast paths skip their SSE2 code for the plain code.
bool PlainCode();
void SetPlainCode(bool plain);
// SSE2 built and not switched off.
inline bool UseSse2() { return Sse2Built() && !PlainCode(); }

// Hints that the block of `bytes` bytes at p, freshly allocated and not yet
// written, will be written whole: on Linux the whole 2 MiB pages inside it
// are marked for transparent huge pages, which turns hundreds of thousands of
// page faults into a few hundred. Contents are unchanged; no effect
// elsewhere or for small blocks.
void AdviseLargePages(void* p, size_t bytes);

}  // namespace parallel

// Row bands over worker threads, the plain-code switch and the large-page
// hint. See Parallel.h.
#include "image/parallel/Parallel.h"

#include <atomic>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace parallel {

namespace {

// The processors this process may run on: a process kept to one core
// (taskset, start /affinity) gains nothing from a second band that only
// takes turns with the first.
unsigned UsableCores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#elif defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
#endif
    return std::thread::hardware_concurrency();
}

int DefaultThreads() { return UsableCores() >= 2 ? 2 : 1; }

std::atomic<int> gThreads{DefaultThreads()};
std::atomic<uint64_t> gMinWork{kDefaultMinWork};
std::atomic<bool> gPlainCode{false};

}  // namespace

int ThreadLimit() { return gThreads.load(std::memory_order_relaxed); }

void SetThreadLimit(int threads) { gThreads.store(threads >= 2 ? 2 : 1, std::memory_order_relaxed); }

uint64_t MinWork() { return gMinWork.load(std::memory_order_relaxed); }

void SetMinWork(uint64_t work) { gMinWork.store(work, std::memory_order_relaxed); }

uint32_t SplitPoint(uint32_t first, uint32_t last, uint64_t work, uint32_t minRows) {
    if (last <= first) return last;
    const uint32_t rows = last - first;
    if (ThreadLimit() < 2 || work < MinWork() || rows < 2 || rows < minRows) return last;
    return first + rows / 2;
}

void RunBands(uint32_t first, uint32_t mid, uint32_t last, const std::function<void(int, uint32_t, uint32_t)>& fn) {
    if (mid >= last) {
        fn(0, first, last);
        return;
    }
    bool started = false;
    std::thread helper;
    try {
        helper = std::thread([&fn, first, mid] { fn(0, first, mid); });
        started = true;
    } catch (...) {
        // No thread to be had: this one does both bands.
    }
    if (!started) fn(0, first, mid);
    fn(1, mid, last);
    if (started) helper.join();
}

bool Sse2Built() {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

bool PlainCode() { return gPlainCode.load(std::memory_order_relaxed); }

void SetPlainCode(bool plain) { gPlainCode.store(plain, std::memory_order_relaxed); }

void AdviseLargePages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t kPage = uintptr_t(2) << 20;
    if (p == nullptr || bytes < 2 * kPage) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace parallel

#include "image/core/PixelBlocks.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <malloc.h>  // _msize on Windows, malloc_usable_size elsewhere

namespace pixelblocks {

namespace {

struct Kept {
    void* block;
    size_t size;
};

// Pictures are decoded ahead on a worker thread too: every use holds the lock.
struct Store {
    std::mutex lock;
    Kept kept[kKeptBlocks] = {};  // oldest first
};

Store& TheStore() {
    static Store store;
    return store;
}

size_t UsableSize(void* block) {
#ifdef _WIN32
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}

// A kept block for `size` bytes, taken out of the store, or null.
void* TakeKept(size_t size) {
    if (size < kSmallestKept || size > kLargestKept) return nullptr;
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    int best = -1;
    for (int i = 0; i < kKeptBlocks; ++i) {
        const Kept& k = s.kept[i];
        if (k.block == nullptr || k.size < size || k.size - size > size / 4) continue;
        if (best < 0 || k.size < s.kept[best].size) best = i;
    }
    if (best < 0) return nullptr;
    void* found = s.kept[best].block;
    for (int i = best; i + 1 < kKeptBlocks; ++i) s.kept[i] = s.kept[i + 1];
    s.kept[kKeptBlocks - 1] = Kept();
    return found;
}

}  // namespace

void* TakeZeroed(size_t size) {
    if (void* found = TakeKept(size)) {
        std::memset(found, 0, size);
        return found;
    }
    void* fresh = std::calloc(size, 1);
    // Memory is short: the kept blocks are given back before giving up.
    if (fresh == nullptr && ReleaseKept() > 0) fresh = std::calloc(size, 1);
    return fresh;
}

void* Take(size_t size) {
    if (void* found = TakeKept(size)) return found;
    void* fresh = std::malloc(size > 0 ? size : 1);
    if (fresh == nullptr && ReleaseKept() > 0) fresh = std::malloc(size > 0 ? size : 1);
    return fresh;
}

void Release(void* block) {
    if (block == nullptr) return;
    const size_t size = UsableSize(block);
    if (size < kSmallestKept || size > kLargestKept) {
        std::free(block);
        return;
    }
    void* dropped = nullptr;
    {
        Store& s = TheStore();
        std::lock_guard<std::mutex> hold(s.lock);
        int slot = -1;
        for (int i = 0; i < kKeptBlocks && slot < 0; ++i)
            if (s.kept[i].block == nullptr) slot = i;
        if (slot < 0) {
            dropped = s.kept[0].block;
            for (int i = 0; i + 1 < kKeptBlocks; ++i) s.kept[i] = s.kept[i + 1];
            slot = kKeptBlocks - 1;
        }
        s.kept[slot] = Kept{block, size};
    }
    std::free(dropped);  // outside the lock: giving memory back takes a while
}

size_t ReleaseKept() {
    Kept all[kKeptBlocks];
    {
        Store& s = TheStore();
        std::lock_guard<std::mutex> hold(s.lock);
        std::memcpy(all, s.kept, sizeof all);
        for (Kept& k : s.kept) k = Kept();
    }
    size_t bytes = 0;
    for (const Kept& k : all) {
        bytes += k.size;
        std::free(k.block);
    }
    return bytes;
}

size_t KeptBytes() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    size_t bytes = 0;
    for (const Kept& k : s.kept) bytes += k.size;
    return bytes;
}

}  // namespace pixelblocks

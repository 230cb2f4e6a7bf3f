// Large pixel blocks kept for the next picture.
//
// A 24-megapixel picture takes a 72 MB block. Fresh memory of that size comes
// from the system untouched, and the first write into it faults it in page by
// page, which costs several times more than writing memory already in place;
// giving it back costs again. Stepping through a folder of large photographs
// frees one such block and asks for another of the same size at every step,
// so the last blocks let go of are kept and handed out again.
#pragma once

#include <cstddef>

namespace pixelblocks {

// Blocks of this size and more are kept when let go of; at most kKeptBlocks
// of them, none larger than kLargestKept.
constexpr size_t kSmallestKept = size_t(8) << 20;
constexpr size_t kLargestKept = size_t(256) << 20;
constexpr int kKeptBlocks = 2;

// A block of `size` zeroed bytes, to be let go of with Release (or free): a
// kept block of at least that size and at most a quarter larger when there is
// one, else a fresh one from calloc. Null when memory is short.
void* TakeZeroed(size_t size);

// The same without the zeroing, for a caller that writes every byte it
// keeps: zeroing a large block costs a pass over it.
void* Take(size_t size);

// Lets go of a block from TakeZeroed, Take, malloc, calloc or realloc (null does
// nothing). A large one is kept, the oldest kept block making room; others
// are freed.
void Release(void* block);

// Frees every kept block. Answers how many bytes were kept.
size_t ReleaseKept();

// Bytes kept at the moment.
size_t KeptBytes();

}  // namespace pixelblocks

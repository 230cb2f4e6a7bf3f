// A ceiling on the memory that the pixel blocks of all images may hold at
// once, for tests that need memory to run short: Image::Create then refuses
// a block that would go over it, exactly as when the heap is exhausted.
#pragma once

#include <cstddef>

// Only the blocks made while a ceiling is set count; 0 (the default)
// removes the ceiling.
void SetPixelBlockBudget(size_t bytes);
// Bytes of the counted pixel blocks alive now.
size_t PixelBlockBytesInUse();

// BMP decoding and encoding of a 6000 x 4000 true-colour picture, through
// memory (the disk is not what is measured).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "image/core/Image.h"

namespace {

// One picture is 6000 * 4000 * 3 = 72,000,000 bytes of pixels.
const DWORD kWidth = 6000;
const DWORD kHeight = 4000;

const Image& Picture() {
    // Built once, on first use, and never deleted.
    static const Image* picture = [] {
        Image* img = new Image(kWidth, kHeight, 24, 1);
        for (DWORD y = 0; y < kHeight; ++y) {
            BYTE* row = img->GetBits(y);
            for (DWORD x = 0; x < kWidth; ++x) {
                // The casts keep the low 8 bits, so the pattern repeats every 256 pixels. For
                // example, x = 300 stores 44.
                row[3 * x] = static_cast<BYTE>(x);
                row[3 * x + 1] = static_cast<BYTE>(y);
                row[3 * x + 2] = static_cast<BYTE>(x ^ y);
            }
        }
        return img;
    }();
    return *picture;
}

void BM_BmpEncode24(benchmark::State& state) {
    // Encode runs on a non-const copy of the shared picture.
    Image img(Picture());
    LONG size = 0;
    for (auto _ : state) {
        BYTE* buffer = nullptr;
        // Encode allocates the buffer on each iteration, and it is released with free right after.
        if (!img.Encode(buffer, size, 1)) state.SkipWithError(img.GetLastError());
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
    // Bytes processed counts the encoded file size from the last iteration, not the raw pixel
    // bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_BmpEncode24)->Unit(benchmark::kMillisecond);

void BM_BmpDecode24(benchmark::State& state) {
    Image img(Picture());
    BYTE* buffer = nullptr;
    LONG size = 0;
    // The file is encoded once, before timing; if that fails, the benchmark is skipped without
    // running.
    if (!img.Encode(buffer, size, 1)) {
        state.SkipWithError(img.GetLastError());
        return;
    }
    for (auto _ : state) {
        // A new Image each iteration, so every decode includes its own allocation.
        Image out;
        if (!out.Decode(buffer, static_cast<DWORD>(size), 1)) state.SkipWithError(out.GetLastError());
        benchmark::DoNotOptimize(out.GetDIB());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    // The encoded buffer is released only after all decode iterations are done.
    std::free(buffer);
}
BENCHMARK(BM_BmpDecode24)->Unit(benchmark::kMillisecond);

}  // namespace

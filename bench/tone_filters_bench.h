// Pictures and the timing loop shared by the tone and filter benchmarks.
//
// Each operation runs on a 6000 x 4000 and a 1000 x 1000 24-bit picture,
// "warm" (the same picture again and again, its memory long touched) and
// "cold" (a fresh copy of the picture each iteration, made outside the
// timing). The time is the operation's alone (manual timing), in ms.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "image/core/Image.h"
#include "image/ops/filters/FiltersReference.h"
#include "image/ops/tone/ToneReference.h"
#include "image/parallel/Parallel.h"

namespace tonebench {

// A photograph-like picture: smooth gradients with grain, every pixel
// written (so its pages are in memory).
inline const Image& Picture(DWORD w, DWORD h, DWORD bpp) {
    static std::map<uint64_t, std::unique_ptr<Image>> cache;
    const uint64_t key = (static_cast<uint64_t>(w) << 32) ^ (static_cast<uint64_t>(h) << 8) ^ bpp;
    std::unique_ptr<Image>& slot = cache[key];
    if (!slot) {
        Image rgb(w, h, 24);
        uint32_t seed = 12345;
        for (DWORD y = 0; y < h; ++y) {
            BYTE* p = rgb.GetBits(y);
            for (DWORD x = 0; x < w; ++x, p += 3) {
                seed = seed * 1103515245u + 12345u;
                const int grain = static_cast<int>((seed >> 16) & 31) - 16;
                const int base = static_cast<int>((x * 255) / w);
                const int vert = static_cast<int>((y * 255) / h);
                auto clamp = [](int v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
                p[0] = clamp((base + vert) / 2 + grain);
                p[1] = clamp(255 - base + grain / 2);
                p[2] = clamp(vert + grain);
            }
        }
        if (bpp == 8) rgb.GrayScale();
        slot.reset(new Image(rgb));
    }
    return *slot;
}

using Op = std::function<void(Image&)>;

// CPU time of the whole process (all its threads), seconds. The machine
// the benchmarks run on is shared, so wall time alone says little.
inline double ProcessCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline void Run(benchmark::State& state, DWORD w, DWORD h, DWORD bpp, bool cold, int threads, const Op& op) {
    Image warm(Picture(w, h, bpp));
    const int oldLimit = parallel::ThreadLimit();
    parallel::SetThreadLimit(threads);
    double cpu = 0;
    for (auto _ : state) {
        Image fresh;
        Image* target = &warm;
        if (cold) {
            fresh.Copy(Picture(w, h, bpp));
            target = &fresh;
        }
        const double c0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        op(*target);
        const auto t1 = std::chrono::steady_clock::now();
        cpu += ProcessCpuSeconds() - c0;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        benchmark::DoNotOptimize(target->GetBits(0));
    }
    parallel::SetThreadLimit(oldLimit);
    // Milliseconds of CPU per operation (all threads).
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

// Registers name/WxH/{warm,cold}/{1,2}thread for both sizes; warmToo false
// for operations that change the picture's kind (they run cold only), and
// oneThreadOnly for those that never split their work.
inline void Register(const std::string& name, const Op& op, bool warmToo = true, DWORD bpp = 24,
                     bool oneThreadOnly = false) {
    static const DWORD kSizes[][2] = {{6000, 4000}, {1000, 1000}};
    for (const auto& size : kSizes) {
        for (int cold = warmToo ? 0 : 1; cold < 2; ++cold) {
            for (int threads = 1; threads <= (oneThreadOnly ? 1 : 2); ++threads) {
                const std::string full = name + "/" + std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                                         (cold ? "/cold" : "/warm") + "/" + std::to_string(threads) + "thread";
                const DWORD w = size[0], h = size[1];
                // A cold iteration first copies the picture into fresh memory, which
                // costs far more than most operations: a few iterations suffice.
                benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
                    full.c_str(), [=](benchmark::State& s) { Run(s, w, h, bpp, cold == 1, threads, op); });
                b->UseManualTime()->Unit(benchmark::kMillisecond);
                if (cold == 1) b->Iterations(size[0] > 2000 ? 4 : 20);
            }
        }
    }
}

}  // namespace tonebench

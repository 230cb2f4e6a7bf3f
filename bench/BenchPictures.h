// Pictures and sizes shared by the transform, colour-depth and dispatcher
// benchmarks, and the size grid the first two register their runs on.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "image/core/Image.h"

namespace benchpics {

// A 24-bit picture that behaves like a photograph for these operations:
// smooth gradients and soft shapes with a little grain, so that it holds
// hundreds of thousands of distinct colours and long runs of none.
inline void FillPhoto(Image& img, DWORD width, DWORD height) {
    img.Create(width, height, 24);
    uint32_t s = 12345;
    for (DWORD y = 0; y < height; ++y) {
        BYTE* row = img.GetBits(y);
        const int fy = static_cast<int>(y * 1024 / height);
        for (DWORD x = 0; x < width; ++x) {
            const int fx = static_cast<int>(x * 1024 / width);
            s = s * 1664525u + 1013904223u;
            const int grain = static_cast<int>((s >> 24) & 7) - 3;
            const int dx = fx - 600, dy = fy - 400;
            const int blob = (dx * dx + dy * dy) < 90000 ? 60 : 0;
            int b = fx / 5 + fy / 9 + grain + blob;
            int g = (fx + fy) / 9 + 40 + grain;
            int r = 220 - fy / 5 + ((fx / 64) & 1) * 12 + grain - blob / 2;
            row[x * 3] = static_cast<BYTE>(b < 0 ? 0 : (b > 255 ? 255 : b));
            row[x * 3 + 1] = static_cast<BYTE>(g < 0 ? 0 : (g > 255 ? 255 : g));
            row[x * 3 + 2] = static_cast<BYTE>(r < 0 ? 0 : (r > 255 ? 255 : r));
        }
    }
}

// One master picture per size, made once.
inline const Image& Photo(DWORD width, DWORD height) {
    static std::map<std::pair<DWORD, DWORD>, Image*> pictures;
    Image*& p = pictures[std::make_pair(width, height)];
    if (p == nullptr) {
        p = new Image;
        FillPhoto(*p, width, height);
    }
    return *p;
}

// A fresh image holding the master picture (new block, every page written).
inline void FreshCopy(Image& img, const Image& master) {
    img.Destroy();
    img.Copy(master, true, false, false);
}

struct Size {
    DWORD w, h;
    const char* name;
};

inline const Size kSizes[] = {{6000, 4000, "6000x4000"}, {1000, 1000, "1000x1000"}};

// Registers run(state, size, cold, threads) for every size, warm and cold,
// with one thread and, when the operation is threaded, two, as
// "<prefix>/<size>/<warm|cold>/threads:<n>"; the large size runs
// bigIterations times, the small one smallIterations.
template <class RunFn>
void RegisterSizeGrid(const std::string& prefix, bool threaded, int bigIterations, int smallIterations, RunFn run) {
    for (const Size& size : kSizes) {
        for (bool cold : {false, true}) {
            for (int threads : {1, 2}) {
                if (threads == 2 && !threaded) continue;
                const std::string name =
                    prefix + "/" + size.name + (cold ? "/cold" : "/warm") + "/threads:" + std::to_string(threads);
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) { run(st, size, cold, threads); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(size.w > 1000 ? bigIterations : smallIterations);
            }
        }
    }
}

}  // namespace benchpics

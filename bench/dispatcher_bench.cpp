// Every effect command as the dispatcher runs it (through the effect table,
// with its fixed arguments), on a 6000 x 4000 and a 1000 x 1000 24-bit
// picture. Each iteration starts from a fresh copy of the picture (the copy
// is not timed), as a command does on the current picture; the operation's
// own allocations therefore fault in their pages, as in the program.
// Decrease Color Debth runs as the dialog leaves it for a photograph: 8 bits,
// error diffusion, octree palette; Dither with both methods.
//
//   lumora_bench --benchmark_filter=Dispatcher
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "BenchPictures.h"
#include "effects/EffectTable.h"

namespace {

using benchpics::kSizes;
using benchpics::Size;

void Run(benchmark::State& state, UINT id, const lumora::EffectParams& params, const Size& size) {
    const Image& master = benchpics::Photo(size.w, size.h);
    Image work;
    std::srand(1);
    for (auto _ : state) {
        state.PauseTiming();
        benchpics::FreshCopy(work, master);
        state.ResumeTiming();
        lumora::RunEffectOperation(id, work, params);
        benchmark::DoNotOptimize(work.GetDIB());
    }
}

void Add(const std::string& name, UINT id, const lumora::EffectParams& params) {
    for (const Size& size : kSizes) {
        benchmark::RegisterBenchmark(("Dispatcher/" + name + "/" + size.name).c_str(),
                                     [=](benchmark::State& st) { Run(st, id, params, size); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(size.w > 1000 ? 3 : 10);
    }
}

int Register() {
    size_t count = 0;
    const lumora::EffectEntry* table = lumora::EffectTable(&count);
    for (size_t k = 0; k < count; ++k) {
        if (table[k].cliName != nullptr) Add(table[k].cliName, table[k].id, lumora::EffectParams());
    }
    lumora::EffectParams depth;
    depth.targetBpp = 8;
    depth.errorDiffusion = true;
    depth.useQuantizer = true;
    Add("decrease-bpp=8,1,1", lumora::kCmdDecreaseDepth, depth);
    for (int method : {0, 1}) {
        lumora::EffectParams dither;
        dither.ditherMethod = method;
        Add("dither=" + std::to_string(method), lumora::kCmdDither, dither);
    }
    return 0;
}

const int kRegistered = Register();

}  // namespace

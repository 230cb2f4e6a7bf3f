// Colour depth, the octree quantizer and dithering on a 6000 x 4000 and a
// 1000 x 1000 24-bit picture, at the arguments of the effect dispatcher.
//
//   lumora_bench --benchmark_filter=Depth
//
// Every iteration works on a fresh copy of the picture (made outside the
// timing): these operations replace the picture. warm: the copy was just
// written, so its pages are in memory; cold: in addition the caches are
// flushed of it by walking a block larger than the last-level cache.
// threads: 1 = one thread, 2 = the default.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "image/ops/depth/DepthReference.h"
#include "image/core/Image.h"
#include "image/ops/depth/PaletteOctree.h"
#include "image/parallel/Parallel.h"

namespace {

using benchpics::kSizes;
using benchpics::Size;

void FlushCaches() {
    static std::vector<BYTE> block(std::size_t(96) << 20, 1);
    unsigned sum = 0;
    for (std::size_t i = 0; i < block.size(); i += 64) sum += block[i]++;
    benchmark::DoNotOptimize(sum);
}

// What "Decrease Color Debth" runs with "Optimised palette" ticked: the
// octree over the picture, then the depth change with its palette.
bool OctreeDecrease(Image& img, DWORD bpp, bool diffusion) {
    const DWORD colors = bpp == 1 ? 2 : (bpp == 4 ? 16 : 256);
    PaletteOctree tree(bpp == 1 ? 8 : 7, colors);
    RGBQUAD table[256] = {};
    tree.Feed(img.GetDIB());
    tree.FillPalette(table);
    return img.DecreaseBpp(bpp, diffusion, table);
}

struct DepthOp {
    std::string name;
    bool threaded;
    std::function<bool(Image&)> run;
    bool from8;  // runs on the picture made 8-bit first
};

std::vector<DepthOp> Ops() {
    return {
        {"DecreaseBpp8/diffusion/octree", false, [](Image& i) { return OctreeDecrease(i, 8, true); }, false},
        {"DecreaseBpp8/octree", true, [](Image& i) { return OctreeDecrease(i, 8, false); }, false},
        {"DecreaseBpp8/diffusion/standard", false, [](Image& i) { return i.DecreaseBpp(8, true); }, false},
        {"DecreaseBpp4/diffusion/octree", false, [](Image& i) { return OctreeDecrease(i, 4, true); }, false},
        {"DecreaseBpp1/diffusion", false, [](Image& i) { return i.DecreaseBpp(1, true); }, false},
        {"OctreeFeed256", false,
         [](Image& i) {
             PaletteOctree tree(7, 256);
             RGBQUAD table[256] = {};
             const bool ok = tree.Feed(i.GetDIB());
             tree.FillPalette(table);
             return ok;
         },
         false},
        {"Dither/ordered", true, [](Image& i) { return i.Dither(1); }, false},
        {"Dither/floyd-steinberg", false, [](Image& i) { return i.Dither(0); }, false},
        {"IncreaseBpp24/from8", true, [](Image& i) { return i.IncreaseBpp(24); }, true},
    };
}

void Run(benchmark::State& state, const DepthOp& op, const Size& size, bool cold, int threads) {
    parallel::SetThreadLimit(threads);
    const Image& photo = benchpics::Photo(size.w, size.h);
    Image master;
    master.Copy(photo);
    if (op.from8) master.DecreaseBpp(8, false);
    Image work;
    for (auto _ : state) {
        state.PauseTiming();
        benchpics::FreshCopy(work, master);
        if (cold) FlushCaches();
        state.ResumeTiming();
        const bool ok = op.run(work);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("operation failed");
    }
    parallel::SetThreadLimit(2);
}

int Register() {
    for (const DepthOp& op : Ops()) {
        benchpics::RegisterSizeGrid(
            "Depth/" + op.name, op.threaded, 3, 10,
            [op](benchmark::State& st, const Size& size, bool cold, int threads) { Run(st, op, size, cold, threads); });
    }
    // The pixel-by-pixel reference, for scale.
    benchmark::RegisterBenchmark("DepthReference/DecreaseBpp8/diffusion/standard/1000x1000",
                                 [](benchmark::State& st) {
                                     const Image& photo = benchpics::Photo(1000, 1000);
                                     Image work;
                                     for (auto _ : st) {
                                         st.PauseTiming();
                                         benchpics::FreshCopy(work, photo);
                                         st.ResumeTiming();
                                         benchmark::DoNotOptimize(reference::DecreaseBpp(work, 8, true, nullptr));
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return 0;
}

const int kRegistered = Register();

}  // namespace

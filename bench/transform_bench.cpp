// Geometric transforms on a 6000 x 4000 and a 1000 x 1000 24-bit picture,
// at the arguments of the effect dispatcher and the dialogs.
//
//   lumora_bench --benchmark_filter=Transform
//
// warm: the source picture is the same every iteration (its pages are in
//       memory); what the operation allocates is new each time, as in use.
// cold: a fresh copy of the picture every iteration (made outside the
//       timing), so nothing of it is in the caches.
// threads: 1 = one thread, 2 = the default (two where the machine has two).
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

#include "BenchPictures.h"
#include "image/core/Image.h"
#include "image/ops/transform/TransformReference.h"
#include "image/parallel/Parallel.h"

namespace {

using benchpics::kSizes;
using benchpics::Size;

// An operation: either writes into `out` (source untouched) or changes the
// image itself.
struct TransformOp {
    std::string name;
    bool usesOut;
    std::function<bool(Image&, Image*, const Size&)> run;
};

void Run(benchmark::State& state, const TransformOp& op, const Size& size, bool cold, int threads) {
    parallel::SetThreadLimit(threads);
    const Image& master = benchpics::Photo(size.w, size.h);
    Image work;
    Image out;
    benchpics::FreshCopy(work, master);
    for (auto _ : state) {
        // Warm operations on the picture itself (Flip, Mirror) just repeat.
        if (cold) {
            state.PauseTiming();
            benchpics::FreshCopy(work, master);
            state.ResumeTiming();
        }
        const bool ok = op.run(work, op.usesOut ? &out : nullptr, size);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("operation failed");
    }
    parallel::SetThreadLimit(2);
}

std::vector<TransformOp> Ops() {
    std::vector<TransformOp> ops;
    // The Resize dialog: mode 0 "Bilinear" (a box average when a 24-bit
    // picture shrinks both ways), 1 "Nearest Pixel", 2 "Bicubic".
    auto two3 = [](const Size& s) { return std::make_pair(LONG(s.w * 2 / 3), LONG((s.h * 2 + 2) / 3)); };
    auto half = [](const Size& s) { return std::make_pair(LONG(s.w / 2), LONG(s.h / 2)); };
    for (int mode : {0, 1, 2}) {
        ops.push_back(
            {"ResampleTwoThirds/mode" + std::to_string(mode), true, [=](Image& img, Image* out, const Size& s) {
                 const auto n = two3(s);
                 return img.Resample(n.first, n.second, mode, out);
             }});
        ops.push_back({"ResampleHalf/mode" + std::to_string(mode), true, [=](Image& img, Image* out, const Size& s) {
                           const auto n = half(s);
                           return img.Resample(n.first, n.second, mode, out);
                       }});
    }
    // Mode 0 where the bilinear blend applies: shrinking the width only.
    ops.push_back({"ResampleWidthTwoThirds/bilinear", true, [=](Image& img, Image* out, const Size& s) {
                       return img.Resample(LONG(s.w * 2 / 3), LONG(s.h), 0, out);
                   }});
    ops.push_back({"Rotate30", true, [](Image& img, Image* out, const Size&) { return img.Rotate(30.0f, out); }});
    ops.push_back({"Rotate180", true, [](Image& img, Image* out, const Size&) { return img.Rotate(180.0f, out); }});
    ops.push_back({"RotateLeft", true, [](Image& img, Image* out, const Size&) { return img.RotateLeft(out); }});
    ops.push_back({"RotateRight", true, [](Image& img, Image* out, const Size&) { return img.RotateRight(out); }});
    ops.push_back({"Flip", false, [](Image& img, Image*, const Size&) { return img.Flip(); }});
    ops.push_back({"Mirror", false, [](Image& img, Image*, const Size&) { return img.Mirror(); }});
    ops.push_back({"CropCentre", true, [](Image& img, Image* out, const Size& s) {
                       return img.Crop(LONG(s.w / 4), LONG(s.h / 4), LONG(s.w * 3 / 4), LONG(s.h * 3 / 4), out);
                   }});
    return ops;
}

// Operations that split rows over threads: measured with one and with two.
bool Threaded(const std::string& name) {
    return name.find("Flip") == std::string::npos && name.find("Mirror") == std::string::npos &&
           name.find("Crop") == std::string::npos && name.find("/mode0") == std::string::npos;
}

// A 6000 x 4000 24-bit picture of random values in [lowest, highest],
// made once per range.
const Image& NoisePicture(int lowest, int highest) {
    static std::map<std::pair<int, int>, Image*> pictures;
    Image*& p = pictures[std::make_pair(lowest, highest)];
    if (p == nullptr) {
        p = new Image;
        p->Create(6000, 4000, 24);
        uint32_t seed = 99;
        for (DWORD y = 0; y < 4000; ++y) {
            BYTE* row = p->GetBits(y);
            for (DWORD i = 0; i < 6000 * 3; ++i) {
                seed = seed * 1664525u + 1013904223u;
                row[i] = static_cast<BYTE>(lowest + (seed >> 24) % (highest - lowest + 1));
            }
        }
    }
    return *p;
}

int Register() {
    for (const TransformOp& op : Ops()) {
        benchpics::RegisterSizeGrid(
            "Transform/" + op.name, Threaded(op.name), 5, 30,
            [op](benchmark::State& st, const Size& size, bool cold, int threads) { Run(st, op, size, cold, threads); });
    }
    // The box average on pictures whose sums fall on whole quotients, where
    // the corner remainders decide every value: a flat picture of value 1 and
    // dark noise (values 0 to 4), at two thirds and three quarters, one thread.
    struct Plain {
        const char* name;
        int lowest, highest;
    };
    for (const Plain& pic : {Plain{"Flat1", 1, 1}, Plain{"DarkNoise", 0, 4}}) {
        for (int quarters : {0, 3}) {
            const std::string name = std::string("Transform/BoxAverage") +
                                     (quarters ? "ThreeQuarters/" : "TwoThirds/") + pic.name + "/6000x4000";
            benchmark::RegisterBenchmark(name.c_str(),
                                         [=](benchmark::State& st) {
                                             const Image& master = NoisePicture(pic.lowest, pic.highest);
                                             parallel::SetThreadLimit(1);
                                             const LONG nw = quarters ? 4500 : 4000, nh = quarters ? 3000 : 2667;
                                             Image out;
                                             for (auto _ : st)
                                                 benchmark::DoNotOptimize(master.Resample(nw, nh, 0, out));
                                             parallel::SetThreadLimit(2);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(5);
        }
    }
    // The pixel-by-pixel references, for scale (1000 x 1000 only).
    const Size small = kSizes[1];
    benchmark::RegisterBenchmark("TransformReference/Rotate30/1000x1000",
                                 [=](benchmark::State& st) {
                                     const Image& master = benchpics::Photo(small.w, small.h);
                                     Image img(master), out;
                                     for (auto _ : st) benchmark::DoNotOptimize(reference::Rotate(img, 30.0f, &out));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("TransformReference/ResampleTwoThirds/mode2/1000x1000",
                                 [=](benchmark::State& st) {
                                     const Image& master = benchpics::Photo(small.w, small.h);
                                     Image img(master), out;
                                     for (auto _ : st)
                                         benchmark::DoNotOptimize(reference::Resample(img, 666, 667, 2, &out));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    return 0;
}

const int kRegistered = Register();

}  // namespace

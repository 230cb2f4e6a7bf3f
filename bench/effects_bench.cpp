// Benchmarks of the channel members, Mix, Combine, the split members and
// the program's own effects ("Ellipse", "Pixelize", "Warp"), on a 6000 x
// 4000 and a 1000 x 1000 24-bit picture, with the arguments the effect
// dispatcher and the dialogs pass.
//
//   lumora_bench --benchmark_filter=Fx
//
// Arguments: size (0 = 6000 x 4000, 1 = 1000 x 1000), threads (1 or the
// default 2) where the operation splits rows over threads. "Warm" runs
// repeat the operation on one picture; "Cold" runs start each iteration
// from a fresh copy (the copy is not timed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "effects/EffectsReference.h"
#include "effects/LineWarp.h"
#include "effects/PixelEffects.h"
#include "image/core/Image.h"
#include "image/parallel/Parallel.h"
#include "image/ops/mix/MixReference.h"

namespace {

// The row index matches the size argument state.range(0): 0 is 6000 x 4000 and 1 is 1000 x 1000.
const DWORD kSizes[2][2] = {{6000, 4000}, {1000, 1000}};

// A photograph-like picture: smooth gradients with noise, so that runs of
// equal colours are rare and branches are not predictable.
const Image& Picture(int size, int variant = 0) {
    // Pictures are kept until the program ends. The unique_ptr gives each picture a fixed address
    // that later map insertions do not move.
    static std::map<int, std::unique_ptr<Image>> cache;
    // Keys stay distinct while variant < 16. For example, size 1, variant 1 gives key 17.
    const int key = size * 16 + variant;
    auto it = cache.find(key);
    if (it != cache.end()) return *it->second;
    const DWORD w = kSizes[size][0], h = kSizes[size][1];
    std::unique_ptr<Image> image(new Image(w, h, 24));
    // The seed depends on key + 1, so every size and variant gets its own noise. Variant 1
    // therefore differs from variant 0 at the same size.
    uint64_t s = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(key + 1);
    for (DWORD y = 0; y < h; ++y) {
        BYTE* row = image->GetBits(y);
        for (DWORD x = 0; x < w; ++x) {
            // Three xorshift steps (13, 7, 17) advance the 64-bit state once per pixel.
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            row[3 * x] = static_cast<BYTE>((x * 255 / w) ^ (s & 31));
            // Green is a vertical gradient plus 0..15, and sums above 255 wrap on the BYTE cast.
            // For example, 254 + 15 = 269 becomes 13.
            row[3 * x + 1] = static_cast<BYTE>((y * 255 / h) + ((s >> 8) & 15));
            row[3 * x + 2] = static_cast<BYTE>(((x + y) * 255 / (w + h)) + ((s >> 16) & 7));
        }
    }
    // Stores the picture and returns a reference to it in one step; the moved-from local is empty
    // afterwards.
    return *(cache[key] = std::move(image));
}

// SplitRGB writes three grey pictures, and the channel selects which one is returned by value.
// BM_FxCombine takes indices 2, 1 and 0 as its r, g and b.
Image GrayOf(const Image& picture, int channel) {
    Image parts[3];
    picture.SplitRGB(&parts[0], &parts[1], &parts[2]);
    return parts[channel];
}

// Builds a label such as "warm 1000x1000" and sets items to iterations times pixels, for example
// 24,000,000 per iteration at size 0. It reads iterations(), so it is called after the loop.
void SetLabel(benchmark::State& state, const char* how) {
    const int size = static_cast<int>(state.range(0));
    state.SetLabel(std::string(how) + " " + std::to_string(kSizes[size][0]) + "x" + std::to_string(kSizes[size][1]));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSizes[size][0] * kSizes[size][1]);
}

// Runs `op` on a picture: warm on one working picture, cold on a fresh copy
// per iteration.
template <typename Op>
void RunOnPicture(benchmark::State& state, bool cold, Op op) {
    const int size = static_cast<int>(state.range(0));
    // A second argument of 0 or less falls back to 2 threads. Every registration in this file
    // passes 1 or 2.
    parallel::SetThreadLimit(state.range(1) > 0 ? static_cast<int>(state.range(1)) : 2);
    const Image& base = Picture(size);
    // The operation always works on this copy, so the cached picture stays unchanged for later
    // benchmarks.
    Image work(base);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            // A cold run restores the original pixels before each iteration, with the timer
            // paused. A warm run applies the operation again to its own previous result.
            work = base;
            state.ResumeTiming();
        }
        op(work);
        // ClobberMemory keeps the compiler from dropping or deferring the operation's writes.
        benchmark::ClobberMemory();
    }
    // Restores the default limit of 2 so that the following benchmarks do not inherit a single
    // thread.
    parallel::SetThreadLimit(2);
    SetLabel(state, cold ? "cold" : "warm");
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
    // Four runs: each size with 1 and with 2 threads.
    for (int size = 0; size < 2; ++size)
        for (int threads : {1, 2}) b->Args({size, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void SingleArgs(benchmark::internal::Benchmark* b) {
    // Two runs, one per size, each with one thread; the cold channel runs use only these.
    for (int size = 0; size < 2; ++size) b->Args({size, 1});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// ---- Channel members ---------------------------------------------------------

#define LUMORA_CHANNEL_BENCH(Member)                              \
    void BM_FxChannel_##Member##_Warm(benchmark::State& state) {  \
        RunOnPicture(state, false, [](Image& i) { i.Member(); }); \
    }                                                             \
    BENCHMARK(BM_FxChannel_##Member##_Warm)->Apply(ThreadArgs);   \
    void BM_FxChannel_##Member##_Cold(benchmark::State& state) {  \
        RunOnPicture(state, true, [](Image& i) { i.Member(); });  \
    }                                                             \
    BENCHMARK(BM_FxChannel_##Member##_Cold)->Apply(SingleArgs);

// Each use defines and registers a warm benchmark over ThreadArgs and a cold one over SingleArgs.
// For example, ChannelRed gives BM_FxChannel_ChannelRed_Warm and BM_FxChannel_ChannelRed_Cold.
LUMORA_CHANNEL_BENCH(ChannelRed)
LUMORA_CHANNEL_BENCH(ChannelGreen)
LUMORA_CHANNEL_BENCH(ChannelBlue)
LUMORA_CHANNEL_BENCH(MaskRed)
LUMORA_CHANNEL_BENCH(MaskGreen)
LUMORA_CHANNEL_BENCH(MaskBlue)
LUMORA_CHANNEL_BENCH(RGBxBGR)
LUMORA_CHANNEL_BENCH(RGBxBRG)
LUMORA_CHANNEL_BENCH(RGBxGBR)
LUMORA_CHANNEL_BENCH(RGBxGRB)
LUMORA_CHANNEL_BENCH(RGBxRBG)

#undef LUMORA_CHANNEL_BENCH

void BM_FxChannel_RGBxBRG_Reference(benchmark::State& state) {
    // The reference is registered only at 1000 x 1000 with one thread.
    RunOnPicture(state, false, [](Image& i) { reference::RGBxBRG(i); });
}
BENCHMARK(BM_FxChannel_RGBxBRG_Reference)->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// A rectangular selection over the middle half, as a user would drag it.
void BM_FxChannel_RGBxBGR_Selection(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    Image work(Picture(size));
    RECT r;
    // At 6000 x 4000 the rectangle spans x 1500..4500, with bottom 1000 and top 3000.
    r.left = static_cast<LONG>(kSizes[size][0] / 4);
    r.right = static_cast<LONG>(kSizes[size][0] * 3 / 4);
    r.bottom = static_cast<LONG>(kSizes[size][1] / 4);
    r.top = static_cast<LONG>(kSizes[size][1] * 3 / 4);
    work.SelectionAddRect(r);
    // The thread limit is set after the selection is added and before the first, untimed call.
    parallel::SetThreadLimit(static_cast<int>(state.range(1)));
    work.RGBxBGR();  // maps the mask's untouched zero pages before timing
    for (auto _ : state) {
        work.RGBxBGR();
        benchmark::ClobberMemory();
    }
    parallel::SetThreadLimit(2);
    SetLabel(state, "warm, selection");
}
BENCHMARK(BM_FxChannel_RGBxBGR_Selection)->Apply(ThreadArgs);

// ---- Mix ------------------------------------------------------------------------

void BM_FxMix(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int op = static_cast<int>(state.range(1));
    // Variant 1 gives the source pixels that differ from the destination, so operations such as
    // Xor and Sub do not act on identical inputs.
    const Image& source = Picture(size, 1);
    Image work(Picture(size));
    for (auto _ : state) {
        // Mix writes into work each time, so every iteration mixes into the result of the previous
        // one.
        work.Mix(source, static_cast<Image::ImageOpType>(op), 0, 0);
        benchmark::ClobberMemory();
    }
    static const char* const kNames[] = {"Add", "And",         "Xor", "Or", "Mask", "Source Copy", "Destination Copy",
                                         "Sub", "Source Blend"};
    // The label is indexed by the same op value as the cast above, so it names the mode correctly
    // only while these names follow the order of ImageOpType.
    SetLabel(state, kNames[op]);
}
// 2 sizes times 9 modes gives 18 runs.
BENCHMARK(BM_FxMix)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FxMix_Reference(benchmark::State& state) {
    const Image& source = Picture(1, 1);
    Image work(Picture(1));
    // The reference runs at size 1 with only modes 0 and 8, as registered below.
    for (auto _ : state) reference::Mix(work, source, static_cast<int>(state.range(1)), 0, 0);
    SetLabel(state, "reference");
}
BENCHMARK(BM_FxMix_Reference)->Args({1, 0})->Args({1, 8})->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Combine and split ------------------------------------------------------

void BM_FxSplitHSL_Saturation(benchmark::State& state) {
    RunOnPicture(state, false, [](Image& i) {
        // The saturation picture is created and filled inside the timed body, so its allocation is
        // part of each measurement.
        Image saturation;
        i.SplitHSL(nullptr, &saturation, nullptr);
    });
}
BENCHMARK(BM_FxSplitHSL_Saturation)->Apply(ThreadArgs);

void BM_FxSplitRGB(benchmark::State& state) {
    RunOnPicture(state, false, [](Image& i) {
        Image r, g, b;
        i.SplitRGB(&r, &g, &b);
    });
}
BENCHMARK(BM_FxSplitRGB)->Apply(ThreadArgs);

void BM_FxCombine(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const LONG space = static_cast<LONG>(state.range(1));
    const Image& base = Picture(size);
    // The grey planes are made once, before timing; only Combine and its output's allocation are
    // timed.
    Image r = GrayOf(base, 2), g = GrayOf(base, 1), b = GrayOf(base, 0);
    for (auto _ : state) {
        Image out;
        // The space value 0..4 also indexes kNames below; the fourth plane is passed as nullptr.
        out.Combine(&r, &g, &b, nullptr, space);
        benchmark::ClobberMemory();
    }
    static const char* const kNames[] = {"RGB", "HSL", "YUV", "YIQ", "XYZ"};
    SetLabel(state, kNames[space]);
}
// 2 sizes times 5 spaces gives 10 runs.
BENCHMARK(BM_FxCombine)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Ellipse, Pixelize, Warp ---------------------------------------------------

void BM_FxEllipse(benchmark::State& state) {
    RunOnPicture(state, false, [](Image& i) { EllipseMap(i); });
}
BENCHMARK(BM_FxEllipse)->Apply(ThreadArgs);

void BM_FxPixelize_Warm(benchmark::State& state) {
    RunOnPicture(state, false, [](Image& i) { PixelizeBlocks(i); });
}
BENCHMARK(BM_FxPixelize_Warm)->Apply(ThreadArgs);

void BM_FxPixelize_Cold(benchmark::State& state) {
    RunOnPicture(state, true, [](Image& i) { PixelizeBlocks(i); });
}
BENCHMARK(BM_FxPixelize_Cold)->Apply(ThreadArgs);

void BM_FxPixelize_Reference(benchmark::State& state) {
    RunOnPicture(state, false, [](Image& i) { reference::PixelizeBlocks(i); });
}
BENCHMARK(BM_FxPixelize_Reference)->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// The Warp dialog at its starting intensity 4, with a fixed seed.
LineWarp DialogWarp(int size) {
    LineWarp warp;
    // Seeding rand with 1 right before AddWarpLines makes every call for the same size produce the
    // same lines. Warm, cold, engine and reference runs therefore warp alike.
    std::srand(1);
    AddWarpLines(warp, static_cast<LONG>(kSizes[size][0]), static_cast<LONG>(kSizes[size][1]), 4);
    return warp;
}

void BM_FxWarp_Warm(benchmark::State& state) {
    const LineWarp warp = DialogWarp(static_cast<int>(state.range(0)));
    // The lambda holds warp by reference; warp lives on this frame until RunOnPicture returns.
    RunOnPicture(state, false, [&warp](Image& i) { WarpImage(i, warp); });
}
BENCHMARK(BM_FxWarp_Warm)->Apply(ThreadArgs);

void BM_FxWarp_Cold(benchmark::State& state) {
    const LineWarp warp = DialogWarp(static_cast<int>(state.range(0)));
    RunOnPicture(state, true, [&warp](Image& i) { WarpImage(i, warp); });
}
BENCHMARK(BM_FxWarp_Cold)->Apply(ThreadArgs);

// LineWarp::Run between two RgbBuffers: the engine alone.
void BM_FxLineWarpRun(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    parallel::SetThreadLimit(static_cast<int>(state.range(1)));
    RgbBuffer source, destination;
    // The conversion to a buffer happens before timing. The destination buffer is reused by every
    // Run.
    ImageToRgbBuffer(Picture(size), source);
    LineWarp warp = DialogWarp(size);
    for (auto _ : state) {
        warp.Run(destination, source);
        benchmark::ClobberMemory();
    }
    parallel::SetThreadLimit(2);
    SetLabel(state, "buffers");
}
BENCHMARK(BM_FxLineWarpRun)->Apply(ThreadArgs);

void BM_FxWarp_Reference(benchmark::State& state) {
    // Size index 1 matches the 1000 x 1000 picture chosen by Args({1, 1}).
    const LineWarp warp = DialogWarp(1);
    RunOnPicture(state, false, [&warp](Image& i) { reference::WarpImage(i, warp); });
}
BENCHMARK(BM_FxWarp_Reference)->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

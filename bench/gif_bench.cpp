// GIF writers and reader on a 6000 x 4000 picture of 8 bits: a smooth
// photograph-like scene reduced to a 6 x 6 x 6 colour cube with an ordered
// dither, so that it has both long runs and busy areas, as a quantized photo
// has.
//   lumora_bench --benchmark_filter=Gif
// The counter ms_per_MP is the time per megapixel (goal for the default
// run-length writer: 12 ms or less).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/codecs/gif/GifImage.h"
#include "image/core/Image.h"

namespace {

const DWORD kWidth = 6000;
const DWORD kHeight = 4000;

const Image& Picture() {
    static Image* picture = [] {
        Image* img = new Image(kWidth, kHeight, 8, 2);
        for (int i = 0; i < 216; ++i)
            img->SetPaletteColor(static_cast<BYTE>(i), static_cast<BYTE>((i / 36) * 51),
                                 static_cast<BYTE>((i / 6 % 6) * 51), static_cast<BYTE>((i % 6) * 51));
        static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        for (DWORD y = 0; y < kHeight; ++y) {
            BYTE* row = img->GetBits(y);
            for (DWORD x = 0; x < kWidth; ++x) {
                // Sky, a hill and some texture.
                const double fx = x / static_cast<double>(kWidth);
                const double fy = y / static_cast<double>(kHeight);
                const bool hill = fy < 0.35 + 0.1 * std::sin(fx * 9.0);
                double r = hill ? 60 + 80 * fx : 90 + 120 * fy;
                double g = hill ? 120 + 60 * std::sin(fx * 40 + fy * 30) : 140 + 90 * fy;
                double b = hill ? 40 + 30 * fy : 200 + 50 * fx;
                if (hill && ((x / 97 + y / 61) % 7 == 0)) r += 100 * std::sin(x * 0.7) * std::cos(y * 0.9);
                const double t = (kBayer[y & 3][x & 3] - 7.5) * 3.2;
                auto level = [&](double v) {
                    int q = static_cast<int>((v + t) / 51.0 + 0.5);
                    return q < 0 ? 0 : q > 5 ? 5 : q;
                };
                row[x] = static_cast<BYTE>(level(r) * 36 + level(g) * 6 + level(b));
            }
        }
        return img;
    }();
    return *picture;
}

std::vector<BYTE> Encoded(DWORD option) {
    Image& src = const_cast<Image&>(Picture());
    GifImage gif;
    gif.Ghost(src);
    gif.SetEncodeOption(option);
    MemoryStream s;
    s.Open();
    gif.Encode(&s);
    std::vector<BYTE> out(static_cast<size_t>(s.Size()));
    s.Seek(0, SEEK_SET);
    s.Read(out.data(), 1, out.size());
    return out;
}

void SetCounters(benchmark::State& state, size_t bytes) {
    const double mp = kWidth * static_cast<double>(kHeight) / 1e6;
    state.counters["ms_per_MP"] = benchmark::Counter(static_cast<double>(state.iterations()) * mp / 1e3,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

// Argument: encodeOption (0 run-length, 1 uncoded, 2 LZW).
void BM_GifEncode(benchmark::State& state) {
    Image& src = const_cast<Image&>(Picture());
    size_t bytes = 0;
    for (auto _ : state) {
        GifImage gif;
        gif.Ghost(src);
        gif.SetEncodeOption(static_cast<DWORD>(state.range(0)));
        MemoryStream s;
        s.Open();
        if (!gif.Encode(&s)) state.SkipWithError("encode failed");
        bytes = static_cast<size_t>(s.Size());
        benchmark::DoNotOptimize(bytes);
    }
    SetCounters(state, bytes);
}
BENCHMARK(BM_GifEncode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Argument: the writer that made the file.
void BM_GifDecode(benchmark::State& state) {
    const std::vector<BYTE> file = Encoded(static_cast<DWORD>(state.range(0)));
    for (auto _ : state) {
        MemoryStream s(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
        GifImage gif;
        if (!gif.Decode(&s)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(gif.GetBits(0));
    }
    SetCounters(state, file.size());
}
BENCHMARK(BM_GifDecode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

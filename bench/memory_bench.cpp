// What the memory alone costs for a 6000 x 4000 24-bit picture (72 MB), on
// one core: the floor under operations that only pass over the pixels once.
// Gray scale reads the picture and writes a third of it; light, gamma and
// mirror read it and write it back in place. The rows ending in Ahead ask for
// the line 4 KB ahead every 64 bytes, as the AVX2 channel table steps and gray
// levels do.
//   build/native/bench/lumora_bench --benchmark_filter=Memory
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kPictureBytes = size_t(6000) * 4000 * 3;

// Blocks written once beforehand, so that no page is faulted in while timed.
std::vector<uint8_t>& Block(int which, size_t bytes) {
    static std::vector<uint8_t> blocks[2];
    std::vector<uint8_t>& b = blocks[which];
    if (b.size() != bytes) b.assign(bytes, uint8_t(which + 1));
    return b;
}

#if defined(__SSE2__)
template <bool kAhead>
uint64_t ReadAll(const uint8_t* p, size_t n) {
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        if (kAhead) _mm_prefetch(reinterpret_cast<const char*>(p + i + 4096), _MM_HINT_T0);
        a = _mm_add_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        b = _mm_add_epi8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
        a = _mm_add_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)));
        b = _mm_add_epi8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)));
    }
    const __m128i s = _mm_sad_epu8(_mm_add_epi8(a, b), _mm_setzero_si128());
    uint64_t sum = uint64_t(_mm_cvtsi128_si32(s)) + uint64_t(_mm_extract_epi16(s, 4));
    for (; i < n; ++i) sum += p[i];
    return sum;
}

// Every byte read and written back changed, in place.
void RewriteAll(uint8_t* p, size_t n) {
    const __m128i ones = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(q, _mm_xor_si128(_mm_loadu_si128(q), ones));
    }
    for (; i < n; ++i) p[i] = uint8_t(~p[i]);
}

// The same with the line 4 KB ahead asked for every 64 bytes, as the
// channel table steps do: the floor for a pass that prefetches.
void RewriteAllAhead(uint8_t* p, size_t n) {
    const __m128i ones = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p + i) + 4096), _MM_HINT_T0);
        for (size_t k = 0; k < 64; k += 16) {
            __m128i* q = reinterpret_cast<__m128i*>(p + i + k);
            _mm_storeu_si128(q, _mm_xor_si128(_mm_loadu_si128(q), ones));
        }
    }
    for (; i < n; ++i) p[i] = uint8_t(~p[i]);
}

// Three bytes read for every byte written elsewhere (a sum of each 48 bytes
// spread over 16).
template <bool kAhead>
void ReadThreeWriteOneAs(const uint8_t* in, uint8_t* out, size_t outBytes) {
    size_t i = 0;
    for (; i + 16 <= outBytes; i += 16) {
        const uint8_t* s = in + 3 * i;
        if (kAhead && (i & 63) == 0) {
            _mm_prefetch(reinterpret_cast<const char*>(s + 4096), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(s + 4096 + 64), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(s + 4096 + 128), _MM_HINT_T0);
        }
        const __m128i v = _mm_add_epi8(_mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
    for (; i < outBytes; ++i) out[i] = uint8_t(in[3 * i] + in[3 * i + 1] + in[3 * i + 2]);
}
#else
template <bool kAhead>
uint64_t ReadAll(const uint8_t* p, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

void RewriteAll(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(~p[i]);
}

void RewriteAllAhead(uint8_t* p, size_t n) { RewriteAll(p, n); }

template <bool kAhead>
void ReadThreeWriteOneAs(const uint8_t* in, uint8_t* out, size_t outBytes) {
    for (size_t i = 0; i < outBytes; ++i) out[i] = uint8_t(in[3 * i] + in[3 * i + 1] + in[3 * i + 2]);
}
#endif

template <bool kAhead>
void BM_MemoryRead(benchmark::State& state) {
    const std::vector<uint8_t>& in = Block(0, kPictureBytes);
    for (auto _ : state) benchmark::DoNotOptimize(ReadAll<kAhead>(in.data(), in.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPictureBytes));
}
BENCHMARK_TEMPLATE(BM_MemoryRead, false)->Name("Memory/Read")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MemoryRead, true)->Name("Memory/ReadAhead")->Unit(benchmark::kMillisecond);

void BM_MemoryRewrite(benchmark::State& state) {
    std::vector<uint8_t>& in = Block(0, kPictureBytes);
    for (auto _ : state) {
        RewriteAll(in.data(), in.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPictureBytes));
}
BENCHMARK(BM_MemoryRewrite)->Name("Memory/RewriteInPlace")->Unit(benchmark::kMillisecond);

void BM_MemoryRewriteAhead(benchmark::State& state) {
    std::vector<uint8_t>& in = Block(0, kPictureBytes);
    for (auto _ : state) {
        RewriteAllAhead(in.data(), in.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPictureBytes));
}
BENCHMARK(BM_MemoryRewriteAhead)->Name("Memory/RewriteInPlaceAhead")->Unit(benchmark::kMillisecond);

template <bool kAhead>
void BM_MemoryReadThreeWriteOne(benchmark::State& state) {
    const std::vector<uint8_t>& in = Block(0, kPictureBytes);
    std::vector<uint8_t>& out = Block(1, kPictureBytes / 3);
    for (auto _ : state) {
        ReadThreeWriteOneAs<kAhead>(in.data(), out.data(), out.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPictureBytes));
}
BENCHMARK_TEMPLATE(BM_MemoryReadThreeWriteOne, false)->Name("Memory/ReadThreeWriteOne")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MemoryReadThreeWriteOne, true)
    ->Name("Memory/ReadThreeWriteOneAhead")
    ->Unit(benchmark::kMillisecond);

}  // namespace

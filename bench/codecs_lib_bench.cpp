// Decoding and encoding a 6000 x 4000 24-bit picture with the library codecs
// (JPEG, PNG, TIFF). The picture is made once; each decode benchmark reads
// bytes its encoder wrote once before timing starts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"
#include "image/codecs/JpegImage.h"
#include "image/codecs/TiffImage.h"

namespace {

// Encode and decode both report width * height * 3 = 72,000,000 raw bytes per iteration.
const DWORD kWidth = 6000;
const DWORD kHeight = 4000;

// Gradients with a little noise: compresses like a photograph rather than
// like a flat area.
Image& Picture() {
    // The lambda runs once, on the first call; the picture is never deleted and stays in memory
    // for the rest of the run.
    static Image* picture = [] {
        Image* image = new Image(kWidth, kHeight, 24);
        uint32_t seed = 12345;
        for (DWORD y = 0; y < kHeight; ++y) {
            BYTE* row = image->GetBits(y);
            for (DWORD x = 0; x < kWidth; ++x) {
                // A linear congruential step. (seed >> 24) & 15 gives 0..15, so the noise ranges
                // over -8..7.
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>((seed >> 24) & 15) - 8;
                auto clamp = [](int v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
                // Horizontal gradient in the first byte. For example, x = 3000 gives 3000 * 255 /
                // 6000 = 127, before noise and clamping.
                row[3 * x] = clamp(static_cast<int>(x * 255 / kWidth) + noise);
                row[3 * x + 1] = clamp(static_cast<int>(y * 255 / kHeight) + noise);
                row[3 * x + 2] = clamp(static_cast<int>((x + y) * 255 / (kWidth + kHeight)) + noise);
            }
        }
        return image;
    }();
    return *picture;
}

// The values serve as the benchmark argument and as the index into Encoded's array of four
// vectors, so their order matters to both.
enum Codec { kJpeg, kPng, kTiff, kTiffLzw };

bool EncodeWith(Codec codec, ByteStream* stream) {
    Image& picture = Picture();
    switch (codec) {
    case kJpeg: {
        JpegImage writer;
        writer.Ghost(picture);
        return writer.Encode(stream);
    }
    case kPng: {
        Image writer;
        writer.Ghost(picture);
        return writer.EncodePng(stream);
    }
    case kTiff:
    case kTiffLzw: {
        TiffImage writer;
        writer.Ghost(picture);
        // kTiff and kTiffLzw share this branch; the option passed to the writer is the only
        // difference between them.
        writer.SetEncodeOption(codec == kTiffLzw ? 5 : 0);  // 0: JPEG, the default for 24 bits
        return writer.Encode(stream);
    }
    }
    return false;
}

bool DecodeWith(Codec codec, ByteStream* stream) {
    switch (codec) {
    case kJpeg: {
        JpegImage image;
        return image.Decode(stream);
    }
    case kPng: {
        Image image;
        return image.DecodePng(stream);
    }
    case kTiff:
    case kTiffLzw: {
        TiffImage image;
        return image.Decode(stream);
    }
    }
    return false;
}

// Each codec's file is encoded once, on first request, outside any timing. A failed encode leaves
// the vector empty, so the next call tries again and BM_Decode skips on the empty result.
const std::vector<BYTE>& Encoded(Codec codec) {
    static std::vector<BYTE> files[4];
    std::vector<BYTE>& bytes = files[codec];
    if (bytes.empty()) {
        MemoryStream stream;
        stream.Open();
        if (EncodeWith(codec, &stream)) {
            // The bytes are copied out of the stream's buffer, which is then released with free.
            const long size = stream.Size();
            BYTE* buffer = stream.GetBuffer();
            bytes.assign(buffer, buffer + size);
            std::free(buffer);
        }
    }
    return bytes;
}

void BM_Encode(benchmark::State& state) {
    const Codec codec = static_cast<Codec>(state.range(0));
    // Calling Picture() here moves the one-time generation of the picture out of the timed loop.
    Picture();
    long size = 0;
    for (auto _ : state) {
        MemoryStream stream;
        stream.Open();
        if (!EncodeWith(codec, &stream)) {
            state.SkipWithError("encode failed");
            break;
        }
        // Only the last iteration's size survives, and it is reported as the file_bytes counter.
        size = stream.Size();
        benchmark::DoNotOptimize(size);
    }
    // Bytes processed counts raw pixels rather than file size, so throughputs compare across
    // codecs whose files differ in size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
    state.counters["file_bytes"] = static_cast<double>(size);
}

void BM_Decode(benchmark::State& state) {
    const Codec codec = static_cast<Codec>(state.range(0));
    // A local copy of the cached bytes. Each iteration wraps it in a new stream, which therefore
    // starts reading at the first byte.
    std::vector<BYTE> bytes = Encoded(codec);
    if (bytes.empty()) {
        state.SkipWithError("encode failed");
        return;
    }
    for (auto _ : state) {
        MemoryStream stream(bytes.data(), static_cast<DWORD>(bytes.size()));
        if (!DecodeWith(codec, &stream)) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

void CodecArgs(benchmark::internal::Benchmark* b) {
    // One run per codec value, 0 through 3.
    b->ArgName("codec");  // 0 JPEG, 1 PNG, 2 TIFF (JPEG inside), 3 TIFF LZW
    for (int codec = kJpeg; codec <= kTiffLzw; ++codec) b->Arg(codec);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_Encode)->Apply(CodecArgs);
BENCHMARK(BM_Decode)->Apply(CodecArgs);

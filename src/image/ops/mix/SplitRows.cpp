// See SplitRows.h.
//
// The vector steps work on 16 pixels (48 bytes) per 16-byte lane. SSSE3
// takes each channel apart with three byte shuffles; AVX2 holds pixels 0-15
// in the low lane and 16-31 in the high one and gathers each channel's
// bytes into one register with two blends first (byte j of every 16 holds
// one byte of each channel: 16 is 1 more than a multiple of 3), so one
// shuffle per channel puts them in pixel order. SSE2, without the byte
// shuffle, loads each pixel as a 32-bit lane and takes the largest and
// smallest channel with shifts.
#include "image/ops/mix/SplitRows.h"

#include <cstdint>
#include <cstring>

#include "image/ops/mix/MixKernels.h"
#include "image/parallel/Parallel.h"
#include "image/parallel/VectorLevel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// SSSE3 and AVX2 where the processor has them (chosen at run time). Not
// AVX2 on Windows: GCC does not align the stack to 32 bytes there, and its
// spills of AVX registers would fault.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LUMORA_HSL_SSSE3 1
#include <tmmintrin.h>
#if !defined(_WIN32)
// Where this is left undefined, the AVX2 entry points below return 0 and the row functions begin
// with the SSSE3 step.
#define LUMORA_HSL_AVX2 1
#include <immintrin.h>
#endif
#endif

namespace mixkernels {

namespace {

// The arguments an entry point leaves alone where its vector code isn't built.
template <class... T>
inline void Unused(const T&...) {}

}  // namespace

// The scalar row: each pixel's saturation and lightness come from HslTables. An output passed as
// null is written to scratch instead, so the table call always has two destinations. With n = 0
// nothing is read or written.
void SaturationLightnessRowPlain(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness) {
    const HslTables& hsl = HslTables::Get();
    BYTE scratch[2];
    for (size_t x = 0; x < n; ++x) {
        const BYTE* p = bgr + 3 * x;
        // Memory holds each pixel as blue, green, red, so p[2], p[1], p[0] hand the table red
        // first.
        hsl.SaturationLightness(p[2], p[1], p[0], saturation != nullptr ? saturation + x : &scratch[0],
                                lightness != nullptr ? lightness + x : &scratch[1]);
    }
}

#if defined(__SSE2__)

namespace {

// The byte shuffles and blend masks of 16 pixels, for channel k (0 blue,
// 1 green, 2 red): byte 3 i + k of the 48 goes to byte i.
struct ChannelShuffles {
    // SSSE3: from the first, second and third 16 bytes (0x80: none).
    alignas(16) BYTE from[3][3][16] = {};
    // AVX2: byte j of the blend takes the second 16 bytes where second[k][j]
    // is set, the third where third[k][j] is, else the first; order[k]
    // then puts the channel in pixel order.
    alignas(16) BYTE second[3][16] = {};
    alignas(16) BYTE third[3][16] = {};
    alignas(16) BYTE order[3][16] = {};

    // Runs at compile time. Worked for green (k = 1), pixel 6: its byte is 3 * 6 + 1 = 19, byte 3
    // of the second 16, so from[1][1][6] = 3 and the other two are 0x80. order[1][6] = 19 % 16 =
    // 3, and at blend byte 3, v = (1 - 3) mod 3 = 1, so second[1][3] is set and the blend takes
    // byte 3 from the second 16.
    constexpr ChannelShuffles() {
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 16; ++i) {
                const int p = 3 * i + k;
                // A shuffle byte of 0x80 yields zero, so each of Channel16's three shuffles fills
                // only the bytes its own 16 hold, and the three can be ORed.
                for (int v = 0; v < 3; ++v) from[k][v][i] = static_cast<BYTE>(p / 16 == v ? p % 16 : 0x80);
                order[k][i] = static_cast<BYTE>(p % 16);
                // Byte j of every 16 belongs to channel (j + v) mod 3 in the v-th 16.
                const int v = ((k - i) % 3 + 3) % 3;
                // blendv tests only each mask byte's top bit, hence 0x80 for set. v has one value
                // per byte, so second and third are never both set there, and each blended byte
                // comes from exactly one 16.
                second[k][i] = static_cast<BYTE>(v == 1 ? 0x80 : 0);
                third[k][i] = static_cast<BYTE>(v == 2 ? 0x80 : 0);
            }
        }
    }
};

// Built by the compiler: ready before any code runs.
constexpr ChannelShuffles kShuffles;

// Unaligned load, so p needs no particular alignment; every vector load and store in this file is
// of the unaligned kind.
inline __m128i Load16(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// memcpy reads exactly four bytes with no alignment or aliasing requirement and puts them in the
// low 32-bit lane: a 3-byte pixel plus the first byte of the next one.
inline __m128i Load4(const BYTE* p) {
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// (n / den) truncated for eight unsigned 16-bit numerators and
// denominators (den >= 1), in single precision.
inline __m128i Quotient16(__m128i n, __m128i den) {
    const __m128i zero = _mm_setzero_si128();
    // Both operands are widened to 32 bits with zeros, so they count as unsigned up to 65535,
    // which single precision holds exactly; the conversion back truncates.
    const __m128 a =
        _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(n, zero)), _mm_cvtepi32_ps(_mm_unpacklo_epi16(den, zero)));
    const __m128 b =
        _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(n, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(den, zero)));
    // The signed pack saturates at 32767; the quotients formed in this file stay at or below 255.
    return _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
}

// The saturation of 16 pixels from their largest and smallest channel.
inline __m128i Saturation16(__m128i mx, __m128i mn) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i d = _mm_sub_epi8(mx, mn);
    // This is den = min(mx + mn, 510 - mx - mn), at least 1, computed in bytes. The two terms add
    // up to 510, so the smaller is at most 255 and the saturating adds never change it. Example:
    // mx = 200 and mn = 100 give min(255 after saturation, 55 + 155 = 210) = 210, the unsaturated
    // answer.
    const __m128i den = _mm_max_epu8(
        _mm_min_epu8(_mm_adds_epu8(mx, mn), _mm_adds_epu8(_mm_xor_si128(mx, ones), _mm_xor_si128(mn, ones))),
        _mm_set1_epi8(1));
    // The 16-bit shift carries the low bit of each odd byte into the top of the byte below it.
    // Masking with 0x7F clears that bit, leaving den / 2 in every byte.
    const __m128i half = _mm_and_si128(_mm_srli_epi16(den, 1), _mm_set1_epi8(0x7F));
    // 255 d + den / 2: d as the high byte, den / 2 as the low one, less d.
    const __m128i nLo = _mm_sub_epi16(_mm_unpacklo_epi8(half, d), _mm_unpacklo_epi8(d, zero));
    const __m128i nHi = _mm_sub_epi16(_mm_unpackhi_epi8(half, d), _mm_unpackhi_epi8(d, zero));
    // d never exceeds den: both mx + mn and 510 - mx - mn are at least mx - mn. So each quotient
    // is at most 255, and the unsigned pack keeps it whole.
    return _mm_packus_epi16(Quotient16(nLo, _mm_unpacklo_epi8(den, zero)),
                            Quotient16(nHi, _mm_unpackhi_epi8(den, zero)));
}

// Works in steps of 8 and returns how many pixels it wrote, a multiple of 8. With n = 8 it returns
// 0 and with n = 9 it returns 8, because the last load of a step reads the first byte of the pixel
// after it.
size_t RunSse2Code(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i most = _mm_set1_epi16(510);
    const __m128i k255 = _mm_set1_epi16(255);
    // Four pixels, one per 32-bit lane: blue in byte 0, green in byte 1, red in byte 2, and the
    // next pixel's blue in byte 3.
    auto four = [](const BYTE* p) {
        return _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(p), Load4(p + 3)),
                                  _mm_unpacklo_epi32(Load4(p + 6), Load4(p + 9)));
    };
    // Byte 0 of v, v >> 8 and v >> 16 hold blue, green and red, so the low byte ends up as their
    // largest (smallest does the same with min). The upper bytes, which the neighbour's byte can
    // reach, are masked off.
    auto largest = [&low](__m128i v) {
        return _mm_and_si128(_mm_max_epu8(_mm_max_epu8(v, _mm_srli_epi32(v, 8)), _mm_srli_epi32(v, 16)), low);
    };
    auto smallest = [&low](__m128i v) {
        return _mm_and_si128(_mm_min_epu8(_mm_min_epu8(v, _mm_srli_epi32(v, 8)), _mm_srli_epi32(v, 16)), low);
    };
    size_t i = 0;
    // Each pixel is loaded with the byte after it: the last step stops
    // short of the row's last pixel.
    for (; i + 8 < n; i += 8) {
        const BYTE* p = bgr + 3 * i;
        const __m128i a = four(p), b = four(p + 12);
        // The values are at most 255, so the signed pack to eight 16-bit lanes loses nothing.
        const __m128i mx = _mm_packs_epi32(largest(a), largest(b));
        const __m128i mn = _mm_packs_epi32(smallest(a), smallest(b));
        const __m128i sum = _mm_add_epi16(mx, mn);
        if (lightness != nullptr) {
            // This is (mx + mn + 1) / 2, the same rounding _mm_avg_epu8 gives in the wider steps.
            const __m128i l = _mm_srli_epi16(_mm_add_epi16(sum, one), 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(lightness + i), _mm_packus_epi16(l, zero));
        }
        if (saturation != nullptr) {
            // In 16 bits no saturation is needed. The floor of 1 matters for black (sum 0) and
            // white (sum 510), where d is 0 anyway.
            const __m128i den = _mm_max_epi16(_mm_min_epi16(sum, _mm_sub_epi16(most, sum)), one);
            // mullo wraps as signed above 32767, but the bit pattern is what Quotient16 reads as
            // unsigned.
            const __m128i num = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(mx, mn), k255), _mm_srli_epi16(den, 1));
            // Writes exactly eight bytes to each wanted plane.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(saturation + i), _mm_packus_epi16(Quotient16(num, den), zero));
        }
    }
    return i;
}

#if defined(LUMORA_HSL_SSSE3)

// One channel of the 16 pixels in a, b and c, in pixel order.
__attribute__((target("ssse3"))) inline __m128i Channel16(__m128i a, __m128i b, __m128i c, const __m128i from[3]) {
    // Each mask holds 0x80 wherever its 16 bytes hold none of the channel, so the three shuffles
    // zero those bytes and OR into one register.
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, from[0]), _mm_shuffle_epi8(b, from[1])),
                        _mm_shuffle_epi8(c, from[2]));
}

// The masks are loaded once per call. Each step reads exactly the 48 bytes of its 16 pixels.
// Returns the count done, a multiple of 16, so fewer than 16 pixels give 0.
__attribute__((target("ssse3"))) size_t RunSsse3Code(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness) {
    __m128i from[3][3];
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 3; ++v) from[k][v] = Load16(kShuffles.from[k][v]);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const BYTE* p = bgr + 3 * i;
        const __m128i a = Load16(p), b = Load16(p + 16), c = Load16(p + 32);
        __m128i ch[3];
        for (int k = 0; k < 3; ++k) ch[k] = Channel16(a, b, c, from[k]);
        const __m128i mx = _mm_max_epu8(_mm_max_epu8(ch[0], ch[1]), ch[2]);
        const __m128i mn = _mm_min_epu8(_mm_min_epu8(ch[0], ch[1]), ch[2]);
        if (lightness != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(lightness + i), _mm_avg_epu8(mx, mn));
        if (saturation != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(saturation + i), Saturation16(mx, mn));
    }
    return i;
}

// The channels of n pixels into out[k] (0 blue, 1 green, 2 red; null: not
// wanted), 16 pixels a step.
__attribute__((target("ssse3"))) size_t ChannelsSsse3Code(const BYTE* bgr, size_t n, BYTE* const out[3]) {
    __m128i from[3][3];
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 3; ++v) from[k][v] = Load16(kShuffles.from[k][v]);
    size_t i = 0;
    // Steps only over whole groups of 16; the caller copies what remains.
    for (; i + 16 <= n; i += 16) {
        const BYTE* p = bgr + 3 * i;
        const __m128i a = Load16(p), b = Load16(p + 16), c = Load16(p + 32);
        for (int k = 0; k < 3; ++k) {
            if (out[k] != nullptr)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + i), Channel16(a, b, c, from[k]));
        }
    }
    return i;
}

#endif

#if defined(LUMORA_HSL_AVX2)

// Quotient16 applied to each 128-bit lane on its own: AVX2 unpacks and packs stay within a lane,
// so the results come back in place.
__attribute__((target("avx2"))) inline __m256i Quotient16Avx2(__m256i n, __m256i den) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256 a = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(n, zero)),
                                   _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(den, zero)));
    const __m256 b = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(n, zero)),
                                   _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(den, zero)));
    return _mm256_packs_epi32(_mm256_cvttps_epi32(a), _mm256_cvttps_epi32(b));
}

__attribute__((target("avx2"))) inline __m256i Load2x16(const BYTE* p) {
    // The low lane comes from p and the high lane from p + 48. Called at p, p + 16 and p + 32, the
    // three registers hold bytes 0-47 in their low lanes and 48-95 in their high ones, so each
    // lane sees the SSSE3 step's 48-byte layout.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(p)), Load16(p + 48), 1);
}

// The blend masks and shuffles of the three channels, in both lanes.
struct Avx2Shuffles {
    __m256i second[3], third[3], order[3];
};

// Each lane holds 16 pixels laid out as in the SSSE3 step, so one 16-byte pattern is broadcast to
// both lanes.
__attribute__((target("avx2"))) inline Avx2Shuffles LoadAvx2Shuffles() {
    Avx2Shuffles s;
    for (int k = 0; k < 3; ++k) {
        s.second[k] = _mm256_broadcastsi128_si256(Load16(kShuffles.second[k]));
        s.third[k] = _mm256_broadcastsi128_si256(Load16(kShuffles.third[k]));
        s.order[k] = _mm256_broadcastsi128_si256(Load16(kShuffles.order[k]));
    }
    return s;
}

// Channel k of the 32 pixels in a, b and c (Load2x16), in pixel order.
__attribute__((target("avx2"))) inline __m256i Channel32(__m256i a, __m256i b, __m256i c, const Avx2Shuffles& s,
                                                         int k) {
    // blendv takes its second operand where the mask's top bit is set: b where second[k] is set,
    // then c where third[k] is, otherwise a. The in-lane shuffle then puts the gathered bytes in
    // pixel order.
    return _mm256_shuffle_epi8(_mm256_blendv_epi8(_mm256_blendv_epi8(a, b, s.second[k]), c, s.third[k]), s.order[k]);
}

// Works on 32 pixels (96 bytes) a step and returns a multiple of 32. The saturation follows
// Saturation16 with 256-bit registers.
__attribute__((target("avx2"))) size_t RunAvx2Code(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness) {
    const Avx2Shuffles shuffles = LoadAvx2Shuffles();
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i low7 = _mm256_set1_epi8(0x7F);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // Pixels 0-15 in the low lane, 16-31 in the high one.
        const BYTE* p = bgr + 3 * i;
        const __m256i a = Load2x16(p), b = Load2x16(p + 16), c = Load2x16(p + 32);
        __m256i ch[3];
        for (int k = 0; k < 3; ++k) ch[k] = Channel32(a, b, c, shuffles, k);
        const __m256i mx = _mm256_max_epu8(_mm256_max_epu8(ch[0], ch[1]), ch[2]);
        const __m256i mn = _mm256_min_epu8(_mm256_min_epu8(ch[0], ch[1]), ch[2]);
        if (lightness != nullptr)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lightness + i), _mm256_avg_epu8(mx, mn));
        // Lightness is already stored, so a row that wants only lightness skips the division.
        if (saturation == nullptr) continue;
        const __m256i d = _mm256_sub_epi8(mx, mn);
        const __m256i den =
            _mm256_max_epu8(_mm256_min_epu8(_mm256_adds_epu8(mx, mn),
                                            _mm256_adds_epu8(_mm256_xor_si256(mx, ones), _mm256_xor_si256(mn, ones))),
                            one);
        const __m256i half = _mm256_and_si256(_mm256_srli_epi16(den, 1), low7);
        const __m256i nLo = _mm256_sub_epi16(_mm256_unpacklo_epi8(half, d), _mm256_unpacklo_epi8(d, zero));
        const __m256i nHi = _mm256_sub_epi16(_mm256_unpackhi_epi8(half, d), _mm256_unpackhi_epi8(d, zero));
        // Unpacking and packing both stay within each lane: the pixels keep
        // their places.
        const __m256i s = _mm256_packus_epi16(Quotient16Avx2(nLo, _mm256_unpacklo_epi8(den, zero)),
                                              Quotient16Avx2(nHi, _mm256_unpackhi_epi8(den, zero)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(saturation + i), s);
    }
    return i;
}

__attribute__((target("avx2"))) size_t ChannelsAvx2Code(const BYTE* bgr, size_t n, BYTE* const out[3]) {
    const Avx2Shuffles shuffles = LoadAvx2Shuffles();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const BYTE* p = bgr + 3 * i;
        const __m256i a = Load2x16(p), b = Load2x16(p + 16), c = Load2x16(p + 32);
        for (int k = 0; k < 3; ++k) {
            if (out[k] != nullptr)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k] + i), Channel32(a, b, c, shuffles, k));
        }
    }
    return i;
}

#endif

}  // namespace

#endif  // __SSE2__

// Returns how many leading pixels it wrote: 0 when the SSE2 code isn't built in or Sse2Built is
// false, which leaves the whole row to the caller. Like RunSse2Code, it never takes the last
// pixel.
size_t SaturationLightnessRunSse2(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness) {
#if defined(__SSE2__)
    if (parallel::Sse2Built()) return RunSse2Code(bgr, n, saturation, lightness);
#endif
    Unused(bgr, n, saturation, lightness);
    return 0;
}

// Checks the machine's level itself, so it can be called directly on any processor; returns 0
// where SSSE3 is missing or not built in.
size_t SaturationLightnessRunSsse3(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness) {
#if defined(LUMORA_HSL_SSSE3)
    if (parallel::MachineVectorLevel() >= parallel::kSsse3Level) return RunSsse3Code(bgr, n, saturation, lightness);
#endif
    Unused(bgr, n, saturation, lightness);
    return 0;
}

// Returns 0 where AVX2 is missing or its code isn't compiled in, as on Windows.
size_t SaturationLightnessRunAvx2(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness) {
#if defined(LUMORA_HSL_AVX2)
    if (parallel::MachineVectorLevel() >= parallel::kAvx2Level) return RunAvx2Code(bgr, n, saturation, lightness);
#endif
    Unused(bgr, n, saturation, lightness);
    return 0;
}

// Chains the widest usable step with narrower ones and finishes with a per-pixel tail. Worked for
// n = 45 at AVX2: AVX2 does 32, SSSE3 none of the 13 left, SSE2 does 8 (8 < 13 holds, 16 < 13
// doesn't), and the tail does the last 5.
void SaturationLightnessRow(const BYTE* bgr, size_t n, BYTE* saturation, BYTE* lightness) {
#if defined(__SSE2__)
    const parallel::VectorLevel level = parallel::UsableVectorLevel();
    if (level >= parallel::kSse2Level) {
        // Each narrower step takes what the wider one left.
        size_t done = 0;
        // Shifts each output by done. An output that is null stays null, so every step keeps
        // skipping it.
        auto rest = [&](size_t (*run)(const BYTE*, size_t, BYTE*, BYTE*)) {
            done += run(bgr + 3 * done, n - done, saturation != nullptr ? saturation + done : nullptr,
                        lightness != nullptr ? lightness + done : nullptr);
        };
#if defined(LUMORA_HSL_AVX2)
        if (level >= parallel::kAvx2Level) rest(RunAvx2Code);
#endif
#if defined(LUMORA_HSL_SSSE3)
        if (level >= parallel::kSsse3Level) rest(RunSsse3Code);
#endif
        rest(RunSse2Code);
        // Pixels no step took are done one at a time; scratch takes the values of unwanted
        // outputs.
        BYTE scratch[2];
        for (size_t x = done; x < n; ++x) {
            const BYTE* p = bgr + 3 * x;
            SaturationLightnessPixel(p[2], p[1], p[0], saturation != nullptr ? saturation + x : &scratch[0],
                                     lightness != nullptr ? lightness + x : &scratch[1]);
        }
        return;
    }
#endif
    // Without usable SSE2, the whole row goes through the table version.
    SaturationLightnessRowPlain(bgr, n, saturation, lightness);
}

void ChannelsRowPlain(const BYTE* bgr, size_t n, BYTE* red, BYTE* green, BYTE* blue) {
    // Channel k sits at byte 3x + k, so blue, green and red are listed in memory order. Each
    // wanted plane is filled in its own pass.
    BYTE* const out[3] = {blue, green, red};
    for (int k = 0; k < 3; ++k) {
        if (out[k] == nullptr) continue;
        for (size_t x = 0; x < n; ++x) out[k][x] = bgr[3 * x + k];
    }
}

// The SSSE3 step alone: returns the pixels done, a multiple of 16, or 0 where SSSE3 is missing or
// not built in.
size_t ChannelsRunSsse3(const BYTE* bgr, size_t n, BYTE* red, BYTE* green, BYTE* blue) {
#if defined(LUMORA_HSL_SSSE3)
    BYTE* const out[3] = {blue, green, red};
    if (parallel::MachineVectorLevel() >= parallel::kSsse3Level) return ChannelsSsse3Code(bgr, n, out);
#endif
    Unused(bgr, n, red, green, blue);
    return 0;
}

size_t ChannelsRunAvx2(const BYTE* bgr, size_t n, BYTE* red, BYTE* green, BYTE* blue) {
#if defined(LUMORA_HSL_AVX2)
    BYTE* const out[3] = {blue, green, red};
    if (parallel::MachineVectorLevel() >= parallel::kAvx2Level) return ChannelsAvx2Code(bgr, n, out);
#endif
    Unused(bgr, n, red, green, blue);
    return 0;
}

// There is no SSE2 step here; the plain copy finishes whatever the vector steps leave. Worked for
// n = 50 at AVX2: 32, then SSSE3 takes 16 of the 18 left, then 2 plain. Without SSSE3 built in,
// done stays 0 and the plain copy does everything.
void ChannelsRow(const BYTE* bgr, size_t n, BYTE* red, BYTE* green, BYTE* blue) {
    size_t done = 0;
#if defined(LUMORA_HSL_SSSE3)
    const parallel::VectorLevel level = parallel::UsableVectorLevel();
    auto rest = [&](size_t (*run)(const BYTE*, size_t, BYTE* const*)) {
        BYTE* const out[3] = {blue != nullptr ? blue + done : nullptr, green != nullptr ? green + done : nullptr,
                              red != nullptr ? red + done : nullptr};
        done += run(bgr + 3 * done, n - done, out);
    };
#if defined(LUMORA_HSL_AVX2)
    if (level >= parallel::kAvx2Level) rest(ChannelsAvx2Code);
#endif
    if (level >= parallel::kSsse3Level) rest(ChannelsSsse3Code);
#endif
    ChannelsRowPlain(bgr + 3 * done, n - done, red != nullptr ? red + done : nullptr,
                     green != nullptr ? green + done : nullptr, blue != nullptr ? blue + done : nullptr);
}

}  // namespace mixkernels

// ---------------------------------------------------------------------------
// Hue, saturation and lightness

namespace mixkernels {

// Converts through HslTables::Convert, which returns hue in rgbRed, saturation in rgbGreen and
// lightness in rgbBlue.
void HslRowPlain(const BYTE* bgr, size_t n, BYTE* hue, BYTE* saturation, BYTE* lightness) {
    const HslTables& hsl = HslTables::Get();
    // Flat areas convert once.
    uint32_t lastKey = 0xFFFFFFFFu;
    RGBQUAD last = {0, 0, 0, 0};
    for (size_t x = 0; x < n; ++x) {
        const BYTE* p = bgr + 3 * x;
        // Red, green and blue packed into 24 bits. lastKey starts at 0xFFFFFFFF, which no 24-bit
        // key equals, so the first pixel always converts.
        const uint32_t key = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
        if (key != lastKey) {
            last = hsl.Convert(p[2], p[1], p[0]);
            lastKey = key;
        }
        // Every wanted plane is written from the cached result, even when the pixel repeats.
        if (hue != nullptr) hue[x] = last.rgbRed;
        if (saturation != nullptr) saturation[x] = last.rgbGreen;
        if (lightness != nullptr) lightness[x] = last.rgbBlue;
    }
}

#if defined(__SSE2__)

namespace {

// The hue's two quotients of eight lanes, nx / d and ny / d truncated
// (d >= 1), as HueQuotient forms them: one reciprocal per lane.
inline void HueQuotients8(__m128i nx, __m128i ny, __m128i d, __m128i* qx, __m128i* qy) {
    // One division per lane gives a reciprocal that both numerators multiply, so there are two
    // quotients for the cost of one division.
    const __m128i zero = _mm_setzero_si128();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 nudge = _mm_set1_ps(kHueNudge);
    const __m128 rLo = _mm_div_ps(one, _mm_cvtepi32_ps(_mm_unpacklo_epi16(d, zero)));
    const __m128 rHi = _mm_div_ps(one, _mm_cvtepi32_ps(_mm_unpackhi_epi16(d, zero)));
    const __m128 xLo = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(nx, zero)), rLo), nudge);
    const __m128 xHi = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(nx, zero)), rHi), nudge);
    const __m128 yLo = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(ny, zero)), rLo), nudge);
    const __m128 yHi = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(ny, zero)), rHi), nudge);
    *qx = _mm_packs_epi32(_mm_cvttps_epi32(xLo), _mm_cvttps_epi32(xHi));
    *qy = _mm_packs_epi32(_mm_cvttps_epi32(yLo), _mm_cvttps_epi32(yHi));
}

struct Hsl8 {
    __m128i h, s, l;
};

// Hue, saturation and lightness of eight pixels, each channel a 16-bit
// lane. The hue is base + xd - yd with xd = ((mx - x) 42 + d / 2) / d, and
// x, y and the base after the largest channel (red first, then green):
// red (blue, green, 0), green (red, blue, 85), blue (green, red, 170);
// grays 170.
inline Hsl8 HslOf8(__m128i b, __m128i g, __m128i r) {
    // The hue numerators stay at or below 255 * 42 + 127. The saturation numerator, up to 65152,
    // wraps as signed, but Quotient16 reads it as unsigned.
    const __m128i one = _mm_set1_epi16(1);
    const __m128i mx = _mm_max_epi16(_mm_max_epi16(r, g), b);
    const __m128i mn = _mm_min_epi16(_mm_min_epi16(r, g), b);
    const __m128i sum = _mm_add_epi16(mx, mn);
    const __m128i d = _mm_sub_epi16(mx, mn);
    Hsl8 out;
    // Same rounding as the lightness of the saturation steps.
    out.l = _mm_srli_epi16(_mm_add_epi16(sum, one), 1);
    const __m128i den = _mm_max_epi16(_mm_min_epi16(sum, _mm_sub_epi16(_mm_set1_epi16(510), sum)), one);
    out.s = Quotient16(_mm_add_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(255)), _mm_srli_epi16(den, 1)), den);
    // Ties go to red, then green: greenMax is set only where red isn't largest, and blueMax
    // everywhere else, so exactly one mask is set per lane.
    const __m128i redMax = _mm_cmpeq_epi16(r, mx);
    const __m128i greenMax = _mm_andnot_si128(redMax, _mm_cmpeq_epi16(g, mx));
    const __m128i blueMax = _mm_andnot_si128(_mm_or_si128(redMax, greenMax), _mm_set1_epi16(-1));
    // The masks are disjoint, so AND then OR picks one channel per lane.
    const __m128i x =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(redMax, b), _mm_and_si128(greenMax, r)), _mm_and_si128(blueMax, g));
    const __m128i y =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(redMax, g), _mm_and_si128(greenMax, b)), _mm_and_si128(blueMax, r));
    // Red's base is 0, so it needs no term.
    const __m128i base =
        _mm_or_si128(_mm_and_si128(greenMax, _mm_set1_epi16(85)), _mm_and_si128(blueMax, _mm_set1_epi16(170)));
    const __m128i halfD = _mm_srli_epi16(d, 1);
    const __m128i k42 = _mm_set1_epi16(42);
    __m128i qx, qy;
    // d is raised to 1 only to keep the division defined for grays; their hue is replaced below.
    HueQuotients8(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(mx, x), k42), halfD),
                  _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(mx, y), k42), halfD), _mm_max_epi16(d, one), &qx, &qy);
    // Masking to 8 bits wraps a negative hue. With red largest and blue above green, xd is smaller
    // than yd and base + xd - yd drops below 0: for example, -21 becomes 235.
    const __m128i h = _mm_and_si128(_mm_sub_epi16(_mm_add_epi16(base, qx), qy), _mm_set1_epi16(0xFF));
    const __m128i gray = _mm_cmpeq_epi16(d, _mm_setzero_si128());
    // Gray lanes (d = 0) take 170.
    out.h = _mm_or_si128(_mm_andnot_si128(gray, h), _mm_and_si128(gray, _mm_set1_epi16(170)));
    return out;
}

// Same loading and step rule as RunSse2Code: a multiple of 8, never the last pixel. Each channel
// is shifted down within its 32-bit lane, masked, and packed to 16 bits for HslOf8.
size_t HslSse2Code(const BYTE* bgr, size_t n, BYTE* const out[3]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi32(0xFF);
    auto four = [](const BYTE* p) {
        return _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(p), Load4(p + 3)),
                                  _mm_unpacklo_epi32(Load4(p + 6), Load4(p + 9)));
    };
    size_t i = 0;
    // As the saturation's SSE2 steps: each pixel is loaded with the byte
    // after it.
    for (; i + 8 < n; i += 8) {
        const BYTE* p = bgr + 3 * i;
        const __m128i a = four(p), c = four(p + 12);
        const __m128i b16 = _mm_packs_epi32(_mm_and_si128(a, low), _mm_and_si128(c, low));
        const __m128i g16 =
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 8), low), _mm_and_si128(_mm_srli_epi32(c, 8), low));
        const __m128i r16 =
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 16), low), _mm_and_si128(_mm_srli_epi32(c, 16), low));
        const Hsl8 hsl = HslOf8(b16, g16, r16);
        // out lists hue, saturation and lightness in this order, so planes matches it.
        const __m128i planes[3] = {hsl.h, hsl.s, hsl.l};
        for (int k = 0; k < 3; ++k) {
            if (out[k] != nullptr)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out[k] + i), _mm_packus_epi16(planes[k], zero));
        }
    }
    return i;
}

#if defined(LUMORA_HSL_SSSE3)

// Takes 16 pixels a step. The gathered bytes are widened into two halves of 8 for HslOf8, then
// packed back low half first, so pixel order holds.
__attribute__((target("ssse3"))) size_t HslSsse3Code(const BYTE* bgr, size_t n, BYTE* const out[3]) {
    __m128i from[3][3];
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 3; ++v) from[k][v] = Load16(kShuffles.from[k][v]);
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const BYTE* p = bgr + 3 * i;
        const __m128i a = Load16(p), b = Load16(p + 16), c = Load16(p + 32);
        const __m128i blue = Channel16(a, b, c, from[0]), green = Channel16(a, b, c, from[1]),
                      red = Channel16(a, b, c, from[2]);
        const Hsl8 lo =
            HslOf8(_mm_unpacklo_epi8(blue, zero), _mm_unpacklo_epi8(green, zero), _mm_unpacklo_epi8(red, zero));
        const Hsl8 hi =
            HslOf8(_mm_unpackhi_epi8(blue, zero), _mm_unpackhi_epi8(green, zero), _mm_unpackhi_epi8(red, zero));
        const __m128i planes[3] = {_mm_packus_epi16(lo.h, hi.h), _mm_packus_epi16(lo.s, hi.s),
                                   _mm_packus_epi16(lo.l, hi.l)};
        for (int k = 0; k < 3; ++k) {
            if (out[k] != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + i), planes[k]);
        }
    }
    return i;
}

#endif

#if defined(LUMORA_HSL_AVX2)

// num / d truncated for sixteen lanes, from the reciprocals of d (the low
// and the high four lanes of each half).
__attribute__((target("avx2"))) inline __m256i HueQuotientAvx2(__m256i num, __m256 rLo, __m256 rHi, __m256 nudge) {
    // rLo and rHi are the reciprocals of the lanes that unpacklo and unpackhi take within each
    // 128-bit lane, so they line up with num's halves.
    const __m256i zero = _mm256_setzero_si256();
    const __m256 lo = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(num, zero)), rLo), nudge);
    const __m256 hi = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(num, zero)), rHi), nudge);
    return _mm256_packs_epi32(_mm256_cvttps_epi32(lo), _mm256_cvttps_epi32(hi));
}

struct Hsl16Avx2 {
    __m256i h, s, l;
};

// HslOf8 for sixteen pixels.
__attribute__((target("avx2"))) inline Hsl16Avx2 HslOf16Avx2(__m256i b, __m256i g, __m256i r) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i mx = _mm256_max_epi16(_mm256_max_epi16(r, g), b);
    const __m256i mn = _mm256_min_epi16(_mm256_min_epi16(r, g), b);
    const __m256i sum = _mm256_add_epi16(mx, mn);
    const __m256i d = _mm256_sub_epi16(mx, mn);
    Hsl16Avx2 out;
    out.l = _mm256_srli_epi16(_mm256_add_epi16(sum, one), 1);
    const __m256i den = _mm256_max_epi16(_mm256_min_epi16(sum, _mm256_sub_epi16(_mm256_set1_epi16(510), sum)), one);
    out.s =
        Quotient16Avx2(_mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_set1_epi16(255)), _mm256_srli_epi16(den, 1)), den);
    const __m256i redMax = _mm256_cmpeq_epi16(r, mx);
    const __m256i greenMax = _mm256_andnot_si256(redMax, _mm256_cmpeq_epi16(g, mx));
    // Blue where neither: the blends pick from the last argument where set.
    const __m256i x = _mm256_blendv_epi8(_mm256_blendv_epi8(g, r, greenMax), b, redMax);
    const __m256i y = _mm256_blendv_epi8(_mm256_blendv_epi8(r, b, greenMax), g, redMax);
    const __m256i base =
        _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_set1_epi16(170), _mm256_set1_epi16(85), greenMax), zero, redMax);
    const __m256i halfD = _mm256_srli_epi16(d, 1);
    const __m256i k42 = _mm256_set1_epi16(42);
    const __m256i nx = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(mx, x), k42), halfD);
    const __m256i ny = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(mx, y), k42), halfD);
    const __m256i dd = _mm256_max_epi16(d, one);
    const __m256 unit = _mm256_set1_ps(1.0f);
    const __m256 nudge = _mm256_set1_ps(kHueNudge);
    // The reciprocals are formed once and shared by both hue quotients.
    const __m256 rLo = _mm256_div_ps(unit, _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(dd, zero)));
    const __m256 rHi = _mm256_div_ps(unit, _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(dd, zero)));
    const __m256i h = _mm256_and_si256(_mm256_sub_epi16(_mm256_add_epi16(base, HueQuotientAvx2(nx, rLo, rHi, nudge)),
                                                        HueQuotientAvx2(ny, rLo, rHi, nudge)),
                                       _mm256_set1_epi16(0xFF));
    // Gray lanes (d = 0) take 170.
    out.h = _mm256_blendv_epi8(h, _mm256_set1_epi16(170), _mm256_cmpeq_epi16(d, zero));
    return out;
}

// Takes 32 pixels a step, loaded and gathered as in RunAvx2Code; returns a multiple of 32.
__attribute__((target("avx2"))) size_t HslAvx2Code(const BYTE* bgr, size_t n, BYTE* const out[3]) {
    const Avx2Shuffles shuffles = LoadAvx2Shuffles();
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const BYTE* p = bgr + 3 * i;
        const __m256i a = Load2x16(p), b = Load2x16(p + 16), c = Load2x16(p + 32);
        const __m256i blue = Channel32(a, b, c, shuffles, 0), green = Channel32(a, b, c, shuffles, 1),
                      red = Channel32(a, b, c, shuffles, 2);
        // Unpacked and packed again within each lane: the pixels keep their
        // places.
        const Hsl16Avx2 lo = HslOf16Avx2(_mm256_unpacklo_epi8(blue, zero), _mm256_unpacklo_epi8(green, zero),
                                         _mm256_unpacklo_epi8(red, zero));
        const Hsl16Avx2 hi = HslOf16Avx2(_mm256_unpackhi_epi8(blue, zero), _mm256_unpackhi_epi8(green, zero),
                                         _mm256_unpackhi_epi8(red, zero));
        const __m256i planes[3] = {_mm256_packus_epi16(lo.h, hi.h), _mm256_packus_epi16(lo.s, hi.s),
                                   _mm256_packus_epi16(lo.l, hi.l)};
        for (int k = 0; k < 3; ++k) {
            if (out[k] != nullptr) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k] + i), planes[k]);
        }
    }
    return i;
}

#endif

}  // namespace

#endif  // __SSE2__

// The hue steps alone: each returns the leading pixels it wrote, or 0 where its code isn't built
// in or the processor lacks it.
size_t HslRunSse2(const BYTE* bgr, size_t n, BYTE* hue, BYTE* saturation, BYTE* lightness) {
#if defined(__SSE2__)
    BYTE* const out[3] = {hue, saturation, lightness};
    if (parallel::Sse2Built()) return HslSse2Code(bgr, n, out);
#endif
    Unused(bgr, n, hue, saturation, lightness);
    return 0;
}

size_t HslRunSsse3(const BYTE* bgr, size_t n, BYTE* hue, BYTE* saturation, BYTE* lightness) {
#if defined(LUMORA_HSL_SSSE3)
    BYTE* const out[3] = {hue, saturation, lightness};
    if (parallel::MachineVectorLevel() >= parallel::kSsse3Level) return HslSsse3Code(bgr, n, out);
#endif
    Unused(bgr, n, hue, saturation, lightness);
    return 0;
}

size_t HslRunAvx2(const BYTE* bgr, size_t n, BYTE* hue, BYTE* saturation, BYTE* lightness) {
#if defined(LUMORA_HSL_AVX2)
    BYTE* const out[3] = {hue, saturation, lightness};
    if (parallel::MachineVectorLevel() >= parallel::kAvx2Level) return HslAvx2Code(bgr, n, out);
#endif
    Unused(bgr, n, hue, saturation, lightness);
    return 0;
}

void HslRow(const BYTE* bgr, size_t n, BYTE* hue, BYTE* saturation, BYTE* lightness) {
    // Without hue, the saturation and lightness path does the row and skips all hue work.
    if (hue == nullptr) {
        SaturationLightnessRow(bgr, n, saturation, lightness);
        return;
    }
#if defined(__SSE2__)
    const parallel::VectorLevel level = parallel::UsableVectorLevel();
    if (level >= parallel::kSse2Level) {
        size_t done = 0;
        // hue is never null here, so it is offset by done without a check.
        auto rest = [&](size_t (*run)(const BYTE*, size_t, BYTE* const*)) {
            BYTE* const out[3] = {hue + done, saturation != nullptr ? saturation + done : nullptr,
                                  lightness != nullptr ? lightness + done : nullptr};
            done += run(bgr + 3 * done, n - done, out);
        };
#if defined(LUMORA_HSL_AVX2)
        if (level >= parallel::kAvx2Level) rest(HslAvx2Code);
#endif
#if defined(LUMORA_HSL_SSSE3)
        if (level >= parallel::kSsse3Level) rest(HslSsse3Code);
#endif
        rest(HslSse2Code);
        // Pixels the steps left go through Image::RGBtoHSL, which returns hue, saturation and
        // lightness in rgbRed, rgbGreen and rgbBlue.
        for (size_t x = done; x < n; ++x) {
            const BYTE* p = bgr + 3 * x;
            RGBQUAD c;
            c.rgbBlue = p[0];
            c.rgbGreen = p[1];
            c.rgbRed = p[2];
            // Setting the reserved byte leaves no field of the RGBQUAD undefined.
            c.rgbReserved = 0;
            c = Image::RGBtoHSL(c);
            hue[x] = c.rgbRed;
            if (saturation != nullptr) saturation[x] = c.rgbGreen;
            if (lightness != nullptr) lightness[x] = c.rgbBlue;
        }
        return;
    }
#endif
    // Without usable SSE2, the whole row takes the cached table version.
    HslRowPlain(bgr, n, hue, saturation, lightness);
}

}  // namespace mixkernels

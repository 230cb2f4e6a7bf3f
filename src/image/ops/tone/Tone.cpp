// Image: tone and colour adjustments.
//
// Palette images are adjusted through their palette (256 entries at most,
// done entry by entry); 24-bit images row by row over the runs of selected
// pixels, each value through a table built from the same per-value helper
// the plain versions use (ToneReference.cpp), so both give the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/core/Image.h"
#include "image/core/GrayLevel.h"
#include "image/parallel/Parallel.h"
#include "image/parallel/VectorLevel.h"
#include "image/ops/tone/ChannelRows.h"
#include "image/ops/tone/ToneKernels.h"
#include "image/ops/tone/ToneReference.h"

using namespace tonefilters;

namespace tonefilters {

namespace {

// floor(x / 1000), and x clamped to a byte.
int FloorThousandths(int x) { return x >= 0 ? x / 1000 : -((-x + 999) / 1000); }
BYTE ClampByte(int x) { return static_cast<BYTE>(x < 0 ? 0 : (x > 255 ? 255 : x)); }

}  // namespace

LumaMapper::LumaMapper(const BYTE map[256]) {
    std::memcpy(map_, map, 256);
    identity_ = true;
    for (int i = 0; i < 256; ++i) {
        map32_[i] = map[i];
        identity_ = identity_ && map[i] == i;
    }
    ByteLine line;
    line_ = !identity_ && line.Fit(map);
    lineWeights_ = line_ ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(line.slope())) |
                                                (static_cast<uint32_t>(static_cast<uint16_t>(line.offset())) << 16))
                         : 0;
    for (int i = 0; i < 256; ++i) {
        const double d = i;
        yr_[i] = RoundDouble(0.299 * d);
        yg_[i] = RoundDouble(0.587 * d);
        yb_[i] = RoundDouble(0.114 * d);
        gu_[i] = RoundDouble(0.344 * (d - 128.0));
        gv_[i] = RoundDouble(0.714 * (d - 128.0));
    }
    for (int diff = -255; diff <= 255; ++diff) {
        u_[diff + 255] = TruncClamp(RoundDouble(RoundDouble(diff * 0.565) + 128.0));
        v_[diff + 255] = TruncClamp(RoundDouble(RoundDouble(diff * 0.713) + 128.0));
    }
    for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
            const int sum = 344 * (u - 128) + 714 * (v - 128);
            const int below = sum >= 0 ? sum / 1000 : -((-sum + 999) / 1000);  // floor(sum / 1000)
            int16_t step = static_cast<int16_t>(below + 1);
            if (below * 1000 == sum) {
                step = static_cast<int16_t>(below);
                for (int y = 0; y < 256; ++y) {
                    const int g = y - below;
                    if (GreenByDoubles(y, u, v) != (g < 0 ? 0 : (g > 255 ? 255 : g))) {
                        step = kGreenByDoubles;
                        break;
                    }
                }
            }
            greenStep_[(u << 8) | v] = step;
        }
    }
    // Red depends on Y and V only, blue on Y and U only: YUVtoRGB's red is
    // clamp(Y + floor(1403 (V - 128) / 1000)) and its blue clamp(Y +
    // floor(1770 (U - 128) / 1000)) for every input, the doubles straying
    // far less than 1 / 1000 from thousandths (LumaRows.cpp; the tests
    // compare both with the conversion over every input).
    int redStep[256], blueStep[256];
    for (int c = 0; c < 256; ++c) {
        redStep[c] = FloorThousandths(1403 * (c - 128));
        blueStep[c] = FloorThousandths(1770 * (c - 128));
    }
    for (int y = 0; y < 256; ++y) {
        for (int c = 0; c < 256; ++c) {
            red_[(y << 8) | c] = ClampByte(y + redStep[c]);
            blue_[(y << 8) | c] = ClampByte(y + blueStep[c]);
        }
    }
}

void LumaMapper::MapRow(BYTE* bgr, size_t n) const {
    const size_t done = MapRowVector(bgr, n);
    bgr += done * 3;
    for (size_t i = done; i < n; ++i, bgr += 3) MapPixel(bgr);
}

ColorizeTable::ColorizeTable(BYTE hue, BYTE saturation) {
    for (int sum = 0; sum <= 510; ++sum) {
        const int hi = sum > 255 ? 255 : sum;
        RGBQUAD c;
        c.rgbRed = static_cast<BYTE>(hi);
        c.rgbGreen = static_cast<BYTE>(sum - hi);
        c.rgbBlue = static_cast<BYTE>(sum - hi);
        c.rgbReserved = 0;
        RGBQUAD hsl = Image::RGBtoHSL(c);
        hsl.rgbRed = hue;
        hsl.rgbGreen = saturation;
        const RGBQUAD rgb = Image::HSLtoRGB(hsl);
        rgb_[sum][0] = rgb.rgbBlue;
        rgb_[sum][1] = rgb.rgbGreen;
        rgb_[sum][2] = rgb.rgbRed;
    }
}

bool ByteLine::Fit(const BYTE table[256]) {
    // The slope in 8192ths from the table's ends, then the slopes next to
    // it: for each, the offsets that keep every entry inside its band
    // [t << 13, (t + 1) << 13) (open below 0 and above 255).
    int first = 0, last = 255;
    while (first < 255 && table[first] == table[0]) ++first;
    while (last > 0 && table[last] == table[255]) --last;
    const double guess =
        last > first ? (static_cast<double>(table[last]) - table[first]) / (last - first) * (1 << kShift) : 0.0;
    if (!(guess > -32768.0 && guess < 32767.0)) return false;
    const int centre = static_cast<int>(guess);
    for (int step = 0; step <= 256; ++step) {
        for (int sign = 0; sign < (step == 0 ? 1 : 2); ++sign) {
            const int slope = sign == 0 ? centre + step : centre - step;
            if (slope < -32768 || slope > 32767) continue;
            int64_t lo = INT64_MIN, hi = INT64_MAX;  // bounds of 256 * offset
            for (int v = 0; v < 256 && lo <= hi; ++v) {
                const int64_t at = static_cast<int64_t>(v) * slope;
                if (table[v] != 0) lo = std::max<int64_t>(lo, (static_cast<int64_t>(table[v]) << kShift) - at);
                if (table[v] != 255)
                    hi = std::min<int64_t>(hi, ((static_cast<int64_t>(table[v]) + 1) << kShift) - 1 - at);
            }
            if (lo > hi) continue;
            // A multiple of 256 in [lo, hi] (the least one, or the greatest
            // when nothing bounds it below), within 16 bits.
            auto floorDiv = [](int64_t a) { return a >= 0 ? a / 256 : -((-a + 255) / 256); };
            int64_t offset = 0;
            if (lo != INT64_MIN) offset = -floorDiv(-lo);
            else if (hi != INT64_MAX) offset = floorDiv(hi);
            if (offset * 256 < lo || offset * 256 > hi || offset < -32768 || offset > 32767) continue;
            slope_ = static_cast<int16_t>(slope);
            offset_ = static_cast<int16_t>(offset);
            bool same = true;
            for (int v = 0; v < 256 && same; ++v) same = At(v) == table[v];
            if (same) return true;
        }
    }
    return false;
}

bool ByteLine::MapRun(BYTE* p, size_t n) const {
#if defined(__SSE2__)
    if (!parallel::UseSse2()) return false;
    // Each byte paired with 256, times (slope, offset), added by the
    // multiply-add: v * slope + 256 * offset in 32 bits; the packs clamp.
    const __m128i zero = _mm_setzero_si128();
    const __m128i k256 = _mm_set1_epi16(256);
    const __m128i line = _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(slope_)) |
                                        (static_cast<int>(static_cast<uint16_t>(offset_)) << 16));
    auto four = [&](__m128i words, bool high) {
        const __m128i pairs = high ? _mm_unpackhi_epi16(words, k256) : _mm_unpacklo_epi16(words, k256);
        return _mm_srai_epi32(_mm_madd_epi16(pairs, line), kShift);
    };
    size_t i = 0;
    if (parallel::UsableVectorLevel() >= parallel::kAvx2Level) i = LineRunAvx2(p, n, slope_, offset_, kShift);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        const __m128i a = _mm_packs_epi32(four(lo, false), four(lo, true));
        const __m128i b = _mm_packs_epi32(four(hi, false), four(hi, true));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(a, b));
    }
    for (; i < n; ++i) p[i] = At(p[i]);
    return true;
#else
    (void)p;
    (void)n;
    return false;
#endif
}

}  // namespace tonefilters

namespace {

// Each channel of the selected pixels of a 24-bit image through a table.
// A rising table that is a clamped line in 16-bit steps goes sixteen bytes
// a high-half product (WordLine); another clamped line eight bytes a
// multiply-add (ByteLine).
// Others: with AVX2, 32 bytes a step by the lines of each row of sixteen
// entries (RowLines, most gamma tables) or through the byte shuffles of
// TableRunAvx2; without, large pictures go two bytes a lookup through a
// table of all 65536 byte pairs (128 KB, built from the byte table): half
// the lookups.
void MapSelectedChannels(Image& img, const BYTE table[256]) {
    WordLine words;
    if (parallel::UseSse2() && words.Fit(table)) {
        ForSelectedRunsSplit(img, [&](int, LONG y, LONG x0, LONG x1) {
            words.MapRun(img.GetBits(static_cast<DWORD>(y)) + static_cast<size_t>(x0) * 3,
                         static_cast<size_t>(x1 - x0) * 3);
        });
        return;
    }
    ByteLine line;
    if (parallel::UseSse2() && line.Fit(table)) {
        ForSelectedRunsSplit(img, [&](int, LONG y, LONG x0, LONG x1) {
            line.MapRun(img.GetBits(static_cast<DWORD>(y)) + static_cast<size_t>(x0) * 3,
                        static_cast<size_t>(x1 - x0) * 3);
        });
        return;
    }
    if (parallel::UsableVectorLevel() >= parallel::kAvx2Level) {
        RowLines rows;
        const bool lines = rows.Fit(table);
        ForSelectedRunsSplit(img, [&](int, LONG y, LONG x0, LONG x1) {
            BYTE* p = img.GetBits(static_cast<DWORD>(y)) + static_cast<size_t>(x0) * 3;
            const size_t n = static_cast<size_t>(x1 - x0) * 3;
            for (size_t i = lines ? rows.MapRunAvx2(p, n) : TableRunAvx2(p, n, table); i < n; ++i) p[i] = table[p[i]];
        });
        return;
    }
    const uint64_t bytes = static_cast<uint64_t>(img.GetWidth()) * img.GetHeight() * 3;
    uint16_t* pairs = bytes >= (1u << 20) ? static_cast<uint16_t*>(std::malloc(65536 * sizeof(uint16_t))) : nullptr;
    if (pairs != nullptr) {
        // Entry k maps the two bytes whose 16-bit load is k: the byte at the
        // lower address is the low byte on a little-endian machine and the
        // high byte otherwise; a table of the pair by value serves both.
        for (int hi = 0; hi < 256; ++hi) {
            for (int lo = 0; lo < 256; ++lo) {
                const BYTE in[2] = {static_cast<BYTE>(lo), static_cast<BYTE>(hi)};
                uint16_t key, value;
                std::memcpy(&key, in, 2);
                const BYTE out[2] = {table[lo], table[hi]};
                std::memcpy(&value, out, 2);
                pairs[key] = value;
            }
        }
    }
    ForSelectedRunsSplit(img, [&](int, LONG y, LONG x0, LONG x1) {
        BYTE* p = img.GetBits(static_cast<DWORD>(y)) + static_cast<size_t>(x0) * 3;
        const size_t n = static_cast<size_t>(x1 - x0) * 3;
        size_t i = 0;
        if (pairs != nullptr) {
            // Sixteen bytes a step: two 64-bit loads, eight pair look-ups put
            // together in registers, two 64-bit stores.
            for (; i + 16 <= n; i += 16) {
                uint64_t a, b;
                std::memcpy(&a, p + i, 8);
                std::memcpy(&b, p + i + 8, 8);
                const uint64_t ma = static_cast<uint64_t>(pairs[a & 0xFFFF]) |
                                    static_cast<uint64_t>(pairs[(a >> 16) & 0xFFFF]) << 16 |
                                    static_cast<uint64_t>(pairs[(a >> 32) & 0xFFFF]) << 32 |
                                    static_cast<uint64_t>(pairs[a >> 48]) << 48;
                const uint64_t mb = static_cast<uint64_t>(pairs[b & 0xFFFF]) |
                                    static_cast<uint64_t>(pairs[(b >> 16) & 0xFFFF]) << 16 |
                                    static_cast<uint64_t>(pairs[(b >> 32) & 0xFFFF]) << 32 |
                                    static_cast<uint64_t>(pairs[b >> 48]) << 48;
                std::memcpy(p + i, &ma, 8);
                std::memcpy(p + i + 8, &mb, 8);
            }
        }
        for (; i < n; ++i) p[i] = table[p[i]];
    });
    std::free(pairs);
}

// Each selected pixel of a 24-bit image through a per-pixel mapping.
template <class M>
void MapSelectedPixels(Image& img, const M& mapper) {
    ForSelectedRunsSplit(img, [&](int, LONG y, LONG x0, LONG x1) {
        BYTE* p = img.GetBits(static_cast<DWORD>(y)) + static_cast<size_t>(x0) * 3;
        for (LONG x = x0; x < x1; ++x, p += 3) mapper.MapPixel(p);
    });
}

// Count of each palette index over the whole picture (selection ignored)
// or over the selected pixels.
void CountIndices(const Image& img, bool selectedOnly, uint64_t counts[256]) {
    for (int i = 0; i < 256; ++i) counts[i] = 0;
    const WORD bpp = img.GetBpp();
    auto countRun = [&](LONG y, LONG x0, LONG x1) {
        const BYTE* row = img.GetBits(static_cast<DWORD>(y));
        if (bpp == 8) {
            for (LONG x = x0; x < x1; ++x) counts[row[x]]++;
        } else if (bpp == 4) {
            for (LONG x = x0; x < x1; ++x) counts[(x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)]++;
        } else {
            for (LONG x = x0; x < x1; ++x) counts[(row[x >> 3] >> (7 - (x & 7))) & 1]++;
        }
    };
    if (selectedOnly) {
        ForSelectedRuns(img, countRun);
    } else {
        for (DWORD y = 0; y < img.GetHeight(); ++y)
            countRun(static_cast<LONG>(y), 0, static_cast<LONG>(img.GetWidth()));
    }
}

// Histogram of gray levels over every pixel.
//
// 24 bits: each row's levels are worked out together (GrayLevels), then
// counted into four tables by turns, so that runs of one level do not wait
// on the same counter; the tables are 32 bits, emptied into the totals
// well before they could overflow.
void GrayHistogram(const Image& img, uint64_t histogram[256]) {
    for (int i = 0; i < 256; ++i) histogram[i] = 0;
    if (img.IsIndexed()) {
        uint64_t counts[256];
        CountIndices(img, false, counts);
        for (DWORD i = 0; i < img.GetNumColors(); ++i)
            histogram[GrayLevel(img.GetPaletteColor(static_cast<BYTE>(i)))] += counts[i];
        return;
    }
    const DWORD w = img.GetWidth();
    const LONG h = static_cast<LONG>(img.GetHeight());
    uint64_t bands[2][256] = {};
    parallel::ForBands(0, h, static_cast<uint64_t>(w) * static_cast<uint64_t>(h), [&](int band, LONG y0, LONG y1) {
        uint64_t* counts = bands[band];
        HeapArray<BYTE> levels;
        HeapArray<uint32_t> tables;
        if (!levels.Allocate(w) || !tables.Allocate(4 * 256)) {
            for (LONG y = y0; y < y1; ++y) {
                const BYTE* p = img.GetBits(static_cast<DWORD>(y));
                for (DWORD x = 0; x < w; ++x, p += 3) counts[GrayLevel(p[2], p[1], p[0])]++;
            }
            return;
        }
        uint32_t* t = tables.get();
        std::memset(t, 0, 4 * 256 * sizeof(uint32_t));
        uint64_t pending = 0;
        auto flush = [&]() {
            for (int i = 0; i < 256; ++i)
                counts[i] += static_cast<uint64_t>(t[i]) + t[256 + i] + t[512 + i] + t[768 + i];
            std::memset(t, 0, 4 * 256 * sizeof(uint32_t));
            pending = 0;
        };
        BYTE* g = levels.get();
        for (LONG y = y0; y < y1; ++y) {
            GrayLevels(img.GetBits(static_cast<DWORD>(y)), w, g);
            DWORD x = 0;
            for (; x + 4 <= w; x += 4) {
                t[g[x]]++;
                t[256 + g[x + 1]]++;
                t[512 + g[x + 2]]++;
                t[768 + g[x + 3]]++;
            }
            for (; x < w; ++x) t[g[x]]++;
            pending += w;
            if (pending >= (1u << 30)) flush();
        }
        flush();
    });
    for (int i = 0; i < 256; ++i) histogram[i] = bands[0][i] + bands[1][i];
}

// Whether the rows of a 24-bit picture follow one another with no padding
// in between, so that any band of them is one run of pixels (the row code
// then takes its steps across rows and leaves a single tail).
bool RowsJoined(const Image& img) {
    return img.GetBpp() == 24 && static_cast<size_t>(img.GetEffWidth()) == 3 * static_cast<size_t>(img.GetWidth());
}

// Lowest and highest gray level over every pixel (24 bits) or every
// palette entry.
void GrayRange(const Image& img, int* lowest, int* highest) {
    int lo = 255;
    int hi = 0;
    if (img.IsIndexed()) {
        for (DWORD i = 0; i < img.GetNumColors(); ++i) {
            const int g = GrayLevel(img.GetPaletteColor(static_cast<BYTE>(i)));
            if (g < lo) lo = g;
            if (g > hi) hi = g;
        }
    } else {
        // The least and greatest of each row: no counting needed. Rows
        // without padding are one run.
        const DWORD w = img.GetWidth();
        const LONG h = static_cast<LONG>(img.GetHeight());
        const bool joined = RowsJoined(img);
        int bandLo[2] = {255, 255}, bandHi[2] = {0, 0};
        parallel::ForBands(0, h, static_cast<uint64_t>(w) * static_cast<uint64_t>(h), [&](int band, LONG y0, LONG y1) {
            int least = 255, most = 0;
            if (joined && y1 > y0) {
                GrayLevelBounds(img.GetBits(static_cast<DWORD>(y0)), static_cast<size_t>(w) * (y1 - y0), &least, &most);
            } else {
                for (LONG y = y0; y < y1; ++y) GrayLevelBounds(img.GetBits(static_cast<DWORD>(y)), w, &least, &most);
            }
            bandLo[band] = least;
            bandHi[band] = most;
        });
        if (w > 0 && h > 0) {
            lo = bandLo[0] < bandLo[1] ? bandLo[0] : bandLo[1];
            hi = bandHi[0] > bandHi[1] ? bandHi[0] : bandHi[1];
        }
    }
    *lowest = lo;
    *highest = hi;
}

// The luma map applied to every pixel (24 bits) or every palette entry
// (reserved bytes kept).
void ApplyLuma(Image& img, const BYTE map[256]) {
    // About 140 KB of tables: from the heap; without it, entry by entry.
    const LumaMapper* mapper = new (std::nothrow) LumaMapper(map);
    if (mapper == nullptr) {
        if (img.IsIndexed()) {
            for (DWORD i = 0; i < img.GetNumColors(); ++i) {
                const BYTE index = static_cast<BYTE>(i);
                RGBQUAD c = MapLuma(img.GetPaletteColor(index), map);
                c.rgbReserved = img.GetPaletteColor(index).rgbReserved;
                img.SetPaletteColor(index, c);
            }
        } else {
            for (DWORD y = 0; y < img.GetHeight(); ++y)
                for (DWORD x = 0; x < img.GetWidth(); ++x)
                    img.SetPixelColor(static_cast<LONG>(x), static_cast<LONG>(y),
                                      MapLuma(img.GetPixelColor(static_cast<LONG>(x), static_cast<LONG>(y)), map),
                                      false);
        }
        return;
    }
    if (img.IsIndexed()) {
        for (DWORD i = 0; i < img.GetNumColors(); ++i) {
            const BYTE index = static_cast<BYTE>(i);
            img.SetPaletteColor(index, mapper->Map(img.GetPaletteColor(index)));
        }
    } else {
        const DWORD w = img.GetWidth();
        const LONG h = static_cast<LONG>(img.GetHeight());
        const bool joined = RowsJoined(img);
        parallel::ForBands(0, h, static_cast<uint64_t>(w) * static_cast<uint64_t>(h), [&](int, LONG y0, LONG y1) {
            if (joined && y1 > y0) {
                mapper->MapRow(img.GetBits(static_cast<DWORD>(y0)), static_cast<size_t>(w) * (y1 - y0));
            } else {
                for (LONG y = y0; y < y1; ++y) mapper->MapRow(img.GetBits(static_cast<DWORD>(y)), w);
            }
        });
    }
    delete mapper;
}

}  // namespace

bool Image::Light(LONG brightness, LONG contrast) {
    if (!IsValid()) return false;
    if (IsIndexed()) return reference::Light(*this, brightness, contrast);
    const float factor = LightFactor(contrast);
    BYTE table[256];
    for (int v = 0; v < 256; ++v) table[v] = LightValue(v, factor, brightness);
    MapSelectedChannels(*this, table);
    return true;
}

bool Image::Gamma(float gamma) {
    if (!IsValid()) return false;
    if (IsIndexed()) return reference::Gamma(*this, gamma);
    const GammaCurve curve = MakeGammaCurve(gamma);
    BYTE table[256];
    for (int v = 0; v < 256; ++v) table[v] = GammaValue(v, curve);
    MapSelectedChannels(*this, table);
    return true;
}

bool Image::Colorize(BYTE hue, BYTE saturation) {
    if (!IsValid()) return false;
    if (IsIndexed()) return reference::Colorize(*this, hue, saturation);
    const ColorizeTable table(hue, saturation);
    MapSelectedPixels(*this, table);
    return true;
}

bool Image::HuePalette(float correction) { return reference::HuePalette(*this, correction); }

bool Image::Negative() {
    if (!IsValid()) return false;
    if (!IsIndexed()) {
        if (SelectionIsValid()) {
            BYTE table[256];
            for (int v = 0; v < 256; ++v) table[v] = static_cast<BYTE>(255 - v);
            MapSelectedChannels(*this, table);
        } else {
            // Every byte of the pixel area, fill bytes included.
            const size_t eff = GetEffWidth();
            const LONG h = static_cast<LONG>(GetHeight());
            parallel::ForBands(0, h, static_cast<uint64_t>(GetWidth()) * static_cast<uint64_t>(h),
                               [&](int, LONG y0, LONG y1) {
                                   BYTE* p = GetBits(static_cast<DWORD>(y0));
                                   const size_t n = static_cast<size_t>(y1 - y0) * eff;
                                   for (size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>(~p[i]);
                               });
        }
        info.transColor.rgbRed = static_cast<BYTE>(255 - info.transColor.rgbRed);
        info.transColor.rgbGreen = static_cast<BYTE>(255 - info.transColor.rgbGreen);
        info.transColor.rgbBlue = static_cast<BYTE>(255 - info.transColor.rgbBlue);
        return true;
    }
    if (!IsGrayScale()) return reference::Negative(*this);

    // The identity gray ramp: 255 - index kept to the depth is the index with
    // all its bits flipped.
    const WORD bpp = GetBpp();
    ForSelectedRuns(*this, [&](LONG y, LONG x0, LONG x1) {
        BYTE* row = GetBits(static_cast<DWORD>(y));
        if (bpp == 8) {
            for (LONG x = x0; x < x1; ++x) row[x] = static_cast<BYTE>(~row[x]);
            return;
        }
        const LONG perByte = bpp == 4 ? 2 : 8;
        LONG x = x0;
        for (; x < x1 && x % perByte != 0; ++x) SetPixelIndex(x, y, static_cast<BYTE>(~GetPixelIndex(x, y)));
        for (; x + perByte <= x1; x += perByte) row[x / perByte] = static_cast<BYTE>(~row[x / perByte]);
        for (; x < x1; ++x) SetPixelIndex(x, y, static_cast<BYTE>(~GetPixelIndex(x, y)));
    });
    return true;
}

bool Image::GrayScale() {
    if (!IsValid()) return false;
    const DWORD w = GetWidth();
    const DWORD h = GetHeight();

    if (IsIndexed() && GetBpp() == 8) {
        BYTE levels[256];
        for (int i = 0; i < 256; ++i) levels[i] = static_cast<BYTE>(GrayLevel(GetPaletteColor(static_cast<BYTE>(i))));
        for (DWORD y = 0; y < h; ++y) {
            BYTE* row = GetBits(y);
            for (DWORD x = 0; x < w; ++x) row[x] = levels[row[x]];
        }
        // The palette ends as the gray ramp, whatever its blue bytes held on
        // the way; the transparent index follows its entry.
        if (info.transIndex >= 0 && info.transIndex < 256) info.transIndex = levels[info.transIndex];
        SetGrayPalette();
        return true;
    }

    if (!IsIndexed() && !IsGhost() && layers == nullptr) {
        // A picture whose 24-bit rows are at least 1024 bytes longer than its
        // 8-bit rows is rewritten inside its own block, which then shrinks:
        // no new block to fault in.
        uint32_t eff8 = 0;
        if (DibRowBytes(w, 8, &eff8) && GetEffWidth() >= eff8 + 1024) {
            BYTE* firstRow = static_cast<BYTE*>(std::malloc(static_cast<size_t>(w) * 3));
            if (firstRow != nullptr) {
                const size_t paletteAt = sizeof(BITMAPINFOHEADER);
                const size_t bitsAt = paletteAt + 256 * sizeof(RGBQUAD);
                const size_t eff24 = GetEffWidth();
                // Row 0 is saved first: the palette and the new row 0 take its
                // place. Row y >= 1 of 8 bits starts at or before row y of 24 bits
                // (y * (eff24 - eff8) >= 1024) and ends before row y + 1 begins, so
                // each row is read before anything is written over it.
                std::memcpy(firstRow, info.bits, static_cast<size_t>(w) * 3);
                RGBQUAD* palette = reinterpret_cast<RGBQUAD*>(dib + paletteAt);
                for (int i = 0; i < 256; ++i) {
                    palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = static_cast<BYTE>(i);
                    palette[i].rgbReserved = 0;
                }
                for (DWORD y = 0; y < h; ++y) {
                    BYTE* dst = dib + bitsAt + static_cast<size_t>(y) * eff8;
                    const BYTE* src = y == 0 ? firstRow : dib + paletteAt + static_cast<size_t>(y) * eff24;
                    GrayLevels(src, w, dst);
                    std::memset(dst + w, 0, eff8 - w);
                }
                std::free(firstRow);
                const size_t size = bitsAt + static_cast<size_t>(eff8) * h;
                BYTE* shrunk = static_cast<BYTE*>(std::realloc(dib, size));
                if (shrunk != nullptr) dib = shrunk;  // else the larger block serves as well

                // What the new image of the plain way carries: default
                // information, the alpha plane (and its opacity), no selection.
                const BYTE alphaMax = info.alphaMax;
                const DWORD type = GetType();
                info = Image(type).info;
                if (alpha != nullptr) info.alphaMax = alphaMax;
                ReleaseBuffer(selection);
                selection = nullptr;
                info.effWidth = eff8;
                info.bits = dib + bitsAt;
                header.biSize = sizeof(BITMAPINFOHEADER);
                header.biPlanes = 1;
                header.biBitCount = 8;
                header.biCompression = BI_RGB;
                header.biSizeImage = eff8 * h;
                header.biClrUsed = 256;
                header.biClrImportant = 0;
                SetXDPI(info.xDPI);
                SetYDPI(info.yDPI);
                std::memcpy(dib, &header, sizeof(header));
                return true;
            }
        }
    }

    Image gray(GetType());
    if (gray.Create(w, h, 8, GetType()) == nullptr || (AlphaIsValid() && !gray.AlphaCopy(*this))) {
        SetError("Out of memory");
        return false;
    }
    gray.SetGrayPalette();
    if (IsIndexed()) {
        BYTE levels[256] = {0};
        for (DWORD i = 0; i < GetNumColors(); ++i)
            levels[i] = static_cast<BYTE>(GrayLevel(GetPaletteColor(static_cast<BYTE>(i))));
        for (DWORD y = 0; y < h; ++y) {
            const BYTE* src = GetBits(y);
            BYTE* dst = gray.GetBits(y);
            if (GetBpp() == 4) {
                for (DWORD x = 0; x < w; ++x) dst[x] = levels[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
            } else {
                for (DWORD x = 0; x < w; ++x) dst[x] = levels[(src[x >> 3] >> (7 - (x & 7))) & 1];
            }
        }
    } else {
        for (DWORD y = 0; y < h; ++y) GrayLevels(GetBits(y), w, gray.GetBits(y));
    }
    Adopt(gray);
    return true;
}

LONG Image::Histogram(LONG* red, LONG* green, LONG* blue, LONG* gray, LONG colorSpace) {
    (void)colorSpace;  // the counts are RGB whatever the caller passes
    LONG* arrays[4] = {red, green, blue, gray};
    for (LONG* a : arrays) {
        if (a != nullptr) std::memset(a, 0, 256 * sizeof(LONG));
    }
    if (!IsValid()) return 0;
    if (IsIndexed()) {
        uint64_t counts[256];
        CountIndices(*this, true, counts);
        for (DWORD i = 0; i < GetNumColors(); ++i) {
            if (counts[i] == 0) continue;
            const RGBQUAD c = GetPaletteColor(static_cast<BYTE>(i));
            const LONG n = static_cast<LONG>(counts[i]);
            if (red != nullptr) red[c.rgbRed] += n;
            if (green != nullptr) green[c.rgbGreen] += n;
            if (blue != nullptr) blue[c.rgbBlue] += n;
            if (gray != nullptr) gray[GrayLevel(c)] += n;
        }
    } else {
        // Counted per band (the second band's counts apart), then added.
        static const size_t kSize = 4 * 256;
        HeapArray<LONG> second;
        const bool split = second.Allocate(kSize);
        if (split) std::memset(second.get(), 0, kSize * sizeof(LONG));
        auto count = [&](LONG* r, LONG* g, LONG* b, LONG* k, LONG y, LONG x0, LONG x1) {
            const BYTE* p = GetBits(static_cast<DWORD>(y)) + static_cast<size_t>(x0) * 3;
            for (LONG x = x0; x < x1; ++x, p += 3) {
                if (r != nullptr) r[p[2]]++;
                if (g != nullptr) g[p[1]]++;
                if (b != nullptr) b[p[0]]++;
                if (k != nullptr) k[GrayLevel(p[2], p[1], p[0])]++;
            }
        };
        auto run = [&](int band, LONG y, LONG x0, LONG x1) {
            if (band == 0) {
                count(red, green, blue, gray, y, x0, x1);
            } else {
                LONG* s2 = second.get();
                count(red ? s2 : nullptr, green ? s2 + 256 : nullptr, blue ? s2 + 512 : nullptr,
                      gray ? s2 + 768 : nullptr, y, x0, x1);
            }
        };
        if (split) {
            ForSelectedRunsSplit(*this, run);
            for (int a = 0; a < 4; ++a) {
                if (arrays[a] == nullptr) continue;
                for (int i = 0; i < 256; ++i) arrays[a][i] += second[static_cast<size_t>(a) * 256 + i];
            }
        } else {
            ForSelectedRuns(*this, [&](LONG y, LONG x0, LONG x1) { run(0, y, x0, x1); });
        }
    }
    LONG most = 0;
    for (LONG* a : arrays) {
        if (a == nullptr) continue;
        for (int i = 0; i < 256; ++i)
            if (a[i] > most) most = a[i];
    }
    return most;
}

bool Image::HistogramStretch() {
    if (!IsValid()) return false;
    int lo, hi;
    GrayRange(*this, &lo, &hi);
    BYTE map[256];
    if (!StretchMap(lo, hi, map)) return false;
    ApplyLuma(*this, map);
    return true;
}

bool Image::HistogramEqualize() {
    if (!IsValid()) return false;
    uint64_t histogram[256];
    GrayHistogram(*this, histogram);
    BYTE map[256];
    if (!EqualizeMap(histogram, map)) return false;
    ApplyLuma(*this, map);
    return true;
}

bool Image::HistogramNormalize() {
    if (!IsValid()) return false;
    uint64_t histogram[256];
    GrayHistogram(*this, histogram);
    BYTE map[256];
    if (!NormalizeMap(histogram, static_cast<uint64_t>(GetWidth()) * GetHeight(), map)) return false;
    ApplyLuma(*this, map);
    return true;
}

bool Image::HistogramLog() {
    if (!IsValid()) return false;
    int lo, hi;
    GrayRange(*this, &lo, &hi);
    BYTE map[256];
    LogMap(hi < 1 ? 1 : hi, map);
    ApplyLuma(*this, map);
    return true;
}

bool Image::HistogramRoot() {
    if (!IsValid()) return false;
    int lo, hi;
    GrayRange(*this, &lo, &hi);
    BYTE map[256];
    RootMap(hi < 1 ? 1 : hi, map);
    ApplyLuma(*this, map);
    return true;
}

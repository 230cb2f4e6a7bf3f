// Image: colour depth changes and dithering.
//
// Each member gives exactly what its reference version in DepthReference.cpp
// gives (the tests compare them byte for byte) but works on raw rows. The
// nearest palette entries come from NearestPalette, which answers what
// GetNearestIndex(colour, HSL) answers. Error diffusion works on two rows of
// colours of its own, never on this image's block (which may be borrowed by
// a ghost).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/ops/depth/DepthKernels.h"
#include "image/ops/depth/DepthReference.h"
#include "image/core/GrayLevel.h"
#include "image/core/Image.h"
#include "image/core/NearestPalette.h"
#include "image/core/PackedIndex.h"
#include "image/parallel/Parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The steps of the pixel loops, inlined into them even where they are
// written out twice; their rare paths out of line.
#if defined(__GNUC__)
#define DEPTH_INLINE inline __attribute__((always_inline))
#define DEPTH_NOINLINE __attribute__((noinline))
#define DEPTH_LIKELY(c) __builtin_expect(!!(c), 1)
#else
#define DEPTH_INLINE inline
#define DEPTH_NOINLINE
#define DEPTH_LIKELY(c) (c)
#endif

namespace {

using packed::IndexAt;
using packed::PutIndex;

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

const int kOrdered[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

// One row of a picture as blue, green, red ints.
void LoadColours(const Image& image, DWORD y, const RGBQUAD* pal, int* out) {
    const BYTE* s = image.GetBits(y);
    const DWORD width = image.GetWidth();
    const WORD bpp = image.GetBpp();
    if (bpp == 24) {
        for (DWORD i = 0; i < width * 3; ++i) out[i] = s[i];
        return;
    }
    for (DWORD x = 0; x < width; ++x) {
        const RGBQUAD& c = pal[IndexAt(s, x, bpp)];
        out[x * 3] = c.rgbBlue;
        out[x * 3 + 1] = c.rgbGreen;
        out[x * 3 + 2] = c.rgbRed;
    }
}

struct Diffusion {
    DWORD width;
    DWORD height;
    WORD newBpp;
    const RGBQUAD* newPal;
    const RGBQUAD* srcPal;
    BYTE* out;
    size_t outEff;
};

// (v + e * weight / 16) clamped, division truncating toward zero.
inline int Spread(int v, int e, int weight) { return Clamp255(v + e * weight / 16); }

// Remembered answers of the 24-bit error diffusion: for a colour, its
// nearest entry and the three errors times 7/16 that go to the next pixel.
// Large pictures use a table with one byte per colour (and one bit saying
// whether it is filled, looked at only where the byte is 0), small ones a
// table of packed answers keyed by the colour: colour in bits 0-23, index
// in 24-31, the three terms (signed bytes, blue, green, red) in 32-55, bit
// 63 set once filled. Both place colours by their bits interleaved, so that
// similar colours, which follow each other in a picture, share cache lines.
class DiffusionAnswers {
public:
    DiffusionAnswers() : packed_(nullptr), index_(nullptr), filled_(nullptr), mask_(0), palette_(nullptr) {}
    ~DiffusionAnswers() {
        std::free(packed_);
        std::free(index_);
        std::free(filled_);
    }
    DiffusionAnswers(const DiffusionAnswers&) = delete;
    DiffusionAnswers& operator=(const DiffusionAnswers&) = delete;

    void Init(const RGBQUAD* palette, DWORD count, uint64_t lookups) {
        nearest_.Init(palette, count);
        palette_ = palette;
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t m = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (v & (1u << bit)) m |= 1u << (3 * bit);
            spread_[v] = m;
        }
        if (lookups >= (uint64_t(1) << 22)) {
            index_ = static_cast<BYTE*>(std::calloc(size_t(1) << 24, 1));
            filled_ = static_cast<uint64_t*>(std::calloc(size_t(1) << 18, sizeof(uint64_t)));
            if (index_ != nullptr && filled_ != nullptr) {
                parallel::AdviseLargePages(index_, size_t(1) << 24);
                return;
            }
            std::free(index_);
            std::free(filled_);
            index_ = nullptr;
            filled_ = nullptr;
        }
        int bits = 12;
        while (bits < 22 && (uint64_t(1) << bits) < lookups) ++bits;
        packed_ = static_cast<uint64_t*>(std::calloc(size_t(1) << bits, sizeof(uint64_t)));
        if (packed_ != nullptr) parallel::AdviseLargePages(packed_, (size_t(1) << bits) * sizeof(uint64_t));
        mask_ = (uint32_t(1) << bits) - 1;
    }

    struct Answer {
        BYTE index;
        int tb, tg, tr;  // error times 7 / 16, per channel
    };

    DEPTH_INLINE Answer Get(int b, int g, int r) {
        const uint32_t slot = spread_[r] << 2 | spread_[g] << 1 | spread_[b];
        Answer a;
        if (index_ != nullptr) {
            a.index = TableIndex(slot, b, g, r);
            const RGBQUAD& q = palette_[a.index];
            a.tb = (b - q.rgbBlue) * 7 / 16;
            a.tg = (g - q.rgbGreen) * 7 / 16;
            a.tr = (r - q.rgbRed) * 7 / 16;
            return a;
        }
        const uint32_t key =
            (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
        uint64_t e = packed_ != nullptr ? packed_[slot & mask_] : 0;
        if ((e >> 63) == 0 || static_cast<uint32_t>(e & 0xFFFFFF) != key) {
            const BYTE index = nearest_.Search(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
            const RGBQUAD& q = palette_[index];
            const uint64_t tb = static_cast<BYTE>(static_cast<signed char>((b - q.rgbBlue) * 7 / 16));
            const uint64_t tg = static_cast<BYTE>(static_cast<signed char>((g - q.rgbGreen) * 7 / 16));
            const uint64_t tr = static_cast<BYTE>(static_cast<signed char>((r - q.rgbRed) * 7 / 16));
            e = (uint64_t(1) << 63) | (tr << 48) | (tg << 40) | (tb << 32) | (static_cast<uint64_t>(index) << 24) | key;
            if (packed_ != nullptr) packed_[slot & mask_] = e;
        }
        a.index = static_cast<BYTE>(e >> 24);
        a.tb = static_cast<signed char>(static_cast<BYTE>(e >> 32));
        a.tg = static_cast<signed char>(static_cast<BYTE>(e >> 40));
        a.tr = static_cast<signed char>(static_cast<BYTE>(e >> 48));
        return a;
    }

    // The nearest entry alone.
    DEPTH_INLINE BYTE Index(int b, int g, int r) {
        if (index_ == nullptr) return Get(b, g, r).index;
        return TableIndex(spread_[r] << 2 | spread_[g] << 1 | spread_[b], b, g, r);
    }

    // For loops that read the byte table themselves: the table (null for
    // small pictures), the bits that make a colour's slot there (as Index
    // does), and the answer for a slot whose byte is 0, out of line.
    DEPTH_INLINE const BYTE* ByteTable() const { return index_; }
    DEPTH_INLINE const uint32_t* SpreadBits() const { return spread_; }
    DEPTH_NOINLINE BYTE Unheld(uint32_t slot, int b, int g, int r) { return TableIndex(slot, b, g, r); }

private:
    // The byte table (zeroed) holds the index plus one, wrapping: 0 is an
    // empty entry or entry 255, and only then is the entry's bit looked at,
    // which is set for entry 255 alone.
    DEPTH_INLINE BYTE TableIndex(uint32_t slot, int b, int g, int r) {
        const BYTE held = index_[slot];
        if (held != 0) return static_cast<BYTE>(held - 1);
        uint64_t& word = filled_[slot >> 6];
        const uint64_t bit = uint64_t(1) << (slot & 63);
        if ((word & bit) != 0) return 255;
        const BYTE index = nearest_.Search(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
        index_[slot] = static_cast<BYTE>(index + 1);
        if (index == 255) word |= bit;
        return index;
    }

    uint64_t* packed_;
    BYTE* index_;
    uint64_t* filled_;
    uint32_t mask_;
    depthkernels::GridNearest nearest_;
    const RGBQUAD* palette_;
    uint32_t spread_[256];  // bit i of a byte moved to bit 3 * i
};

// One row of the diffusion from a 24-bit source (see DiffuseRow).
void DiffuseRow24(const Diffusion& d, DWORD y, const int* cur, int* next, DiffusionAnswers& answers) {
    BYTE* outRow = d.out + static_cast<size_t>(y) * d.outEff;
    const DWORD width = d.width;
    int b = cur[0], g = cur[1], r = cur[2];
    for (DWORD x = 0; x < width; ++x) {
        const DiffusionAnswers::Answer a = answers.Get(b, g, r);
        const BYTE index = a.index;
        PutIndex(outRow, x, d.newBpp, index);
        const int pb = b, pg = g, pr = r;
        if (x + 1 < width) {
            const int* p = cur + static_cast<size_t>(x + 1) * 3;
            b = Clamp255(p[0] + a.tb);
            g = Clamp255(p[1] + a.tg);
            r = Clamp255(p[2] + a.tr);
        }
        if (next != nullptr) {
            const RGBQUAD& q = d.newPal[index];
            const int eb = pb - q.rgbBlue, eg = pg - q.rgbGreen, er = pr - q.rgbRed;
            int* n = next + static_cast<size_t>(x) * 3;
            if (x > 0) {
                n[-3] = Spread(n[-3], eb, 2);
                n[-2] = Spread(n[-2], eg, 2);
                n[-1] = Spread(n[-1], er, 2);
            }
            n[0] = Spread(n[0], eb, 4);
            n[1] = Spread(n[1], eg, 4);
            n[2] = Spread(n[2], er, 4);
            if (x + 1 < width) {
                n[3] = Spread(n[3], eb, 1);
                n[4] = Spread(n[4], eg, 1);
                n[5] = Spread(n[5], er, 1);
            }
        }
    }
}

#if defined(__SSE2__)
// The 24-bit error diffusion of DiffuseRow24, whose results these are, with
// the colours in 16-bit lanes (blue, green, red, unused per pixel): the
// colour carried to the next pixel and the two entries of the row below
// still receiving shares stay in registers until their last share.
//
// Each pixel waits for its left neighbour's answer, a chain of memory
// lookups; eight rows run together to keep eight such chains going, each row
// two pixels behind the one above, by when every share it takes from that
// row has been given (entry x below gets its last share from pixel x + 1
// above), so every entry takes its shares in the same order as one row
// after the other.
//
// kBpp: 8 for an 8-bit result, 0 for any depth (1, 4 or 8 bits).
template <int kBpp>
class Diffusion24Sse2 {
public:
    Diffusion24Sse2(const Diffusion& d, DiffusionAnswers& answers) : d_(d), answers_(answers) {
        const int entries = 1 << (d.newBpp < 8 ? d.newBpp : 8);
        for (int i = 0; i < entries; ++i) {
            palette_[4 * i] = d.newPal[i].rgbBlue;
            palette_[4 * i + 1] = d.newPal[i].rgbGreen;
            palette_[4 * i + 2] = d.newPal[i].rgbRed;
        }
    }

    // One row being reduced: its colours (with the shares of the row above
    // in), the row below receiving its shares (null for the last row).
    struct Row {
        const int16_t* cur;
        int16_t* next;
        BYTE* out;
        // The colour of the pixel to be reduced next (blue, green, red, in
        // the low half).
        __m128i colour;
        // Low half: next[x - 1] with the shares of x - 2 and x - 1; high
        // half: next[x] with the share of x - 1.
        __m128i below;
    };

    DEPTH_INLINE Row Start(DWORD y, const int16_t* cur, int16_t* next) const {
        Row row;
        row.cur = cur;
        row.next = next;
        row.out = d_.out + static_cast<size_t>(y) * d_.outEff;
        row.colour = At(cur);
        row.below = next != nullptr ? _mm_unpacklo_epi64(_mm_setzero_si128(), At(next)) : _mm_setzero_si128();
        return row;
    }

    // Reduces pixel x of the row. The four shares of the error e go two to
    // a vector: 7e/16 with 2e/16, added to the next pixel and to entry
    // x - 1 below, and 4e/16 with e/16, added to entries x and x + 1 below.
    // At the last pixel the row's next colour and entry x + 1 below come
    // out of whatever follows the row (the buffers leave room) and are not
    // used. kInside: x is not the first pixel.
    template <bool kInside>
    DEPTH_INLINE void Step(Row& row, DWORD x) {
        const int blueGreen = _mm_cvtsi128_si32(row.colour);
        const int b = blueGreen & 0xFFFF, g = blueGreen >> 16, r = _mm_extract_epi16(row.colour, 2);
        const BYTE index = answers_.Index(b, g, r);
        if (kBpp == 8) row.out[x] = index;
        else PutIndex(row.out, x, d_.newBpp, index);
        const __m128i zero = _mm_setzero_si128();
        const __m128i top = _mm_set1_epi16(255);
        const __m128i fifteen = _mm_set1_epi16(15);
        // t / 16, truncated toward zero.
        auto sixteenth = [&](__m128i t) {
            return _mm_srai_epi16(_mm_add_epi16(t, _mm_and_si128(_mm_srai_epi16(t, 15), fifteen)), 4);
        };
        auto clamp = [&](__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, zero), top); };
        const __m128i e = _mm_sub_epi16(row.colour, At(palette_ + 4 * index));
        const __m128i seven = _mm_sub_epi16(_mm_slli_epi16(e, 3), e);
        const __m128i sevenTwo = sixteenth(_mm_unpacklo_epi64(seven, _mm_slli_epi16(e, 1)));
        const __m128i fourOne = sixteenth(_mm_unpacklo_epi64(_mm_slli_epi16(e, 2), e));
        // The next pixel's colour and entry x - 1 below, complete.
        const __m128i done = clamp(_mm_add_epi16(_mm_unpacklo_epi64(At(row.cur + 4 * (x + 1)), row.below), sevenTwo));
        row.colour = done;
        if (row.next != nullptr) {
            int16_t* next = row.next;
            if (kInside || x > 0) _mm_storeh_pd(reinterpret_cast<double*>(next + 4 * (x - 1)), _mm_castsi128_pd(done));
            const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + 4 * x));
            row.below = clamp(_mm_add_epi16(_mm_unpackhi_epi64(row.below, entries), fourOne));
        }
    }

    // After the row's last pixel: its last entry below is complete.
    DEPTH_INLINE void Finish(Row& row) const {
        if (row.next != nullptr) Put(row.next + 4 * (d_.width - 1), row.below);
    }

    void Run(const BYTE* bits, size_t eff) {
        const DWORD width = d_.width, height = d_.height;
        if (width == 0 || height == 0) return;
        // The rows being reduced and the row below them, and one pixel more,
        // read at the last pixel of the last one.
        std::vector<int16_t> buffers(static_cast<size_t>(width) * 4 * (kRows + 1) + 8);
        for (int k = 0; k <= kRows; ++k) bufs_[k] = buffers.data() + static_cast<size_t>(width) * 4 * k;
        // Two pixels at a time from eight bytes (the second one's channels
        // moved up a lane), while those stay inside the row's pixels.
        const __m128i firstThree = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
        const __m128i nextThree = _mm_set_epi16(0, -1, -1, -1, 0, 0, 0, 0);
        auto load = [&](DWORD y, int16_t* row) {
            const BYTE* s = bits + static_cast<size_t>(y) * eff;
            DWORD x = 0;
            for (; x + 3 <= width; x += 2, s += 6) {
                const __m128i v =
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), _mm_setzero_si128());
                const __m128i two =
                    _mm_or_si128(_mm_and_si128(v, firstThree), _mm_and_si128(_mm_slli_si128(v, 2), nextThree));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * x), two);
            }
            for (; x < width; ++x, s += 3) {
                row[4 * x] = s[0];
                row[4 * x + 1] = s[1];
                row[4 * x + 2] = s[2];
                row[4 * x + 3] = 0;
            }
        };
        load(0, bufs_[0]);
        Row rows[kRows] = {};
        for (DWORD y = 0; y < height; y += static_cast<DWORD>(rows_)) {
            rows_ = height - y < static_cast<DWORD>(kRows) ? static_cast<int>(height - y) : kRows;
            y_ = y;
            for (int k = 1; k <= rows_; ++k)
                if (y + k < height) load(y + k, bufs_[k]);
            below_ = y + rows_ < height;
            // Step s reduces pixel s - 2k of row k. Steady steps: every row
            // inside, none at its first or last pixel.
            const long last = static_cast<long>(width) - 1 + 2 * (rows_ - 1);
            const long steadyFirst = 2 * (kRows - 1) + 1, steadyLast = static_cast<long>(width) - 2;
            long s = 0;
            if (rows_ == kRows && steadyFirst <= steadyLast) {
                for (; s < steadyFirst; ++s) EdgeSteps<0>(rows, s);
                if (kBpp == 8 && answers_.ByteTable() != nullptr && rows[kRows - 1].next != nullptr) {
                    SteadyRange(rows, s, steadyLast);
                    s = steadyLast + 1;
                }
                for (; s <= steadyLast; ++s) SteadySteps<0>(rows, s);
            }
            for (; s <= last; ++s) EdgeSteps<0>(rows, s);
            int16_t* t = bufs_[0];
            bufs_[0] = bufs_[rows_];
            bufs_[rows_] = t;
        }
    }

private:
    static __m128i At(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
    static void Put(int16_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

    // Rows reduced together (the last group of a picture may have fewer).
    static const int kRows = 8;

    template <int k>
    DEPTH_INLINE void SteadySteps(Row (&rows)[kRows], long s) {
        Step<true>(rows[k], static_cast<DWORD>(s - 2 * k));
        if constexpr (k + 1 < kRows) SteadySteps<k + 1>(rows, s);
    }

    // Step of SteadyRange: Step<true> for an 8-bit result from the byte
    // table of answers, with a row below, the table and the palette in
    // locals. The shares' magnitudes come from |e| by high-half products
    // (times 4096 times the weight), with e's sign put back.
    static DEPTH_INLINE void FastStep(__m128i& colour, __m128i& below, const int16_t* cur, int16_t* next, BYTE* out,
                                      long x, const BYTE* table, const uint32_t* spread, const int16_t* palette,
                                      DiffusionAnswers& answers) {
        const int blueGreen = _mm_cvtsi128_si32(colour);
        const int b = blueGreen & 0xFFFF, g = blueGreen >> 16, r = _mm_extract_epi16(colour, 2);
        const uint32_t slot = spread[r] << 2 | spread[g] << 1 | spread[b];
        const BYTE held = table[slot];
        const BYTE index = DEPTH_LIKELY(held != 0) ? static_cast<BYTE>(held - 1) : answers.Unheld(slot, b, g, r);
        out[x] = index;
        const __m128i zero = _mm_setzero_si128();
        const __m128i top = _mm_set1_epi16(255);
        auto clamp = [&](__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, zero), top); };
        const __m128i e = _mm_sub_epi16(colour, At(palette + 4 * index));
        const __m128i sign = _mm_srai_epi16(e, 15);
        const __m128i size = _mm_sub_epi16(_mm_xor_si128(e, sign), sign);
        const __m128i sizes = _mm_unpacklo_epi64(size, size), signs = _mm_unpacklo_epi64(sign, sign);
        auto share = [&](__m128i m) { return _mm_sub_epi16(_mm_xor_si128(m, signs), signs); };
        const __m128i sevenTwo =
            share(_mm_mulhi_epu16(sizes, _mm_set_epi16(0, 8192, 8192, 8192, 0, 28672, 28672, 28672)));
        const __m128i fourOne =
            share(_mm_mulhi_epu16(sizes, _mm_set_epi16(0, 4096, 4096, 4096, 0, 16384, 16384, 16384)));
        const __m128i done = clamp(_mm_add_epi16(_mm_unpacklo_epi64(At(cur + 4 * (x + 1)), below), sevenTwo));
        colour = done;
        _mm_storeh_pd(reinterpret_cast<double*>(next + 4 * (x - 1)), _mm_castsi128_pd(done));
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + 4 * x));
        below = clamp(_mm_add_epi16(_mm_unpackhi_epi64(below, entries), fourOne));
    }

    // Steps first .. last of the steady steps (every row inside and with a
    // row below), the rows' colours and entries below in locals.
    void SteadyRange(Row (&rows)[kRows], long first, long last) {
        const BYTE* table = answers_.ByteTable();
        const uint32_t* spread = answers_.SpreadBits();
        const int16_t* palette = palette_;
        DiffusionAnswers& answers = answers_;
        __m128i colour[kRows], below[kRows];
        const int16_t* cur[kRows];
        int16_t* next[kRows];
        BYTE* out[kRows];
        for (int k = 0; k < kRows; ++k) {
            colour[k] = rows[k].colour;
            below[k] = rows[k].below;
            cur[k] = rows[k].cur;
            next[k] = rows[k].next;
            out[k] = rows[k].out;
        }
        for (long s = first; s <= last; ++s) {
#if defined(__GNUC__)
#pragma GCC unroll 8
#endif
            for (int k = 0; k < kRows; ++k)
                FastStep(colour[k], below[k], cur[k], next[k], out[k], s - 2 * k, table, spread, palette, answers);
        }
        for (int k = 0; k < kRows; ++k) {
            rows[k].colour = colour[k];
            rows[k].below = below[k];
        }
    }

    // Step s of every row, starting and finishing rows.
    template <int k>
    DEPTH_INLINE void EdgeSteps(Row (&rows)[kRows], long s) {
        const long x = s - 2 * k;
        if (k < rows_ && x >= 0 && x < static_cast<long>(d_.width)) {
            if (x == 0) rows[k] = Start(y_ + k, bufs_[k], (k + 1 < rows_ || below_) ? bufs_[k + 1] : nullptr);
            Step<false>(rows[k], static_cast<DWORD>(x));
            if (x + 1 == static_cast<long>(d_.width)) Finish(rows[k]);
        }
        if constexpr (k + 1 < kRows) EdgeSteps<k + 1>(rows, s);
    }

    const Diffusion& d_;
    DiffusionAnswers& answers_;
    int16_t* bufs_[kRows + 1] = {};
    int rows_ = 0;        // rows in the group being reduced
    DWORD y_ = 0;         // its first row
    bool below_ = false;  // a row below the group
    // The new palette's entries (2, 16 or 256; the answers stay among them).
    alignas(16) int16_t palette_[256 * 4] = {};
};
#endif

// One row of DecreaseBpp's error diffusion from a palette source. cur holds
// the row's colours (blue, green, red ints) with the errors of the row above
// already in; next, the row below (null for the last row), receives this
// row's errors. The colour of each pixel, corrected by its left neighbour's
// error, is carried to the next pixel in registers. Every corrected colour
// snaps to the source palette's nearest entry, as writing it back into the
// source would.
void DiffuseRow(const Diffusion& d, DWORD y, const int* cur, int* next, geomops::NearestPalette& nearest,
                geomops::NearestPalette& snap) {
    BYTE* outRow = d.out + static_cast<size_t>(y) * d.outEff;
    const DWORD width = d.width;
    auto settle = [&](int& b, int& g, int& r) {
        const RGBQUAD& c = d.srcPal[snap.Find(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b))];
        b = c.rgbBlue;
        g = c.rgbGreen;
        r = c.rgbRed;
    };
    int b = cur[0], g = cur[1], r = cur[2];
    for (DWORD x = 0; x < width; ++x) {
        const BYTE index = nearest.Find(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
        PutIndex(outRow, x, d.newBpp, index);
        const RGBQUAD& q = d.newPal[index];
        const int eb = b - q.rgbBlue, eg = g - q.rgbGreen, er = r - q.rgbRed;
        if (next != nullptr) {
            int* n = next + static_cast<size_t>(x) * 3;
            if (x > 0) {
                int nb = Spread(n[-3], eb, 2), ng = Spread(n[-2], eg, 2), nr = Spread(n[-1], er, 2);
                settle(nb, ng, nr);
                n[-3] = nb;
                n[-2] = ng;
                n[-1] = nr;
            }
            {
                int nb = Spread(n[0], eb, 4), ng = Spread(n[1], eg, 4), nr = Spread(n[2], er, 4);
                settle(nb, ng, nr);
                n[0] = nb;
                n[1] = ng;
                n[2] = nr;
            }
            if (x + 1 < width) {
                int nb = Spread(n[3], eb, 1), ng = Spread(n[4], eg, 1), nr = Spread(n[5], er, 1);
                settle(nb, ng, nr);
                n[3] = nb;
                n[4] = ng;
                n[5] = nr;
            }
        }
        if (x + 1 < width) {
            const int* p = cur + static_cast<size_t>(x + 1) * 3;
            b = Spread(p[0], eb, 7);
            g = Spread(p[1], eg, 7);
            r = Spread(p[2], er, 7);
            settle(b, g, r);
        }
    }
}

// What one gray level passes on in Floyd-Steinberg's 1-bit dither: the
// level goes white above 128, and its error e (level minus 0 or 255)
// spreads as 7e/16 to the right, 3e/16 below left, 5e/16 below and e/16
// below right, each share truncated toward zero. The tables are indexed by
// the level before its clamp (kLowest .. kHighest: a level of 0 .. 255 plus
// the right share of its left neighbour) and answer for the clamped level,
// so that the clamp stays off the chain from one pixel to the next.
struct DitherShares {
    static const int kLowest = -64;   // below the least sum, -55
    static const int kHighest = 319;  // above the greatest sum, 311
    int right[kHighest - kLowest + 1], belowLeft[kHighest - kLowest + 1], below[kHighest - kLowest + 1],
        belowRight[kHighest - kLowest + 1];
    // Clamp255 of a sum in the same range (an entry below plus a share): a
    // load instead of two comparisons.
    BYTE clamped[kHighest - kLowest + 1];
    DitherShares() {
        for (int w = kLowest; w <= kHighest; ++w) {
            const int v = Clamp255(w);
            clamped[w - kLowest] = static_cast<BYTE>(v);
            const int e = v > 128 ? v - 255 : v;
            right[w - kLowest] = 7 * e / 16;
            belowLeft[w - kLowest] = 3 * e / 16;
            below[w - kLowest] = 5 * e / 16;
            belowRight[w - kLowest] = e / 16;
        }
    }
};

// Bits of a 1-bit row from levels: set for each level above 128, the first
// pixel in the highest bit. bits must be cleared.
void PackWhite(const BYTE* levels, DWORD width, BYTE* bits) {
    DWORD x = 0;
#if defined(__SSE2__)
    if (parallel::UseSse2()) {
        // A mask of sixteen comparisons (first pixel in bit 0), its two bytes
        // turned end for end.
        static const struct Reversed {
            BYTE of[256];
            Reversed() {
                for (int i = 0; i < 256; ++i) {
                    int r = 0;
                    for (int b = 0; b < 8; ++b)
                        if (i & (1 << b)) r |= 0x80 >> b;
                    of[i] = static_cast<BYTE>(r);
                }
            }
        } reversed;
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i limit = _mm_set1_epi8(static_cast<char>(128 ^ 0x80));
        for (; x + 16 <= width; x += 16) {
            const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + x)), flip);
            const int mask = _mm_movemask_epi8(_mm_cmpgt_epi8(v, limit));
            bits[x >> 3] = reversed.of[mask & 0xFF];
            bits[(x >> 3) + 1] = reversed.of[(mask >> 8) & 0xFF];
        }
    }
#endif
    for (; x < width; ++x)
        if (levels[x] > 128) bits[x >> 3] = static_cast<BYTE>(bits[x >> 3] | (0x80 >> (x & 7)));
}

// Floyd-Steinberg over whole rows: grayRow(y, levels) gives row y's gray
// levels; the bits go into out (rows of outEff bytes, cleared). The level
// of each pixel, corrected by its left neighbour's error, is carried to the
// next pixel unclamped (the share tables clamp it); the row keeps 255 for
// the pixels that go white, for the bits made afterwards. The two entries
// of the row below that still receive shares stay in registers until their
// last share: every entry gets its shares in the order of the pixels that
// give them, clamped after each.
//
// The chain from one pixel to the next is a load and an add; four rows run
// together to keep four chains going, each row two pixels behind the one
// above, by when every share it takes from that row has been given (entry
// x below gets its last share from pixel x + 1 above).
class FloydSteinberg {
public:
    FloydSteinberg(DWORD width, DWORD height) : width_(width), height_(height) {
        static const DitherShares shares;
        right_ = shares.right - DitherShares::kLowest;
        belowLeft_ = shares.belowLeft - DitherShares::kLowest;
        below_ = shares.below - DitherShares::kLowest;
        belowRight_ = shares.belowRight - DitherShares::kLowest;
        clamped_ = shares.clamped - DitherShares::kLowest;
    }

    template <class GrayRow>
    void Run(BYTE* out, size_t outEff, GrayRow grayRow) {
        const DWORD width = width_, height = height_;
        if (width == 0 || height == 0) return;
        std::vector<BYTE> buffers(static_cast<size_t>(width) * (kRows + 1));
        for (int k = 0; k <= kRows; ++k) bufs_[k] = buffers.data() + static_cast<size_t>(width) * k;
        grayRow(0, bufs_[0]);
        Row rows[kRows] = {};
        for (DWORD y = 0; y < height; y += static_cast<DWORD>(rows_)) {
            rows_ = height - y < static_cast<DWORD>(kRows) ? static_cast<int>(height - y) : kRows;
            for (int k = 1; k <= rows_; ++k)
                if (y + k < height) grayRow(y + k, bufs_[k]);
            belowGroup_ = y + rows_ < height;
            // Step s reduces pixel s - 2k of row k. Steady steps: every row
            // inside, none at its first or last pixel.
            const long last = static_cast<long>(width) - 1 + 2 * (rows_ - 1);
            const long steadyFirst = 2 * (kRows - 1) + 1, steadyLast = static_cast<long>(width) - 2;
            long s = 0;
            if (rows_ == kRows && steadyFirst <= steadyLast) {
                for (; s < steadyFirst; ++s) EdgeSteps<0>(rows, s);
                for (; s <= steadyLast; ++s) SteadySteps<0>(rows, s);
            }
            for (; s <= last; ++s) EdgeSteps<0>(rows, s);
            for (int k = 0; k < rows_; ++k) PackWhite(bufs_[k], width, out + static_cast<size_t>(y + k) * outEff);
            BYTE* t = bufs_[0];
            bufs_[0] = bufs_[rows_];
            bufs_[rows_] = t;
        }
    }

private:
    static const int kRows = 4;

    struct Row {
        BYTE* cur;   // the row's levels, with the shares of the row above in
        BYTE* next;  // the row below, receiving shares (null for the last row)
        int w;       // the last level, unclamped
        // left: next[x - 1] with the shares of x - 2 and x - 1; here:
        // next[x] with the share of x - 1.
        int left, here;
    };

    DEPTH_INLINE void Step(Row& row, DWORD x) {
        const int w = row.cur[x] + right_[row.w];
        row.w = w;
        row.cur[x] = static_cast<BYTE>(w > 128 ? 255 : 0);
        if (row.next != nullptr) {
            BYTE* next = row.next;
            if (x > 0) next[x - 1] = clamped_[row.left + belowLeft_[w]];
            row.left = clamped_[row.here + below_[w]];
            if (x + 1 < width_) row.here = clamped_[next[x + 1] + belowRight_[w]];
        }
    }

    template <int k>
    DEPTH_INLINE void SteadySteps(Row (&rows)[kRows], long s) {
        Step(rows[k], static_cast<DWORD>(s - 2 * k));
        if constexpr (k + 1 < kRows) SteadySteps<k + 1>(rows, s);
    }

    // Step s of every row, starting and finishing rows.
    template <int k>
    DEPTH_INLINE void EdgeSteps(Row (&rows)[kRows], long s) {
        const long x = s - 2 * k;
        if (k < rows_ && x >= 0 && x < static_cast<long>(width_)) {
            Row& row = rows[k];
            if (x == 0) {
                row.cur = bufs_[k];
                row.next = (k + 1 < rows_ || belowGroup_) ? bufs_[k + 1] : nullptr;
                row.w = 0;  // no share to the first pixel
                row.left = 0;
                row.here = row.next != nullptr ? row.next[0] : 0;
            }
            Step(row, static_cast<DWORD>(x));
            if (x + 1 == static_cast<long>(width_) && row.next != nullptr) row.next[x] = static_cast<BYTE>(row.left);
        }
        if constexpr (k + 1 < kRows) EdgeSteps<k + 1>(rows, s);
    }

    const DWORD width_, height_;
    const int* right_;
    const int* belowLeft_;
    const int* below_;
    const int* belowRight_;
    const BYTE* clamped_;
    BYTE* bufs_[kRows + 1] = {};
    int rows_ = 0;             // rows in the group being dithered
    bool belowGroup_ = false;  // a row below the group
};

#if defined(__SSE2__)
// The Floyd-Steinberg of FloydSteinberg, whose results these are, with the
// rows of a group of eight in the 16-bit lanes of a vector: lane k holds row
// k of the group, two pixels behind lane k - 1, so that every share lane k
// takes from the row above has been given (entry x below gets its last
// share from pixel x + 1 above). Step s reduces pixel s - 2k of lane k; the
// shares a lane gives to the row below wait in three vectors, one per
// pixel still receiving them (the row's own level with the share of the
// pixel before, then with the share of the pixel above, then complete),
// and move up one lane into the colour of the next step when complete. The
// first row of a group comes from the row the group before completed (or
// from the picture); the last lane completes the next group's first row.
//
// A pixel's error e (level minus 0 or 255) has the magnitude
// level ^ 255 for white, level for black; each share is that magnitude
// times 7, 3, 5 or 1 sixteenths, rounded down (the high half of a product
// by 4096 times the weight), with e's sign. Lanes outside their row, at the
// ends of a group's steps, give no shares: their magnitude is cleared.
//
// Levels go in and out of the lanes through 8 x 8 transposes of bytes,
// eight steps at a time, from rows of levels with room around them.
class FloydSteinbergSse2 {
public:
    FloydSteinbergSse2(DWORD width, DWORD height) : width_(width), height_(height) {}

    template <class GrayRow>
    void Run(BYTE* out, size_t outEff, GrayRow grayRow) {
        const DWORD width = width_, height = height_;
        if (width == 0 || height == 0) return;
        const size_t stride = static_cast<size_t>(width) + 2 * kPad;
        // The group's rows below its first (levels), its rows' results, its
        // first row and the next group's.
        std::vector<BYTE> buffers(stride * (2 * kLanes + 2));
        for (int k = 0; k < kLanes; ++k) {
            gray_[k] = buffers.data() + stride * k + kPad;
            white_[k] = buffers.data() + stride * (kLanes + k) + kPad;
        }
        BYTE* top = buffers.data() + stride * (2 * kLanes) + kPad;
        BYTE* nextTop = top + stride;
        grayRow(0, top);
        for (DWORD y = 0; y < height; y += kLanes) {
            const DWORD rows = height - y < static_cast<DWORD>(kLanes) ? height - y : static_cast<DWORD>(kLanes);
            // Rows past the picture leave their lanes whatever they held:
            // nothing flows from them into the rows above.
            for (DWORD k = 0; k < rows; ++k)
                if (y + k + 1 < height) grayRow(y + k + 1, gray_[k]);
            Group(top, nextTop);
            for (DWORD k = 0; k < rows; ++k) PackWhite(white_[k], width, out + static_cast<size_t>(y + k) * outEff);
            BYTE* t = top;
            top = nextTop;
            nextTop = t;
        }
    }

private:
    static const int kLanes = 8;
    // Room before and after each row: steps run from pixel -1 of the first
    // lane to pixel width of the last, eight at a time, and each step reads
    // a level one pixel ahead.
    static const size_t kPad = 32;

    struct State {
        __m128i complete;  // lane k: row k + 1's pixel s - 2k - 1, complete
        __m128i above;     // and pixel s - 2k with the shares of s - 2k - 1 and s - 2k
        __m128i before;    // and pixel s - 2k + 1 with the share of s - 2k
        __m128i right;     // the share of pixel s - 2k to the next pixel
    };

    // Levels of the rows below the first: lane k of column j from row k + 1
    // at pixel s0 + j - 2k + 1.
    void LoadColumns(long s0, __m128i (&columns)[8]) const {
        __m128i g[kLanes];
        for (int k = 0; k < kLanes; ++k)
            g[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(gray_[k] + s0 - 2 * k + 1));
        const __m128i zero = _mm_setzero_si128();
        const __m128i t0 = _mm_unpacklo_epi8(g[0], g[1]), t1 = _mm_unpacklo_epi8(g[2], g[3]);
        const __m128i t2 = _mm_unpacklo_epi8(g[4], g[5]), t3 = _mm_unpacklo_epi8(g[6], g[7]);
        const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
        const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                              _mm_unpackhi_epi32(u1, u3)};
        for (int i = 0; i < 4; ++i) {
            columns[2 * i] = _mm_unpacklo_epi8(v[i], zero);
            columns[2 * i + 1] = _mm_unpackhi_epi8(v[i], zero);
        }
    }

    // White masks of eight steps into the rows' results: lane k of step j
    // is pixel s0 + j - 2k of row k.
    void StoreColumns(long s0, const __m128i (&white)[8]) const {
        __m128i t[4];
        for (int i = 0; i < 4; ++i) {
            const __m128i p = _mm_packs_epi16(white[2 * i], white[2 * i + 1]);
            t[i] = _mm_unpacklo_epi8(p, _mm_srli_si128(p, 8));
        }
        const __m128i u0 = _mm_unpacklo_epi16(t[0], t[1]), u1 = _mm_unpackhi_epi16(t[0], t[1]);
        const __m128i u2 = _mm_unpacklo_epi16(t[2], t[3]), u3 = _mm_unpackhi_epi16(t[2], t[3]);
        const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                              _mm_unpackhi_epi32(u1, u3)};
        for (int i = 0; i < 4; ++i) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(white_[2 * i] + s0 - 4 * i), v[i]);
            _mm_storeh_pd(reinterpret_cast<double*>(white_[2 * i + 1] + s0 - 4 * i - 2), _mm_castsi128_pd(v[i]));
        }
    }

    // Step s: column holds lane k's level of row k + 1 at pixel s - 2k + 1,
    // first the first row's level at pixel s. Answers the white mask.
    // kEdge: some lane outside its row (valid: the lanes inside).
    template <bool kEdge>
    static DEPTH_INLINE __m128i Step(State& st, __m128i column, int first, __m128i valid) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i top = _mm_set1_epi16(255);
        auto clamp = [&](__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, zero), top); };
        const __m128i level = _mm_insert_epi16(_mm_slli_si128(st.complete, 2), first, 0);
        const __m128i w = _mm_add_epi16(level, st.right);
        const __m128i white = _mm_cmpgt_epi16(w, _mm_set1_epi16(128));
        __m128i size = _mm_xor_si128(clamp(w), _mm_and_si128(white, top));
        if (kEdge) size = _mm_and_si128(size, valid);
        auto share = [&](__m128i m) { return _mm_sub_epi16(_mm_xor_si128(m, white), white); };
        st.right = share(_mm_mulhi_epu16(size, _mm_set1_epi16(7 * 4096)));
        st.complete = clamp(_mm_add_epi16(st.above, share(_mm_mulhi_epu16(size, _mm_set1_epi16(3 * 4096)))));
        st.above = clamp(_mm_add_epi16(st.before, share(_mm_mulhi_epu16(size, _mm_set1_epi16(5 * 4096)))));
        st.before = clamp(_mm_add_epi16(column, share(_mm_srli_epi16(size, 4))));
        return white;
    }

    template <bool kEdge>
    DEPTH_INLINE void Steps(State& st, long s0, const BYTE* top, BYTE* nextTop) const {
        __m128i columns[8], white[8];
        LoadColumns(s0, columns);
        for (int j = 0; j < 8; ++j) {
            const long s = s0 + j;
            __m128i valid = _mm_setzero_si128();
            if (kEdge) {
                alignas(16) int16_t inside[kLanes];
                for (int k = 0; k < kLanes; ++k)
                    inside[k] = (s - 2 * k >= 0 && s - 2 * k < static_cast<long>(width_)) ? -1 : 0;
                valid = _mm_load_si128(reinterpret_cast<const __m128i*>(inside));
            }
            white[j] = Step<kEdge>(st, columns[j], top[s], valid);
            nextTop[s - 2 * kLanes + 1] = static_cast<BYTE>(_mm_extract_epi16(st.complete, kLanes - 1));
        }
        StoreColumns(s0, white);
    }

    void Group(const BYTE* top, BYTE* nextTop) const {
        const long width = static_cast<long>(width_);
        State st;
        st.complete = st.above = st.before = st.right = _mm_setzero_si128();
        // Steps -1 .. width + 2 * kLanes - 2: from the step before the first
        // lane's first pixel to the one completing the next group's last.
        const long steadyFirst = 2 * (kLanes - 1), steadyLast = width - 1;
        for (long s0 = -1; s0 <= width + 2 * kLanes - 2; s0 += 8) {
            if (s0 >= steadyFirst && s0 + 7 <= steadyLast) Steps<false>(st, s0, top, nextTop);
            else Steps<true>(st, s0, top, nextTop);
        }
    }

    const DWORD width_, height_;
    BYTE* gray_[kLanes] = {};
    BYTE* white_[kLanes] = {};
};
#endif

}  // namespace

// ---------------------------------------------------------------------------
// IncreaseBpp

bool Image::IncreaseBpp(DWORD bpp) {
    if (dib == nullptr) return false;
    if (bpp != 4 && bpp != 8 && bpp != 24) return false;
    const WORD current = header.biBitCount;
    if (current == bpp) return true;
    if (current > bpp) return false;

    const DWORD width = GetWidth();
    const DWORD height = GetHeight();
    Image tmp;
    tmp.InheritInfo(*this);
    if (tmp.Create(width, height, bpp, GetType()) == nullptr) return false;
    tmp.SelectionCopy(*this);
    tmp.AlphaCopy(*this);

    const BYTE* bits = info.bits;
    const size_t eff = info.effWidth;
    BYTE* out = tmp.GetBits(0);
    const size_t outEff = tmp.GetEffWidth();
    if (bpp != 24) {
        tmp.SetPalette(GetPalette(), GetNumColors());
        for (DWORD y = 0; y < height; ++y) {
            const BYTE* s = bits + y * eff;
            BYTE* d = out + y * outEff;
            for (DWORD x = 0; x < width; ++x) PutIndex(d, x, static_cast<WORD>(bpp), IndexAt(s, x, current));
        }
    } else {
        if (alpha == nullptr && AlphaPaletteIsValid()) tmp.AlphaCreate();
        RGBQUAD pal[256];
        for (int i = 0; i < 256; ++i) pal[i] = GetPaletteColor(static_cast<BYTE>(i));
        // Palette alpha goes into a plane made here; a copied plane already
        // holds what the pixels would write into it.
        BYTE* plane = (alpha == nullptr) ? tmp.AlphaGetPointer(0, 0) : nullptr;
        parallel::ForRows(height, uint64_t(height) * outEff / 4, [&](uint32_t first, uint32_t last) {
            for (DWORD y = first; y < last; ++y) {
                const BYTE* s = bits + y * eff;
                BYTE* d = out + y * outEff;
                BYTE* a = plane != nullptr ? plane + static_cast<size_t>(y) * width : nullptr;
                for (DWORD x = 0; x < width; ++x, d += 3) {
                    const RGBQUAD& c = pal[IndexAt(s, x, current)];
                    d[0] = c.rgbBlue;
                    d[1] = c.rgbGreen;
                    d[2] = c.rgbRed;
                    if (a != nullptr) a[x] = c.rgbReserved;
                }
            }
        });
    }
    Adopt(tmp);
    return true;
}

// ---------------------------------------------------------------------------
// DecreaseBpp

bool Image::DecreaseBpp(DWORD bpp, bool errorDiffusion, const RGBQUAD* palette) {
    if (dib == nullptr) return false;
    if (bpp > header.biBitCount) return false;
    if (bpp == header.biBitCount) return true;
    if (bpp > 8) return false;  // normalises to 24 bits: nothing to build

    const DWORD width = GetWidth();
    const DWORD height = GetHeight();
    const WORD srcBpp = header.biBitCount;
    Image tmp;
    tmp.InheritInfo(*this);
    if (tmp.Create(width, height, bpp, GetType()) == nullptr) return false;
    tmp.SelectionCopy(*this);
    tmp.AlphaCopy(*this);
    const WORD newBpp = tmp.GetBpp();
    if (newBpp == 1) {
        if (palette != nullptr) {
            tmp.SetPalette(palette, 2);
        } else {
            tmp.SetPaletteColor(0, 0, 0, 0);
            tmp.SetPaletteColor(1, 255, 255, 255);
        }
    } else if (palette != nullptr) {
        tmp.SetPalette(palette, tmp.GetNumColors());
    } else {
        tmp.SetStdPalette();
    }

    RGBQUAD srcPal[256];
    for (int i = 0; i < 256; ++i) srcPal[i] = GetPaletteColor(static_cast<BYTE>(i));
    const RGBQUAD* newPal = tmp.GetPalette();
    BYTE* out = tmp.GetBits(0);
    const size_t outEff = tmp.GetEffWidth();
    const uint64_t pixels = uint64_t(width) * height;

    if (info.escape != 0) {
        // The plain version's row loop stops before its first row: nothing changes.
    } else if (!errorDiffusion) {
        if (srcBpp == 24) {
            parallel::ForRows(height, pixels * 3 / 4, [&](uint32_t first, uint32_t last) {
                geomops::NearestPalette nearest;
                nearest.Init(newPal, tmp.GetNumColors(), uint64_t(last - first) * width);
                for (DWORD y = first; y < last; ++y) {
                    const BYTE* s = info.bits + static_cast<size_t>(y) * info.effWidth;
                    BYTE* d = out + static_cast<size_t>(y) * outEff;
                    for (DWORD x = 0; x < width; ++x, s += 3) PutIndex(d, x, newBpp, nearest.Find(s[2], s[1], s[0]));
                }
            });
        } else {
            geomops::NearestPalette nearest;
            nearest.Init(newPal, tmp.GetNumColors(), 0);
            BYTE map[256];
            for (int i = 0; i < 256; ++i)
                map[i] = nearest.Search(srcPal[i].rgbRed, srcPal[i].rgbGreen, srcPal[i].rgbBlue);
            for (DWORD y = 0; y < height; ++y) {
                const BYTE* s = info.bits + static_cast<size_t>(y) * info.effWidth;
                BYTE* d = out + static_cast<size_t>(y) * outEff;
                for (DWORD x = 0; x < width; ++x) PutIndex(d, x, newBpp, map[IndexAt(s, x, srcBpp)]);
            }
        }
        SetProgress(static_cast<LONG>(100 * uint64_t(height - 1) / height));
    } else {
        const bool indexed = srcBpp != 24;
        geomops::NearestPalette nearest, snap;
        DiffusionAnswers answers;
        if (indexed) {
            nearest.Init(newPal, tmp.GetNumColors(), pixels);
            snap.Init(srcPal, GetNumColors(), pixels);
        } else {
            answers.Init(newPal, tmp.GetNumColors(), pixels);
        }
#if defined(__SSE2__)
        const bool vector = !indexed && parallel::UseSse2();
#else
        const bool vector = false;
#endif
        if (vector) {
#if defined(__SSE2__)
            const Diffusion job = {width, height, newBpp, newPal, srcPal, out, outEff};
            if (newBpp == 8) Diffusion24Sse2<8>(job, answers).Run(info.bits, info.effWidth);
            else Diffusion24Sse2<0>(job, answers).Run(info.bits, info.effWidth);
#endif
        } else {
            // The row being reduced and the one below, which receives its errors.
            std::vector<int> buffers(static_cast<size_t>(width) * 6);
            int* cur = buffers.data();
            int* next = cur + static_cast<size_t>(width) * 3;
            LoadColours(*this, 0, srcPal, cur);
            const Diffusion job = {width, height, newBpp, newPal, srcPal, out, outEff};
            for (DWORD y = 0; y < height; ++y) {
                const bool below = y + 1 < height;
                if (below) LoadColours(*this, y + 1, srcPal, next);
                if (indexed) DiffuseRow(job, y, cur, below ? next : nullptr, nearest, snap);
                else DiffuseRow24(job, y, cur, below ? next : nullptr, answers);
                int* t = cur;
                cur = next;
                next = t;
            }
        }
        SetProgress(static_cast<LONG>(100 * uint64_t(height - 1) / height));
    }
    Adopt(tmp);
    return true;
}

// ---------------------------------------------------------------------------
// Dither

bool Image::Dither(long method) {
    if (dib == nullptr) return false;
    const WORD bpp = header.biBitCount;
    if (bpp == 1) return true;
    const DWORD width = GetWidth();
    const DWORD height = GetHeight();

    // The gray levels GrayScale would leave, straight from this picture; an
    // 8-bit picture keeps its selection through that conversion, the others
    // are rebuilt without one. The alpha plane comes along either way.
    Image tmp(width, height, 1, GetType());
    if (!tmp.IsValid()) return false;
    if (bpp == 8) tmp.SelectionCopy(*this);
    tmp.AlphaCopy(*this);

    BYTE grayOf[256];
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD c = GetPaletteColor(static_cast<BYTE>(i));
        grayOf[i] = static_cast<BYTE>(GrayLevel(c));
    }
    auto grayRow = [&](DWORD y, int* g) {
        const BYTE* s = info.bits + static_cast<size_t>(y) * info.effWidth;
        if (bpp == 24) {
            for (DWORD x = 0; x < width; ++x, s += 3) g[x] = GrayLevel(s[2], s[1], s[0]);
        } else {
            for (DWORD x = 0; x < width; ++x) g[x] = grayOf[IndexAt(s, x, bpp)];
        }
    };
    BYTE* out = tmp.GetBits(0);
    const size_t outEff = tmp.GetEffWidth();

    if (method == 1) {
        parallel::ForRows(height, uint64_t(width) * height / 4, [&](uint32_t first, uint32_t last) {
            std::vector<int> g(width);
            for (DWORD y = first; y < last; ++y) {
                grayRow(y, g.data());
                const int* m = kOrdered[y % 4];
                BYTE* d = out + static_cast<size_t>(y) * outEff;
                for (DWORD x = 0; x < width; ++x)
                    if (m[x % 4] < 16 * g[x] / 255) d[x >> 3] = static_cast<BYTE>(d[x >> 3] | (0x80 >> (x & 7)));
            }
        });
    } else {
        auto levels = [&](DWORD y, BYTE* g) {
            const BYTE* s = info.bits + static_cast<size_t>(y) * info.effWidth;
            if (bpp == 24) {
                GrayLevels(s, width, g);
            } else {
                for (DWORD x = 0; x < width; ++x) g[x] = grayOf[IndexAt(s, x, bpp)];
            }
        };
#if defined(__SSE2__)
        if (parallel::UseSse2()) FloydSteinbergSse2(width, height).Run(out, outEff, levels);
        else FloydSteinberg(width, height).Run(out, outEff, levels);
#else
        FloydSteinberg(width, height).Run(out, outEff, levels);
#endif
    }
    tmp.SetPaletteColor(0, 0, 0, 0, 0);
    tmp.SetPaletteColor(1, 255, 255, 255, 0);
    Adopt(tmp);
    return true;
}

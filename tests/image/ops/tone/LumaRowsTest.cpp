// The histogram operations' vector row code (LumaMapper::MapRowSse2,
// MapRowSsse3 and MapRowAvx2) against the per-pixel mapping MapPixel, itself checked
// against the colour conversions over every input in ToneFastTest.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/ToneFilterTestSupport.h"
#include "support/VectorLevelScope.h"
#include "image/ops/tone/ToneKernels.h"
#include "image/ops/tone/ToneReference.h"
#include "image/parallel/Parallel.h"
#include "image/parallel/VectorLevel.h"

namespace {

using namespace tonetest;
using tonefilters::LumaMapper;

// The codes a row can take, each selected as the operations select it.
enum class RowCode { kPlain, kSse2, kSsse3, kAvx2 };

const char* Name(RowCode code) {
    switch (code) {
    case RowCode::kPlain: return "plain";
    case RowCode::kSse2: return "SSE2";
    case RowCode::kSsse3: return "SSSE3";
    default: return "AVX2";
    }
}

void Select(RowCode code) {
    parallel::SetPlainCode(code == RowCode::kPlain);
    parallel::SetVectorCeiling(code == RowCode::kSse2    ? parallel::kSse2Level
                               : code == RowCode::kSsse3 ? parallel::kSsse3Level
                                                         : parallel::kAvx2Level);
}

void SelectDefault() {
    parallel::SetPlainCode(false);
    parallel::SetVectorCeiling(parallel::kAvx2Level);
}

struct NamedMap {
    std::string name;
    BYTE map[256];
};

// The kinds of map the operations build: the identity (a stretch of a
// full-range picture), stretches (their lines' offsets odd and even: the
// vector code takes each apart), a falling one, steps, all black, all
// white, and an irregular one (as equalize makes).
std::vector<NamedMap> Maps() {
    std::vector<NamedMap> maps;
    auto add = [&](const std::string& name, int (*fn)(int)) {
        NamedMap m;
        m.name = name;
        for (int i = 0; i < 256; ++i) m.map[i] = static_cast<BYTE>(fn(i));
        maps.push_back(m);
    };
    add("identity", [](int i) { return i; });
    add("stretch 37..201", [](int i) { return i <= 37 ? 0 : (i >= 201 ? 255 : (i - 37) * 255 / 164); });
    add("stretch 3..90", [](int i) { return i <= 3 ? 0 : (i >= 90 ? 255 : (i - 3) * 255 / 87); });
    add("falling", [](int i) { return 255 - i; });
    add("black", [](int) { return 0; });
    add("white", [](int) { return 255; });
    add("steps", [](int i) { return (i / 64) * 85; });
    NamedMap irregular;
    irregular.name = "irregular";
    std::mt19937 rng(7);
    for (int i = 0; i < 256; ++i) irregular.map[i] = static_cast<BYTE>(rng());
    maps.push_back(irregular);
    return maps;
}

// The codes this build has, the plain one first when asked for.
std::vector<RowCode> Codes(bool withPlain) {
    std::vector<RowCode> codes;
    if (withPlain) codes.push_back(RowCode::kPlain);
    const parallel::VectorLevel built = parallel::BuiltVectorLevel();
    if (built >= parallel::kSse2Level) codes.push_back(RowCode::kSse2);
    if (built >= parallel::kSsse3Level) codes.push_back(RowCode::kSsse3);
    if (built >= parallel::kAvx2Level) codes.push_back(RowCode::kAvx2);
    return codes;
}

size_t RunCode(const LumaMapper& mapper, RowCode code, BYTE* bgr, size_t n) {
    switch (code) {
    case RowCode::kAvx2: return mapper.MapRowAvx2(bgr, n);
    case RowCode::kSsse3: return mapper.MapRowSsse3(bgr, n);
    default: return mapper.MapRowSse2(bgr, n);
    }
}

// Every 24-bit colour through each vector code, 256 pixels of one red and
// green a row (blue 0..255, then a few pixels the code leaves alone), for
// every kind of map. The pixels past those done must be as they were.
TEST(LumaRows, EveryColourOfEveryCodeEqualsMapPixel) {
    ASSERT_TRUE(parallel::UseSse2());
    ASSERT_EQ(parallel::MachineVectorLevel(), parallel::BuiltVectorLevel())
        << "the processor lacks vector code the build has, which then goes unchecked";
    const size_t kRow = 256 + 17;
    for (const NamedMap& m : Maps()) {
        const std::unique_ptr<LumaMapper> mapper(new LumaMapper(m.map));
        for (RowCode code : Codes(false)) {
            SCOPED_TRACE(m.name + ", " + Name(code));
            std::vector<BYTE> row(3 * kRow), want(3 * kRow);
            for (int r = 0; r < 256; ++r) {
                int bad = 0;
                for (int g = 0; g < 256; ++g) {
                    for (size_t x = 0; x < kRow; ++x) {
                        row[3 * x] = static_cast<BYTE>(x);
                        row[3 * x + 1] = static_cast<BYTE>(g);
                        row[3 * x + 2] = static_cast<BYTE>(r);
                    }
                    want = row;
                    const size_t done = RunCode(*mapper, code, row.data(), kRow);
                    ASSERT_GE(done, 256u);
                    ASSERT_LE(done, kRow);
                    for (size_t x = 0; x < done; ++x) mapper->MapPixel(&want[3 * x]);
                    bad += std::memcmp(want.data(), row.data(), row.size()) != 0;
                }
                ASSERT_EQ(0, bad) << "red " << r;
            }
        }
    }
}

// Rows of every length up to a few vector steps past the first, through
// MapRow with each code: the bytes of MapPixel, nothing written past the
// row. Random colours, and colours the vector code treats apart at every
// position.
TEST(LumaRows, RowsOfEveryLengthAndTail) {
    const std::vector<NamedMap> maps = Maps();
    std::mt19937 rng(11);
    // Colours (blue, green, red) the vector code treats apart: 8 whose
    // 299 R + 587 G + 114 B is a multiple of 1000 (Y from the doubles), 8
    // whose 344 (U - 128) + 714 (V - 128) is a nonzero one and whose green
    // the doubles take elsewhere than the integers (MapPixel again).
    BYTE identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<BYTE>(i);
    const std::unique_ptr<LumaMapper> yuv(new LumaMapper(identity));
    std::vector<std::vector<BYTE>> whole;
    size_t wholeY = 0;
    for (int r = 0; r < 256 && whole.size() < 16; r += 3) {
        for (int g = 0; g < 256 && whole.size() < 16; ++g) {
            for (int b = 0; b < 256; ++b) {
                const int y = yuv->Luma(r, g, b);
                const int u = yuv->U(b, y), v = yuv->V(r, y);
                const int s = 344 * (u - 128) + 714 * (v - 128);
                const int green = y - s / 1000;
                // The green of the doubles, not of the integers.
                const bool odd = s != 0 && s % 1000 == 0 &&
                                 yuv->GreenByDoubles(y, u, v) != (green < 0 ? 0 : (green > 255 ? 255 : green));
                const bool isWholeY = (299 * r + 587 * g + 114 * b) % 1000 == 0;
                if ((isWholeY && wholeY < 8) || (odd && whole.size() - wholeY < 8)) {
                    wholeY += isWholeY ? 1 : 0;
                    whole.push_back({static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r)});
                    break;
                }
            }
        }
    }
    ASSERT_EQ(16u, whole.size());
    for (RowCode code : Codes(true)) {
        Select(code);
        for (size_t mi : {size_t{0}, size_t{1}, maps.size() - 1}) {
            const std::unique_ptr<LumaMapper> mapper(new LumaMapper(maps[mi].map));
            for (size_t n = 0; n <= 41; ++n) {
                for (int variant = 0; variant < 4; ++variant) {
                    SCOPED_TRACE(std::string(Name(code)) + ", " + maps[mi].name + ", " + std::to_string(n) +
                                 " pixels, variant " + std::to_string(variant));
                    std::vector<BYTE> row(3 * n + 16);
                    for (BYTE& b : row) b = static_cast<BYTE>(rng());
                    if (variant > 0) {
                        for (size_t x = 0; x < n; ++x) {
                            if ((x + variant) % 3 == 0) std::memcpy(&row[3 * x], whole[(x + n) % 16].data(), 3);
                        }
                    }
                    std::vector<BYTE> want(row);
                    for (size_t x = 0; x < n; ++x) mapper->MapPixel(&want[3 * x]);
                    mapper->MapRow(row.data(), n);
                    EXPECT_EQ(0, std::memcmp(want.data(), row.data(), row.size()));
                }
            }
        }
    }
    SelectDefault();
}

// The operations with each code against their plain versions on flat,
// dark, light, two-level and noisy pictures of odd widths.
TEST(LumaRows, HistogramOperationsOfEachCodeMatchPlainVersions) {
    struct Op {
        const char* name;
        bool (Image::*fast)();
        bool (*plain)(Image&);
    };
    const Op ops[] = {{"Stretch", &Image::HistogramStretch, reference::HistogramStretch},
                      {"Equalize", &Image::HistogramEqualize, reference::HistogramEqualize},
                      {"Normalize", &Image::HistogramNormalize, reference::HistogramNormalize},
                      {"Log", &Image::HistogramLog, reference::HistogramLog},
                      {"Root", &Image::HistogramRoot, reference::HistogramRoot}};
    enum class Kind { kFlat, kDark, kLight, kTwoLevels, kNoise, kFullRange };
    const char* kinds[] = {"flat", "dark", "light", "two levels", "noise", "full range"};
    std::mt19937 rng(5);
    for (RowCode code : Codes(true)) {
        Select(code);
        for (DWORD w : {1u, 2u, 7u, 9u, 10u, 33u, 257u}) {
            for (Kind kind :
                 {Kind::kFlat, Kind::kDark, Kind::kLight, Kind::kTwoLevels, Kind::kNoise, Kind::kFullRange}) {
                Image plain;
                ASSERT_NE(nullptr, plain.Create(w, 5, 24, 0));
                for (DWORD y = 0; y < 5; ++y) {
                    BYTE* p = plain.GetBits(y);
                    for (DWORD x = 0; x < w * 3; ++x) {
                        const unsigned v = rng();
                        switch (kind) {
                        case Kind::kFlat: p[x] = static_cast<BYTE>(90 + x % 3); break;
                        case Kind::kDark: p[x] = static_cast<BYTE>(v % 4); break;
                        case Kind::kLight: p[x] = static_cast<BYTE>(250 + v % 6); break;
                        case Kind::kTwoLevels: p[x] = ((x / 3 + y) & 1) ? 200 : 20; break;
                        case Kind::kNoise: p[x] = static_cast<BYTE>(v); break;
                        default: p[x] = x < 3 && y == 0 ? 0 : (x < 6 && y == 0 ? 255 : static_cast<BYTE>(v)); break;
                        }
                    }
                }
                for (const Op& op : ops) {
                    SCOPED_TRACE(std::string(Name(code)) + ", " + op.name + ", " + kinds[static_cast<int>(kind)] +
                                 ", width " + std::to_string(w));
                    Image want(plain), got(plain);
                    EXPECT_EQ(op.plain(want), (got.*op.fast)());
                    ExpectSameImage(want, got);
                }
            }
        }
    }
    SelectDefault();
}

// Colours (blue, green, red) the vector code treats apart: n whose
// 299 R + 587 G + 114 B is a multiple of 1000 besides grays (Y from the
// doubles), and n whose green the doubles take elsewhere than the integers.
std::vector<std::vector<BYTE>> ColoursTakingTheDoubles(size_t n) {
    BYTE identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<BYTE>(i);
    const std::unique_ptr<LumaMapper> yuv(new LumaMapper(identity));
    std::vector<std::vector<BYTE>> wholeY, oddGreen;
    for (int r = 1; r < 256 && (wholeY.size() < n || oddGreen.size() < n); r += 5) {
        for (int g = 0; g < 256; g += 3) {
            for (int b = 0; b < 256; ++b) {
                const std::vector<BYTE> c = {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r)};
                const int y = yuv->Luma(r, g, b);
                const int u = yuv->U(b, y), v = yuv->V(r, y);
                const int s = 344 * (u - 128) + 714 * (v - 128);
                const int green = y - s / 1000;
                if (wholeY.size() < n && r != g && (299 * r + 587 * g + 114 * b) % 1000 == 0) wholeY.push_back(c);
                if (oddGreen.size() < n && s != 0 && s % 1000 == 0 &&
                    yuv->GreenByDoubles(y, u, v) != (green < 0 ? 0 : (green > 255 ? 255 : green)))
                    oddGreen.push_back(c);
            }
        }
    }
    EXPECT_EQ(n, wholeY.size());
    EXPECT_EQ(n, oddGreen.size());
    wholeY.insert(wholeY.end(), oddGreen.begin(), oddGreen.end());
    return wholeY;
}

// MapRow at each vector level against MapPixel for every kind of map, on
// rows of one to a few 32-pixel steps (the AVX2 code's) and every tail
// after them: random colours with, in turn at each place of a step (and
// of the tail), a gray, a colour whose Y or whose green comes from the
// doubles, black and white; nothing written past the row.
TEST(LumaRows, StepsAndTailsOfEveryLevelAndMapEqualMapPixel) {
    std::vector<std::vector<BYTE>> odd = ColoursTakingTheDoubles(4);
    odd.push_back({77, 77, 77});
    odd.push_back({0, 0, 0});
    odd.push_back({255, 255, 255});
    std::mt19937 rng(23);
    for (const vectortest::Level& level : vectortest::Levels()) {
        vectortest::VectorLevelScope scope(level);
        for (const NamedMap& m : Maps()) {
            const std::unique_ptr<LumaMapper> mapper(new LumaMapper(m.map));
            for (size_t n : {size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{63}, size_t{64}, size_t{65},
                             size_t{95}, size_t{96}, size_t{97}, size_t{100}}) {
                for (size_t at = 0; at < 32; ++at) {
                    SCOPED_TRACE(std::string(level.name) + ", " + m.name + ", " + std::to_string(n) +
                                 " pixels, odd colours at " + std::to_string(at) + " of each step");
                    std::vector<BYTE> row(3 * n + 16);
                    for (BYTE& b : row) b = static_cast<BYTE>(rng());
                    for (size_t x = at; x < n; x += 32) std::memcpy(&row[3 * x], odd[(x + at) % odd.size()].data(), 3);
                    std::vector<BYTE> want(row);
                    for (size_t x = 0; x < n; ++x) mapper->MapPixel(&want[3 * x]);
                    mapper->MapRow(row.data(), n);
                    ASSERT_EQ(0, std::memcmp(want.data(), row.data(), row.size()));
                }
            }
        }
    }
}

}  // namespace

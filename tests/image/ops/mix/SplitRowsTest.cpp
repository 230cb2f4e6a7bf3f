// The saturation and lightness rows (SplitRows.h): the quotient the vector
// code forms, every colour through each vector code, rows of every length
// through each level, and the split members at each level against the
// per-pixel reference. The oracle is Image::RGBtoHSL.
#include "image/ops/mix/SplitRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/MixTestImages.h"
#include "support/VectorLevelScope.h"
#include "image/ops/mix/MixReference.h"
#include "image/parallel/Parallel.h"
#include "image/parallel/VectorLevel.h"

namespace {

using vectortest::Level;
using vectortest::VectorLevelScope;

RGBQUAD Hsl(BYTE blue, BYTE green, BYTE red) {
    RGBQUAD c;
    c.rgbBlue = blue;
    c.rgbGreen = green;
    c.rgbRed = red;
    c.rgbReserved = 0;
    return Image::RGBtoHSL(c);
}

// Every largest and smallest channel: the single-precision quotient of the
// vector code, with its denominator, gives RGBtoHSL's saturation; and every
// numerator and denominator it can meet gives the integer quotient.
TEST(HslRows, SaturationQuotientIsExact) {
    int bad = 0;
    for (int mx = 0; mx < 256; ++mx) {
        for (int mn = 0; mn <= mx; ++mn) {
            const int sum = mx + mn;
            int den = sum < 510 - sum ? sum : 510 - sum;
            if (den < 1) den = 1;
            const BYTE want = Hsl(static_cast<BYTE>(mn), static_cast<BYTE>(mn), static_cast<BYTE>(mx)).rgbGreen;
            if (mixkernels::SaturationQuotient(mx - mn, den) != want) {
                ADD_FAILURE() << "max " << mx << " min " << mn;
                if (++bad > 10) return;
            }
        }
    }
    for (int den = 1; den <= 255; ++den) {
        for (int d = 0; d <= den; ++d) {
            ASSERT_EQ(mixkernels::SaturationQuotient(d, den), (d * 255 + den / 2) / den) << d << " / " << den;
        }
    }
}

// The hue's quotient from one reciprocal, for every numerator up to the
// largest the hue forms ((255 * 42 + 127) and every divisor: the integer
// quotient.
TEST(HslRows, HueQuotientIsExact) {
    for (int d = 1; d <= 255; ++d) {
        for (int n = 0; n <= 255 * 42 + 127; ++n) {
            ASSERT_EQ(mixkernels::HueQuotient(n, d), n / d) << n << " / " << d;
        }
    }
}

enum class RowCode { kSse2, kSsse3, kAvx2 };

struct Code {
    const char* name;
    RowCode code;
    parallel::VectorLevel level;
};

// The vector codes this build has.
std::vector<Code> Codes() {
    const Code all[] = {{"SSE2", RowCode::kSse2, parallel::kSse2Level},
                        {"SSSE3", RowCode::kSsse3, parallel::kSsse3Level},
                        {"AVX2", RowCode::kAvx2, parallel::kAvx2Level}};
    std::vector<Code> codes;
    for (const Code& c : all) {
        if (c.level <= parallel::BuiltVectorLevel()) codes.push_back(c);
    }
    return codes;
}

// The saturation and lightness steps of a code, or with a hue its HSL
// steps.
size_t RunCode(RowCode code, const BYTE* bgr, size_t n, BYTE* hue, BYTE* saturation, BYTE* lightness) {
    if (hue != nullptr) {
        switch (code) {
        case RowCode::kAvx2: return mixkernels::HslRunAvx2(bgr, n, hue, saturation, lightness);
        case RowCode::kSsse3: return mixkernels::HslRunSsse3(bgr, n, hue, saturation, lightness);
        default: return mixkernels::HslRunSse2(bgr, n, hue, saturation, lightness);
        }
    }
    switch (code) {
    case RowCode::kAvx2: return mixkernels::SaturationLightnessRunAvx2(bgr, n, saturation, lightness);
    case RowCode::kSsse3: return mixkernels::SaturationLightnessRunSsse3(bgr, n, saturation, lightness);
    default: return mixkernels::SaturationLightnessRunSse2(bgr, n, saturation, lightness);
    }
}

// Every 24-bit colour through SaturationLightnessPixel and each vector
// code, with and without the hue: rows of one red and green, blue 0..255,
// then a few pixels more the code may leave to the caller. What it did
// equals RGBtoHSL; what it left is as it was.
TEST(HslRows, EveryColourOfEveryCode) {
    ASSERT_TRUE(parallel::UseSse2());
    ASSERT_EQ(parallel::MachineVectorLevel(), parallel::BuiltVectorLevel())
        << "the processor lacks vector code the build has, which then goes unchecked";
    const size_t kRow = 256 + 17;
    const BYTE kUnwritten = 0xA5;
    std::vector<BYTE> row(3 * kRow), hue(kRow), sat(kRow), light(kRow), wantHue(kRow), wantSat(kRow), wantLight(kRow);
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (size_t x = 0; x < kRow; ++x) {
                row[3 * x] = static_cast<BYTE>(x);
                row[3 * x + 1] = static_cast<BYTE>(g);
                row[3 * x + 2] = static_cast<BYTE>(r);
                const RGBQUAD hsl = Hsl(static_cast<BYTE>(x), static_cast<BYTE>(g), static_cast<BYTE>(r));
                wantHue[x] = hsl.rgbRed;
                wantSat[x] = hsl.rgbGreen;
                wantLight[x] = hsl.rgbBlue;
            }
            for (size_t x = 0; x < 256; ++x) {
                BYTE s = 0, l = 0;
                mixkernels::SaturationLightnessPixel(r, g, static_cast<int>(x), &s, &l);
                ASSERT_EQ(s, wantSat[x]) << "pixel saturation of " << mixtest::Rgb(r, g, static_cast<int>(x));
                ASSERT_EQ(l, wantLight[x]) << "pixel lightness of " << mixtest::Rgb(r, g, static_cast<int>(x));
            }
            for (const Code& code : Codes()) {
                for (int withHue = 0; withHue < 2; ++withHue) {
                    std::fill(hue.begin(), hue.end(), kUnwritten);
                    std::fill(sat.begin(), sat.end(), kUnwritten);
                    std::fill(light.begin(), light.end(), kUnwritten);
                    const size_t done =
                        RunCode(code.code, row.data(), kRow, withHue ? hue.data() : nullptr, sat.data(), light.data());
                    ASSERT_GE(done, 256u) << code.name;
                    ASSERT_LE(done, kRow) << code.name;
                    for (size_t x = 0; x < kRow; ++x) {
                        const bool did = x < done;
                        const uint32_t colour = mixtest::Rgb(r, g, static_cast<int>(x % 256));
                        ASSERT_EQ(hue[x], did && withHue ? wantHue[x] : kUnwritten)
                            << code.name << " hue of " << colour;
                        ASSERT_EQ(sat[x], did ? wantSat[x] : kUnwritten) << code.name << " saturation of " << colour;
                        ASSERT_EQ(light[x], did ? wantLight[x] : kUnwritten) << code.name << " lightness of " << colour;
                    }
                }
            }
        }
    }
}

// Rows of every length up to a few steps of the widest code, through
// HslRow and SaturationLightnessRow at each level, with every choice of
// planes: the bytes of RGBtoHSL, nothing written past the row. Random colours among grays,
// black, white and the colours next to them, each at every position.
TEST(HslRows, RowsOfEveryLengthAndTailAtEachLevel) {
    const size_t kLongest = 3 * 32 + 31;
    const BYTE kGuard = 0x5C;
    std::mt19937 rng(29);
    std::vector<BYTE> bgr(3 * kLongest);
    const BYTE edges[][3] = {{0, 0, 0},       {255, 255, 255}, {128, 128, 128}, {127, 127, 127},
                             {0, 0, 1},       {255, 255, 254}, {1, 0, 0},       {254, 255, 255},
                             {127, 128, 127}, {0, 255, 0},     {255, 0, 255},   {128, 127, 127}};
    const size_t edgeCount = sizeof(edges) / sizeof(edges[0]);
    for (size_t x = 0; x < kLongest; ++x) {
        const int kind = static_cast<int>(rng() % 3);
        if (kind == 0) {
            std::memcpy(&bgr[3 * x], edges[rng() % edgeCount], 3);
        } else if (kind == 1) {
            const BYTE v = static_cast<BYTE>(rng());
            bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = v;
        } else {
            for (int c = 0; c < 3; ++c) bgr[3 * x + c] = static_cast<BYTE>(rng());
        }
    }
    std::vector<BYTE> want[3] = {std::vector<BYTE>(kLongest), std::vector<BYTE>(kLongest), std::vector<BYTE>(kLongest)};
    for (size_t x = 0; x < kLongest; ++x) {
        const RGBQUAD hsl = Hsl(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]);
        want[0][x] = hsl.rgbRed;
        want[1][x] = hsl.rgbGreen;
        want[2][x] = hsl.rgbBlue;
    }
    const char* const names[3] = {"hue", "saturation", "lightness"};
    for (const Level& level : vectortest::Levels()) {
        VectorLevelScope scope(level);
        // Planes: hue, saturation, lightness; without a hue also through
        // SaturationLightnessRow.
        for (int planes = 1; planes < 8; ++planes) {
            for (int direct = 0; direct < ((planes & 1) ? 1 : 2); ++direct) {
                for (size_t n = 0; n <= kLongest; ++n) {
                    SCOPED_TRACE(testing::Message() << level.name << ", " << n << " pixels, planes " << planes
                                                    << (direct ? ", SaturationLightnessRow" : ""));
                    // The row ends where the picture's block might: copied
                    // to a buffer of its own size.
                    std::vector<BYTE> in(bgr.begin(), bgr.begin() + static_cast<std::ptrdiff_t>(3 * n));
                    std::vector<BYTE> out[3] = {std::vector<BYTE>(n + 8, kGuard), std::vector<BYTE>(n + 8, kGuard),
                                                std::vector<BYTE>(n + 8, kGuard)};
                    BYTE* p[3];
                    for (int k = 0; k < 3; ++k) p[k] = (planes >> k) & 1 ? out[k].data() : nullptr;
                    if (direct) mixkernels::SaturationLightnessRow(in.data(), n, p[1], p[2]);
                    else mixkernels::HslRow(in.data(), n, p[0], p[1], p[2]);
                    for (int k = 0; k < 3; ++k) {
                        for (size_t x = 0; x < n + 8; ++x) {
                            ASSERT_EQ(out[k][x], p[k] != nullptr && x < n ? want[k][x] : kGuard)
                                << names[k] << " at " << x;
                        }
                    }
                }
            }
        }
    }
}

// SplitHSL at each level, on pictures of odd widths (row tails at every
// step) with grays, black and white among random colours, for every
// choice of planes: as the per-pixel reference.
TEST(HslRows, SplitHslAtEachLevelEqualsReference) {
    const DWORD widths[] = {1, 15, 31, 33, 67, 130};
    uint32_t seed = 400;
    for (const Level& level : vectortest::Levels()) {
        VectorLevelScope scope(level);
        for (DWORD width : widths) {
            for (int fewColors = 0; fewColors < 2; ++fewColors) {
                mixtest::RandomOptions options;
                options.fewColors = fewColors != 0;
                const Image source = mixtest::RandomImage(width, 9, 24, seed++, options);
                for (int planes = 1; planes < 8; ++planes) {
                    SCOPED_TRACE(testing::Message() << level.name << ", width " << width << ", planes " << planes
                                                    << ", few " << fewColors);
                    Image fast[3], slow[3];
                    Image* f[3];
                    Image* s[3];
                    for (int k = 0; k < 3; ++k) {
                        f[k] = (planes >> k) & 1 ? &fast[k] : nullptr;
                        s[k] = (planes >> k) & 1 ? &slow[k] : nullptr;
                    }
                    ASSERT_TRUE(source.SplitHSL(f[0], f[1], f[2]));
                    ASSERT_TRUE(reference::SplitHSL(source, s[0], s[1], s[2]));
                    for (int k = 0; k < 3; ++k) EXPECT_TRUE(mixtest::SameImage(fast[k], slow[k])) << k;
                }
            }
        }
    }
}

// Random rows of every length up to a few steps of the widest code, with
// every choice of planes: each vector code alone takes whole steps and
// leaves the rest as it was; ChannelsRow at each level takes the whole row
// and writes nothing past it.
TEST(SplitChannelRows, EachCodeAndLevelOnRowsOfEveryLength) {
    const size_t kLongest = 3 * 32 + 31;
    const BYTE kGuard = 0x3B;
    std::mt19937 rng(41);
    std::vector<BYTE> bgr(3 * kLongest);
    for (BYTE& b : bgr) b = static_cast<BYTE>(rng());
    struct Direct {
        const char* name;
        parallel::VectorLevel level;
        size_t step;
        size_t (*run)(const BYTE*, size_t, BYTE*, BYTE*, BYTE*);
    };
    const Direct codes[] = {{"SSSE3", parallel::kSsse3Level, 16, mixkernels::ChannelsRunSsse3},
                            {"AVX2", parallel::kAvx2Level, 32, mixkernels::ChannelsRunAvx2}};
    for (int planes = 1; planes < 8; ++planes) {
        for (size_t n = 0; n <= kLongest; ++n) {
            std::vector<BYTE> in(bgr.begin(), bgr.begin() + static_cast<std::ptrdiff_t>(3 * n));
            // Written up to `done`: red, green and blue (plane 0, 1, 2 is
            // byte 2, 1, 0 of each pixel).
            auto check = [&](std::vector<BYTE>(&out)[3], size_t done, const std::string& what) {
                for (int k = 0; k < 3; ++k) {
                    const bool wanted = (planes >> k) & 1;
                    for (size_t x = 0; x < out[k].size(); ++x) {
                        const BYTE want = wanted && x < done ? bgr[3 * x + 2 - k] : kGuard;
                        ASSERT_EQ(out[k][x], want)
                            << what << ", " << n << " pixels, planes " << planes << ", plane " << k << " at " << x;
                    }
                }
            };
            for (const Direct& code : codes) {
                if (code.level > parallel::BuiltVectorLevel()) continue;
                std::vector<BYTE> out[3] = {std::vector<BYTE>(n + 8, kGuard), std::vector<BYTE>(n + 8, kGuard),
                                            std::vector<BYTE>(n + 8, kGuard)};
                BYTE* p[3];
                for (int k = 0; k < 3; ++k) p[k] = (planes >> k) & 1 ? out[k].data() : nullptr;
                const size_t done = code.run(in.data(), n, p[0], p[1], p[2]);
                ASSERT_EQ(done, n / code.step * code.step) << code.name << ", " << n << " pixels";
                check(out, done, code.name);
            }
            for (const Level& level : vectortest::Levels()) {
                VectorLevelScope scope(level);
                std::vector<BYTE> out[3] = {std::vector<BYTE>(n + 8, kGuard), std::vector<BYTE>(n + 8, kGuard),
                                            std::vector<BYTE>(n + 8, kGuard)};
                BYTE* p[3];
                for (int k = 0; k < 3; ++k) p[k] = (planes >> k) & 1 ? out[k].data() : nullptr;
                mixkernels::ChannelsRow(in.data(), n, p[0], p[1], p[2]);
                check(out, n, level.name);
            }
        }
    }
}

// SplitRGB at each level, every choice of planes, on pictures of odd
// widths: as the per-pixel reference.
TEST(SplitChannelRows, SplitRgbAtEachLevelEqualsReference) {
    const DWORD widths[] = {1, 15, 31, 33, 67, 130};
    uint32_t seed = 500;
    for (const Level& level : vectortest::Levels()) {
        VectorLevelScope scope(level);
        for (DWORD width : widths) {
            const Image source = mixtest::RandomImage(width, 7, 24, seed++);
            for (int planes = 1; planes < 8; ++planes) {
                SCOPED_TRACE(testing::Message() << level.name << ", width " << width << ", planes " << planes);
                Image fast[3], slow[3];
                Image* f[3];
                Image* s[3];
                for (int k = 0; k < 3; ++k) {
                    f[k] = (planes >> k) & 1 ? &fast[k] : nullptr;
                    s[k] = (planes >> k) & 1 ? &slow[k] : nullptr;
                }
                ASSERT_TRUE(source.SplitRGB(f[0], f[1], f[2]));
                ASSERT_TRUE(reference::SplitRGB(source, s[0], s[1], s[2]));
                for (int k = 0; k < 3; ++k) EXPECT_TRUE(mixtest::SameImage(fast[k], slow[k])) << k;
            }
        }
    }
}

}  // namespace

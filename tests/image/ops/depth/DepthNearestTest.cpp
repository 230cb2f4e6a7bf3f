// NearestPalette, the fast form of GetNearestIndex(colour, HSL) behind the
// palette paths of DecreaseBpp and Resample, and GridNearest, the search
// of the 24-bit error diffusion: they must answer what the linear search
// answers for every colour, NearestPalette through its table of answers too.
#include <gtest/gtest.h>

#include <vector>

#include "support/TransformTestSupport.h"
#include "image/core/Image.h"
#include "image/core/NearestPalette.h"
#include "image/ops/depth/DepthKernels.h"
#include "image/parallel/Parallel.h"

using geomtest::Quad;
using geomtest::Rng;

namespace {

// GetNearestIndex's search, with the entries converted once.
class LinearSearch {
public:
    LinearSearch(const RGBQUAD* pal, int n) : n_(n) {
        for (int i = 0; i < n; ++i) hsl_[i] = Image::RGBtoHSL(pal[i]);
    }
    BYTE Find(RGBQUAD c) const {
        const RGBQUAD t = Image::RGBtoHSL(c);
        long best = 200000;
        BYTE index = 0;
        for (int i = 0; i < n_; ++i) {
            const long d0 = long(hsl_[i].rgbBlue) - t.rgbBlue;
            const long d1 = long(hsl_[i].rgbGreen) - t.rgbGreen;
            const long d2 = long(hsl_[i].rgbRed) - t.rgbRed;
            const long d = d0 * d0 + d1 * d1 + d2 * d2;
            if (d == 0) return static_cast<BYTE>(i);
            if (d < best) {
                best = d;
                index = static_cast<BYTE>(i);
            }
        }
        return index;
    }

private:
    RGBQUAD hsl_[256];
    int n_;
};

struct PaletteCase {
    const char* name;
    std::vector<RGBQUAD> entries;
};

std::vector<PaletteCase> Palettes() {
    std::vector<PaletteCase> cases;
    Image std8(1, 1, 8), std4(1, 1, 4);
    std8.SetStdPalette();
    std4.SetStdPalette();
    cases.push_back({"standard 256", std::vector<RGBQUAD>(std8.GetPalette(), std8.GetPalette() + 256)});
    cases.push_back({"standard 16", std::vector<RGBQUAD>(std4.GetPalette(), std4.GetPalette() + 16)});
    cases.push_back({"black and white", {Quad(0, 0, 0), Quad(255, 255, 255)}});
    std::vector<RGBQUAD> ramp, random, clustered;
    Rng rng(17);
    for (int i = 0; i < 256; ++i) {
        ramp.push_back(Quad(i, i, i));
        random.push_back(Quad(rng.Byte(), rng.Byte(), rng.Byte(), rng.Byte()));
        // Many entries of equal lightness and repeated colours: ties decide.
        clustered.push_back(Quad(100 + rng.Below(40), 100 + rng.Below(40), 100 + rng.Below(40)));
    }
    random[200] = random[3];
    random[255] = random[0];
    clustered[0] = Quad(0, 0, 0);  // a zeroed octree table ends in black entries
    for (int i = 240; i < 256; ++i) clustered[i] = Quad(0, 0, 0);
    cases.push_back({"gray ramp", ramp});
    cases.push_back({"random with repeats", random});
    cases.push_back({"clustered with black tail", clustered});
    // A count that leaves a block part-filled, with a repeat across blocks.
    std::vector<RGBQUAD> partial(random.begin(), random.begin() + 37);
    partial[36] = partial[2];
    cases.push_back({"37 random", partial});
    return cases;
}

// The grid search's own hue, saturation and lightness: the reciprocals
// must give RGBtoHSL's divisions for every colour.
TEST(NearestPalette, ReciprocalHslIsRgbToHslForEveryColour) {
    int failures = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const RGBQUAD want = Image::RGBtoHSL(Quad(r, g, b));
                int h, s, l;
                depthkernels::HslOf(r, g, b, &h, &s, &l);
                if ((h != want.rgbRed || s != want.rgbGreen || l != want.rgbBlue) && ++failures <= 5)
                    ADD_FAILURE() << "(" << r << "," << g << "," << b << "): " << h << "," << s << "," << l
                                  << " instead of " << int(want.rgbRed) << "," << int(want.rgbGreen) << ","
                                  << int(want.rgbBlue);
            }
    EXPECT_EQ(failures, 0);
}

TEST(NearestPalette, MatchesTheLinearSearch) {
    for (int variant = 0; variant < 2; ++variant) {
        const bool plain = variant == 1;
        const bool before = parallel::PlainCode();
        parallel::SetPlainCode(plain);
        for (const PaletteCase& p : Palettes()) {
            SCOPED_TRACE(testing::Message() << p.name << (plain ? ", plain code" : ""));
            const int n = static_cast<int>(p.entries.size());
            const LinearSearch linear(p.entries.data(), n);
            geomops::NearestPalette fast;
            fast.Init(p.entries.data(), n, 0);
            depthkernels::GridNearest grid;
            grid.Init(p.entries.data(), static_cast<DWORD>(n));
            // A lattice over the whole cube (every channel in steps of 6, both
            // ends included) and the neighbourhood of every entry.
            std::vector<int> steps;
            for (int v = 0; v < 256; v += 6) steps.push_back(v);
            steps.push_back(255);
            int failures = 0;
            auto check = [&](int r, int g, int b) {
                const BYTE want = linear.Find(Quad(r, g, b));
                const BYTE got = fast.Search(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
                if (want != got && ++failures <= 5)
                    ADD_FAILURE() << "(" << r << "," << g << "," << b << "): " << int(got) << " instead of "
                                  << int(want);
                const BYTE byGrid = grid.Search(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
                if (want != byGrid && ++failures <= 5)
                    ADD_FAILURE() << "(" << r << "," << g << "," << b << "): grid search " << int(byGrid)
                                  << " instead of " << int(want);
            };
            for (int r : steps)
                for (int g : steps)
                    for (int b : steps) check(r, g, b);
            for (const RGBQUAD& e : p.entries)
                for (int dr = -2; dr <= 2; ++dr)
                    for (int dg = -2; dg <= 2; ++dg)
                        for (int db = -2; db <= 2; ++db) {
                            const int r = e.rgbRed + dr, g = e.rgbGreen + dg, b = e.rgbBlue + db;
                            if (r >= 0 && r < 256 && g >= 0 && g < 256 && b >= 0 && b < 256) check(r, g, b);
                        }
            EXPECT_EQ(failures, 0);
        }
        parallel::SetPlainCode(before);
    }
}

TEST(NearestPalette, LinearSearchIsGetNearestIndex) {
    // The oracle above against the image's own member, on a sample.
    for (const PaletteCase& p : Palettes()) {
        SCOPED_TRACE(p.name);
        const int n = static_cast<int>(p.entries.size());
        // The image's palette has 2, 16 or 256 entries; a shorter table would
        // be searched with black entries after it.
        if (n != 2 && n != 16 && n != 256) continue;
        Image img(1, 1, n <= 2 ? 1 : (n <= 16 ? 4 : 8));
        img.SetPalette(p.entries.data(), static_cast<DWORD>(n));
        const LinearSearch linear(p.entries.data(), n);
        Rng rng(5);
        for (int i = 0; i < 3000; ++i) {
            const RGBQUAD c = Quad(rng.Byte(), rng.Byte(), rng.Byte(), rng.Byte());
            ASSERT_EQ(img.GetNearestIndex(c, Image::kSpaceHSL), linear.Find(c));
        }
    }
}

TEST(NearestPalette, RememberedAnswersStayExact) {
    // A small table (4 Ki slots) over many colours: slots are overwritten
    // all the time, and black, which never goes into the table, comes often.
    const std::vector<PaletteCase> palettes = Palettes();
    const PaletteCase& p = palettes[4];
    geomops::NearestPalette fast;
    fast.Init(p.entries.data(), 256, 300);
    Rng rng(8);
    for (int i = 0; i < 200000; ++i) {
        BYTE r = rng.Byte(), g = rng.Byte(), b = rng.Byte();
        if (i % 7 == 0) r = g = b = 0;
        if (i % 5 == 0) r = static_cast<BYTE>(i % 3);  // repeats
        ASSERT_EQ(fast.Find(r, g, b), fast.Search(r, g, b)) << int(r) << "," << int(g) << "," << int(b);
    }
}

}  // namespace

// The channel tables' row steps at every vector level (AVX2, SSE2, plain):
// the straight-line byte map, the byte shuffles through any table and the
// lines of each row of a table for every byte value, run length and start,
// and Light, Gamma and GrayScale on 24-bit pictures of every row length
// around the steps, each against its plain version.
#include <string>
#include <vector>

#include "support/ToneFilterTestSupport.h"
#include "support/VectorLevelScope.h"
#include "image/ops/tone/ChannelRows.h"
#include "image/ops/tone/ToneFormulas.h"
#include "image/ops/tone/ToneKernels.h"
#include "image/ops/tone/ToneReference.h"

namespace {

using namespace tonetest;
using vectortest::Levels;
using vectortest::VectorLevelScope;

std::vector<BYTE> LightTable(LONG brightness, LONG contrast) {
    std::vector<BYTE> t(256);
    const float factor = tonefilters::LightFactor(contrast);
    for (int v = 0; v < 256; ++v) t[v] = tonefilters::LightValue(v, factor, brightness);
    return t;
}

TEST(ChannelRows, ByteLineAtEveryLevelForEveryValueLengthAndStart) {
    std::vector<std::vector<BYTE>> tables = {LightTable(20, 10), LightTable(-255, -100), LightTable(205, 100),
                                             LightTable(-20, 250), LightTable(0, -60)};
    std::vector<BYTE> negative(256);
    for (int v = 0; v < 256; ++v) negative[v] = static_cast<BYTE>(255 - v);
    tables.push_back(negative);
    // Every byte value within any 256 running bytes (167 is odd).
    std::vector<BYTE> source(600);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i * 167 + 11);
    for (const vectortest::Level& level : Levels()) {
        SCOPED_TRACE(level.name);
        VectorLevelScope scope(level);
        for (size_t k = 0; k < tables.size(); ++k) {
            SCOPED_TRACE("table " + std::to_string(k));
            const std::vector<BYTE>& t = tables[k];
            tonefilters::ByteLine line;
            ASSERT_TRUE(line.Fit(t.data()));
            for (size_t start : {0u, 1u, 5u, 31u}) {
                for (size_t n = 0; start + n + 1 <= source.size(); n += (n < 100 ? 1 : 61)) {
                    std::vector<BYTE> got(source), want(source);
                    for (size_t i = start; i < start + n; ++i) want[i] = t[want[i]];
                    const bool done = line.MapRun(got.data() + start, n);
                    // Without SSE2 the line is not used and leaves the bytes.
                    if (level.level == parallel::kPlainLevel) {
                        ASSERT_FALSE(done);
                        ASSERT_EQ(source, got);
                        continue;
                    }
                    ASSERT_TRUE(done);
                    ASSERT_EQ(want, got) << "start " << start << ", " << n << " bytes";
                }
            }
        }
    }
}

// The 16-bit line: where Fit takes a table, At gives every entry and the
// row steps of every level give At for every value, run length and start;
// it takes the usual Light settings and refuses falling tables.
TEST(ChannelRows, WordLineGivesItsTableAtEveryLevel) {
    std::vector<BYTE> source(600);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i * 167 + 11);
    int tables = 0, fits = 0;
    std::vector<std::vector<BYTE>> fitted;
    for (LONG contrast = -100; contrast <= 250; contrast += 13) {
        for (LONG brightness = -255; brightness <= 255; brightness += 17) {
            const std::vector<BYTE> t = LightTable(brightness, contrast);
            ++tables;
            tonefilters::WordLine line;
            if (!line.Fit(t.data())) continue;
            ++fits;
            for (int v = 0; v < 256; ++v) ASSERT_EQ(t[v], line.At(v)) << brightness << ", " << contrast << ": " << v;
            if (fitted.size() < 12 || brightness == 0) fitted.push_back(t);
        }
    }
    EXPECT_GT(fits, tables / 2);
    fitted.push_back(LightTable(20, 10));
    for (const vectortest::Level& level : Levels()) {
        SCOPED_TRACE(level.name);
        VectorLevelScope scope(level);
        for (size_t k = 0; k < fitted.size(); ++k) {
            SCOPED_TRACE("table " + std::to_string(k));
            const std::vector<BYTE>& t = fitted[k];
            tonefilters::WordLine line;
            ASSERT_TRUE(line.Fit(t.data()));
            for (size_t start : {0u, 1u, 7u}) {
                for (size_t n = 0; start + n + 1 <= source.size(); n += (n < 100 ? 1 : 53)) {
                    std::vector<BYTE> got(source), want(source);
                    for (size_t i = start; i < start + n; ++i) want[i] = t[want[i]];
                    line.MapRun(got.data() + start, n);
                    ASSERT_EQ(want, got) << "start " << start << ", " << n << " bytes";
                }
            }
        }
    }
    std::vector<BYTE> negative(256), flat(256, 77);
    for (int v = 0; v < 256; ++v) negative[v] = static_cast<BYTE>(255 - v);
    tonefilters::WordLine line;
    EXPECT_FALSE(line.Fit(negative.data()));
    EXPECT_FALSE(line.Fit(flat.data()));
}

// The byte shuffles through any table: every byte value (each 256 running
// bytes of the source hold them all) through rising, falling, identity
// and scattered tables, for every run length up to 100 and longer ones,
// from several starts; bytes outside the run are left as they were, and
// only the last n % 16 bytes are left to the caller. The build's AVX2 code
// only: a Windows build has none.
TEST(ChannelRows, TableRunAvx2GivesEveryEntryOfAnyTable) {
    std::vector<std::vector<BYTE>> tables;
    for (float g : {1.5f, 0.4f, 3.0f}) {
        const tonefilters::GammaCurve curve = tonefilters::MakeGammaCurve(g);
        std::vector<BYTE> t(256);
        for (int v = 0; v < 256; ++v) t[v] = tonefilters::GammaValue(v, curve);
        tables.push_back(t);
    }
    std::vector<BYTE> identity(256), falling(256), scattered(256), steps(256);
    for (int v = 0; v < 256; ++v) {
        identity[v] = static_cast<BYTE>(v);
        falling[v] = static_cast<BYTE>(255 - v / 2);
        scattered[v] = static_cast<BYTE>((v * 89 + 37) ^ (v >> 3));
        steps[v] = static_cast<BYTE>(v < 128 ? 255 - v : v & 0xF0);
    }
    tables.insert(tables.end(), {identity, falling, scattered, steps});
    std::vector<BYTE> source(700);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i * 167 + 11);
    for (const vectortest::Level& level : Levels()) {
        if (level.level != parallel::kAvx2Level) continue;
        VectorLevelScope scope(level);
        for (size_t k = 0; k < tables.size(); ++k) {
            SCOPED_TRACE("table " + std::to_string(k));
            const std::vector<BYTE>& t = tables[k];
            for (size_t start : {0u, 1u, 13u, 32u}) {
                for (size_t n = 0; start + n + 1 <= source.size(); n += (n < 100 ? 1 : 67)) {
                    std::vector<BYTE> got(source), want(source);
                    for (size_t i = start; i < start + n; ++i) want[i] = t[want[i]];
                    const size_t done = tonefilters::TableRunAvx2(got.data() + start, n, t.data());
                    ASSERT_EQ(n - n % 16, done) << n << " bytes";
                    for (size_t i = start + done; i < start + n; ++i) got[i] = t[got[i]];
                    ASSERT_EQ(want, got) << "start " << start << ", " << n << " bytes";
                }
            }
        }
    }
}

// The lines of each row of sixteen entries: Fit takes gamma tables that
// bend little, the identity, a line that wraps around 256 (entries
// 3v & 255) and the steepest line the steps multiply without overflow
// (127v / 16: 16 l times a slope of 127 in a signed 16-bit product), and
// refuses steep, falling and scattered ones and a line a step steeper than
// that (9v & 255); where it takes a table, At gives every entry, and so do
// the AVX2 steps for every byte value, run length and start.
TEST(ChannelRows, RowLinesGiveTheirTablesAndRefuseOthers) {
    auto gamma = [](float g) {
        const tonefilters::GammaCurve curve = tonefilters::MakeGammaCurve(g);
        std::vector<BYTE> t(256);
        for (int v = 0; v < 256; ++v) t[v] = tonefilters::GammaValue(v, curve);
        return t;
    };
    std::vector<BYTE> identity(256), wrapping(256), steepest(256), tooSteep(256), falling(256), scattered(256);
    for (int v = 0; v < 256; ++v) {
        identity[v] = static_cast<BYTE>(v);
        wrapping[v] = static_cast<BYTE>(3 * v);
        steepest[v] = static_cast<BYTE>((127 * v) >> 4);
        tooSteep[v] = static_cast<BYTE>(9 * v);
        falling[v] = static_cast<BYTE>(255 - v / 2);
        scattered[v] = static_cast<BYTE>((v * 89 + 37) ^ (v >> 3));
    }
    const std::vector<std::vector<BYTE>> fitting = {gamma(1.5f), gamma(0.4f), gamma(0.5f), gamma(1.1f),
                                                    gamma(0.9f), identity,    wrapping,    steepest};
    const std::vector<std::vector<BYTE>> refused = {gamma(3.0f), gamma(0.1f), falling, scattered, tooSteep};
    for (size_t k = 0; k < refused.size(); ++k) {
        tonefilters::RowLines lines;
        EXPECT_FALSE(lines.Fit(refused[k].data())) << "table " << k;
    }
    for (size_t k = 0; k < fitting.size(); ++k) {
        tonefilters::RowLines lines;
        ASSERT_TRUE(lines.Fit(fitting[k].data())) << "table " << k;
        for (int v = 0; v < 256; ++v) ASSERT_EQ(fitting[k][v], lines.At(v)) << "table " << k << ": " << v;
    }
    std::vector<BYTE> source(700);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i * 167 + 11);
    for (const vectortest::Level& level : Levels()) {
        if (level.level != parallel::kAvx2Level) continue;
        VectorLevelScope scope(level);
        for (size_t k = 0; k < fitting.size(); ++k) {
            SCOPED_TRACE("table " + std::to_string(k));
            const std::vector<BYTE>& t = fitting[k];
            tonefilters::RowLines lines;
            ASSERT_TRUE(lines.Fit(t.data()));
            for (size_t start : {0u, 1u, 13u, 32u}) {
                for (size_t n = 0; start + n + 1 <= source.size(); n += (n < 100 ? 1 : 67)) {
                    std::vector<BYTE> got(source), want(source);
                    for (size_t i = start; i < start + n; ++i) want[i] = t[want[i]];
                    const size_t done = lines.MapRunAvx2(got.data() + start, n);
                    ASSERT_EQ(n - n % 16, done) << n << " bytes";
                    for (size_t i = start + done; i < start + n; ++i) got[i] = t[got[i]];
                    ASSERT_EQ(want, got) << "start " << start << ", " << n << " bytes";
                }
            }
        }
    }
}

// Rows of 1 to 70 pixels (3 to 210 bytes: every remainder of the 16- and
// 32-byte steps and of GrayLevels' 16- and 32-pixel steps), a few rows each,
// with and without a selection.
TEST(ChannelRows, LightGammaAndGrayOfEveryRowLengthAtEveryLevel) {
    struct Op {
        const char* name;
        bool (*fast)(Image&);
        bool (*plain)(Image&);
    };
    const Op ops[] = {
        {"Light(20, 10)", [](Image& i) { return i.Light(20, 10); },
         [](Image& i) { return reference::Light(i, 20, 10); }},
        {"Light(-37, 63)", [](Image& i) { return i.Light(-37, 63); },
         [](Image& i) { return reference::Light(i, -37, 63); }},
        {"Gamma(1.5)", [](Image& i) { return i.Gamma(1.5f); }, [](Image& i) { return reference::Gamma(i, 1.5f); }},
        {"Gamma(0.4)", [](Image& i) { return i.Gamma(0.4f); }, [](Image& i) { return reference::Gamma(i, 0.4f); }},
        {"Gamma(3)", [](Image& i) { return i.Gamma(3.0f); }, [](Image& i) { return reference::Gamma(i, 3.0f); }},
        {"GrayScale", [](Image& i) { return i.GrayScale(); }, [](Image& i) { return reference::GrayScale(i); }},
    };
    for (const vectortest::Level& level : Levels()) {
        SCOPED_TRACE(level.name);
        VectorLevelScope scope(level);
        for (const Op& op : ops) {
            SCOPED_TRACE(op.name);
            for (DWORD w = 1; w <= 70; ++w) {
                for (SelectionKind sel : {SelectionKind::kNone, SelectionKind::kRect, SelectionKind::kShape}) {
                    const PictureRecipe recipe = {w, 3, 24, sel, false, false, PaletteKind::kRandom, w * 7 + 1};
                    SCOPED_TRACE(Describe(recipe));
                    Image plain;
                    MakePicture(plain, recipe);
                    Image fast(plain);
                    ASSERT_TRUE(op.plain(plain));
                    ASSERT_TRUE(op.fast(fast));
                    ExpectSameImage(plain, fast);
                    if (HasFailure()) return;
                }
            }
        }
    }
}

}  // namespace

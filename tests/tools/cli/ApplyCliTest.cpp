// lumora-cli apply, run as a separate program: its result equals the image
// core called directly, and bad command lines write nothing.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "support/MixTestImages.h"
#include "effects/EffectTable.h"
#include "effects/LineWarp.h"
#include "image/ops/depth/PaletteOctree.h"

namespace fs = std::filesystem;

namespace {

using clitest::CliPath;

// Each test gets a fresh folder named by process id and test name. It holds in.bmp (37 x 23 at 24
// bits), other.bmp (20 x 30) and gray0 to gray2 (8-bit, gray palette), which the commands name.
class ApplyCli : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp stops the test before any command runs.
        ASSERT_FALSE(CliPath().empty()) << "lumora-cli was not built beside the tests";
        dir_ = fs::temp_directory_path() / ("lumora-apply-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left in a folder of the same name before recreating it.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        input_ = File("in.bmp");
        Image picture = mixtest::RandomImage(37, 23, 24, 77);
        ASSERT_TRUE(picture.Save(input_.c_str(), 1));
        Image other = mixtest::RandomImage(20, 30, 24, 78);
        ASSERT_TRUE(other.Save(File("other.bmp").c_str(), 1));
        for (int i = 0; i < 3; ++i) {
            // The gray sizes come out as 37 x 23, 32 x 24 and 27 x 25, so gray1 and gray2 differ
            // in size from the input.
            Image gray = mixtest::RandomImage(37 - i * 5, 23 + i, 8, 80 + i);
            gray.SetGrayPalette();
            ASSERT_TRUE(gray.Save(File("gray" + std::to_string(i) + ".bmp").c_str(), 1));
        }
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    std::string File(const std::string& name) const { return (dir_ / name).string(); }

    struct Run {
        int code;
        std::string err;
    };
    // Runs the program through the shell, with stderr sent to a file that is read back. The code
    // is -1 when the program did not exit normally, for example when killed by a signal.
    Run Apply(const std::string& args) const {
        const std::string err = File("stderr.txt");
        const int status = std::system((CliPath() + " apply " + args + " 2> " + err).c_str());
        std::ifstream in(err);
        return Run{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                   std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    }

    Image LoadInput() const {
        Image image;
        // A failed load is only an EXPECT, so the caller gets an invalid image, which SamePicture
        // reports as empty.
        EXPECT_TRUE(image.Load(input_.c_str(), 1));
        return image;
    }

    fs::path dir_;
    std::string input_;
};

// Same size, depth, palette and pixels (what a BMP file carries).
::testing::AssertionResult SamePicture(const Image& a, const Image& b) {
    if (!a.IsValid() || !b.IsValid()) return ::testing::AssertionFailure() << "empty picture";
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBpp() != b.GetBpp())
        return ::testing::AssertionFailure() << a.GetWidth() << "x" << a.GetHeight() << "x" << a.GetBpp() << " vs "
                                             << b.GetWidth() << "x" << b.GetHeight() << "x" << b.GetBpp();
    // Palettes are compared byte for byte only when both have the same nonzero number of entries.
    if (a.GetNumColors() != b.GetNumColors() ||
        (a.GetNumColors() && std::memcmp(a.GetPalette(), b.GetPalette(), a.GetPaletteSize()) != 0))
        return ::testing::AssertionFailure() << "palettes differ";
    const size_t rowBytes = (static_cast<size_t>(a.GetWidth()) * a.GetBpp() + 7) / 8;
    for (DWORD y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetBits(y), b.GetBits(y), rowBytes) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    return ::testing::AssertionSuccess();
}

// Every line here must exit with code 2, print a message starting with "lumora-cli: " and leave no
// output file.
TEST_F(ApplyCli, BadCommandLinesExitTwoAndWriteNothing) {
    const std::string out = File("out.bmp");
    const char* const kBad[] = {
        "blurr",
        "Blur",
        "light=10",
        "light=10,x",
        "light=1,2,3",
        "light=2147483648,0",
        "gamma=abc",
        "gamma=0",
        "colorize=1,256",
        "resample=0,5,1",
        "resample=5,5,3",
        "rotate=",
        "crop=5,5,2",
        "crop=1,2,3,-2147483649",
        "decrease-bpp=3,0,0",
        "decrease-bpp=8,2,0",
        "dither=2",
        "mix=other.bmp",
        "mix=other.bmp,9",
        "mix=other.zzz,1",
        "combine=gray1.bmp,1",
        "combine=gray1.bmp,gray2.bmp,5",
        "split-rgb=3",
        "split-hsl=-1",
        "warp=x",
        "blur --bogus 1",
        "blur --seed",
        "blur --seed -4",
        "blur --select-rect 1,2,3",
        "blur --select-rect 1,2,3,4 --select-ellipse 1,2,3,4",
        "blur --time --time",
        "",
    };
    for (const char* ops : kBad) {
        std::string args = input_ + " " + out + " " + ops;
        // mix/combine files are named relative to the test folder.
        args = std::regex_replace(args, std::regex("(mix=|combine=)"), "$1" + dir_.string() + "/");
        args = std::regex_replace(args, std::regex(",gray"), "," + dir_.string() + "/gray");
        const Run r = Apply(args);
        EXPECT_EQ(r.code, 2) << ops << ": " << r.err;
        EXPECT_NE(r.err.find("lumora-cli: "), std::string::npos) << ops;
        EXPECT_FALSE(fs::exists(out)) << ops;
    }
    // No type for OUT's name, and only IN given.
    EXPECT_EQ(Apply(input_ + " " + File("out.xyz") + " blur").code, 2);
    EXPECT_FALSE(fs::exists(File("out.xyz")));
    // With only IN given there is no OUT and no operation.
    EXPECT_EQ(Apply(input_).code, 2);
}

// Files that cannot be read, either the input or a mix partner, or an output folder that is
// missing, give code 1 rather than 2.
TEST_F(ApplyCli, UnreadableFilesExitOne) {
    const std::string out = File("out.bmp");
    Run r = Apply(File("missing.bmp") + " " + out + " blur");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_FALSE(fs::exists(out));
    r = Apply(input_ + " " + out + " mix=" + File("missing.bmp") + ",0");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_FALSE(fs::exists(out));
    // A folder that does not exist cannot take OUT.
    r = Apply(input_ + " " + File("no/such/out.bmp") + " invert");
    EXPECT_EQ(r.code, 1) << r.err;
}

struct DirectCase {
    std::string ops;  // "@" stands for the test folder
    // Receives the image loaded from in.bmp and the test folder. It must apply the same core calls
    // that the command line should make.
    std::function<void(Image&, const std::string& dir)> direct;
};

void OctreeDecrease(Image& i, DWORD bpp, bool diffusion) {
    // Colour counts are 2, 16 or 256 for 1, 4 or any other depth. The table starts zeroed, so
    // entries the tree does not fill stay black.
    PaletteOctree tree(bpp == 1 ? 8 : 7, bpp == 1 ? 2 : (bpp == 4 ? 16 : 256));
    tree.Feed(i.GetDIB());
    RGBQUAD table[256] = {};
    tree.FillPalette(table);
    i.DecreaseBpp(bpp, diffusion, table);
}

Image LoadFrom(const std::string& path) {
    Image image;
    EXPECT_TRUE(image.Load(path.c_str(), 1)) << path;
    return image;
}

TEST_F(ApplyCli, EqualsTheCoreCalledDirectly) {
    // The input height. The selection cases use it to turn the command line's y into y = h - y - 1
    // for the core.
    const LONG h = 23;
    std::vector<DirectCase> cases = {
        {"light=20,-10", [](Image& i, const std::string&) { i.Light(20, -10); }},
        {"gamma=1.5", [](Image& i, const std::string&) { i.Gamma(1.5f); }},
        {"colorize=100,200", [](Image& i, const std::string&) { i.Colorize(100, 200); }},
        {"resample=17,11,0", [](Image& i, const std::string&) { i.Resample(17, 11, 0); }},
        {"resample=60,40,1", [](Image& i, const std::string&) { i.Resample(60, 40, 1); }},
        {"resample=50,13,2", [](Image& i, const std::string&) { i.Resample(50, 13, 2); }},
        {"rotate=30", [](Image& i, const std::string&) { i.Rotate(30.0f); }},
        {"crop=2,3,15,12", [](Image& i, const std::string&) { i.Crop(2, 3, 15, 12); }},
        // Corners in any order and beyond the picture: the core swaps and
        // clamps them.
        {"crop=15,12,2,3", [](Image& i, const std::string&) { i.Crop(2, 3, 15, 12); }},
        {"crop=30,20,-8,5", [](Image& i, const std::string&) { i.Crop(0, 5, 30, 20); }},
        {"crop=-2147483648,-5,2147483647,999", [](Image& i, const std::string&) { i.Crop(0, 0, 37, 23); }},
        // Brightness and contrast beyond the dialog's ranges: the core clamps
        // every channel.
        {"light=300,0", [](Image& i, const std::string&) { i.Light(300, 0); }},
        {"light=-40,250", [](Image& i, const std::string&) { i.Light(-40, 250); }},
        {"light=2147483647,-2147483648", [](Image& i, const std::string&) { i.Light(2147483647, -2147483647 - 1); }},
        {"decrease-bpp=8,1,1", [](Image& i, const std::string&) { OctreeDecrease(i, 8, true); }},
        {"decrease-bpp=4,0,0", [](Image& i, const std::string&) { i.DecreaseBpp(4, false); }},
        {"decrease-bpp=1,1,1", [](Image& i, const std::string&) { OctreeDecrease(i, 1, true); }},
        {"dither=0", [](Image& i, const std::string&) { i.Dither(0); }},
        {"dither=1", [](Image& i, const std::string&) { i.Dither(1); }},
        {"mix=@/other.bmp,2,3,-1",
         [](Image& i, const std::string& d) { i.Mix(LoadFrom(d + "/other.bmp"), Image::OpXor, 3, -1); }},
        {"mix=@/other.bmp,0",
         [](Image& i, const std::string& d) { i.Mix(LoadFrom(d + "/other.bmp"), Image::OpAdd, 0, 0); }},
        {"combine=@/gray1.bmp,@/gray2.bmp,1",
         [](Image& i, const std::string& d) {
             // The unchanged input is copied before Combine overwrites i, because it is also one
             // of Combine's sources.
             const Image first(i);
             Image g1 = LoadFrom(d + "/gray1.bmp"), g2 = LoadFrom(d + "/gray2.bmp");
             i.Combine(&first, &g1, &g2, nullptr, 1);
         }},
        {"split-rgb=1",
         [](Image& i, const std::string&) {
             Image g;
             // Only the second plane is requested. Adopt then puts it in place of the picture.
             i.SplitRGB(nullptr, &g, nullptr);
             i.Adopt(g);
         }},
        {"split-hsl=2",
         [](Image& i, const std::string&) {
             Image l;
             i.SplitHSL(nullptr, nullptr, &l);
             i.Adopt(l);
         }},
        {"warp=7",
         [](Image& i, const std::string&) {
             LineWarp warp;
             // Seeding with 7 before the lines are added expects warp=7 to produce the same random
             // lines.
             std::srand(7);
             AddWarpLines(warp, LONG(i.GetWidth()), LONG(i.GetHeight()), 4);
             WarpImage(i, warp);
         }},
        // The selection as the mouse adds it, for the first operation only.
        {"--select-rect 2,3,20,15 blur invert",
         [h](Image& i, const std::string&) {
             // Top 3 becomes 23 - 3 - 1 = 19 and bottom 15 becomes 7, giving RECT{2, 19, 20, 7}.
             i.SelectionAddRect(RECT{2, h - 3 - 1, 20, h - 15 - 1});
             lumora::RunEffectOperation(lumora::kCmdBlur, i, lumora::EffectParams());
             // The selection is removed after the first operation, so the invert covers the whole
             // picture.
             i.SelectionDelete();
             i.Negative();
         }},
        {"--select-ellipse 30,1,4,20 rgb-gbr",
         [h](Image& i, const std::string&) {
             // The corners are passed with x reversed, 30 then 4, while y 1 and 20 become 21 and
             // 2.
             i.SelectionAddEllipse(RECT{30, h - 1 - 1, 4, h - 20 - 1});
             i.RGBxGBR();
         }},
        {"increase-color-debth", [](Image&, const std::string&) {}},
        {"convert-to-gray-scale increase-color-debth pseudo-colors",
         [](Image& i, const std::string&) {
             i.GrayScale();
             i.IncreaseBpp(24);
             i.GrayScale();
             i.HuePalette(1.0f);
         }},
    };
    // Every effect of the table by its name, run through the table.
    size_t count = 0;
    // Entries without a command-line name are skipped. Each named effect is expected to match
    // RunEffectOperation with default parameters.
    const lumora::EffectEntry* table = lumora::EffectTable(&count);
    for (size_t k = 0; k < count; ++k) {
        if (table[k].cliName == nullptr) continue;
        const UINT id = table[k].id;
        cases.push_back({table[k].cliName, [id](Image& i, const std::string&) {
                             // When the effect reports that it leaves this picture alone, the
                             // expected result is the input as loaded.
                             if (!lumora::EffectLeavesPictureAlone(id, i))
                                 lumora::RunEffectOperation(id, i, lumora::EffectParams());
                         }});
    }

    const std::string out = File("out.bmp");
    for (const DirectCase& c : cases) {
        const std::string ops = std::regex_replace(c.ops, std::regex("@"), dir_.string());
        // Removing the old output keeps one case's result from standing in for a case that wrote
        // nothing.
        fs::remove(out);
        // The same seed, 4242, is given to the command line and to srand before the direct call,
        // so random effects draw the same numbers on both sides.
        const Run r = Apply("--seed 4242 " + input_ + " " + out + " " + ops);
        ASSERT_EQ(r.code, 0) << c.ops << ": " << r.err;
        Image viaCli = LoadFrom(out);
        Image direct = LoadInput();
        std::srand(4242);
        c.direct(direct, dir_.string());
        const std::string expectedPath = File("expected.bmp");
        // The direct result goes through the same BMP save and load as the command line's output.
        // Only what the file carries is compared.
        ASSERT_TRUE(direct.Save(expectedPath.c_str(), 1)) << c.ops << ": " << direct.GetLastError();
        EXPECT_TRUE(SamePicture(viaCli, LoadFrom(expectedPath))) << c.ops;
    }
}

TEST_F(ApplyCli, WhatTheCoreRefusesExitsOneAndWritesNothing) {
    // Rectangles that are empty once clamped to the 37 x 23 picture.
    const std::string out = File("out.bmp");
    // Each rectangle is empty after clamping to 37 x 23. For example crop=5,5,5,9 has zero width,
    // and crop=40,0,90,10 lies wholly right of the picture. The refusal must stop the chain before
    // blur and write nothing.
    for (const char* op : {"crop=5,5,5,9", "crop=3,7,20,7", "crop=40,0,90,10", "crop=-9,-9,-1,20", "crop=0,30,10,99"}) {
        const Run r = Apply(input_ + " " + out + " invert " + op + " blur");
        EXPECT_EQ(r.code, 1) << op << ": " << r.err;
        EXPECT_NE(r.err.find(std::string("lumora-cli: ") + op + " was refused by the image core"), std::string::npos)
            << op << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << op;
    }
}

TEST_F(ApplyCli, TimePrintsOneLinePerOperation) {
    const std::string out = File("out.png");
    const Run r = Apply(input_ + " " + out + " --time blur rotate=30 equalize");
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.err);
    std::string line;
    std::vector<std::string> ops;
    // Each stderr line must read as milliseconds with exactly three decimals, then the operation
    // as written. A line of any other form fails the test.
    const std::regex form("([0-9]+\\.[0-9]{3}) ms (.+)");
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        ops.push_back(m[2]);
    }
    // One line per operation, in command-line order.
    EXPECT_EQ(ops, (std::vector<std::string>{"blur", "rotate=30", "equalize"}));
    Image saved;
    EXPECT_TRUE(saved.Load(out.c_str(), 4));
    // Without --time nothing is printed.
    EXPECT_EQ(Apply(input_ + " " + out + " blur").err, "");
}

// The same seed gives the same picture; the random effects use it.
TEST_F(ApplyCli, SeedMakesRandomEffectsRepeatable) {
    // Seed 5 twice must give identical jitter output, and seed 6 a different one.
    const std::string a = File("a.bmp"), b = File("b.bmp"), c = File("c.bmp");
    ASSERT_EQ(Apply("--seed 5 " + input_ + " " + a + " jitter").code, 0);
    ASSERT_EQ(Apply("--seed 5 " + input_ + " " + b + " jitter").code, 0);
    ASSERT_EQ(Apply("--seed 6 " + input_ + " " + c + " jitter").code, 0);
    EXPECT_TRUE(SamePicture(LoadFrom(a), LoadFrom(b)));
    EXPECT_FALSE(SamePicture(LoadFrom(a), LoadFrom(c)));
}

}  // namespace

#endif  // _WIN32

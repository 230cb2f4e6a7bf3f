// The extension table of the picture loader, and lumora-cli run as a
// program (the native build makes it beside this test program).
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "CliTestSupport.h"
#include "support/FormatsTestSupport.h"
#include "image/core/ImageTypes.h"

namespace {

using namespace formats_test;

// Each case pairs a path with the type the loader's table gives it, 0 meaning none. The cases
// cover several edge inputs. A suffix after the extension ("x.bmp.zip"), a dot only in the
// directory, a bare "bmp", an empty path and near misses ("x.xbmp", "x.b") all give 0. Upper case,
// a backslash path and "photojpeg" still find a type.
TEST(FormatsTypes, TheLoadersExtensionTable) {
    const struct {
        const char* path;
        DWORD type;
    } cases[] = {
        {"a.bmp", 1},       {"A.BMP", 1},     {"x.jpg", 3},  {"x.jpeg", 3},
        {"x.JFIF", 3},      {"x.jpe", 3},     {"x.gif", 2},  {"x.png", 4},
        {"x.tif", 6},       {"x.tiff", 6},    {"x.tga", 7},  {"x.ico", 5},
        {"x.pcx", 8},       {"x.wbmp", 9},    {"x.wbm", 9},  {"x.wmf", 10},
        {"x.emf", 10},      {"x.pgx", 13},    {"x.jp2", 11}, {"x.j2k", 11},
        {"x.pgm", 11},      {"x.ppm", 11},    {"x.pnm", 14}, {"x.ras", 15},
        {"dir.d/x.txt", 0}, {"x.xbmp", 0},    {"bmp", 0},    {"", 0},
        {"x.bmp.zip", 0},   {"photojpeg", 3}, {"x.b", 0},    {"C:\\Pics\\Y.Tiff", 6},
    };
    for (const auto& c : cases) {
        // Streaming the path names the failing case in the test output.
        EXPECT_EQ(ImageTypeFromPath(c.path), c.type) << c.path;
    }
    // The extension form accepts a leading dot and any case. It answers 0 for an unlisted
    // extension, an empty string and a null pointer.
    EXPECT_EQ(ImageTypeFromExtension("jpg"), 3u);
    EXPECT_EQ(ImageTypeFromExtension(".TIFF"), 6u);
    EXPECT_EQ(ImageTypeFromExtension("wbm"), 9u);
    EXPECT_EQ(ImageTypeFromExtension("jpc"), 0u);
    EXPECT_EQ(ImageTypeFromExtension(""), 0u);
    EXPECT_EQ(ImageTypeFromExtension(nullptr), 0u);
}

#ifndef _WIN32

using clitest::CliPath;

// Exit code and captured output of one run; code is -1 when the program did not exit normally, as
// when a signal ends it.
struct CliRun {
    int code;
    std::string out, err;
};

// Runs the program through the shell, with stdout and stderr redirected into two files in dir,
// then reads them back. Each call overwrites the same two files. Arguments are pasted into the
// command unquoted, so the test paths must hold no spaces or shell characters.
CliRun RunCli(const TempDir& dir, const std::string& args) {
    const std::string out = dir.File("stdout.txt");
    const std::string err = dir.File("stderr.txt");
    const int status = std::system((CliPath() + " " + args + " > " + out + " 2> " + err).c_str());
    const Bytes o = ReadFile(out);
    const Bytes e = ReadFile(err);
    // system returns a wait status, and WEXITSTATUS is meaningful only after WIFEXITED, so any
    // other ending maps to -1.
    return CliRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(o.begin(), o.end()),
                  std::string(e.begin(), e.end())};
}

TEST(FormatsCli, InfoAndConvert) {
    // ASSERT stops the test here, so the runs below never start a command with an empty program
    // path.
    ASSERT_FALSE(CliPath().empty()) << "lumora-cli was not built beside the tests";
    TempDir dir;
    // The expected info line below follows from these values: width 21, height 9, bpp 8, xdpi 300,
    // and ydpi left at its default of 96.
    Image img = MakePicture(21, 9, 8);
    img.SetXDPI(300);
    const std::string bmp = dir.File("p.bmp");
    ASSERT_TRUE(img.Save(bmp.c_str(), 1));

    CliRun r = RunCli(dir, "info " + bmp);
    EXPECT_EQ(r.code, 0) << r.err;
    // The whole line is compared exactly, so any change in field order, spacing or the trailing
    // newline fails here.
    EXPECT_EQ(r.out, "width=21 height=9 bpp=8 type=1 frames=0 kind=1 xdpi=300 ydpi=96 transindex=-1 alpha=0\n");

    // A misleading name: found by content unless the type says otherwise.
    const std::string named = dir.File("p.tga");
    // The bytes are a BMP under a .tga name; info still reports type=1. The spaces around " type=1
    // " keep a type such as 10 from matching.
    ASSERT_TRUE(img.Save(named.c_str(), 1));
    r = RunCli(dir, "info " + named);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find(" type=1 "), std::string::npos);

    // Converted by the output's extension, and by --out-type.
    r = RunCli(dir, "convert " + bmp + " " + dir.File("q.pcx"));
    EXPECT_EQ(r.code, 0) << r.err;
    Image back;
    // Loaded back as type 8, the table's PCX entry, then compared colour by colour with the
    // source.
    ASSERT_TRUE(back.Load(dir.File("q.pcx").c_str(), 8));
    ExpectSameColors(img, back);
    // "q.out" has no known extension, so --out-type 7 alone picks the writer (the table's TGA
    // type).
    r = RunCli(dir, "convert " + bmp + " " + dir.File("q.out") + " --out-type 7");
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(back.Load(dir.File("q.out").c_str(), 7));
    ExpectSameColors(img, back);

    // A writer's refusal is the error: nothing is converted to suit it.
    r = RunCli(dir, "convert " + bmp + " " + dir.File("q.wbmp"));
    // A failed operation exits 1, unlike the 2 of bad arguments below. The message is compared
    // exactly, and no output file may be left behind.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "lumora-cli: Can't save this image as WBMP\n");
    EXPECT_FALSE(fs::exists(dir.File("q.wbmp")));
    // A missing input is a run-time failure too, so the code is 1, not 2.
    r = RunCli(dir, "info " + dir.File("missing.bmp"));
    EXPECT_EQ(r.code, 1);
}

// A photo taken turned: info and convert see it upright unless told to keep
// the stored order.
TEST(FormatsCli, OrientationTagIsAppliedUnlessKept) {
    ASSERT_FALSE(CliPath().empty()) << "lumora-cli was not built";
    TempDir dir;
    Image img = MakePicture(21, 9, 24);
    const std::string plain = dir.File("plain.jpg");
    ASSERT_TRUE(img.Save(plain.c_str(), 3));
    const std::string turned = dir.File("turned.jpg");
    // Orientation value 6 means a quarter turn, so the picture stored as 21x9 is seen as 9x21.
    WriteFile(turned, WithOrientationTag(ReadFile(plain), 6));

    CliRun r = RunCli(dir, "info " + turned);
    EXPECT_EQ(r.code, 0) << r.err;
    // rfind(prefix, 0) == 0 is a starts-with test on the info line.
    EXPECT_EQ(r.out.rfind("width=9 height=21 ", 0), 0u) << r.out;
    r = RunCli(dir, "info " + turned + " --keep-orientation");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("width=21 height=9 ", 0), 0u) << r.out;

    Image back;
    r = RunCli(dir, "convert " + turned + " " + dir.File("upright.bmp"));
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(back.Load(dir.File("upright.bmp").c_str(), 1));
    EXPECT_EQ(back.GetWidth(), 9u);
    EXPECT_EQ(back.GetHeight(), 21u);
    r = RunCli(dir, "convert " + turned + " " + dir.File("kept.bmp") + " --keep-orientation");
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(back.Load(dir.File("kept.bmp").c_str(), 1));
    EXPECT_EQ(back.GetWidth(), 21u);
    EXPECT_EQ(back.GetHeight(), 9u);
}

TEST(FormatsCli, BadArgumentsGiveUsageAndExitCode2) {
    ASSERT_FALSE(CliPath().empty()) << "lumora-cli was not built beside the tests";
    TempDir dir;
    const std::string bmp = dir.File("p.bmp");
    Image img = MakePicture(4, 4, 24);
    ASSERT_TRUE(img.Save(bmp.c_str(), 1));
    // Each case must be a usage error. The cases cover missing or extra positional arguments, an
    // unknown option or command, and a value that is out of range or absent. They also cover an
    // option given a value it takes none of, an unknown extension on either side, and encoder
    // options that do not fit the output.
    const std::string cases[] = {
        "",
        "nonsense",
        "info",
        "info " + bmp + " " + bmp,
        "info " + bmp + " --bogus 1",
        "info " + bmp + " --type 17",
        "info " + bmp + " --keep-orientation 1",
        "info " + bmp + " --frame",
        "info " + bmp + " --frame -1",
        "info " + dir.File("p.unknown"),
        "convert " + bmp,
        "convert " + bmp + " " + dir.File("out.xyz"),
        "convert " + bmp + " " + dir.File("out.jpg") + " --quality 101",
        "convert " + bmp + " " + dir.File("out.bmp") + " --gif-encoder 1",
        "convert " + bmp + " " + dir.File("out.gif") + " --gif-encoder 3",
        "convert " + bmp + " " + dir.File("out.png") + " --tiff-compression 5",
    };
    for (const std::string& args : cases) {
        const CliRun r = RunCli(dir, args);
        // Each case must exit 2 and mention "usage" on stderr; streaming args names the failing
        // one.
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_NE(r.err.find("usage"), std::string::npos) << args;
    }
}

#endif  // !_WIN32

}  // namespace

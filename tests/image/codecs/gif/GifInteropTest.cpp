// GIF files checked against independent programs: every file our writers
// produce must decode pixel for pixel in Pillow and ImageMagick, and files
// those programs make must read here exactly as they read there.
#if !defined(_WIN32)  // the peer programs are Linux programs; the native build runs these comparisons
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "GifTestSupport.h"
#include "support/ThirdPartyTools.h"
#include "image/io/ByteStream.h"
#include "image/codecs/gif/GifImage.h"
#include "image/core/Image.h"

using namespace giftest;
using tptools::Rgba;

namespace {

// Fixture for every interop test: each test gets its own temporary folder, and SetUp stops a test
// before its body when a peer program or the folder is missing.
class GifInterop : public testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion in SetUp skips the test body, so the tests below call PillowDecode and
        // MagickDecode without checking for the tools again.
        ASSERT_FALSE(tptools::Python().empty()) << "Pillow (python3-pil) is missing; scripts/test.sh installs it";
        ASSERT_FALSE(tptools::Convert().empty()) << "ImageMagick (imagemagick) is missing; scripts/test.sh installs it";
        ASSERT_TRUE(dir_.Ok()) << "no temporary folder";
    }
    // Holds the files each test writes; File(name) gives the path handed to the peer programs.
    tptools::TempDir dir_;
};

// Palette pictures of 8 bits or fewer compare the pixel's index with the transparent index. Deeper
// pictures compare red, green and blue with the transparent colour and leave the fourth byte out.
bool IsTransparentPixel(const Image& img, long x, long y) {
    if (!img.IsTransparent()) return false;
    if (img.GetBpp() <= 8) return img.GetPixelIndex(x, y) == img.GetTransIndex();
    const RGBQUAD c = img.GetPixelColor(x, y);
    const RGBQUAD t = img.GetTransColor();
    return c.rgbRed == t.rgbRed && c.rgbGreen == t.rgbGreen && c.rgbBlue == t.rgbBlue;
}

// Compares `ours`, placed at its offset on the oracle's screen, with the
// oracle. Opaque pixels must match exactly; transparent ones must be fully
// transparent there when `strict`, and are not compared otherwise.
testing::AssertionResult SameAsOracle(const Image& ours, const Rgba& oracle, bool strict) {
    if (!oracle.ok) return testing::AssertionFailure() << "the other program did not decode the file";
    if (!ours.IsValid()) return testing::AssertionFailure() << "our picture is empty";
    LONG ox = 0, oy = 0;
    ours.GetOffset(&ox, &oy);
    const long w = static_cast<long>(ours.GetWidth());
    const long h = static_cast<long>(ours.GetHeight());
    // A picture that reaches past the oracle's screen fails before any pixel is read.
    if (ox + w > oracle.width || oy + h > oracle.height)
        return testing::AssertionFailure() << "our " << w << "x" << h << "+" << ox << "+" << oy
                                           << " exceeds the screen " << oracle.width << "x" << oracle.height;
    // r counts rows from the top, as the oracle stores them, but ours keeps rows bottom-up, so y =
    // h - 1 - r. For h = 4, r = 0 reads our row 3.
    for (long r = 0; r < h; ++r)
        for (long x = 0; x < w; ++x) {
            const long y = h - 1 - r;
            // The oracle gives four bytes per pixel: red, green, blue and alpha.
            const uint8_t* o = oracle.At(static_cast<int>(ox + x), static_cast<int>(oy + r));
            if (IsTransparentPixel(ours, x, y)) {
                if (strict && o[3] != 0)
                    return testing::AssertionFailure() << "pixel " << x << "," << r << " should be transparent";
                continue;
            }
            const RGBQUAD c = ours.GetPixelColor(x, y);
            // An opaque pixel of ours needs alpha 255 there, so a half-transparent or empty oracle
            // pixel also fails.
            if (o[3] != 255 || o[0] != c.rgbRed || o[1] != c.rgbGreen || o[2] != c.rgbBlue)
                return testing::AssertionFailure()
                       << "pixel " << x << "," << r << ": ours " << int(c.rgbRed) << "," << int(c.rgbGreen) << ","
                       << int(c.rgbBlue) << " theirs " << int(o[0]) << "," << int(o[1]) << "," << int(o[2]) << ","
                       << int(o[3]);
        }
    return testing::AssertionSuccess();
}

}  // namespace

// ---------------------------------------------------------------------------
// Our files, their decoders

TEST_F(GifInterop, PaletteFilesOfEveryWriterAndDepth) {
    // Each job keeps its picture in memory so it can be compared with what the peers decode from
    // the file written under `name`.
    struct Job {
        std::string name;
        Image image;
    };
    std::vector<Job> jobs;
    // 3 depths x 3 writer options x 2 transparency settings x 2 patterns gives 36 files. All are
    // written first, so Pillow decodes them in one PillowDecode call.
    for (unsigned bpp : {1u, 4u, 8u})
        for (DWORD option = 0; option < 3; ++option)
            for (bool transparent : {false, true})
                for (Pattern p : {Pattern::kNoise, Pattern::kRuns}) {
                    // Only 8-bit noise gets 300x200, which makes the longest code streams; every
                    // other file is 67x43.
                    const bool big = bpp == 8 && p == Pattern::kNoise;
                    jobs.push_back(Job());
                    Job& j = jobs.back();
                    // The name is built from depth, option, transparency (0 or 1) and pattern
                    // number, and SCOPED_TRACE shows it on failure.
                    j.name = "w" + std::to_string(bpp) + "_" + std::to_string(option) + "_" +
                             std::to_string(transparent) + "_" + std::to_string(static_cast<int>(p)) + ".gif";
                    // A fresh generator per job, seeded by depth and option only, so the
                    // transparent and opaque variants of a pattern start from the same sequence.
                    std::mt19937 rng(bpp * 10 + option);
                    MakePaletteImage(j.image, big ? 300 : 67, big ? 200 : 43, bpp,
                                     [&](unsigned x, unsigned y) { return PatternValue(p, x, y, rng); });
                    // Index 1 becomes transparent; with strict set, both peers must then show
                    // alpha 0 at those pixels.
                    if (transparent) j.image.SetTransIndex(1);
                    ASSERT_TRUE(tptools::WriteFile(dir_.File(j.name), EncodeImageAsGif(j.image, option)));
                }
    std::vector<std::pair<std::string, int>> pil;
    // Frame 0 of each file, in job order, so pillow[i] belongs to jobs[i].
    for (const Job& j : jobs) pil.push_back({dir_.File(j.name), 0});
    const std::vector<Rgba> pillow = PillowDecode(dir_, pil);
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(jobs[i].name);
        EXPECT_TRUE(SameAsOracle(jobs[i].image, pillow[i], true)) << "Pillow";
        // ImageMagick runs once per file and is given the picture's size.
        const Rgba im =
            tptools::MagickDecode(dir_, dir_.File(jobs[i].name), 0, static_cast<int>(jobs[i].image.GetWidth()),
                                  static_cast<int>(jobs[i].image.GetHeight()));
        EXPECT_TRUE(SameAsOracle(jobs[i].image, im, true)) << "ImageMagick";
    }
}

TEST_F(GifInterop, TrueColourTilesOfEveryWriter) {
    struct Job {
        std::string name;
        bool transparent;
    };
    // A 24-bit picture of 53x37 is wider and higher than one 17x15 tile, so the writers split it
    // into several tiles (see GifWriter.TrueColourTilesKeepEveryColour).
    Image img(53, 37, 24);
    std::mt19937 rng(5);
    for (unsigned y = 0; y < 37; ++y)
        for (unsigned x = 0; x < 53; ++x)
            img.SetPixelColor(x, y, (x * y) % 7 == 0 ? RGB(1, 2, 3) : RGB(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF));
    std::vector<Job> jobs;
    std::vector<std::pair<std::string, int>> pil;
    for (DWORD option = 0; option < 3; ++option)
        for (bool transparent : {false, true}) {
            Job j{"tiles" + std::to_string(option) + "_" + std::to_string(transparent) + ".gif", transparent};
            Image copy(img);
            if (transparent) {
                // RGBQUAD holds blue, green, red, so {3, 2, 1} is red 1, green 2, blue 3, the
                // colour set above. Those pixels must come out fully transparent.
                copy.SetTransColor(RGBQUAD{3, 2, 1, 0});
                copy.SetTransIndex(0);
            }
            ASSERT_TRUE(tptools::WriteFile(dir_.File(j.name), EncodeImageAsGif(copy, option)));
            jobs.push_back(j);
            pil.push_back({dir_.File(j.name), -1});
        }
    const std::vector<Rgba> pillow = PillowDecode(dir_, pil);
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(jobs[i].name);
        // `img` itself stays opaque, so the expected picture is given the same transparency as the
        // copy that was written.
        Image expected(img);
        if (jobs[i].transparent) {
            expected.SetTransColor(RGBQUAD{3, 2, 1, 0});
            expected.SetTransIndex(0);
        }
        EXPECT_TRUE(SameAsOracle(expected, pillow[i], true)) << "Pillow";
        EXPECT_TRUE(SameAsOracle(expected, tptools::MagickDecode(dir_, dir_.File(jobs[i].name), -1, 53, 37), true))
            << "ImageMagick";
    }
}

TEST_F(GifInterop, AnimationFramesOfEveryWriter) {
    // Frame 0 fills the 24x16 screen. Frame 1 is 6x5 at 3,2; its transparent index 102 is hit
    // where 100 + x + y = 102, the diagonal x + y = 2. Frame 2 is a 4-bit 8x8 at 14,6 and ends at
    // 22,14, inside the screen.
    Image frames[3];
    MakePaletteImage(frames[0], 24, 16, 8, [](unsigned x, unsigned y) { return x * 3 + y; });
    MakePaletteImage(frames[1], 6, 5, 8, [](unsigned x, unsigned y) { return 100 + x + y; });
    MakePaletteImage(frames[2], 8, 8, 4, [](unsigned x, unsigned y) { return x ^ y; });
    frames[1].SetOffset(3, 2);
    frames[1].SetTransIndex(102);
    frames[2].SetOffset(14, 6);
    frames[1].SetFrameDelay(10);
    Image* list[3] = {&frames[0], &frames[1], &frames[2]};

    // The screen as it must look after each frame: each frame laid over the
    // previous ones (disposal 1), transparent pixels left out.
    std::vector<Image> canvases;
    // One 24-bit canvas, updated frame by frame and copied after each frame, so canvases[k] is the
    // screen after frame k.
    Image canvas(24, 16, 24);
    for (int k = 0; k < 3; ++k) {
        LONG ox = 0, oy = 0;
        frames[k].GetOffset(&ox, &oy);
        const long h = static_cast<long>(frames[k].GetHeight());
        for (long r = 0; r < h; ++r)
            for (long x = 0; x < static_cast<long>(frames[k].GetWidth()); ++x)
                if (!IsTransparentPixel(frames[k], x, h - 1 - r))
                    canvas.SetPixelColor(ox + x, 15 - (oy + r), frames[k].GetPixelColor(x, h - 1 - r));
        canvases.push_back(canvas);
    }

    for (DWORD option = 0; option < 3; ++option) {
        // Frame 2 has a 16-colour palette of its own: it needs a local table.
        const std::string name = "anim" + std::to_string(option) + ".gif";
        GifImage gif;
        // Disposal 1 leaves each frame in place, which is what the canvases assume.
        gif.SetDisposalMethod(1);
        gif.SetEncodeOption(option);
        FileStream f;
        ASSERT_TRUE(f.Open(dir_.File(name).c_str(), "wb"));
        // The fourth argument true makes later frames carry a local table;
        // FramesLoopsAndOffsetsReadBack sees packed byte 0x87 for it.
        ASSERT_TRUE(gif.Encode(&f, list, 3, true));
        f.Close();
        SCOPED_TRACE(name);

        std::vector<std::pair<std::string, int>> pil;
        // The same file is listed once per frame index, so pillow[k] is the screen Pillow shows
        // after frame k.
        for (int k = 0; k < 3; ++k) pil.push_back({dir_.File(name), k});
        const std::vector<Rgba> pillow = PillowDecode(dir_, pil);
        const Bytes file = tptools::ReadFile(dir_.File(name));
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            // Pillow must also count all three frames.
            EXPECT_EQ(pillow[k].frames, 3);
            EXPECT_TRUE(SameAsOracle(canvases[k], pillow[k], true)) << "Pillow";
            EXPECT_TRUE(SameAsOracle(canvases[k], tptools::MagickDecode(dir_, dir_.File(name), k, 24, 16), true))
                << "ImageMagick";
            // Our own decoder runs on the same bytes and is checked non-strictly. Pixels ours
            // marks transparent are skipped; every other pixel must match Pillow's screen.
            GifImage ours;
            ASSERT_TRUE(DecodeGif(file, ours, k));
            EXPECT_TRUE(SameAsOracle(ours, pillow[k].ok ? pillow[k] : Rgba(), false)) << "ours against Pillow";
        }
    }
}

// ---------------------------------------------------------------------------
// Their files, our decoder

namespace {

// Decodes every frame of `path` here and compares it with `oracle(k)`.
template <typename Oracle>
void CompareAllFrames(const std::string& path, int expectedFrames, Oracle oracle) {
    // The whole file is read into memory. Frame 0 is decoded first to learn the frame count, then
    // each frame is decoded again on its own.
    const Bytes file = tptools::ReadFile(path);
    ASSERT_FALSE(file.empty()) << path;
    GifImage first;
    ASSERT_TRUE(DecodeGif(file, first, 0)) << first.GetLastError();
    // A wrong count is reported, but the loop still runs over the frames our decoder found.
    EXPECT_EQ(first.GetNumFrames(), expectedFrames);
    for (int k = 0; k < first.GetNumFrames(); ++k) {
        SCOPED_TRACE(testing::Message() << path << " frame " << k);
        GifImage ours;
        ASSERT_TRUE(DecodeGif(file, ours, k)) << ours.GetLastError();
        // A frame that stands alone on a screen it covers shows its transparent
        // pixels as transparent there too.
        LONG ox = 0, oy = 0;
        ours.GetOffset(&ox, &oy);
        const Rgba theirs = oracle(k);
        // Frame 0 is compared strictly only when it sits at the origin at exactly the screen's
        // size. Later frames and partial ones are checked on their opaque pixels only.
        const bool wholeScreen = theirs.ok && ox == 0 && oy == 0 && static_cast<int>(ours.GetWidth()) == theirs.width &&
                                 static_cast<int>(ours.GetHeight()) == theirs.height;
        EXPECT_TRUE(SameAsOracle(ours, theirs, wholeScreen && k == 0));
    }
}

// The logical screen width is bytes 6 and 7, low byte first, right after the 6-byte signature. A
// file shorter than 10 bytes gives 0, which is then passed on as the size.
int ScreenWidth(const std::string& path) {
    const Bytes b = tptools::ReadFile(path);
    return b.size() >= 10 ? b[6] | (b[7] << 8) : 0;
}
// The screen height comes from bytes 8 and 9 by the same rule.
int ScreenHeight(const std::string& path) {
    const Bytes b = tptools::ReadFile(path);
    return b.size() >= 10 ? b[8] | (b[9] << 8) : 0;
}

}  // namespace

TEST_F(GifInterop, FilesMadeByPillow) {
    // A Python script that takes the folder as sys.argv[1]. It writes three single pictures and
    // two four-frame animations, one with disposal 1 and one with disposal 2.
    const std::string program =
        "import sys\n"
        "from PIL import Image\n"
        "d = sys.argv[1]\n"
        "def pal(n, seed):\n"
        "    p = []\n"
        "    for i in range(n):\n"
        "        p += [(i * 37 + seed) % 256, (i * 91 + seed * 3) % 256, (255 - i * 13 + seed) % 256]\n"
        "    return p\n"
        "def pimage(w, h, n, seed, f):\n"
        "    im = Image.new('P', (w, h))\n"
        "    im.putpalette(pal(n, seed))\n"
        "    im.putdata([f(x, y) % n for y in range(h) for x in range(w)])\n"
        "    return im\n"
        // interlaced (Pillow's default for pictures this high), transparent, 200 colours
        "im = pimage(41, 33, 200, 1, lambda x, y: x * y + x)\n"
        "im.save(d + '/pil_interlaced.gif', transparency=5, interlace=True, optimize=False)\n"
        "pimage(19, 7, 2, 2, lambda x, y: x + y).save(d + '/pil_two.gif')\n"
        "pimage(23, 9, 12, 3, lambda x, y: x * 3 + y).save(d + '/pil_twelve.gif')\n"
        // animations with frames of their own palettes and a transparent index
        "for disposal in (1, 2):\n"
        "    frames = [pimage(32, 24, 64, 4 + k, lambda x, y, k=k: (x // (k + 1)) + y * k + (k * 7 if 8 < x < 20 and 5 "
        "< y < 15 else 0)) for k in range(4)]\n"
        "    frames[0].save(d + '/pil_anim%d.gif' % disposal, save_all=True, append_images=frames[1:],\n"
        "                   disposal=disposal, duration=[10, 20, 30, 40], loop=0, transparency=0)\n";
    // The folder path is quoted for the shell command that runs the script.
    ASSERT_TRUE(tptools::PillowScript(dir_, program, tptools::Quote(dir_.File(""))));

    struct Case {
        const char* name;
        int frames;
    } cases[] = {{"pil_interlaced.gif", 1},
                 {"pil_two.gif", 1},
                 {"pil_twelve.gif", 1},
                 {"pil_anim1.gif", 4},
                 {"pil_anim2.gif", 4}};
    // For each file, Pillow decodes every frame, and our frames are compared with its results by
    // index.
    for (const Case& c : cases) {
        const std::string path = dir_.File(c.name);
        std::vector<std::pair<std::string, int>> jobs;
        for (int k = 0; k < c.frames; ++k) jobs.push_back({path, k});
        const std::vector<Rgba> pillow = PillowDecode(dir_, jobs);
        CompareAllFrames(path, c.frames, [&](int k) { return pillow[static_cast<size_t>(k)]; });
    }
    // The interlaced file really is interlaced, and the small ones small.
    const ParsedGif interlaced = ParseGif(tptools::ReadFile(dir_.File("pil_interlaced.gif")));
    ASSERT_FALSE(interlaced.images.empty());
    // 0x40 is the interlace bit in the image descriptor's packed byte.
    EXPECT_TRUE(interlaced.images[0].flags & 0x40);
    GifImage two, twelve;
    ASSERT_TRUE(DecodeGif(tptools::ReadFile(dir_.File("pil_two.gif")), two));
    ASSERT_TRUE(DecodeGif(tptools::ReadFile(dir_.File("pil_twelve.gif")), twelve));
    // Pillow writes at least four table entries.
    EXPECT_EQ(ParseGif(tptools::ReadFile(dir_.File("pil_two.gif"))).globalTable.size(), 12u);
    EXPECT_EQ(two.GetBpp(), 4);
    EXPECT_EQ(twelve.GetBpp(), 4);
}

TEST_F(GifInterop, FilesMadeByImageMagick) {
    // Each ImageMagick call is one shell command built from the program path and quoted file
    // names; Run's result is asserted.
    const std::string cv = tptools::Convert() + " ";
    auto q = [&](const char* name) { return tptools::Quote(dir_.File(name)); };
    // A 37x29 gradient written with GIF interlacing.
    ASSERT_TRUE(tptools::Run(cv + "-size 37x29 gradient:red-blue -interlace GIF " + q("im_interlaced.gif")));
    // -transparent white clears the background, leaving a red square.
    ASSERT_TRUE(tptools::Run(cv + "-size 20x20 xc:white -fill red -draw 'rectangle 2,2 10,10' -transparent white " +
                             q("im_transparent.gif")));
    ASSERT_TRUE(tptools::Run(cv + "-size 19x7 pattern:checkerboard -monochrome " + q("im_bilevel.gif")));
    // The frames are quantised once; the other disposals are the same frames
    // written again.
    ASSERT_TRUE(tptools::Run(cv + "-dispose None -delay 10 -size 30x20 gradient:green-black " +
                             "\\( -size 10x8 xc:blue -repage 30x20+5+4 \\) " +
                             "\\( -size 6x6 pattern:checkerboard -repage 30x20+12+6 \\) " +
                             "\\( -size 7x5 xc:none -fill yellow -draw 'point 3,2' -repage 30x20+1+1 \\) " +
                             "-loop 0 " + q("im_anim_None.gif")));
    // The same frames are rewritten with the disposal set to Background and to Previous.
    for (const char* dispose : {"Background", "Previous"})
        ASSERT_TRUE(tptools::Run(cv + q("im_anim_None.gif") + " -set dispose " + dispose + " " +
                                 q((std::string("im_anim_") + dispose + ".gif").c_str())));
    struct Case {
        std::string name;
        int frames;
    } cases[] = {{"im_interlaced.gif", 1}, {"im_transparent.gif", 1},     {"im_bilevel.gif", 1},
                 {"im_anim_None.gif", 4},  {"im_anim_Background.gif", 4}, {"im_anim_Previous.gif", 4}};
    for (const Case& c : cases) {
        const std::string path = dir_.File(c.name);
        // The screen size is read from the file itself, so ImageMagick renders on the screen our
        // decoder uses.
        const int w = ScreenWidth(path);
        const int h = ScreenHeight(path);
        CompareAllFrames(path, c.frames, [&](int k) { return tptools::MagickDecode(dir_, path, k, w, h); });
    }
    const ParsedGif interlaced = ParseGif(tptools::ReadFile(dir_.File("im_interlaced.gif")));
    ASSERT_FALSE(interlaced.images.empty());
    EXPECT_TRUE(interlaced.images[0].flags & 0x40);
    // A two-entry table reads as a 1-bit picture.
    const Bytes bilevel = tptools::ReadFile(dir_.File("im_bilevel.gif"));
    // 6 bytes are two entries of red, green and blue.
    ASSERT_EQ(ParseGif(bilevel).globalTable.size(), 6u);
    GifImage one;
    ASSERT_TRUE(DecodeGif(bilevel, one));
    EXPECT_EQ(one.GetBpp(), 1);
    // The three files carry the three disposal methods.
    const std::pair<const char*, int> disposals[] = {
        {"im_anim_None.gif", 1}, {"im_anim_Background.gif", 2}, {"im_anim_Previous.gif", 3}};
    for (const auto& d : disposals) {
        const ParsedGif g = ParseGif(tptools::ReadFile(dir_.File(d.first)));
        int found = -1;
        for (const ParsedExtension& e : g.extensions)
            if (e.label == 0xF9 && !e.blocks.empty()) found = (e.blocks[0][0] >> 2) & 7;
        EXPECT_EQ(found, d.second) << d.first;
    }
}
#endif  // !_WIN32

// Decoding matches independent decoders, and they read what Lumora writes.
//
// The set-up makes pictures with Pillow and ImageMagick (and by hand, for
// escapes and header forms neither writes) and lets Pillow dump how it
// decodes each one; every reader must give the same pixels. Then files
// written by Lumora are dumped the same way. The tools are Linux programs
// (scripts/test.sh installs them): a missing one fails these tests, and the
// Windows build does not compile them.
#ifndef _WIN32

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/FormatsTestSupport.h"

namespace {

using namespace formats_test;

const char kScript[] = LUMORA_TEST_DATA "/formats/reference.py";

// A Python that has Pillow.
std::string FindPython() {
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(candidate) + " -c \"import PIL\" > /dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return candidate;
    }
    return std::string();
}

struct Reference {
    DWORD width = 0, height = 0;
    Bytes rgba;  // top row first
};

bool LoadReference(const std::string& path, Reference* ref) {
    const Bytes data = ReadFile(path + ".rgba");
    const auto newline = std::find(data.begin(), data.end(), BYTE('\n'));
    if (newline == data.end()) return false;
    const std::string head(data.begin(), newline);
    const size_t consumed = head.size() + 1;
    unsigned w = 0, h = 0;
    if (std::sscanf(head.c_str(), "%u %u", &w, &h) != 2) return false;
    if (data.size() != consumed + static_cast<size_t>(w) * h * 4) return false;
    ref->width = w;
    ref->height = h;
    ref->rgba.assign(data.begin() + consumed, data.end());
    return true;
}

// The picture against Pillow's decoding of the same file.
void ExpectMatchesReference(const Image& img, const Reference& ref, bool compareAlpha) {
    ASSERT_TRUE(img.IsValid());
    ASSERT_EQ(img.GetWidth(), ref.width);
    ASSERT_EQ(img.GetHeight(), ref.height);
    int mismatches = 0;
    for (DWORD row = 0; row < ref.height; ++row) {
        const LONG y = static_cast<LONG>(ref.height - 1 - row);
        for (DWORD x = 0; x < ref.width; ++x) {
            const BYTE* r = &ref.rgba[(static_cast<size_t>(row) * ref.width + x) * 4];
            const RGBQUAD c = img.GetPixelColor(static_cast<LONG>(x), y);
            const int a = img.AlphaIsValid() ? img.AlphaGet(static_cast<LONG>(x), y) : 255;
            const bool same =
                c.rgbRed == r[0] && c.rgbGreen == r[1] && c.rgbBlue == r[2] && (!compareAlpha || a == r[3]);
            if (!same && ++mismatches <= 5) {
                ADD_FAILURE() << "at x " << x << ", row " << row << " from the top: reference " << int(r[0]) << ","
                              << int(r[1]) << "," << int(r[2]) << "/" << int(r[3]) << ", decoded " << int(c.rgbRed)
                              << "," << int(c.rgbGreen) << "," << int(c.rgbBlue) << "/" << a;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

bool PngReaderBuilt() {
    // The smallest PNG: 1 x 1 gray.
    static const BYTE png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                               0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
                               0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                               0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x48, 0xAF, 0xA4, 0x71, 0x00,
                               0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    Image img;
    return img.Decode(png, sizeof(png), 4);
}

class FormatsReference : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        python_ = new std::string(FindPython());
        if (python_->empty() || std::system("convert -version > /dev/null 2>&1") != 0) return;
        dir_ = new TempDir;
        const std::string cmd = *python_ + " " + kScript + " make " + dir_->path().string();
        ready_ = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        delete python_;
        python_ = nullptr;
    }
    void SetUp() override {
        if (!ready_) {
            FAIL() << "Pillow (python3-pil) or ImageMagick (imagemagick) is missing, or the reference files "
                      "could not be made (scripts/test.sh installs both)";
        }
    }

    static std::string* python_;
    static TempDir* dir_;
    static bool ready_;
};

std::string* FormatsReference::python_ = nullptr;
TempDir* FormatsReference::dir_ = nullptr;
bool FormatsReference::ready_ = false;

struct ReadCase {
    const char* file;
    DWORD type;
    bool compareAlpha;
};

TEST_F(FormatsReference, ReadersMatchPillowPixelForPixel) {
    const ReadCase cases[] = {
        {"bmp1.bmp", 1, true},
        {"bmp4.bmp", 1, true},
        {"bmp8.bmp", 1, true},
        {"bmp8gray.bmp", 1, true},
        {"bmp24.bmp", 1, true},
        {"bmp32.bmp", 1, false},
        {"bmp_rle8.bmp", 1, true},
        {"bmp_rle8_escapes.bmp", 1, true},
        {"bmp_rle4.bmp", 1, true},
        {"bmp24_topdown.bmp", 1, true},
        {"bmp8_topdown.bmp", 1, true},
        {"bmp_v5_24.bmp", 1, true},
        {"bmp_v5_32.bmp", 1, false},
        {"bmp_v4_32.bmp", 1, false},
        {"bmp555.bmp", 1, true},
        {"bmp565.bmp", 1, true},
        {"bmp_core24.bmp", 1, true},
        {"bmp_core8.bmp", 1, true},
        {"tga8map.tga", 7, true},
        {"tga8gray.tga", 7, true},
        {"tga24.tga", 7, true},
        {"tga32.tga", 7, true},
        {"tga24rle.tga", 7, true},
        {"tga8rle.tga", 7, true},
        {"tga8grayrle.tga", 7, true},
        {"tga32rle_top.tga", 7, true},
        {"tga24_top.tga", 7, true},
        {"tga16.tga", 7, true},
        {"tga_im_rle.tga", 7, true},
        {"tga_im24rle.tga", 7, true},
        {"pcx1.pcx", 8, true},
        {"pcx8.pcx", 8, true},
        {"pcx8gray.pcx", 8, true},
        {"pcx24.pcx", 8, true},
        {"pcx_im8.pcx", 8, true},
        {"pcx_im24.pcx", 8, true},
        {"pcx4planes.pcx", 8, true},
        {"ico4.ico", 5, true},
        {"ico32.ico", 5, true},
        // Pillow writes the AND mask of these without row padding and reads
        // it back from the wrong place: only their colours can be compared.
        {"ico1.ico", 5, false},
        {"ico8.ico", 5, false},
        {"ico24.ico", 5, false},
        {"ico_im.ico", 5, true},
        {"ico_png.ico", 5, true},
    };
    const bool png = PngReaderBuilt();
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.file);
        if (std::string(c.file) == "ico_png.ico" && !png) continue;  // needs the PNG reader
        const std::string path = dir_->File(c.file);
        Reference ref;
        ASSERT_TRUE(LoadReference(path, &ref));

        Image byType;
        ASSERT_TRUE(byType.Load(path.c_str(), c.type)) << byType.GetLastError();
        EXPECT_EQ(byType.GetType(), c.type);
        ExpectMatchesReference(byType, ref, c.compareAlpha);

        // The same file found by content.
        Image byContent;
        ASSERT_TRUE(Decode(byContent, ReadFile(path), 0));
        EXPECT_EQ(byContent.GetType(), c.type);
    }
}

struct WriteCase {
    DWORD type;
    const char* ext;
    DWORD bpp;
    bool alpha;
    int transIndex;
    bool whiteFirst;  // 1 bit: palette entry 0 white, entry 1 black
};

TEST_F(FormatsReference, IndependentDecodersReadWhatWeWrite) {
    const WriteCase cases[] = {
        {1, "bmp", 1, false, -1, false},  {1, "bmp", 4, false, -1, false},  {1, "bmp", 8, false, -1, false},
        {1, "bmp", 24, false, -1, false}, {7, "tga", 8, false, -1, false},  {7, "tga", 24, false, -1, false},
        {7, "tga", 24, true, -1, false},  {8, "pcx", 1, false, -1, false},  {8, "pcx", 1, false, -1, true},
        {8, "pcx", 4, false, -1, false},  {8, "pcx", 8, false, -1, false},  {8, "pcx", 24, false, -1, false},
        {5, "ico", 1, false, -1, false},  {5, "ico", 4, false, -1, false},  {5, "ico", 8, false, -1, false},
        {5, "ico", 8, false, 3, false},   {5, "ico", 24, false, -1, false}, {5, "ico", 24, true, -1, false},
        {9, "wbmp", 1, false, -1, false}, {9, "wbmp", 1, false, -1, true},
    };
    std::vector<std::string> files;
    std::vector<Image> pictures;
    std::string command = *python_ + " " + kScript + " dump";
    int n = 0;
    for (const WriteCase& c : cases) {
        // 200 pixels wide for WBMP: its width needs two bytes in the header.
        // 44 for PCX: Pillow takes a plane to be (width + 7) / 8 bytes long, not
        // the even count the header gives; at 44 the two agree.
        Image img = MakePicture(c.type == 9 ? 200 : (c.type == 8 ? 44 : 37), 23, c.bpp, c.alpha);
        if (c.whiteFirst) {
            img.SetPaletteColor(0, 255, 255, 255);
            img.SetPaletteColor(1, 0, 0, 0);
        }
        img.SetTransIndex(c.transIndex);
        const std::string path = dir_->File("ours" + std::to_string(n++) + "." + c.ext);
        ASSERT_TRUE(img.Save(path.c_str(), c.type)) << c.ext << " " << c.bpp << ": " << img.GetLastError();
        files.push_back(path);
        pictures.push_back(img);
        command += " " + path;
    }
    ASSERT_EQ(std::system(command.c_str()), 0);

    for (size_t i = 0; i < files.size(); ++i) {
        const WriteCase& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.ext << " " << c.bpp << " bits" << (c.alpha ? " alpha" : "")
                                        << (c.transIndex >= 0 ? " transparent" : ""));
        Reference ref;
        ASSERT_TRUE(LoadReference(files[i], &ref));
        // Our reader gives back the colours written, and exactly what the other
        // decoder sees, transparency included.
        Image back;
        ASSERT_TRUE(back.Load(files[i].c_str(), c.type)) << back.GetLastError();
        ExpectSameColors(pictures[i], back, c.alpha);
        ExpectMatchesReference(back, ref, true);
    }
}

}  // namespace

#endif  // !_WIN32

// The picture loader: which reader a file name asks for, loading real files
// by name, and files that must not load (nor crash anything).
#include "support/ShellTestSupport.h"

#include "document/Loader.h"

using namespace shelltest;
using lumora::ImageTypeForPath;
using lumora::LoadImageFile;

namespace {

// A BMP file header and 40-byte info header declaring w x h at bpp, followed
// by `pixelBytes` bytes of data (whatever the header declares).
std::string BmpHeader(int32_t w, int32_t h, uint16_t bpp, size_t pixelBytes) {
    std::string out(54, '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&out[at], &v, 2); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(54 + pixelBytes));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, bpp);
    out += std::string(pixelBytes, '\x5a');
    return out;
}

}  // namespace

TEST(PictureLoader, TypeComesFromTheFileNameEnding) {
    struct {
        const char* name;
        DWORD type;
    } cases[] = {
        // Case of the ending does not matter.
        {"photo.jpg", 3},
        {"photo.JPG", 3},
        {"photo.Jpg", 3},
        // Four-letter endings.
        {"a.jpeg", 3},
        {"a.JFIF", 3},
        {"a.tiff", 6},
        {"a.wbmp", 9},
        // ...taken whenever the character four from the end is not a dot,
        // so a name without a dot can still match.
        {"notajpeg", 3},
        {"a.xtiff", 6},
        // Three-letter endings.
        {"a.bmp", 1},
        {"a.gif", 2},
        {"a.png", 4},
        {"a.tif", 6},
        {"a.tga", 7},
        {"a.ico", 5},
        {"a.pcx", 8},
        {"a.wmf", 10},
        {"a.emf", 10},
        {"a.pgx", 13},
        {"a.jp2", 11},
        {"a.ras", 15},
        {"a.pnm", 14},
        {"a.jpe", 3},
        {"a.wbm", 9},
        // The JPEG-2000 reader recognises these kinds from the content.
        {"a.j2k", 11},
        {"a.pgm", 11},
        {"a.ppm", 11},
        // Bitmap files under their other names.
        {"a.dib", 1},
        {"a.RLE", 1},
        // Nothing to open.
        {"a.webp", 16},
        {"a.WEBP", 16},
        {"a.heic", 0},
        {"a.txt", 0},
        {"noextension", 0},
        {"bmp", 0},
        {"", 0},
        {"a.jpgx", 0},
        {"C:\\pictures.bmp\\file", 0},
        // Only the last dot counts; folders in the path do not matter.
        {"C:\\my.pics\\a.b.png", 4},
        {".bmp", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageTypeForPath(c.name), c.type) << c.name;
    EXPECT_EQ(ImageTypeForPath(nullptr), 0u);
}

TEST(PictureLoader, LoadsByNameAndFallsBackToTheContent) {
    const std::string folder = ScratchFolder("loader");
    const Image picture = TaggedImage(13, 7, 24, 40);
    const std::string bmpBytes = ReadBytes(SaveBmp(picture, folder + "\\source.bmp"));
    // Bitmap data under every name that asks for some reader: the named
    // reader fails where it is not the BMP one, then the content decides.
    for (const char* name : {"a.bmp", "b.BMP", "c.jpg", "d.Jpg", "e.png", "f.jpeg", "g.dib", "h.rle", "i.tif"}) {
        const std::string path = folder + "\\" + name;
        WriteBytes(path, bmpBytes);
        Image loaded;
        EXPECT_TRUE(LoadImageFile(path.c_str(), loaded)) << name << ": " << loaded.GetLastError();
        EXPECT_TRUE(SamePixels(loaded, picture)) << name;
    }
    // An ending that names no reader is not opened at all.
    for (const char* name : {"j.txt", "k.heic", "noext"}) {
        const std::string path = folder + "\\" + name;
        WriteBytes(path, bmpBytes);
        Image loaded;
        EXPECT_FALSE(LoadImageFile(path.c_str(), loaded)) << name;
    }
    // The answer is whether the image holds a picture afterwards: a failed
    // load keeps what was there.
    Image kept = TaggedImage(3, 3, 8, 1);
    EXPECT_TRUE(LoadImageFile((folder + "\\j.txt").c_str(), kept));
    EXPECT_TRUE(LoadImageFile((folder + "\\missing.bmp").c_str(), kept));
    EXPECT_EQ(kept.GetWidth(), 3u);
}

TEST(PictureLoader, DamagedFilesLoadNothing) {
    const std::string folder = ScratchFolder("loader-bad");
    const std::string good = ReadBytes(SaveBmp(TaggedImage(40, 30, 24, 9), folder + "\\good.bmp"));
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.bmp", ""},
        {"garbage.bmp", std::string(300, '\x13')},
        {"header only.bmp", good.substr(0, 54)},
        {"cut in the pixels.bmp", good.substr(0, good.size() / 2)},
        {"cut in the header.bmp", good.substr(0, 20)},
        // Declared sizes far beyond what the data holds: one the image
        // refuses outright, one it could allocate (about 900 MB) if the
        // reader did not check the data first, and a negative width.
        {"huge.bmp", BmpHeader(100000, 100000, 24, 64)},
        {"large.bmp", BmpHeader(20000, 15000, 24, 64)},
        {"negative.bmp", BmpHeader(-5, 5, 24, 64)},
        {"zero.bmp", BmpHeader(0, 0, 24, 0)},
        {"silly depth.bmp", BmpHeader(4, 4, 13, 64)},
        // Named as another format, bitmap or not.
        {"garbage.jpg", std::string(300, '\xff')},
        {"cut.png", good.substr(0, 60)},
    };
    for (const auto& c : cases) {
        const std::string path = folder + "\\" + c.name;
        WriteBytes(path, c.bytes);
        Image loaded;
        EXPECT_FALSE(LoadImageFile(path.c_str(), loaded)) << c.name;
        EXPECT_FALSE(loaded.IsValid()) << c.name;
    }
}

TEST(PictureLoader, StartupPictureComesFromTheProgramsResources) {
    // This test program carries the program's resources: the picture is
    // found and decoded. A module without it (a system library) leaves the
    // image empty.
    Image img;
    EXPECT_TRUE(lumora::LoadStartupPicture(img, GetModuleHandleA(nullptr)));
    EXPECT_TRUE(img.IsValid());
    Image none;
    EXPECT_FALSE(lumora::LoadStartupPicture(none, GetModuleHandleA("kernel32.dll")));
    EXPECT_FALSE(none.IsValid());
}

// Helpers of the JPEG, PNG and TIFF codec tests: files in a private temporary
// folder, independent decoders (Pillow, ImageMagick, libtiff's tools) run as
// child processes, and pixel comparisons in top-down RGBA order.
//
// The external programs are Linux programs: scripts/test.sh installs them for
// the native build, where a missing one fails the tests that need it. The
// Windows build (run under Wine) cannot start them and does not compile those
// tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

namespace codectest {

namespace fs = std::filesystem;

inline std::vector<BYTE> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder that lives as long as the object.
class TempDir {
public:
    explicit TempDir(const std::string& tag) {
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        for (int i = 0; i < 1000; ++i) {
            fs::path p = base / ("lumora-" + tag + "-" + std::to_string(std::rand()) + "-" + std::to_string(i));
            if (fs::create_directory(p, ec)) {
                path_ = p.string();
                break;
            }
        }
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }

private:
    std::string path_;
};

// Base of the suites that hold the codecs against files other programs
// make once per suite: the suite's SetUpTestSuite fills dir_ and sets ready_
// when all went well; otherwise each test fails, saying what is missing.
template <class Suite>
class IndependentSuite : public ::testing::Test {
protected:
    explicit IndependentSuite(const char* missing) : missing_(missing) {}
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!ready_) FAIL() << missing_ << " (scripts/test.sh installs it)";
    }
    static TempDir* dir_;
    static bool ready_;

private:
    const char* missing_;
};
template <class Suite>
TempDir* IndependentSuite<Suite>::dir_ = nullptr;
template <class Suite>
bool IndependentSuite<Suite>::ready_ = false;

inline int RunCommand(const std::string& command) {
#ifdef _WIN32
    (void)command;
    return -1;  // the independent tools are Linux programs
#else
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return rc;
#endif
}

// A python3 that has Pillow, or "" when there is none.
inline const std::string& PillowPython() {
    static const std::string found = [] {
        for (const char* candidate : {"python3", "/usr/bin/python3"}) {
            if (RunCommand(std::string(candidate) + " -c \"import PIL.Image\"") == 0) return std::string(candidate);
        }
        return std::string();
    }();
    return found;
}

// Whether a test's comparisons with Pillow run: always in the native build,
// where a missing Pillow fails the test; never in the Windows build, which
// cannot start it.
inline bool PillowComparisonsRun() {
#ifdef _WIN32
    return false;
#else
    EXPECT_FALSE(PillowPython().empty()) << "Pillow (python3-pil) is missing; scripts/test.sh installs it";
    return !PillowPython().empty();
#endif
}

inline bool HaveTool(const std::string& probe) { return RunCommand(probe) == 0; }
inline bool HaveImageMagick() {
    static const bool found = HaveTool("/usr/bin/convert -version") || HaveTool("convert -version");
    return found;
}
inline std::string ImageMagick() { return HaveTool("/usr/bin/convert -version") ? "/usr/bin/convert" : "convert"; }

// Runs a python script (written to a file in dir) with Pillow.
inline bool RunPython(const TempDir& dir, const std::string& script, const std::string& args = "") {
    const std::string path = dir.File("script.py");
    std::ofstream(path) << script;
    return RunCommand(PillowPython() + " " + path + " " + args) == 0;
}

// Pixels in top-down rows, four bytes (red, green, blue, alpha) each.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<BYTE> px;
    const BYTE* At(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
};

// The python function every reference script defines: writes an image
// (already in the wanted colour arrangement) as an 8-byte size header and
// RGBA bytes.
inline const char* kDumpFunction =
    "import struct, sys\n"
    "from PIL import Image, ImageOps\n"
    "def dump(im, path):\n"
    "    im = im.convert('RGBA')\n"
    "    with open(path, 'wb') as f:\n"
    "        f.write(struct.pack('<II', im.size[0], im.size[1]))\n"
    "        f.write(im.tobytes())\n";

inline bool LoadDump(const std::string& path, Rgba* out) {
    const std::vector<BYTE> bytes = ReadFile(path);
    if (bytes.size() < 8) return false;
    uint32_t w, h;
    std::memcpy(&w, bytes.data(), 4);
    std::memcpy(&h, bytes.data() + 4, 4);
    if (bytes.size() != 8 + static_cast<size_t>(w) * h * 4) return false;
    out->width = static_cast<int>(w);
    out->height = static_cast<int>(h);
    out->px.assign(bytes.begin() + 8, bytes.end());
    return true;
}

// Reads a picture with ImageMagick into RGBA (8 bits per sample); options go
// after the file name (e.g. "-auto-orient").
inline bool MagickDecode(const TempDir& dir, const std::string& file, const std::string& options, Rgba* out) {
    const std::string raw = dir.File("magick.rgba");
    const std::string size = dir.File("magick.txt");
    const std::string im = ImageMagick();
    if (RunCommand(im + " " + file + " " + options + " -depth 8 rgba:" + raw) != 0) return false;
    if (RunCommand(im + " " + file + " " + options + " -format \"%w %h\" info:" + size) != 0) return false;
    std::ifstream in(size);
    int w = 0, h = 0;
    in >> w >> h;
    const std::vector<BYTE> bytes = ReadFile(raw);
    if (w <= 0 || h <= 0 || bytes.size() != static_cast<size_t>(w) * h * 4) return false;
    out->width = w;
    out->height = h;
    out->px = bytes;
    return true;
}

// The image as the user sees it: top row first; alpha from the plane (255
// without one).
inline Rgba ToRgba(const Image& image) {
    Rgba out;
    out.width = static_cast<int>(image.GetWidth());
    out.height = static_cast<int>(image.GetHeight());
    out.px.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        const LONG row = out.height - 1 - y;
        for (int x = 0; x < out.width; ++x) {
            const RGBQUAD c = image.GetPixelColor(x, row);
            BYTE* p = &out.px[(static_cast<size_t>(y) * out.width + x) * 4];
            p[0] = c.rgbRed;
            p[1] = c.rgbGreen;
            p[2] = c.rgbBlue;
            p[3] = image.AlphaIsValid() ? image.AlphaGet(x, row) : 255;
        }
    }
    return out;
}

// Compares colour (and alpha when withAlpha) within tolerance; describes the
// first difference.
inline ::testing::AssertionResult SamePixels(const Rgba& expected, const Rgba& actual, int tolerance, bool withAlpha) {
    if (expected.width != actual.width || expected.height != actual.height) {
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << expected.width << "x" << expected.height;
    }
    size_t differing = 0;
    std::ostringstream first;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const BYTE* e = expected.At(x, y);
            const BYTE* a = actual.At(x, y);
            const int channels = withAlpha ? 4 : 3;
            for (int c = 0; c < channels; ++c) {
                if (std::abs(int(e[c]) - int(a[c])) > tolerance) {
                    if (differing == 0) {
                        first << "first at (" << x << "," << y << ") channel " << c << ": " << int(a[c]) << " expected "
                              << int(e[c]);
                    }
                    ++differing;
                    break;
                }
            }
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ; " << first.str();
}

// A stream that accepts only so many bytes.
class ShortStream : public MemoryStream {
public:
    explicit ShortStream(size_t limit) : limit_(limit) { Open(); }
    size_t Write(const void* buffer, size_t size, size_t count) override {
        if (static_cast<size_t>(Tell()) + size * count > limit_) return 0;
        return MemoryStream::Write(buffer, size, count);
    }

private:
    size_t limit_;
};

inline bool DecodeBytes(const std::vector<BYTE>& bytes, bool (*decode)(ByteStream*, Image*), Image* out) {
    std::vector<BYTE> copy(bytes);
    MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<DWORD>(copy.size()));
    return decode(&stream, out);
}

// Encodes into memory; the bytes written.
template <typename EncodeFn>
std::vector<BYTE> EncodeToBytes(EncodeFn encode, bool* ok) {
    MemoryStream stream;
    stream.Open();
    *ok = encode(&stream);
    const long size = stream.Size();
    std::vector<BYTE> bytes;
    if (size > 0) {
        BYTE* buffer = stream.GetBuffer();
        bytes.assign(buffer, buffer + size);
        std::free(buffer);
    }
    return bytes;
}

// A picture with smooth gradients and hard edges, the same on every run.
inline void FillTestPattern(Image* image) {
    const LONG w = static_cast<LONG>(image->GetWidth());
    const LONG h = static_cast<LONG>(image->GetHeight());
    for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x) {
            RGBQUAD c;
            c.rgbRed = static_cast<BYTE>(x * 255 / (w > 1 ? w - 1 : 1));
            c.rgbGreen = static_cast<BYTE>(y * 255 / (h > 1 ? h - 1 : 1));
            c.rgbBlue = static_cast<BYTE>(((x / 8 + y / 8) & 1) ? 220 : 30);
            c.rgbReserved = 0;
            if (image->GetBpp() == 24) {
                BYTE* p = image->GetBits(y) + x * 3;
                p[0] = c.rgbBlue;
                p[1] = c.rgbGreen;
                p[2] = c.rgbRed;
            } else {
                const DWORD colors = image->GetNumColors();
                image->SetPixelIndex(x, y, static_cast<BYTE>((x * 7 + y * 3) % colors));
            }
        }
    }
}

// Bytes of the whole block, to show that a writer left an image alone.
inline std::vector<BYTE> BlockBytes(const Image& image) {
    const BYTE* dib = image.GetDIB();
    return dib ? std::vector<BYTE>(dib, dib + image.GetSize()) : std::vector<BYTE>();
}

}  // namespace codectest

// Helpers shared by the format tests: temporary folders, test pictures,
// encoding into memory, and pixel comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

namespace formats_test {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

// A fresh folder under the system's temporary folder, removed with its
// content at the end.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        const auto base = fs::temp_directory_path();
        for (int i = 0; i < 1000; ++i) {
            path_ = base / ("lumora-formats-" + std::to_string(std::rand()) + "-" + std::to_string(counter++));
            std::error_code ec;
            if (fs::create_directory(path_, ec)) return;
        }
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Names of the files in the folder, sorted.
    std::vector<std::string> List() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A JPEG file with an EXIF block holding only the orientation tag (value k),
// put right after its start marker.
inline Bytes WithOrientationTag(const Bytes& jpeg, int k) {
    const BYTE app1[] = {0xFF, 0xE1, 0,  34, 'E', 'x', 'i', 'f', 0,       0,        // marker, length, name
                         'I',  'I',  42, 0,  8,   0,   0,   0,                      // TIFF header
                         1,    0,                                                   // one entry:
                         0x12, 0x01, 3,  0,  1,   0,   0,   0,   BYTE(k), 0, 0, 0,  // orientation, short
                         0,    0,    0,  0};                                        // no next directory
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), app1, app1 + sizeof(app1));
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A picture whose every pixel differs from its neighbours: palette pictures
// get a palette of distinct colours (black and white for 1 bit).
inline Image MakePicture(DWORD width, DWORD height, DWORD bpp, bool withAlpha = false) {
    Image img(width, height, bpp, 0);
    const DWORD colors = img.GetNumColors();
    for (DWORD i = 0; i < colors; ++i) {
        if (colors == 2) {
            const BYTE v = i ? 255 : 0;
            img.SetPaletteColor(static_cast<BYTE>(i), v, v, v);
        } else {
            img.SetPaletteColor(static_cast<BYTE>(i), static_cast<BYTE>(i * 37 + 5), static_cast<BYTE>(255 - i * 11),
                                static_cast<BYTE>(i * 91 + 17));
        }
    }
    for (DWORD y = 0; y < height; ++y) {
        for (DWORD x = 0; x < width; ++x) {
            if (colors != 0) {
                img.SetPixelIndex(static_cast<LONG>(x), static_cast<LONG>(y),
                                  static_cast<BYTE>((x * 7 + y * 3 + (x * y) / 5) % colors));
            } else {
                BYTE* p = img.GetBits(y) + 3 * x;
                p[0] = static_cast<BYTE>(x * 9 + y);
                p[1] = static_cast<BYTE>(y * 13 + 7);
                p[2] = static_cast<BYTE>(x * y + 3);
            }
        }
    }
    if (withAlpha) {
        img.AlphaCreate();
        for (DWORD y = 0; y < height; ++y)
            for (DWORD x = 0; x < width; ++x)
                img.AlphaSet(static_cast<LONG>(x), static_cast<LONG>(y), static_cast<BYTE>((x * 31 + y * 17) % 256));
    }
    return img;
}

// Little-endian file content built field by field.
class ByteBuilder {
public:
    ByteBuilder& u8(uint32_t v) {
        bytes.push_back(static_cast<BYTE>(v));
        return *this;
    }
    ByteBuilder& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    ByteBuilder& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    ByteBuilder& raw(const Bytes& data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    ByteBuilder& fill(size_t n, BYTE v = 0) {
        bytes.insert(bytes.end(), n, v);
        return *this;
    }
    Bytes bytes;
};

// The picture written in `type` into memory; empty when the writer refused.
inline Bytes Encode(Image& img, DWORD type) {
    BYTE* buffer = nullptr;
    LONG size = 0;
    if (!img.Encode(buffer, size, type)) return Bytes();
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

inline bool Decode(Image& img, const Bytes& data, DWORD type) {
    return img.Decode(data.data(), static_cast<DWORD>(data.size()), type);
}

// Same size and, pixel by pixel, the same colour (and alpha when asked).
inline void ExpectSameColors(const Image& expected, const Image& actual, bool compareAlpha = false) {
    ASSERT_TRUE(actual.IsValid());
    ASSERT_EQ(expected.GetWidth(), actual.GetWidth());
    ASSERT_EQ(expected.GetHeight(), actual.GetHeight());
    int mismatches = 0;
    for (LONG y = 0; y < static_cast<LONG>(expected.GetHeight()); ++y) {
        for (LONG x = 0; x < static_cast<LONG>(expected.GetWidth()); ++x) {
            const RGBQUAD e = expected.GetPixelColor(x, y);
            const RGBQUAD a = actual.GetPixelColor(x, y);
            bool same = e.rgbRed == a.rgbRed && e.rgbGreen == a.rgbGreen && e.rgbBlue == a.rgbBlue;
            const int ea = expected.AlphaIsValid() ? expected.AlphaGet(x, y) : 255;
            const int aa = actual.AlphaIsValid() ? actual.AlphaGet(x, y) : 255;
            if (compareAlpha) same = same && ea == aa;
            if (!same && ++mismatches <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): expected " << int(e.rgbRed) << ","
                              << int(e.rgbGreen) << "," << int(e.rgbBlue) << "/" << ea << " got " << int(a.rgbRed)
                              << "," << int(a.rgbGreen) << "," << int(a.rgbBlue) << "/" << aa;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace formats_test

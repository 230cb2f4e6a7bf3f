// The pictures of the view benchmarks: 6000 x 4000 JPEGs of quality 90 with
// photograph-like grain, each with its own known colour in the middle, in a
// folder under the temporary folder (made once, kept between runs).
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/core/Image.h"

namespace viewbench {

constexpr DWORD kWidth = 6000, kHeight = 4000;
const COLORREF kColours[] = {RGB(200, 40, 40), RGB(40, 180, 60), RGB(50, 70, 210), RGB(200, 190, 40)};
constexpr int kPictures = 4;

inline std::string Folder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "lumora-view-bench-4\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// A large photograph-like JPEG whose middle is one known colour.
inline void MakeJpeg(const std::string& path, COLORREF colour) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    Image img;
    img.Create(kWidth, kHeight, 24);
    unsigned s = 1;
    for (DWORD y = 0; y < kHeight; ++y) {
        BYTE* row = img.GetBits(y);
        for (DWORD x = 0; x < kWidth; ++x) {
            s = s * 1664525u + 1013904223u;
            const int grain = int((s >> 24) & 15) - 8;
            row[x * 3] = BYTE(std::clamp(int(GetBValue(colour)) + grain + int(x % 64), 0, 255));
            row[x * 3 + 1] = BYTE(std::clamp(int(GetGValue(colour)) + grain + int(y % 48), 0, 255));
            row[x * 3 + 2] = BYTE(std::clamp(int(GetRValue(colour)) + grain, 0, 255));
        }
    }
    img.SetJpegQuality(90);
    img.Save(path.c_str(), 3);
}

// The folder's pictures, made when missing.
inline std::vector<std::string> Pictures() {
    const std::string folder = Folder();
    std::vector<std::string> files;
    for (int i = 0; i < kPictures; ++i) {
        files.push_back(folder + "pic" + std::to_string(i) + ".jpg");
        MakeJpeg(files.back(), kColours[i]);
    }
    return files;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline double NowMs() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(f.QuadPart);
}

}  // namespace viewbench

// Time from a key press (Right arrow, real keyboard input) to the next picture
// on the screen, over a folder of 24-megapixel JPEGs, next to the time one
// such JPEG takes to decode. A slide-show tick loads and shows a picture
// through the same steps. Runs under Wine on its own display:
//   scripts/wine-run.sh build/win64/bench/view_step_bench.exe [steps]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/core/Image.h"

namespace {

constexpr DWORD kWidth = 6000, kHeight = 4000;
const COLORREF kColours[] = {RGB(200, 40, 40), RGB(40, 180, 60), RGB(50, 70, 210)};

std::string Folder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "lumora-view-bench\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// A large photograph-like JPEG whose middle is one known colour.
void MakeJpeg(const std::string& path, COLORREF colour) {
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

HWND g_found;
DWORD g_pid;
BOOL CALLBACK FindMain(HWND wnd, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    char cls[64] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (pid == g_pid && std::string(cls) == "Lumora" && IsWindowVisible(wnd)) {
        g_found = wnd;
        return FALSE;
    }
    return TRUE;
}

COLORREF ScreenPixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}

bool Near(COLORREF a, COLORREF b) {
    return std::abs(int(GetRValue(a)) - int(GetRValue(b))) < 60 && std::abs(int(GetGValue(a)) - int(GetGValue(b))) < 60 &&
           std::abs(int(GetBValue(a)) - int(GetBValue(b))) < 60;
}

// Which picture the screen shows at (x, y), -1 for none.
int Shown(int x, int y) {
    const COLORREF c = ScreenPixel(x, y);
    for (int i = 0; i < 3; ++i)
        if (Near(c, RGB(GetRValue(kColours[i]), std::min(255, GetGValue(kColours[i]) + 24),
                        std::min(255, GetBValue(kColours[i]) + 32))))
            return i;
    return -1;
}

void Key(WORD vk, bool up) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = KEYEVENTF_EXTENDEDKEY | (up ? KEYEVENTF_KEYUP : 0);
    SendInput(1, &in, sizeof in);
}

}  // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::atoi(argv[1]) : 6;
    const std::string folder = Folder();
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(folder + "pic" + std::to_string(i) + ".jpg");
        MakeJpeg(files.back(), kColours[i]);
    }
    // Decoding alone, for comparison.
    double decodeMs = 1e9, reduceMs = 1e9;
    for (int r = 0; r < 2; ++r) {
        DWORD t0 = GetTickCount();
        Image img;
        img.Load(files[0].c_str(), 3);
        decodeMs = std::min(decodeMs, double(GetTickCount() - t0));
        // The display surface holds at most 2000 pixels a side.
        t0 = GetTickCount();
        Image reduced;
        img.Resample(2000, 1333, 0, &reduced);
        reduceMs = std::min(reduceMs, double(GetTickCount() - t0));
    }

    std::string line = "\"" LUMORA_EXE "\" \"" + files[0] + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
    g_pid = pi.dwProcessId;
    for (int i = 0; i < 600 && !g_found; ++i) {
        EnumWindows(FindMain, 0);
        Sleep(50);
    }
    if (!g_found) return 1;
    RECT r;
    GetClientRect(g_found, &r);
    POINT mid = {r.right / 2, r.bottom / 2};
    ClientToScreen(g_found, &mid);
    for (int i = 0; i < 600 && Shown(mid.x, mid.y) < 0; ++i) Sleep(50);
    SetForegroundWindow(g_found);
    Sleep(300);

    std::vector<double> times;
    for (int s = 0; s < steps; ++s) {
        const int before = Shown(mid.x, mid.y);
        const DWORD t0 = GetTickCount();
        Key(VK_RIGHT, false);
        Sleep(20);
        Key(VK_RIGHT, true);
        while (GetTickCount() - t0 < 20000) {
            const int now = Shown(mid.x, mid.y);
            if (now >= 0 && now != before) break;
            Sleep(5);
        }
        times.push_back(double(GetTickCount() - t0));
        Sleep(200);
    }
    PostMessageA(g_found, WM_CLOSE, 0, 0);
    WaitForSingleObject(pi.hProcess, 20000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    std::sort(times.begin(), times.end());
    std::printf("picture %lu x %lu JPEG: decode %.0f ms, reduction for the display surface %.0f ms\n", kWidth,
                kHeight, decodeMs, reduceMs);
    std::printf("key to next picture on screen over %d steps: median %.0f ms, min %.0f ms, max %.0f ms\n", steps,
                times[times.size() / 2], times.front(), times.back());
    return 0;
}

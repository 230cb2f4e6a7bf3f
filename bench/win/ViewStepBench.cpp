// Time from Next Image to the next picture on the screen, over a folder of
// four 6000 x 4000 JPEGs of quality 90, with the user pausing about a second
// between pictures, next to libjpeg-turbo decoding one of them on its own.
// Next Image comes either as the menu command (WM_COMMAND 10012, the time the
// program itself takes) or as a press of the Right arrow (real keyboard
// input, which the program's 30 ms key poll picks up: up to 30 ms more). Each
// way two walks: one where the picture about to be shown was touched on disk
// just before the step (so it is decoded on the spot), one where Lumora could
// decode it ahead. Runs under Wine on its own display:
//   scripts/wine-run.sh build/win64/bench/view_step_bench.exe [steps] [pause ms]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "ReferenceDecode.h"

using namespace viewbench;

namespace {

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
    return std::abs(int(GetRValue(a)) - int(GetRValue(b))) < 40 &&
           std::abs(int(GetGValue(a)) - int(GetGValue(b))) < 40 && std::abs(int(GetBValue(a)) - int(GetBValue(b))) < 40;
}

// Which picture the screen shows at (x, y), -1 for none. The grain and the
// gradients of the pictures average out to about +24 green and +32 blue.
int Shown(int x, int y) {
    const COLORREF c = ScreenPixel(x, y);
    for (int i = 0; i < kPictures; ++i)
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

// A new last-write time, same bytes: a picture decoded ahead is stale.
void Touch(const std::string& path) {
    HANDLE f = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(f, nullptr, nullptr, &now);
    CloseHandle(f);
}

constexpr WPARAM kNextImageCommand = 10012;

enum class Step { kCommand, kKey };

// Steps with Next Image; answers the step-to-screen times.
std::vector<double> StepThrough(POINT mid, const std::vector<std::string>& files, int steps, DWORD pauseMs,
                                bool touchNext, Step how) {
    std::vector<double> times;
    for (int s = 0; s < steps; ++s) {
        Sleep(pauseMs);
        const int before = Shown(mid.x, mid.y);
        if (touchNext && before >= 0)
            for (const std::string& f : files) Touch(f);  // whichever comes next in the folder's order
        const double t0 = NowMs();
        if (how == Step::kCommand) {
            PostMessageA(g_found, WM_COMMAND, kNextImageCommand, 0);
        } else {
            Key(VK_RIGHT, false);
            Sleep(10);
            Key(VK_RIGHT, true);
        }
        while (NowMs() - t0 < 30000) {
            const int now = Shown(mid.x, mid.y);
            if (now >= 0 && now != before) break;
            Sleep(2);
        }
        times.push_back(NowMs() - t0);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::atoi(argv[1]) : 6;
    const DWORD pauseMs = argc > 2 ? DWORD(std::atoi(argv[2])) : 1000;
    const std::vector<std::string> files = Pictures();

    // libjpeg-turbo on its own, for comparison.
    std::vector<double> reference;
    for (int r = 0; r < 5; ++r) reference.push_back(ReferenceJpegDecodeMs(files[size_t(r) % files.size()].c_str()));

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

    const std::vector<double> commandOnTheSpot = StepThrough(mid, files, steps, pauseMs, true, Step::kCommand);
    const std::vector<double> commandAhead = StepThrough(mid, files, steps, pauseMs, false, Step::kCommand);
    const std::vector<double> keyOnTheSpot = StepThrough(mid, files, steps, pauseMs, true, Step::kKey);
    const std::vector<double> keyAhead = StepThrough(mid, files, steps, pauseMs, false, Step::kKey);
    PostMessageA(g_found, WM_CLOSE, 0, 0);
    WaitForSingleObject(pi.hProcess, 20000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    const double ref = Median(reference);
    auto report = [&](const char* what, std::vector<double> t) {
        std::sort(t.begin(), t.end());
        std::printf("  %-42s median %6.0f ms (min %.0f, max %.0f) = %.2f x the decode alone\n", what, Median(t),
                    t.front(), t.back(), Median(t) / ref);
    };
    std::printf("%d pictures of %lu x %lu, JPEG quality 90; %d steps each, %lu ms pause before each key\n", kPictures,
                kWidth, kHeight, steps, pauseMs);
    std::printf("  %-42s median %6.0f ms\n", "libjpeg-turbo decode of one alone", ref);
    report("Next Image to screen, decoded on the spot", commandOnTheSpot);
    report("Next Image to screen, decoded ahead", commandAhead);
    report("Right arrow to screen, decoded on the spot", keyOnTheSpot);
    report("Right arrow to screen, decoded ahead", keyAhead);
    return 0;
}

// What the keyboard, slide-show, capture and wallpaper tests need besides
// Lumora itself: real keyboard input from the X server, windows of this process with known
// pixels (each pumped by a thread of its own, so that Lumora can move and
// read them while the test waits), and readers for the files Lumora writes.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "LumoraDriver.h"

namespace e2e {

// Key events from the X server's keyboard (XTest through xdotool), as a
// user's keyboard sends them. `actions` is an xdotool command chain, e.g.
// "keydown Right sleep 0.1 keyup Right". Answers whether xdotool ran.
inline bool XKeys(const std::string& actions) {
    std::string line = "/usr/bin/xdotool " + actions;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
}

inline const char* XKeyName(WORD virtualKey) {
    switch (virtualKey) {
    case VK_LEFT: return "Left";
    case VK_RIGHT: return "Right";
    case VK_UP: return "Up";
    case VK_DOWN: return "Down";
    case VK_ESCAPE: return "Escape";
    }
    return "space";
}

inline bool SendKey(WORD virtualKey, bool up) {
    return XKeys(std::string(up ? "keyup " : "keydown ") + XKeyName(virtualKey));
}

// Down, held for holdMs (0: at once), up.
inline bool PressKey(WORD virtualKey, DWORD holdMs) {
    const std::string name = XKeyName(virtualKey);
    char hold[32];
    std::snprintf(hold, sizeof hold, " sleep %.3f", holdMs / 1000.0);
    return XKeys("keydown " + name + (holdMs ? hold : "") + " keyup " + name);
}

// Brings a window of another process to the front with the keyboard focus.
inline bool BringToFront(HWND wnd) {
    return WaitUntil(
        [&] {
            SetForegroundWindow(wnd);
            return GetForegroundWindow() == wnd;
        },
        5000);
}

inline void WriteSettingText(const std::string& name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvanta\\Lumora\\", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
    RegCloseKey(key);
}

inline std::string ReadUserText(const char* keyPath, const char* name) {
    char buffer[1024] = {};
    DWORD size = sizeof buffer - 1;
    if (RegGetValueA(HKEY_CURRENT_USER, keyPath, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return "<absent>";
    return buffer;
}

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The pixels of a 24- or 32-bit BMP file, top row first; empty when the file
// is not one.
struct BmpPixels {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

inline BmpPixels ReadBmp(const std::string& path) {
    BmpPixels out;
    const std::string bytes = ReadFileBytes(path);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return out;
    DWORD offset;
    BITMAPINFOHEADER h;
    std::memcpy(&offset, bytes.data() + 10, 4);
    std::memcpy(&h, bytes.data() + 14, sizeof h);
    if (h.biBitCount != 24 && h.biBitCount != 32) return out;
    const int w = h.biWidth, ht = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const size_t stride = (size_t(w) * h.biBitCount / 8 + 3) & ~size_t(3);
    if (bytes.size() < offset + stride * ht) return out;
    out.width = w;
    out.height = ht;
    out.pixels.resize(size_t(w) * ht);
    for (int y = 0; y < ht; ++y) {
        const int row = h.biHeight < 0 ? y : ht - 1 - y;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset + stride * row);
        for (int x = 0; x < w; ++x, p += h.biBitCount / 8) out.pixels[size_t(y) * w + x] = RGB(p[2], p[1], p[0]);
    }
    return out;
}

// A borderless top-level window of this process whose pixels come from
// pixel(x, y) (window coordinates), run by a thread of its own.
class PatternWindow {
public:
    PatternWindow(const std::string& title, RECT placement, COLORREF (*pixel)(int x, int y), bool topmost = false)
        : pixel_(pixel) {
        thread_ = std::thread([this, title, placement, topmost] { Run(title, placement, topmost); });
        WaitUntil([this] { return ready_.load(); });
    }
    ~PatternWindow() {
        if (wnd_) PostMessageA(wnd_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    PatternWindow(const PatternWindow&) = delete;
    PatternWindow& operator=(const PatternWindow&) = delete;
    HWND Handle() const { return wnd_; }

private:
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<PatternWindow*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
        if (msg == WM_PAINT && self) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(wnd, &ps);
            RECT r;
            GetClientRect(wnd, &r);
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) SetPixelV(dc, x, y, self->pixel_(x, y));
            EndPaint(wnd, &ps);
            return 0;
        }
        if (msg == WM_ERASEBKGND) return 1;
        if (msg == WM_CLOSE) {
            DestroyWindow(wnd);
            return 0;
        }
        if (msg == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }

    void Run(const std::string& title, RECT r, bool topmost) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = "LumoraTestPattern";
        RegisterClassA(&wc);
        HWND wnd = CreateWindowExA(topmost ? WS_EX_TOPMOST : 0, wc.lpszClassName, title.c_str(), WS_POPUP, r.left,
                                   r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ShowWindow(wnd, SW_SHOWNOACTIVATE);
        UpdateWindow(wnd);
        wnd_ = wnd;
        ready_ = true;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    COLORREF (*pixel_)(int, int);
    std::thread thread_;
    std::atomic<bool> ready_{false};
    HWND wnd_ = nullptr;
};

}  // namespace e2e
